#!/usr/bin/python3
"""Writes items.csv: a 60-item shop list used to make the test PDFs. Its
item_rows() and write_csv() make shop-items.csv too (make_shop_items_csv.py)."""
import random

NAMES = [
    "Evaporated milk 400g", "Semolina 1kg", "Cube sugar 500g", "Instant noodles 70g", "Parboiled rice 50kg",
    "Vegetable oil 1L", "Wheat flour 2kg", "Chocolate drink 500g", "Malted drink 900g", "Black tea 100 bags",
    "Sardine tin", "Mackerel tin", "Seasoning cube 100 pcs", "Chicken stock 8g", "Vegetable oil 3L",
    "Vegetable oil 5L", "Cornflakes 500g", "Oat porridge 1kg", "Cocoa powder 400g", "Powdered milk 380g",
    "Full cream milk 400g", "Milk sachet 16g", "Cola 50cl", "Orange soda 50cl", "Lemon soda 50cl",
    "Malt drink 33cl", "Table water 75cl", "Table water 1.5L", "Yoghurt 1L", "Fruit juice 1L",
    "Blackcurrant 1L", "Toothpaste 140g", "Gel toothpaste 140g", "Antiseptic soap", "Bath soap",
    "Beauty soap", "Washing powder 1kg", "Detergent 900g", "Bleach 1L", "Dish soap 500ml",
    "Toilet cleaner 500ml", "Sanitary pads", "Baby diapers small", "Baby diapers medium", "Petroleum jelly 250ml",
    "Body lotion 400ml", "Mint sweets", "Cream biscuit", "Digestive biscuit", "Semovita 2kg",
    "Local rice 5kg", "Garri white 1 paint", "Brown beans 1 paint", "Yam tuber", "Plantain bunch",
    "Palm oil 5L", "Groundnut oil 5L", "Crayfish 1 cup", "Melon seed 1 cup", "Ogbono 1 cup",
]
CATEGORIES = ["Provisions", "Foodstuff", "Drinks", "Toiletries"]
UNITS = ["piece", "pack", "bag", "tin", "bottle", "carton"]


HEADER = ["Name", "Category", "Barcode", "Cost price", "Selling price", "Quantity", "Unit", "Low stock level"]


def money(kobo):
    naira, k = divmod(kobo, 100)
    return f"{naira:,}" + (f".{k:02d}" if k else "")


def item_rows(names, categories, units, quantities, no_barcode):
    """The header and a row an item name, drawn from the random generator as
    seeded by the caller; the items at which no_barcode(index) holds have none."""
    rows = [HEADER]
    for i, name in enumerate(names):
        cost = random.randint(50, 60000) * 100 + random.choice([0, 0, 0, 50, 25])
        sell = cost + random.randint(10, 5000) * 10
        barcode = "" if no_barcode(i) else str(6150000000000 + random.randint(0, 9999999))
        qty = random.choice(quantities)
        low = random.choice(["", "2", "5", "10"])
        rows.append([name, categories[i % len(categories)], barcode, money(cost), money(sell), qty,
                     units[i % len(units)], low])
    return rows


def write_csv(path, rows):
    """Writes rows as CSV with CRLF line ends, quoting the cells that need it."""
    def field(c):
        return '"' + c.replace('"', '""') + '"' if any(ch in c for ch in ',"') else c

    with open(path, "w", newline="", encoding="utf-8") as f:
        f.write("\r\n".join(",".join(field(c) for c in r) for r in rows) + "\r\n")


if __name__ == "__main__":
    random.seed(9)
    write_csv("items.csv", item_rows(NAMES, CATEGORIES, UNITS, ["1", "2", "12", "24", "3.5", "100", "0.25", "48"],
                                     lambda i: i % 7 == 3))
