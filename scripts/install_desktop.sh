#!/usr/bin/env bash
# Puts Orrelin in the user's applications menu, for this user only (no root needed once the
# build tools are there): builds the program, copies it to ~/.local/bin/orrelin, the icon to
# ~/.local/share/orrelin/orrelin.ico and writes ~/.local/share/applications/orrelin.desktop.
#   bash scripts/install_desktop.sh              build and install
#   bash scripts/install_desktop.sh --uninstall  remove the three files again
# The program carries its page and data inside: the copy runs without this checkout.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
bin="$HOME/.local/bin/orrelin"
icon="$data_home/orrelin/orrelin.ico"
entry="$data_home/applications/orrelin.desktop"

if [ "${1:-}" = "--uninstall" ]; then
  rm -f "$bin" "$icon" "$entry"
  rmdir "$data_home/orrelin" 2>/dev/null || true
  echo "removed $bin, $icon and $entry"
  exit 0
fi

cd "$root"
# Only a machine missing build tools needs setup.sh, and with it root.
if ! command -v cmake >/dev/null || ! pkg-config --exists x11 xtst xfixes; then
  bash scripts/setup.sh
fi
# A build folder of its own: the test build in build/ keeps its settings.
cmake -S . -B build-desktop -DCMAKE_BUILD_TYPE=Release -DORRELIN_BUILD_TESTS=OFF -DORRELIN_BUILD_BENCH=OFF \
  ${ORRELIN_DATA_DIR:+-DORRELIN_DATA_DIR="$ORRELIN_DATA_DIR"} >/dev/null
cmake --build build-desktop -j"$(nproc)" --target orrelin

mkdir -p "$(dirname "$bin")" "$(dirname "$icon")" "$(dirname "$entry")"
install -m 755 build-desktop/orrelin "$bin"
install -m 644 build-desktop/generated/orrelin.ico "$icon"
# The icon by its path: menus read .ico files through their image loaders, while an icon theme
# would want PNG or SVG.
cat > "$entry" <<ENTRY
[Desktop Entry]
Type=Application
Name=Vessamar
Comment=Path of Exile 2 price checker (Ctrl+D over an item)
Exec=$bin
Icon=$icon
Terminal=false
Categories=Game;Utility;
StartupNotify=false
ENTRY
command -v update-desktop-database >/dev/null && update-desktop-database "$data_home/applications" 2>/dev/null || true
echo "installed $bin and $entry"
