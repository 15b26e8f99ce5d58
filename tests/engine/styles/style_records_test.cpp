/*
 * Checks the catalogue of built-in cell styles, the binary form of a style record and the list
 * that holds styles by name. The catalogue maps names to ids and outline levels and back, and
 * gives each id a default format. The list uses it to recognise names passed to SetStyle, which
 * decides how a style is written. On saving, each style's XF index is translated through the
 * StyleXFMap of the save data, so that map has to cover the indexes in use.
 */
#include "engine/styles/style_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/records/mem_ole2.h"
#include "engine/styles/xf_records.h"

namespace tabulon {
namespace {

// Runs the action and returns the code of the core exception it raises, or -1 if it finishes
// normally. Exceptions of other types pass through and fail the calling test.
std::int32_t CoreCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const ETabulonCoreException& e) {
    return e.ErrorCode();
  }
  return -1;
}

TEST(TBuiltInStyles, GetIdAndLevel) {
  struct Case {
    std::u16string name;
    std::int32_t id;
    std::int32_t level;
  };
  // Lookup ignores case and surrounding spaces. Outline names count from 1 but the level returned
  // counts from 0, so "rowlevel_3" gives id 1 and level 2. A level of 0, 10 or none at all makes
  // the name unknown, which gives id -1.
  const Case cases[] = {
      {u"", 0, 0},
      {u"Normal", 0, 0},
      {u" heading 1 ", 16, 0},
      {u"GOOD", 26, 0},
      {u"20% - accent3", 38, 0},
      {u"Explanatory Text", 53, 0},
      {u"rowlevel_3", 1, 2},
      {u"ColLevel_9", 2, 8},
      {u"RowLevel_0", -1, 0},
      {u"RowLevel_10", -1, 0},
      {u"RowLevel_", -1, 0},
      {u"INTERNAL__60", -1, 0},
      {u"My style", -1, 0},
  };
  for (const Case& c : cases) {
    // Starting from 99 shows that the call sets the level itself, including 0 for names it does
    // not recognise.
    std::int32_t level = 99;
    EXPECT_EQ(TBuiltInStyles::GetIdAndLevel(c.name, level), c.id)
        << std::string(c.name.begin(), c.name.end());
    EXPECT_EQ(level, c.level);
  }
}

TEST(TBuiltInStyles, NamesAndCategories) {
  EXPECT_EQ(TBuiltInStyles::GetName(1, 0), u"RowLevel_1");
  EXPECT_EQ(TBuiltInStyles::GetName(2, 6), u"ColLevel_7");
  // An id outside the catalogue still gets a printable name, but the table above shows that this
  // name is not resolved back to an id.
  EXPECT_EQ(TBuiltInStyles::GetName(60, 0), u"INTERNAL__60");
  EXPECT_EQ(TBuiltInStyles::GetName(40, 0), u"60% - Accent3");
  EXPECT_EQ(TBuiltInStyles::GetName(42, 0), u"20% - Accent4");
  EXPECT_EQ(TBuiltInStyles::GetCategory(26), 1);
  EXPECT_EQ(TBuiltInStyles::GetCategory(16), 3);
  EXPECT_EQ(TBuiltInStyles::GetCategory(60), 0);
  // Every catalogue name finds its own id again.
  for (std::int32_t id = 3; id < TBuiltInStyles::kCount; ++id) {
    std::int32_t level = 0;
    EXPECT_EQ(TBuiltInStyles::GetIdAndLevel(TBuiltInStyles::GetName(static_cast<std::uint8_t>(id), 0), level),
              id);
  }
}

TEST(TBuiltInStyles, DefaultStyles) {
  // An unknown id gives a null format, so callers can tell it from a built-in style that looks
  // like Normal.
  EXPECT_TRUE(TBuiltInStyles::GetDefaultStyle(-1, 0).IsNull());
  const TTbnFormat normal = TBuiltInStyles::GetDefaultStyle(0, 0);
  EXPECT_TRUE(normal.IsStyle);
  EXPECT_EQ(normal.Font.Name, u"Calibri");
  // Percent carries its number format like its siblings.
  EXPECT_EQ(TBuiltInStyles::GetDefaultStyle(5, 0).Format, u"0%");
  EXPECT_EQ(TBuiltInStyles::GetDefaultStyle(3, 0).Format,
            u"_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)");
  const TTbnFormat good = TBuiltInStyles::GetDefaultStyle(26, 0);
  EXPECT_EQ(good.Font.Color, TExcelColor::FromArgb(0x00, 0x61, 0x00, 0));
  EXPECT_EQ(good.FillPattern.Pattern, TTbnPatternStyle::Solid);
  EXPECT_EQ(good.FillPattern.FgColor, TExcelColor::FromArgb(0xC6, 0xEF, 0xCE, 0));
  const TTbnFormat link = TBuiltInStyles::GetDefaultStyle(8, 0);
  EXPECT_EQ(link.Font.Underline, TTbnUnderline::Single);
  // The link style differs from the normal one in more than its font: it is unlocked and aligned
  // to the top.
  EXPECT_FALSE(link.Locked);
  EXPECT_EQ(link.VAlignment, TVTbnAlignment::Top);
  const TTbnFormat heading = TBuiltInStyles::GetDefaultStyle(17, 0);
  EXPECT_EQ(heading.Font.Size20, 260);
  EXPECT_EQ(heading.Borders.Bottom.Style, TTbnBorderStyle::Thick);
  EXPECT_EQ(heading.Borders.Bottom.Color, TExcelColor::FromTheme(TThemeColor::Accent1, 0.499984740745262));
  const TTbnFormat accent = TBuiltInStyles::GetDefaultStyle(48, 0);  // "60% - Accent5"
  EXPECT_EQ(accent.FillPattern.FgColor, TExcelColor::FromTheme(TThemeColor::Accent5, 0.399975585192419));
  EXPECT_EQ(accent.Font.Color, TExcelColor::FromTheme(TThemeColor::Light1));
}

TEST(TStyleRecord, ReadsBuiltInAndNamedBodies) {
  // The first word is 0x8007: the high bit marks a built-in style and the rest is XF 7. Then come
  // id 2 and level 6, which together give the name "ColLevel_7".
  const std::vector<std::uint8_t> colLevel = {0x07, 0x80, 0x02, 0x06};
  const TStyleRecord a(colLevel, nullptr, nullptr);
  EXPECT_EQ(a.Get_Name(), u"ColLevel_7");
  EXPECT_EQ(a.XF, 7);
  EXPECT_EQ(a.Level, 6);
  // A level byte of 0xFF means that the style has no level and is read as -1.
  const std::vector<std::uint8_t> input = {0x10, 0x80, 20, 0xFF};
  const TStyleRecord b(input, nullptr, nullptr);
  EXPECT_EQ(b.Get_Name(), u"Input");
  EXPECT_EQ(b.Level, -1);
  EXPECT_EQ(b.BuiltInId, 20);
  // With the high bit clear, the word 0x0012 is XF 18 of a named style. A two-byte length, a flag
  // byte of 0 for one-byte characters and the text follow.
  const std::vector<std::uint8_t> named = {0x12, 0x00, 0x02, 0x00, 0x00, 'M', 'y'};
  const TStyleRecord c(named, nullptr, nullptr);
  EXPECT_EQ(c.Get_Name(), u"My");
  EXPECT_EQ(c.XF, 18);
  EXPECT_EQ(c.BuiltInId, -1);
}

TEST(TStyleRecordList, GoodIsWrittenAsANamedStyleWithItsStyleEx) {
  TStyleRecordList list;
  // The name is given in lower case, but the record takes the spelling, id and category from the
  // catalogue.
  list.SetStyle(u"good", 3);
  TStyleRecord* r = nullptr;
  ASSERT_TRUE(list.Find(u"GOOD", r));
  EXPECT_EQ(r->Get_Name(), u"Good");
  EXPECT_EQ(r->BuiltInId, 26);
  EXPECT_EQ(r->Category, 1);
  EXPECT_EQ(r->Level, -1);
  MemOle2 out;
  TSaveData save;
  // The position in this map is the XF index in memory and the value is the index to write, so the
  // style's XF 3 is written as 17, or 0x11.
  save.StyleXFMap = {0, 15, 16, 17};
  list.SaveToStream(out, save, 0);
  const std::vector<std::uint8_t> want = {
      // STYLE: XF 17, "Good" as a named style.
      0x93, 0x02, 0x09, 0x00, 0x11, 0x00, 0x04, 0x00, 0x00, 'G', 'o', 'o', 'd',
      // STYLEEX: built-in, category 1, id 26, no level, the name, empty properties.
      0x92, 0x08, 0x1E, 0x00, 0x92, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x01, 26, 0xFF, 0x04, 0x00, 'G',
      0, 'o', 0, 'o', 0, 'd', 0, 0, 0, 0, 0};
  EXPECT_EQ(out.GetBytes(), want);
  // TotalSize has to cover both records with their headers: 4 + 9 for the first and 4 + 30 for the
  // second, 47 bytes in total.
  EXPECT_EQ(r->TotalSize(), static_cast<std::int32_t>(want.size()));
}

TEST(TStyleRecordList, BuiltInFormsAndStyleXFLimit) {
  TStyleRecordList list;
  list.SetStyle(u"Normal", 0);
  list.SetStyle(u"RowLevel_2", 1);
  MemOle2 out;
  TSaveData save;
  save.StyleXFMap = {0, 3};
  list.SaveToStream(out, save, 0);
  // These two styles use the short built-in form and need no second record. "RowLevel_2" on XF 1
  // is written with XF 3 and the built-in bit as 0x8003, then id 1 and level 1.
  const std::vector<std::uint8_t> want = {0x93, 0x02, 0x04, 0x00, 0x00, 0x80, 0x00, 0xFF,
                                          0x93, 0x02, 0x04, 0x00, 0x03, 0x80, 0x01, 0x01};
  EXPECT_EQ(out.GetBytes(), want);
  // The limit applies to the index after mapping: XF 1 in memory is small, but its target of 4001
  // cannot be written.
  save.StyleXFMap = {0, 4001};
  MemOle2 out2;
  try {
    list.SaveToStream(out2, save, 0);
    ADD_FAILURE();
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 72);
  }
}

TEST(TStyleRecordList, OutlineStylesAddedAfterALoadAreNotWrittenUntilSet) {
  TStyleRecordList list;
  list.SetStyle(u"Normal", 0);
  list.SetStyle(u"RowLevel_1", 1);
  // There are 14 outline styles, seven for rows and seven for columns, and "RowLevel_1" exists
  // already, so 13 are added to the 2 present. Row and column styles alternate level by level,
  // which puts "RowLevel_3" on XF 5 and "ColLevel_7" on XF 14.
  list.AddBiff8Outlines();
  EXPECT_EQ(list.Get_Count(), 15);
  EXPECT_EQ(list.GetStyle(u"RowLevel_3"), 5);
  EXPECT_EQ(list.GetStyle(u"ColLevel_7"), 14);
  TStyleRecord* r = nullptr;
  ASSERT_TRUE(list.Find(u"RowLevel_3", r));
  EXPECT_TRUE(r->AutoAdded);
  // An automatically added style reports size 0 because it is left out of the output; the reported
  // size has to match what is written.
  EXPECT_EQ(r->TotalSize(), 0);
  // Setting the style explicitly clears the mark even though the XF stays at 5. It then takes 8
  // bytes, a header of 4 and a body of 4.
  list.SetStyle(u"rowlevel_3", 5);
  EXPECT_FALSE(r->AutoAdded);
  EXPECT_EQ(r->TotalSize(), 8);
}

TEST(TStyleRecordList, SetRenameAndDeleteByName) {
  TStyleRecordList list;
  list.SetStyle(u"Normal", 0);
  list.SetStyle(u"Mine", 2);
  // A name that differs in case updates the existing style: the XF changes to 3 and the first
  // spelling stays.
  list.SetStyle(u"MINE", 3);
  TStyleRecord* r = nullptr;
  ASSERT_TRUE(list.Find(u"mine", r));
  EXPECT_EQ(r->Get_Name(), u"Mine");
  EXPECT_EQ(r->XF, 3);
  EXPECT_EQ(list.GetStyleNameFromXF(0), u"Normal");
  EXPECT_EQ(list.GetStyleNameFromXF(3), u"Mine");
  // A lookup with an empty or overlong name just finds nothing, whereas SetStyle below rejects the
  // same names with errors 153 and 154.
  EXPECT_EQ(list.GetStyle(u""), -1);
  EXPECT_EQ(list.GetStyle(std::u16string(256, u'a')), -1);

  EXPECT_EQ(CoreCode([&] { list.SetStyle(u"", 1); }), 153);
  EXPECT_EQ(CoreCode([&] { list.SetStyle(std::u16string(256, u'a'), 1); }), 154);
  // Renaming fails with 156 if the new name is taken, ignoring case, with 155 if the old name is
  // missing, and with 157 if either name is built in.
  EXPECT_EQ(CoreCode([&] { list.RenameStyle(u"Mine", u"normal"); }), 156);
  EXPECT_EQ(CoreCode([&] { list.RenameStyle(u"Gone", u"Other"); }), 155);
  EXPECT_EQ(CoreCode([&] { list.RenameStyle(u"Mine", u"Good"); }), 157);
  EXPECT_EQ(CoreCode([&] { list.RenameStyle(u"Normal", u"Other"); }), 157);
  EXPECT_EQ(CoreCode([&] { list.GetStyle(5); }), 155);

  list.RenameStyle(u"Mine", u"Yours");
  // Finding the style under its new name, again ignoring case, shows that the rename also updated
  // the name lookup.
  list.SetStyle(u"yours", 4);
  EXPECT_EQ(list.GetStyle(u"Yours"), 4);
  TXFRecordList cellXFs;
  EXPECT_EQ(CoreCode([&] { list.DeleteStyle(u"Mine", cellXFs); }), 155);
  EXPECT_EQ(CoreCode([&] { list.DeleteStyle(u"Normal", cellXFs); }), 158);

  // This cell XF depends on style XF 4, the one "Yours" points to. Deleting the style has to move
  // it to parent 0, the XF of Normal, so that no cell format refers to a deleted style.
  auto derived = std::make_unique<TXFRecord>(kXFRecordId);
  derived->Parent = 4;
  cellXFs.Add(std::move(derived));
  list.DeleteStyle(u"Yours", cellXFs);
  EXPECT_FALSE(list.HasStyle(u"Yours"));
  EXPECT_EQ(cellXFs.Get_Item(0)->Parent, 0);
}

TEST(TStyleRecordList, StyleExMergesOnlyIntoTheSameSpelling) {
  TStyleRecordList list;
  list.SetStyle(u"Mine", 2);
  // After 12 header bytes come the flags 0x06 for hidden and customised, category 2, and 0xFF for
  // both id and level. The name follows with its length, and the remaining bytes 9, 9, 9 are kept
  // as properties.
  std::vector<std::uint8_t> body = {0x92, 0x08, 0,    0,   0, 0,   0, 0,   0, 0,   0, 0, 0x06, 0x02, 0xFF,
                                    0xFF, 0x04, 0x00, 'M', 0, 'i', 0, 'n', 0, 'e', 0, 9, 9,    9};
  list.AddStyleEx(TStyleExRecord(kStyleExRecordId, body));
  TStyleRecord* r = nullptr;
  ASSERT_TRUE(list.Find(u"Mine", r));
  EXPECT_TRUE(r->Hidden);
  EXPECT_TRUE(r->CustomBuiltIn);
  EXPECT_EQ(r->Category, 2);
  EXPECT_EQ(r->BuiltInId, -1);
  EXPECT_EQ(r->XFProps, (std::vector<std::uint8_t>{9, 9, 9}));
  EXPECT_TRUE(r->Get_NeedsStyleEx());

  // The second body has its flags cleared and spells the name "mine". Had it been merged, Hidden
  // would now be false, so the exact spelling is required here although Find ignores case.
  body[12] = 0;
  body[18] = 'm';
  list.AddStyleEx(TStyleExRecord(kStyleExRecordId, body));
  EXPECT_TRUE(r->Hidden);
}

TEST(TStyleRecord, CreateFromXlsxTakesTheCatalogueName) {
  // The built-in id 3 takes precedence over the name passed in, so "Whatever" becomes "Comma".
  const auto r = TStyleRecord::CreateFromXlsx(u"Whatever", 4, 3, -1, false, false);
  EXPECT_EQ(r->Get_Name(), u"Comma");
  EXPECT_EQ(r->Category, 5);
  const auto copy = r->MemberwiseClone();
  EXPECT_EQ(static_cast<TStyleRecord*>(copy.get())->Get_Name(), u"Comma");
}

}  // namespace
}  // namespace tabulon
