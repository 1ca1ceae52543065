#!/usr/bin/python3
"""Writes item lists whose printed cells are too narrow for their text, with
cairo (python3-cairo), and the list each one shows (wrapped-items.csv):
  writer-wrapped-items.pdf  a word-processor table: grid lines, cell padding, text
                            at the top of each cell, 1.7 cm price columns, so long
                            names wrap at their spaces and long prices lose their
                            last digits to the next line ("₦1,235,167" / ".50");
                            the header's titles wrap too and repeat on page 2
  sheet-wrapped-items.pdf   a spreadsheet print with "wrap text" on the name
                            column: no grid, text at the bottom of each cell, so
                            a wrapped name starts a line or two above its row's
                            numbers, lines of one cell closer than rows
  sheet-codes-items.pdf     a spreadsheet print at default widths whose barcodes
                            are number cells, shown as "6.15123E+12",
                            prices too wide for their cells as "#####", the
                            longest names are clipped at their cell's edge
  de-currency-items.pdf     a German currency print: "1.500,00 ₦"
  writer-centred-items.pdf  a word-processor table like the first, its text
                            centred vertically in each cell: a cell of one line
                            sits halfway down a row whose name or price wraps,
                            so one row's cells stand on different lines; the
                            header's wrapped titles ("Cost / price", and
                            "Quanti / ty" broken inside the word) stand above
                            and below "Name" and "Barcode"
  plain-centred-items.pdf   the same table without its grid lines
  writer-lines-items.pdf    the same table, its grid drawn as thin filled bars
                            and stroked sides, every column edge once per row
  plain-narrow-items.pdf    the table without grid, its name column 3.0 cm and
                            its price columns 3.0 cm: a name that fills its
                            cell ("Àmàlà flour 1kg") ends closer to its barcode
                            than two cells stand apart, and so do the titles
  plain-code-wrap-items.pdf  the same with text at the top of its cells and
                            name and barcode columns of 2.6 cm: each barcode
                            wraps ("6151234500" / "017"), its end on the line
                            of a wrapped name, closer than two cells stand
  sheet-grid-items.pdf      a spreadsheet print with its grid printed, landscape:
                            every cell's borders drawn, text at the bottom of
                            its cell, "wrap text" on the name column, so a
                            long name stands on two or three lines above its
                            row's numbers, all inside the row's boxes
  bench-writer-50.pdf,      50 pages of each of the word-processor table
  bench-sheet-grid-50.pdf   (rows breaking across pages) and the spreadsheet
                            print with its grid, for the reader's benchmark;
                            bench-items.csv the list they print from (each
                            shows as many of its rows as fill 50 pages)
  sheet-units-items.pdf     a spreadsheet print at the default 2.26 cm columns,
                            landscape, no grid (units-items.csv): names longer
                            than their cell clipped at its edge, "Selling price"
                            ending a hair before "Quantity" starts, each
                            quantity right-aligned beside its left-aligned
                            unit ("3" "bag" read as "3 bag"), prices too wide
                            for their cells as "#####"
  writer-split-items.pdf    a word-processor table whose rows may break across
                            pages (split-items.csv): text at the top of its
                            cells, the header repeated on every page; one row
                            breaks after its name's first line, one inside its
                            prices (and its two-line name), one inside its
                            14-digit barcode; one page ends with a whole row
Run from this folder: /usr/bin/python3 make_wrapped_pdf.py"""
import csv
import unicodedata

import cairo

A4_W, A4_H = 595, 842
SIZE = 10
NAIRA = "\u20a6"

# Name, Barcode, Cost price, Selling price, Quantity: the list the prints show.
ITEMS = [
    ("Ìyá Àlàké tomato paste 70g", "6151234500017", 1235167.50, 1543959.38, 12),
    ("Rice 50kg", "6151234500024", 45000, 48500, 3),
    ("Ṣọ̀bọ̀ dúdú soap", "6151234500031", 350, 400, 40),
    ("Golden Penny spaghetti 500g", "6151234500048", 650, 800, 40),
    ("Ọ̀gẹ̀dẹ̀ chips", "6151234500055", 17634, 18054.90, 100),
    ("Peak milk 400g tin", "6151234500062", 2100, 2500, 24),
    ("Mama Gold rice 25kg bag", "6151234500079", 987654.25, 1234567.80, 5),
    ("Groundnut oil 5 litres", "6151234500086", 9800, 10500, 8),
    ("Àmàlà flour 1kg", "6151234500093", 1200, 1450, 30),
    ("Indomie chicken 70g carton", "6151234500109", 8800, 9600, 15),
    ("Ẹ̀wà Olóyin 1kg", "6151234500116", 2281, 2412.30, 12),
    ("Bread", "6151234500123", 900, 1000, 20),
    ("Dangote sugar 500g", "6151234500130", 750, 900, 50),
    ("Knorr cubes 50 pieces pack", "6151234500147", 1100, 1350, 25),
    ("Yam tuber", "6151234500154", 2500, 3000, 10),
    ("Ofada rice 10kg basket", "6151234500161", 2345678.90, 2567890.12, 2),
    ("Pepper soup spice", "6151234500178", 300, 400, 60),
    ("Milo 500g refill", "6151234500185", 3100, 3500, 18),
    ("Garri Ijebu 2kg", "6151234500192", 777, 834.80, 12),
    ("Palm oil 1 litre bottle", "6151234500208", 1500, 1800, 22),
    ("Egg crate", "6151234500215", 3600, 4000, 6),
    ("Beans honey 1kg", "6151234500222", 1900, 2200, 14),
    ("Titus sardine 125g", "6151234500239", 850, 1000, 48),
    ("Ọbẹ̀ ata mix 500g", "6151234500246", 1350500.00, 1499999.99, 4),
    ("Soap", "6151234500253", 200, 250, 80),
    ("Semovita 2kg", "6151234500260", 2700, 3000, 9),
    ("Cabin biscuits", "6151234500277", 100, 150, 120),
    ("Zobo leaves 250g", "6151234500284", 400, 500, 35),
    ("Kàbíyèsí chin chin 1kg", "6151234500291", 2800, 3200, 16),
    ("Water 75cl pack of 12", "6151234500307", 1300, 1500, 40),
]
ITEMS = [(unicodedata.normalize("NFC", n), *rest) for n, *rest in ITEMS]
HEADER = ["Name", "Barcode", "Cost price", "Selling price", "Quantity"]


# The list of writer-split-items.pdf: a long name with prices that wrap,
# and a GTIN-14 too long for its cell.
SPLIT_ITEMS = list(ITEMS)
SPLIT_ITEMS[12] = (unicodedata.normalize("NFC", "Ụ́kwà breadfruit dried, Ńsụ̀kkà market 2kg"), "6151234500130",
                   12345678.25, 15432097.81, 7)
SPLIT_ITEMS[21] = ("Beans honey 1kg", "16151234500222", 1900, 2200, 14)
# Rows that a page break cuts: after how many of their lines.
SPLIT_AFTER = {3: 1, 12: 1, 21: 1}
# Rows that start a page whole.
WHOLE_BREAK_BEFORE = {27}


def money(value, naira=True):
    text = f"{value:,.2f}"
    return (NAIRA if naira else "") + text


def money_de(value):
    text = f"{value:,.2f}".replace(",", "_").replace(".", ",").replace("_", ".")
    return f"{text} {NAIRA}"


def write_list():
    with open("wrapped-items.csv", "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, lineterminator="\r\n")
        w.writerow(HEADER)
        for name, code, cost, sell, qty in ITEMS:
            w.writerow([name, code, f"{cost:.2f}", f"{sell:.2f}", qty])


def width(ctx, text):
    return ctx.text_extents(text).x_advance


def wrap(ctx, text, room):
    """Lines of text as a word processor wraps it in `room` points: at spaces,
    and a word too long for a line of its own is broken where it stops fitting
    (a number before its decimal mark when that fits)."""
    lines, line = [], ""
    for word in text.split(" "):
        candidate = word if not line else line + " " + word
        if width(ctx, candidate) <= room:
            line = candidate
            continue
        if line:
            lines.append(line)
            line = ""
        while width(ctx, word) > room:
            cut = word.rfind(".")
            if cut <= 0 or width(ctx, word[:cut]) > room:
                cut = 1
                while cut < len(word) and width(ctx, word[:cut + 1]) <= room:
                    cut += 1
            lines.append(word[:cut])
            word = word[cut:]
        line = word
    if line:
        lines.append(line)
    return lines


class GridTable:
    """A word-processor table drawn with cairo: every cell a stroked box, its
    text wrapped to the cell and set at the top, numbers right-aligned."""

    def __init__(self, ctx, widths, right, left):
        cm = 72 / 2.54
        self.ctx, self.widths, self.right, self.left = ctx, widths, right, left
        self.pad, self.leading = 0.1 * cm, 11.6

    def font(self, bold):
        self.ctx.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL,
                                  cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
        self.ctx.set_font_size(SIZE)

    def lines_of(self, cells, bold):
        self.font(bold)
        return [wrap(self.ctx, c, w - 2 * self.pad) for c, w in zip(cells, self.widths)]

    def height_of(self, count):
        return max(1, count) * self.leading + 2 * self.pad + 2

    def draw_lines(self, y, wrapped, bold):
        """Draws a row's cells holding these lines each; gives the y under it."""
        ctx, pad = self.ctx, self.pad
        self.font(bold)
        height = self.height_of(max(len(l) for l in wrapped))
        x = self.left
        for lines, w, r in zip(wrapped, self.widths, self.right):
            ctx.rectangle(x, y, w, height)
            ctx.stroke()
            for k, text in enumerate(lines):
                tx = x + w - pad - width(ctx, text) if r else x + pad
                ctx.move_to(tx, y + pad + 1 + SIZE + k * self.leading)
                ctx.show_text(text)
            x += w
        return y + height


def writer_table():
    """Word-processor table: columns of 5.3, 3.2, 1.7, 1.7 and 2.2 cm."""
    cm = 72 / 2.54
    left, top, bottom = 2 * cm, 2 * cm, A4_H - 2 * cm
    surface = cairo.PDFSurface("writer-wrapped-items.pdf", A4_W, A4_H)
    ctx = cairo.Context(surface)
    ctx.set_line_width(0.5)
    table = GridTable(ctx, [5.3 * cm, 3.2 * cm, 1.7 * cm, 1.7 * cm, 2.2 * cm], [False, False, True, True, True], left)

    def draw_row(y, cells, bold):
        return table.draw_lines(y, table.lines_of(cells, bold), bold)

    table.font(False)
    ctx.move_to(left, top - 14)
    ctx.show_text("Stock list")
    y = draw_row(top, HEADER, True)
    for name, code, cost, sell, qty in ITEMS:
        cells = [name, code, money(cost), money(sell), str(qty)]
        if y + table.height_of(max(len(l) for l in table.lines_of(cells, False))) > bottom:
            ctx.show_page()
            y = draw_row(top, HEADER, True)
        y = draw_row(y, cells, False)
    ctx.show_page()
    surface.finish()


def sheet_row(ctx, y, cells, name_lines, widths, right, left, borders=False):
    """One row of a spreadsheet print, its text at the bottom of its cells: the
    name on its wrapped lines, every other cell on one; with borders, each
    cell's four sides drawn as a spreadsheet prints its grid. Gives the y under it."""
    step, row_h, pad = 11.5, 12.8, 2.0
    height = max(row_h, len(name_lines) * step + 1.3)
    base = y + height - 3
    x = left
    for c, (text, w, r) in enumerate(zip(cells, widths, right)):
        if borders:
            ctx.move_to(x, y)
            ctx.line_to(x + w, y)
            ctx.line_to(x + w, y + height)
            ctx.line_to(x, y + height)
            ctx.close_path()
            ctx.stroke()
        lines = name_lines if c == 0 else [text]
        for k, line in enumerate(lines):
            tx = x + w - pad - width(ctx, line) if r else x + pad
            ctx.move_to(tx, base - (len(lines) - 1 - k) * step)
            ctx.show_text(line)
        x += w
    return y + height


def sheet_wrapped_names():
    """Spreadsheet print, wrap text on a 2.6 cm name column, text at the bottom of its cell."""
    cm = 72 / 2.54
    widths = [2.6 * cm, 3.2 * cm, 2.6 * cm, 2.6 * cm, 2.0 * cm]
    right = [False, False, True, True, True]
    pad, left, top = 2.0, 2 * cm, 2 * cm
    surface = cairo.PDFSurface("sheet-wrapped-items.pdf", A4_W, A4_H)
    ctx = cairo.Context(surface)
    ctx.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_size(SIZE)
    y = top

    def draw(cells, name_lines):
        nonlocal y
        y = sheet_row(ctx, y, cells, name_lines, widths, right, left)

    draw(HEADER, [HEADER[0]])
    for name, code, cost, sell, qty in ITEMS:
        draw([name, code, f"{cost:,.2f}", f"{sell:,.2f}", str(qty)], wrap(ctx, name, widths[0] - 2 * pad))
    ctx.show_page()
    surface.finish()


def shown_number(ctx, text, room):
    """A number cell as a spreadsheet shows it: a row of "#" when too wide."""
    if width(ctx, text) <= room:
        return text
    return "#" * int(room // width(ctx, "#"))


def sheet_cells(ctx, y, cells, numbers, xs, ws, row_h=12.8, pad=2.0):
    """One spreadsheet row without grid, its text at the bottom of its cells:
    number cells right-aligned, text cells left-aligned and clipped at their
    edge when the next cell holds something. Gives the y under it."""
    base = y + row_h - 3
    for c, (text, number) in enumerate(zip(cells, numbers)):
        x, cw = xs[c], ws[c]
        if number:
            ctx.move_to(x + cw - pad - width(ctx, text), base)
            ctx.show_text(text)
            continue
        ctx.save()
        if c + 1 < len(cells) and width(ctx, text) > cw - 2 * pad:
            ctx.rectangle(x, y, cw, row_h)
            ctx.clip()
        ctx.move_to(x + pad, base)
        ctx.show_text(text)
        ctx.restore()
    return y + row_h


def sheet_codes():
    """Spreadsheet print at the default 2.26 cm columns but for a widened name
    column; barcodes are numbers."""
    cm = 72 / 2.54
    w = 2.26 * cm
    name_w = 4.6 * cm  # the one column the shopkeeper widened
    row_h, pad, left, top = 12.8, 2.0, 2 * cm, 2 * cm
    xs = [left] + [left + name_w + k * w for k in range(4)]
    ws = [name_w] + [w] * 4
    surface = cairo.PDFSurface("sheet-codes-items.pdf", A4_W, A4_H)
    ctx = cairo.Context(surface)
    ctx.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_size(SIZE)

    def code_text(code):
        # What a spreadsheet shows of a 13-digit number in a general cell this narrow.
        if width(ctx, code) <= w - 2 * pad:
            return code
        mantissa, exponent = f"{int(code):.5E}".split("E")
        return f"{float(mantissa):g}E+{int(exponent):02d}"

    def price_text(value):
        return shown_number(ctx, f"{value:,.2f}", w - 2 * pad)

    y = top
    rows = [HEADER] + [[n, code_text(c), price_text(cost), price_text(sell), str(q)]
                       for n, c, cost, sell, q in ITEMS]
    for r, cells in enumerate(rows):
        numbers = [r > 0 and c > 0 and not (c == 1 and not text[0].isdigit()) for c, text in enumerate(cells)]
        y = sheet_cells(ctx, y, cells, numbers, xs, ws)
    ctx.show_page()
    surface.finish()


# Units of sheet-units-items.pdf, by item, in the order of ITEMS.
UNITS = ["tin", "bag", "piece", "pack", "pack", "tin", "bag", "bottle", "bag", "carton", "bag", "loaf", "bag",
         "pack", "piece", "basket", "pack", "tin", "bag", "bottle", "crate", "bag", "tin", "pack", "piece", "bag",
         "pack"]
UNITS_HEADER = ["Name", "Cost price", "Selling price", "Quantity", "Unit"]


def sheet_units(path="sheet-units-items.pdf"):
    """Spreadsheet print, A4 landscape, every column at the default 2.26 cm and
    no grid: text cells left-aligned and clipped at their edge when the next
    cell holds something, number cells right-aligned, "#####" when too wide."""
    cm = 72 / 2.54
    w = 2.26 * cm
    W, H = A4_H, A4_W
    row_h, pad, left, top = 12.8, 2.0, 1.5 * cm, 1.5 * cm
    items = [(name, cost, sell, qty, unit) for (name, _code, cost, sell, qty), unit in zip(ITEMS, UNITS)]
    surface = cairo.PDFSurface(path, W, H)
    ctx = cairo.Context(surface)
    ctx.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_size(SIZE)

    xs, ws = [left + c * w for c in range(5)], [w] * 5
    y = sheet_cells(ctx, top, UNITS_HEADER, [False] * 5, xs, ws, row_h, pad)
    for name, cost, sell, qty, unit in items:
        cells = [name, shown_number(ctx, f"{cost:,.2f}", w - 2 * pad), shown_number(ctx, f"{sell:,.2f}", w - 2 * pad),
                 str(qty), unit]
        y = sheet_cells(ctx, y, cells, [False, True, True, True, False], xs, ws, row_h, pad)
    ctx.show_page()
    surface.finish()
    with open("units-items.csv", "w", newline="", encoding="utf-8") as f:
        out = csv.writer(f, lineterminator="\r\n")
        out.writerow(UNITS_HEADER)
        for name, cost, sell, qty, unit in items:
            out.writerow([name, f"{cost:.2f}", f"{sell:.2f}", qty, unit])


def german_currency():
    """A list printed with German currency cells: "1.500,00 ₦"."""
    cm = 72 / 2.54
    widths = [6 * cm, 3.4 * cm, 3.2 * cm, 3.2 * cm, 1.8 * cm]
    right = [False, False, True, True, True]
    row_h, pad, left, top = 14, 2.0, 1.5 * cm, 2 * cm
    surface = cairo.PDFSurface("de-currency-items.pdf", A4_W, A4_H)
    ctx = cairo.Context(surface)
    ctx.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_size(SIZE)
    y = top
    rows = [HEADER]
    rows += [[n, c, money_de(cost), money_de(sell), str(q)] for n, c, cost, sell, q in ITEMS]
    for cells in rows:
        x = left
        for text, w, r in zip(cells, widths, right):
            tx = x + w - pad - width(ctx, text) if r else x + pad
            ctx.move_to(tx, y + row_h - 3)
            ctx.show_text(text)
            x += w
        y += row_h
    ctx.show_page()
    surface.finish()


def writer_centred(name="writer-centred-items.pdf", grid=True, name_cm=4.2, centred=True, code_cm=3.2, price_cm=1.7):
    """Word-processor table, text centred vertically in its cells (or at their
    top); the quantity column is just too narrow for its title, which breaks
    inside the word. Without its grid, which lines make a row cannot be told,
    and with a narrow name column a name that fills its cell ends closer to the
    barcode beside it than the gap between two cells."""
    cm = 72 / 2.54
    pad, leading, left, top, bottom = 0.1 * cm, 11.6, 2 * cm, 2 * cm, A4_H - 2 * cm
    surface = cairo.PDFSurface(name, A4_W, A4_H)
    ctx = cairo.Context(surface)
    ctx.set_line_width(0.5)

    def font(bold):
        ctx.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL,
                             cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
        ctx.set_font_size(SIZE)

    font(True)
    qty_w = width(ctx, "Quanti") + 2 * pad + 1
    widths = [name_cm * cm, code_cm * cm, price_cm * cm, price_cm * cm, qty_w]
    right = [False, False, True, True, True]

    def row_lines(cells, bold):
        font(bold)
        return [wrap(ctx, c, w - 2 * pad) for c, w in zip(cells, widths)]

    def height_of(cells, bold):
        return max(len(l) for l in row_lines(cells, bold)) * leading + 2 * pad + 2

    def draw_row(y, cells, bold):
        wrapped = row_lines(cells, bold)
        height = height_of(cells, bold)
        x = left
        for lines, w, r in zip(wrapped, widths, right):
            if grid == "lines":
                # Top and bottom borders as thin filled bars, the sides as
                # strokes: each column edge is drawn again on every row.
                ctx.rectangle(x, y - 0.3, w, 0.6)
                ctx.fill()
                ctx.rectangle(x, y + height - 0.3, w, 0.6)
                ctx.fill()
                for side in (x, x + w):
                    ctx.move_to(side, y)
                    ctx.line_to(side, y + height)
                    ctx.stroke()
            elif grid:
                ctx.rectangle(x, y, w, height)
                ctx.stroke()
            first = y + ((height - len(lines) * leading) / 2 if centred else pad + 1) + SIZE - 1
            for k, text in enumerate(lines):
                tx = x + w - pad - width(ctx, text) if r else x + pad
                ctx.move_to(tx, first + k * leading)
                ctx.show_text(text)
            x += w
        return y + height

    font(False)
    ctx.move_to(left, top - 14)
    ctx.show_text("Stock list")
    y = draw_row(top, HEADER, True)
    for name, code, cost, sell, qty in ITEMS:
        cells = [name, code, money(cost), money(sell), str(qty)]
        if y + height_of(cells, False) > bottom:
            ctx.show_page()
            y = draw_row(top, HEADER, True)
        y = draw_row(y, cells, False)
    ctx.show_page()
    surface.finish()


def writer_split(path="writer-split-items.pdf", items=None, pages=None):
    """Word-processor table whose rows may break across pages: a row that does
    not fit shows its first lines in a cell box that ends at the foot of the
    page, and the rest of its lines in boxes under the header repeated on the
    next page. The list's own file breaks where SPLIT_AFTER and
    WHOLE_BREAK_BEFORE say; other items fill A4 pages (at most `pages`), each
    row broken where the page ends. Gives the count of rows drawn."""
    fixed = items is None
    items = SPLIT_ITEMS if fixed else items
    cm = 72 / 2.54
    left, top, bottom = 2 * cm, 2 * cm, A4_H - 2 * cm
    surface = cairo.PDFSurface(path, A4_W, A4_H)
    ctx = cairo.Context(surface)
    ctx.set_line_width(0.5)
    table = GridTable(ctx, [4.2 * cm, 3.2 * cm, 1.7 * cm, 1.7 * cm, 1.8 * cm], [False, False, True, True, True], left)
    font, lines_of, height_of, draw_lines = table.font, table.lines_of, table.height_of, table.draw_lines
    pad, leading = table.pad, table.leading

    count = 1

    def new_page(first):
        nonlocal count
        # The document's title stands once, over the table; the header repeats.
        if first:
            font(False)
            ctx.move_to(left, top - 14)
            ctx.show_text("Stock list")
        else:
            ctx.show_page()
            count += 1
        return draw_lines(top, lines_of(HEADER, True), True)

    y = new_page(True)
    drawn = 0
    for index, (name, code, cost, sell, qty) in enumerate(items):
        wrapped = lines_of([name, code, money(cost), money(sell), str(qty)], False)
        tall = max(len(l) for l in wrapped)
        if fixed:
            split = SPLIT_AFTER.get(index)
            if index in WHOLE_BREAK_BEFORE:
                y = new_page(False)
        else:
            split = None
            if y + height_of(tall) > bottom:
                if pages is not None and count == pages:
                    break
                fit = int((bottom - y - 2 * pad - 2) // leading)
                if fit >= 1:
                    split = fit
                else:
                    y = new_page(False)
        if split is not None:
            draw_lines(y, [lines[:split] for lines in wrapped], False)
            y = new_page(False)
            y = draw_lines(y, [lines[split:] for lines in wrapped], False)
        else:
            y = draw_lines(y, wrapped, False)
        drawn += 1
    ctx.show_page()
    surface.finish()
    if fixed:
        with open("split-items.csv", "w", newline="", encoding="utf-8") as f:
            w = csv.writer(f, lineterminator="\r\n")
            w.writerow(HEADER)
            for name, code, cost, sell, qty in SPLIT_ITEMS:
                w.writerow([name, code, f"{cost:.2f}", f"{sell:.2f}", qty])
    return drawn


def sheet_grid(path="sheet-grid-items.pdf", items=None, pages=None):
    """Spreadsheet print with the grid printed, A4 landscape: column widths as a
    shopkeeper leaves them (the name column widened, wrap text on), every cell
    bordered, text at the bottom of its cell."""
    items = ITEMS if items is None else items
    cm = 72 / 2.54
    W, H = A4_H, A4_W  # landscape
    widths = [4.0 * cm, 3.2 * cm, 2.6 * cm, 2.6 * cm, 2.26 * cm]
    right = [False, False, True, True, True]
    step, row_h, pad, left, top, bottom = 11.5, 12.8, 2.0, 1.5 * cm, 1.5 * cm, H - 1.5 * cm
    surface = cairo.PDFSurface(path, W, H)
    ctx = cairo.Context(surface)
    ctx.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_size(SIZE)
    ctx.set_line_width(0.25)
    count = 1

    def draw(y, cells, name_lines):
        return sheet_row(ctx, y, cells, name_lines, widths, right, left, borders=True)

    rows = [([name, code, f"{cost:,.2f}", f"{sell:,.2f}", str(qty)], wrap(ctx, name, widths[0] - 2 * pad))
            for name, code, cost, sell, qty in items]
    y = draw(top, HEADER, [HEADER[0]])
    drawn = 0
    for cells, name_lines in rows:
        if y + max(row_h, len(name_lines) * step + 1.3) > bottom:
            if pages is not None and count == pages:
                break
            ctx.show_page()
            count += 1
            y = draw(top, HEADER, [HEADER[0]])
        y = draw(y, cells, name_lines)
        drawn += 1
    ctx.show_page()
    surface.finish()
    return drawn


def bench_items(n):
    """n items made from ITEMS: each name with a grade number, so no two are alike."""
    out = []
    for i in range(n):
        name, code, cost, sell, qty = ITEMS[i % len(ITEMS)]
        out.append((f"{name} grade {i}", str(6150000000000 + i * 37), cost + i % 97, sell + i % 89, qty + i % 7))
    return out


if __name__ == "__main__":
    write_list()
    writer_table()
    sheet_wrapped_names()
    sheet_codes()
    german_currency()
    writer_centred()
    writer_centred("plain-centred-items.pdf", grid=False)
    writer_centred("writer-lines-items.pdf", grid="lines")
    writer_centred("plain-narrow-items.pdf", grid=False, name_cm=3.0, price_cm=3.0)
    writer_centred("plain-code-wrap-items.pdf", grid=False, name_cm=2.6, code_cm=2.6, price_cm=3.0, centred=False)
    writer_split()
    sheet_grid()
    sheet_units()
    drawn = [writer_split("bench-writer-50.pdf", bench_items(3000), 50),
             sheet_grid("bench-sheet-grid-50.pdf", bench_items(3000), 50)]
    print("bench-writer-50.pdf:", drawn[0], "rows; bench-sheet-grid-50.pdf:", drawn[1], "rows")
    with open("bench-items.csv", "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, lineterminator="\r\n")
        w.writerow(HEADER)
        for name, code, cost, sell, qty in bench_items(max(drawn)):
            w.writerow([name, code, f"{cost:.2f}", f"{sell:.2f}", qty])
