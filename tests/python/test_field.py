"""arcs.Field: the parameters of each field and its arithmetic, checked
against the field axioms and against the two listings of one another."""

import itertools

import numpy as np
import pytest

import arcs

ORDERS = [2, 3, 4, 5, 7, 8, 9, 11, 13, 16, 17, 19, 23, 25, 27, 29, 31, 32]

# The polynomials and primitive elements of the lists' codes (docs/formats.md).
POLYNOMIALS = {4: "x^2+x+1", 8: "x^3+x+1", 9: "x^2+x+2", 16: "x^4+x+1", 25: "x^2+x+2",
               27: "x^3+2*x+1", 32: "x^5+x^2+1"}
PRIMITIVE = {2: 1, 7: 3, 9: 3, 17: 3, 27: 3, 31: 3, 23: 5, 25: 5}


@pytest.mark.parametrize("q", ORDERS)
def test_parameters(q):
    f = arcs.Field(q)
    p = f.characteristic
    assert p ** f.degree == q
    assert f.polynomial == POLYNOMIALS.get(q, "x")
    assert len(f.polynomial_coefficients) == f.degree + 1
    assert f.primitive == PRIMITIVE.get(q, 2)
    assert list(f.elements) == list(range(q))


@pytest.mark.parametrize("q", ORDERS)
@pytest.mark.parametrize("listing", [1, 2])
def test_axioms(q, listing):
    f = arcs.Field(q, listing)
    x = f.elements
    a, b = np.meshgrid(x, x)
    assert (f.add(a, b) == f.add(b, a)).all()
    assert (f.mul(a, b) == f.mul(b, a)).all()
    assert (f.sub(f.add(a, b), b) == a).all()
    assert (f.add(a, f.neg(a)) == 0).all()
    for c in x:
        assert (f.mul(c, f.add(a, b)) == f.add(f.mul(c, a), f.mul(c, b))).all()
    nonzero = x[1:]
    assert (f.mul(nonzero, f.inv(nonzero)) == 1).all()
    assert (f.div(f.mul(a[1:], b[1:]), b[1:]) == a[1:]).all()
    # Zero and one are labelled 0 and 1 in both listings.
    assert f.add(0, 5 % q) == 5 % q and f.mul(1, q - 1) == q - 1
    # The multiplicative group is cyclic of order q - 1 and sigma is a field map.
    assert (f.pow(nonzero, q - 1) == 1).all()
    assert (f.frobenius(f.mul(a, b)) == f.mul(f.frobenius(a), f.frobenius(b))).all()
    assert (f.frobenius(x, f.degree) == x).all()


@pytest.mark.parametrize("q", ORDERS)
def test_the_two_listings(q):
    a, b = arcs.Field(q, 1), arcs.Field(q, 2)
    # B-list label i > 0 is g^(i - 1), as an A-list code (GF(2) has one
    # non-zero element, whatever its "primitive" says).
    if q > 2:
        g = a.primitive
        assert list(b.code(b.elements)) == [0] + [int(a.pow(g, i - 1)) for i in range(1, q)]
    assert (b.label(b.code(b.elements)) == b.elements).all()
    # The arithmetic of the two listings is the same field.
    for x, y in itertools.product(range(q), repeat=2):
        assert b.code(b.mul(x, y)) == a.mul(b.code(x), b.code(y))
        assert b.code(b.add(x, y)) == a.add(b.code(x), b.code(y))


def test_errors():
    with pytest.raises(ValueError, match="q"):
        arcs.Field(6)
    with pytest.raises(ValueError, match="listing"):
        arcs.Field(7, 3)
    f = arcs.Field(7)
    with pytest.raises(ValueError, match="no element"):
        f.add(7, 1)
    with pytest.raises(ValueError):
        f.inv([1, 0])
    with pytest.raises(ValueError):
        f.div(3, 0)
    assert repr(arcs.Field(8)) == "<arcs.Field GF(8) = GF(2)[x]/(x^3+x+1), listing 1 (A-list)>"
