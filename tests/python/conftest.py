"""What the Python tests share: the program, the test data, runs of the
command line beside runs of the module, and the lists read independently."""

import filecmp
import os
import subprocess
from pathlib import Path

import pytest

DATA = Path(os.environ.get("ARCS_TEST_DATA", Path(__file__).resolve().parents[1] / "data"))
PROGRAM = os.environ.get("ARCS_BINARY", "arcs")


def run_program(*arguments, cwd=None, check=True):
    """The command line's run: its exit status, standard output and error."""
    done = subprocess.run([PROGRAM, *map(str, arguments)], cwd=cwd, capture_output=True,
                          text=True)
    if check and done.returncode != 0:
        raise AssertionError("arcs %s failed: %s" % (" ".join(map(str, arguments)), done.stderr))
    return done


def run_files(directory):
    """The files a run left, by name, without the empty lock file."""
    return sorted(p.name for p in Path(directory).iterdir() if p.name != ".arcs.lock")


def assert_same_files(left, right, names=None):
    """Every file of two run directories (or those named) is byte for byte the same."""
    if names is None:
        names = run_files(left)
        assert names == run_files(right)
    for name in names:
        assert filecmp.cmp(Path(left) / name, Path(right) / name, shallow=False), name


def read_list(path):
    """The header (q, points, k) and records of a list, each a tuple of k
    rows of m entries, read from its numbers alone."""
    numbers = [int(t) for t in Path(path).read_text().split()]
    q, points, k = numbers[:3]
    m = points - k
    records, at = [], 3
    while any(numbers[at:at + m]):
        values = numbers[at:at + k * m]
        records.append(tuple(tuple(values[i * m:(i + 1) * m]) for i in range(k)))
        at += k * m
    assert numbers[at + m] == len(records)
    return (q, points, k), records


@pytest.fixture
def golden():
    return DATA / "golden"
