// The NAME record read from and written to the binary format (scope, shortcut key, macro texts,
// formula, the comment's NAMECMT record, the length limits) and the NAMECMT record as read.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/formula/function_cache.h"
#include "engine/formula/name_record.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/records/mem_ole2.h"

using namespace tabulon;

namespace namerecordtest {

using Bytes = std::vector<std::uint8_t>;

// Returns the whole output, including the four header bytes (id and length, low byte first) before
// each record body.
Bytes Saved(const TNameRecord& r) {
  MemOle2 stream;
  TSaveData sd;
  r.SaveToStream(stream, sd, 0);
  return stream.GetBytes();
}

// Turns the outcome into one number: a core error gives its code, an adapter error its code plus
// 1000, and no error -1. Other exceptions pass through and fail the test.
int CoreErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETabulonCoreException& e) {
    return e.ErrorCode();
  } catch (const ETabulonXlsAdapterException& e) {
    return 1000 + e.ErrorCode();
  }
  return -1;
}

// Flags 0, key 'q', 5 characters, 3 formula bytes, itab 3, a 4-character description; "Total";
// the integer constant 5; "Desc".
const Bytes kBody = {0x00, 0x00, 0x71, 5,   3,   0,   0,    0, 3, 0, 0,   4,   0,   0,
                     0,    'T',  'o',  't', 'a', 'l', 0x1E, 5, 0, 0, 'D', 'e', 's', 'c'};

TEST(NameRecord, ReadsAndWritesTheSameBody) {
  auto r = TNameRecord::CreateFromBiff8(nullptr, kNameRecordId, kBody, nullptr);
  EXPECT_EQ(r->Get_Name(), u"Total");
  // The stored sheet number counts from one, so itab 3 becomes sheet index 2.
  EXPECT_EQ(r->Sheet, 2);
  EXPECT_EQ(r->Shortcut, u"q");
  EXPECT_EQ(r->Description, u"Desc");
  EXPECT_TRUE(r->HasFormulaData());
  // The body has 28 bytes, so the length fits in the low byte; with the header, TotalSize has to
  // be 32.
  Bytes want{0x18, 0, static_cast<std::uint8_t>(kBody.size()), 0};
  want.insert(want.end(), kBody.begin(), kBody.end());
  EXPECT_EQ(Saved(*r), want);
  EXPECT_EQ(r->TotalSize(), static_cast<std::int32_t>(want.size()));
}

// The texts come after the tokens' extra data: an array constant's values are no description.
TEST(NameRecord, MacroTextsFollowTheArrayConstants) {
  // Name "A", 8 token bytes (tArray and its 7 reserved bytes), a 4-character description; then the
  // array {7} (1 column, 1 row, one number) and "Desc".
  Bytes body = {0, 0, 0, 1, 8, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 'A', 0x60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  // The number 7.0 as an eight-byte double, low byte first.
  const Bytes seven = {0, 0, 0, 0, 0, 0, 0x1C, 0x40};
  body.insert(body.end(), seven.begin(), seven.end());
  // The leading 0 says that the characters are stored in one byte each.
  const Bytes desc = {0, 'D', 'e', 's', 'c'};
  body.insert(body.end(), desc.begin(), desc.end());
  TFunctionCache cache;
  auto r = TNameRecord::CreateFromBiff8(nullptr, kNameRecordId, body, &cache);
  EXPECT_EQ(r->Get_Name(), u"A");
  EXPECT_EQ(r->Description, u"Desc");
  // Written back as it was read.
  Bytes want{0x18, 0, static_cast<std::uint8_t>(body.size()), 0};
  want.insert(want.end(), body.begin(), body.end());
  EXPECT_EQ(Saved(*r), want);
}

TEST(NameRecord, WorkbookScopeAndANameWithoutFormula) {
  // itab 0, and the body ends right after the name whatever cce says.
  const Bytes body = {0, 0, 0, 1, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'N'};
  auto r = TNameRecord::CreateFromBiff8(nullptr, kNameRecordId, body, nullptr);
  // An itab of 0 means no sheet and is read as -1, the workbook scope.
  EXPECT_EQ(r->Sheet, -1);
  EXPECT_FALSE(r->HasFormulaData());
  const Bytes saved = Saved(*r);
  // The length is 16: 14 fixed bytes, the option byte and the one-letter name. The formula length,
  // read as 7, is written as 0 because there are no formula bytes.
  EXPECT_EQ(saved, (Bytes{0x18, 0, 16, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'N'}));
}

TEST(NameRecord, ShortcutKeyIsOneLetterOnly) {
  const struct {
    std::u16string shortcut;
    // The key byte expected in the file: the letter's own code in either case, and 0 for a digit,
    // two characters, no text or a letter outside ASCII.
    std::uint8_t key;
  } cases[] = {{u"q", 0x71}, {u"Z", 0x5A}, {u"1", 0}, {u"ab", 0}, {u"", 0}, {u"\u00e9", 0}};
  for (const auto& c : cases) {
    auto r = TNameRecord::Create(kNameRecordId, nullptr, 0, u"N", c.shortcut, -1, {}, {}, {}, {}, {});
    // Byte 6 is the key: four header bytes and two flag bytes come before it.
    EXPECT_EQ(Saved(*r)[6], c.key);
  }
}

TEST(NameRecord, SetNameKeepsTheTextForAChangeOfCaseOnly) {
  auto r = TNameRecord::CreateTempName(u"Total", 0);
  r->Set_Name(u"TOTAL");
  // The new name equals the old one when case is ignored, so the first spelling stays.
  EXPECT_EQ(r->Get_Name(), u"Total");
  r->Set_Name(u"Sum");
  EXPECT_EQ(r->Get_Name(), u"Sum");
}

TEST(NameRecord, AddinNames) {
  auto hidden = TNameRecord::CreateAddin(u"_xlfn.IFS", true);
  // Both kinds of add-in name share the bits 0x0A; the hidden one adds 0x01 and the other 0x04.
  EXPECT_EQ(hidden->OptionFlags, 0x000B);
  EXPECT_EQ(hidden->Tokens().Get_Count(), 1);
  EXPECT_TRUE(hidden->IsAddin());
  auto udf = TNameRecord::CreateAddin(u"MyFunc", false);
  EXPECT_EQ(udf->OptionFlags, 0x000E);
  EXPECT_FALSE(udf->HasFormulaData());
  EXPECT_TRUE(udf->IsAddin());
  // The formula is the error constant #NAME?.
  const Bytes saved = Saved(*hidden);
  // The formula closes the record because no macro texts follow it: 0x1C is the error token and
  // 0x1D the code for #NAME?.
  EXPECT_EQ(Bytes(saved.end() - 2, saved.end()), (Bytes{0x1C, 0x1D}));
  EXPECT_EQ(hidden->CopyWithoutFormulaData()->Tokens().Get_Count(), 0);
}

TEST(NameRecord, CommentIsWrittenAsNameCmtAfterTheName) {
  auto r = TNameRecord::CreateTempName(u"Total", -1);
  r->Comment = u"0123456789";
  const Bytes saved = Saved(*r);
  EXPECT_EQ(static_cast<std::int32_t>(saved.size()), r->TotalSize());
  // Header 4, fixed part 14, then the option byte and the five letters of "Total", so the comment
  // record starts at byte 24.
  const std::size_t at = 4 + 14 + 6;  // after the NAME record
  ASSERT_GT(saved.size(), at + 4);
  EXPECT_EQ(saved[at] | saved[at + 1] << 8, kNameCmtRecordId);
  // The body is 12 header bytes, two 2-byte lengths, 1 + 5 bytes of name and 1 + 10 of comment: 12
  // + 4 + 6 + 11 = 33.
  EXPECT_EQ(saved[at + 2] | saved[at + 3] << 8, 33);
  EXPECT_EQ(r->CommentTotalSizeNoHeaders(), 33);

  // Read back, the record gives the same name and comment.
  const TNameCmtRecord back(std::span<const std::uint8_t>(saved).subspan(at + 4));
  EXPECT_EQ(back.Name, u"Total");
  EXPECT_EQ(back.Comment, u"0123456789");
  // A record that was read counts no bytes of its own: the name record writes the comment and
  // includes it in its own size.
  EXPECT_EQ(back.TotalSize(), 0);
}

TEST(NameRecord, TextsOver255CharactersAreRefused) {
  const std::u16string longText(256, u'x');
  auto longComment = TNameRecord::CreateTempName(u"N", -1);
  longComment->Comment = longText;
  EXPECT_EQ(CoreErrorOf([&] { Saved(*longComment); }), 154);
  // The size calculation refuses the text as well, so the error does not wait for the write.
  EXPECT_EQ(CoreErrorOf([&] { longComment->TotalSize(); }), 154);
  auto longName = TNameRecord::CreateTempName(longText, -1);
  EXPECT_EQ(CoreErrorOf([&] { Saved(*longName); }), 154);
  auto longMenu = TNameRecord::Create(kNameRecordId, nullptr, 0, u"N", {}, -1, longText, {}, {}, {}, {});
  EXPECT_EQ(CoreErrorOf([&] { Saved(*longMenu); }), 154);
  auto fits = TNameRecord::CreateTempName(u"N", -1);
  fits->Comment = std::u16string(255, u'y');
  // 255 characters is the longest text accepted; -1 means that nothing was thrown.
  EXPECT_EQ(CoreErrorOf([&] { Saved(*fits); }), -1);
}

TEST(NameRecord, ScopeFollowsInsertedAndDeletedSheets) {
  const struct {
    // A scope at or after the first affected sheet moves by count: 4 becomes 5 when one sheet goes
    // in at 2 or at 4, stays 4 for an insertion at 5, and becomes 2 when two sheets are deleted at
    // 0. The values -1 and 0xFFFF name no sheet and never move.
    std::int32_t sheet, first, count, want;
  } cases[] = {{4, 2, 1, 5},  {4, 4, 1, 5},   {4, 5, 1, 4},
               {4, 0, -2, 2}, {-1, 0, 3, -1}, {0xFFFF, 0, 1, 0xFFFF}};
  for (const auto& c : cases) {
    auto r = TNameRecord::CreateTempName(u"N", c.sheet);
    r->ArrangeInsertSheets(c.first, c.count);
    EXPECT_EQ(r->Sheet, c.want);
  }
  auto last = TNameRecord::CreateTempName(u"N", 65531);
  // Moving to 65532 is refused with adapter error 51, reported as 1051.
  EXPECT_EQ(CoreErrorOf([&] { last->ArrangeInsertSheets(0, 1); }), 1051);
  // The failed call leaves the scope as it was.
  EXPECT_EQ(last->Sheet, 65531);
}

TEST(NameCmtRecord, ReadsWideTexts) {
  Bytes body(12, 0);
  // The 12-byte header opens with the record id again, low byte first: 0x0894.
  body[0] = 0x94;
  body[1] = 0x08;
  // The lengths 2 and 1 count characters, not bytes. The name's option byte 0 means one byte per
  // character; the comment's 1 means two, so 0x16 and 0x04 form U+0416.
  for (int b : {2, 0, 1, 0, 0, int{'A'}, int{'b'}, 1, 0x16, 0x04})
    body.push_back(static_cast<std::uint8_t>(b));
  const TNameCmtRecord r(body);
  EXPECT_EQ(r.Name, u"Ab");
  EXPECT_EQ(r.Comment, u"\u0416");
  // Copying yields no record.
  EXPECT_EQ(r.DoCopyTo(nullptr), nullptr);
}

}  // namespace namerecordtest
