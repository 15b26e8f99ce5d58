// Shared workbooks loaded through the whole binary read and saved back: the records the model
// keeps as read (drawings, embedded charts, notes, conditional formats, unknown records) come back
// byte for byte and in order, a sheet's own page records are not taken from its embedded charts,
// encrypted files saved by the workbook object come back RC4-encrypted under their passwords, and
// other programs read the copies as they read the originals.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/model/empty_workbook.h"
#include "engine/storage/encryption_factory.h"
#include "engine/storage/protection.h"
#include "engine/xls/record_id_table.h"
#include "tests/engine/xls/hand_made_workbook.h"
#include "tests/engine/xls/outside_readers.h"
#include "tests/engine/xls/shared_workbook_open.h"

namespace xlstest {
namespace {

using namespace tabulon;
namespace fs = std::filesystem;

// ---- records of a Workbook stream, by section

struct TStreamRecord {
  int Id;
  // 1 for the section's own records, 2 and more inside an embedded substream (a chart).
  int Depth;
  Bytes Body;
  bool operator==(const TStreamRecord&) const = default;
};
using TSection = std::vector<TStreamRecord>;

std::vector<TSection> SectionsOf(const Bytes& stream) {
  std::vector<TSection> out;
  int depth = 0;
  for (std::size_t pos = 0; pos + 4 <= stream.size();) {
    const int id = stream[pos] | stream[pos + 1] << 8;
    const std::size_t size = stream[pos + 2] | stream[pos + 3] << 8;
    if (id == 0 && size == 0) break;  // the padding of a short stream
    Bytes body(stream.begin() + static_cast<std::ptrdiff_t>(pos + 4),
               stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), pos + 4 + size)));
    if (id == 0x0809 && depth++ == 0) out.emplace_back();
    if (!out.empty()) out.back().push_back({id, depth, std::move(body)});
    if (id == 0x000A && depth > 0) --depth;
    pos += 4 + size;
  }
  return out;
}

// The records the model holds as read rather than rebuilding them: the identifier table's Kept
// rows, the drawing run, the notes (modelled, but written back as read save their pad byte),
// every identifier the table does not know, each with its continuations, and everything inside an
// embedded substream.
const std::set<int>& KeptIds() {
  static const std::set<int> ids = [] {
    std::set<int> kept, known;
    for (const TXlsRecordIdRow& row : TXlsRecordIdTable::Rows()) {
      const std::string how = row.How, name = row.Name;
      for (std::uint16_t id : row.Ids) {
        known.insert(id);
        if (how == "Kept" || name == "MSODRAWING" || name == "OBJ" || name == "TXO" || name == "NOTE")
          kept.insert(id);
      }
    }
    for (std::uint16_t id : TXlsRecordIdTable::ValueIds()) known.insert(id);
    for (std::uint16_t id : TXlsRecordIdTable::DroppedIds()) known.insert(id);
    known.insert(0x0809);
    for (int id = 0; id < 0x10000; ++id)
      if (!known.contains(id)) kept.insert(id);
    return kept;
  }();
  return ids;
}

TSection KeptOf(const TSection& section) {
  TSection out;
  // A chart sheet is kept whole.
  const bool whole = !section.empty() && section[0].Body.size() >= 4 && section[0].Body[2] == 0x20;
  bool lastKept = false;
  for (const TStreamRecord& r : section) {
    // Drawings are read into the drawing model and written from it; a drawing test checks them.
    const bool modelled =
        r.Id == 0x00EB || r.Id == 0x00EC || r.Id == 0x005D || r.Id == 0x01B6 || r.Id == 0x0866;
    // An embedded chart is read into the chart model, which names this writer in its BOF and writes
    // the header and footer settings from the model; its other records come back as read.
    const bool chartOwn = r.Depth >= 2 && (r.Id == 0x0809 || r.Id == 0x089C);
    const bool kept = whole || (r.Depth >= 2 && !chartOwn) ||
                      (r.Id == 0x003C ? lastKept : !modelled && KeptIds().contains(r.Id));
    if (kept) out.push_back(r);
    // A NOTE's last byte pads its author; files leave 0x0D or 0xD0 there, the writer 0.
    if (kept && r.Depth < 2 && r.Id == 0x001C && !out.back().Body.empty()) out.back().Body.back() = 0;
    lastKept = kept;
  }
  return out;
}

std::string Describe(const TSection& a, const TSection& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  std::ostringstream s;
  s << a.size() << " records read, " << b.size() << " written; first difference at " << i;
  const auto show = [&](const char* what, const TStreamRecord& r) {
    s << ", " << what << " " << Hex4(r.Id) << " (" << r.Body.size() << " bytes:";
    for (std::size_t k = 0; k < r.Body.size() && k < 24; ++k) s << ' ' << Hex4(r.Body[k]).substr(2);
    s << ")";
  };
  if (i < a.size()) show("read", a[i]);
  if (i < b.size()) show("written", b[i]);
  return s.str();
}

// The section's own records of the given identifiers, outside its embedded substreams.
TSection OwnRecords(const TSection& section, const std::set<int>& ids) {
  TSection out;
  for (const TStreamRecord& r : section)
    if (r.Depth == 1 && ids.contains(r.Id)) out.push_back(r);
  return out;
}

std::vector<std::string> PlainFiles() {
  std::vector<std::string> out;
  for (const auto& [file, expected] : Expected())
    if (IsPlainBiff8(file, expected)) out.push_back(file);
  return out;
}

void WriteFile(const fs::path& p, const Bytes& bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ---- the copies, made once for every test of this file

struct TEncryptedCase {
  std::string File;
  std::u16string Password;
};
const TEncryptedCase kEncrypted[] = {{"password.xls", u"password"}, {"xor-encryption-abc.xls", u"abc"}};

Bytes SaveThroughWorkbookObject(const Bytes& file, const std::u16string& password) {
  TXlsFile xls;
  xls.Protection().OpenPassword = password;
  auto in = TMemoryStream_Create(file);
  xls.Open(*in);
  rtl::TMemoryStream out;
  xls.Save(out, TFileFormats::Xls);
  return {out.Bytes().begin(), out.Bytes().end()};
}

// The error code opening bytes through the workbook object raises (-1 none).
int OpenThroughWorkbookObject(const Bytes& file, const std::u16string& password) {
  return XlsErrorOf([&] {
    TXlsFile xls;
    xls.Protection().OpenPassword = password;
    auto in = TMemoryStream_Create(file);
    xls.Open(*in);
  });
}

struct TCopies {
  std::map<std::string, Bytes> Plain;
  std::map<std::string, Bytes> Encrypted;
  std::map<std::string, TCells> EncryptedCells;
  std::map<std::string, std::string> Errors;
};

const TCopies& Copies() {
  static const TCopies copies = [] {
    TCopies c;
    InstallEncryptionFactory();
    for (const std::string& file : PlainFiles()) {
      try {
        TOpen open(kFolder / file, false);
        open.Load();
        c.Plain[file] = open.SaveCopy();
      } catch (const std::exception& e) {
        c.Errors[file] = e.what();
      }
    }
    // Encrypted files go through the workbook object: opened with their password and saved as
    // .xls, encrypted again with the protection's default method.
    for (const TEncryptedCase& e : kEncrypted) {
      try {
        TOpen open(kFolder / e.File, false, e.Password);
        open.Load();
        c.EncryptedCells[e.File] = CellsOf(open.book);
        c.Encrypted[e.File] = SaveThroughWorkbookObject(ReadBytes(kFolder / e.File), e.Password);
      } catch (const std::exception& x) {
        c.Errors[e.File] = x.what();
      }
    }
    return c;
  }();
  return copies;
}

#define SKIP_WITHOUT_SHARED_FILES() \
  if (!fs::exists(kFolder / "EXPECTED.jsonl")) GTEST_SKIP() << "no shared workbooks"

TEST(XlsRoundTrip, EveryWorkbookSavesBack) {
  SKIP_WITHOUT_SHARED_FILES();
  for (const auto& [file, error] : Copies().Errors) ADD_FAILURE() << file << ": " << error;
  EXPECT_EQ(Copies().Plain.size(), 46u);
  EXPECT_EQ(Copies().Encrypted.size(), 2u);
}

// The drawing group is read as one stream: a second group record goes on in a CONTINUE.
TSection AsSavedDrawingGroup(TSection section) {
  bool inGroup = false;
  for (TStreamRecord& r : section) {
    if (r.Id == 0x00EB && inGroup) r.Id = 0x003C;
    inGroup = r.Id == 0x00EB || (inGroup && r.Id == 0x003C);
  }
  return section;
}

TEST(XlsRoundTrip, KeptRecordsComeBackByteForByteInOrder) {
  SKIP_WITHOUT_SHARED_FILES();
  int keptRecords = 0, embedded = 0;
  for (const auto& [file, copy] : Copies().Plain) {
    SCOPED_TRACE(file);
    const std::vector<TSection> read = SectionsOf(WorkbookStreamOf(ReadBytes(kFolder / file)));
    const std::vector<TSection> written = SectionsOf(WorkbookStreamOf(copy));
    ASSERT_EQ(written.size(), read.size());
    for (std::size_t s = 0; s < read.size(); ++s) {
      const TSection a = KeptOf(s == 0 ? AsSavedDrawingGroup(read[s]) : read[s]), b = KeptOf(written[s]);
      EXPECT_TRUE(a == b) << "section " << s << ": " << Describe(a, b);
      keptRecords += static_cast<int>(a.size());
      for (const TStreamRecord& r : read[s]) embedded += r.Depth >= 2 && r.Id == 0x0809;
    }
  }
  // The comparison has something to compare: drawings and the charts in them.
  EXPECT_GT(keptRecords, 500);
  EXPECT_GE(embedded, 3);
}

TEST(XlsRoundTrip, SheetsKeepTheirOwnPageRecordsBesideEmbeddedCharts) {
  SKIP_WITHOUT_SHARED_FILES();
  const std::set<int> page = {0x0014, 0x00A1, 0x0012};  // HEADER, SETUP, PROTECT
  for (const char* file : {"SimpleChart.xls", "WithTwoCharts.xls", "45538_classic_Header.xls"}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(Copies().Plain.contains(file));
    const std::vector<TSection> read = SectionsOf(WorkbookStreamOf(ReadBytes(kFolder / file)));
    const std::vector<TSection> written = SectionsOf(WorkbookStreamOf(Copies().Plain.at(file)));
    ASSERT_EQ(written.size(), read.size());
    bool chartsSeen = false;
    std::size_t own = 0;
    for (std::size_t s = 1; s < read.size(); ++s) {
      for (const TStreamRecord& r : read[s]) chartsSeen |= r.Depth >= 2;
      const TSection a = OwnRecords(read[s], page), b = OwnRecords(written[s], page);
      EXPECT_TRUE(a == b) << "sheet " << s << ": " << Describe(a, b);
      own += a.size();
    }
    EXPECT_GT(own, 0u);
    if (std::string(file) != "45538_classic_Header.xls") {
      EXPECT_TRUE(chartsSeen);
    }
  }
}

TEST(XlsRoundTrip, EncryptedFilesComeBackAsRc4AndOpenWithTheirPasswords) {
  SKIP_WITHOUT_SHARED_FILES();
  for (const TEncryptedCase& e : kEncrypted) {
    SCOPED_TRACE(e.File);
    ASSERT_TRUE(Copies().Encrypted.contains(e.File));
    const Bytes& copy = Copies().Encrypted.at(e.File);
    // FILEPASS right after the globals' BOF, announcing RC4 (type 1, version 1.1).
    const TSection globals = SectionsOf(WorkbookStreamOf(copy)).at(0);
    ASSERT_GE(globals.size(), 2u);
    EXPECT_EQ(globals[1].Id, 0x002F);
    EXPECT_EQ(globals[1].Body.size(), 54u);
    EXPECT_EQ(Bytes(globals[1].Body.begin(), globals[1].Body.begin() + 6), (Bytes{1, 0, 1, 0, 1, 0}));
    // We read the copy as we read the original.
    TOpen again(copy, false, e.Password);
    ASSERT_EQ(XlsErrorOf([&] { again.Load(); }), -1);
    const TCells cells = CellsOf(again.book);
    ExpectSame(cells, Copies().EncryptedCells.at(e.File));
    if (e.File == "password.xls") {
      ASSERT_TRUE(cells.contains({0, 4, 3}));
      EXPECT_EQ(cells.at({0, 4, 3}).text.size(), 1040u);
      EXPECT_EQ(again.book.Globals().GetSheetName(0), u"\u041B\u0438\u0441\u04421");
    } else {
      for (int r = 0; r < 3; ++r) EXPECT_EQ(cells.at({0, r, 0}).number, r + 1.0);
    }
  }
}

TEST(XlsRoundTrip, AWrongPasswordIsRefusedOnOriginalsAndCopies) {
  SKIP_WITHOUT_SHARED_FILES();
  InstallEncryptionFactory();
  for (const TEncryptedCase& e : kEncrypted) {
    SCOPED_TRACE(e.File);
    const std::u16string wrong = e.Password + u"x";
    TOpen original(kFolder / e.File, false, wrong);
    EXPECT_EQ(XlsErrorOf([&] { original.Load(); }), 52);
    ASSERT_TRUE(Copies().Encrypted.contains(e.File));
    TOpen copy(Copies().Encrypted.at(e.File), false, wrong);
    EXPECT_EQ(XlsErrorOf([&] { copy.Load(); }), 52);
    EXPECT_EQ(OpenThroughWorkbookObject(Copies().Encrypted.at(e.File), wrong), 52);
    EXPECT_EQ(OpenThroughWorkbookObject(Copies().Encrypted.at(e.File), e.Password), -1);
  }
}

// ---- other programs read the copies: one batched call

constexpr char kRoundTripCheckScript[] = R"(import os, sys
folder = sys.argv[1]
try:
    import xlrd
except ImportError:
    xlrd = None
def dump(path):
    b = xlrd.open_workbook(path)
    lines = []
    for s in b.sheets():
        lines.append('sheet %r' % s.name)
        for r in range(s.nrows):
            for c in range(s.ncols):
                cell = s.cell(r, c)
                if cell.ctype not in (0, 6):
                    lines.append('%d,%d %d %r' % (r, c, cell.ctype, cell.value))
    return lines
if xlrd:
    out = []
    for name in sorted(os.listdir('plain')):
        try:
            a, b = dump(os.path.join(folder, name)), dump(os.path.join('plain', name))
            if a == b:
                out.append(name + ' same')
            else:
                d = [(x, y) for x, y in zip(a, b) if x != y][:1] or [(len(a), len(b))]
                out.append(name + ' differs ' + repr(d[0]))
        except Exception as e:
            out.append(name + ' error ' + repr(e))
    open('xlrd.txt', 'w', encoding='utf-8').write('\n'.join(out) + '\n')
    notes = []
    for name in ('comments.xls', 'SimpleWithComments.xls', '53972.xls', 'drawings.xls', 'StringContinueRecords.xls'):
        for label, path in (('original', os.path.join(folder, name)), ('copy', os.path.join('plain', name))):
            try:
                for s in xlrd.open_workbook(path, formatting_info=True).sheets():
                    for (r, c), n in sorted(s.cell_note_map.items()):
                        notes.append('%s %s %s %d,%d %r %r %d' % (label, name, s.name, r, c, n.author, n.text, n.show))
            except Exception as e:
                notes.append('%s %s error %r' % (label, name, e))
    open('notes.txt', 'w', encoding='utf-8').write('\n'.join(notes) + '\n')
desktop = office() if os.path.exists('encrypted.txt') else None
if desktop is None:
    sys.exit(0)
out = []
try:
    for line in open('encrypted.txt', encoding='utf-8').read().split('\n'):
        if not line:
            continue
        name, password = line.split('\t')
        for tried in (password, password + 'x'):
            try:
                doc = desktop.loadComponentFromURL(url(os.path.join('encrypted', name)), '_blank', 0,
                                                   (prop('Hidden', True), prop('Password', tried)))
            except Exception:
                doc = None
            if doc is None:
                out.append('%s %s refused' % (name, 'right' if tried == password else 'wrong'))
                continue
            sheet = doc.Sheets.getByIndex(0)
            cells = [sheet.getCellByPosition(0, r).getValue() for r in range(3)]
            d5 = len(sheet.getCellByPosition(3, 4).getString())
            out.append('%s %s %s %r %d' % (name, 'right' if tried == password else 'wrong',
                                           doc.Sheets.ElementNames[0], cells, d5))
            doc.close(True)
finally:
    open('office.txt', 'w', encoding='utf-8').write('\n'.join(out) + '\n')
)";

// The copies and the encrypted files' passwords for the batch; nothing without the shared files.
void PrepareReaders(const fs::path& folder) {
  fs::create_directories(folder / "plain");
  fs::create_directories(folder / "encrypted");
  std::ofstream(folder / "check.py") << kRoundTripCheckScript;
  if (!fs::exists(kFolder / "EXPECTED.jsonl")) return;
  for (const auto& [file, copy] : Copies().Plain) WriteFile(folder / "plain" / file, copy);
  std::ofstream list(folder / "encrypted.txt");
  for (const TEncryptedCase& e : kEncrypted) {
    if (!Copies().Encrypted.contains(e.File)) continue;
    WriteFile(folder / "encrypted" / e.File, Copies().Encrypted.at(e.File));
    list << e.File << '\t' << std::string(e.Password.begin(), e.Password.end()) << '\n';
  }
}
const bool kRoundTripReadersAdded = xlsreaders::AddShare("roundtrip", &PrepareReaders);

TEST(XlsRoundTrip, OtherProgramsReadTheCopiesAsTheOriginals) {
  SKIP_WITHOUT_SHARED_FILES();
  ASSERT_EQ(xlsreaders::Status(), 0) << xlsreaders::DriverErrors();
  const auto error = xlsreaders::Output("roundtrip", "err.txt");
  ASSERT_EQ(error, std::nullopt) << *error;
  bool anyReader = false;
  if (const auto seen = xlsreaders::Output("roundtrip", "xlrd.txt")) {
    anyReader = true;
    std::istringstream lines(*seen);
    int same = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.ends_with(" same"))
        ++same;
      else
        ADD_FAILURE() << line;
    }
    EXPECT_EQ(same, static_cast<int>(Copies().Plain.size()));
  }
  if (const auto seen = xlsreaders::Output("roundtrip", "office.txt")) {
    anyReader = true;
    EXPECT_EQ(*seen,
              "password.xls right \u041B\u0438\u0441\u04421 [0.0, 0.0, 0.0] 1040\n"
              "password.xls wrong refused\n"
              "xor-encryption-abc.xls right Sheet1 [1.0, 2.0, 3.0] 0\n"
              "xor-encryption-abc.xls wrong refused\n");
  }
  if (!anyReader) GTEST_SKIP() << "neither python3-xlrd nor python3-uno is installed";
}

// The notes of these files: nine NOTE records in all.
constexpr const char* kNotedFiles[] = {"comments.xls", "SimpleWithComments.xls", "53972.xls", "drawings.xls",
                                       "StringContinueRecords.xls"};

TEST(XlsRoundTrip, NotesComeBackByteForByteButThePadByteAndReadTheSame) {
  SKIP_WITHOUT_SHARED_FILES();
  int notes = 0;
  for (const char* file : kNotedFiles) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(Copies().Plain.contains(file));
    const auto noteRecords = [](const Bytes& bytes) {
      std::vector<std::vector<std::uint8_t>> found;
      for (const TSection& section : SectionsOf(WorkbookStreamOf(bytes)))
        for (const TStreamRecord& r : section)
          if (r.Depth < 2 && r.Id == 0x001C) found.push_back(r.Body);
      return found;
    };
    std::vector<std::vector<std::uint8_t>> read = noteRecords(ReadBytes(kFolder / file));
    const std::vector<std::vector<std::uint8_t>> written = noteRecords(Copies().Plain.at(file));
    ASSERT_EQ(written.size(), read.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
      ASSERT_FALSE(read[i].empty());
      // Files leave 0x0D or 0xD0 after the author; the writer writes 0.
      EXPECT_TRUE(read[i].back() == 0x0D || read[i].back() == 0xD0 || read[i].back() == 0) << i;
      read[i].back() = 0;
      EXPECT_EQ(written[i], read[i]) << i;
    }
    notes += static_cast<int>(read.size());
  }
  EXPECT_EQ(notes, 9);
  ASSERT_EQ(xlsreaders::Status(), 0) << xlsreaders::DriverErrors();
  const auto seen = xlsreaders::Output("roundtrip", "notes.txt");
  if (!seen) GTEST_SKIP() << "python3-xlrd is not installed";
  std::istringstream lines(*seen);
  std::vector<std::string> original, copy;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("original "))
      original.push_back(line.substr(9));
    else if (line.starts_with("copy "))
      copy.push_back(line.substr(5));
  }
  EXPECT_EQ(original.size(), 9u);
  EXPECT_EQ(copy, original);
  // B3 of SimpleWithComments.xls and StringContinueRecords.xls's note are the shown ones.
  EXPECT_EQ(std::count_if(copy.begin(), copy.end(), [](const std::string& l) { return l.ends_with(" 1"); }),
            2);
}

// ---- a chart sheet and a macro sheet, hand-made

// The sheet's section with the BOF's writer identification left out: a save names this writer.
TSection SheetSection(const Bytes& file) {
  TSection section = SectionsOf(WorkbookStreamOf(file)).at(1);
  std::fill(section[0].Body.begin() + 4, section[0].Body.begin() + 14, std::uint8_t{0});
  return section;
}

TEST(XlsRoundTrip, AChartSheetAndAMacroSheetSaveBackByteForByte) {
  const Bytes pageSetup = H("0000ff00010001000100040000000000000000000000e03f000000000000e03f0000");
  const Bytes window2 = H("b60600000000400000000000000000000000");
  const Bytes calc[] = {H("0100"), H("6400"), H("0100"), H("0000"), H("fca9f1d24d62503f"), H("0100")};
  struct Case {
    const char* name;
    TRecords sheet;
  } cases[] = {
      // Read into a chart model and written in the chart substream's order: page setup with
      // PRINTSIZE after SETUP, the font basis, protection, UNITS, the chart block, the series data.
      {"chart sheet",
       {{0x0809, H("00062000fe1ccd07c940000006010000")},
        {0x0014, H("0300 00 616263")},
        {0x0015, {}},
        {0x0083, H("0000")},
        {0x0084, H("0000")},
        {0x00A1, pageSetup},
        {0x0033, H("0300")},
        {0x1060, H("a00e c409 c800 0000 0500")},
        {0x0012, H("0100")},
        {0x1001, H("0000")},
        {0x1002, H("00000000 00000000 00a08c02 00708902")},
        {0x1033, {}},
        {0x1032, H("0000 0300")},
        {0x1033, {}},
        {0x1007, H("00000000 0000 ffff 0900 4d00")},
        {0x1034, {}},
        {0x1034, {}},
        {0x0200, H("00000000 01000000 0000 0100 0000")},
        {0x1065, H("0100")},
        {0x1065, H("0200")},
        {0x1065, H("0300")},
        // The automatic grid colour is stored as index 64, as the writer stores it.
        {0x023E, H("a0060000000040000000000000000000 0000")},
        {0x000A, {}}}},
      // Values and a formula, with the records every sheet carries, in the order they are written.
      {"macro sheet",
       {{0x0809, H("00064000fe1ccd07c940000006010000")},
        {0x000D, calc[0]},
        {0x000C, calc[1]},
        {0x000F, calc[2]},
        {0x0011, calc[3]},
        {0x0010, calc[4]},
        {0x005F, calc[5]},
        {0x002A, H("0000")},
        {0x002B, H("0000")},
        {0x0082, H("0100")},
        {0x0080, Zeros(8)},
        {0x0225, H("0000ff00")},
        {0x0081, H("c104")},
        {0x0014, {}},
        {0x0015, {}},
        {0x0083, H("0000")},
        {0x0084, H("0000")},
        {0x00A1, pageSetup},
        {0x0055, H("0800")},
        {0x0200, H("00000000 02000000 0000 0200 0000")},
        {0x0208, H("0000 0000 0200 ff00 0000 0000 0001 0f00")},
        // The writer gives every row of a 32-row group the group's column span.
        {0x0208, H("0100 0000 0200 ff00 0000 0000 0001 0f00")},
        {0x0203, H("0000 0000 0f00 0000000000000040")},
        {0x0006, H("0000 0100 0f00 0000000000000840 0000 00000000 0700 1e0100 1e0200 03")},
        {0x0203, H("0100 0000 0f00 000000000000f03f")},
        {0x023E, window2},
        {0x000A, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = OneSheetWorkbook(c.sheet);
    TOpen open(file, false, u"");
    ASSERT_EQ(XlsErrorOf([&] { open.Load(); }), -1);
    const TSection read = SheetSection(file), written = SheetSection(open.SaveCopy());
    EXPECT_TRUE(read == written) << Describe(read, written);
  }
}

}  // namespace
}  // namespace xlstest
