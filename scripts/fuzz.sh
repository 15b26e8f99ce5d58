#!/usr/bin/env bash
# scripts/fuzz.sh TARGET... SECONDS: builds the libFuzzer tree with clang into build/fuzz and runs each
# target in turn (xlsx_sheet_fuzz, or its short name xlsx_sheet; `all` for every fuzz/*_fuzz.cpp) for
# SECONDS, seeded from its corpus in tests/fixtures/fuzz/<name>/ and, where it reads them, from the
# shared workbooks (whole files, their parts or their streams, shaped to the target's input).
# MORVANE_FUZZ_JOBS workers fuzz each target (1 by default; more run libFuzzer's fork mode). New inputs
# under 4 KB that add coverage over the corpus join it (at most MORVANE_FUZZ_KEEP a run, 24 by default);
# a finding leaves its input in build/fuzz-work/<name>/, the other targets still run, and the script
# exits non-zero. Each target ends with a line of its executions, coverage and findings (range_edit's
# also says how many books it compared and how many it could not).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage() {
  echo "usage: scripts/fuzz.sh TARGET... SECONDS   (TARGET: a fuzz/*_fuzz.cpp name, or all)" >&2
  exit 2
}
[ $# -ge 2 ] || usage
seconds=${!#}
[[ "$seconds" =~ ^[0-9]+$ ]] || usage
jobs=${MORVANE_FUZZ_JOBS:-1}
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || { echo "MORVANE_FUZZ_JOBS must be a positive number" >&2; exit 2; }
names=()
for arg in "${@:1:$#-1}"; do
  if [ "$arg" = all ]; then
    for f in "$root"/fuzz/*_fuzz.cpp; do
      n=$(basename "$f" .cpp)
      names+=("${n%_fuzz}")
    done
    continue
  fi
  n=${arg%_fuzz}
  [ -f "$root/fuzz/${n}_fuzz.cpp" ] || { echo "no fuzz target ${n}_fuzz (fuzz/*_fuzz.cpp)" >&2; exit 2; }
  names+=("$n")
done
for tool in clang clang++; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 2; }
done

build="$root/build/fuzz"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DMORVANE_FUZZ=ON -DMORVANE_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
targets=("${names[@]/%/_fuzz}")
# The Pocket Excel seeds of the binary-file target are the shared workbooks saved by our own writer.
[[ " ${names[*]} " == *" xls_loader "* ]] && targets+=(save_as_pxl)
cmake --build "$build" -j "${MORVANE_JOBS:-3}" --target "${targets[@]}"
testdata=${MORVANE_TESTDATA:-$root/../shared/testdata}
# The streams of .xls files come out through python3-olefile, which Debian's interpreter carries.
py=python3
python3 -c "import olefile" 2>/dev/null || { [ -x /usr/bin/python3 ] && py=/usr/bin/python3; }
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

# fuzz_one NAME: one target's run; its status is the fuzzer's.
fuzz_one() {
local name=$1
local target=${name}_fuzz
local work="$root/build/fuzz-work/$name"
local corpus="$root/tests/fixtures/fuzz/$name"
rm -rf "$work"
mkdir -p "$work/new" "$work/seeds" "$corpus"

# Seeds shaped to what each target reads; targets not named here start from their corpus alone.
# Seeds over 512 KB (64 KB for the whole-workbook loads) are left out: libFuzzer mutates up to the
# largest input, and slows with it.
if [ -d "$testdata" ]; then
  if [ "$name" = xls_loader ]; then
    mkdir -p "$work/pxl"
    find "$testdata" -type f \( -name '*.xls' -o -name '*.xlsx' \) -size -512k -print0 |
      xargs -0 -r "$build/fuzz/save_as_pxl" "$work/pxl" 2>"$work/pxl.log" || true
  fi
  "$py" - "$name" "$testdata" "$work/seeds" "$work/pxl" <<'PY'
import hashlib, io, pathlib, re, sys, zipfile
name, testdata, out, pxl = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3]), pathlib.Path(sys.argv[4])
# A whole load and save of a large workbook takes about a second under the sanitizers: those
# targets take the smaller files only, so that a short run gets past its seeds.
limit = 64 * 1024 if name in ("xlsx_load", "xlsx_file", "xls_loader", "range_edit") else 512 * 1024

def emit(data):
    if 0 < len(data) <= limit:
        (out / hashlib.sha1(data).hexdigest()).write_bytes(data)

def files(suffix):
    return sorted(p for p in testdata.rglob("*" + suffix) if p.is_file() and p.stat().st_size <= 8 * 512 * 1024)

def xlsx_parts(test):
    for p in files(".xlsx"):
        try:
            with zipfile.ZipFile(p) as z:
                for n in z.namelist():
                    if test(n):
                        yield n, z.read(n)
        except (zipfile.BadZipFile, OSError, RuntimeError, NotImplementedError):
            pass

def xls_streams(wanted):
    try:
        import olefile
    except ImportError:
        print("python3-olefile is missing: no streams pulled out of the .xls files", file=sys.stderr)
        return
    for p in files(".xls"):
        try:
            with olefile.OleFileIO(str(p)) as ole:
                for entry in ole.listdir():
                    if entry[-1] in wanted:
                        yield entry[-1], ole.openstream(entry).read()
        except (OSError, ValueError, IndexError):
            pass

if name == "xlsx_load":
    for p in files(".xlsx"):
        emit(b"\x03" + p.read_bytes())  # a raw archive, saved after the load
elif name == "xlsx_file":
    # The packages that hold drawings, pictures, charts, notes, controls, tables, pivot caches or
    # external links: whole, and as their entries (name NUL contents NUL ...) without the binary ones,
    # which the packed form cannot carry and the mutations would only waste time in.
    marks = ("drawings/", "charts/", "ctrlProps/", "tables/", "pivotCache", "externalLinks/", "media/",
             "comments", "activeX/")
    for p in files(".xlsx"):
        try:
            with zipfile.ZipFile(p) as z:
                names = z.namelist()
                if not any(m in n for n in names for m in marks):
                    continue
                parts = [(n, z.read(n)) for n in names if not n.endswith("/")]
        except (zipfile.BadZipFile, OSError, RuntimeError, NotImplementedError):
            continue
        emit(b"\x07" + p.read_bytes())  # a raw archive, saved both ways
        # The same without one of its parts, each in turn (the byte after the first picks it).
        for k in range(len(names)):
            emit(b"\x0f" + bytes([k % 256]) + p.read_bytes())
        # And without one of its relationships, each in turn.
        relationships = sum(len(re.findall(rb"<(?:\w+:)?Relationship\b", d)) for n, d in parts if n.endswith(".rels"))
        for k in range(min(relationships, 256)):
            emit(b"\x1f" + bytes([k]) + p.read_bytes())
        packed = b"".join(n.encode() + b"\0" + d + b"\0" for n, d in parts if b"\0" not in d)
        if len(packed) >= limit:  # the theme and the document properties are the parts to spare
            packed = b"".join(n.encode() + b"\0" + d + b"\0" for n, d in parts
                              if b"\0" not in d and not n.startswith(("xl/theme/", "docProps/")))
        emit(b"\x06" + packed)
elif name == "range_edit":
    # Each workbook with four edits drawn from its bytes, range edits and workbook edits as the
    # hash picks them (bits 3-6 of the first byte): the mutations of the edits then keep the workbook
    # whole, in whichever form it comes.
    def edits(data):
        return hashlib.sha256(data).digest()[:28]
    def form(bits, data):
        return bytes([bits | (hashlib.sha256(data).digest()[28] & 0x78)])
    for p in files(".xlsx"):
        data = p.read_bytes()
        emit(form(0x07, data) + edits(data) + data)  # a raw archive
        try:
            with zipfile.ZipFile(p) as z:
                parts = [(n, z.read(n)) for n in z.namelist() if not n.endswith("/")]
        except (zipfile.BadZipFile, OSError, RuntimeError, NotImplementedError):
            continue
        if all(b"\0" not in d for _, d in parts):
            emit(form(0x06, data) + edits(data) + b"".join(n.encode() + b"\0" + d + b"\0" for n, d in parts))
    for _, data in xls_streams({"Workbook"}):
        emit(form(0x86, data) + edits(data) + data)
elif name == "zip_reader":
    for p in files(".xlsx"):
        emit(p.read_bytes())
elif name == "xlsx_sheet":
    for _, data in xlsx_parts(lambda n: n.startswith("xl/worksheets/") and n.endswith(".xml")):
        emit(data)
elif name == "xlsx_styles":
    for _, data in xlsx_parts(lambda n: n == "xl/styles.xml"):
        emit(data)
elif name == "xlsx_workbook_parts":
    kinds = {"xl/workbook.xml": 0, "xl/sharedStrings.xml": 1, "docProps/core.xml": 2, "docProps/app.xml": 3,
             "docProps/custom.xml": 4}
    for n, data in xlsx_parts(lambda n: n in kinds):
        emit(bytes([kinds[n]]) + data)
elif name == "xml_reader":
    for _, data in xlsx_parts(lambda n: n.endswith(".xml") and len(n) < 64):
        emit(data)
elif name == "ole2_file":
    for p in files(".xls"):
        emit(p.read_bytes())
elif name == "xls_loader":
    for _, data in xls_streams({"Workbook", "Book"}):
        emit(b"\x10" + data)  # the whole open and a save
        emit(b"\x00" + data)  # the record reads alone
    for p in files(".xls"):
        data = p.read_bytes()
        if not data.startswith(b"\xd0\xcf\x11\xe0"):
            emit(b"\x80" + data)  # a bare worksheet file of the oldest formats
    for p in sorted(pxl.glob("*.pxl")) if pxl.is_dir() else ():
        data = p.read_bytes()
        emit(b"\x40" + data)  # opened, saved and opened again
        emit(b"\x48" + data)  # read in virtual mode
elif name == "record_reader":
    for _, data in xls_streams({"Workbook", "Book"}):
        emit(data)
elif name == "property_set":
    for _, data in xls_streams({"\x05SummaryInformation", "\x05DocumentSummaryInformation"}):
        emit(data)
elif name == "ofx_reader":
    for p in files(".ofx"):
        emit(p.read_bytes())
elif name == "qif_reader":
    for p in files(".qif"):
        emit(p.read_bytes())
print(f"{sum(1 for _ in out.iterdir())} seeds from {testdata}")
PY
fi

local log="$work/run.log"
# libFuzzer's entropic schedule updates a count for every feature a run reaches: a range edit's open,
# edits, saves and opens reach some hundred thousand, and the counting took eight tenths of the time.
local options=()
[ "$name" = range_edit ] && options=(-entropic=0)
# More than one worker: libFuzzer's fork mode, whose workers share the run's corpus and time.
local workers=()
[ "$jobs" -gt 1 ] && workers=(-fork="$jobs")
local status
set +e
MORVANE_FUZZ_TALLY="$work/tally" "$build/fuzz/$target" "${workers[@]}" "${options[@]}" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/" "$work/new" "$corpus" "$work/seeds" 2>&1 |
  tee "$log" | grep -E "^#|ERROR|SUMMARY|stat::|Done"
status=${PIPESTATUS[0]}
set -e
# Executions and coverage (edges, features) when the seeds are in and at the end. Fork mode's own
# reports are "#N: cov: ..."; the workers' logs it copies in (on a finding) are left out.
local reports runs cov ft
if [ "$jobs" -gt 1 ]; then
  reports=$(grep -E "^#[0-9]+: cov: " "$log" || true)
  runs=$(tail -1 <<<"$reports" | grep -oE "^#[0-9]+" | tr -d '#')
else
  reports=$( (grep -E "^#[0-9]+[[:space:]]+INITED" "$log" | head -1; grep -E "^#[0-9]+[[:space:]]" "$log" | tail -1) || true)
  runs=$(grep -oE "stat::number_of_executed_units: *[0-9]+" "$log" | tail -1 | grep -oE "[0-9]+$" || true)
fi
cov=$(grep -oE "cov: [0-9]+" <<<"$reports" | sed -n '1s/cov: //p;$s/cov: //p' | paste -sd' ' || true)
ft=$(grep -oE "ft: [0-9]+" <<<"$reports" | sed -n '1s/ft: //p;$s/ft: //p' | paste -sd' ' || true)
runs=${runs:-?}
# A target that compares what edits leave (range_edit) tallies its books: compared by their
# repeatable save, by their package's parts, not comparable; and the edits it compared (refused ones,
# and those that must change nothing: a validation check keeping no value, a Replace finding nothing).
local tally=""
if [ -s "$work/tally" ]; then
  tally=$(awk '{b += $1; p += $2; n += $3; r += $4}
    END {printf ", %d books compared (%d by the repeatable save, %d by the package parts) over %d refused or unchanging edits, %d books not comparable", b + p, b, p, r, n}' "$work/tally")
fi
if [ "$status" -ne 0 ]; then
  echo "$target: ${seconds} s, $jobs worker(s), $runs executions, edges ${cov// / -> }," \
    "features ${ft// / -> }${tally}: finding (exit $status); the input is in $work/, the log in $log" >&2
  return "$status"
fi

# Keep what adds coverage over the corpus, smallest first, and only inputs small enough to replay cheaply.
mkdir -p "$work/small" "$work/merged"
find "$work/new" -type f -size -4096c -exec cp {} "$work/small/" \;
cp -r "$corpus"/. "$work/merged/"
local before kept=0
before=$(find "$work/merged" -type f | wc -l)
if [ "${MORVANE_FUZZ_KEEP:-24}" -gt 0 ]; then
  "$build/fuzz/$target" -merge=1 -timeout=10 -rss_limit_mb=2048 "$work/merged" "$work/small" >"$work/merge.log" 2>&1
fi
while IFS= read -r f; do
  [ -e "$corpus/$(basename "$f")" ] && continue
  [ "$kept" -ge "${MORVANE_FUZZ_KEEP:-24}" ] && break
  cp "$f" "$corpus/"
  kept=$((kept + 1))
done < <(find "$work/merged" -type f -printf '%s %p\n' | sort -n | cut -d' ' -f2-)
echo "$target: ${seconds} s, $jobs worker(s), $runs executions, edges ${cov// / -> }," \
  "features ${ft// / -> }${tally}, $(find "$work/new" -type f | wc -l) new units, no finding, $kept kept" \
  "(corpus $before -> $((before + kept)))"
}

failed=()
for name in "${names[@]}"; do
  fuzz_one "$name" || failed+=("$name")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "findings in: ${failed[*]}" >&2
  exit 1
fi
