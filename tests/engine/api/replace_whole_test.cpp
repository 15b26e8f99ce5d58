// A replace through the workbook object is made whole or refused whole. Every cell it rewrites
// takes what replacing its own text as it stood before gives, whatever the rewriting of the other
// cells did to it (a table header's new text renames its column in every formula naming it), and
// each such cell is counted and offered to the callback once. A replacement that would be refused
// refuses them all before any is made, and the book saves as it did before.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/condfmt/cf_public.h"
#include "engine/core/cell_address.h"
#include "engine/core/object_records.h"
#include "engine/core/replace_action.h"
#include "engine/core/table_definition.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/package_edit.h"

namespace tabulon {
namespace {

TCellValue Text(const char16_t* text) { return TCellValue(std::u16string(text)); }
TCellValue Formula(const char16_t* text) { return TCellValue(TFormula::Create(text)); }

// The book every case starts from, on its one sheet:
//   row 1: "S", "s", "calc and Calc", =SUM(Tax[Calc]), =SUM(Q9), and F1 validated by COUNT(Tax[Calc])
//   row 2: =SUM(1), 12, =QUOTIENT(7,2), =MAX(Tax[Umsätze]) in F2
//   rows 3-6: the table Tax (Amt, Calc, Umsätze) over A3:C6: Amt 1, 2; Calc 10, 20; Umsätze twice
//   Calc; totals: "Total" and the sum of Calc. The array {=A4:A5*2} over E4:E5.
// The name TotCalc sums Calc; a rule over B4:B5 reads it.
void MakeBook(TXlsFile& x) {
  x.NewFile(1);
  const std::vector<std::pair<const char*, TCellValue>> cells = {
      {"A1", Text(u"S")},
      {"B1", Text(u"s")},
      {"C1", Text(u"calc and Calc")},
      {"E1", Formula(u"=SUM(Q9)")},
      {"A2", Formula(u"=SUM(1)")},
      {"B2", TCellValue(12.0)},
      {"D2", Formula(u"=QUOTIENT(7,2)")},
      {"A3", Text(u"Amt")},
      {"B3", Text(u"Calc")},
      {"C3", Text(u"Umsätze")},
      {"A4", TCellValue(1.0)},
      {"B4", TCellValue(10.0)},
      {"A5", TCellValue(2.0)},
      {"B5", TCellValue(20.0)},
      {"A6", Text(u"Total")},
  };
  for (const auto& [ref, value] : cells) {
    TCellAddress at;
    ASSERT_TRUE(at.TrySetCellRef(rtl::Utf8ToUtf16(ref), TReferenceStyle::A1, 1, 1));
    x.SetCellValue(at.Row, at.Col, value, -1);
  }
  std::shared_ptr<TTableDefinition> table = TTableDefinition_Create();
  table->Name = u"Tax";
  table->Range = TXlsCellRange::Create(3, 1, 6, 3);
  table->HasHeaderRow = true;
  table->HasTotalsRow = true;
  x.AddTable(*table);
  for (int row : {4, 5}) x.SetCellValue(row, 3, Formula(u"=Tax[@Calc]*2"), -1);
  x.SetCellValue(6, 2, Formula(u"=SUBTOTAL(109,Tax[Calc])"), -1);
  x.SetCellValue(1, 4, Formula(u"=SUM(Tax[Calc])"), -1);
  x.SetCellValue(2, 6, Formula(u"=MAX(Tax[Umsätze])"), -1);
  TFormula array = TFormula::Create(u"{=A4:A5*2}");
  array.Span = TFormulaSpan::Create(2, 1, true);
  x.SetCellValue(4, 5, TCellValue(array), -1);
  x.SetNamedRange(TXlsNamedRange::Create(u"TotCalc", 0, 0, u"SUM(Tax[Calc])"));
  auto rule = TConditionalExpressionRule::Create(1, false, u"=A1>=MIN(Tax[Calc])");
  rule->Get_FormatDef().ApplyFont.BoldAndItalic = true;
  rule->Get_FormatDef().Font.Style = TTbnFontStyles::Bold;
  x.AddConditionalFormat(TConditionalFormat::Create({TXlsCellRange::Create(4, 2, 5, 2)}, {rule}, false));
  TDataValidationInfo validation;
  validation.ValidationType = TDataValidationDataType::Custom;
  validation.FirstFormula = u"=COUNT(Tax[Calc])>0";
  x.AddDataValidation(TXlsCellRange::Create(1, 6, 1, 6), validation);
  x.Recalc();
}

std::string U8(const std::u16string& text) { return rtl::Utf16ToUtf8(text); }

std::string Plain(const TCellValue& v) {
  if (v.IsFormula()) return Plain(TCellValue::FromFormulaValue(v.FormulaResult));
  if (v.IsNumber()) {
    char text[32];
    std::snprintf(text, sizeof text, "%.12g", v.AsNumber());
    return text;
  }
  if (v.IsString()) return "\"" + U8(v.AsPlainString()) + "\"";
  return v.IsEmpty() ? "" : U8(v.ToSimpleString());
}

// What a case looks at, by cell ("A1") or by kind ("name", "rule", "validation", "table"): each
// formula's text with its value, each value as read.
using TState = std::map<std::string, std::string>;

TState StateOf(TXlsFile& x) {
  x.Recalc();
  TState state;
  for (int row = 1; row <= 8; ++row)
    for (int col = 1; col <= 8; ++col) {
      std::int32_t xf = -1;
      const TCellValue v = x.GetCellValue(1, row, col, xf);
      const std::string plain = Plain(v);
      const std::string shown = v.IsFormula() ? U8(v.Text.Value()) + " = " + plain : plain;
      if (!shown.empty()) state[U8(TCellAddress::Create(row, col).Get_CellRef())] = shown;
    }
  state["name"] = U8(x.GetNamedRange(u"TotCalc", 0).RangeFormula);
  state["rule"] = U8(
      std::static_pointer_cast<TConditionalExpressionRule>(x.GetConditionalFormat(1).Rules.at(0))->Formula);
  state["validation"] = U8(x.GetDataValidation(1, 6).FirstFormula);
  // The names a save gives the table's columns.
  const std::string part =
      apitest::PartText(apitest::SaveToBytes(x, TFileFormats::Xlsx), u"xl/tables/table1.xml");
  static const std::regex column("<tableColumn [^>]*name=\"([^\"]*)\"");
  std::string& names = state["table"];
  for (std::sregex_iterator it(part.begin(), part.end(), column), end; it != end; ++it)
    names += (names.empty() ? "" : ",") + (*it)[1].str();
  return state;
}

apitest::Bytes SavedXlsx(TXlsFile& x) {
  return apitest::PackageWithPartsChanged(
      apitest::SaveToBytes(x, TFileFormats::Xlsx), [](const std::u16string& name, std::string& text) {
        static const std::regex times(R"((<dcterms:(created|modified)[^>]*>)[^<]*)");
        if (name == u"docProps/core.xml") text = std::regex_replace(text, times, "$1");
      });
}

enum TFlags : int { kIgnoreCase = 1, kInFormulas = 2, kWholeCells = 4 };

struct TCase {
  const char* Name;
  TCellValue Old;
  TCellValue New;
  TXlsCellRange Range;
  int Flags;
  // Made: the count and what differs from the book before ("" for a cell left empty).
  std::int32_t Count = 0;
  TState Changed;
  // Refused: a part of the message; the book is then as before.
  const char* Refusal = nullptr;
};

TCase Made(const char* name, const TCellValue& old, const TCellValue& replacement, const TXlsCellRange& range,
           int flags, std::int32_t count, TState changed) {
  return {name, old, replacement, range, flags, count, std::move(changed)};
}

TCase Refused(const char* name, const char16_t* old, const char16_t* replacement, const TXlsCellRange& range,
              int flags, const char* refusal) {
  return {name, Text(old), Text(replacement), range, flags, 0, {}, refusal};
}

const TXlsCellRange kAll = TXlsCellRange::Null();

TXlsCellRange Cells(int top, int left, int bottom, int right) {
  return TXlsCellRange::Create(top, left, bottom, right);
}

// The table's column Calc renamed Calcx for every formula naming it, values kept; C1 as given.
TState CalcRenamed(const char* c1 = nullptr) {
  TState changed = {
      {"B3", "\"Calcx\""},
      {"D1", "=SUM(Tax[Calcx]) = 30"},
      {"C4", "=Tax[@[Calcx]]*2 = 20"},
      {"C5", "=Tax[@[Calcx]]*2 = 40"},
      {"B6", "=SUBTOTAL(109,Tax[Calcx]) = 30"},
      {"name", "SUM(Tax[Calcx])"},
      {"rule", "=A1>=MIN(Tax[Calcx])"},
      {"validation", "=COUNT(Tax[Calcx])>0"},
      {"table", "Amt,Calcx,Umsätze"},
  };
  if (c1 != nullptr) changed["C1"] = c1;
  return changed;
}

const std::vector<TCase>& Cases() {
  static const std::vector<TCase> cases = {
      Refused("a plain text, then a formula the text makes unreadable", u"S", u"(", Cells(1, 1, 2, 1),
              kInFormulas, "Function not found: \"UM\""),
      Refused("a text read as a percentage, then a formula the text makes unreadable", u"S", u"1%",
              Cells(1, 1, 2, 1), kInFormulas, "=1%UM(1)"),
      Refused("a formula reading another book, then one made unreadable", u"Q", u"[b.xlsx]Data!A", kAll,
              kInFormulas, "UOTIENT"),
      Refused("a header renamed in a way the formulas after it cannot read", u"Calc", u"Ca]c",
              Cells(2, 1, 6, 6), kInFormulas, "Ca]c"),
      Made("a header and every formula naming it, case kept", Text(u"Calc"), Text(u"Calcx"), kAll,
           kInFormulas, 6, CalcRenamed("\"calc and Calcx\"")),
      Made("a header and every formula naming it, case ignored", Text(u"cALC"), Text(u"Calcx"), kAll,
           kIgnoreCase | kInFormulas, 6, CalcRenamed("\"Calcx and Calcx\"")),
      Made("a header and the formulas after it, the one before following it", Text(u"Calc"), Text(u"Calcx"),
           Cells(2, 1, 6, 6), kInFormulas, 4, CalcRenamed()),
      Made("a header alone, formulas not searched: they follow it", Text(u"Calc"), Text(u"Calcx"), kAll,
           kWholeCells, 1, CalcRenamed()),
      Made("a header alone, whole cells in formulas: they follow it", Text(u"Calc"), Text(u"Calcx"), kAll,
           kWholeCells | kInFormulas, 1, CalcRenamed()),
      Made("a header of letters beyond ASCII and the formula before it", Text(u"Umsätze"), Text(u"Umsätzex"),
           kAll, kInFormulas, 2,
           {{"C3", "\"Umsätzex\""}, {"F2", "=MAX(Tax[Umsätzex]) = 40"}, {"table", "Amt,Calc,Umsätzex"}}),
      Made("a number by a number", TCellValue(12.0), TCellValue(13.0), kAll, kWholeCells, 1, {{"B2", "13"}}),
      Made("whole texts by nothing, side by side", Text(u"s"), Text(u""), Cells(1, 1, 1, 2),
           kIgnoreCase | kWholeCells, 2, {{"A1", ""}, {"B1", ""}}),
      Made("part of a text, case kept", Text(u"calc"), Text(u"CALC"), Cells(1, 3, 1, 3), 0, 1,
           {{"C1", "\"CALC and Calc\""}}),
      Made("a range holding the first cell of an array formula", Text(u"*2"), Text(u"*3"), Cells(4, 5, 4, 5),
           kInFormulas, 1, {{"E4", "{=A4:A5*3} = 3"}, {"E5", "{=A4:A5*3} = 6"}}),
      Made("a range holding another cell of an array formula", Text(u"*2"), Text(u"*3"), Cells(5, 5, 5, 5),
           kInFormulas, 0, {}),
  };
  return cases;
}

TEST(ReplaceWhole, IsMadeAsEachCellsOldTextGivesOrRefusedLeavingTheBookAsItWas) {
  rtl::FormatSettingsScope culture{rtl::TFormatSettings::Invariant()};
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    TXlsFile x(true);
    MakeBook(x);
    const TState before = StateOf(x);
    const apitest::Bytes saved = SavedXlsx(x);
    const std::int32_t formats = x.Get_FormatCount();
    std::vector<std::string> offered;
    std::int32_t count = -1;
    const std::string refusal = apitest::MessageOf([&] {
      count = x.Replace(c.Old, c.New, c.Range, (c.Flags & kIgnoreCase) != 0, (c.Flags & kInFormulas) != 0,
                        (c.Flags & kWholeCells) != 0, [&offered](TReplaceAction& action) {
                          offered.push_back(std::to_string(action.ReplacementNumber) + " " +
                                            U8(TCellAddress::Create(action.Row, action.Col).Get_CellRef()));
                        });
    });
    if (c.Refusal != nullptr) {
      EXPECT_NE(refusal.find(c.Refusal), std::string::npos) << refusal;
      EXPECT_TRUE(offered.empty());
      EXPECT_EQ(x.Get_FormatCount(), formats);
      EXPECT_EQ(SavedXlsx(x), saved);
      EXPECT_EQ(StateOf(x), before);
      continue;
    }
    if (!refusal.empty()) {
      ADD_FAILURE() << "refused: " << refusal;
      continue;
    }
    TState expected = before;
    for (const auto& [key, value] : c.Changed) {
      if (value.empty()) {
        expected.erase(key);
      } else {
        expected[key] = value;
      }
    }
    EXPECT_EQ(StateOf(x), expected);
    EXPECT_EQ(count, c.Count);
    // Each cell once, numbered in turn.
    std::set<std::string> cellsOffered;
    for (std::size_t i = 0; i < offered.size(); ++i) {
      EXPECT_EQ(offered[i].substr(0, offered[i].find(' ')), std::to_string(i + 1));
      cellsOffered.insert(offered[i].substr(offered[i].find(' ') + 1));
    }
    EXPECT_EQ(static_cast<std::int32_t>(cellsOffered.size()), c.Count);
    EXPECT_EQ(static_cast<std::int32_t>(offered.size()), c.Count);
  }
}

}  // namespace
}  // namespace tabulon
