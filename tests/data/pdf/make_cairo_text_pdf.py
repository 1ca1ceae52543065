#!/usr/bin/python3
"""Writes cairo-text-items.pdf from shop-items.csv: the list as a plain text
file, its columns padded with spaces for a fixed-width font (names and words
left-aligned, numbers right-aligned, one space between columns, so the titles
"Cost price Selling price Quantity Unit" stand one space apart), printed a line
at a time in DejaVu Sans, a proportional font, by cairo (python3-cairo). The
spaces are narrower than the letters and digits, so the columns come out
ragged on the page.
With two arguments it writes the second from the first instead (cairo-yoruba-
items.pdf from yoruba-items.csv: names with dotted letters and tone marks)."""
import csv
import sys
import unicodedata

import cairo

RIGHT = {3, 4, 5, 7}  # cost, selling price, quantity, low stock level
PAGE_W, PAGE_H = 595, 842
SIZE = 8
ROW_H = 11
LINES_PER_PAGE = 48


def width(text):
    """Columns a text takes in a fixed-width font: combining marks take none."""
    return sum(0 if unicodedata.combining(c) else 1 for c in text)


def pad(text, w, right):
    fill = " " * (w - width(text))
    return fill + text if right else text + fill


SOURCE, TARGET = sys.argv[1:3] if len(sys.argv) == 3 else ("shop-items.csv", "cairo-text-items.pdf")
with open(SOURCE, newline="", encoding="utf-8") as f:
    rows = [r for r in csv.reader(f) if r]
widths = [max(width(r[c]) for r in rows) for c in range(len(rows[0]))]
lines = [" ".join(pad(t, widths[c], c in RIGHT) for c, t in enumerate(r)).rstrip() for r in rows]

surface = cairo.PDFSurface(TARGET, PAGE_W, PAGE_H)
ctx = cairo.Context(surface)
ctx.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
ctx.set_font_size(SIZE)
pages = [lines[i:i + LINES_PER_PAGE] for i in range(0, len(lines), LINES_PER_PAGE)]
for index, page in enumerate(pages):
    if index == 0:
        ctx.move_to(30, 40)
        ctx.show_text("Stock list (items.txt)")
    for k, line in enumerate(page):
        ctx.move_to(30, 62 + k * ROW_H)
        ctx.show_text(line)
    ctx.move_to(30, PAGE_H - 30)
    ctx.show_text(f"Page {index + 1}")
    ctx.show_page()
surface.finish()
