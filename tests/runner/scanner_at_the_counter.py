#!/usr/bin/env python3
"""A barcode scanner at full speed on the real program, through real windows.

Starts tavo on a seeded shop (with barcodes and a delivery for a day of
scanning) under Xvfb, without a window manager, unlocks it through the PIN pad
and opens the sell page by keys. Then, per kind of burst, it types with xdotool
5 ms a key the codes of a sale, each code then Return, as a scanner does:

  variant     Peak, T-shirt (opens the size choice), Milo, Indomie, Bournvita
  serial      Peak, Tecno phone (opens the serial choice), Milo, Indomie, Bournvita
  unit-empty  Coca-Cola (opens the unit choice on an empty cart), Milo,
              Indomie, Bournvita, Peak
  unit-5      Peak, Milo, Indomie, Bournvita, Sugar, then Coca-Cola (the unit
              choice on a 5-line cart), Milo, Indomie, Bournvita, Peak

It answers the choice by keys once it shows (a different size, serial or the
crate each time), sets the first line's quantity to 100 in the quantity dialog
(typed at 5 ms a key), pays by keys (a cash amount typed at 40 ms a key, as a person does, in the
cash field, Tab to "Approve payment", Return, then Tab and Return on the question), and the
next burst begins on the receipt page that follows the sale: its first code is
a scan on that page. Each kind runs RUNS times (20), several in one program run.

Before the first sale it scans on home: a code right after the PIN, then
two codes on each of the first tiles after "Sell items" (one of them eight
digits, as an amount would be). No page there takes codes: the store must
not change and home must still show.

"receive": per run, a fresh program run opens "Add more stock" and a burst
of eight codes is typed at once, then saved by keys; every code must be
stored as a "received" movement. A run that never reached its page fails.

The questions and choices a scan may meet (RUNS each, at least 3; finish
at most 5: each run counts four of the seeded phones),
each run judged by the store and by the question still showing a second
after the scan (its Return answered nothing):

  escape      a line in the cart, Pay clicked, then Escape (closing the pay
              sheet) and a code 5 ms behind in one stream: both lines sold
  tap-choice  the sizes-and-colours item's name typed by a person (150 ms a
              key; on the receipt of the sale before, the next sale opens
              with it in its search), the item clicked, and a code scanned
              while its choice opens: the choice still shows; a size
              picked by keys; both lines sold
  leave       (a fresh program run each) two codes on "Add more stock",
              Alt+Left asks "Leave this delivery?", a code scanned into the
              question; then Stay, Save: all three codes received
  finish      (a fresh program run each) three serials scanned on "Count
              phones", "Finish count" clicked, a fourth serial scanned into
              its question: no phone is stored missing meanwhile; then
              Finish on purpose: all four phones are in stock

Fields that take no code, and the fields of a person's figures (FORM_RUNS
each: half of RUNS, at least 2; a fresh program run each, every form opened
by keys from home):

  expense     "Add expense": a scan of eight digits into its amount stores
              nothing; a person's 2500 then (40 ms a key) is stored as ₦2,500
  shift       "My shift": a scan into the cash counted closes nothing
  payment     "Record payment" on the first debt: a scan into its amount
              stores nothing and the form still shows
  debt        "They took more" on the first debt: a scan into its amount
              stores nothing; a person's 2500 then is the debt stored, ₦2,500
  pay-cash    a line in the cart, Pay: a scan into the cash field stores
              nothing and the sheet still shows; a person's cash then pays the
              sale of that one line
  receive-qty "Add more stock": one code, then its quantity typed by a person
              at 35 or 40 ms a key (150), Save: 150 received
  send        "Send stock": the other shop, then a burst of three codes into
              "Add an item to send", Send: a line for each code
  prices      "Change prices" on an item's page (Items, its name typed, its
              page, Tab to the button): a scan of 12345670 into the cost
              stores nothing and the sheet still shows; a person's cost then
              (40 ms a key) is the cost stored and the one price kept
  adjust      "Adjust stock" on the same page: a scan into the quantity
              stores nothing and the sheet still shows; a person's 12 then
              (40 ms a key) is the one movement stored: 12 pieces removed

One step aside from the fields, as a cashier goes (FORM_RUNS each, a fresh
program run each):

  qty-button  a sale's line, Tab to its quantity button, a scan: no dialog
              opens and the code is a line; then the quantity dialog opened
              and a scan into its field: it still shows, Escape: the code is
              a line after; the sale holds the three codes
  click-scan  "Add more stock": a line's quantity clicked, its text
              selected, a person's 5, the cost clicked and a scan at once:
              5 received, and the scanned code
  keypad-cash the pay sheet's cash typed on the keypad at 35 ms a key (the
              exact total) and keypad Enter: the sheet stays; approved, the
              sale is paid in cash in full
  leave-phone "Add more stock": a phone's code, an IMEI scanned into its
              line's serial, a code from the search, then a code scanned into
              "Leave this delivery?": the phone still has one serial; Stay,
              Save: the phone with that serial and a line for each code
  trade-in    a line in the cart, Pay, "Add trade-in": two IMEIs scanned
              into its serial (the second stands in place of the first),
              then a scan into its value: the dialog stays and the serial is
              the one scanned; a person's 300, the sale approved: the traded
              phone is in stock by the second IMEI, nothing by the other codes
  form-leave  "Add item" for a phone: its name typed, then a code scanned
              into "Leave this item?": no serial is added behind it; Keep
              editing, prices, an IMEI scanned into its serial, Save: the
              phone stored with that one IMEI
  click-save  "Change prices": a person's cost typed over the selected one,
              its keys clumped (8 ms a key, as a loaded machine hands them
              on; every other run six keys, as many as a code has), and Save
              clicked at once: the cost stored is the one typed

How a code arrives (FORM_RUNS each, a fresh program run each):

  tab-expense a scanner set to end with Tab, into "Add expense"'s amount:
              nothing stored, the keyboard still in the amount and nothing
              left there: a person's 2500 then is stored as ₦2,500
  gap-expense the same with Return, the code's first key sent 60 ms ahead
              (as a busy machine hands it on): its digit is taken back
  tab-sell    Sell: two codes each ended by Tab: both lines of the sale
  tab-receive "Add more stock": three codes each ended by Tab: all received
  gap-receive the same with Return and a first key 60 ms ahead
  gap-name    Settings, the business name's dialog (its text selected): a
              scan with a first key 60 ms ahead, then a person's Return:
              the name stored is the one before
  file-path   the import's file dialog: a file's path typed at 60 ms a key
              while its suggestions show, Return: the dialog takes the file,
              no key refused as a scan

A scanner set to end its codes with CR+LF (Return, Return), and a code's
head stretched by a busy machine (FORM_RUNS each, a fresh program run each):

  crlf-sell   Sell: the T-shirt, the Tecno and the Coca-Cola, each with
              CR+LF: the size, serial and unit choices still show a second
              later; S Blue picked, the serial choice closed, the crate
              picked: the sale holds those two lines
  crlf-return the latest sale's return dialog (its quantity selected): a
              scan with CR+LF stores no refund and no stock movement, and
              the dialog still shows
  crlf-shift  "My shift" with a person's 21700 typed, a scan with CR+LF:
              the shift is not closed
  crlf-expense "Add expense" with a person's 2500 typed, a scan with CR+LF:
              nothing stored; the person's Return then stores ₦2,500
  stretched-sell Sell: two codes whose first 3 to 8 gaps came 60-138 ms
              apart: both lines of the sale
  stretched-expense "Add expense": such a code stores nothing and leaves
              nothing, so a person's 500 then is stored as ₦500
  left-expense "Add expense": a scan whose first key came 300 ms ahead, that
              key left marked; Home or Left, then a person's 500 at 80 ms a
              key goes over it: ₦500 stored
  customer-name the pay sheet's "Customer for credit": the total on credit,
              a customer's name typed at 40 or 150 ms a key and Return: no
              key taken as a scan, and the sale is that customer's
  pin-scan    the PIN pad: a scan whose first key came 60-90 ms ahead is
              refused whole; the owner's PIN then opens home

The kinds run in this order: the bursts, escape and tap-choice in one
program run, then receive, leave, finish and the fields.

Every page is known by its own sign (its back arrow, its search's focus
frame) before a key is typed on it: home's layout moves while its figures
load, so no pixel of home stands for "another page".

The program runs with TAVO_KEY_LOG: its key stream writes each key's X
server time. A receive or leave run whose sender (xdotool, on a busy
machine) paused inside a code as no scanner does, where every code that came
as a scanner's was taken, is reported as "not a scan" rather than lost or
passed; most runs must be scans. So is a run of the kinds that send a code's
first key ahead (gap-*, tab-expense) where the first key came more than
TAKE_BACK_MS before the rest and the run was not as it should be.

What counts is what the store holds: every sale's lines (SQLite) are compared
with the codes typed. It prints, per kind, the runs and codes lost, and exits 1
when any code was lost or any run did not end in its sale.

    scanner_at_the_counter.py TAVO SEED_SHOP [KIND...]  (the kinds above; all when none named)
    TAVO_SCAN_RUNS=20 (runs per kind; half as many per field kind, at least 2), TAVO_SCAN_BOUND=20 (seconds a sign may take),
    TAVO_SCAN_SHOTS=folder (pictures of the screen at each step, to look at, and
    the program's output of each program run),
    TAVO_SCAN_APPROVE_KEYS="Tab Return" (the keys that answer the money question).
"""
import os
import shutil
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

CODES = {
    "peak": "6151000000012",
    "milo": "6151000000029",
    "indomie": "6151000000036",
    "bournvita": "6151000000043",
    "coke": "6151000000050",
    "sugar": "6151000000067",
    "tshirt": "6151000000074",
    "tecno": "6151000000081",
}
NAMES = {
    "peak": "Peak Milk Tin",
    "milo": "Milo 400g",
    "indomie": "Indomie Chicken",
    "bournvita": "Bournvita 500g",
    "coke": "Coca-Cola 50cl",
    "sugar": "Dangote Sugar 500g",
    "tshirt": "T-Shirt (",
    "tecno": "Tecno Spark 10 Pro 256GB Starry Black (",
}
# The codes of each kind of burst, in the order typed; the item that opens a choice.
BURSTS = {
    "variant": (["peak", "tshirt", "milo", "indomie", "bournvita"], "tshirt"),
    "serial": (["peak", "tecno", "milo", "indomie", "bournvita"], "tecno"),
    "unit-empty": (["coke", "milo", "indomie", "bournvita", "peak"], "coke"),
    "unit-5": (["peak", "milo", "indomie", "bournvita", "sugar", "coke", "milo", "indomie", "bournvita", "peak"],
               "coke"),
}
FIRST_QTY = 100  # the first line's quantity, typed in the quantity dialog
HOME_TILES = 3  # home's tiles after "Sell items" that a scan is typed on
# A delivery scanned on "Add items": eight codes in one burst.
RECEIVE = ["peak", "milo", "indomie", "bournvita", "sugar", "peak", "milo", "coke"]

RUNS = int(os.environ.get("TAVO_SCAN_RUNS", "20"))
BOUND = float(os.environ.get("TAVO_SCAN_BOUND", "20"))
SHOTS = os.environ.get("TAVO_SCAN_SHOTS", "")
PRIMARY = (61, 59, 243)  # the theme's primary colour: a focused field's frame
APPROVE_KEYS = os.environ.get("TAVO_SCAN_APPROVE_KEYS", "Tab Return").split()


class Failed(Exception):
    """A sign did not show within the bound: the run is lost."""


class NotAScan(Exception):
    """The sender paused inside a code as no scanner does (the X server's key
    times show a person's gap there): the program rightly took it as typed.
    Every code that came as a scanner's was taken. The run proves nothing."""


# The judge, where codes are taken: a code's first gap at most CODE_GAP_MS,
# its later ones at most STALL_MS. A scanner's own gaps are 1-20 ms. (The
# places, as the key log writes them: 0 typing, 1 code, 2 amount, 3 never,
# 4 question.)
CODE_GAP_MS = 50
STALL_MS = 500
# A scan's first keys may come up to TAKE_BACK_MS apart (a busy machine held
# them); the stream takes back from the field what they typed.
TAKE_BACK_MS = 150


def key_log(program):
    """What the program's key stream saw this program run (TAVO_KEY_LOG): the
    presses at its window (X server time, key, place judged for) and what
    became of them (a code delivered or refused, keys let go as typed)."""
    presses, outcomes = [], []
    with open(program.log, errors="replace") as f:
        for line in f:
            parts = line.rstrip("\n").split(" ", 4)
            if len(parts) < 5 or parts[0] != "keylog":
                continue
            what, at, place, text = parts[1], int(parts[2]), int(parts[3]), parts[4]
            if what.startswith("press"):
                presses.append((at, text, place))
            else:
                outcomes.append((what, text))
    return presses, outcomes


def arrivals(program, codes, ending="RET"):
    """Per code typed, in order: the gaps between its keys and its Return as
    the X server stamped them, whether that is a scanner's burst by the judge's
    rule, and whether the stream delivered it as a code."""
    presses, outcomes = key_log(program)
    delivered = [text for what, text in outcomes if what == "code"]
    out = []
    i = 0
    for code in codes:
        keys = list(code) + [ending]
        j = i
        while j + len(keys) <= len(presses) and [p[1] for p in presses[j:j + len(keys)]] != keys:
            j += 1
        if j + len(keys) > len(presses):
            out.append({"code": code, "seen": False, "scan": True, "gaps": [], "places": set()})
            continue
        times = [p[0] for p in presses[j:j + len(keys)]]
        gaps = [b - a for a, b in zip(times, times[1:])]
        # On a button or a question (places 3, 4) a burst is held from its
        # first key: only a stall cuts it there.
        first_gap_ok = presses[j][2] in (3, 4) or gaps[0] <= TAKE_BACK_MS
        out.append({"code": code, "seen": True, "gaps": gaps, "places": {p[2] for p in presses[j:j + len(keys)]},
                    "scan": first_gap_ok and max(gaps) <= STALL_MS})
        i = j + len(keys)
    # A code typed twice is delivered twice: a code delivered fewer times than
    # typed is lost where its keys came with a person's gap, if they did.
    for code in set(codes):
        sends = sorted((e for e in out if e["code"] == code), key=lambda e: e["scan"])
        missing = codes.count(code) - delivered.count(code)
        for n, entry in enumerate(sends):
            entry["delivered"] = n >= missing
    return out, outcomes


def describe(entries, outcomes):
    parts = []
    for e in entries:
        if not e["seen"]:
            parts.append("%s: its keys not seen whole at the window" % e["code"])
            continue
        parts.append("%s: %s, %s, gaps max %d first %d ms, places %s" % (
            e["code"], "delivered" if e["delivered"] else "NOT delivered",
            "a scanner's burst" if e["scan"] else "a person's gap", max(e["gaps"]), e["gaps"][0],
            sorted(e["places"])))
    other = [o for o in outcomes if o[0] != "code"]
    if other:
        parts.append("also: %s" % other)
    return "; ".join(parts)


def judge_arrivals(program, codes, tag, ending="RET"):
    """After a burst: when the sender paused inside a code as a person does
    and every code that came as a scanner's was delivered, the run is no
    scan (NotAScan); a code that came as a scanner's and was not delivered
    is a loss, counted by the store as any other. Returns the description."""
    entries, outcomes = arrivals(program, codes, ending)
    text = describe(entries, outcomes)
    if any(not e["scan"] for e in entries) and all(e["delivered"] for e in entries if e["scan"]):
        raise NotAScan("%s: %s" % (tag, text))
    return text


def xdo(*args, capture=False):
    result = subprocess.run(["xdotool", *[str(a) for a in args]], check=True, text=True,
                            stdout=subprocess.PIPE if capture else None)
    return result.stdout if capture else None


def type_fast(text):
    """Types `text` as a scanner does: 5 ms a key, each newline a Return (as
    key names: xdotool's "type" leaves a newline out)."""
    names = ["Return" if c == "\n" else c for c in text]
    xdo("key", "--delay", "5", *names)


def type_scan(code, end="Return", first_gap_ms=0):
    """A scanner's code, 5 ms a key, then `end` (Return or Tab); with
    `first_gap_ms`, its first key that much before the rest, as a busy
    machine hands it on: one xdotool run, so that a second program's start on
    a loaded machine does not stretch the gap past what it is meant to be."""
    if first_gap_ms:
        xdo("key", code[0], "sleep", "%.3f" % (first_gap_ms / 1000), "key", "--delay", "5", *code[1:], end)
    else:
        xdo("key", "--delay", "5", *code, end)


def type_scan_as(code, ends=("Return",), head_gaps_ms=()):
    """A scanner's code, 5 ms a key, then its ending keys `ends` at the same
    pace (a scanner set to CR+LF sends Return twice); with `head_gaps_ms`,
    the gaps before its second, third... keys stretched as a busy machine
    hands them on. One xdotool run, as type_scan."""
    args = []
    for i, gap in enumerate(head_gaps_ms):
        args += ["key", code[i], "sleep", "%.3f" % (gap / 1000)]
    args += ["key", "--delay", "5", *code[len(head_gaps_ms):], *ends]
    xdo(*args)


def head_gaps(program, codes, count, ending="RET"):
    """The first `count` gaps of each code as the X server stamped them (ms)."""
    entries, _ = arrivals(program, codes, ending)
    return [e["gaps"][:count] for e in entries if e["seen"]]


def first_gaps(program, codes, ending="RET"):
    """The first gap of each code as the X server stamped it (ms)."""
    entries, _ = arrivals(program, codes, ending)
    return [e["gaps"][0] for e in entries if e["seen"]]


def type_cash(amount):
    """A cash amount typed as a cashier does, 40 ms a key, then Return (a
    scanner's burst of six digits or more into it is refused)."""
    xdo("key", "--delay", "40", *amount, "Return")


def press(*names, delay=12):
    """Keys as a person presses them (a quick one: Tab, Down and Return are
    never part of a code, whatever their speed)."""
    xdo("key", "--delay", delay, *names)


class Screen:
    """The pixels of the Xvfb screen (its XWD file) in the window's coordinates."""

    def __init__(self, path):
        self.path = path
        self.origin = (10, 10)

    def pixel(self, x, y):
        with open(self.path, "rb") as f:
            head = f.read(100)
            fields = struct.unpack(">25I", head)
            header_size, byte_order, bytes_per_line, colours = fields[0], fields[7], fields[12], fields[19]
            f.seek(header_size + colours * 12 + (y + self.origin[1]) * bytes_per_line + (x + self.origin[0]) * 4)
            b = f.read(4)
        return (b[2], b[1], b[0]) if byte_order == 0 else (b[1], b[2], b[3])

    def digest(self):
        """The cart's pixels (the right half of the window, away from the
        search field's blinking cursor), to tell whether anything still changes."""
        with open(self.path, "rb") as f:
            data = f.read()
        fields = struct.unpack(">25I", data[:100])
        header_size, bytes_per_line, colours = fields[0], fields[12], fields[19]
        start = header_size + colours * 12
        x0 = (self.origin[0] + 645) * 4
        x1 = (self.origin[0] + 1280) * 4
        return hash(b"".join(data[start + (y + self.origin[1]) * bytes_per_line + x0:
                                  start + (y + self.origin[1]) * bytes_per_line + x1] for y in range(60, 720)))

    def layers(self):
        """How many scrims cover the window (a sheet, a question over it),
        read from the top left corner of the page bar, which is white."""
        red = self.pixel(4, 4)[0]
        return 0 if red > 235 else 1 if red > 120 else 2


class Program:
    def __init__(self, tavo, work, display_fb):
        self.tavo = tavo
        self.work = work
        self.screen = Screen(display_fb)
        self.proc = None
        self.win = None
        self.log = os.path.join(work, "tavo.log")
        self.logs = 0  # program runs whose output was kept
        self.db = None
        self.home_scans = None  # (scans, scans that acted) once scanned on home; None: not asked

    def windows(self):
        """The program's mapped windows: more than one while a dialog is a window of its own."""
        try:
            out = xdo("search", "--onlyvisible", "--pid", self.proc.pid, capture=True)
        except subprocess.CalledProcessError:
            return 0
        return len([line for line in out.split() if line.strip()])

    def questions_at_least(self, n):
        """Whether `n` questions, choices or sheets show: scrims in the window,
        or windows of their own (a dialog that is a window)."""
        layers = self.screen.layers()
        return layers >= n or layers + max(0, self.windows() - 1) >= n

    def no_question(self):
        return self.screen.layers() == 0 and self.windows() <= 1

    def wait(self, what, test, bound=None):
        end = time.monotonic() + (bound or BOUND)
        while time.monotonic() < end:
            if self.proc.poll() is not None:
                raise Failed("the program ended while waiting for " + what)
            try:
                if test():
                    return
            except (OSError, struct.error, subprocess.CalledProcessError):
                pass
            time.sleep(0.02)
        self.shot("no-" + what.replace(" ", "-"))
        raise Failed(what + " did not show")

    def settled(self, what):
        """Waits until no question shows and the window has stopped changing
        (the codes held behind a choice are in the cart), as a person looks
        before the next key."""
        last = [None, 0]

        def still():
            if not self.no_question():
                last[1] = 0
                return False
            now = self.screen.digest()
            last[1] = last[1] + 1 if now == last[0] else 0
            last[0] = now
            return last[1] >= 10

        self.wait(what, still)

    def shot(self, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            subprocess.run([sys.executable, os.path.join(HERE, "..", "..", "scripts", "xwd_to_png.py"),
                            self.screen.path, os.path.join(SHOTS, name + ".png"), str(self.screen.origin[0]),
                            str(self.screen.origin[1]), "1280", "720"], check=False)

    def start(self, page="sell", on_pin_pad=None):
        with open(self.log, "w") as log:
            self.proc = subprocess.Popen([self.tavo], stdout=log, stderr=subprocess.STDOUT)
        out = subprocess.run(["timeout", str(BOUND * 3), "xdotool", "search", "--sync", "--onlyvisible", "--name",
                              "^Tavo$"], text=True, stdout=subprocess.PIPE).stdout.split()
        if not out:
            raise Failed("no window")
        self.win = out[0]
        geometry = dict(line.split("=", 1) for line in
                        xdo("getwindowgeometry", "--shell", self.win, capture=True).split())
        self.screen.origin = (int(geometry["X"]), int(geometry["Y"]))
        # The lock screen: the owner's chip, then the PIN pad, then home.
        self.wait("the lock screen", lambda: self.screen.pixel(505, 409) == (255, 255, 255), BOUND * 3)
        xdo("windowfocus", "--sync", self.win)
        xdo("mousemove", "--window", self.win, 543, 409, "click", 1)
        self.wait("the PIN pad", lambda: self.screen.pixel(620, 600) == (255, 255, 255))
        if on_pin_pad:
            on_pin_pad()
        xdo("type", "--delay", 60, "1234")
        if self.home_scans is not None:
            # A scan right after the PIN, while home opens: no page there
            # takes codes, so nothing may happen but a message.
            # (The PIN's last key a moment before: keys on a button are held
            # up to half a second while they may be a code's.)
            time.sleep(0.8)
            type_fast(CODES["peak"] + "\n")
        self.wait("the home screen", lambda: self.screen.pixel(640, 10) == (255, 255, 255))
        self.shot("home")
        if self.home_scans is not None:
            self.scan_on_home()
        # "Sell items" has the keyboard on home (a fresh program run always
        # starts there). The first burst follows as soon as the page shows:
        # a scan right after the Enter.
        if page == "home":
            return
        if page == "receive":
            # "Add items", then "Add more stock" in its sheet: the sheet's
            # first choice has the keyboard as soon as it shows.
            press("Tab", "Return")
            self.wait("the add items sheet", lambda: self.questions_at_least(1))
            press("Down", "Return")
        elif page == "phones":
            # "Items" (the first row under the six tiles), its menu, then
            # "Count phones", the menu's fourth entry. The menu opens under
            # its button with its first entry highlighted.
            press(*(["Tab"] * 6), "Return")
            self.wait("the items page", lambda: self.page_shows("items"))
            self.click(1246, 30)
            self.wait("the items menu", lambda: self.screen.pixel(1090, 67) == PRIMARY)
            press("Down", "Down", "Down", "Return")
        else:
            press("Return")
        # The page shows, and its search has the keyboard: nothing is typed
        # before. (Home's layout moves while its figures load: no pixel of
        # home may stand for "not home".)
        self.wait("the %s page" % page, lambda: self.page_shows(page))
        self.shot("sell")

    def click(self, x, y):
        xdo("mousemove", "--window", self.win, x, y, "click", 1)

    def page_shows(self, page):
        """Whether `page` shows with its search focused: the page bar's back
        arrow, and the focus frame of its search field where it stands."""
        arrow = all(self.screen.pixel(x, 30)[0] < 60 for x in (24, 30, 36))
        if page == "items":  # its menu button (no field has the keyboard)
            return arrow and self.screen.pixel(1246, 30)[0] < 60 and self.no_question()
        field = {"sell": (16, 95), "receive": (640, 92), "phones": (640, 172)}[page]
        return arrow and self.screen.pixel(*field) == PRIMARY and self.no_question()

    def scan_on_home(self):
        """Scans on home with each of the first tiles focused; then the
        keyboard goes back to "Sell items". What the store holds must not
        change, and home must still show."""
        before = footprint(self.db)
        scans = 1
        # The scan typed while home opened may have ended just now: a person's
        # first Tab comes a moment after it (within 150 ms it is the scan's).
        time.sleep(0.3)
        for tabs in range(1, HOME_TILES + 1):
            press("Tab")
            type_fast(CODES["milo"] + "\n" + "96385074\n")
            # A person's Tab comes a moment after: a Tab right behind a
            # scan's Return (within 150 ms) is the scanner's own ending.
            time.sleep(0.3)
            scans += 2
        time.sleep(1)
        self.shot("home-scanned")
        home_shows = self.screen.pixel(640, 10) == (255, 255, 255) and self.no_question()
        acted = 0 if home_shows and footprint(self.db) == before else scans
        self.home_scans = (scans, acted)
        press(*(["shift+Tab"] * HOME_TILES))

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc = None
        if SHOTS and os.path.exists(self.log):
            os.makedirs(SHOTS, exist_ok=True)
            self.logs += 1
            shutil.copy(self.log, os.path.join(SHOTS, "tavo-%d.log" % self.logs))


def footprint(db):
    """The rows of the tables a scan could act on: sales, expenses, stock."""
    con = sqlite3.connect("file:" + db + "?mode=ro", uri=True, timeout=10)
    try:
        return [con.execute("SELECT COUNT(*) FROM " + table).fetchone()[0]
                for table in ("sales", "sale_lines", "payments", "expenses", "stock_movements", "stock_counts")]
    finally:
        con.close()


def received(db):
    """The names of the items of every "received" movement, in the order stored."""
    con = sqlite3.connect("file:" + db + "?mode=ro", uri=True, timeout=10)
    try:
        return [row[0] for row in con.execute(
            "SELECT p.name FROM stock_movements m JOIN products p ON p.id = m.product_id "
            "WHERE m.type = 'received' ORDER BY m.rowid")]
    finally:
        con.close()


def run_receive(program, db, run):
    """One delivery: a burst of RECEIVE codes on "Add items", then Save.
    Returns the codes lost (not stored as received, or stored in their stead)."""
    program.stop()
    program.start("receive")
    before = len(received(db))
    type_fast("".join(CODES[c] + "\n" for c in RECEIVE))
    program.settled("the lines of delivery %d" % run)
    program.shot("receive-%02d" % run)
    keys = judge_arrivals(program, [CODES[c] for c in RECEIVE], "receive run %d" % (run + 1))
    n, stored = save_delivery(program, db, before, RECEIVE, "delivery %d" % run)
    return n, (stored if not n else "%s (keys: %s)" % (stored, keys))


def save_delivery(program, db, before, codes, tag):
    """Saves the delivery on "Add more stock" by keys: past each line's
    quantity, unit, cost and remove, and the supplier. Returns the codes lost
    (not stored as received, or stored in their stead), and what was stored."""
    press(*(["Tab"] * (4 * len(codes) + 2)))
    program.shot(tag.replace(" ", "-") + "-save")
    press("Return")
    program.wait("the %s stored" % tag, lambda: len(received(db)) > before)
    time.sleep(0.5)
    stored = received(db)[before:]
    lost = 0
    remaining = list(stored)
    for code in codes:
        match = next((name for name in remaining if name.startswith(NAMES[code])), None)
        if match is None:
            lost += 1
        else:
            remaining.remove(match)
    return lost + len(remaining), stored


def one_value(db, query):
    """The one value `query` reads from the store."""
    con = sqlite3.connect("file:" + db + "?mode=ro", uri=True, timeout=10)
    try:
        return con.execute(query).fetchone()[0]
    finally:
        con.close()


def sale_count(db):
    return one_value(db, "SELECT COUNT(*) FROM sales WHERE deleted = 0")


def sales(db, skip=0):
    """The lines of each sale stored, after the first `skip` sales."""
    con = sqlite3.connect("file:" + db + "?mode=ro", uri=True, timeout=10)
    try:
        # In the order stored (the seeded month's clock runs apart from today's).
        rows = con.execute("SELECT id FROM sales WHERE deleted = 0 ORDER BY rowid LIMIT -1 OFFSET ?",
                           (skip,)).fetchall()
        out = []
        for (sale_id,) in rows:
            lines = con.execute("SELECT product_name, qty_milli, unit_name FROM sale_lines WHERE sale_id = ? "
                                "AND deleted = 0 ORDER BY rowid", (sale_id,)).fetchall()
            out.append(lines)
        return out
    finally:
        con.close()


def cash_paid(db, skip=0):
    """Per sale stored after the first `skip`: whether it was paid in cash, in full."""
    con = sqlite3.connect("file:" + db + "?mode=ro", uri=True, timeout=10)
    try:
        rows = con.execute("SELECT id, total_kobo FROM sales WHERE deleted = 0 ORDER BY rowid LIMIT -1 OFFSET ?",
                           (skip,)).fetchall()
        out = []
        for sale_id, total in rows:
            paid = con.execute("SELECT COALESCE(SUM(amount_kobo), 0) FROM payments WHERE sale_id = ? AND "
                               "deleted = 0 AND method = 'cash'", (sale_id,)).fetchone()[0]
            out.append(paid == total)
        return out
    finally:
        con.close()


def expected_lines(kind, unit):
    """The lines a run's sale must hold: (name or its start, quantity in thousandths, unit)."""
    codes, _ = BURSTS[kind]
    lines = []
    for code in codes:
        line_unit = unit if code == "coke" else "piece"
        for line in lines:
            if line[0] == code and code not in ("tshirt", "tecno"):
                line[1] += 1000
                break
        else:
            lines.append([code, 1000, line_unit])
    lines[0][1] = FIRST_QTY * 1000
    return lines


def codes_lost(codes, expected, stored):
    """The codes of a run that did not land as typed: missing or wrong units,
    lines missing, lines that no code made."""
    lost = 0
    remaining = list(stored)
    for code, qty, unit in expected:
        match = None
        for row in remaining:
            if row[0].startswith(NAMES[code]) and row[2] == unit:
                match = row
                break
        typed = codes.count(code)
        if match is None:
            lost += typed
            continue
        remaining.remove(match)
        if code == expected[0][0]:
            lost += 0 if match[1] == qty else 1
        else:
            lost += max(0, typed - match[1] // 1000) + (1 if match[1] // 1000 > typed else 0)
    return lost + len(remaining)


def tabs_to_pay(expected):
    # The search, the say-the-sale button, the item list, each line's buttons
    # (a serial line: its menu only; others: minus, quantity, plus, menu), Pay.
    return 2 + sum(1 if code == "tecno" else 4 for code, _, _ in expected) + 1


def run_once(program, db, kind, run):
    """One sale by a burst of `kind`. Returns the unit chosen for the crate item."""
    codes, chooser = BURSTS[kind]
    count = sale_count(db)
    unit = "crate"
    tag = "%s-%02d" % (kind, run)
    type_fast("".join(CODES[c] + "\n" for c in codes))
    # The choice shows: answered as a person does, once it is there.
    program.wait("the choice of " + tag, lambda: program.questions_at_least(1))
    program.shot(tag + "-choice")
    # A person reads the choice before answering: a Return within 150 ms of
    # the scanner's last one would be the scanner's own (CR+LF).
    time.sleep(0.3)
    if chooser == "coke":
        press("Tab", "Return")  # the second row: crate
    else:
        press(*(["Down"] * (run % 5)), "Return")
    program.settled("the end of the choice of " + tag)
    expected = expected_lines(kind, unit)
    # The first line's quantity: its quantity button, then 100 typed fast.
    press("Tab", "Tab", "Tab", "Tab", "space")
    program.wait("the quantity of " + tag, lambda: program.questions_at_least(1))
    type_fast("%d\n" % FIRST_QTY)
    program.settled("the end of the quantity of " + tag)
    program.shot(tag + "-cart")
    # Pay by keys: the cash received typed by a person, then Approve.
    press(*(["Tab"] * tabs_to_pay(expected)), "space")
    program.wait("the payment sheet of " + tag, lambda: program.questions_at_least(1))
    type_cash("500000")
    press(*(["Tab"] * 6), "Return")
    program.wait("the money question of " + tag, lambda: program.questions_at_least(2))
    program.shot(tag + "-question")
    press(*APPROVE_KEYS)
    program.wait("the sale of " + tag, lambda: sale_count(db) > count)
    return expected


# The cases where a scan meets a question or a choice: each run's sale or
# delivery is judged by the store, and the question must still show after
# the scan (nothing answered by the scanner's Return).
QUESTION_KINDS = ("escape", "tap-choice", "leave", "finish")
QUESTION_RUNS = max(3, RUNS)
FINISH_RUNS = min(5, QUESTION_RUNS)  # each run counts four of the seeded phones
PAY = (1207, 682)  # the sell page's Pay button
FIRST_ROW = (300, 160)  # the sell page's first item in its list


def approve(program, db, tag, count):
    """Tab to "Approve payment", Return, the money question answered by keys: the sale is stored."""
    press(*(["Tab"] * 6), "Return")
    program.wait("the money question of " + tag, lambda: program.questions_at_least(2))
    press(*APPROVE_KEYS)
    program.wait("the sale of " + tag, lambda: sale_count(db) > count)


def pay_by_click(program, db, tag, count):
    """Pay is clicked, the cash typed by a person, Approve by keys."""
    program.click(*PAY)
    program.wait("the payment sheet of " + tag, lambda: program.questions_at_least(1))
    type_cash("500000")
    approve(program, db, tag, count)


def still_asked(program, tag):
    """The question still shows a second after the scan: its Return answered nothing."""
    time.sleep(1.0)
    program.shot(tag + "-scanned")
    if not program.questions_at_least(1):
        raise Failed("the scan answered the question of " + tag)


def run_escape(program, db, run):
    """Escape closes the pay sheet and a scan follows 5 ms behind, in one
    stream: the whole code is in the sale."""
    tag = "escape-%02d" % run
    count = sale_count(db)
    type_fast(CODES["peak"] + "\n")
    program.settled("the first line of " + tag)
    program.click(*PAY)
    program.wait("the payment sheet of " + tag, lambda: program.questions_at_least(1))
    xdo("key", "--delay", "5", "Escape", *CODES["milo"], "Return")
    program.settled("the end of " + tag)
    program.shot(tag)
    pay_by_click(program, db, tag, count)
    return ["peak", "milo"], [["peak", 1000, "piece"], ["milo", 1000, "piece"]]


def run_tap_choice(program, db, run):
    """The sizes-and-colours item is tapped in the list and a code scanned
    while its choice opens: the scanner's Return picks no size, and the code
    is in the sale once the cashier has picked one."""
    tag = "tap-choice-%02d" % run
    count = sale_count(db)
    # A person types the item's name (on the receipt: the next sale opens
    # with it in its search), and looks.
    xdo("type", "--delay", "150", "T-Sh")
    time.sleep(0.7)
    program.wait("the sell page of " + tag, lambda: program.page_shows("sell"))
    program.settled("the list of " + tag)
    program.click(*FIRST_ROW)
    type_fast(CODES["milo"] + "\n")
    program.wait("the choice of " + tag, lambda: program.questions_at_least(1))
    still_asked(program, tag)
    press(*(["Down"] * (run % 5)), "Return")
    program.settled("the end of " + tag)
    program.shot(tag)
    pay_by_click(program, db, tag, count)
    return ["tshirt", "milo"], [["tshirt", 1000, "piece"], ["milo", 1000, "piece"]]


def run_leave(program, db, run):
    """Two codes on "Add more stock", Alt+Left asks "Leave this delivery?",
    and a code is scanned into the question: it answers nothing, and the
    code is received with the others."""
    tag = "leave-%02d" % run
    program.stop()
    program.start("receive")
    before = len(received(db))
    type_fast(CODES["peak"] + "\n" + CODES["milo"] + "\n")
    program.settled("the lines of " + tag)
    press("alt+Left")
    program.wait("the leave question of " + tag, lambda: program.questions_at_least(1))
    type_fast(CODES["indomie"] + "\n")
    still_asked(program, tag)
    press("Escape")  # Stay: the answer that loses nothing
    program.settled("the end of " + tag)
    program.shot(tag)
    codes = ["peak", "milo", "indomie"]
    keys = judge_arrivals(program, [CODES[c] for c in codes], "leave run %d" % (run + 1))
    n, stored = save_delivery(program, db, before, codes, "delivery of " + tag)
    return n, (stored if not n else "%s (keys: %s)" % (stored, keys))


def phones(db):
    """Every phone the count covers, in the order stored, with its status."""
    con = sqlite3.connect("file:" + db + "?mode=ro", uri=True, timeout=10)
    try:
        return con.execute("SELECT serial, status FROM serial_items WHERE deleted = 0 AND status IN "
                           "('in_stock', 'returned', 'missing') ORDER BY created_at, rowid").fetchall()
    finally:
        con.close()


def run_finish(program, db, run):
    """Three serials scanned on "Count phones", "Finish count" clicked, and a
    fourth serial scanned into its "Finish?": nothing is stored while the
    question shows. Then Finish on purpose: all four are counted (in stock),
    none missing. Each run counts four other phones, missing since the run
    before."""
    tag = "finish-%02d" % run
    program.stop()
    program.start("phones")
    serials = [serial for serial, _ in phones(db)][4 * run:4 * run + 4]
    type_fast("".join(serial + "\n" for serial in serials[:3]))
    program.settled("the serials of " + tag)
    before = phones(db)
    program.click(640, 295)  # "Finish count"
    program.wait("the finish question of " + tag, lambda: program.questions_at_least(1))
    type_fast(serials[3] + "\n")
    still_asked(program, tag)
    if phones(db) != before:
        raise Failed("the scan answered Finish")
    press("Tab", "Return")  # Finish, on purpose
    program.wait("the count of " + tag, lambda: program.screen.pixel(640, 172) != PRIMARY and
                 program.no_question())
    # The count is written after the page has moved on; on a loaded machine
    # that can take a while, so wait for the serials (a count that never
    # comes still fails, with the serials it left out).
    def counted():
        status = dict(phones(db))
        return [serial for serial in serials if status.get(serial) != "in_stock"]
    try:
        program.wait("the serials counted in " + tag, lambda: not counted())
    except Failed:
        pass
    program.shot(tag)
    lost = counted()
    return len(lost), lost


# Scans into fields that take no code: each form opened by keys from home (a
# fresh program run each), a scan of eight digits at 5 ms a key and its Return
# typed into the field that has the keyboard. Nothing may be stored; where a
# person's amount follows (typed at 40 ms a key), the store holds exactly that
# amount: the scan left nothing in the field.
SHOP_TABLES = ("expenses", "shifts", "payments", "debt_entries", "products", "product_variants", "unit_conversions",
               "price_history", "location_prices", "stock_movements", "serial_items", "sales", "sale_lines",
               "transfers", "transfer_lines", "activity_log")
FORM_SCAN = "96385074"


def shop_rows(db):
    """Every row of the tables a stray amount could change."""
    con = sqlite3.connect("file:" + db + "?mode=ro", uri=True, timeout=10)
    try:
        return {table: sorted(map(repr, con.execute("SELECT * FROM " + table))) for table in SHOP_TABLES}
    finally:
        con.close()


def changed_tables(before, after):
    return [table for table in SHOP_TABLES if before[table] != after[table]]


def field_focused(program, x, y):
    """The page bar's back arrow and the focus frame of the field at (x, y)."""
    arrow = all(program.screen.pixel(ax, 30)[0] < 60 for ax in (24, 30, 36))
    return arrow and program.screen.pixel(x, y) == PRIMARY


def scan_refused(program, db, tag, code=FORM_SCAN):
    """A scan into the focused field: a second later nothing stored."""
    before = shop_rows(db)
    type_fast(code + "\n")
    time.sleep(1.0)
    program.shot(tag + "-scanned")
    return changed_tables(before, shop_rows(db))


def expenses(db):
    con = sqlite3.connect("file:" + db + "?mode=ro", uri=True, timeout=10)
    try:
        return [row[0] for row in con.execute("SELECT amount_kobo FROM expenses WHERE deleted = 0 ORDER BY rowid")]
    finally:
        con.close()


def run_form_expense(program, db, run):
    """"Add expense" (home's third tile): its amount has the keyboard."""
    tag = "expense-%02d" % run
    program.stop()
    program.start("home")
    press("Tab", "Tab", "Return")
    program.wait("the expense form of " + tag, lambda: field_focused(program, 277, 180))
    count = len(expenses(db))
    changed = scan_refused(program, db, tag)
    if changed:
        return 1, "stored in " + ", ".join(changed)
    # A person's amount now: stored exactly as typed, nothing of the scan with it.
    xdo("key", "--delay", "40", "2", "5", "0", "0", "Return")
    program.wait("the expense of " + tag, lambda: len(expenses(db)) > count)
    stored = expenses(db)[count:]
    return (0 if stored == [250000] else 1), "expenses stored %s" % stored


def run_form_shift(program, db, run):
    """"My shift" (home's row after transfers): its count has the keyboard."""
    tag = "shift-%02d" % run
    program.stop()
    program.start("home")
    press(*(["Tab"] * 12), "Return")
    program.wait("the shift page of " + tag, lambda: field_focused(program, 277, 436))
    changed = scan_refused(program, db, tag)
    return (1 if changed else 0), ("stored in " + ", ".join(changed)) if changed else "nothing stored"


def run_form_cash(program, db, run):
    """The pay sheet's cash field with a line in the cart: the scan pays
    nothing and adds nothing; the person's amount then pays the sale."""
    tag = "cash-%02d" % run
    program.stop()
    program.start()
    count = sale_count(db)
    type_fast(CODES["peak"] + "\n")
    program.settled("the line of " + tag)
    program.click(*PAY)
    program.wait("the payment sheet of " + tag, lambda: program.questions_at_least(1))
    time.sleep(0.5)
    changed = scan_refused(program, db, tag)
    if changed:
        return 1, "stored in " + ", ".join(changed)
    if not program.questions_at_least(1):
        return 1, "the scan closed the pay sheet"
    type_cash("500000")
    approve(program, db, tag, count)
    time.sleep(0.5)
    stored = sales(db, count)
    paid = cash_paid(db, count)
    lines_ok = stored == [[(NAMES["peak"], 1000, "piece")]] and paid == [True]
    return (0 if lines_ok else 1), "sale %s paid in cash %s" % (stored, paid)


def received_qty(db):
    con = sqlite3.connect("file:" + db + "?mode=ro", uri=True, timeout=10)
    try:
        return [tuple(row) for row in con.execute(
            "SELECT p.name, m.qty_milli FROM stock_movements m JOIN products p ON p.id = m.product_id "
            "WHERE m.type = 'received' ORDER BY m.rowid")]
    finally:
        con.close()


def run_receive_qty(program, db, run):
    """"Add more stock": one code scanned, then its line's quantity typed by a
    person at 35-40 ms a key (150), then Save by keys: 150 stored."""
    tag = "receive-qty-%02d" % run
    program.stop()
    program.start("receive")
    before = len(received_qty(db))
    type_fast(CODES["peak"] + "\n")
    program.settled("the line of " + tag)
    press("Tab", "Tab", "ctrl+a")  # past the line's remove to its quantity, its text selected
    xdo("key", "--delay", str(35 + 5 * (run % 2)), "1", "5", "0")
    time.sleep(0.3)
    press(*(["Tab"] * 4))  # past its unit, cost and the supplier, to Save
    program.shot(tag + "-save")
    press("Return")
    program.wait("the delivery of " + tag, lambda: len(received_qty(db)) > before)
    time.sleep(0.5)
    stored = received_qty(db)[before:]
    return (0 if stored == [(NAMES["peak"], 150000)] else 1), "received %s" % stored


def sent(db):
    """The names of the items of every transfer line, in the order stored."""
    con = sqlite3.connect("file:" + db + "?mode=ro", uri=True, timeout=10)
    try:
        return [row[0] for row in con.execute(
            "SELECT p.name FROM transfer_lines l JOIN products p ON p.id = l.product_id "
            "WHERE l.deleted = 0 ORDER BY l.rowid")]
    finally:
        con.close()


SEND = ["milo", "indomie", "sugar"]


def run_send(program, db, run):
    """Send stock (transfers, then its button): the other shop picked by keys,
    then a burst of three codes into "Add an item to send"; each item is added
    whole. Sent by keys: each code is a line of the transfer stored."""
    tag = "send-%02d" % run
    program.stop()
    program.start("home")
    press(*(["Tab"] * 11), "Return")
    program.wait("the transfers page of " + tag, lambda: all(program.screen.pixel(x, 30)[0] < 60 for x in (24, 30, 36))
                 and any(max(program.screen.pixel(x, 676)) < 60 for x in range(1094, 1108)))
    press("Return")  # "Send stock" has the keyboard
    program.wait("the send page of " + tag, lambda: max(program.screen.pixel(262, 140)) < 60)
    press("Down")  # "Send to": the other shop
    press("Tab")  # the item search
    program.wait("the item search of " + tag, lambda: program.screen.pixel(261, 201) == PRIMARY)
    before = len(sent(db))
    type_fast("".join(CODES[c] + "\n" for c in SEND))
    program.settled("the lines of " + tag)
    program.shot(tag)
    # Past each line's quantity and remove, to Send.
    press(*(["Tab"] * (2 * len(SEND) + 1)), "Return")
    program.wait("the transfer of " + tag, lambda: len(sent(db)) > before)
    time.sleep(0.5)
    stored = sent(db)[before:]
    lost = sum(1 for c in SEND if not any(name.startswith(NAMES[c]) for name in stored))
    return lost + max(0, len(stored) - len(SEND)), "sent %s" % stored


def run_form_payment(program, db, run):
    """"Record payment" on the first debt of "Who owes me": its amount has the keyboard."""
    tag = "payment-%02d" % run
    program.stop()
    program.start("home")
    press("Tab", "Tab", "Tab", "Tab", "Return")
    program.wait("the debts page of " + tag, lambda: all(program.screen.pixel(x, 30)[0] < 60 for x in (24, 30, 36))
                 and program.screen.pixel(262, 200)[0] < 60)
    press("Return")  # the first person: the choices sheet
    program.wait("the choices of " + tag, lambda: program.questions_at_least(1))
    time.sleep(0.3)
    press("Tab", "Return")  # "Record payment"
    program.wait("the payment form of " + tag, lambda: program.screen.pixel(455, 327) == PRIMARY)
    changed = scan_refused(program, db, tag)
    if changed:
        return 1, "stored in " + ", ".join(changed)
    if not program.questions_at_least(1):
        return 1, "the scan closed the form"
    return 0, "nothing stored"


def debts_of_first(db):
    """The amounts of the debt entries stored, in order."""
    con = sqlite3.connect("file:" + db + "?mode=ro", uri=True, timeout=10)
    try:
        return [row[0] for row in con.execute("SELECT amount_kobo FROM debt_entries WHERE deleted = 0 ORDER BY rowid")]
    finally:
        con.close()


def run_form_debt(program, db, run):
    """"They took more" on the first debt of "Who owes me": a scan into its
    amount stores nothing and leaves the field as it was; a person's 2500
    then (40 ms a key) is the one debt stored, ₦2,500."""
    tag = "debt-%02d" % run
    program.stop()
    program.start("home")
    press("Tab", "Tab", "Tab", "Tab", "Return")
    program.wait("the debts page of " + tag, lambda: all(program.screen.pixel(x, 30)[0] < 60 for x in (24, 30, 36))
                 and program.screen.pixel(262, 200)[0] < 60)
    press("Return")  # the first person: the choices sheet
    program.wait("the choices of " + tag, lambda: program.questions_at_least(1))
    time.sleep(0.3)
    press("Return")  # "They took more"
    program.wait("the debt form of " + tag, lambda: program.screen.pixel(455, 315) == PRIMARY)
    count = len(debts_of_first(db))
    changed = scan_refused(program, db, tag)
    if changed:
        return 1, "stored in " + ", ".join(changed)
    if not program.questions_at_least(1):
        return 1, "the scan closed the form"
    xdo("key", "--delay", "40", "2", "5", "0", "0", "Return")
    program.wait("the debt of " + tag, lambda: len(debts_of_first(db)) > count)
    time.sleep(0.5)
    program.shot(tag + "-stored")
    stored = debts_of_first(db)[count:]
    return (0 if stored == [250000] else 1), "debts stored %s" % stored


# An item's page: an item no other case sells, receives or sends, found by a
# person typing the start of its name into the items search. Its buttons in
# their Tab order, each known by its focus ring where it stands.
ITEM = "Titus Sardine"
ITEM_BUTTONS = {"price-here": (719, 308), "change-prices": (873, 308), "adjust-stock": (255, 586)}
ITEM_SCAN = "12345670"


def item_focus(program):
    """The button of the item's page that has the keyboard, if one of ITEM_BUTTONS does."""
    return next((name for name, (x, y) in ITEM_BUTTONS.items() if max(program.screen.pixel(x, y)) < 60), None)


def open_item_sheet(program, button, field, tag):
    """From home (a fresh program run): Items, the item's name typed, Return
    (the one item found), then Tab to `button` and Return; its sheet shows
    with `field` (a point of its focus frame) holding the keyboard."""
    program.stop()
    program.start("home")
    press(*(["Tab"] * 6), "Return")
    program.wait("the items page of " + tag, lambda: program.page_shows("items") and field_focused(program, 640, 72))
    xdo("type", "--delay", "120", ITEM.split()[0])
    press("Return")
    program.wait("the item's page of " + tag, lambda: item_focus(program) is not None)
    order = list(ITEM_BUTTONS)
    steps = order.index(button) - order.index(item_focus(program))
    if steps:
        press(*(["Tab"] * steps if steps > 0 else ["shift+Tab"] * -steps))
    program.wait("the focus on %s of %s" % (button, tag), lambda: item_focus(program) == button)
    press("Return")
    program.wait("the sheet of " + tag, lambda: program.questions_at_least(1) and field_focused(program, *field))


def item_rows(db, query):
    """The rows `query` gives for ITEM (its one parameter: the item's name)."""
    con = sqlite3.connect("file:" + db + "?mode=ro", uri=True, timeout=10)
    try:
        return [tuple(row) for row in con.execute(query, (ITEM,))]
    finally:
        con.close()


def item_prices(db):
    """The item's cost and selling price, and every price it has had, in the order stored."""
    now = item_rows(db, "SELECT cost_price_kobo, sell_price_kobo FROM products WHERE name = ?")
    kept = item_rows(db, "SELECT h.cost_price_kobo, h.sell_price_kobo FROM price_history h JOIN products p ON "
                         "p.id = h.product_id WHERE p.name = ? ORDER BY h.rowid")
    return now, kept


def run_form_prices(program, db, run):
    """"Change prices" on the item's page: its cost (the text selected) has
    the keyboard. A scan stores nothing and the sheet stays; a person's
    cost, typed over the selected one, is the cost stored."""
    tag = "prices-%02d" % run
    open_item_sheet(program, "change-prices", (301, 487), tag)
    (now,), kept = item_prices(db)
    changed = scan_refused(program, db, tag, ITEM_SCAN)
    if changed:
        return 1, "stored in " + ", ".join(changed)
    if not program.questions_at_least(1):
        return 1, "the scan closed the sheet"
    # Another cost each run: the same one as before would store nothing.
    cost = str(610 + 10 * run)
    before = shop_rows(db)
    xdo("key", "--delay", "40", *cost, "Return")
    program.wait("the prices of " + tag, lambda: len(item_prices(db)[1]) > len(kept))
    time.sleep(0.5)
    program.shot(tag + "-stored")
    after_now, after_kept = item_prices(db)
    expected = (int(cost) * 100, now[1])
    changed = changed_tables(before, shop_rows(db))
    ok = after_now == [expected] and after_kept[len(kept):] == [expected] and \
        sorted(changed) == ["activity_log", "price_history", "products"]
    return (0 if ok else 1), "prices %s, kept %s, tables changed %s" % (after_now, after_kept[len(kept):], changed)


def item_movements(db):
    return item_rows(db, "SELECT m.type, m.qty_milli FROM stock_movements m JOIN products p ON p.id = m.product_id "
                         "WHERE p.name = ? ORDER BY m.rowid")


def run_form_adjust(program, db, run):
    """"Adjust stock" on the item's page ("Remove" chosen): its quantity has
    the keyboard. A scan stores nothing and the sheet stays; a person's 12
    is the one movement stored."""
    tag = "adjust-%02d" % run
    open_item_sheet(program, "adjust-stock", (301, 517), tag)
    count = len(item_movements(db))
    changed = scan_refused(program, db, tag, ITEM_SCAN)
    if changed:
        return 1, "stored in " + ", ".join(changed)
    if not program.questions_at_least(1):
        return 1, "the scan closed the sheet"
    before = shop_rows(db)
    xdo("key", "--delay", "40", "1", "2", "Return")
    program.wait("the movement of " + tag, lambda: len(item_movements(db)) > count)
    time.sleep(0.5)
    program.shot(tag + "-stored")
    stored = item_movements(db)[count:]
    changed = changed_tables(before, shop_rows(db))
    ok = stored == [("adjusted", -12000)] and sorted(changed) == ["activity_log", "stock_movements"]
    return (0 if ok else 1), "movements %s, tables changed %s" % (stored, changed)


def run_aside_qty(program, db, run):
    """Sell, one step aside: a line's quantity button has the keyboard (Tab
    from the search) and a code is scanned: the button is not pressed, the
    code is a line of its own. Then the quantity dialog is opened on purpose
    and a code scanned into its field: the dialog still shows (its Return
    answered nothing); Escape, and the code is a line after. The sale holds
    the three codes, one each."""
    tag = "qty-button-%02d" % run
    program.stop()
    program.start()
    count = sale_count(db)
    type_fast(CODES["peak"] + "\n")
    program.settled("the line of " + tag)
    press("Tab", "Tab", "Tab", "Tab")  # past the say-the-sale button, the list and minus: the quantity
    time.sleep(0.3)
    type_fast(CODES["milo"] + "\n")
    time.sleep(1.0)
    program.shot(tag + "-scanned")
    if program.questions_at_least(1):
        return 1, "the scan pressed the quantity button"
    program.settled("the second line of " + tag)
    press("Tab", "Tab", "Tab", "Tab", "space")  # the first line's quantity, pressed
    program.wait("the quantity dialog of " + tag, lambda: program.questions_at_least(1))
    time.sleep(0.3)
    type_fast(CODES["indomie"] + "\n")
    still_asked(program, tag + "-dialog")
    press("Escape")
    program.settled("the end of " + tag)
    program.shot(tag)
    pay_by_click(program, db, tag, count)
    stored = sales(db, count)
    expected = [["peak", 1000, "piece"], ["milo", 1000, "piece"], ["indomie", 1000, "piece"]]
    lost = codes_lost(["peak", "milo", "indomie"], expected, stored[0] if stored else []) + \
        sum(len(extra) for extra in stored[1:])
    return lost, "sold %s" % stored


def run_aside_click(program, db, run):
    """"Add more stock", one step aside: a line's quantity clicked, its text
    selected, a person's 5, the cost field clicked at once and a code scanned
    at once: the quantity stored is 5 (the 5 replaced the selected 1, before
    the click moved the keyboard) and the code is a line of its own."""
    tag = "click-scan-%02d" % run
    program.stop()
    program.start("receive")
    before = len(received_qty(db))
    type_fast(CODES["peak"] + "\n")
    program.settled("the line of " + tag)
    program.click(390, 283)  # the line's quantity
    press("ctrl+a")
    xdo("key", "5")
    program.click(830, 283)  # at once the line's cost
    type_fast(CODES["milo"] + "\n")  # and at once a scan
    time.sleep(1.0)
    program.settled("the lines of " + tag)
    program.shot(tag)
    save_delivery(program, db, len(received(db)), ["peak", "milo"], "delivery of " + tag)
    stored = received_qty(db)[before:]
    ok = sorted(stored) == sorted([(NAMES["milo"], 1000), (NAMES["peak"], 5000)])
    return (0 if ok else 1), "received %s" % stored


def run_aside_keypad(program, db, run):
    """The pay sheet's cash field: a person's cash typed on the keypad at 35
    ms a key, then keypad Enter (Return in a field acts on that field only):
    the exact total, so a key lost or refused leaves the sale short. Approved
    by keys: the sale is paid in cash in full."""
    tag = "keypad-cash-%02d" % run
    program.stop()
    program.start()
    count = sale_count(db)
    type_fast(CODES["peak"] + "\n")  # Peak: ₦550
    program.settled("the line of " + tag)
    program.click(*PAY)
    program.wait("the payment sheet of " + tag, lambda: program.questions_at_least(1))
    time.sleep(0.5)
    xdo("key", "--delay", "35", "KP_5", "KP_5", "KP_0", "KP_Enter")
    time.sleep(0.5)
    program.shot(tag + "-typed")
    if not program.questions_at_least(1):
        return 1, "keypad Enter closed the pay sheet"
    approve(program, db, tag, count)
    time.sleep(0.5)
    stored = sales(db, count)
    paid = cash_paid(db, count)
    ok = stored == [[(NAMES["peak"], 1000, "piece")]] and paid == [True]
    return (0 if ok else 1), "sale %s paid in cash %s" % (stored, paid)


SAVE = (923, 668)  # "Change prices"'s Save


def run_aside_save(program, db, run):
    """"Change prices", one step aside: a person's cost typed over the
    selected one, the keys clumped together as a busy machine hands them on,
    and Save clicked at once. The click comes after the keys: the cost stored
    is the one typed, never the one the sheet opened with. Every other run
    the cost has six keys (430.50), as many as a code: still a person's."""
    tag = "click-save-%02d" % run
    open_item_sheet(program, "change-prices", (301, 487), tag)
    (now,), kept = item_prices(db)
    # Well under the selling price: no warning moves the buttons.
    cost = str(400 + 10 * run) if run % 2 == 0 else "%d.50" % (400 + 10 * run)
    xdo("key", "--delay", "8", *["period" if c == "." else c for c in cost])
    program.click(*SAVE)
    program.wait("the sheet of %s gone" % tag, lambda: not program.questions_at_least(1))
    time.sleep(0.5)
    program.shot(tag + "-stored")
    after_now, after_kept = item_prices(db)
    expected = (int(cost.replace(".", "")) if "." in cost else int(cost) * 100, now[1])
    ok = after_now == [expected] and after_kept[len(kept):] == [expected]
    return (0 if ok else 1), "prices %s, kept %s" % (after_now, after_kept[len(kept):])


def imei(stem):
    """A 15-digit IMEI: the 14 digits of `stem` and their check digit."""
    total = 0
    for i, c in enumerate(reversed(stem)):
        d = int(c) * (2 if i % 2 == 0 else 1)
        total += d - 9 if d > 9 else d
    return stem + str((10 - total % 10) % 10)


def serials_of(db, serials):
    """The serials among `serials` stored, with their item, in the order stored."""
    con = sqlite3.connect("file:" + db + "?mode=ro", uri=True, timeout=10)
    try:
        marks = ",".join("?" * len(serials))
        return [tuple(row) for row in con.execute(
            "SELECT s.serial, p.name, s.status FROM serial_items s JOIN products p ON p.id = s.product_id "
            "WHERE s.deleted = 0 AND s.serial IN (" + marks + ") ORDER BY s.rowid", serials)]
    finally:
        con.close()


PHONE_SERIAL = (580, 282)  # "Add more stock": the phone line's serial field, its first line
RECEIVE_SEARCH = (640, 117)


def run_aside_leave_phone(program, db, run):
    """"Add more stock" with a phone line: its IMEI scanned into the line's
    serial, then Peak from the search, then Indomie scanned into "Leave this
    delivery?". The question keeps the keyboard and Indomie is a line, not a
    second serial of the phone. Stay, then Save by keys (past the phone's
    remove, serial, scan button, its one serial and cost; each other line's
    four; the supplier): the phone with its one IMEI, and the three lines."""
    tag = "leave-phone-%02d" % run
    program.stop()
    program.start("receive")
    before = len(received(db))
    serial = imei("356%02d%09d" % (run, 710000000 + run))
    type_fast(CODES["tecno"] + "\n")
    program.settled("the phone line of " + tag)
    program.click(*PHONE_SERIAL)
    type_fast(serial + "\n")
    program.settled("the serial of " + tag)
    program.click(*RECEIVE_SEARCH)
    type_fast(CODES["peak"] + "\n")
    program.settled("the line of " + tag)
    press("alt+Left")
    program.wait("the leave question of " + tag, lambda: program.questions_at_least(1))
    type_fast(CODES["indomie"] + "\n")
    still_asked(program, tag)
    press("Escape")  # Stay
    program.settled("the end of " + tag)
    program.shot(tag)
    press(*(["Tab"] * (5 + 4 * 2 + 2)), "Return")
    program.wait("the delivery of " + tag, lambda: len(received(db)) > before)
    time.sleep(0.5)
    stored = received(db)[before:]
    phones = serials_of(db, [serial, CODES["indomie"]])
    ok = sorted(stored) == sorted([NAMES["tecno"][:-2], NAMES["peak"], NAMES["indomie"]]) and \
        phones == [(serial, NAMES["tecno"][:-2], "in_stock")]
    return (0 if ok else 1), "received %s, serials %s" % (stored, phones)


TRADE_IN = (380, 589)  # the pay sheet's "Add trade-in", a one-line cart
CASH = (397, 531)  # the pay sheet's cash field


def run_aside_trade_in(program, db, run):
    """A trade-in on the pay sheet: two IMEIs scanned into its serial, the
    second standing in place of the first; Tab to its value and a scan there:
    the dialog stays and keeps the second IMEI. A person's 300 and Return
    add it; the sale approved by keys: Peak sold, the traded phone in stock
    by the second IMEI, and no phone by the other codes."""
    tag = "trade-in-%02d" % run
    program.stop()
    program.start()
    count = sale_count(db)
    first, second = (imei("357%02d%09d" % (run, 900000000 + n)) for n in (1, 2))
    type_fast(CODES["peak"] + "\n")
    program.settled("the line of " + tag)
    program.click(*PAY)
    program.wait("the payment sheet of " + tag, lambda: program.questions_at_least(1))
    time.sleep(0.5)
    program.click(*TRADE_IN)
    program.wait("the trade-in of " + tag, lambda: program.questions_at_least(2))
    time.sleep(0.3)
    type_fast(first + "\n" + second + "\n")
    time.sleep(0.5)
    press("Tab")  # its value
    time.sleep(0.3)
    type_fast(FORM_SCAN + "\n")
    time.sleep(1.0)
    program.shot(tag + "-scanned")
    if not program.questions_at_least(2):
        return 1, "the scan closed the trade-in"
    xdo("key", "--delay", "60", "3", "0", "0", "Return")
    program.wait("the trade-in added of " + tag, lambda: not program.questions_at_least(2))
    program.click(*CASH)
    approve(program, db, tag, count)
    time.sleep(0.5)
    stored = sales(db, count)
    phones = serials_of(db, [first, second, FORM_SCAN])
    ok = stored == [[(NAMES["peak"], 1000, "piece")]] and [p[0] for p in phones] == [second]
    return (0 if ok else 1), "sale %s, trade-in serials %s" % (stored, phones)


ADD_ITEM = (945, 680)  # the items page's "Add item"
FORM = {"serial-type": (633, 199), "name": (640, 280), "cost": (447, 452), "sell": (833, 452), "serial": (640, 538)}


def products_named(db, name):
    con = sqlite3.connect("file:" + db + "?mode=ro", uri=True, timeout=10)
    try:
        return [row[0] for row in con.execute("SELECT id FROM products WHERE deleted = 0 AND name = ?", (name,))]
    finally:
        con.close()


def run_aside_form_leave(program, db, run):
    """"Add item" for a phone (Items, "Add item", "By serial"): its name
    typed by a person, Alt+Left asks "Leave this item?" and a code is
    scanned into it: the question stays and no serial is added behind it.
    Keep editing; the prices typed, an IMEI scanned into "Serial or IMEI",
    Save by keys: the phone is stored with that one IMEI."""
    tag = "form-leave-%02d" % run
    program.stop()
    program.start("home")
    press(*(["Tab"] * 6), "Return")
    program.wait("the items page of " + tag, lambda: program.page_shows("items") and field_focused(program, 640, 72))
    program.click(*ADD_ITEM)
    # The form: the list's "Add item" gone, a field in its place.
    program.wait("the item form of " + tag, lambda: max(program.screen.pixel(945, 680)) > 240)
    time.sleep(0.5)
    program.click(*FORM["serial-type"])
    # The phone's form: "Save item" right under its serial entry.
    program.wait("the phone form of " + tag, lambda: program.screen.pixel(300, 631) == PRIMARY)
    name = "Itel A70 %d" % run
    program.click(*FORM["name"])
    xdo("type", "--delay", "90", name)
    press("alt+Left")
    program.wait("the leave question of " + tag, lambda: program.questions_at_least(1))
    time.sleep(0.3)
    type_fast(CODES["peak"] + "\n")
    still_asked(program, tag)
    press("Escape")  # Keep editing
    program.wait("the form again of " + tag, lambda: program.no_question())
    time.sleep(0.3)
    program.click(*FORM["cost"])
    xdo("key", "--delay", "70", "8", "0", "0", "0", "0")
    program.click(*FORM["sell"])
    xdo("key", "--delay", "70", "9", "5", "0", "0", "0")
    program.click(*FORM["serial"])
    time.sleep(0.3)
    serial = imei("358%02d%09d" % (run, 730000000 + run))
    type_fast(serial + "\n")
    time.sleep(0.5)
    program.shot(tag + "-filled")
    press("Tab", "Tab", "space")  # past the serial's remove, to Save
    program.wait("the item of " + tag, lambda: products_named(db, name))
    time.sleep(0.5)
    phones = serials_of(db, [serial, CODES["peak"]])
    ok = phones == [(serial, name, "in_stock")]
    return (0 if ok else 1), "serials %s" % phones


def run_expense_refused(program, db, run, end, first_gap_ms):
    """"Add expense": a scan into its amount ended by `end`, its first key
    `first_gap_ms` ahead: nothing stored, the keyboard still in the amount
    and nothing of the scan left there, so a person's 2500 then is stored as
    ₦2,500."""
    tag = "expense-%s-%d-%02d" % (end, first_gap_ms, run)
    program.stop()
    program.start("home")
    press("Tab", "Tab", "Return")
    program.wait("the expense form of " + tag, lambda: field_focused(program, 277, 180))
    count = len(expenses(db))
    before = shop_rows(db)
    type_scan(FORM_SCAN, end, first_gap_ms)
    time.sleep(1.0)
    program.shot(tag + "-scanned")
    changed = changed_tables(before, shop_rows(db))
    gaps = first_gaps(program, [FORM_SCAN], "TAB" if end == "Tab" else "RET")
    if changed:
        return 1, "stored in %s (first gap %s ms)" % (", ".join(changed), gaps)
    xdo("key", "--delay", "60", "2", "5", "0", "0", "Return")
    program.wait("the expense of " + tag, lambda: len(expenses(db)) > count)
    stored = expenses(db)[count:]
    text = "expenses stored %s (first gap %s ms)" % (stored, gaps)
    if stored != [250000]:
        sent_late(gaps, tag, text)
    return (0 if stored == [250000] else 1), text


def sent_late(gaps, tag, text):
    """A code whose first key the sender (xdotool on a busy machine) handed on
    more than TAKE_BACK_MS ahead of the rest is a person's key by the judge's
    rule: the run proves nothing (NotAScan) rather than a code lost."""
    if any(gap > TAKE_BACK_MS for gap in gaps):
        raise NotAScan("%s: %s (first gaps %s ms, over %d)" % (tag, text, gaps, TAKE_BACK_MS))


def run_tab_expense(program, db, run):
    return run_expense_refused(program, db, run, "Tab", 0)


def run_gap_expense(program, db, run):
    return run_expense_refused(program, db, run, "Return", 60)


def run_tab_sell(program, db, run):
    """Sell: two codes from a scanner set to end with Tab, a moment apart:
    both are lines of the sale, and the keyboard stays in the search."""
    tag = "tab-sell-%02d" % run
    program.stop()
    program.start()
    count = sale_count(db)
    for code in ("peak", "milo"):
        type_scan(CODES[code], "Tab")
        program.settled("the line %s of %s" % (code, tag))
    program.shot(tag)
    pay_by_click(program, db, tag, count)
    stored = sales(db, count)
    expected = [["peak", 1000, "piece"], ["milo", 1000, "piece"]]
    lost = codes_lost(["peak", "milo"], expected, stored[0] if stored else []) + \
        sum(len(extra) for extra in stored[1:])
    return lost, "sold %s" % stored


def run_receive_each(program, db, run, end, first_gap_ms):
    """"Add more stock": codes scanned one at a time (a moment apart), each
    ended by `end`, its first key `first_gap_ms` ahead: each is received."""
    tag = "receive-%s-%d-%02d" % (end, first_gap_ms, run)
    program.stop()
    program.start("receive")
    before = len(received(db))
    codes = ["peak", "milo", "indomie"]
    for code in codes:
        type_scan(CODES[code], end, first_gap_ms)
        program.settled("the line %s of %s" % (code, tag))
    program.shot(tag)
    gaps = first_gaps(program, [CODES[c] for c in codes], "TAB" if end == "Tab" else "RET")
    try:
        n, stored = save_delivery(program, db, before, codes, "delivery of " + tag)
    except Failed as e:
        sent_late(gaps, tag, str(e))
        raise
    if n:
        sent_late(gaps, tag, "received %s" % stored)
    return n, "received %s (first gaps %s ms)" % (stored, gaps)


def run_tab_receive(program, db, run):
    return run_receive_each(program, db, run, "Tab", 0)


def run_gap_receive(program, db, run):
    return run_receive_each(program, db, run, "Return", 60)


def business_name(db):
    return one_value(db, "SELECT name FROM businesses WHERE deleted = 0")


def run_gap_name(program, db, run):
    """Settings, the business name's dialog (its text selected): a scan whose
    first key a busy machine sent 60 ms ahead is refused whole, and the
    dialog stays; a person's Return then saves the field as it is: the name
    stored is the one before, never the scan's first digit."""
    tag = "gap-name-%02d" % run
    program.stop()
    program.start("home")
    press(*(["Tab"] * 15), "Return")  # "Settings", the row after "Account"
    program.wait("the settings page of " + tag, lambda: all(program.screen.pixel(x, 30)[0] < 60 for x in (24, 30, 36))
                 and program.no_question())
    time.sleep(0.5)
    program.shot(tag + "-settings")
    press("Return")  # the business name's row has the keyboard
    program.wait("the name dialog of " + tag, lambda: program.questions_at_least(1))
    time.sleep(0.5)
    name = business_name(db)
    before = shop_rows(db)
    type_scan(FORM_SCAN, "Return", 60)
    time.sleep(1.0)
    program.shot(tag + "-scanned")
    gaps = first_gaps(program, [FORM_SCAN])
    if not program.questions_at_least(1):
        return 1, "the scan answered the dialog (first gap %s ms)" % gaps
    press("Return")  # a person's Return saves the field as it is
    program.wait("the name dialog of %s closed" % tag, lambda: program.no_question())
    time.sleep(0.5)
    stored = business_name(db)
    changed = changed_tables(before, shop_rows(db))
    ok = stored == name and not changed
    return (0 if ok else 1), "name %r (was %r), changed %s, first gap %s ms" % (stored, name, changed, gaps)


def run_file_path(program, db, run):
    """The import page's file dialog (a window of its own, its name field
    offering suggestions as a path is typed): a person types a file's whole
    path at 60 ms a key and Return. The dialog takes it (it closes, which it
    does only on a file that is there), and no key was refused as a scan."""
    tag = "file-path-%02d" % run
    path = os.path.join(program.work, "items-%d.csv" % run)
    with open(path, "w") as f:
        f.write("name,price\nRunner Soap %d,500\n" % run)
    program.stop()
    program.start("home")
    press("Tab", "Return")  # "Add items"
    program.wait("the add items sheet of " + tag, lambda: program.questions_at_least(1))
    press("Down", "Down", "Return")  # "Import a list": its "Pick a file" has the keyboard
    program.wait("the import page of " + tag, lambda: all(program.screen.pixel(x, 30)[0] < 60 for x in (24, 30, 36))
                 and program.no_question())
    time.sleep(0.5)
    press("Return")
    program.wait("the file dialog of " + tag, lambda: program.windows() > 1)
    time.sleep(1.0)
    program.shot(tag + "-dialog")
    xdo("key", "--delay", "60", *[{"/": "slash", ".": "period", "-": "minus", "_": "underscore"}.get(c, c)
                                  for c in path], "Return")
    try:
        program.wait("the file dialog of %s closed" % tag, lambda: program.windows() <= 1, 5)
    except Failed:
        return 1, "the dialog stays open; key log: %s" % [o for o in key_log(program)[1] if o[0] != "code"]
    time.sleep(0.5)
    program.shot(tag + "-read")
    refused = [text for what, text in key_log(program)[1] if what == "refused"]
    return (1 if refused else 0), "refused %s" % refused

# A scanner set to end its codes with CR+LF sends Return twice: the second is
# the scan's own, and answers no choice, question or form.
CRLF = ("Return", "Return")


def run_crlf_sell(program, db, run):
    """Sell: the T-shirt, the Tecno and the Coca-Cola scanned with CR+LF: each
    choice (size, serial, unit) still shows a second later. The size picked
    by keys is the second (S Blue), the serial choice closed with Escape, the
    unit picked is the crate: the sale holds those two lines."""
    tag = "crlf-sell-%02d" % run
    program.stop()
    program.start()
    count = sale_count(db)
    for code, answer in (("tshirt", ("Down", "Return")), ("tecno", ("Escape",)), ("coke", ("Tab", "Return"))):
        type_scan_as(CODES[code], CRLF)
        still_asked(program, "%s-%s" % (tag, code))
        press(*answer)
        program.settled("the end of the choice %s of %s" % (code, tag))
    program.shot(tag)
    pay_by_click(program, db, tag, count)
    time.sleep(0.5)
    stored = sales(db, count)
    ok = stored == [[("T-Shirt (S Blue)", 1000, "piece"), (NAMES["coke"], 1000, "crate")]]
    return (0 if ok else 1), "sold %s" % stored


def on_expense_form(program, tag):
    """"Add expense" from home (its third tile): its amount has the keyboard."""
    program.stop()
    program.start("home")
    press("Tab", "Tab", "Return")
    program.wait("the expense form of " + tag, lambda: field_focused(program, 277, 180))


def run_crlf_expense(program, db, run):
    """"Add expense" with a person's 2500 typed, then a scan with CR+LF: the
    second Return stores nothing; the person's Return then stores ₦2,500."""
    tag = "crlf-expense-%02d" % run
    on_expense_form(program, tag)
    count = len(expenses(db))
    xdo("key", "--delay", "60", "2", "5", "0", "0")
    time.sleep(1.0)
    before = shop_rows(db)
    type_scan_as(FORM_SCAN, CRLF)
    time.sleep(1.0)
    program.shot(tag + "-scanned")
    changed = changed_tables(before, shop_rows(db))
    if changed:
        return 1, "the scan's second Return stored in " + ", ".join(changed)
    press("Return")
    program.wait("the expense of " + tag, lambda: len(expenses(db)) > count)
    stored = expenses(db)[count:]
    return (0 if stored == [250000] else 1), "expenses stored %s" % stored


def run_crlf_shift(program, db, run):
    """"My shift" with a person's 21700 typed into the cash counted, then a
    scan with CR+LF: the shift is not closed, nothing stored."""
    tag = "crlf-shift-%02d" % run
    program.stop()
    program.start("home")
    press(*(["Tab"] * 12), "Return")
    program.wait("the shift page of " + tag, lambda: field_focused(program, 277, 436))
    xdo("key", "--delay", "60", "2", "1", "7", "0", "0")
    time.sleep(1.0)
    before = shop_rows(db)
    type_scan_as(FORM_SCAN, CRLF)
    time.sleep(1.0)
    program.shot(tag + "-scanned")
    changed = changed_tables(before, shop_rows(db))
    return (1 if changed else 0), ("stored in " + ", ".join(changed)) if changed else "nothing stored"


def run_crlf_return(program, db, run):
    """Sales history, the latest sale, a line's return: its dialog (the
    quantity to return typed in, selected) gets a scan with CR+LF. The dialog
    still shows, no refund nor stock movement is stored; Escape closes it."""
    tag = "crlf-return-%02d" % run
    program.stop()
    program.start("home")
    press(*(["Tab"] * 9), "Return")  # "Sales history"
    program.wait("the sales history of " + tag, lambda: all(program.screen.pixel(x, 30)[0] < 60 for x in (24, 30, 36))
                 and program.no_question())
    time.sleep(0.5)
    press("Down", "Return")  # the latest sale
    time.sleep(1.0)
    program.shot(tag + "-detail")
    program.click(*RETURN_BUTTON)  # its first line's return button
    program.wait("the return dialog of " + tag, lambda: program.questions_at_least(1))
    time.sleep(0.5)
    program.shot(tag + "-dialog")
    before = shop_rows(db)
    type_scan_as(FORM_SCAN, CRLF)
    time.sleep(1.0)
    program.shot(tag + "-scanned")
    changed = changed_tables(before, shop_rows(db))
    if changed:
        return 1, "the scan's second Return stored in " + ", ".join(changed)
    if not program.questions_at_least(1):
        return 1, "the scan closed the return dialog"
    press("Escape")
    time.sleep(0.5)
    changed = changed_tables(before, shop_rows(db))
    return (1 if changed else 0), ("stored in " + ", ".join(changed)) if changed else "nothing stored"


RETURN_BUTTON = (973, 122)  # the sale page's first line's return button


def stretched(run):
    """A code's head stretched by a busy machine: 3 to 8 gaps of 60 to 109 ms as sent
    (xdotool's own start adds to each, up to the 138 ms seen at the X server)."""
    count = 3 + run % 6
    return [60 + (run * 37 + i * 26) % 50 for i in range(count)]


def not_scanned_as_typed(program, codes, gaps, tag, text):
    """The sender's gaps as the X server stamped them: one over TAKE_BACK_MS is a person's pause (NotAScan)."""
    seen = head_gaps(program, codes, len(gaps))
    if any(g > TAKE_BACK_MS for run in seen for g in run):
        raise NotAScan("%s: %s (head gaps %s ms, over %d)" % (tag, text, seen, TAKE_BACK_MS))
    return seen


def run_stretched_sell(program, db, run):
    """Sell: two codes whose first 3 to 8 gaps a busy machine stretched: each
    is a line, no key of them left in the search."""
    tag = "stretched-sell-%02d" % run
    program.stop()
    program.start()
    count = sale_count(db)
    gaps = stretched(run)
    for code in ("peak", "milo"):
        type_scan_as(CODES[code], head_gaps_ms=gaps)
        program.settled("the line %s of %s" % (code, tag))
    program.shot(tag)
    try:
        pay_by_click(program, db, tag, count)
    except Failed as e:
        not_scanned_as_typed(program, [CODES["peak"], CODES["milo"]], gaps, tag, str(e))
        raise
    stored = sales(db, count)
    expected = [["peak", 1000, "piece"], ["milo", 1000, "piece"]]
    lost = codes_lost(["peak", "milo"], expected, stored[0] if stored else []) + \
        sum(len(extra) for extra in stored[1:])
    if lost:
        not_scanned_as_typed(program, [CODES["peak"], CODES["milo"]], gaps, tag, "sold %s" % stored)
    return lost, "sold %s (gaps sent %s)" % (stored, gaps)


def run_stretched_expense(program, db, run):
    """"Add expense": a thirteen-digit code whose first 3 to 8 gaps a busy
    machine stretched: nothing stored and nothing left in the amount, so a
    person's 500 then is stored as ₦500."""
    tag = "stretched-expense-%02d" % run
    on_expense_form(program, tag)
    count = len(expenses(db))
    before = shop_rows(db)
    gaps = stretched(run)
    type_scan_as(CODES["peak"], head_gaps_ms=gaps)
    time.sleep(1.0)
    program.shot(tag + "-scanned")
    changed = changed_tables(before, shop_rows(db))
    if changed:
        return 1, "stored in %s" % ", ".join(changed)
    xdo("key", "--delay", "60", "5", "0", "0", "Return")
    program.wait("the expense of " + tag, lambda: len(expenses(db)) > count)
    stored = expenses(db)[count:]
    text = "expenses stored %s (gaps sent %s)" % (stored, gaps)
    if stored != [50000]:
        not_scanned_as_typed(program, [CODES["peak"]], gaps, tag, text)
    return (0 if stored == [50000] else 1), text


def run_left_expense(program, db, run):
    """"Add expense": a scan whose first key came 300 ms ahead is refused and
    its first key stays marked in the amount; the person moves the cursor
    (Home, Left, End), types 500 at 80 ms a key and Return: ₦500 stored,
    never ₦5,006."""
    tag = "left-expense-%02d" % run
    on_expense_form(program, tag)
    count = len(expenses(db))
    before = shop_rows(db)
    code = CODES["peak"]
    xdo("key", code[0], "sleep", "0.3", "key", "--delay", "5", *code[1:], "Return")
    time.sleep(1.0)
    program.shot(tag + "-scanned")
    changed = changed_tables(before, shop_rows(db))
    if changed:
        return 1, "stored in %s" % ", ".join(changed)
    move = ("Home", "Left", "End")[run % 3]
    xdo("key", "--delay", "80", move, "5", "0", "0", "Return")
    program.wait("the expense of " + tag, lambda: len(expenses(db)) > count)
    stored = expenses(db)[count:]
    return (0 if stored == [50000] else 1), "after %s: expenses stored %s" % (move, stored)


def customer_of_last_sale(db):
    return one_value(db, "SELECT c.name FROM sales s LEFT JOIN customers c ON c.id = s.customer_id "
                         "WHERE s.deleted = 0 ORDER BY s.rowid DESC LIMIT 1")


def run_customer_name(program, db, run):
    """The pay sheet's "Customer for credit": a line in the cart, Pay, the
    cash taken away and the whole total on credit; a person types the
    customer's name at 40 or 150 ms a key and Return. No key is taken as a
    scan; approved, the sale is the customer's."""
    tag = "customer-name-%02d" % run
    program.stop()
    program.start()
    count = sale_count(db)
    type_fast(CODES["peak"] + "\n")
    program.settled("the line of " + tag)
    program.click(*PAY)
    program.wait("the payment sheet of " + tag, lambda: program.questions_at_least(1))
    time.sleep(0.5)
    press("ctrl+a", "BackSpace", "Tab", "Tab", "Tab")  # no cash; the credit field
    xdo("key", "--delay", "150", "5", "5", "0")
    time.sleep(0.5)
    press("Tab")  # the customer's field, shown now that there is credit
    time.sleep(0.5)
    delay = "40" if run % 2 == 0 else "150"
    name = "Ada Okafor" if run % 2 == 0 else "Bayo Stores"
    xdo("key", "--delay", delay, *[{" ": "space"}.get(c, c) for c in name], "Return")
    time.sleep(1.0)
    program.shot(tag + "-typed")
    outcomes = [o for o in key_log(program)[1] if o[0] in ("code", "refused")]
    scanned = [o for o in outcomes if o[1] not in (CODES["peak"],)]
    if scanned:
        return 1, "typed keys taken as a scan: %s" % scanned
    if not program.questions_at_least(1):
        return 1, "the pay sheet closed"
    press(*CUSTOMER_TO_APPROVE, "Return")
    program.wait("the money question of " + tag, lambda: program.questions_at_least(2))
    press(*APPROVE_KEYS)
    program.wait("the sale of " + tag, lambda: sale_count(db) > count)
    time.sleep(0.5)
    customer = customer_of_last_sale(db)
    return (0 if customer == name else 1), "the sale's customer %r" % customer


CUSTOMER_TO_APPROVE = os.environ.get("TAVO_SCAN_CUSTOMER_KEYS", "Tab Tab Tab").split()


def run_pin_scan(program, db, run):
    """The PIN pad: a scan whose first key a busy machine sent 60 to 90 ms
    ahead is refused whole; the owner's PIN typed then opens home."""
    tag = "pin-scan-%02d" % run
    program.stop()
    gap = 60 + 10 * (run % 4)

    def scan():
        type_scan_as(FORM_SCAN, head_gaps_ms=[gap])
        time.sleep(1.0)
        program.shot(tag + "-scanned")

    try:
        program.start("home", on_pin_pad=scan)
    except Failed as e:
        sent_late(first_gaps(program, [FORM_SCAN]), tag, str(e))
        return 1, "%s (first gap %s ms)" % (e, first_gaps(program, [FORM_SCAN]))
    return 0, "home shows (first gap %s ms)" % first_gaps(program, [FORM_SCAN])



# The forms a scan is typed into, and the other real-window cases of a field's kind.
FORM_KINDS = {
    "expense": run_form_expense,
    "shift": run_form_shift,
    "payment": run_form_payment,
    "debt": run_form_debt,
    "pay-cash": run_form_cash,
    "receive-qty": run_receive_qty,
    "send": run_send,
    "prices": run_form_prices,
    "adjust": run_form_adjust,
    "qty-button": run_aside_qty,
    "click-scan": run_aside_click,
    "keypad-cash": run_aside_keypad,
    "click-save": run_aside_save,
    "leave-phone": run_aside_leave_phone,
    "trade-in": run_aside_trade_in,
    "form-leave": run_aside_form_leave,
    "tab-expense": run_tab_expense,
    "gap-expense": run_gap_expense,
    "tab-sell": run_tab_sell,
    "tab-receive": run_tab_receive,
    "gap-receive": run_gap_receive,
    "file-path": run_file_path,
    "gap-name": run_gap_name,
    "crlf-sell": run_crlf_sell,
    "crlf-return": run_crlf_return,
    "crlf-shift": run_crlf_shift,
    "crlf-expense": run_crlf_expense,
    "stretched-sell": run_stretched_sell,
    "stretched-expense": run_stretched_expense,
    "left-expense": run_left_expense,
    "customer-name": run_customer_name,
    "pin-scan": run_pin_scan,
}
FORM_RUNS = max(2, RUNS // 2)  # 2 in CI's pass (RUNS 4); more with TAVO_SCAN_RUNS


def run_form_kind(program, db, kind, report):
    """Runs `kind` FORM_RUNS times; true when a run failed or lost."""
    runs_lost = 0
    not_scans = 0
    for run in range(FORM_RUNS):
        try:
            n, stored = FORM_KINDS[kind](program, db, run)
        except NotAScan as e:
            not_scans += 1
            report.append("    %s: not a scan, the sender paused" % e)
            continue
        except Failed as e:
            n, stored = None, str(e)
            program.shot("%s-%02d-failed" % (kind, run))
        if n is None or n:
            runs_lost += 1
            report.append("    %s run %d: %s; %s" % (kind, run + 1, "failed" if n is None else "lost", stored))
    report.append("%-10s %2d runs, %2d failed or lost, %d not a scan" % (kind, FORM_RUNS, runs_lost, not_scans))
    # Runs whose sender paused prove nothing: failed when they are most runs.
    return runs_lost > 0 or not_scans * 2 > FORM_RUNS


def run_question_kind(program, db, kind, report):
    """Runs `kind` QUESTION_RUNS times (finish: FINISH_RUNS); true when a run failed or lost a code."""
    runs_lost = 0
    lost = 0
    runs = FINISH_RUNS if kind == "finish" else QUESTION_RUNS
    not_scans = 0
    for run in range(runs):
        try:
            if kind in ("leave", "finish"):
                n, stored = (run_leave if kind == "leave" else run_finish)(program, db, run)
            else:
                count = sale_count(db)
                codes, expected = (run_escape if kind == "escape" else run_tap_choice)(program, db, run)
                stored = sales(db, count)
                n = codes_lost(codes, expected, stored[0] if stored else []) + \
                    sum(len(extra) for extra in stored[1:])
        except NotAScan as e:
            not_scans += 1
            report.append("    %s: not a scan, the sender paused" % e)
            continue
        except Failed as e:
            n, stored = None, str(e)
            program.shot("%s-%02d-failed" % (kind, run))
            program.stop()
            program.start()
        if n is None or n:
            runs_lost += 1
            lost += n or 0
            report.append("    %s run %d: %s; stored %s" % (kind, run + 1, "failed" if n is None else
                                                             "%d code(s) lost" % n, stored))
    report.append("%-10s %2d runs, %2d failed or with codes lost, %3d codes lost, %d not a scan" %
                  (kind, runs, runs_lost, lost, not_scans))
    # Runs whose sender paused prove nothing: most runs must be scans.
    return runs_lost > 0 or not_scans * 2 > runs


def main():
    tavo, seed = sys.argv[1], sys.argv[2]
    kinds = sys.argv[3:] or [*BURSTS, *QUESTION_KINDS, "receive", *FORM_KINDS]
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            print("scanner test: %s is missing (bash scripts/setup.sh installs it)" % tool, file=sys.stderr)
            return 1
    work = tempfile.mkdtemp(prefix="tavo-scan-")
    env_home = os.path.join(work, "home")
    os.makedirs(os.path.join(env_home, "Documents"))
    os.makedirs(os.path.join(work, "fb"))
    os.environ["HOME"] = env_home
    # The key stream logs every key's X server time: a code lost is told from
    # a sender that paused inside it.
    os.environ["TAVO_KEY_LOG"] = "1"
    for var in ("XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME", "QT_QPA_PLATFORM"):
        os.environ.pop(var, None)
    read_fd, write_fd = os.pipe()
    # No key repeats: a busy machine may hold xdotool's key down past the
    # server's repeat delay, and a repeated Tab is a key nobody typed.
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1300x740x24", "-fbdir",
                             os.path.join(work, "fb"), "-nolisten", "tcp", "-nocursor", "-ardelay", "60000"],
                            pass_fds=(write_fd,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    program = None
    try:
        # Xvfb writes the display's number and a newline once it listens.
        given = b""
        while not given.endswith(b"\n"):
            chunk = os.read(read_fd, 64)
            if not chunk:
                break
            given += chunk
        os.close(read_fd)
        display = given.decode().strip()
        if not display:
            print("scanner test: Xvfb did not start", file=sys.stderr)
            return 1
        os.environ["DISPLAY"] = ":" + display
        subprocess.run([seed, "--stock-for-scans"], check=True, stdout=subprocess.DEVNULL)
        db = os.path.join(env_home, "Documents", "tavo.sqlite")
        program = Program(tavo, work, os.path.join(work, "fb", "Xvfb_screen0"))
        program.db = db
        program.home_scans = (0, 0)  # the first program run scans on home
        report = []
        failed = False
        started = time.monotonic()
        program.start()
        home_scans = program.home_scans
        program.home_scans = None
        # The first code of a run typed on the receipt page of the sale before
        # (all but a program run's first): the first line of its sale. And
        # every run's cash amount, typed by a person: the sale paid in cash.
        receipt = [0, 0]  # scans, lost
        cash = [0, 0]     # runs, lost
        on_receipt = False
        for kind in [k for k in kinds if k in BURSTS]:
            runs_lost = 0
            lost = 0
            broken = []
            # Each finished run made one sale, in order: the sales after those
            # stored when the run began.
            made = []
            for run in range(RUNS):
                before = sale_count(db)
                started_on_receipt = on_receipt
                on_receipt = False
                try:
                    expected = run_once(program, db, kind, run)
                except Failed as e:
                    # The run ended without its sale: whatever state it left, a
                    # new program run goes on with the next.
                    broken.append("run %d: %s" % (run + 1, e))
                    made.append((None, [], started_on_receipt, []))
                    program.shot("%s-%02d-failed" % (kind, run))
                    program.stop()
                    program.start()
                    continue
                made.append((expected, sales(db, before), started_on_receipt, cash_paid(db, before)))
                on_receipt = True
            for run, (expected, stored, began_on_receipt, paid) in enumerate(made):
                cash[0] += 1
                receipt[0] += 1 if began_on_receipt else 0
                if expected is None:
                    runs_lost += 1
                    lost += len(BURSTS[kind][0])
                    cash[1] += 1
                    receipt[1] += 1 if began_on_receipt else 0
                    continue
                first = NAMES[BURSTS[kind][0][0]]
                if began_on_receipt and not (stored and stored[0] and stored[0][0][0].startswith(first)):
                    receipt[1] += 1
                if not (paid and paid[0]):
                    cash[1] += 1
                    broken.append("run %d: the sale is not paid in cash in full" % (run + 1))
                lines = stored[0] if stored else []
                n = codes_lost(BURSTS[kind][0], expected, lines) + sum(len(extra) for extra in stored[1:])
                if n:
                    runs_lost += 1
                    lost += n
                    broken.append("run %d: %d code(s) lost; stored %s" % (run + 1, n, stored))
            report.append("%-10s %2d runs, %2d with codes lost, %3d codes lost" % (kind, RUNS, runs_lost, lost))
            for line in broken:
                report.append("    " + line)
            failed = failed or runs_lost > 0
        for kind in ("escape", "tap-choice"):
            if kind in kinds:
                failed = run_question_kind(program, db, kind, report) or failed
        if "receive" in kinds:
            receive_lost = [0, 0, 0, 0]  # runs, codes, runs that never reached the page, not a scan
            for run in range(RUNS):
                try:
                    n, stored = run_receive(program, db, run)
                except NotAScan as e:
                    receive_lost[3] += 1
                    report.append("    %s: not a scan, the sender paused" % e)
                    continue
                except Failed as e:
                    if "the receive page" in str(e) or "add items sheet" in str(e):
                        # No code was typed: reported apart from codes lost.
                        receive_lost[2] += 1
                        report.append("    receive run %d: not reached (%s)" % (run + 1, e))
                        continue
                    n, stored = len(RECEIVE), str(e)
                if n:
                    receive_lost[0] += 1
                    receive_lost[1] += n
                    report.append("    receive run %d: %d code(s) lost; stored %s" % (run + 1, n, stored))
            report.append("%-10s %2d runs, %2d with codes lost, %3d codes lost, %d not reached, %d not a scan" %
                          ("receive", RUNS, receive_lost[0], receive_lost[1], receive_lost[2], receive_lost[3]))
            # A run that never reached "Add more stock", or whose sender
            # paused, proved nothing: failed when they are most runs.
            failed = failed or receive_lost[0] > 0 or receive_lost[2] > 0 or receive_lost[3] * 2 > RUNS
        for kind in ("leave", "finish"):
            if kind in kinds:
                failed = run_question_kind(program, db, kind, report) or failed
        for kind in FORM_KINDS:
            if kind in kinds:
                failed = run_form_kind(program, db, kind, report) or failed
        home = home_scans
        report.append("%-10s %2d scans, %3d acted on the shop" % ("home", home[0], home[1]))
        failed = failed or home[1] > 0 or home[0] == 0
        report.append("%-10s %2d scans, %3d lost" % ("receipt", receipt[0], receipt[1]))
        report.append("%-10s %2d runs,  %3d amounts lost" % ("cash", cash[0], cash[1]))
        failed = failed or receipt[1] > 0 or cash[1] > 0
        program.stop()
        print("\n".join(report))
        print("%.0f s" % (time.monotonic() - started))
        return 1 if failed else 0
    finally:
        if program:
            program.stop()
        xvfb.kill()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
