#!/usr/bin/env bash
# Regenerates engine/core/bidi_reference_table.cpp (bidirectional classes of Unicode 4.0) from ICU.
# Needs g++ and libicu-dev (both in scripts/install-deps.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++20 -O1 -o "$tmp/gen_bidi_table" "$root/scripts/gen_bidi_table.cpp" $(pkg-config --cflags --libs icu-uc)
"$tmp/gen_bidi_table" > "$tmp/table.cpp"
clang-format --style=file:"$root/.clang-format" "$tmp/table.cpp" > "$root/engine/core/bidi_reference_table.cpp"
