#!/usr/bin/env bash
# Builds the benchmarks (Release, in a build folder of their own) and prints
# each speed budget of DESIGN.md as a figure beside its budget, with a verdict:
# the pairs as the ratio of their two medians, the repetitions of both sides
# interleaved in one run. Not part of CI (times are noisy): run it on a quiet
# machine before and after a change to the store, and compare the tables.
#
#   bash scripts/bench.sh                 every budget (a few minutes; the first
#                                         run also builds the large benchmark
#                                         stores, once, into the build folder)
#   bash scripts/bench.sh items reports   some groups only (names: bench_pairs.py)
#   TAVO_BENCH_REPS=9 bash scripts/bench.sh   more repetitions (default 5)
#
# The exit code is 1 when a figure is over its budget. The benchmarks' own
# output is kept in $TAVO_BENCH_BUILD_DIR/bench-results (JSON and console).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${TAVO_BENCH_BUILD_DIR:-build-bench}
JOBS=${TAVO_JOBS:-$(nproc)}

bash scripts/setup.sh

mkdir -p "$BUILD_DIR"
echo "Building the benchmarks (Release) in $BUILD_DIR ..." >&2
if ! { cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DTAVO_BUILD_BENCH=ON &&
  cmake --build "$BUILD_DIR" -j "$JOBS" --target \
    tavo_store_bench tavo_items_bench tavo_reports_bench tavo_sales_bench tavo_import_bench \
    tavo_stock_pages_bench tavo_report_page_bench tavo_money_bench tavo_sell_bench intake_bench \
    tavo_account_bench tavo tavo_seed_shop; } >"$BUILD_DIR/bench-build.log" 2>&1; then
  tail -n 40 "$BUILD_DIR/bench-build.log" >&2
  echo "bench.sh: the build failed (all of it in $BUILD_DIR/bench-build.log)" >&2
  exit 2
fi

# The restore pair runs against tavo-cloud on a PostgreSQL of its own; without
# one that line of the table says it was skipped.
if [ -f scripts/services.sh ]; then
  # shellcheck disable=SC1091
  source scripts/services.sh >/dev/null || true
fi

status=0
python3 scripts/bench_pairs.py "$BUILD_DIR" "$@" || status=$?
exit "$status"
