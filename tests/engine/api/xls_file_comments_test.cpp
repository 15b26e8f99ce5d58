// Setting a cell's note with its author and box through the workbook object, on the sheet drawing
// a new workbook has, and the note kept through binary and package saves.
#include <gtest/gtest.h>

#include "engine/api/xls_file.h"
#include "engine/model/notes.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "tests/engine/api/api_test_support.h"

using namespace tabulon;

namespace {

TCommentProperties BoxAt(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2) {
  TCommentProperties properties;
  properties.Anchor = TClientAnchor::Create(TTbnAnchorType::NoMoveNoSize, row1, 0, col1, 0, row2, 0, col2, 0);
  return properties;
}

const TNoteRecord* NoteAt(TXlsFile& xls, std::int32_t row, std::int32_t col) {
  return xls.Workbook().Sheets().Get_Item(0)->Notes.FindNote(row - 1, col - 1);
}

std::int32_t AnchorRow1(TXlsFile& xls, std::int32_t row, std::int32_t col) {
  const TCommentPropertiesPtr properties = xls.GetCommentProperties(row, col);
  return properties != nullptr && properties->Anchor.has_value() ? properties->Anchor->Row1 : -1;
}

struct TSetCommentCase {
  const char* Name;
  const char16_t* Text;
  bool WithBox;
  bool DeleteWhenEmpty;
  bool NoteLeft;
  const char16_t* Text2;
  const char16_t* Author;
  std::int32_t BoxRow;
};

// The cell C3 holds "old" by Ann in a box from row 2; each case sets it once more.
constexpr TSetCommentCase kSetCommentCases[] = {
    {"empty text deletes", u"", false, true, false, u"", u"", -1},
    {"empty text kept when asked", u"", false, false, true, u"", u"Ann", 2},
    {"text alone keeps author and box", u"new", false, true, true, u"new", u"Ann", 2},
    {"a box makes the note anew", u"new", true, true, true, u"new", u"Bob", 10},
};

TEST(XlsFileComments, SetCommentOnACellWithANote) {
  for (const TSetCommentCase& c : kSetCommentCases) {
    SCOPED_TRACE(c.Name);
    TXlsFile xls(true);
    xls.NewFile(1);
    const TCommentProperties first = BoxAt(2, 4, 6, 7);
    xls.SetComment(3, 3, TRichString(u"old"), u"Ann", &first);
    const TCommentProperties second = BoxAt(10, 4, 14, 7);
    xls.SetComment(3, 3, TRichString(c.Text), u"Bob", c.WithBox ? &second : nullptr, c.DeleteWhenEmpty);
    const TNoteRecord* note = NoteAt(xls, 3, 3);
    ASSERT_EQ(note != nullptr, c.NoteLeft);
    EXPECT_EQ(xls.GetComment(3, 3).Value(), c.Text2);
    if (note == nullptr) {
      EXPECT_EQ(xls.GetCommentProperties(3, 3), nullptr);
      continue;
    }
    EXPECT_EQ(note->Author, c.Author);
    EXPECT_EQ(AnchorRow1(xls, 3, 3), c.BoxRow);
    EXPECT_EQ(xls.Get_ObjectCount(), 1);
  }
}

TEST(XlsFileComments, ANewNoteWithoutABoxGetsTheStandardOneAndItsAuthor) {
  TXlsFile xls(true);
  xls.NewFile(1);
  xls.SetComment(5, 2, TRichString(), u"Ann", nullptr);
  EXPECT_EQ(NoteAt(xls, 5, 2), nullptr);
  xls.SetComment(5, 2, TRichString(u"plain"), u"Ann", nullptr);
  ASSERT_NE(NoteAt(xls, 5, 2), nullptr);
  EXPECT_EQ(NoteAt(xls, 5, 2)->Author, u"Ann");
  const TCommentPropertiesPtr properties = xls.GetCommentProperties(5, 2);
  ASSERT_NE(properties, nullptr);
  EXPECT_TRUE(properties->Hidden);
  ASSERT_TRUE(properties->Anchor.has_value());
  // The standard box stands right of the cell, from the row above.
  EXPECT_EQ(properties->Anchor->Row1, 4);
  EXPECT_GT(properties->Anchor->Col1, 2);
}

TEST(XlsFileComments, PropertiesReplaceTheBoxAndKeepTheText) {
  TXlsFile xls(true);
  xls.NewFile(1);
  const TCommentProperties first = BoxAt(2, 4, 6, 7);
  xls.SetComment(3, 3, TRichString(u"kept"), u"Ann", &first);
  xls.SetComment(3, 8, TRichString(u"other"), u"Ann", &first);

  TCommentProperties shown = BoxAt(20, 4, 24, 7);
  shown.Hidden = false;
  xls.SetCommentProperties(3, 3, shown);
  EXPECT_EQ(xls.GetComment(3, 3).Value(), u"kept");
  EXPECT_EQ(AnchorRow1(xls, 3, 3), 20);
  EXPECT_FALSE(xls.GetCommentProperties(3, 3)->Hidden);

  xls.SetCommentPropertiesRow(3, 2, BoxAt(30, 9, 33, 11));
  EXPECT_EQ(xls.GetComment(3, 8).Value(), u"other");
  EXPECT_EQ(xls.GetCommentPropertiesRow(3, 2)->Anchor->Row1, 30);
  EXPECT_EQ(AnchorRow1(xls, 3, 8), 30);
  EXPECT_EQ(xls.Get_ObjectCount(), 2);

  EXPECT_EQ(xls.GetCommentProperties(4, 3), nullptr);
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.GetCommentPropertiesRow(3, 3); }), 5);
  // A row without notes has no place to name at all.
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.GetCommentPropertiesRow(4, 1); }), 6);
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.SetComment(0, 1, TRichString(u"x"), u"", nullptr); }), 3);
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.GetCommentProperties(1, 0); }), 4);
}

TEST(XlsFileComments, ANoteSetHereIsReadBackFromBothFormats) {
  for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    SCOPED_TRACE(static_cast<int>(format));
    TXlsFile xls(true);
    xls.NewFile(1);
    const TCommentProperties box = BoxAt(2, 4, 6, 7);
    xls.SetComment(3, 3, TRichString(u"Check the total"), u"Ann", &box);
    xls.SetComment(3, 3, TRichString(u"Checked"), u"Bob", nullptr);
    const apitest::Bytes saved = apitest::SaveToBytes(xls, format);
    TXlsFile again(true);
    auto in = apitest::MemoryStream(saved);
    again.Open(*in);
    EXPECT_EQ(again.GetComment(3, 3).Value(), u"Checked");
    ASSERT_NE(NoteAt(again, 3, 3), nullptr);
    EXPECT_EQ(NoteAt(again, 3, 3)->Author, u"Ann");
    EXPECT_EQ(AnchorRow1(again, 3, 3), 2);
  }
}

}  // namespace
