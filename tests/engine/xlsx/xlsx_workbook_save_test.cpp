// A whole workbook model saved as a package: a new workbook with a number, a shared-string text, a
// Boolean and a formula, checked by unzip, xmllint and openpyxl in one batched call.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/cell_value.h"
#include "engine/core/formula_value.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/warning_listener.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_record.h"
#include "engine/model/cell_list.h"
#include "engine/model/hyperlinks.h"
#include "engine/model/merged_cells.h"
#include "engine/model/references.h"
#include "engine/model/row_cell_lists.h"
#include "engine/model/row_record.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/base_record.h"
#include "engine/xlsx/xlsx_workbook_save.h"
#include "platform/rtl/stream.h"
#include "tests/engine/formula/parser_workbook.h"

using namespace tabulon;
namespace fs = std::filesystem;

namespace {

// The workbook interface the globals hand to formula texts and the property parts.
class TSaveInterface final : public tabulon::testing::TParserWorkbook {
 public:
  TSaveInterface() { Sheets = {u"Sheet1"}; }
  std::int32_t Get_SheetCount() override { return static_cast<std::int32_t>(Sheets.size()); }
  std::u16string GetSheetName(std::int32_t i) override { return Sheets.at(static_cast<std::size_t>(i - 1)); }
  TXlsSheetVisible GetSheetVisible(std::int32_t) override { return TXlsSheetVisible::Visible; }
  bool Get_RecommendReadOnly() override { return false; }
  bool Get_HasWorkbookPassword() override { return false; }
  bool Get_HasSharedWorkbookPassword() override { return false; }
  std::u16string GetStandardOLEProperty(std::int32_t) override { return {}; }
  std::int32_t Get_RecalcVersion() override { return 1; }
  bool Get_NeedsRecalc() override { return false; }
};

bool Has(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::pair<std::string, int> Shell(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  return {out, pclose(p)};
}

std::chrono::system_clock::time_point Fixed() {
  using namespace std::chrono;
  return sys_days{year{2022} / 3 / 4} + hours{5};
}

// A new workbook with one empty worksheet.
struct TNewBook {
  TNewBook() {
    book.NewFile();
    // What every loaded workbook has: a window, the minimum fonts and formats.
    book.Globals().EnsureRequiredRecords(true);
    book.InsertSheets(false, -1, nullptr, 1, 0);
  }
  TSaveInterface xls;
  TWorkbook book{&xls, nullptr};
};

}  // namespace

TEST(XlsxWorkbookSave, NewWorkbookReadsBackInIndependentReaders) {
  TNewBook w;
  TWorkbook& book = w.book;
  TSaveInterface& xls = w.xls;
  // A hidden second sheet and the 1904 date system travel through the workbook part.
  xls.Sheets = {u"Sheet1", u"Sheet2"};
  book.InsertSheets(false, -1, nullptr, 1, 1);
  book.Globals().SetSheetVisible(1, TXlsSheetVisible::Hidden);
  book.Globals().Date1904 = true;
  TCellList& cells = *book.Sheets().Get_Item(0)->Cells;
  cells.SetValue(0, 0, 1.5, 0);
  cells.SetValue(0, 1, std::u16string(u"text & <more>"), 0);
  cells.SetValue(0, 2, TCellValue(true), 0);
  cells.SetValue(1, 1, std::u16string(u"text & <more>"), 0);
  cells.AddRowRecord(1, std::make_unique<TRowRecord>(255));
  cells.AddRecord(TCell::Create(0, 0,
                                TFormulaRecord::Create(1, 0, ParseFormulaText(&xls, 1, u"=A1*2", true, 1, 0),
                                                       TSingleFormulaValue(3.0), 0, false),
                                cells.Get_Records()),
                  1, nullptr);
  // The sheet's own merged cells and links.
  TSheet& sheet = *book.Sheets().Get_Item(0);
  sheet.MergedCells->MergeCells(2, 3, 3, 4);
  sheet.HLinks->Add(THLinkRecord::CreateNew(
      TXlsCellRange::Create(2, 0, 2, 0),
      THyperLink::Create(THyperLinkType::Url, u"https://example.org/x", u"", u"", u"")));

  rtl::TMemoryStream stream;
  TXlsxSaveOptions options;
  options.Clock = [] { return Fixed(); };
  SaveWorkbookAsXlsx(book, stream, options);
  ASSERT_GT(stream.GetSize(), 0);

  const bool unzip = Has("unzip"), xmllint = Has("xmllint");
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  const bool openpyxl = Shell(python + " -c 'import openpyxl'").second == 0;
  if (!unzip && !xmllint && !openpyxl) GTEST_SKIP() << "no independent reader installed";
  const fs::path dir = fs::temp_directory_path() / ("tabulon_book_save_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    const std::vector<std::uint8_t> bytes = stream.Bytes();
    std::ofstream(dir / "book.xlsx", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // One batched call: archive test, every XML part through xmllint, then openpyxl's values.
  std::string script = "cd '" + dir.string() + "' && ";
  if (unzip) script += "unzip -tq book.xlsx && mkdir -p x && unzip -oq book.xlsx -d x && ";
  if (unzip && xmllint) script += "find x -name '*.xml' -o -name '*.rels' | xargs xmllint --noout && ";
  if (unzip) script += "echo si=$(grep -o '<si>' x/xl/sharedStrings.xml | wc -l) && ";
  if (openpyxl)
    script += python +
              " -c \"import openpyxl; wb = openpyxl.load_workbook('book.xlsx'); ws = wb['Sheet1']; "
              "print('values', [repr(ws[r].value) for r in ('A1', 'B1', 'C1', 'A2', 'B2')]); "
              "print('merged', [str(r) for r in ws.merged_cells.ranges], 'link', ws['A3'].hyperlink.target); "
              "print('sheets', [(s.title, s.sheet_state) for s in wb], 'epoch', wb.epoch.year)\" && ";
  script += "echo CHECKED";
  const auto [out, status] = Shell(script);
  fs::remove_all(dir);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("CHECKED"), std::string::npos) << out;
  // The repeated text is one shared entry.
  if (unzip) EXPECT_NE(out.find("si=1\n"), std::string::npos) << out;
  if (openpyxl)
    EXPECT_NE(out.find("values ['1.5', \"'text & <more>'\", 'True', \"'=A1*2'\", \"'text & <more>'\"]"),
              std::string::npos)
        << out;
  if (openpyxl) EXPECT_NE(out.find("merged ['D3:E4'] link https://example.org/x"), std::string::npos) << out;
  if (openpyxl)
    EXPECT_NE(out.find("sheets [('Sheet1', 'visible'), ('Sheet2', 'hidden')] epoch 1904"), std::string::npos)
        << out;
}

TEST(XlsxWorkbookSave, WhatCannotBeSavedIsRefusedOrReported) {
  {
    TNewBook w;
    w.book.Globals().Get_References().AddSheetFromExternalFile(u"other.xlsx", u"Data", u"Data");
    rtl::TMemoryStream stream;
    try {
      SaveWorkbookAsXlsx(w.book, stream);
      FAIL() << "saved";
    } catch (const ETabulonException& e) {
      EXPECT_NE(e.Message().find(u"external links"), std::u16string::npos);
    }
    EXPECT_EQ(stream.GetSize(), 0);
  }
  TNewBook w;
  w.book.Globals().UserCustomization = {1, 2, 3};
  w.book.Sheets().Get_Item(0)->HeaderImages.Add(
      std::make_unique<TxBaseRecord>(0x0866, std::vector<std::uint8_t>{}));
  std::vector<std::u16string> reports;
  TTabulonTrace::SetErrorHandler([&](const TTabulonErrorInfo& e) {
    if (e.ErrorKind() != TabulonError::XlsxContentLeftOut) return;
    const auto& left = static_cast<const TXlsxContentLeftOutError&>(e);
    reports.push_back(left.SheetName + u"/" + left.Kind);
  });
  rtl::TMemoryStream stream;
  try {
    SaveWorkbookAsXlsx(w.book, stream);
  } catch (...) {
    TTabulonTrace::SetErrorHandler(nullptr);
    throw;
  }
  TTabulonTrace::SetErrorHandler(nullptr);
  EXPECT_GT(stream.GetSize(), 0);
  EXPECT_EQ(reports, (std::vector<std::u16string>{u"Sheet1/header pictures", u"/the user customization"}));
}
