// Find, replace and sort on the workbook object itself: rich-text runs survive a partial replace,
// texts become formulas, and sorted rows carry their formulas with adjusted references.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/api/range_sort.h"
#include "engine/api/xls_file.h"
#include "engine/core/cell_range.h"
#include "engine/core/hyperlink.h"
#include "engine/core/object_records.h"
#include "engine/core/replace_action.h"
#include "engine/core/rich_string.h"
#include "engine/package/zip.h"
#include "engine/styles/tbn_format.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/xls_file_test_support.h"

namespace tabulon {
namespace {

// Replaces text or sorts ranges in small workbooks built in memory, then compares cells, merged
// blocks or whole saved packages with what is expected. The sort tests fill cells with values that
// tell where they came from, or with keys of a known order, so the result can be worked out by
// hand. One test sorts the same sheet through TXlsFile and through a subclass that declines to
// move lines together, and any difference between the two saved packages fails it.
std::string U8(const std::u16string& s) { return rtl::Utf16ToUtf8(s); }

class XlsFileFindSort : public ::testing::Test {
 protected:
  rtl::FormatSettingsScope culture_{rtl::TFormatSettings::Invariant()};
};

TEST_F(XlsFileFindSort, APartialReplaceKeepsTheRunsOfTheText) {
  TXlsFile xls(true);
  xls.NewFile(1);
  TTbnFont bold = xls.GetFont(0);
  bold.Style = static_cast<std::uint16_t>(bold.Style | 1);
  // The text has a single run that begins at 1. The replacement is as long as the text it
  // replaces, so "abc" becomes "axc" while the run count has to stay 1.
  const TRTFRun runs[] = {TRTFRun::Create(1, bold)};
  xls.SetCellValue(1, 1, TRichString(u"abc", runs), -1);
  EXPECT_EQ(
      xls.Replace(TCellValue(u"b"), TCellValue(u"x"), TXlsCellRange::Null(), false, false, false, nullptr),
      1);
  const TCellValue v = xls.GetCellValue(1, 1);
  EXPECT_EQ(U8(v.AsPlainString()), "axc");
  EXPECT_EQ(v.Text.Get_RTFRunCount(), 1);
  // The cell holds "axc" in lower case, so the upper-case text is found only if this search
  // ignores case.
  EXPECT_EQ(xls.Find(TCellValue(u"AXC"), TXlsCellRange::Null(), TCellAddress(), false, true, false, true).Col,
            1);
}

TEST_F(XlsFileFindSort, AReplacementStartingWithEqualsBecomesAFormula) {
  TXlsFile xls(true);
  xls.NewFile(1);
  xls.SetCellValue(1, 1, TCellValue(u"total"), -1);
  // A replacement that begins with "=" is entered as a formula, so the cell changes its type and
  // Text then holds the formula.
  xls.Replace(TCellValue(u"total"), TCellValue(u"=1+1"), TXlsCellRange::Null(), false, false, true, nullptr);
  const TCellValue v = xls.GetCellValue(1, 1);
  ASSERT_TRUE(v.IsFormula());
  EXPECT_EQ(U8(v.Text.Value()), "=1+1");
}

// Column A holds 3, 1, 2 and column B doubles the cell to its left. The ascending sort brings row
// 2 to row 1, row 3 to row 2 and row 1 to row 3, and each formula has to follow: the =A2*2 that
// moves to row 1 must read =A1*2.
TEST_F(XlsFileFindSort, SortedRowsCarryTheirFormulas) {
  TXlsFile xls(true);
  xls.NewFile(1);
  const double values[] = {3, 1, 2};
  for (std::int32_t row = 1; row <= 3; ++row) {
    xls.SetCellValue(row, 1, TCellValue(values[row - 1]), -1);
    const std::u16string formula = u"=A" + rtl::IntToStr(row) + u"*2";
    xls.SetCellValue(row, 2, TCellValue(TFormula::Create(formula)), -1);
  }
  xls.SetCellValue(5, 1, TCellValue(TFormula::Create(u"=A1")), -1);
  const std::int32_t keys[] = {1};
  xls.Sort(TXlsCellRange::Create(1, 1, 3, 2), true, keys, {}, nullptr, 1);
  xls.Recalc();
  for (std::int32_t row = 1; row <= 3; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(xls.GetCellValue(row, 1).NumberValue, row);
    EXPECT_EQ(U8(xls.GetCellValue(row, 2).Text.Value()), "=A" + std::to_string(row) + "*2");
    EXPECT_EQ(xls.RecalcCell(1, row, 2, true).NumberValue, 2.0 * row);
  }
  // The cell below went down for the scratch row and came back when it closed.
  EXPECT_TRUE(xls.GetCellValue(5, 1).IsFormula());
  EXPECT_TRUE(xls.GetCellValue(6, 1).IsEmpty());
}

// The scratch line a sort opens and closes leaves no empty row or column behind.
TEST_F(XlsFileFindSort, ASortLeavesTheSheetAsLongAndWideAsItWas) {
  // With byRows false the same data lies on its side: keys in row 1, their companions 10, 20, 30
  // in row 2, and the sort moves columns.
  for (const bool byRows : {true, false}) {
    SCOPED_TRACE(byRows);
    TXlsFile xls(true);
    xls.NewFile(1);
    const double values[] = {3, 1, 2};
    for (std::int32_t i = 1; i <= 3; ++i) {
      xls.SetCellValue(byRows ? i : 1, byRows ? 1 : i, TCellValue(values[i - 1]), -1);
      xls.SetCellValue(byRows ? i : 2, byRows ? 2 : i, TCellValue(10.0 * i), -1);
    }
    const std::int32_t keys[] = {1};
    xls.Sort(TXlsCellRange::Create(1, 1, byRows ? 3 : 2, byRows ? 2 : 3), byRows, keys, {}, nullptr, 1);
    // The smallest key, 1, was second, so its companion 20 has to come first.
    EXPECT_EQ(xls.GetCellValue(byRows ? 1 : 2, byRows ? 2 : 1).NumberValue, 20.0);
    EXPECT_EQ(xls.Get_RowCount(), byRows ? 3 : 2);
    EXPECT_EQ(xls.Get_ColCount(), byRows ? 2 : 3);
  }
}

// Gives "top,left:bottom,right " for each block in the workbook's own order, so one string
// comparison covers number, place and order. Block numbers start at 1.
std::string MergedBlocks(TXlsFile& xls) {
  std::string out;
  for (std::int32_t i = 1; i <= xls.Get_CellMergedListCount(); ++i) {
    const TXlsCellRange m = xls.CellMergedList(i);
    out += std::to_string(m.Top) + "," + std::to_string(m.Left) + ":" + std::to_string(m.Bottom) + "," +
           std::to_string(m.Right) + " ";
  }
  return out;
}

// The merged block lies outside the sorted range. In the first four cases it is partly in line
// with the cells that the scratch line shifts, so moving only those cells would tear the block
// apart.
TEST_F(XlsFileFindSort, ASortKeepsMergedBlocksBesideItsRangeWhole) {
  struct TCase {
    const char* Name;
    bool ByRows;
    TXlsCellRange Range;  // 1-based; sorted descending by its first line across the sort
    TXlsCellRange Merged;
  };
  const TCase cases[] = {
      {"rows, a block across the band below", true, TXlsCellRange::Create(9, 5, 13, 5),
       TXlsCellRange::Create(15, 3, 15, 7)},
      {"rows, a block across the band's left edge far below", true, TXlsCellRange::Create(9, 5, 13, 6),
       TXlsCellRange::Create(19, 4, 20, 5)},
      {"columns, a block across the band to the right", false, TXlsCellRange::Create(11, 3, 11, 7),
       TXlsCellRange::Create(10, 8, 12, 8)},
      {"columns, a block across the band's lower edge far right", false, TXlsCellRange::Create(11, 3, 12, 7),
       TXlsCellRange::Create(12, 10, 14, 11)},
      // Controls: blocks the scratch line never reaches.
      {"rows, a block above", true, TXlsCellRange::Create(9, 5, 13, 5), TXlsCellRange::Create(3, 3, 3, 7)},
      {"columns, a block to the left", false, TXlsCellRange::Create(11, 3, 11, 7),
       TXlsCellRange::Create(10, 1, 12, 1)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TXlsFile xls(true);
    xls.NewFile(1);
    // The values rise down and across, so a descending sort exactly reverses the lines of the
    // range, and a value tells its origin: 1305 comes from row 13, column 5.
    for (std::int32_t row = 1; row <= 20; ++row)
      for (std::int32_t col = 1; col <= 12; ++col)
        xls.SetCellValue(row, col, TCellValue(100.0 * row + col), -1);
    xls.MergeCells(c.Merged.Top, c.Merged.Left, c.Merged.Bottom, c.Merged.Right);
    const std::string merged = MergedBlocks(xls);
    const std::int32_t keys[] = {c.ByRows ? c.Range.Left : c.Range.Top};
    const TSortOrder orders[] = {TSortOrder::Descending};
    xls.Sort(c.Range, c.ByRows, keys, orders, nullptr, 1);
    // Gives the value a cell must hold after the sort. Inside the range the line is mirrored: for
    // rows 9 to 13, row 9 takes 9 + 13 - 9 = 13, so cell 9,5 must hold 1305. Outside it, nothing
    // may change.
    const auto expected = [&](std::int32_t row, std::int32_t col) {
      const bool inside =
          row >= c.Range.Top && row <= c.Range.Bottom && col >= c.Range.Left && col <= c.Range.Right;
      if (inside && c.ByRows) row = c.Range.Top + c.Range.Bottom - row;
      if (inside && !c.ByRows) col = c.Range.Left + c.Range.Right - col;
      return 100.0 * row + col;
    };
    for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
      SCOPED_TRACE(format == TFileFormats::Xls ? "xls" : "xlsx");
      std::unique_ptr<TXlsFile> back = apitest::SavedAndReopened(xls, format);
      for (TXlsFile* book : {&xls, back.get()}) {
        EXPECT_EQ(MergedBlocks(*book), merged);
        std::string wrong;
        for (std::int32_t row = 1; row <= 21; ++row)
          for (std::int32_t col = 1; col <= 13; ++col) {
            const TCellValue v = book->GetCellValue(row, col);
            // One row and one column past the data are checked too, where -1 marks a cell that
            // must be empty; a line pushed out by the sort would show there.
            const double want = row <= 20 && col <= 12 ? expected(row, col) : -1;
            if ((want < 0 && !v.IsEmpty()) || (want >= 0 && v.NumberValue != want))
              wrong += std::to_string(row) + "," + std::to_string(col) + " ";
          }
        EXPECT_EQ(wrong, "");
      }
    }
  }
}

// The sort as it moves its lines one MoveRange at a time, to hold the moves made at once against.
class TOneMoveAtATime : public TXlsFile {
 public:
  TOneMoveAtATime() : TXlsFile(true) {}
  // Reports that no line was moved and declines, so the sort has the whole job left to do one line
  // at a time.
  bool MoveLines(const TXlsCellRange&, bool, std::span<const TLineMove>, bool, std::int32_t& done) override {
    done = 0;
    return false;
  }
};

// Every part of the package as text, but the document properties with their dates.
std::string PackageText(TXlsFile& xls) {
  rtl::TMemoryStream saved;
  xls.Save(saved, TFileFormats::Xlsx);
  saved.SetPosition(0);
  TZippyReader zip;
  zip.Open(saved, false);
  std::string out;
  for (std::int32_t i = 0; i < zip.Files().Count(); ++i) {
    const TZipFileInfo& entry = zip.Files().Item(i);
    if (entry.Name.starts_with(u"docProps/")) continue;
    std::unique_ptr<rtl::TStream> part = zip.GetFile(entry);
    std::string text(static_cast<std::size_t>(part->Size()), '\0');
    if (!text.empty()) part->Read(text.data(), static_cast<std::int32_t>(text.size()));
    out += "== " + U8(entry.Name) + "\n" + text + "\n";
  }
  return out;
}

// Rows 1-8 (columns with byRows false) of A:C to sort by A (row 1), with what travels with the
// cells: formats, formulas on their own line, into other lines of the range and out of it, a
// merged pair, a note, a validation and a link; and cells outside that refer into the range.
void FillSortSheet(TXlsFile& xls, bool byRows) {
  xls.NewFile(1);
  // Positions are given as line and across; put and at swap them when columns are sorted, so one
  // description of the sheet serves both directions.
  const auto put = [&](std::int32_t line, std::int32_t across, const TCellValue& v, std::int32_t XF = -1) {
    xls.SetCellValue(byRows ? line : across, byRows ? across : line, v, XF);
  };
  // The address of the cell at line and across, with "$" before both parts when fixed.
  const auto at = [&](std::int32_t line, std::int32_t across, bool fixed = false) {
    const std::int32_t row = byRows ? line : across;
    const std::int32_t col = byRows ? across : line;
    const std::u16string d = fixed ? u"$" : u"";
    return d + std::u16string(1, static_cast<char16_t>(u'A' + col - 1)) + d + rtl::IntToStr(row);
  };
  TTbnFormat money = xls.GetFormat(0);
  money.Format = u"0.00";
  const std::int32_t moneyXF = xls.AddFormat(money);
  const double keys[] = {5, 2, 8, 2, 7, 1, 4, 3};
  for (std::int32_t line = 1; line <= 8; ++line) {
    put(line, 1, TCellValue(keys[line - 1]));
    put(line, 2, TCellValue(10.0 * line), line % 2 == 0 ? moneyXF : -1);
    std::u16string formula;
    switch (line % 4) {
      case 0:
        formula = u"=" + at(line, 1) + u"*2";
        break;
      case 1:
        formula = u"=" + at(line, 1, true) + u"+" + at(line % 8 + 1, 2);
        break;
      case 2:
        formula = u"=SUM(" + at(1, 1) + u":" + at(8, 1) + u")+" + at(9, 1);
        break;
      default:
        formula = u"=" + at(2, 5) + u"&" + at(line, 2);
        break;
    }
    put(line, 3, TCellValue(TFormula::Create(formula)));
  }
  put(9, 1, TCellValue(100.0));
  put(2, 5, TCellValue(u"out"));
  put(3, 4, TCellValue(u"beside"));
  put(10, 1, TCellValue(TFormula::Create(u"=" + at(3, 1) + u"+" + at(6, 3, true))));
  put(10, 2, TCellValue(TFormula::Create(u"=SUM(" + at(2, 2) + u":" + at(7, 2) + u")")));
  if (byRows) {
    xls.MergeCells(4, 2, 4, 3);
  } else {
    xls.MergeCells(2, 4, 3, 4);
  }
  xls.SetComment(byRows ? 5 : 1, byRows ? 1 : 5, TRichString(u"note"), u"me", nullptr);
  TDataValidationInfo positive;
  positive.ValidationType = TDataValidationDataType::Custom;
  positive.FirstFormula = u"=" + at(6, 2) + u">0";
  const std::int32_t validated = 6;
  xls.AddDataValidation(byRows ? TXlsCellRange::Create(validated, 2, validated, 2)
                               : TXlsCellRange::Create(2, validated, 2, validated),
                        positive);
  xls.AddHyperLink(byRows ? TXlsCellRange::Create(7, 1, 7, 1) : TXlsCellRange::Create(1, 7, 1, 7),
                   THyperLink::Create(THyperLinkType::Url, u"http://example.com/", u"", u"", u""));
}

// Fills two equal sheets, sorts one as usual and one through TOneMoveAtATime, and requires the
// same package text from both.
TEST_F(XlsFileFindSort, LinesMovedAtOnceEndAsMovedOneByOne) {
  struct Case {
    bool byRows;
    TSortOrder order;
    std::int32_t last;
  };
  for (const Case c : {Case{true, TSortOrder::Ascending, 1}, Case{true, TSortOrder::Descending, 1},
                       Case{false, TSortOrder::Ascending, 1}, Case{true, TSortOrder::Ascending, 0},
                       Case{false, TSortOrder::Descending, 0}}) {
    SCOPED_TRACE(std::to_string(c.byRows) + " " + std::to_string(static_cast<int>(c.order)) + " " +
                 std::to_string(c.last));
    TXlsFile atOnce(true);
    TOneMoveAtATime oneByOne;
    const std::int32_t keys[] = {1};
    const TSortOrder orders[] = {c.order};
    const TXlsCellRange range =
        c.byRows ? TXlsCellRange::Create(1, 1, 8, 3) : TXlsCellRange::Create(1, 1, 3, 8);
    for (TXlsFile* xls : {static_cast<TXlsFile*>(&atOnce), static_cast<TXlsFile*>(&oneByOne)}) {
      FillSortSheet(*xls, c.byRows);
      xls->Sort(range, c.byRows, keys, orders, nullptr, c.last);
    }
    const std::int32_t firstLine = c.order == TSortOrder::Ascending ? 6 : 3;
    EXPECT_EQ(atOnce.GetCellValue(c.byRows ? 1 : 1, c.byRows ? 1 : 1).NumberValue,
              c.order == TSortOrder::Ascending ? 1.0 : 8.0);
    EXPECT_EQ(atOnce.GetCellValue(c.byRows ? 1 : 2, c.byRows ? 2 : 1).NumberValue, 10.0 * firstLine);
    EXPECT_EQ(PackageText(atOnce), PackageText(oneByOne));
  }
}

}  // namespace
}  // namespace tabulon
