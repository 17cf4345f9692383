#!/usr/bin/env bash
# Runs one test program with a home, settings and secret store of its own: a
# private D-Bus session with a freshly unlocked keyring, so the real secret
# store is exercised and nothing reaches the developer's own keyring or
# settings, whoever runs ctest and however.
set -uo pipefail
if [ -z "${TAVRA_TEST_SANDBOX:-}" ]; then
    export TAVRA_TEST_SANDBOX=1
    # The daemon complains when it may not raise its file limit; harmless.
    exec dbus-run-session -- "$0" "$@" 2> >(grep -v 'Failed to set fd limit' >&2)
fi
scratch=$(mktemp -d)
cleanup() {
    [ -n "${GNOME_KEYRING_PID:-}" ] && kill "$GNOME_KEYRING_PID" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache" XDG_STATE_HOME="$scratch/state"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" \
    "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
eval "$(printf 'tavra-test' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL GNOME_KEYRING_PID
"$@"
