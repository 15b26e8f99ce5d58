// Data validations: the DVAL and DV records, validations made from descriptions, merging of ranges
// that share a rule, the window settings, and edits that must adjust formulas.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/model_bases.h"
#include "engine/core/tabulon_exception.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/data_validation.h"
#include "engine/records/base_record.h"
#include "tests/engine/model/model_test_support.h"
#include "tests/support/process_slots.h"

using namespace tabulon;
using namespace std::string_literals;
using modeltest::Bytes;
using modeltest::Capture;
using modeltest::XlsErrorOf;

namespace {

// Serves both numberings. Ranges given to the list are zero-based, while those read back with the
// one-based flag set are higher by one: (1, 1, 4, 1) returns as (2, 2, 5, 2).
TXlsCellRange ValidationCells(int top, int left, int bottom, int right) {
  return TXlsCellRange::Create(top, left, bottom, right);
}

// An empty string for either bound stands for a missing formula, which the error tests make use
// of.
TDataValidationInfo DvWholeBetween(const char16_t* first, const char16_t* second) {
  TDataValidationInfo info;
  info.ValidationType = TDataValidationDataType::WholeNumber;
  info.Condition = TDataValidationConditionType::Between;
  info.FirstFormula = first;
  info.SecondFormula = second;
  return info;
}

// The null range saves the list whole.
Bytes SaveValidations(TDataValidationList& list, TXlsCellRange range = TXlsCellRange::Null()) {
  TSaveData sd;
  return Capture([&](IDataStream& s) { list.SaveToStream(s, sd, range); });
}

struct TRecord {
  int Id;
  Bytes Body;
};

// Keeps the bodies along with the ids, so tests can look inside single records. Lengths are
// trusted as written, so the bytes must end on a record boundary.
std::vector<TRecord> Split(const Bytes& bytes) {
  std::vector<TRecord> result;
  for (std::size_t p = 0; p + 4 <= bytes.size();) {
    const std::size_t size = bytes[p + 2] | (bytes[p + 3] << 8);
    result.push_back(
        {bytes[p] | (bytes[p + 1] << 8), Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(p + 4),
                                               bytes.begin() + static_cast<std::ptrdiff_t>(p + 4 + size))});
    p += 4 + size;
  }
  return result;
}

// Reads the records back into a new list.
void Load(TDataValidationList& list, const Bytes& bytes) {
  for (TRecord& r : Split(bytes)) {
    TxBaseRecord record(r.Id, r.Body);
    // Whatever is not a DVAL is read as a DV, so the bytes must hold these two kinds of record and
    // no others.
    if (r.Id == kDValId)
      list.LoadDVal(record);
    else
      list.LoadDV(nullptr, nullptr, record);
  }
}

// A record of the fixture with its continuation pieces, in file order.
struct TPieces {
  int Id;
  // The first entry is the record's own body; the rest are its CONTINUE pieces in file order.
  std::vector<Bytes> Bodies;
};

// Reads "id: hex bytes" lines; CONTINUE lines join the record before them.
std::vector<TPieces> ReadPiecesFixture(const char* name) {
  std::ifstream in(std::filesystem::path(MORVANE_FIXTURES) / "model" / name);
  // A missing fixture fails here without stopping, and the function then returns an empty vector.
  EXPECT_TRUE(in.is_open()) << name;
  std::vector<TPieces> records;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string id;
    fields >> id;
    Bytes body;
    // Bytes are parsed as hexadecimal until the line runs out. The id is parsed the same way
    // below, where the conversion stops at the colon.
    for (std::string b; fields >> b;) body.push_back(static_cast<std::uint8_t>(std::stoi(b, nullptr, 16)));
    const int recordId = std::stoi(id, nullptr, 16);
    // A CONTINUE line needs a record before it, since its bytes are added to the last one; the
    // fixture must not begin with one.
    if (recordId == 0x003C)
      records.back().Bodies.push_back(std::move(body));
    else
      records.push_back({recordId, {std::move(body)}});
  }
  return records;
}

// The first count pieces chained as the record reader chains them.
std::unique_ptr<TxBaseRecord> Chain(const TPieces& r, std::size_t count) {
  // The first piece is taken whatever count says, so a count of 1 gives the bare record with
  // nothing chained to it.
  auto record = std::make_unique<TxBaseRecord>(r.Id, r.Bodies[0]);
  TxBaseRecord* last = record.get();
  for (std::size_t i = 1; i < count; ++i) {
    // Each piece hangs from the one before it, not from the head record, so last has to move on
    // after every link.
    last->Continue = std::make_unique<TContinueRecord>(0x003C, r.Bodies[i]);
    last = last->Continue.get();
  }
  return record;
}

// Gives the body as it would be had the record not been cut, for comparison with the chained
// reading.
Bytes Joined(const TPieces& r) {
  Bytes all;
  for (const Bytes& b : r.Bodies) all.insert(all.end(), b.begin(), b.end());
  return all;
}

// Counts the adjustments asked for.
class TCountingAdjuster : public IFormulaAdjuster {
 public:
  // The counter belongs to the test, which can still read it after ownership of the adjuster has
  // been handed over.
  explicit TCountingAdjuster(int* calls) : calls_(calls) {}
  void ArrangeInsertAndCopyRange(TParsedTokenList&, const TXlsCellRange&, std::int32_t, std::int32_t,
                                 std::int32_t, std::int32_t, std::int32_t, std::int32_t, const TSheetInfo*,
                                 bool, TFormulaBounds*) override {
    ++*calls_;
  }
  void ArrangeMoveRange(TParsedTokenList&, const TXlsCellRange&, std::int32_t, std::int32_t, std::int32_t,
                        std::int32_t, const TSheetInfo*, TFormulaBounds*) override {
    ++*calls_;
  }
  void ArrangeInsertSheets(TParsedTokenList&, const TSheetInfo*) override { ++*calls_; }
  std::unique_ptr<TParsedTokenList> CopyTokens(const TParsedTokenList& tokens, const TSheetInfo*) override {
    // This hook has to return tokens as well as count, so it hands back a plain clone and copied
    // validations keep working formulas.
    ++*calls_;
    return tokens.Clone(false, nullptr);
  }
  void UpdateDeletedRanges(TParsedTokenList&, TDeletedRanges&) override { ++*calls_; }

 private:
  int* calls_;
};

}  // namespace

// Outside the unnamed namespace: the test classes derive from it and have external linkage.
class DataValidation : public ::testing::Test {};

// Saves a rule, reads it back and saves it again. Equal bytes show that nothing is lost, and the
// description is then checked field by field.
TEST_F(DataValidation, RecordsReadBackAndWriteTheSameBytes) {
  TDataValidationList list;
  TDataValidationInfo info = DvWholeBetween(u"=1", u"=10");
  info.IgnoreEmptyCells = true;
  info.ShowInputBox = true;
  info.InputTitle = u"Number";
  info.InputText = u"From 1 to 10";
  info.ShowErrorBox = true;
  // The omega does not fit in one byte, which forces 16-bit characters for this title while the
  // other texts can stay 8-bit.
  info.ErrorTitle = u"\u00C9rror \u03A9";
  info.ErrorIcon = TDataValidationIcon::Warning;
  list.AddRange(ValidationCells(1, 1, 4, 1), info, nullptr, true, false, false, 1, 1);
  const Bytes first = SaveValidations(list);
  // The size is computed apart from the writing, so the two have to agree to the byte.
  EXPECT_EQ(static_cast<std::int64_t>(first.size()), list.TotalSize(TXlsCellRange::Null()));

  TDataValidationList back;
  Load(back, first);
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(SaveValidations(back), first);
  TDataValidationInfo got;
  TXlsCellRange range;
  // Row 2, column 1 is a zero-based cell inside the rule's range; the range itself comes back
  // one-based because of the flag, as rows 2 to 5.
  back.GetDataValidation(2, 1, nullptr, range, true, TFormulaTextOptions(), got);
  EXPECT_EQ(range, ValidationCells(2, 2, 5, 2));
  EXPECT_EQ(got.FirstFormula, u"=1");
  EXPECT_EQ(got.SecondFormula, u"=10");
  EXPECT_EQ(got.ErrorTitle, info.ErrorTitle);
  EXPECT_EQ(got.InputText, info.InputText);
  EXPECT_EQ(got.ErrorIcon, TDataValidationIcon::Warning);
  EXPECT_TRUE(got.IgnoreEmptyCells);
}

// Checks the raw header bytes rather than a round trip, because a bit misplaced in both reading
// and writing would cancel out there.
TEST_F(DataValidation, TextsAndOptionFlags) {
  TDataValidation dv;
  dv.InputBoxCaption = std::u16string(40, u'c');
  dv.ImeMode = 1;
  dv.InCellDropDown = true;
  const Bytes header = dv.HeaderBytes(nullptr);
  const std::uint32_t flags = header[0] | (header[1] << 8) | (header[2] << 16) | (header[3] << 24);
  // The input mode sits in bits 10 to 17, so mode 1 appears as 0x400. Bit 9 below is stored the
  // other way round: it is clear when the in-cell drop-down is shown.
  EXPECT_EQ(flags & 0x3FC00u, 0x400u);
  EXPECT_EQ(flags & 0x200u, 0u);
  // The caption cut to 32 characters, then three empty texts as one NUL character each.
  EXPECT_EQ(header[4], 32);
  // Skips 4 flag bytes, the 3 bytes that open a text (a 16-bit length and an option byte) and the
  // 32 characters left of the 40.
  const std::size_t after = 4 + 3 + 32;
  EXPECT_EQ(Bytes(header.begin() + after, header.begin() + after + 12),
            (Bytes{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
  // The fixed 12 bytes are 4 for the flags and 4 for each formula's length and unused word. The
  // caption takes 3 + 32 = 35 and each empty text 4, so the total is 59.
  EXPECT_EQ(dv.HeaderSize(), 12 + 35 + 3 * 4);

  dv.AddRange(ValidationCells(0, 0, 0, 0));
  TDataValidationList list;
  list.Add(std::make_unique<TDataValidation>());
  list.Item(0).InputBoxCaption = u"";
  list.Item(0).AddRange(ValidationCells(0, 0, 0, 0));
  TDataValidationList back;
  Load(back, SaveValidations(list));
  // An empty text is stored as a single NUL, which must come back as empty and not as a
  // one-character string.
  EXPECT_EQ(back.Item(0).InputBoxCaption, u"");
  EXPECT_EQ(back.Item(0).ErrorIcon, 2);
}

// A DV holds at most 432 ranges here, so 433 need a second record that repeats the whole rule.
TEST_F(DataValidation, ManyRangesRepeatTheHeaderUnderOneDVal) {
  TDataValidationList list;
  list.AddRange(ValidationCells(0, 0, 0, 0), DvWholeBetween(u"=1", u"=2"), nullptr, true, false, false, 0, 0);
  // Together with the range added above this makes 433. Rows two apart leave gaps, so no two
  // ranges touch.
  for (int i = 1; i < 433; ++i)
    list.Item(0).RangeValuesList().AddForced(std::make_unique<TExcelRange>(2 * i, 0, 2 * i, 0));
  const auto records = Split(SaveValidations(list));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].Id, kDValId);
  EXPECT_EQ(records[0].Body.size(), 18u);
  // The count after the 14 bytes of settings is of DV records, not validations: one validation
  // gives 2 here.
  EXPECT_EQ(records[0].Body[14], 2);
  const std::size_t header = static_cast<std::size_t>(list.Item(0).HeaderSize());
  // After the header come a 2-byte range count and 8 bytes a range, which is 3456 bytes for 432
  // ranges; the one left over goes to the next record.
  EXPECT_EQ(records[1].Body.size(), header + 2 + 8 * 432);
  EXPECT_EQ(records[2].Body.size(), header + 2 + 8);
  EXPECT_TRUE(std::equal(records[1].Body.begin(),
                         records[1].Body.begin() + static_cast<std::ptrdiff_t>(header),
                         records[2].Body.begin()));
}

TEST_F(DataValidation, RulesShareValidationsAndCutEachOther) {
  TDataValidationList list;
  list.AddRange(ValidationCells(0, 1, 4, 1), DvWholeBetween(u"=1", u"=10"), nullptr, true, false, false, 0,
                1);
  // Same rule, and rows 5 to 9 directly follow rows 0 to 4, so this joins the first validation and
  // the two ranges become B1:B10.
  list.AddRange(ValidationCells(5, 1, 9, 1), DvWholeBetween(u"=1", u"=10"), nullptr, true, false, false, 5,
                1);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.GetDataValidationRange(0, true), (std::vector<TXlsCellRange>{ValidationCells(1, 2, 10, 2)}));
  // A different rule for B3 takes that cell away from the first validation, which is left with
  // B4:B10 and B1:B2, in that order.
  list.AddRange(ValidationCells(2, 1, 2, 1), DvWholeBetween(u"=5", u"=6"), nullptr, true, false, false, 2, 1);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetDataValidationRange(0, true),
            (std::vector<TXlsCellRange>{ValidationCells(4, 2, 10, 2), ValidationCells(1, 2, 2, 2)}));
  EXPECT_EQ(list.GetDataValidationRange(1, true), (std::vector<TXlsCellRange>{ValidationCells(3, 2, 3, 2)}));

  // A cell under two validations (possible in a file read) is described by the first.
  list.Item(1).AddRange(ValidationCells(5, 1, 5, 1));
  TDataValidationInfo info;
  TXlsCellRange range;
  list.GetDataValidation(5, 1, nullptr, range, false, TFormulaTextOptions(), info);
  EXPECT_EQ(info.FirstFormula, u"=1");
  // The same variables are reused on purpose: a cell without a rule must reset the range and the
  // type, not leave the earlier answer in them.
  list.GetDataValidation(50, 50, nullptr, range, false, TFormulaTextOptions(), info);
  EXPECT_TRUE(range.IsNull());
  EXPECT_EQ(info.ValidationType, TDataValidationDataType::AnyValue);

  // Cleared of all ranges: no size, nothing written, and the DVAL goes with the last validation.
  list.ClearRange(ValidationCells(0, 0, 20, 5), false);
  EXPECT_EQ(list.TotalSize(TXlsCellRange::Null()), 0);
  EXPECT_TRUE(SaveValidations(list).empty());
  EXPECT_FALSE(list.DValData().empty());
  list.ClearRange(ValidationCells(0, 0, 20, 5), true);
  EXPECT_TRUE(list.DValData().empty());
}

// The error code tells which formula is at fault: 75 and 76 for a missing first or second one, 73
// and 74 for one that is too long.
TEST_F(DataValidation, MissingFormulasFailWhereTheRuleNeedsThem) {
  TDataValidationList list;
  EXPECT_EQ(XlsErrorOf([&] {
              list.AddRange(ValidationCells(0, 0, 0, 0), DvWholeBetween(u"=1", u""), nullptr, true, false,
                            false, 0, 0);
            }),
            76);
  // The refused rule must not leave an empty validation behind.
  EXPECT_EQ(list.Count(), 0);
  TDataValidationInfo noFirst = DvWholeBetween(u"", u"");
  // This comparison uses one bound, so the missing first formula is the one reported.
  noFirst.Condition = TDataValidationConditionType::GreaterThan;
  EXPECT_EQ(XlsErrorOf([&] {
              list.AddRange(ValidationCells(0, 0, 0, 0), noFirst, nullptr, true, false, false, 0, 0);
            }),
            75);
  // Accepted from Open XML, then the binary save stops.
  list.AddRange(ValidationCells(0, 0, 0, 0), DvWholeBetween(u"=1", u""), nullptr, false, true, false, 0, 0);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(XlsErrorOf([&] { SaveValidations(list); }), 76);

  // One character past 255, tried as the first formula and then as the second.
  const std::u16string longText(256, u'1');
  EXPECT_EQ(XlsErrorOf([&] {
              list.AddRange(ValidationCells(1, 0, 1, 0), DvWholeBetween(longText.c_str(), u"=1"), nullptr,
                            true, false, false, 0, 0);
            }),
            73);
  EXPECT_EQ(XlsErrorOf([&] {
              list.AddRange(ValidationCells(1, 0, 1, 0), DvWholeBetween(u"=1", longText.c_str()), nullptr,
                            true, false, false, 0, 0);
            }),
            74);
}

// Window positions run from 0 to 65535. A value outside is refused with an error that names the
// setting and the value, and the old position stays.
TEST_F(DataValidation, DValWindowAndPrompts) {
  TDataValidationList list;
  EXPECT_EQ(list.Get_xWindow(), 0);
  list.Set_xWindow(65535);
  EXPECT_EQ(list.Get_xWindow(), 65535);
  std::u16string message;
  try {
    list.Set_yWindow(65536);
    ADD_FAILURE();
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 5);
    message = e.Message();
  }
  EXPECT_NE(message.find(u"xyWindow"), std::u16string::npos);
  EXPECT_NE(message.find(u"65536"), std::u16string::npos);
  EXPECT_EQ(list.Get_yWindow(), 0);
  list.Set_DisablePrompts(true);
  EXPECT_TRUE(list.Get_DisablePrompts());
  list.ClearObjId();
  // The bytes are the flags with the prompt bit set, x as 65535 and y as 0 in four bytes each, and
  // the object id, where four FF bytes mean none.
  EXPECT_EQ(list.DValData(), (Bytes{1, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));

  // A short DVAL body is completed from the default; validations read without one get a whole one.
  TDataValidationList shortDVal;
  // The three bytes given are kept and the remaining eleven come from the default, which is why
  // the object id reads as none and not as zero.
  shortDVal.LoadDVal(TxBaseRecord(kDValId, {1, 0, 5}));
  EXPECT_EQ(shortDVal.DValData(), (Bytes{1, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  TDataValidationList noDVal;
  noDVal.Add(std::make_unique<TDataValidation>());
  noDVal.Item(0).AddRange(ValidationCells(0, 0, 0, 0));
  const auto records = Split(SaveValidations(noDVal));
  // With no DVAL read, the saved one consists of the 14 default bytes followed by a record count
  // of 1.
  EXPECT_EQ(records[0].Body, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}));
  EXPECT_EQ(noDVal.TotalSize(TXlsCellRange::Null()),
            static_cast<std::int64_t>(SaveValidations(noDVal).size()));
}

TEST_F(DataValidation, FormulaExtraDataIsSkippedOnReading) {
  // A custom rule whose first formula is the array constant {1,2}: 8 token bytes, then 21 bytes of
  // extra data; no second formula; one range C3.
  Bytes body = {7, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  // A formula starts with its 16-bit length and an unused word; the length, 8, counts the token
  // bytes and not the extra data after them.
  const Bytes formula = {8, 0, 0, 0, 0x60, 0, 0, 0, 0, 0, 0, 0};
  // One column and no row beyond the first, then a type byte and a double for each value, 1.0 and
  // 2.0: 3 + 9 + 9 = 21 bytes.
  const Bytes extra = {1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 1, 0, 0, 0, 0, 0, 0, 0, 0x40};
  body.insert(body.end(), formula.begin(), formula.end());
  body.insert(body.end(), extra.begin(), extra.end());
  // An empty second formula, a range count of 1, and the rows and columns of C3. If the extra data
  // were not skipped, its first bytes, 1 and 0, would be taken as the second formula's length and
  // the range would come out wrong.
  const Bytes tail = {0, 0, 0, 0, 1, 0, 2, 0, 2, 0, 2, 0, 2, 0};
  body.insert(body.end(), tail.begin(), tail.end());
  TxBaseRecord record(kDVId, body);
  TDataValidation dv;
  dv.LoadFromStream(nullptr, nullptr, record);
  EXPECT_EQ(dv.GetRanges(false), (std::vector<TXlsCellRange>{ValidationCells(2, 2, 2, 2)}));
  EXPECT_NE(dv.FirstFormula, nullptr);
}

TEST_F(DataValidation, EditsAdjustEachFormulaOnceOrRefuseWithoutAnAdjuster) {
  const morvane::testing::TFormulaAdjusterScope noAdjuster(nullptr);
  TSheetInfo sheet(0, 0, 0, nullptr, nullptr, nullptr, nullptr, false);
  TDataValidationList list;
  list.AddRange(ValidationCells(10, 0, 12, 0), DvWholeBetween(u"=1", u"=10"), nullptr, true, false, false, 10,
                0);
  // Without an adjuster the formulas cannot follow the edit, so it is refused before any range
  // moves, as the next check confirms.
  EXPECT_THROW(list.DeleteRange(ValidationCells(2, 0, 4, 255), 1, 0, &sheet), ETabulonException);
  EXPECT_EQ(list.GetDataValidationRange(0, false),
            (std::vector<TXlsCellRange>{ValidationCells(10, 0, 12, 0)}));

  int calls = 0;
  const morvane::testing::TFormulaAdjusterScope counting(std::make_unique<TCountingAdjuster>(&calls));
  // Rows 2 to 4 go, so rows 10 to 12 become 7 to 9. The rule has two formulas, and each further
  // edit below must likewise add exactly two to the count.
  list.DeleteRange(ValidationCells(2, 0, 4, 255), 1, 0, &sheet);
  EXPECT_EQ(list.GetDataValidationRange(0, false), (std::vector<TXlsCellRange>{ValidationCells(7, 0, 9, 0)}));
  EXPECT_EQ(calls, 2);
  list.MoveRange(ValidationCells(7, 0, 9, 0), 7, 3, &sheet);
  EXPECT_EQ(list.GetDataValidationRange(0, false), (std::vector<TXlsCellRange>{ValidationCells(7, 3, 9, 3)}));
  EXPECT_EQ(calls, 4);
  TDataValidationList copy;
  // Copying goes through the adjuster too, once per formula, which brings the count from 4 to 6.
  copy.CopyFrom(&list, &sheet);
  EXPECT_EQ(calls, 6);
  EXPECT_EQ(copy.Count(), 1);

  // Rows 0-9 copied below themselves: the validation grows instead of gaining a range.
  TDataValidationList grow;
  grow.AddRange(ValidationCells(0, 0, 9, 0), DvWholeBetween(u"=1", u"=10"), nullptr, true, false, false, 0,
                0);
  // One copy of rows 0 to 9 lands on rows 10 to 19, right under the original, so the two areas
  // join into one range.
  grow.InsertAndCopyRange(ValidationCells(0, 0, 9, 255), 10, 0, 1, 0, 0, TTbnInsertMode::ShiftRowDown,
                          &sheet);
  EXPECT_EQ(grow.GetDataValidationRange(0, false),
            (std::vector<TXlsCellRange>{ValidationCells(0, 0, 19, 0)}));
}

// With the engine's own adjuster installed, validation formulas follow the edit.
TEST_F(DataValidation, FormulasFollowEditsThroughTheInstalledAdjuster) {
  const morvane::testing::TFormulaAdjusterScope adjuster(std::make_unique<TFormulaAdjuster>());
  TSheetInfo sheet(0, 0, 0, nullptr, nullptr, nullptr, nullptr, false);
  TDataValidationList list;
  list.AddRange(ValidationCells(0, 0, 0, 0), DvWholeBetween(u"=$A$12", u"=SUM($A$9:$A$12)"), nullptr, true,
                false, false, 0, 0);
  // Rows 2-4 deleted.
  list.DeleteRange(ValidationCells(1, 0, 3, 255), 1, 0, &sheet);
  TDataValidationInfo got;
  TXlsCellRange range;
  list.GetDataValidation(0, 0, nullptr, range, true, TFormulaTextOptions(), got);
  EXPECT_EQ(got.FirstFormula, u"=$A$9");
  EXPECT_EQ(got.SecondFormula, u"=SUM($A$6:$A$9)");
  // Moved onto cells it does not come from: lost.
  list.MoveRange(ValidationCells(20, 0, 20, 0), 8, 0, &sheet);
  list.GetDataValidation(0, 0, nullptr, range, true, TFormulaTextOptions(), got);
  EXPECT_EQ(got.FirstFormula, u"=#REF!");
}

TEST_F(DataValidation, RecordsCutIntoContinuePiecesReadWhole) {
  const std::vector<TPieces> fixture = ReadPiecesFixture("dv_records_in_pieces.txt");
  // One DVAL and three validations; later steps index up to 3 and rely on this stop.
  ASSERT_EQ(fixture.size(), 4u);
  TDataValidationList list;
  list.LoadDVal(*Chain(fixture[0], 1));
  for (std::size_t i = 1; i < fixture.size(); ++i) {
    auto record = Chain(fixture[i], fixture[i].Bodies.size());
    list.LoadDV(nullptr, nullptr, *record);
  }
  ASSERT_EQ(list.Count(), 3);

  struct Expected {
    std::vector<TXlsCellRange> ranges;
    std::u16string first, second, inputTitle, inputText;
  };
  // Ranges are one-based here. The three rules are an explicit list with its items divided by NUL,
  // hence the s suffix, then an array constant, and last a whole-number rule with two bounds.
  const Expected expected[] = {
      {{ValidationCells(2, 2, 4, 2), ValidationCells(2, 4, 2, 4)},
       u"=\"Yes\u0000No\""s,
       u"",
       u"Pick",
       u"One of the list"},
      {{ValidationCells(3, 3, 3, 3)}, u"={1,2}", u"", u"", u""},
      {{ValidationCells(1, 1, 5, 1)}, u"=1", u"=10", u"", u""},
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    TDataValidationInfo info;
    list.GetDataValidation(i, nullptr, false, TFormulaTextOptions(), info);
    EXPECT_EQ(list.GetDataValidationRange(i, true), expected[i].ranges);
    EXPECT_EQ(info.FirstFormula, expected[i].first);
    EXPECT_EQ(info.SecondFormula, expected[i].second);
    EXPECT_EQ(info.InputTitle, expected[i].inputTitle);
    EXPECT_EQ(info.InputText, expected[i].inputText);
    EXPECT_EQ(info.ErrorTitle, u"");
  }
  // The unused words beside the formula lengths are kept as read. Dropping them would break the
  // byte-for-byte comparison of this rule below.
  EXPECT_EQ(list.Item(2).FirstFormulaUnused, 0x3FE0);
  EXPECT_EQ(list.Item(2).SecondFormulaUnused, 0x1234);

  // Written back as the same records read whole would be: one record a validation. The list and
  // the whole-number rule come back byte for byte; validation formulas are written without array
  // constants, so the custom rule's body changes, as it does when read from one record.
  TDataValidationList whole;
  whole.LoadDVal(*Chain(fixture[0], 1));
  for (std::size_t i = 1; i < fixture.size(); ++i) {
    // Reads the same bodies uncut, so any difference between the two saves comes from the joining
    // of the pieces.
    TxBaseRecord record(fixture[i].Id, Joined(fixture[i]));
    whole.LoadDV(nullptr, nullptr, record);
  }
  const Bytes saved = SaveValidations(list);
  EXPECT_EQ(saved, SaveValidations(whole));
  const auto records = Split(saved);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].Body, fixture[0].Bodies[0]);
  // Record numbers match the fixture's, since the DVAL is 0 in both. Number 2 is the array rule
  // and is left out, because its body changes on writing.
  for (std::size_t i : {1u, 3u}) {
    EXPECT_EQ(records[i].Id, kDVId);
    EXPECT_EQ(records[i].Body, Joined(fixture[i])) << i;
  }
}

TEST_F(DataValidation, ARecordChainEndingEarlyFailsTheRead) {
  // Each validation of the fixture without its last piece: the body ends inside a formula or the
  // ranges, which is a damaged record, not a shorter validation.
  const std::vector<TPieces> fixture = ReadPiecesFixture("dv_records_in_pieces.txt");
  for (std::size_t i = 1; i < fixture.size(); ++i) {
    SCOPED_TRACE(i);
    // Needs at least two pieces in each validation: the chain takes the first one in any case, so
    // a record in one piece would be read whole and no error would come.
    auto record = Chain(fixture[i], fixture[i].Bodies.size() - 1);
    TDataValidationList list;
    EXPECT_EQ(XlsErrorOf([&] { list.LoadDV(nullptr, nullptr, *record); }), 14);
    // The validation joins the list after a complete read, so a failed one leaves the list empty.
    EXPECT_EQ(list.Count(), 0);
  }
}
