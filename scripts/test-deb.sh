#!/usr/bin/env bash
# Builds the Debian package, installs it with apt-get as a user would, and
# checks that Debian's Python imports the module from it and runs it, from
# a folder that has nothing of the checkout; then removes the package.
# Needs root and a built build folder (default: build). Refuses to run where
# vadaru is installed already, so as not to take away a real installation.
set -euo pipefail
build=${1:-build}
if [ "$(id -u)" -ne 0 ]; then
  echo "test-deb.sh braucht root (apt-get install)." >&2
  exit 2
fi
if dpkg-query -W -f='${Status}' vadaru 2>/dev/null | grep -q 'install ok installed'; then
  echo "vadaru ist schon installiert; test-deb.sh lässt es in Ruhe." >&2
  exit 2
fi
(cd "$build" && rm -f vadaru_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$build"/vadaru_*.deb)
trap 'apt-get remove -y -qq vadaru >/dev/null' EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$(realpath "$deb")" \
  >/dev/null
cd /
env -u PYTHONPATH VADARU_TEST_GRID_SIZE=64 /usr/bin/python3 - <<'PY'
import vadaru
assert vadaru.__file__.startswith("/usr/lib/"), vadaru.__file__
lauf = vadaru.run(seed=1, wochen=3, infizierte=400, neu_infizierte=200, impfungen=0,
                  steigt_auf=0)
assert len(lauf.tabelle) == 3
print("vadaru", vadaru.__version__, "aus dem Paket:", vadaru.__file__)
PY
/usr/bin/vadaru --headless --version
