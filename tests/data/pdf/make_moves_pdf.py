#!/usr/bin/python3
"""Writes item lists from items.csv whose words stand apart by moves of the pen,
not by space characters:
  gs-xshow-items.pdf     PostScript with one xshow per line (a string and the
                         advance of every glyph: the cells follow each other in
                         the string with no space between them), turned into PDF
                         by Ghostscript's ps2pdf
  groff-items.pdf        the list typeset by groff (tab stops, numbers on right
                         stops, the title a justified paragraph) to PostScript,
                         turned into PDF by ps2pdf
  pango-items.pdf        the list laid out by Pango with tab stops and drawn by
                         cairo
Needs ghostscript, groff-base and, for Pango, the Debian packages python3-gi,
python3-gi-cairo, gir1.2-pango-1.0 and python3-cairo (only to make these files:
this script installs the Pango ones with apt-get when they are missing, and
says so)."""
import os
import subprocess
import sys

from item_layout import COLUMNS, PAGE_H, PAGE_W, ROW_H, SIZE, TOP, pages, read_rows

NUMERIC = {3, 4, 5, 7}


def ps_string(s):
    return "(" + s.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"


def write_xshow(rows):
    out = [f"%!PS-Adobe-3.0\n<< /PageSize [{PAGE_W} {PAGE_H}] >> setpagedevice",
           f"/Helvetica findfont {SIZE} scalefont setfont",
           # w: the width of one character as a number
           "/cw { ( ) dup 0 4 -1 roll put stringwidth pop } def"]
    for index, count, lines in pages(rows):
        if index == 0:
            out.append(f"36 {PAGE_H - 30} moveto (Item list) show")
        for y, row, _ in lines:
            # The line's text and, per cell, where it starts (left) or ends (right).
            cells = [(c, t) for c, t in enumerate(row) if t]
            text = "".join(t for _, t in cells)
            # PostScript works out the advances: glyph widths, and at the end of a
            # cell the move to the next cell's start.
            out.append("/cells [" + " ".join(
                f"[{ps_string(t)} {COLUMNS[c][0] + (COLUMNS[c][1] if c in NUMERIC else 0)} {str(c in NUMERIC).lower()}]"
                for c, t in cells) + "] def")
            out.append("/xs [ 0 1 cells length 1 sub { /i exch def cells i get aload pop /right exch def /at exch def "
                       "/s exch def right { at s stringwidth pop sub } { at } ifelse /start exch def "
                       "i 0 eq { /first start def } if "
                       "0 1 s length 1 sub { /k exch def s k get cw "
                       "k s length 1 sub eq i cells length 1 sub lt and { pop "
                       "cells i 1 add get aload pop /r2 exch def /a2 exch def /s2 exch def "
                       "r2 { a2 s2 stringwidth pop sub } { a2 } ifelse start s stringwidth pop add s k get cw sub sub "
                       "} if } for } for ] def")
            out.append(f"first {PAGE_H - y} moveto {ps_string(text)} xs xshow")
        out.append(f"36 24 moveto (Page {index + 1} of {count}) show")
        out.append("showpage")
    with open("gs-xshow-items.ps", "w") as f:
        f.write("\n".join(out) + "\n")
    subprocess.run(["ps2pdf", "-dPDFSETTINGS=/prepress", "gs-xshow-items.ps", "gs-xshow-items.pdf"], check=True)
    os.remove("gs-xshow-items.ps")


def troff_escape(s):
    return s.replace("\\", "\\e").replace("-", "\\-")


def write_groff(rows):
    # Tab stops in points from the left margin; R stops end the text there.
    stops = []
    for c, (x, w, right) in enumerate(COLUMNS[1:], start=1):
        stops.append(f"{x + w - 36}p" + "R" if c in NUMERIC else f"{x - 36}p")
    header, items = rows[0], rows[1:]
    out = [".pl 595p", ".ll 770p", ".po 36p", ".nr PO 36p", f".ps {SIZE}", f".vs {ROW_H}p", ".ft H", ".fam H",
           ".ad b",
           "This item list is typeset by groff. The paragraph above the table is set with both edges justified, so "
           "that the words on its lines are spread by the typesetter's own horizontal moves rather than by space "
           "characters, as every cell of the table below is placed by a move to its tab stop.",
           ".sp", ".nf", ".ta " + " ".join(stops)]
    per_page = 34
    for start in range(0, len(items), per_page):
        if start:
            out.append(".bp")
        for row in [header] + items[start:start + per_page]:
            out.append("\t".join(troff_escape(t) for t in row))
    src = "\n".join(out) + "\n"
    ps = subprocess.run(["groff", "-Tps", "-P-p595p,842p"], input=src.encode(), check=True,
                        capture_output=True).stdout
    with open("groff-items.ps", "wb") as f:
        f.write(ps)
    subprocess.run(["ps2pdf", "-dPDFSETTINGS=/prepress", "groff-items.ps", "groff-items.pdf"], check=True)
    os.remove("groff-items.ps")


def ensure_pango():
    try:
        import gi
        gi.require_version("PangoCairo", "1.0")
        from gi.repository import PangoCairo  # noqa: F401
        import cairo  # noqa: F401
    except (ImportError, ValueError):
        print("Pango for Python is missing: installing python3-gi, python3-gi-cairo, gir1.2-pango-1.0 and "
              "python3-cairo with apt-get", file=sys.stderr)
        subprocess.run(["apt-get", "install", "-y", "--no-install-recommends", "python3-gi", "python3-gi-cairo",
                        "gir1.2-pango-1.0", "python3-cairo"], check=True)


def write_pango(rows):
    ensure_pango()
    import cairo
    import gi
    gi.require_version("Pango", "1.0")
    gi.require_version("PangoCairo", "1.0")
    from gi.repository import Pango, PangoCairo

    surface = cairo.PDFSurface("pango-items.pdf", PAGE_W, PAGE_H)
    ctx = cairo.Context(surface)
    layout = PangoCairo.create_layout(ctx)
    layout.set_font_description(Pango.FontDescription.from_string(f"DejaVu Sans {SIZE * 0.75 * 96 / 72}px"))
    for index, count, lines in pages(rows):
        if index == 0:
            ctx.move_to(36, 20)
            layout.set_text("Item list", -1)
            PangoCairo.show_layout(ctx, layout)
        for y, row, _ in lines:
            # One layout per line: the cells joined by tabs, the stops placed so that
            # each cell starts where the table puts it.
            xs = []
            for c, t in enumerate(row):
                x, w, right = COLUMNS[c]
                if right and t:
                    layout.set_text(t, -1)
                    x = x + w - layout.get_pixel_extents()[1].width
                xs.append(x)
            tabs = Pango.TabArray.new(len(xs) - 1, True)
            for k, x in enumerate(xs[1:]):
                tabs.set_tab(k, Pango.TabAlign.LEFT, int(x - xs[0]))
            layout.set_tabs(tabs)
            layout.set_text("\t".join(row), -1)
            ctx.move_to(xs[0], y - SIZE)
            PangoCairo.show_layout(ctx, layout)
        ctx.move_to(36, PAGE_H - 32)
        layout.set_tabs(None)
        layout.set_text(f"Page {index + 1} of {count}", -1)
        PangoCairo.show_layout(ctx, layout)
        ctx.show_page()
    surface.finish()


rows = read_rows()
write_xshow(rows)
write_groff(rows)
write_pango(rows)
