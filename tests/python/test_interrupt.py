"""Ctrl-C in a running classify: the stage saves its checkpoint as under
SIGINT, KeyboardInterrupt is raised, and resume=True goes on from the
checkpoint to the files of an uninterrupted run."""

import os
import signal
import time

import pytest

import arcs
from conftest import assert_same_files, run_files, run_program

# PG(4, 16): the extension of dimension 4 runs for seconds on two threads.
Q, R, N = 16, 4, 9


def test_interrupt_and_resume(tmp_path, capfd):
    calls, times = [], []

    def progress(stage, done, total):
        times.append(time.monotonic())
        calls.append((stage, done, total))
        # Ctrl-C, as the terminal sends it, once the last dimension is under way.
        if "dimension 4" in stage and done > 0 and len(calls) < 1000:
            calls.append("interrupt")
            os.kill(os.getpid(), signal.SIGINT)

    stopped = tmp_path / "stopped"
    with pytest.raises(KeyboardInterrupt):
        arcs.classify(Q, R, N, threads=2, directory=stopped, progress=progress)
    assert "interrupt" in calls
    # At most ten a second, each with its stage, the records read and their number.
    assert all(b - a >= 0.095 for a, b in zip(times, times[1:]))
    for stage, done, total in (c for c in calls if c != "interrupt"):
        assert isinstance(stage, str) and done >= 0 and (total is None or total > 0)
    left = run_files(stopped)
    assert "arc-16-4-9.txt.checkpoint" in left and "arc-16-4-9.txt.tmp" in left
    assert "arc-16-4-9.txt" not in left

    capfd.readouterr()
    c = arcs.classify(Q, R, N, threads=2, directory=stopped, resume=True)
    assert "going on from the checkpoint of arc-16-4-9.txt" in capfd.readouterr().err
    whole = tmp_path / "whole"
    run_program("-l", 1, "-q", Q, "-r", R, "-n", N, "--no-work-file", "-C", whole)
    assert_same_files(whole, stopped)
    assert len(c.arcs) == len(list(c.arcs))


def test_other_threads_run_meanwhile(tmp_path):
    """The GIL is released while the stages run: this thread keeps counting."""
    import threading
    run = threading.Thread(target=arcs.classify, args=(Q, R, N),
                           kwargs={"threads": 2, "directory": tmp_path})
    start = time.monotonic()
    run.start()
    counted = 0
    while run.is_alive():
        counted += 1
    seconds = time.monotonic() - start
    run.join()
    assert (tmp_path / "arc-16-4-9.txt").exists()
    # Held by the run, the GIL would let this loop go on only between its polls.
    assert seconds > 0.5 and counted > 100000 * seconds
