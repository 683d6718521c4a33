#!/usr/bin/env bash
# What LV2 hosts read from the bundle: one plug-in with an absolute https URI, two audio
# inputs, two audio outputs, a latency port, and the program "Default" and the twelve
# voicings as presets, by name.
# usage: lv2-metadata.sh FOLDER-HOLDING-THE-BUNDLE URI RENDERER
set -euo pipefail
export LV2_PATH="$1"
uri="$2"
renderer="$3"

plugins=$(lv2ls)
echo "$plugins"
[ "$plugins" = "$uri" ] || { echo "expected exactly $uri"; exit 1; }
case "$uri" in https://*) ;; *) echo "the URI is not an absolute https URI"; exit 1 ;; esac

info=$(lv2info "$uri")
read -r inputs outputs < <(printf '%s\n' "$info" | awk '
    function flush() { if (audio && direction == "in") ins++; if (audio && direction == "out") outs++ }
    /^\tPort [0-9]+:/ { flush(); audio = 0; direction = "" }
    /lv2core#AudioPort/ { audio = 1 }
    /lv2core#InputPort/ { direction = "in" }
    /lv2core#OutputPort/ { direction = "out" }
    END { flush(); print ins + 0, outs + 0 }')
echo "audio inputs: $inputs, audio outputs: $outputs"
[ "$inputs" -eq 2 ] && [ "$outputs" -eq 2 ] || { echo "expected two audio inputs and two audio outputs"; exit 1; }

printf '%s\n' "$info" | grep -q "Has latency: *yes" || { echo "no latency port"; exit 1; }
echo "latency: $(printf '%s\n' "$info" | grep 'Has latency')"

# The voicings' names as the renderer lists them ("   4 Cello (Bowed): direct=0.5 ...").
voicings=$("$renderer" --list | sed -n '/^Voicings/,/^$/ s/^ *[0-9]\+ \([^:]*\):.*/\1/p')
[ "$(printf '%s\n' "$voicings" | wc -l)" -eq 12 ] || { echo "the renderer lists no twelve voicings"; exit 1; }
# lv2info lists the presets' labels under "Presets:", one to a line.
presets=$(printf '%s\n' "$info" | awk '/^\tPresets:/ { on = 1; next } on && /^[ \t]*$/ { exit } on { sub(/^[ \t]+/, ""); print }')
echo "presets:"; printf '%s\n' "$presets" | sed 's/^/  /'
expected=$(printf 'Default\n%s\n' "$voicings")
[ "$(printf '%s\n' "$presets" | sort)" = "$(printf '%s\n' "$expected" | sort)" ] || { echo "expected the presets Default and the twelve voicings"; exit 1; }
