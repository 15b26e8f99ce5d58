// A formula's text, written back where it stands, is the same formula: each formula of a book (cells,
// array formulas, defined names, rules, validations) is written from its text into the same place of
// a twin of the book, and must give the same text and, once both books are recalculated, the same
// value. The shared workbooks and the fixtures are swept; so are the formulas each copy path leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/condfmt/cf_public.h"
#include "engine/core/object_records.h"
#include "engine/core/tabulon_exception.h"
#include "engine/formula/public_tokens.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/xls_file_test_support.h"

namespace apitest {
namespace {

using namespace tabulon;

std::string N(const std::u16string& s) { return rtl::Utf16ToUtf8(s); }

struct TReadBack {
  int Checked = 0;
  int ReadBack = 0;
  std::vector<std::string> Faults;

  void Add(const TReadBack& other) {
    Checked += other.Checked;
    ReadBack += other.ReadBack;
    Faults.insert(Faults.end(), other.Faults.begin(), other.Faults.end());
  }
};

std::string ErrorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const rtl::Exception& e) {
    return "refused: " + N(e.Message());
  } catch (const std::exception& e) {
    return std::string("refused: ") + e.what();
  }
  return {};
}

// Results of functions that change on every calculation are not compared.
bool Volatile(const std::u16string& text) {
  for (const char16_t* word : {u"RAND", u"NOW(", u"TODAY(", u"INFO(", u"CELL("})
    if (text.find(word) != std::u16string::npos) return true;
  return false;
}

struct TFormulaCell {
  std::int32_t Sheet, Row, Col;
  TCellValue Value;
  std::int32_t XF;
};

std::vector<TFormulaCell> FormulaCells(TXlsFile& xls) {
  std::vector<TFormulaCell> cells;
  for (std::int32_t s = 1; s <= xls.Get_SheetCount(); ++s)
    for (std::int32_t r = 1; r <= xls.GetRowCount(s); ++r)
      for (std::int32_t i = 1; i <= xls.ColCountInRow(s, r); ++i) {
        std::int32_t xf = -1;
        TCellValue v = xls.GetCellValueIndexed(s, r, i, xf);
        if (v.IsFormula()) cells.push_back({s, r, xls.ColFromIndex(s, r, i), std::move(v), xf});
      }
  return cells;
}

std::string Shown(const TCellValue& v) {
  return N(TCellValue::FromFormulaValue(v.FormulaResult).ToStringInvariant().Value());
}

// The formulas of a rule, in order.
std::vector<std::u16string> RuleFormulas(const TConditionalFormat& format) {
  std::vector<std::u16string> texts;
  for (const TConditionalFormatRulePtr& rule : format.Rules) {
    if (auto* e = dynamic_cast<const TConditionalExpressionRule*>(rule.get())) texts.push_back(e->Formula);
    if (auto* c = dynamic_cast<const TConditionalCellIsRule*>(rule.get())) {
      texts.push_back(c->Formula1);
      texts.push_back(c->Formula2);
    }
    if (auto* v = dynamic_cast<const TConditionalFormatValuesRule*>(rule.get())) texts.push_back(v->Formula);
  }
  texts.erase(std::remove(texts.begin(), texts.end(), std::u16string()), texts.end());
  return texts;
}

// Writes every formula of book into twin, a second copy of it, at its own place, then compares.
// where names the book in the faults.
TReadBack ReadEveryFormulaBack(TXlsFile& book, TXlsFile& twin, const std::string& where) {
  TReadBack result;
  auto check = [&](const std::string& at, const std::u16string& shown, const std::u16string& again,
                   const std::string& refused) {
    ++result.Checked;
    if (refused.empty() && shown == again) {
      ++result.ReadBack;
      return;
    }
    result.Faults.push_back(where + " " + at + ": " + N(shown) + " -> " +
                            (refused.empty() ? N(again) : refused));
  };

  const std::vector<TFormulaCell> cells = FormulaCells(book);
  std::vector<std::string> refusals(cells.size());
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const TFormulaCell& c = cells[k];
    refusals[k] = ErrorText([&] { twin.SetCellValue(c.Sheet, c.Row, c.Col, c.Value, c.XF); });
  }

  for (std::int32_t i = 1; i <= book.Get_NamedRangeCount(); ++i) {
    const TXlsNamedRange name = book.GetNamedRange(i);
    if (name.RangeFormula.empty()) continue;
    const std::string refused = ErrorText([&] { twin.SetNamedRange(i, name); });
    check("name " + N(name.Name), name.RangeFormula, twin.GetNamedRange(i).RangeFormula, refused);
  }

  for (std::int32_t s = 1; s <= book.Get_SheetCount(); ++s) {
    book.Set_ActiveSheet(s);
    twin.Set_ActiveSheet(s);
    const std::string sheet = N(book.GetSheetName(s));
    std::int32_t rules = 0;
    // Rules kept as read (not modelled) have no formulas to show.
    if (ErrorText([&] { rules = book.Get_ConditionalFormatCount(); }).empty()) {
      for (std::int32_t i = 1; i <= rules; ++i) {
        const TConditionalFormat format = book.GetConditionalFormat(i);
        const std::string refused = ErrorText([&] { twin.SetConditionalFormat(i, format); });
        const std::vector<std::u16string> shown = RuleFormulas(format);
        const std::vector<std::u16string> again = RuleFormulas(twin.GetConditionalFormat(i));
        for (std::size_t k = 0; k < shown.size(); ++k)
          check(sheet + " rule " + std::to_string(i), shown[k], k < again.size() ? again[k] : u"(none)",
                refused);
      }
    }
    std::int32_t validations = 0;
    if (ErrorText([&] { validations = book.Get_DataValidationCount(); }).empty()) {
      for (std::int32_t i = 1; i <= validations; ++i) {
        // The validation's formulas stand at its base cell, which its ranges give as the model does.
        std::int32_t row = -1, col = -1;
        for (const TXlsCellRange& r : book.GetDataValidationRanges(i))
          if (row < 0 || r.Left < col || r.Top < row) {
            row = r.Top;
            col = r.Left;
          }
        const TDataValidationInfo info = book.GetDataValidationInfo(i);
        const TXlsCellRange cell = TXlsCellRange::Create(row, col, row, col);
        const std::string refused = ErrorText([&] {
          twin.ClearDataValidation(cell);
          twin.AddDataValidation(cell, info);
        });
        const TDataValidationInfo again = twin.GetDataValidation(row, col);
        const std::string at = sheet + " validation " + std::to_string(i);
        if (!info.FirstFormula.empty()) check(at, info.FirstFormula, again.FirstFormula, refused);
        if (!info.SecondFormula.empty()) check(at, info.SecondFormula, again.SecondFormula, refused);
      }
    }
  }

  book.Recalc(true);
  twin.Recalc(true);
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const TFormulaCell& c = cells[k];
    std::int32_t xf = -1;
    const TCellValue shown = book.GetCellValue(c.Sheet, c.Row, c.Col, xf);
    const TCellValue again = twin.GetCellValue(c.Sheet, c.Row, c.Col, xf);
    const std::string at =
        N(book.GetSheetName(c.Sheet)) + "!" + N(TCellAddress::EncodeColumn(c.Col)) + std::to_string(c.Row);
    const std::u16string text = c.Value.AsFormula().Text;
    std::u16string againText = again.IsFormula() ? again.AsFormula().Text : u"(no formula)";
    // Same text and the same value: the text is shown with the value it gives.
    if (againText == text && !Volatile(text) && Shown(shown) != Shown(again))
      againText += u" giving " + rtl::Utf8ToUtf16(Shown(again)) + u" not " + rtl::Utf8ToUtf16(Shown(shown));
    check(at, text, againText, refusals[k]);
  }
  return result;
}

TReadBack ReadBackFile(const fs::path& path) {
  TXlsFile book, twin;
  try {
    book.Open(U16(path));
    twin.Open(U16(path));
  } catch (const rtl::Exception&) {
    return {};  // files that do not open are the open tests' matter
  }
  return ReadEveryFormulaBack(book, twin, path.filename().string());
}

std::string Listed(const std::vector<std::string>& faults) {
  std::string text;
  for (const std::string& f : faults) text += f + "\n";
  return text;
}

// Sheet1: B3 5 and B4 3 under its own name locAmt, E3 =SUM(locAmt), E4 =rate*E3 with the workbook's
// rate (2), a rule on E3 and a validation on F3 naming locAmt, and the workbook's total
// (=SUM(locAmt)). Sheet2 has a rate of its own (10),
// which hides the workbook's there. 'My Sheet': A1 7 under its own name part, B1 =part*2.
void FillBook(TXlsFile& xls) {
  xls.NewFile(3);
  xls.Set_ActiveSheet(3);
  xls.Set_SheetName(u"My Sheet");
  xls.SetCellValue(1, 1, 7.0, -1);
  AddName(xls, u"part", u"='My Sheet'!$A$1", 2);
  xls.SetCellValue(1, 2, TCellValue(TFormula::Create(u"=part*2")), -1);
  AddName(xls, u"rate", u"=2");
  AddName(xls, u"rate", u"=10", 1);
  xls.Set_ActiveSheet(1);
  xls.SetCellValue(3, 2, 5.0, -1);
  xls.SetCellValue(4, 2, 3.0, -1);
  AddName(xls, u"locAmt", u"=Sheet1!$B$3:$B$4", 0);
  AddName(xls, u"total", u"=SUM(locAmt)");
  xls.SetCellValue(3, 5, TCellValue(TFormula::Create(u"=SUM(locAmt)")), -1);
  xls.SetCellValue(4, 5, TCellValue(TFormula::Create(u"=rate*E3")), -1);
  auto over = TConditionalExpressionRule::Create(1, false, u"=SUM(locAmt)>7");
  over->Get_FormatDef().ApplyFont.BoldAndItalic = true;
  over->Get_FormatDef().Font.Style = TTbnFontStyles::Bold;
  xls.AddConditionalFormat(TConditionalFormat::Create({TXlsCellRange::Create(3, 5, 3, 5)}, {over}, false));
  xls.AddDataValidation(TXlsCellRange::Create(3, 6, 3, 6), WholeBetween(u"=1", u"=SUM(locAmt)"));
}

struct TCopyPath {
  const char* Name;
  // Copies within book, or from book into other (a new book of one sheet); the book read back after.
  std::function<TXlsFile&(TXlsFile& book, TXlsFile& other)> Copy;
  // A copied cell: where it lands, its text and its value.
  std::int32_t Sheet, Row, Col;
  const char* Text;
  double Value;
};

TXlsCellRange Cells(std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right) {
  return TXlsCellRange::Create(top, left, bottom, right);
}

const TCopyPath kCopyPaths[] = {
    {"same sheet",
     [](TXlsFile& x, TXlsFile&) -> TXlsFile& {
       x.InsertAndCopyRange(Cells(3, 5, 4, 6), 10, 5, 1, TTbnInsertMode::NoneDown, 0, nullptr, 0);
       return x;
     },
     1, 10, 5, "=SUM(locAmt)", 8},
    {"one cell onto another sheet",
     [](TXlsFile& x, TXlsFile&) -> TXlsFile& {
       x.Set_ActiveSheet(2);
       x.InsertAndCopyRange(Cells(3, 5, 3, 5), 3, 5, 1, TTbnInsertMode::NoneDown, 0, &x, 1);
       return x;
     },
     2, 3, 5, "=SUM(Sheet1!locAmt)", 8},
    {"a block onto another sheet",
     [](TXlsFile& x, TXlsFile&) -> TXlsFile& {
       x.Set_ActiveSheet(2);
       x.InsertAndCopyRange(Cells(3, 5, 4, 6), 3, 5, 1, TTbnInsertMode::NoneDown, 0, &x, 1);
       return x;
     },
     2, 4, 5, "=[0]!rate*E3", 16},
    {"a cell of a quoted sheet onto another sheet",
     [](TXlsFile& x, TXlsFile&) -> TXlsFile& {
       x.Set_ActiveSheet(2);
       x.InsertAndCopyRange(Cells(1, 2, 1, 2), 1, 2, 1, TTbnInsertMode::NoneDown, 0, &x, 3);
       return x;
     },
     2, 1, 2, "='My Sheet'!part*2", 14},
    {"a whole sheet as a range onto another sheet",
     [](TXlsFile& x, TXlsFile&) -> TXlsFile& {
       x.Set_ActiveSheet(2);
       x.InsertAndCopyRange(TXlsCellRange::FullRange(), 1, 1, 1, TTbnInsertMode::NoneDown, 0, &x, 1);
       return x;
     },
     2, 3, 5, "=SUM(Sheet1!locAmt)", 8},
    {"a sheet copy",
     [](TXlsFile& x, TXlsFile&) -> TXlsFile& {
       x.InsertAndCopySheets(1, 4, 1);
       return x;
     },
     4, 3, 5, "=SUM(locAmt)", 8},
    {"a block into another workbook",
     [](TXlsFile& x, TXlsFile& other) -> TXlsFile& {
       other.NewFile(1);
       other.InsertAndCopyRange(Cells(3, 2, 4, 6), 3, 2, 1, TTbnInsertMode::NoneDown, 0, &x, 1);
       return other;
     },
     1, 3, 5, nullptr, 8},
    {"a sheet copy into another workbook",
     [](TXlsFile& x, TXlsFile& other) -> TXlsFile& {
       other.NewFile(1);
       other.InsertAndCopySheets(1, 1, 1, &x);
       return other;
     },
     1, 3, 5, nullptr, 8},
};

TEST(FormulaTextReadBack, EveryCopyPathLeavesTextsThatReadBackWhereTheyStand) {
  for (const TCopyPath& path : kCopyPaths) {
    SCOPED_TRACE(path.Name);
    TXlsFile book, other, twinBook, twinOther;
    FillBook(book);
    FillBook(twinBook);
    TXlsFile& copied = path.Copy(book, other);
    TXlsFile& twin = path.Copy(twinBook, twinOther);
    std::int32_t xf = -1;
    const TCellValue landed = copied.RecalcCell(path.Sheet, path.Row, path.Col, true);
    const TCellValue shown = copied.GetCellValue(path.Sheet, path.Row, path.Col, xf);
    ASSERT_TRUE(shown.IsFormula());
    if (path.Text != nullptr) {
      EXPECT_EQ(N(shown.AsFormula().Text), path.Text);
    }
    EXPECT_EQ(landed.IsNumber() ? landed.AsNumber() : -1, path.Value);
    const TReadBack result = ReadEveryFormulaBack(copied, twin, path.Name);
    EXPECT_GT(result.Checked, 0);
    EXPECT_EQ(result.ReadBack, result.Checked) << Listed(result.Faults);
  }
}

// D7:F9 hold 1 to 9 by rows; D11 holds (D8:E7) (E9:F8), whose one common cell is E8 (5), in tokens
// that group without parenthesis tokens, as a binary file holds them.
void FillUngroupedBook(TXlsFile& xls) {
  xls.NewFile(1);
  for (std::int32_t r = 7; r <= 9; ++r)
    for (std::int32_t c = 4; c <= 6; ++c)
      xls.SetCellValue(r, c, static_cast<double>((r - 7) * 3 + c - 3), -1);
  xls.SetCellValue(11, 4, TCellValue(TFormula::Create(u"=(D8:(E7)) ((E9):F8)")), -1);
  std::shared_ptr<ITokenList> tokens = xls.GetFormulaTokens(1, 11, 4);
  std::vector<std::int32_t> parentheses;
  std::int32_t at = 0;
  for (auto it = tokens->GetEnumerator(); it->MoveNext(); ++at)
    if (it->Current()->TokenType() == TTokenType::Parenthesis) parentheses.push_back(at);
  for (auto it = parentheses.rbegin(); it != parentheses.rend(); ++it) tokens->RemoveAt(*it);
  xls.SetFormulaTokens(1, 11, 4, *tokens);
}

TEST(FormulaTextReadBack, TokensGroupedWithoutParenthesesReadBackToTheSameValue) {
  TXlsFile book, twin;
  FillUngroupedBook(book);
  FillUngroupedBook(twin);
  EXPECT_EQ(N(book.RecalcCell(1, 11, 4, true).ToStringInvariant().Value()), "5");
  std::int32_t xf = -1;
  EXPECT_EQ(N(book.GetCellValue(1, 11, 4, xf).AsFormula().Text), "=(D8:E7) (E9:F8)");
  const TReadBack result = ReadEveryFormulaBack(book, twin, "ungrouped");
  EXPECT_EQ(result.Checked, 1);
  EXPECT_EQ(result.ReadBack, 1) << Listed(result.Faults);
}

bool IsWorkbook(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".xls" || ext == ".xlsx" || ext == ".xlsm";
}

TEST(FormulaTextReadBack, EveryFormulaOfTheFixturesReadsBackWhereItStands) {
  TReadBack all;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(MORVANE_FIXTURES)))
    if (entry.is_regular_file() && IsWorkbook(entry.path())) all.Add(ReadBackFile(entry.path()));
  EXPECT_GT(all.Checked, 0);
  EXPECT_EQ(all.ReadBack, all.Checked) << Listed(all.Faults);
  std::printf("fixtures: %d formulas checked, %d read back\n", all.Checked, all.ReadBack);
}

TEST(FormulaTextReadBack, EveryFormulaOfTheSharedWorkbooksReadsBackWhereItStands) {
  const fs::path folder = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no shared workbooks";
  const auto start = std::chrono::steady_clock::now();
  TReadBack all;
  for (const auto& entry : fs::directory_iterator(folder))
    if (IsWorkbook(entry.path())) all.Add(ReadBackFile(entry.path()));
  EXPECT_EQ(all.ReadBack, all.Checked) << Listed(all.Faults);
  std::printf("shared workbooks: %d formulas checked, %d read back, %.1f s\n", all.Checked, all.ReadBack,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace
}  // namespace apitest
