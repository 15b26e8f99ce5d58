// Copies of one cell, or only its format, inside a workbook and from another one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/model/shared_string_table.h"
#include "engine/styles/style_records.h"
#include "engine/styles/tbn_format.h"
#include "engine/styles/xf_records.h"
#include "tests/engine/model/cell_store_fixture.h"

using namespace tabulon;
using namespace modeltest;

namespace {

// Puts a source cell in A1, copies it or only its format to another position, and checks the value
// and the XF index found there. The first and last tests run tables of sources against copy modes
// or destinations, and the two between them follow the shared text entries and the formats as they
// move. Inside one workbook a copy can keep the XF index and the text entry. Between two workbooks
// both belong to separate tables, so the copy has to find or create its own in the destination.
enum class Src { Empty, Number, BlankXF0, BlankXF7, Text, Formula };

// The source sits in A1 with XF 7 unless it is a blank with XF 0; the destination B3 holds 9 with
// XF 3 before the copy.
void PutSource(TStoreFixture& f, Src kind) {
  switch (kind) {
    case Src::Empty:
      break;
    case Src::Number:
      f.store.SetValue(0, 0, 1.5, 7);
      break;
    case Src::BlankXF0:
      f.store.SetValue(0, 0, TCellValue(), 0);
      break;
    case Src::BlankXF7:
      f.store.SetValue(0, 0, TCellValue(), 7);
      break;
    case Src::Text:
      f.store.SetValue(0, 0, std::u16string(u"abc"), 7);
      break;
    case Src::Formula:
      f.store.SetValue(0, 0, TCellValue(TFormula::Create(u"=1+1", TSingleFormulaValue(2.0))), 7);
      break;
  }
}

// One row of the table: what A1 holds, the copy mode, and what B3 must hold afterwards. When a
// copy does nothing, B3 keeps its 9.0 and XF 3.
struct CopyCase {
  const char* name;
  Src source;
  int mode;
  TCellValue value;  // of the destination afterwards
  int xf;            // -1: no cell
};

// Modes 0 and 4 copy the whole cell, 1 copies formulas only, 2 copies nothing and 5 copies the
// format only. An empty source is also something to copy: in mode 0 it clears the destination,
// while in mode 1 it is not a formula and changes nothing.
TEST(CellListCopyCell, CopyModesAndSourcesInOneWorkbook) {
  const std::vector<CopyCase> cases = {
      {"number, all cells", Src::Number, 0, TCellValue(1.5), 7},
      {"number, mode 4 copies all cells too", Src::Number, 4, TCellValue(1.5), 7},
      {"number, formulas only keeps the destination", Src::Number, 1, TCellValue(9.0), 3},
      {"mode 2 copies nothing", Src::Number, 2, TCellValue(9.0), 3},
      {"empty source clears", Src::Empty, 0, TCellValue(), -1},
      {"empty source, formulas only keeps", Src::Empty, 1, TCellValue(9.0), 3},
      {"blank with XF 0 leaves the position empty", Src::BlankXF0, 0, TCellValue(), -1},
      {"formatted blank", Src::BlankXF7, 0, TCellValue(), 7},
      {"text", Src::Text, 0, TCellValue(u"abc"), 7},
      {"formula, formulas only", Src::Formula, 1, TCellValue(2.0), 7},
      {"mode 5 copies only the format", Src::Number, 5, TCellValue(9.0), 7},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    TStoreFixture f(true);
    PutSource(f, c.source);
    f.store.SetValue(2, 1, 9.0, 3);
    f.store.CopyCell(0, 0, f.store, 0, 0, 2, 1, c.mode);
    // Starts at 0, so the -1 expected for "no cell" has to come from the lookup.
    std::int32_t xf = 0;
    const TCellValue v = f.Value(2, 1, &xf);
    EXPECT_EQ(xf, c.xf);
    EXPECT_TRUE(v == c.value);
  }
}

// A text cell refers to a counted entry of the string table. Copying adds a reference and clearing
// gives one back, so the text must live as long as one cell still uses it.
TEST(CellListCopyCell, CopiedTextSharesTheEntryAndSurvivesTheSource) {
  TStoreFixture f;
  f.store.SetValue(0, 0, std::u16string(u"abc"), 7);
  TSSTEntry* entry = f.store.GetCell(0, 0).Get_AsLabel(f.store.Get_Records());
  ASSERT_NE(entry, nullptr);
  f.store.CopyCell(0, 0, f.store, 0, 0, 4, 2, 0);
  EXPECT_EQ(entry->Refs, 2);
  f.store.ClearCell(0, 0);
  EXPECT_TRUE(f.Value(4, 2) == TCellValue(u"abc"));
  // A cell copied onto itself keeps its value.
  f.store.CopyCell(0, 0, f.store, 4, 2, 4, 2, 0);
  EXPECT_TRUE(f.Value(4, 2) == TCellValue(u"abc"));
  EXPECT_EQ(entry->Refs, 1);
}

// Gives a workbook its required fills and records. Both sides need it, since the test takes style
// format 0 and cell format 0 of the source as its starting points and resolves formats in the
// destination.
void MakeLoaded(TStoreFixture& f) {
  f.globals.Get_Patterns().EnsureRequiredFills();
  f.globals.EnsureRequiredRecords(true);
}

TEST(CellListCopyCell, TextFromAnotherWorkbookTakesItsStringsAndAnEquivalentFormat) {
  TStoreFixture src;
  TStoreFixture dst;
  MakeLoaded(src);
  MakeLoaded(dst);
  // The cell's format rests on a style the destination lacks.
  TTbnFormat style = src.globals.GetStyleFormat(0);
  style.Format = u"0.000";
  // The number format of the style differs from that of the cell, so the checks can tell whether
  // the style itself came along or only the cell's final look.
  src.globals.Get_Styles().SetStyle(u"Headline", src.globals.AddStyleFormat(style, u"Headline"));
  TTbnFormat format = src.globals.GetCellFormat(0);
  format.Format = u"0.00%";
  format.ParentStyle = u"Headline";
  format.Font.Color = TExcelColor::FromArgb(static_cast<std::int32_t>(0xFF0000FFu));
  src.globals.Get_CellXFs().Add(TXFRecord::Create(format, src.globals, false, false));
  // The new XF was added at the end, so its index is the count minus one.
  const std::int32_t srcXF = src.globals.Get_CellXFs().Get_Count() - 1;
  src.store.SetValue(0, 0, std::u16string(u"moved"), srcXF);
  const std::int32_t xfsBefore = dst.globals.Get_CellXFs().Get_Count();

  dst.store.CopyCell(0, 0, src.store, 0, 0, 1, 1, 0);

  std::int32_t xf = -1;
  EXPECT_TRUE(dst.Value(1, 1, &xf) == TCellValue(u"moved"));
  TSSTEntry* entry = dst.store.GetCell(1, 1).Get_AsLabel(dst.store.Get_Records());
  ASSERT_NE(entry, nullptr);
  // Each workbook has its own string table, so the destination needs its own entry, with one
  // reference. Sharing the source's entry would tie the cell to a table it does not own.
  EXPECT_NE(entry, src.store.GetCell(0, 0).Get_AsLabel(src.store.Get_Records()));
  EXPECT_EQ(entry->Refs, 1);
  // The format is new here and is appended, so its index equals the earlier count.
  ASSERT_EQ(xf, xfsBefore);
  const TTbnFormat copied = dst.globals.GetCellFormat(xf);
  EXPECT_EQ(copied.Format, u"0.00%");
  EXPECT_EQ(copied.Get_NotNullParentStyle(), u"Headline");
  EXPECT_TRUE(copied.Font.Color == format.Font.Color);
  const std::int32_t styleXF = dst.globals.Get_Styles().GetStyle(u"Headline");
  ASSERT_GE(styleXF, 0);
  // The style must arrive with its own format, 0.000, and not with the cell's 0.00%.
  EXPECT_EQ(dst.globals.GetStyleFormat(styleXF).Format, u"0.000");

  // The second copy finds the format it created; a format-only copy lands on the same XF.
  dst.store.CopyCell(0, 0, src.store, 0, 0, 2, 1, 0);
  dst.store.CopyFmt(0, 0, src.store, 0, 0, 3, 1);
  std::int32_t second = -1;
  std::int32_t third = -1;
  dst.Value(2, 1, &second);
  dst.Value(3, 1, &third);
  EXPECT_EQ(second, xf);
  EXPECT_EQ(third, xf);
  // Three copies add a single XF. Without the search for an equal format each copy would add
  // another, and the table would grow with every copied cell.
  EXPECT_EQ(dst.globals.Get_CellXFs().Get_Count(), xfsBefore + 1);
}

struct FmtCase {
  const char* name;
  Src source;
  bool destHasNumber;
  int xf;  // of the destination afterwards, -1 no cell
};

// XF 0 and a missing source cell behave alike: on an empty position no cell is created, and on a
// formatted cell the XF goes back to 0. A real format on an empty position creates a blank cell to
// carry it.
TEST(CellListCopyFmt, FormatOnlyCopies) {
  const std::vector<FmtCase> cases = {
      {"XF 7 onto a number", Src::Number, true, 7},
      {"XF 7 onto an empty position", Src::BlankXF7, false, 7},
      {"empty onto empty", Src::Empty, false, -1},
      {"XF 0 onto empty", Src::BlankXF0, false, -1},
      {"empty onto a formatted cell", Src::Empty, true, 0},
      {"XF 0 onto a formatted cell", Src::BlankXF0, true, 0},
  };
  for (const FmtCase& c : cases) {
    SCOPED_TRACE(c.name);
    TStoreFixture f;
    PutSource(f, c.source);
    if (c.destHasNumber) f.store.SetValue(2, 1, 9.0, 3);
    f.store.CopyFmt(0, 0, f.store, 0, 0, 2, 1);
    std::int32_t xf = 0;
    const TCellValue v = f.Value(2, 1, &xf);
    EXPECT_EQ(xf, c.xf);
    // A format copy leaves the value alone, so the 9.0 stays even when the source holds 1.5 or
    // nothing.
    EXPECT_TRUE(v == (c.destHasNumber ? TCellValue(9.0) : TCellValue()));
  }
}

}  // namespace
