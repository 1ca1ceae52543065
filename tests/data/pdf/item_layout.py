"""The page layout shared by the PDF generators: an item list in table form on
A4 landscape pages, with a title, a header repeated on every page and a footer."""
import csv

PAGE_W, PAGE_H = 842, 595
SIZE = 9
ROW_H = 14
TOP = 48
ROWS_PER_PAGE = 34
# (x, width, right aligned) per column: name, category, barcode, cost, sell, qty, unit, low stock
COLUMNS = [(36, 170, False), (206, 80, False), (286, 95, False), (381, 81, True), (466, 85, True),
           (555, 47, True), (614, 60, False), (680, 80, True)]


def read_rows(path="items.csv"):
    with open(path, newline="") as f:
        return [row for row in csv.reader(f) if row]


def pages(rows):
    """Yields (page index, page count, list of (y from top, row, is header)) per page."""
    header, items = rows[0], rows[1:]
    chunks = [items[i:i + ROWS_PER_PAGE] for i in range(0, len(items), ROWS_PER_PAGE)]
    for index, chunk in enumerate(chunks):
        lines = [(TOP + ROW_H, header, True)]
        lines += [(TOP + ROW_H * (k + 2), row, False) for k, row in enumerate(chunk)]
        yield index, len(chunks), lines


def cell_x(column, width_of_text):
    x, w, right = COLUMNS[column]
    return x + w - width_of_text if right else x
