#!/usr/bin/env bash
# Installs what is missing, builds, makes the demo data, starts the local
# development world and opens the client in development mode against it.
# Closing the client stops the world.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"

"$root/scripts/setup.sh"

launcher=()
if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# An optimised build (the project's default build type).
cmake -S "$root" -B "$build" -G Ninja "${launcher[@]}"
cmake --build "$build" --target tavra-client tavra-devworld tavra_demo_data
data="$build/data"

state="${XDG_STATE_HOME:-$HOME/.local/state}/tavra-devworld"
mkdir -p "$state"
chmod 700 "$state"
log="$state/devworld.log"
: >"$log"

"$build/tools/devworld/tavra-devworld" --state-dir "$state" --data-dir "$data" >>"$log" 2>&1 &
world=$!
stop_world() {
    if kill -0 "$world" 2>/dev/null; then
        kill -TERM "$world" 2>/dev/null || true
        wait "$world" 2>/dev/null || true
    fi
}
trap stop_world EXIT
trap 'exit 130' INT TERM

# Both ports are printed once the world listens; give it up to 30 seconds
# (the first start makes the accounts file and the TLS certificate).
for _ in $(seq 1 300); do
    if grep -q '^tavra-devworld: game server on' "$log"; then
        break
    fi
    if ! kill -0 "$world" 2>/dev/null; then
        echo "tavra-devworld did not start:" >&2
        cat "$log" >&2
        exit 1
    fi
    sleep 0.1
done
if ! grep -q '^tavra-devworld: game server on' "$log"; then
    echo "tavra-devworld did not come up in time; its log is $log" >&2
    exit 1
fi

grep '^tavra-devworld:' "$log"
cat <<TEXT

Log in with the demo account:
    e-mail    demo@tavra.test
    password  tavra-demo
(a second account for meeting someone: guest@tavra.test / tavra-guest)
The world's log is $log; closing the client stops the world.

TEXT

status=0
"$build/bin/tavra-client" --development-mode || status=$?
exit "$status"
