"""pip installs the package from a copy of the checkout into a fresh virtual
environment, offline, and the README's example runs there. Under ctest the
wheel takes the compiled module and library from the suite's own build
(CFIT_PYTHON_PACKAGE_DIR) rather than compiling them a second time."""
import os
import shutil
import subprocess
import sys

from conftest import SOURCE_DIR
from test_docs import FIRST_EXAMPLE


def checkout_files():
    """The files of the checkout that git tracks or would track."""
    listed = subprocess.run(["git", "-C", str(SOURCE_DIR), "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], capture_output=True, check=True).stdout
    return [name for name in listed.decode().split("\0") if name and (SOURCE_DIR / name).is_file()]


def test_pip_install_into_a_virtual_environment(tmp_path):
    source = tmp_path / "cfit"
    for name in checkout_files():
        (source / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(SOURCE_DIR / name, source / name)
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    python = venv / "bin" / "python"
    # Only what the environment itself holds: not the build tree's package.
    environment = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME")}
    environment.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "3")
    environment["PIP_NO_INDEX"] = "1"  # offline: nothing may be fetched
    if os.environ.get("CFIT_PYTHON_PACKAGE_DIR"):
        environment["CFIT_PREBUILT_PACKAGE_DIR"] = os.environ["CFIT_PYTHON_PACKAGE_DIR"]
    install = subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation", str(source)],
                             capture_output=True, text=True, env=environment, cwd=tmp_path)
    assert install.returncode == 0, install.stdout[-4000:] + install.stderr[-4000:]

    where = subprocess.run([str(python), "-c", "import cfit; print(cfit.__file__)"], capture_output=True,
                           text=True, check=True, env=environment, cwd=tmp_path).stdout
    assert where.startswith(str(venv))
    example = subprocess.run([str(python), "-c", FIRST_EXAMPLE], capture_output=True, text=True, check=True,
                             env=environment, cwd=tmp_path)
    assert example.stdout.rstrip().endswith("[4]")
