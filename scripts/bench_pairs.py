#!/usr/bin/env python3
"""Runs the benchmark programs of a build and prints each speed budget of
DESIGN.md as a figure beside its budget, with a verdict. scripts/bench.sh
builds the programs and calls this; run it by hand on a build that has them:

    bench_pairs.py BUILD_DIR [GROUP ...]     (groups: see GROUPS below; all when none)

Each program runs once with its benchmarks' repetitions interleaved in random
order (TAVO_BENCH_REPS, 5), so that both sides of a pair see the same moments
of a machine whose load moves; a pair is the ratio of the two medians. The
large benchmark stores are built on the first run into BUILD_DIR/bench-stores
and reused. The restore pair needs the PostgreSQL of scripts/services.sh
(sourced by scripts/bench.sh); without it that line says it was skipped.
"""
import json
import os
import shutil
import signal
import sqlite3
import statistics
import struct
import subprocess
import sys
import tempfile
import time


class Program:
    def __init__(self, exe, pattern, repetitions=None, needs=None):
        self.exe = exe
        self.pattern = pattern
        self.repetitions = repetitions  # None: TAVO_BENCH_REPS
        self.needs = needs  # an environment variable that must be set, else skipped


# The benchmark programs, by group, with the benchmarks each group runs.
GROUPS = {
    "store": Program("tavo_store_bench", "BM_Insert"),
    "items": Program("tavo_items_bench", "BM_ListAtLocation_Repo|BM_ListAtLocation_SqlOnePass|BM_SearchByName"),
    "reports": Program("tavo_reports_bench", "."),
    "sales": Program("tavo_sales_bench", "BM_RecordSale|BM_HandWrittenSale"),
    "import": Program("tavo_import_bench", "BM_ImportRowsAlone|BM_InsertRowsBySql|BM_ReadThenImportRows|BM_ImportThroughPage"),
    "stock_pages": Program("tavo_stock_pages_bench", "."),
    "report_page": Program("tavo_report_page_bench", "BM_MonthChip"),
    "debts_page": Program("tavo_money_bench", "BM_DebtsPage"),
    "sell": Program("tavo_sell_bench", "BM_SellListLastKey"),
    "pdf": Program("intake_bench", "BM_Pdftotext50Pages|BM_PdfTableFromFile50Pages|BM_PdfTableLo|BM_PdftotextLo"),
    # Its eight rounds already alternate the pull and the page; each repetition
    # would set up the cloud and back up the shop again.
    "restore": Program("tavo_account_bench", ".", repetitions=1, needs="TAVO_PG_SERVICES"),
    "startup": None,  # the program itself, under Xvfb: see startup_ms()
}


# One line of the table each. kind:
#   ratio    a / b, at most the budget (a and b: benchmark name prefixes)
#   counter  a counter the benchmark computes itself, at most the budget
#   speedup  b / a, at least the budget
#   ms       a figure in milliseconds, at most the budget
LINES = [
    ("query layer: 10,000 inserts, outbox on", "store", "ratio",
     "BM_InsertThroughLayer/outbox:1/", "BM_InsertHandWritten/outbox:1/", 1.10),
    ("query layer: 10,000 inserts, bare", "store", "ratio",
     "BM_InsertThroughLayer/outbox:0/", "BM_InsertHandWritten/outbox:0/", 1.10),
    ("item list, 100k items / one-pass SQL", "items", "ratio",
     "BM_ListAtLocation_Repo/", "BM_ListAtLocation_SqlOnePass/", 1.25),
    ("item search by name / its SQL", "items", "ratio",
     "BM_SearchByName_Repo/", "BM_SearchByName_Sql/", 1.50),
    ("report, month / hand SQL", "reports", "ratio", "BM_ReportRepo/0/", "BM_HandWrittenSql/0/", 1.30),
    ("report, year / hand SQL", "reports", "ratio", "BM_ReportRepo/1/", "BM_HandWrittenSql/1/", 1.30),
    ("recordSale, synchronous FULL / hand SQL", "sales", "ratio",
     "BM_RecordSale/synchronous:2/", "BM_HandWrittenSale/synchronous:2/", 1.50),
    ("recordSale, synchronous OFF / hand SQL", "sales", "ratio",
     "BM_RecordSale/synchronous:0/", "BM_HandWrittenSale/synchronous:0/", 1.50),
    ("import, 10,000 rows / plain inserts", "import", "ratio", "BM_ImportRowsAlone/", "BM_InsertRowsBySql/", 1.50),
    ("import page / reading + importRows", "import", "ratio", "BM_ImportThroughPage/", "BM_ReadThenImportRows/", 1.20),
    ("items page, first page / items()", "stock_pages", "ratio",
     "BM_ItemsScreenFirstPage/", "BM_ItemsRepoItems/", 2.00),
    ("count page, first rows / items()", "stock_pages", "ratio",
     "BM_CountScreenFirstRows/", "BM_ItemsRepoItems/", 2.00),
    ("report page, month chip / report()", "report_page", "counter",
     ("BM_MonthChip/", "x_report", "report_ms"), None, 2.00),
    ("debts page / balances()", "debts_page", "counter",
     ("BM_DebtsPage/100000/", "x_balances", "balances_ms"), None, 2.00),
    ("sell list, last key, 100k items (slowest query)", "sell", "ms", "BM_SellListLastKey/", None, 20.0),
    ("start-up to the window, 100k items", "startup", "ms", None, None, 1000.0),
    ("PDF reader, 50 pages: pdftotext / ours", "pdf", "speedup",
     "BM_PdfTableFromFile50Pages/", "BM_Pdftotext50Pages/", 3.00),
    ("PDF reader, LibreOffice Writer 53 pages: pdftotext / ours", "pdf", "speedup",
     "BM_PdfTableLoWriter53Pages/", "BM_PdftotextLoWriter53Pages/", 3.00),
    ("PDF reader, LibreOffice Calc 54 pages: pdftotext / ours", "pdf", "speedup",
     "BM_PdfTableLoCalc54Pages/", "BM_PdftotextLoCalc54Pages/", 3.00),
    ("restore page / pulling alone, 10,000 rows", "restore", "counter",
     ("BM_RestoreTenThousandRows/", "page_over_pull", "pull_s"), None, 1.10),
]

UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def log(text):
    sys.stderr.write(text + "\n")
    sys.stderr.flush()


def run_program(build, group, program, reps, out_dir, env):
    exe = os.path.join(build, program.exe)
    if not os.access(exe, os.X_OK):
        return None, "not built"
    if program.needs and not os.environ.get(program.needs):
        return None, "no PostgreSQL (scripts/services.sh)"
    out = os.path.join(out_dir, group + ".json")
    repetitions = program.repetitions or reps
    args = [exe, "--benchmark_filter=" + program.pattern, "--benchmark_out=" + out,
            "--benchmark_out_format=json", "--benchmark_repetitions=%d" % repetitions]
    if repetitions > 1:
        args += ["--benchmark_enable_random_interleaving=true", "--benchmark_report_aggregates_only=true"]
    started = time.monotonic()
    log("  %-12s %s x%d ..." % (group, program.exe, repetitions))
    with open(os.path.join(out_dir, group + ".log"), "w") as console:
        code = subprocess.call(args, stdout=console, stderr=subprocess.STDOUT, env=env)
    log("  %-12s done in %.0f s" % (group, time.monotonic() - started))
    if code != 0 or not os.path.exists(out):
        return None, "failed (see %s)" % os.path.join(out_dir, group + ".log")
    with open(out) as f:
        return json.load(f), None


def figures(report, prefix):
    """The run of the benchmark whose name starts with prefix: its median
    aggregate when there are repetitions, else its one run."""
    runs = [b for b in report["benchmarks"] if b.get("run_name", b["name"]).startswith(prefix) or
            b["name"].startswith(prefix)]
    median = [b for b in runs if b.get("aggregate_name") == "median"]
    chosen = median or [b for b in runs if b.get("run_type", "iteration") == "iteration"]
    if not chosen:
        raise KeyError(prefix)
    return chosen


def ms(run):
    return run["real_time"] * UNIT_MS[run.get("time_unit", "ns")]


# --- start-up: the program on a 100k-item shop, under Xvfb -------------------

def pixel(path, x, y):
    with open(path, "rb") as f:
        head = f.read(100)
        fields = struct.unpack(">25I", head)
        header_size, byte_order, bytes_per_line, colours = fields[0], fields[7], fields[12], fields[19]
        f.seek(header_size + colours * 12 + y * bytes_per_line + x * 4)
        b = f.read(4)
    return (b[2], b[1], b[0]) if byte_order == 0 else (b[1], b[2], b[3])


def add_items(store, count):
    """count items of one piece each, with a delivery at the shop's first location."""
    db = sqlite3.connect(store)
    db.execute("UPDATE sync_flag SET applying = 1")
    location = db.execute("SELECT id FROM locations WHERE deleted = 0 ORDER BY created_at LIMIT 1").fetchone()[0]
    db.execute("""WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
                  INSERT INTO products (id, created_at, updated_at, device_id, user_id, name, measure_type,
                                        base_unit, barcode, cost_price_kobo, sell_price_kobo)
                  SELECT 'bench-' || i, 1, 1, 'bench', 'bench', 'Bench item ' || i, 'count', 'piece',
                         CAST(6100000000000 + i AS TEXT), 10000 + i % 5000, 15000 + i % 7000 FROM n""", (count,))
    db.execute("""INSERT INTO stock_movements (id, created_at, updated_at, device_id, user_id, product_id,
                                               location_id, type, qty_milli, cost_kobo)
                  SELECT 'bench-m-' || id, 1, 1, 'bench', 'bench', id, ?, 'received', 24000, cost_price_kobo
                  FROM products WHERE id LIKE 'bench-%'""", (location,))
    db.execute("UPDATE sync_flag SET applying = 0")
    db.commit()
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    db.close()


def startup_ms(build, reps, env):
    tavo = os.path.join(build, "bin", "tavo")
    seed = os.path.join(build, "tavo_seed_shop")
    for need in (tavo, seed):
        if not os.access(need, os.X_OK):
            return None, "not built: " + os.path.basename(need)
    if not shutil.which("Xvfb"):
        return None, "no Xvfb"
    work = tempfile.mkdtemp(prefix="tavo-startup-")
    xvfb = None
    try:
        home = os.path.join(work, "home")
        os.makedirs(home)
        fb = os.path.join(work, "fb")
        os.makedirs(fb)
        run_env = dict(env, HOME=home)
        for name in ("XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME", "QT_QPA_PLATFORM"):
            run_env.pop(name, None)
        subprocess.check_call([seed], env=run_env, stdout=subprocess.DEVNULL)
        add_items(os.path.join(home, "Documents", "tavo.sqlite"), 100_000)
        read_end, write_end = os.pipe()
        # -br: a black root, so the window's first frame is the first pixel that is not black.
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1300x740x24", "-fbdir", fb,
                                 "-br", "-nolisten", "tcp"], pass_fds=(write_end,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as r:
            display = r.readline().strip()
        if not display:
            return None, "Xvfb did not start"
        run_env["DISPLAY"] = ":" + display
        screen = os.path.join(fb, "Xvfb_screen0")
        times = []
        for _ in range(reps):
            started = time.monotonic()
            program = subprocess.Popen([tavo], env=run_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            shown = None
            while time.monotonic() - started < 60:
                if pixel(screen, 650, 370) != (0, 0, 0):  # the middle of the window (at 10, 10, 1280 x 720)
                    shown = time.monotonic()
                    break
                if program.poll() is not None:
                    break
                time.sleep(0.002)
            program.send_signal(signal.SIGKILL)
            program.wait()
            if shown is None:
                return None, "the window did not show"
            times.append((shown - started) * 1000)
            # The screen black again before the next start.
            while pixel(screen, 650, 370) != (0, 0, 0):
                time.sleep(0.01)
        return statistics.median(times), None
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


# --- the table ------------------------------------------------------------------

def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    wanted = sys.argv[2:] or list(GROUPS)
    unknown = [g for g in wanted if g not in GROUPS]
    if unknown:
        sys.stderr.write("unknown group(s): %s; groups: %s\n" % (" ".join(unknown), " ".join(GROUPS)))
        return 2
    reps = int(os.environ.get("TAVO_BENCH_REPS", "5"))
    stores = os.path.join(build, "bench-stores")
    out_dir = os.path.join(build, "bench-results")
    os.makedirs(stores, exist_ok=True)
    os.makedirs(out_dir, exist_ok=True)
    env = dict(os.environ, TMPDIR=stores, TAVO_BENCH_DIR=stores,
               TAVO_ITEMS_BENCH_DB=os.path.join(stores, "items-shop.sqlite"),
               QT_QPA_PLATFORM="offscreen", TZ="Africa/Lagos")

    load_before = os.getloadavg()
    started = time.monotonic()
    log("Benchmarks of %s, %d repetitions interleaved:" % (build, reps))
    reports, reasons = {}, {}
    startup = None
    for group in wanted:
        if group == "startup":
            log("  startup      the program under Xvfb x%d ..." % reps)
            startup, reasons[group] = startup_ms(build, reps, env)
            continue
        reports[group], reasons[group] = run_program(build, group, GROUPS[group], reps, out_dir, env)

    rows = []
    for label, group, kind, a, b, budget in LINES:
        if group not in wanted:
            continue
        report = reports.get(group)
        if group == "startup":
            if startup is None:
                rows.append((label, "", "", "", "", "skipped: " + reasons[group]))
                continue
            rows.append((label, "%.0f ms" % startup, "", "", "<= %.0f ms" % budget,
                         "ok" if startup <= budget else "OVER"))
            continue
        if report is None:
            rows.append((label, "", "", "", "", "skipped: " + reasons[group]))
            continue
        try:
            if kind == "ratio":
                x, y = ms(figures(report, a)[0]), ms(figures(report, b)[0])
                ratio = x / y
                rows.append((label, "%.2f ms" % x, "%.2f ms" % y, "%.2fx" % ratio, "<= %.2fx" % budget,
                             "ok" if ratio <= budget else "OVER"))
            elif kind == "speedup":
                x, y = ms(figures(report, a)[0]), ms(figures(report, b)[0])
                ratio = y / x
                rows.append((label, "%.2f ms" % x, "%.2f ms" % y, "%.2fx" % ratio, ">= %.2fx" % budget,
                             "ok" if ratio >= budget else "SHORT"))
            elif kind == "counter":
                prefix, counter, yardstick = a
                run = figures(report, prefix)[0]
                ratio = run[counter]
                against = run[yardstick] * (1000 if yardstick.endswith("_s") else 1)
                measured = against * ratio if yardstick.endswith("_s") else ms(run)
                rows.append((label, "%.2f ms" % measured, "%.2f ms" % against, "%.2fx" % ratio,
                             "<= %.2fx" % budget, "ok" if ratio <= budget else "OVER"))
            elif kind == "ms":
                worst = max(ms(r) for r in figures(report, a))
                rows.append((label, "%.2f ms" % worst, "", "", "<= %.0f ms" % budget,
                             "ok" if worst <= budget else "OVER"))
        except KeyError as e:
            rows.append((label, "", "", "", "", "missing: %s" % e))

    load_after = os.getloadavg()
    header = ("budget", "measured", "against", "ratio", "budget", "verdict")
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    print()
    print("Speed budgets of DESIGN.md (medians of %d interleaved repetitions; %d cores; load average "
          "%.1f before, %.1f after; %.0f s)" % (reps, os.cpu_count(), load_before[0], load_after[0],
                                                time.monotonic() - started))
    print("  ".join(h.ljust(w) for h, w in zip(header, widths)).rstrip())
    print("  ".join("-" * w for w in widths))
    for r in rows:
        print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip())
    over = [r for r in rows if r[5] in ("OVER", "SHORT")]
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main())
