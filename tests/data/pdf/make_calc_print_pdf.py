#!/usr/bin/python3
"""Writes the item list of yoruba-items.csv as a shop keeps it in a spreadsheet
and prints it to PDF with LibreOffice Calc (headless export), in four files:
  calc-default-en-items.pdf  default column widths, English (US) number format
  calc-default-de-items.pdf  default column widths, German number format
  calc-wide-en-items.pdf     columns widened to their text, English
  calc-wide-de-items.pdf     columns widened to their text, German
The sheet is left as a new one is, but for the page turned to landscape so that
the eight columns fit on it: the default font, header and footer, and alignment, so text is left-aligned and numbers right-aligned. Names,
categories, barcodes and units are text; prices are numbers shown with
thousands marks and two decimals, quantities numbers in the general format.
With the default widths a long name or title is clipped at its cell's edge
(where the next cell holds something), and a right-aligned quantity stands
right against the left-aligned unit beside it.
LibreOffice is only needed to make these files, not to build or test Tavo: this
script installs libreoffice-calc with apt-get when soffice is missing."""
import os
import shutil
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape

from item_layout import read_rows

PRICES = {3, 4}       # cost, selling price
QUANTITIES = {5, 7}   # quantity, low stock level
WIDE = [5.6, 2.6, 3.2, 2.4, 2.6, 1.9, 1.6, 2.9]  # cm

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"')
LANDSCAPE = ('<style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="29.7cm" '
             'fo:page-height="21cm" style:print-orientation="landscape"/></style:page-layout>')


def ensure_soffice():
    if shutil.which("soffice"):
        return
    print("soffice is missing: installing libreoffice-calc with apt-get", file=sys.stderr)
    subprocess.run(["apt-get", "install", "-y", "--no-install-recommends", "libreoffice-calc"], check=True)


def number(cell):
    """The value of a cell of yoruba-items.csv ("17,634.50", "3.5")."""
    return cell.replace(",", "")


def sheet(rows, language, country, wide):
    lang = f'number:language="{language}" number:country="{country}"'
    styles = (f'<number:number-style style:name="N2" {lang}><number:number number:decimal-places="2" '
              f'number:min-decimal-places="2" number:min-integer-digits="1" number:grouping="true"/>'
              f'</number:number-style>'
              f'<number:number-style style:name="N0" {lang}><number:number number:min-integer-digits="1"/>'
              f'</number:number-style>'
              '<style:style style:name="price" style:family="table-cell" style:data-style-name="N2"/>'
              '<style:style style:name="general" style:family="table-cell" style:data-style-name="N0"/>')
    columns = ""
    if wide:
        styles += "".join(f'<style:style style:name="co{i}" style:family="table-column">'
                          f'<style:table-column-properties style:column-width="{w}cm"/></style:style>'
                          for i, w in enumerate(WIDE))
        columns = "".join(f'<table:table-column table:style-name="co{i}"/>' for i in range(len(WIDE)))
    body = ""
    for r, row in enumerate(rows):
        body += "<table:table-row>"
        for c, cell in enumerate(row):
            if r > 0 and c in PRICES | QUANTITIES and cell:
                style = "price" if c in PRICES else "general"
                body += (f'<table:table-cell table:style-name="{style}" office:value-type="float" '
                         f'office:value="{number(cell)}"/>')
            elif cell:
                body += f'<table:table-cell office:value-type="string"><text:p>{escape(cell)}</text:p></table:table-cell>'
            else:
                body += "<table:table-cell/>"
        body += "</table:table-row>"
    return (f'<?xml version="1.0" encoding="UTF-8"?><office:document {NS} office:version="1.2" '
            f'office:mimetype="application/vnd.oasis.opendocument.spreadsheet">'
            f'<office:automatic-styles>{styles}{LANDSCAPE}</office:automatic-styles>'
            f'<office:master-styles><style:master-page style:name="Default" style:page-layout-name="pm1"/>'
            f'</office:master-styles>'
            f'<office:body><office:spreadsheet><table:table table:name="Items">{columns}{body}</table:table>'
            f'</office:spreadsheet></office:body></office:document>')


def export(source, target, locale):
    with tempfile.TemporaryDirectory() as tmp:
        profile = "file://" + os.path.join(tmp, "profile")
        env = dict(os.environ, LANG=locale, LC_ALL=locale)
        subprocess.run(["soffice", f"-env:UserInstallation={profile}", "--headless", "--convert-to", "pdf",
                        "--outdir", tmp, source], check=True, stdout=subprocess.DEVNULL, env=env)
        produced = os.path.join(tmp, os.path.splitext(os.path.basename(source))[0] + ".pdf")
        shutil.move(produced, target)


ensure_soffice()
rows = read_rows("yoruba-items.csv")
with tempfile.TemporaryDirectory() as work:
    for widths in ("default", "wide"):
        for language, country in (("en", "US"), ("de", "DE")):
            name = f"calc-{widths}-{language}-items"
            source = os.path.join(work, name + ".fods")
            with open(source, "w", encoding="utf-8") as f:
                f.write(sheet(rows, language, country, widths == "wide"))
            export(source, name + ".pdf", "C.UTF-8")
