#!/usr/bin/python3
"""Writes yoruba-items.csv: a 30-item list of a market shop whose names carry
Yoruba letters with dots below and tone marks (Ọ̀gẹ̀dẹ̀, Ẹ̀wà, Adéwálé), in NFC:
composed where Unicode has the letter (é, ẹ), a letter and combining marks
where it has not (Ọ + U+0300), used to
make the spreadsheet prints of make_calc_print_pdf.py and the cairo table of
make_cairo_yoruba_pdf.py."""
import random
import unicodedata

from make_items_csv import item_rows, write_csv

NAMES = [
    "Ọ̀gẹ̀dẹ̀ chips", "Ẹ̀wà Olóyin 1kg", "Adéwálé Ọ̀gẹ̀dẹ̀ 500g", "Gaàrí Ìjẹ̀bú 2kg", "Ẹ̀wà oníyẹ̀lò",
    "Iyán Ọ̀yọ́ 1kg", "Ata rodo 1 cup", "Epo pupa 5L", "Àmàlà flour", "Ẹ̀fọ́ rírò bunch",
    "Ṣọ̀kọ̀tọ̀ sack", "Ògì yellow 1kg", "Ìrẹsì Ọ̀fadà 5kg", "Ẹja kíká tin", "Àkàrà mix 500g",
    "Ọṣẹ dúdú 200g", "Dòdò plantain", "Ẹ̀gúsí 1 cup", "Òróró oil 3L", "Ẹran ìgbẹ́ 1kg",
    "Ọbẹ̀ ata mix", "Adé cola 50cl", "Ìyọ̀ salt 500g", "Àgbàdo corn 1kg", "Ọ̀bẹ kitchen knife",
    "Sùgà cube 500g", "Tòmátò paste 70g", "Ẹ̀pà groundnut", "Ọ̀lẹ̀lẹ̀ wraps", "Kókó yam 1 tuber",
]
CATEGORIES = ["Oúnjẹ", "Provisions", "Ọjà ilé", "Drinks"]
UNITS = ["piece", "pack", "bag", "tin", "bottle", "carton"]

NAMES = [unicodedata.normalize("NFC", n) for n in NAMES]
CATEGORIES = [unicodedata.normalize("NFC", c) for c in CATEGORIES]

if __name__ == "__main__":
    random.seed(52)
    write_csv("yoruba-items.csv", item_rows(NAMES, CATEGORIES, UNITS,
                                            ["1", "2", "12", "24", "3.5", "100", "0.25", "48"],
                                            lambda i: i % 6 == 4))
