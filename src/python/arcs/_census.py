"""The census table: the classes per n of PG(r, q), as text, LaTeX and a plot."""

from collections import namedtuple

CensusRow = namedtuple(
    "CensusRow",
    ["n", "classes_pgl", "complete_pgl", "classes_pgammal", "complete_pgammal", "arcs",
     "wall_seconds"])
CensusRow.__doc__ = """One n of a census: the classes and complete classes
up to PGL and PΓL (None where the runs make no such list: PΓL for a prime
q, the complete arcs of the line), the number of n-arcs from the mass check
(None without stabilisers) and the wall seconds."""


class Census(list):
    """The rows of a census of PG(r, q), one CensusRow per n."""

    def __init__(self, q, r, listing, rows):
        super().__init__(rows)
        self.q = q
        self.r = r
        self.listing = listing

    @property
    def proper(self):
        """Whether q is a proper prime power: the table has PΓL columns."""
        return any(row.classes_pgammal is not None for row in self)

    def __repr__(self):
        return "<arcs.Census of PG(%d, %d): %d rows>" % (self.r, self.q, len(self))

    def _columns(self):
        columns = [("n", "n"), ("classes_pgl", "PGL classes"), ("complete_pgl", "PGL complete")]
        if self.proper:
            columns += [("classes_pgammal", "P\u0393L classes"),
                        ("complete_pgammal", "P\u0393L complete")]
        if any(row.arcs is not None for row in self):
            columns.append(("arcs", "arcs"))
        return columns

    def to_latex(self, caption=None, label=None):
        """The table as LaTeX (booktabs): one row per n, '--' where a count
        is not made; the wall seconds are left out."""
        columns = self._columns()
        latex = {"n": "$n$", "classes_pgl": "PGL", "complete_pgl": "PGL complete",
                 "classes_pgammal": r"P$\Gamma$L", "complete_pgammal": r"P$\Gamma$L complete",
                 "arcs": "$n$-arcs"}
        lines = [r"\begin{table}", r"  \centering"]
        if caption is None:
            caption = ("The classes of $n$-arcs in $\\mathrm{PG}(%d, %d)$" % (self.r, self.q))
        lines.append(r"  \caption{%s}" % caption)
        if label:
            lines.append(r"  \label{%s}" % label)
        lines.append(r"  \begin{tabular}{%s}" % ("r" * len(columns)))
        lines.append(r"    \toprule")
        lines.append("    " + " & ".join(latex[key] for key, _ in columns) + r" \\")
        lines.append(r"    \midrule")
        for row in self:
            cells = []
            for key, _ in columns:
                value = getattr(row, key)
                cells.append("--" if value is None else str(value))
            lines.append("    " + " & ".join(cells) + r" \\")
        lines.append(r"    \bottomrule")
        lines.append(r"  \end{tabular}")
        lines.append(r"\end{table}")
        return "\n".join(lines) + "\n"

    def plot(self, ax=None):
        """A matplotlib figure of the classes per n: up to PGL, up to PΓL
        (proper prime powers) and the complete ones, on a log scale (sizes
        without classes are left out). matplotlib is imported here only."""
        import matplotlib
        if ax is None:
            import matplotlib.pyplot as plt
            figure, ax = plt.subplots(figsize=(6.4, 4.0))
        else:
            figure = ax.figure
        series = [("classes_pgl", "PGL classes", "o-"),
                  ("classes_pgammal", "P\u0393L classes", "s--"),
                  ("complete_pgl", "complete (PGL)", "^-"),
                  ("complete_pgammal", "complete (P\u0393L)", "v--")]
        for key, name, style in series:
            values = [getattr(row, key) for row in self]
            if all(v is None or v == 0 for v in values):
                continue
            # No point (and a break in the line) where there is no class:
            # a log scale has no 0.
            ax.plot([row.n for row in self],
                    [v if v else float("nan") for v in values], style, label=name)
        ax.set_yscale("log")
        ax.set_xlabel("n (points of the arc)")
        ax.set_ylabel("classes")
        ax.set_title("Arcs in PG(%d, %d)" % (self.r, self.q))
        ax.xaxis.set_major_locator(matplotlib.ticker.MaxNLocator(integer=True))
        ax.grid(True, which="major", alpha=0.3)
        ax.legend()
        return figure
