#!/usr/bin/env bash
# Installs what is missing, builds the release version and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
vadaru_install_deps
cmake --preset release >/dev/null
cmake --build --preset release
exec ./build/vadaru --headless "$@"
