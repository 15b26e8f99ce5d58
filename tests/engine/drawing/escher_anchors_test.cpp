// Client anchors: loading with held maximums and from split bodies, grid conversions, objects that
// keep their size or place as rows and columns change, comment boxes, and the binary grid's limits.
#include "engine/drawing/escher_anchors.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/cell_range.h"
#include "engine/core/xls_messages.h"
#include "engine/model/cell_formulas.h"
#include "engine/model/cell_list.h"
#include "engine/model/sheet.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/base_record.h"
#include "engine/records/mem_ole2.h"
#include "tests/engine/drawing/drawing_fakes.h"

using namespace tabulon;
using namespace drawing_test;

namespace {

// A bare sheet without a workbook around it. Globals stands before Sheet because Sheet takes its
// address, and members are built in the order they are declared.
struct TGrid {
  TWorkbookGlobals Globals{nullptr};
  TWorkSheet Sheet{&Globals, TGuid()};
  TGrid() {
    Sheet.Cells =
        std::make_unique<TCellList>(&Globals, Sheet.Columns.get(), &Sheet, std::make_unique<TCellFormulas>());
  }
};

// Nine values make the 18-byte body: flags, then column, dx, row and dy of the start, then the
// same four for the end. The low byte goes first, so 300 becomes 0x2C, 0x01.
std::vector<std::uint8_t> AnchorBody(std::initializer_list<std::uint16_t> values) {
  std::vector<std::uint8_t> out;
  for (std::uint16_t v : values) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return out;
}

// Fills the fields directly, past the maximums that loading applies, so a row such as 70,000, too
// large for 16 bits, is possible. Rows come before columns here, the reverse of the body.
std::unique_ptr<TEscherImageAnchorRecord> Anchor(std::int32_t flags, std::int32_t row1, std::int32_t dy1,
                                                 std::int32_t col1, std::int32_t dx1, std::int32_t row2,
                                                 std::int32_t dy2, std::int32_t col2, std::int32_t dx2) {
  auto a = std::make_unique<TEscherImageAnchorRecord>(TEscherRecordHeader{0, 0xF010, 18}, nullptr, nullptr,
                                                      nullptr, false);
  a->LoadedDataSize = 18;
  a->Flags = flags;
  a->Row1 = row1;
  a->Dy1 = dy1;
  a->Col1 = col1;
  a->Dx1 = dx1;
  a->Row2 = row2;
  a->Dy2 = dy2;
  a->Col2 = col2;
  a->Dx2 = dx2;
  return a;
}

std::vector<std::int32_t> Cells(const TEscherImageAnchorRecord& a) {
  return {a.Row1, a.Dy1, a.Col1, a.Dx1, a.Row2, a.Dy2, a.Col2, a.Dx2};
}

}  // namespace

TEST(EscherAnchors, LoadedValuesAreHeldAtTheirMaximumWhereverTheBodyIsSplit) {
  const std::vector<std::uint8_t> body = AnchorBody({2, 3, 2000, 4, 300, 5, 512, 6, 100});
  std::vector<std::int32_t> first;
  // 18 is the body in one piece. The other cuts fall inside a 16-bit value: 1 in the flags, 3 in
  // the first column, 7 in the first row, 17 in the last dy. The half that came first has to be
  // kept until its other byte arrives.
  for (std::size_t cut : {18u, 1u, 3u, 7u, 17u}) {
    TEscherImageAnchorRecord a(TEscherRecordHeader{0, 0xF010, 18}, nullptr, nullptr, nullptr, false);
    a.LoadPiece(std::span(body).first(cut));
    if (cut < body.size()) a.LoadPiece(std::span(body).subspan(cut));
    EXPECT_EQ(Cells(a), (std::vector<std::int32_t>{4, 255, 3, 1024, 6, 100, 5, 512})) << cut;
    EXPECT_EQ(a.Get_AnchorType(), TTbnAnchorType::MoveNoSize);
  }
  // Chart coordinates are signed.
  TEscherImageAnchorRecord chart(TEscherRecordHeader{0, 0xF010, 18}, nullptr, nullptr, nullptr, true);
  chart.LoadPiece(AnchorBody({0, 0xFFFF, 0, 10, 0, 5000, 0, 20, 0}));
  // 0xFFFF stays -1 in the record and becomes 0 in the saved body, where the 5000 comes out as
  // 4000.
  EXPECT_EQ(chart.Col1, -1);
  EXPECT_EQ(chart.GetBiff8Data(nullptr), AnchorBody({0, 0, 0, 10, 0, 4000, 0, 20, 0}));
  // A header anchor holds a size of full 32 bits.
  TEscherHeaderAnchorRecord header(TEscherRecordHeader{0, 0xF010, 8}, nullptr, nullptr, nullptr);
  const std::vector<std::uint8_t> size = {0xFF, 0xFF, 0xFF, 0xFF, 0x2C, 0x01, 0, 0};
  header.LoadPiece(size);
  EXPECT_EQ(header.Width, 0xFFFFFFFFu);
  EXPECT_EQ(header.GetBiff8Data(nullptr), size);
}

TEST(EscherAnchors, PositionsAndCellsConvertBothWays) {
  TGrid g;
  g.Sheet.SetColWidth(0, 2048);
  g.Sheet.SetColWidth(1, 1024);
  std::int64_t pos = 0;
  // Positions count 1/1024 of a width unit: 2048 * 1024 for the whole of column 0 plus 1024 * 512
  // for half of column 1 gives 2,621,440.
  TEscherImageAnchorRecord::CalcAbsCol(g.Sheet, 0, pos, 512, 1);
  EXPECT_EQ(pos, 2621440);
  std::int64_t start = 0;
  std::int32_t dx = 0, col = 0;
  // The way back: start receives the left edge of the column found, and the remaining 524,288 over
  // a width of 1024 gives dx 512.
  TEscherImageAnchorRecord::CalcColAndDx(g.Sheet, 0, start, dx, col, pos, false);
  EXPECT_EQ(col, 1);
  EXPECT_EQ(dx, 512);
  EXPECT_EQ(start, 2048 * 1024);
  // Counting from column 1 back to column 0 is negative. The old value of pos is replaced, not
  // added to.
  TEscherImageAnchorRecord::CalcAbsCol(g.Sheet, 1, pos, 0, 0);
  EXPECT_EQ(pos, -2048 * 1024);
  // Half-way offsets go to the even neighbour.
  g.Sheet.SetColWidth(2, 2);
  struct Case {
    std::int64_t position;
    std::int32_t dx;
  };
  // With width 2 the offset is half the position, counted from the left edge of column 2: 5 gives
  // 2.5 and so 2, 7 gives 3.5 and so 4. 3000 lies past the column's 2048 and is held at its right
  // edge, 1024.
  for (const Case& c : {Case{5, 2}, Case{7, 4}, Case{3000, 1024}}) {
    TEscherImageAnchorRecord::CalcColAndDx(g.Sheet, 2, start, dx, col, c.position, true);
    EXPECT_EQ(col, 2);
    EXPECT_EQ(dx, c.dx) << c.position;
  }
}

TEST(EscherAnchors, RowsAndColumnsInsertedAndDeleted) {
  TGrid g;
  TCopyContext ctx;
  // Mode 0: two rows inserted above move both rows.
  auto a = Anchor(0, 5, 10, 1, 0, 8, 20, 3, 0);
  a->ArrangeInsertRange(TXlsCellRange::Create(2, 0, 2, TTbnConsts::Max_Columns()), 2, 0, ctx.Info, false);
  EXPECT_EQ(Cells(*a), (std::vector<std::int32_t>{7, 10, 1, 0, 10, 20, 3, 0}));
  // Deleting the rows holding its top edge puts it on the first deleted row with offset 0.
  a->ArrangeInsertRange(TXlsCellRange::Create(6, 0, 7, TTbnConsts::Max_Columns()), -1, 0, ctx.Info, false);
  EXPECT_EQ(Cells(*a), (std::vector<std::int32_t>{6, 0, 1, 0, 8, 20, 3, 0}));
  // Flags 1 read as mode 0 but move like mode 2.
  auto b = Anchor(1, 5, 10, 1, 0, 8, 20, 3, 0);
  EXPECT_EQ(b->Get_AnchorType(), TTbnAnchorType::MoveAndSize);
  // The start in row 5 lies above the deleted rows and does not move, so the end stays too; in
  // mode 0 it would go from 8 to 6.
  b->ArrangeInsertRange(TXlsCellRange::Create(6, 0, 7, TTbnConsts::Max_Columns()), -1, 0, ctx.Info, false);
  EXPECT_EQ(b->Row1, 5);
  EXPECT_EQ(b->Row2, 8);
}

TEST(EscherAnchors, AnObjectOfFixedSizeKeepsItWhenColumnsWiden) {
  TGrid g;
  for (std::int32_t c = 0; c < 10; ++c) g.Sheet.SetColWidth(c, 1024);
  auto a = Anchor(2, 0, 0, 1, 512, 2, 0, 3, 512);
  // Has to come before the width changes, as it measures with the widths of the moment: 512 + 1024
  // + 512 = 2048 units.
  a->SaveObjectCoords(&g.Sheet);
  g.Sheet.SetColWidth(2, 2048);
  a->RestoreObjectCoords(&g.Sheet);
  EXPECT_EQ(a->Col1, 1);
  EXPECT_EQ(a->Dx1, 512);
  EXPECT_EQ(a->Col2, 2);  // the same 2,048 units now end three quarters into the wider column
  EXPECT_EQ(a->Dx2, 768);
}

TEST(EscherAnchors, ACommentBoxKeepsItsDistanceFromItsCell) {
  TGrid g;
  auto box = Anchor(0, 3, 10, 4, 100, 7, 50, 6, 200);  // two columns right of its cell in column 1
  const std::unique_ptr<TAbsoluteAnchorRect> saved = box->SaveCommentCoords(&g.Sheet, 2, 1);
  g.Sheet.SetRowHeight(1, 600);  // rows change above the cell, which now sits in row 4
  // The box began one row below its cell in row 2, so with the cell in row 4 it begins in row 5
  // and ends four rows on, in row 9. The columns stay because the cell is still in column 1.
  box->RestoreCommentCoords(*saved, &g.Sheet, 4, 1);
  EXPECT_EQ(Cells(*box), (std::vector<std::int32_t>{5, 10, 4, 100, 9, 50, 6, 200}));
}

TEST(EscherAnchors, TheBinaryGridsLimitsOnSave) {
  TGrid g;
  g.Sheet.SetRowHeight(60000, 600);
  // Ending in row 70,000: pulled in to end at 65535/255, keeping its height.
  auto tall = Anchor(0, 60000, 0, 1, 0, 70000, 0, 2, 0);
  const std::vector<std::uint8_t> data = tall->GetBiff8Data(&g.Sheet);
  const auto u16 = [&](std::size_t pos) { return data[pos] | (data[pos + 1] << 8); };
  EXPECT_EQ(u16(14), 65535);
  EXPECT_EQ(u16(16), 255);
  std::int64_t kept = 0, had = 0;
  // Offset 255 is the bottom of row 65535, so the saved object is measured to the top of row
  // 65536. The two heights may differ by 5,100 position units.
  TEscherImageAnchorRecord::CalcAbsRow(g.Sheet, u16(6), kept, u16(8), 65536);
  TEscherImageAnchorRecord::CalcAbsRow(g.Sheet, 60000, had, 0, 70000);
  EXPECT_NEAR(static_cast<double>(kept), static_cast<double>(had), 255.0 * 20);
  EXPECT_EQ(tall->Row2, 70000);  // the record itself is unchanged
  // Without a sheet only the end moves.
  const std::vector<std::uint8_t> blind = Anchor(0, 65000, 7, 1, 0, 70000, 0, 2, 0)->GetBiff8Data(nullptr);
  EXPECT_EQ(blind, AnchorBody({0, 1, 0, 65000, 7, 2, 0, 65535, 255}));
  struct Case {
    std::int32_t row1, col1, row2, col2;
    std::int32_t code;
  };
  // A start outside the grid cannot be saved: row 70000 gives 49, column 256 gives 50. In the last
  // case only the end, column 300, is outside, and that is no error.
  for (const Case& c : {Case{70000, 0, 70001, 1, 49}, Case{0, 256, 1, 257, 50}, Case{0, 255, 1, 300, -1}}) {
    auto a = Anchor(0, c.row1, 0, c.col1, 0, c.row2, 0, c.col2, 0);
    EXPECT_EQ(XlsCode([&] { a->GetBiff8Data(&g.Sheet); }), c.code) << c.row1 << "/" << c.col1;
  }
  try {
    Anchor(0, 70000, 0, 0, 0, 70001, 0, 1, 0)->GetBiff8Data(&g.Sheet);
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.Message().substr(0, 21), u"Too many rows (70001)");
  }
}

TEST(EscherAnchors, TheSavedBodyHasTheStatedSize) {
  const std::vector<std::uint8_t> full = AnchorBody({2, 1, 0, 3, 4, 5, 6, 7, 8});
  struct Case {
    std::uint32_t size;
    std::size_t kept;  // bytes of the body before the zeros
  };
  // The stated size wins over the 18 bytes the fields need: 8 cuts the body after the first row,
  // 22 adds four zero bytes.
  for (const Case& c : {Case{18, 18}, Case{8, 8}, Case{22, 18}}) {
    auto a = Anchor(2, 3, 4, 1, 0, 7, 8, 5, 6);
    a->TotalDataSize = a->LoadedDataSize = static_cast<std::int32_t>(c.size);
    MemOle2 out;
    TSaveData saveData;
    a->SaveToStream(out, saveData, nullptr);
    std::vector<std::uint8_t> expected = {0x00, 0x00, 0x10, 0xF0, static_cast<std::uint8_t>(c.size), 0, 0, 0};
    expected.insert(expected.end(), full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.kept));
    expected.resize(8 + c.size, 0);
    EXPECT_EQ(out.GetBytes(), expected) << c.size;
  }
  TEscherHeaderAnchorRecord header(THeaderOrFooterAnchor::Create(0x01020304, 7),
                                   TEscherRecordHeader{0, 0xF010, 8}, nullptr, nullptr, nullptr);
  MemOle2 out;
  TSaveData saveData;
  header.SaveToStream(out, saveData, nullptr);
  EXPECT_EQ(out.GetBytes(),
            (std::vector<std::uint8_t>{0, 0, 0x10, 0xF0, 8, 0, 0, 0, 4, 3, 2, 1, 7, 0, 0, 0}));
}

TEST(EscherAnchors, CopiesMoveByTheOffsetsAndLinkIntoTheirContainer) {
  TCopyContext ctx;
  TFakeDwgCache dwg;
  auto a = Anchor(0, 1, 0, 1, 0, 2, 0, 2, 0);
  // Three rows and four columns of offset apply to both corners: row 1 goes to 4 and column 1 to
  // 5, row 2 to 5 and column 2 to 6.
  std::unique_ptr<TEscherRecord> copy = TEscherRecord::Clone(a.get(), 3, 4, &dwg, nullptr, ctx.Info);
  auto& c = static_cast<TEscherImageAnchorRecord&>(*copy);
  EXPECT_EQ(Cells(c), (std::vector<std::int32_t>{4, 0, 5, 0, 5, 0, 6, 0}));
  EXPECT_EQ(dwg.Anchors.size(), 1u);
  EXPECT_EQ(c.CompareTo(*a), 1);
  // Destroying the copy takes it off the cache's list; c must not be used from here on.
  copy.reset();
  EXPECT_TRUE(dwg.Anchors.empty());
}
