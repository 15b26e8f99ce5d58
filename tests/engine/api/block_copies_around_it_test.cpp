// A block holding one of every part copied, in every insert mode and count, to destinations on a
// grid of rows and columns around it: before it (clear of it and reaching into it), at its first
// line, inside it, at its last line and after it, on both axes. Each case is measured against the
// insertion alone (copy mode 2): the block's own parts stand where that puts them, every copy holds
// what the block held before the edit at the copy's offset, its table made wherever its place meets
// no table, nothing else changes, and both saves read back what the workbook holds. An edit the
// insertion alone refuses is refused whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/condfmt/cf_public.h"
#include "engine/core/cell_address.h"
#include "engine/core/hyperlink.h"
#include "engine/core/image_properties.h"
#include "engine/core/table_definition.h"
#include "engine/core/tabulon_exception.h"
#include "engine/graphics/image_utils.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/cell_edits.h"
#include "tests/engine/api/range_edit_states.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/api/xls_file_test_support.h"

namespace tabulon {
namespace {

// The block G21:J24, 1-based, and the part of the sheet the cases read.
constexpr int kTop = 21;
constexpr int kLeft = 7;
constexpr int kBottom = 24;
constexpr int kRight = 10;
const TXlsCellRange kBlock = TXlsCellRange::Create(kTop, kLeft, kBottom, kRight);
constexpr int kSeenRows = 64;
constexpr int kSeenCols = 32;
constexpr char16_t kUrl[] = u"https://example.com/block";

std::string Name(int row, int col) { return apitest::CellName({row, col}); }
std::string RangeName(int top, int left, int bottom, int right) {
  return Name(top, left) + ":" + Name(bottom, right);
}

// The block's formulas as patterns: {T} is the name of the table they read, {C+n} the column n right
// of the formula's own (n may be negative), {R+n} likewise the row.
struct TBlockFormula {
  int Row;
  int Col;
  const char* Pattern;
};

const TBlockFormula kFormulas[] = {
    {22, 9, "={T}[@[Amt]]*2"},         // I22, a row formula of the table
    {23, 9, "={T}[@[Amt]]*2"},         // I23
    {22, 10, "={C-2}{R}+{C-2}{R+1}"},  // J22 =H22+H23, with a link
    {23, 10, "=SUM({T}[Tot])"},        // J23, a sum over the table
    {24, 9, "={C+1}{R-3}/4"},          // I24 =J21/4
};

std::string Render(const char* pattern, int row, int col, const std::string& table) {
  std::string text;
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (*p != '{') {
      text += *p;
      continue;
    }
    const char* end = p;
    while (*end != '}') ++end;
    const std::string part(p + 1, end);
    if (part == "T") {
      text += table;
    } else {
      const int shift = part.size() > 1 ? std::stoi(part.substr(1)) : 0;
      text += part[0] == 'R' ? std::to_string(row + shift)
                             : rtl::Utf16ToUtf8(TCellAddress::EncodeColumn(col + shift));
    }
    p = end;
  }
  return text;
}

const TBlockFormula* FormulaOf(int row, int col) {
  for (const TBlockFormula& f : kFormulas)
    if (f.Row == row && f.Col == col) return &f;
  return nullptr;
}

const apitest::Bytes& Picture() {
  static const apitest::Bytes bytes =
      apitest::ReadFile(std::filesystem::path(MORVANE_FIXTURES) / "pictures" / "picture.png");
  return bytes;
}

// The block: a table Orders G21:I23 (Item, Amt and Tot, whose cells are row formulas), J21 a value
// with a note, J22 a formula with a link, J23 a sum over the table, G24:H24 merged, I24 a formula,
// J24 a value; a rule over G22:J23 (bold where the cell below passes 5, text passing any number), a
// validation over J21:J24, a picture over H22:I23, a row height on row 23 and a column width on H. Beside it,
// cells the whole lines carry along: B22 in its rows, H30 in its columns, and L19 in neither.
void MakeBook(TXlsFile& xls) {
  xls.NewFile(1);
  const auto text = [&](int row, int col, const char16_t* value) {
    xls.SetCellValue(row, col, TCellValue(std::u16string(value)), -1);
  };
  text(21, 7, u"Item");
  text(21, 8, u"Amt");
  text(21, 9, u"Tot");
  text(22, 7, u"a");
  xls.SetCellValue(22, 8, 4.0, -1);
  text(23, 7, u"b");
  xls.SetCellValue(23, 8, 9.0, -1);
  std::shared_ptr<TTableDefinition> table = TTableDefinition_Create();
  table->Name = u"Orders";
  table->Range = TXlsCellRange::Create(21, 7, 23, 9);
  table->HasHeaderRow = true;
  xls.AddTable(*table);
  xls.SetCellValue(21, 10, 100.0, -1);
  xls.SetComment(21, 10, TRichString(u"checked"), u"Ann", nullptr);
  for (const TBlockFormula& f : kFormulas)
    xls.SetCellValue(f.Row, f.Col,
                     TFormula::Create(rtl::Utf8ToUtf16(Render(f.Pattern, f.Row, f.Col, "Orders"))), -1);
  xls.AddHyperLink(TXlsCellRange::Create(22, 10, 22, 10),
                   THyperLink::Create(THyperLinkType::Url, kUrl, u"", u"", u""));
  text(24, 7, u"m");
  xls.MergeCells(24, 7, 24, 8);
  xls.SetCellValue(24, 10, 3.0, -1);
  // Written for A1, as the public model has conditional formats.
  auto bold = TConditionalExpressionRule::Create(1, false, u"=A2>5");
  bold->Get_FormatDef().ApplyFont.BoldAndItalic = true;
  bold->Get_FormatDef().Font.Style = TTbnFontStyles::Bold;
  xls.AddConditionalFormat(TConditionalFormat::Create({TXlsCellRange::Create(22, 7, 23, 10)}, {bold}, false));
  xls.AddDataValidation(TXlsCellRange::Create(21, 10, 24, 10), apitest::WholeBetween(u"=1", u"=9"));
  TImageProperties props;
  props.Anchor = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 22, 0, 8, 0, 23, 100, 9, 200);
  xls.AddImage(Picture(), TXlsImgType::Png, props);
  xls.SetRowHeight(23, 600);
  xls.SetColWidth(8, 4000);
  text(22, 2, u"left");
  text(30, 8, u"below");
  text(19, 12, u"apart");
}

// One thing the sheet holds, by the cells it covers; Text tells what it is there.
struct TItem {
  std::string Kind;
  int Top;
  int Left;
  int Bottom;
  int Right;
  std::string Text;
  // A cell holding a text.
  bool IsText = false;

  bool Within(int top, int left, int bottom, int right) const {
    return top <= Top && Bottom <= bottom && left <= Left && Right <= right;
  }
  bool Meets(int top, int left, int bottom, int right) const {
    return Top <= bottom && top <= Bottom && Left <= right && left <= Right;
  }
  std::string Line() const { return Kind + " " + RangeName(Top, Left, Bottom, Right) + " " + Text; }
};

struct TState {
  std::vector<TItem> Items;
  // Tables by name, with their column names.
  std::map<std::string, TItem> Tables;
};

std::string Quoted(const TCellValue& v) {
  std::string text = apitest::ValueText(v);
  return v.IsFormula() ? rtl::Utf16ToUtf8(v.AsFormula().Text) + " = " + text : text;
}

// What the active sheet holds within the seen part, calculated.
TState StateOf(TXlsFile& xls) {
  xls.Recalc();
  TState state;
  auto& items = state.Items;
  const auto cell = [&](const char* kind, int row, int col, std::string text) {
    items.push_back({kind, row, col, row, col, std::move(text)});
  };
  for (int r = 1; r <= kSeenRows; ++r)
    for (int c = 1; c <= kSeenCols; ++c) {
      std::int32_t xf = -1;
      const TCellValue v = xls.GetCellValue(r, c, xf);
      if (v.IsEmpty()) continue;
      cell("cell", r, c, Quoted(v));
      items.back().IsText = v.IsString();
    }
  for (int i = 1; i <= xls.Get_CellMergedListCount(); ++i) {
    const TXlsCellRange m = xls.CellMergedList(i);
    items.push_back({"merged", m.Top, m.Left, m.Bottom, m.Right, ""});
  }
  for (int r = 1; r <= kSeenRows; ++r)
    for (int i = 1; i <= xls.CommentCountRow(r); ++i)
      cell("note", r, xls.GetCommentRowCol(r, i), rtl::Utf16ToUtf8(xls.GetCommentRow(r, i).Value()));
  for (int i = 1; i <= xls.Get_HyperLinkCount(); ++i) {
    const TXlsCellRange l = xls.GetHyperLinkCellRange(i);
    items.push_back({"link", l.Top, l.Left, l.Bottom, l.Right, rtl::Utf16ToUtf8(xls.GetHyperLink(i).Text)});
  }
  for (int i = 1; i <= xls.Get_ImageCount(); ++i) {
    const TClientAnchor a = xls.GetObjectAnchor(xls.ImageIndexToObjectIndex(i), u"");
    items.push_back({"picture", a.Row1, a.Col1, a.Row2, a.Col2,
                     std::to_string(a.Get_Dy1()) + "," + std::to_string(a.Get_Dx1()) + "," +
                         std::to_string(a.Get_Dy2()) + "," + std::to_string(a.Get_Dx2())});
  }
  // A cell two rules or validations cover shows twice.
  const TTbnFormat plain = xls.GetFormat(0);
  for (int i = 1; i <= xls.Get_ConditionalFormatCount(); ++i)
    for (const TXlsCellRange& r : xls.GetConditionalFormat(i).Ranges)
      for (int row = r.Top; row <= std::min(r.Bottom, kSeenRows); ++row)
        for (int col = r.Left; col <= std::min(r.Right, kSeenCols); ++col) {
          const bool isBold = xls.ConditionallyModifyFormat(plain, row, col).Font.Style ==
                              static_cast<std::uint16_t>(TTbnFontStyles::Bold);
          cell("format", row, col, isBold ? "bold" : "plain");
        }
  for (int i = 1; i <= xls.Get_DataValidationCount(); ++i)
    for (const TXlsCellRange& r : xls.GetDataValidationRanges(i))
      for (int row = r.Top; row <= std::min(r.Bottom, kSeenRows); ++row)
        for (int col = r.Left; col <= std::min(r.Right, kSeenCols); ++col) {
          const TDataValidationInfo v = xls.GetDataValidation(row, col);
          cell("valid", row, col,
               std::to_string(static_cast<int>(v.ValidationType)) + " " + rtl::Utf16ToUtf8(v.FirstFormula) +
                   " " + rtl::Utf16ToUtf8(v.SecondFormula));
        }
  for (int r = 1; r <= kSeenRows; ++r)
    items.push_back({"row", r, 1, r, 1, std::to_string(xls.GetRowHeight(r))});
  for (int c = 1; c <= kSeenCols; ++c)
    items.push_back({"col", 1, c, 1, c, std::to_string(xls.GetColWidth(c))});
  for (int i = 1; i <= xls.Get_TableCountInSheet(); ++i) {
    const std::shared_ptr<TTableDefinition> t = xls.GetTable(i);
    TItem table{"table", t->Range.Top, t->Range.Left, t->Range.Bottom, t->Range.Right, ""};
    for (int c = 0; c < t->ColumnCount(); ++c)
      table.Text +=
          (c > 0 ? "|" : "") +
          rtl::Utf16ToUtf8(t->ColumnFromId(t->ColumnFromPos(c).Id, &xls, xls.Get_ActiveSheet()).Name);
    state.Tables[rtl::Utf16ToUtf8(t->Name)] = table;
  }
  return state;
}

struct TMode {
  const char* Name;
  TTbnInsertMode Mode;
};

const TMode kModes[] = {
    {"no shift down", TTbnInsertMode::NoneDown},    {"no shift right", TTbnInsertMode::NoneRight},
    {"cells down", TTbnInsertMode::ShiftRangeDown}, {"cells right", TTbnInsertMode::ShiftRangeRight},
    {"whole rows", TTbnInsertMode::ShiftRowDown},   {"whole columns", TTbnInsertMode::ShiftColRight},
};

bool ByRows(TTbnInsertMode mode) {
  return mode == TTbnInsertMode::NoneDown || mode == TTbnInsertMode::ShiftRangeDown ||
         mode == TTbnInsertMode::ShiftRowDown;
}

// Lines of the grid on each axis: clear before the block, reaching into it from before, its first,
// one inside, its last, and after it.
const int kRowsAround[] = {16, 19, 21, 22, 24, 26};
const int kColsAround[] = {2, 5, 7, 8, 10, 12};

// One copy: where its source lies before the edit and the offset it lands at.
struct TCopy {
  int Top, Left, Bottom, Right;
  int RowOffset, ColOffset;
};

std::vector<TCopy> CopiesOf(TTbnInsertMode mode, int destRow, int destCol, int count) {
  // Whole lines copy the block's rows (columns) whole, from their first cell to the destination's.
  int top = kTop, left = kLeft, bottom = kBottom, right = kRight;
  if (mode == TTbnInsertMode::ShiftRowDown) {
    left = 1;
    right = TTbnConsts::Max_Columns() + 1;
  }
  if (mode == TTbnInsertMode::ShiftColRight) {
    top = 1;
    bottom = TTbnConsts::Max_Rows() + 1;
  }
  const bool byRows = ByRows(mode);
  std::vector<TCopy> copies;
  for (int k = 0; k < count; ++k) {
    const int step = k * (byRows ? bottom - top + 1 : right - left + 1);
    copies.push_back({top, left, bottom, right, destRow - top + (byRows ? step : 0),
                      destCol - left + (byRows ? 0 : step)});
  }
  return copies;
}

using TKey = std::tuple<std::string, int, int, int, int>;
TKey Key(const TItem& i) { return {i.Kind, i.Top, i.Left, i.Bottom, i.Right}; }

// What the workbook should hold, and which of its cells hold what a copy brought.
struct TExpected {
  TState State;
  // Every item a copy brought, by kind and place.
  std::set<TKey> Copied;
  // A copy's table was left out: formulas naming tables may read cells of copies.
  bool TableLeftOut = false;
};

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::vector<std::string> ColumnNames(const std::string& text) {
  std::vector<std::string> parts(1);
  for (const char c : text)
    if (c == '|')
      parts.emplace_back();
    else
      parts.back() += c;
  return parts;
}

// The insertion alone (alone), each copy laid over it with what the block held before the edit
// (before). Then each table's columns take the names its header cells show, and the formulas naming
// them follow.
TExpected Expected(const TState& alone, const TState& before, TTbnInsertMode mode, int destRow, int destCol,
                   int count) {
  TExpected expected{alone, {}, false};
  auto& items = expected.State.Items;
  auto& tables = expected.State.Tables;
  const std::map<std::string, TItem> own = tables;
  int nextTable = 2;
  // Without a shift the copies land on cells cleared first, all at once: their values, notes and
  // links, and the pictures lying within them.
  if (mode == TTbnInsertMode::NoneDown || mode == TTbnInsertMode::NoneRight) {
    const bool down = mode == TTbnInsertMode::NoneDown;
    const int top = destRow, left = destCol;
    const int bottom = destRow + (kBottom - kTop + 1) * (down ? count : 1) - 1;
    const int right = destCol + (kRight - kLeft + 1) * (down ? 1 : count) - 1;
    std::erase_if(items, [&](const TItem& i) {
      if (i.Kind == "cell" || i.Kind == "note" || i.Kind == "link") return i.Meets(top, left, bottom, right);
      return i.Kind == "picture" && i.Within(top, left, bottom, right);
    });
  }
  for (const TCopy& c : CopiesOf(mode, destRow, destCol, count)) {
    const bool wholeRows = mode == TTbnInsertMode::ShiftRowDown;
    const bool wholeCols = mode == TTbnInsertMode::ShiftColRight;
    // The block's table, copied where it lands on none.
    const TItem copiedTable{"table",          21 + c.RowOffset, 7 + c.ColOffset,
                            23 + c.RowOffset, 9 + c.ColOffset,  "Item|Amt|Tot"};
    const bool made = std::none_of(tables.begin(), tables.end(), [&](const auto& t) {
      return t.second.Meets(copiedTable.Top, copiedTable.Left, copiedTable.Bottom, copiedTable.Right);
    });
    std::string table = "Orders";
    if (made) {
      table = "Orders" + std::to_string(nextTable++);
      tables[table] = copiedTable;
    } else {
      expected.TableLeftOut = true;
    }
    std::vector<TItem> brought;
    for (const TItem& i : before.Items) {
      const bool row = i.Kind == "row", column = i.Kind == "col";
      // Whole lines bring their heights (widths).
      if ((row && !wholeRows) || (column && !wholeCols)) continue;
      if (row      ? !(c.Top <= i.Top && i.Top <= c.Bottom)
          : column ? !(c.Left <= i.Left && i.Left <= c.Right)
                   : !i.Within(c.Top, c.Left, c.Bottom, c.Right))
        continue;
      TItem moved = i;
      if (!column) {
        moved.Top += c.RowOffset;
        moved.Bottom += c.RowOffset;
      }
      if (!row) {
        moved.Left += c.ColOffset;
        moved.Right += c.ColOffset;
      }
      if (moved.Top > kSeenRows || moved.Left > kSeenCols) continue;
      if (i.Kind == "cell")
        if (const TBlockFormula* f = FormulaOf(i.Top, i.Left)) {
          const std::size_t value = i.Text.find(" = ");
          moved.Text = Render(f->Pattern, moved.Top, moved.Left, table) + i.Text.substr(value);
        }
      brought.push_back(moved);
    }
    // A shift lands the copy on inserted cells, where only what the insertion grew over them (rules,
    // a table's new headers) may stand. Either way what the copy brings to a cell replaces what was
    // there of its kind, and a merged range it brings joins those it meets.
    std::set<TKey> replaced;
    for (const TItem& b : brought)
      if (b.Kind != "merged") replaced.insert(Key(b));
    std::erase_if(items, [&](const TItem& i) { return replaced.contains(Key(i)); });
    for (TItem b : brought) {
      expected.Copied.insert(Key(b));
      if (b.Kind == "merged") {
        for (auto it = items.begin(); it != items.end();) {
          if (it->Kind != "merged" || !it->Meets(b.Top, b.Left, b.Bottom, b.Right)) {
            ++it;
            continue;
          }
          b = {"merged",
               std::min(b.Top, it->Top),
               std::min(b.Left, it->Left),
               std::max(b.Bottom, it->Bottom),
               std::max(b.Right, it->Right),
               ""};
          it = items.erase(it);
        }
      }
      items.push_back(b);
    }
  }
  // The columns of the sheet's own tables show what their header cells hold now: a text or a number
  // by itself; a formula leaves the name the column had. Formulas naming a column follow its name,
  // all columns at once.
  for (const auto& [name, t] : own) {
    TItem& now = tables[name];
    const std::vector<std::string> was = ColumnNames(now.Text);
    std::vector<std::string> names = was;
    for (std::size_t k = 0; k < names.size(); ++k)
      for (const TItem& i : items)
        if (i.Kind == "cell" && i.Top == now.Top && i.Left == now.Left + static_cast<int>(k) &&
            !i.Text.starts_with("="))
          names[k] = i.Text;
    for (TItem& f : items) {
      if (f.Kind != "cell" || !f.Text.starts_with("=")) continue;
      for (std::size_t k = 0; k < names.size(); ++k) {
        const std::string held = "\x01" + std::to_string(k) + "\x01";
        ReplaceAll(f.Text, name + "[@[" + was[k] + "]]", name + "[@[" + held + "]]");
        ReplaceAll(f.Text, name + "[" + was[k] + "]", name + "[" + held + "]");
      }
      for (std::size_t k = 0; k < names.size(); ++k)
        ReplaceAll(f.Text, "\x01" + std::to_string(k) + "\x01", names[k]);
    }
    now.Text.clear();
    for (const std::string& n : names) now.Text += (now.Text.empty() ? "" : "|") + n;
  }
  return expected;
}

// Whether a package can hold the tables: each header a text, none twice (ignoring case).
bool HeadersSaveable(const TState& state) {
  for (const auto& [name, t] : state.Tables) {
    std::set<std::string> seen;
    for (int col = t.Left; col <= t.Right; ++col) {
      const auto it = std::find_if(state.Items.begin(), state.Items.end(), [&](const TItem& i) {
        return i.Kind == "cell" && i.Top == t.Top && i.Left == col;
      });
      if (it == state.Items.end() || !it->IsText) return false;
      std::string lower = it->Text;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (!seen.insert(lower).second) return false;
    }
  }
  return true;
}

// The lines of a state. What a copy brought (copied) tells all; elsewhere a formula tells its text and
// a rule only that it is there, since the copies may land on cells they read. Where a copy's table
// was left out, formulas naming tables may read the copies too. The binary file keeps no tables
// (withTables false): its formulas tell their results alone. A save read back places a picture within
// its cells to the nearest unit the file keeps (saved).
std::vector<std::string> Lines(const TState& state, const TExpected& expected, bool withTables,
                               bool saved = false) {
  std::vector<std::string> lines;
  for (const TItem& i : state.Items) {
    TItem item = i;
    const bool copied = expected.Copied.contains(Key(i));
    if (saved && item.Kind == "picture") item.Text.clear();
    if (item.Kind == "format" && (!copied || expected.TableLeftOut)) item.Text.clear();
    if (item.Kind == "cell" && item.Text.starts_with("=")) {
      const std::size_t value = item.Text.find(" = ");
      const bool namesTable = item.Text.find('[') != std::string::npos;
      if (!withTables)
        item.Text = "formula" + (copied && !expected.TableLeftOut ? item.Text.substr(value) : "");
      else if (!copied || (expected.TableLeftOut && namesTable))
        item.Text = item.Text.substr(0, value);
    }
    lines.push_back(item.Line());
  }
  if (withTables)
    for (const auto& [name, t] : state.Tables) lines.push_back(t.Line() + " " + name);
  return lines;
}

std::string CaseName(const TMode& mode, int row, int col, int count) {
  return std::string(mode.Name) + " to " + Name(row, col) + ", " + std::to_string(count) + " cop" +
         (count == 1 ? "y" : "ies");
}

// One case: count copies of the block at (row, col) in mode, against the insertion alone.
void CheckCase(const TMode& mode, int row, int col, int count, const TState& before,
               const apitest::TBookState& unchanged) {
  // Copy mode 2 clears where copies without a shift land: those have nothing to make room.
  const bool shifts = mode.Mode != TTbnInsertMode::NoneDown && mode.Mode != TTbnInsertMode::NoneRight;
  TXlsFile alone;
  MakeBook(alone);
  const std::string aloneError = apitest::MessageOf([&] {
    if (shifts) alone.InsertAndCopyRange(kBlock, row, col, count, mode.Mode, 2);
  });
  TXlsFile xls;
  MakeBook(xls);
  const std::string error =
      apitest::MessageOf([&] { xls.InsertAndCopyRange(kBlock, row, col, count, mode.Mode, 0); });
  if (!aloneError.empty()) {
    EXPECT_EQ(error, aloneError);
    const apitest::TBookState after = apitest::StateOf(xls);
    EXPECT_TRUE(after.Saved == unchanged.Saved);
    apitest::ExpectSameLines(after.Lines, unchanged.Lines);
    return;
  }
  ASSERT_EQ(error, "");
  const TExpected expected = Expected(shifts ? StateOf(alone) : before, before, mode.Mode, row, col, count);
  const TState actual = StateOf(xls);
  {
    SCOPED_TRACE("in the workbook");
    apitest::ExpectSameLines(Lines(actual, expected, true), Lines(expected.State, expected, true));
  }
  for (const TFileFormats format : {TFileFormats::Xlsx, TFileFormats::Xls}) {
    const bool xlsx = format == TFileFormats::Xlsx;
    SCOPED_TRACE(xlsx ? ".xlsx" : ".xls");
    std::unique_ptr<TXlsFile> reopened;
    const std::string saveError =
        apitest::MessageOf([&] { reopened = apitest::SavedAndReopened(xls, format); });
    // A package refuses a table header that is not a text of its own, and changes nothing.
    if (xlsx && !HeadersSaveable(expected.State)) {
      EXPECT_TRUE(saveError.find("Table headers") != std::string::npos ||
                  saveError.find("table headers must be unique") != std::string::npos)
          << saveError;
      continue;
    }
    EXPECT_EQ(saveError, "");
    if (reopened != nullptr)
      apitest::ExpectSameLines(Lines(StateOf(*reopened), expected, xlsx, true),
                               Lines(actual, expected, xlsx, true));
  }
}

TEST(BlockCopiesAroundIt, EachPartLandsAtItsCopysOffsetAndTheBlockWhereTheInsertionPutsIt) {
  TXlsFile fresh;
  MakeBook(fresh);
  const TState before = StateOf(fresh);
  const apitest::TBookState unchanged = apitest::StateOf(fresh);
  for (const TMode& mode : kModes)
    for (const int row : kRowsAround)
      for (const int col : kColsAround)
        for (const int count : {1, 2}) {
          SCOPED_TRACE(CaseName(mode, row, col, count));
          const std::string error =
              apitest::MessageOf([&] { CheckCase(mode, row, col, count, before, unchanged); });
          EXPECT_EQ(error, "");
        }
}

// Shapes whose copies lost parts, saved and read by another program: each part stands where the
// insertion alone and the copies laid over it put it.
struct TOutsideCase {
  TTbnInsertMode Mode;
  int Row;
  int Col;
};

const TOutsideCase kOutsideCases[] = {
    {TTbnInsertMode::ShiftRangeRight, 26, 2}, {TTbnInsertMode::ShiftRangeDown, 16, 12},
    {TTbnInsertMode::ShiftRangeDown, 22, 12}, {TTbnInsertMode::ShiftRangeRight, 26, 8},
    {TTbnInsertMode::ShiftRowDown, 22, 12},   {TTbnInsertMode::ShiftColRight, 22, 8},
};

constexpr char kOutsideReader[] = R"py(import glob
from openpyxl.utils import range_boundaries, get_column_letter
def cells(ref):
    for part in str(ref).split():
        left, top, right, bottom = range_boundaries(part)
        for r in range(top, bottom + 1):
            for c in range(left, right + 1):
                yield '%s%d' % (get_column_letter(c), r)
for path in sorted(glob.glob('case*.xlsx')):
    ws = shared_load('openpyxl', path).worksheets[0]
    lines = []
    for row in ws.iter_rows(max_row=64, max_col=32):
        for cell in row:
            if cell.value is None:
                continue
            shown = 'formula' if cell.data_type == 'f' else cell.value
            lines.append('cell %s %s' % (cell.coordinate, shown))
            if cell.comment is not None:
                lines.append('note %s' % cell.coordinate)
            if cell.hyperlink is not None:
                lines.append('link %s %s' % (cell.coordinate, cell.hyperlink.target))
    lines += ['merged %s' % m.coord for m in ws.merged_cells.ranges]
    lines += ['table %s %s' % (t.displayName, t.ref) for t in ws.tables.values()]
    for cf in ws.conditional_formatting:
        lines += ['format %s' % c for c in cells(cf.sqref)]
    for dv in ws.data_validations.dataValidation:
        lines += ['valid %s' % c for c in cells(dv.sqref)]
    open(path[:-5] + '.txt', 'w', encoding='utf-8').write('\n'.join(lines) + '\n')
)py";

std::string CaseFileStem(std::size_t i) { return "case" + std::to_string(i); }

void ProduceOutsideFiles(const std::filesystem::path& dir) {
  for (std::size_t i = 0; i < std::size(kOutsideCases); ++i) {
    const TOutsideCase& c = kOutsideCases[i];
    TXlsFile xls;
    MakeBook(xls);
    xls.InsertAndCopyRange(kBlock, c.Row, c.Col, 2, c.Mode, 0);
    apitest::WriteFile(dir / (CaseFileStem(i) + ".xlsx"), apitest::SaveToBytes(xls, TFileFormats::Xlsx));
  }
}

const apitest::TReaderBatchProducer kOutsideProducer("block-copies-around-it", kOutsideReader,
                                                     ProduceOutsideFiles);

// What the other program tells of a state: cells by value (formulas only as such), notes, links,
// merged ranges, tables by name and place, and the cells rules and validations cover.
std::vector<std::string> OutsideLines(const TState& state) {
  std::vector<std::string> lines;
  for (const TItem& i : state.Items) {
    const std::string at = Name(i.Top, i.Left);
    if (i.Kind == "cell")
      lines.push_back("cell " + at + " " + (i.Text.starts_with("=") ? "formula" : i.Text));
    if (i.Kind == "note") lines.push_back("note " + at);
    if (i.Kind == "link") lines.push_back("link " + at + " " + i.Text);
    if (i.Kind == "merged") lines.push_back("merged " + RangeName(i.Top, i.Left, i.Bottom, i.Right));
    if (i.Kind == "format" || i.Kind == "valid") lines.push_back(i.Kind + " " + at);
  }
  for (const auto& [name, t] : state.Tables)
    lines.push_back("table " + name + " " + RangeName(t.Top, t.Left, t.Bottom, t.Right));
  return lines;
}

TEST(BlockCopiesAroundIt, AnotherReaderFindsEachPartWhereTheInsertionAndTheCopiesPutIt) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("block-copies-around-it");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(std::filesystem::exists(batch.Dir / "reader.err"))
      << ::testing::PrintToString(apitest::ReadLines(batch.Dir / "reader.err"));
  for (std::size_t i = 0; i < std::size(kOutsideCases); ++i) {
    const TOutsideCase& c = kOutsideCases[i];
    SCOPED_TRACE(CaseName(
        *std::find_if(std::begin(kModes), std::end(kModes), [&](const TMode& m) { return m.Mode == c.Mode; }),
        c.Row, c.Col, 2));
    TXlsFile fresh;
    MakeBook(fresh);
    TXlsFile alone;
    MakeBook(alone);
    alone.InsertAndCopyRange(kBlock, c.Row, c.Col, 2, c.Mode, 2);
    const std::vector<std::string> expected =
        OutsideLines(Expected(StateOf(alone), StateOf(fresh), c.Mode, c.Row, c.Col, 2).State);
    // Two copies of the block and the block: every kind of part of each.
    ASSERT_GT(expected.size(), 80u);
    apitest::ExpectSameLines(apitest::ReadLines(batch.Dir / (CaseFileStem(i) + ".txt")), expected);
  }
}

}  // namespace
}  // namespace tabulon
