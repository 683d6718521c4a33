#!/usr/bin/env bash
# The menu entry the .deb installs passes desktop-file-validate, starts the installed app
# and names the installed icon.
# usage: desktop-entry.sh DEB DESKTOP-FILE-VALIDATE
set -euo pipefail
deb=$1 validate=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work"
entry=$work/usr/share/applications/tovrelin.desktop
"$validate" "$entry"
grep -qx 'Exec=tovrelin' "$entry" && [ -x "$work/usr/bin/tovrelin" ] || { echo "Exec does not name /usr/bin/tovrelin"; exit 1; }
grep -qx 'Icon=tovrelin' "$entry" && [ -f "$work/usr/share/icons/hicolor/scalable/apps/tovrelin.svg" ] || { echo "no icon named tovrelin in hicolor"; exit 1; }
grep -q '^Categories=.*Audio;' "$entry" || { echo "not in the Audio category"; exit 1; }
echo "the desktop entry is valid and names the installed app and icon"
