"""A long list is read as it is iterated: memory stays within a small bound
whatever its length."""

import hashlib
import resource

import arcs

Q, R, N = 31, 1, 33  # records of 2 x 31 entries, 189 bytes each
RECORDS = 400000


def write_run(directory):
    """A list of RECORDS records of the line PG(1, 31) and a manifest that
    vouches for it (its entries are elements, which is all a list's reader
    checks; they need not be arcs)."""
    m = N - 2
    record = ("".join("%3d" % 1 for _ in range(m)) + "\n" +
              "".join("%3d" % (j % 30 + 1) for j in range(m)) + "\n\n")
    text = ("%d\n%d\n2\n\n" % (Q, N) + record * RECORDS + "%3d" % 0 * m + "\n\n%d\n" % RECORDS)
    name = "arc-%d-%d-%d.txt" % (Q, R, N)
    (directory / name).write_text(text)
    data = text.encode()
    (directory / ("manifest-%d-%d-%d.txt" % (Q, R, N))).write_text(
        "program arcs 1.0.0\nlisting 1\nq %d\nr %d\nn %d\nlist %s %d sha256 %s\n"
        % (Q, R, N, name, len(data), hashlib.sha256(data).hexdigest()))
    return len(data)


def peak_kib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def test_iteration_stays_small(tmp_path):
    size = write_run(tmp_path)
    c = arcs.open(tmp_path, Q, R, N)
    before = peak_kib()
    count = 0
    last = None
    for arc in c.arcs:
        count += 1
        last = arc
    assert count == RECORDS and last.number == RECORDS
    assert len(c.arcs) == RECORDS
    assert c.arcs[RECORDS - 1].record[1, 30] == 1 and c.arcs[-2].number == RECORDS - 1
    grown = peak_kib() - before
    # The list is 75 MB; reading it holds one buffer and one record.
    assert size > 70 * 2**20
    assert grown < 16 * 1024, "peak memory grew by %d KiB" % grown
