"""arcs.sage inside Sage: the field coded as the program codes it, the MDS
codes of the arcs, the stabilisers as groups, identify of a Sage matrix."""

import itertools
import pathlib
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
sage_all = pytest.importorskip("sage.all")

import arcs  # noqa: E402
import arcs.sage as asage  # noqa: E402


@pytest.mark.parametrize("q", [4, 7, 8, 9, 16, 25, 27])
def test_field_codes(q):
    F = arcs.Field(q)
    K = asage.field(F)
    assert K.order() == q
    for a, b in itertools.product(range(q), repeat=2):
        x, y = asage.element(K, a), asage.element(K, b)
        assert asage.code_of(x * y) == F.mul(a, b)
        assert asage.code_of(x + y) == F.add(a, b)
        assert asage.code_of(x) == a


@pytest.mark.parametrize("q,r,n", [(8, 2, 6), (9, 2, 7), (11, 3, 7)])
def test_codes_groups_and_identify(tmp_path, q, r, n):
    c = arcs.classify(q, r, n, directory=tmp_path)
    for arc in c.arcs:
        C = asage.code(arc)
        assert (C.length(), C.dimension()) == (n, r + 1)
        assert C.minimum_distance() == n - r  # MDS: n - k + 1
        s = arc.stabiliser
        assert asage.stabiliser_group(arc).order() == s.pgl_order
        assert asage.stabiliser_group(arc, semilinear=True).order() == s.pgammal_order
        # Every generator M maps each point to a multiple of a point of the arc.
        G = asage.matrix(arc)
        for M in asage.matrix_group(arc).gens():
            images = M.matrix() * G
            for j in range(n):
                assert any(_proportional(images.column(j), G.column(i)) for i in range(n))
        identity = asage.identify(G, tmp_path)
        assert identity.stab_pgl == s.pgl_order
        assert identity.arc_class == arc.number


def _proportional(u, v):
    i = next(i for i, x in enumerate(v) if x != 0)
    return u == (u[i] / v[i]) * v
