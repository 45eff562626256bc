"""The type stubs describe the compiled module, and the API is documented."""
import ast
import inspect
import re
from pathlib import Path

import cfit
from cfit import _cfit


def stub_tree():
    return ast.parse((Path(cfit.__file__).parent / "_cfit.pyi").read_text(encoding="utf-8"))


def test_stub_declares_what_the_module_has():
    declared = set()
    for node in stub_tree().body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            declared.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            declared.add(node.target.id)
    assert declared == {name for name in dir(_cfit) if not name.startswith("__")}


def test_stub_functions_take_the_modules_arguments():
    for node in stub_tree().body:
        if not isinstance(node, ast.FunctionDef):
            continue
        # pybind11 puts the signature on the first line of the docstring.
        signature = getattr(_cfit, node.name).__doc__.splitlines()[0]
        names = re.findall(r"(\w+): ", signature[signature.index("("):])
        assert [a.arg for a in node.args.args] == names, node.name


def test_public_functions_and_classes_are_documented():
    for name in cfit.__all__:
        item = getattr(cfit, name)
        if inspect.isfunction(item) or inspect.isclass(item):
            assert inspect.getdoc(item), name
    assert (Path(cfit.__file__).parent / "py.typed").exists()
