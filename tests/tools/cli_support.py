"""Helpers of the end-to-end tests of the cfit program: running a
subcommand, reading the samples and their truth, and the texts of a
picture. The test scripts import it from their own folder.

    CFIT=path/to/cfit CFIT_EXAMPLES=examples/ CFIT_RSVG_CONVERT=rsvg-convert
"""
import json
import os
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ElementTree

CFIT = os.environ.get("CFIT", "cfit")
EXAMPLES = os.environ.get("CFIT_EXAMPLES", os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../examples"))
RSVG_CONVERT = os.environ.get("CFIT_RSVG_CONVERT", "")
SVG_NS = {"svg": "http://www.w3.org/2000/svg"}

EXIT_FIT_FAILED = 1
EXIT_BAD_INPUT = 2


def sample(name):
    return os.path.join(EXAMPLES, name)


def run(args, stdin=None, timeout=120):
    return subprocess.run([CFIT, *args], input=stdin, capture_output=True, text=True, timeout=timeout)


def run_json(args, stdin=None):
    """The JSON record of a run that must succeed."""
    done = run(args, stdin)
    if done.returncode != 0:
        raise AssertionError(f"cfit {' '.join(args)} exited {done.returncode}: {done.stderr}")
    return json.loads(done.stdout)


def subcommand(name):
    """run and run_json of one subcommand: its arguments follow its name."""
    return (lambda args, stdin=None, timeout=120: run([name, *args], stdin, timeout),
            lambda args, stdin=None: run_json([name, *args], stdin))


def truth_of(path):
    """The `# truth: key=value ...` comment of a sample file, its outliers
    (when it lists them) as a list of indices."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("# truth:"):
                fields = dict(item.split("=", 1) for item in line[len("# truth:"):].split() if "=" in item)
                if "outliers" in fields:
                    fields["outliers"] = [int(i) for i in fields["outliers"].split(",") if i]
                return fields
    raise AssertionError(f"{path} has no truth comment")


def points_of(path):
    """The numeric rows of a sample file, past its comments and column names."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line or line[0].isalpha():
                continue
            rows.append(tuple(float(v) for v in line.replace(",", " ").split()))
    return rows


def svg_texts(test, svg):
    """The text of an SVG picture's text elements, joined by spaces; where
    rsvg-convert is at hand, the picture must also render to a PNG."""
    root = ElementTree.parse(svg).getroot()
    if RSVG_CONVERT:
        png = os.path.splitext(svg)[0] + ".png"
        subprocess.run([RSVG_CONVERT, svg, "-o", png], check=True)
        test.assertGreater(os.path.getsize(png), 0)
    return " ".join("".join(t.itertext()) for t in root.iter(f"{{{SVG_NS['svg']}}}text"))


def main():
    """Runs the calling script's tests; the exit code says whether all passed."""
    result = unittest.main(module="__main__", exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
