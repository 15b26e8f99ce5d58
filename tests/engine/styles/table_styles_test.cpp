// Custom table styles: the public style, its stored form and the conversions through the DXF list,
// the list of stored styles with its name rules, and element reading rules.
#include "engine/styles/table_styles.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/core/tabulon_exception.h"
#include "engine/styles/dxf_records.h"
#include "platform/rtl/exceptions.h"

namespace tabulon {
namespace {

// Gives the code of the core exception raised by the action, or -1 if there is none, so one line
// can check both that a call fails and why.
std::int32_t TableStyleCoreCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const ETabulonCoreException& e) {
    return e.ErrorCode();
  }
  return -1;
}

// Builds a style whose single section, number 1, asks for bold italic red text. Each call makes a
// new object, so tests can change or compare the results independently.
TCustomTableStylePtr HeaderStyle(const std::u16string& name) {
  TCustomTableStylePtr s = TCustomTableStyle_Create();
  s->Set_Name(name);
  s->Set_CanBeUsedAsTable(true);
  // The section must be created before its format is touched, because Get_Item returns null for a
  // section that does not exist.
  s->CreateSection(1);
  TTableFormat& f = *s->Get_Item(1)->Format;
  // The apply flags say which font properties the section sets; the values below count through
  // them, and the other font properties remain unset.
  f.ApplyFont.BoldAndItalic = true;
  f.ApplyFont.Color = true;
  f.Font.Style = TTbnFontStyles::Bold | TTbnFontStyles::Italic;
  f.Font.Color = TExcelColor::FromArgb(0xFF, 0, 0, 0);
  return s;
}

TEST(CustomTableStyle, SectionsAndTheirRange) {
  TCustomTableStylePtr s = TCustomTableStyle_Create();
  EXPECT_EQ(s->Get_SectionCount(), 28);
  for (int i = 0; i < 28; ++i) EXPECT_EQ(s->Get_Item(i), nullptr);
  try {
    // Sections run from 0 to 27, so 28 is the first invalid number. Creating, reading and deleting
    // share this check and report code 5.
    s->CreateSection(28);
    FAIL();
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 5);
    EXPECT_NE(e.Message().find(u"\"section\": 28 is not on the range 0 - 27"), std::u16string::npos);
  }
  EXPECT_EQ(TableStyleCoreCode([&] { s->Get_Item(-1); }), 5);
  EXPECT_EQ(TableStyleCoreCode([&] { s->DeleteSection(28); }), 5);
  s->CreateSection(27);
  EXPECT_NE(s->Get_Item(27), nullptr);
  // Deleting returns the slot to null, the same state as in a new style.
  s->DeleteSection(27);
  EXPECT_EQ(s->Get_Item(27), nullptr);
}

TEST(CustomTableStyle, EqualityIgnoresNameCase) {
  TCustomTableStylePtr a = HeaderStyle(u"Blue Table");
  TCustomTableStylePtr b = HeaderStyle(u"bLUE tABLE");
  EXPECT_TRUE(a->Equals(b.get()));
  // Names that differ in case alone are equal, so the hash has to ignore case too, or equal styles
  // would land in different buckets.
  EXPECT_EQ(a->GetHashCode(), b->GetHashCode());
  b->Get_Item(1)->StripeSize = 2;
  EXPECT_FALSE(a->Equals(b.get()));
  TCustomTableStylePtr c = a->Clone();
  EXPECT_TRUE(c->Equals(a.get()));
  // The clone is equal by value but has its own section objects, so editing one style does not
  // reach the other.
  EXPECT_NE(c->Get_Item(1), a->Get_Item(1));
}

TEST(TableStyles, HeaderRowBecomesOneElementWithOneDXF) {
  TDXFRecordList dxfs;
  TXlsxTableStyleRecordList list;
  // Saving a style writes to two places: the record goes into the list and the section's format
  // into the shared DXF list.
  list.SetTableStyle(*HeaderStyle(u"Mine"), dxfs);
  ASSERT_EQ(list.Get_Count(), 1);
  const TXlsxTableStyleRecord* r = list.Get_Item(0);
  EXPECT_EQ(r->ElementCount, 1);
  ASSERT_NE(r->Element(1), nullptr);
  EXPECT_EQ(r->Element(1)->ElementType, 1);
  ASSERT_EQ(dxfs.Get_Count(), 1);
  // The element stores an index into the DXF list, so the record can be interpreted only together
  // with the list it was stored with.
  const TDXFRecord* d = dxfs.Get_Item(r->Element(1)->DxfId);
  EXPECT_TRUE(d->ApplyFont.Color);
  // The single bold-and-italic flag of the public format becomes a mask with both style bits in
  // the stored form, and reading it back has to reverse this.
  EXPECT_EQ(d->ApplyFont.Style, TTbnFontStyles::Bold | TTbnFontStyles::Italic);
  EXPECT_FALSE(d->ApplyFont.Name || d->ApplyFont.Size20 || d->ApplyFont.Underline);
  EXPECT_EQ(d->Font.Name, u".");

  TCustomTableStylePtr back = list.GetTableStyle(u"MINE", dxfs);
  ASSERT_NE(back, nullptr);
  const TTableFormat& f = *back->Get_Item(1)->Format;
  EXPECT_TRUE(f.ApplyFont.BoldAndItalic && f.ApplyFont.Color);
  EXPECT_FALSE(f.ApplyFont.StrikeOut || f.ApplyFont.Underline);
  EXPECT_EQ(f.Font.Color, TExcelColor::FromArgb(0xFF, 0, 0, 0));
  // The round trip must give back an equal style, with no sections appearing beyond number 1.
  EXPECT_TRUE(back->Equals(HeaderStyle(u"Mine").get()));
  for (int i = 0; i < 28; ++i) {
    if (i != 1) {
      EXPECT_EQ(back->Get_Item(i), nullptr);
    }
  }

  // Setting it again finds every format in the list.
  list.SetTableStyle(*HeaderStyle(u"Mine"), dxfs);
  // The identical format is reused rather than appended, so repeated setting does not make the DXF
  // list grow.
  EXPECT_EQ(dxfs.Get_Count(), 1);
  EXPECT_EQ(list.Get_Count(), 1);
  EXPECT_EQ(list.GetTableStyle(u"other", dxfs), nullptr);
}

TEST(TableStyles, InnerVerticalBorderOnly) {
  TDXFRecordList dxfs;
  TCustomTableStylePtr s = TCustomTableStyle_Create();
  s->Set_Name(u"Lines");
  s->CreateSection(0);
  TTableFormat& f = *s->Get_Item(0)->Format;
  // Setting one inner border and no outer one separates the two places where the stored form keeps
  // borders.
  f.ApplyBorders.Vertical = true;
  f.Borders.Vertical = TTbnOneBorder::Create(TTbnBorderStyle::Thin, TExcelColor::FromIndex(2));
  TXlsxTableStyleRecordList list;
  list.SetTableStyle(*s, dxfs);
  const TDXFRecord* d = dxfs.Get_Item(list.Get_Item(0)->Element(0)->DxfId);
  ASSERT_NE(d->OutsideBorders, nullptr);
  EXPECT_TRUE(d->OutsideBorders->HasVertical);
  EXPECT_FALSE(d->OutsideBorders->HasHorizontal);
  // The ordinary border flags are present but empty, because the vertical line is held in
  // OutsideBorders instead.
  EXPECT_TRUE(d->ApplyBorders.HasValue() && d->ApplyBorders.Get_IsEmpty());
  TCustomTableStylePtr back = list.GetTableStyle(0, dxfs);
  EXPECT_TRUE(back->Equals(s.get()));
}

TEST(TableStyles, NamesReplaceRenameAndRemove) {
  TDXFRecordList dxfs;
  TXlsxTableStyleRecordList list;
  list.DefaultTableStyle = u"TableStyleMedium9";
  list.SetTableStyle(*HeaderStyle(u"style"), dxfs);
  list.SetTableStyle(*HeaderStyle(u"Other"), dxfs);
  // This differs from the first name in case alone, so it replaces that style at index 0, and the
  // new spelling is kept.
  list.SetTableStyle(*HeaderStyle(u"STYLE"), dxfs);
  ASSERT_EQ(list.Get_Count(), 2);
  EXPECT_EQ(list.Get_Item(0)->Name, u"STYLE");

  // Changing just the case of a name counts as a clash with an existing style and gives 200. A
  // missing style gives 199, an empty new name 198 and one of 256 characters 154.
  EXPECT_EQ(TableStyleCoreCode([&] { list.Rename(u"style", u"Style"); }), 200);
  EXPECT_EQ(TableStyleCoreCode([&] { list.Rename(u"missing", u"New"); }), 199);
  EXPECT_EQ(TableStyleCoreCode([&] { list.Rename(u"style", u""); }), 198);
  EXPECT_EQ(TableStyleCoreCode([&] { list.Rename(u"style", std::u16string(256, u'a')); }), 154);
  EXPECT_EQ(TableStyleCoreCode([&] { list.SetTableStyle(*HeaderStyle(u""), dxfs); }), 198);
  EXPECT_EQ(TableStyleCoreCode([&] { list.Remove(u"missing"); }), 199);
  // None of the rejected calls may have added or removed a style.
  EXPECT_EQ(list.Get_Count(), 2);

  list.Rename(u"style", u"Renamed");
  EXPECT_FALSE(list.ContainsName(u"style"));
  EXPECT_TRUE(list.ContainsName(u"renamed"));
  EXPECT_EQ(list.Get_Item(0)->Name, u"Renamed");
  // Renaming keeps the style's position and its elements; the name and its lookup are what change.
  EXPECT_EQ(list.Get_Item(0)->ElementCount, 1);

  list.Remove(u"RENAMED");
  ASSERT_EQ(list.Get_Count(), 1);
  EXPECT_EQ(list.Get_Item(0)->Name, u"Other");
  EXPECT_THROW(list.RemoveAt(1), rtl::Exception);
  list.Clear();
  EXPECT_EQ(list.Get_Count(), 0);
  EXPECT_FALSE(list.ContainsName(u"Other"));
  // Clear empties the list but leaves the default style name, which is a setting of its own and
  // here names a style that was not in the list.
  EXPECT_EQ(list.DefaultTableStyle, u"TableStyleMedium9");
}

TEST(TableStyles, ElementsAsRead) {
  TXlsxTableStyleRecord r(u"Read", true, true);
  // The arguments are the element type, the stripe size and the index of the differential format.
  r.AddElement(0, 1, 4);
  r.AddElement(0, 1, 5);   // a second wholeTable: the first wins
  r.AddElement(3, 1, -1);  // no differential format
  r.AddElement(28, 1, 0);  // unknown type
  EXPECT_EQ(r.ElementCount, 1);
  EXPECT_EQ(r.Element(0)->DxfId, 4);
  EXPECT_EQ(r.Element(3), nullptr);
  // Adding the unknown type 28 above was ignored without an error, but asking for it throws, since
  // the slots run from 0 to 27.
  EXPECT_THROW(r.Element(28), rtl::Exception);
  EXPECT_EQ(r.AllElements(), 28);
  EXPECT_EQ(TableStyleElementName(1), u"headerRow");
  EXPECT_EQ(TableStyleElementType(u"pageFieldValues"), 27);
  // Element names are matched with their exact case, unlike style names, and an unknown one gives
  // -1.
  EXPECT_EQ(TableStyleElementType(u"HeaderRow"), -1);
}

}  // namespace
}  // namespace tabulon
