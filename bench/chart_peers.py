#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws run_peers.sh's measured times as a plain SVG bar chart.

Usage: chart_peers.py ROWS.tsv OUT.svg PROCESSOR DATE NOTE

ROWS.tsv has one line per measured row, tab-separated: workload title, tool,
threads, median wall time in seconds (empty when the tool failed or was
skipped), and a note. Each workload gets its own panel and its own time scale;
every bar is labelled with its time and with vantrel's time divided by it.
The SVG is written by hand: no plotting library.
"""
import sys
from xml.sax.saxutils import escape

WIDTH = 860
LABEL_W = 190
BAR_X = LABEL_W + 10
BAR_W = 470
BAR_H = 16
BAR_GAP = 5
PANEL_HEAD = 28
PANEL_GAP = 18
COLOURS = {"vantrel": "#c2410c", "one": "#3b5b92", "all": "#9bb0d3"}


def read_rows(path):
    workloads = []  # (title, [(tool, threads, seconds or None, note)])
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            title, tool, threads, seconds, note = (line.split("\t") + [""] * 5)[:5]
            if not workloads or workloads[-1][0] != title:
                workloads.append((title, []))
            workloads[-1][1].append((tool, threads, float(seconds) if seconds else None, note))
    return workloads


def text(x, y, s, size=12, anchor="start", weight="normal", fill="#222"):
    return (f'<text x="{x:.1f}" y="{y:.1f}" font-size="{size}" text-anchor="{anchor}" '
            f'font-weight="{weight}" fill="{fill}">{escape(s)}</text>')


def main():
    rows_path, out_path, processor, date, note = sys.argv[1:6]
    workloads = read_rows(rows_path)
    parts = []
    y = 30
    parts.append(text(16, y, "vantrel beside its peers: median wall time of one conversion (shorter is faster)",
                      size=16, weight="bold"))
    y += 20
    parts.append(text(16, y, f"{processor} · {date} · {note}", size=12, fill="#555"))
    y += 14
    for title, rows in workloads:
        y += PANEL_GAP
        parts.append(text(16, y + 12, title, size=13, weight="bold"))
        y += PANEL_HEAD - 6
        times = [s for _, _, s, _ in rows if s is not None]
        longest = max(times) if times else 1.0
        base = rows[0][2] if rows and rows[0][0] == "vantrel" else None
        for tool, threads, seconds, why in rows:
            if tool == "vantrel" or threads == "-":
                label = tool
            else:
                label = f"{tool}, {threads} thread{'' if threads == '1' else 's'}"
            parts.append(text(BAR_X - 8, y + BAR_H - 4, label, anchor="end"))
            if seconds is None:
                parts.append(text(BAR_X, y + BAR_H - 4, why or "no figure", fill="#888"))
            else:
                colour = COLOURS["vantrel"] if tool == "vantrel" else COLOURS["one" if threads == "1" else "all"]
                w = max(1.0, BAR_W * seconds / longest)
                parts.append(f'<rect x="{BAR_X}" y="{y:.1f}" width="{w:.1f}" height="{BAR_H}" fill="{colour}"/>')
                figure = f"{seconds:.3f} s"
                if base is not None and tool != "vantrel":
                    figure += f"  (vantrel: {base / seconds:.2f}×)"
                parts.append(text(BAR_X + w + 6, y + BAR_H - 4, figure, size=11))
            y += BAR_H + BAR_GAP
    y += 16
    parts.append(text(16, y, "Bars of one workload share a scale. (vantrel: r×) is vantrel's time divided by "
                      "the tool's: below 1, vantrel is faster.", size=11, fill="#555"))
    y += 14
    height = int(y)
    svg = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{height}" '
           f'viewBox="0 0 {WIDTH} {height}" font-family="DejaVu Sans, Helvetica, Arial, sans-serif">',
           f'<rect width="{WIDTH}" height="{height}" fill="#ffffff"/>']
    svg += parts
    svg.append("</svg>")
    with open(out_path, "w", encoding="utf-8") as f:
        f.write("\n".join(svg) + "\n")


if __name__ == "__main__":
    main()
