// The FORMULA record read from and written to the binary format: result kinds, option flags, the
// reserved bytes, the STRING record of a text result, sizes, and results stored by the engine.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_record.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/records/base_record.h"
#include "engine/records/mem_ole2.h"
#include "tests/engine/formula/parser_workbook.h"
#include "tests/support/test_text.h"

namespace tabulon::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The parser's workbook, also serving its defined names to the writer and a date system.
class TRecordWorkbook : public TParserWorkbook {
 public:
  bool Dates1904 = false;
  INameRecordList* GetNameRecordList() override { return this; }
  bool Get_OptionsDates1904() override { return Dates1904; }
};

class FormulaRecordTest : public ::testing::Test {
 protected:
  TRecordWorkbook xls;

  // Row 5, column 2, XF 15, the result, flags 0x000F, reserved 11 22 33 44, then tokens.
  static Bytes Body(const std::string& result, const std::string& tokens = "1E 01 00") {
    const Bytes t = Hex(tokens);
    Bytes b = Hex("05 00 02 00 0F 00 " + result + " 0F 00 11 22 33 44");
    b.push_back(static_cast<std::uint8_t>(t.size()));
    b.push_back(0);
    b.insert(b.end(), t.begin(), t.end());
    return b;
  }
  std::unique_ptr<TFormulaRecord> Load(const Bytes& body) {
    return TFormulaRecord::CreateFromBiff8(&xls, body, &xls.Cache);
  }
  // What the record writes after row, column and XF.
  Bytes Save(const TFormulaRecord& r) {
    MemOle2 stream;
    TSaveData sd;
    sd.ExcelFile = &xls;
    r.SaveToStream(stream, sd, r.Get_Row());
    return stream.GetBytes();
  }
  std::unique_ptr<TFormulaRecord> Typed(const std::u16string& text, const TSingleFormulaValue& result) {
    return TFormulaRecord::Create(0, 0, ParseFormulaText(&xls, 1, text, false), result, 0, false);
  }
};

std::string Describe(const TSingleFormulaValue& v) {
  std::string kind(FormulaValueKindName(v.Kind).begin(), FormulaValueKindName(v.Kind).end());
  if (v.IsString()) return kind + ":" + std::string(v.Text.begin(), v.Text.end());
  if (v.HasValue()) return kind + ":" + std::to_string(v.Num);
  return kind;
}

TEST_F(FormulaRecordTest, ResultBytesLoadAsTheirKindAndSaveBack) {
  struct TCase {
    const char* result;
    const char* loaded;
    const char* saved;
    const char* savedFlags = "0D 00";
  };
  const TCase cases[] = {
      {"00 00 00 00 00 00 F8 3F", "Number:1.500000", "00 00 00 00 00 00 F8 3F"},
      // Bytes 12-13 decide: a double whose top word is not FF FF stays a number; one that is not
      // finite goes back as #NUM!.
      {"03 00 00 00 00 00 FF 7F", "Number:nan", "02 00 24 00 00 00 FF FF"},
      {"03 00 00 00 00 00 FF FF", "StringValue:", "03 00 00 00 00 00 FF FF"},
      {"00 00 00 00 00 00 FF FF", "StringValue:", "03 00 00 00 00 00 FF FF"},
      {"01 00 01 00 00 00 FF FF", "Boolean:1.000000", "01 00 01 00 00 00 FF FF"},
      {"01 00 02 00 00 00 FF FF", "Boolean:0.000000", "01 00 00 00 00 00 FF FF"},
      {"02 00 07 00 00 00 FF FF", "Error:7.000000", "02 00 07 00 00 00 FF FF"},
      {"02 00 2B 00 00 00 FF FF", "Error:43.000000", "02 00 2B 00 00 00 FF FF"},
      // No result: an empty text, calculated on load.
      {"02 00 11 00 00 00 FF FF", "Empty", "03 00 00 00 00 00 FF FF", "0F 00"},
      {"07 00 00 00 00 00 FF FF", "Empty", "03 00 00 00 00 00 FF FF", "0F 00"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.result);
    auto r = Load(Body(c.result));
    EXPECT_EQ(r->Get_Row(), 5);
    EXPECT_EQ(r->Get_Col(), 2);
    EXPECT_FALSE(r->Get_Recalculated());
    EXPECT_EQ(Describe(r->Get_FormulaValue()), c.loaded);
    // Flags lose the calculate-on-load bit unless there is no result; the reserved bytes stay as
    // loaded; no STRING record.
    EXPECT_EQ(ToHex(Save(*r)), std::string(c.saved) + " " + c.savedFlags + " 11 22 33 44 03 00 1E 01 00");
    EXPECT_EQ(r->Get_OptionFlags(), 0x000F);
  }
}

TEST_F(FormulaRecordTest, ReservedBytesAreZeroOnceRecalculated) {
  auto r = Load(Body("00 00 00 00 00 00 F0 3F"));
  r->Set_Recalculated(true);
  EXPECT_EQ(ToHex(Save(*r)), "00 00 00 00 00 00 F0 3F 0D 00 00 00 00 00 03 00 1E 01 00");
  auto cleared = Load(Body("00 00 00 00 00 00 F0 3F"));
  cleared->ClearResult();
  EXPECT_EQ(ToHex(Save(*cleared)), "03 00 00 00 00 00 FF FF 0F 00 00 00 00 00 03 00 1E 01 00");
}

TEST_F(FormulaRecordTest, TextResultFollowsAsStringRecordAndSizesMatchTheBytes) {
  auto r = Load(Body("00 00 00 00 00 00 FF FF"));
  r->SetFormulaValue(u"ab");
  EXPECT_TRUE(r->HasStringRecord());
  // STRING: header, 2 characters, compressed flag, "ab".
  EXPECT_EQ(ToHex(Save(*r)),
            "00 00 00 00 00 00 FF FF 0D 00 11 22 33 44 03 00 1E 01 00 07 02 05 00 02 00 00 61 62");
  for (std::size_t length : {std::size_t{0}, std::size_t{2}, std::size_t{9000}}) {
    SCOPED_TRACE(length);
    r->SetFormulaValue(std::u16string(length, u'x'));
    // The header of the record and its row, column and XF are written by the cell store.
    EXPECT_EQ(static_cast<std::int32_t>(Save(*r).size()) + 10, r->TotalSize());
  }
  auto typed = Typed(u"=SUM(A1:B2,{1,2;3,4})", TSingleFormulaValue(u"t"));
  const Bytes bytes = Save(*typed);
  EXPECT_EQ(static_cast<std::int32_t>(bytes.size()) + 10, typed->TotalSize());
  EXPECT_EQ(typed->TotalSizeNoHeaders(), 6 + 16 + bytes[14] + (bytes[15] << 8) + 4 * 9 + 3);
}

TEST_F(FormulaRecordTest, DateResultIsWrittenAsItsSerialInTheWorkbooksDateSystem) {
  auto r = Typed(u"=1", TSingleFormulaValue::CreateDateTime(45000.5));
  auto serial = [&] {
    const Bytes b = Save(*r);
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | b[i];
    return std::bit_cast<double>(bits);
  };
  EXPECT_EQ(serial(), 45000.5);
  xls.Dates1904 = true;
  EXPECT_EQ(serial(), 45000.5 - 1462);
}

TEST_F(FormulaRecordTest, StoredResultsKeepTheirKindOrBecomeZeroOrNA) {
  struct TCase {
    TSingleFormulaValue value;
    const char* stored;
  };
  const TCase cases[] = {
      {TSingleFormulaValue(), "Number:0.000000"},
      {TSingleFormulaValue::MissingArg(), "Number:0.000000"},
      {TSingleFormulaValue(2.5), "Number:2.500000"},
      {TSingleFormulaValue(u"x"), "StringValue:x"},
      {TSingleFormulaValue(true), "Boolean:1.000000"},
      {TSingleFormulaValue(TTbnFormulaErrorValue::ErrRef), "Error:23.000000"},
      {TSingleFormulaValue(TAddress::Create(nullptr, 1, 1, 1)), "Error:42.000000"},
      {TSingleFormulaValue(TAverageValue{3, 2}), "Error:42.000000"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.stored);
    auto r = Typed(u"=1", TSingleFormulaValue(9.0));
    r->SetFormulaResult(c.value);
    EXPECT_EQ(Describe(r->Get_FormulaValue()), c.stored);
  }
}

TEST_F(FormulaRecordTest, ResultsChangingKindAndCopiesKeepTheirOwnText) {
  // The number and a text's characters share one slot: every change of kind must free or keep
  // the text as it should (the sanitizers see a text freed twice, lost or read after it went).
  auto r = Typed(u"=1", TSingleFormulaValue(u"first"));
  std::unique_ptr<TBaseRecord> copy = r->MemberwiseClone();
  const auto& clone = dynamic_cast<const TFormulaRecord&>(*copy);
  struct TStep {
    TSingleFormulaValue value;
    const char* stored;
  };
  const TStep steps[] = {
      {TSingleFormulaValue(2.5), "Number:2.500000"},
      {TSingleFormulaValue(u"second"), "StringValue:second"},
      {TSingleFormulaValue(u"third"), "StringValue:third"},
      {TSingleFormulaValue(TTbnFormulaErrorValue::ErrRef), "Error:23.000000"},
      {TSingleFormulaValue(u""), "StringValue:"},
      {TSingleFormulaValue(true), "Boolean:1.000000"},
      {TSingleFormulaValue(u"last"), "StringValue:last"},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.stored);
    r->SetFormulaResult(step.value);
    EXPECT_EQ(Describe(r->Get_FormulaValue()), step.stored);
    EXPECT_EQ(Describe(clone.Get_FormulaValue()), "StringValue:first");
  }
  std::unique_ptr<TBaseRecord> second = r->MemberwiseClone();
  r.reset();
  EXPECT_EQ(Describe(dynamic_cast<const TFormulaRecord&>(*second).Get_FormulaValue()), "StringValue:last");
  EXPECT_EQ(Describe(clone.Get_FormulaValue()), "StringValue:first");

  // A STRING record's text over a loaded empty text, then a number over it.
  auto loaded = Load(Body("00 00 00 00 00 00 FF FF"));
  loaded->SetFormulaValue(u"ab");
  EXPECT_EQ(Describe(loaded->Get_FormulaValue()), "StringValue:ab");
  loaded->SetFormulaResult(TSingleFormulaValue(4.0));
  EXPECT_EQ(Describe(loaded->Get_FormulaValue()), "Number:4.000000");
  EXPECT_FALSE(loaded->HasStringRecord());
}

TEST_F(FormulaRecordTest, SubtotalAggregateAndPointerTokensAreRecognised) {
  // SUBTOTAL(9,1) and AGGREGATE read from bytes and typed.
  auto subtotal = Load(Body("00 00 00 00 00 00 F0 3F", "1E 09 00 1E 01 00 22 02 58 01"));
  EXPECT_TRUE(subtotal->Get_HasSubtotal());
  EXPECT_FALSE(subtotal->Get_HasAggregate());
  auto typed = Typed(u"=AGGREGATE(9,0,A1:A3)+SUBTOTAL(9,A1)", TSingleFormulaValue());
  EXPECT_TRUE(typed->Get_HasSubtotal());
  EXPECT_TRUE(typed->Get_HasAggregate());
  EXPECT_FALSE(Typed(u"=SUM(A1)", TSingleFormulaValue())->Get_HasSubtotal());

  std::int64_t key = -1;
  auto exp = Load(Body("00 00 00 00 00 00 F0 3F", "01 03 00 04 00"));
  EXPECT_TRUE(exp->IsExp(key));
  EXPECT_EQ(key, (std::int64_t{3} << 32) | 4);
  EXPECT_TRUE(exp->IsArrayFormula());
  EXPECT_FALSE(exp->IsTableFormula());
  auto table = Load(Body("00 00 00 00 00 00 F0 3F", "02 03 00 04 00"));
  EXPECT_FALSE(table->IsExp(key));
  EXPECT_EQ(key, 0);
  EXPECT_TRUE(table->IsTableFormula());
  EXPECT_FALSE(Load(Body("00 00 00 00 00 00 F0 3F", "01 03 00 04 00 1E 01 00 03"))->IsExp(key));
}

TEST_F(FormulaRecordTest, ShortOrOverrunBodiesAreRejected) {
  const Bytes whole = Body("00 00 00 00 00 00 F0 3F");
  EXPECT_THROW(Load(Bytes(whole.begin(), whole.begin() + 21)), ETabulonException);  // adapter error 4
  // The token length runs past the body.
  EXPECT_ANY_THROW(Load(Bytes(whole.begin(), whole.end() - 1)));
}

TEST_F(FormulaRecordTest, CopiesOwnTheirTokensAndStartUncalculated) {
  auto r = Typed(u"=A1+1", TSingleFormulaValue(4.0));
  auto copy = r->DoCopyTo(nullptr);
  auto* f = dynamic_cast<TFormulaRecord*>(copy.get());
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->Get_FormulaValue().IsEmpty());
  EXPECT_FALSE(f->Get_Recalculated());
  EXPECT_NE(&f->GetData(), &r->GetData());
  EXPECT_TRUE(f->GetData().SameTokens(&r->GetData()));
  r.reset();
  EXPECT_EQ(Save(*f).size(), Save(*Typed(u"=A1+1", TSingleFormulaValue())).size());
}

}  // namespace
}  // namespace tabulon::testing
