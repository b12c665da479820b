"""The examples of docs/python.md print what the document shows, run in a
fresh directory: the same objects, numbers and messages (a run's directory,
its seconds and the progress lines, which differ from run to run, aside)."""

import doctest
import os
import re
from pathlib import Path

import pytest

DOCS = Path(__file__).resolve().parents[2] / "docs" / "python.md"


def normalised(text):
    text = re.sub(r"/tmp/arcs-doc-\w+|%s" % re.escape(os.getcwd()), "<dir>", text)
    text = re.sub(r"wall_seconds=[0-9.e-]+", "wall_seconds=<s>", text)
    # The progress lines, as many as the run's speed makes.
    text = re.sub(r"(?m)^phases 1 and 2 of dimension .*\n", "", text)
    return text


class Checker(doctest.OutputChecker):
    def check_output(self, want, got, optionflags):
        return super().check_output(normalised(want), normalised(got), optionflags)


def test_examples(tmp_path, monkeypatch):
    pytest.importorskip("matplotlib")
    monkeypatch.chdir(tmp_path)
    text = DOCS.read_text()
    # The Sage examples need Sage.
    head, _, sage_part = text.partition("## Sage: `arcs.sage`")
    try:
        import sage.all  # noqa: F401
        text = head + sage_part
    except ImportError:
        text = head
    # An example's output ends at its code block's closing fence.
    text = text.replace("\n```", "\n\n```")
    parser = doctest.DocTestParser()
    test = parser.get_doctest(text, {}, "python.md", str(DOCS), 0)
    runner = doctest.DocTestRunner(checker=Checker(), optionflags=doctest.NORMALIZE_WHITESPACE)
    runner.run(test)
    failed, tried = runner.summarize(verbose=False)
    assert tried > 50 and failed == 0
