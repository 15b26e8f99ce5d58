// Packages read into the workbook model: a model-built workbook back from its own package, the
// shared packages against what an independent reader saw in them and again after a save, an
// encrypted package refused, and what cannot be modelled yet kept byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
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
#include "engine/xlsx/xlsx_workbook_load.h"
#include "engine/xlsx/xlsx_workbook_save.h"
#include "platform/rtl/stream.h"
#include "tests/engine/formula/parser_workbook.h"
#include "tests/engine/xls/expected_workbooks.h"

using namespace tabulon;
namespace fs = std::filesystem;

namespace {

// The workbook interface over a workbook model: sheet names and defined names come from the model,
// as the real interface gives them.
class TBookInterface final : public tabulon::testing::TParserWorkbook {
 public:
  TBookInterface() { AllowUnknown = true; }
  TWorkbook* Book = nullptr;

  TWorkbookGlobals& G() { return Book->Globals(); }
  TNameRecordList& NameList() { return G().Get_Names(); }
  std::int32_t Get_SheetCount() override { return G().Get_SheetCount(); }
  std::u16string GetSheetName(std::int32_t i) override {
    return i >= 1 && i <= G().Get_SheetCount() ? G().GetSheetName(i - 1) : u"";
  }
  std::int32_t GetSheetIndex(const std::u16string& name, bool) override {
    for (std::int32_t i = 0; i < G().Get_SheetCount(); ++i)
      if (Same(G().GetSheetName(i), name)) return i + 1;
    return -1;
  }
  TXlsSheetVisible GetSheetVisible(std::int32_t i) override { return G().GetSheetVisible(i - 1); }
  bool Get_RecommendReadOnly() override { return false; }
  bool Get_HasWorkbookPassword() override { return false; }
  bool Get_HasSharedWorkbookPassword() override { return false; }
  std::u16string GetStandardOLEProperty(std::int32_t) override { return {}; }

  INameRecordList* GetNameRecordList() override { return &NameList(); }
  std::int32_t GetNamedRangeIndex(std::u16string_view name, std::int32_t sheet, bool searchGlobal) override {
    return NameList().GetNamedRangeIndex(name, sheet, searchGlobal);
  }
  std::u16string GetNameText(std::int32_t index) override { return NameList().GetNameText(index); }
  std::int32_t GetNameCount() override { return NameList().GetNameCount(); }
  bool IsAddinName(std::int32_t index) override { return NameList().IsAddinName(index); }
  std::int32_t GetNameSheet(std::int32_t index) override { return NameList().GetNameSheet(index); }
  std::int32_t AddEmptyName(const std::u16string& name, std::int32_t sheet, std::int32_t) override {
    NameList().Add(TNameRecord::CreateTempName(name, sheet - 1));
    return NameList().Get_Count() - 1;
  }
};

// A workbook model with its interface.
struct TBook {
  TBook() {
    xls.Book = &book;
    book.NewFile();
  }
  TBookInterface xls;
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
    if (e.ErrorKind() == kind) got.push_back(e.Message());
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
