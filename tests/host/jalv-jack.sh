#!/usr/bin/env bash
# A real-time host: jalv runs the LV2 (loaded with a state that sets mix to 0) under a JACK
# server with the dummy backend, no sound card needed. The probe feeds it an impulse,
# records what comes out and reads the latency jalv publishes. Bounded in time; every
# process is started and stopped here by its id.
# usage: jalv-jack.sh LV2-FOLDER URI PROBE
set -uo pipefail
lv2_folder=$1
uri=$2
probe=$3

work=$(mktemp -d)
# The first of a few fixed server names not in use. JACK's registry holds eight servers and
# frees the entry of one that died (a run killed mid-way, and some that stopped) only when
# a server of the same name starts, so names that differ from run to run, or from build
# folder to build folder, fill it for good and no server starts any more.
for n in 0 1 2 3; do
    JACK_DEFAULT_SERVER="tovrelin-test-$n"
    [ "$(jack_wait -s "$JACK_DEFAULT_SERVER" -c 2> /dev/null)" = "not running" ] && break
done
export JACK_DEFAULT_SERVER
export LV2_PATH="$lv2_folder"
pids=()

cleanup() {
    exec 3>&- 2> /dev/null
    for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null; done
    wait 2> /dev/null
    rm -rf "$work"
}
trap cleanup EXIT

"$probe" state "$work/state" || exit 1

# Synchronous mode: every client runs in graph order within the cycle.
timeout 300 jackd -S -r -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 &
pids+=($!)
"$probe" wait || { cat "$work/jackd.log"; exit 1; }

# jalv reads commands from stdin: give it a pipe that stays open and empty.
mkfifo "$work/stdin"
timeout 300 jalv -x -n tovrelin -l "$work/state" "$uri" < "$work/stdin" > "$work/jalv.log" 2>&1 &
pids+=($!)
exec 3> "$work/stdin"

"$probe" wait tovrelin || { cat "$work/jalv.log"; exit 1; }

timeout 60 "$probe" measure tovrelin
result=$?
[ $result -eq 0 ] || cat "$work/jalv.log"
exit $result
