#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
vadaru_install_deps
preset=${VADARU_TEST_PRESET:-release}
extra=()
if [ -n "${CI:-}" ]; then extra+=(-DVADARU_WERROR=ON); fi
# Formatting is checked, not discussed: the committed .clang-format decides.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
cmake --preset "$preset" "${extra[@]}" >/dev/null
cmake --build --preset "$preset"
export QT_QPA_PLATFORM=offscreen
ctest --preset "$preset"
