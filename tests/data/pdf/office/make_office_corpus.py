#!/usr/bin/python3
"""Makes the corpus of office-suite prints that the reader is judged on: item
lists written as word-processor tables and spreadsheets, printed to PDF by
LibreOffice (soffice --headless --convert-to pdf), each with the list it was
made from (its truth).

Layouts (one list each, every print of a layout shifted down by one more line
than the last, so that each row in turn meets a page end):
  writer-borders    a table with every cell bordered, the header repeated on each page
  writer-hrules     a table with a rule under each row only
  writer-norules    a table without any rule
  writer-note       bordered, a note printed under the table
  writer-one-loose  bordered, one loose-goods row (no code) among rows with codes
  calc-grid-default spreadsheet, grid printed, default column widths
  calc-plain-default spreadsheet, no grid, default column widths
  calc-grid-set     grid printed, column widths set to fit
  calc-plain-set    no grid, widths set, names wrapped in their cells
  calc-land-bottom  landscape, every cell bordered, names wrapped, cells aligned to the bottom
  calc-narrow-price widths set, the price columns too narrow for some prices
Beside them, two long prints for the benchmark (bench-writer-long, bench-calc-long).

Writes office/<layout>-NN.pdf, office/<layout>.csv (the truth) and
office/corpus.tsv (print, layout, truth). LibreOffice is needed only to make
them, never to build or test. Converts one file at a time (one soffice process).
Run from this folder: python3 make_office_corpus.py"""
import csv
import os
import random
import shutil
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
SHIFTS = 30  # prints per layout: shifts 0..29 lines

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"')
FONTS = ('<office:font-face-decls><style:font-face style:name="DejaVu Sans" svg:font-family="\'DejaVu Sans\'"/>'
         '</office:font-face-decls>')

NAMES = [
    "Àdùké Stores premium ọ̀fadà rice, local long grain 10kg bag",
    "Ẹ̀wà oloyin honey beans 5kg",
    "Gàrí Ìjẹ̀bú white 2kg",
    "Ìgbá garden egg basket",
    "Ụ̀tọ̀ Ọ̀hụ̀rụ̀ palm oil from Ọ̀nịchà 5 litres",
    "Dawa sorghum 5kg",
    "Tomatoes big basket",
    "Maggi cubes 100 pack",
    "Ugu leaves fresh bunch",
    "Gúgúrú popcorn",
    "Àgbálùmọ̀ (agbalumo) 50 pieces, Nsukka grade A",
    "Plantain ripe bunch",
    "Kúnú ɗan Kano millet drink mix 1kg",
    "Ọ̀ka yellow maize, Ọ̀kpụ̀rụ̀ farm 25kg bag",
    "Peak milk tin 400g",
    "Shinkafa ƴar gida local rice 5kg",
    "Yam tubers Abakaliki",
    "Dín-dín fried plantain chips 200g",
    "Ògbòlò wild mango seed ground 500g",
    "Semovita 2kg",
    "Ɓarkono dried pepper 1kg",
    "Indomie noodles carton of 40",
    "Ẹ̀gúsí melon seed shelled 1kg",
    "Kpomo cow skin pieces",
]
LOOSE = {"Ìgbá garden egg basket", "Dawa sorghum 5kg", "Tomatoes big basket", "Ugu leaves fresh bunch",
         "Plantain ripe bunch", "Yam tubers Abakaliki", "Kpomo cow skin pieces"}
UNITS = {"Tomatoes big basket": "basket", "Ugu leaves fresh bunch": "bunch", "Plantain ripe bunch": "bunch",
         "Dawa sorghum 5kg": "bag", "Yam tubers Abakaliki": "piece", "Ìgbá garden egg basket": "basket",
         "Kpomo cow skin pieces": "kg"}
HEADER = ["Item name", "Barcode", "Cost price", "Selling price", "Quantity", "Unit"]


def ean13(rng):
    body = "615" + "".join(rng.choice("0123456789") for _ in range(9))
    s = sum(int(d) * (3 if i % 2 else 1) for i, d in enumerate(body))
    return body + str((10 - s % 10) % 10)


def make_list(seed, count, loose=LOOSE):
    rng = random.Random(seed)
    names = NAMES[:]
    rng.shuffle(names)
    rows = []
    for i in range(count):
        name = names[i % len(names)]
        if i >= len(names):
            name = f"{name} ({i // len(names) + 1})"
        base = name.split(" (")[0]
        cost = rng.choice([40, 150, 525, 900, 1850, 2400, 4750, 12500, 31000]) * 100 + rng.choice([0, 0, 40, 50, 25])
        sell = cost * 13 // 10
        qty = rng.randint(1, 240)
        rows.append([name, "" if base in loose else ean13(rng), cost, sell, qty, UNITS.get(base, "piece")])
    return rows


def money(kobo, grouped=True):
    n, k = divmod(kobo, 100)
    return (f"{n:,}" if grouped else str(n)) + f".{k:02d}"


def write_truth(rows, path):
    with open(path, "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(HEADER)
        for r in rows:
            w.writerow([r[0], r[1], money(r[2], False), money(r[3], False), str(r[4]), r[5]])


def para(text, style="P"):
    return f'<text:p text:style-name="{style}">{escape(text)}</text:p>' if text else f'<text:p text:style-name="{style}"/>'


# ---- Writer ----------------------------------------------------------------

def writer(rows, shift, rules, note=False, repeat=True, page_cm=(17.0, 10.5)):
    border = {"all": 'fo:border="0.5pt solid #000000"',
              "h": 'fo:border-left="none" fo:border-right="none" fo:border-top="none" fo:border-bottom="0.5pt solid #000000"',
              "none": 'fo:border="none"'}[rules]
    widths = [4.6, 2.9, 2.0, 2.0, 1.8, 1.5]
    auto = (f'<style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="{page_cm[0]}cm" '
            f'fo:page-height="{page_cm[1]}cm" fo:margin-top="1cm" fo:margin-bottom="1cm" fo:margin-left="1cm" '
            f'fo:margin-right="1cm"/></style:page-layout>'
            f'<style:style style:name="T" style:family="table"><style:table-properties style:width="{sum(widths)}cm" '
            f'table:align="left"/></style:style>'
            + "".join(f'<style:style style:name="C{i}" style:family="table-column"><style:table-column-properties '
                      f'style:column-width="{w}cm"/></style:style>' for i, w in enumerate(widths))
            + f'<style:style style:name="B" style:family="table-cell"><style:table-cell-properties {border} '
              f'fo:padding="0.05cm"/></style:style>'
            '<style:style style:name="R" style:family="paragraph" style:parent-style-name="P">'
            '<style:paragraph-properties fo:text-align="end"/></style:style>'
            '<style:style style:name="H" style:family="paragraph" style:parent-style-name="P">'
            '</style:style>')
    styles = ('<office:styles><style:default-style style:family="paragraph"><style:text-properties '
              'style:font-name="DejaVu Sans" fo:font-size="9pt"/></style:default-style>'
              '<style:style style:name="P" style:family="paragraph"><style:text-properties '
              'style:font-name="DejaVu Sans" fo:font-size="9pt"/></style:style></office:styles>')
    body = para("Àdùké Stores price list", "H") + "".join(para("") for _ in range(shift))
    body += '<table:table table:name="Items" table:style-name="T">'
    body += "".join(f'<table:table-column table:style-name="C{i}"/>' for i in range(len(widths)))

    def row(cells, head):
        out = "<table:table-row>"
        for c, v in enumerate(cells):
            style = "H" if head else ("R" if c in (2, 3, 4) else "P")
            out += f'<table:table-cell table:style-name="B" office:value-type="string">{para(v, style)}</table:table-cell>'
        return out + "</table:table-row>"

    head = row(HEADER, True)
    body += f"<table:table-header-rows>{head}</table:table-header-rows>" if repeat else head
    for r in rows:
        body += row([r[0], r[1], money(r[2]), money(r[3]), str(r[4]), r[5]], False)
    body += "</table:table>"
    if note:
        body += para("End of list. Thank you.")
    return (f'<?xml version="1.0" encoding="UTF-8"?><office:document {NS} office:version="1.2" '
            f'office:mimetype="application/vnd.oasis.opendocument.text">{FONTS}{styles}'
            f'<office:automatic-styles>{auto}</office:automatic-styles>'
            '<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/>'
            f'</office:master-styles><office:body><office:text>{body}</office:text></office:body></office:document>')


# ---- Calc ------------------------------------------------------------------

def calc(rows, shift, grid, widths=None, wrap=False, border=False, landscape=False, footer=True,
         page_cm=(17.0, 10.5)):
    # Landscape: the long side across.
    pw, ph = (max(page_cm), min(page_cm)) if landscape else page_cm
    printed = "grid charts drawings objects zero-values" if grid else "charts drawings objects zero-values"
    cell_border = 'fo:border="0.5pt solid #000000"' if border else ""
    wrapping = 'fo:wrap-option="wrap"' if wrap else ""
    cols = widths or [2.258] * 6
    auto = (f'<number:number-style style:name="N2"><number:number number:decimal-places="2" '
            f'number:min-decimal-places="2" number:min-integer-digits="1" number:grouping="true"/></number:number-style>'
            + "".join(f'<style:style style:name="co{i}" style:family="table-column"><style:table-column-properties '
                      f'style:column-width="{w}cm"/></style:style>' for i, w in enumerate(cols))
            + f'<style:style style:name="name" style:family="table-cell"><style:table-cell-properties {cell_border} '
              f'{wrapping} style:vertical-align="bottom"/></style:style>'
              f'<style:style style:name="text" style:family="table-cell"><style:table-cell-properties {cell_border} '
              f'style:vertical-align="bottom"/></style:style>'
              f'<style:style style:name="num" style:family="table-cell" style:data-style-name="N2">'
              f'<style:table-cell-properties {cell_border} style:vertical-align="bottom"/></style:style>'
              f'<style:style style:name="int" style:family="table-cell"><style:table-cell-properties {cell_border} '
              f'style:vertical-align="bottom"/></style:style>'
              f'<style:style style:name="head" style:family="table-cell"><style:table-cell-properties {cell_border} '
              f'style:vertical-align="bottom"/></style:style>'
              f'<style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="{pw}cm" '
              f'fo:page-height="{ph}cm" style:print-orientation="{"landscape" if landscape else "portrait"}" '
              f'fo:margin-top="0.8cm" fo:margin-bottom="0.8cm" fo:margin-left="1cm" fo:margin-right="1cm" '
              f'style:print="{printed}"/>'
              '<style:header-style><style:header-footer-properties fo:min-height="0.4cm" fo:margin-bottom="0.2cm"/>'
              '</style:header-style><style:footer-style><style:header-footer-properties fo:min-height="0.4cm" '
              'fo:margin-top="0.2cm"/></style:footer-style></style:page-layout>')
    master = '<style:master-page style:name="Default" style:page-layout-name="pm1">'
    if footer:
        master += ('<style:header><text:p>Items</text:p></style:header>'
                   '<style:footer><text:p>Page <text:page-number>1</text:page-number></text:p></style:footer>')
    else:
        master += '<style:header style:display="false"/><style:footer style:display="false"/>'
    master += "</style:master-page>"
    styles = ('<office:styles><style:default-style style:family="table-cell"><style:text-properties '
              'style:font-name="DejaVu Sans" fo:font-size="9pt"/></style:default-style></office:styles>')

    def cell(v, style, num=None):
        if num is not None:
            return (f'<table:table-cell table:style-name="{style}" office:value-type="float" office:value="{num}">'
                    f'{para(v)}</table:table-cell>')
        if not v:
            return f'<table:table-cell table:style-name="{style}"/>'
        return f'<table:table-cell table:style-name="{style}" office:value-type="string">{para(v)}</table:table-cell>'

    body = '<table:table table:name="Items">'
    body += "".join(f'<table:table-column table:style-name="co{i}"/>' for i in range(len(cols)))
    body += f"<table:table-row>{cell('Àdùké Stores price list', 'text')}</table:table-row>"
    for _ in range(shift):
        body += "<table:table-row><table:table-cell/></table:table-row>"
    body += "<table:table-row>" + "".join(cell(h, "head") for h in HEADER) + "</table:table-row>"
    for r in rows:
        body += ("<table:table-row>" + cell(r[0], "name") + cell(r[1], "text") +
                 cell(money(r[2]), "num", r[2] / 100) + cell(money(r[3]), "num", r[3] / 100) +
                 f'<table:table-cell table:style-name="int" office:value-type="float" office:value="{r[4]}">'
                 f'{para(str(r[4]))}</table:table-cell>' + cell(r[5], "text") + "</table:table-row>")
    body += "</table:table>"
    return (f'<?xml version="1.0" encoding="UTF-8"?><office:document {NS} office:version="1.2" '
            f'office:mimetype="application/vnd.oasis.opendocument.spreadsheet">{FONTS}{styles}'
            f'<office:automatic-styles>{auto}</office:automatic-styles>'
            f'<office:master-styles>{master}</office:master-styles>'
            f'<office:body><office:spreadsheet>{body}</office:spreadsheet></office:body></office:document>')


SET = [6.5, 2.8, 2.0, 2.0, 1.5, 1.4]
NARROW = [6.5, 2.8, 1.45, 1.45, 1.5, 1.4]
LAYOUTS = {
    "writer-borders": (101, 14, lambda rows, s: writer(rows, s, "all", repeat=s % 2 == 0), "fodt"),
    "writer-hrules": (102, 14, lambda rows, s: writer(rows, s, "h"), "fodt"),
    "writer-norules": (103, 14, lambda rows, s: writer(rows, s, "none"), "fodt"),
    "writer-note": (104, 14, lambda rows, s: writer(rows, s, "all", note=True), "fodt"),
    # One loose-goods row among rows that all have codes: a row without a code
    # is then no part of the row above it when it starts a page.
    "writer-one-loose": (111, 14, lambda rows, s: writer(rows, s, "all", repeat=s % 2 == 0), "fodt"),
    "calc-grid-default": (105, 16, lambda rows, s: calc(rows, s, True), "fods"),
    "calc-plain-default": (106, 16, lambda rows, s: calc(rows, s, False), "fods"),
    "calc-grid-set": (107, 16, lambda rows, s: calc(rows, s, True, SET, footer=False, page_cm=(21.0, 10.5)), "fods"),
    "calc-plain-set": (108, 16, lambda rows, s: calc(rows, s, False, SET, wrap=True, footer=False, page_cm=(21.0, 10.5)), "fods"),
    "calc-land-bottom": (109, 16, lambda rows, s: calc(rows, s, False, None, wrap=True, border=True, landscape=True, page_cm=(11.0, 17.0)), "fods"),
    "calc-narrow-price": (110, 16, lambda rows, s: calc(rows, s, True, NARROW, footer=False, page_cm=(21.0, 10.5)), "fods"),
}
BENCH = {
    "bench-writer-long": (201, 2000, lambda rows: writer(rows, 0, "all", page_cm=(21.0, 29.7)), "fodt"),
    "bench-calc-long": (202, 3300, lambda rows: calc(rows, 0, True, SET, footer=False, page_cm=(21.0, 29.7)), "fods"),
}


# Prints beside the corpus, each showing one shape on its own (not in corpus.tsv):
#   writer-total-row  bordered, a "Total" row (the column sums, no code) as the table's last row
def total_row(rows):
    doc = writer(rows, 0, "all", page_cm=(17.0, 29.7))
    cells = ["Total", "", money(sum(r[2] for r in rows)), "", str(sum(r[4] for r in rows)), ""]
    row = "<table:table-row>" + "".join(
        f'<table:table-cell table:style-name="B" office:value-type="string">{para(v, "R" if c in (2, 3, 4) else "P")}'
        '</table:table-cell>' for c, v in enumerate(cells)) + "</table:table-row>"
    return doc.replace("</table:table>", row + "</table:table>")


EXTRAS = {"writer-total-row": (112, 12, total_row, "fodt")}


def convert(sources, outdir):
    # One soffice process converts them one after the other.
    subprocess.run(["soffice", "--headless", "--convert-to", "pdf", "--outdir", outdir] + sources,
                   check=True, stdout=subprocess.DEVNULL)


def main():
    if not shutil.which("soffice"):
        sys.exit("soffice (LibreOffice) is needed to make the corpus")
    only = set(sys.argv[1:])
    manifest = []
    with tempfile.TemporaryDirectory() as tmp:
        sources = []
        for layout, (seed, count, make, ext) in LAYOUTS.items():
            rows = make_list(seed, count, {"Yam tubers Abakaliki"} if layout == "writer-one-loose" else LOOSE)
            write_truth(rows, os.path.join(HERE, f"{layout}.csv"))
            for s in range(SHIFTS):
                name = f"{layout}-{s:02d}"
                manifest.append((f"{name}.pdf", layout, f"{layout}.csv"))
                if only and layout not in only:
                    continue
                src = os.path.join(tmp, f"{name}.{ext}")
                with open(src, "w", encoding="utf-8") as f:
                    f.write(make(rows, s))
                sources.append(src)
        for name, (seed, count, make, ext) in BENCH.items():
            rows = make_list(seed, count)
            write_truth(rows, os.path.join(HERE, f"{name}.csv"))
            manifest.append((f"{name}.pdf", name, f"{name}.csv"))
            if only and name not in only:
                continue
            src = os.path.join(tmp, f"{name}.{ext}")
            with open(src, "w", encoding="utf-8") as f:
                f.write(make(rows))
            sources.append(src)
        for name, (seed, count, make, ext) in EXTRAS.items():
            rows = make_list(seed, count)
            write_truth(rows, os.path.join(HERE, f"{name}.csv"))
            if only and name not in only:
                continue
            src = os.path.join(tmp, f"{name}.{ext}")
            with open(src, "w", encoding="utf-8") as f:
                f.write(make(rows))
            sources.append(src)
        for i in range(0, len(sources), 40):
            convert(sources[i:i + 40], HERE)
    with open(os.path.join(HERE, "corpus.tsv"), "w", encoding="utf-8") as f:
        for m in manifest:
            f.write("\t".join(m) + "\n")


if __name__ == "__main__":
    main()
