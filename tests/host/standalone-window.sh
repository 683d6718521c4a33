#!/usr/bin/env bash
# The Standalone app opens its window on a virtual display (no sound card needed), as on a
# first start: with a home of its own, holding no settings yet.
# usage: standalone-window.sh PATH-TO-STANDALONE
set -uo pipefail
app="$1"
HOME=$(mktemp -d)
export HOME
trap 'rm -rf "$HOME"' EXIT

xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    "$1" > /dev/null 2>&1 &
    pid=$!
    for _ in $(seq 1 300); do
        if xwininfo -root -tree 2>/dev/null | grep -q "\"Tovrelin\""; then
            xwininfo -root -tree | grep "\"Tovrelin\""
            kill "$pid"
            wait "$pid" 2> /dev/null
            exit 0
        fi
        if ! kill -0 "$pid" 2> /dev/null; then
            echo "the app exited before opening its window"
            exit 1
        fi
        sleep 0.2
    done
    echo "no window named Tovrelin after 60 s"
    kill "$pid"
    exit 1
' _ "$app"
