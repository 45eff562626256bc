"""Builds the compiled part of the cfit Python package with CMake.

The CMake build lays the package out in <build>/python/cfit: the compiled
module and the library it loads, beside the Python files. setuptools ships
the Python files itself; this copies the compiled ones into the wheel.
CMAKE_BUILD_PARALLEL_LEVEL sets the number of compile jobs.
CFIT_PREBUILT_PACKAGE_DIR, the <build>/python/cfit folder of a finished
CMake build of this source, gives the compiled files instead: the build is
then only configured, not compiled again (the test suite's pip test uses
the suite's own build this way).
"""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent
PYTHON_FILES = {".py", ".pyi", ".typed"}


def library_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(cfit VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DCFIT_BUILD_TESTS=OFF", "-DCFIT_BUILD_TOOLS=OFF", "-DCFIT_BUILD_BENCH=OFF",
                        "-DCFIT_BUILD_PYTHON=ON", f"-DPython_EXECUTABLE={sys.executable}"], check=True)
        package = build / "python" / "cfit"
        prebuilt = os.environ.get("CFIT_PREBUILT_PACKAGE_DIR")
        if prebuilt:
            package = Path(prebuilt)
        else:
            jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
            subprocess.run(["cmake", "--build", str(build), "--target", "cfit_python", "-j", jobs], check=True)
        destination = Path(self.get_ext_fullpath(ext.name)).parent
        destination.mkdir(parents=True, exist_ok=True)
        for path in package.iterdir():
            if path.is_file() and path.suffix not in PYTHON_FILES:
                shutil.copy2(path, destination / path.name)


setup(version=library_version(),
      ext_modules=[Extension("cfit._cfit", sources=[])],
      cmdclass={"build_ext": CMakeBuild})
