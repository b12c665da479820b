"""arcs: the classification of arcs in PG(r, q) and of MDS codes, from Python.

Every call runs the program's own C++ code (the module ``arcs._arcs``):
``classify`` runs the stages of the command line and writes the same files,
``open`` reads the lists of an earlier run, ``identify`` names the class of
an arc, ``census`` classifies every n, and ``Field`` is GF(q) as the
program codes it.
"""

import os as _os

from ._errors import Error, ListError, RunError, CheckError, StoppedError, LostError
from ._arcs import Field, Arc, ArcList, Stabiliser, Classification, Identity
from . import _arcs
from ._census import Census, CensusRow

__all__ = [
    "Field", "Arc", "ArcList", "Stabiliser", "Classification", "Identity", "Census",
    "CensusRow", "classify", "open", "identify", "census", "Error", "ListError", "RunError",
    "CheckError", "StoppedError", "LostError",
]


def classify(q, r, n, listing=1, threads=None, directory=None, stabilisers=False,
             invariants=False, work_file=False, resume=False, progress=None):
    """Classifies the arcs of n points in PG(r, q), as ``arcs -l listing -q q
    -r r -n n`` does, in ``directory`` (the current one when None, made when
    missing), and returns the Classification of its final lists.

    The files are those of the command line, byte for byte: ``stabilisers``
    adds ``--stabilisers`` (the stabiliser table and the mass check),
    ``invariants`` adds ``--invariants``, ``work_file=False`` is
    ``--no-work-file`` (the same lists, no work.txt) and ``resume`` is
    ``--resume``. ``threads`` is ``-j`` (default: every processor).

    The GIL is released while the stages run. Ctrl-C stops the run as SIGINT
    does (the stage in progress saves its checkpoint, which ``resume=True``
    continues) and raises KeyboardInterrupt. ``progress``, when given, is
    called as progress(stage, done, total) at most ten times a second: the
    stage's title, its input records read and their total (None when not
    known). Errors raise the arcs.Error subclass of their kind.
    """
    return _arcs._classify(q, r, n, listing, threads, directory, stabilisers, invariants,
                           work_file, resume, progress)


def open(directory, q, r, n, listing=1):
    """The Classification of the earlier run -l listing -q q -r r -n n in
    ``directory``, trusted as ``--resume`` trusts lists: every list of the run
    must be complete and exactly as a manifest of the directory describes it
    (size and SHA-256), else a RunError names the first that is not."""
    return _arcs._open(directory, q, r, n, listing)


def identify(matrices, q, listing=1, directory=None):
    """What ``--identify`` answers for a generator matrix (a k x n array-like
    of labels of the listing), or for each of a sequence of them (a list of
    matrices or a three-dimensional array): an Identity, or a list of them.
    The class numbers are those of the lists in ``directory`` (the current
    directory when None). A matrix that is no arc raises ValueError naming
    its problem (for dependent columns: which)."""
    many = False
    if isinstance(matrices, (list, tuple)) and matrices:
        first = matrices[0]
        many = hasattr(first, "__len__") and len(first) > 0 and hasattr(first[0], "__len__")
    elif hasattr(matrices, "ndim"):
        many = matrices.ndim == 3
    return _arcs._identify(matrices, q, listing, directory, many)


def census(q, r, listing=1, threads=None, directory=None, stabilisers=False, invariants=False,
           work_file=False, resume=False, progress=None):
    """Classifies PG(r, q) for every n from r + 3 to q + 2, as ``arcs --census``
    does, writing each n's files in ``directory``, and returns the Census of
    its rows (the options as for ``classify``)."""
    rows = _arcs._census(q, r, listing, threads, directory, stabilisers, invariants, work_file,
                         resume, progress)
    return Census(q, r, listing, rows)


def _arc_identify(self, directory=None):
    """The Identity of this arc, its class numbered in the lists of
    ``directory`` (when None, the directory of the arc's own run)."""
    return identify(self.labels, self.q, self.listing,
                    self.directory if directory is None else directory)


Arc.identify = _arc_identify
