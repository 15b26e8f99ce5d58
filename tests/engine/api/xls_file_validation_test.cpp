// Data validations and hyperlinks through the workbook object: the trial write of a value, the
// index checks, ranges in and out, and links over merged cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_address.h"
#include "engine/core/cell_range.h"
#include "engine/core/hyperlink.h"
#include "engine/core/object_records.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/warning_listener.h"
#include "engine/model/merged_cells.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/package/zip.h"
#include "engine/xlsx/xlsx_data_validation.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/package_edit.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/api/xls_file_test_support.h"
#include "tests/support/process_slots.h"

namespace tabulon {
namespace {

// Exercises data validations and cell links through the workbook object, first in memory, then
// through saved packages, and last through programs outside the engine. The in-memory tests add
// rules, edit or query them, and compare ranges as the "top,left:bottom,right" text built here.
// The save tests fill a book with a shared helper, write it as Xlsx or Xls, and then reopen it or
// search the first sheet's XML. The reader tests work in pairs: a producer registered under a name
// writes files into a directory, a Python script turns them into a text file there, and the test
// that asks for the same name checks that text. Since the fill helpers serve both kinds of test, a
// change to one of them changes what the XML searches and the scripts' lines must hold.
std::string RangeText(const TXlsCellRange& r) {
  return std::to_string(r.Top) + "," + std::to_string(r.Left) + ":" + std::to_string(r.Bottom) + "," +
         std::to_string(r.Right);
}

using apitest::WholeBetween;

// The check returns -1 for an accepted value and otherwise the 1-based index of the validation
// that refuses it. Whatever it returns, the cell keeps its old value unless the new one is both
// valid and asked to be kept.
TEST(XlsFileValidation, ATrialWriteRestoresTheOldValueUnlessAValidOneIsKept) {
  struct Case {
    double value;
    bool keep;
    std::int32_t result;
    double left;
  };
  // The last column is what A2, holding 1 beforehand, must hold afterwards. With bounds 1 and 10,
  // the value 50 gives index 2 and leaves 1 even when keeping is asked for; the value 5 passes,
  // and replaces the 1 only in the third case.
  const Case cases[] = {{5, false, -1, 1}, {50, false, 2, 1}, {5, true, -1, 5}, {50, true, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + (c.keep ? " keep" : ""));
    TXlsFile xls(true);
    xls.NewFile(1);
    // This rule on E5 does not cover A2. It is added first so that the rule under test is number
    // 2: a result counted from 0, or one that is the same for each refusal, could otherwise pass
    // unnoticed.
    xls.AddDataValidation(TXlsCellRange::Create(5, 5, 5, 5), WholeBetween(u"=100", u"=200"));
    xls.AddDataValidation(TXlsCellRange::Create(1, 1, 3, 1), WholeBetween(u"=1", u"=10"));
    xls.SetCellValue(2, 1, TCellValue(1.0), -1);
    EXPECT_EQ(xls.CheckDataValidation(2, 1, TCellValue(c.value), c.keep), c.result);
    EXPECT_EQ(xls.GetCellValue(2, 1).NumberValue, c.left);
  }
}

// Walks one validation on C2:C4 through the calls that add, count, list, look up and clear, with
// the same 1-based rows and columns going in and coming out.
TEST(XlsFileValidation, RangesAndDefinitionsComeBackOneBased) {
  TXlsFile xls(true);
  xls.NewFile(1);
  xls.AddDataValidation(TXlsCellRange::Create(2, 3, 4, 3), WholeBetween(u"=B2", u"=10"));
  ASSERT_EQ(xls.Get_DataValidationCount(), 1);
  const std::vector<TXlsCellRange> ranges = xls.GetDataValidationRanges(1);
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(RangeText(ranges[0]), "2,3:4,3");
  // The formula is relative to the range's first cell.
  EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetDataValidationInfo(1).FirstFormula), "=B2");
  // C3 is the second cell of the range, yet the formula comes back as written for the first cell,
  // C2. For C3 the text =B2 stands for B3, so a caller who wants the cell really read has to move
  // the reference himself.
  EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetDataValidation(3, 3).FirstFormula), "=B2");
  // A cell without a validation gives a definition with an empty formula, not an error.
  EXPECT_TRUE(xls.GetDataValidation(1, 1).FirstFormula.empty());
  // The cleared area A1:J10 encloses C2:C4, so no cell of the validation is left and its entry
  // leaves the list too.
  xls.ClearDataValidation(TXlsCellRange::Create(1, 1, 10, 10));
  EXPECT_EQ(xls.Get_DataValidationCount(), 0);
}

// Two validations alike in text but on different cells mean different cells when their formula is
// relative: joined into one, the second would be checked against the cell below.
TEST(XlsFileValidation, EqualTextsOnOtherCellsStaySeparateValidations) {
  TXlsFile xls(true);
  xls.NewFile(1);
  xls.AddDataValidation(TXlsCellRange::Create(6, 3, 6, 3), WholeBetween(u"=E6", u"=10"));
  // The text is the same but the offset is not: from C6 the reference =E6 is in the same row, from
  // C7 it is one row up. A single rule over C6:C7 has one offset for both cells, so C7 would read
  // E7 in place of E6.
  xls.AddDataValidation(TXlsCellRange::Create(7, 3, 7, 3), WholeBetween(u"=E6", u"=10"));
  EXPECT_EQ(xls.Get_DataValidationCount(), 2);
  EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetDataValidation(6, 3).FirstFormula), "=E6");
  EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetDataValidation(7, 3).FirstFormula), "=E6");
}

// The rule is written for A5, so A6 tests A6>$B$1 and A7 tests A7>$B$1. With B1 at 0 and the
// values 1, -1 and 2, only A6 fails. Without the move from the first cell, A6 and A7 would both
// test A5, which holds 1, and no failure would be found.
TEST(XlsFileValidation, EachCellTestsTheFormulaMovedFromTheFirstCellToItself) {
  TXlsFile xls(true);
  xls.NewFile(1);
  TDataValidationInfo positive;
  positive.ValidationType = TDataValidationDataType::Custom;
  positive.FirstFormula = u"=A5>$B$1";
  xls.AddDataValidation(TXlsCellRange::Create(5, 1, 7, 1), positive);
  xls.SetCellValue(1, 2, TCellValue(0.0), -1);
  const double values[] = {1, -1, 2};
  for (std::int32_t i = 0; i < 3; ++i) xls.SetCellValue(5 + i, 1, TCellValue(values[i]), -1);
  std::vector<std::string> failing;
  for (const TCellAddress& a : xls.CheckDataValidation(1))
    failing.push_back(rtl::Utf16ToUtf8(a.Get_CellRef()));
  EXPECT_EQ(failing, std::vector<std::string>{"Sheet1!A6"});
  // A7 holds 2, which passes. The refusal shows that the formula, which reads A7 itself, is
  // evaluated with the trial value -3 in the cell; the next line shows that the 2 is back
  // afterwards.
  EXPECT_EQ(xls.CheckDataValidation(7, 1, TCellValue(-3.0), false), 1);
  EXPECT_EQ(xls.GetCellValue(7, 1).NumberValue, 2.0);
}

// A relative reference is an offset from the validated cell: an edit that moves the validation and
// the cell it reads apart must change the offset, one that moves both together must keep it.
TEST(XlsFileValidation, FormulaReferencesFollowTheCellsTheyReadThroughRangeEdits) {
  // RangeAfter is where the validation must lie after the edit, and the last two fields are its
  // formulas as written for that range's first cell. An unchanged text on a moved range therefore
  // means a changed offset: deleting rows 4 to 6 takes C12 to C9, and =$A2 goes from ten rows up
  // to seven rows up.
  const struct {
    const char* Name;
    TXlsCellRange Range;
    const char16_t* Low;
    const char16_t* High;
    std::function<void(TXlsFile&)> Edit;
    TXlsCellRange RangeAfter;
    const char* LowAfter;
    const char* HighAfter;
  } cases[] = {
      {"rows inserted between the validation and what it reads", TXlsCellRange::Create(12, 3, 13, 3), u"=$A2",
       u"=100",
       [](TXlsFile& x) {
         // Three rows go in at row 5, so C12:C13 becomes C15:C16 while A2 and A3, above them,
         // stay. The offset has to grow from ten rows to thirteen for C15 to go on reading A2 and
         // C16 to go on reading A3.
         x.InsertAndCopyRange(TXlsCellRange::Create(5, 1, 7, 1), 5, 1, 1, TTbnInsertMode::ShiftRowDown, 2);
       },
       TXlsCellRange::Create(15, 3, 16, 3), "=$A2", "=100"},
      {"rows deleted between the validation and what it reads", TXlsCellRange::Create(12, 3, 13, 3), u"=$A2",
       u"=100",
       [](TXlsFile& x) { x.DeleteRange(TXlsCellRange::Create(4, 1, 6, 1), TTbnInsertMode::ShiftRowDown); },
       TXlsCellRange::Create(9, 3, 10, 3), "=$A2", "=100"},
      {"the validation moved with what it reads", TXlsCellRange::Create(2, 2, 4, 3), u"=$C$5", u"=A1",
       [](TXlsFile& x) {
         // A1:D10 goes to F20, that is 19 rows down and 5 columns right, which takes B2:C4 to
         // G21:H23. The cells read lie in the block as well: $C$5 becomes $H$24 although it is
         // absolute, and A1, one row up and one column left of B2, becomes F20 with its offset
         // unchanged.
         x.MoveRange(TXlsCellRange::Create(1, 1, 10, 4), 20, 6, TTbnInsertMode::NoneDown, true);
       },
       TXlsCellRange::Create(21, 7, 23, 8), "=$H$24", "=F20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TXlsFile xls(true);
    xls.NewFile(1);
    xls.AddDataValidation(c.Range, WholeBetween(c.Low, c.High));
    c.Edit(xls);
    ASSERT_EQ(xls.Get_DataValidationCount(), 1);
    // In these edits each validated cell moves by the same distance, and so do the cells it reads,
    // or none of them do. One rule over one range is therefore enough, and a split would be an
    // error here.
    const std::vector<TXlsCellRange> ranges = xls.GetDataValidationRanges(1);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(RangeText(ranges[0]), RangeText(c.RangeAfter));
    const TDataValidationInfo info = xls.GetDataValidationInfo(1);
    EXPECT_EQ(rtl::Utf16ToUtf8(info.FirstFormula), c.LowAfter);
    EXPECT_EQ(rtl::Utf16ToUtf8(info.SecondFormula), c.HighAfter);
  }
}

// With one validation on the sheet, 0 and 2 are the nearest indexes on either side of the valid
// one. The exception is caught by hand because its code and the parameter name in its message are
// checked as well as its type.
TEST(XlsFileValidation, IndexesOutsideTheListsRaiseCoreErrorFive) {
  TXlsFile xls(true);
  xls.NewFile(1);
  xls.AddDataValidation(TXlsCellRange::Create(1, 1, 1, 1), WholeBetween(u"=1", u"=2"));
  for (std::int32_t index : {0, 2}) {
    try {
      xls.GetDataValidationInfo(index);
      // Reached only when the call above did not throw; without it a missing exception would let
      // the test pass.
      ADD_FAILURE() << "no error";
    } catch (const ETabulonCoreException& e) {
      EXPECT_EQ(e.ErrorCode(), 5);
      EXPECT_NE(rtl::Utf16ToUtf8(e.Message()).find("DataValidationIndex"), std::string::npos);
    }
  }
  // The sheet has no links, so even index 1 lies outside the list, and so does 0 for the deletion.
  EXPECT_THROW(xls.GetHyperLink(1), ETabulonCoreException);
  EXPECT_THROW(xls.DeleteHyperLink(0), ETabulonCoreException);
}

TEST(XlsFileValidation, ALinkOnOneCellOfAMergedBlockCoversTheBlock) {
  TXlsFile xls(true);
  xls.NewFile(1);
  // The model counts rows and columns from 0: rows 1 to 2 and columns 1 to 3 here are B2:D3, which
  // the workbook object calls 2,2:3,4. The link below is put on C3, which is not the block's first
  // cell.
  xls.Workbook().Sheets().Get_Item(0)->MergedCells->MergeCells(1, 1, 2, 3);
  THyperLink link = THyperLink::Create();
  link.Text = u"https://example.org/";
  xls.AddHyperLink(TXlsCellRange::Create(3, 3, 3, 3), link);
  ASSERT_EQ(xls.Get_HyperLinkCount(), 1);
  EXPECT_EQ(RangeText(xls.GetHyperLinkCellRange(1)), "2,2:3,4");
  // A range from outside into the block grows to take all of it.
  xls.SetHyperLinkCellRange(1, TXlsCellRange::Create(1, 1, 2, 2));
  // A1:B2 touches the merged block in B2 alone. Taking in the whole block B2:D3 stretches the
  // range to row 3 and column 4, so the link ends up on A1:D3.
  EXPECT_EQ(RangeText(xls.GetHyperLinkCellRange(1)), "1,1:3,4");
  std::vector<std::string> seen;
  // The area asked about is the single cell D3, but the callback gets the full range of the link
  // that covers it, not the part inside the area.
  xls.LoopHyperLinks(TXlsCellRange::Create(3, 4, 3, 4), [&](const TXlsCellRange& r, const THyperLink& l) {
    seen.push_back(RangeText(r) + " " + rtl::Utf16ToUtf8(l.Text));
  });
  EXPECT_EQ(seen, std::vector<std::string>{"1,1:3,4 https://example.org/"});
  xls.DeleteHyperLink(1);
  EXPECT_EQ(xls.Get_HyperLinkCount(), 0);
}

}  // namespace
}  // namespace tabulon

namespace tabulon {
namespace {

namespace fs = std::filesystem;

std::u16string Repeat(char16_t c, std::size_t n) { return std::u16string(n, c); }

// With explicitList set, the formula is one quoted text whose entries are parted by null
// characters; otherwise it is a reference to the cells that hold the entries. The flag has to
// agree with the form of the formula, as nothing here checks it.
TDataValidationInfo ListOf(std::u16string formula, bool explicitList) {
  TDataValidationInfo info;
  info.ValidationType = TDataValidationDataType::List;
  info.FirstFormula = std::move(formula);
  info.ListFlag = explicitList;
  info.InCellDropDown = true;
  return info;
}

// A1 an explicit list a, b, c; B1 a list from another sheet; C1 a whole number with a long error
// text; D1 any value with a prompt and no drop-down.
void FillValidations(TXlsFile& xls) {
  // The second sheet is there for the list in B1 to refer to. The four rules are also what other
  // tests count: four after reopening, three in the main part of the sheet's XML and one in its
  // extension.
  xls.NewFile(2);
  // The length has to be given because the entries are parted by null characters, at the first of
  // which a plain literal would end. The eight characters are the equals sign, two quotes, three
  // letters and two nulls.
  xls.AddDataValidation(TXlsCellRange::Create(1, 1, 1, 1), ListOf(std::u16string(u"=\"a\0b\0c\"", 8), true));
  xls.AddDataValidation(TXlsCellRange::Create(1, 2, 1, 2), ListOf(u"=Sheet2!$A$1:$A$3", false));
  TDataValidationInfo whole = WholeBetween(u"=1", u"=10");
  // Longer than the 225 characters that an Open XML save writes, so that the cut shows in the
  // saved copy.
  whole.ErrorText = Repeat(u'e', 300);
  whole.ShowErrorBox = true;
  xls.AddDataValidation(TXlsCellRange::Create(1, 3, 1, 3), whole);
  TDataValidationInfo any;
  any.InputText = u"type anything";
  any.ShowInputBox = true;
  any.InCellDropDown = false;
  xls.AddDataValidation(TXlsCellRange::Create(1, 4, 1, 4), any);
}

TEST(XlsFileValidationXlsx, ValidationsComeBackFromAnOpenXmlSave) {
  TXlsFile xls(true);
  FillValidations(xls);
  rtl::TMemoryStream saved;
  xls.Save(saved, TFileFormats::Xlsx);
  // Open reads from the same stream that Save has just written, so the position has to go back to
  // the start first.
  saved.SetPosition(0);
  TXlsFile again(true);
  again.Open(saved);
  // The validations are saved in two places, three in the main part and one in the extension, and
  // reading has to bring both together on the sheet.
  ASSERT_EQ(again.Get_DataValidationCount(), 4);
  const TDataValidationInfo list = again.GetDataValidation(1, 1);
  EXPECT_TRUE(list.ListFlag);
  // The file holds the entries as "a,b,c"; reading has turned the commas back into null characters
  // and put the equals sign in front.
  EXPECT_EQ(list.FirstFormula, std::u16string(u"=\"a\0b\0c\"", 8));
  EXPECT_EQ(rtl::Utf16ToUtf8(again.GetDataValidation(1, 2).FirstFormula), "=Sheet2!$A$1:$A$3");
  EXPECT_EQ(again.GetDataValidation(1, 3).ErrorText, Repeat(u'e', 225));
  EXPECT_FALSE(again.GetDataValidation(1, 4).InCellDropDown);
  EXPECT_TRUE(again.GetDataValidation(1, 1).InCellDropDown);
}

// The model's sheet list counts from 0. The tests below hand this sheet straight to the XML
// reader, which lets them feed it a bare element without building a package around it.
TSheet& FirstSheet(TXlsFile& xls) { return *xls.Workbook().Sheets().Get_Item(0); }

// The start tag of the validation element whose ranges are sqref.
std::string ValidationTag(const std::string& xml, const std::string& sqref) {
  // The selection of the sheet view names cells too.
  const std::size_t at = xml.find("sqref=\"" + sqref + "\"", xml.find("<dataValidations"));
  if (at == std::string::npos) return {};
  // Goes back from the ranges to the start of their own element. The space after the element's
  // name matters: without it the search could also stop at the enclosing dataValidations tag. The
  // text returned stops before the closing bracket, so a search in it sees this element's
  // attributes and not those of its neighbours.
  const std::size_t start = xml.rfind("<dataValidation ", at);
  return xml.substr(start, xml.find('>', at) - start);
}

TEST(XlsFileValidationXlsx, AListFromAnotherSheetGoesOnlyToTheExtension) {
  TXlsFile xls(true);
  FillValidations(xls);
  const std::string xml = apitest::FirstSheetXml(apitest::SaveToBytes(xls, TFileFormats::Xlsx));
  const std::size_t ext = xml.find(std::string("uri=\"") + "{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}");
  ASSERT_NE(ext, std::string::npos) << xml;
  // The XML is cut at the extension's identifier, so that each search tells in which half a rule
  // was written. A search of the whole sheet could not show that the rule of B1 is missing from
  // the main part.
  const std::string base = xml.substr(0, ext);
  const std::string extension = xml.substr(ext);
  EXPECT_NE(base.find("<dataValidations count=\"3\">"), std::string::npos) << base;
  EXPECT_EQ(base.find("Sheet2!"), std::string::npos) << base;
  EXPECT_NE(extension.find("count=\"1\""), std::string::npos) << extension;
  EXPECT_NE(extension.find("<xm:f>Sheet2!$A$1:$A$3</xm:f>"), std::string::npos) << extension;
  EXPECT_NE(extension.find("<xm:sqref>B1</xm:sqref>"), std::string::npos) << extension;
  // An explicit list is one quoted text; a drop-down on writes no attribute, off writes "1"; the
  // default type and operator are left out.
  const std::string list = ValidationTag(base, "A1");
  EXPECT_NE(base.find("<formula1>&quot;a,b,c&quot;</formula1>"), std::string::npos) << base;
  EXPECT_EQ(list.find("showDropDown"), std::string::npos) << list;
  const std::string any = ValidationTag(base, "D1");
  EXPECT_NE(any.find("showDropDown=\"1\""), std::string::npos) << any;
  EXPECT_EQ(any.find("type="), std::string::npos) << any;
  const std::string whole = ValidationTag(base, "C1");
  EXPECT_NE(whole.find("type=\"whole\""), std::string::npos) << whole;
  EXPECT_EQ(whole.find("operator="), std::string::npos) << whole;
}

// Rules as a binary file holds them: every one with a second formula, most of them an unused 0.
struct TSecondFormulaCase {
  // The fill helper puts the cases into column A from row 1 down, in the order of the table, and
  // does not look at this field. The name must therefore match the position, A3 for the third
  // case, or the search in the XML looks for the wrong element.
  const char* Cell;
  TDataValidationDataType Type;
  TDataValidationConditionType Condition;
  const char16_t* First;
  const char16_t* Second;
  // The formula2 element the Open XML copy holds; empty for none.
  const char* Written;
};

// Whether the second formula is written depends on type and condition together, not on its value.
// A1, A2 and A5 say Between but are lists or a custom rule, which take one formula; A3 and A4
// compare with a single bound. A7 has =0 as a real upper bound, so dropping zeros would lose it.
const TSecondFormulaCase kSecondFormulaCases[] = {
    {"A1", TDataValidationDataType::List, TDataValidationConditionType::Between, u"=\"a\0b\"", u"=0", ""},
    {"A2", TDataValidationDataType::List, TDataValidationConditionType::Between, u"=$C$1:$C$3", u"=0", ""},
    {"A3", TDataValidationDataType::WholeNumber, TDataValidationConditionType::GreaterThan, u"=5", u"=0", ""},
    {"A4", TDataValidationDataType::Date, TDataValidationConditionType::LessThanOrEqualTo, u"=40000", u"=0",
     ""},
    {"A5", TDataValidationDataType::Custom, TDataValidationConditionType::Between, u"=A5>0", u"=0", ""},
    {"A6", TDataValidationDataType::WholeNumber, TDataValidationConditionType::Between, u"=1", u"=9",
     "<formula2>9</formula2>"},
    {"A7", TDataValidationDataType::TextLength, TDataValidationConditionType::NotBetween, u"=2", u"=0",
     "<formula2>0</formula2>"},
    {"A8", TDataValidationDataType::Decimal, TDataValidationConditionType::Between, u"=0.5", u"=$C$1",
     "<formula2>$C$1</formula2>"},
};

void FillSecondFormulaCases(TXlsFile& xls) {
  xls.NewFile(1);
  std::int32_t row = 1;
  for (const TSecondFormulaCase& c : kSecondFormulaCases) {
    TDataValidationInfo info;
    info.ValidationType = c.Type;
    info.Condition = c.Condition;
    // The character after the equals sign tells the two kinds of list apart: a quote starts an
    // explicit list, as in A1, a dollar sign a reference, as in A2. No other case starts with a
    // quote.
    info.ListFlag = c.First[1] == u'"';
    // Six is the length of the one explicit list in the table, counting its null character.
    // Another explicit list of a different length would need its length stored with the case.
    info.FirstFormula = info.ListFlag ? std::u16string(c.First, 6) : std::u16string(c.First);
    info.SecondFormula = c.Second;
    // Gnumeric keeps no rule that shows no error.
    info.ShowErrorBox = true;
    xls.AddDataValidation(TXlsCellRange::Create(row, 1, row, 1), info);
    ++row;
  }
}

TEST(XlsFileValidationXlsx, ASecondFormulaIsWrittenOnlyForRulesBetweenTwoValues) {
  TXlsFile made(true);
  FillSecondFormulaCases(made);
  // Through a binary copy too: that is where an unused second formula comes from.
  TXlsFile viaXls(true);
  auto binary = apitest::MemoryStream(apitest::SaveToBytes(made, TFileFormats::Xls));
  viaXls.Open(*binary);
  // Both books must give the same XML. The first still has the formulas as they were set, the
  // second has them as they came back from the binary format.
  for (TXlsFile* xls : {&made, &viaXls}) {
    const std::string xml = apitest::FirstSheetXml(apitest::SaveToBytes(*xls, TFileFormats::Xlsx));
    for (const TSecondFormulaCase& c : kSecondFormulaCases) {
      const std::size_t tag = xml.find(ValidationTag(xml, c.Cell));
      ASSERT_NE(tag, std::string::npos) << c.Cell << "\n" << xml;
      // The element is cut out up to its end tag, so that a second formula found in it belongs to
      // this rule and not to the one after it.
      const std::string element = xml.substr(tag, xml.find("</dataValidation>", tag) - tag);
      // The comparison below takes the element with its tags; the 11 added there is the length of
      // the end tag. A rule without the element counts as an empty text, which is how the table
      // writes "none".
      const std::size_t second = element.find("<formula2>");
      EXPECT_EQ(second == std::string::npos
                    ? ""
                    : element.substr(second, element.find("</formula2>") + 11 - second),
                c.Written)
          << element;
      EXPECT_NE(element.find("<formula1>"), std::string::npos) << element;
    }
  }
}

// Reading does not apply the limit that saving does: the 300 characters stay, where a save cuts
// them to 225. One element with two ranges stays one validation, with the ranges in the order
// listed.
TEST(XlsFileValidationXlsx, ReadingKeepsLongTextsWholeAndSplitsExplicitLists) {
  TXlsFile xls(true);
  xls.NewFile(1);
  const std::u16string xml =
      u"<dataValidations count=\"1\"><dataValidation type=\"list\" error=\"" + Repeat(u'e', 300) +
      u"\" sqref=\"A1:A2 C3\"><formula1>\"a,b\"</formula1></dataValidation></dataValidations>";
  // The flag is false for the plain element of the main part and true for the block of the 2010
  // extension, where formulas and ranges are child elements.
  ASSERT_TRUE(TXlsxDataValidations::Read(xml, FirstSheet(xls), false, &xls));
  ASSERT_EQ(xls.Get_DataValidationCount(), 1);
  const TDataValidationInfo info = xls.GetDataValidationInfo(1);
  EXPECT_TRUE(info.ListFlag);
  EXPECT_EQ(info.FirstFormula, std::u16string(u"=\"a\0b\"", 6));
  EXPECT_EQ(info.ErrorText.size(), 300u);
  std::vector<std::string> ranges;
  for (const TXlsCellRange& r : xls.GetDataValidationRanges(1)) ranges.push_back(RangeText(r));
  EXPECT_EQ(ranges, (std::vector<std::string>{"1,1:2,1", "3,3:3,3"}));
}

// The cells of the first validation that fail it, as "Sheet1!A5 Sheet1!E1".
std::string FailingCells(TXlsFile& xls) {
  std::string out;
  for (const TCellAddress& a : xls.CheckDataValidation(1)) {
    // The separator goes between references only, so one failing cell gives its bare name and none
    // gives an empty text.
    if (!out.empty()) out += ' ';
    out += rtl::Utf16ToUtf8(a.Get_CellRef());
  }
  return out;
}

TEST(XlsFileValidationXlsx, RangesOfOneValidationShareTheBaseCellOfAllOfThem) {
  // The base cell is E1 (the top row of all ranges), though A5 comes first: E1>0 tests each cell
  // itself, also after a save in either format.
  TXlsFile xls(true);
  xls.NewFile(1);
  const std::u16string xml =
      u"<dataValidations count=\"1\"><dataValidation type=\"custom\" sqref=\"A5 E1\">"
      u"<formula1>E1&gt;0</formula1></dataValidation></dataValidations>";
  ASSERT_TRUE(TXlsxDataValidations::Read(xml, FirstSheet(xls), false, &xls));
  // The copies are held by pointer, the Open XML one first and the binary one second. The loop
  // below and its trace text rely on that order.
  std::vector<std::unique_ptr<TXlsFile>> books;
  for (TFileFormats format : {TFileFormats::Xlsx, TFileFormats::Xls}) {
    books.push_back(std::make_unique<TXlsFile>(true));
    auto in = apitest::MemoryStream(apitest::SaveToBytes(xls, format));
    books.back()->Open(*in);
  }
  for (TXlsFile* book : {&xls, books[0].get(), books[1].get()}) {
    SCOPED_TRACE(book == &xls ? "read" : book == books[0].get() ? "xlsx" : "xls");
    ASSERT_EQ(book->Get_DataValidationCount(), 1);
    std::vector<std::string> ranges;
    for (const TXlsCellRange& r : book->GetDataValidationRanges(1)) ranges.push_back(RangeText(r));
    // The top row and left column of the two ranges meet in A1, where neither of them starts, so
    // the saved copies keep A5 in front.
    EXPECT_EQ(ranges, (std::vector<std::string>{"5,1:5,1", "1,5:1,5"}));
    EXPECT_EQ(rtl::Utf16ToUtf8(book->GetDataValidationInfo(1).FirstFormula), "=E1>0");
    // The values tell the two possible base cells apart. From E1, the cell A5 is four rows down
    // and four columns left, so its formula reads A5 itself, finds -1 and fails. Were A5 the base,
    // its formula would read E1, find 1 and pass.
    book->SetCellValue(1, 5, TCellValue(1.0), -1);
    book->SetCellValue(5, 1, TCellValue(-1.0), -1);
    EXPECT_EQ(FailingCells(*book), "Sheet1!A5");
    // The values are swapped to test the other range: now E1 reads its own -1 and fails, while A5
    // passes.
    book->SetCellValue(1, 5, TCellValue(-1.0), -1);
    book->SetCellValue(5, 1, TCellValue(1.0), -1);
    EXPECT_EQ(FailingCells(*book), "Sheet1!E1");
  }
}

// Other readers take the first listed range's top-left cell for the base of the formulas, which are
// written for the top-left cell of all the ranges when one range starts there.
TEST(XlsFileValidationXlsx, TheRangeStartingAtTheTopLeftCellIsListedFirst) {
  // The ranges field is the list as read and the written field is the list a save must give;
  // is2010 chooses the extension form of the element for both reading and searching.
  struct TCase {
    const char* name;
    const char* ranges;
    const char* written;
    bool is2010;
  };
  // The range that starts at the common top-left cell goes to the front and the others keep their
  // order, as E5, C10:C12 and D2 do in the second case. In the third case, going along the ranges
  // and changing to each one that starts above or left of the cell picked so far gives C1, then
  // A5, then B2; another order could end on another cell.
  const TCase cases[] = {
      {"last", "C10:C12 A1:B3", "A1:B3 C10:C12", false},
      {"among others", "E5 C10:C12 A1:B3 D2", "A1:B3 E5 C10:C12 D2", false},
      // A1 starts no range: the order stays, and with it the base cell, B2.
      {"none", "C1:C3 A5:B6 B2", "C1:C3 A5:B6 B2", false},
      // A list from another sheet.
      {"2010 block", "C10:C12 A1:B3", "A1:B3 C10:C12", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TXlsFile xls(true);
    // Two sheets, because the rule in the extension form reads its list from Sheet2.
    xls.NewFile(2);
    const std::u16string ranges = rtl::Utf8ToUtf16(c.ranges);
    const std::u16string xml =
        c.is2010 ? u"<ext uri=\"{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}\" "
                   u"xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">"
                   u"<x14:dataValidations count=\"1\" "
                   u"xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\">"
                   u"<x14:dataValidation type=\"list\"><x14:formula1><xm:f>Sheet2!$C1:$D1</xm:f>"
                   u"</x14:formula1><xm:sqref>" +
                       ranges + u"</xm:sqref></x14:dataValidation></x14:dataValidations></ext>"
                 : u"<dataValidations count=\"1\"><dataValidation type=\"custom\" sqref=\"" + ranges +
                       u"\"><formula1>$C1&gt;A1</formula1></dataValidation></dataValidations>";
    ASSERT_TRUE(TXlsxDataValidations::Read(xml, FirstSheet(xls), c.is2010, &xls));
    const std::string sheet = apitest::FirstSheetXml(apitest::SaveToBytes(xls, TFileFormats::Xlsx));
    const std::string written = c.written;
    // The formula has to come out exactly as it was read: putting the ranges in another order must
    // not change the base cell, so there is no reason for its references to move.
    EXPECT_NE(sheet.find(c.is2010 ? "<xm:f>Sheet2!$C1:$D1</xm:f>" : "<formula1>$C1&gt;A1</formula1>"),
              std::string::npos)
        << sheet;
    EXPECT_NE(sheet.find(c.is2010 ? "<xm:sqref>" + written + "</xm:sqref>" : "sqref=\"" + written + "\""),
              std::string::npos)
        << sheet;
  }
}

TEST(XlsFileValidationXlsx, AValidationTheModelRefusesLeavesTheSheetUnchanged) {
  TXlsFile xls(true);
  xls.NewFile(1);
  const std::u16string xml =
      u"<dataValidations count=\"1\"><dataValidation type=\"custom\" sqref=\"A1\"><formula1>" +
      Repeat(u'1', 300) + u"</formula1></dataValidation></dataValidations>";
  // The refusal comes back as false and not as an exception, and the rule is not left half added:
  // the sheet still counts no validations.
  EXPECT_FALSE(TXlsxDataValidations::Read(xml, FirstSheet(xls), false, &xls));
  EXPECT_EQ(xls.Get_DataValidationCount(), 0);
}

// The same refused rule, this time inside a whole package. An Open XML save writes it back with
// its formula unchanged, while a binary save leaves it out and reports that, and still produces a
// file.
TEST(XlsFileValidationXlsx, ARefusedValidationIsKeptWrittenBackAndReportedOnABinarySave) {
  const std::string formula(300, '1');
  const std::string element =
      "<dataValidations count=\"1\"><dataValidation type=\"custom\" sqref=\"A1\"><formula1>" + formula +
      "</formula1></dataValidation></dataValidations>";
  TXlsFile xls(true);
  auto in = apitest::MemoryStream(apitest::PackageWithSheetElement(element));
  xls.Open(*in);
  EXPECT_NE(apitest::FirstSheetXml(apitest::SaveToBytes(xls, TFileFormats::Xlsx))
                .find("<formula1>" + formula + "</formula1>"),
            std::string::npos);
  std::vector<std::u16string> kinds;
  // The scope sits in an optional so that the listening can be ended right after the save, before
  // the results are looked at. The list it fills is declared first and so outlives it.
  std::optional<morvane::testing::TErrorHandlerScope> listening(
      std::in_place, [&](const TTabulonErrorInfo& e) {
        if (const auto* left = dynamic_cast<const TXlsxContentLeftOutError*>(&e)) kinds.push_back(left->Kind);
      });
  const apitest::Bytes binary = apitest::SaveToBytes(xls, TFileFormats::Xls);
  listening.reset();
  EXPECT_FALSE(binary.empty());
  // Looks for the one kind among those collected, since the test does not require it to be the
  // only content reported.
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), u"the data validations"), kinds.end());
}

// Ranges whose cells were deleted are "#REF!" in a valid package: what holds only such a range is
// left out with a report, the rest of the sheet opens.
TEST(XlsFileValidationXlsx, WhatCoversOnlyDeletedCellsIsLeftOutAndReported) {
  // Holds a conditional format and a validation with nothing but deleted cells, a validation that
  // still has B2 beside them, and two links, one of them on C3. What keeps at least one real cell
  // must survive.
  const std::string before =
      R"(<conditionalFormatting sqref="#REF!"><cfRule type="cellIs" dxfId="0" priority="1" operator="equal">)"
      R"(<formula>1</formula></cfRule></conditionalFormatting>)"
      R"(<dataValidations count="2"><dataValidation type="whole" operator="greaterThan" sqref="#REF!">)"
      R"(<formula1>1</formula1></dataValidation><dataValidation type="whole" operator="greaterThan" )"
      R"(sqref="B2 #REF!"><formula1>2</formula1></dataValidation></dataValidations>)"
      R"(<hyperlinks><hyperlink ref="#REF!" location="Sheet1!A1"/><hyperlink ref="C3" location="Sheet1!A1"/>)"
      R"(</hyperlinks>)";
  const std::string ext =
      R"(<extLst><ext uri="{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}" )"
      R"(xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"><x14:dataValidations )"
      R"(count="1" xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main"><x14:dataValidation )"
      R"(type="list"><x14:formula1><xm:f>Sheet1!$A$1:$A$2</xm:f></x14:formula1><xm:sqref>#REF!</xm:sqref>)"
      R"(</x14:dataValidation></x14:dataValidations></ext></extLst>)";
  TXlsFile made(true);
  made.NewFile(1);
  const apitest::Bytes package = apitest::PackageWithPartsChanged(
      apitest::SaveToBytes(made, TFileFormats::Xlsx), [&](const std::u16string& name, std::string& text) {
        if (name != u"xl/worksheets/sheet1.xml") return;
        // The order of elements in a worksheet is fixed by the format: conditional formats,
        // validations and links come in that order before the page margins, and the extension list
        // comes last, right before the end tag.
        text.insert(text.find("<pageMargins"), before);
        text.insert(text.rfind("</worksheet>"), ext);
      });
  std::vector<std::string> reports;
  // The listening has to begin before the package is opened, because the reports are made during
  // loading.
  std::optional<morvane::testing::TErrorHandlerScope> listening(
      std::in_place, [&](const TTabulonErrorInfo& e) {
        if (const auto* dropped = dynamic_cast<const TXlsContentDroppedError*>(&e))
          reports.push_back(rtl::Utf16ToUtf8(dropped->Kind));
      });
  TXlsFile xls(true);
  auto in = apitest::MemoryStream(package);
  xls.Open(*in);
  listening.reset();
  // Sorted because the test is about what is reported and not in which order.
  std::sort(reports.begin(), reports.end());
  // One of the two validation reports is for the main part and the other for the extension. The
  // rule on "B2 #REF!" gives no report, as it keeps B2, and is the one validation counted below.
  EXPECT_EQ(reports, (std::vector<std::string>{"a conditional format", "a data validation",
                                               "a data validation", "a hyperlink"}));
  EXPECT_EQ(xls.Get_ConditionalFormatCount(), 0);
  EXPECT_EQ(xls.Get_DataValidationCount(), 1);
  EXPECT_EQ(xls.GetDataValidation(2, 2).FirstFormula, u"=2");
  EXPECT_EQ(xls.Get_HyperLinkCount(), 1);
  // The surviving rule must be saved with B2 alone: the mark of the deleted cells may not return
  // to the file.
  EXPECT_EQ(apitest::FirstSheetXml(apitest::SaveToBytes(xls, TFileFormats::Xlsx)).find("#REF!"),
            std::string::npos);
}

// Writes the small book of four rules and, if the shared workbook is present, three copies of it:
// straight to Open XML, to the binary format, and from that binary copy back to Open XML.
// Differences in the last copy alone point to the binary step.
void ProduceValidations(const fs::path& dir) {
  TXlsFile xls(true);
  FillValidations(xls);
  xls.Save(apitest::U16(dir / "dv.xlsx"), TFileFormats::Xlsx);
  const fs::path refused = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks" / "DataValidations-49244.xlsx";
  if (!fs::exists(refused)) return;
  TXlsFile round(true);
  round.Open(apitest::U16(refused));
  round.Save(apitest::U16(dir / "dv49244.xlsx"), TFileFormats::Xlsx);
  round.Save(apitest::U16(dir / "dv49244.xls"), TFileFormats::Xls);
  TXlsFile back(true);
  back.Open(apitest::U16(dir / "dv49244.xls"));
  back.Save(apitest::U16(dir / "dv49244-via-xls.xlsx"), TFileFormats::Xlsx);
  // The script looks for this copy to decide whether to make the comparison, and uses it as the
  // reference for it.
  fs::copy_file(refused, dir / "dv49244-original.xlsx");
}

// The output file is opened before openpyxl is imported, so a machine without the module leaves it
// empty, which the test takes as a skip. Each rule of the small book gives one line. The larger
// workbook is compared cell by cell, with up to six differing lines written out to show in a
// failure message.
constexpr char kValidationReaders[] = R"(import os
out = open('dv.txt', 'w')
try:
    import openpyxl
    ws = openpyxl.load_workbook('dv.xlsx').worksheets[0]
    for dv in ws.data_validations.dataValidation:
        out.write('%s|%s|%s|%s|%s|%s\n' % (dv.sqref, dv.type, dv.operator, dv.showDropDown, dv.formula1,
                                          len(dv.error or '')))
    # Cell by cell: the model may join equal rules over several ranges into one validation.
    def shape(name):
        ws = openpyxl.load_workbook(name).worksheets[0]
        return sorted('%s|%s|%s|%s|%s|%s|%s' % (cell, dv.type, dv.operator, dv.formula1, dv.formula2,
                                                dv.allow_blank, dv.error)
                      for dv in ws.data_validations.dataValidation
                      for rng in dv.sqref.ranges for cell in rng.cells)
    def count(name):
        return len(openpyxl.load_workbook(name).worksheets[0].data_validations.dataValidation)
    if os.path.exists('dv49244-original.xlsx'):
        want = shape('dv49244-original.xlsx')
        got, via = shape('dv49244.xlsx'), shape('dv49244-via-xls.xlsx')
        out.write('49244 %d %s %s\n' % (count('dv49244-original.xlsx'), got == want, via == want))
        for name, have in (('xlsx', got), ('via-xls', via)):
            for line in sorted(set(want) ^ set(have))[:6]:
                out.write('differs %s %s\n' % (name, line))
        # The suite's reading of our binary copy, where the rules' relative references are offsets
        # from the validated cells. It writes an operator on lists and a second formula "0" on
        # rules that take one formula: the rule means the same without them.
        def rules(name):
            cells = []
            for dv in openpyxl.load_workbook(name).worksheets[0].data_validations.dataValidation:
                operator = None if dv.type in ('list', 'custom') else dv.operator or 'between'
                two = operator in ('between', 'notBetween')
                for rng in dv.sqref.ranges:
                    for cell in rng.cells:
                        cells.append('%s|%s|%s|%s|%s' % (cell, dv.type, operator, dv.formula1,
                                                         dv.formula2 if two else None))
            return sorted(cells)
        if convert('dv49244.xls', 'suite-dv49244.xlsx', 'Calc MS Excel 2007 XML'):
            want, suite = rules('dv49244-original.xlsx'), rules('suite-dv49244.xlsx')
            out.write('49244 suite %d %s\n' % (len(want), suite == want))
            for line in sorted(set(want) ^ set(suite))[:6]:
                out.write('differs suite %s\n' % line)
except ImportError:
    pass
)";

// The name is the key by which the test below asks for the batch, so both must be changed
// together.
const apitest::TReaderBatchProducer kValidationProducer("validations", kValidationReaders,
                                                        ProduceValidations);

// The checks come in this order so that each outcome is told apart: an error while writing the
// files fails, a Python that could not run skips, an error from the script fails, and an empty
// result means that openpyxl is missing.
TEST(XlsFileValidationReaders, OpenpyxlReadsTheWrittenValidations) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("validations");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(fs::exists(batch.Dir / "reader.err")) << apitest::ReadFile(batch.Dir / "reader.err").data();
  const apitest::Bytes bytes = apitest::ReadFile(batch.Dir / "dv.txt");
  const std::string seen(bytes.begin(), bytes.end());
  if (seen.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  // The list from another sheet is only in the extension, which openpyxl does not read.
  EXPECT_NE(seen.find("A1|list|None|None|\"a,b,c\"|0\n"), std::string::npos) << seen;
  // No operator is given because "between" is the default. True is the showDropDown attribute,
  // which is written when the drop-down is off, and 225 is the length of the error text after the
  // cut from 300.
  EXPECT_NE(seen.find("C1|whole|None|True|1|225\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("D1|None|None|True|None|0\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("B1|"), std::string::npos) << seen;
  if (seen.find("49244") != std::string::npos) {
    // 52 is the number of validations in the original workbook. The two words say whether the
    // direct copy and the copy made by way of the binary format give the same cells and rules as
    // the original.
    EXPECT_NE(seen.find("49244 52 True True"), std::string::npos) << seen;
    // The script writes this line only when the office suite could convert the binary copy, so
    // without the suite the check is left out.
    if (seen.find("49244 suite") != std::string::npos) {
      // Here the number counts validated cells, not validations, which is why it is 53 and not 52.
      EXPECT_NE(seen.find("49244 suite 53 True"), std::string::npos) << seen;
    }
  }
}

void ProduceSecondFormulas(const fs::path& dir) {
  TXlsFile xls(true);
  FillSecondFormulaCases(xls);
  xls.Save(apitest::U16(dir / "second.xlsx"), TFileFormats::Xlsx);
}

// Gnumeric ignores a validation that carries a formula its rule does not use, and says so.
constexpr char kSecondFormulaReaders[] = R"py(import gzip, re, shutil, subprocess
out = open('second.txt', 'w')
if shutil.which('ssconvert'):
    run = subprocess.run(['ssconvert', 'second.xlsx', 'second.gnumeric'], capture_output=True, text=True)
    if run.returncode != 0:
        out.write('failed %d %s\n' % (run.returncode, run.stderr.strip()))
    for line in (run.stdout + run.stderr).splitlines():
        if 'validation' in line.lower():
            out.write('said %s\n' % line)
    xml = gzip.open('second.gnumeric').read().decode('utf-8')
    rows = set()
    for region in re.findall(r'<gnm:StyleRegion (.*?)</gnm:StyleRegion>', xml, re.S):
        if '<gnm:Validation' in region and 'startCol="0"' in region:
            first = int(re.search(r'startRow="(\d+)"', region).group(1))
            last = int(re.search(r'endRow="(\d+)"', region).group(1))
            rows.update(range(first, last + 1))
    out.write('rows %s\n' % ','.join(str(r + 1) for r in sorted(rows)))
)py";

// The name has a space and must be given in the same form by the test.
const apitest::TReaderBatchProducer kSecondFormulaProducer("second formulas", kSecondFormulaReaders,
                                                           ProduceSecondFormulas);

// The script converts the package with ssconvert, collects each message that speaks of a
// validation, and lists the rows of column A whose style still carries one. It adds 1 to the rows,
// which Gnumeric counts from 0.
TEST(XlsFileValidationReaders, GnumericKeepsEveryRuleOfTheOpenXmlCopy) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("second formulas");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(fs::exists(batch.Dir / "reader.err")) << apitest::ReadFile(batch.Dir / "reader.err").data();
  const std::vector<std::string> lines = apitest::ReadLines(batch.Dir / "second.txt");
  // The script creates the file in any case but writes to it only when ssconvert is found, so no
  // lines means that the program is missing.
  if (lines.empty()) GTEST_SKIP() << "gnumeric is not installed";
  // The single line says two things: no conversion failure or message about validations was
  // written, and all eight rows kept their rule. A case added to the table of second formulas
  // needs its row added here.
  EXPECT_EQ(lines, (std::vector<std::string>{"rows 1,2,3,4,5,6,7,8"}));
}

// Binary workbooks whose validations are compared, through openpyxl, between the workbook object's
// .xlsx copy and the office suite's own conversion of the original.
const char* const kSuiteCompared[] = {"unicodeNameRecord.xls", "StringContinueRecords.xls",
                                      "ContinueRecordProblem.xls"};

// Puts each binary workbook beside the engine's copy of it. The script picks its sources by names
// ending in ".xls", so the copy's name, such as "copy_ContinueRecordProblem.xls.xlsx", keeps it
// from being taken for a source.
void ProduceSuiteComparisons(const fs::path& dir) {
  for (const char* name : kSuiteCompared) {
    const fs::path source = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks" / name;
    // A workbook that is absent is passed over here, but the test wants a result for each name in
    // the list once the first one exists.
    if (!fs::exists(source)) continue;
    fs::copy_file(source, dir / name);
    TXlsFile xls(true);
    xls.Open(apitest::U16(source));
    xls.Save(apitest::U16(dir / (std::string("copy_") + name + ".xlsx")), TFileFormats::Xlsx);
  }
}

// Both sides are reduced to one line per validated cell, after operators and second formulas that
// have no meaning for the rule are dropped. Ranges are cut at the last row in the suite's file: if
// that is row 40, a rule over a whole column is compared for rows 1 to 40. A sheet the suite did
// not write has 0 as its last row and gives no cells.
constexpr char kSuiteValidationReaders[] = R"(import os
out = open('suite.txt', 'w')
try:
    import openpyxl
    # The suite writes an operator on lists and a second formula "0" on rules that take one
    # formula: the rule means the same without them.
    def rule(dv):
        if dv.type in ('list', 'custom'):
            return dv.type, None, dv.formula1, None
        operator = dv.operator or 'between'
        two = operator in ('between', 'notBetween')
        return dv.type, operator, dv.formula1, dv.formula2 if two else None
    # The suite keeps a validation only on the rows it uses (a whole column of the binary file ends
    # at its last used row), so each sheet is compared down to the last row the suite wrote.
    def last_rows(name):
        rows = {}
        for ws in openpyxl.load_workbook(name).worksheets:
            rows[ws.title] = max([ws.max_row] + [r.max_row for dv in ws.data_validations.dataValidation
                                                 for r in dv.sqref.ranges])
        return rows
    def shape(name, last):
        cells = []
        for ws in openpyxl.load_workbook(name).worksheets:
            for dv in ws.data_validations.dataValidation:
                for rng in dv.sqref.ranges:
                    for row in range(rng.min_row, min(rng.max_row, last.get(ws.title, 0)) + 1):
                        for col in range(rng.min_col, rng.max_col + 1):
                            cells.append('%s|%d,%d|%s|%s|%s|%s|%s|%s' % ((ws.title, row, col) + rule(dv) +
                                                                        (dv.allow_blank, dv.error)))
        return sorted(cells)
    for name in sorted(os.listdir('.')):
        if not name.endswith('.xls'):
            continue
        if not convert(name, 'office_' + name + '.xlsx', 'Calc MS Excel 2007 XML'):
            break
        last = last_rows('office_' + name + '.xlsx')
        want, got = shape('office_' + name + '.xlsx', last), shape('copy_' + name + '.xlsx', last)
        out.write('%s %d %s\n' % (name, len(want), got == want))
        for line in sorted(set(want) ^ set(got))[:6]:
            out.write('differs %s %s %s\n' % (name, 'office' if line in want else 'copy', line))
except ImportError:
    pass
)";

const apitest::TReaderBatchProducer kSuiteValidationProducer("suite validations", kSuiteValidationReaders,
                                                             ProduceSuiteComparisons);

TEST(XlsFileValidationReaders, BinaryValidationsSavedAsXlsxMatchTheSuitesConversion) {
  if (!fs::exists(fs::path(MORVANE_SHARED_TESTDATA) / "workbooks" / kSuiteCompared[0]))
    GTEST_SKIP() << "shared testdata not present";
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("suite validations");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(fs::exists(batch.Dir / "reader.err")) << apitest::ReadFile(batch.Dir / "reader.err").data();
  const apitest::Bytes bytes = apitest::ReadFile(batch.Dir / "suite.txt");
  const std::string seen(bytes.begin(), bytes.end());
  // Nothing is written when openpyxl is missing or when the first conversion fails, as the script
  // stops at the first workbook that the suite cannot convert.
  if (seen.empty()) GTEST_SKIP() << "openpyxl or the office suite is not installed";
  EXPECT_EQ(seen.find("differs"), std::string::npos) << seen;
  for (const char* name : kSuiteCompared) {
    // The space after the name is part of the search, because the script puts the number of cells
    // and the verdict after it. If a later conversion stopped the script, this line is missing and
    // the test fails with what was seen.
    const std::size_t line = seen.find(std::string(name) + " ");
    ASSERT_NE(line, std::string::npos) << name << "\n" << seen;
    // The verdict compares the full sorted lists, while the "differs" lines come from sets. A cell
    // covered twice on one side only would therefore show up here and not in the check above.
    EXPECT_TRUE(seen.substr(line, seen.find('\n', line) - line).ends_with(" True")) << seen;
  }
}

}  // namespace
}  // namespace tabulon
