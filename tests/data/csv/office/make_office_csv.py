#!/usr/bin/python3
"""Makes item lists saved as CSV by a spreadsheet (LibreOffice Calc, headless:
soffice --convert-to csv), each with a title line above its column names, as a
shop's price list is often laid out:

  calc-title            a title in A1, the column names right under it; commas, LF
  calc-title-blank      the title merged across the sheet (so every line ends in
                        empty fields), an empty line, a total row under the table
  calc-title-semicolon  a German-locale sheet saved with ";" and the numbers as
                        shown ("1.250,00"), with a UTF-8 byte-order mark (what a
                        "CSV UTF-8" save writes; LibreOffice 7.4 has no switch
                        for it, so it is put in front of its output)
  calc-title-crlf       as calc-title-blank, line ends CR LF between rows (as a save
                        on Windows writes them; the LF output is rewritten)
  calc-item-above       an item typed above the column names, under the title
  calc-two-headers      a small legend of column words above the real column names

Every list holds the same items: one name with a comma and a line break inside
its cell, codes as text, prices with two decimals, a loose item without a code.
LibreOffice is needed only to make the files, never to build or test.
Run from this folder: python3 make_office_csv.py"""
import os
import shutil
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" '
      'xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"')

TITLE = "Mama Nkechi Stores price list, December"
HEADER = ["Item name", "Barcode", "Cost", "Price", "Stock", "Unit"]
# name (lines of its cell), barcode, cost kobo, price kobo, stock, unit
ITEMS = [
    (["Golden Penny spaghetti 500g"], "6151234600154", 65000, 80000, 40, "piece"),
    (["Ẹ̀wà oloyin honey beans,", "5kg bag"], "6151234600161", 725050, 890000, 12, "bag"),
    (["Peak milk tin 400g"], "6151234600178", 210000, 250000, 24, "tin"),
    (["Tomatoes big basket"], "", 1850000, 2405000, 3, "basket"),
    (["Indomie noodles carton of 40"], "6151234600185", 780000, 960000, 15, "carton"),
    (["Gàrí Ìjẹ̀bú white 2kg"], "6151234600192", 150000, 195000, 30, "bag"),
]


def para(lines):
    return "".join(f"<text:p>{escape(t)}</text:p>" for t in lines)


def text_cell(lines, span=1):
    if not lines or lines == [""]:
        return "<table:table-cell/>"
    spanned = f' table:number-columns-spanned="{span}"' if span > 1 else ""
    covered = "<table:covered-table-cell/>" * (span - 1)
    return f'<table:table-cell office:value-type="string"{spanned}>{para(lines)}</table:table-cell>{covered}'


def number_cell(value, style):
    return (f'<table:table-cell table:style-name="{style}" office:value-type="float" office:value="{value}">'
            f"<text:p>{value}</text:p></table:table-cell>")


def row(cells):
    return "<table:table-row>" + "".join(cells) + "</table:table-row>"


def sheet(lines_above, german=False, total=False, merged=False):
    lang = 'fo:language="de" fo:country="DE"' if german else 'fo:language="en" fo:country="NG"'
    styles = (f'<office:styles><style:default-style style:family="table-cell"><style:text-properties {lang}/>'
              '</style:default-style></office:styles>')
    locale = 'number:language="de" number:country="DE"' if german else 'number:language="en" number:country="US"'
    auto = (f'<number:number-style style:name="N2" {locale}><number:number number:decimal-places="2" '
            'number:min-decimal-places="2" number:min-integer-digits="1" number:grouping="true"/></number:number-style>'
            '<style:style style:name="money" style:family="table-cell" style:data-style-name="N2"/>'
            '<style:style style:name="int" style:family="table-cell"/>')
    body = '<table:table table:name="Items">'
    for line in lines_above:
        if line == "title":
            # Merged across the sheet, with a formula giving "" in its last
            # column (a date filled in later): the sheet's used columns reach
            # past the table, and every line of the file ends in empty fields.
            body += row([text_cell([TITLE], 7 if merged else 1)] +
                        (['<table:table-cell table:formula="of:=MID(&quot;a&quot;;2;1)" office:value-type="string" '
                          'office:string-value=""/>'] if merged else []))
        elif line == "blank":
            body += row(["<table:table-cell/>"])
        else:  # cells of their own
            body += row([text_cell([c]) for c in line])
    body += row([text_cell([h]) for h in HEADER])
    for name, code, cost, price, qty, unit in ITEMS:
        body += row([text_cell(name), text_cell([code]), number_cell(cost / 100, "money"),
                     number_cell(price / 100, "money"), number_cell(qty, "int"), text_cell([unit])])
    if total:
        body += row([text_cell(["Total"]), "<table:table-cell/>",
                     number_cell(sum(i[2] for i in ITEMS) / 100, "money"), "<table:table-cell/>",
                     number_cell(sum(i[4] for i in ITEMS), "int"), "<table:table-cell/>"])
    body += "</table:table>"
    return (f'<?xml version="1.0" encoding="UTF-8"?><office:document {NS} office:version="1.2" '
            f'office:mimetype="application/vnd.oasis.opendocument.spreadsheet">{styles}'
            f'<office:automatic-styles>{auto}</office:automatic-styles>'
            f'<office:body><office:spreadsheet>{body}</office:spreadsheet></office:body></office:document>')


# name: (sheet, separator, byte-order mark, CR LF, German numbers)
FILES = {
    "calc-title": (sheet(["title"]), ",", False, False, False),
    "calc-title-blank": (sheet(["title", "blank"], total=True, merged=True), ",", False, False, False),
    "calc-title-semicolon": (sheet(["title", "blank"], german=True), ";", True, False, True),
    "calc-title-crlf": (sheet(["title", "blank"], total=True, merged=True), ",", False, True, False),
    "calc-item-above": (sheet(["title", ["Semovita 2kg", "6151234600208", "1,400.00", "1,700.00", "10", "bag"]]),
                        ",", False, False, False),
    "calc-two-headers": (sheet(["title", ["Name", "", "", "Price"]]), ",", False, False, False),
}


def crlf_between_rows(data):
    # Line ends between rows become CR LF; a line break inside a quoted cell
    # stays LF, as a spreadsheet on Windows writes it.
    out, quoted = bytearray(), False
    for b in data:
        if b == ord('"'):
            quoted = not quoted
        if b == ord("\n") and not quoted:
            out += b"\r"
        out.append(b)
    return bytes(out)


def main():
    if not shutil.which("soffice"):
        sys.exit("soffice (LibreOffice) is needed to make the files")
    with tempfile.TemporaryDirectory() as tmp:
        for name, (doc, sep, bom, crlf, german) in FILES.items():
            src = os.path.join(tmp, f"{name}.fods")
            with open(src, "w", encoding="utf-8") as f:
                f.write(doc)
            # Text CSV filter: separator, quote, UTF-8 (76), from line 1, no
            # column formats, the locale of the numbers as shown (1031: German).
            spec = f"csv:Text - txt - csv (StarCalc):{ord(sep)},34,76,1,,{1031 if german else 1033}"
            subprocess.run(["soffice", "--headless", "--convert-to", spec, "--outdir", tmp, src],
                           check=True, stdout=subprocess.DEVNULL)
            with open(os.path.join(tmp, f"{name}.csv"), "rb") as f:
                data = f.read()
            if crlf:
                data = crlf_between_rows(data)
            if bom:
                data = b"\xef\xbb\xbf" + data
            with open(os.path.join(HERE, f"{name}.csv"), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
