#!/bin/sh
# Installs the package with pip from the checkout into a fresh virtual
# environment made with --system-site-packages, without any package index
# (as without the internet), then imports it from elsewhere and runs it.
# Usage: pip_install.sh SOURCE_DIR [BUILD_DIR]; with BUILD_DIR, pip's build
# links the configured build folder's module instead of building anew.
set -eu
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 -m venv --system-site-packages "$work/umgebung"
if [ $# -ge 2 ]; then
  export VADARU_BUILD_DIR="$2"
fi
"$work/umgebung/bin/pip" install --no-index --disable-pip-version-check --quiet "$source_dir"
cd "$work"
env -u PYTHONPATH VADARU_TEST_GRID_SIZE=64 "$work/umgebung/bin/python" - "$work" <<'PY'
import importlib.metadata
import os
import sys

import vadaru

venv = sys.argv[1]
assert vadaru.__file__.startswith(venv), vadaru.__file__
assert importlib.metadata.version("vadaru") == vadaru.__version__, vadaru.__version__
folder = os.path.dirname(vadaru.__file__)
assert {"__init__.pyi", "py.typed"} <= set(os.listdir(folder)), os.listdir(folder)
lauf = vadaru.run(seed=1, wochen=3, infizierte=400, neu_infizierte=200, impfungen=0,
                  steigt_auf=0)
assert len(lauf.tabelle) == 3, lauf.tabelle
print("vadaru", vadaru.__version__, "aus", folder)
PY
