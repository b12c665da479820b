"""arcs.identify on random images of the classes of a run: the class found is
the image's, and the map given really takes the input onto the record."""

import random

import numpy as np
import pytest

import arcs


def matmul(f, a, b):
    """a b over the field f (labels)."""
    out = np.zeros((a.shape[0], b.shape[1]), dtype=np.int64)
    for i in range(a.shape[1]):
        out = f.add(out, f.mul(a[:, i:i + 1], b[i:i + 1, :]))
    return out


def random_image(f, generator, rng, frobenius):
    """M sigma^t(G) P D: a random invertible M (unit lower times upper
    triangular), the Frobenius power t, a random column order and random
    non-zero column multiples."""
    k, n = generator.shape
    q = f.order
    lower = np.eye(k, dtype=np.int64)
    upper = np.zeros((k, k), dtype=np.int64)
    for i in range(k):
        for j in range(k):
            if i > j:
                lower[i, j] = rng.randrange(q)
            elif i < j:
                upper[i, j] = rng.randrange(q)
            else:
                upper[i, j] = rng.randrange(1, q)
    image = matmul(f, matmul(f, lower, upper), f.frobenius(generator, frobenius))
    order = list(range(n))
    rng.shuffle(order)
    multiples = np.array([rng.randrange(1, q) for _ in range(n)])
    return f.mul(image[:, order], multiples)


def assert_map_takes(f, matrix, permutation, frobenius, given, target):
    """Column j of the target [I | record] is a multiple of
    M sigma^t(column permutation[j] of the input)."""
    m = f.label(matrix.astype(np.int64))
    image = matmul(f, m, f.frobenius(given, frobenius))
    target = target.labels.astype(np.int64)
    for j, source in enumerate(permutation):
        v, w = image[:, source], target[:, j]
        i = int(np.nonzero(w)[0][0])
        c = f.div(v[i], w[i])
        assert c != 0 and (f.mul(c, w) == v).all(), (j, v, w)


@pytest.mark.parametrize("q,r,n,listing", [(13, 3, 8, 1), (11, 2, 8, 1), (8, 2, 6, 1),
                                           (9, 2, 7, 2), (16, 2, 7, 1), (27, 2, 6, 1)])
def test_random_images(tmp_path, q, r, n, listing):
    rng = random.Random(q * 1000 + r * 100 + n)
    c = arcs.classify(q, r, n, listing=listing, directory=tmp_path)
    f = arcs.Field(q, listing)
    records = list(c.arcs)
    for arc in rng.sample(records, min(12, len(records))):
        own = arcs.identify(arc.labels, q, listing, tmp_path)
        assert own.arc_class == arc.number and own.arc == arc
        assert (own.stab_pgl, own.stab_pgammal) == (arc.stabiliser.pgl_order,
                                                    arc.stabiliser.pgammal_order)
        if f.degree == 1:
            assert own.archo is None and own.archo_class is None
        else:
            assert own.archo.list == "archo-%d-%d-%d.txt" % (q, r, n) and own.archo_class > 0
        for t in sorted({0, rng.randrange(f.degree)}):
            given = random_image(f, arc.labels.astype(np.int64), rng, t)
            identity = arcs.identify(given, q, listing, tmp_path)
            assert identity.frobenius == 0
            assert_map_takes(f, identity.matrix, identity.permutation, 0, given, identity.arc)
            assert (identity.stab_pgl, identity.stab_pgammal) == (own.stab_pgl, own.stab_pgammal)
            if t == 0:
                assert identity.arc_class == arc.number and identity.arc == arc
            if f.degree > 1:
                assert identity.archo_class == own.archo_class
                assert_map_takes(f, identity.archo_matrix, identity.archo_permutation,
                                 identity.archo_frobenius, given, identity.archo)


def test_many_and_not_arcs(tmp_path):
    c = arcs.classify(7, 2, 6, directory=tmp_path)
    matrices = [a.labels for a in c.arcs]
    found = arcs.identify(matrices, 7, directory=tmp_path)
    assert [i.arc_class for i in found] == [1, 2, 3]
    assert [i.arc_class for i in arcs.identify(np.stack(matrices), 7, directory=tmp_path)] == [1, 2, 3]
    # Without the lists there are no class numbers; a list that no manifest
    # vouches for gives none either, with a warning.
    assert arcs.identify(matrices[0], 7, directory=tmp_path / "none").arc_class is None
    (tmp_path / "manifest-7-2-6.txt").unlink()
    with pytest.warns(UserWarning, match="arc-7-2-6.txt"):
        assert arcs.identify(matrices[0], 7, directory=tmp_path).arc_class is None
    # Columns 0, 1 and 3 of this matrix are dependent: (1, 1, 0) = e0 + e1.
    with pytest.raises(ValueError, match="columns 0, 1, 3 .* dependent"):
        arcs.identify([[1, 0, 0, 1, 1], [0, 1, 0, 1, 2], [0, 0, 1, 0, 3]], 7)
    with pytest.raises(ValueError, match="rows"):
        arcs.identify([[1, 0, 1]], 7)
    with pytest.raises(ValueError, match="element"):
        arcs.identify([[1, 0, 0, 1, 1], [0, 1, 0, 1, 2], [0, 0, 1, 1, 9]], 7)
