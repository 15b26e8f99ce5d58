// The database functions through formula text over one small table: criteria rows (OR) and columns
// (AND), computed criteria, field lookup, the accumulators and their errors.
#include <gtest/gtest.h>

#include <typeinfo>

#include "engine/core/formula_holders.h"
#include "engine/formula/function_catalogue.h"
#include "engine/formula/function_tokens.h"
#include "platform/rtl/format_settings.h"
#include "tests/engine/functions/function_test_support.h"

namespace tabulon::testing {
namespace {

// The formula workbook that also answers the stored cell without calculation, as computed criteria
// read it.
class TDbWorkbook : public TFormulaWorkbook {
 public:
  TCellValue GetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col, std::int32_t&) override {
    const auto it = Cells.find({sheet, row, col});
    return it == Cells.end() ? TCellValue() : it->second;
  }
};

class DatabaseFunctions : public FunctionTest {
 protected:
  DatabaseFunctions() {
    // A1:E6; the fourth header repeats the second in other case.
    const char* headers[] = {"Item", "PRICE", "Qty", "Price", "Note"};
    const char* items[] = {"apple", "pear", "plum", "fig", "kiwi"};
    const double prices[] = {5, 12, 20, 8, 15};
    for (int c = 0; c < 5; ++c) Put(1, c + 1, U(headers[c]));
    for (int r = 0; r < 5; ++r) {
      Put(r + 2, 1, U(items[r]));
      Put(r + 2, 2, prices[r]);
      Put(r + 2, 4, 100.0 * (r + 1));
      Put(r + 2, 5, r == 1 ? TCellValue(TTbnFormulaErrorValue::ErrDiv0) : TCellValue(r + 1.0));
    }
    Put(2, 3, 2);
    Put(4, 3, 4);
    Put(5, 3, u"x");
    Put(6, 3, 6);
    // G1:G2 a header over an empty row; H1:H3 two rows; I1:I2 a computed criterion; J1:J2 a constant
    // under a header that is no field; K1:K2 the repeated header.
    Put(1, 7, u"Item");
    Put(1, 8, u"Item");
    Put(2, 8, u"*l*");
    Put(3, 8, u"p*");
    Put(1, 9, u"Dear");
    Put(2, 9, TCellValue(TFormula::Create(u"=B2>10")));
    Put(1, 10, u"Other");
    Put(1, 11, u"price");
    Put(2, 11, u">10");
    // M1:M2 one item; N1:N3 two items.
    Put(1, 13, u"Item");
    Put(2, 13, u"pear");
    Put(1, 14, u"Item");
    Put(2, 14, u"pear");
    Put(3, 14, u"plum");
    Put(1, 15, u"Item");
    Put(2, 15, u"none");
  }
  void Put(int row, int col, TCellValue v) { book.Set(1, row, col, std::move(v)); }
  std::string Show(std::string_view text) {
    auto list = ParseFormulaText(&book, 1, U(text), true, 99, 25);
    return Describe(EvalIn(book, *list, 99, 25, 1));
  }

  TDbWorkbook book;
  const rtl::FormatSettingsScope culture_{rtl::TFormatSettings::Invariant()};
};

TEST_F(DatabaseFunctions, Accumulators) {
  const TCase cases[] = {
      // Every record passes under a header with an empty row below.
      {"=DCOUNTA(A1:E6,\"Item\",G1:G2)", "5"},
      {"=DCOUNTA(A1:E6,\"Qty\",G1:G2)", "4"},
      {"=DCOUNT(A1:E6,\"Qty\",G1:G2)", "3"},
      {"=DSUM(A1:E6,2,G1:G2)", "60"},
      {"=DAVERAGE(A1:E6,\"qty\",G1:G2)", "4"},
      {"=DMIN(A1:E6,2,G1:G2)", "5"},
      {"=DMAX(A1:E6,2,G1:G2)", "20"},
      {"=DPRODUCT(A1:E6,3,G1:G2)", "48"},
      {"=DVAR(A1:E6,2,G1:G2)", "34.5"},
      {"=DVARP(A1:E6,2,G1:G2)", "27.6"},
      {"=DSTDEV(A1:E6,2,G1:G2)", "5.87367006223537"},
      {"=DSTDEVP(A1:E6,2,G1:G2)", "5.25357021462548"},
      // Without numbers.
      {"=DMIN(A1:E6,1,G1:G2)", "0"},
      {"=DMAX(A1:E6,1,G1:G2)", "0"},
      {"=DPRODUCT(A1:E6,1,G1:G2)", "0"},
      {"=DSUM(A1:E6,1,G1:G2)", "0"},
      {"=DAVERAGE(A1:E6,1,G1:G2)", "#DIV/0!"},
      {"=DVAR(A1:E6,2,M1:M2)", "#DIV/0!"},
      {"=DVARP(A1:E6,2,M1:M2)", "0"},
      {"=DSTDEVP(A1:E6,2,M1:M2)", "0"},
      // An error in the field stops the adders; the counters go on.
      {"=DSUM(A1:E6,5,G1:G2)", "#DIV/0!"},
      {"=DVAR(A1:E6,5,G1:G2)", "#DIV/0!"},
      {"=DMAX(A1:E6,5,G1:G2)", "#DIV/0!"},
      {"=DCOUNT(A1:E6,5,G1:G2)", "4"},
      {"=DCOUNTA(A1:E6,5,G1:G2)", "5"},
      // DGET: one, two, none, and one whose field is empty, which is none.
      {"=DGET(A1:E6,2,M1:M2)", "12"},
      {"=DGET(A1:E6,2,N1:N3)", "#NUM!"},
      {"=DGET(A1:E6,2,O1:O2)", "#VALUE!"},
      {"=DGET(A1:E6,3,M1:M2)", "#VALUE!"},
  };
  EXPECT_CASES(cases);
}

TEST_F(DatabaseFunctions, CriteriaRowsAndComputedCriteria) {
  const TCase cases[] = {
      // apple and plum, pear and plum: plum counts once.
      {"=DCOUNTA(A1:E6,1,H1:H3)", "3"},
      // Two criteria in one row: both must hold.
      {"=DCOUNTA(A1:E6,1,H1:I2)", "1"},
      // =B2>10 tests each record's own B cell: pear, plum and kiwi.
      {"=DSUM(A1:E6,\"price\",I1:I2)", "47"},
      // The repeated header: the first column of the name is tested and summed.
      {"=DCOUNT(A1:E6,4,K1:K2)", "3"},
      {"=DSUM(A1:E6,\"Price\",K1:K2)", "47"},
  };
  EXPECT_CASES(cases);

  // Absolute references stay on their cell while relative ones move.
  Put(2, 9, TCellValue(TFormula::Create(u"=B2>$L$1")));
  Put(1, 12, 14);
  EXPECT_EQ(Show("=DSUM(A1:E6,2,I1:I2)"), "35");
}

// DGET passes over records whose field is empty or an empty text; a criterion whose formula gives an
// empty text sets no condition.
TEST_F(DatabaseFunctions, DGetSkipsEmptyFields) {
  // Q1:R12: Index and Value.
  const char* keys[] = {"a", "b", "c", "c", "c", "d", "d", "e", "f", "f", "h"};
  Put(1, 17, u"Index");
  Put(1, 18, u"Value");
  for (int r = 0; r < 11; ++r) Put(r + 2, 17, U(keys[r]));
  book.SetFormulaText(1, 3, 18, u"=\"\"");
  Put(5, 18, u"Text");
  Put(9, 18, 7.0);
  Put(10, 18, 1.0);
  Put(11, 18, 2.0);
  Put(12, 18, u"abc");
  // T1:T2 picks records by index; W1:X2 asks for h with an empty-text formula under Value.
  Put(1, 20, u"Index");
  Put(1, 23, u"Index");
  Put(2, 23, u"h");
  Put(1, 24, u"Value");
  book.SetFormulaText(1, 2, 24, u"=\"\"");
  const struct {
    const char* Key;
    const char* Formula;
    const char* Expected;
  } cases[] = {
      {"a", "=DGET(Q1:R12,\"Value\",T1:T2)", "#VALUE!"},
      {"b", "=DGET(Q1:R12,\"Value\",T1:T2)", "#VALUE!"},
      {"c", "=DGET(Q1:R12,\"Value\",T1:T2)", "\"Text\""},
      {"d", "=DGET(Q1:R12,\"Value\",T1:T2)", "#VALUE!"},
      {"", "=DGET(Q1:R12,\"Index\",W1:X2)", "\"h\""},
      {"", "=DCOUNTA(Q1:R12,\"Value\",W1:X2)", "1"},
      // One value, two values, and the index of records with empty values.
      {"e", "=DGET(Q1:R12,\"Value\",T1:T2)", "7"},
      {"f", "=DGET(Q1:R12,\"Value\",T1:T2)", "#NUM!"},
      {"d", "=DGET(Q1:R12,\"Index\",T1:T2)", "#NUM!"},
      {"a", "=DGET(Q1:R12,\"Index\",T1:T2)", "\"a\""},
      // Only the records past the stored rows have a blank index, and nothing in their field.
      {"=", "=DGET(Q1:R40,\"Value\",T1:T2)", "#VALUE!"},
  };
  for (const auto& c : cases) {
    Put(2, 20, U(c.Key));
    EXPECT_EQ(Show(c.Formula), c.Expected) << c.Formula << " for " << c.Key;
  }
}

TEST_F(DatabaseFunctions, ConstantUnderAHeaderThatIsNoField) {
  struct TRow {
    TCellValue Constant;
    const char* Count;
  };
  const TRow rows[] = {
      {TCellValue(true), "5"},
      {TCellValue(5.0), "5"},
      {TCellValue(false), "0"},
      {TCellValue(0.0), "0"},
      {TCellValue(u"abc"), "0"},
      {TCellValue(u"true"), "5"},
      {TCellValue(TTbnFormulaErrorValue::ErrNA), "0"},
  };
  for (const TRow& row : rows) {
    Put(2, 10, row.Constant);
    EXPECT_EQ(Show("=DCOUNTA(A1:E6,1,J1:J2)"), row.Count) << Describe(row.Constant.ToFormulaValue());
  }
  // A blocked row does not block the other rows.
  Put(2, 10, false);
  Put(3, 10, TCellValue());
  Put(3, 8, u"p*");
  EXPECT_EQ(Show("=DCOUNTA(A1:E6,1,H1:J3)"), "2");
}

TEST_F(DatabaseFunctions, ArgumentErrors) {
  const TCase cases[] = {
      {"=DSUM(A1:E6,0,G1:G2)", "#VALUE!"},
      {"=DSUM(A1:E6,6,G1:G2)", "#VALUE!"},
      {"=DSUM(A1:E6,5.9,G1:G2)", "#DIV/0!"},
      {"=DSUM(A1:E6,\"nothing\",G1:G2)", "#VALUE!"},
      {"=DSUM(A1:E6,\"x\",G1:G2)", "#VALUE!"},
      {"=DSUM(A1:E6,TRUE,G1:G2)", "0"},
      {"=DSUM(A1:E6,1E10,G1:G2)", "#NUM!"},
      {"=DSUM(A1:E6,1/0,G1:G2)", "#DIV/0!"},
      // A criteria range or database of one row.
      {"=DSUM(A1:E6,2,G1)", "#VALUE!"},
      {"=DSUM(A1:E1,2,G1:G2)", "#VALUE!"},
      {"=DSUM(#REF!,2,G1:G2)", "#VALUE!"},
      {"=DSUM(A1:E6,2,#N/A)", "#VALUE!"},
      {"=DSUM(A1:E6,2,Sheet1:Sheet2!G1:G2)", "#VALUE!"},
  };
  EXPECT_CASES(cases);
}

// The conditional aggregates, the database functions, depreciation and the time value of money.
TEST(CriteriaFinanceDatabase, EveryIdentifierHasItsClass) {
  InstallWorksheetFunctions();
  const int ids[] = {345, 346, 481, 482, 483, 484, 601, 608, 40, 41, 42, 43,  44,  45, 47, 189, 195, 196,
                     199, 235, 142, 143, 144, 247, 56,  57,  58, 59, 60, 167, 168, 11, 62, 61,  564, 565};
  ASSERT_EQ(std::size(ids), 36u);
  for (const int index : ids) {
    bool found = false;
    const TCellFunctionData* data = TXlsFunction::GetData(index, found);
    const TFunctionTokenFactory make = FunctionTokenClass(index);
    ASSERT_NE(make, nullptr) << index;
    ASSERT_NE(data, nullptr) << index;
    TTokenPtr token = make(data->MinArgCount(), 0x41, TFunctionParams::Create(data, nullptr));
    EXPECT_EQ(dynamic_cast<TUnsupportedFunction*>(token.get()), nullptr) << index;
    EXPECT_EQ(typeid(*token->MemberwiseClone()), typeid(*token)) << index;
  }
}

}  // namespace
}  // namespace tabulon::testing
