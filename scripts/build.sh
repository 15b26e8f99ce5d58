#!/usr/bin/env bash
# scripts/build.sh release|asan [targets...]: configures and builds into build/<kind>.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}; shift || true
case "$kind" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release -DMORVANE_TESTS=OFF) ;;
  # -Og: the sanitized engine compiles in about two thirds of -O1's time and runs the tests nearly as fast.
  # The benchmarks are compiled and linked here too, never run, so that none rots unnoticed (about
  # three CPU-minutes).
  asan)    flags=(-DCMAKE_BUILD_TYPE=Debug -DMORVANE_SANITIZE=ON -DCMAKE_CXX_FLAGS=-Og -DMORVANE_BENCHMARKS=ON) ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
dir="$root/build/$kind"
cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
jobs=${MORVANE_JOBS:-$(nproc)}
if [ $# -gt 0 ]; then cmake --build "$dir" -j "$jobs" --target "$@"; else cmake --build "$dir" -j "$jobs"; fi
