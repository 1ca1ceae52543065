#!/usr/bin/env bash
# Installs what is missing (every package of scripts/setup.sh, the tests' own
# included), builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

BUILD_DIR=${TAVO_BUILD_DIR:-build}
JOBS=${TAVO_JOBS:-$(nproc)}

# --sanitize (or TAVO_SANITIZE=1): the test programs alone, without the
# benchmarks, built with AddressSanitizer and UndefinedBehaviorSanitizer in a
# second build folder; any finding fails the run.
# TAVO_LINE_TABLES=1 (set by .ci/run): debug information as line tables only
# (-g1), which is enough for stack traces and costs far less to compile and
# link than full debug information.
# TAVO_UNITY=1 (set by .ci/run): each target compiles its sources in batches
# of eight per compiler run, so the Qt and GoogleTest headers are read once a
# batch instead of once a file; a clean build takes about a quarter of the
# time. Incremental builds are quicker without it.
DEBUG_INFO=-g
if [ "${TAVO_LINE_TABLES:-0}" = "1" ]; then
  DEBUG_INFO=-g1
fi
UNITY_ARGS=(-DCMAKE_UNITY_BUILD=OFF)
if [ "${TAVO_UNITY:-0}" = "1" ]; then
  UNITY_ARGS=(-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8)
fi
# The tests and benchmarks are switched on even in a folder scripts/run.sh
# made without them.
# The compile commands are written for the linter (scripts/lint.sh).
CONFIG_ARGS=(-DTAVO_BUILD_TESTS=ON -DTAVO_BUILD_BENCH=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 $DEBUG_INFO -DNDEBUG")
if [ "${1:-}" = "--sanitize" ] || [ "${TAVO_SANITIZE:-0}" = "1" ]; then
  BUILD_DIR=${TAVO_SANITIZE_BUILD_DIR:-build-sanitize}
  SANITIZED=1
  # -O0: instrumented code builds in about half the time it takes at -O1,
  # and the tests mostly wait, so they run hardly slower.
  CONFIG_ARGS=(-DTAVO_BUILD_TESTS=ON -DTAVO_BUILD_BENCH=OFF
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 $DEBUG_INFO -DNDEBUG"
    "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined"
    "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined"
    "-DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=address,undefined")
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:detect_odr_violation=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi

# Services that tests use are started by scripts/services.sh when it exists.
if [ -f scripts/services.sh ]; then
  # shellcheck disable=SC1091
  source scripts/services.sh
fi

export QT_QPA_PLATFORM=offscreen
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${CONFIG_ARGS[@]}" "${UNITY_ARGS[@]}"
cmake --build "$BUILD_DIR" -j "$JOBS"
cd "$BUILD_DIR"
# Most tests spend their time waiting (on pages, the store, PostgreSQL, a
# started program), so twice as many run at once as there are cores.
CTEST_ARGS=(--output-on-failure --no-tests=error -j "$((JOBS * 2))" --timeout 600)
if [ "${SANITIZED:-0}" = "1" ]; then
  # The scanner runner judges keys typed through a real window by their
  # times, at a scanner's pace; a program built at -O0 under the sanitizers
  # cannot keep that pace, so it runs in the optimised pass only. What it
  # drives (the key stream and the pages) runs here through the widget tests.
  CTEST_ARGS+=(-E '^ShellProgram\.AScannerAtFullSpeed')
fi
ctest "${CTEST_ARGS[@]}"
