"""The errors of arcs: one class per kind of the program's errors."""


class Error(Exception):
    """An error of the program: its one-line message, as ``arcs:`` writes it
    on standard error, and its kind (``list``, ``run``, ``check``,
    ``stopped`` or ``lost``)."""

    kind = None

    def __init__(self, message):
        super().__init__(message)
        self.message = message


class ListError(Error):
    """A list or another file of the run cannot be opened, read or written,
    or is damaged."""

    kind = "list"


class RunError(Error):
    """The run's directory (in use, a manifest of another listing) or its
    console cannot be used."""

    kind = "run"


class CheckError(Error):
    """A check of the results failed (the mass check)."""

    kind = "check"


class StoppedError(Error):
    """A stop signal ended the stage once its checkpoint was saved;
    ``signal`` is the signal's number. A stop asked for by Ctrl-C is raised
    as KeyboardInterrupt instead."""

    kind = "stopped"
    signal = 0


class LostError(Error):
    """The engine lost one of its processes."""

    kind = "lost"


# Shown as arcs.Error, arcs.ListError, ... in tracebacks: the names users import.
for _class in (Error, ListError, RunError, CheckError, StoppedError, LostError):
    _class.__module__ = "arcs"
del _class
