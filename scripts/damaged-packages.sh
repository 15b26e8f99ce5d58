#!/usr/bin/env bash
# scripts/damaged-packages.sh [DIR...]: the sweep of damaged packages. Each package is copied once per
# part with that part deleted, and once per relationship with that relationship taken out of its
# relationships part; each copy is opened, saved as a package and as a binary file, and each save
# opened again, under the sanitizers (scripts/open_damaged_package.cpp, built into build/asan). The
# tally counts, for the parts and the relationships apart: crash, hang, opened with a report, opened
# without a word, clear refusal, and a save that failed. The packages are the project's own test
# packages (tests/fixtures, and its workbooks saved as packages by our writer) or, with DIRs, the
# packages under those folders. Every copy's line is in build/damaged-packages/results.tsv; the
# crashes and hangs are listed, and the script exits non-zero when there is one.
# MORVANE_JOBS copies run at once (3 by default); MORVANE_SWEEP_TIMEOUT seconds make a hang (60).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export MORVANE_JOBS=${MORVANE_JOBS:-3}
bash "$root/scripts/build.sh" asan open_damaged_package >/dev/null
work="$root/build/damaged-packages"
rm -rf "$work"
mkdir -p "$work/sources" "$work/written" "$work/damaged"
tool="$root/build/asan/tests/engine/api/open_damaged_package"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export TZ=UTC LANG=C.UTF-8

if [ $# -gt 0 ]; then
  dirs=("$@")
else
  # The fuzz corpora repeat the package fixtures.
  dirs=("$root/tests/fixtures")
  mapfile -d '' books < <(find "$root/tests/fixtures" -path "$root/tests/fixtures/fuzz" -prune -o -type f \
    \( -name '*.xls' -o -name '*.xlsx' -o -name '*.xlsm' \) -print0 | sort -z)
  "$tool" --write "$work/written" "${books[@]}" 2>"$work/written.log" || true
  dirs+=("$work/written")
fi

python3 - "$tool" "$work" "${MORVANE_SWEEP_TIMEOUT:-60}" "$MORVANE_JOBS" "${dirs[@]}" <<'PY'
import collections, concurrent.futures, pathlib, re, subprocess, sys, zipfile

tool, work, timeout, jobs = sys.argv[1], pathlib.Path(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
dirs = [pathlib.Path(d) for d in sys.argv[5:]]
packages = []
for d in dirs:
    for p in sorted(d.rglob('*')):
        if 'fuzz' in p.relative_to(d).parts[:-1] or not p.is_file():
            continue
        try:
            if zipfile.is_zipfile(p) and '[Content_Types].xml' in zipfile.ZipFile(p).namelist():
                packages.append(p)
        except (OSError, zipfile.BadZipFile):
            pass

# A package that does not open whole says nothing of what its parts are for.
whole = [p for p in packages
         if '\treport\t' in (o := subprocess.run([tool, str(p)], capture_output=True).stdout.decode('utf-8', 'replace'))
         or '\tsilent\t' in o]
left = len(packages) - len(whole)
packages = whole

relationship = re.compile(rb'<(?:\w+:)?Relationship\b[^>]*?(?:/>|>.*?</(?:\w+:)?Relationship>)', re.S)

def write(path, entries):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for info, data in entries:
            z.writestr(info, data)

copies = []  # (file, sweep, package, what was taken out)
for n, package in enumerate(packages):
    with zipfile.ZipFile(package) as z:
        entries = [(i, z.read(i)) for i in z.infolist() if not i.is_dir()]
    for k, (info, _) in enumerate(entries):
        out = work / 'damaged' / ('%03d-part-%03d.xlsx' % (n, k))
        write(out, [e for j, e in enumerate(entries) if j != k])
        copies.append((out, 'parts', package, info.filename))
    r = 0
    for k, (info, data) in enumerate(entries):
        if not info.filename.endswith('.rels'):
            continue
        for m in relationship.finditer(data):
            out = work / 'damaged' / ('%03d-rel-%04d.xlsx' % (n, r))
            r += 1
            changed = list(entries)
            changed[k] = (info, data[:m.start()] + data[m.end():])
            write(out, changed)
            tag = m.group(0).decode('utf-8', 'replace')
            target = re.search(r'Target="([^"]*)"', tag)
            copies.append((out, 'relationships', package,
                           info.filename + ' -> ' + (target.group(1) if target else tag[:80])))

def run(copy):
    path = copy[0]
    try:
        p = subprocess.run([tool, str(path)], capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return copy, 'hang', ''
    line = p.stdout.decode('utf-8', 'replace').strip()
    if p.returncode != 0 or not line:
        err = p.stderr.decode('utf-8', 'replace')
        first = next((l for l in err.splitlines() if 'ERROR' in l or 'runtime error' in l), err[:200])
        return copy, 'crash', first.strip()
    _, outcome, said = (line.split('\t') + ['', ''])[:3]
    return copy, outcome, said

results = []
with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    results = list(pool.map(run, copies))

kinds = ['crash', 'hang', 'report', 'silent', 'refused', 'save-failed']
with open(work / 'results.tsv', 'w') as out:
    for (path, sweep, package, what), outcome, said in results:
        out.write('\t'.join([sweep, outcome, str(package), what, said]) + '\n')
print('%d packages (%d more do not open whole and are left out)' % (len(packages), left))
for sweep in ('parts', 'relationships'):
    tally = collections.Counter(o for (c, o, s) in results if c[1] == sweep)
    print('%-13s %5d deleted: ' % (sweep, sum(tally.values())) +
          ', '.join('%s %d' % (k, tally[k]) for k in kinds))
bad = [(c, o, s) for (c, o, s) in results if o in ('crash', 'hang')]
for (path, sweep, package, what), outcome, said in bad:
    print('%s: %s without %s (%s): %s' % (outcome, package, what, path.name, said))
sys.exit(1 if bad else 0)
PY
