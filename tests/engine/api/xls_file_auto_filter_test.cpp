// The autofilter of a sheet through the workbook object: its drop-down buttons, its
// _FilterDatabase name, how it follows range edits, and what other programs read of its saves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_range.h"
#include "engine/core/client_anchor.h"
#include "engine/core/tbn_consts.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/formula/name_record.h"
#include "engine/model/name_record_list.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/xls/expected_workbooks.h"

namespace apitest {
namespace {

using namespace tabulon;

using Anchor = std::array<std::int32_t, 4>;

TDrawing& FilterDrawing(TXlsFile& xls) { return *xls.Workbook().Sheets().Get_Item(0)->ObjectDrawing; }

// Row1, Col1, Row2, Col2 of every object of the first sheet's drawing, in order.
std::vector<Anchor> ButtonAnchors(TXlsFile& xls) {
  TDrawing& drawing = FilterDrawing(xls);
  std::vector<Anchor> anchors;
  for (std::int32_t i = 0; i < drawing.Get_ObjectCount(); ++i) {
    const TClientAnchor a = drawing.GetObjectAnchor(i, u"");
    anchors.push_back({a.Row1, a.Col1, a.Row2, a.Col2});
  }
  return anchors;
}

std::int32_t FilterNameCount(TXlsFile& xls) {
  TNameRecordList& names = xls.Workbook().Globals().Get_Names();
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < names.Get_Count(); ++i)
    if (names.Get_Item(i)->Get_Name() == std::u16string(1, char16_t{13})) ++count;
  return count;
}

TEST(XlsFileAutoFilter, OneButtonPerHeaderCellWithTheNameOverTheRow) {
  // 1-based header row and columns; a merge over 1-based columns (first, last) of the header row.
  const struct {
    const char* Name;
    std::int32_t Row, First, Last, MergeFirst, MergeLast;
    std::vector<Anchor> Buttons;
  } cases[] = {
      {"plain cells", 1, 3, 5, 0, 0, {{0, 2, 1, 3}, {0, 3, 1, 4}, {0, 4, 1, 5}}},
      {"one merged header cell", 1, 4, 5, 4, 5, {{0, 3, 1, 5}}},
      {"a merge inside the columns", 1, 3, 5, 4, 5, {{0, 2, 1, 3}, {0, 3, 1, 5}}},
      {"columns given right to left", 3, 3, 1, 0, 0, {{2, 0, 3, 1}, {2, 1, 3, 2}, {2, 2, 3, 3}}},
      // The merge starts left of the filter: that header cell is not the filter's.
      {"a merge from the left", 1, 3, 4, 2, 3, {{0, 3, 1, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TXlsFile xls;
    xls.NewFile(1);
    if (c.MergeFirst > 0) xls.MergeCells(c.Row, c.MergeFirst, c.Row, c.MergeLast);
    xls.SetAutoFilter(c.Row, c.First, c.Last);
    EXPECT_EQ(ButtonAnchors(xls), c.Buttons);
    TDrawing& drawing = FilterDrawing(xls);
    for (std::int32_t i = 0; i < drawing.Get_ObjectCount(); ++i) {
      const TClientAnchor a = drawing.GetObjectAnchor(i, u"");
      EXPECT_EQ((Anchor{a.Get_Dx1(), a.Get_Dy1(), a.Get_Dx2(), a.Get_Dy2()}), (Anchor{}));
    }
    EXPECT_TRUE(xls.HasAutoFilter());
    EXPECT_EQ(xls.GetAutoFilterRange(),
              TXlsCellRange::Create(c.Row, std::min(c.First, c.Last), c.Row, std::max(c.First, c.Last)));
    EXPECT_EQ(FilterNameCount(xls), 1);
  }
}

TEST(XlsFileAutoFilter, SettingAgainReplacesAndRemovingLeavesNone) {
  TXlsFile xls;
  xls.NewFile(2);
  EXPECT_FALSE(xls.HasAutoFilter());
  EXPECT_TRUE(xls.GetAutoFilterRange().IsNull());
  // The filter of A1:C10 sits on its header row.
  xls.SetAutoFilter(1, 1, 3);
  EXPECT_EQ(ButtonAnchors(xls).size(), 3U);
  EXPECT_TRUE(xls.HasAutoFilter(1, 3));
  EXPECT_FALSE(xls.HasAutoFilter(1, 4));
  EXPECT_FALSE(xls.HasAutoFilter(2, 1));
  xls.SetAutoFilter(2, 2, 3);
  EXPECT_EQ(ButtonAnchors(xls), (std::vector<Anchor>{{1, 1, 2, 2}, {1, 2, 2, 3}}));
  EXPECT_EQ(xls.GetAutoFilterRange(), TXlsCellRange::Create(2, 2, 2, 3));
  EXPECT_EQ(FilterNameCount(xls), 1);
  // The other sheet keeps its own.
  xls.Set_ActiveSheet(2);
  EXPECT_FALSE(xls.HasAutoFilter());
  xls.SetAutoFilter(1, 1, 1);
  EXPECT_EQ(FilterNameCount(xls), 2);
  xls.Set_ActiveSheet(1);
  xls.RemoveAutoFilter();
  EXPECT_TRUE(ButtonAnchors(xls).empty());
  EXPECT_FALSE(xls.HasAutoFilter());
  EXPECT_FALSE(xls.HasAutoFilter(2, 2));
  EXPECT_TRUE(xls.GetAutoFilterRange().IsNull());
  xls.Set_ActiveSheet(2);
  EXPECT_EQ(xls.GetAutoFilterRange(), TXlsCellRange::Create(1, 1, 1, 1));
  // Removing twice is no error.
  xls.RemoveAutoFilter();
  xls.RemoveAutoFilter();
  EXPECT_FALSE(xls.HasAutoFilter());
}

TEST(XlsFileAutoFilter, ArgumentsAreCheckedBeforeAnythingChanges) {
  TXlsFile none;
  EXPECT_EQ(CoreErrorOf([&] { none.SetAutoFilter(1, 1, 2); }), 2);
  EXPECT_EQ(CoreErrorOf([&] { none.GetAutoFilterRange(); }), 2);
  TXlsFile xls;
  xls.NewFile(1);
  EXPECT_EQ(CoreErrorOf([&] { xls.SetAutoFilter(0, 1, 2); }), 3);
  EXPECT_EQ(CoreErrorOf([&] { xls.SetAutoFilter(1, 0, 2); }), 4);
  EXPECT_EQ(CoreErrorOf([&] { xls.SetAutoFilter(1, 1, TTbnConsts::Max_Columns() + 2); }), 4);
  EXPECT_EQ(CoreErrorOf([&] { xls.HasAutoFilter(0, 1); }), 3);
  EXPECT_FALSE(xls.HasAutoFilter());
  EXPECT_EQ(FilterNameCount(xls), 0);
}

TEST(XlsFileAutoFilter, FollowsRowAndColumnEdits) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.SetAutoFilter(2, 2, 4);
  // Two rows above: the header moves down, its buttons with it.
  xls.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, 1), 1, 1, 1, TTbnInsertMode::ShiftRowDown);
  EXPECT_EQ(xls.GetAutoFilterRange(), TXlsCellRange::Create(4, 2, 4, 4));
  EXPECT_EQ(ButtonAnchors(xls), (std::vector<Anchor>{{3, 1, 4, 2}, {3, 2, 4, 3}, {3, 3, 4, 4}}));
  // A column inside the filter widens it and gets a button of its own.
  xls.InsertAndCopyRange(TXlsCellRange::Create(1, 3, 1, 3), 1, 3, 1, TTbnInsertMode::ShiftColRight);
  EXPECT_EQ(xls.GetAutoFilterRange(), TXlsCellRange::Create(4, 2, 4, 5));
  EXPECT_EQ(ButtonAnchors(xls),
            (std::vector<Anchor>{{3, 1, 4, 2}, {3, 2, 4, 3}, {3, 3, 4, 4}, {3, 4, 4, 5}}));
  // Deleting one column narrows it again.
  xls.DeleteRange(TXlsCellRange::Create(1, 2, 1, 2), TTbnInsertMode::ShiftColRight);
  EXPECT_EQ(xls.GetAutoFilterRange(), TXlsCellRange::Create(4, 2, 4, 4));
  EXPECT_EQ(ButtonAnchors(xls).size(), 3U);
  // Deleting the header row takes the filter away.
  xls.DeleteRange(TXlsCellRange::Create(4, 1, 4, 1), TTbnInsertMode::ShiftRowDown);
  EXPECT_FALSE(xls.HasAutoFilter());
  EXPECT_TRUE(xls.GetAutoFilterRange().IsNull());
  EXPECT_TRUE(ButtonAnchors(xls).empty());
}

TEST(XlsFileAutoFilter, SurvivesBothFormats) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.SetCellValue(1, 1, TCellValue(u"Name"), -1);
  xls.SetAutoFilter(1, 1, 3);
  const Bytes binary = SaveToBytes(xls, TFileFormats::Xls);
  const Bytes records = StreamOf(binary, u"Workbook");
  const std::size_t info = FindRecordBody(records, 0x009D);
  ASSERT_NE(info, std::string::npos);
  EXPECT_EQ(records[info] | (records[info + 1] << 8), 3);

  TXlsFile fromXls;
  auto in = MemoryStream(binary);
  fromXls.Open(*in);
  EXPECT_EQ(fromXls.GetAutoFilterRange(), TXlsCellRange::Create(1, 1, 1, 3));
  EXPECT_EQ(ButtonAnchors(fromXls).size(), 3U);
  // Set again on the opened copy: the read buttons go, the name is replaced.
  fromXls.SetAutoFilter(1, 2, 3);
  EXPECT_EQ(ButtonAnchors(fromXls).size(), 2U);
  EXPECT_EQ(FilterNameCount(fromXls), 1);

  const Bytes package = SaveToBytes(xls, TFileFormats::Xlsx);
  TXlsFile fromXlsx;
  auto pin = MemoryStream(package);
  fromXlsx.Open(*pin);
  EXPECT_TRUE(fromXlsx.HasAutoFilter());
  EXPECT_EQ(fromXlsx.GetAutoFilterRange(), TXlsCellRange::Create(1, 1, 1, 3));
  // Removed, the package copy has no filter and no filter name.
  fromXlsx.RemoveAutoFilter();
  const Bytes removed = SaveToBytes(fromXlsx, TFileFormats::Xlsx);
  TXlsFile again;
  auto rin = MemoryStream(removed);
  again.Open(*rin);
  EXPECT_FALSE(again.HasAutoFilter());
}

// Each line: file, reader, the filter range it reads.
constexpr char kFilterReaders[] = R"PY(
import os
lines = []
def openpyxl_ref(path):
    import openpyxl
    wb = openpyxl.load_workbook(path)
    return wb.worksheets[0].auto_filter.ref
try:
    import xlrd
    for name in ('set.xls', 'moved.xls'):
        b = xlrd.open_workbook(name)
        for n in b.name_obj_list:
            if n.name == '_FilterDatabase':
                s, r0, r1, c0, c1 = n.area2d()
                lines.append('%s\txlrd\t%d:%d:%d:%d:%d' % (name, n.scope, r0, r1, c0, c1))
except ImportError:
    pass
try:
    import openpyxl
    for name in ('set.xlsx', 'SimpleWithAutofilter.xls.xlsx'):
        if os.path.exists(name):
            lines.append('%s\topenpyxl\t%s' % (name, openpyxl_ref(name)))
    for name in ('set.xls', 'set.xlsx', 'moved.xls'):
        if convert(name, 'office_' + name + '.xlsx', 'Calc MS Excel 2007 XML'):
            lines.append('%s\toffice\t%s' % (name, openpyxl_ref('office_' + name + '.xlsx')))
except ImportError:
    pass
with open('filters.txt', 'w') as out:
    out.write('\n'.join(lines) + '\n')
)PY";

void ProduceFilters(const fs::path& dir) {
  TXlsFile xls;
  xls.NewFile(1);
  for (std::int32_t r = 1; r <= 10; ++r)
    for (std::int32_t c = 1; c <= 3; ++c)
      xls.SetCellValue(
          r, c,
          r == 1 ? TCellValue(u"H" + std::u16string(1, static_cast<char16_t>(u'0' + c))) : TCellValue(r * c),
          -1);
  xls.SetAutoFilter(1, 1, 3);
  xls.Save(U16(dir / "set.xls"), TFileFormats::Xls);
  xls.Save(U16(dir / "set.xlsx"), TFileFormats::Xlsx);
  xls.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1, 1), 1, 1, 2, TTbnInsertMode::ShiftRowDown);
  xls.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1, 1), 1, 1, 1, TTbnInsertMode::ShiftColRight);
  xls.Save(U16(dir / "moved.xls"), TFileFormats::Xls);
  const fs::path shared = xlstest::kFolder / "SimpleWithAutofilter.xls";
  if (fs::exists(shared)) {
    TXlsFile original;
    original.Open(U16(shared));
    original.Save(U16(dir / "SimpleWithAutofilter.xls.xlsx"), TFileFormats::Xlsx);
  }
}

const TReaderBatchProducer kFilterProducer("autofilters", kFilterReaders, ProduceFilters);

TEST(XlsFileAutoFilter, OtherProgramsReadTheFilterRange) {
  const TReaderBatchResult& batch = ReaderBatch("autofilters");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  if (fs::exists(batch.Dir / "reader.err")) {
    std::ifstream err(batch.Dir / "reader.err");
    FAIL() << std::string(std::istreambuf_iterator<char>(err), {});
  }
  std::map<std::string, std::string> read;
  std::ifstream in(batch.Dir / "filters.txt");
  for (std::string line; std::getline(in, line);) {
    const std::size_t tab = line.rfind('\t');
    if (tab != std::string::npos) read[line.substr(0, tab)] = line.substr(tab + 1);
  }
  if (read.empty()) GTEST_SKIP() << "neither python3-xlrd nor openpyxl is installed";
  // xlrd: scope (0-based sheet), first row, row after, first column, column after.
  const std::map<std::string, std::string> want = {
      {"set.xls\txlrd", "0:0:1:0:3"},  {"moved.xls\txlrd", "0:2:3:1:4"},
      {"set.xlsx\topenpyxl", "A1:C1"}, {"SimpleWithAutofilter.xls.xlsx\topenpyxl", "A1:B4"},
      {"set.xls\toffice", "A1:C1"},    {"set.xlsx\toffice", "A1:C1"},
      {"moved.xls\toffice", "B3:D3"},
  };
  for (const auto& [key, value] : read) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(want.contains(key));
    EXPECT_EQ(value, want.at(key));
  }
}

}  // namespace
}  // namespace apitest
