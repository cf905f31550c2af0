#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
vadaru_install_deps test
preset=${VADARU_TEST_PRESET:-release}
extra=()
if [ -n "${CI:-}" ]; then extra+=(-DVADARU_WERROR=ON); fi
# Formatting is checked, not discussed: the committed .clang-format decides.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
cmake --preset "$preset" "${extra[@]}" >/dev/null
cmake --build --preset "$preset"
export QT_QPA_PLATFORM=offscreen
ctest --preset "$preset"

# The Debian package as a user installs it: Debian's Python finds the module.
if [ -n "${CI:-}" ] && [ "$(id -u)" -eq 0 ]; then
  scripts/test-deb.sh build
fi

# CI hunts beyond the tests' own cases: the whole suite again under the
# address and undefined-behaviour sanitizers (halting on the first report),
# the threaded tests under the thread sanitizer, then the fuzz targets for a
# bounded time.
if [ -n "${CI:-}" ]; then
  # Without -Werror: the release build has held the warnings already; this
  # build is there for what the sanitizers find at run time.
  cmake --preset asan >/dev/null
  cmake --build --preset asan
  # Each test's time limit is set in tests/CMakeLists.txt, four times the
  # release one under the sanitizers (full-grid tests: 40 minutes).
  ctest --preset asan
  # The threaded parts under the thread sanitizer. Its shadow memory wants
  # the fixed address layout; where the kernel refuses to switch address
  # randomisation off for a process, the tests run as they are.
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan
  fixed=(setarch "$(uname -m)" -R)
  "${fixed[@]}" true 2>/dev/null || fixed=()
  "${fixed[@]}" ctest --preset tsan
  scripts/fuzz.sh "${VADARU_FUZZ_SECONDS:-60}"
fi
