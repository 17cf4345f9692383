#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and runs every test: the full
# suite, the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# and the fuzz targets for a bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/setup.sh"

# The tests use the real secret store: a private D-Bus session with its own
# unlocked keyring, so nothing touches the user's own.
exec dbus-run-session -- "$root/scripts/test-in-session.sh"
