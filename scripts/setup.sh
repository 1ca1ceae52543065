#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tavo needs.
# Safe to run again: packages already present are skipped, and apt is only
# touched when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config python3 git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev sqlite3 zlib1g-dev libgmp-dev libqrencode-dev zbar-tools
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-image-formats-plugins
  qt6-speech-dev qt6-declarative-dev qt6-speech-flite-plugin qt6-l10n-tools
  libgl-dev libxkbcommon-dev qcoro-qt6-dev
  fonts-roboto fonts-material-design-icons-iconfont
  libcpp-httplib-dev nlohmann-json3-dev libpqxx-dev libpq-dev postgresql
  libtesseract-dev libleptonica-dev tesseract-ocr-eng
  poppler-utils clang-14 libclang-rt-14-dev ghostscript python3-cairo
  xvfb xauth xdotool
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The font cache that a first Qt start would otherwise build while a test waits.
if command -v fc-cache >/dev/null 2>&1; then fc-cache >/dev/null 2>&1 || true; fi
