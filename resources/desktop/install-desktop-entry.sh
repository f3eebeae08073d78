#!/usr/bin/env bash
# Registers an installed Pebbo bundle with the desktop: a launcher entry that also makes the program the
# handler of "pebbopet:" links (the widget card's links), and the application icon.
#   install-desktop-entry.sh BUNDLE_DIR
set -euo pipefail

bundle=$(cd "${1:?usage: install-desktop-entry.sh BUNDLE_DIR}" && pwd)
program="$bundle/bin/pebbo-pet"
[[ -x "$program" ]] || { echo "no program at $program" >&2; exit 1; }

data=${XDG_DATA_HOME:-$HOME/.local/share}
mkdir -p "$data/applications" "$data/icons/hicolor/512x512/apps"
if [[ -f "$bundle/Resources/Pebbo.png" ]]; then
    cp "$bundle/Resources/Pebbo.png" "$data/icons/hicolor/512x512/apps/pebbo-pet.png"
fi

# The Exec path is quoted the way desktop entries require, so spaces and "$" in it are safe.
quoted=$(printf '%s' "$program" | sed -e 's/\\/\\\\/g' -e 's/"/\\"/g' -e 's/`/\\`/g' -e 's/\$/\\$/g')
cat >"$data/applications/pebbo-pet.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Pebbo
Comment=Pebbo 和 Dusto 桌宠
Exec="$quoted" %u
Icon=pebbo-pet
Terminal=false
Categories=Utility;
MimeType=x-scheme-handler/pebbopet;
ENTRY

if command -v xdg-mime >/dev/null; then
    xdg-mime default pebbo-pet.desktop x-scheme-handler/pebbopet
fi
if command -v update-desktop-database >/dev/null; then
    update-desktop-database "$data/applications" || true
fi
echo "registered $program for pebbopet: links"
