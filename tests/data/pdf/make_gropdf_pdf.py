#!/usr/bin/python3
"""Writes two item lists from shop-items.csv, each a tbl table with allbox (a
ruled box around every cell; names and words left-aligned, numbers
right-aligned; the header repeated on the second page) typeset by groff with
its own PDF writer (groff -t -ms -Tpdf, that is gropdf), which fills the room
between a cell's text and its rule with spaces:
  gropdf-items.pdf        Times-Roman embedded (-P-e) and no ToUnicode map
                          (-P-u): the text is known only through the font's
                          encoding
  gropdf-plain-items.pdf  groff's defaults: Times-Roman not embedded, with
                          groff's ToUnicode map, which writes one-byte codes
                          with four digits (<008b>)
and the same table typeset by groff to PostScript (-Tps) and turned into PDF by
Ghostscript's ps2pdf, which sets word spacing (Tw) inside each saved graphics
state (q ... Q):
  groff-tbl-items.pdf
Needs groff (the Debian package groff, not only groff-base: this script
installs it with apt-get when gropdf is missing, and says so); only to make
the files, not to build or test Tavo."""
import csv
import shutil
import subprocess
import sys

RIGHT = {3, 4, 5, 7}  # cost, selling price, quantity, low stock level


def ensure_gropdf():
    if shutil.which("gropdf"):
        return
    print("gropdf is missing: installing groff with apt-get", file=sys.stderr)
    subprocess.run(["apt-get", "install", "-y", "--no-install-recommends", "groff"], check=True)


def troff(text):
    # Escapes: backslash, and a leading dot or quote.
    text = text.replace("\\", "\\e")
    if text[:1] in (".", "'"):
        text = "\\&" + text
    return text


with open("shop-items.csv", newline="", encoding="utf-8") as f:
    rows = [r for r in csv.reader(f) if r]
header, items = rows[0], rows[1:]
fmt = " ".join("r" if c in RIGHT else "l" for c in range(len(header)))
src = [".nr PS 8", ".nr VS 10", ".nr LL 6.5i", ".LP", "Item list of the shop, printed from the stock book.", ".sp",
       ".TS H", "allbox tab(\t);", fmt + ".", "\t".join(troff(t) for t in header), ".TH"]
src += ["\t".join(troff(t) for t in row) for row in items]
src += [".TE"]
ensure_gropdf()
source = "\n".join(src).encode("utf-8") + b"\n"
for name, options in (("gropdf-items.pdf", ["-P-e", "-P-u"]), ("gropdf-plain-items.pdf", [])):
    pdf = subprocess.run(["groff", "-k", "-t", "-ms", "-Tpdf"] + options, input=source, check=True,
                         capture_output=True).stdout
    with open(name, "wb") as f:
        f.write(pdf)
ps = subprocess.run(["groff", "-k", "-t", "-ms", "-Tps"], input=source, check=True, capture_output=True).stdout
subprocess.run(["ps2pdf", "-", "groff-tbl-items.pdf"], input=ps, check=True)
