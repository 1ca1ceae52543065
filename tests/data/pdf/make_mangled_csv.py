#!/usr/bin/python3
"""Writes mangled-items.csv: an item list as a spreadsheet in a German locale
saves it after it has shown some cells too narrow: a "sep=;" hint line first,
prices as "1.500,00 ₦", barcodes that became "6,15123E+12" or "6.15123E+12"
(number cells), "###", or full-width digits, and prices or quantities shown as
"###". The rows' names say what each one holds.
Run from this folder: /usr/bin/python3 make_mangled_csv.py"""

ROWS = [
    ("Rice 50kg", "6151234500024", "45.000,00 ₦", "48.500,00 ₦", "3"),
    ("Beans sci comma", "6,15123E+12", "1.900,00 ₦", "2.200,00 ₦", "14"),
    ("Garri sci point", "6.15123E+12", "777,00 ₦", "834,80 ₦", "12"),
    ("Sugar hashes code", "###", "750,00 ₦", "900,00 ₦", "50"),
    ("Milo full-width code", "６１５１２３４５００１８５", "3.100,00 ₦", "3.500,00 ₦", "18"),
    ("Bread hashes price", "6151234500123", "########", "1.000,00 ₦", "20"),
    ("Egg hashes quantity", "6151234500215", "3.600,00 ₦", "4.000,00 ₦", "###"),
    ("Ìyá Àlàké tomato paste 70g", "6151234500017", "1.235.167,50 ₦", "1.543.959,38 ₦", "12"),
    ("Soap", "ABC-123", "200,00 ₦", "250,00 ₦", "80"),
]

with open("mangled-items.csv", "w", encoding="utf-8", newline="") as f:
    f.write("sep=;\r\n")
    f.write("Name;Barcode;Cost price;Selling price;Quantity\r\n")
    for row in ROWS:
        f.write(";".join(row) + "\r\n")
