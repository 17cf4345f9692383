#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and runs every test: the page,
# world and end-to-end tests in a plain build, the unit tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, qmllint over the pages, and
# the fuzz targets for a bounded time. Warnings fail the builds, and every
# C++ file must be as clang-format-14 leaves it.
# Each test program runs in a sandbox of its own (tests/support/sandboxed.sh):
# a private D-Bus session and keyring, and a home of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
builds=${TAVRA_BUILD_ROOT:-$root/build}
jobs=$(nproc)

"$root/scripts/setup.sh"

launcher=()
if command -v ccache >/dev/null; then
    # Paths relative to the checkout, so another clone of it hits the same cache.
    export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# Test executables share their test's name. The unit tests run once, in the
# sanitizer build; everything else (page tests, the local world, end to end)
# runs in the plain build.
test_targets() { ctest --test-dir "$1" -N "${@:2}" | sed -n 's/^ *Test *#[0-9]*: //p'; }

echo "== Formatting"
# One format for every C++ file, so reviews are about the code.
(cd "$root" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run -Werror)

echo "== Build and run the page, world and end-to-end tests; lint the pages"
cmake -S "$root" -B "$builds/test" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVRA_WERROR=ON \
    "${launcher[@]}"
mapfile -t other_tests < <(test_targets "$builds/test" -LE unit)
cmake --build "$builds/test" -j "$jobs" --target tavra-client tavra-devworld tavra-bundle \
    tavra_demo_data "${other_tests[@]}"
cmake --build "$builds/test" --target tavra-client_qmllint
ctest --test-dir "$builds/test" --output-on-failure -j "$jobs" -LE unit

echo "== Unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$builds/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVRA_SANITIZE=ON \
    -DTAVRA_WERROR=ON "${launcher[@]}"
mapfile -t unit_tests < <(test_targets "$builds/asan" -L unit)
cmake --build "$builds/asan" -j "$jobs" --target "${unit_tests[@]}"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
ctest --test-dir "$builds/asan" --output-on-failure -j "$jobs" -L unit

echo "== Fuzz targets"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$builds/fuzz" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug -DTAVRA_BUILD_TESTS=OFF -DTAVRA_BUILD_FUZZERS=ON -DTAVRA_WERROR=ON \
    "${launcher[@]}"
mapfile -t fuzzers < <(ninja -C "$builds/fuzz" -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): .*/\1/p' | sort -u)
cmake --build "$builds/fuzz" -j "$jobs" --target "${fuzzers[@]}"
"$root/scripts/fuzz.sh" "$builds/fuzz" "${TAVRA_FUZZ_SECONDS:-20}"
echo "== All tests passed"
