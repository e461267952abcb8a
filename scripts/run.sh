#!/usr/bin/env bash
# Builds Orrelin (installing what is missing) and runs it. It prints the page's address first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DORRELIN_BUILD_TESTS=OFF -DORRELIN_BUILD_BENCH=OFF \
  ${ORRELIN_DATA_DIR:+-DORRELIN_DATA_DIR="$ORRELIN_DATA_DIR"} >/dev/null
cmake --build build -j"$(nproc)" --target orrelin
exec ./build/orrelin
