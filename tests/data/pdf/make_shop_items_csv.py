#!/usr/bin/python3
"""Writes shop-items.csv: a 60-item list of a hardware and provisions shop, used
to make the PDFs of make_gropdf_pdf.py and make_cairo_text_pdf.py. Besides plain
names it holds an inch mark (3" nails box), accented letters and a name longer
than its neighbours."""
import random

from make_items_csv import item_rows, write_csv

NAMES = [
    "Golden Penny Spaghetti 500g", '3" nails box', "Peak Milk 400g tin", "Café Olóyin 500g", "Semolina 1kg",
    "Cube sugar 500g", '1/2" pipe 6m', "Instant noodles 70g", "Parboiled rice 50kg", "Vegetable oil 1L",
    "Wheat flour 2kg", "Malted drink 900g", "Black tea 100 bags", "Sardine tin", "Seasoning cube 100 pcs",
    "Padlock 40mm", "Cornflakes 500g", "Oat porridge 1kg", "Cocoa powder 400g", "Powdered milk 380g",
    "Wood glue 250ml", "Milk sachet 16g", "Cola 50cl", "Orange soda 50cl", 'Masking tape 2"',
    "Malt drink 33cl", "Table water 75cl", "Table water 1.5L", "Yoghurt 1L", "Fruit juice 1L",
    "Toothpaste 140g", "Antiseptic soap", "Emulsion paint 4L white", "Washing powder 1kg", "Bleach 1L",
    "Dish soap 500ml", "Toilet cleaner 500ml", "Sanitary pads", "Baby diapers small", "Baby diapers medium",
    "Petroleum jelly 250ml", "Body lotion 400ml", "Mint sweets", "Cream biscuit", "Digestive biscuit",
    "Crème caramel mix", "Local rice 5kg", "Garri white 1 paint", "Brown beans 1 paint", "Yam tuber",
    "Plantain bunch", "Palm oil 5L", "Groundnut oil 5L", "Crayfish 1 cup", "Melon seed 1 cup",
    "Ogbono 1 cup", "Extension cable 4-way", "Light bulb 60W", "Torch with 3 batteries", "Nylon rope 10m",
]
CATEGORIES = ["Provisions", "Hardware", "Drinks", "Toiletries", "Foodstuff"]
UNITS = ["piece", "pack", "bag", "tin", "bottle", "carton", "box"]


random.seed(40)
write_csv("shop-items.csv", item_rows(NAMES, CATEGORIES, UNITS,
                                      ["1", "2", "12", "24", "3.5", "100", "0.25", "48", "1,000"],
                                      lambda i: i % 6 == 4))
