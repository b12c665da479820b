"""arcs.census: the rows of the command line's census, as LaTeX and a plot."""

import arcs
from conftest import run_program


def test_census_rows_table_and_plot(tmp_path):
    census = arcs.census(8, 2, directory=tmp_path / "module", stabilisers=True)
    printed = run_program("--census", "-q", 8, "-r", 2, "--stabilisers", "-C", tmp_path / "cli")
    lines = printed.stdout.splitlines()[1:]
    assert len(census) == len(lines)
    for row, line in zip(census, lines):
        cells = line.split()
        assert [str(v) for v in row[:6]] == cells[:6]
    assert census[1][:6] == (6, 5, 3, 3, 1, 8928192)

    latex = census.to_latex()
    assert "\\toprule" in latex and "\\midrule" in latex and "\\bottomrule" in latex
    assert "    6 & 5 & 3 & 3 & 1 & 8928192 \\\\" in latex

    figure = census.plot()
    axes = figure.axes[0]
    assert axes.get_yscale() == "log"
    assert [l.get_label() for l in axes.lines] == ["PGL classes", "P\u0393L classes",
                                                   "complete (PGL)", "complete (P\u0393L)"]


def test_prime_census_has_no_pgammal(tmp_path):
    census = arcs.census(7, 2, directory=tmp_path)
    assert [row.classes_pgl for row in census] == [1, 3, 1, 1, 0]
    assert all(row.classes_pgammal is None and row.arcs is None for row in census)
    assert "P$\\Gamma$L" not in census.to_latex()
