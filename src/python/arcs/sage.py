"""The objects of arcs as Sage objects, for use inside Sage (``import
arcs.sage`` imports Sage; the rest of arcs does not need it).

The field of a run is Sage's ``GF(q, 'x', modulus=...)`` with the program's
defining polynomial, so that the A-list code c of an element is
``K.from_integer(c)`` (``K.fetch_int(c)`` before Sage 9.8): its base-p
digits are the coefficients of x^i.
"""

from sage.all import GF, LinearCode, MatrixGroup, PermutationGroup, PolynomialRing
from sage.all import matrix as _sage_matrix

import arcs as _arcs


def field(F):
    """Sage's GF(q) coded as the program codes it: ``F`` an arcs.Field (or q).
    For q = p^h, GF(q, 'x', modulus=m) with m the program's polynomial."""
    if not isinstance(F, _arcs.Field):
        F = _arcs.Field(int(F))
    p = F.characteristic
    if F.degree == 1:
        return GF(p)
    ring = PolynomialRing(GF(p), "x")
    return GF(F.order, "x", modulus=ring(list(F.polynomial_coefficients)))


def element(K, code):
    """The element of K (from ``field``) whose A-list code is ``code``."""
    if K.degree() == 1:
        return K(int(code))
    # from_integer since Sage 9.8; fetch_int before (Debian's Sage 9.5).
    from_integer = getattr(K, "from_integer", None) or K.fetch_int
    return from_integer(int(code))


def code_of(x):
    """The A-list code of an element of a field from ``field``."""
    K = x.parent()
    if K.degree() == 1:
        return int(x)
    try:
        return int(x.to_integer())
    except AttributeError:
        return int(x.integer_representation())


def matrix(arc):
    """The generator matrix [I | A] of an arcs.Arc over ``field(q)``."""
    K = field(arc.q)
    return _sage_matrix(K, [[element(K, c) for c in row] for row in arc.matrix.tolist()])


def code(arc):
    """The MDS code of length n and dimension k that the arc's matrix generates."""
    return LinearCode(matrix(arc))


def stabiliser_group(arc, semilinear=False):
    """The stabiliser of the arc in PGL(k, q) (in PΓL(k, q) with
    ``semilinear``) as a permutation group on its points 0 .. n-1, numbered
    as ``arc.points()``; it acts faithfully on them."""
    s = arc.stabiliser
    n = arc.n
    generators = []
    for (_, frobenius), image in zip(s.generators, s.permutations):
        if frobenius and not semilinear:
            continue
        generators.append(_cycles(image))
    return PermutationGroup(generators, domain=list(range(n)))


def conway_map(q):
    """Sage's own GF(q) (on the Conway polynomial, which GAP's groups need)
    and the isomorphism that takes ``field(q)`` into it."""
    K = field(q)
    L = GF(int(q), "z")
    if K.degree() == 1:
        return L, lambda x: L(x)
    root = K.modulus().change_ring(L).roots()[0][0]
    return L, K.hom([root], L)


def matrix_group(arc):
    """The matrices M of the generators of the stabiliser in PGL (x -> M x on
    column vectors) as a subgroup of GL(k, q) over Sage's own GF(q), into
    which ``conway_map`` takes the program's field (GAP computes its
    groups there): the image of the group in PGL(k, q) is the stabiliser of
    the arc."""
    K = field(arc.q)
    L, to_l = conway_map(arc.q)
    k = arc.k
    matrices = [_sage_matrix(L, [[to_l(element(K, c)) for c in row] for row in m.tolist()])
                for m, frobenius in arc.stabiliser.generators if frobenius == 0]
    if not matrices:
        matrices = [_sage_matrix.identity(L, k)]
    return MatrixGroup(matrices)


def identify(M, directory=None):
    """arcs.identify for a Sage matrix over ``field(q)`` (a generator matrix
    of an arc): the Identity of its class in the lists of ``directory``."""
    K = M.base_ring()
    q = K.order()
    if K.degree() > 1 and K.modulus() != field(q).modulus():
        raise ValueError("the matrix is over GF(%d) with modulus %s, not the program's %s"
                         % (q, K.modulus(), field(q).modulus()))
    codes = [[code_of(x) for x in row] for row in M.rows()]
    return _arcs.identify(codes, q, 1, directory)


def _cycles(image):
    """The cycles of the permutation j -> image[j] of 0 .. n-1."""
    seen, cycles = set(), []
    for start in range(len(image)):
        if start in seen:
            continue
        cycle, j = [], start
        while j not in seen:
            seen.add(j)
            cycle.append(j)
            j = image[j]
        if len(cycle) > 1:
            cycles.append(tuple(cycle))
    return cycles
