#!/usr/bin/env bash
# Installs what building and testing Orrelin needs on a Debian machine. Idempotent: a machine that
# already has everything spends a second here. Run as root (or with sudo available).
#   scripts/setup.sh          native build only
#   scripts/setup.sh --test   also the Windows cross-compiler, Wine, and the test tools (Chromium,
#                             a CJK font, and Node.js with npm when there is no node, for the
#                             browser tests of the page)
set -euo pipefail

want_test=0
[ "${1:-}" = "--test" ] && want_test=1

native=(cmake g++ make pkg-config libre2-dev nlohmann-json3-dev libcpp-httplib-dev
        libcurl4-openssl-dev libsimdjson-dev libgtest-dev libgmock-dev libbenchmark-dev
        libx11-dev libxtst-dev libxfixes-dev libayatana-appindicator3-dev)
# The Windows build: the posix-thread MinGW compilers (not the mingw-w64 metapackage), what the
# static RE2 build needs, and Wine under a virtual X server to run the result. Wine only
# recommends the X extensions it uses (XFixes tells it of clipboard changes made by X programs),
# and the smoke tests (Wine's and the Linux shell's, under Xvfb) play the user with xdotool and xclip.
testing=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev perl python3 python3-six unicode-data
         wine wine64 xvfb xauth xdotool xclip libxfixes3 libxrandr2 libxcursor1 libxinerama1
         libxcomposite1 libxi6 libxrender1 openssl curl)
# The page's browser tests: Debian's Chromium, and a font with CJK glyphs, without which the
# page's Chinese renders as boxes.
testing+=(chromium fonts-wqy-microhei)
# Node.js may come from elsewhere than Debian (a newer one often does); only a machine without
# any node gets Debian's, with its npm.
command -v node >/dev/null 2>&1 || testing+=(nodejs npm)

pkgs=("${native[@]}")
[ "$want_test" = 1 ] && pkgs+=("${testing[@]}")

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q >/dev/null
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ "$want_test" = 1 ]; then
  # Source packages are needed for the Windows build's RE2 and single-file cpp-httplib.
  here=$(cd "$(dirname "$0")" && pwd)
  $SUDO bash "$here/enable-deb-src.sh"
fi
