// Property-set streams read from hand-made compound files (value kinds, code pages, damaged sizes)
// and from the shared workbooks against python3-olefile; the two file times rewritten in place.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "engine/core/tbn_date_time.h"
#include "engine/storage/ole2_file.h"
#include "engine/storage/ole2_properties.h"
#include "tests/engine/storage/cfb_builder.h"
#include "tests/engine/storage/storage_test_support.h"

using namespace tabulon;
using namespace cfbtest;

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::u16string kSummary = std::u16string(1, u'\x05') + u"SummaryInformation";
const std::u16string kDocSummary = std::u16string(1, u'\x05') + u"DocumentSummaryInformation";

// Bytes go out lowest first, as the compound file and property formats store integers: 1251 =
// 0x04E3 becomes E3 04 00 00.
void Append32(Bytes& b, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}
// The low half goes first, so the eight bytes together form one little-endian 64-bit value.
void Add64(Bytes& b, std::uint64_t v) {
  Append32(b, static_cast<std::uint32_t>(v));
  Append32(b, static_cast<std::uint32_t>(v >> 32));
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes U32(std::uint32_t v) {
  Bytes b;
  Append32(b, v);
  return b;
}
Bytes U64(std::uint64_t v) {
  Bytes b;
  Add64(b, v);
  return b;
}
// Copies the bit pattern rather than converting the number. U64 then stores those bits low byte
// first, as the R8 and DATE values need them.
Bytes Dbl(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, 8);
  return U64(bits);
}
Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The value carries its own type code, so a test can give a wrong type, length or nesting. The
// dictionary, id 0, is the exception: its bytes start straight with the entry count.
struct Prop {
  std::uint32_t id;
  Bytes value;  // type code and value
};

// One section; values stored in the order given, the pair table in the same order unless reversed.
Bytes PropertyStream(const std::vector<Prop>& props, bool reversePairs = false) {
  // The byte-order mark FE FF stands at offset 0 and the version word at offset 2.
  // DamagedStreamsRaise overwrites single bytes at these fixed positions, so the header layout
  // must not shift.
  Bytes b = {0xFE, 0xFF, 0, 0, 5, 1, 2, 0};
  b.resize(24, 0);
  // The section count lands at offset 24, after a class id of zeros.
  Append32(b, 1);
  // The section's 16-byte format id is filled with 0x11, so these streams load without a real
  // summary id.
  b.resize(28 + 16, 0x11);
  // The only section starts at byte 48: 28 bytes up to here, 16 of format id and 4 for this
  // offset.
  Append32(b, 48);
  const std::size_t sectionStart = b.size();
  Bytes pairs, values;
  // Offsets count from the section start, not the stream start. The size and count fields take 8
  // bytes and each pair 8, so with one property the first value is at 16 and with two at 24.
  std::uint32_t offset = 8 + 8 * static_cast<std::uint32_t>(props.size());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> table;
  for (const Prop& p : props) {
    // The offset is taken before the value is appended, so it marks the value's first byte. No
    // padding is added, and a value of odd length leaves the next one unaligned.
    table.emplace_back(p.id, offset + static_cast<std::uint32_t>(values.size()));
    values.insert(values.end(), p.value.begin(), p.value.end());
  }
  // Only the pairs change order; each keeps the offset of its own value. The table then lists
  // higher offsets first, which a reader must cope with when it walks the values by position.
  if (reversePairs) std::reverse(table.begin(), table.end());
  for (auto [id, off] : table) {
    Append32(pairs, id);
    Append32(pairs, off);
  }
  // The section size counts itself and the property count, hence the 8 on top of the pairs and
  // values.
  Append32(b, static_cast<std::uint32_t>(8 + pairs.size() + values.size()));
  Append32(b, static_cast<std::uint32_t>(props.size()));
  b.insert(b.end(), pairs.begin(), pairs.end());
  b.insert(b.end(), values.begin(), values.end());
  (void)sectionStart;
  return b;
}

// Entry 0 is the root with entry 1 as its child, and entry 1 is the stream, without siblings. -1
// means no entry.
Layout FileWith(const std::u16string& name, const Bytes& stream) {
  std::vector<Entry> e(2);
  e[0] = {u"Root Entry", 5, -1, -1, 1, {}};
  e[1] = {name, 2, -1, -1, -1, stream};
  return Build(e);
}

// The memory stream and the compound file end with this function, so the tests read the returned
// properties after both are gone. The skip flag is passed on to Load.
std::unique_ptr<TOle2Properties> LoadStream(const Bytes& stream, bool skip = false) {
  Layout l = FileWith(kSummary, stream);
  auto s = MemStream(l.bytes);
  TOle2File f(*s);
  f.SelectStream(kSummary);
  auto p = std::make_unique<TOle2Properties>();
  p->Load(f, skip);
  return p;
}

// The length is given apart from the text so that it can disagree with it. In well-formed cases it
// counts the closing zero: "Hello" plus zero gives 6.
Bytes Lpstr(const std::string& text, std::uint32_t length) { return Cat({U32(30), U32(length), Str(text)}); }

TEST(PropertySets, ValueKindsAsText) {
  const double serialWithTime = 39451.75;  // 2008-01-04 18:00
  // One value per type code, with its expected text. The bytes 29 FE form 0xFE29, which is 65065
  // as UI2 and 65065 - 65536 = -471 as I2. CY counts ten-thousandths, so 12345 reads as 1.2345.
  // Kinds without a text form, such as BLOB and CLSID, give an empty string, and vector elements
  // are joined with semicolons, an empty one leaving nothing between two of them.
  struct Case {
    const char* name;
    Bytes value;
    std::u16string text;
  } cases[] = {
      {"I2", Cat({U32(2), {0x29, 0xFE, 0, 0}}), u"-471"},
      {"UI2", Cat({U32(18), {0x29, 0xFE, 0, 0}}), u"65065"},
      {"I4", Cat({U32(3), U32(0xFFFFFFFF)}), u"-1"},
      {"I8", Cat({U32(20), U64(0x100000000ull)}), u"4294967296"},
      {"R4", Cat({U32(4), {0, 0, 0xC0, 0x3F}}), u"1.5"},
      {"R8", Cat({U32(5), Dbl(0.25)}), u"0.25"},
      {"CY", Cat({U32(6), U64(12345)}), u"1.2345"},
      {"DATE keeps the day", Cat({U32(7), Dbl(serialWithTime)}), u"2008-01-04T00:00:00Z"},
      {"DATE out of range", Cat({U32(7), Dbl(1e12)}), u"0"},
      {"BOOL", Cat({U32(11), {2, 0, 0, 0}}), u"TRUE"},
      {"LPSTR of length 1", Lpstr(std::string(1, '\0'), 1), u""},
      {"LPSTR of five letters", Lpstr(std::string("Hello\0", 6), 6), u"Hello"},
      {"LPSTR with trailing zeros", Lpstr(std::string("Hi\0\0\0\0", 6), 6), u"Hi"},
      {"BSTR", Cat({U32(8), U32(3), Str(std::string("ok\0", 3))}), u"ok"},
      {"LPWSTR", Cat({U32(31), U32(3), {'O', 0, 0x16, 0x04, 0, 0}}), u"O\u0416"},
      {"LPWSTR with trailing zero pairs", Cat({U32(31), U32(3), {'O', 0, 0, 0, 0, 0}}), u"O"},
      {"FILETIME", Cat({U32(64), U64(128439210960000000ull)}), u"2008-01-04T11:51:36Z"},
      {"BLOB", Cat({U32(65), U32(3), {1, 2, 3, 0}}), u""},
      {"CLSID", Cat({U32(72), Bytes(16, 7)}), u""},
      {"EMPTY", U32(0), u""},
      {"VARIANT", Cat({U32(12), U32(3), U32(42)}), u"42"},
      {"vector of I4", Cat({U32(0x1003), U32(3), U32(1), U32(2), U32(3)}), u"1;2;3"},
      {"vector of variants", Cat({U32(0x100C), U32(3), U32(3), U32(7), U32(0), U32(3), U32(9)}), u"7;;9"},
      {"vector of LPSTR",
       Cat({U32(0x101E), U32(2), U32(2), Str(std::string("a\0", 2)), U32(2), Str(std::string("b\0", 2))}),
       u"a;b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new stream for each case keeps one value's length from affecting where another is read.
    auto p = LoadStream(PropertyStream({{2, c.value}}));
    EXPECT_EQ(p->GetValueAsString(2), c.text);
  }
}

TEST(PropertySets, CodePageDecidesNarrowTextWhereverItStands) {
  // "При" in code page 1251.
  const Bytes title = Lpstr(std::string("\xCF\xF0\xE8\0", 4), 4);
  // The first case stores the title ahead of the code page, so narrow text can be decoded only
  // once the whole section is known. Without a single code page value, 1252 applies and the same
  // bytes CF F0 E8 become three accented Latin letters.
  struct Case {
    const char* name;
    std::vector<Prop> props;
    std::int32_t codePage;
    std::u16string title;
  } cases[] = {
      {"after the title", {{2, title}, {1, Cat({U32(2), {0xE3, 0x04, 0, 0}})}}, 1251, u"\u041F\u0440\u0438"},
      {"missing", {{2, title}}, 1252, u"\u00CF\u00F0\u00E8"},
      {"two values",
       {{2, title}, {1, Cat({U32(0x1002), U32(2), {0xE3, 0x04, 0xE3, 0x04}})}},
       1252,
       u"\u00CF\u00F0\u00E8"},
      {"65001 stays positive",
       {{1, Cat({U32(2), {0xE9, 0xFD, 0, 0}})}, {2, Lpstr(std::string("\xD0\x96\0", 3), 3)}},
       65001,
       u"\u0416"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = LoadStream(PropertyStream(c.props));
    // The code page is stored as a 16-bit I2. 65001 = 0xFDE9 would be -535 when read with its
    // sign, so the reader has to widen it without sign.
    EXPECT_EQ(p->CodePage(), c.codePage);
    EXPECT_EQ(p->GetValueAsString(2), c.title);
  }
}

TEST(PropertySets, DictionaryAndSkippedHeadings) {
  // Two entries, each an id, a length that counts the closing zero, and the name. The second name
  // is only that zero. The 25 bytes also leave the values after it unaligned.
  const Bytes dictionary = Cat({U32(2), U32(2), U32(4), Str(std::string("One\0", 4)), U32(3), U32(1), {0}});
  auto p = LoadStream(PropertyStream({{0, dictionary},
                                      {2, Lpstr(std::string("Cat\0", 4), 4)},
                                      {12, Cat({U32(0x100C), U32(1), U32(3), U32(5)})},
                                      {13, Cat({U32(0x101E), U32(1), U32(2), Str(std::string("x\0", 2))})},
                                      {14, Lpstr(std::string("Boss\0", 5), 5)},
                                      {15, Lpstr(std::string("Firm\0", 5), 5)}},
                                     true),
                      true);
  EXPECT_EQ(p->GetValueAsString(2), u"Cat");
  EXPECT_EQ(p->GetValueAsString(14), u"Boss");
  EXPECT_EQ(p->GetValueAsString(15), u"Firm");
  // Loading with the skip flag drops ids 12 and 13 but must still find 14 and 15 behind them, so
  // skipping a value may not disturb the reading position.
  EXPECT_TRUE(p->GetValue(12).empty());
  EXPECT_TRUE(p->GetValue(13).empty());
  // Id 0 gives one item per dictionary entry. PropId holds the id that the name belongs to, not 0.
  const std::vector<TOleProperty> names = p->GetValue(0);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[0].IsPropName);
  EXPECT_EQ(names[0].PropId, 2u);
  EXPECT_EQ(names[0].Text, u"One");
  EXPECT_EQ(names[1].PropId, 3u);
  EXPECT_EQ(names[1].Text, u"");
}

TEST(PropertySets, DamagedStreamsRaise) {
  // Each damaged copy differs from a loadable stream in one byte, so the error can come only from
  // that field.
  Bytes bad = PropertyStream({{2, Lpstr(std::string("a\0", 2), 2)}});
  bad[0] = 0xFF;
  Bytes noSection = PropertyStream({{2, Lpstr(std::string("a\0", 2), 2)}});
  // Byte 24 is the low byte of the section count, so the count drops from 1 to 0.
  noSection[24] = 0;
  Bytes version = PropertyStream({{2, Lpstr(std::string("a\0", 2), 2)}});
  version[2] = 1;
  // The second pair's offset points back into the first value.
  Bytes backwards = PropertyStream({{2, Cat({U32(3), U32(1)})}, {3, Cat({U32(3), U32(2)})}});
  // 48 is the section start, 8 its header and 12 the first pair plus the second id, which leads to
  // the second offset at byte 68. It changes from 32 to 4, below the first value's offset of 24.
  backwards[48 + 8 + 12] = 4;
  std::string deep;
  // The expected codes separate a malformed structure (65) from sizes that run past the data (13).
  // Type 0x1000 is a vector of empty values, which take no bytes, so reading its elements would
  // never reach the end of the stream and the count itself has to be checked. Variants may nest
  // only so far: three in a row raise 65.
  struct Case {
    const char* name;
    Bytes stream;
    int error;
  } cases[] = {
      {"byte order", bad, 65},
      {"no section", noSection, 65},
      {"version", version, 65},
      {"string longer than the stream", PropertyStream({{2, Cat({U32(30), U32(0x7FFFFFF0)})}}), 13},
      {"wide string longer than the stream", PropertyStream({{2, Cat({U32(31), U32(0x7FFFFFF0)})}}), 13},
      {"blob longer than the stream", PropertyStream({{2, Cat({U32(65), U32(0xFFFFFFFF)})}}), 13},
      {"vector count beyond the stream", PropertyStream({{2, Cat({U32(0x1000), U32(0x40000000)})}}), 13},
      {"dictionary count beyond the stream", PropertyStream({{0, Cat({U32(0x10000000)})}}), 13},
      {"dictionary name beyond the stream", PropertyStream({{0, Cat({U32(1), U32(2), U32(0x7FFFFFFF)})}}),
       13},
      {"value past the end", PropertyStream({{2, Cat({U32(20), U32(1)})}}), 13},
      {"variant in variant in variant",
       PropertyStream({{2, Cat({U32(12), U32(12), U32(12), U32(3), U32(1)})}}), 65},
      {"vector of variants of vectors",
       PropertyStream({{2, Cat({U32(0x100C), U32(1), U32(0x1003), U32(1), U32(5)})}}), 65},
      {"offset behind the position", backwards, 4},
      {"the same id twice",
       PropertyStream({{2, Lpstr(std::string("a\0", 2), 2)}, {2, Lpstr(std::string("b\0", 2), 2)}}), -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The load happens inside the lambda, so an exception becomes a code to compare and the loop
    // goes on to the next case.
    EXPECT_EQ(Outcome([&] { LoadStream(c.stream); }), c.error);
  }
  // Two levels are allowed.
  EXPECT_EQ(
      LoadStream(PropertyStream({{2, Cat({U32(0x100C), U32(1), U32(3), U32(5)})}}))->GetValueAsString(2),
      u"5");
}

// ---------------------------------------------------------------------------------------------
// File times

std::int64_t FileTimeAt(const std::u16string& name, const Bytes& file, std::uint32_t id) {
  auto s = MemStream(file);
  TOle2File f(*s);
  f.SelectStream(name);
  TOle2Properties p;
  // Skipping must be off: ids 12 and 13, which the skip flag leaves out, are the two file times
  // asked for here.
  p.Load(f, false);
  const std::vector<TOleProperty> v = p.GetValue(id);
  // -1 stands for a property that is absent, holds several values or is not a time. The tests use
  // it as the expected result for a missing property, and it cannot be mistaken for one of their
  // times.
  if (v.size() != 1 || v[0].Kind != TOlePropertyKind::DateTime) return -1;
  // The time passes through a double on its way back. The test times are whole seconds, as
  // 133000000000000000 / 10000000 = 13300000000, so no part of a second is at stake in the exact
  // comparison.
  return TTbnDateTime::ToFileTimeUtc(v[0].Number);
}

TEST(PropertySets, SetFileTimesRewritesOnlyFileTimes) {
  const std::uint64_t oldTime = 128439210960000000ull;
  const double created = TTbnDateTime::FromFileTimeUtc(133000000000000000ll);
  const double modified = TTbnDateTime::FromFileTimeUtc(134000000000000000ll);
  // The cases check what must stay untouched as much as what changes: a time not asked for, a
  // property that is not there and is not added, and a date of another type. That date reads back
  // as (39451 + 109205) * 864000000000 = 128438784000000000, where 109205 is the number of days
  // from 1601 to the serial date's day zero.
  struct Case {
    const char* name;
    std::vector<Prop> props;
    bool setCreated, setModified;
    std::int64_t expectCreated, expectModified;
  } cases[] = {
      {"both, modified stored first",
       {{13, Cat({U32(64), U64(oldTime)})}, {12, Cat({U32(64), U64(oldTime)})}},
       true,
       true,
       133000000000000000ll,
       134000000000000000ll},
      {"only created asked",
       {{12, Cat({U32(64), U64(oldTime)})}, {13, Cat({U32(64), U64(oldTime)})}},
       true,
       false,
       133000000000000000ll,
       static_cast<std::int64_t>(oldTime)},
      {"no property 13",
       {{2, Lpstr(std::string("a\0", 2), 2)}, {12, Cat({U32(64), U64(oldTime)})}},
       true,
       true,
       133000000000000000ll,
       -1},
      // Left as it was: 2008-01-04, read as a date.
      {"12 as a date", {{12, Cat({U32(7), Dbl(39451.0)})}}, true, true, 128438784000000000ll, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reversed table puts pair order against value order. In the first case 13 is stored at
    // offset 24 and 12 at 36, while the table lists 12 first.
    Layout l = FileWith(kSummary, PropertyStream(c.props, true));
    auto s = MemStream(l.bytes);
    {
      // The inner scope ends the compound file before the bytes are taken, so the checks read what
      // reached the memory stream and not state held in f.
      TOle2File f(*s);
      f.SelectStream(kSummary);
      // SetFileTimes works on the stream selected in f, so SelectStream has to come first. Each
      // time has its own flag, and the value is passed even where the flag is off.
      TOle2Properties::SetFileTimes(f, created, c.setCreated, modified, c.setModified);
    }
    // The changed bytes are opened again as a new file, which also shows that the rewrite left the
    // compound file readable.
    EXPECT_EQ(FileTimeAt(kSummary, Bytes(s->Bytes().begin(), s->Bytes().end()), 12), c.expectCreated);
    EXPECT_EQ(FileTimeAt(kSummary, Bytes(s->Bytes().begin(), s->Bytes().end()), 13), c.expectModified);
  }
}

// ---------------------------------------------------------------------------------------------
// Shared workbooks against python3-olefile

const fs::path kSharedWorkbooks = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks";

// The shell command exits with 0 only if the import works. The tests skip otherwise, so a machine
// without the module does not fail them.
bool PythonHasOlefile() { return std::system("/usr/bin/python3 -c 'import olefile' 2>/dev/null") == 0; }

// One line per file: name, then tab-separated title, author, last author, application, created,
// last saved (texts as UTF-8 in the file's code page; times as ISO 8601).
const char* kOlefileScript = R"PY(
import olefile, sys
codecs = {10000: 'mac_roman', 65001: 'utf-8'}
for path in sys.argv[2:]:
    try:
        o = olefile.OleFileIO(path)
    except Exception:
        continue
    if not o.exists('\x05SummaryInformation'):
        continue
    m = o.get_metadata()
    cp = m.codepage if m.codepage is not None else 1252
    cp = cp & 0xFFFF
    enc = codecs.get(cp, 'cp%d' % cp)
    def text(v):
        if v is None: return ''
        return v.decode(enc) if isinstance(v, bytes) else str(v)
    def when(t):
        return '' if t is None else t.strftime('%Y-%m-%dT%H:%M:%SZ')
    fields = [text(m.title), text(m.author), text(m.last_saved_by), text(m.creating_application),
              when(m.create_time), when(m.last_saved_time)]
    print(path.split('/')[-1] + '\t' + '\t'.join(f.replace('\t', ' ').replace('\n', ' ') for f in fields))
)PY";

// Runs the script once over all files and returns six fields per file name. Files that olefile
// cannot open, or that have no summary stream, are missing from the map, and callers must allow
// for that.
std::map<std::string, std::vector<std::string>> OlefileMetadata(const std::vector<fs::path>& files,
                                                                const fs::path& dir) {
  const fs::path script = dir / "meta.py";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before Python starts.
  std::ofstream(script) << kOlefileScript;
  // The script takes its paths from sys.argv[2:], so the x fills the unused first argument.
  // Without it the first workbook would be passed over.
  std::string cmd = "/usr/bin/python3 '" + script.string() + "' x";
  for (const fs::path& f : files) cmd += " '" + f.string() + "'";
  cmd += " > '" + (dir / "meta.txt").string() + "'";
  // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
  // returns a map.
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::map<std::string, std::vector<std::string>> out;
  std::ifstream in(dir / "meta.txt");
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> parts;
    std::stringstream ss(line);
    // getline yields no part after a final tab, so a file without a last-saved time gives fewer
    // parts. Padding to 7, the name and six fields, keeps the later indexing valid.
    for (std::string part; std::getline(ss, part, '\t');) parts.push_back(part);
    while (parts.size() < 7) parts.emplace_back();
    // The name becomes the key and is cut from the fields, so index 0 is the title, 4 the created
    // time and 5 the last-saved time.
    out[parts[0]] = std::vector<std::string>(parts.begin() + 1, parts.end());
  }
  return out;
}

std::string Utf8(const std::u16string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::uint32_t c = s[i];
    // Joins a surrogate pair and steps over its second half: D83D DE00 gives 0x10000 + 0xF400 +
    // 0x200 = 0x1F600. The bound on i keeps a high half at the very end from reading past the
    // string.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // The shift binds tighter than the or, so no brackets are needed. U+0416 gives D0 96.
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Only joined pairs get here, since a single unit is below 0x10000. 0x1F600 becomes F0 9F 98
      // 80.
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::vector<std::string> OurMetadata(const Bytes& file) {
  auto s = MemStream(file);
  TOle2File f(*s);
  // With true, a missing stream is reported as false instead of ending the read, and the result is
  // an empty list.
  if (!f.SelectStream(kSummary, true)) return {};
  TOle2Properties p;
  p.Load(f, false);
  std::vector<std::string> fields;
  // The ids follow the order of the script's fields, with the times last, because the two lists
  // are compared position by position.
  for (std::uint32_t id : {2u, 4u, 8u, 18u, 12u, 13u}) {
    std::string text = Utf8(p.GetValueAsString(id));
    // The script replaces tabs and line breaks with spaces to keep one line per file, so the same
    // must happen here for the texts to match.
    std::replace(text.begin(), text.end(), '\t', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    fields.push_back(text);
  }
  return fields;
}

struct TTempDir {
  // The process id keeps test processes running at the same time out of each other's files.
  fs::path path = fs::temp_directory_path() / ("propsets_" + std::to_string(::getpid()));
  TTempDir() { fs::create_directories(path); }
  // Runs on every way out of the test, a failed assertion included, and takes the script, its
  // output and the copies with it.
  ~TTempDir() { fs::remove_all(path); }
};

TEST(PropertySetsShared, SummaryMatchesOlefile) {
  if (!fs::is_directory(kSharedWorkbooks)) GTEST_SKIP() << "no shared workbooks";
  if (!PythonHasOlefile()) GTEST_SKIP() << "python3-olefile is not installed";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(kSharedWorkbooks))
    if (entry.path().extension() == ".xls") files.push_back(entry.path());
  // Directory order is unspecified; sorting makes the command line and the order of failures the
  // same on each run.
  std::sort(files.begin(), files.end());
  TTempDir dir;
  const auto expected = OlefileMetadata(files, dir.path);
  std::set<std::int32_t> codePages;
  int compared = 0;
  for (const fs::path& path : files) {
    const std::string name = path.filename().string();
    const auto it = expected.find(name);
    // What olefile did not report cannot be compared. The count below keeps this from hiding a run
    // where nearly everything was passed over.
    if (it == expected.end()) continue;
    SCOPED_TRACE(name);
    const Bytes bytes = ReadFile(path.string());
    EXPECT_EQ(OurMetadata(bytes), it->second);
    auto s = MemStream(bytes);
    TOle2File f(*s);
    // No check for a missing stream is needed: the script printed this file only because the
    // stream exists.
    f.SelectStream(kSummary);
    TOle2Properties p;
    p.Load(f, false);
    codePages.insert(p.CodePage());
    ++compared;
  }
  // Guards against a pass with little or nothing compared, for example when the script prints
  // hardly any lines.
  EXPECT_GT(compared, 30);
  // The workbooks must bring each of these code pages at least once, so that the text comparison
  // covers more than Western text.
  for (std::int32_t cp : {1251, 10000, 932, 65001}) EXPECT_TRUE(codePages.count(cp)) << cp;
}

TEST(PropertySetsShared, NewTimesReadInOlefile) {
  if (!fs::is_directory(kSharedWorkbooks)) GTEST_SKIP() << "no shared workbooks";
  if (!PythonHasOlefile()) GTEST_SKIP() << "python3-olefile is not installed";
  TTempDir dir;
  const double created = TTbnDateTime::FromFileTimeUtc(133000000000000000ll);   // 2022-06-18 04:26:40
  const double modified = TTbnDateTime::FromFileTimeUtc(134000000000000000ll);  // 2025-08-18 14:13:20
  std::vector<fs::path> copies;
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> ours;
  for (const auto& entry : fs::directory_iterator(kSharedWorkbooks)) {
    if (entry.path().extension() != ".xls") continue;
    // The workbook is changed in memory only; the shared file stays as it is.
    auto s = MemStream(ReadFile(entry.path().string()));
    {
      TOle2File f(*s, true);
      // Files that are not compound files or have no summary stream are left out before a copy is
      // written.
      if (f.NotOle2() || !f.SelectStream(kSummary, true)) continue;
      TOle2Properties::SetFileTimes(f, created, true, modified, true);
    }
    const fs::path copy = dir.path / entry.path().filename();
    // The temporary output stream closes at the end of the statement, so the whole copy is on disk
    // when Python opens it. Binary mode keeps the bytes unchanged.
    std::ofstream(copy, std::ios::binary)
        .write(reinterpret_cast<const char*>(s->Bytes().data()),
               static_cast<std::streamsize>(s->Bytes().size()));
    copies.push_back(copy);
    // Records -1 for a time the file does not have, since SetFileTimes adds no property.
    ours[copy.filename().string()] = {FileTimeAt(kSummary, Bytes(s->Bytes().begin(), s->Bytes().end()), 12),
                                      FileTimeAt(kSummary, Bytes(s->Bytes().begin(), s->Bytes().end()), 13)};
  }
  const auto meta = OlefileMetadata(copies, dir.path);
  int changed = 0;
  for (const auto& [name, fields] : meta) {
    SCOPED_TRACE(name);
    const auto [c, m] = ours[name];
    // What our reader sees after the rewrite is what olefile sees.
    EXPECT_EQ(fields[4], c < 0 ? "" : Utf8(TTbnDateTime::ToISO8601(TTbnDateTime::FromFileTimeUtc(c))));
    // A negative value means no such property, for which the script prints an empty field.
    EXPECT_EQ(fields[5], m < 0 ? "" : Utf8(TTbnDateTime::ToISO8601(TTbnDateTime::FromFileTimeUtc(m))));
    // Counts only files where both new times arrived. The comparisons above would also hold if
    // both readers saw empty or old times, so this count is what proves the rewrite.
    if (fields[4] == "2022-06-18T04:26:40Z" && fields[5] == "2025-08-18T14:13:20Z") ++changed;
  }
  EXPECT_GT(changed, 30);
}

}  // namespace
