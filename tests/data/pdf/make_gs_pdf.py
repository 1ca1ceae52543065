#!/usr/bin/python3
"""Writes gs-items.pdf from items.csv: PostScript turned into PDF by Ghostscript's ps2pdf."""
import os
import subprocess

from item_layout import COLUMNS, PAGE_H, PAGE_W, SIZE, pages, read_rows


def ps_string(s):
    return "(" + s.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"


out = [f"%!PS-Adobe-3.0\n<< /PageSize [{PAGE_W} {PAGE_H}] >> setpagedevice",
       f"/Helvetica findfont {SIZE} scalefont setfont",
       "/L { moveto show } def",
       "/R { /w exch def /y exch def /s exch def s w s stringwidth pop sub y moveto show } def"]
for index, count, lines in pages(read_rows()):
    if index == 0:
        out.append(f"(Item list) 36 {PAGE_H - 30} L")
    for y, row, _ in lines:
        for column, text in enumerate(row):
            if not text:
                continue
            x, w, right = COLUMNS[column]
            if right:
                out.append(f"{ps_string(text)} {PAGE_H - y} {x + w} R")
            else:
                out.append(f"{ps_string(text)} {x} {PAGE_H - y} L")
    out.append(f"(Page {index + 1} of {count}) 36 24 L")
    out.append("showpage")
with open("gs-items.ps", "w") as f:
    f.write("\n".join(out) + "\n")
# Fonts are embedded, so that the file carries the widths of its characters.
subprocess.run(["ps2pdf", "-dPDFSETTINGS=/prepress", "gs-items.ps", "gs-items.pdf"], check=True)
os.remove("gs-items.ps")
