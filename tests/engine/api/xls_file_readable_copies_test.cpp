// Copies that other readers must be able to open although their originals hold what a package
// cannot: a chart sheet beside an embedded chart, a chart sheet of binary records as the only
// visible sheet, a binary font family and sheet names the binary format allowed.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/warning_listener.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/package_edit.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/support/process_slots.h"

namespace apitest {
namespace {

using namespace tabulon;

const fs::path kFixtures = fs::path(MORVANE_FIXTURES);

// Collects the sheet renames a save reports while it lives.
class TRenameReports {
 public:
  std::vector<std::string> Seen;

 private:
  const morvane::testing::TErrorHandlerScope listening_{[this](const TTabulonErrorInfo& e) {
    if (e.ErrorKind() != TabulonError::XlsxSheetRenamed) return;
    const auto& r = static_cast<const TXlsxSheetRenamedError&>(e);
    Seen.push_back(rtl::Utf16ToUtf8(r.OldName) + ">" + rtl::Utf16ToUtf8(r.NewName));
  }};
};

void Replace(Bytes& bytes, const std::string& from, const std::string& to) {
  ASSERT_EQ(from.size(), to.size());
  for (auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end()); at != bytes.end();
       at = std::search(at, bytes.end(), from.begin(), from.end()))
    at = std::copy(to.begin(), to.end(), at);
}

// A binary workbook whose first two sheets are named "??????" and "?*????", as characters a code
// page could not hold come out of older files; the third refers to both.
Bytes BinaryWithInvalidSheetNames() {
  TXlsFile xls;
  xls.NewFile(3);
  xls.Set_ActiveSheet(1);
  xls.Set_SheetName(u"QQQQQQ");
  xls.SetCellValue(2, 2, 1.5, -1);
  xls.Set_ActiveSheet(2);
  xls.Set_SheetName(u"WWWWWW");
  xls.SetCellValue(2, 2, 2.5, -1);
  xls.Set_ActiveSheet(3);
  xls.SetCellValue(1, 1, TCellValue(TFormula::Create(u"=QQQQQQ!B2+WWWWWW!B2")), -1);
  Bytes bytes = SaveToBytes(xls, TFileFormats::Xls);
  Replace(bytes, "QQQQQQ", "??????");
  Replace(bytes, "WWWWWW", "?*????");
  return bytes;
}

// Each copy the producer writes, with what failed while writing it ("" when it was written).
std::map<std::string, std::string>& WriteErrors() {
  static std::map<std::string, std::string> errors;
  return errors;
}

void SaveCopy(const fs::path& dir, const std::string& name, const std::function<void(TXlsFile&)>& make) {
  try {
    TXlsFile xls;
    make(xls);
    xls.Save(U16(dir / name), TFileFormats::Xlsx);
    WriteErrors()[name] = "";
  } catch (const std::exception& e) {
    WriteErrors()[name] = e.what();
  }
}

std::vector<std::string>& RenamesSeen() {
  static std::vector<std::string> seen;
  return seen;
}

void ProduceCopies(const fs::path& dir) {
  SaveCopy(dir, "charts.xlsx",
           [](TXlsFile& xls) { xls.Open(U16(kFixtures / "xlsx" / "chart_and_chart_sheet.xlsx")); });
  SaveCopy(dir, "chart_sheet_first.xlsx",
           [](TXlsFile& xls) { xls.Open(U16(kFixtures / "xls" / "only_chart_sheet.xls")); });
  SaveCopy(dir, "chart_sheet_alone.xlsx", [](TXlsFile& xls) {
    xls.Open(U16(kFixtures / "xls" / "only_chart_sheet.xls"));
    xls.Set_ActiveSheet(2);
    xls.DeleteSheet(1);
  });
  // The family byte of a binary font description: "swiss, variable pitch".
  SaveCopy(dir, "family.xlsx", [](TXlsFile& xls) {
    TXlsFile made;
    made.NewFile(1);
    TTbnFormat format = made.GetFormat(0);
    format.Font.Family = 0x22;
    made.SetCellValue(1, 1, u"swiss", made.AddFormat(format));
    auto in = MemoryStream(SaveToBytes(made, TFileFormats::Xls));
    xls.Open(*in);
  });
  TRenameReports reports;
  SaveCopy(dir, "names.xlsx", [](TXlsFile& xls) {
    auto in = MemoryStream(BinaryWithInvalidSheetNames());
    xls.Open(*in);
  });
  RenamesSeen() = reports.Seen;
}

// Each copy: "name|ok|sheet titles and states|A1 of the last sheet" or "name|error|message", for
// openpyxl and for LibreOffice's load.
constexpr char kCopiesReader[] = R"py(import os
out = open('seen.txt', 'w', encoding='utf-8')
for name in sorted(os.listdir('.')):
    if not name.endswith('.xlsx') or name.startswith('office_'):
        continue
    try:
        import openpyxl
        wb = openpyxl.load_workbook(name)
        sheets = ','.join('%s:%s' % (ws.title, ws.sheet_state) for ws in wb.worksheets + wb.chartsheets)
        last = wb.worksheets[-1]['A1'].value if wb.worksheets else None
        out.write('%s|openpyxl|ok|%s|%s\n' % (name, sheets, last))
    except ImportError:
        pass
    except Exception as e:
        out.write('%s|openpyxl|error|%s\n' % (name, str(e).replace('\n', ' ')))
    try:
        if convert(name, 'office_' + name + '.csv', 'Text - txt - csv (StarCalc)'):
            out.write('%s|office|ok\n' % name)
    except Exception as e:
        out.write('%s|office|error|%s\n' % (name, str(e).replace('\n', ' ')))
out.close()
)py";

const TReaderBatchProducer kCopiesProducer("readable_copies", kCopiesReader, ProduceCopies);

TEST(XlsFileReadableCopies, ReadersOpenEveryCopy) {
  const TReaderBatchResult& batch = ReaderBatch("readable_copies");
  ASSERT_EQ(batch.ProduceError, "");
  for (const auto& [name, error] : WriteErrors()) EXPECT_EQ(error, "") << name;
  EXPECT_EQ(RenamesSeen(), (std::vector<std::string>{"?\?\?\?\?\?>______", "?*?\?\?\?>______4"}));
  if (!batch.Ran) GTEST_SKIP() << "python3 is needed";
  ASSERT_FALSE(fs::exists(batch.Dir / "reader.err"));
  std::map<std::string, std::string> seen;
  std::ifstream in(batch.Dir / "seen.txt");
  for (std::string line; std::getline(in, line);) {
    const std::size_t a = line.find('|');
    const std::size_t b = line.find('|', a + 1);
    seen[line.substr(0, b)] = line.substr(b + 1);
  }
  if (seen.empty()) GTEST_SKIP() << "neither openpyxl nor LibreOffice is installed";
  // What the copies hold, as openpyxl reads them.
  const std::map<std::string, std::string> expected = {
      {"charts.xlsx", "ok|Sheet1:visible,Chart1:visible|Value"},
      {"chart_sheet_first.xlsx", "ok|Chart1:visible,Data:hidden|Value"},
      {"chart_sheet_alone.xlsx", "ok|Chart1:visible|None"},
      {"family.xlsx", "ok|Sheet1:visible|swiss"},
      {"names.xlsx", "ok|______:visible,______4:visible,Sheet3:visible|=______!B2+______4!B2"},
  };
  if (seen.count("charts.xlsx|openpyxl")) {
    for (const auto& [name, want] : expected) {
      SCOPED_TRACE(name);
      EXPECT_EQ(seen[name + "|openpyxl"], want);
    }
  }
  for (const auto& [name, want] : expected) {
    if (!seen.count(name + "|office")) continue;
    EXPECT_EQ(seen[name + "|office"], "ok") << name;
  }
}

}  // namespace
}  // namespace apitest
