// Packages read into the workbook model: a model-built workbook back from its own package, the
// shared packages against what an independent reader saw in them and again after a save, an
// encrypted package refused, and what cannot be modelled yet kept byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/cell_value.h"
#include "engine/core/formula_value.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/warning_listener.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_record.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/name_record.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/cell_list.h"
#include "engine/model/hyperlinks.h"
#include "engine/model/merged_cells.h"
#include "engine/model/name_record_list.h"
#include "engine/model/row_record.h"
#include "engine/model/shared_string_table.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/package/zip.h"
#include "engine/styles/font_records.h"
#include "engine/xlsx/xlsx_workbook_load.h"
#include "engine/xlsx/xlsx_workbook_save.h"
#include "platform/rtl/stream.h"
#include "tests/engine/formula/parser_workbook.h"
#include "tests/engine/xls/expected_workbooks.h"
#include "tests/engine/xlsx/book_interface.h"

using namespace tabulon;
namespace fs = std::filesystem;

namespace {

// A workbook model with its interface.
struct TBook {
  TBook() {
    xls.Book = &book;
    book.NewFile();
  }
  tabulon::testing::TBookInterface xls;
  TWorkbook book{&xls, nullptr};

  // A new workbook as the interface makes one: a window, the minimum formats, sheets.
  void New(std::int32_t sheets) {
    book.Globals().EnsureRequiredRecords(true);
    book.InsertSheets(false, -1, nullptr, sheets, 0);
  }
  void Load(rtl::TStream& stream) {
    stream.SetPosition(0);
    TXlsxLoadOptions options;
    options.FileName = u"book.xlsx";
    LoadWorkbookFromXlsx(book, stream, options);
  }
  TCellList& Cells(std::int32_t sheet) { return *book.Sheets().Get_Item(sheet)->Cells; }
  // The value a reader sees: a formula gives its cached result.
  TCellValue Value(std::int32_t sheet, std::int32_t row, std::int32_t col) {
    TCellValue v;
    std::int32_t xf = 0;
    Cells(sheet).GetValue(row, col, -1, v, xf, nullptr);
    return v.IsFormula() ? TCellValue::FromFormulaValue(v.FormulaResult) : v;
  }
  std::u16string FormulaText(std::int32_t sheet, std::int32_t row, std::int32_t col) {
    const TParsedTokenList* tokens = Cells(sheet).GetFormulaTokens(row, col);
    if (tokens == nullptr) return u"";
    return TFormulaConvertInternalToText::AsString(const_cast<TParsedTokenList&>(*tokens), row, col, &xls);
  }
  std::u16string NameFormula(std::int32_t i) {
    TNameRecord& n = *book.Globals().Get_Names().Get_Item(i);
    return TFormulaConvertInternalToText::AsString(const_cast<TParsedTokenList&>(n.Tokens()), 0, 0, &xls);
  }
};

std::chrono::system_clock::time_point Fixed() {
  using namespace std::chrono;
  return sys_days{year{2022} / 3 / 4} + hours{5};
}

void Save(TWorkbook& book, rtl::TMemoryStream& out) {
  TXlsxSaveOptions options;
  options.Clock = [] { return Fixed(); };
  SaveWorkbookAsXlsx(book, out, options);
}

std::unique_ptr<rtl::TMemoryStream> FileStream(const fs::path& path) {
  const xlstest::Bytes bytes = xlstest::ReadBytes(path);
  auto s = std::make_unique<rtl::TMemoryStream>();
  s->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  s->SetPosition(0);
  return s;
}

std::map<std::u16string, std::string> ZipEntries(rtl::TMemoryStream& package) {
  std::map<std::u16string, std::string> out;
  package.SetPosition(0);
  TZippyReader zip;
  zip.Open(package, false);
  for (std::int32_t i = 0; i < zip.Files().Count(); ++i) {
    const std::u16string name = zip.Files().Item(i).Name;
    auto e = zip.GetFile(name);
    std::string bytes(static_cast<std::size_t>(e->GetSize()), '\0');
    if (!bytes.empty()) e->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    out[name] = std::move(bytes);
  }
  return out;
}

std::vector<std::u16string> CollectWarnings(const std::function<void()>& action, TabulonError kind) {
  std::vector<std::u16string> got;
  TTabulonTrace::SetErrorHandler([&](const TTabulonErrorInfo& e) {
    if (e.ErrorKind() != kind) return;
    if (kind == TabulonError::XlsxContentLeftOut) {
      const auto& left = static_cast<const TXlsxContentLeftOutError&>(e);
      got.push_back(left.SheetName + u"/" + left.Kind);
    } else {
      got.push_back(e.Message());
    }
  });
  try {
    action();
  } catch (...) {
    TTabulonTrace::SetErrorHandler(nullptr);
    throw;
  }
  TTabulonTrace::SetErrorHandler(nullptr);
  return got;
}

}  // namespace

TEST(XlsxWorkbookLoad, ModelBuiltWorkbookComesBackFromItsPackage) {
  TBook w;
  w.New(2);
  TWorkbook& book = w.book;
  book.Globals().SetSheetVisible(1, TXlsSheetVisible::Hidden);
  book.Globals().Date1904 = true;
  TCellList& cells = w.Cells(0);
  cells.SetValue(0, 0, 1.5, 0);
  cells.SetValue(0, 1, std::u16string(u"text & <more>"), 0);
  cells.SetValue(0, 2, TCellValue(true), 0);
  cells.SetValue(1, 1, std::u16string(u"text & <more>"), 0);
  w.Cells(1).SetValue(4, 0, 42.0, 0);
  // A name on the first sheet that refers to the second, and a formula that uses it.
  TNameRecordList& names = book.Globals().Get_Names();
  names.Add(TNameRecord::CreateTempName(u"Answer", -1));
  names.Get_Item(0)->SetTokens(ParseFormulaText(&w.xls, 1, u"=Sheet2!$A$5", true, 0, 0));
  cells.AddRowRecord(1, std::make_unique<TRowRecord>(255));
  cells.AddRecord(
      TCell::Create(0, 0,
                    TFormulaRecord::Create(1, 0, ParseFormulaText(&w.xls, 1, u"=A1*2+Answer", true, 1, 0),
                                           TSingleFormulaValue(45.0), 0, false),
                    cells.Get_Records()),
      1, nullptr);
  TSheet& sheet = *book.Sheets().Get_Item(0);
  sheet.MergedCells->MergeCells(2, 3, 3, 4);
  sheet.HLinks->Add(THLinkRecord::CreateNew(
      TXlsCellRange::Create(2, 0, 2, 0),
      THyperLink::Create(THyperLinkType::Url, u"https://example.org/x", u"", u"", u"")));
  rtl::TMemoryStream package;
  Save(book, package);

  TBook back;
  back.Load(package);
  TWorkbookGlobals& g = back.book.Globals();
  ASSERT_EQ(back.book.Sheets().Get_Count(), 2);
  EXPECT_EQ(g.GetSheetName(1), u"Sheet2");
  EXPECT_EQ(g.GetSheetVisible(1), TXlsSheetVisible::Hidden);
  EXPECT_TRUE(g.Get_Dates1904());
  EXPECT_EQ(back.Value(0, 0, 0).AsNumber(), 1.5);
  EXPECT_EQ(back.Value(0, 0, 1).Text.ToString(), u"text & <more>");
  EXPECT_EQ(back.Value(0, 1, 1).Text.ToString(), u"text & <more>");
  EXPECT_TRUE(back.Value(0, 0, 2).IsBoolean());
  EXPECT_EQ(back.Value(1, 4, 0).AsNumber(), 42.0);
  EXPECT_EQ(back.Value(0, 1, 0).AsNumber(), 45.0);
  EXPECT_EQ(back.FormulaText(0, 1, 0), u"=A1*2+Answer");
  ASSERT_EQ(g.Get_Names().Get_Count(), 1);
  EXPECT_EQ(g.Get_Names().Get_Item(0)->Get_Name(), u"Answer");
  EXPECT_EQ(back.NameFormula(0), u"=Sheet2!$A$5");
  TSheet& s = *back.book.Sheets().Get_Item(0);
  EXPECT_EQ(s.MergedCells->CellMergedListCount(), 1);
  EXPECT_EQ(s.MergedCells->CellMergedBounds(3, 4).Right, 4);
  ASSERT_EQ(s.HLinks->Count(), 1);
  // One entry for the repeated text.
  EXPECT_EQ(g.Get_SST().Get_Count(), 1);
}

namespace {

// Days of an ISO date-time text as a serial of the workbook's date system.
double IsoSerial(const std::u16string& text, bool dates1904) {
  using namespace std::chrono;
  const std::string t(text.begin(), text.end());
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  double s = 0;
  std::sscanf(t.c_str(), "%d-%d-%dT%d:%d:%lf", &y, &mo, &d, &h, &mi, &s);
  const sys_days day{year{y} / mo / d};
  const sys_days base = dates1904 ? sys_days{year{1904} / 1 / 1} : sys_days{year{1899} / 12 / 30};
  double serial = static_cast<double>((day - base).count());
  // The 1900 system counts a 29 February 1900 that never was.
  if (!dates1904 && serial < 61) serial -= 1;
  return serial + (h * 3600 + mi * 60 + s) / 86400.0;
}

// Compares the model's first 60 rows and 30 columns of every sheet with what openpyxl read; returns
// the count of cells compared.
int CompareWithExpected(TBook& w, const xlstest::TJson& sheets) {
  TWorkbookGlobals& g = w.book.Globals();
  int compared = 0;
  // The other reader lists worksheets only, chart sheets not.
  std::size_t worksheets = 0;
  for (std::int32_t i = 0; i < w.book.Sheets().Get_Count(); ++i) worksheets += w.book.IsWorkSheet(i) ? 1 : 0;
  EXPECT_EQ(worksheets, sheets.Items.size());
  for (std::size_t si = 0; si < sheets.Items.size(); ++si) {
    const xlstest::TJson& expected = sheets.Items[si];
    std::int32_t sheet = -1;
    if (!w.book.FindSheet(expected["name"].Str, sheet)) {
      ADD_FAILURE() << "no sheet " << si;
      continue;
    }
    std::set<std::pair<int, int>> seen;
    for (const xlstest::TJson& c : expected["cells"].Items) {
      const int row = static_cast<int>(c.Items[0].Num), col = static_cast<int>(c.Items[1].Num);
      seen.insert({row, col});
      const std::u16string type = c.Items[2].Str;
      const TCellValue v = w.Value(sheet, row, col);
      SCOPED_TRACE(std::to_string(sheet) + ":" + std::to_string(row) + "," + std::to_string(col));
      ++compared;
      if (type == u"s") {
        EXPECT_TRUE(v.IsString());
        EXPECT_EQ(v.Text.ToString(), c.Items[3].Str);
      } else if (type == u"n") {
        EXPECT_TRUE(v.IsNumber());
        EXPECT_NEAR(v.NumberValue, c.Items[3].Num, std::abs(c.Items[3].Num) * 1e-14);
      } else if (type == u"d") {
        EXPECT_TRUE(v.IsNumber());
        EXPECT_NEAR(v.NumberValue, IsoSerial(c.Items[3].Str, g.Get_Dates1904()), 1e-5);
      } else if (type == u"b") {
        EXPECT_TRUE(v.IsBoolean());
        EXPECT_EQ(v.NumberValue, c.Items[3].Num);
      } else if (type == u"e") {
        EXPECT_TRUE(v.IsError());
      }
    }
    // Nothing the other reader did not see, but for empty texts.
    TCellList& cells = w.Cells(sheet);
    for (std::int32_t row = 0; row < 60; ++row)
      for (std::int32_t col = 0; col < 30; ++col) {
        if (seen.count({row, col}) > 0) continue;
        const TCellValue v = w.Value(sheet, row, col);
        const bool blank = v.IsEmpty() || (v.IsString() && v.Text.ToString().empty());
        EXPECT_TRUE(blank) << "extra cell " << sheet << ":" << row << "," << col;
      }
    static_cast<void>(cells);
  }
  return compared;
}

bool IsKeptContent(const std::u16string& name) {
  for (const char16_t* folder : {u"xl/drawings/", u"xl/charts/", u"xl/tables/", u"xl/media/", u"xl/comments"})
    if (name.rfind(folder, 0) == 0 && name.find(u"_rels/") == std::u16string::npos) return true;
  return false;
}

}  // namespace

TEST(XlsxWorkbookLoad, SharedPackagesOpenWithTheValuesAnotherReaderSawAndAgainAfterASave) {
  if (!fs::exists(xlstest::kFolder / "EXPECTED.jsonl")) GTEST_SKIP() << "no shared workbooks";
  int files = 0, compared = 0;
  std::vector<std::string> failed;
  // Drawings, charts, comments and tables are not modelled yet: they must come back as they were.
  const std::set<std::string> keptParts{"WithDrawing.xlsx", "WithChart.xlsx", "commentTest.xlsx",
                                        "WithTable.xlsx"};
  std::map<std::string, std::vector<std::u16string>> leftOut;
  for (const auto& [file, expected] : xlstest::Expected()) {
    if (fs::path(file).extension() != ".xlsx" || expected["openpyxl"].Kind != xlstest::TJson::List) continue;
    // The other reader sees no sheet in strict packages; those are checked against another.
    if (expected["openpyxl"].Items.empty()) continue;
    SCOPED_TRACE(file);
    ++files;
    auto stream = FileStream(xlstest::kFolder / file);
    TBook w;
    try {
      w.Load(*stream);
    } catch (const ETabulonException& e) {
      const std::u16string m = e.Message();
      ADD_FAILURE() << "load: " << std::string(m.begin(), m.end());
      failed.push_back(file);
      continue;
    }
    compared += CompareWithExpected(w, expected["openpyxl"]);
    // Saved and read again, the values stay.
    rtl::TMemoryStream copy;
    TBook again;
    try {
      const std::vector<std::u16string> reports =
          CollectWarnings([&] { Save(w.book, copy); }, TabulonError::XlsxContentLeftOut);
      if (!reports.empty()) leftOut[file] = reports;
      if (keptParts.count(file) > 0) {
        const std::map<std::u16string, std::string> before = ZipEntries(*stream), after = ZipEntries(copy);
        int kept = 0;
        for (const auto& [name, bytes] : before) {
          if (!IsKeptContent(name)) continue;
          ++kept;
          auto it = after.find(name);
          if (it == after.end())
            ADD_FAILURE() << "lost " << std::string(name.begin(), name.end());
          else
            EXPECT_TRUE(it->second == bytes) << "changed " << std::string(name.begin(), name.end());
        }
        EXPECT_GT(kept, 0);
      }
      again.Load(copy);
    } catch (const ETabulonException& e) {
      const std::u16string m = e.Message();
      ADD_FAILURE() << "save and load: " << std::string(m.begin(), m.end());
      failed.push_back(file);
      continue;
    }
    CompareWithExpected(again, expected["openpyxl"]);
  }
  EXPECT_EQ(files, 47);
  EXPECT_GT(compared, 2000);
  for (const std::string& f : failed) ADD_FAILURE() << f;
  // What no save writes yet is reported, each kind once per sheet or workbook.
  using TReports = std::vector<std::u16string>;
  const std::map<std::string, TReports> expectedLeftOut{
      {"ExcelPivotTableSample.xlsx",
       {u"Tabelle2/pivot tables", u"Tabelle3/pivot tables", u"/connections", u"/pivot caches"}},
      {"WithChartSheet.xlsx",
       {u"Sheet6/pivot tables", u"Sheet5/pivot tables", u"Sheet4/pivot tables", u"Sheet3/pivot tables",
        u"Sheet2/pivot tables", u"Chart2/the sheet, whose kind cannot be saved yet", u"/pivot caches"}},
      {"customIndexedColors.xlsx", {u"/custom XML"}},
      {"right-to-left.xlsx", {u"/threaded-comment persons"}}};
  EXPECT_EQ(leftOut, expectedLeftOut);
}

TEST(XlsxWorkbookLoad, EncryptedPackageIsNotSupported) {
  const fs::path path = xlstest::kFolder / "protected_passtika.xlsx";
  if (!fs::exists(path)) GTEST_SKIP() << "no shared workbooks";
  auto stream = FileStream(path);
  TBook w;
  try {
    w.Load(*stream);
    FAIL() << "loaded";
  } catch (const ETabulonException& e) {
    EXPECT_NE(e.Message().find(u"not supported"), std::u16string::npos);
    EXPECT_NE(e.Message().find(u"encrypt"), std::u16string::npos);
  }
}

TEST(XlsxWorkbookLoad, DebugOne) {
  const char* f = std::getenv("ONE_FILE");
  if (f == nullptr) GTEST_SKIP();
  auto stream = FileStream(xlstest::kFolder / f);
  TBook w;
  w.Load(*stream);
  rtl::TMemoryStream copy;
  Save(w.book, copy);
  const std::vector<std::uint8_t> bytes = copy.Bytes();
  std::ofstream("/tmp/one_copy.xlsx", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
