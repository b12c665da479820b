"""Each kind of the program's errors as its arcs.Error subclass, with the
program's one-line message."""

import fcntl
import hashlib
import re

import pytest

import arcs
from conftest import read_list


def test_bad_answers_are_value_errors(tmp_path):
    for arguments, message in [((6, 2, 5), "q"), ((7, 0, 5), "r"), ((7, 2, 10), "n"),
                               ((7, 2, 6, 3), "listing"), ((3, 4, 6), "no arc size n")]:
        with pytest.raises(ValueError, match=message):
            arcs.classify(*arguments, directory=tmp_path)
    with pytest.raises(ValueError, match="threads"):
        arcs.classify(7, 2, 6, threads=0, directory=tmp_path)


def test_a_directory_in_use_is_a_run_error(tmp_path):
    tmp_path.mkdir(exist_ok=True)
    with open(tmp_path / ".arcs.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        with pytest.raises(arcs.RunError) as raised:
            arcs.classify(7, 2, 6, directory=tmp_path)
    e = raised.value
    assert e.kind == "run" and isinstance(e, arcs.Error) and e.message == str(e)
    assert "\n" not in e.message


def test_a_damaged_list_is_a_list_error(tmp_path):
    c = arcs.classify(8, 2, 6, directory=tmp_path)
    path = tmp_path / "arc-8-2-6.txt"
    original = path.read_text()
    # An entry that is no element of GF(8) \ {0}.
    path.write_text(original.replace("  1  3  5", "  1  3  9", 1))
    with pytest.raises(arcs.ListError, match="arc-8-2-6.txt") as raised:
        list(c.arcs)
    assert raised.value.kind == "list"
    # A count line that is not the number of records.
    path.write_text(original[:original.rindex("\n5\n")] + "\n6\n")
    with pytest.raises(arcs.ListError, match="arc-8-2-6.txt"):
        len(c.arcs)


def test_a_failed_mass_check_is_a_check_error(tmp_path):
    """A class taken out of the list up to PGammaL (and its manifest entry
    made to match, so that resuming keeps it) makes the masses of PGL and
    PGammaL differ."""
    arcs.classify(8, 2, 6, directory=tmp_path)
    path = tmp_path / "archo-8-2-6.txt"
    text = path.read_text()
    text = text.replace("  1  1  1\n  1  2  3\n  1  3  5\n\n", "")
    path.write_text(text[:text.rindex("\n3\n")] + "\n2\n")
    assert len(read_list(path)[1]) == 2
    manifest = tmp_path / "manifest-8-2-6.txt"
    data = path.read_bytes()
    entry = "list archo-8-2-6.txt %d sha256 %s" % (len(data), hashlib.sha256(data).hexdigest())
    manifest.write_text(re.sub(r"list archo-8-2-6\.txt .*", entry, manifest.read_text()))
    with pytest.raises(arcs.CheckError) as raised:
        arcs.classify(8, 2, 6, directory=tmp_path, resume=True, stabilisers=True)
    assert raised.value.kind == "check" and "8928192" in raised.value.message
    assert "\n" not in raised.value.message


def test_classes_and_kinds():
    kinds = {arcs.ListError: "list", arcs.RunError: "run", arcs.CheckError: "check",
             arcs.StoppedError: "stopped", arcs.LostError: "lost"}
    for cls, kind in kinds.items():
        assert issubclass(cls, arcs.Error) and cls.kind == kind
