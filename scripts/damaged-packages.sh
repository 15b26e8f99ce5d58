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
# counted changed), lost (a count changed and nothing named it), clear refusal (one that names a part),
# unclear refusal (one that names none), and a save that failed. A whole package must open without a
# report of damage, unless the package itself lacks what the report names (a part one of its
# relationships leads to, or an id one of its parts names) or holds a part with content that no
# relationship reaches; parts of a deleted-content folder ("[trash]"), parts that hold nothing and
# relationships to places in the book ("#Sheet1!A1") are none of these. Every package save of the
# sweep, the whole packages' and the copies', must hold no style index past its styles part's lists
# (cell formats, cell style formats, fonts, fills, borders, differential formats), and where
# openpyxl can be imported (by python3, else /usr/bin/python3) it must open each of them: one run of
# it over all the saves. The packages are the project's own test packages (tests/fixtures, and its
# workbooks saved as packages by our writer) or, with DIRs, the packages under those folders. Every
# copy's line is in build/damaged-packages/results.tsv; crashes, hangs, losses, unclear refusals,
# whole packages told as damaged and saves with style indexes out of their tables or that openpyxl
# refuses are listed, and the script exits non-zero when there is one.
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
mkdir -p "$work/sources" "$work/written" "$work/damaged" "$work/saves"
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
import collections, concurrent.futures, os, pathlib, posixpath, re, subprocess, sys, zipfile
import xml.etree.ElementTree as ET

tool, work, timeout, jobs = sys.argv[1], pathlib.Path(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
dirs = [pathlib.Path(d) for d in sys.argv[5:]]
packages = []
for d in dirs:
    for p in sorted(d.rglob('*')):
        if 'fuzz' in p.relative_to(d).parts[:-1] or not p.is_file():
            continue
        # A binary workbook may hold a small package (its theme) that is no workbook.
        try:
            with open(p, 'rb') as f:
                if f.read(4) != b'PK\x03\x04':
                    continue
            if zipfile.is_zipfile(p) and '[Content_Types].xml' in zipfile.ZipFile(p).namelist():
                packages.append(p)
        except (OSError, zipfile.BadZipFile):
            pass

def opened(path, saves):
    """(outcome, said, census of the open, census of the package save, reports of damage) of one
    file, whose saves go into the folder saves."""
    try:
        p = subprocess.run([tool, '--saves', str(saves), str(path)], capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return 'hang', '', '', '', ''
    line = p.stdout.decode('utf-8', 'replace').rstrip('\n')
    if p.returncode != 0 or not line:
        err = p.stderr.decode('utf-8', 'replace')
        first = next((l for l in err.splitlines() if 'ERROR' in l or 'runtime error' in l), err[:200])
        return 'crash', first.strip(), '', '', ''
    return tuple((line.split('\t') + ['', '', '', '', ''])[1:6])

def quoted(text):
    return {q.lower() for q in re.findall(r'"([^"]*)"', text)}

relationship = re.compile(rb'<(?:\w+:)?Relationship\b[^>]*?(?:/>|>.*?</(?:\w+:)?Relationship>)', re.S)

def attribute(tag, name):
    m = re.search(r'\b' + name + r'\s*=\s*"([^"]*)"', tag) or re.search(r'\b' + name + r"\s*=\s*'([^']*)'", tag)
    return m.group(1) if m else ''

def owner_of(rels):
    """The part a relationships part belongs to, '/' for the package's own."""
    folder, name = posixpath.split(rels)
    return '/' + posixpath.join(posixpath.dirname(folder), name[:-len('.rels')]).lstrip('/')

def target_of(owner, tag):
    """The part a relationship leads to; None for a target outside the package, none on purpose
    ("NULL"), or a place in the book ("#Sheet1!A1")."""
    if attribute(tag, 'TargetMode').lower() == 'external':
        return None
    target = attribute(tag, 'Target')
    if not target or target == 'NULL' or target.startswith('#'):
        return None
    base = '/' if owner == '/' else posixpath.dirname(owner)
    return posixpath.normpath(target if target.startswith('/') else posixpath.join(base, target))

def rels_of(part):
    """The relationships part of a part ('/' for the package), without the leading slash."""
    folder, name = posixpath.split(part.lstrip('/'))
    return posixpath.join(folder, '_rels', name + '.rels')

def holds_nothing(data):
    """No bytes, or XML whose root has no children, no text and no attribute but namespace
    declarations and zero counts."""
    if not data:
        return True
    try:
        root = ET.fromstring(data)
    except ET.ParseError:
        return False
    return len(root) == 0 and not (root.text or '').strip() and all(v == '0' for v in root.attrib.values())

def own_damage(path):
    """What the package itself lacks or leaves unreached, by its own relationships: the names of
    missing parts and of parts with content nothing reaches, and the (part, id) pairs of ids a part
    names that its relationships do not list."""
    with zipfile.ZipFile(path) as z:
        names = {'/' + n: n for n in z.namelist() if not n.endswith('/')}
        folded = {n.lower(): n for n in names}
        rels = {}
        def listed(part):
            if part not in rels:
                name = folded.get('/' + rels_of(part).lower())
                data = z.read(names[name]) if name else b''
                rels[part] = [m.group(0).decode('utf-8', 'replace') for m in relationship.finditer(data)]
            return rels[part]
        missing, reached, pending = set(), set(), ['/']
        while pending:
            part = pending.pop()
            for tag in listed(part):
                t = target_of(part, tag)
                if t is None or t.lower() in reached:
                    continue
                reached.add(t.lower())
                if t.lower() in folded:
                    pending.append(folded[t.lower()])
                elif not t.lower().endswith('/calcchain.xml'):
                    missing.add(t)
        stray = set()
        for name in names:
            low = name.lower()
            if (low in reached or low.endswith('.rels') or low == '/[content_types].xml' or
                    low.startswith('/[trash]/') or low.endswith('/calcchain.xml') or
                    holds_nothing(z.read(names[name]))):
                continue
            stray.add(name)
        unlisted = set()
        relationshipsNs = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
        officeNs = 'urn:schemas-microsoft-com:office:office'
        for name in names:
            if not name.lower().endswith(('.xml', '.vml')) or name.lower() == '/[content_types].xml':
                continue
            text = z.read(names[name]).decode('utf-8', 'replace')
            ids = {attribute(tag, 'Id') for tag in listed(name)}
            for prefix, ns in re.findall(r'xmlns:(\w+)\s*=\s*["\']([^"\']*)["\']', text):
                if ns not in (relationshipsNs, officeNs):
                    continue
                pattern = r'\s' + prefix + (r':\w+' if ns == relationshipsNs else r':relid') + r'\s*=\s*"([^"]*)"'
                for value in re.findall(pattern, text):
                    if value and value not in ids:
                        unlisted.add((name.lower(), value.lower()))
    return {n.lower() for n in missing | stray}, unlisted

# A package that does not open whole says nothing of what its parts are for.
whole = {}
told = []
with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    outcomes = list(pool.map(opened, packages, [work / 'saves' / ('whole-%03d' % n) for n in range(len(packages))]))
for p, o in zip(packages, outcomes):
    if o[0] not in ('report', 'silent'):
        continue
    whole[p] = o
    # A whole package is told as damaged only where it is.
    if o[4]:
        parts, ids = own_damage(p)
        for report in o[4].split(' | '):
            q = quoted(report)
            if not (q & parts or any(part in q and i in q for part, i in ids)):
                told.append((p, report))
left = len(packages) - len(whole)
packages = [p for p in packages if p in whole]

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

def judge(copy):
    path, sweep, package, what, names, ids = copy
    outcome, said, census, saved, _ = opened(path, work / 'saves')
    # A refusal names a part: what the package lacks, or the part that names it.
    if outcome == 'refused' and not any(q.startswith(('/', '[')) for q in quoted(said)):
        return copy, 'unclear', said, ''
    if outcome not in ('report', 'silent'):
        return copy, outcome, said, ''
    reports = [quoted(s) for s in said.split(' | ')] if said else []
    named = any(q & {x.lower() for x in names} or any(o.lower() in q and i.lower() in q for o, i in ids)
                for q in reports)
    if named:
        return copy, 'named', said, ''
    _, _, wholeCensus, wholeSaved, _ = whole[package]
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

kinds = ['crash', 'hang', 'named', 'kept', 'lost', 'refused', 'unclear', 'save-failed']
with open(work / 'results.tsv', 'w') as out:
    for (path, sweep, package, what, _, _), outcome, said, changed in results:
        out.write('\t'.join([sweep, outcome, str(package), what, said, changed]) + '\n')
print('%d packages (%d more do not open whole, or cannot be copied, and are left out)' %
      (len({c[2] for c in copies}), left))
for sweep in ('parts', 'relationships'):
    tally = collections.Counter(o for (c, o, s, x) in results if c[1] == sweep)
    print('%-13s %5d taken out: ' % (sweep, sum(tally.values())) +
          ', '.join('%s %d' % (k, tally[k]) for k in kinds))
bad = [(c, o, s, x) for (c, o, s, x) in results if o in ('crash', 'hang', 'lost', 'unclear')]
for (path, sweep, package, what, _, _), outcome, said, changed in bad:
    print('%s: %s without %s (%s): %s' % (outcome, package, what, path.name, changed or said))
print('whole         %5d opened: told as damaged %d' % (len(whole), len(told)))
for package, report in told:
    print('told as damaged: %s: %s' % (package, report))

# Every package save: its style indexes inside its styles part's lists.
saves = sorted(str(p) for p in (work / 'saves').rglob('*.xlsx'))

def local(tag):
    return tag.rsplit('}', 1)[-1]

def style_faults(path):
    faults = []
    with zipfile.ZipFile(path) as z:
        names = set(z.namelist())
        def part_of(owner, kind):
            data = z.read(rels_of(owner)) if rels_of(owner) in names else b''
            for m in relationship.finditer(data):
                tag = m.group(0).decode('utf-8', 'replace')
                if attribute(tag, 'Type').endswith('/' + kind):
                    t = target_of(owner, tag)
                    if t and t.lstrip('/') in names:
                        yield t
        book = next(part_of('/', 'officeDocument'), None)
        if book is None:
            return ['no workbook']
        lists = collections.Counter()
        styles = next(part_of(book, 'styles'), None)
        stylesRoot = ET.fromstring(z.read(styles.lstrip('/'))) if styles else None
        if stylesRoot is not None:
            for child in stylesRoot:
                lists[local(child.tag)] = len(child)
        def check(part, element, attribute_, list_):
            value = element.get(attribute_)
            if value is not None and value.lstrip('-').isdigit() and not 0 <= int(value) < lists[list_]:
                faults.append('%s: <%s %s="%s"> past %d %s' % (part, local(element.tag), attribute_, value,
                                                               lists[list_], list_))
        if stylesRoot is not None:
            for group in stylesRoot:
                if local(group.tag) not in ('cellXfs', 'cellStyleXfs', 'cellStyles'):
                    continue
                for e in group:
                    for a, l in (('fontId', 'fonts'), ('fillId', 'fills'), ('borderId', 'borders')):
                        check(styles, e, a, l)
                    if local(group.tag) != 'cellStyleXfs':
                        check(styles, e, 'xfId', 'cellStyleXfs')
        dxfIds = ('dxfId', 'headerRowDxfId', 'dataDxfId', 'totalsRowDxfId', 'headerRowBorderDxfId',
                  'tableBorderDxfId', 'totalsRowBorderDxfId')
        for name in names:
            if not name.endswith('.xml'):
                continue
            try:
                root = ET.fromstring(z.read(name))
            except ET.ParseError:
                continue
            kind = local(root.tag)
            for e in root.iter():
                tag = local(e.tag)
                if kind == 'worksheet' and tag in ('c', 'row'):
                    check(name, e, 's', 'cellXfs')
                elif kind == 'worksheet' and tag == 'col':
                    check(name, e, 'style', 'cellXfs')
                for a in dxfIds:
                    check(name, e, a, 'dxfs')
    return faults

faults = []
for path in saves:
    try:
        faults += ['%s: %s' % (path, f) for f in style_faults(path)]
    except (zipfile.BadZipFile, ET.ParseError, KeyError) as e:
        faults.append('%s: %r' % (path, e))
print('saves         %5d written: style indexes past their lists %d' % (len(saves), len(faults)))
for f in faults:
    print('style index: ' + f)

# Where openpyxl can be imported, it opens every save: one run for all of them.
reader = r'''
import concurrent.futures, multiprocessing, sys, warnings
warnings.simplefilter('ignore')
import openpyxl
def load(path):
    try:
        openpyxl.load_workbook(path).close()
        return None
    except Exception as e:
        return '%s: %s' % (path, repr(e)[:300])
paths = sys.stdin.read().split('\n')
with concurrent.futures.ProcessPoolExecutor(int(sys.argv[1]), multiprocessing.get_context('fork')) as pool:
    for fault in pool.map(load, [p for p in paths if p], chunksize=8):
        if fault:
            print(fault)
'''
refused = []
python = next((p for p in (sys.executable, '/usr/bin/python3') if os.path.exists(p) and
               subprocess.run([p, '-c', 'import openpyxl'], capture_output=True).returncode == 0), None)
if python is None:
    print('openpyxl: not installed, the saves are not opened by it')
elif saves:
    run = subprocess.run([python, '-c', reader, str(jobs)], input='\n'.join(saves).encode(), capture_output=True)
    refused = [l for l in run.stdout.decode('utf-8', 'replace').splitlines() if l]
    if run.returncode != 0:
        refused.append('openpyxl run failed: ' + run.stderr.decode('utf-8', 'replace')[-300:])
    print('openpyxl      %5d opened: refused %d' % (len(saves), len(refused)))
for r in refused:
    print('openpyxl refuses: ' + r)
sys.exit(1 if bad or told or faults or refused else 0)
PY
