#!/usr/bin/env bash
# Fuzzes the stock-intake readers (PDF reader, CSV parser and import checks) with
# libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer, for a bounded time.
#
# Usage: scripts/fuzz.sh [seconds per target] [target ...]
#   seconds  how long each target runs (default 60)
#   target   pdf_fuzz, csv_fuzz (default: both)
# Environment: FUZZ_DIR (default build-fuzz) holds the programs, the corpora
# (kept between runs) and any crashing inputs (FUZZ_DIR/artifacts/<target>/).
# Exits with 1 when a target finds a crash, a leak, a hang (over 10 s on one
# input) or memory use over 2 GiB; the input that caused it is printed.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_TARGET=${1:-60}
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(pdf_fuzz csv_fuzz)

CXX=${CXX_FUZZ:-clang++-14}
OUT=${FUZZ_DIR:-build-fuzz}
mkdir -p "$OUT"

# The reader's sources, built with the fuzzer's instrumentation (the normal
# build uses g++, so these are compiled here rather than through CMake).
SOURCES=(app/domain/money.cpp app/domain/bounds.cpp app/domain/intake/csv.cpp app/domain/intake/csv_import.cpp app/domain/intake/import_table.cpp
         app/domain/intake/pdf_values.cpp app/domain/intake/pdf_doc.cpp app/domain/intake/pdf_font.cpp
         app/domain/intake/pdf_text.cpp app/domain/intake/pdf_table.cpp)
FLAGS=(-std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -Iapp -I. $(pkg-config --cflags Qt6Core))
LIBS=($(pkg-config --libs Qt6Core) -lz)

for target in "${TARGETS[@]}"; do
  src=tests/fuzz/$target.cpp
  [ -f "$src" ] || { echo "fuzz: no target $target" >&2; exit 2; }
  bin=$OUT/$target
  if [ ! -x "$bin" ] || [ -n "$(find "$src" "${SOURCES[@]}" app/domain/*.h app/domain/intake/*.h -newer "$bin" 2>/dev/null | head -1)" ]; then
    echo "fuzz: building $target"
    "$CXX" "${FLAGS[@]}" "$src" "${SOURCES[@]}" "${LIBS[@]}" -o "$bin"
  fi

  corpus=$OUT/corpus/$target
  artifacts=$OUT/artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  extra=()
  if [ "$target" = pdf_fuzz ]; then
    # Seeds: the committed PDFs, each once as a whole file (first byte 0).
    for f in tests/data/pdf/*.pdf; do
      seed=$corpus/seed-$(basename "$f")
      [ -f "$seed" ] || { printf '\000' > "$seed"; cat "$f" >> "$seed"; }
    done
    extra=(-dict=tests/fuzz/pdf.dict -max_len=65536)
  else
    [ -f "$corpus/seed-items.csv" ] || cp tests/data/pdf/items.csv "$corpus/seed-items.csv"
    extra=(-max_len=16384)
  fi

  echo "fuzz: running $target for ${SECONDS_PER_TARGET}s"
  if ! QT_QPA_PLATFORM=offscreen "$bin" "$corpus" "${extra[@]}" \
      -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$artifacts/" -print_final_stats=1 2> "$OUT/$target.log"; then
    tail -40 "$OUT/$target.log" >&2
    echo "fuzz: $target found a problem; inputs in $artifacts" >&2
    exit 1
  fi
  grep -E "stat::number_of_executed_units|cov:" "$OUT/$target.log" | tail -2
done
echo "fuzz: no problem found"
