// The autofilter of a sheet through the workbook object: its drop-down buttons, its
// _FilterDatabase name, how it follows range edits, and what other programs read of its saves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_range.h"
#include "engine/core/client_anchor.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/warning_listener.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/formula/name_record.h"
#include "engine/model/auto_filter.h"
#include "engine/model/name_record_list.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/auto_filter_criteria.h"
#include "engine/xlsx/xlsx_left_out.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/left_out_reports.h"
#include "tests/engine/api/package_edit.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/xls/expected_workbooks.h"

namespace apitest {
namespace {

using namespace tabulon;

using Anchor = std::array<std::int32_t, 4>;

// Sheets are held 0-based here, so item 0 is what the workbook object calls sheet 1. The active
// sheet plays no part: the helpers built on this look at the first sheet even while another one is
// active.
TDrawing& FilterDrawing(TXlsFile& xls) { return *xls.Workbook().Sheets().Get_Item(0)->ObjectDrawing; }

// Row1, Col1, Row2, Col2 of every object of the first sheet's drawing, in order.
std::vector<Anchor> ButtonAnchors(TXlsFile& xls) {
  // Every object of the drawing is taken for a filter button, so this fits only sheets with no
  // other objects. Anchors are 0-based and end at the start of the next cell: the button of C1
  // reads {0, 2, 1, 3}.
  TDrawing& drawing = FilterDrawing(xls);
  std::vector<Anchor> anchors;
  for (std::int32_t i = 0; i < drawing.Get_ObjectCount(); ++i) {
    const TClientAnchor a = drawing.GetObjectAnchor(i, u"");
    anchors.push_back({a.Row1, a.Col1, a.Row2, a.Col2});
  }
  return anchors;
}

// Counts over the names of the whole workbook, not of one sheet, so two filtered sheets give 2. A
// built-in name is held as a single character code, and 13 is the one for _FilterDatabase; a
// search for the spelled-out name would find nothing.
std::int32_t FilterNameCount(TXlsFile& xls) {
  TNameRecordList& names = xls.Workbook().Globals().Get_Names();
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < names.Get_Count(); ++i)
    if (names.Get_Item(i)->Get_Name() == std::u16string(1, char16_t{13})) ++count;
  return count;
}

// Buttons go by header cell, not by column. With the filter on C1:E1 and D1:E1 merged, C1 gets {0,
// 2, 1, 3} and the merged cell gets one button across both columns, {0, 3, 1, 5}. With B1:C1
// merged and the filter on C1:D1, the merged cell starts at B, so only D1 gets a button.
TEST(XlsFileAutoFilter, OneButtonPerHeaderCellWithTheNameOverTheRow) {
  // 1-based header row and columns; a merge over 1-based columns (first, last) of the header row.
  const struct {
    const char* Name;
    std::int32_t Row, First, Last, MergeFirst, MergeLast;
    // 0-based anchors, left to right, whatever order First and Last were given in.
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
    // The merge must be in place before the filter is set, because the buttons expected below are
    // those SetAutoFilter lays out over the merged cells. MergeFirst 0 means the case has no
    // merge.
    if (c.MergeFirst > 0) xls.MergeCells(c.Row, c.MergeFirst, c.Row, c.MergeLast);
    xls.SetAutoFilter(c.Row, c.First, c.Last);
    EXPECT_EQ(ButtonAnchors(xls), c.Buttons);
    TDrawing& drawing = FilterDrawing(xls);
    for (std::int32_t i = 0; i < drawing.Get_ObjectCount(); ++i) {
      const TClientAnchor a = drawing.GetObjectAnchor(i, u"");
      // Anchor{} is four zeros: no corner has an offset into its cell, so each button covers its
      // header cell exactly, from one cell corner to another.
      EXPECT_EQ((Anchor{a.Get_Dx1(), a.Get_Dy1(), a.Get_Dx2(), a.Get_Dy2()}), (Anchor{}));
    }
    EXPECT_TRUE(xls.HasAutoFilter());
    // The call takes only a row and two columns, so the range is that one row, with the columns
    // put in ascending order: 3 to 1 in row 3 comes back as A3:C3.
    EXPECT_EQ(xls.GetAutoFilterRange(),
              TXlsCellRange::Create(c.Row, std::min(c.First, c.Last), c.Row, std::max(c.First, c.Last)));
    EXPECT_EQ(FilterNameCount(xls), 1);
  }
}

// Replacing, removing and asking all go by the active sheet. The order of steps matters: the
// second sheet gets its filter before the first one loses its own, which shows that neither call
// reaches across sheets.
TEST(XlsFileAutoFilter, SettingAgainReplacesAndRemovingLeavesNone) {
  TXlsFile xls;
  xls.NewFile(2);
  EXPECT_FALSE(xls.HasAutoFilter());
  // With no filter the range is a null range, not an error; the error comes only when there is no
  // workbook at all, as the next test shows.
  EXPECT_TRUE(xls.GetAutoFilterRange().IsNull());
  // The filter of A1:C10 sits on its header row.
  xls.SetAutoFilter(1, 1, 3);
  EXPECT_EQ(ButtonAnchors(xls).size(), 3U);
  EXPECT_TRUE(xls.HasAutoFilter(1, 3));
  // The form with a row and a column asks whether that cell lies in the filter. The filter is
  // A1:C1, so column 4 is outside it, and so is row 2.
  EXPECT_FALSE(xls.HasAutoFilter(1, 4));
  EXPECT_FALSE(xls.HasAutoFilter(2, 1));
  xls.SetAutoFilter(2, 2, 3);
  // Three buttons became two at the new place, B2 and C2, so none of the first filter's buttons
  // stayed behind.
  EXPECT_EQ(ButtonAnchors(xls), (std::vector<Anchor>{{1, 1, 2, 2}, {1, 2, 2, 3}}));
  EXPECT_EQ(xls.GetAutoFilterRange(), TXlsCellRange::Create(2, 2, 2, 3));
  EXPECT_EQ(FilterNameCount(xls), 1);
  // The other sheet keeps its own.
  xls.Set_ActiveSheet(2);
  EXPECT_FALSE(xls.HasAutoFilter());
  xls.SetAutoFilter(1, 1, 1);
  // The count covers the workbook: one name for each sheet's filter. It would stay 1 if the second
  // sheet's name replaced the first one's.
  EXPECT_EQ(FilterNameCount(xls), 2);
  xls.Set_ActiveSheet(1);
  xls.RemoveAutoFilter();
  EXPECT_TRUE(ButtonAnchors(xls).empty());
  EXPECT_FALSE(xls.HasAutoFilter());
  // Asking about a cell that was in the removed filter is valid and gives false.
  EXPECT_FALSE(xls.HasAutoFilter(2, 2));
  EXPECT_TRUE(xls.GetAutoFilterRange().IsNull());
  xls.Set_ActiveSheet(2);
  EXPECT_EQ(xls.GetAutoFilterRange(), TXlsCellRange::Create(1, 1, 1, 1));
  // Removing twice is no error.
  xls.RemoveAutoFilter();
  xls.RemoveAutoFilter();
  EXPECT_FALSE(xls.HasAutoFilter());
}

// The codes tell the causes apart: 2 when the object has neither created nor opened a workbook, 3
// for a bad row, 4 for a bad column. A caller that sorts errors by code depends on these numbers.
TEST(XlsFileAutoFilter, ArgumentsAreCheckedBeforeAnythingChanges) {
  TXlsFile none;
  EXPECT_EQ(CoreErrorOf([&] { none.SetAutoFilter(1, 1, 2); }), 2);
  EXPECT_EQ(CoreErrorOf([&] { none.GetAutoFilterRange(); }), 2);
  TXlsFile xls;
  xls.NewFile(1);
  EXPECT_EQ(CoreErrorOf([&] { xls.SetAutoFilter(0, 1, 2); }), 3);
  EXPECT_EQ(CoreErrorOf([&] { xls.SetAutoFilter(1, 0, 2); }), 4);
  // The upper limit is checked on the last column too, and gives the same code as a first column
  // below 1.
  EXPECT_EQ(CoreErrorOf([&] { xls.SetAutoFilter(1, 1, TTbnConsts::Max_Columns() + 2); }), 4);
  EXPECT_EQ(CoreErrorOf([&] { xls.HasAutoFilter(0, 1); }), 3);
  EXPECT_FALSE(xls.HasAutoFilter());
  // The rejected calls left nothing behind, not even a name. A name added before the checks would
  // show up here.
  EXPECT_EQ(FilterNameCount(xls), 0);
}

// The steps build on one another, so each expected range starts from the one before: B2:D2, then
// B4:D4, B4:E4, B4:D4 and at last none. Changing one step changes the numbers of those after it.
TEST(XlsFileAutoFilter, FollowsRowAndColumnEdits) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.SetAutoFilter(2, 2, 4);
  // Two rows above: the header moves down, its buttons with it.
  xls.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, 1), 1, 1, 1, TTbnInsertMode::ShiftRowDown);
  // Two copied rows went in at row 1, so header row 2 becomes 4, and the 0-based button rows go
  // from 1 to 3.
  EXPECT_EQ(xls.GetAutoFilterRange(), TXlsCellRange::Create(4, 2, 4, 4));
  EXPECT_EQ(ButtonAnchors(xls), (std::vector<Anchor>{{3, 1, 4, 2}, {3, 2, 4, 3}, {3, 3, 4, 4}}));
  // A column inside the filter widens it and gets a button of its own.
  xls.InsertAndCopyRange(TXlsCellRange::Create(1, 3, 1, 3), 1, 3, 1, TTbnInsertMode::ShiftColRight);
  // Column 3 lies inside B:D, so the start stays at B and the end moves from D to E.
  EXPECT_EQ(xls.GetAutoFilterRange(), TXlsCellRange::Create(4, 2, 4, 5));
  EXPECT_EQ(ButtonAnchors(xls),
            (std::vector<Anchor>{{3, 1, 4, 2}, {3, 2, 4, 3}, {3, 3, 4, 4}, {3, 4, 4, 5}}));
  // Deleting one column narrows it again.
  xls.DeleteRange(TXlsCellRange::Create(1, 2, 1, 2), TTbnInsertMode::ShiftColRight);
  // The deleted column B was the filter's first. Its neighbours slide left into its place, so the
  // range still starts at B and only the end moves, from E back to D.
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
  // 0x009D is the AUTOFILTERINFO record, whose body is a 16-bit little-endian count of the
  // filter's columns. The search gives npos when there is no such record, so that is ruled out
  // before the two bytes are read.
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

  // This saves the first workbook, not the changed binary copy, so the filter here is still A1:C1.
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

// The criteria columns the model holds as AUTOFILTER records, in order.
std::vector<std::int32_t> CriteriaColumns(TXlsFile& xls, std::int32_t sheet = 1) {
  // The list follows the order of the records, not of the columns. Each number is an offset from
  // the filter's first column, as colId is in a package: 1 in a filter on B2:C4 means column C.
  const TAutoFilter& filter = *xls.Workbook().Sheets().Get_Item(sheet - 1)->SortAndFilter->AutoFilter;
  std::vector<std::int32_t> columns;
  for (std::int32_t i = 0; i < filter.Filters->Get_Count(); ++i) {
    const auto* record = dynamic_cast<const TxBaseRecord*>(filter.Filters->Get_Item(i));
    // The list may hold entries that are not records of this kind; they are passed over. Criteria
    // kept for packages only are not counted here either.
    if (record == nullptr) continue;
    const auto criteria = TAutoFilterCriteria::Decode(record->Data);
    // A record that can't be decoded shows up as -1 and so fails the comparison, where leaving it
    // out could hide it.
    columns.push_back(criteria ? criteria->Column : -1);
  }
  return columns;
}

// The autoFilter element of a sheet part, with the writer's spaces before "/>" and around "="
// taken out.
std::string AutoFilterXml(const std::string& sheet) {
  // Only the first such element is looked at, and a sheet without one gives an empty string, which
  // no expected element equals.
  const std::size_t at = sheet.find("<autoFilter");
  if (at == std::string::npos) return {};
  const std::size_t open = sheet.find('>', at);
  const std::string end = "</autoFilter>";
  // A slash just before the first '>' means the element closes itself and ends there; otherwise it
  // runs through its end tag.
  std::string xml = sheet[open - 1] == '/' ? sheet.substr(at, open + 1 - at)
                                           : sheet.substr(at, sheet.find(end, at) + end.size() - at);
  // The part ref = "A1:C5" /> becomes ref="A1:C5"/>. Neither replacement contains the text it
  // replaces, so searching on from the same place comes to an end. A value of one blank, val=" ",
  // is kept, since its closing quote stands between the blank and the slash.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{" />", "/>"}, {" = ", "="}})
    for (std::size_t k = xml.find(from); k != std::string::npos; k = xml.find(from, k))
      xml.replace(k, from.size(), to);
  return xml;
}

// No format is passed, so Open itself has to tell a package from a binary file; the tests use this
// for both. The stream ends with this function, so the returned workbook must not need it later.
std::unique_ptr<TXlsFile> OpenBytes(const Bytes& bytes) {
  auto xls = std::make_unique<TXlsFile>(true);
  auto in = MemoryStream(bytes);
  xls->Open(*in);
  return xls;
}

// Compared by content with the kinds a save reports, so it has to match that text exactly.
constexpr char16_t kCriteriaLeftOut[] = u"the autofilter criteria";

// Each case goes from a package into the model, from there into a second package and into a binary
// file, and from the binary file into a third package. The second package must repeat the element
// in full; the binary way keeps only what AUTOFILTER records can hold.
TEST(XlsFileAutoFilter, PackageCriteriaReachTheModelAndBothCopies) {
  // An AUTOFILTER record has room for two conditions. Two picked values fit, and so does one value
  // with the blanks, but three values do not; such a column has an empty Recorded list or is
  // missing from it.
  const struct {
    const char* Name;
    std::string Columns;
    // Columns held as AUTOFILTER records; the others are kept for packages only.
    std::vector<std::int32_t> Recorded;
  } cases[] = {
      {"two picked values",
       R"(<filterColumn colId="0"><filters><filter val="a"/><filter val="b"/></filters></filterColumn>)",
       {0}},
      {"a value and the blanks",
       R"(<filterColumn colId="1"><filters blank="1"><filter val="x"/></filters></filterColumn>)",
       {1}},
      {"two rules, both",
       R"(<filterColumn colId="1"><customFilters and="1"><customFilter operator="greaterThanOrEqual" val="5"/><customFilter operator="lessThan" val="10.5"/></customFilters></filterColumn>)",
       {1}},
      {"a wildcard or not empty",
       R"(<filterColumn colId="2"><customFilters><customFilter val="ab*"/><customFilter operator="notEqual" val=" "/></customFilters></filterColumn>)",
       {2}},
      {"bottom percent",
       R"(<filterColumn colId="2"><top10 top="0" percent="1" val="5" filterVal="7"/></filterColumn>)",
       {2}},
      {"three values",
       R"(<filterColumn colId="0"><filters><filter val="a"/><filter val="b"/><filter val="c"/></filters></filterColumn>)",
       {}},
      {"a dynamic rule",
       R"(<filterColumn colId="0"><dynamicFilter type="aboveAverage"/></filterColumn>)",
       {}},
      {"a hidden button",
       R"(<filterColumn colId="1" showButton="0"><filters><filter val="a"/></filters></filterColumn>)",
       {}},
      {"a kept column between two",
       R"(<filterColumn colId="0"><filters><filter val="a"/></filters></filterColumn><filterColumn colId="1"><colorFilter dxfId="0"/></filterColumn><filterColumn colId="2"><customFilters><customFilter operator="lessThan" val="3"/></customFilters></filterColumn>)",
       {0, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string element = R"(<autoFilter ref="A1:C5">)" + c.Columns + "</autoFilter>";
    const std::unique_ptr<TXlsFile> xls = OpenBytes(PackageWithSheetElement(element));
    EXPECT_EQ(xls->GetAutoFilterRange(), TXlsCellRange::Create(1, 1, 5, 3));
    EXPECT_EQ(CriteriaColumns(*xls), c.Recorded);
    // Columns without a record must come back too, in their place among the others, so the whole
    // element is compared and not just the recorded part.
    EXPECT_EQ(AutoFilterXml(FirstSheetXml(SaveToBytes(*xls, TFileFormats::Xlsx))), element);

    Bytes binary;
    const std::vector<std::u16string> kinds =
        LeftOutKinds([&] { binary = SaveToBytes(*xls, TFileFormats::Xls); });
    // When the first and the last colId are the same one, the case has a single column, and any
    // record means it is all there. Otherwise it is the case with three columns, which would need
    // three records; {0, 2} has two, so the result is false.
    const bool allRecorded =
        c.Columns.find("colId") == c.Columns.rfind("colId") ? !c.Recorded.empty() : c.Recorded.size() == 3;
    // The report must come exactly when something is lost: a missing report and a needless one
    // both fail.
    EXPECT_EQ(std::find(kinds.begin(), kinds.end(), kCriteriaLeftOut) == kinds.end(), allRecorded);
    const std::unique_ptr<TXlsFile> fromXls = OpenBytes(binary);
    // Losing criteria does not cost the filter its buttons: all three columns have one in the
    // binary copy, even where the package hid one.
    EXPECT_EQ(ButtonAnchors(*fromXls).size(), 3U);
    EXPECT_EQ(CriteriaColumns(*fromXls), c.Recorded);
    const std::string again = AutoFilterXml(FirstSheetXml(SaveToBytes(*fromXls, TFileFormats::Xlsx)));
    if (allRecorded) {
      EXPECT_EQ(again, element);
    }
    // With no criteria left, the element remains with its range alone. The case that keeps two of
    // its three columns falls under neither branch; its records were compared above.
    if (c.Recorded.empty()) {
      EXPECT_EQ(again, R"(<autoFilter ref="A1:C5"/>)");
    }
  }
}

TEST(XlsFileAutoFilter, ABinaryFilterWritesItsCriteriaIntoAPackage) {
  // Criteria a binary file holds that have no package form are reported, not written wrong.
  const std::unique_ptr<TXlsFile> xls = OpenBytes(PackageWithSheetElement(
      R"(<autoFilter ref="B2:C4"><filterColumn colId="1"><filters><filter val="q"/></filters></filterColumn></autoFilter>)"));
  TAutoFilter& filter = *xls->Workbook().Sheets().Get_Item(0)->SortAndFilter->AutoFilter;
  TAutoFilterCriteria boolean;
  // A condition equal to a boolean, put straight into the model as a record, beside the one for
  // "q" that came from the package.
  boolean.Conditions[0] = {TAutoFilterValueKind::BoolOrError, TAutoFilterOp::Equal, 0, u"", 1, false};
  std::vector<std::uint8_t> body;
  // Encoding has to succeed, or no extra record would reach the filter and the checks below would
  // not be about it. The body is moved into the record afterwards.
  ASSERT_TRUE(boolean.Encode(body));
  filter.AddFilter(std::make_unique<TAutoFilterRecord>(kAutoFilterId, std::move(body)));
  std::string sheet;
  const std::vector<std::u16string> kinds =
      LeftOutKinds([&] { sheet = FirstSheetXml(SaveToBytes(*xls, TFileFormats::Xlsx)); });
  EXPECT_EQ(
      AutoFilterXml(sheet),
      R"(<autoFilter ref="B2:C4"><filterColumn colId="1"><filters><filter val="q"/></filters></filterColumn></autoFilter>)");
  // The element above shows the boolean condition is not written; this shows the save says so.
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), kCriteriaLeftOut), kinds.end());
}

// The name is made on opening, before any save, and both formats then write it. Its reference
// covers all the filter's rows, 2 to 6, not the header row alone.
TEST(XlsFileAutoFilter, APackageFilterWithoutItsNameGetsOne) {
  const std::unique_ptr<TXlsFile> xls = OpenBytes(PackageWithSheetElement(R"(<autoFilter ref="A2:C6"/>)"));
  EXPECT_TRUE(xls->HasAutoFilter());
  EXPECT_EQ(xls->GetAutoFilterRange(), TXlsCellRange::Create(2, 1, 6, 3));
  EXPECT_EQ(FilterNameCount(*xls), 1);
  EXPECT_EQ(ButtonAnchors(*xls).size(), 3U);
  const Bytes package = SaveToBytes(*xls, TFileFormats::Xlsx);
  const std::string book = PartText(package, u"xl/workbook.xml");
  const std::size_t name = book.find(R"(<definedName name="_xlnm._FilterDatabase")");
  ASSERT_NE(name, std::string::npos) << book;
  // The text from the start of the tag up to the end tag, so it holds both the attributes and the
  // reference.
  const std::string tag = book.substr(name, book.find("</definedName>", name) - name);
  EXPECT_NE(tag.find(R"(hidden="1")"), std::string::npos) << tag;
  EXPECT_NE(tag.find(R"(localSheetId="0")"), std::string::npos) << tag;
  // The leading '>' ties the reference to the start of the content, so nothing may come before the
  // sheet name.
  EXPECT_NE(tag.find(">Sheet1!$A$2:$C$6"), std::string::npos) << tag;
  const std::unique_ptr<TXlsFile> fromXls = OpenBytes(SaveToBytes(*xls, TFileFormats::Xls));
  // In a binary file the range stands in the name, while AUTOFILTERINFO has only the column count.
  // Rows 2 to 6 can come back only if the name was written with them.
  EXPECT_EQ(fromXls->GetAutoFilterRange(), TXlsCellRange::Create(2, 1, 6, 3));
  EXPECT_EQ(FilterNameCount(*fromXls), 1);
  // A reference that is no range makes no filter and no name.
  const std::unique_ptr<TXlsFile> bad = OpenBytes(PackageWithSheetElement(R"(<autoFilter ref="nowhere"/>)"));
  EXPECT_FALSE(bad->HasAutoFilter());
  EXPECT_EQ(FilterNameCount(*bad), 0);
}

TEST(XlsFileAutoFilter, CriteriaFollowTheirColumnsAndTheRowsStay) {
  const std::unique_ptr<TXlsFile> xls = OpenBytes(PackageWithSheetElement(
      R"(<autoFilter ref="A1:C5"><filterColumn colId="0"><filters><filter val="a"/></filters></filterColumn>)"
      R"(<filterColumn colId="1"><colorFilter dxfId="0"/></filterColumn>)"
      R"(<filterColumn colId="2"><customFilters><customFilter operator="greaterThan" val="5"/></customFilters></filterColumn></autoFilter>)"));
  // A column inserted at B: the criteria right of it move, the filter keeps its rows.
  xls->InsertAndCopyRange(TXlsCellRange::Create(1, 2, 1, 2), 1, 2, 1, TTbnInsertMode::ShiftColRight);
  EXPECT_EQ(xls->GetAutoFilterRange(), TXlsCellRange::Create(1, 1, 5, 4));
  EXPECT_EQ(ButtonAnchors(*xls).size(), 4U);
  // Column A keeps offset 0 and C moves from 2 to 3. The colour rule goes from 1 to 2 as well, but
  // it has no record, so only the XML below shows it.
  EXPECT_EQ(CriteriaColumns(*xls), (std::vector<std::int32_t>{0, 3}));
  EXPECT_EQ(
      AutoFilterXml(FirstSheetXml(SaveToBytes(*xls, TFileFormats::Xlsx))),
      R"(<autoFilter ref="A1:D5"><filterColumn colId="0"><filters><filter val="a"/></filters></filterColumn>)"
      R"(<filterColumn colId="2"><colorFilter dxfId="0"/></filterColumn>)"
      R"(<filterColumn colId="3"><customFilters><customFilter operator="greaterThan" val="5"/></customFilters></filterColumn></autoFilter>)");
  // Deleting the first column takes its criteria; a column right of the filter changes nothing.
  xls->DeleteRange(TXlsCellRange::Create(1, 1, 1, 1), TTbnInsertMode::ShiftColRight);
  xls->InsertAndCopyRange(TXlsCellRange::Create(1, 9, 1, 9), 1, 9, 1, TTbnInsertMode::ShiftColRight);
  EXPECT_EQ(xls->GetAutoFilterRange(), TXlsCellRange::Create(1, 1, 5, 3));
  // The record at 0 went with column A, and the one at 3 is now at 2. The insert at column 9 is
  // outside the filter and moves neither.
  EXPECT_EQ(CriteriaColumns(*xls), (std::vector<std::int32_t>{2}));
  // Rows inserted inside the filter widen it.
  xls->InsertAndCopyRange(TXlsCellRange::Create(3, 1, 3, 1), 3, 1, 2, TTbnInsertMode::ShiftRowDown);
  // Two rows went in at row 3, between the header and the last row, so the end goes from 5 to 7
  // while the header stays in row 1.
  EXPECT_EQ(xls->GetAutoFilterRange(), TXlsCellRange::Create(1, 1, 7, 3));
  EXPECT_EQ(ButtonAnchors(*xls).size(), 3U);
}

TEST(XlsFileAutoFilter, CriteriaGoWhereMovedColumnsLand) {
  // Criteria on A and C of A1:D5.
  const struct {
    const char* Name;
    TXlsCellRange Range;
    // The 1-based target column, counted before the move. Moving A to 4 puts it in front of D,
    // giving B, C, A, D: A's criteria land at offset 2 and C's at 1.
    std::int32_t Col;
    TTbnInsertMode Mode;
    std::vector<std::int32_t> Criteria;
    TXlsCellRange Filter;
  } cases[] = {
      {"a column moved inside the filter",
       TXlsCellRange::Create(1, 3, 1, 3),
       2,
       TTbnInsertMode::ShiftColRight,
       {0, 1},
       TXlsCellRange::Create(1, 1, 5, 4)},
      {"the filter's rows of a column",
       TXlsCellRange::Create(1, 3, 5, 3),
       2,
       TTbnInsertMode::ShiftRangeRight,
       {0, 1},
       TXlsCellRange::Create(1, 1, 5, 4)},
      {"a column moved out of the filter",
       TXlsCellRange::Create(1, 3, 1, 3),
       7,
       TTbnInsertMode::ShiftColRight,
       {0},
       TXlsCellRange::Create(1, 1, 5, 3)},
      {"a column moved right inside the filter",
       TXlsCellRange::Create(1, 1, 1, 1),
       4,
       TTbnInsertMode::ShiftColRight,
       {2, 1},
       TXlsCellRange::Create(1, 1, 5, 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::unique_ptr<TXlsFile> xls = OpenBytes(PackageWithSheetElement(
        R"(<autoFilter ref="A1:D5"><filterColumn colId="0"><filters><filter val="a"/></filters></filterColumn>)"
        R"(<filterColumn colId="2"><customFilters><customFilter operator="greaterThan" val="5"/></customFilters></filterColumn></autoFilter>)"));
    xls->MoveRange(c.Range, 1, c.Col, c.Mode, true);
    // Compared in record order. Moving A right gives {2, 1}, not {1, 2}, because the records keep
    // their order and only their column numbers change.
    EXPECT_EQ(CriteriaColumns(*xls), c.Criteria);
    EXPECT_EQ(xls->GetAutoFilterRange(), c.Filter);
    // One button for each column of the resulting range: four while the column stays inside, three
    // once it has left.
    EXPECT_EQ(ButtonAnchors(*xls).size(), static_cast<std::size_t>(c.Filter.ColCount()));
  }
}

TEST(XlsFileAutoFilter, ASheetCopyTakesTheFilterWithItsOwnName) {
  const std::unique_ptr<TXlsFile> xls = OpenBytes(PackageWithSheetElement(
      R"(<autoFilter ref="A1:B4"><filterColumn colId="1"><filters><filter val="a"/></filters></filterColumn></autoFilter>)"));
  xls->InsertAndCopySheets(1, 2, 1);
  // Opening made one name for the first sheet, and the copy adds its own. A copy sharing the first
  // one's name would leave the count at 1.
  EXPECT_EQ(FilterNameCount(*xls), 2);
  for (std::int32_t sheet : {1, 2}) {
    SCOPED_TRACE(sheet);
    xls->Set_ActiveSheet(sheet);
    EXPECT_EQ(xls->GetAutoFilterRange(), TXlsCellRange::Create(1, 1, 4, 2));
    EXPECT_EQ(CriteriaColumns(*xls, sheet), (std::vector<std::int32_t>{1}));
    // The drawing is fetched by sheet number here because ButtonAnchors looks only at the first
    // sheet.
    EXPECT_EQ(xls->Workbook().Sheets().Get_Item(sheet - 1)->ObjectDrawing->Get_ObjectCount(), 2);
  }
  const std::unique_ptr<TXlsFile> fromXls = OpenBytes(SaveToBytes(*xls, TFileFormats::Xls));
  fromXls->Set_ActiveSheet(2);
  // Read back from the binary file, the second sheet finds its own range, so its name was saved as
  // belonging to that sheet.
  EXPECT_EQ(fromXls->GetAutoFilterRange(), TXlsCellRange::Create(1, 1, 4, 2));
  EXPECT_EQ(CriteriaColumns(*fromXls, 2), (std::vector<std::int32_t>{1}));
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
# The filter range and each filter column: its number and its rule.
def openpyxl_criteria(path):
    import openpyxl
    af = openpyxl.load_workbook(path).worksheets[0].auto_filter
    parts = [str(af.ref)]
    for fc in sorted(af.filterColumn, key=lambda f: f.colId):
        if fc.filters is not None:
            rule = 'filters:' + ','.join(fc.filters.filter) + (':blank' if fc.filters.blank else '')
        elif fc.customFilters is not None:
            rule = 'custom:' + ('and' if fc.customFilters._and else 'or') + ':' + ','.join(
                '%s %s' % (c.operator or 'equal', c.val) for c in fc.customFilters.customFilter)
        elif fc.top10 is not None:
            rule = 'top10:%s:%s:%s' % (fc.top10.top, fc.top10.percent, fc.top10.val)
        else:
            rule = 'other'
        parts.append('%d=%s' % (fc.colId, rule))
    return ';'.join(parts)
try:
    import xlrd
    b = xlrd.open_workbook('criteria.xls')
    for n in b.name_obj_list:
        if n.name == '_FilterDatabase':
            s, r0, r1, c0, c1 = n.area2d()
            lines.append('criteria.xls\txlrd\t%d:%d:%d:%d:%d' % (n.scope, r0, r1, c0, c1))
except ImportError:
    pass
try:
    import openpyxl
    for name in ('set.xlsx', 'SimpleWithAutofilter.xls.xlsx'):
        if os.path.exists(name):
            lines.append('%s\topenpyxl\t%s' % (name, openpyxl_ref(name)))
    lines.append('criteria.xlsx\topenpyxl\t%s' % openpyxl_criteria('criteria.xlsx'))
    for name in ('set.xls', 'set.xlsx', 'moved.xls'):
        if convert(name, 'office_' + name + '.xlsx', 'Calc MS Excel 2007 XML'):
            lines.append('%s\toffice\t%s' % (name, openpyxl_ref('office_' + name + '.xlsx')))
    if convert('criteria.xls', 'office_criteria.xls.xlsx', 'Calc MS Excel 2007 XML'):
        lines.append('criteria.xls\toffice\t%s' % openpyxl_criteria('office_criteria.xls.xlsx'))
except ImportError:
    pass
with open('filters.txt', 'w') as out:
    out.write('\n'.join(lines) + '\n')
)PY";

// The file names are a contract with the reader script and with the keys of the expected results;
// a renamed file has to change in all three places. The set files are saved before the edits
// below, so they show the filter at A1:C1.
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
  // Two rows go in above the header and one column to its left, so A1:C1 becomes B3:D3 in
  // moved.xls.
  xls.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1, 1), 1, 1, 2, TTbnInsertMode::ShiftRowDown);
  xls.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1, 1), 1, 1, 1, TTbnInsertMode::ShiftColRight);
  xls.Save(U16(dir / "moved.xls"), TFileFormats::Xls);
  // A package's filter with criteria and without its name, copied into both formats. The fourth
  // column's three values have no binary form.
  const std::unique_ptr<TXlsFile> criteria = OpenBytes(PackageWithSheetElement(
      R"(<autoFilter ref="A1:D6"><filterColumn colId="0"><filters><filter val="a"/><filter val="b"/></filters></filterColumn>)"
      R"(<filterColumn colId="1"><customFilters and="1"><customFilter operator="greaterThanOrEqual" val="2"/><customFilter operator="lessThan" val="5"/></customFilters></filterColumn>)"
      R"(<filterColumn colId="2"><top10 val="2"/></filterColumn>)"
      R"(<filterColumn colId="3"><filters><filter val="x"/><filter val="y"/><filter val="z"/></filters></filterColumn></autoFilter>)"));
  const char16_t* texts[] = {u"a", u"b", u"c", u"a", u"b"};
  const char16_t* letters[] = {u"x", u"y", u"z", u"w", u"x"};
  for (std::int32_t c = 1; c <= 4; ++c)
    criteria->SetCellValue(1, c, TCellValue(u"H" + std::u16string(1, static_cast<char16_t>(u'0' + c))), -1);
  // Rows 2 to 6 are the filter's data rows, and each array has five entries for them, so r - 2
  // runs from 0 to 4. More rows need longer arrays.
  for (std::int32_t r = 2; r <= 6; ++r) {
    criteria->SetCellValue(r, 1, TCellValue(std::u16string(texts[r - 2])), -1);
    criteria->SetCellValue(r, 2, TCellValue(r), -1);
    criteria->SetCellValue(r, 3, TCellValue(r * 10), -1);
    criteria->SetCellValue(r, 4, TCellValue(std::u16string(letters[r - 2])), -1);
  }
  criteria->Save(U16(dir / "criteria.xlsx"), TFileFormats::Xlsx);
  criteria->Save(U16(dir / "criteria.xls"), TFileFormats::Xls);
  const fs::path shared = xlstest::kFolder / "SimpleWithAutofilter.xls";
  // The sample may be absent. The script then writes no line for it, and the test compares only
  // the lines it finds.
  if (fs::exists(shared)) {
    TXlsFile original;
    original.Open(U16(shared));
    original.Save(U16(dir / "SimpleWithAutofilter.xls.xlsx"), TFileFormats::Xlsx);
  }
}

// The name is the key the test below asks for, so the two must stay the same. As a namespace-scope
// object it exists before the tests run.
const TReaderBatchProducer kFilterProducer("autofilters", kFilterReaders, ProduceFilters);

TEST(XlsFileAutoFilter, OtherProgramsReadTheFilterRange) {
  const TReaderBatchResult& batch = ReaderBatch("autofilters");
  ASSERT_EQ(batch.ProduceError, "");
  // No python at all is a skip, but a failure while writing the files or an error output of the
  // script is a failure of the test.
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  if (fs::exists(batch.Dir / "reader.err")) {
    std::ifstream err(batch.Dir / "reader.err");
    FAIL() << std::string(std::istreambuf_iterator<char>(err), {});
  }
  std::map<std::string, std::string> read;
  std::ifstream in(batch.Dir / "filters.txt");
  for (std::string line; std::getline(in, line);) {
    // A line has two tabs and is split at the last, so the key keeps file and reader together:
    // "set.xls\txlrd" with the value "0:0:1:0:3". With no results the script writes an empty line,
    // which has no tab and is ignored.
    const std::size_t tab = line.rfind('\t');
    if (tab != std::string::npos) read[line.substr(0, tab)] = line.substr(tab + 1);
  }
  if (read.empty()) GTEST_SKIP() << "neither python3-xlrd nor openpyxl is installed";
  // xlrd: scope (0-based sheet), first row, row after, first column, column after.
  const std::map<std::string, std::string> want = {
      {"set.xls\txlrd", "0:0:1:0:3"},
      {"moved.xls\txlrd", "0:2:3:1:4"},
      {"set.xlsx\topenpyxl", "A1:C1"},
      {"SimpleWithAutofilter.xls.xlsx\topenpyxl", "A1:B4"},
      {"set.xls\toffice", "A1:C1"},
      {"set.xlsx\toffice", "A1:C1"},
      {"moved.xls\toffice", "B3:D3"},
      // Criteria read from a package, written back and into a binary copy, which gets the name.
      {"criteria.xlsx\topenpyxl",
       "A1:D6;0=filters:a,b;1=custom:and:greaterThanOrEqual 2,lessThan "
       "5;2=top10:None:None:2.0;3=filters:x,y,z"},
      {"criteria.xls\txlrd", "0:0:6:0:4"},
      // LibreOffice takes the picked values and the top rule from the AUTOFILTER records but drops
      // any condition holding its number as a number (double or RK), alone or joined, AND or OR; it
      // reads numbers only from conditions stored as text, as it writes them itself. So the second
      // column's pair of number rules is not in its copy although our record holds it as it should.
      // The fourth column's three values have no binary form.
      {"criteria.xls\toffice", "A1:D6;0=filters:a,b;2=top10:True:False:2.0"},
  };
  // Goes through what was read, not what is wanted, so a reader that is not installed does not
  // fail the test. A key with no expected value does, and stopping there keeps at() from throwing.
  for (const auto& [key, value] : read) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(want.contains(key));
    EXPECT_EQ(value, want.at(key));
  }
}

}  // namespace
}  // namespace apitest
