#!/usr/bin/env bash
# What LV2 hosts read from the bundle: one plug-in with an absolute https URI, two audio
# inputs, two audio outputs and a latency port.
# usage: lv2-metadata.sh FOLDER-HOLDING-THE-BUNDLE URI
set -euo pipefail
export LV2_PATH="$1"
uri="$2"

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
