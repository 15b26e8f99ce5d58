// The shared workbooks opened through the workbook object by file name, and what independent
// readers see in them and in this object's own saves (through the program's one reader batch).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/protection_options.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/storage/file_props.h"
#include "engine/storage/protection.h"
#include "engine/storage/protection_records.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/xls/expected_workbooks.h"

namespace apitest {
namespace {

using namespace tabulon;

constexpr std::int32_t kDocSummaryCompany = kDocSummaryIdOffset + 0x0F;

// Per input line "kind=path": for "props" the title, author and company olefile reads; for
// "xls" xlrd's sheet names, the first row of the first sheet, and how far (seconds) olefile's
// creation and last-saved times lie from the file's own modification time, read as UTC (the batch
// runs long after the save on a busy machine, so "now" would be too far); for "xlsx" openpyxl's sheet names
// and first row; for "calc" the first line of LibreOffice's CSV of the file (when LibreOffice is there); for
// "shown" (value "password|path") LibreOffice's whole CSV of the values as shown, opened with the
// password when one is given, its lines joined by "|".
// Output lines: path TAB key TAB value.
constexpr char kReaders[] = R"(import datetime, os
out = open("seen.txt", "w", encoding="utf-8")
def emit(*fields):
    print(*fields, sep="\t", file=out)
try:
    import olefile, xlrd, openpyxl
except ImportError:
    emit("missing")
    out.close()
    raise
def text(v, cp):
    if isinstance(v, bytes):
        try:
            return v.decode("cp%d" % cp if cp not in (1200, 65001) else "utf-8")
        except Exception:
            return v.decode("latin-1")
    return "" if v is None else str(v)
for line in open("requests.txt", encoding="utf-8").read().splitlines():
    kind, path = line.split("=", 1)
    try:
        if kind == "props":
            m = olefile.OleFileIO(path).get_metadata()
            cp = m.codepage or 1252
            emit(path, "title", text(m.title, cp))
            emit(path, "author", text(m.author, cp))
            emit(path, "company", text(m.company, m.codepage_doc or cp))
        elif kind == "xls":
            book = xlrd.open_workbook(path)
            emit(path, "sheets", ",".join(book.sheet_names()))
            emit(path, "row", "|".join(str(v) for v in book.sheet_by_index(0).row_values(0)))
            m = olefile.OleFileIO(path).get_metadata()
            saved = datetime.datetime.fromtimestamp(os.path.getmtime(path), datetime.timezone.utc).replace(tzinfo=None)
            for key in ("create_time", "last_saved_time"):
                t = getattr(m, key)
                emit(path, key, "none" if t is None else "%d" % abs((saved - t).total_seconds()))
        elif kind == "xlsx":
            book = openpyxl.load_workbook(path)
            emit(path, "sheets", ",".join(book.sheetnames))
            row = next(book.worksheets[0].iter_rows(min_row=1, max_row=1, values_only=True))
            emit(path, "row", "|".join(str(v) for v in row))
        elif kind == "calc":
            csv = os.path.basename(path) + ".csv"
            if convert(path, csv, 'Text - txt - csv (StarCalc)'):
                first = open(csv, encoding="utf-8").readline().strip() if os.path.exists(csv) else "none"
                emit(path, "csv", first)
        elif kind == "shown":
            password, path = path.split("|", 1)
            csv = os.path.basename(path) + ".shown.csv"
            if convert(path, csv, 'Text - txt - csv (StarCalc)', '44,34,76,1,,1033,false,true,true',
                       password or None):
                emit(path, "shown", "|".join(open(csv, encoding="utf-8").read().splitlines()))
    except Exception as e:
        emit(path, "error", type(e).__name__)
out.close()
)";

using TSeen = std::map<std::string, std::map<std::string, std::string>>;

// What the readers wrote; missing when python or a module is.
TSeen ReadSeen(const fs::path& dir, bool& missing) {
  TSeen seen;
  std::ifstream in(dir / "seen.txt");
  missing = !in;
  std::string line;
  while (std::getline(in, line)) {
    if (line == "missing") missing = true;
    const std::size_t a = line.find('\t');
    const std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) continue;
    seen[line.substr(0, a)][line.substr(a + 1, b - a - 1)] = line.substr(b + 1);
  }
  return seen;
}

std::string SheetNames(TXlsFile& xls) {
  std::string names;
  for (std::int32_t i = 1; i <= xls.Get_SheetCount(); ++i) {
    if (i > 1) names += ',';
    names += rtl::Utf16ToUtf8(xls.GetSheetName(i));
  }
  return names;
}

const std::map<std::string, std::u16string>& EncryptedSharedFiles() {
  static const std::map<std::string, std::u16string> files = {{"password.xls", u"password"},
                                                              {"xor-encryption-abc.xls", u"abc"}};
  return files;
}

// This object's own saves, and the property sets of every plain shared binary workbook.
void ProduceSharedFiles(const fs::path& dir) {
  std::ofstream requests(dir / "requests.txt");
  TXlsFile made;
  made.NewFile(3);
  made.SetCellValue(1, 1, 1.5, -1);
  made.SetCellValue(1, 2, u"text", -1);
  made.Save(U16(dir / "made.xls"));
  made.Save(U16(dir / "made.xlsx"));
  requests << "xls=" << (dir / "made.xls").string() << "\n";
  requests << "xlsx=" << (dir / "made.xlsx").string() << "\n";
  // A workbook password alone: encrypted with the default password, which readers know.
  TXlsFile locked;
  locked.NewFile(1);
  locked.SetCellValue(1, 1, 42.0, -1);
  TWorkbookProtection& protection = locked.Workbook().Globals().Get_WorkbookProtection();
  protection.Protect = std::make_unique<TProtectRecord>(true);
  protection.Password = std::make_unique<TPasswordRecord>();
  protection.Password->SetPassword(u"structure");
  locked.Save(U16(dir / "locked.xls"));
  requests << "calc=" << (dir / "locked.xls").string() << "\n";
  // The same through the interface's own protection call.
  TXlsFile guarded;
  guarded.NewFile(1);
  guarded.SetCellValue(1, 1, u"guarded", -1);
  guarded.SetCellValue(2, 1, 2.5, -1);
  TWorkbookProtectionOptions structure;
  structure.Structure = true;
  guarded.SetWorkbookProtection(u"structure", structure);
  guarded.Save(U16(dir / "guarded.xls"));
  requests << "shown=|" << (dir / "guarded.xls").string() << "\n";
  if (!fs::exists(xlstest::kFolder / "EXPECTED.jsonl")) return;
  // The encrypted shared workbooks, read by LibreOffice with their passwords and as this object
  // saves them again without one.
  for (const auto& [file, password] : EncryptedSharedFiles()) {
    TXlsFile xls;
    xls.Protection().OpenPassword = password;
    xls.Open(U16(xlstest::kFolder / file));
    xls.Protection().OpenPassword.clear();
    xls.Save(U16(dir / ("plain-" + file)));
    requests << "shown=" << rtl::Utf16ToUtf8(password) << "|" << (xlstest::kFolder / file).string() << "\n";
    requests << "shown=|" << (dir / ("plain-" + file)).string() << "\n";
  }
  // A password the event gave stays the copy's: LibreOffice opens it with that password alone.
  TXlsFile asked;
  asked.Protection().OnPassword = [](TOnPasswordEventArgs& args) { args.Password = u"password"; };
  asked.Open(U16(xlstest::kFolder / "password.xls"));
  for (const char* tried : {"password", "", "passwore"}) {
    const fs::path copy = dir / ("event-" + std::string(*tried ? tried : "none") + ".xls");
    asked.Save(U16(copy));
    requests << "shown=" << tried << "|" << copy.string() << "\n";
  }
  for (const auto& [file, expected] : xlstest::Expected())
    if (xlstest::IsPlainBiff8(file, expected))
      requests << "props=" << (xlstest::kFolder / file).string() << "\n";
}

const TReaderBatchProducer kSharedProducer("shared", kReaders, ProduceSharedFiles);

TEST(XlsFileShared, WorkbooksOpenByNameAndReadersAgree) {
  // The shared binary workbooks, each opened by name.
  struct TOpened {
    std::string path;
    std::string sheets;
    std::string title, author, company;
  };
  std::vector<TOpened> opened;
  const bool shared = fs::exists(xlstest::kFolder / "EXPECTED.jsonl");
  if (shared) {
    int plain = 0;
    for (const auto& [file, expected] : xlstest::Expected()) {
      if (fs::path(file).extension() != ".xls") continue;
      SCOPED_TRACE(file);
      const fs::path path = xlstest::kFolder / file;
      TXlsFile xls;
      if (auto it = EncryptedSharedFiles().find(file); it != EncryptedSharedFiles().end()) {
        // Without its password the file is refused as encrypted.
        EXPECT_EQ(XlsErrorOf([&] { xls.Open(U16(path)); }), 52);
        xls.Protection().OpenPassword = it->second;
      }
      xls.Open(U16(path));
      EXPECT_EQ(xls.Get_ActiveFileName(), U16(path));
      EXPECT_EQ(xls.Get_FileFormatWhenOpened(), TFileFormats::Xls);
      EXPECT_GE(xls.Get_ActiveSheet(), 1);
      if (!xlstest::IsPlainBiff8(file, expected)) {
        EXPECT_GT(xls.Get_SheetCount(), 0);
        continue;
      }
      ++plain;
      std::string want;
      for (const xlstest::TJson& s : expected["xlrd"].Items) {
        if (!want.empty()) want += ',';
        want += rtl::Utf16ToUtf8(s["name"].Str);
      }
      EXPECT_EQ(SheetNames(xls), want);
      opened.push_back({path.string(), want, rtl::Utf16ToUtf8(xls.GetStandardOLEProperty(2)),
                        rtl::Utf16ToUtf8(xls.GetStandardOLEProperty(4)),
                        rtl::Utf16ToUtf8(xls.GetStandardOLEProperty(kDocSummaryCompany))});
    }
    EXPECT_EQ(plain, 46);
  }

  const TReaderBatchResult& batch = ReaderBatch("shared");
  ASSERT_EQ(batch.ProduceError, "");
  bool missing = false;
  const TSeen seen = ReadSeen(batch.Dir, missing);
  if (missing) GTEST_SKIP() << "python3 with olefile, xlrd and openpyxl is needed";
  const fs::path dir = batch.Dir;
  const std::string xls = (dir / "made.xls").string();
  EXPECT_EQ(seen.at(xls).at("sheets"), "Sheet1,Sheet2,Sheet3");
  // Both property-set times are the save's, in UTC.
  for (const char* key : {"create_time", "last_saved_time"}) {
    SCOPED_TRACE(key);
    const std::string& seconds = seen.at(xls).at(key);
    ASSERT_NE(seconds, "none");
    EXPECT_LT(std::stol(seconds), 300);
  }
  EXPECT_EQ(seen.at(xls).at("row"), "1.5|text");
  EXPECT_EQ(seen.at((dir / "made.xlsx").string()).at("sheets"), "Sheet1,Sheet2,Sheet3");
  EXPECT_EQ(seen.at((dir / "made.xlsx").string()).at("row"), "1.5|text");
  const auto lockedSeen = seen.find((dir / "locked.xls").string());
  if (lockedSeen != seen.end()) {
    EXPECT_EQ(lockedSeen->second.at("csv"), "42");
  }
  // The workbook password alone: the file is encrypted (RC4), yet opens without a password here and
  // in LibreOffice.
  const fs::path guarded = dir / "guarded.xls";
  EXPECT_EQ(FilePassType(ReadFile(guarded)), 1);
  TXlsFile reopened;
  reopened.Open(U16(guarded));
  EXPECT_EQ(rtl::Utf16ToUtf8(reopened.GetStringFromCell(1, 1, 1).Value()), "guarded");
  EXPECT_TRUE(reopened.Get_HasWorkbookPassword());
  const auto guardedSeen = seen.find(guarded.string());
  if (guardedSeen != seen.end()) {
    EXPECT_EQ(guardedSeen->second.at("shown"), "guarded|2.5");
  }
  // LibreOffice shows the encrypted shared workbooks as it shows this object's plain saves of them.
  if (shared && guardedSeen != seen.end()) {
    for (const auto& [file, password] : EncryptedSharedFiles()) {
      SCOPED_TRACE(file);
      const std::string original = seen.at((xlstest::kFolder / file).string()).at("shown");
      EXPECT_NE(original, "");
      EXPECT_EQ(seen.at((dir / ("plain-" + file)).string()).at("shown"), original);
    }
  }
  if (shared && guardedSeen != seen.end()) {
    // Seen only when opened with the event's password: without one, or with another, LibreOffice
    // shows nothing.
    EXPECT_EQ(seen.at((dir / "event-password.xls").string()).at("shown"),
              seen.at((xlstest::kFolder / "password.xls").string()).at("shown"));
    for (const char* refused : {"event-none.xls", "event-passwore.xls"}) {
      SCOPED_TRACE(refused);
      const auto it = seen.find((dir / refused).string());
      EXPECT_TRUE(it == seen.end() || it->second.count("shown") == 0);
    }
  }
  for (const TOpened& o : opened) {
    SCOPED_TRACE(o.path);
    const auto& props = seen.at(o.path);
    EXPECT_EQ(props.count("error"), 0u);
    EXPECT_EQ(o.title, props.at("title"));
    EXPECT_EQ(o.author, props.at("author"));
    EXPECT_EQ(o.company, props.at("company"));
  }
}

}  // namespace
}  // namespace apitest
