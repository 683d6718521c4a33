#!/bin/sh
# Removes what install.sh put in this user's folders, and the folders it made if they are
# left empty; nothing else.
set -eu
bin="$HOME/.local/bin"
data="$HOME/.local/share"

rm -rf "$HOME/.vst3/Tovrelin.vst3" "$HOME/.lv2/Tovrelin.lv2"
# The voicings' presets, by name: presets the user saved beside them stay.
here=$(cd "$(dirname "$0")" && pwd)
presets="$HOME/.vst3/presets/Tovrelin Audio/Tovrelin"
for preset in "$here/share/vst3/presets/Tovrelin Audio/Tovrelin/"*.vstpreset; do
    rm -f "$presets/$(basename "$preset")"
done
rm -f "$bin/tovrelin" "$bin/tovrelin-render" "$data/applications/tovrelin.desktop" \
      "$data/icons/hicolor/scalable/apps/tovrelin.svg"

# Innermost first: rmdir leaves any folder that still holds something.
for folder in "$presets" "$HOME/.vst3/presets/Tovrelin Audio" "$HOME/.vst3/presets" "$HOME/.vst3" "$HOME/.lv2" \
              "$bin" "$data/applications" "$data/icons/hicolor/scalable/apps" "$data/icons/hicolor/scalable" \
              "$data/icons/hicolor" "$data/icons" "$data" "$HOME/.local"; do
    rmdir "$folder" 2> /dev/null || true
done

echo "Tovrelin removed from $(id -un)'s folders."
