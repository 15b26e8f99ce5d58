// Pivot caches and pivot tables kept as XML: what a cache keeps and writes back, how sources and
// locations follow edits of the sheets, and which caches and pivot tables a save keeps.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cell_address.h"
#include "engine/tables/xlsx_pivot.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/tables/table_test_support.h"
#include "tests/engine/xlsx/package_test_support.h"

namespace tabletest {
namespace {

using tabulon::test::TFixturePart;
using tabulon::test::TFixtureRel;
using tabulon::test::TransitionalRel;
using tabulon::test::TReadPackage;
using tabulon::test::TWrittenPackage;

// The default namespace for the hand-written roots. The reader is told to select parts by its main
// namespace, so the fixtures declare it on their root element.
constexpr char kMainNs[] = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";

// A workbook whose pivotCache rId5 names a definition part with the given content.
std::unique_ptr<TReadPackage> CachePackage(const std::string& definition) {
  const std::vector<TFixturePart> parts = {
      tabulon::test::MinimalWorkbook(),
      {u"/xl/pivotCache/pivotCacheDefinition1.xml",
       u"application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheDefinition+xml", definition}};
  // The relationship target is relative to the folder of the workbook part, so
  // pivotCache/pivotCacheDefinition1.xml under /xl/workbook.xml names the definition part above.
  const std::vector<TFixtureRel> rels = {tabulon::test::WorkbookRel(),
                                         {u"/xl/workbook.xml", u"pivotCache/pivotCacheDefinition1.xml",
                                          TransitionalRel(u"pivotCacheDefinition"), u"rId5"}};
  return std::make_unique<TReadPackage>(parts, rels);
}

// Runs the list's own loading on a one-cache package and returns what it read in a cache that the
// caller owns. When the load does not give exactly one cache, the failure is recorded here and the
// result is null, so callers assert on it before using it.
std::unique_ptr<TXlsxPivotCache> LoadCache(const std::string& definition, std::int64_t cacheId = 7) {
  auto package = CachePackage(definition);
  // The reader belongs to the package, so the package has to stay alive until the load is done.
  TOpenXmlReader& r = package->Reader();
  r.SelectMasterPartFromUri(u"/xl/workbook.xml", r.Namespaces().MainNamespace);
  TXlsxPivotCacheList list;
  list.Load(r, cacheId, u"rId5", false);
  EXPECT_EQ(list.Get_Count(), 1);
  // EXPECT_EQ records a failure but does not stop the function, so this return keeps Get_Item(0)
  // from running on an empty list.
  if (list.Get_Count() != 1) return nullptr;
  auto cache = std::make_unique<TXlsxPivotCache>();
  // The list owns what it loaded: hand the test a copy of the pieces it checks.
  TXlsxPivotCache& loaded = *list.Get_Item(0);
  cache->CacheId = loaded.CacheId;
  cache->ListedInWorkbook = loaded.ListedInWorkbook;
  // Attributes and records are moved out, which leaves the loaded cache hollow. That does no harm,
  // because the list holding it ends with this function. Only the fields set here reach the tests,
  // so a test that needs another field of the loaded cache has to have it carried over as well.
  cache->Attributes = std::move(loaded.Attributes);
  cache->Records = std::move(loaded.Records);
  return cache;
}

// Kept elements come back as the XML reader gives them, with spaces around "=" and without a
// space before "/>": compared without either.
std::string Plain(std::string xml) {
  // Two passes, one for each pattern: <a b = "1" /> becomes <a b="1" /> and then <a b="1"/>.
  // Attribute values are changed too, so a fixture value that itself contains one of the patterns
  // would not compare as written.
  for (const std::string from : {" = ", " />"}) {
    const std::string to = from == " = " ? "=" : "/>";
    // The search resumes at the place just replaced. Each replacement is shorter than what it
    // replaces, so the loop ends.
    for (std::size_t at = xml.find(from); at != std::string::npos; at = xml.find(from, at))
      xml.replace(at, from.size(), to);
  }
  return xml;
}

// Saves one cache or pivot table as the only content of a scratch part and returns its XML in the
// plain form. The same call serves both kinds: the tests pass the cache root with refresh on and
// the pivot table root with refresh off.
std::string Written(const TXlsxPivot& pivot, std::u16string_view root, bool refresh) {
  TWrittenPackage package([&](TOpenXmlWriter& w) {
    w.CreatePart(u"/xl/p.xml", u"application/xml");
    pivot.SaveToXlsx(w, root, refresh);
  });
  return Plain(package.Text(u"xl/p.xml"));
}

// Wraps root attributes and children into a whole definition part. The r prefix is bound here
// because a test may pass r:id. Both arguments go in as raw XML, so an ampersand in a value must
// already be written as an entity.
std::string Definition(const std::string& rootAtts, const std::string& children) {
  return std::string("<pivotCacheDefinition ") + kMainNs +
         " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" " + rootAtts +
         ">" + children + "</pivotCacheDefinition>";
}

// The attributes that a save sets itself start out with other values here, so the test shows them
// being replaced: invalid goes from 1 to true and refreshOnLoad from 0 to 1. The remaining
// attributes and the children have to come through with their values unchanged.
TEST(PivotCacheTest, SavedCacheIsMarkedInvalidOnceAndAsksForARefresh) {
  const auto cache = LoadCache(Definition(
      "r:id=\"rId1\" invalid=\"1\" refreshOnLoad=\"0\" createdVersion=\"3\" recordCount=\"5\" "
      "refreshedBy=\"R&amp;D\"",
      "<cacheSource type=\"worksheet\"><worksheetSource ref=\"A5:D20\" sheet=\"Data\"/></cacheSource>"
      "<cacheFields count=\"1\"><cacheField name=\"Qty\" numFmtId=\"0\"/></cacheFields>"));
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->CacheId, 7);
  EXPECT_TRUE(cache->ListedInWorkbook);
  const std::string xml = Written(*cache, u"pivotCacheDefinition", true);
  // An attribute name may occur only once in an element, so writing the kept invalid next to the
  // new one would make the part malformed XML.
  EXPECT_EQ(tabulon::test::Count(xml, "invalid="), 1u) << xml;
  EXPECT_NE(xml.find("invalid=\"true\""), std::string::npos);
  EXPECT_NE(xml.find("refreshOnLoad=\"1\""), std::string::npos);
  EXPECT_NE(xml.find("upgradeOnRefresh=\"1\""), std::string::npos);
  // The records part is not kept, so nothing relates to it.
  EXPECT_EQ(xml.find("r:id"), std::string::npos) << xml;
  // Searching for both attributes in one string also checks that kept attributes stay next to each
  // other in the order they were read.
  EXPECT_NE(xml.find("createdVersion=\"3\" recordCount=\"5\""), std::string::npos);
  // Kept attribute values are escaped once.
  EXPECT_NE(xml.find("refreshedBy=\"R&amp;D\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("<worksheetSource ref=\"A5:D20\" sheet=\"Data\"/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<cacheField name=\"Qty\" numFmtId=\"0\"/>"), std::string::npos) << xml;
}

// Each source is loaded and saved again, then searched for the fragments that must be there and
// those that must not.
TEST(PivotCacheTest, CacheSourcesComeBackAsTheyWereOrInTheirWrittenForm) {
  struct SourceCase {
    const char* name;
    std::string source;
    std::vector<std::string> expected;
    std::vector<std::string> absent;
  };
  // Defaults decide the written form. A connectionId of 2 or 3 is written, while 0 is dropped. A
  // consolidation read without autoPage is written with autoPage="1". In a range set an index of 0
  // is a real value and stays, as i1="0" shows, whereas an index of -1 is left out, as i2="-1"
  // shows.
  const std::vector<SourceCase> cases = {
      {"external source as read",
       "<cacheSource type=\"external\" connectionId=\"2\"><extLst><ext uri=\"{X}\"/></extLst></cacheSource>",
       {"<cacheSource type=\"external\" connectionId=\"2\"><extLst><ext "
        "uri=\"{X}\"/></extLst></cacheSource>"},
       {}},
      {"scenario source without children is kept",
       "<cacheSource type=\"scenario\"/>",
       {"<cacheSource type=\"scenario\"/>"},
       {}},
      {"connection id 0 is left out",
       "<cacheSource type=\"worksheet\" connectionId=\"0\"><worksheetSource name=\"Sales\"/></cacheSource>",
       {"<cacheSource type=\"worksheet\"><worksheetSource name=\"Sales\"/></cacheSource>"},
       {"connectionId"}},
      {"consolidation without autoPage",
       "<cacheSource type=\"consolidation\" connectionId=\"3\"><consolidation><pages "
       "count=\"1\"><page/></pages>"
       "<rangeSets count=\"2\"><rangeSet i1=\"0\" ref=\"A1:B4\" sheet=\"S1\"/><rangeSet i2=\"-1\" "
       "ref=\"C1:D4\" sheet=\"S2\"/></rangeSets></consolidation></cacheSource>",
       {"<cacheSource type=\"consolidation\" connectionId=\"3\"><consolidation autoPage=\"1\">"
        "<pages count=\"1\"><page/></pages><rangeSets count=\"2\"><rangeSet i1=\"0\" ref=\"A1:B4\" "
        "sheet=\"S1\"/>"
        "<rangeSet ref=\"C1:D4\" sheet=\"S2\"/></rangeSets></consolidation></cacheSource>"},
       {"i2="}},
  };
  for (const SourceCase& c : cases) {
    const auto cache = LoadCache(Definition("", c.source));
    ASSERT_NE(cache, nullptr) << c.name;
    const std::string xml = Written(*cache, u"pivotCacheDefinition", true);
    for (const std::string& e : c.expected)
      EXPECT_NE(xml.find(e), std::string::npos) << c.name << "\n" << xml;
    // The search covers the whole part and not just the source element, so a string listed as
    // absent must not occur anywhere else in the fixture.
    for (const std::string& a : c.absent) EXPECT_EQ(xml.find(a), std::string::npos) << c.name << "\n" << xml;
  }
}

// Two ways for a load to find nothing: rId5 leads to a part whose root is a pivot table, and rId99
// has no relationship at all. Neither may throw or leave a half-filled cache behind.
TEST(PivotCacheTest, ADefinitionOfAnotherRootOrAMissingPartAddsNoCache) {
  auto package = CachePackage(std::string("<pivotTableDefinition ") + kMainNs + "/>");
  TOpenXmlReader& r = package->Reader();
  r.SelectMasterPartFromUri(u"/xl/workbook.xml", r.Namespaces().MainNamespace);
  TXlsxPivotCacheList list;
  list.Load(r, 1, u"rId5", false);
  list.Load(r, 2, u"rId99", false);
  EXPECT_EQ(list.Get_Count(), 0);
  // Looking up an id that was not loaded gives null rather than an error, so callers have to check
  // the result.
  EXPECT_EQ(list.FindCacheFromDisk(1), nullptr);
}

// ---------------------------------------------------------------- edits

std::unique_ptr<TXlsxPivotCache> CacheOver(std::u16string sheet, const TXlsCellRange& range,
                                           std::u16string name = {}) {
  // Builds a worksheet source by hand, without a package. The range is 0-based, unlike the ranges
  // given to the workbook object. The source is the first record of the cache, which is where
  // SourceRange looks for it.
  auto cache = std::make_unique<TXlsxPivotCache>();
  cache->Attributes = std::make_unique<std::vector<TXlsxAttribute>>();
  auto source = std::make_unique<TCacheSourceRecord>();
  source->SourceType = u"worksheet";
  source->WorksheetSource = std::make_unique<TWorksheetSource>();
  source->WorksheetSource->Range = range;
  source->WorksheetSource->Sheet = std::move(sheet);
  source->WorksheetSource->Name = std::move(name);
  cache->Records.push_back(std::move(source));
  return cache;
}

// The cast is unchecked, so this is only for caches made by CacheOver: a consolidation source has
// no WorksheetSource to read. The reference points into the cache, so an edit made later shows
// through it.
const TXlsCellRange& SourceRange(const TXlsxPivotCache& cache) {
  return static_cast<const TCacheSourceRecord&>(*cache.Records[0]).WorksheetSource->Range;
}

// Three whole rows inserted above row 1 of the 1-based sheet.
void InsertRows(TTableBook& book, std::int32_t sheet) {
  // The insertion works on the active sheet, so the sheet is chosen first, and it stays active
  // after the call. Max_Columns() is the 0-based index of the last column, so the 1-based band
  // ends one higher to cover whole rows.
  book.Xls.Set_ActiveSheet(sheet);
  book.Xls.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 3, TTbnConsts::Max_Columns() + 1), 1, 1, 1,
                              TTbnInsertMode::ShiftRowDown, 2);
}

// A5:D20, 0-based.
const TXlsCellRange kA5D20 = TXlsCellRange::Create(4, 0, 19, 3);

// A source is tied to a sheet by name, compared without regard to case. An edit moves the source
// only when that name is the edited sheet's, so both an edit elsewhere and a source naming another
// sheet leave the range alone.
TEST(PivotEditsTest, ASourceFollowsEditsOfItsOwnSheetOnly) {
  struct EditCase {
    const char* name;
    std::u16string sourceSheet;
    std::u16string definedName;
    std::int32_t editedSheet;  // 1-based
    TXlsCellRange expected;
  };
  // Three rows inserted above move 0-based rows 4 to 19 down to 7 to 22. The columns stay at 0 to
  // 3.
  const TXlsCellRange moved = TXlsCellRange::Create(7, 0, 22, 3);
  const std::vector<EditCase> cases = {
      {"its sheet", u"Data", u"", 1, moved},
      {"its sheet, named in another case", u"DATA", u"", 1, moved},
      {"another sheet", u"Data", u"", 2, kA5D20},
      {"another sheet's name", u"Other", u"", 1, kA5D20},
  };
  for (const EditCase& c : cases) {
    // Every case gets a new workbook, so the shift from one case cannot add to the next.
    TTableBook book(2);
    // Renaming applies to the active sheet, so sheet 1 is made active before it becomes Data.
    book.Xls.Set_ActiveSheet(1);
    book.Xls.Set_SheetName(u"Data");
    book.Globals().XlsxPivotCaches->Add(CacheOver(c.sourceSheet, kA5D20, c.definedName));
    InsertRows(book, c.editedSheet);
    EXPECT_EQ(SourceRange(*book.Globals().XlsxPivotCaches->Get_Item(0)), c.expected) << c.name;
  }
}

// A source over every row of its columns (A:D), or every column of its rows (1:3), goes on reading
// them all when lines go in or out at the sheet's first row or column, as a reference over them does.
TEST(PivotEditsTest, ASourceOverEveryRowOrColumnStaysWholeWhenLinesGoInOrOutAtTheFirst) {
  // Max_Rows() and Max_Columns() are the 0-based indexes of the last row and column. The 0-based
  // source ranges use them as they are, and the 1-based bands for the workbook object add one.
  const std::int32_t lastRow = TTbnConsts::Max_Rows();
  const std::int32_t lastCol = TTbnConsts::Max_Columns();
  const TXlsCellRange columnsAD = TXlsCellRange::Create(0, 0, lastRow, 3);
  const TXlsCellRange rows1to3 = TXlsCellRange::Create(0, 0, 2, lastCol);
  const TXlsCellRange fromRow2 = TXlsCellRange::Create(1, 0, lastRow, 3);
  struct TEditCase {
    const char* Name;
    std::function<void(TXlsFile&)> Edit;
    TXlsCellRange Source;
    TXlsCellRange Expected;
  };
  // 1-based, as the workbook object takes them.
  const TXlsCellRange wholeRows1to3 = TXlsCellRange::Create(1, 1, 3, lastCol + 1);
  const TXlsCellRange wholeColsAB = TXlsCellRange::Create(1, 1, lastRow + 1, 2);
  // The band and the mode are captured by value, because the returned function runs after these
  // parameters are gone. The band serves as its own destination, so the new lines push away the
  // ones that stood there.
  const auto insert = [](TXlsCellRange band, TTbnInsertMode mode) {
    return [=](TXlsFile& x) { x.InsertAndCopyRange(band, band.Top, band.Left, 1, mode, 2); };
  };
  const auto remove = [](TXlsCellRange band, TTbnInsertMode mode) {
    return [=](TXlsFile& x) { x.DeleteRange(band, mode); };
  };
  // Plain shifting would turn A:D into a range starting at row 4 after three rows go in at the
  // top, and the source would miss the new rows. The controls show where staying whole stops. Two
  // columns inserted before A:D move columns 0 to 3 to 2 to 5. A source from 0-based row 1 starts
  // at row 4 after three rows go in, while its bottom stays at the sheet's last row.
  const std::vector<TEditCase> cases = {
      {"rows at row 1", insert(wholeRows1to3, TTbnInsertMode::ShiftRowDown), columnsAD, columnsAD},
      {"rows deleted at row 1", remove(wholeRows1to3, TTbnInsertMode::ShiftRowDown), columnsAD, columnsAD},
      {"columns at column A", insert(wholeColsAB, TTbnInsertMode::ShiftColRight), rows1to3, rows1to3},
      {"columns deleted at column A", remove(wholeColsAB, TTbnInsertMode::ShiftColRight), rows1to3, rows1to3},
      // Controls: columns inserted move the columns, and a source from row 2 moves its first row.
      {"columns at column A, columns A:D", insert(wholeColsAB, TTbnInsertMode::ShiftColRight), columnsAD,
       TXlsCellRange::Create(0, 2, lastRow, 5)},
      {"rows at row 1, from row 2", insert(wholeRows1to3, TTbnInsertMode::ShiftRowDown), fromRow2,
       TXlsCellRange::Create(4, 0, lastRow, 3)},
  };
  for (const TEditCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTableBook book(1);
    book.Xls.Set_SheetName(u"Data");
    book.Globals().XlsxPivotCaches->Add(CacheOver(u"Data", c.Source));
    c.Edit(book.Xls);
    EXPECT_EQ(SourceRange(*book.Globals().XlsxPivotCaches->Get_Item(0)), c.Expected);
  }
}

// The first cache has a name and a null range. Null must survive the insertion, since shifting it
// as if it were a real range would invent an address. The second cache is moved twice, first by
// the insertion and then as a block.
TEST(PivotEditsTest, ASourceGivenOnlyByANameStaysAndAMovedBlockTakesItsSourceAlong) {
  TTableBook book(1);
  book.Xls.Set_SheetName(u"Data");
  TXlsxPivotCacheList& caches = *book.Globals().XlsxPivotCaches;
  caches.Add(CacheOver(u"Data", TXlsCellRange::Null(), u"Sales"));
  caches.Add(CacheOver(u"Data", kA5D20));
  InsertRows(book, 1);
  EXPECT_TRUE(SourceRange(*caches.Get_Item(0)).IsNull());
  // A8:D23 moved as a block to F1.
  book.Xls.MoveRange(TXlsCellRange::Create(8, 1, 23, 4), 1, 6, TTbnInsertMode::NoneDown, true);
  // The insertion has already taken A5:D20 to A8:D23, which is why the block moved is rows 8 to
  // 23. Its 16 rows and 4 columns land at F1, giving F1:I16, or 0-based rows 0 to 15 and columns 5
  // to 8.
  EXPECT_EQ(SourceRange(*caches.Get_Item(1)), TXlsCellRange::Create(0, 5, 15, 8));
}

// The used flags come in the order in which the names were defined: Inner, Sales, Local, Pages,
// Spare. They are read before and after the caches are added, so the difference is what the caches
// cause.
TEST(PivotEditsTest, AWorkbookNameACacheTakesItsDataFromCountsAsUsed) {
  TTableBook book(1);
  book.Xls.Set_SheetName(u"Data");
  // Sales reaches Inner (which a name's formula makes used already); Local belongs to the sheet;
  // Pages only feeds a consolidation range set.
  book.Xls.SetNamedRange(TXlsNamedRange::Create(u"Inner", 0, 0, u"Data!$A$1:$D$9"));
  book.Xls.SetNamedRange(TXlsNamedRange::Create(u"Sales", 0, 0, u"Inner"));
  book.Xls.SetNamedRange(TXlsNamedRange::Create(u"Local", 1, 0, u"Data!$A$1"));
  book.Xls.SetNamedRange(TXlsNamedRange::Create(u"Pages", 0, 0, u"Data!$B$1"));
  book.Xls.SetNamedRange(TXlsNamedRange::Create(u"Spare", 0, 0, u"Data!$C$1"));
  // With no caches yet, only Inner is used, because the formula of Sales refers to it.
  EXPECT_EQ(book.Xls.GetUsedNamedRanges(), (std::vector<bool>{true, false, false, false, false}));

  TXlsxPivotCacheList& caches = *book.Globals().XlsxPivotCaches;
  // SALES matches the name Sales without regard to case. This cache is the only one of the three
  // that changes a flag.
  caches.Add(CacheOver(u"Data", TXlsCellRange::Null(), u"SALES"));
  caches.Add(CacheOver(u"Data", TXlsCellRange::Null(), u"Local"));
  // This cache has no worksheet source. Its name sits inside a range set, which does not make
  // Pages count as used.
  auto consolidated = std::make_unique<TXlsxPivotCache>();
  auto source = std::make_unique<TCacheSourceRecord>();
  source->SourceType = u"consolidation";
  source->Consolidation = std::make_unique<TConsolidation>();
  source->Consolidation->RangeSets.emplace_back();
  source->Consolidation->RangeSets.back().Source.Name = u"Pages";
  consolidated->Records.push_back(std::move(source));
  caches.Add(std::move(consolidated));
  EXPECT_EQ(book.Xls.GetUsedNamedRanges(), (std::vector<bool>{true, true, false, false, false}));
  // A used name loses only its formula when deleted; an unused one goes.
  book.Xls.DeleteNamedRange(2);
  // The entry for Sales keeps its place after the deletion above, so Spare is still number 5 here.
  // Spare is unused and goes entirely, which takes the count from 5 to 4.
  book.Xls.DeleteNamedRange(5);
  EXPECT_EQ(book.Xls.Get_NamedRangeCount(), 4);
  EXPECT_EQ(book.Xls.GetNamedRange(2).Name, u"Sales");
}

// "D10:E12" for a 0-based range.
std::string Ref(const TXlsCellRange& r) {
  // EncodeColumn takes a 1-based column and the text needs a 1-based row, so both get one added:
  // row 9, column 3 gives D10.
  const auto cell = [](std::int32_t row, std::int32_t col) {
    return rtl::Utf16ToUtf8(TCellAddress::EncodeColumn(col + 1)) + std::to_string(row + 1);
  };
  return cell(r.Top, r.Left) + ":" + cell(r.Bottom, r.Right);
}

// Adds a pivot table with a location record and returns that record, so a test can watch it move.
// The range is 0-based, and the page counts are left for the caller to set. The table owns the
// record, so the reference is dead once an edit removes the table, and tests check the count
// before reading it.
TXlsxPivotLocationRecord& AddPivotAt(TXlsxPivotTableList& list, const TXlsCellRange& range) {
  TXlsxPivotTable& table = list.Add();
  table.Attributes = std::make_unique<std::vector<TXlsxAttribute>>();
  auto location = std::make_unique<TXlsxPivotLocationRecord>();
  location->Range = range;
  location->FirstHeaderRow = 1;
  location->FirstDataRow = 2;
  location->FirstDataCol = 1;
  TXlsxPivotLocationRecord& ref = *location;
  table.Records.push_back(std::move(location));
  return ref;
}

// Follows one pivot table through an edit elsewhere, a move and its removal. The steps build on
// each other: the rows deleted at the end are the ones the location reached through the earlier
// insertion.
TEST(PivotEditsTest, ALocationFollowsItsSheetAndItsPivotTableGoesWhenAllItsRowsGo) {
  TTableBook book(2);
  TXlsxPivotCacheList& caches = *book.Globals().XlsxPivotCaches;
  caches.Add(CacheOver(u"Sheet1", kA5D20));
  TXlsxPivotTableList& pivots = *book.Sheet(1).PivotTables;
  TXlsxPivotLocationRecord& location = AddPivotAt(pivots, kA5D20);
  // The table refers to a cache in the workbook's list. This link is what keeps the cache through
  // a save while the table exists.
  pivots.Get_Item(0)->Cache = caches.Get_Item(0);
  // Rows inserted on another sheet change nothing.
  InsertRows(book, 2);
  EXPECT_EQ(location.Range, kA5D20);
  InsertRows(book, 1);
  EXPECT_EQ(location.Range, TXlsCellRange::Create(7, 0, 22, 3));
  // The record is 0-based and the file is 1-based, so rows 7 to 22 are written as A8:D23. Refresh
  // is off for a pivot table, so the attribute that a cache gets must not appear.
  const std::string xml = Written(*pivots.Get_Item(0), u"pivotTableDefinition", false);
  EXPECT_NE(xml.find("<location ref=\"A8:D23\" firstHeaderRow=\"1\" firstDataRow=\"2\" firstDataCol=\"1\"/>"),
            std::string::npos)
      << xml;
  EXPECT_EQ(xml.find("refreshOnLoad"), std::string::npos);
  // Rows 8 to 23 deleted: the pivot table goes with its cells, and its cache at the next save.
  book.Xls.DeleteRange(1, 1, TXlsCellRange::Create(8, 1, 23, TTbnConsts::Max_Columns() + 1),
                       TTbnInsertMode::ShiftRowDown, true);
  // The location went with its table, so from here on the reference taken above must not be read.
  EXPECT_EQ(pivots.Get_Count(), 0);
  // The deletion leaves the cache in the list. It goes only in this step, which finds no pivot
  // table using it any more.
  book.Xls.Workbook().FixPivotTables();
  EXPECT_EQ(caches.Get_Count(), 0);
}

// Page fields stand above a location: RowPageCount rows of ColPageCount fields, each a name and a
// value cell with a blank column between two, then a blank row. They move with the location, or
// the edit is refused before anything changes; a deletion of all of them and the location takes the
// pivot table.
TEST(PivotEditsTest, PageFieldsMoveWithTheirLocationOrTheEditIsRefused) {
  const std::int32_t lastCol = TTbnConsts::Max_Columns() + 1;
  const auto rows = [lastCol](std::int32_t first, std::int32_t last) {
    return TXlsCellRange::Create(first, 1, last, lastCol);
  };
  // Deletions take the same modes as insertions and shift the other way: with ShiftRowDown the
  // rows below move up, so deleting row 6 takes D10:E12 to D9:E11.
  const auto deleted = [](TXlsCellRange range, TTbnInsertMode mode) {
    return [=](TXlsFile& x) { x.DeleteRange(1, 1, range, mode, true); };
  };
  const auto inserted = [](TXlsCellRange range, TTbnInsertMode mode) {
    return [=](TXlsFile& x) { x.InsertAndCopyRange(range, range.Top, range.Left, 1, mode, 2); };
  };
  const TTbnInsertMode down = TTbnInsertMode::ShiftRangeDown;
  const TTbnInsertMode right = TTbnInsertMode::ShiftRangeRight;
  const TTbnInsertMode wholeRows = TTbnInsertMode::ShiftRowDown;
  const TTbnInsertMode wholeCols = TTbnInsertMode::ShiftColRight;
  const auto cols = [](std::int32_t first, std::int32_t last) {
    return TXlsCellRange::Create(1, first, TTbnConsts::Max_Rows() + 1, last);
  };
  // One edit on a fresh workbook, in 1-based coordinates, with the number of page field rows and
  // columns that stand above the location.
  struct TCase {
    const char* Name;
    std::int32_t RowPages;
    std::int32_t ColPages;
    std::function<void(TXlsFile&)> Edit;
    // "refused", "gone" or where the location lies after the edit.
    const char* Outcome;
  };
  // The location is D10:E12: one field over D8:E8, two over D7:E8, two across over D8:E8 and G8:H8.
  const std::vector<TCase> cases = {
      {"the blank row deleted", 1, 1, deleted(rows(9, 9), wholeRows), "refused"},
      {"the page field's row deleted", 1, 1, deleted(rows(8, 8), wholeRows), "refused"},
      {"the blank row's cells deleted", 1, 1, deleted(TXlsCellRange::Create(9, 4, 9, 5), down), "refused"},
      {"a row inserted at the body's top", 1, 1, inserted(rows(10, 10), wholeRows), "refused"},
      {"a row inserted under the page field", 1, 1, inserted(rows(9, 9), wholeRows), "refused"},
      {"cells inserted down at the second page field", 2, 1,
       inserted(TXlsCellRange::Create(8, 4, 8, 5), down), "refused"},
      {"the body and the blank row deleted", 1, 1, deleted(rows(9, 12), wholeRows), "refused"},
      {"a row inserted between two page fields", 2, 1, inserted(rows(8, 8), wholeRows), "refused"},
      {"cells down at the second page column", 1, 2, inserted(TXlsCellRange::Create(8, 7, 8, 7), down),
       "refused"},
      {"cells right before the second page column", 1, 2, inserted(TXlsCellRange::Create(8, 6, 8, 6), right),
       "refused"},
      {"the second page column's last column deleted", 1, 2, deleted(cols(8, 8), wholeCols), "refused"},
      {"the body's cells deleted without the page columns", 1, 2,
       deleted(TXlsCellRange::Create(8, 4, 12, 5), down), "refused"},
      // Moved whole, or left alone.
      {"a row inserted at the page field", 1, 1, inserted(rows(8, 8), wholeRows), "D11:E13"},
      {"a row inserted at the first page field", 2, 1, inserted(rows(7, 7), wholeRows), "D11:E13"},
      {"cells inserted down at the page field", 1, 1, inserted(TXlsCellRange::Create(8, 4, 8, 5), down),
       "D11:E13"},
      {"cells inserted down over the page columns", 1, 2, inserted(TXlsCellRange::Create(3, 4, 3, 8), down),
       "D11:E13"},
      {"a row deleted above", 2, 1, deleted(rows(6, 6), wholeRows), "D9:E11"},
      {"a column deleted past the page columns", 1, 2, deleted(cols(9, 9), wholeCols), "D10:E12"},
      // Taken whole.
      {"its rows and the page field's deleted", 1, 1, deleted(rows(8, 12), wholeRows), "gone"},
      {"its cells and the page fields' deleted", 1, 2, deleted(TXlsCellRange::Create(8, 4, 12, 8), down),
       "gone"},
      {"its columns and the page columns deleted", 1, 2, deleted(cols(4, 8), wholeCols), "gone"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTableBook book(1);
    TXlsxPivotTableList& pivots = *book.Sheet(1).PivotTables;
    // 0-based rows 9 to 11 and columns 3 to 4, which is the D10:E12 that the cases are worked out
    // from.
    TXlsxPivotLocationRecord& location = AddPivotAt(pivots, TXlsCellRange::Create(9, 3, 11, 4));
    location.RowPageCount = c.RowPages;
    location.ColPageCount = c.ColPages;
    // The refusal message quotes the pivot table's name, so the table needs a name attribute for
    // the check in the handler to find.
    pivots.Get_Item(0)->Attributes->push_back(TXlsxAttribute::Create({}, u"Sales", u"name", {}));
    // Stays empty unless the edit throws, which is how the code after the handler tells an
    // accepted edit from a refused one.
    std::string outcome;
    try {
      c.Edit(book.Xls);
    } catch (const ETabulonXlsAdapterException& e) {
      outcome = "refused";
      EXPECT_NE(std::u16string(e.Message()).find(u"pivot table \"Sales\""), std::u16string::npos);
    }
    // The count is checked first, because location belongs to the pivot table and may not be read
    // once the table is gone.
    if (outcome.empty()) outcome = pivots.Get_Count() == 0 ? "gone" : Ref(location.Range);
    EXPECT_EQ(outcome, c.Outcome);
    // A refusal has to come before any change, so the location must still be exactly where it
    // started and not partly shifted.
    if (outcome == "refused") {
      EXPECT_EQ(location.Range, TXlsCellRange::Create(9, 3, 11, 4));
    }
  }
}

// ---------------------------------------------------------------- before a save

// A pivot table without its cache stays in the model, which no save writes; each save says so.
TEST(PivotSaveTest, PivotTablesWithoutCacheStayAndUnusedCachesGoExceptTimelineCaches) {
  // The lists are used on their own here, without a workbook, so the two steps that clean up
  // before a save can be called and checked one by one. Cache 10 has a pivot table, 11 has none,
  // and 12 has none but is a timeline cache.
  TXlsxPivotCacheList caches;
  for (std::int64_t id : {10, 11, 12}) {
    auto cache = std::make_unique<TXlsxPivotCache>();
    cache->CacheId = id;
    cache->Timeline = id == 12;
    caches.Add(std::move(cache));
  }
  TXlsxPivotTableList tables(nullptr);
  tables.Add().Cache = caches.FindCacheFromDisk(10);
  // No cache has id 99, so the lookup gives null and the second table is left without a cache.
  // Marking has to cope with that and must not remove the table.
  tables.Add().Cache = caches.FindCacheFromDisk(99);
  // Marking must come before removal. RemoveUnusedCaches goes by the marks alone, apart from
  // timeline caches, so without this call cache 10 would be dropped although a table uses it.
  tables.MarkUsedCacheIds();
  caches.RemoveUnusedCaches();
  ASSERT_EQ(tables.Get_Count(), 2);
  EXPECT_EQ(tables.Get_Item(0)->Get_CacheId(), 10);
  EXPECT_EQ(tables.Get_Item(1)->Cache, nullptr);
  // Cache 11 is gone, and the two that remain keep their order.
  ASSERT_EQ(caches.Get_Count(), 2);
  EXPECT_EQ(caches.Get_Item(0)->CacheId, 10);
  EXPECT_EQ(caches.Get_Item(1)->CacheId, 12);
  EXPECT_EQ(caches.FindCacheFromDisk(11), nullptr);
  // The marks are cleared: a cache whose pivot tables went is dropped at the next save.
  EXPECT_FALSE(caches.Get_Item(0)->Used);
  // A second round with an empty table list marks nothing. Cache 10 was kept the first time only
  // because of its mark, so now it goes and only the timeline cache 12 is left. A mark still set
  // from the first round would have kept cache 10.
  TXlsxPivotTableList none(nullptr);
  none.MarkUsedCacheIds();
  caches.RemoveUnusedCaches();
  EXPECT_EQ(caches.Get_Count(), 1);
}

}  // namespace
}  // namespace tabletest
