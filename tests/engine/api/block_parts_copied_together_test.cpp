// A block holding one of every part (a value, formulas, a table, a merged range, a note, a link, a
// conditional format, a validation and a picture) copied in every insert mode: every part's copy
// stands at the copied cells' offset from its source, whole lines placed at the destination's column
// (row) included, and the block itself stands where the insertion put it. The same in both saves
// read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/condfmt/cf_public.h"
#include "engine/core/cell_address.h"
#include "engine/core/hyperlink.h"
#include "engine/core/image_properties.h"
#include "engine/core/table_definition.h"
#include "engine/graphics/image_utils.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/cell_edits.h"
#include "tests/engine/api/xls_file_test_support.h"

namespace tabulon {
namespace {

using Cell = std::pair<int, int>;

// The block B2:E4 (1-based). Its table B2:C4 (Item, Qty: a 5, b 7), D2 a value with a link, D3 a
// formula reading C3, D4 one naming the table's column, E2 a note, E3:E4 merged; C3:C4 a format
// (bold above 6) and a validation (whole numbers 1 to 9); a picture over D3:E4.
constexpr int kTop = 2;
constexpr int kLeft = 2;
constexpr int kHeight = 3;
constexpr int kWidth = 4;
const TXlsCellRange kBlock = TXlsCellRange::Create(kTop, kLeft, kTop + kHeight - 1, kLeft + kWidth - 1);
constexpr char16_t kUrl[] = u"https://example.com/";

std::string Name(int row, int col) { return apitest::CellName({row, col}); }
std::string Name(Cell at, int down, int right) { return Name(at.first + down, at.second + right); }

const apitest::Bytes& Picture() {
  static const apitest::Bytes bytes =
      apitest::ReadFile(std::filesystem::path(MORVANE_FIXTURES) / "pictures" / "picture.png");
  return bytes;
}

// The block on the active sheet, its table named table.
void FillBlock(TXlsFile& xls, const std::u16string& table) {
  const auto text = [&](int row, int col, const char16_t* value) {
    xls.SetCellValue(row, col, TCellValue(std::u16string(value)), -1);
  };
  text(2, 2, u"Item");
  text(2, 3, u"Qty");
  text(3, 2, u"a");
  xls.SetCellValue(3, 3, 5.0, -1);
  text(4, 2, u"b");
  xls.SetCellValue(4, 3, 7.0, -1);
  std::shared_ptr<TTableDefinition> d = TTableDefinition_Create();
  d->Name = table;
  d->Range = TXlsCellRange::Create(2, 2, 4, 3);
  d->HasHeaderRow = true;
  xls.AddTable(*d);
  xls.SetCellValue(2, 4, 100.0, -1);
  xls.AddHyperLink(TXlsCellRange::Create(2, 4, 2, 4),
                   THyperLink::Create(THyperLinkType::Url, kUrl, u"", u"", u""));
  xls.SetCellValue(3, 4, TFormula::Create(u"=C3*2"), -1);
  xls.SetCellValue(4, 4, TFormula::Create(u"=SUM(" + table + u"[Qty])"), -1);
  xls.SetComment(2, 5, TRichString(u"checked"), u"Ann", nullptr);
  text(3, 5, u"m");
  xls.MergeCells(3, 5, 4, 5);
  auto bold = TConditionalCellIsRule::Create(1, false, TConditionType::GreaterThan, u"=6");
  bold->Get_FormatDef().ApplyFont.BoldAndItalic = true;
  bold->Get_FormatDef().Font.Style = TTbnFontStyles::Bold;
  xls.AddConditionalFormat(TConditionalFormat::Create({TXlsCellRange::Create(3, 3, 4, 3)}, {bold}, false));
  xls.AddDataValidation(TXlsCellRange::Create(3, 3, 4, 3), apitest::WholeBetween(u"=1", u"=9"));
  TImageProperties props;
  props.Anchor = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 3, 0, 4, 0, 4, 0, 5, 0);
  xls.AddImage(Picture(), TXlsImgType::Png, props);
}

// Where the copies come from: the sheet itself, another sheet of the workbook, another workbook.
// The others hold the block at the same place, its table named Stock.
enum class TRoad { SameSheet, OtherSheet, OtherWorkbook };

void MakeBook(TXlsFile& xls, bool otherSheet) {
  xls.NewFile(otherSheet ? 2 : 1);
  if (otherSheet) {
    xls.Set_ActiveSheet(2);
    FillBlock(xls, u"Stock");
    xls.Set_ActiveSheet(1);
  }
  FillBlock(xls, u"Orders");
}

struct TDestination {
  const char* Name;
  TTbnInsertMode Mode;
  // 1-based.
  int Row;
  int Col;
};

const TDestination kDestinations[] = {
    {"no shift down, beside the block", TTbnInsertMode::NoneDown, 8, 7},
    {"no shift down, in column A", TTbnInsertMode::NoneDown, 8, 1},
    {"no shift right, below the block", TTbnInsertMode::NoneRight, 7, 8},
    {"no shift right, in row 1", TTbnInsertMode::NoneRight, 1, 8},
    {"cells down, below the block", TTbnInsertMode::ShiftRangeDown, 8, 2},
    {"cells down, beside the block", TTbnInsertMode::ShiftRangeDown, 8, 7},
    {"cells down, at the block's first cell", TTbnInsertMode::ShiftRangeDown, 2, 2},
    {"cells right, right of the block", TTbnInsertMode::ShiftRangeRight, 2, 8},
    {"cells right, below the block", TTbnInsertMode::ShiftRangeRight, 7, 8},
    {"cells right, at the block's first cell", TTbnInsertMode::ShiftRangeRight, 2, 2},
    {"whole rows below the block, at the line's start", TTbnInsertMode::ShiftRowDown, 8, 1},
    {"whole rows below the block, off the line's start", TTbnInsertMode::ShiftRowDown, 8, 4},
    {"whole rows above the block, at the line's start", TTbnInsertMode::ShiftRowDown, 1, 1},
    {"whole rows above the block, off the line's start", TTbnInsertMode::ShiftRowDown, 1, 4},
    {"whole columns right of the block, at the line's start", TTbnInsertMode::ShiftColRight, 1, 8},
    {"whole columns right of the block, off the line's start", TTbnInsertMode::ShiftColRight, 5, 8},
    {"whole columns left of the block, at the line's start", TTbnInsertMode::ShiftColRight, 1, 1},
    {"whole columns left of the block, off the line's start", TTbnInsertMode::ShiftColRight, 5, 1},
};

bool Down(TTbnInsertMode mode) {
  return mode == TTbnInsertMode::NoneDown || mode == TTbnInsertMode::ShiftRangeDown ||
         mode == TTbnInsertMode::ShiftRowDown;
}

// A copy of the block, or the block itself, by its first cell; Table is the name of its table. A copy
// from another sheet or workbook (Own false) brings no table, format or validation: those come only
// with copies on the sheet itself.
struct TInstance {
  Cell At;
  std::u16string Table;
  bool Own = true;
};

// The block where the insertion put it, then the copies, first to last.
std::vector<TInstance> Expected(const TDestination& d, int count, TRoad road) {
  const bool down = Down(d.Mode);
  Cell block = {kTop, kLeft};
  // No destination meets the block's cells other than at its first cell: the insertion moves it
  // whole or not at all.
  const bool shifts = d.Mode != TTbnInsertMode::NoneDown && d.Mode != TTbnInsertMode::NoneRight;
  const bool wholeLines = d.Mode == TTbnInsertMode::ShiftRowDown || d.Mode == TTbnInsertMode::ShiftColRight;
  const bool inBand = wholeLines || (down ? d.Col == kLeft : d.Row == kTop);
  if (shifts && inBand && (down ? d.Row <= kTop : d.Col <= kLeft))
    (down ? block.first : block.second) += (down ? kHeight : kWidth) * count;
  std::vector<TInstance> instances = {{block, u"Orders", true}};
  // Whole rows start at column A, whole columns at row 1: their copies stand that far off.
  Cell first = {d.Row, d.Col};
  if (d.Mode == TTbnInsertMode::ShiftRowDown) first.second += kLeft - 1;
  if (d.Mode == TTbnInsertMode::ShiftColRight) first.first += kTop - 1;
  for (int k = 0; k < count; ++k) {
    const Cell at = {first.first + (down ? k * kHeight : 0), first.second + (down ? 0 : k * kWidth)};
    if (road == TRoad::SameSheet)
      instances.push_back({at, u"Orders" + rtl::IntToStr(k + 2), true});
    else
      instances.push_back({at, u"", false});
  }
  return instances;
}

std::string Range(const TXlsCellRange& r) { return Name(r.Top, r.Left) + ":" + Name(r.Bottom, r.Right); }

// Every part of the instances as lines; withTables false for a save that leaves tables out.
std::vector<std::string> ExpectedLines(const std::vector<TInstance>& instances, bool withTables) {
  std::vector<std::string> lines;
  for (const TInstance& i : instances) {
    const Cell a = i.At;
    const std::string qty = Name(a, 1, 1);
    lines.push_back(Name(a, 0, 0) + " Item");
    lines.push_back(Name(a, 0, 1) + " Qty");
    lines.push_back(Name(a, 1, 0) + " a");
    lines.push_back(qty + " 5");
    lines.push_back(Name(a, 2, 0) + " b");
    lines.push_back(Name(a, 2, 1) + " 7");
    lines.push_back(Name(a, 0, 2) + " 100");
    lines.push_back(Name(a, 1, 2) + " =" + qty + "*2 = 10");
    if (i.Own) lines.push_back(Name(a, 2, 2) + " sums a table's Qty = 12");
    lines.push_back(Name(a, 1, 3) + " m");
    lines.push_back("merged " + Name(a, 1, 3) + ":" + Name(a, 2, 3));
    lines.push_back("note " + Name(a, 0, 3) + " checked");
    lines.push_back("link " + Name(a, 0, 2) + " " + rtl::Utf16ToUtf8(kUrl));
    lines.push_back("picture " + Name(a, 1, 2) + ":" + Name(a, 2, 3));
    if (withTables && i.Own)
      lines.push_back("table " + rtl::Utf16ToUtf8(i.Table) + " " + Name(a, 0, 0) + ":" + Name(a, 2, 1) +
                      " Item|Qty");
    if (i.Own) {
      lines.push_back("format " + qty);
      lines.push_back("format " + Name(a, 2, 1) + " bold");
      lines.push_back("valid " + qty);
      lines.push_back("valid " + Name(a, 2, 1));
    }
  }
  return lines;
}

// Where the instances' formulas naming their table's column stand: those of copies from elsewhere
// (own false) read a table the copy does not bring and are left out of the lines.
std::set<Cell> TableSumCells(const std::vector<TInstance>& instances, bool own) {
  std::set<Cell> cells;
  for (const TInstance& i : instances)
    if (i.Own == own) cells.insert({i.At.first + 2, i.At.second + 2});
  return cells;
}

// The texts of a formula summing the Qty column of one of the instances' tables. A copy made on
// the sheet by the model (a shift after the block) names the table copied with it, one made cell
// by cell the block's own, which reads the same; the .xls save writes the column's cells.
std::set<std::string> TableSums(const std::vector<TInstance>& instances) {
  std::set<std::string> texts;
  for (const TInstance& i : instances) {
    if (!i.Own) continue;
    const std::string col = rtl::Utf16ToUtf8(TCellAddress::EncodeColumn(i.At.second + 1));
    texts.insert("=SUM(" + rtl::Utf16ToUtf8(i.Table) + "[Qty])");
    texts.insert("=SUM($" + col + "$" + std::to_string(i.At.first + 1) + ":$" + col + "$" +
                 std::to_string(i.At.first + 2) + ")");
  }
  return texts;
}

// Every part of the active sheet as lines, calculated.
std::vector<std::string> SheetLines(TXlsFile& xls, const std::vector<TInstance>& instances) {
  xls.Recalc();
  const std::set<Cell> sums = TableSumCells(instances, true);
  const std::set<Cell> leftOut = TableSumCells(instances, false);
  const std::set<std::string> sumTexts = TableSums(instances);
  std::vector<std::string> lines;
  for (int r = 1; r <= 30; ++r)
    for (int c = 1; c <= 30; ++c) {
      std::int32_t xf = -1;
      const TCellValue v = xls.GetCellValue(r, c, xf);
      if (v.IsEmpty() || leftOut.contains({r, c})) continue;
      std::string line = Name(r, c) + " ";
      const std::string formula = v.IsFormula() ? rtl::Utf16ToUtf8(v.Text.Value()) : "";
      if (sums.contains({r, c}) && sumTexts.contains(formula))
        line += "sums a table's Qty = ";
      else if (v.IsFormula())
        line += formula + " = ";
      lines.push_back(line + apitest::ValueText(v));
    }
  for (int i = 1; i <= xls.Get_CellMergedListCount(); ++i)
    lines.push_back("merged " + Range(xls.CellMergedList(i)));
  for (int r = 1; r <= 30; ++r)
    for (int i = 1; i <= xls.CommentCountRow(r); ++i)
      lines.push_back("note " + Name(r, xls.GetCommentRowCol(r, i)) + " " +
                      rtl::Utf16ToUtf8(xls.GetCommentRow(r, i).Value()));
  for (int i = 1; i <= xls.Get_HyperLinkCount(); ++i) {
    const TXlsCellRange r = xls.GetHyperLinkCellRange(i);
    lines.push_back("link " + (r.RowCount() * r.ColCount() == 1 ? Name(r.Top, r.Left) : Range(r)) + " " +
                    rtl::Utf16ToUtf8(xls.GetHyperLink(i).Text));
  }
  for (int i = 1; i <= xls.Get_ImageCount(); ++i) {
    const TClientAnchor a = xls.GetObjectAnchor(xls.ImageIndexToObjectIndex(i), u"");
    lines.push_back("picture " + Name(a.Row1, a.Col1) + ":" + Name(a.Row2, a.Col2));
  }
  for (int i = 1; i <= xls.Get_TableCountInSheet(); ++i) {
    const std::shared_ptr<TTableDefinition> t = xls.GetTable(i);
    std::string line = "table " + rtl::Utf16ToUtf8(t->Name) + " " + Range(t->Range) + " ";
    for (int c = 0; c < t->ColumnCount(); ++c)
      line += (c > 0 ? "|" : "") +
              rtl::Utf16ToUtf8(t->ColumnFromId(t->ColumnFromPos(c).Id, &xls, xls.Get_ActiveSheet()).Name);
    lines.push_back(line);
  }
  const TTbnFormat plain = xls.GetFormat(0);
  for (int i = 1; i <= xls.Get_ConditionalFormatCount(); ++i)
    for (const TXlsCellRange& r : xls.GetConditionalFormat(i).Ranges)
      for (int row = r.Top; row <= r.Bottom; ++row)
        for (int col = r.Left; col <= r.Right; ++col) {
          const bool bold = xls.ConditionallyModifyFormat(plain, row, col).Font.Style ==
                            static_cast<std::uint16_t>(TTbnFontStyles::Bold);
          lines.push_back("format " + Name(row, col) + (bold ? " bold" : ""));
        }
  // A validation applies where 5 passes and 10 fails.
  for (int i = 1; i <= xls.Get_DataValidationCount(); ++i)
    for (const TXlsCellRange& r : xls.GetDataValidationRanges(i))
      for (int row = r.Top; row <= r.Bottom; ++row)
        for (int col = r.Left; col <= r.Right; ++col) {
          const bool applies = xls.CheckDataValidation(row, col, TCellValue(5.0), false) == -1 &&
                               xls.CheckDataValidation(row, col, TCellValue(10.0), false) != -1;
          lines.push_back("valid " + Name(row, col) + (applies ? "" : " not applied"));
        }
  return lines;
}

std::string CaseName(const TDestination& d, int count, TRoad road) {
  static const char* const roads[] = {"same sheet", "another sheet", "another workbook"};
  return std::string(d.Name) + ", " + std::to_string(count) + " cop" + (count == 1 ? "y" : "ies") +
         ", from " + roads[static_cast<int>(road)];
}

TEST(BlockPartsCopiedTogether, EveryPartsCopyStandsAtItsCellsOffsetInEveryInsertMode) {
  TXlsFile outside;
  outside.NewFile(1);
  FillBlock(outside, u"Stock");
  for (const TDestination& d : kDestinations)
    for (const int count : {1, 2})
      for (const TRoad road : {TRoad::SameSheet, TRoad::OtherSheet, TRoad::OtherWorkbook}) {
        SCOPED_TRACE(CaseName(d, count, road));
        TXlsFile xls;
        MakeBook(xls, road == TRoad::OtherSheet);
        TExcelFile* source = road == TRoad::OtherSheet      ? &xls
                             : road == TRoad::OtherWorkbook ? &outside
                                                            : nullptr;
        xls.InsertAndCopyRange(kBlock, d.Row, d.Col, count, d.Mode, 0, source,
                               road == TRoad::OtherSheet ? 2 : 1);
        const std::vector<TInstance> instances = Expected(d, count, road);
        {
          SCOPED_TRACE("in the workbook");
          apitest::ExpectSameLines(SheetLines(xls, instances), ExpectedLines(instances, true));
        }
        for (const TFileFormats format : {TFileFormats::Xlsx, TFileFormats::Xls}) {
          const bool xlsx = format == TFileFormats::Xlsx;
          SCOPED_TRACE(xlsx ? ".xlsx" : ".xls");
          std::unique_ptr<TXlsFile> reopened;
          EXPECT_EQ(apitest::MessageOf([&] { reopened = apitest::SavedAndReopened(xls, format); }), "");
          if (reopened != nullptr)
            apitest::ExpectSameLines(SheetLines(*reopened, instances), ExpectedLines(instances, xlsx));
        }
      }
}

}  // namespace
}  // namespace tabulon
