#!/usr/bin/python3
"""Writes the monospaced item lists from items.csv:
  cairo-mono-items.pdf  a report in DejaVu Sans Mono drawn cell by cell with cairo
                        (python3-cairo): two spaces between columns, but one space
                        between the last two titles ("Unit Low stock level")
  gs-text-items.pdf     the same report as a plain text file printed to PDF by
                        Ghostscript's ps2pdf: one Courier string per line, columns
                        made of runs of spaces
Columns are sized in characters; text is left-aligned, numbers and units right-aligned."""
import os
import subprocess

import cairo

from item_layout import PAGE_H, PAGE_W, ROW_H, SIZE, TOP, pages, read_rows

# (width in characters, right aligned, spaces before the column)
MONO = [(24, False, 0), (12, False, 2), (13, False, 2), (11, True, 2), (14, True, 2), (9, True, 2), (6, True, 2),
        (15, True, 1)]


def report_line(row):
    out = ""
    for (width, right, gap), text in zip(MONO, row):
        out += " " * gap + (text.rjust(width) if right else text.ljust(width))
    return out.rstrip()


def cells(row):
    """(column start in characters, text) of every non-empty cell."""
    at = 0
    for (width, right, gap), text in zip(MONO, row):
        at += gap
        if text:
            yield at + (width - len(text) if right else 0), text
        at += width


rows = read_rows()

surface = cairo.PDFSurface("cairo-mono-items.pdf", PAGE_W, PAGE_H)
ctx = cairo.Context(surface)
ctx.select_font_face("DejaVu Sans Mono", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
ctx.set_font_size(SIZE)
advance = ctx.text_extents("0").x_advance
for index, count, lines in pages(rows):
    if index == 0:
        ctx.move_to(36, 30)
        ctx.show_text("Item list")
    for y, row, _ in lines:
        for column_at, text in cells(row):
            ctx.move_to(36 + column_at * advance, y)
            ctx.show_text(text)
    ctx.move_to(36, PAGE_H - 24)
    ctx.show_text(f"Page {index + 1} of {count}")
    ctx.show_page()
surface.finish()


def ps_string(s):
    return "(" + s.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"


out = [f"%!PS-Adobe-3.0\n<< /PageSize [{PAGE_W} {PAGE_H}] >> setpagedevice",
       f"/Courier findfont {SIZE} scalefont setfont", "/L { moveto show } def"]
for index, count, lines in pages(rows):
    if index == 0:
        out.append(f"(Item list) 36 {PAGE_H - 30} L")
    for y, row, _ in lines:
        out.append(f"{ps_string(report_line(row))} 36 {PAGE_H - y} L")
    out.append(f"(Page {index + 1} of {count}) 36 24 L")
    out.append("showpage")
with open("gs-text-items.ps", "w") as f:
    f.write("\n".join(out) + "\n")
subprocess.run(["ps2pdf", "-dPDFSETTINGS=/prepress", "gs-text-items.ps", "gs-text-items.pdf"], check=True)
os.remove("gs-text-items.ps")
