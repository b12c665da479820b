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
        # MDS: minimum distance n - k + 1, by the words themselves (Sage's own
        # minimum_distance goes through GAP, which in Sage 9.5 takes only
        # fields on Conway polynomials).
        assert min(w.hamming_weight() for w in C if w) == n - r
        s = arc.stabiliser
        assert asage.stabiliser_group(arc).order() == s.pgl_order
        assert asage.stabiliser_group(arc, semilinear=True).order() == s.pgammal_order
        # Every generator M maps each point to a multiple of a point of the
        # arc; the group has the stabiliser's order times the scalars in it.
        G = asage.matrix(arc)
        _, to_l = asage.conway_map(q)
        in_l = G.apply_map(to_l)
        group = asage.matrix_group(arc)
        for M in group.gens():
            images = M.matrix() * in_l
            for j in range(n):
                assert any(_proportional(images.column(j), in_l.column(i)) for i in range(n))
        scalars = sum(1 for g in group if g.matrix().is_scalar())
        assert group.order() == s.pgl_order * scalars
        identity = asage.identify(G, tmp_path)
        assert identity.stab_pgl == s.pgl_order
        assert identity.arc_class == arc.number


def _proportional(u, v):
    i = next(i for i, x in enumerate(v) if x != 0)
    return u == (u[i] / v[i]) * v


def test_identify_takes_only_the_programs_field():
    K = sage_all.GF(9, "z")  # Sage's own polynomial, x^2 + 2x + 2
    M = sage_all.matrix(K, 3, 6, [1, 0, 0, 1, 1, 1, 0, 1, 0, 1, K.gen(), 1 + K.gen(),
                                  0, 0, 1, 1, 1 + K.gen(), K.gen()])
    with pytest.raises(ValueError, match="modulus"):
        asage.identify(M)


@pytest.mark.parametrize("q,r,n", [(8, 2, 6), (9, 2, 7), (16, 2, 17)])
def test_group_orbits_and_structure(tmp_path, capsys, q, r, n):
    # The permutation groups on the points have the written orbits (in
    # PΓL), and GAP inside Sage names their structure; printed for the
    # record of a run's classes.
    c = arcs.classify(q, r, n, directory=tmp_path, stabilisers=True)
    lines = []
    for arc in c.arcs:
        s = arc.stabiliser
        G = asage.stabiliser_group(arc)
        GG = asage.stabiliser_group(arc, semilinear=True)
        assert G.is_subgroup(GG)
        assert sorted(sorted(o) for o in GG.orbits()) == sorted(sorted(o) for o in s.point_orbits)
        lines.append(f"{n}-arc {arc.number} of PG({r}, {q}): stabiliser {G.structure_description()} "
                     f"in PGL, {GG.structure_description()} in PΓL")
    with capsys.disabled():
        print("\n" + "\n".join(lines))
