// Label records and the shared formula list.
#include <iterator>
#include <vector>

#include "engine/formula/parsed_tokens.h"
#include "engine/model/label_records.h"
#include "engine/model/shared_formula_list.h"
#include "tests/engine/model/model_test_support.h"

using namespace tabulon;
using modeltest::Bytes;
using modeltest::Capture;

namespace {

// Label records are built from raw bodies and asked for their value, size and saved bytes, while
// shared formulas are made through a stub parser and looked up by a key of row and column. The
// list owns the formulas it accepts, so the tests keep plain pointers only to compare identity.
TEST(LabelRecord, BodyAndValue) {
  TLabelRecord abc({1, 0, 2, 0, 15, 0, 3, 0, 0, 'a', 'b', 'c'});
  EXPECT_EQ(abc.TotalSizeNoHeaders(), 12);
  TSaveData sd;
  // The size counts all 12 body bytes, but SaveToStream writes only from the length field on,
  // leaving out the first 6 bytes with row, column and format.
  EXPECT_EQ(Capture([&](IDataStream& s) { abc.SaveToStream(s, sd, 0); }), (Bytes{3, 0, 0, 'a', 'b', 'c'}));
  EXPECT_EQ(abc.GetValue(nullptr, nullptr), TCellValue(u"abc"));
  TCellValueKind kind;
  std::uint8_t error;
  EXPECT_EQ(abc.GetNumericValue(kind, error), 1);
  // With a count of 0 the body may end there, without the option byte that precedes characters.
  TLabelRecord empty({1, 0, 2, 0, 15, 0, 0, 0});
  EXPECT_EQ(empty.GetValue(nullptr, nullptr), TCellValue(u""));
  EXPECT_EQ(empty.GetNumericValue(kind, error), 0);
  EXPECT_EQ(kind, TCellValueKind::StringValue);
  TLabelRecord cut({1, 0, 2, 0, 15, 0, 9, 0, 0, 'a'});
  // The count claims 9 characters and one is present. Construction accepts this, and the error
  // comes when the value is read.
  EXPECT_EQ(modeltest::XlsErrorOf([&] { cut.GetValue(nullptr, nullptr); }), 14);
  auto copy = TBaseRecord::Clone(&abc, nullptr);
  EXPECT_EQ(static_cast<TLabelRecord*>(copy.get())->Body, abc.Body);
}

TEST(LabelRecord, OpenXmlTextIsNeverWritten) {
  TxLabelRecord x(u"str");
  EXPECT_EQ(x.GetValue(nullptr, nullptr), TCellValue(u"str"));
  EXPECT_EQ(x.TotalSizeNoHeaders(), 6);
  MemOle2 s;
  TSaveData sd;
  EXPECT_THROW(x.SaveToStream(s, sd, 0), ETabulonException);
}

// Records which slice of the body it was asked to parse and returns no tokens, so the offsets can
// be checked without real formulas.
class TCountingParser : public ISharedFormulaParser {
 public:
  std::unique_ptr<TParsedTokenList> ParseRPN(std::span<const std::uint8_t> body, std::int32_t start,
                                             std::int32_t length) override {
    lastStart = start;
    lastLength = length;
    return nullptr;
  }
  std::int32_t lastStart = -1, lastLength = -1;
};

TEST(SharedFormulaList, KeysAndTheFirstOneStays) {
  // The row fills the upper 32 bits and the column the lower: 5 x 4294967296 + 3.
  EXPECT_EQ(TSharedFormula::MakeKey(5, 3), 21474836483ull);
  EXPECT_EQ(TSharedFormula::MakeKey(0, 7), 7ull);
  TCountingParser parser;
  // The token length, 3, is at offset 8, so the tokens start at 10.
  const Bytes body = {0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0x1E, 1, 0};
  TShrFmlaRecordList list;
  TSharedFormula* found = nullptr;
  EXPECT_FALSE(list.TryGetValue(7, found));
  auto first = TSharedFormula::FromShrFmla(parser, 7, body);
  EXPECT_EQ(parser.lastStart, 10);
  EXPECT_EQ(parser.lastLength, 3);
  TSharedFormula* firstPtr = first.get();
  EXPECT_EQ(list.Add(std::move(first)), nullptr);
  // A second one for the same key is refused and handed back to the caller, who owns it.
  auto refused = list.Add(TSharedFormula::FromShrFmla(parser, 7, body));
  ASSERT_NE(refused, nullptr);
  EXPECT_NE(refused.get(), firstPtr);
  ASSERT_TRUE(list.TryGetValue(7, found));
  EXPECT_EQ(found, firstPtr);
  EXPECT_EQ(list.Get_Count(), 1);
}

TEST(SharedFormulaList, AnchorsInTheSameColumnOrColumnsSixteenApartAreKeptApart) {
  // Rows come one after another, each asking for the anchors of its columns in turn; anchors whose
  // keys agree in their low bits must still each find their own formula, and an unknown anchor none.
  TCountingParser parser;
  const Bytes body = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Columns 4 and 20 share their low four bits, and two keys share column 4 entirely.
  const std::uint64_t keys[] = {TSharedFormula::MakeKey(0, 4), TSharedFormula::MakeKey(40, 4),
                                TSharedFormula::MakeKey(0, 20), TSharedFormula::MakeKey(3, 5)};
  TShrFmlaRecordList list;
  std::vector<TSharedFormula*> made;
  for (const std::uint64_t key : keys) {
    auto formula = TSharedFormula::FromShrFmla(parser, key, body);
    made.push_back(formula.get());
    ASSERT_EQ(list.Add(std::move(formula)), nullptr);
  }
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < std::size(keys); ++i) {
      TSharedFormula* found = nullptr;
      ASSERT_TRUE(list.TryGetValue(keys[i], found)) << i;
      EXPECT_EQ(found, made[i]) << "round " << round << ", anchor " << i;
    }
    // Starting from a valid pointer shows that a failed lookup resets it to null.
    TSharedFormula* found = made[0];
    EXPECT_FALSE(list.TryGetValue(TSharedFormula::MakeKey(80, 4), found));
    EXPECT_EQ(found, nullptr);
  }
}

}  // namespace
