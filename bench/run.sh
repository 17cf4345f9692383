#!/usr/bin/env bash
# The benchmark suite in one command: builds an optimised tree of its own
# (build/bench), runs every benchmark for the client's pages ("ours") and for
# the reference map, under the offscreen platform and under Xvfb, and prints
# one table; the table and a JSON document of every figure and every run are
# written to build/bench/results/.
#
#   bench/run.sh            the full suite (about two hours)
#   bench/run.sh --long     the same with 20k steps for memory under Xvfb too
#   bench/run.sh --quick    a short smoke run of every benchmark (a few minutes)
#
# Nothing leaves the machine: logins and game connections go to loopback.
# Settings and the D-Bus session are private to the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"

quick=0
long=0
for argument in "$@"; do
    case "$argument" in
        --quick) quick=1 ;;
        --long) long=1 ;;
        -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "bench/run.sh: unknown argument $argument" >&2; exit 2 ;;
    esac
done

# A private D-Bus session, so nothing reaches the desktop's (the window
# system integration and the secret store look for one).
if [ -z "${TAVRA_BENCH_SESSION:-}" ]; then
    "$root/scripts/setup.sh"
    export TAVRA_BENCH_SESSION=1
    exec dbus-run-session -- "$0" "$@"
fi

started=$(date +%s)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

echo "== Building the optimised benchmark tree in $build"
launcher=()
if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# Configured once: Qt rewrites the pages' resource lists at every configure,
# which would rebuild them every run; the build re-runs CMake when it must.
if ! grep -qs '^TAVRA_BUILD_BENCH:BOOL=ON' "$build/CMakeCache.txt" \
    || ! grep -qs '^CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt"; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRA_BUILD_BENCH=ON \
        -DTAVRA_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
fi
cmake --build "$build" --target tavra_demo_data bench_decode bench_receive bench_pages_ours \
    bench_pages_reference bench_feel bench_report
bin="$build/bin"

if [ "$quick" = 1 ]; then
    walk=(--steps 40 --warmup 5 --interval-seconds 8)
    replays=3
    rss_offscreen=100,300
    rss_xvfb=100,300
    idle=(--seconds 3 --settle-ms 1500)
    startups=2
    feel=(--quick)
    mode=quick
else
    walk=(--steps 500 --warmup 20 --interval-seconds 30)
    # The recorded walk is 4.4 s long: about 11 s at 8x.
    replays=20
    # A step of the reference map takes about an eighth of a second of one
    # core, so its 20k steps take about an hour on a shared two-core
    # machine, most of the suite's time; under Xvfb, where the
    # window system only adds the renderer's own fixed share, 5k (or 20k
    # with --long) show the same growth.
    rss_offscreen=1000,5000,20000
    rss_xvfb=$([ "$long" = 1 ] && echo 1000,5000,20000 || echo 1000,5000)
    idle=(--seconds 10 --settle-ms 2000)
    startups=5
    feel=()
    mode=full
fi

stamp=$(date +%Y%m%d-%H%M%S)
out="$build/results"
mkdir -p "$out"
results="$out/bench-$stamp.jsonl"
log="$out/bench-$stamp.log"
: >"$results"
: >"$log"

scratch=$(mktemp -d)
xvfb_pid=
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# A home and settings of the run's own: no saved login, nothing written to yours.
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_CACHE_HOME="$scratch/cache" XDG_STATE_HOME="$scratch/state"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" \
    "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export QT_QUICK_CONTROLS_STYLE=Basic

failures=0
# record BENCH DISPLAY COMMAND...: runs one benchmark, keeps its JSON line.
record() {
    local bench=$1 display=$2
    shift 2
    local line
    echo "-- $display: ${*##*/}" >>"$log"
    if line=$("$@" 2>>"$log" | tail -n 1) && [ "${line:0:1}" = "{" ]; then
        printf '{"bench":"%s","display":"%s","result":%s}\n' "$bench" "$display" "$line" \
            >>"$results"
    else
        failures=$((failures + 1))
        echo "   FAILED: $display $*" | tee -a "$log" >&2
    fi
}

echo "== Receive path without QML"
record decode none "$bin/bench_decode"
QT_QPA_PLATFORM=offscreen record receive none "$bin/bench_receive"

# Xvfb on the first free display of 90..99 (TAVRA_BENCH_DISPLAY picks one),
# listening on its local socket only: no TCP port is opened.
start_xvfb() {
    local n=
    local candidates=${TAVRA_BENCH_DISPLAY:-$(seq 90 99)}
    for candidate in $candidates; do
        if [ ! -e "/tmp/.X11-unix/X$candidate" ] && [ ! -e "/tmp/.X$candidate-lock" ]; then
            n=$candidate
            break
        fi
    done
    if [ -z "$n" ]; then
        echo "bench/run.sh: no free X display among $(echo $candidates)" >&2
        exit 1
    fi
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >>"$log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 100); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ ! -e "/tmp/.X11-unix/X$n" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "bench/run.sh: Xvfb did not start" >&2
        exit 1
    fi
    export DISPLAY=":$n"
}

for display in offscreen xvfb; do
    if [ "$display" = offscreen ]; then
        export QT_QPA_PLATFORM=offscreen
    else
        export QT_QPA_PLATFORM=xcb
        start_xvfb
    fi
    # Both designs take each benchmark in turn, so a busy machine weighs on
    # both alike.
    echo "== $display: start-up to the first frame"
    for _ in $(seq 1 "$startups"); do
        for variant in ours reference; do
            record pages "$display" "$bin/bench_pages_$variant" --scenario startup
        done
    done
    echo "== $display: idle windows"
    for page in login characters game login-failed game-refused; do
        for variant in ours reference; do
            record pages "$display" "$bin/bench_pages_$variant" --scenario idle --page "$page" \
                "${idle[@]}"
        done
    done
    echo "== $display: walking, a step every 220 ms"
    for variant in ours reference; do
        record pages "$display" "$bin/bench_pages_$variant" --scenario walk "${walk[@]}"
    done
    echo "== $display: walking with the session recorded (the plain walk above: not recorded)"
    record pages "$display" "$bin/bench_pages_ours" --scenario walk \
        --record "$scratch/walk-$display.tavrarec" "${walk[@]}"
    echo "== $display: a recorded walk replayed at 8x"
    record pages "$display" "$bin/bench_pages_ours" --scenario replay \
        --recording "$root/tests/recordings/walk.tavrarec" --speed 8 --repeat "$replays"
    echo "== $display: walking among 200 other players who all move each step"
    for variant in ours reference; do
        record pages "$display" "$bin/bench_pages_$variant" --scenario crowd "${walk[@]}"
    done
    echo "== $display: walking against the local world over a slow link"
    # Round trip, jitter on each direction, stall every 3 s (ms).
    for link in "0 0 0" "100 50 0" "200 50 0" "200 50 300"; do
        read -r latency jitter stall <<<"$link"
        record feel "$display" "$bin/bench_feel" --latency-ms "$latency" --jitter-ms "$jitter" \
            --stall-ms "$stall" --stall-every-s 3 "${feel[@]}"
    done
    echo "== $display: memory over many steps"
    # Only memory is read here, not time, so both designs step side by side:
    # each takes its steps as fast as its own frames come.
    if [ "$display" = offscreen ]; then checkpoints=$rss_offscreen; else checkpoints=$rss_xvfb; fi
    pids=()
    for variant in ours reference; do
        "$bin/bench_pages_$variant" --scenario rss --checkpoints "$checkpoints" \
            >"$scratch/rss-$variant" 2>"$scratch/rss-$variant.log" &
        pids+=($!)
    done
    for i in 0 1; do
        variant=$([ "$i" = 0 ] && echo ours || echo reference)
        wait "${pids[$i]}" || true
        cat "$scratch/rss-$variant.log" >>"$log"
        record pages "$display" tail -n 1 "$scratch/rss-$variant"
    done
done

elapsed=$(($(date +%s) - started))
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
if [ -n "$(git -C "$root" status --porcelain -- qml src bench 2>/dev/null)" ]; then
    commit="$commit (with uncommitted changes)"
fi
echo
"$bin/bench_report" "$results" "$out/bench-$stamp.json" "commit=$commit" \
    "date=$(date -u +%Y-%m-%dT%H:%M:%SZ)" "mode=$mode" "host=$(nproc) cores" \
    "seconds=$elapsed" "load average before=$load_before" \
    "load average after=$(cut -d' ' -f1-3 /proc/loadavg)" | tee "$out/bench-$stamp.txt"
echo
echo "Written: $out/bench-$stamp.txt, $out/bench-$stamp.json (log: $log)"
printf 'The suite took %dm%02ds.\n' $((elapsed / 60)) $((elapsed % 60))
if [ "$failures" -gt 0 ]; then
    echo "$failures benchmark run(s) failed; see the log." >&2
    exit 1
fi
