/*
 * Checks how number formats get their ids and how format records are stored, saved and read.
 * TFormatRecordList looks a text up among the built-in and stored formats and gives it a new id if
 * it is unknown, so the expected ids depend on what each test stored before. SetBucket stands for
 * a record coming from a file and may replace an earlier one with the same id. Further tests
 * compare saved bytes, check error codes through XlsCode, and sample the three built-in tables:
 * cell formats, differential formats and Pocket Excel formats. Culture and FormatSettingsScope fix
 * the short date pattern where a text depends on it.
 */
#include "engine/styles/format_records.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/core/warning_listener.h"
#include "engine/format/number_format.h"
#include "engine/records/mem_ole2.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/ustring.h"

#include "tests/support/process_slots.h"

namespace tabulon {
namespace {

// Returns -1 when nothing is thrown, which matches none of the codes the tests expect. An
// exception of another type is not caught and fails the test itself.
std::int32_t XlsCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const ETabulonXlsAdapterException& e) {
    return e.ErrorCode();
  }
  return -1;
}

std::vector<std::uint8_t> FormatBody(std::uint16_t id, const std::u16string& text) {
  // The body is the id and the character count, two bytes each with the low byte first, then
  // option byte 0 for one byte per character. Characters are cut to eight bits, so texts must stay
  // below U+0100.
  std::vector<std::uint8_t> b = {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
                                 static_cast<std::uint8_t>(text.size()),
                                 static_cast<std::uint8_t>(text.size() >> 8), 0};
  for (char16_t c : text) b.push_back(static_cast<std::uint8_t>(c));
  return b;
}

rtl::TFormatSettings Culture(const char16_t* shortDate) {
  rtl::TFormatSettings fs = rtl::TFormatSettings::Invariant();
  fs.ShortDateFormat = shortDate;
  return fs;
}

TEST(TFormatRecordList, AddFormatAnswersBuiltInStoredAndNewIds) {
  TFormatRecordList list;
  EXPECT_EQ(list.AddFormat(u"0.00"), 2);
  EXPECT_EQ(list.AddFormat(u""), 0);
  // Both texts so far were answered from the built-in formats, so nothing has been stored.
  EXPECT_TRUE(list.Get_IsEmpty());
  // New formats are numbered from 164 upwards, and a known text gets its earlier id again.
  EXPECT_EQ(list.AddFormat(u"0.000"), 164);
  EXPECT_EQ(list.AddFormat(u"#,##0.000"), 165);
  EXPECT_EQ(list.AddFormat(u"0.000"), 164);
  // The count is the highest id plus one, not the number of stored records: two records, ids up to
  // 165, count 166.
  EXPECT_EQ(list.Get_Count(), 166);
  EXPECT_EQ(list.Format(165), u"#,##0.000");
  EXPECT_EQ(list.Format(9), u"0%");
  // An id without a text, such as 7, and an id past the end both give an empty text, not an error.
  EXPECT_EQ(list.Format(7), u"");
  EXPECT_EQ(list.Format(300), u"");
}

TEST(TFormatRecordList, NewIdsFollowWhatAFileStored) {
  struct Case {
    std::int32_t storedId;
    std::int32_t nextId;
    std::int32_t minId;
  };
  // The next id is one above the highest stored id but never below 164: a stored 200 gives 201,
  // while a stored 5 still gives 164. The smallest stored id is reported as it is.
  for (const Case& c : {Case{200, 201, 200}, Case{5, 164, 5}, Case{164, 165, 164}}) {
    TFormatRecordList list;
    list.SetBucket(std::make_unique<TFormatRecord>(u"0.0", c.storedId, false, u""));
    EXPECT_EQ(list.AddFormat(u"0.0000"), c.nextId) << c.storedId;
    EXPECT_EQ(list.Get_MinId(), c.minId);
    EXPECT_EQ(list.AddFormat(u"0.0"), c.storedId);
  }
}

TEST(TFormatRecordList, StoredTextsAndReplacements) {
  TFormatRecordList list;
  // A file's own text for a built-in id wins for Format, the built-in id stays for the text.
  list.SetBucket(std::make_unique<TFormatRecord>(u"0.0%", 9, false, u""));
  EXPECT_EQ(list.Format(9), u"0.0%");
  EXPECT_EQ(list.AddFormat(u"0%"), 9);
  // Two ids with one text: the last stored answers; replacing it drops the text.
  list.SetBucket(std::make_unique<TFormatRecord>(u"x0", 170, false, u""));
  list.SetBucket(std::make_unique<TFormatRecord>(u"x0", 175, false, u""));
  EXPECT_EQ(list.AddFormat(u"x0"), 175);
  list.SetBucket(std::make_unique<TFormatRecord>(u"y0", 175, false, u""));
  // Id 170 still holds x0, but the text lookup had moved on to 175, and that entry went with the
  // replacement. The text therefore gets a new id, one above 175.
  EXPECT_EQ(list.AddFormat(u"x0"), 176);
  EXPECT_EQ(list.Get_Count(), 177);
}

TEST(TFormatRecordList, SavesStoredRecordsInIdOrderAndRefusesIdsAbove382) {
  TFormatRecordList list;
  // Stored in descending order on purpose, so that the expected bytes prove the sorting.
  list.SetBucket(std::make_unique<TFormatRecord>(u"b", 170, false, u""));
  list.SetBucket(std::make_unique<TFormatRecord>(u"a", 164, false, u""));
  EXPECT_EQ(list.Get_Count(), 171);
  MemOle2 out;
  TSaveData save;
  list.SaveToStream(out, save);
  // Each record is a 4-byte header and a 6-byte body: id, character count, option byte and one
  // character. Two of them make the total size of 20; the empty ids between 164 and 170 write
  // nothing.
  const std::vector<std::uint8_t> want = {0x1E, 0x04, 0x06, 0x00, 0xA4, 0x00, 0x01, 0x00, 0x00, 'a',
                                          0x1E, 0x04, 0x06, 0x00, 0xAA, 0x00, 0x01, 0x00, 0x00, 'b'};
  EXPECT_EQ(out.GetBytes(), want);
  EXPECT_EQ(list.Get_TotalSize(), 20);

  // Storing id 383 is allowed. The error comes when the record is written in either form, whereas
  // a negative id is refused by the constructor.
  list.SetBucket(std::make_unique<TFormatRecord>(u"c", 383, false, u""));
  MemOle2 out2;
  EXPECT_EQ(XlsCode([&] { list.SaveToStream(out2, save); }), 80);
  EXPECT_EQ(XlsCode([&] { TFormatRecord r(u"c", -1, false, u""); }), 80);
  EXPECT_EQ(XlsCode([&] { list.Get_Item(383)->GetPxlBytes(); }), 80);
}

TEST(TFormatRecord, ReadsBodiesAndWritesSixteenBitTexts) {
  const TFormatRecord a(FormatBody(0xA5, u"0.0"));
  EXPECT_EQ(a.FormatId, 165);
  EXPECT_EQ(a.FormatString, u"0.0");
  // The euro sign does not fit in eight bits, so the text is written with option byte 1 and two
  // bytes per character: 2 for the id, 3 for count and option, 4 for the text.
  const TFormatRecord wide(u"\u20AC0", 200, false, u"");
  EXPECT_EQ(wide.TotalSizeNoHeaders(), 2 + 3 + 4);
  MemOle2 out;
  TSaveData save;
  wide.SaveToStream(out, save, 0);
  const std::vector<std::uint8_t> want = {0x1E, 0x04, 0x09, 0x00, 0xC8, 0x00, 0x02,
                                          0x00, 0x01, 0xAC, 0x20, '0',  0x00};
  EXPECT_EQ(out.GetBytes(), want);
  // The Pocket Excel form has a one-byte character count and carries no format id.
  const std::vector<std::uint8_t> pxl = {0x1E, 0x02, 0xAC, 0x20, '0', 0x00};
  EXPECT_EQ(wide.GetPxlBytes(), pxl);
  EXPECT_TRUE(wide.Equals(TFormatRecord(u"\u20AC0", 200, false, u"").MemberwiseClone().get()));
  EXPECT_FALSE(wide.Equals(TFormatRecord(u"\u20AC0", 201, false, u"").MemberwiseClone().get()));
}

TEST(TFormatRecord, LongTextsAreRefusedUnlessRecovering) {
  const std::u16string text(256, u'0');
  EXPECT_EQ(XlsCode([&] { TFormatRecordList().AddFormat(text); }), 79);
  std::vector<std::u16string> reports;
  // Wrapped in an optional so that listening can be ended by reset() before the test does. The
  // cast to a reference throws if another kind of error is reported.
  std::optional<morvane::testing::TErrorHandlerScope> listening(
      std::in_place, [&](const TTabulonErrorInfo& e) {
        const auto& r = dynamic_cast<const TRecoveryInvalidFormat&>(e);
        reports.push_back(r.Text1 + u"|" + r.Text2);
      });
  // With the recovery argument set to true, the long text is kept whole and reported once,
  // together with the file name, instead of raising error 79.
  const TFormatRecord kept(text, 170, true, u"book.xls");
  listening.reset();
  EXPECT_EQ(kept.FormatString, text);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], text + u"|book.xls");
  // A copy goes through the checking constructor.
  EXPECT_EQ(XlsCode([&] { kept.DoCopyTo(nullptr); }), 79);
}

TEST(TFormatRecordList, BuiltInTable) {
  // Ids 14 and 22 are built from the current culture, so it is pinned before the table is
  // compared.
  rtl::FormatSettingsScope culture(Culture(u"M/d/yyyy"));
  // Unused ids such as 5 and 23 have an empty text. In the text of id 13 one question mark is
  // escaped because two of them followed by a slash form a trigraph, which some compiler modes
  // replace by a backslash.
  const std::vector<std::pair<std::int32_t, std::u16string>> cases = {{0, u""},
                                                                      {1, u"0"},
                                                                      {4, u"#,##0.00"},
                                                                      {5, u""},
                                                                      {12, u"# ?/?"},
                                                                      {13, u"# ?\?/??"},
                                                                      {15, u"d-mmm-yy"},
                                                                      {18, u"h:mm AM/PM"},
                                                                      {21, u"h:mm:ss"},
                                                                      {23, u""},
                                                                      {37, u"#,##0 _$;-#,##0 _$"},
                                                                      {40, u"#,##0.00 _$;[Red]-#,##0.00 _$"},
                                                                      {45, u"mm:ss"},
                                                                      {46, u"[h]:mm:ss"},
                                                                      {47, u"mm:ss.0"},
                                                                      {48, u"##0.0E+0"},
                                                                      {49, u"@"}};
  for (const auto& [id, text] : cases) EXPECT_EQ(TFormatRecordList::XlsBuiltInFormats(id), text) << id;
  EXPECT_EQ(TFormatRecordList::XlsBuiltInFormats(14), TTbnNumberFormat::Get_RegionalDateString());
  EXPECT_EQ(TFormatRecordList::XlsBuiltInFormats(22), TTbnNumberFormat::Get_RegionalDateTimeString());
  // Outside 0 to 49 the static table throws, unlike Format, which answers with an empty text.
  EXPECT_THROW(TFormatRecordList::XlsBuiltInFormats(50), rtl::ERangeError);
  EXPECT_THROW(TFormatRecordList::XlsBuiltInFormats(-1), rtl::ERangeError);
}

TEST(TFormatRecordList, RegionalIdsFollowTheCultureAtEachCall) {
  TFormatRecordList list;
  std::u16string first;
  {
    rtl::FormatSettingsScope culture(Culture(u"M/d/yyyy"));
    first = list.Format(14);
    EXPECT_EQ(list.AddFormat(first), 14);
    // Index 19 of the differential table is the regional short date, the same text as cell format
    // 14.
    EXPECT_EQ(TFormatRecordList::DxfFormat(19), first);
  }
  rtl::FormatSettingsScope culture(Culture(u"dd.MM.yyyy"));
  // The same list object must now give the new pattern, so the text of id 14 may not be stored in
  // it.
  EXPECT_NE(list.Format(14), first);
  EXPECT_EQ(list.Format(14), TTbnNumberFormat::Get_RegionalDateString());
  EXPECT_EQ(list.Format(22), TTbnNumberFormat::Get_RegionalDateTimeString());
  // The built-in dictionary keeps the text of its first use.
  EXPECT_EQ(list.AddFormat(first), 14);
}

TEST(TFormatRecordList, DifferentialTable) {
  const std::vector<std::pair<std::int32_t, std::u16string>> cases = {
      {0, u""},
      {5, u"#,##0_);\\(#,##0\\)"},
      {9, u"$#,##0_);\\($#,##0\\)"},
      {11, u"$#,##0.00_);\\($#,##0.00\\)"},
      // Kept as files have it: the dollar escaped, the parenthesis not.
      {12, u"$#,##0.00_);[Red]\\$(#,##0.00\\)"},
      {13, u"0%"},
      {16, u"##0.0E+0"},
      {17, u"# ?/?"},
      {28, u"mm:ss"},
      {30, u"@"},
      {31, u"[h]:mm:ss"}};
  for (const auto& [index, text] : cases) {
    EXPECT_EQ(TFormatRecordList::XlsDxfBuiltInFormats(index), text) << index;
    EXPECT_EQ(TFormatRecordList::DxfFormat(index), text) << index;
  }
  // DxfFormat checks the range and answers with an empty text; the raw table behind it ends at 31
  // and throws.
  EXPECT_EQ(TFormatRecordList::DxfFormat(32), u"");
  EXPECT_EQ(TFormatRecordList::DxfFormat(-1), u"");
  EXPECT_THROW(TFormatRecordList::XlsDxfBuiltInFormats(32), rtl::ERangeError);
}

TEST(TFormatRecordList, PocketExcelTableAndIndexes) {
  const std::vector<std::pair<std::int32_t, std::u16string>> cases = {
      {0, u""},
      {2, u"0.00_);(0.00)"},
      {8, u"0);(0)"},
      {13, u"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)"},
      {25, u"mmmm d\\, yyyy"},
      {41, u"[hh]:mm:ss"},
      {42, u""},
      {71, u"d \\d\\e mmmm \\d\\e yyyy"},
      {157, u"m/d/yyyy h:mm AM/PM"}};
  TFormatRecordList list;
  // The list is still empty here, so each text comes from the Pocket Excel table, whose last index
  // is 157.
  for (const auto& [index, text] : cases) EXPECT_EQ(list.FormatFromPxl(index), text) << index;
  EXPECT_EQ(list.FormatFromPxl(158), u"");

  for (std::int32_t id : {164, 170, 175})
    list.SetBucket(std::make_unique<TFormatRecord>(u"custom" + rtl::IntToStr(id), id, false, u""));
  // Stored formats are numbered from 233 by their rank, not by id: 164, 170 and 175 become 233,
  // 234 and 235, and the gaps between the ids do not count.
  EXPECT_EQ(list.GetPxlIndex(u"custom164"), 233);
  EXPECT_EQ(list.GetPxlIndex(u"custom170"), 234);
  EXPECT_EQ(list.GetPxlIndex(u"custom175"), 235);
  EXPECT_EQ(list.GetPxlIndex(u"m/d"), 17);
  EXPECT_EQ(list.GetPxlIndex(u""), 0);
  // An unknown text gives index 0, the same as the empty text, so a caller cannot tell the two
  // apart.
  EXPECT_EQ(list.GetPxlIndex(u"nowhere"), 0);
  // A stored record answers its own position first.
  EXPECT_EQ(list.FormatFromPxl(170), u"custom170");
}

}  // namespace
}  // namespace tabulon
