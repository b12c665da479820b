"""arcs.classify and arcs.open against the golden runs and the command line:
the same files byte for byte, and the same records through the objects."""

import hashlib
import shutil
from pathlib import Path

import numpy as np
import pytest

import arcs
from conftest import assert_same_files, read_list, run_files, run_program

GOLDEN = ["1-5-3-7", "1-8-3-8", "1-9-3-8", "1-16-2-7", "1-25-1-6", "1-27-2-6", "2-8-2-6",
          "2-16-2-6", "2-9-2-6"]


def answers(name):
    return [int(v) for v in name.split("-")]


def assert_records(sequence, path):
    """The lazy sequence holds the records of the list at `path`, in order."""
    (q, points, k), records = read_list(path)
    assert len(sequence) == len(records)
    seen = 0
    for number, (arc, record) in enumerate(zip(sequence, records), start=1):
        assert (arc.q, arc.k, arc.n) == (q, k, points)
        assert arc.number == number
        assert arc.record.tolist() == [list(row) for row in record]
        seen += 1
    assert seen == len(records)


@pytest.mark.parametrize("name", GOLDEN)
def test_golden_runs(name, golden, tmp_path):
    listing, q, r, n = answers(name)
    c = arcs.classify(q, r, n, listing=listing, threads=2, directory=tmp_path)
    expected = sorted(p.name for p in (golden / name).glob("*-*.txt") if p.name != "stdout.txt")
    made = [f for f in run_files(tmp_path) if not f.startswith("manifest")]
    assert made == expected
    assert_same_files(golden / name, tmp_path, expected)
    for kind in ["arcs", "archo", "complete", "completo"]:
        sequence = getattr(c, kind)
        prefix = {"arcs": "arc"}.get(kind, kind)
        path = tmp_path / ("%s-%d-%d-%d.txt" % (prefix, q, r, n))
        assert (sequence is None) == (not path.exists())
        if sequence is not None:
            assert_records(sequence, path)
    # The same lists, opened on their manifest's word.
    opened = arcs.open(tmp_path, q, r, n, listing=listing)
    assert [a.record.tolist() for a in opened.arcs] == [a.record.tolist() for a in c.arcs]
    assert opened.census_row()[:5] == c.census_row()[:5]


def test_same_files_as_the_command_line(tmp_path):
    """Every file of a run with stabilisers, invariants and the work file."""
    module, program = tmp_path / "module", tmp_path / "program"
    arcs.classify(9, 2, 7, threads=3, directory=module, stabilisers=True, invariants=True,
                  work_file=True)
    run_program("-l", 1, "-q", 9, "-r", 2, "-n", 7, "-j", 3, "-C", program, "--stabilisers",
                "--invariants")
    assert "stab-9-2-7.txt" in run_files(module) and "work.txt" in run_files(module)
    assert_same_files(module, program)
    # Without the work file: the same lists and no work.txt.
    plain = tmp_path / "plain"
    arcs.classify(9, 2, 7, threads=3, directory=plain)
    assert "work.txt" not in run_files(plain)
    # The manifests name the same lists; the program's names its tables too.
    lists = [name for name in run_files(plain) if not name.startswith("manifest-")]
    assert_same_files(plain, program, lists)
    manifest = (Path(program) / "manifest-9-2-7.txt").read_text()
    assert (Path(plain) / "manifest-9-2-7.txt").read_text() == "".join(
        line for line in manifest.splitlines(keepends=True) if not line.startswith("extra "))


def test_slices_indices_and_objects(tmp_path):
    c = arcs.classify(8, 2, 6, directory=tmp_path)
    arcs_list = c.arcs
    assert len(arcs_list) == 5
    assert [a.number for a in arcs_list[1:5:2]] == [2, 4]
    assert arcs_list[-1].number == 5 and arcs_list[4] == arcs_list[-1]
    # Backwards and forwards again.
    assert arcs_list[3].number == 4 and arcs_list[0].number == 1 and arcs_list[2].number == 3
    with pytest.raises(IndexError):
        arcs_list[5]
    with pytest.raises(IndexError):
        arcs_list[-6]
    a = arcs_list[1]
    assert a.matrix.dtype == np.uint8 and a.matrix.shape == (3, 6)
    assert (a.matrix[:, :3] == np.eye(3, dtype=np.uint8)).all()
    assert (a.points() == a.matrix.T).all()
    assert a.list == "arc-8-2-6.txt" and Path(a.directory) == tmp_path
    # The stabiliser table of docs/formats.md, record 2.
    s = a.stabiliser
    assert (s.pgl_order, s.pgammal_order) == (4, 12)
    assert s.point_orbits == [[0, 2, 3, 5], [1], [4]]
    assert [t for _, t in s.generators] == [0, 0, 1]
    assert a.invariants["extending_orbits"] == [4] and not a.invariants["on_nrc"]
    assert not a.is_complete() and arcs_list[0].is_complete()
    assert [x.is_complete() for x in arcs_list] == [x in list(c.complete) for x in arcs_list]
    assert c.mass == {"arc-8-2-6.txt": 8928192, "archo-8-2-6.txt": 8928192,
                      "complete-8-2-6.txt": 2060352, "completo-8-2-6.txt": 2060352}
    row = c.census_row()
    assert row[:6] == (6, 5, 3, 3, 1, 8928192)


def test_stabilisers_match_the_table(tmp_path):
    c = arcs.classify(13, 3, 8, directory=tmp_path, stabilisers=True)
    table = (tmp_path / "stab-13-3-8.txt").read_text().splitlines()[1:]
    for arc, line in zip(c.arcs, table):
        cells = line.split("\t")
        s = arc.stabiliser
        assert (s.pgl_order, s.pgammal_order) == (int(cells[1]), int(cells[2]))
        assert ";".join(",".join(map(str, o)) for o in s.point_orbits) == cells[-1]
        assert (cells[3] == "yes") == arc.is_complete()


def test_duals(tmp_path):
    """The dual of a 7-arc of PG(2, q) is a 7-arc of PG(3, q), and the duals of
    the classes of one are the classes of the other."""
    plane, space = tmp_path / "plane", tmp_path / "space"
    c2 = arcs.classify(11, 2, 7, directory=plane)
    arcs.classify(11, 3, 7, directory=space)
    duals = [a.dual(space) for a in c2.arcs]
    assert all(d.k == 4 and d.n == 7 and d.list == "arc-11-3-7.txt" for d in duals)
    assert sorted(d.number for d in duals) == list(range(1, len(duals) + 1))
    assert duals[0].dual(plane) == c2.arcs[0]


def test_open_trusts_only_the_manifest(tmp_path):
    arcs.classify(8, 2, 6, directory=tmp_path)
    lst = tmp_path / "complete-8-2-6.txt"
    text = lst.read_text()
    lst.write_text(text.replace("  1  3  2", "  1  3  4", 1))
    with pytest.raises(arcs.RunError, match="complete-8-2-6.txt is not complete and exactly"):
        arcs.open(tmp_path, 8, 2, 6)
    lst.unlink()
    with pytest.raises(arcs.RunError, match="complete-8-2-6.txt is not there"):
        arcs.open(tmp_path, 8, 2, 6)
    with pytest.raises(arcs.RunError, match="those of listing 1"):
        arcs.open(tmp_path, 8, 2, 6, listing=2)


def test_resume_keeps_the_lists(tmp_path, capfd):
    arcs.classify(7, 2, 6, directory=tmp_path)
    before = {f: (tmp_path / f).read_bytes() for f in run_files(tmp_path)}
    arcs.classify(7, 2, 6, directory=tmp_path, resume=True)
    assert "every stage is done" in capfd.readouterr().err
    assert {f: (tmp_path / f).read_bytes() for f in run_files(tmp_path)} == before
