"""Builds the package vadaru for pip through the project's CMake (see pyproject.toml).

The compiled part vadaru._vadaru is the CMake target vadaru_python, built for
the interpreter pip runs, in a build folder of its own (or, with
VADARU_BUILD_DIR, in an existing one: a checkout's configured build/ then
only links what changed). The package's Python files come from python/vadaru."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

QUELLE = pathlib.Path(__file__).resolve().parent


def version():
    text = (QUELLE / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(vadaru VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        bau = pathlib.Path(os.environ.get("VADARU_BUILD_DIR")
                           or pathlib.Path(self.build_temp).resolve() / "cmake")
        if not (bau / "CMakeCache.txt").exists():
            befehl = ["cmake", "-S", str(QUELLE), "-B", str(bau), "-G", "Ninja",
                      "-DCMAKE_BUILD_TYPE=Release", "-DVADARU_BUILD_TESTS=OFF",
                      "-DVADARU_BUILD_BENCH=OFF", f"-DPython3_EXECUTABLE={sys.executable}"]
            if shutil.which("ccache"):
                befehl += ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache",
                           "-DCMAKE_C_COMPILER_LAUNCHER=ccache"]
            subprocess.run(befehl, check=True)
        subprocess.run(["cmake", "--build", str(bau), "--target", "vadaru_python"], check=True)
        gebaut = next((bau / "python" / "vadaru").glob("_vadaru*.so"))
        ziel = pathlib.Path(self.get_ext_fullpath(ext.name))
        ziel.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(gebaut, ziel)


# setuptools' own build files go into the build folder, not beside the sources.
ABLAGE = os.path.join("build", "pip")
os.makedirs(ABLAGE, exist_ok=True)

setup(
    version=version(),
    options={"build": {"build_base": ABLAGE}, "egg_info": {"egg_base": ABLAGE}},
    packages=["vadaru"],
    package_dir={"vadaru": "python/vadaru"},
    package_data={"vadaru": ["*.pyi", "py.typed"]},
    ext_modules=[Extension("vadaru._vadaru", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
