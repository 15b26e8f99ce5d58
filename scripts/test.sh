#!/usr/bin/env bash
# Installs what is missing, builds every test with AddressSanitizer and UBSan (and every benchmark, which
# is not run), and runs the tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" asan
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$root/build/asan"
ctest --output-on-failure -j "${MORVANE_JOBS:-$(nproc)}" "$@"
