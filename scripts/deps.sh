#!/usr/bin/env bash
# Installs the Debian packages the project needs. Sourced by run.sh and
# test.sh; as root it installs what is missing, otherwise it prints the one
# command to run.
#
# What building the release preset (program, Python module, test and benchmark
# programs) and running the program need; ./run.sh installs these.
VADARU_BUILD_PACKAGES=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libqt6test6 qt6-translations-l10n
  libpng-dev
  libopenmpi-dev openmpi-bin
  fonts-liberation fonts-dejavu-core
  pybind11-dev python3-dev python3-numpy python3-pandas
  libnlopt-cxx-dev
)
# What only the tests use: the formatting check, a display and the tools that
# drive and look at it, the picture and package checkers, the sanitizers' and
# fuzzers' compiler, pytest and the plotting the Python tests try.
VADARU_TEST_PACKAGES=(
  clang-format
  xvfb xauth imagemagick openbox xdotool xclip
  pngcheck python3-pil
  desktop-file-utils appstream dpkg-dev time
  clang libclang-rt-14-dev
  python3-pytest python3-matplotlib
  python3-venv python3-pip python3-setuptools python3-wheel
)

# vadaru_install_deps [test]: the build's packages, with "test" the tests' too.
vadaru_install_deps() {
  local wanted=("${VADARU_BUILD_PACKAGES[@]}")
  if [ "${1:-}" = test ]; then wanted+=("${VADARU_TEST_PACKAGES[@]}"); fi
  local missing=()
  local p
  for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Fehlende Pakete. Bitte einmal ausführen:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
  echo "Installiere: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || return 1
  apt-get install -y -qq --no-install-recommends "${missing[@]}" || return 1
}
