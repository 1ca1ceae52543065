#!/usr/bin/python3
"""Writes cairo-items.pdf from items.csv with cairo (python3-cairo)."""
import cairo

from item_layout import PAGE_H, PAGE_W, SIZE, cell_x, pages, read_rows

surface = cairo.PDFSurface("cairo-items.pdf", PAGE_W, PAGE_H)
ctx = cairo.Context(surface)
ctx.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
ctx.set_font_size(SIZE)
for index, count, lines in pages(read_rows()):
    if index == 0:
        ctx.move_to(36, 30)
        ctx.show_text("Item list")
    for y, row, _ in lines:
        for column, text in enumerate(row):
            if text:
                ctx.move_to(cell_x(column, ctx.text_extents(text).x_advance), y)
                ctx.show_text(text)
    ctx.move_to(36, PAGE_H - 24)
    ctx.show_text(f"Page {index + 1} of {count}")
    ctx.show_page()
surface.finish()
