#!/usr/bin/python3
"""Writes the item lists that an office suite prints, from items.csv, with
LibreOffice (Calc and Writer) exporting to PDF headless:
  lo-calc-items.pdf    a spreadsheet: titles in bold DejaVu Serif, cells in DejaVu
                       Sans, narrow columns sized to their longest text and a wide
                       name column; numbers right-aligned, units centred, titles
                       left-aligned (one text run per line across the titles of
                       the narrow columns, with single spaces)
  lo-writer-items.pdf  a text document holding the list as a table, titles in bold
                       DejaVu Sans Condensed, cells in DejaVu Serif, units centred
LibreOffice is only needed to make these files, not to build or test Tavo: this
script installs it (Debian packages libreoffice-calc and libreoffice-writer) when
soffice is missing, and says so."""
import os
import shutil
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape

from item_layout import read_rows

NUMERIC = {3, 4, 5, 7}  # cost, selling price, quantity, low stock level
CENTRED = {6}  # unit


def ensure_soffice():
    if shutil.which("soffice"):
        return
    print("soffice is missing: installing libreoffice-calc and libreoffice-writer with apt-get", file=sys.stderr)
    subprocess.run(["apt-get", "install", "-y", "--no-install-recommends", "libreoffice-calc",
                    "libreoffice-writer"], check=True)


NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"')

PAGE = ('<style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="29.7cm" '
        'fo:page-height="21cm" style:print-orientation="landscape" fo:margin-top="1.2cm" '
        'fo:margin-bottom="1.2cm" fo:margin-left="1.2cm" fo:margin-right="1.2cm"/></style:page-layout>')


def para(text, style):
    return f'<text:p text:style-name="{style}">{escape(text)}</text:p>' if text else f'<text:p text:style-name="{style}"/>'


def calc(rows, path):
    # Column widths in cm: a wide name column, the others narrow.
    widths = [6.2, 2.3, 3.0, 2.3, 2.7, 2.1, 1.6, 3.4]
    cols = "".join(f'<style:style style:name="co{i}" style:family="table-column">'
                   f'<style:table-column-properties style:column-width="{w}cm"/></style:style>'
                   for i, w in enumerate(widths))
    styles = (cols +
              '<style:style style:name="title" style:family="table-cell"><style:text-properties '
              'style:font-name="DejaVu Serif" fo:font-family="DejaVu Serif" fo:font-size="10pt" fo:font-weight="bold"/>'
              '</style:style>'
              '<style:style style:name="left" style:family="table-cell"><style:paragraph-properties fo:text-align="start"/>'
              '<style:text-properties style:font-name="DejaVu Sans" fo:font-family="DejaVu Sans" fo:font-size="9pt"/>'
              '</style:style>'
              '<style:style style:name="centre" style:family="table-cell"><style:paragraph-properties fo:text-align="center"/>'
              '<style:text-properties style:font-name="DejaVu Sans" fo:font-family="DejaVu Sans" fo:font-size="9pt"/>'
              '</style:style>'
              '<style:style style:name="right" style:family="table-cell"><style:paragraph-properties fo:text-align="end"/>'
              '<style:text-properties style:font-name="DejaVu Sans" fo:font-family="DejaVu Sans" fo:font-size="9pt"/>'
              '</style:style>')
    body = "".join(f'<table:table-column table:style-name="co{i}"/>' for i in range(len(widths)))
    for r, row in enumerate(rows):
        body += "<table:table-row>"
        for c, cell in enumerate(row):
            style = "title" if r == 0 else ("right" if c in NUMERIC else "centre" if c in CENTRED else "left")
            # Every cell is text, so the file shows exactly what items.csv holds.
            body += (f'<table:table-cell table:style-name="{style}" office:value-type="string">'
                     f'{para(cell, "P")}</table:table-cell>')
        body += "</table:table-row>"
    doc = (f'<?xml version="1.0" encoding="UTF-8"?><office:document {NS} office:version="1.2" '
           f'office:mimetype="application/vnd.oasis.opendocument.spreadsheet">'
           f'<office:automatic-styles>{styles}{PAGE}</office:automatic-styles>'
           f'<office:master-styles><style:master-page style:name="Default" style:page-layout-name="pm1"/>'
           f'</office:master-styles>'
           f'<office:body><office:spreadsheet><table:table table:name="Items">{body}</table:table>'
           f'</office:spreadsheet></office:body></office:document>')
    with open(path, "w", encoding="utf-8") as f:
        f.write(doc)


def writer(rows, path):
    widths = [6.4, 2.6, 3.0, 2.3, 2.5, 1.9, 2.0, 3.0]
    styles = ('<style:style style:name="T" style:family="table"><style:table-properties '
              f'style:width="{sum(widths)}cm" table:align="left"/></style:style>' +
              "".join(f'<style:style style:name="T.{i}" style:family="table-column">'
                      f'<style:table-column-properties style:column-width="{w}cm"/></style:style>'
                      for i, w in enumerate(widths)) +
              '<style:style style:name="cell" style:family="table-cell"><style:table-cell-properties '
              'fo:padding="0.05cm" fo:border="0.5pt solid #000000"/></style:style>'
              '<style:style style:name="H" style:family="paragraph"><style:text-properties '
              'style:font-name="DejaVu Sans Condensed" fo:font-family="DejaVu Sans Condensed" fo:font-size="9pt" '
              'fo:font-weight="bold"/></style:style>'
              '<style:style style:name="L" style:family="paragraph"><style:text-properties '
              'style:font-name="DejaVu Serif" fo:font-family="DejaVu Serif" fo:font-size="8pt"/></style:style>'
              '<style:style style:name="C" style:family="paragraph"><style:paragraph-properties fo:text-align="center"/>'
              '<style:text-properties style:font-name="DejaVu Serif" fo:font-family="DejaVu Serif" '
              'fo:font-size="8pt"/></style:style>'
              '<style:style style:name="R" style:family="paragraph"><style:paragraph-properties fo:text-align="end"/>'
              '<style:text-properties style:font-name="DejaVu Serif" fo:font-family="DejaVu Serif" '
              'fo:font-size="8pt"/></style:style>'
              '<style:style style:name="Title" style:family="paragraph"><style:text-properties '
              'style:font-name="DejaVu Sans" fo:font-family="DejaVu Sans" fo:font-size="12pt" fo:font-weight="bold"/>'
              '</style:style>')
    table = '<table:table table:name="Items" table:style-name="T">'
    table += "".join(f'<table:table-column table:style-name="T.{i}"/>' for i in range(len(widths)))
    for r, row in enumerate(rows):
        if r == 0:
            table += "<table:table-header-rows>"
        table += "<table:table-row>"
        for c, cell in enumerate(row):
            style = "H" if r == 0 else ("R" if c in NUMERIC else "C" if c in CENTRED else "L")
            table += f'<table:table-cell table:style-name="cell" office:value-type="string">{para(cell, style)}</table:table-cell>'
        table += "</table:table-row>"
        if r == 0:
            table += "</table:table-header-rows>"
    table += "</table:table>"
    doc = (f'<?xml version="1.0" encoding="UTF-8"?><office:document {NS} office:version="1.2" '
           f'office:mimetype="application/vnd.oasis.opendocument.text">'
           f'<office:automatic-styles>{styles}{PAGE}</office:automatic-styles>'
           f'<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/>'
           f'</office:master-styles>'
           f'<office:body><office:text>{para("Item list", "Title")}{table}</office:text></office:body>'
           f'</office:document>')
    with open(path, "w", encoding="utf-8") as f:
        f.write(doc)


def export(source, target):
    with tempfile.TemporaryDirectory() as tmp:
        profile = "file://" + os.path.join(tmp, "profile")
        subprocess.run(["soffice", f"-env:UserInstallation={profile}", "--headless", "--convert-to", "pdf",
                        "--outdir", tmp, source], check=True, stdout=subprocess.DEVNULL)
        produced = os.path.join(tmp, os.path.splitext(os.path.basename(source))[0] + ".pdf")
        shutil.move(produced, target)


ensure_soffice()
rows = read_rows()
with tempfile.TemporaryDirectory() as work:
    calc(rows, os.path.join(work, "lo-calc-items.fods"))
    export(os.path.join(work, "lo-calc-items.fods"), "lo-calc-items.pdf")
    writer(rows, os.path.join(work, "lo-writer-items.fodt"))
    export(os.path.join(work, "lo-writer-items.fodt"), "lo-writer-items.pdf")
