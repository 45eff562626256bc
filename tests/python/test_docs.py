"""The examples of the README and docs/PYTHON.md work as written."""
import inspect
import os
import re
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR

sys.path.insert(0, str(SOURCE_DIR / "python" / "examples"))
import dask_batch  # noqa: E402


def python_blocks(path):
    return re.findall(r"```python\n(.*?)```", path.read_text(encoding="utf-8"), flags=re.S)


FIRST_EXAMPLE = python_blocks(SOURCE_DIR / "docs" / "PYTHON.md")[0]


def run_python(code, **kwargs):
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True, **kwargs)


def test_readme_shows_the_five_line_example_of_the_guide():
    assert python_blocks(SOURCE_DIR / "README.md")[0] == FIRST_EXAMPLE
    assert len(FIRST_EXAMPLE.strip().splitlines()) == 5


def test_the_example_prints_the_line_of_the_guide(tmp_path):
    printed = run_python(FIRST_EXAMPLE, cwd=tmp_path).stdout
    numbers = [float(x) for x in re.findall(r"-?\d+\.\d+(?:e-?\d+)?", printed)]
    assert numbers == pytest.approx([0.72445684, 0.68932016, 0.0708164490881037, 0.044380357328061434])
    assert printed.rstrip().endswith("[4]")


def test_the_failure_example_prints_what_the_guide_says(tmp_path):
    block = next(b for b in python_blocks(SOURCE_DIR / "docs" / "PYTHON.md") if "FitError" in b)
    expected = re.search(r"# (-\d+ .*)", block).group(1)
    assert run_python("import cfit\n" + block, cwd=tmp_path).stdout.strip() == expected


def test_the_dask_recipe_is_the_tested_example():
    recipe = next(b for b in python_blocks(SOURCE_DIR / "docs" / "PYTHON.md") if "def fit_on_cluster" in b)
    assert inspect.getsource(dask_batch.fit_on_cluster) in recipe
