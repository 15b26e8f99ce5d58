#!/usr/bin/env bash
# Fails when a C++ source of the project differs from what clang-format makes of it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
command -v clang-format >/dev/null || { echo "clang-format is not installed"; exit 1; }
find app engine platform tests fuzz bench -name '*.h' -o -name '*.cpp' 2>/dev/null |
  grep -v '^tests/fixtures/' | sort | xargs clang-format --dry-run --Werror
