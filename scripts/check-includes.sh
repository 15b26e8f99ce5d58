#!/usr/bin/env bash
# scripts/check-includes.sh [--no-tests] [-j N]: compiles every source file of the project on its own,
# syntax only, with the release configuration's flags and no unity batches.
#
# The builds compile in unity batches, where a file may lean on a header that an earlier file of its
# batch included; this finds every file that does not include what it uses. It takes about half an
# hour of CPU for the engine, app and platform (more with the tests and benchmarks, which it checks
# too unless --no-tests), so it is run by hand before a change that adds or moves includes lands, not in CI.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tests=ON
jobs=${MORVANE_JOBS:-$(nproc)}
while [ $# -gt 0 ]; do
  case "$1" in
    --no-tests) tests=OFF ;;
    -j) jobs=$2; shift ;;
    -j*) jobs=${1#-j} ;;
    *) echo "usage: $0 [--no-tests] [-j N]" >&2; exit 2 ;;
  esac
  shift
done
dir="$root/build/includes"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANE_UNITY_BUILD=OFF \
  -DMORVANE_TESTS=$tests -DMORVANE_BENCHMARKS=$tests >/dev/null
python3 - "$dir/compile_commands.json" "$root" "$dir" "$jobs" <<'EOF'
import json, shlex, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

commands, root, build, jobs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
entries = [e for e in json.load(open(commands))
           if e["file"].startswith(root + "/") and not e["file"].startswith(build + "/")
           and not e["file"].startswith(root + "/build/")]

def syntax_only(entry):
    args, skip = [], False
    for a in shlex.split(entry["command"]):
        if skip:
            skip = False
        elif a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif a not in ("-c", "-MD", "-MMD"):
            args.append(a)
    run = subprocess.run(args + ["-fsyntax-only"], cwd=entry["directory"],
                         capture_output=True, text=True)
    return entry["file"], run.returncode, run.stderr

failed = 0
with ThreadPoolExecutor(max_workers=jobs) as pool:
    for path, rc, err in pool.map(syntax_only, entries):
        if rc != 0:
            failed += 1
            first = next((l for l in err.splitlines() if "error" in l), err.strip()[:300])
            print(f"{path[len(root) + 1:]}: {first}")
print(f"{len(entries) - failed} of {len(entries)} files compile on their own")
sys.exit(1 if failed else 0)
EOF
