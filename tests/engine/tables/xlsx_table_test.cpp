// The table model: columns from the header cells, totals recognised from the totals row, and the
// conversions to and from table definitions.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/formula/parsed_tokens.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/tables/table_test_support.h"

namespace tabletest {
namespace {

// Gives the code of the adapter exception f raises, or -1 when f returns normally, so the case
// tables below use -1 for "accepted". Another exception type isn't caught here and fails the test.
// The message is written only when something was raised; otherwise the caller's string stays as it
// was.
std::int32_t AdapterCode(const std::function<void()>& f, std::u16string* message = nullptr) {
  try {
    f();
  } catch (const ETabulonXlsAdapterException& e) {
    if (message != nullptr) *message = e.Message();
    return e.ErrorCode();
  }
  return -1;
}

// The two headers stand in B2 and C2. Names that differ only in case are duplicates (95), and a
// header must hold text: a number, an empty cell and even a formula yielding text raise 94, naming
// the cell.
TEST(TableColumnsTest, HeaderCellsNameTheColumnsOrFail) {
  struct TCase {
    std::vector<TCellValue> Headers;
    std::int32_t Code;
    std::u16string InMessage;
  };
  const std::vector<TCase> cases = {
      {{TCellValue(u"Amount"), TCellValue(u"amount")}, 95, u"The cells B2 and C2 have"},
      {{TCellValue(u"Amount"), TCellValue(u"Amount2")}, -1, u""},
      {{TCellValue(u"Amount"), TCellValue(5.0)}, 94, u"\"C2\""},
      {{TCellValue(u"Amount"), TCellValue(TFormula::Create(u"=\"Price\""))}, 94, u"\"C2\""},
      {{TCellValue(u"Amount"), TCellValue()}, 94, u"\"C2\""},
  };
  for (const TCase& c : cases) {
    // A new book per case, so that the counts below can only be 0 or 1.
    TTableBook book;
    for (std::size_t i = 0; i < c.Headers.size(); ++i)
      book.Xls.SetCellValue(1, 2, 2 + static_cast<std::int32_t>(i), c.Headers[i], -1);
    std::u16string message;
    const std::int32_t code = AdapterCode([&] { book.Add(u"T", Range(2, 2, 5, 3)); }, &message);
    EXPECT_EQ(code, c.Code) << c.Headers[1].ToSimpleString().size();
    // An empty InMessage is found at position 0, so the accepted case passes this line with its
    // empty message.
    EXPECT_NE(message.find(c.InMessage), std::u16string::npos);
    // A refused table is filed nowhere.
    EXPECT_EQ(book.Tables().Get_Count(), c.Code < 0 ? 1 : 0);
    EXPECT_EQ(book.Cache().Get_Count(), c.Code < 0 ? 1 : 0);
  }
}

// No header cells are written here, so the names can only come from the definition, in the order
// they were added.
TEST(TableColumnsTest, WithoutHeaderRowNamesComeFromTheDefinition) {
  TTableBook book;
  auto d = TTableBook::Definition(u"T", Range(1, 1, 4, 2), false);
  d->AddColumn(TTableColumnDefinition::Create(u"First", 1));
  d->AddColumn(TTableColumnDefinition::Create(u"Second", 2));
  EXPECT_EQ(book.ColumnNames(book.Add(*d)), (std::vector<std::u16string>{u"First", u"Second"}));
  // Columns 4 to 6 need three names and the definition brings one, which raises 97.
  auto shortDef = TTableBook::Definition(u"U", Range(1, 4, 4, 6), false);
  shortDef->AddColumn(TTableColumnDefinition::Create(u"Only", 1));
  EXPECT_EQ(AdapterCode([&] { book.Add(*shortDef); }), 97);
}

TEST(TableColumnsTest, FailingUpdateLeavesColumnsAndTableAsTheyWere) {
  TTableBook book;
  book.Row(1, 1, {u"Qty", u"Price"});
  TXlsxTable& t = book.Add(u"T", Range(1, 1, 3, 2));
  // Only A1 is overwritten. B1 still says Price, so the two headers now repeat each other.
  book.Row(1, 1, {u"Price"});
  EXPECT_EQ(AdapterCode([&] { t.Columns->UpdateColumns(t, nullptr, false, book.Cells()); }), 95);
  EXPECT_EQ(book.ColumnNames(t), (std::vector<std::u16string>{u"Qty", u"Price"}));
  // A wider definition over a bad header changes nothing, range included.
  book.Row(1, 3, {u"price"});
  auto wider = TTableBook::Definition(u"T", Range(1, 1, 5, 3));
  EXPECT_EQ(AdapterCode([&] { t.SetFromTableDefinition(*wider, book.Cells()); }), 95);
  // The table counts its range from zero where definitions and the book count from one: (1, 1, 3,
  // 2) is held as (0, 0, 2, 1). Had the refused range been taken, this would be (0, 0, 4, 2).
  EXPECT_EQ(t.GetRange(), Range(0, 0, 2, 1));
  EXPECT_EQ(book.ColumnNames(t), (std::vector<std::u16string>{u"Qty", u"Price"}));
  // A range the kept columns no longer fit raises on every update.
  t.LastCol = 2;
  // With LastCol at 2 the range has three columns and the list two. The headers still repeat
  // Price, yet the code is 97 and not 95: the mismatch in number is reported ahead of the names.
  EXPECT_EQ(AdapterCode([&] { t.Columns->UpdateColumns(t, nullptr, false, book.Cells()); }), 97);
}

// A totals cell turns into a function only if it is SUBTOTAL with a recognised code above 100 over
// the table's own column, written with or without the table's name. Code 9, code 106, another
// table, another column or another function make it Custom, and then the formula itself is kept.
TEST(TableTotalsTest, TotalsRowFormulasBecomeFunctionsOrStayCustom) {
  struct TCase {
    std::u16string Formula;
    TTableTotalsRowFunction Function;
    bool KeepsFormula;
  };
  const std::vector<TCase> cases = {
      {u"=SUBTOTAL(109,[Amount])", TTableTotalsRowFunction::Sum, false},
      {u"=SUBTOTAL(101,[Amount])", TTableTotalsRowFunction::Average, false},
      {u"=SUBTOTAL(102,[Amount])", TTableTotalsRowFunction::CountNums, false},
      {u"=SUBTOTAL(110,[Amount])", TTableTotalsRowFunction::Var, false},
      {u"=SUBTOTAL(109,Table2[Amount])", TTableTotalsRowFunction::Sum, false},
      {u"=SUBTOTAL(9,[Amount])", TTableTotalsRowFunction::Custom, true},
      {u"=SUBTOTAL(106,[Amount])", TTableTotalsRowFunction::Custom, true},
      {u"=SUBTOTAL(109,Table1[Amount])", TTableTotalsRowFunction::Custom, true},
      {u"=SUBTOTAL(109,[Qty])", TTableTotalsRowFunction::Custom, true},
      {u"=SUM([Amount])", TTableTotalsRowFunction::Custom, true},
  };
  for (const TCase& c : cases) {
    TTableBook book;
    book.Row(1, 5, {u"Amount"});
    // Table1 has an Amount column too and is added first, so that Table1[Amount] in a case refers
    // to a real table other than the one under test.
    book.Add(u"Table1", Range(1, 5, 3, 5));
    book.Row(1, 1, {u"Qty", u"Amount"});
    TXlsxTable& t = book.Add(u"Table2", Range(1, 1, 4, 2), true, true);
    book.Xls.SetCellValue(1, 4, 2, TCellValue(TFormula::Create(c.Formula)), -1);
    // The formula was put in B4 after the table was added, so the columns have to be read from the
    // cells again before it shows.
    t.Columns->UpdateColumns(t, nullptr, false, book.Cells());
    const TXlsxTableColumn& amount = *t.Columns->Get_Item(1);
    EXPECT_EQ(amount.TotalsRowFunction, c.Function) << std::string(c.Formula.begin(), c.Formula.end());
    EXPECT_EQ(amount.TotalsRowFormula != nullptr, c.KeepsFormula);
    if (c.KeepsFormula) {
      EXPECT_FALSE(amount.TotalsRowFormula->Get_IsEmpty());
    }
  }
}

// The first book has "Total" in A4 and a SUBTOTAL in B4, giving one label and one function. The
// second checks that the last row isn't read once the totals row is switched off.
TEST(TableTotalsTest, TextCellsGiveLabelsAndAHiddenTotalsRowIsData) {
  TTableBook book;
  book.Row(1, 1, {u"Name", u"Amount"});
  TXlsxTable& t = book.Add(u"T", Range(1, 1, 4, 2), true, true);
  book.Row(4, 1, {u"Total"});
  book.Xls.SetCellValue(1, 4, 2, TCellValue(TFormula::Create(u"=SUBTOTAL(109,[Amount])")), -1);
  t.Columns->UpdateColumns(t, nullptr, false, book.Cells());
  EXPECT_EQ(t.Columns->Get_Item(0)->TotalsRowLabel, u"Total");
  EXPECT_EQ(t.Columns->Get_Item(0)->TotalsRowFunction, TTableTotalsRowFunction::None);
  EXPECT_EQ(t.Columns->Get_Item(1)->TotalsRowFunction, TTableTotalsRowFunction::Sum);

  TTableBook hidden;
  hidden.Row(1, 1, {u"Name", u"Amount"});
  hidden.Row(4, 1, {u"Total"});
  TXlsxTable& h = hidden.Add(u"T", Range(1, 1, 4, 2), true, true);
  h.TotalsRowShown = false;
  // A4 holds "Total", so a label planted here would be overwritten if the update still read that
  // row as totals.
  h.Columns->Get_Item(0)->TotalsRowLabel = u"kept";
  h.Columns->UpdateColumns(h, nullptr, false, hidden.Cells());
  EXPECT_EQ(h.Columns->Get_Item(0)->TotalsRowLabel, u"kept");
}

// The new id is one more than the highest of all ids and of the numbers in names of the form
// ColumnN. Ids reach 3 and Column7 gives 7, so the result is 8, and the name made from it can't
// meet an existing one.
TEST(TableColumnsTest, CalcNewIdPassesIdsAndColumnNumbers) {
  TXlsxTableColumnList list;
  const std::vector<std::pair<std::int32_t, std::u16string>> columns = {
      {1, u"Column7"}, {2, u"Price"}, {3, u"COLUMN2"}};
  for (const auto& [id, name] : columns) {
    auto c = std::make_unique<TXlsxTableColumn>();
    c->Id = id;
    c->Name = name;
    list.Add(std::move(c));
  }
  EXPECT_EQ(list.CalcNewId(), 8);
  EXPECT_EQ(TXlsxTableColumnList::UniqueName(8), u"Column8");
}

TEST(TableDefinitionTest, RoundTripsThroughADefinition) {
  TTableBook book;
  book.Row(1, 1, {u"A", u"B", u"C"});
  auto d = TTableBook::Definition(u"Sales", Range(1, 1, 10, 3), true, true);
  d->HasAutofilter = true;
  d->Comment = u"note";
  d->Style.ShowRowStripes = true;
  TXlsxTable& t = book.Add(*d);
  EXPECT_EQ(t.GetRange(), Range(0, 0, 9, 2));
  // The filter covers the header and the data but not the totals row: the table ends at row 9
  // counted from zero, the filter at row 8.
  EXPECT_EQ(t.AutoFilter->Range, Range(0, 0, 8, 2));
  EXPECT_EQ(t.DataDxfId, -1);
  const std::shared_ptr<TTableDefinition> back = t.ToTableDefinition();
  EXPECT_EQ(back->Range, Range(1, 1, 10, 3));
  EXPECT_EQ(back->Name, u"Sales");
  EXPECT_EQ(back->Comment, u"note");
  EXPECT_TRUE(back->Style.ShowRowStripes);
  EXPECT_TRUE(back->HasTotalsRow && back->HasHeaderRow && back->HasAutofilter);
  EXPECT_EQ(back->ColumnCount(), 3);
  EXPECT_EQ(back->ColumnFromPos(2).Name, u"C");
  // Positions count from 0 and ids from 1, so the column at position 2 has id 3.
  EXPECT_EQ(back->ColumnFromPos(2).Id, 3);
}

// Refused with 96 are names that read as a cell reference in either style (A1, R1C1, and the short
// forms rc and R2C), the empty name, a leading digit, a space, a control character and 255
// characters. R1C1x passes because the extra letter ends the likeness, and 254 characters is the
// longest name accepted.
TEST(TableDefinitionTest, NamesTablesCannotTakeAreRefused) {
  for (const std::u16string& name :
       std::vector<std::u16string>{u"A1", u"", u"1abc", u"a b", std::u16string(1, u'\x06'), u"R1C1", u"rc",
                                   u"R2C", std::u16string(255, u'T')}) {
    EXPECT_EQ(AdapterCode([&] { TXlsxTable::ValidateTableName(name); }), 96) << rtl::Utf16ToUtf8(name);
  }
  for (const std::u16string& name :
       std::vector<std::u16string>{u"Table1", u"_sales", u"Orders", u"R1C1x", std::u16string(254, u'T')}) {
    EXPECT_EQ(AdapterCode([&] { TXlsxTable::ValidateTableName(name); }), -1);
  }
}

}  // namespace
}  // namespace tabletest
