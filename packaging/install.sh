#!/bin/sh
# Installs Tovrelin for this user, from the folder this script is in: the VST3 in ~/.vst3
# and its voicings as presets in ~/.vst3/presets, the LV2 in ~/.lv2, the app (tovrelin)
# and the renderer (tovrelin-render) in ~/.local/bin, the app's menu entry and icon in
# ~/.local/share. Run it again to update; ./uninstall.sh removes everything it put there.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin="$HOME/.local/bin"
data="$HOME/.local/share"

mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$bin" "$data/applications" "$data/icons/hicolor/scalable/apps"
rm -rf "$HOME/.vst3/Tovrelin.vst3" "$HOME/.lv2/Tovrelin.lv2"
cp -R "$here/lib/vst3/Tovrelin.vst3" "$HOME/.vst3/"
cp -R "$here/lib/lv2/Tovrelin.lv2" "$HOME/.lv2/"
# Beside any presets the user saved there.
mkdir -p "$HOME/.vst3/presets/Tovrelin Audio/Tovrelin"
cp "$here/share/vst3/presets/Tovrelin Audio/Tovrelin/"*.vstpreset "$HOME/.vst3/presets/Tovrelin Audio/Tovrelin/"
cp "$here/bin/tovrelin" "$here/bin/tovrelin-render" "$bin/"
# The menu entry starts the app where it now is, whatever the PATH.
sed "s|^Exec=tovrelin\$|Exec=$bin/tovrelin|" "$here/share/applications/tovrelin.desktop" > "$data/applications/tovrelin.desktop"
cp "$here/share/icons/hicolor/scalable/apps/tovrelin.svg" "$data/icons/hicolor/scalable/apps/"

echo "Tovrelin installed for $(id -un): ~/.vst3/Tovrelin.vst3, ~/.lv2/Tovrelin.lv2, $bin/tovrelin and $bin/tovrelin-render."
echo "Rescan plug-ins in your host; the app is in your menu under Audio. ./uninstall.sh removes it all."
