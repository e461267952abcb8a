#!/usr/bin/env bash
# The whole test suite: installs what is missing, checks the module walls (check_includes.sh),
# builds natively and runs every test, then cross-builds for Windows and runs the Windows tests
# under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

bash scripts/setup.sh --test
bash scripts/check_includes.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release ${ORRELIN_DATA_DIR:+-DORRELIN_DATA_DIR="$ORRELIN_DATA_DIR"} >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

# The page in a real Chromium against the binary just built. npm ci installs the locked
# playwright-core (it downloads no browser); a copy of the lock file it was installed from
# spares the next run the reinstall.
if ! cmp -s package-lock.json node_modules/.installed-lock.json 2>/dev/null; then
  npm ci --no-audit --no-fund
  cp package-lock.json node_modules/.installed-lock.json
fi
node --test --test-concurrency=1 tests/e2e/page.test.mjs

if [ -x scripts/test_windows.sh ]; then
  bash scripts/test_windows.sh
fi
