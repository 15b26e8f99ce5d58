// Defined names through the workbook's formula walk: which names formulas use, deleting names with
// every kind of formula holder renumbered, names into other files turned into #REF!, and the counts
// of the active sheet's lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/condfmt/cf_list.h"
#include "engine/core/address.h"
#include "engine/core/formula_messages.h"
#include "engine/core/hyperlink.h"
#include "engine/core/named_range.h"
#include "engine/core/tabulon_exception.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_record.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/name_formula_tokens.h"
#include "engine/formula/name_record.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/cell_list.h"
#include "engine/model/data_validation.h"
#include "engine/model/hyperlinks.h"
#include "engine/model/name_record_list.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/model/xlsx_sheet_keep.h"
#include "engine/records/base_record.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/api/xls_file_test_support.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;

// "Name=formula" for every name in list order; add-in names left out.
std::vector<std::string> NameTexts(TXlsFile& xls) {
  std::vector<std::string> out;
  TNameRecordList& names = xls.Workbook().Globals().Get_Names();
  for (std::int32_t i = 0; i < names.Get_Count(); ++i) {
    const TNameRecord* r = names.Get_Item(i);
    if (r->IsAddin()) continue;
    std::string text = rtl::Utf16ToUtf8(r->Get_Name());
    text += r->HasFormulaData()
                ? rtl::Utf16ToUtf8(TFormulaConvertInternalToText::AsString(*r->EvaluableTokens(), 0, 0, &xls))
                : "=";
    out.push_back(text);
  }
  return out;
}

std::string FormulaText(TXlsFile& xls, std::int32_t row, std::int32_t col) {
  std::int32_t xf = -1;
  const TCellValue v = xls.GetCellValue(1, row, col, xf);
  return v.IsFormula() ? rtl::Utf16ToUtf8(v.AsFormula().Text) : "(no formula)";
}

std::string Shown(const TCellValue& v) {
  if (v.IsError()) return "e:" + std::to_string(static_cast<int>(v.AsError()));
  if (!v.IsNumber()) return "other";
  std::ostringstream out;
  out << v.AsNumber();
  return out.str();
}

TFormulaRecord& Record(TCellList& cells, std::int32_t row, std::int32_t col) {
  return *dynamic_cast<TFormulaRecord*>(cells.GetCell(row, col).Get_AsFormula(cells.Get_Records()));
}

// Every kind of holder the walk must reach, each using its own name.
struct THolderCase {
  const char* Cell;  // where the holder's result is read (column 2 rows 1-4, column 3 rows 1-3)
  std::int32_t Row, Col;
  const char* Text;  // what the workbook prints there, before and after the deletion
  const char* Value;
};
const THolderCase kHolders[] = {
    {"plain", 1, 2, "=SUM(Rates)", "6"},
    {"through a name", 2, 2, "=Twice+1", "13"},
    {"array", 3, 2, "{=SUM(InArray*10)}", "60"},
    {"plain, a second name", 4, 2, "=Second+1", "3"},
    {"shared, first cell", 1, 3, "=SUM(Shared)+1", "7"},
    {"shared, last cell", 3, 3, "=SUM(Shared)+1", "7"},
};

// Data!A1:A3 1, 2, 3. Names Old (used by nothing), Rates, Twice (=SUM(Rates)*2), InArray, Second,
// Shared, Valid (used by a validation of D1 only), Orphan (used only by the unused name Stray),
// Stray. C1:C3 hold one shared list of tokens, as a shared formula read from a file does.
void FillNamesBook(TXlsFile& xls) {
  xls.NewFile(1);
  xls.Set_SheetName(u"Data");
  for (std::int32_t r = 1; r <= 3; ++r) xls.SetCellValue(r, 1, static_cast<double>(r), -1);
  apitest::AddName(xls, u"Old", u"=Data!$A$1");
  apitest::AddName(xls, u"Rates", u"=Data!$A$1:$A$3");
  apitest::AddName(xls, u"Twice", u"=SUM(Rates)*2");
  apitest::AddName(xls, u"InArray", u"=Data!$A$1:$A$3");
  apitest::AddName(xls, u"Second", u"=Data!$A$2");
  apitest::AddName(xls, u"Shared", u"=Data!$A$1:$A$3");
  apitest::AddName(xls, u"Valid", u"=Data!$A$1:$A$3");
  apitest::AddName(xls, u"Orphan", u"=Data!$A$3");
  apitest::AddName(xls, u"Stray", u"=Orphan");
  xls.SetCellValue(1, 2, TCellValue(TFormula::Create(u"=SUM(Rates)")), -1);
  xls.SetCellValue(2, 2, TCellValue(TFormula::Create(u"=Twice+1")), -1);
  xls.SetCellFromString(3, 2, u"{=SUM(InArray*10)}");
  xls.SetCellValue(4, 2, TCellValue(TFormula::Create(u"=Second+1")), -1);
  TSheet& sheet = *xls.Workbook().Sheets().Get_Item(0);
  TCellList& cells = *sheet.Cells;
  auto shared = std::make_shared<TSharedTokens>(ParseFormulaText(&xls, 1, u"=SUM(Shared)+1", false),
                                                TGridSize::Rows64K);
  for (std::int32_t r = 0; r < 3; ++r) {
    cells.SetValue(r, 2, TCellValue(), -1, std::make_unique<TParsedTokenList>());
    Record(cells, r, 2).ShareTokens(shared, r);
  }
  auto validation = std::make_unique<TDataValidation>();
  validation->ValidationType = 3;  // a list
  validation->FirstFormula = ParseFormulaText(&xls, 1, u"=Valid", false);
  validation->AddRange(TXlsCellRange::Create(0, 3, 0, 3));
  sheet.DataValidation->Add(std::move(validation));
  xls.Recalc(true);
}

std::string ValidationText(TXlsFile& xls) {
  TSheet& sheet = *xls.Workbook().Sheets().Get_Item(0);
  if (sheet.DataValidation->Count() != 1)
    return "(validations: " + std::to_string(sheet.DataValidation->Count());
  return rtl::Utf16ToUtf8(
      TFormulaConvertInternalToText::AsString(*sheet.DataValidation->Item(0).FirstFormula, 0, 3, &xls));
}

void ExpectHolders(TXlsFile& xls) {
  xls.Recalc(true);
  for (const THolderCase& c : kHolders) {
    SCOPED_TRACE(c.Cell);
    EXPECT_EQ(FormulaText(xls, c.Row, c.Col), c.Text);
    EXPECT_EQ(Shown(xls.RecalcCell(1, c.Row, c.Col, true)), c.Value);
  }
  EXPECT_EQ(ValidationText(xls), "=Valid");
}

const std::vector<std::string> kAfterDeletion = {
    "Rates=Data!$A$1:$A$3",  "Twice=SUM(Rates)*2",   "InArray=Data!$A$1:$A$3", "Second=Data!$A$2",
    "Shared=Data!$A$1:$A$3", "Valid=Data!$A$1:$A$3", "Orphan=Data!$A$3",       "Stray=Orphan"};

TEST(XlsFileNames, UsedNamesAreFoundInEveryFormulaHolder) {
  rtl::FormatSettingsScope culture(apitest::EnUs());
  TXlsFile xls;
  FillNamesBook(xls);
  // Names are reached through the formulas of names too, used or not: Orphan counts as used.
  const std::vector<bool> want = {false, true, true, true, true, true, true, true, false};
  EXPECT_EQ(xls.GetUsedNamedRanges(), want);
  // A newer function is written with its hidden add-in name, which must stay.
  xls.SetCellValue(5, 2, TCellValue(TFormula::Create(u"=IFERROR(Old,0)")), -1);
  const std::vector<bool> used = xls.GetUsedNamedRanges();
  ASSERT_EQ(used.size(), 10u);
  EXPECT_TRUE(used[0]);
  EXPECT_TRUE(xls.Workbook().Globals().Get_Names().Get_Item(9)->IsAddin());
  EXPECT_TRUE(used[9]);
}

TEST(XlsFileNames, DeletingAnUnusedNameRenumbersEveryHolder) {
  rtl::FormatSettingsScope culture(apitest::EnUs());
  TXlsFile xls;
  FillNamesBook(xls);
  xls.Set_NeedsRecalc(false);
  xls.DeleteNamedRange(1);
  EXPECT_TRUE(xls.Get_NeedsRecalc());
  EXPECT_EQ(NameTexts(xls), kAfterDeletion);
  ExpectHolders(xls);
  // The walk changed the shared list in place, once, without giving the cells copies of their own.
  TCellList& cells = *xls.Workbook().Sheets().Get_Item(0)->Cells;
  for (std::int32_t r = 0; r < 3; ++r) EXPECT_TRUE(Record(cells, r, 2).Get_SharesTokens());

  for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    SCOPED_TRACE(format == TFileFormats::Xls ? "xls" : "xlsx");
    const auto reopenedBook = apitest::SavedAndReopened(xls, format);
    TXlsFile& reopened = *reopenedBook;
    EXPECT_EQ(NameTexts(reopened), kAfterDeletion);
    reopened.Recalc(true);
    for (const THolderCase& c : kHolders) {
      SCOPED_TRACE(c.Cell);
      EXPECT_EQ(FormulaText(reopened, c.Row, c.Col), c.Text);
      EXPECT_EQ(Shown(reopened.RecalcCell(1, c.Row, c.Col, true)), c.Value);
    }
    // The package writer does not write validations yet.
    if (format == TFileFormats::Xls) {
      EXPECT_EQ(ValidationText(reopened), "=Valid");
    }
  }
}

TEST(XlsFileNames, DeletingAUsedNameKeepsItsPlaceWithoutAFormula) {
  rtl::FormatSettingsScope culture(apitest::EnUs());
  TXlsFile xls;
  FillNamesBook(xls);
  xls.DeleteNamedRange(5);  // Second, used by B4
  std::vector<std::string> want = {"Old=Data!$A$1"};
  want.insert(want.end(), kAfterDeletion.begin(), kAfterDeletion.end());
  want[4] = "Second=";
  EXPECT_EQ(NameTexts(xls), want);
  xls.Recalc(true);
  EXPECT_EQ(FormulaText(xls, 4, 2), "=Second+1");
  EXPECT_EQ(Shown(xls.RecalcCell(1, 4, 2, true)),
            "e:" + std::to_string(static_cast<int>(TTbnFormulaErrorValue::ErrName)));
  EXPECT_EQ(FormulaText(xls, 2, 2), "=Twice+1");

  for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    SCOPED_TRACE(format == TFileFormats::Xls ? "xls" : "xlsx");
    const auto reopenedBook = apitest::SavedAndReopened(xls, format);
    TXlsFile& reopened = *reopenedBook;
    // A package finds names by text: the name without a formula is not written, and the formula that
    // uses it brings it back as an empty name at the end of the list.
    std::vector<std::string> read = NameTexts(reopened);
    std::vector<std::string> kept = want;
    if (format == TFileFormats::Xlsx) {
      std::sort(read.begin(), read.end());
      std::sort(kept.begin(), kept.end());
    }
    EXPECT_EQ(read, kept);
    EXPECT_EQ(FormulaText(reopened, 4, 2), "=Second+1");
    EXPECT_EQ(FormulaText(reopened, 2, 2), "=Twice+1");
  }
}

TEST(XlsFileNames, NameOperationsCheckTheirArguments) {
  TXlsFile closed;
  EXPECT_EQ(apitest::CoreErrorOf([&] { closed.DeleteNamedRange(1); }), 2);
  EXPECT_EQ(apitest::CoreErrorOf([&] { closed.GetUsedNamedRanges(); }), 2);
  EXPECT_EQ(apitest::CoreErrorOf([&] { closed.ConvertExternalNamesToRefErrors(); }), 2);
  EXPECT_EQ(apitest::CoreErrorOf([&] { closed.Get_DataValidationCount(); }), 2);
  EXPECT_EQ(apitest::CoreErrorOf([&] { closed.Get_HyperLinkCount(); }), 2);
  EXPECT_EQ(apitest::CoreErrorOf([&] { closed.Get_ConditionalFormatCount(); }), 2);

  rtl::FormatSettingsScope culture(apitest::EnUs());
  TXlsFile xls;
  FillNamesBook(xls);
  for (const std::int32_t index : {0, 10, -1}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(apitest::CoreErrorOf([&] { xls.DeleteNamedRange(index); }), 5);
  }
  EXPECT_EQ(xls.Get_NamedRangeCount(), 9);
}

// Content kept as read may use names by position or text where the walk cannot see them: the
// operations refuse before anything changes.
TEST(XlsFileNames, KeptContentThatMayUseNamesIsRefused) {
  rtl::FormatSettingsScope culture(apitest::EnUs());
  const std::function<void(TSheet&)> kept[] = {
      [](TSheet& s) { s.Drawing.Add(std::make_unique<TxBaseRecord>(0x00EC, std::vector<std::uint8_t>(8))); },
      [](TSheet& s) {
        s.XlsxKeep = std::make_unique<TXlsxSheetKeep>();
        s.XlsxKeep->Add(TXlsxSheetSlot::ConditionalFormatting, u"<conditionalFormatting sqref=\"A1\"/>");
      },
  };
  for (const auto& keep : kept) {
    TXlsFile xls;
    FillNamesBook(xls);
    keep(*xls.Workbook().Sheets().Get_Item(0));
    EXPECT_THROW(xls.GetUsedNamedRanges(), ETabulonException);
    EXPECT_THROW(xls.DeleteNamedRange(1), ETabulonException);
    EXPECT_THROW(xls.ConvertExternalNamesToRefErrors(), ETabulonException);
    EXPECT_EQ(xls.Get_NamedRangeCount(), 9);
    EXPECT_EQ(FormulaText(xls, 2, 2), "=Twice+1");
  }
}

// Names into another file go; whatever used them reads #REF! instead of a name that took their place.
void FillExternalBook(TXlsFile& xls) {
  xls.NewFile(1);
  xls.Set_SheetName(u"Data");
  xls.SetCellValue(1, 1, 1.0, -1);
  apitest::AddName(xls, u"Local", u"=Data!$A$1");
  apitest::AddName(xls, u"Ext", u"='[other.xls]Data'!$A$1");
  apitest::AddName(xls, u"ViaExt", u"=Ext*2");
  apitest::AddName(xls, u"After", u"=Local*3");
  xls.SetCellValue(1, 2, TCellValue(TFormula::Create(u"=Ext+1")), -1);
  xls.SetCellValue(2, 2, TCellValue(TFormula::Create(u"=ViaExt")), -1);
  xls.SetCellValue(3, 2, TCellValue(TFormula::Create(u"=After+Local")), -1);
}

TEST(XlsFileNames, NamesIntoOtherFilesBecomeReferenceErrors) {
  rtl::FormatSettingsScope culture(apitest::EnUs());
  TXlsFile xls;
  FillExternalBook(xls);
  xls.Set_NeedsRecalc(false);
  xls.ConvertExternalNamesToRefErrors();
  EXPECT_TRUE(xls.Get_NeedsRecalc());
  const std::vector<std::string> names = {"Local=Data!$A$1", "ViaExt=#REF!*2", "After=Local*3"};
  EXPECT_EQ(NameTexts(xls), names);
  const std::string ref = "e:" + std::to_string(static_cast<int>(TTbnFormulaErrorValue::ErrRef));
  const struct {
    std::int32_t Row;
    const char* Text;
    std::string Value;
  } cells[] = {{1, "=#REF!+1", ref}, {2, "=ViaExt", ref}, {3, "=After+Local", "4"}};
  const auto reopenedBook = apitest::SavedAndReopened(xls, TFileFormats::Xls);
  TXlsFile& reopened = *reopenedBook;
  for (TXlsFile* book : {&xls, &reopened}) {
    SCOPED_TRACE(book == &xls ? "converted" : "reopened");
    book->Recalc(true);
    for (const auto& c : cells) {
      EXPECT_EQ(FormulaText(*book, c.Row, 2), c.Text);
      EXPECT_EQ(Shown(book->RecalcCell(1, c.Row, 2, true)), c.Value);
    }
  }
  EXPECT_EQ(NameTexts(reopened), names);
  // Nothing left to convert: a second call changes nothing.
  xls.ConvertExternalNamesToRefErrors();
  EXPECT_EQ(NameTexts(xls), names);
}

// names.xls and names.xlsx after the deletion, ext.xls after the conversion. Each reader writes
// "n<TAB>name=text" per defined name and "c<TAB>cell<TAB>what" per cell of interest; LibreOffice's
// .xlsx of each .xls shows how another program reads the name positions our formulas store.
constexpr char kNameReaders[] = R"(
CELLS = ['B1', 'B2', 'B3', 'B4', 'C1', 'C3']

def openpyxl_lines(path, out):
    import openpyxl
    wb = openpyxl.load_workbook(path)
    dn = wb.defined_names
    items = dn.definedName if hasattr(dn, 'definedName') else list(dn.values())
    for d in items:
        print('n', d.name + '=' + str(d.attr_text), sep='\t', file=out)
    ws = wb.worksheets[0]
    for c in CELLS:
        v = ws[c].value
        print('c', c, getattr(v, 'text', v), sep='\t', file=out)

for book in ('names', 'ext'):
    try:
        import xlrd
        b = xlrd.open_workbook(book + '.xls')
        with open(book + '.xlrd.txt', 'w', encoding='utf-8') as out:
            for n in b.name_obj_list:
                print('n', n.name, sep='\t', file=out)
            s = b.sheet_by_index(0)
            for c in CELLS:
                r, k = int(c[1:]) - 1, ord(c[0]) - ord('A')
                cell = s.cell(r, k) if r < s.nrows and k < s.ncols else None
                if cell is not None and cell.ctype == 2:
                    v = '%g' % cell.value
                elif cell is not None and cell.ctype == 5:
                    v = 'e:%d' % cell.value
                else:
                    v = 'other'
                print('c', c, v, sep='\t', file=out)
    except ImportError:
        pass
    try:
        import openpyxl
        if book == 'names':
            with open('names.openpyxl.txt', 'w', encoding='utf-8') as out:
                openpyxl_lines('names.xlsx', out)
        if convert(book + '.xls', book + '.lo.xlsx', 'Calc MS Excel 2007 XML'):
            with open(book + '.lo.txt', 'w', encoding='utf-8') as out:
                openpyxl_lines(book + '.lo.xlsx', out)
    except ImportError:
        pass
)";

void ProduceNames(const fs::path& dir) {
  rtl::FormatSettingsScope culture(apitest::EnUs());
  TXlsFile names;
  FillNamesBook(names);
  names.DeleteNamedRange(1);
  names.Save(rtl::Utf8ToUtf16((dir / "names.xls").string()));
  names.Save(rtl::Utf8ToUtf16((dir / "names.xlsx").string()));
  TXlsFile ext;
  FillExternalBook(ext);
  ext.ConvertExternalNamesToRefErrors();
  ext.Save(rtl::Utf8ToUtf16((dir / "ext.xls").string()));
}

const apitest::TReaderBatchProducer kNamesProducer("names", kNameReaders, ProduceNames);

std::multiset<std::string> ReadLines(const fs::path& path) {
  std::multiset<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

std::multiset<std::string> Lines(const std::vector<std::string>& names,
                                 const std::vector<std::string>& cells) {
  std::multiset<std::string> lines;
  for (const std::string& n : names) lines.insert("n\t" + n);
  for (const std::string& c : cells) lines.insert("c\t" + c);
  return lines;
}

TEST(XlsFileNames, OtherProgramsReadTheNamesAndFormulasLeftByADeletion) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("names");
  ASSERT_EQ(batch.ProduceError, "");
  if (fs::exists(batch.Dir / "reader.err")) {
    std::ifstream err(batch.Dir / "reader.err");
    FAIL() << std::string(std::istreambuf_iterator<char>(err), {});
  }
  const std::vector<std::string> texts = {"B1\t=SUM(Rates)", "B2\t=Twice+1",       "B3\t=SUM(InArray*10)",
                                          "B4\t=Second+1",   "C1\t=SUM(Shared)+1", "C3\t=SUM(Shared)+1"};
  std::vector<std::string> names;
  for (const std::string& n : kAfterDeletion) names.push_back(n);
  const struct {
    const char* File;
    std::multiset<std::string> Want;
  } readers[] = {
      {"names.xlrd.txt", Lines({"Rates", "Twice", "InArray", "Second", "Shared", "Valid", "Orphan", "Stray"},
                               {"B1\t6", "B2\t13", "B3\t60", "B4\t3", "C1\t7", "C3\t7"})},
      {"names.openpyxl.txt", Lines(names, texts)},
      {"names.lo.txt", Lines(names, texts)},
      {"ext.xlrd.txt", Lines({"Local", "ViaExt", "After"},
                             {"B1\te:23", "B2\te:23", "B3\t4", "B4\tother", "C1\tother", "C3\tother"})},
      // LibreOffice writes the #REF! constant of a binary formula as nothing: its own spelling (its
      // own .xls of "=#REF!+1" does not keep the error at all). xlrd above reads the cached #REF!.
      {"ext.lo.txt",
       Lines({"Local=Data!$A$1", "ViaExt=*2", "After=Local*3"},
             {"B1\t=+1", "B2\t=ViaExt", "B3\t=After+Local", "B4\tNone", "C1\tNone", "C3\tNone"})},
  };
  bool anyReader = false;
  for (const auto& r : readers) {
    SCOPED_TRACE(r.File);
    if (!fs::exists(batch.Dir / r.File)) continue;
    anyReader = true;
    EXPECT_EQ(ReadLines(batch.Dir / r.File), r.Want);
  }
  if (!anyReader) GTEST_SKIP() << "neither python3-xlrd nor python3-openpyxl is installed";
}

TEST(XlsFileNames, CountsOfTheActiveSheetsLists) {
  rtl::FormatSettingsScope culture(apitest::EnUs());
  TXlsFile xls;
  FillNamesBook(xls);
  TSheet& sheet = *xls.Workbook().Sheets().Get_Item(0);
  THyperLink link;
  link.LinkType = THyperLinkType::Url;
  link.Text = u"https://example.com/";
  sheet.HLinks->Add(THLinkRecord::CreateNew(TXlsCellRange::Create(0, 0, 0, 0), link));
  sheet.HLinks->Add(THLinkRecord::CreateNew(TXlsCellRange::Create(1, 0, 1, 0), link));
  for (int i = 0; i < 2; ++i) {
    auto ranges = std::make_unique<TRangeValuesList>(512, true, true, false, false);
    ranges->AddForced(std::make_unique<TExcelRange>(i, 0, i, 0));
    sheet.ConditionalFormatList->Add(std::make_unique<TConditionalFormatDXF>(
        false, std::move(ranges), std::vector<std::unique_ptr<TConditionalFormatRuleDXF>>()));
  }
  EXPECT_EQ(xls.Get_DataValidationCount(), 1);
  EXPECT_EQ(xls.Get_HyperLinkCount(), 2);
  EXPECT_EQ(xls.Get_ConditionalFormatCount(), 2);

  // Open XML conditional formats kept whole: one per element; validations kept so are not counted.
  sheet.ConditionalFormatList->Clear();
  sheet.XlsxKeep = std::make_unique<TXlsxSheetKeep>();
  for (int i = 0; i < 3; ++i)
    sheet.XlsxKeep->Add(TXlsxSheetSlot::ConditionalFormatting, u"<conditionalFormatting sqref=\"A1\"/>");
  EXPECT_EQ(xls.Get_ConditionalFormatCount(), 3);
  sheet.XlsxKeep->Add(TXlsxSheetSlot::DataValidations, u"<dataValidations count=\"1\"/>");
  EXPECT_THROW(xls.Get_DataValidationCount(), ETabulonException);

  xls.NewFile(1);
  EXPECT_EQ(xls.Get_DataValidationCount(), 0);
  EXPECT_EQ(xls.Get_HyperLinkCount(), 0);
  EXPECT_EQ(xls.Get_ConditionalFormatCount(), 0);
}

// A relative reference in a name reaches from the cell that uses the name, whichever way the name
// came in and through every save and reopen in either format; the texts are measured from A1.
TEST(XlsFileNames, RelativeNamesReachFromTheCellThatUsesThemThroughEverySave) {
  rtl::FormatSettingsScope culture(apitest::EnUs());
  TXlsFile xls;
  xls.NewFile(1);
  for (std::int32_t row = 1; row <= 10; ++row)
    for (std::int32_t col = 1; col <= 12; ++col) xls.SetCellValue(row, col, row * 10.0 + col, -1);
  for (const auto& [name, text] :
       {std::pair<std::u16string, std::u16string>{u"Near", u"=Sheet1!A2"}, {u"Fixed", u"=Sheet1!$A$1"}})
    apitest::AddName(xls, name, text);
  // Near is the cell below the one that uses it.
  const struct {
    std::int32_t Row, Col;
    const char16_t* Formula;
    double Result;
  } cells[] = {{4, 8, u"=Near", 58}, {2, 9, u"=Near", 39}, {5, 10, u"=Fixed", 11}};
  for (const auto& c : cells) xls.SetCellValue(c.Row, c.Col, TCellValue(TFormula{{}, c.Formula, {}}), -1);

  const struct {
    const char* Path;
    std::vector<TFileFormats> Saves;
  } paths[] = {
      {"in memory", {}},
      {"saved as .xls", {TFileFormats::Xls}},
      {"saved as .xlsx", {TFileFormats::Xlsx}},
      {".xls read, saved as .xlsx", {TFileFormats::Xls, TFileFormats::Xlsx}},
      {".xlsx read, saved as .xls", {TFileFormats::Xlsx, TFileFormats::Xls}},
  };
  for (const auto& p : paths) {
    SCOPED_TRACE(p.Path);
    std::unique_ptr<TXlsFile> reopened;
    TXlsFile* book = &xls;
    for (TFileFormats format : p.Saves) {
      reopened = apitest::SavedAndReopened(*book, format);
      book = reopened.get();
    }
    book->Recalc();
    EXPECT_EQ(NameTexts(*book), (std::vector<std::string>{"Near=Sheet1!A2", "Fixed=Sheet1!$A$1"}));
    for (const auto& c : cells) {
      EXPECT_EQ(FormulaText(*book, c.Row, c.Col), rtl::Utf16ToUtf8(c.Formula));
      EXPECT_EQ(book->GetCellValue(c.Row, c.Col).FormulaResult.AsNumber(), c.Result)
          << FormulaText(*book, c.Row, c.Col) << " in row " << c.Row << ", column " << c.Col;
    }
  }
}

// Names of Sheet1 over ranges of Sheet2, used on Sheet1 and, written as another program writes
// it, on Sheet3: each meets its formula's row, and the use from Sheet3 keeps its sheet through
// both saves.
TEST(XlsFileNames, ASheetsNameUsedFromAnotherSheetKeepsItsSheet) {
  TXlsFile xls;
  xls.Open(rtl::Utf8ToUtf16(
      (std::filesystem::path(MORVANE_FIXTURES) / "xls" / "names_of_another_sheet.xls").string()));
  const auto text = [](TXlsFile& book, std::int32_t sheet, std::int32_t row, std::int32_t col) {
    std::int32_t xf = -1;
    const TCellValue v = book.GetCellValue(sheet, row, col, xf);
    return v.IsFormula() ? rtl::Utf16ToUtf8(v.AsFormula().Text) : "(no formula)";
  };
  const auto result = [](TXlsFile& book, std::int32_t sheet, std::int32_t row, std::int32_t col) {
    std::int32_t xf = -1;
    return Shown(TCellValue::FromFormulaValue(book.GetCellValue(sheet, row, col, xf).FormulaResult));
  };
  const std::vector<std::string> sums = {"11", "22", "33",
                                         "44", "55", Shown(TTbnFormulaErrorValue::ErrValue)};
  for (const int save : {0, 1, 2}) {
    SCOPED_TRACE(save == 0 ? "as read" : save == 1 ? "saved as .xls" : "saved as .xlsx");
    std::unique_ptr<TXlsFile> reopened;
    if (save > 0)
      reopened = apitest::SavedAndReopened(xls, save == 1 ? TFileFormats::Xls : TFileFormats::Xlsx);
    TXlsFile& book = reopened ? *reopened : xls;
    book.Recalc();
    EXPECT_EQ(text(book, 1, 1, 4), "=A+B");
    EXPECT_EQ(text(book, 3, 1, 3), "=Sheet1!A+Sheet1!B");
    for (std::int32_t row = 1; row <= 6; ++row) {
      EXPECT_EQ(result(book, 1, row, 4), sums[static_cast<std::size_t>(row - 1)]) << "Sheet1 row " << row;
      EXPECT_EQ(result(book, 3, row, 3), sums[static_cast<std::size_t>(row - 1)]) << "Sheet3 row " << row;
    }
  }
}

}  // namespace
}  // namespace tabulon
