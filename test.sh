#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
vadaru_install_deps
preset=${VADARU_TEST_PRESET:-release}
extra=()
if [ -n "${CI:-}" ]; then extra+=(-DVADARU_WERROR=ON); fi
cmake --preset "$preset" "${extra[@]}" >/dev/null
cmake --build --preset "$preset"
export QT_QPA_PLATFORM=offscreen
ctest --preset "$preset"
