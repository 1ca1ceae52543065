#!/usr/bin/env bash
# Installs the Debian packages Tavo needs.
#   bash scripts/setup.sh --run   what building and running Tavo (and tavo-cloud) need
#   bash scripts/setup.sh         that, and everything the tests, benchmarks and
#                                 screenshots need (scripts/test.sh, CI)
# Safe to run again: packages already present are skipped, and apt (through
# sudo when not root) is only touched when something is missing.
set -euo pipefail

# Building and running: the compiler and CMake, Qt and its speech, SQLite,
# the libraries tavo-cloud is built on (it is configured with the program),
# the fonts the build puts into the program's bundle, and the system's
# certificate authorities, which a backup server is checked against (with
# openssl, which makes a served backup's own certificate).
RUN_PACKAGES=(
  build-essential cmake pkg-config python3 ca-certificates
  libsqlite3-dev zlib1g-dev libgmp-dev libqrencode-dev
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-image-formats-plugins
  qt6-speech-dev qt6-declarative-dev qt6-speech-flite-plugin qt6-l10n-tools
  libgl-dev libxkbcommon-dev qcoro-qt6-dev
  fonts-roboto fonts-material-design-icons-iconfont
  libcpp-httplib-dev nlohmann-json3-dev libpqxx-dev libpq-dev
  libtesseract-dev libleptonica-dev tesseract-ocr-eng
)

# The tests and benchmarks: GoogleTest and Google Benchmark, the PostgreSQL
# server the cloud tests start, the SQLite shell, a QR reader, the PDF tools
# the reader is compared with and test PDFs are made with, clang for fuzzing
# (its layout, clang-format-14, and its linter: version 19, whose check of unchecked optionals neither
# crashes on a structured binding nor runs on for minutes in a long function,
# as version 16's does),
# a Windows cross compiler (the Windows files must compile), and Xvfb with
# xdotool for the real-window tests and screenshots.
TEST_PACKAGES=(
  git googletest libgtest-dev libgmock-dev libbenchmark-dev
  sqlite3 zbar-tools postgresql
  poppler-utils clang-14 libclang-rt-14-dev clang-tidy-19 clang-format-14 ghostscript python3-cairo
  xvfb xauth xdotool
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
)

PACKAGES=("${RUN_PACKAGES[@]}")
if [ "${1:-}" != "--run" ]; then PACKAGES+=("${TEST_PACKAGES[@]}"); fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "setup: installing packages needs root; run this as root (su -), or install sudo" >&2
      exit 1
    fi
    SUDO="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The font cache that a first Qt start would otherwise build while a test waits.
if command -v fc-cache >/dev/null 2>&1; then fc-cache >/dev/null 2>&1 || true; fi
