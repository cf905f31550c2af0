"""The build backend of the package vadaru: Debian's setuptools, without downloads.

pip builds in an isolated environment that sees no site-packages and would
fetch setuptools and wheel from the internet. This hook adds the folder of
Debian's own Python modules (python3-setuptools, python3-wheel) to the
path and hands every hook on to setuptools.build_meta, with no further
requirements to fetch."""

import os
import sys

try:
    import setuptools  # noqa: F401
    import wheel  # noqa: F401
except ImportError:
    sys.path.append(os.path.join(sys.base_prefix, "lib", "python3", "dist-packages"))

try:
    from setuptools import build_meta as _setuptools
except ImportError as fehler:
    raise ImportError("Zum Bauen von vadaru fehlt Debians setuptools: "
                      "sudo apt-get install python3-setuptools python3-wheel") from fehler

build_wheel = _setuptools.build_wheel
build_sdist = _setuptools.build_sdist
prepare_metadata_for_build_wheel = _setuptools.prepare_metadata_for_build_wheel
build_editable = getattr(_setuptools, "build_editable", None)
prepare_metadata_for_build_editable = getattr(_setuptools,
                                              "prepare_metadata_for_build_editable", None)


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []
