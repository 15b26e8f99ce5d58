#!/usr/bin/env bash
# scripts/damaged-packages.sh [DIR...]: the sweep of damaged packages, the check that a damaged package
# loses nothing without saying so. Each package is copied once per part with that part deleted, and
# once per relationship with that relationship taken out of its relationships part; each copy is
# opened, saved as a package and as a binary file, and each save opened again, under the sanitizers
# (scripts/open_damaged_package.cpp, built into build/asan). A copy's open is "named" when one of its
# reports names what was taken out: the deleted part, or for a relationships part the part it
# belongs to or a part it led to; the relationship's target, or its part together with its id.
# Otherwise the censuses decide: per sheet the cells, objects, header pictures, notes, merged ranges,
# validations, conditional formats, tables, pivot tables and links, and the workbook's cell formats
# and linked files, of the open and of the package save read back, against the whole package's.
# The tally counts, for the parts and the relationships apart: crash, hang, named, kept (nothing
# counted changed), lost (a count changed and nothing named it), clear refusal, and a save that
# failed. The packages are the project's own test packages (tests/fixtures, and its workbooks saved as packages
# by our writer) or, with DIRs, the packages under those folders. Every copy's line is in
# build/damaged-packages/results.tsv; crashes, hangs and losses are listed, and the script exits
# non-zero when there is one.
# MORVANE_JOBS copies run at once (3 by default); MORVANE_SWEEP_TIMEOUT seconds make a hang (60).
# MORVANE_SWEEP_TOOL runs another build of the opener (the same sweep over an older engine), and
# MORVANE_SWEEP_DIR works in another folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export MORVANE_JOBS=${MORVANE_JOBS:-3}
tool=${MORVANE_SWEEP_TOOL:-$root/build/asan/tests/engine/api/open_damaged_package}
[ -n "${MORVANE_SWEEP_TOOL:-}" ] || bash "$root/scripts/build.sh" asan open_damaged_package >/dev/null
work=${MORVANE_SWEEP_DIR:-$root/build/damaged-packages}
rm -rf "$work"
mkdir -p "$work/sources" "$work/written" "$work/damaged"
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
import collections, concurrent.futures, pathlib, posixpath, re, subprocess, sys, zipfile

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

def opened(path):
    """(outcome, said, census of the open, census of the package save) of one file."""
    try:
        p = subprocess.run([tool, str(path)], capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return 'hang', '', '', ''
    line = p.stdout.decode('utf-8', 'replace').rstrip('\n')
    if p.returncode != 0 or not line:
        err = p.stderr.decode('utf-8', 'replace')
        first = next((l for l in err.splitlines() if 'ERROR' in l or 'runtime error' in l), err[:200])
        return 'crash', first.strip(), '', ''
    return tuple((line.split('\t') + ['', '', '', ''])[1:5])

# A package that does not open whole says nothing of what its parts are for.
whole = {}
with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    for p, o in zip(packages, pool.map(opened, packages)):
        if o[0] in ('report', 'silent'):
            whole[p] = o
left = len(packages) - len(whole)
packages = [p for p in packages if p in whole]

relationship = re.compile(rb'<(?:\w+:)?Relationship\b[^>]*?(?:/>|>.*?</(?:\w+:)?Relationship>)', re.S)

def attribute(tag, name):
    m = re.search(r'\b' + name + r'\s*=\s*"([^"]*)"', tag) or re.search(r'\b' + name + r"\s*=\s*'([^']*)'", tag)
    return m.group(1) if m else ''

def owner_of(rels):
    """The part a relationships part belongs to, '/' for the package's own."""
    folder, name = posixpath.split(rels)
    return '/' + posixpath.join(posixpath.dirname(folder), name[:-len('.rels')]).lstrip('/')

def target_of(owner, tag):
    if attribute(tag, 'TargetMode').lower() == 'external':
        return None
    target = attribute(tag, 'Target')
    if not target:
        return None
    base = '/' if owner == '/' else posixpath.dirname(owner)
    return posixpath.normpath(target if target.startswith('/') else posixpath.join(base, target))

def write(path, entries):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for info, data in entries:
            z.writestr(info, data)

# A copy: (file, sweep, package, what was taken out, the names a report may give it by, and the
# (part, id) pairs a report may give it by).
copies = []
for n, package in enumerate(packages):
    # An archive whose entries this side cannot read (our reader may) cannot be copied.
    try:
        with zipfile.ZipFile(package) as z:
            entries = [(i, z.read(i)) for i in z.infolist() if not i.is_dir()]
    except (zipfile.BadZipFile, OSError, NotImplementedError, RuntimeError, EOFError):
        left += 1
        continue
    for k, (info, data) in enumerate(entries):
        out = work / 'damaged' / ('%03d-part-%03d.xlsx' % (n, k))
        write(out, [e for j, e in enumerate(entries) if j != k])
        names = {'/' + info.filename}
        if info.filename.endswith('.rels'):
            owner = owner_of(info.filename)
            names.add(owner)
            for m in relationship.finditer(data):
                t = target_of(owner, m.group(0).decode('utf-8', 'replace'))
                if t:
                    names.add(t)
        copies.append((out, 'parts', package, info.filename, names, set()))
    r = 0
    for k, (info, data) in enumerate(entries):
        if not info.filename.endswith('.rels'):
            continue
        owner = owner_of(info.filename)
        for m in relationship.finditer(data):
            out = work / 'damaged' / ('%03d-rel-%04d.xlsx' % (n, r))
            r += 1
            changed = list(entries)
            changed[k] = (info, data[:m.start()] + data[m.end():])
            write(out, changed)
            tag = m.group(0).decode('utf-8', 'replace')
            t = target_of(owner, tag)
            copies.append((out, 'relationships', package,
                           info.filename + ' -> ' + (attribute(tag, 'Target') or tag[:80]),
                           {t} if t else set(), {(owner, attribute(tag, 'Id'))}))

def quoted(text):
    return {q.lower() for q in re.findall(r'"([^"]*)"', text)}

def judge(copy):
    path, sweep, package, what, names, ids = copy
    outcome, said, census, saved = opened(path)
    if outcome not in ('report', 'silent'):
        return copy, outcome, said, ''
    reports = [quoted(s) for s in said.split(' | ')] if said else []
    named = any(q & {x.lower() for x in names} or any(o.lower() in q and i.lower() in q for o, i in ids)
                for q in reports)
    if named:
        return copy, 'named', said, ''
    _, _, wholeCensus, wholeSaved = whole[package]
    if census == wholeCensus and saved == wholeSaved:
        return copy, 'kept', said, ''
    changes = []
    for label, a, b in (('open', wholeCensus, census), ('save', wholeSaved, saved)):
        if a != b:
            changes.append('%s: %s => %s' % (label, ' '.join(sorted(set(a.split(';')) - set(b.split(';')))),
                                            ' '.join(sorted(set(b.split(';')) - set(a.split(';'))))))
    return copy, 'lost', said, ' / '.join(changes)

with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    results = list(pool.map(judge, copies))

kinds = ['crash', 'hang', 'named', 'kept', 'lost', 'refused', 'save-failed']
with open(work / 'results.tsv', 'w') as out:
    for (path, sweep, package, what, _, _), outcome, said, changed in results:
        out.write('\t'.join([sweep, outcome, str(package), what, said, changed]) + '\n')
print('%d packages (%d more do not open whole, or cannot be copied, and are left out)' %
      (len({c[2] for c in copies}), left))
for sweep in ('parts', 'relationships'):
    tally = collections.Counter(o for (c, o, s, x) in results if c[1] == sweep)
    print('%-13s %5d taken out: ' % (sweep, sum(tally.values())) +
          ', '.join('%s %d' % (k, tally[k]) for k in kinds))
bad = [(c, o, s, x) for (c, o, s, x) in results if o in ('crash', 'hang', 'lost')]
for (path, sweep, package, what, _, _), outcome, said, changed in bad:
    print('%s: %s without %s (%s): %s' % (outcome, package, what, path.name, changed or said))
sys.exit(1 if bad else 0)
PY
