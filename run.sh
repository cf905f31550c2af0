#!/usr/bin/env bash
# Installs what is missing, builds the release version and starts the program:
# the main window, or without a display the headless default run.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
vadaru_install_deps
cmake --preset release >/dev/null
cmake --build --preset release
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Keine grafische Oberfläche (weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt):" >&2
  echo "es läuft die Simulation mit den Standardwerten ohne Fenster." >&2
  exec ./build/vadaru --headless "$@"
fi
exec ./build/vadaru "$@"
