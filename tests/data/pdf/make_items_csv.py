#!/usr/bin/python3
"""Writes items.csv: a 60-item shop list used to make the test PDFs."""
import random

random.seed(9)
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


def money(kobo):
    naira, k = divmod(kobo, 100)
    return f"{naira:,}" + (f".{k:02d}" if k else "")


rows = [["Name", "Category", "Barcode", "Cost price", "Selling price", "Quantity", "Unit", "Low stock level"]]
for i, name in enumerate(NAMES):
    cost = random.randint(50, 60000) * 100 + random.choice([0, 0, 0, 50, 25])
    sell = cost + random.randint(10, 5000) * 10
    barcode = "" if i % 7 == 3 else str(6150000000000 + random.randint(0, 9999999))
    qty = random.choice(["1", "2", "12", "24", "3.5", "100", "0.25", "48"])
    low = random.choice(["", "2", "5", "10"])
    rows.append([name, CATEGORIES[i % 4], barcode, money(cost), money(sell), qty, UNITS[i % 6], low])

with open("items.csv", "w", newline="") as f:
    f.write("\r\n".join(",".join('"' + c + '"' if "," in c else c for c in r) for r in rows) + "\r\n")
