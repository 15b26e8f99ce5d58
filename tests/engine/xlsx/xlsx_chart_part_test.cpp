// Open XML chart parts read into the chart model and written back: the chart-space settings in
// their fixed order and defaults, the kept tree with its formulas and fresh value caches, and the
// chart sheets of real packages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/charts/chart_def.h"
#include "engine/charts/tbn_chart.h"
#include "engine/charts/xls_chart.h"
#include "engine/charts/xlsx_chart_space.h"
#include "engine/core/cell_range.h"
#include "engine/core/client_anchor.h"
#include "engine/core/model_bases.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/warning_listener.h"
#include "engine/model/deleted_ranges.h"
#include "engine/model/name_record_list.h"
#include "engine/model/page_setup.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/package/zip.h"
#include "engine/shapes/shape_options.h"
#include "engine/shapes/shape_properties.h"
#include "engine/xlsx/xlsx_chart_part.h"
#include "engine/xlsx/xlsx_chart_user_shapes.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/xlsx/outside_tools.h"
#include "tests/engine/xlsx/package_test_support.h"
#include "tests/support/process_slots.h"

using namespace tabulon;
namespace fs = std::filesystem;

namespace {

// These workbooks may be missing on a given machine, so the tests that open one check fs::exists
// first and skip, and the jobs that copy one return false. The tests that build their parts from
// strings do not depend on this folder.
const fs::path kChartShared = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks";

// The namespaces are declared here in the order c, a, r, while kWrittenStart has c, r, a. An
// output that begins with kWrittenStart therefore shows that the writer produced its own root
// element instead of echoing the one it read.
constexpr char kChartSpaceStart[] =
    "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
// What the writer starts every part with.
constexpr char kWrittenStart[] =
    "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">";
// Read puts the drawing part here and ReadFromPackage expects to find one here. In both, the
// relationship rId1 that leads to the chart is looked up from this part, so a package whose chart
// hangs off another drawing cannot be read by these helpers.
constexpr char16_t kDrawingUri[] = u"/xl/drawings/drawing1.xml";

// The inner text lands directly under the root, so a test states just the chart-space children it
// is about. The prefixes c, a and r are declared by the root; another prefix must be declared
// inside the inner text itself.
std::string ChartPart(const std::string& inner) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>") + kChartSpaceStart +
         inner + "</c:chartSpace>";
}

// From the root element on: the declaration is the writer's.
std::string FromChartSpace(const std::string& xml) {
  // A text without the root gives an empty string instead of an exception from substr, so a
  // comparison in the calling test fails and prints what it got.
  const std::size_t at = xml.find("<c:chartSpace");
  return at == std::string::npos ? std::string() : xml.substr(at);
}

// One series' value reference over formula, its cache as the file had it.
std::string NumRefChart(const std::string& formula, const std::string& cache = "") {
  // The reference sits at the full depth of plot area, line group, series and values, so the chart
  // has exactly one formula, which the row-edit test relies on. With the default empty cache the
  // c:f element stands alone in the reference.
  return "<c:chart><c:plotArea><c:lineChart><c:ser><c:val><c:numRef><c:f>" + formula + "</c:f>" + cache +
         "</c:numRef></c:val></c:ser></c:lineChart></c:plotArea></c:chart>";
}

// A file that cannot be opened yields an empty vector, not an error, which is why callers that use
// the shared workbooks test for the file beforehand.
std::vector<std::uint8_t> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Unpacks a whole package into a map from entry name to content. Names come without a leading
// slash, as "xl/charts/chart1.xml". Callers often look parts up with operator[], which gives an
// empty string for a missing part, so a later find fails in an ordinary expectation.
std::map<std::string, std::string> PackageParts(const std::vector<std::uint8_t>& package) {
  rtl::TMemoryStream in;
  in.Write(package.data(), static_cast<std::int32_t>(package.size()));
  // Writing leaves the stream at its end; the zip reader is given it from the start.
  in.SetPosition(0);
  TZippyReader zip;
  zip.Open(in, false);
  std::map<std::string, std::string> parts;
  for (std::int32_t i = 0; i < zip.Files().Count(); ++i) {
    const TZipFileInfo& entry = zip.Files().Item(i);
    std::unique_ptr<rtl::TStream> part = zip.GetFile(entry);
    // The string is sized from the part first and then filled in place. An empty part skips the
    // read and still gets an entry in the map, so that an empty part and a missing one can be told
    // apart with count.
    std::string bytes(static_cast<std::size_t>(part->Size()), '\0');
    part->SetPosition(0);
    if (!bytes.empty()) part->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    parts[rtl::Utf16ToUtf8(entry.Name)] = std::move(bytes);
  }
  return parts;
}

// The left-out reports ("sheet/kind") of what runs while it is given.
std::vector<std::u16string> LeftOutReports(const std::function<void()>& run) {
  std::vector<std::u16string> reports;
  {
    // The listener is in force as long as this object lives. The inner block ends it before the
    // reports are returned, so errors raised later in the test do not reach the local vector by
    // reference after it is gone.
    const morvane::testing::TErrorHandlerScope listening([&](const TTabulonErrorInfo& e) {
      // The kind is checked before the static_cast below: just the left-out kind is taken to carry
      // a sheet name and a content kind. Other errors are ignored, so a test that needs none at
      // all must look for them in another way.
      if (e.ErrorKind() != TabulonError::XlsxContentLeftOut) return;
      const auto& left = static_cast<const TXlsxContentLeftOutError&>(e);
      reports.push_back(left.SheetName + u"/" + left.Kind);
    });
    run();
  }
  return reports;
}

// Fixture with a one-sheet workbook and the helpers that take a chart part in and out of a
// package. Read gives the model, Write gives the part's text from its root on, and RoundTrip joins
// the two; tests edit the model or the cells between them.
class XlsxChartPart : public ::testing::Test {
 protected:
  // The workbook exists before a part is read because the reader gets it for the formulas, and
  // most test formulas name its Sheet1.
  void SetUp() override { xls.NewFile(1); }

  // The chart part related as rId1 from a drawing part, with more parts beside it.
  std::unique_ptr<TXlsxChartSpace> Read(const std::string& chartPart,
                                        std::vector<test::TFixturePart> extraParts = {},
                                        std::vector<test::TFixtureRel> extraRels = {}) {
    // The smallest set of parts that leads to a chart: a workbook, an empty drawing and the chart
    // itself. The chart text is a byte string, so a test can hand in whatever XML it likes, with
    // extra parts such as images or chart drawings added behind.
    std::vector<test::TFixturePart> parts = {
        test::MinimalWorkbook(),
        {kDrawingUri, kDrawingPartContentType,
         "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\"/>"},
        {u"/xl/charts/chart1.xml", kChartPartContentType, chartPart}};
    parts.insert(parts.end(), extraParts.begin(), extraParts.end());
    // The chain is workbook, drawing, chart. Relationships a test adds are appended; one whose
    // source is the chart part gives meaning to an r:id inside the chart text, and without it such
    // an id leads nowhere.
    std::vector<test::TFixtureRel> rels = {
        test::WorkbookRel(),
        {kDrawingUri, u"../charts/chart1.xml", test::TransitionalRel(u"chart"), u"rId1"}};
    rels.insert(rels.end(), extraRels.begin(), extraRels.end());
    test::TReadPackage package(parts, rels);
    TOpenXmlReader& r = package.Reader();
    // The drawing becomes the current part, so that the rId1 given to ReadChart is resolved among
    // the drawing's relationships and not the workbook's.
    r.SelectMasterPartFromUri(kDrawingUri, r.Namespaces().SpreadsheetDrawingNamespace);
    // The package is a local that ends with this function while the space is returned. Whatever
    // the space keeps, such as picture bytes or a chart drawing part, has to be held by the space
    // itself; the picture and user-shape tests write it long after the package has gone.
    auto space = std::make_unique<TXlsxChartSpace>();
    TXlsxChartReader(r, &xls).ReadChart(u"rId1", *space);
    return space;
  }
  // The first chart part of a drawing part of a package.
  std::unique_ptr<TXlsxChartSpace> ReadFromPackage(const std::vector<std::uint8_t>& bytes,
                                                   TExcelFile* workbook) {
    // The stream is handed over to the package object, which owns it from then on. The bytes are
    // copied in, so the caller's vector need not outlive the call.
    auto stream = std::make_unique<rtl::TMemoryStream>();
    stream->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    test::TReadPackage package(std::move(stream));
    TOpenXmlReader& r = package.Reader();
    r.SelectMasterPartFromUri(kDrawingUri, r.Namespaces().SpreadsheetDrawingNamespace);
    auto space = std::make_unique<TXlsxChartSpace>();
    // Formulas are read against the workbook passed in, not the fixture's xls. A test that uses
    // this must also point the workbook member at the same object, or Write would compute the
    // caches from the wrong cells.
    TXlsxChartReader(r, workbook).ReadChart(u"rId1", *space);
    return space;
  }

  // The written chart part from its root on; reports receives what the writer says it left out.
  std::string Write(const TXlsxChartSpace& space, std::vector<std::u16string>* reports = nullptr,
                    std::map<std::string, std::string>* others = nullptr) {
    // Runs the chart writer inside a package of one chart part. The callback collects the kinds of
    // content the writer leaves out; with a null reports pointer they are dropped. The writer
    // takes its cells from the workbook member at the time of the call, so two calls around a cell
    // edit give different caches.
    test::TWrittenPackage package([&](TOpenXmlWriter& w) {
      w.CreatePart(u"/xl/charts/chart1.xml", kChartPartContentType);
      TXlsxChartWriter(w, workbook, nullptr, [&](std::u16string_view kind) {
        if (reports != nullptr) reports->emplace_back(kind);
      }).WriteChartPart(space);
    });
    // The other parts are needed when a test asks about relationships, images or chart drawings,
    // which stand outside the chart part's own text.
    if (others != nullptr) *others = PackageParts(package.Bytes());
    return FromChartSpace(package.Text(u"xl/charts/chart1.xml"));
  }

  // The result is in the writer's style, with a blank before each "/>", so expected strings are
  // spelled that way even where the input has none.
  std::string RoundTrip(const std::string& inner) { return Write(*Read(ChartPart(inner))); }

  // The edit calls take this description of the sheet along with the range. It holds plain
  // pointers to the globals of xls, given here as both of its workbook arguments, so it must not
  // be used beyond the fixture's workbook.
  TSheetInfo SheetInfo() {
    TWorkbookGlobals& g = xls.Workbook().Globals();
    return TSheetInfo(0, 0, 0, &g, &g, nullptr, nullptr, false);
  }

  // Shared by the tests of a fixture object and built anew for each test, so cells and names set
  // in one test do not show in the next.
  TXlsFile xls;
  // What the writer computes the caches from.
  TExcelFile* workbook = &xls;
};

// Compares whole parts, not fragments, so an extra element or a changed order fails a case. Each
// input goes through RoundTrip, and the expected text is framed by the writer's start and the
// closing root tag.
TEST_F(XlsxChartPart, TheChartSpaceSettingsGoOutInTheirOrderWithTheirDefaults) {
  struct TCase {
    const char* Name;
    std::string In;
    std::string Out;  // after the root's start
  };
  // The two flags that go out even when the input states neither. Style is treated the other way:
  // 2 is left out and 26 is written, so a file that says nothing and one that says 2 give the same
  // output.
  const std::string unset = "<c:date1904 val=\"0\" /><c:roundedCorners val=\"0\" />";
  // A flag without val has two readings here: date1904 and roundedCorners come back as 0, while
  // the children of c:protection come back as 1. A protection element with one flag is written
  // with all five, the absent ones as 0, yet an empty protection element disappears.
  const TCase cases[] = {
      {"nothing set: the two flags still go out, no style", "", unset},
      {"style 2 is the default", "<c:style val=\"2\"/>", unset},
      {"style 26", "<c:style val=\"26\"/>", unset + "<c:style val=\"26\" />"},
      {"flags without val read false", "<c:date1904/><c:roundedCorners/>", unset},
      {"flags and language", "<c:date1904 val=\"1\"/><c:lang val=\"en-US\"/><c:roundedCorners val=\"1\"/>",
       "<c:date1904 val=\"1\" /><c:lang val=\"en-US\" /><c:roundedCorners val=\"1\" />"},
      {"an empty protection is none", "<c:protection/>", unset},
      {"protection flags without val are set, missing ones clear",
       "<c:protection><c:chartObject/><c:data/><c:formatting/><c:selection/><c:userInterface/></"
       "c:protection>",
       unset + "<c:protection><c:chartObject val=\"1\" /><c:data val=\"1\" /><c:formatting val=\"1\" />"
               "<c:selection val=\"1\" /><c:userInterface val=\"1\" /></c:protection>"},
      {"a protection of one flag writes all five", "<c:protection><c:data val=\"1\"/></c:protection>",
       unset + "<c:protection><c:chartObject val=\"0\" /><c:data val=\"1\" /><c:formatting val=\"0\" />"
               "<c:selection val=\"0\" /><c:userInterface val=\"0\" /></c:protection>"},
      {"pivot source with the format id always written",
       "<c:pivotSource><c:name>[Book.tmp]Sheet2!PivotTable2</c:name></c:pivotSource>",
       unset + "<c:pivotSource><c:name>[Book.tmp]Sheet2!PivotTable2</c:name><c:fmtId val=\"0\" "
               "/></c:pivotSource>"},
      {"elements out of order are written in the schema's",
       "<c:style val=\"5\"/><c:roundedCorners val=\"0\"/><c:lang val=\"de-DE\"/>",
       "<c:date1904 val=\"0\" /><c:lang val=\"de-DE\" /><c:roundedCorners val=\"0\" /><c:style val=\"5\" />"},
      {"colour map override by scheme names",
       "<c:clrMapOvr bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" "
       "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "
       "folHlink=\"folHlink\"/>",
       unset +
           "<c:clrMapOvr bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" "
           "accent2=\"accent2\" "
           "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "
           "folHlink=\"folHlink\" />"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(RoundTrip(c.In), kWrittenStart + c.Out + "</c:chartSpace>");
  }
}

// Covers three fates of content at once: text, shape properties, text properties and extensions
// survive as captured, external data is dropped with one report, and absent user shapes leave no
// trace. The rId9 of the external data has no relationship in the package, so reading must get by
// without following it.
TEST_F(XlsxChartPart, KeptXmlComesBackAsCapturedAndExternalDataIsReportedOnce) {
  const std::string in =
      "<c:externalData r:id=\"rId9\"><c:autoUpdate val=\"0\"/></c:externalData>"
      "<c:chart><c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>Costs &amp; revenue &lt; "
      "plan</a:t></a:r></a:p>"
      "</c:rich></c:tx></c:title><c:plotVisOnly val=\"1\"/></c:chart>"
      "<c:spPr><a:noFill/><a:ln w=\"9525\"><a:noFill/></a:ln></c:spPr>"
      "<c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr sz=\"1000\"/></a:pPr></a:p></c:txPr>"
      "<c:extLst><c:ext uri=\"{781A3756-C4B2-4CAC-9D66-4F8BD8637D16}\" "
      "xmlns:c14=\"http://schemas.microsoft.com/office/drawing/2007/8/2/chart\">"
      "<c14:pivotOptions><c14:dropZoneFilter val=\"1\"/></c14:pivotOptions></c:ext></c:extLst>";
  const std::unique_ptr<TXlsxChartSpace> space = Read(ChartPart(in));
  // These three checks guard the comparison below: with empty captures it would look for just the
  // closing tags and say nothing about the kept XML.
  ASSERT_FALSE(space->ShapeProperties.empty());
  ASSERT_FALSE(space->TextProperties.empty());
  ASSERT_NE(space->ExtLst, nullptr);
  std::vector<std::u16string> reports;
  std::map<std::string, std::string> parts;
  const std::string out = Write(*space, &reports, &parts);
  // The expected text is built from what the reader captured, not from the input string. The
  // search then proves that the writer puts those captures out unchanged, in the order shape,
  // text, extensions, with nothing between them and the closing tags.
  const std::string shape = rtl::Utf16ToUtf8(space->ShapeProperties);
  const std::string text = rtl::Utf16ToUtf8(space->TextProperties);
  const std::string ext = rtl::Utf16ToUtf8(space->ExtLst->Get_Item(0)->Xml);
  EXPECT_NE(out.find("</c:chart>" + shape + text + ext + "</c:chartSpace>"), std::string::npos) << out;
  EXPECT_NE(out.find("<a:t>Costs &amp; revenue &lt; plan</a:t>"), std::string::npos) << out;
  EXPECT_EQ(out.find("externalData"), std::string::npos);
  // The whole vector is compared, so a second report of the same loss would fail as much as a
  // missing one.
  EXPECT_EQ(reports, std::vector<std::u16string>{kChartExternalDataKind});
  // No user shapes: no element and no relationship from the part.
  EXPECT_EQ(out.find("userShapes"), std::string::npos);
  // Nothing in the part refers to another part, so the package must not contain a relationships
  // part for the chart at all, not even an empty one.
  EXPECT_EQ(parts.count("xl/charts/_rels/chart1.xml.rels"), 0u);
  // The part written reads again, now without external data.
  const std::unique_ptr<TXlsxChartSpace> again = Read("<?xml version=\"1.0\"?>" + out);
  // The written part no longer mentions external data, so the second read finds the flag clear.
  // Saving again would therefore have nothing left to report.
  EXPECT_FALSE(again->HadExternalData);
  EXPECT_NE(again->Chart, nullptr);
}

// The print settings go through a page setup object, so the output is rebuilt from values and not
// kept XML. That is why attributes come out in a fixed order and why a setting equal to its
// default vanishes.
TEST_F(XlsxChartPart, PrintSettingsAreReadIntoAPageSetupAndWrittenFromIt) {
  struct TCase {
    const char* Name;
    std::string In;
    std::string Out;  // empty: no c:printSettings
    bool Reported;
  };
  // In the first case the input margins stand as b, l, r, t and come out as l, r, t, b. In the
  // second, differentFirst with a first footer alone brings out an empty c:firstHeader too. In the
  // third, paperSize 70000 and copies -1 are dropped while the portrait orientation stays.
  const TCase cases[] = {
      {"the usual form: empty header, footer and page setup state nothing",
       "<c:printSettings><c:headerFooter/>"
       "<c:pageMargins b=\"0.75\" l=\"0.7\" r=\"0.7\" t=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
       "<c:pageSetup/></c:printSettings>",
       "<c:printSettings>"
       "<c:pageMargins l=\"0.7\" r=\"0.7\" t=\"0.75\" b=\"0.75\" header=\"0.3\" footer=\"0.3\" />"
       "</c:printSettings>",
       false},
      {"every setting away from its default",
       "<c:printSettings><c:headerFooter alignWithMargins=\"0\" differentFirst=\"1\">"
       "<c:oddHeader>&amp;CPage &amp;P</c:oddHeader><c:firstFooter>a &lt; b</c:firstFooter></c:headerFooter>"
       "<c:pageMargins l=\"0.5\" r=\"0.25\" t=\"1\" b=\"1.5\" header=\"0.2\" footer=\"0.1\"/>"
       "<c:pageSetup paperSize=\"9\" firstPageNumber=\"3\" orientation=\"landscape\" blackAndWhite=\"1\" "
       "draft=\"1\" useFirstPageNumber=\"1\" horizontalDpi=\"300\" verticalDpi=\"200\" copies=\"2\"/>"
       "</c:printSettings>",
       "<c:printSettings><c:headerFooter alignWithMargins=\"0\" differentFirst=\"1\">"
       "<c:oddHeader>&amp;CPage &amp;P</c:oddHeader><c:firstHeader /><c:firstFooter>a &lt; b</c:firstFooter>"
       "</c:headerFooter>"
       "<c:pageMargins l=\"0.5\" r=\"0.25\" t=\"1\" b=\"1.5\" header=\"0.2\" footer=\"0.1\" />"
       "<c:pageSetup paperSize=\"9\" firstPageNumber=\"3\" orientation=\"landscape\" blackAndWhite=\"1\" "
       "draft=\"1\" useFirstPageNumber=\"1\" horizontalDpi=\"300\" verticalDpi=\"200\" copies=\"2\" />"
       "</c:printSettings>",
       false},
      {"portrait stays stated; values the record cannot hold take the defaults",
       "<c:printSettings><c:pageSetup orientation=\"portrait\" paperSize=\"70000\" copies=\"-1\"/>"
       "</c:printSettings>",
       "<c:printSettings><c:pageSetup orientation=\"portrait\" /></c:printSettings>", false},
      {"header and footer pictures are left out and reported",
       "<c:printSettings><c:headerFooter><c:oddFooter>&amp;G</c:oddFooter></c:headerFooter>"
       "<c:legacyDrawingHF r:id=\"rId4\"/></c:printSettings>",
       "<c:printSettings><c:headerFooter><c:oddFooter>&amp;G</c:oddFooter></c:headerFooter>"
       "</c:printSettings>",
       true},
      {"all defaults: nothing to state", "<c:printSettings><c:headerFooter/><c:pageSetup/></c:printSettings>",
       "", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::unique_ptr<TXlsxChartSpace> space =
        Read(ChartPart("<c:chart><c:plotVisOnly val=\"1\"/></c:chart>" + c.In));
    // The object is there even when the input states just defaults; whether c:printSettings is
    // written depends on its values, not on its presence.
    ASSERT_NE(space->PrintSettings, nullptr);
    std::vector<std::u16string> reports;
    const std::string out = Write(*space, &reports);
    // An empty expectation means the element must be missing altogether. Otherwise the text is
    // searched for between the end of the chart and the end of the root, which also fixes its
    // place in the part.
    if (c.Out.empty()) {
      EXPECT_EQ(out.find("printSettings"), std::string::npos) << out;
    } else {
      EXPECT_NE(out.find("</c:chart>" + c.Out + "</c:chartSpace>"), std::string::npos) << out;
    }
    // The picture case expects one report for c:legacyDrawingHF, though the footer text with its
    // picture code stays in the output. The other cases expect an empty list.
    EXPECT_EQ(reports, c.Reported ? std::vector<std::u16string>{kChartHeaderFooterPicturesKind}
                                  : std::vector<std::u16string>{});
    // What is written reads back to the same.
    EXPECT_EQ(Write(*Read("<?xml version=\"1.0\"?>" + out)), out);
  }
}

// Shows that the page setup is the source of the written text and that a clone has one of its own.
// The clone is made before the edits, so it must still give the values from the file.
TEST_F(XlsxChartPart, PrintSettingsFollowTheModelAndGoWithAClone) {
  const std::unique_ptr<TXlsxChartSpace> space =
      Read(ChartPart("<c:chart/><c:printSettings><c:pageMargins l=\"0.7\" r=\"0.7\" t=\"0.75\" b=\"0.75\" "
                     "header=\"0.3\" footer=\"0.3\"/></c:printSettings>"));
  ASSERT_NE(space->PrintSettings, nullptr);
  EXPECT_DOUBLE_EQ(space->PrintSettings->Get_Margins().Left, 0.7);
  const std::unique_ptr<TXlsxChartSpace> copy = space->CloneSpace();
  // The margins are changed in a local copy and handed back with Set_Margins; editing the copy
  // alone would leave the page setup as it was.
  TXlsMargins margins = space->PrintSettings->Get_Margins();
  margins.Left = 2;
  space->PrintSettings->Set_Margins(margins);
  space->PrintSettings->HeaderFooter.DefaultHeader = u"&CCosts";
  space->PrintSettings->Set_PrintLandscape(true);
  const std::string out = Write(*space);
  // The header was set with a bare ampersand and comes out as "&amp;", and the left margin 2 is
  // written without decimals. The margins untouched by the edit keep 0.7.
  EXPECT_NE(out.find("<c:headerFooter><c:oddHeader>&amp;CCosts</c:oddHeader></c:headerFooter><c:pageMargins "
                     "l=\"2\" r=\"0.7\""),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("orientation=\"landscape\""), std::string::npos) << out;
  const std::string copied = Write(*copy);
  // The pattern has the margins straight after the opening tag, so it also shows that the header
  // set on the original did not reach the clone.
  EXPECT_NE(copied.find("<c:printSettings><c:pageMargins l=\"0.7\" r=\"0.7\""), std::string::npos) << copied;
}

TEST_F(XlsxChartPart, UnknownElementsKeepNamePrefixAndAttributesWithoutRepeatedDeclarations) {
  // The plot area repeats the declaration of c, which the root already makes, and loses it on the
  // way out. The declaration of x stays on its element because nothing above it declares that
  // prefix. Escaped characters in text and attributes must come back escaped.
  const std::string out = RoundTrip(
      "<c:chart><c:plotArea xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"
      "<c:layout/><x:thing xmlns:x=\"urn:example:x\" x:kind=\"a&amp;b\" plain=\"1\"><x:inner>t &lt; "
      "u</x:inner>"
      "</x:thing></c:plotArea><c:dispBlanksAs val=\"gap\"/></c:chart>");
  EXPECT_NE(
      out.find("<c:chart><c:plotArea><c:layout /><x:thing xmlns:x=\"urn:example:x\" x:kind=\"a&amp;b\" "
               "plain=\"1\">"
               "<x:inner>t &lt; u</x:inner></x:thing></c:plotArea><c:dispBlanksAs val=\"gap\" /></c:chart>"),
      std::string::npos)
      << out;
}

TEST_F(XlsxChartPart, AlternateContentKeepsOneChoiceAndTheElementsAfterIt) {
  // The same block is used twice, once beside the chart and once inside the plot area, since the
  // two places are read on different levels of the tree: chart-space settings and the kept chart.
  const std::string mc =
      "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
      "<mc:Choice Requires=\"c14\" xmlns:c14=\"http://schemas.microsoft.com/office/drawing/2007/8/2/chart\">"
      "<c14:style val=\"102\"/></mc:Choice><mc:Fallback><c:style "
      "val=\"7\"/></mc:Fallback></mc:AlternateContent>";
  const std::string out = RoundTrip(mc + "<c:chart><c:plotArea>" + mc +
                                    "<c:layout/></c:plotArea><c:plotVisOnly val=\"1\"/></c:chart>");
  // Whichever branch the reader takes, the part stays readable and nothing after the block is lost.
  EXPECT_NE(out.find("<c:layout /></c:plotArea><c:plotVisOnly val=\"1\" /></c:chart></c:chartSpace>"),
            std::string::npos)
      << out;
}

// The caches written hold values from the workbook, with the number format as a separate code.
// Each case reads a reference with a stale cache and checks the complete reference that comes out.
TEST_F(XlsxChartPart, ReferencesWriteTheirFormulaAndACacheOfTheCellsAsTheyAreNow) {
  // GetFormat gives a format to start from; the changed copy is added, and the index returned is
  // what the cells in column B are set with.
  TTbnFormat twoPlaces = xls.GetFormat(0);
  twoPlaces.Format = u"0.00";
  const std::int32_t twoPlacesXF = xls.AddFormat(twoPlaces);
  // Cell A2 is left empty on purpose. The cache over A1:A3 still counts three points but has just
  // the indexes 0 and 2, so a gap keeps its position instead of pulling the later value up.
  xls.SetCellValue(1, 1, TCellValue(1.0), 0);
  xls.SetCellValue(3, 1, TCellValue(3.0), 0);
  // With the format 0.00 the value 0.001 would show as 0.00, yet the cache must hold 1E-03. The
  // numbers therefore come from the cells' values and not from their displayed text, and large and
  // small ones take the exponent form.
  xls.SetCellValue(1, 2, TCellValue(123.25), twoPlacesXF);
  xls.SetCellValue(2, 2, TCellValue(0.001), twoPlacesXF);
  xls.SetCellValue(3, 2, TCellValue(1e14), twoPlacesXF);
  xls.SetCellValue(1, 3, TCellValue(1.5), 0);
  // The text has a character that XML must escape, and the number above it shares the string
  // reference, where it is given as the text 1.5.
  xls.SetCellValue(2, 3, TCellValue(u"x<y"), 0);
  struct TCase {
    const char* Ref;
    std::string Formula;
    std::string Out;  // from the reference's start to its end
  };
  const TCase cases[] = {
      {"numRef", "Sheet1!$A$1:$A$3",
       "<c:numRef><c:f>Sheet1!$A$1:$A$3</c:f><c:numCache><c:formatCode /><c:ptCount val=\"3\" />"
       "<c:pt idx=\"0\"><c:v>1</c:v></c:pt><c:pt idx=\"2\"><c:v>3</c:v></c:pt></c:numCache></c:numRef>"},
      {"numRef", "Sheet1!$B$1:$B$3",
       "<c:numRef><c:f>Sheet1!$B$1:$B$3</c:f><c:numCache><c:formatCode>0.00</c:formatCode><c:ptCount "
       "val=\"3\" />"
       "<c:pt idx=\"0\"><c:v>123.25</c:v></c:pt><c:pt idx=\"1\"><c:v>1E-03</c:v></c:pt>"
       "<c:pt idx=\"2\"><c:v>1E+14</c:v></c:pt></c:numCache></c:numRef>"},
      {"strRef", "Sheet1!$C$1:$C$2",
       "<c:strRef><c:f>Sheet1!$C$1:$C$2</c:f><c:strCache><c:ptCount val=\"2\" /><c:pt "
       "idx=\"0\"><c:v>1.5</c:v>"
       "</c:pt><c:pt idx=\"1\"><c:v>x&lt;y</c:v></c:pt></c:strCache></c:strRef>"},
      {"strRef", "Sheet1!$B$1",
       "<c:strRef><c:f>Sheet1!$B$1</c:f><c:strCache><c:ptCount val=\"1\" /><c:pt idx=\"0\"><c:v>123.25</c:v>"
       "</c:pt></c:strCache></c:strRef>"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Formula);
    const std::string ref = c.Ref;
    // The file's stale cache is never written.
    const std::string out =
        RoundTrip("<c:chart><c:ser><c:tx><c:" + ref + "><c:f>" + c.Formula +
                  "</c:f><c:" + (ref == "numRef" ? "numCache" : "strCache") +
                  "><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>stale</c:v></c:pt></c:" +
                  (ref == "numRef" ? "numCache" : "strCache") + "></c:" + ref + "></c:tx></c:ser></c:chart>");
    EXPECT_NE(out.find(c.Out), std::string::npos) << out;
    EXPECT_EQ(out.find("stale"), std::string::npos);
  }
}

TEST_F(XlsxChartPart, FormulasFollowRowEditsAndClonesMoveApart) {
  // One value in A2 is enough; the references matter here, not the cached numbers.
  xls.SetCellValue(2, 1, TCellValue(5.0), 0);
  std::unique_ptr<TXlsxChartSpace> space = Read(ChartPart(NumRefChart("Sheet1!$A$2:$A$4")));
  ASSERT_NE(space->Chart, nullptr);
  // The model lists the formulas it found in the tree. Exactly one is expected, so the edits below
  // have a single reference to move.
  ASSERT_EQ(space->Chart->Formulas().size(), 1u);
  std::unique_ptr<TXlsxChartSpace> copy = space->CloneSpace();
  TSheetInfo info = SheetInfo();
  // A row inserted above the series moves it down; the clone stays where it was.
  space->ArrangeInsertRange(TXlsCellRange::Create(0, 0, 0, 255), 1, 0, &info);
  // The range is zero-based: row 0 inserted once pushes rows 2 to 4 down to 3 to 5. The clone was
  // taken before and keeps 2 to 4, which shows that the two do not share parsed formulas.
  EXPECT_NE(Write(*space).find("<c:f>Sheet1!$A$3:$A$5</c:f>"), std::string::npos);
  EXPECT_NE(Write(*copy).find("<c:f>Sheet1!$A$2:$A$4</c:f>"), std::string::npos);
  // The same one-row range with a count of three moves the clone by three rows, from 2 to 4 to 5
  // to 7, and now the original must stay where it was.
  copy->ArrangeInsertRange(TXlsCellRange::Create(0, 0, 0, 255), 3, 0, &info);
  EXPECT_NE(Write(*copy).find("<c:f>Sheet1!$A$5:$A$7</c:f>"), std::string::npos);
  EXPECT_NE(Write(*space).find("<c:f>Sheet1!$A$3:$A$5</c:f>"), std::string::npos);
  // Deleting every row of it leaves the reference invalid, as a cell formula's would be.
  space->ArrangeInsertRange(TXlsCellRange::Create(2, 0, 4, 255), -3, 0, &info);
  EXPECT_NE(Write(*space).find("<c:f>Sheet1!#REF!</c:f>"), std::string::npos) << Write(*space);
}

// Relative references of a series follow the cells they point to through inserts, deletes and
// moves, as they would in a cell formula (no cell of the chart to be relative to).
TEST_F(XlsxChartPart, RelativeReferencesFollowTheirCellsThroughInsertsDeletesAndMoves) {
  // Used as the last row and column index of the zero-based ranges below, so that an insert covers
  // complete rows or complete columns and no part of the reference is left outside the edit.
  const std::int32_t lastRow = TTbnConsts::Max_Rows();
  const std::int32_t lastCol = TTbnConsts::Max_Columns();
  struct TCase {
    const char* Name;
    std::function<void(TXlsxChartSpace&, TSheetInfo&)> Edit;
    const char* Expected;
  };
  // All cases start from B2:C$3. An insert shifts by the size of the range times the count: rows 0
  // to 1 inserted once give B4:C$5. The move takes the block A1:E5 to zero-based row 10, column 3,
  // so B2 lands on E12 and C3 on F13. The last case drops another block onto the referenced cells,
  // which makes the reference invalid.
  const TCase cases[] = {
      {"two rows inserted above",
       [&](TXlsxChartSpace& s, TSheetInfo& i) {
         s.ArrangeInsertRange(TXlsCellRange::Create(0, 0, 1, lastCol), 1, 0, &i);
       },
       "Sheet1!B4:C$5"},
      {"the first row deleted",
       [&](TXlsxChartSpace& s, TSheetInfo& i) {
         s.ArrangeInsertRange(TXlsCellRange::Create(0, 0, 0, lastCol), -1, 0, &i);
       },
       "Sheet1!B1:C$2"},
      {"a column inserted before",
       [&](TXlsxChartSpace& s, TSheetInfo& i) {
         s.ArrangeInsertRange(TXlsCellRange::Create(0, 0, lastRow, 0), 0, 1, &i);
       },
       "Sheet1!C2:D$3"},
      {"the block moved",
       [](TXlsxChartSpace& s, TSheetInfo& i) {
         s.ArrangeMoveRange(TXlsCellRange::Create(0, 0, 4, 4), 10, 3, &i);
       },
       "Sheet1!E12:F$13"},
      {"a move onto it from elsewhere",
       [](TXlsxChartSpace& s, TSheetInfo& i) {
         s.ArrangeMoveRange(TXlsCellRange::Create(20, 0, 24, 4), 0, 0, &i);
       },
       "Sheet1!#REF!"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case reads a fresh part, because an edit changes the parsed formula for good.
    std::unique_ptr<TXlsxChartSpace> space = Read(ChartPart(NumRefChart("Sheet1!B2:C$3")));
    TSheetInfo info = SheetInfo();
    c.Edit(*space, info);
    const std::string out = Write(*space);
    EXPECT_NE(out.find("<c:f>" + std::string(c.Expected) + "</c:f>"), std::string::npos) << out;
  }
}

// The workbook's formula walk, reduced to one chart definition.
class TOneChartNameWalker final : public INameReferenceWalker {
 public:
  // Keeps references, not copies: the chart definition and the globals must live longer than the
  // walker.
  TOneChartNameWalker(TChartDef& def, TWorkbookGlobals& globals) : def_(def), globals_(globals) {}
  // Builds a new record sized for the names there are now and lets the chart mark the ones its
  // formulas use. DeleteName gets this walker to learn whether a name may go. The two integers are
  // ignored, since one chart is walked whatever range is asked for.
  std::unique_ptr<TDeletedRanges> FindUnreferencedRanges(std::int32_t, std::int32_t) override {
    auto deleted = std::make_unique<TDeletedRanges>(globals_.Get_Names().Get_Count(),
                                                    &globals_.Get_References(), &globals_.Get_Names());
    def_.UpdateDeletedRanges(*deleted);
    deleted->Updated = true;
    return deleted;
  }
  // The second pass over the same chart, given a record the caller owns. Without it a formula that
  // points to a name by its place in the list would not learn that an earlier name has gone.
  void UpdateDeletedRanges(std::int32_t, std::int32_t, TDeletedRanges& deleted) override {
    def_.UpdateDeletedRanges(deleted);
  }

 private:
  TChartDef& def_;
  TWorkbookGlobals& globals_;
};

TEST_F(XlsxChartPart, ANameASeriesUsesIsKeptAndFollowedWhenEarlierNamesGo) {
  // The order of the two names matters: Spare goes in first, so deleting it moves Sales from the
  // second place to the first. A formula that kept the old place would then name something else or
  // nothing.
  xls.SetNamedRange(TXlsNamedRange::Create(u"Spare", 0, 1, 5, 1, 5, 1, 0, u""));
  xls.SetNamedRange(TXlsNamedRange::Create(u"Sales", 0, 1, 1, 1, 3, 1, 0, u""));
  TWorkbookGlobals& globals = xls.Workbook().Globals();
  // The definition takes over the space that was read; the pointer fetched below is borrowed from
  // it and is good as long as def lives.
  TChartDef def(&globals, Read(ChartPart(NumRefChart("Sales"))));
  auto* space = dynamic_cast<TXlsxChartSpace*>(def.GetXlsxChart());
  ASSERT_NE(space, nullptr);
  TOneChartNameWalker walker(def, globals);
  // The unused name goes; the series still names Sales, now the first name.
  globals.Get_Names().DeleteName(0, walker);
  // The same call with the same index 0 has two outcomes. First it hits the unused Spare and
  // removes it; the second time it hits Sales, which the series uses, and the count stays at 1.
  ASSERT_EQ(globals.Get_Names().Get_Count(), 1);
  std::string out = Write(*space);
  EXPECT_NE(out.find("<c:f>Sales</c:f>"), std::string::npos) << out;
  // The name the series uses stays.
  globals.Get_Names().DeleteName(0, walker);
  EXPECT_EQ(globals.Get_Names().Get_Count(), 1);
  out = Write(*space);
  EXPECT_NE(out.find("<c:f>Sales</c:f>"), std::string::npos) << out;
}

// Formulas that cannot be tied to cells of this workbook must survive a read and a write together
// with their cached values, since there is nothing to compute new ones from.
TEST_F(XlsxChartPart, AFormulaTheParserRefusesIsKeptAsTextWithItsCache) {
  const std::string cache =
      "<c:numCache><c:formatCode>General</c:formatCode><c:ptCount val=\"1\"/><c:pt "
      "idx=\"0\"><c:v>7</c:v></c:pt>"
      "</c:numCache>";
  // A reference into another workbook is read, and written by its link number; its cells are not
  // here, so it keeps the cache it came with too.
  const std::pair<const char*, const char*> refused[] = {
      {"[2]Sheet1!$A$1:$A$3", "[2]Sheet1!$A$1:$A$3"},
      {"'C:\\data\\[Other.xlsx]Costs'!$B$2:$B$9", "[1]Costs!$B$2:$B$9"},
      {"Sheet1!$A$1:$A$3 +* 2", "Sheet1!$A$1:$A$3 +* 2"}};
  // The second pair differs from its input: the full path of the other workbook becomes a link
  // number, [1]. The other two come back letter for letter.
  for (const auto& [formula, written] : refused) {
    SCOPED_TRACE(formula);
    std::unique_ptr<TXlsxChartSpace> space = Read(ChartPart(NumRefChart(formula, cache)));
    TSheetInfo info = SheetInfo();
    // Two rows are inserted above the referenced rows. None of the three texts may change: two
    // point into another workbook and the last one was not parsed, so there is no reference to
    // shift. The cached 7 has to stay as well.
    space->ArrangeInsertRange(TXlsCellRange::Create(0, 0, 0, 255), 2, 0, &info);
    const std::string out = Write(*space);
    EXPECT_NE(out.find("<c:numRef><c:f>" + std::string(written) +
                       "</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val=\"1\" />"
                       "<c:pt idx=\"0\"><c:v>7</c:v></c:pt></c:numCache></c:numRef>"),
              std::string::npos)
        << out;
  }
}

TEST_F(XlsxChartPart, UserShapesGoBackAsTheirKeptChartDrawingPart) {
  const std::string drawing =
      "<c:userShapes xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
      "xmlns:cdr=\"http://schemas.openxmlformats.org/drawingml/2006/chartDrawing\"><cdr:relSizeAnchor>"
      "<cdr:from><cdr:x>0.1</cdr:x><cdr:y>0.1</cdr:y></cdr:from><cdr:to><cdr:x>0.3</cdr:x><cdr:y>0.2</cdr:y>"
      "</cdr:to></cdr:relSizeAnchor></c:userShapes>";
  // Read sets no host for user shapes, so the chart drawing is kept as a part and not turned into
  // shapes. ObjectPathsReachIntoTheGroupsOfUserShapes sets one and gets a list of shapes instead.
  std::unique_ptr<TXlsxChartSpace> space =
      Read(ChartPart("<c:chart><c:plotVisOnly val=\"1\"/></c:chart><c:userShapes r:id=\"rId3\"/>"),
           {{u"/xl/drawings/drawing7.xml",
             u"application/vnd.openxmlformats-officedocument.drawingml.chartshapes+xml", drawing}},
           {{u"/xl/charts/chart1.xml", u"../drawings/drawing7.xml", test::TransitionalRel(u"chartUserShapes"),
             u"rId3"}});
  std::map<std::string, std::string> parts;
  const std::string out = Write(*space, nullptr, &parts);
  // The r:id is given anew by the writer: the file had rId3, the written part has rId0. The
  // relationship must carry the same id, or the element would point to nothing.
  EXPECT_NE(out.find("</c:chart><c:userShapes r:id=\"rId0\" /></c:chartSpace>"), std::string::npos) << out;
  const std::string rels = parts["xl/charts/_rels/chart1.xml.rels"];
  EXPECT_NE(rels.find("Id=\"rId0\""), std::string::npos) << rels;
  EXPECT_NE(rels.find("chartUserShapes"), std::string::npos) << rels;
  // The kept drawing is compared byte for byte and under the part name it came with, which a
  // reparsed and rewritten one would hardly pass.
  EXPECT_EQ(parts["xl/drawings/drawing7.xml"], drawing);
}

TEST_F(XlsxChartPart, PicturesInTheTreeGoOutWithTheirImageParts) {
  // The content is not a real image. The reader and writer pass the bytes through as they are, so
  // a recognizable string is enough to follow them.
  const std::string picture = "\x89PNG fake picture bytes";
  std::unique_ptr<TXlsxChartSpace> space = Read(
      ChartPart("<c:chart><c:plotArea><c:spPr><a:blipFill><a:blip r:embed=\"rId2\"/><a:stretch><a:fillRect/>"
                "</a:stretch></a:blipFill></c:spPr></c:plotArea></c:chart>"),
      {{u"/xl/media/image5.png", u"image/png", picture}},
      {{u"/xl/charts/chart1.xml", u"../media/image5.png", test::TransitionalRel(u"image"), u"rId2"}});
  std::map<std::string, std::string> parts;
  const std::string out = Write(*space, nullptr, &parts);
  // The id is not known in advance, so the test follows it: from the blip to the relationship,
  // from there to the target, and on to the image part. The offset 29 is the length of the
  // searched text up to and including the quote before rId.
  const std::size_t blip = out.find("<a:blipFill><a:blip r:embed=\"rId");
  ASSERT_NE(blip, std::string::npos) << out;
  const std::string id = out.substr(blip + 29, out.find('"', blip + 29) - blip - 29);
  const std::string rels = parts["xl/charts/_rels/chart1.xml.rels"];
  const std::size_t rel = rels.find("Id=\"" + id + "\"");
  ASSERT_NE(rel, std::string::npos) << rels;
  // The attributes of a relationship may stand in either order, so the search goes back from the
  // Id to the start of its element and looks for the target from there.
  const std::size_t target = rels.find("Target=\"../media/", rels.rfind('<', rel));
  ASSERT_NE(target, std::string::npos) << rels;
  // The offset 11 skips Target=" and the ../ after it, leaving "media/..." to be joined to "xl/".
  // The slice ends at the closing quote.
  const std::string media = rels.substr(target + 11, rels.find('"', target + 11) - target - 11);
  EXPECT_EQ(parts["xl/" + media], picture) << media;
  // A copy of the space shares the picture and writes it again.
  EXPECT_NE(Write(*space->CloneSpace()).find("<a:blip r:embed="), std::string::npos);
}

void OpenShared(TXlsFile& book, const char* name) {
  // The workbook is opened from memory, so the shared file itself is read once and never held open
  // while the test edits and saves.
  const std::vector<std::uint8_t> bytes = FileBytes(kChartShared / name);
  rtl::TMemoryStream in;
  in.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  in.SetPosition(0);
  book.Open(in);
}

// Saves to memory and returns a copy of the bytes. The book stays open and can be edited and saved
// again, which several tests do to compare the package before and after an edit.
std::vector<std::uint8_t> SaveAs(TXlsFile& book, TFileFormats format) {
  rtl::TMemoryStream out;
  book.Save(out, format);
  return {out.Bytes().begin(), out.Bytes().end()};
}

// The texts of every c:f of a part, in order.
std::vector<std::string> Formulas(const std::string& xml) {
  // Each hit starts five characters in, after "<c:f>", and runs to the next closing tag; the
  // search then goes on one character past the last hit. References without the tag, such as typed
  // values, add nothing to the list, so the list also tells how many formulas a part has.
  std::vector<std::string> found;
  for (std::size_t at = xml.find("<c:f>"); at != std::string::npos; at = xml.find("<c:f>", at + 1))
    found.push_back(xml.substr(at + 5, xml.find("</c:f>", at) - at - 5));
  return found;
}

TEST_F(XlsxChartPart, WithChartWritesCachesOfTheCellsAsTheyAreNow) {
  if (!fs::exists(kChartShared / "WithChart.xlsx")) GTEST_SKIP() << "shared test files absent";
  TXlsFile book;
  OpenShared(book, "WithChart.xlsx");
  // Write takes the cells from this pointer. Left at the fixture's own workbook, the caches would
  // come from a sheet without the file's data.
  workbook = &book;
  // This space is read a second time from the file, apart from the chart that book itself holds.
  // It gives the test direct access to the part while its values still come from book.
  const std::unique_ptr<TXlsxChartSpace> space =
      ReadFromPackage(FileBytes(kChartShared / "WithChart.xlsx"), &book);
  const std::string out = Write(*space);
  // The file had a language and no style, flags or colours of its own.
  EXPECT_EQ(
      out.find(std::string(kWrittenStart) +
               "<c:date1904 val=\"0\" /><c:lang val=\"en-US\" /><c:roundedCorners val=\"0\" /><c:chart>"),
      0u)
      << out;
  EXPECT_EQ(out.find("<c:style"), std::string::npos);
  EXPECT_EQ(Formulas(out), (std::vector<std::string>{"Sheet1!$A$1:$A$6", "Sheet1!$B$1:$B$6"}));
  // Builds the expected cache from six values; the point count is written as 6, so the lambda
  // suits just lists of that length.
  const auto cache = [](const std::vector<const char*>& points) {
    // General is format 0's empty text: the file's "General" is not kept.
    std::string xml = "<c:numCache><c:formatCode /><c:ptCount val=\"6\" />";
    for (std::size_t i = 0; i < points.size(); ++i)
      xml += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + points[i] + "</c:v></c:pt>";
    return xml + "</c:numCache>";
  };
  EXPECT_NE(out.find(cache({"1", "2", "3", "4", "5", "6"})), std::string::npos) << out;
  EXPECT_NE(out.find(cache({"10", "12", "14", "9", "15", "17"})), std::string::npos) << out;
  EXPECT_NE(out.find("<c:printSettings"), std::string::npos);
  // Empty elements mean something by being there: the gridlines stay.
  EXPECT_NE(out.find("<c:majorGridlines />"), std::string::npos);
  // Row 4 of column B on sheet 1 changes from 9 to 99. Writing the same space again shows 99 at
  // index 3 without another read, so the cache is computed at each write.
  book.SetCellValue(1, 4, 2, TCellValue(99.0), 0);
  EXPECT_NE(Write(*space).find(cache({"10", "12", "14", "99", "15", "17"})), std::string::npos);
}

TEST_F(XlsxChartPart, WithChartSheetComesBackAsChartSheetDrawingAndChartFollowingEdits) {
  if (!fs::exists(kChartShared / "WithChartSheet.xlsx")) GTEST_SKIP() << "shared test files absent";
  TXlsFile book;
  OpenShared(book, "WithChartSheet.xlsx");
  // Sheet indexes of the workbook interface count from 1, while Get_Item of the sheet list counts
  // from 0, which is why 1 is taken off below.
  const std::int32_t chartSheet = book.GetSheetIndex(u"Chart2");
  ASSERT_GT(chartSheet, 0);
  EXPECT_NE(ChartSheetSpace(*book.Workbook().Sheets().Get_Item(chartSheet - 1)), nullptr);
  std::vector<std::uint8_t> bytes;
  // The save runs inside the listener and its bytes are kept for the checks that follow. No report
  // at all is expected, since a chart sheet saved in its own format must lose nothing.
  const std::vector<std::u16string> reports =
      LeftOutReports([&] { bytes = SaveAs(book, TFileFormats::Xlsx); });
  EXPECT_TRUE(reports.empty()) << rtl::Utf16ToUtf8(reports.empty() ? u"" : reports[0]);
  std::map<std::string, std::string> parts = PackageParts(bytes);
  // The checks follow the chain from part to part: the chart sheet names its drawing, the drawing
  // its chart, and each relationship has to lead to the right target. A break in the chain would
  // hide the chart even if the chart part itself were right.
  const std::string sheet = parts["xl/chartsheets/sheet1.xml"];
  ASSERT_FALSE(sheet.empty());
  EXPECT_NE(sheet.find("<drawing r:id=\"rId1\" />"), std::string::npos) << sheet;
  EXPECT_NE(parts["xl/chartsheets/_rels/sheet1.xml.rels"].find("Target=\"../drawings/drawing1.xml\""),
            std::string::npos);
  EXPECT_NE(parts["xl/drawings/drawing1.xml"].find("r:id=\"rId1\""), std::string::npos);
  EXPECT_NE(parts["xl/drawings/_rels/drawing1.xml.rels"].find("Target=\"../charts/chart1.xml\""),
            std::string::npos);
  EXPECT_NE(parts["[Content_Types].xml"].find("drawingml.chart+xml"), std::string::npos);
  const std::string chart = parts["xl/charts/chart1.xml"];
  EXPECT_NE(chart.find("<c:pivotSource><c:name>[CVT23.tmp]Sheet2!PivotTable2</c:name><c:fmtId val=\"0\" />"
                       "</c:pivotSource>"),
            std::string::npos)
      << chart;
  EXPECT_EQ(Formulas(chart),
            (std::vector<std::string>{"Sheet2!$C$3", "Sheet2!$A$4:$B$11", "Sheet2!$C$4:$C$11"}));
  // A row inserted above the pivot table moves every formula, the multi-level one's too, whose
  // cache stays as read.
  book.Set_ActiveSheetByName(u"Sheet2");
  // The range is the single cell A1, but ShiftRowDown moves whole rows: references in columns A, B
  // and C all go down by one, as from C4:C11 to C5:C12.
  book.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1, 1), 1, 1, 1, TTbnInsertMode::ShiftRowDown);
  parts = PackageParts(SaveAs(book, TFileFormats::Xlsx));
  const std::string moved = parts["xl/charts/chart1.xml"];
  EXPECT_EQ(Formulas(moved),
            (std::vector<std::string>{"Sheet2!$C$4", "Sheet2!$A$5:$B$12", "Sheet2!$C$5:$C$12"}));
  // The categories span two columns and have a cache of several levels. Their formula moves with
  // the row, but the cache keeps the six points from the file, not the text of the cells as they
  // are after the edit.
  EXPECT_NE(moved.find("<c:multiLvlStrCache><c:ptCount val=\"6\" /><c:lvl><c:pt idx=\"0\"><c:v>Sum of Cost"),
            std::string::npos)
      << moved;
  // And the copy reads again into a chart sheet.
  TXlsFile again;
  rtl::TMemoryStream in;
  // Saved once more after the insert, so what is read again is the edited workbook and not the
  // shared file.
  const std::vector<std::uint8_t> saved = SaveAs(book, TFileFormats::Xlsx);
  in.Write(saved.data(), static_cast<std::int32_t>(saved.size()));
  in.SetPosition(0);
  again.Open(in);
  EXPECT_NE(ChartSheetSpace(*again.Workbook().Sheets().Get_Item(again.GetSheetIndex(u"Chart2") - 1)),
            nullptr);
}

TEST_F(XlsxChartPart, AChartSheetCopyIsAChartSheetOfItsOwnThatFollowsEdits) {
  if (!fs::exists(kChartShared / "WithChartSheet.xlsx")) GTEST_SKIP() << "shared test files absent";
  TXlsFile book;
  OpenShared(book, "WithChartSheet.xlsx");
  const std::int32_t chartSheet = book.GetSheetIndex(u"Chart2");
  const std::int32_t sheets = book.Get_SheetCount();
  // One copy goes behind the last sheet. Counted from 0, its place in the sheet list is the old
  // number of sheets, which is how it is fetched below.
  book.InsertAndCopySheets(chartSheet, sheets + 1, 1);
  ASSERT_EQ(book.Get_SheetCount(), sheets + 1);
  const TSheet& copy = *book.Workbook().Sheets().Get_Item(sheets);
  const TSheet& source = *book.Workbook().Sheets().Get_Item(chartSheet - 1);
  ASSERT_NE(ChartSheetSpace(copy), nullptr);
  // Two different objects: a shared one would be moved twice by a single row insert, once for each
  // sheet that holds it.
  EXPECT_NE(ChartSheetSpace(copy), ChartSheetSpace(source));
  // A row inserted above the data moves the formulas of both charts: each indexes its own.
  book.Set_ActiveSheetByName(u"Sheet2");
  book.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1, 1), 1, 1, 1, TTbnInsertMode::ShiftRowDown);
  std::map<std::string, std::string> parts = PackageParts(SaveAs(book, TFileFormats::Xlsx));
  // One list for both charts, since each must have moved by one row and not by two or none.
  const std::vector<std::string> moved{"Sheet2!$C$4", "Sheet2!$A$5:$B$12", "Sheet2!$C$5:$C$12"};
  for (const char* chart : {"xl/charts/chart1.xml", "xl/charts/chart2.xml"}) {
    SCOPED_TRACE(chart);
    EXPECT_EQ(Formulas(parts[chart]), moved);
    EXPECT_NE(parts[chart].find("<c:pivotSource><c:name>[CVT23.tmp]Sheet2!PivotTable2</c:name>"),
              std::string::npos);
  }
  // The copy needs a drawing and a chart part of its own numbers. If both sheets led to the same
  // drawing, the second chart part would be out of reach.
  EXPECT_NE(parts["xl/chartsheets/_rels/sheet2.xml.rels"].find("Target=\"../drawings/drawing2.xml\""),
            std::string::npos);
  EXPECT_NE(parts["xl/drawings/_rels/drawing2.xml.rels"].find("Target=\"../charts/chart2.xml\""),
            std::string::npos);
  // Both read back as chart sheets.
  TXlsFile again;
  rtl::TMemoryStream in;
  // The copy has to survive a full save and open, so both sheets are looked up by their positions:
  // the original at its old place and the copy at the end.
  const std::vector<std::uint8_t> saved = SaveAs(book, TFileFormats::Xlsx);
  in.Write(saved.data(), static_cast<std::int32_t>(saved.size()));
  in.SetPosition(0);
  again.Open(in);
  ASSERT_EQ(again.Get_SheetCount(), sheets + 1);
  EXPECT_NE(ChartSheetSpace(*again.Workbook().Sheets().Get_Item(chartSheet - 1)), nullptr);
  EXPECT_NE(ChartSheetSpace(*again.Workbook().Sheets().Get_Item(sheets)), nullptr);
}

TEST_F(XlsxChartPart, AChartSheetCopiedIntoAnotherWorkbookTakesItsDataSheetByName) {
  if (!fs::exists(kChartShared / "WithChartSheet.xlsx")) GTEST_SKIP() << "shared test files absent";
  TXlsFile source;
  OpenShared(source, "WithChartSheet.xlsx");
  const std::int32_t chartSheet = source.GetSheetIndex(u"Chart2");
  struct TCase {
    std::int32_t TargetSheets;  // "Sheet1", "Sheet2"...: only two give the data sheet
    bool Found;
  };
  // The chart refers to Sheet2. A new workbook of two sheets has one of that name, so the formulas
  // come over intact; with one sheet there is none, and they turn into #REF! rather than point at
  // an unrelated sheet.
  for (const TCase& c : {TCase{2, true}, TCase{1, false}}) {
    SCOPED_TRACE(c.TargetSheets);
    TXlsFile target;
    // The new sheets take their default names, and these names decide between the two outcomes.
    // The copied chart sheet goes behind them, at TargetSheets + 1.
    target.NewFile(c.TargetSheets, TExcelFileFormat::v2016);
    target.InsertAndCopySheets(chartSheet, c.TargetSheets + 1, 1, &source);
    ASSERT_EQ(target.Get_SheetCount(), c.TargetSheets + 1);
    // It keeps its name: a default one ("Sheet2" here) would be taken for the data sheet.
    EXPECT_EQ(target.GetSheetIndex(u"Chart2"), c.TargetSheets + 1);
    const TSheet& copy = *target.Workbook().Sheets().Get_Item(c.TargetSheets);
    ASSERT_NE(ChartSheetSpace(copy), nullptr);
    // The copy must not share the chart with the other workbook, whose names and references its
    // formulas would otherwise still depend on.
    EXPECT_NE(ChartSheetSpace(copy), ChartSheetSpace(*source.Workbook().Sheets().Get_Item(chartSheet - 1)));
    std::map<std::string, std::string> parts = PackageParts(SaveAs(target, TFileFormats::Xlsx));
    const std::string& chart = parts["xl/charts/chart1.xml"];
    if (c.Found) {
      EXPECT_EQ(Formulas(chart),
                (std::vector<std::string>{"Sheet2!$C$3", "Sheet2!$A$4:$B$11", "Sheet2!$C$4:$C$11"}));
    } else {
      for (const std::string& formula : Formulas(chart))
        EXPECT_NE(formula.find("#REF!"), std::string::npos) << formula;
    }
    // The pivot source names the source's file and stays as read.
    EXPECT_NE(chart.find("<c:pivotSource><c:name>[CVT23.tmp]Sheet2!PivotTable2</c:name>"), std::string::npos);
  }
  // The source is left as it was.
  EXPECT_EQ(Formulas(PackageParts(SaveAs(source, TFileFormats::Xlsx))["xl/charts/chart1.xml"]),
            (std::vector<std::string>{"Sheet2!$C$3", "Sheet2!$A$4:$B$11", "Sheet2!$C$4:$C$11"}));
}

// A binary file's chart does not go into a package, nor a package's chart into a binary file. The
// save goes through anyway, and the loss has to be reported with the sheet it happened on.
TEST_F(XlsxChartPart, ChartsThatCannotChangeFormatAreReported) {
  struct TCase {
    const char* File;
    TFileFormats To;
    const char16_t* Report;
  };
  const TCase cases[] = {
      {"SimpleChart.xls", TFileFormats::Xlsx, u"Sheet1/charts"},
      {"WithChart.xlsx", TFileFormats::Xls, u"Sheet2/charts"},
      {"WithChartSheet.xlsx", TFileFormats::Xls, u"Chart2/charts"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    // A skip leaves the whole test at once, so the files after a missing one are not tried either.
    if (!fs::exists(kChartShared / c.File)) GTEST_SKIP() << "shared test files absent";
    TXlsFile book;
    OpenShared(book, c.File);
    // A save may report other kinds of content too, so just the reports that end in "/charts" are
    // compared. Exactly one is expected for each file.
    const std::vector<std::u16string> reports = LeftOutReports([&] { SaveAs(book, c.To); });
    std::vector<std::u16string> charts;
    for (const std::u16string& r : reports)
      if (r.ends_with(u"/charts")) charts.push_back(r);
    EXPECT_EQ(charts, std::vector<std::u16string>{c.Report});
  }
}

// The copies other programs check: the chart packages saved again, and charts saved across formats.
bool SaveSharedCopy(const char* name, TFileFormats format, const fs::path& to) {
  // False tells the batch that there was no file to make. The tests ask the batch for the job's
  // input and treat an empty path as an absent copy.
  if (!fs::exists(kChartShared / name)) return false;
  TXlsFile book;
  OpenShared(book, name);
  const std::vector<std::uint8_t> bytes = SaveAs(book, format);
  std::ofstream(to, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return true;
}

// One file to prepare for the outside programs: the job's name, by which the tests find it again,
// the shared workbook it starts from and the format it is saved in.
struct TChartCopy {
  const char* Job;
  const char* File;
  TFileFormats Format;
};
// The job names are repeated as plain strings in SeriesSeen and in the outside test. A renamed job
// has to be changed there as well, or the lookup by name would no longer find it.
const TChartCopy kChartCopies[] = {
    {"chart_with_chart", "WithChart.xlsx", TFileFormats::Xlsx},
    {"chart_with_chart_sheet", "WithChartSheet.xlsx", TFileFormats::Xlsx},
    {"chart_simple_chart_as_xlsx", "SimpleChart.xls", TFileFormats::Xlsx},
    {"chart_with_chart_as_xls", "WithChart.xlsx", TFileFormats::Xls},
    {"chart_with_chart_sheet_as_xls", "WithChartSheet.xlsx", TFileFormats::Xls},
};

// A constant at namespace scope, so the jobs are registered while the program starts, before a
// test runs. The batch can then hold the jobs of the whole program when the first test asks for a
// result. The value itself is there to be asserted.
const bool kChartCopiesRegistered = [] {
  for (const TChartCopy& c : kChartCopies)
    xlsxtest::TConversionBatch::Get().Register(
        c.Job, {xlsxtest::TConverter::OfficeXlsx},
        [c](const fs::path& to) { return SaveSharedCopy(c.File, c.Format, to); });
  return true;
}();

// WithChart's chart with its first series pointed elsewhere and a third series added through the
// chart interface.
const bool kEditedSeriesRegistered =
    xlsxtest::TConversionBatch::Get().Register("chart_series_edited", {}, [](const fs::path& to) {
      // Without the shared workbook there is nothing to edit, so the job reports that it wrote no
      // file.
      if (!fs::exists(kChartShared / "WithChart.xlsx")) return false;
      TXlsFile book;
      OpenShared(book, "WithChart.xlsx");
      book.Set_ActiveSheet(2);
      // The first object of sheet 2 is the chart. The edits go through the chart interface into
      // the model the book holds, so the save below picks them up without a further step.
      const std::shared_ptr<TXlsChart> chart = book.GetChart(1, u"");
      chart->SetSeries(1, *TChartSeries_Create(u"First", u"=Sheet1!$B$2:$B$5", u"", TCellValue(), {}, {}, {},
                                               {}, 0, 0, 0));
      // The new series has a formula for its name, unlike the first, which gets the typed name
      // First. It names chart group 0 and is expected behind the two series already there, as the
      // outside test's last line shows.
      chart->AddSeries(*TChartSeries_Create(u"=Sheet1!$A$1", u"=Sheet1!$A$2:$A$4", u"", TCellValue(), {}, {},
                                            {}, {}, 0, 0, 0));
      const std::vector<std::uint8_t> bytes = SaveAs(book, TFileFormats::Xlsx);
      std::ofstream(to, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      return true;
    });

// Our fixture's charts (a bar chart on Sheet1, a chart sheet) after a name before the one the
// embedded chart's series uses is deleted, and a row its cells and the chart sheet's series span.
const bool kDeletionsRegistered =
    xlsxtest::TConversionBatch::Get().Register("chart_after_deletions", {}, [](const fs::path& to) {
      TXlsFile book;
      const std::vector<std::uint8_t> bytes =
          FileBytes(fs::path(MORVANE_FIXTURES) / "xlsx" / "chart_and_chart_sheet.xlsx");
      rtl::TMemoryStream in;
      in.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
      in.SetPosition(0);
      book.Open(in);
      book.Set_ActiveSheet(1);
      // Spare is defined before Sales so that its deletion changes the place of Sales in the list.
      // The series is set after both, when the name it uses exists.
      book.SetNamedRange(TXlsNamedRange::Create(u"Spare", 0, 1, 8, 1, 8, 1, 0, u""));
      book.SetNamedRange(TXlsNamedRange::Create(u"Sales", 0, 1, 2, 1, 4, 1, 0, u""));
      book.GetChart(1, u"")->SetSeries(
          1, *TChartSeries_Create(u"=Sheet1!$A$1", u"=Sales", u"", TCellValue(), {}, {}, {}, {}, 0, 0, 0));
      // This interface counts names from 1, so 1 is Spare; Sales moves up into its place.
      book.DeleteNamedRange(1);
      // Row 3 lies inside A2:A4, the range of Sales. Deleting it shortens the range to A2:A3
      // instead of shifting it, and the same holds for the series of the chart sheet, which names
      // the cells directly.
      book.DeleteRange(TXlsCellRange::Create(3, 1, 3, 1), TTbnInsertMode::ShiftRowDown);
      const std::vector<std::uint8_t> saved = SaveAs(book, TFileFormats::Xlsx);
      std::ofstream(to, std::ios::binary)
          .write(reinterpret_cast<const char*>(saved.data()), static_cast<std::streamsize>(saved.size()));
      return true;
    });

// The charts' series as openpyxl reads them, a line a chart, then the defined names; one run for
// every file given.
constexpr char kSeriesReader[] = R"PY(
import sys, openpyxl
for f in sys.argv[1:]:
    wb = openpyxl.load_workbook(f)
    for ws in wb.worksheets + wb.chartsheets:
        for ch in ws._charts:
            refs = [s.val.numRef.f for s in ch.series if s.val is not None and s.val.numRef is not None]
            print(ws.title, type(ch).__name__, ';'.join(refs))
    if f.endswith('chart_after_deletions.xlsx'):
        dn = wb.defined_names
        names = [(d.name, d) for d in dn.definedName] if hasattr(dn, 'definedName') else dn.items()
        print('names', ';'.join('%s=%s' % (n, d.attr_text) for n, d in sorted(names)))
)PY";

// What kSeriesReader prints for the file after the deletions, then for the shared files' copies
// when they are here; empty without openpyxl. Runs once.
const std::pair<std::string, int>& SeriesSeen() {
  // A function-local static: the script runs on the first call and both outside tests share its
  // output. Starting Python once for several files is much cheaper than once for each.
  static const std::pair<std::string, int> seen = [] {
    auto& batch = xlsxtest::TConversionBatch::Get();
    const fs::path saved = batch.Input("chart_after_deletions");
    // The status -1 cannot be taken for success, so a caller that does not check for openpyxl
    // itself would fail on it and not compare an empty text.
    if (!xlsxtest::HasOpenpyxl() || saved.empty()) return std::pair<std::string, int>("", -1);
    // The file with the deletions comes first. The tests split the output at its "names" line, so
    // this order must stay; the shared copies follow in the order of the loop, and copies that
    // were not made are left out.
    std::string files = " '" + saved.string() + "'";
    for (const char* job : {"chart_with_chart", "chart_with_chart_sheet", "chart_series_edited"})
      if (const fs::path copy = batch.Input(job); !copy.empty()) files += " '" + copy.string() + "'";
    const fs::path script = saved.parent_path() / "charts.py";
    // The stream is a temporary and closes at the end of the statement, so the script is complete
    // on disk before the shell starts Python on it.
    std::ofstream(script) << kSeriesReader;
    return xlsxtest::Shell(xlsxtest::Python() + " '" + script.string() + "'" + files);
  }();
  return seen;
}

TEST(XlsxChartPartOutside, OpenpyxlReadsTheSeriesThatFollowedDeletedNamesAndRows) {
  ASSERT_TRUE(kDeletionsRegistered);
  if (!xlsxtest::HasOpenpyxl()) GTEST_SKIP() << "openpyxl absent";
  // Checked after the skip: with openpyxl at hand the file must have been made, and the batch's
  // log explains a failure to make it.
  ASSERT_FALSE(xlsxtest::TConversionBatch::Get().Input("chart_after_deletions").empty())
      << xlsxtest::TConversionBatch::Get().Log();
  // The pair holds the printed text first and the exit status second; a failed script shows its
  // output in the message.
  const auto& [out, status] = SeriesSeen();
  ASSERT_EQ(status, 0) << out;
  // The series keeps naming its name, now the first; the deleted row leaves the chart sheet's
  // series and the name one cell shorter.
  EXPECT_EQ(out.substr(0, out.find('\n', out.find("names")) + 1),
            "Sheet1 BarChart Sales\n"
            "Chart1 BarChart Sheet1!$A$2:$A$3\n"
            "names Sales=Sheet1!$A$2:$A$3\n");
}

// Three independent checks of the saved files, each behind a test for its tool: the packages as
// zip and XML, the series as openpyxl and xlrd see them, and the charts after a conversion. A
// missing tool drops its check and leaves the others.
TEST(XlsxChartPartOutside, OtherProgramsReadTheChartsSaved) {
  ASSERT_TRUE(kChartCopiesRegistered);
  ASSERT_TRUE(kEditedSeriesRegistered);
  if (!fs::exists(kChartShared / "WithChartSheet.xlsx")) GTEST_SKIP() << "shared test files absent";
  auto& batch = xlsxtest::TConversionBatch::Get();
  const fs::path withChart = batch.Input("chart_with_chart");
  const fs::path withSheet = batch.Input("chart_with_chart_sheet");
  const fs::path asXls = batch.Input("chart_with_chart_as_xls");
  // These copies come from shared files that are present, so an empty path means a save went wrong
  // and ends the test.
  ASSERT_FALSE(withChart.empty());
  ASSERT_FALSE(withSheet.empty());
  ASSERT_FALSE(asXls.empty());
  if (xlsxtest::HasTool("unzip") && xlsxtest::HasTool("xmllint")) {
    for (const fs::path& package : {withChart, withSheet}) {
      SCOPED_TRACE(package.string());
      const fs::path parts = package.string() + ".parts";
      // The commands are joined with &&, so a damaged package stops at the first step. The parts
      // are unpacked beside the package, and xmllint then just tests whether they are well-formed.
      const auto [out, status] =
          xlsxtest::Shell("unzip -tq '" + package.string() + "' && unzip -oq '" + package.string() +
                          "' -d '" + parts.string() + "' && find '" + parts.string() +
                          "' -name '*.xml' -o -name '*.rels' | xargs xmllint --noout");
      EXPECT_EQ(status, 0) << out;
    }
  }
  if (xlsxtest::HasOpenpyxl()) {
    const auto& [seen, status] = SeriesSeen();
    EXPECT_EQ(status, 0) << seen;
    // After the lines of the file the deletions left.
    const std::size_t names = seen.find("\nnames ");
    ASSERT_NE(names, std::string::npos) << seen;
    // The chart sheet's data is still C4:C11 because that copy was saved without edits. In the
    // last line the first series has its new range, the second its old one, and the added series
    // closes the list.
    EXPECT_EQ(seen.substr(seen.find('\n', names + 1) + 1),
              "Sheet2 LineChart Sheet1!$A$1:$A$6;Sheet1!$B$1:$B$6\n"
              "Chart2 BarChart Sheet2!$C$4:$C$11\n"
              "Sheet2 LineChart Sheet1!$B$2:$B$5;Sheet1!$B$1:$B$6;Sheet1!$A$2:$A$4\n");
  }
  if (xlsxtest::Shell(xlsxtest::Python() + " -c 'import xlrd'").second == 0) {
    // The chart sheet of a package goes into a binary file as a chart sheet without chart records.
    const auto [out, status] =
        xlsxtest::Shell(xlsxtest::Python() +
                        " -c \"import xlrd, sys; "
                        "[print(xlrd.open_workbook(f).sheet_names()) for f in sys.argv[1:]]\" '" +
                        asXls.string() + "' '" + batch.Input("chart_with_chart_sheet_as_xls").string() + "'");
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("'Sheet2'"), std::string::npos) << out;
    // xlrd lists worksheets only: it reads past the chart sheet, whose kind its BOUNDSHEET states.
    EXPECT_NE(out.find("'Sheet6'"), std::string::npos) << out;
  }
  // The checks above have already run, so the test returns here and does not count as skipped.
  if (!xlsxtest::HasTool("soffice")) return;
  for (const TChartCopy& c : kChartCopies) {
    SCOPED_TRACE(c.Job);
    const fs::path converted = batch.Result(c.Job, xlsxtest::TConverter::OfficeXlsx);
    ASSERT_FALSE(converted.empty()) << batch.Log();
    // Conversions are expected of all the jobs, but charts are counted just where the save kept
    // them. The copies made across formats left their chart out, as
    // ChartsThatCannotChangeFormatAreReported shows.
    if (c.Format != TFileFormats::Xlsx || std::string(c.File) == "SimpleChart.xls") continue;
    // Each chart saved comes back from LibreOffice as one chart part.
    const std::map<std::string, std::string> parts = PackageParts(FileBytes(converted));
    std::size_t charts = 0;
    // Both ends of the name are tested, so the relationship parts of the charts are not counted
    // along with them.
    for (const auto& [name, text] : parts)
      if (name.starts_with("xl/charts/chart") && name.ends_with(".xml")) ++charts;
    EXPECT_EQ(charts, 1u);
  }
}

// ---- the chart interface over Open XML charts

// A titled chart: a stacked horizontal bar group of two series on the primary axes, a line group
// of one on the secondary, a legend placed by hand at the bottom.
constexpr char kInterfaceChart[] =
    "<c:chart><c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>Sales</a:t></a:r><a:r><a:t> "
    "2024</a:t></a:r></a:p>"
    "</c:rich></c:tx></c:title><c:plotArea><c:layout/>"
    "<c:barChart><c:barDir val=\"bar\"/><c:grouping val=\"stacked\"/><c:varyColors val=\"0\"/>"
    "<c:ser><c:idx val=\"4\"/><c:order val=\"1\"/><c:tx><c:strRef><c:f>Sheet1!$B$1</c:f></c:strRef></c:tx>"
    "<c:cat><c:strRef><c:f>Sheet1!$A$2:$A$3</c:f></c:strRef></c:cat>"
    "<c:val><c:numRef><c:f>Sheet1!$B$2:$B$3</c:f><c:numCache><c:ptCount "
    "val=\"2\"/></c:numCache></c:numRef></c:val>"
    "</c:ser>"
    "<c:ser><c:idx val=\"5\"/><c:order val=\"0\"/><c:tx><c:v>Typed</c:v></c:tx>"
    "<c:val><c:numLit><c:ptCount val=\"3\"/><c:pt idx=\"0\"><c:v>7</c:v></c:pt><c:pt "
    "idx=\"2\"><c:v>9</c:v></c:pt>"
    "</c:numLit></c:val></c:ser>"
    "<c:gapWidth val=\"150\"/><c:overlap val=\"-50\"/><c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart>"
    "<c:lineChart><c:grouping val=\"standard\"/><c:ser><c:idx val=\"6\"/><c:order val=\"2\"/>"
    "<c:val><c:numRef><c:f>Sheet1!$C$2:$C$3</c:f></c:numRef></c:val></c:ser>"
    "<c:axId val=\"3\"/><c:axId val=\"4\"/></c:lineChart></c:plotArea>"
    "<c:legend><c:legendPos val=\"b\"/><c:layout><c:manualLayout><c:x val=\"0.5\"/><c:y val=\"0.25\"/>"
    "<c:w val=\"0.1\"/><c:h val=\"0.05\"/></c:manualLayout></c:layout><c:overlay val=\"1\"/></c:legend>"
    "<c:plotVisOnly val=\"0\"/><c:dispBlanksAs val=\"span\"/></c:chart>";

// Adds a chart and the cells it refers to, to test TXlsChart over a chart space. The tests build a
// TXlsChart from the space's plain pointer, edit through it and then check either its answers or
// the text that Write gives for the same space.
class XlsxChartInterface : public XlsxChartPart {
 protected:
  // The base comes first, as it makes the workbook the cells go into. The cells are B1 "Amount",
  // A2 "North", A3 "South", B2 1.5, B3 2 and C2 10; C3 stays empty. Expected caches and values in
  // the tests below come from these.
  void SetUp() override {
    XlsxChartPart::SetUp();
    xls.SetCellValue(1, 2, TCellValue(u"Amount"), 0);
    xls.SetCellValue(2, 1, TCellValue(u"North"), 0);
    xls.SetCellValue(3, 1, TCellValue(u"South"), 0);
    xls.SetCellValue(2, 2, TCellValue(1.5), 0);
    xls.SetCellValue(3, 2, TCellValue(2.0), 0);
    xls.SetCellValue(2, 3, TCellValue(10.0), 0);
    space = Read(ChartPart(kInterfaceChart));
  }
  TSheet& Sheet() { return *xls.Workbook().Sheets().Get_Item(0); }
  // Tests replace it by reading another chart, which destroys the old one. A TXlsChart made before
  // that would be left with a dangling pointer, so they build a new one after each read.
  std::unique_ptr<TXlsxChartSpace> space;
};

TEST_F(XlsxChartInterface, SeriesAreReadWithTheirDefinitionsAndTheValuesTheCellsHoldNow) {
  TXlsChart chart(&xls, space.get(), &Sheet());
  // Series are counted through all chart groups, two in the bar group and one in the line group,
  // and numbered from 1 in the order they stand in the part. The c:order values play no role: the
  // first series here has order 1, the second order 0.
  ASSERT_EQ(chart.Get_SeriesCount(), 3);
  const std::shared_ptr<IChartSeries> first = chart.GetSeries(1);
  EXPECT_EQ(first->Get_TitleDefinition(), u"=Sheet1!$B$1");
  EXPECT_EQ(first->Get_TitleValue(), TCellValue(u"Amount"));
  EXPECT_EQ(first->Get_DataDefinition(), u"=Sheet1!$B$2:$B$3");
  // The cache of this series has a count and no points, so the values can come from nowhere but
  // the cells.
  EXPECT_EQ(first->Get_DataValues(), (std::vector<TCellValue>{TCellValue(1.5), TCellValue(2.0)}));
  EXPECT_EQ(first->Get_CategoriesDefinition(), u"=Sheet1!$A$2:$A$3");
  EXPECT_EQ(first->Get_CategoriesValues(),
            (std::vector<TCellValue>{TCellValue(u"North"), TCellValue(u"South")}));
  // The index and the number are the c:idx and c:order of the file, given as they are; they differ
  // from the position 1 the series is asked for by.
  EXPECT_EQ(first->Get_SeriesIndex(), 4);
  EXPECT_EQ(first->Get_SeriesNumber(), 1);
  EXPECT_EQ(first->Get_ChartOptionsIndex(), 0);
  // A typed name and typed values: no formulas, the values as typed, a missing point empty.
  const std::shared_ptr<IChartSeries> typed = chart.GetSeries(2);
  // A typed name answers as its own definition, without the equals sign a formula has. Typed data
  // has no such form, so its definition is empty and the values alone tell what it holds. The
  // literal counts three points but gives 0 and 2, so the middle value is empty.
  EXPECT_EQ(typed->Get_TitleDefinition(), u"Typed");
  EXPECT_EQ(typed->Get_TitleValue(), TCellValue(u"Typed"));
  EXPECT_EQ(typed->Get_DataDefinition(), u"");
  EXPECT_EQ(typed->Get_DataValues(),
            (std::vector<TCellValue>{TCellValue(7.0), TCellValue(), TCellValue(9.0)}));
  EXPECT_EQ(chart.GetSeries(3)->Get_ChartOptionsIndex(), 1);
  // The series is fetched again after the change and shows the new value at once, though the chart
  // object was made before it.
  xls.SetCellValue(3, 2, TCellValue(99.0), 0);
  EXPECT_EQ(chart.GetSeries(1)->Get_DataValues()[1], TCellValue(99.0));
  // Just outside the range on both sides: positions run from 1 to 3. The message has to name the
  // argument, so the two failures are told apart from other engine errors.
  for (const std::int32_t wrong : {0, 4}) {
    try {
      chart.GetSeries(wrong);
      ADD_FAILURE() << wrong;
    } catch (const ETabulonException& e) {
      EXPECT_NE(std::u16string(e.Message()).find(u"SeriesIndex"), std::u16string::npos);
    }
  }
}

TEST_F(XlsxChartInterface, ChartGroupsLegendTitleAndSettingsComeFromTheChart) {
  TXlsChart chart(&xls, space.get(), &Sheet());
  // The groups come in the order of the part, and this order gives the index that a series names
  // as its chart group.
  const std::vector<std::shared_ptr<IChartOptions>> groups = chart.Get_ChartOptions();
  ASSERT_EQ(groups.size(), 2u);
  const auto* bar = dynamic_cast<const TBarChartOptions*>(groups[0].get());
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->Get_Horizontal());
  EXPECT_EQ(bar->Get_StackedMode(), TStackedMode::Stacked);
  // Percent values of the file become fractions: overlap -50 gives -0.5 and gapWidth 150 gives
  // 1.5.
  EXPECT_DOUBLE_EQ(bar->Get_BarOverlap(), -0.5);
  EXPECT_DOUBLE_EQ(bar->Get_CategoriesGap(), 1.5);
  EXPECT_EQ(bar->Get_AxisNumber(), 0);
  ASSERT_EQ(groups[1]->Get_ChartType(), TChartType::Line);
  // The line group names the axes 3 and 4, other ones than the bar group's 1 and 2, so it belongs
  // to the second axis group, counted from 0.
  EXPECT_EQ(groups[1]->Get_AxisNumber(), 1);
  const std::shared_ptr<IChartLegend> legend = chart.GetChartLegend();
  ASSERT_NE(legend, nullptr);
  EXPECT_EQ(legend->Get_Placement(), TChartLegendPos::Bottom);
  EXPECT_TRUE(legend->Get_CanOverlapWithChart());
  // The file places the legend by fractions of the chart, and the interface answers in 4000 units
  // across it: 0.5 gives 2000, 0.25 gives 1000 and the width 0.1 gives 400.
  EXPECT_EQ(legend->Get_X(), 2000);
  EXPECT_EQ(legend->Get_Y(), 1000);
  EXPECT_EQ(legend->Get_Width(), 400);
  ASSERT_EQ(chart.GetDataLabels().size(), 1u);
  // The chart title is answered as a data label. Its two text runs, "Sales" and " 2024", are
  // joined to one value.
  EXPECT_EQ(chart.GetDataLabels()[0]->Get_LabelValues(), std::vector<TCellValue>{TCellValue(u"Sales 2024")});
  EXPECT_EQ(chart.Get_PlotEmptyCells(), TPlotEmptyCells::Interpolated);
  // The file has plotVisOnly 0, and the interface states the opposite of that flag.
  EXPECT_TRUE(chart.Get_ShowDataInEmptyRowsAndCols());
  // A chart without a plot area answers one unknown group and no legend.
  const std::unique_ptr<TXlsxChartSpace> empty = Read(ChartPart("<c:chart/>"));
  TXlsChart bare(&xls, empty.get(), &Sheet());
  EXPECT_EQ(bare.Get_SeriesCount(), 0);
  ASSERT_EQ(bare.Get_ChartOptions().size(), 1u);
  EXPECT_EQ(bare.Get_ChartOptions()[0]->Get_ChartType(), TChartType::Unknown);
  EXPECT_EQ(bare.GetChartLegend(), nullptr);
  EXPECT_TRUE(bare.GetDataLabels().empty());
}

TEST_F(XlsxChartInterface, DeletedSeriesAndLegendLeaveTheWrittenPartAndTheirFormulasStopFollowingEdits) {
  TXlsChart chart(&xls, space.get(), &Sheet());
  // The first series takes three of the four formulas with it, its name, categories and values.
  // The typed series has none, so the one left belongs to the line series. What was the second
  // series now answers at position 1.
  chart.DeleteSeries(1);
  chart.RemoveChartLegend();
  ASSERT_EQ(chart.Get_SeriesCount(), 2);
  EXPECT_EQ(chart.GetSeries(1)->Get_TitleDefinition(), u"Typed");
  EXPECT_EQ(chart.GetChartLegend(), nullptr);
  ASSERT_EQ(space->Chart->Formulas().size(), 1u);
  const std::string out = Write(*space);
  EXPECT_EQ(Formulas(out), std::vector<std::string>{"Sheet1!$C$2:$C$3"});
  EXPECT_EQ(out.find("<c:legend"), std::string::npos);
  // Amount stood in the part as the cached name of the deleted series, so this shows that its
  // cache went along with its formula.
  EXPECT_EQ(out.find("Amount"), std::string::npos);
  // The formulas left still follow edits.
  TSheetInfo info = SheetInfo();
  // Shows that the list of formulas was cut in step with the tree: the remaining one still moves
  // from rows 2 and 3 to rows 3 and 4.
  space->ArrangeInsertRange(TXlsCellRange::Create(0, 0, 0, 255), 1, 0, &info);
  EXPECT_EQ(Formulas(Write(*space)), std::vector<std::string>{"Sheet1!$C$3:$C$4"});
}

std::shared_ptr<IChartSeries> SeriesOf(const char16_t* title, const char16_t* data,
                                       const char16_t* categories, std::int32_t group = 0) {
  // Builds a series definition from its three texts and a group number counted from 0. A text that
  // begins with an equals sign is a formula, another is a typed value, and an empty one means
  // none. The remaining arguments are left empty or zero.
  return TChartSeries_Create(title, data, categories, TCellValue(), {}, {}, {}, {}, group, 0, 0);
}

TEST_F(XlsxChartInterface, SetSeriesPutsTheDefinitionsIntoTheSeriesInTheSchemasOrder) {
  struct TCase {
    const char* Name;
    std::int32_t Series;
    const char16_t* Title;
    const char16_t* Data;
    const char16_t* Categories;
    std::vector<std::string> Formulas;  // of the written part, in order
    std::vector<std::string> Written;   // parts of the written part
    const char* Absent;                 // not in the written part
    std::int32_t Group = 0;             // the series' own chart group
  };
  // In each case the written formulas are listed for the whole part, so the untouched series show
  // up too. In the last case the typed 42 becomes a literal of one point, the empty title leaves
  // no c:tx, and the categories over B2:B3 are written as a numeric reference because those cells
  // hold numbers.
  const TCase cases[] = {
      {"references replace references",
       1,
       u"=Sheet1!$B$1",
       u"=Sheet1!$C$2:$C$3",
       u"=Sheet1!$A$3",
       {"Sheet1!$B$1", "Sheet1!$A$3", "Sheet1!$C$2:$C$3", "Sheet1!$C$2:$C$3"},
       {"<c:cat><c:strRef><c:f>Sheet1!$A$3</c:f><c:strCache><c:ptCount val=\"1\" /><c:pt idx=\"0\">"
        "<c:v>South</c:v></c:pt></c:strCache></c:strRef></c:cat><c:val><c:numRef><c:f>Sheet1!$C$2:$C$3</"
        "c:f>"},
       nullptr},
      {"a typed name and no categories",
       1,
       u"Plain",
       u"=Sheet1!$B$2:$B$3",
       u"",
       {"Sheet1!$B$2:$B$3", "Sheet1!$C$2:$C$3"},
       {"<c:order val=\"1\" /><c:tx><c:v>Plain</c:v></c:tx><c:val><c:numRef><c:f>Sheet1!$B$2:$B$3</c:f>"},
       "<c:cat>"},
      {"references into a typed series: the categories go before its values",
       2,
       u"=Sheet1!$B$1",
       u"=Sheet1!$B$2:$B$3",
       u"=Sheet1!$A$2:$A$3",
       {"Sheet1!$B$1", "Sheet1!$A$2:$A$3", "Sheet1!$B$2:$B$3", "Sheet1!$B$1", "Sheet1!$A$2:$A$3",
        "Sheet1!$B$2:$B$3", "Sheet1!$C$2:$C$3"},
       {"<c:idx val=\"5\" /><c:order val=\"0\" /><c:tx><c:strRef><c:f>Sheet1!$B$1</c:f>",
        "</c:strRef></c:cat><c:val><c:numRef><c:f>Sheet1!$B$2:$B$3</c:f>"},
       "numLit"},
      {"categories of numbers are a numeric reference; typed data one point",
       3,
       u"",
       u"42",
       u"=Sheet1!$B$2:$B$3",
       {"Sheet1!$B$1", "Sheet1!$A$2:$A$3", "Sheet1!$B$2:$B$3", "Sheet1!$B$2:$B$3"},
       {"<c:order val=\"2\" /><c:cat><c:numRef><c:f>Sheet1!$B$2:$B$3</c:f>",
        "</c:cat><c:val><c:numLit><c:ptCount val=\"1\" /><c:pt "
        "idx=\"0\"><c:v>42</c:v></c:pt></c:numLit></c:val>"},
       "Sheet1!$C$2:$C$3",
       1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Read anew for each case, so a case starts from the same three series and not from the last
    // one's result.
    space = Read(ChartPart(kInterfaceChart));
    TXlsChart chart(&xls, space.get(), &Sheet());
    // The group given is the one the series is already in, so nothing moves. Leaving it at 0 for
    // the third series would ask for a move into the bar group as well.
    chart.SetSeries(c.Series, *SeriesOf(c.Title, c.Data, c.Categories, c.Group));
    ASSERT_EQ(chart.Get_SeriesCount(), 3);
    EXPECT_EQ(chart.GetSeries(c.Series)->Get_ChartOptionsIndex(), c.Group);
    const std::shared_ptr<IChartSeries> read = chart.GetSeries(c.Series);
    EXPECT_EQ(read->Get_TitleDefinition(), c.Title);
    EXPECT_EQ(read->Get_CategoriesDefinition(), c.Categories);
    // Typed data has no definition to read back, so an empty text is expected unless the data
    // given was a formula.
    EXPECT_EQ(read->Get_DataDefinition(), c.Data[0] == u'=' ? std::u16string(c.Data) : std::u16string());
    const std::string out = Write(*space);
    EXPECT_EQ(Formulas(out), c.Formulas);
    // The fragments reach across element borders, such as the end of c:order followed by c:tx, so
    // they check the order of the children and not just their presence.
    for (const std::string& part : c.Written) {
      EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
    }
    if (c.Absent != nullptr) {
      EXPECT_EQ(out.find(c.Absent), std::string::npos) << out;
    }
  }
}

TEST_F(XlsxChartInterface, ASeriesSetFollowsEditsAndADefinitionThatDoesNotParseChangesNothing) {
  TXlsChart chart(&xls, space.get(), &Sheet());
  const std::string before = Write(*space);
  // The title and the categories parse and just the data is broken. The comparison with the text
  // taken before shows that the good parts were not put in either.
  EXPECT_THROW(chart.SetSeries(1, *SeriesOf(u"=Sheet1!$B$1", u"=Sheet1!$B$2:", u"=Sheet1!$A$2:$A$3")),
               ETabulonException);
  EXPECT_EQ(Write(*space), before);
  chart.SetSeries(2, *SeriesOf(u"Typed", u"=Sheet1!$C$2:$C$3", u""));
  TSheetInfo info = SheetInfo();
  space->ArrangeInsertRange(TXlsCellRange::Create(0, 0, 0, 255), 1, 0, &info);
  // The order is that of the part: the first series with name, categories and values, then the new
  // data of the second, then the line series. All have moved down by one row, the new one
  // included.
  EXPECT_EQ(Formulas(Write(*space)),
            (std::vector<std::string>{"Sheet1!$B$2", "Sheet1!$A$3:$A$4", "Sheet1!$B$3:$B$4",
                                      "Sheet1!$C$3:$C$4", "Sheet1!$C$3:$C$4"}));
  EXPECT_EQ(chart.GetSeries(2)->Get_DataDefinition(), u"=Sheet1!$C$3:$C$4");
}

// A bar series that shows negative values as they are, a line series with its own marker and
// smoothing, an empty scatter group and a stock group of three series.
constexpr char kMovesChart[] =
    "<c:chart><c:plotArea><c:layout/>"
    "<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/><c:ser><c:idx val=\"0\"/>"
    "<c:order val=\"0\"/><c:invertIfNegative val=\"0\"/><c:val><c:numRef><c:f>Sheet1!$B$2:$B$3</c:f>"
    "</c:numRef></c:val></c:ser><c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart>"
    "<c:lineChart><c:grouping val=\"standard\"/><c:ser><c:idx val=\"1\"/><c:order val=\"1\"/>"
    "<c:marker><c:symbol val=\"none\"/></c:marker><c:cat><c:strRef><c:f>Sheet1!$A$2:$A$3</c:f></c:strRef>"
    "</c:cat><c:val><c:numRef><c:f>Sheet1!$C$2:$C$3</c:f></c:numRef></c:val><c:smooth val=\"0\"/></c:ser>"
    "<c:marker val=\"1\"/><c:axId val=\"1\"/><c:axId val=\"2\"/></c:lineChart>"
    "<c:scatterChart><c:scatterStyle val=\"lineMarker\"/><c:axId val=\"3\"/><c:axId val=\"4\"/>"
    "</c:scatterChart>"
    "<c:stockChart><c:ser><c:idx val=\"2\"/><c:order val=\"2\"/></c:ser><c:ser><c:idx val=\"3\"/>"
    "<c:order val=\"3\"/></c:ser><c:ser><c:idx val=\"4\"/><c:order val=\"4\"/></c:ser>"
    "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:stockChart></c:plotArea></c:chart>";

TEST_F(XlsxChartInterface, SetSeriesMovesASeriesIntoAChartGroupWhoseSeriesCanHoldIt) {
  struct TCase {
    const char* Name;
    const char* Chart;
    std::int32_t Series;
    std::int32_t Group;
    std::int32_t Position;  // of the series after the move, from 1
    std::vector<std::string> Written;
  };
  // Positions count through all groups. A line series moved behind two bar series keeps position
  // 3. The first bar series moved into the later line group ends at 3 as well, since the others
  // close up. In the third case one bar series stands before the scatter group, which gives 2.
  const TCase cases[] = {
      {"a line series closes the bar group",
       kInterfaceChart,
       3,
       0,
       3,
       {"</c:ser><c:ser><c:idx val=\"6\" /><c:order val=\"2\" /><c:tx><c:v>Moved</c:v></c:tx><c:val>",
        "</c:val></c:ser><c:gapWidth val=\"150\" />",
        "<c:lineChart><c:grouping val=\"standard\" /><c:axId val=\"3\" />"}},
      {"a bar series joins the line group",
       kInterfaceChart,
       1,
       1,
       3,
       {"<c:grouping val=\"standard\" /><c:ser><c:idx val=\"6\" />",
        "</c:ser><c:ser><c:idx val=\"4\" /><c:order val=\"1\" /><c:tx><c:v>Moved</c:v></c:tx><c:cat>",
        "</c:val></c:ser><c:axId val=\"3\" />"}},
      {"into a scatter group: categories and values across and up, marker and smoothing in their places",
       kMovesChart,
       2,
       2,
       2,
       {"<c:lineChart><c:grouping val=\"standard\" /><c:marker val=\"1\" />",
        "<c:scatterStyle val=\"lineMarker\" /><c:ser><c:idx val=\"1\" /><c:order val=\"1\" /><c:tx><c:v>Moved"
        "</c:v></c:tx><c:marker><c:symbol val=\"none\" "
        "/></c:marker><c:xVal><c:strRef><c:f>Sheet1!$A$2:$A$3</c:f>",
        "</c:xVal><c:yVal><c:numRef><c:f>Sheet1!$C$2:$C$3</c:f>",
        "</c:yVal><c:smooth val=\"0\" /></c:ser><c:axId val=\"3\" />"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    space = Read(ChartPart(c.Chart));
    TXlsChart chart(&xls, space.get(), &Sheet());
    const std::int32_t count = chart.Get_SeriesCount();
    const std::shared_ptr<IChartSeries> series = chart.GetSeries(c.Series);
    // The definitions are taken from the series itself, so the move changes the name and the group
    // alone. The temporary strings behind c_str live until the whole statement ends, after
    // SetSeries has returned.
    chart.SetSeries(c.Series, *SeriesOf(u"Moved", series->Get_DataDefinition().c_str(),
                                        series->Get_CategoriesDefinition().c_str(), c.Group));
    // The number stays the same: a move takes the series out of one group and puts it into
    // another, with no copy left behind.
    ASSERT_EQ(chart.Get_SeriesCount(), count);
    const std::shared_ptr<IChartSeries> moved = chart.GetSeries(c.Position);
    EXPECT_EQ(moved->Get_ChartOptionsIndex(), c.Group);
    EXPECT_EQ(moved->Get_TitleValue(), TCellValue(u"Moved"));
    EXPECT_EQ(moved->Get_DataDefinition(), series->Get_DataDefinition());
    const std::string out = Write(*space);
    // The fragments show that the group left empty stays in the part and that c:idx and c:order go
    // along unchanged. In the scatter group the categories and values are renamed to c:xVal and
    // c:yVal, while the marker goes before them and the smoothing after.
    for (const std::string& part : c.Written) {
      EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
    }
    // Its formulas still follow edits.
    TSheetInfo info = SheetInfo();
    space->ArrangeInsertRange(TXlsCellRange::Create(0, 0, 0, 255), 1, 0, &info);
    // The series without categories must still have none; the others had A2:A3 and moved down by
    // one row.
    EXPECT_EQ(chart.GetSeries(c.Position)->Get_CategoriesDefinition(),
              series->Get_CategoriesDefinition().empty() ? u"" : u"=Sheet1!$A$3:$A$4");
  }
}

TEST_F(XlsxChartInterface, AMoveTheGroupsSeriesDoNotAllowIsRefusedBeforeAnythingChanges) {
  struct TCase {
    const char* Name;
    std::int32_t Series;
    std::int32_t Group;
    const char16_t* Data;
    const char16_t* Said;  // in the message
  };
  // In this chart series 3 is the first of the three in the stock group, so taking it away would
  // leave two. The groups are numbered 0 to 3, which makes 4 the first number that does not exist.
  // For the definition that does not parse just the refusal is checked, not its wording.
  const TCase cases[] = {
      {"a stock chart keeps three series at least", 3, 0, u"=Sheet1!$B$2:$B$3", u"three or four"},
      {"no such group", 2, 4, u"=Sheet1!$B$2:$B$3", u"Index"},
      {"a definition that does not parse", 2, 2, u"=Sheet1!$B$2:", nullptr},
  };
  space = Read(ChartPart(kMovesChart));
  TXlsChart chart(&xls, space.get(), &Sheet());
  // One chart serves all the cases, which works because each refusal has to leave the part exactly
  // as it was; a change made by one would show in the comparison of the next.
  const std::string before = Write(*space);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      chart.SetSeries(c.Series, *SeriesOf(u"", c.Data, u"", c.Group));
      // Reached just when no exception came, so a move that goes through counts as a failure.
      ADD_FAILURE() << "moved";
    } catch (const ETabulonException& e) {
      if (c.Said != nullptr) {
        EXPECT_NE(std::u16string(e.Message()).find(c.Said), std::u16string::npos)
            << rtl::Utf16ToUtf8(e.Message());
      }
    }
    EXPECT_EQ(Write(*space), before);
  }
  // A fourth series joins the stock group, a fifth does not.
  chart.SetSeries(2, *SeriesOf(u"", u"=Sheet1!$C$2:$C$3", u"", 3));
  // The bar series is first and the line group is now empty, so the stock group's series take
  // positions 2 to 5 and the moved one closes it.
  EXPECT_EQ(chart.GetSeries(5)->Get_ChartOptionsIndex(), 3);
  const std::unique_ptr<TXlsxChartSpace> full = Read(ChartPart(
      "<c:chart><c:plotArea><c:lineChart><c:grouping val=\"standard\"/><c:ser><c:idx val=\"0\"/>"
      "<c:order val=\"0\"/></c:ser><c:axId val=\"1\"/><c:axId val=\"2\"/></c:lineChart><c:stockChart>"
      "<c:ser><c:idx val=\"1\"/><c:order val=\"1\"/></c:ser><c:ser><c:idx val=\"2\"/><c:order val=\"2\"/>"
      "</c:ser><c:ser><c:idx val=\"3\"/><c:order val=\"3\"/></c:ser><c:ser><c:idx val=\"4\"/>"
      "<c:order val=\"4\"/></c:ser><c:axId val=\"1\"/><c:axId val=\"2\"/></c:stockChart></c:plotArea>"
      "</c:chart>"));
  const std::string four = Write(*full);
  // This stock group already has four series. The empty texts contain nothing that could fail to
  // parse, so the refusal must come from the number of series.
  EXPECT_THROW(TXlsChart(&xls, full.get(), &Sheet()).SetSeries(1, *SeriesOf(u"", u"", u"", 1)),
               ETabulonException);
  EXPECT_EQ(Write(*full), four);
}

// What a series holds that the group's kind cannot is left behind, as are error bars past the
// number the kind allows; the rest goes along.
TEST_F(XlsxChartInterface, AMovedSeriesLeavesBehindWhatItsNewGroupCannotHold) {
  // One series with an x and a y error bar, and a line group without series to move it into. The
  // values 1 and 2 and the directions make it possible to tell which bar was kept.
  constexpr char kErrorBars[] =
      "<c:chart><c:plotArea><c:scatterChart><c:scatterStyle val=\"lineMarker\"/><c:ser><c:idx val=\"0\"/>"
      "<c:order val=\"0\"/><c:errBars><c:errDir val=\"x\"/><c:errBarType val=\"both\"/><c:errValType "
      "val=\"fixedVal\"/><c:val val=\"1\"/></c:errBars><c:errBars><c:errDir val=\"y\"/><c:errBarType "
      "val=\"both\"/><c:errValType val=\"fixedVal\"/><c:val val=\"2\"/></c:errBars><c:yVal><c:numRef>"
      "<c:f>Sheet1!$B$2:$B$3</c:f></c:numRef></c:yVal></c:ser><c:axId val=\"1\"/><c:axId val=\"2\"/>"
      "</c:scatterChart><c:lineChart><c:grouping val=\"standard\"/><c:axId val=\"1\"/><c:axId val=\"2\"/>"
      "</c:lineChart></c:plotArea></c:chart>";
  struct TCase {
    const char* Name;
    const char* Chart;
    std::int32_t Series;
    std::int32_t Group;
    std::vector<std::string> Left;  // behind
    std::vector<std::string> Kept;
  };
  // The line series leaves its own marker behind, but c:marker with val 1 is a setting of the line
  // group and stays, so the two are searched for with different texts. Of the two error bars the
  // first in the part is kept, the x one.
  const TCase cases[] = {
      {"a bar series into the line group", kMovesChart, 1, 1, {"invertIfNegative"}, {"<c:idx val=\"0\" />"}},
      {"a line series into the bar group",
       kMovesChart,
       2,
       0,
       {"<c:marker><c:symbol", "<c:smooth"},
       {"<c:idx val=\"1\" />", "<c:marker val=\"1\" />"}},
      {"two error bars into a group that allows one",
       kErrorBars,
       1,
       1,
       {"<c:errDir val=\"y\" />"},
       {"<c:errDir val=\"x\" />"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    space = Read(ChartPart(c.Chart));
    TXlsChart chart(&xls, space.get(), &Sheet());
    const std::int32_t count = chart.Get_SeriesCount();
    chart.SetSeries(c.Series, *SeriesOf(u"", u"=Sheet1!$B$2:$B$3", u"", c.Group));
    ASSERT_EQ(chart.Get_SeriesCount(), count);
    // Looks through all positions for the group and does not assume one, as the place differs from
    // case to case.
    std::int32_t moved = 0;
    for (std::int32_t i = 1; i <= count; ++i)
      if (chart.GetSeries(i)->Get_ChartOptionsIndex() == c.Group) ++moved;
    EXPECT_GE(moved, 1);
    const std::string out = Write(*space);
    for (const std::string& part : c.Left)
      EXPECT_EQ(out.find(part), std::string::npos) << part << "\n" << out;
    for (const std::string& part : c.Kept)
      EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
    // What is written reads back as the same chart.
    EXPECT_EQ(Write(*Read("<?xml version=\"1.0\"?>" + out)), out);
  }
}

TEST_F(XlsxChartInterface, AddSeriesClosesTheChartGroupItNames) {
  struct TCase {
    const char* Name;
    const char* Chart;
    std::int32_t Group;
    std::int32_t Position;  // among all series, from 0
    std::string Written;    // from the new series to what follows it
  };
  // The text stops after the data formula, because that is the part the group cases have in
  // common. The scatter case spells out its own text, since there the categories go into c:xVal.
  const std::string added =
      "<c:tx><c:v>New</c:v></c:tx><c:cat><c:strRef><c:f>Sheet1!$A$2:$A$3</c:f><c:strCache><c:ptCount "
      "val=\"2\" />"
      "<c:pt idx=\"0\"><c:v>North</c:v></c:pt><c:pt idx=\"1\"><c:v>South</c:v></c:pt></c:strCache></c:strRef>"
      "</c:cat><c:val><c:numRef><c:f>Sheet1!$C$2:$C$3</c:f>";
  // The new c:idx and c:order each go one past the highest in the chart: 4, 5 and 6 lead to 7, and
  // 0, 1 and 2 lead to 3. In a chart without series both start at 0. The series goes behind the
  // last one of its group, or behind the opening settings if there is none, but before the axis
  // ids.
  const TCase cases[] = {
      {"into the first group, before the later group's series", kInterfaceChart, 0, 2,
       "<c:ser><c:idx val=\"7\" /><c:order val=\"3\" />" + added},
      {"into the last group", kInterfaceChart, 1, 3,
       "<c:ser><c:idx val=\"7\" /><c:order val=\"3\" />" + added},
      {"into a group without series: after its opening settings",
       "<c:chart><c:plotArea><c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>"
       "<c:varyColors val=\"0\"/><c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart></c:plotArea></c:chart>",
       0, 0, "<c:varyColors val=\"0\" /><c:ser><c:idx val=\"0\" /><c:order val=\"0\" />" + added},
      {"a scatter group takes x and y values",
       "<c:chart><c:plotArea><c:scatterChart><c:scatterStyle val=\"lineMarker\"/><c:axId val=\"1\"/>"
       "<c:axId val=\"2\"/></c:scatterChart></c:plotArea></c:chart>",
       0, 0,
       "<c:scatterStyle val=\"lineMarker\" /><c:ser><c:idx val=\"0\" /><c:order val=\"0\" "
       "/><c:tx><c:v>New</c:v>"
       "</c:tx><c:xVal><c:strRef><c:f>Sheet1!$A$2:$A$3</c:f>"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    space = Read(ChartPart(c.Chart));
    TXlsChart chart(&xls, space.get(), &Sheet());
    const std::int32_t count = chart.Get_SeriesCount();
    // AddSeries answers a position counted from 0, while GetSeries takes one counted from 1, so 1
    // is added for the lookups below.
    EXPECT_EQ(chart.AddSeries(*SeriesOf(u"New", u"=Sheet1!$C$2:$C$3", u"=Sheet1!$A$2:$A$3", c.Group)),
              c.Position);
    ASSERT_EQ(chart.Get_SeriesCount(), count + 1);
    const std::shared_ptr<IChartSeries> read = chart.GetSeries(c.Position + 1);
    EXPECT_EQ(read->Get_ChartOptionsIndex(), c.Group);
    EXPECT_EQ(read->Get_DataDefinition(), u"=Sheet1!$C$2:$C$3");
    // Cell C2 holds 10; the new series therefore has its values without a write or a read between.
    EXPECT_EQ(read->Get_DataValues()[0], TCellValue(10.0));
    const std::string out = Write(*space);
    EXPECT_NE(out.find(c.Written), std::string::npos) << out;
    // The new formulas follow edits like the others.
    TSheetInfo info = SheetInfo();
    space->ArrangeInsertRange(TXlsCellRange::Create(0, 0, 0, 255), 1, 0, &info);
    EXPECT_EQ(chart.GetSeries(c.Position + 1)->Get_CategoriesDefinition(), u"=Sheet1!$A$3:$A$4");
  }
}

TEST_F(XlsxChartInterface, AddSeriesNeedsAChartGroupAndRefusesBeforeChanging) {
  TXlsChart chart(&xls, space.get(), &Sheet());
  const std::string before = Write(*space);
  // The chart has the groups 0 and 1, so 2 names none. The next line names a group that exists but
  // has data that does not parse. Count and text are compared after both, so neither may leave a
  // half-made series.
  EXPECT_THROW(chart.AddSeries(*SeriesOf(u"New", u"=Sheet1!$C$2:$C$3", u"", 2)), ETabulonException);
  EXPECT_THROW(chart.AddSeries(*SeriesOf(u"New", u"=Sheet1!$C$2:", u"")), ETabulonException);
  EXPECT_EQ(chart.Get_SeriesCount(), 3);
  EXPECT_EQ(Write(*space), before);
  const std::unique_ptr<TXlsxChartSpace> empty = Read(ChartPart("<c:chart/>"));
  TXlsChart bare(&xls, empty.get(), &Sheet());
  // A chart without a plot area has no group to put a series into, although Get_ChartOptions
  // answers one unknown group for such a chart. Group 0 is refused here too.
  EXPECT_THROW(bare.AddSeries(*SeriesOf(u"New", u"=Sheet1!$C$2:$C$3", u"")), ETabulonException);
  EXPECT_EQ(bare.Get_SeriesCount(), 0);
}

// A bar group on a category and a value axis, a line group on a date and a value axis, and a pie
// without axes.
constexpr char kAxesChart[] =
    "<c:chart><c:plotArea><c:layout/>"
    "<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/><c:axId val=\"10\"/>"
    "<c:axId val=\"20\"/></c:barChart>"
    "<c:lineChart><c:grouping val=\"standard\"/><c:axId val=\"30\"/><c:axId val=\"40\"/></c:lineChart>"
    "<c:pieChart><c:varyColors val=\"1\"/></c:pieChart>"
    "<c:catAx><c:axId val=\"10\"/><c:scaling><c:orientation val=\"maxMin\"/></c:scaling><c:delete val=\"0\"/>"
    "<c:axPos "
    "val=\"b\"/><c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>Region</a:t></a:r></a:p></c:rich></c:tx>"
    "</c:title><c:majorTickMark val=\"none\"/><c:minorTickMark val=\"in\"/><c:tickLblPos val=\"low\"/>"
    "<c:crossAx val=\"20\"/><c:crosses val=\"max\"/><c:auto val=\"1\"/><c:tickLblSkip val=\"2\"/>"
    "<c:tickMarkSkip val=\"3\"/></c:catAx>"
    "<c:valAx><c:axId val=\"20\"/><c:scaling><c:logBase val=\"10\"/><c:orientation val=\"minMax\"/>"
    "<c:max val=\"100\"/><c:min val=\"1\"/></c:scaling><c:delete val=\"1\"/><c:axPos val=\"l\"/>"
    "<c:majorGridlines/><c:numFmt formatCode=\"0.0\" sourceLinked=\"0\"/><c:majorTickMark val=\"out\"/>"
    "<c:tickLblPos val=\"nextTo\"/><c:crossAx val=\"10\"/><c:crossesAt val=\"3\"/>"
    "<c:crossBetween val=\"midCat\"/><c:majorUnit val=\"20\"/></c:valAx>"
    "<c:dateAx><c:axId val=\"30\"/><c:scaling><c:orientation val=\"minMax\"/><c:min "
    "val=\"36526\"/></c:scaling>"
    "<c:delete val=\"0\"/><c:axPos val=\"t\"/><c:crossAx val=\"40\"/><c:baseTimeUnit val=\"months\"/>"
    "<c:majorUnit val=\"2\"/><c:majorTimeUnit val=\"years\"/></c:dateAx>"
    "<c:valAx><c:axId val=\"40\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>"
    "<c:axPos val=\"r\"/><c:crossAx val=\"30\"/><c:crosses val=\"max\"/></c:valAx>"
    "</c:plotArea></c:chart>";

TEST_F(XlsxChartInterface, AxesAreReadPerAxisGroupFromTheAxesTheChartGroupsName) {
  space = Read(ChartPart(kAxesChart));
  TXlsChart chart(&xls, space.get(), &Sheet());
  const std::vector<std::shared_ptr<IChartAxis>> axes = chart.GetChartAxis();
  // The part has two pairs of axes and three chart groups. The bar group names 10 and 20, the line
  // group 30 and 40, and the pie names none and adds no entry.
  ASSERT_EQ(axes.size(), 2u);
  EXPECT_EQ(axes[0]->Get_Index(), 0);
  const auto* category = dynamic_cast<const TCategoryAxis*>(&axes[0]->Get_CategoryAxis());
  ASSERT_NE(category, nullptr);
  // Automatic bounds, units and base; the value axis crosses at category 3; text or dates by the data.
  EXPECT_EQ(category->Options, 0xAF);
  // Each axis of the file says where it crosses the other one. The 3 stands in the value axis's
  // c:crossesAt and is answered on the category axis, as is the midCat of c:crossBetween two
  // checks further down.
  EXPECT_EQ(category->CrossCategory, 3);
  // The orientation maxMin of the file becomes the reverse flag, and the two skip values become
  // the label and tick frequencies.
  EXPECT_TRUE(category->RangeOptions->ReverseOrder);
  EXPECT_EQ(category->RangeOptions->LabelFrequency, 2);
  EXPECT_EQ(category->RangeOptions->TickFrequency, 3);
  EXPECT_FALSE(category->RangeOptions->ValueAxisBetweenCategories);
  EXPECT_EQ(category->TickOptions->MajorTickType, TTickType::None);
  EXPECT_EQ(category->TickOptions->MinorTickType, TTickType::Inside);
  EXPECT_EQ(category->TickOptions->LabelPosition, TAxisLabelPosition::Low);
  EXPECT_FALSE(category->LineOptions->AxisHidden);
  ASSERT_NE(category->Caption, nullptr);
  // The caption is tied to the axis it belongs to, which tells it from the chart's own title.
  EXPECT_EQ(category->Caption->Get_LinkedTo(), TLinkOption::CategoryAxisTitle);
  EXPECT_EQ(category->Caption->Get_LabelValues(), std::vector<TCellValue>{TCellValue(u"Region")});
  const TValueAxis& value = axes[0]->Get_ValueAxis();
  EXPECT_DOUBLE_EQ(value.Min, 1);
  EXPECT_DOUBLE_EQ(value.Max, 100);
  EXPECT_DOUBLE_EQ(value.Major, 20);
  // Automatic minor unit and crossing, logarithmic, the category axis crossing at the maximum.
  EXPECT_EQ(value.Options, 0xB8);
  EXPECT_EQ(value.NumberFormat, u"0.0");
  // The axis has c:delete 1. It is still answered with its bounds, units and gridlines, and just
  // marked as hidden.
  EXPECT_TRUE(value.LineOptions->AxisHidden);
  // An empty c:majorGridlines element is enough for gridlines to exist; the value axis has no
  // element for minor ones, so that pointer is null.
  EXPECT_NE(value.LineOptions->MajorGridLines, nullptr);
  EXPECT_EQ(value.LineOptions->MinorGridLines, nullptr);
  EXPECT_EQ(value.TickOptions->MajorTickType, TTickType::Outside);
  EXPECT_EQ(value.Caption, nullptr);

  EXPECT_EQ(axes[1]->Get_Index(), 1);
  const auto* date = dynamic_cast<const TCategoryAxis*>(&axes[1]->Get_CategoryAxis());
  ASSERT_NE(date, nullptr);
  // The date axis gives its lower bound, its step of 2 and its units as whole numbers: years
  // answer 2 and months answer 1.
  EXPECT_EQ(date->Options, 0x5A);
  EXPECT_EQ(date->Min, 36526);
  EXPECT_EQ(date->MajorValue, 2);
  EXPECT_EQ(date->MajorUnits, 2);
  EXPECT_EQ(date->BaseUnits, 1);
  // Again taken from the other axis: it is the value axis with the id 40 that has c:crosses max.
  EXPECT_TRUE(date->RangeOptions->ValueAxisCrossesAtMaximum);
  EXPECT_EQ(axes[1]->Get_ValueAxis().Options, 0x1F);

  // Scatter charts have a value axis across; pies and charts without a plot area have none.
  const std::unique_ptr<TXlsxChartSpace> scatter = Read(ChartPart(
      "<c:chart><c:plotArea><c:scatterChart><c:axId val=\"1\"/><c:axId val=\"2\"/></c:scatterChart>"
      "<c:valAx><c:axId val=\"1\"/><c:scaling><c:min val=\"-5\"/></c:scaling><c:crossAx val=\"2\"/></c:valAx>"
      "<c:valAx><c:axId val=\"2\"/><c:crossAx val=\"1\"/></c:valAx></c:plotArea></c:chart>"));
  // The chart object is a temporary and gone after this statement. The axes are held by shared
  // pointers, so they can be examined afterwards.
  const std::vector<std::shared_ptr<IChartAxis>> xy = TXlsChart(&xls, scatter.get(), &Sheet()).GetChartAxis();
  ASSERT_EQ(xy.size(), 1u);
  // Both axes of a scatter group are c:valAx, so the first must answer as a value axis although it
  // is reached through Get_CategoryAxis. Its lower bound -5 shows that it is the one with the id
  // 1.
  const auto* across = dynamic_cast<const TValueAxis*>(&xy[0]->Get_CategoryAxis());
  ASSERT_NE(across, nullptr);
  EXPECT_DOUBLE_EQ(across->Min, -5);
  EXPECT_EQ(across->Options, 0x1E);
  for (const char* none : {"<c:chart><c:plotArea><c:pieChart/></c:plotArea></c:chart>", "<c:chart/>"}) {
    const std::unique_ptr<TXlsxChartSpace> without = Read(ChartPart(none));
    EXPECT_TRUE(TXlsChart(&xls, without.get(), &Sheet()).GetChartAxis().empty()) << none;
  }
}

// A bar group over a plot area placed by hand; the category axis draws a red dashed line and
// bold italic green Courier New text turned 45 degrees up; the value axis draws no line, blue
// major gridlines, automatic minor ones and 8-point text in the theme's font.
constexpr char kFormattedAxesChart[] =
    "<c:chart><c:plotArea><c:layout><c:manualLayout><c:layoutTarget val=\"inner\"/><c:xMode val=\"edge\"/>"
    "<c:yMode val=\"edge\"/><c:x val=\"0.1\"/><c:y val=\"0.2\"/><c:w val=\"0.6\"/><c:h val=\"0.5\"/>"
    "</c:manualLayout></c:layout>"
    "<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/><c:axId val=\"1\"/>"
    "<c:axId val=\"2\"/></c:barChart>"
    "<c:catAx><c:axId val=\"1\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>"
    "<c:axPos val=\"b\"/><c:majorTickMark val=\"out\"/><c:minorTickMark val=\"none\"/>"
    "<c:tickLblPos val=\"nextTo\"/><c:spPr><a:ln w=\"19050\"><a:solidFill><a:srgbClr val=\"FF0000\"/>"
    "</a:solidFill><a:prstDash val=\"dash\"/></a:ln></c:spPr><c:txPr><a:bodyPr rot=\"-2700000\" "
    "vert=\"horz\"/><a:lstStyle/><a:p><a:pPr><a:defRPr sz=\"1200\" b=\"1\" i=\"1\" u=\"sng\">"
    "<a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill><a:latin typeface=\"Courier New\"/></a:defRPr>"
    "</a:pPr><a:endParaRPr lang=\"en-US\"/></a:p></c:txPr><c:crossAx val=\"2\"/></c:catAx>"
    "<c:valAx><c:axId val=\"2\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>"
    "<c:axPos val=\"l\"/><c:majorGridlines><c:spPr><a:ln w=\"12700\"><a:solidFill><a:srgbClr "
    "val=\"0000FF\"/></a:solidFill></a:ln></c:spPr></c:majorGridlines><c:minorGridlines/>"
    "<c:spPr><a:ln><a:noFill/></a:ln></c:spPr><c:txPr><a:bodyPr rot=\"5400000\"/><a:p><a:pPr>"
    "<a:defRPr sz=\"800\" b=\"0\"><a:latin typeface=\"+mn-lt\"/></a:defRPr></a:pPr></a:p></c:txPr>"
    "<c:crossAx val=\"1\"/></c:valAx></c:plotArea></c:chart>";

TEST_F(XlsxChartInterface, AxisFontsLinesAndPlaceAreReadFromTheirDrawingProperties) {
  space = Read(ChartPart(kFormattedAxesChart));
  TXlsChart chart(&xls, space.get(), &Sheet());
  const std::vector<std::shared_ptr<IChartAxis>> axes = chart.GetChartAxis();
  ASSERT_EQ(axes.size(), 1u);
  // The plot area in the 4000 units across the chart area.
  const TUIRectangle place = axes[0]->Get_AxisLocation();
  EXPECT_DOUBLE_EQ(place.Left, 400);
  EXPECT_DOUBLE_EQ(place.Top, 800);
  EXPECT_DOUBLE_EQ(place.Width, 2400);
  EXPECT_DOUBLE_EQ(place.Height, 2000);

  // The workbook's own font, to compare with: an axis that names the theme's font instead of a
  // font of its own is expected to answer this name.
  const TTbnFont normal = xls.GetFormat(0).Font;
  const TUIColor green = TUIColor::FromArgb(0, 255, 0);
  const TBaseAxis& category = axes[0]->Get_CategoryAxis();
  ASSERT_FALSE(category.Font.Font.IsNull());
  EXPECT_EQ(category.Font.Font.Name, u"Courier New");
  // The file states sizes in hundredths of a point and the font in twentieths: 1200 is 12 points
  // and gives 240, and the 800 of the value axis is 8 points and gives 160.
  EXPECT_EQ(category.Font.Font.Size20, 240);
  EXPECT_EQ(category.Font.Font.Style, TTbnFontStyles::Bold | TTbnFontStyles::Italic);
  EXPECT_EQ(category.Font.Font.Underline, TTbnUnderline::Single);
  EXPECT_EQ(category.Font.Font.Color, TExcelColor::FromUIColor(green));
  EXPECT_EQ(category.TickOptions->LabelColor, green);
  // Angles in the file are in 60000ths of a degree and clockwise, so -2700000 is 45 degrees upward
  // and answers 45. On the value axis 5400000 is 90 degrees downward and answers 180, that is 90
  // plus the angle.
  EXPECT_EQ(category.TickOptions->Rotation, 45);
  ASSERT_NE(category.LineOptions->AxisLine, nullptr);
  EXPECT_EQ(category.LineOptions->AxisLine->LineColor, TUIColor::FromArgb(255, 0, 0));
  EXPECT_EQ(category.LineOptions->AxisLine->LineStyle, TChartLineStyle::Dash);
  // Line widths are in EMU, 12700 to a point: 19050 gives 1.5 points and the gridlines' 12700
  // gives 1.
  EXPECT_DOUBLE_EQ(category.LineOptions->AxisLine->LineWeight, 1.5);
  EXPECT_FALSE(category.LineOptions->AxisHidden);
  EXPECT_EQ(category.LineOptions->MajorGridLines, nullptr);

  const TValueAxis& value = axes[0]->Get_ValueAxis();
  // The theme's font stays the workbook's; the label colour the default one.
  EXPECT_EQ(value.Font.Font.Name, normal.Name);
  EXPECT_EQ(value.Font.Font.Size20, 160);
  EXPECT_EQ(value.Font.Font.Style, 0);
  EXPECT_EQ(value.TickOptions->LabelColor, TUIColor::FromArgbConst(0xFF000000u));
  EXPECT_EQ(value.TickOptions->Rotation, 180);
  ASSERT_NE(value.LineOptions->AxisLine, nullptr);
  // A line with a:noFill is not the same as no line properties: the line object exists with the
  // style None, and the axis counts as hidden although c:delete is 0. The plain chart below has a
  // null pointer instead.
  EXPECT_EQ(value.LineOptions->AxisLine->LineStyle, TChartLineStyle::None);
  EXPECT_TRUE(value.LineOptions->AxisHidden);
  ASSERT_NE(value.LineOptions->MajorGridLines, nullptr);
  EXPECT_EQ(value.LineOptions->MajorGridLines->LineColor, TUIColor::FromArgb(0, 0, 255));
  EXPECT_DOUBLE_EQ(value.LineOptions->MajorGridLines->LineWeight, 1.0);
  ASSERT_NE(value.LineOptions->MinorGridLines, nullptr);
  // The minor gridlines element is empty, so the gridlines exist but have no colour of their own,
  // which is answered as the empty colour.
  EXPECT_EQ(value.LineOptions->MinorGridLines->LineColor, TUIColor::Empty());

  // Without text or line properties an axis answers what a binary axis without FONTX or
  // AXISLINEFORMAT does; a plot area placed automatically, or moved from its automatic place,
  // has no place.
  for (const char* layout : {"<c:layout/>",
                             "<c:layout><c:manualLayout><c:x val=\"0.1\"/><c:y val=\"0.2\"/>"
                             "<c:w val=\"0.6\"/><c:h val=\"0.5\"/></c:manualLayout></c:layout>"}) {
    SCOPED_TRACE(layout);
    const std::unique_ptr<TXlsxChartSpace> plain = Read(ChartPart(
        std::string("<c:chart><c:plotArea>") + layout +
        "<c:barChart><c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart><c:catAx><c:axId val=\"1\"/>"
        "<c:crossAx val=\"2\"/></c:catAx><c:valAx><c:axId val=\"2\"/><c:crossAx val=\"1\"/></c:valAx>"
        "</c:plotArea></c:chart>"));
    const std::vector<std::shared_ptr<IChartAxis>> bare =
        TXlsChart(&xls, plain.get(), &Sheet()).GetChartAxis();
    ASSERT_EQ(bare.size(), 1u);
    const TUIRectangle none = bare[0]->Get_AxisLocation();
    // The second layout has the same numbers as the chart above but no edge modes, so they are
    // offsets from the automatic place and not a position. All four values must be zero in both
    // cases.
    EXPECT_EQ(none.Left + none.Top + none.Width + none.Height, 0);
    EXPECT_TRUE(bare[0]->Get_CategoryAxis().Font.Font.IsNull());
    EXPECT_EQ(bare[0]->Get_CategoryAxis().LineOptions->AxisLine, nullptr);
    EXPECT_EQ(bare[0]->Get_CategoryAxis().TickOptions->Rotation, 0);
  }
}

TEST_F(XlsxChartInterface, AShapeAddedThroughTheInterfaceOfAnEmbeddedChartBecomesAUserShape) {
  TXlsChart chart(&xls, space.get(), &Sheet());
  // The chart has no c:userShapes, so the shape added below is the first object.
  EXPECT_EQ(chart.Get_ObjectCount(), 0);
  std::shared_ptr<IShapeProperties> shape = TShapeProperties_Create();
  shape->SetShapeType(static_cast<TShapeType>(1));
  shape->SetObjectType(TObjectType::Rectangle);
  shape->SetShapeOptions(TShapeOptionList_Create());
  shape->SetShapeName(u"Note");
  // The anchor is in the chart's 4000 units, rows first: from row 1000, column 2000 to row 3000,
  // column 4000. The user shape stores fractions, so FromX is 2000 / 4000 = 0.5 and ToY is 3000 /
  // 4000 = 0.75.
  shape->SetAnchor(TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 1000, 0, 2000, 0, 3000, 0, 4000, 0));
  chart.AddAutoShape(shape);
  ASSERT_NE(space->UserShapeList, nullptr);
  ASSERT_EQ(space->UserShapeList->Count(), 1);
  EXPECT_DOUBLE_EQ(space->UserShapeList->Item(0).FromX, 0.5);
  EXPECT_DOUBLE_EQ(space->UserShapeList->Item(0).ToY, 0.75);
  // A null shape is refused with the engine's exception, and the list must not have grown by an
  // empty entry.
  EXPECT_THROW(chart.AddAutoShape(nullptr), ETabulonException);
  EXPECT_EQ(space->UserShapeList->Count(), 1);
}

// A chart drawing part of user shapes: "Lone" on its own, then the group "Group" of "Inner1" and
// "Inner2".
std::string UserShapeSp(const std::string& id, const std::string& name, const std::string& x) {
  // A rectangle 50 units wide and high at the given x. The id is the one in the XML; the paths by
  // shape id use the number that the drawing gives when it reads the shape, which need not be the
  // same.
  return "<cdr:sp macro=\"\" textlink=\"\"><cdr:nvSpPr><cdr:cNvPr id=\"" + id + "\" name=\"" + name +
         "\"/><cdr:cNvSpPr/></cdr:nvSpPr><cdr:spPr><a:xfrm><a:off x=\"" + x +
         "\" y=\"0\"/><a:ext cx=\"50\" cy=\"50\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
         "</cdr:spPr></cdr:sp>";
}

// The group's child area is as large as the group, 100 by 50, so its children are not scaled:
// Inner1 fills the left half and Inner2, at x 50, the right. Lone comes first, which makes the
// group the object at position 2.
const std::string kGroupedUserShapes =
    "<c:userShapes xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
    "xmlns:cdr=\"http://schemas.openxmlformats.org/drawingml/2006/chartDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
    "<cdr:relSizeAnchor><cdr:from><cdr:x>0.1</cdr:x><cdr:y>0.1</cdr:y></cdr:from><cdr:to><cdr:x>0.2</cdr:x>"
    "<cdr:y>0.2</cdr:y></cdr:to>" +
    UserShapeSp("2", "Lone", "0") +
    "</cdr:relSizeAnchor><cdr:relSizeAnchor><cdr:from><cdr:x>0.5</cdr:x><cdr:y>0.5</cdr:y></cdr:from><cdr:to>"
    "<cdr:x>0.75</cdr:x><cdr:y>0.75</cdr:y></cdr:to><cdr:grpSp><cdr:nvGrpSpPr><cdr:cNvPr id=\"3\" "
    "name=\"Group\"/><cdr:cNvGrpSpPr/></cdr:nvGrpSpPr><cdr:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext "
    "cx=\"100\" cy=\"50\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"100\" cy=\"50\"/></a:xfrm></cdr:grpSpPr>" +
    UserShapeSp("4", "Inner1", "0") + UserShapeSp("5", "Inner2", "50") +
    "</cdr:grpSp></cdr:relSizeAnchor></c:userShapes>";

// Paths by position, name and shape id reach shapes inside the groups of an Open XML chart's user
// shapes, whatever the object index; a path naming nothing raises.
TEST_F(XlsxChartInterface, ObjectPathsReachIntoTheGroupsOfUserShapes) {
  // The package is put together here and not by the fixture's Read, because the reader needs a
  // host for user shapes set before it runs, and Read makes its reader itself.
  std::vector<test::TFixturePart> parts = {
      test::MinimalWorkbook(),
      {kDrawingUri, kDrawingPartContentType,
       "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\"/>"},
      {u"/xl/charts/chart1.xml", kChartPartContentType,
       ChartPart("<c:chart><c:plotVisOnly val=\"1\"/></c:chart><c:userShapes r:id=\"rId3\"/>")},
      {u"/xl/drawings/drawing7.xml",
       u"application/vnd.openxmlformats-officedocument.drawingml.chartshapes+xml", kGroupedUserShapes}};
  std::vector<test::TFixtureRel> rels = {
      test::WorkbookRel(),
      {kDrawingUri, u"../charts/chart1.xml", test::TransitionalRel(u"chart"), u"rId1"},
      {u"/xl/charts/chart1.xml", u"../drawings/drawing7.xml", test::TransitionalRel(u"chartUserShapes"),
       u"rId3"}};
  test::TReadPackage package(parts, rels);
  TOpenXmlReader& r = package.Reader();
  r.SelectMasterPartFromUri(kDrawingUri, r.Namespaces().SpreadsheetDrawingNamespace);
  space = std::make_unique<TXlsxChartSpace>();
  TSheetChartUserShapes host(Sheet());
  TXlsxChartReader reader(r, &xls);
  // With a host the reader turns the chart drawing into a list of shapes that belong to the
  // sheet's drawing; without one it would keep the part as it is and there would be no objects to
  // reach.
  reader.UserShapesHost = &host;
  reader.ReadChart(u"rId1", *space);
  ASSERT_NE(space->UserShapeList, nullptr);
  TXlsChart chart(&xls, space.get(), &Sheet());
  // Counts the user shapes at the top level, Lone and the group, not the shapes inside it.
  ASSERT_EQ(chart.Get_ObjectCount(), 2);

  // The object index 99 does not exist. That the lookups succeed shows that a path takes
  // precedence over the index.
  const auto nameAt = [&](const std::u16string& path) {
    return rtl::Utf16ToUtf8(chart.GetObjectProperties(99, path, true)->ShapeName());
  };
  EXPECT_EQ(nameAt(u"\\2\\1"), "Inner1");
  EXPECT_EQ(nameAt(u"\\2\\2"), "Inner2");
  EXPECT_EQ(nameAt(u"@Inner2"), "Inner2");
  // Shape ids are the drawing's own, given when the shapes were read.
  const std::u16string byId =
      u"|" + rtl::Utf8ToUtf16(std::to_string(chart.GetObjectProperties(0, u"@Inner1", true)->ShapeId()));
  EXPECT_EQ(nameAt(byId), "Inner1");
  // The group's own name or the path to it is the user shape whole, placed on the chart.
  const std::shared_ptr<IShapeProperties> group = chart.GetObjectProperties(0, u"@Group", true);
  // The group starts at the fraction 0.5 of the chart, which is row 2000 of 4000.
  EXPECT_EQ(group->Anchor().Row1, 2000);
  // The number is remembered and not written out, so the check after the deletion is for one child
  // fewer, whatever the count includes.
  const std::int32_t children = group->ChildrenCount();
  EXPECT_EQ(chart.GetObjectProperties(0, u"\\2", true)->ChildrenCount(), children);
  EXPECT_EQ(nameAt(u"@Lone"), "Lone");

  // The text goes to the second inner shape by its name; reading both by position shows that it
  // reached that one and not its neighbour.
  chart.SetObjectText(0, u"@Inner2", std::u16string(u"Inside"));
  EXPECT_EQ(chart.GetObjectProperties(0, u"\\2\\2", true)->Text().ToString(), u"Inside");
  EXPECT_EQ(chart.GetObjectProperties(0, u"\\2\\1", true)->Text().ToString(), u"");

  // Deleting an inner shape leaves the group in place, so the chart still has two objects. The
  // shape behind it moves up: Inner2 is now at position 1 of the group.
  chart.DeleteObject(0, byId);
  EXPECT_EQ(chart.Get_ObjectCount(), 2);
  // With an empty path the object index counts, from 1, so 2 is the group.
  EXPECT_EQ(chart.GetObjectProperties(2, u"", true)->ChildrenCount(), children - 1);
  EXPECT_EQ(nameAt(u"\\2\\1"), "Inner2");
  // A name and an id that went with the deleted shape, a third object and a seventh child that do
  // not exist, and a name path without a name. Reading and deleting must both raise, and the count
  // at the end shows that the failed deletions took nothing.
  for (const std::u16string& missing : {std::u16string(u"@Inner1"), byId, std::u16string(u"\\3\\1"),
                                        std::u16string(u"\\2\\7"), std::u16string(u"@")}) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(missing));
    EXPECT_THROW(chart.GetObjectProperties(0, missing, true), ETabulonException);
    EXPECT_THROW(chart.DeleteObject(0, missing), ETabulonException);
  }
  EXPECT_EQ(chart.Get_ObjectCount(), 2);
}

TEST(XlsxChartInterfaceShared, ChartsOfPackagesAnswerThroughTheWorkbooksChartInterface) {
  if (!fs::exists(kChartShared / "WithChart.xlsx") || !fs::exists(kChartShared / "WithChartSheet.xlsx"))
    GTEST_SKIP() << "shared test files absent";
  TXlsFile book;
  OpenShared(book, "WithChart.xlsx");
  // The chart stands on the second sheet, and the chart calls work on the active one.
  book.Set_ActiveSheet(2);
  ASSERT_EQ(book.Get_ObjectCount(), 1);
  const std::shared_ptr<TXlsChart> chart = book.GetChart(1, u"");
  ASSERT_NE(chart, nullptr);
  ASSERT_EQ(chart->Get_SeriesCount(), 2);
  const std::shared_ptr<IChartSeries> second = chart->GetSeries(2);
  EXPECT_EQ(second->Get_TitleDefinition(), u"2nd Column");
  EXPECT_EQ(second->Get_DataDefinition(), u"=Sheet1!$B$1:$B$6");
  // The six values match column B of the first sheet, which the chart on this second sheet refers
  // to.
  EXPECT_EQ(second->Get_DataValues(),
            (std::vector<TCellValue>{TCellValue(10.0), TCellValue(12.0), TCellValue(14.0), TCellValue(9.0),
                                     TCellValue(15.0), TCellValue(17.0)}));
  ASSERT_EQ(chart->Get_ChartOptions().size(), 1u);
  EXPECT_EQ(chart->Get_ChartOptions()[0]->Get_ChartType(), TChartType::Line);
  ASSERT_NE(chart->GetChartLegend(), nullptr);
  EXPECT_EQ(chart->GetChartLegend()->Get_Placement(), TChartLegendPos::Right);
  // Deleting a series through the interface reaches the saved package.
  chart->DeleteSeries(1);
  const std::map<std::string, std::string> parts = PackageParts(SaveAs(book, TFileFormats::Xlsx));
  std::string chartPart;
  // The text looked for does not match the charts' relationship parts, whose names have _rels
  // after "charts/". The file has a single chart, so the last match is that chart.
  for (const auto& [name, text] : parts)
    if (name.find("charts/chart") != std::string::npos) chartPart = text;
  EXPECT_EQ(Formulas(chartPart), std::vector<std::string>{"Sheet1!$B$1:$B$6"});

  TXlsFile sheets;
  OpenShared(sheets, "WithChartSheet.xlsx");
  std::int32_t found = 0;
  for (std::int32_t s = 1; s <= sheets.Get_SheetCount(); ++s) {
    // Other sheets are passed over by their kind. The count at the end must be 1, so a file in
    // which no chart sheet was recognized does not pass unnoticed.
    if (sheets.Workbook().Sheets().Get_Item(s - 1)->Get_SheetType() != kChartSheetKind) continue;
    sheets.Set_ActiveSheet(s);
    // For a chart sheet the chart is the sheet itself and not an object on it, so it is asked for
    // with the index 0, where a chart on a worksheet has 1 or more.
    const std::shared_ptr<TXlsChart> sheetChart = sheets.GetChart(0, u"");
    ASSERT_NE(sheetChart, nullptr);
    ASSERT_EQ(sheetChart->Get_SeriesCount(), 1);
    EXPECT_EQ(sheetChart->GetSeries(1)->Get_DataDefinition(), u"=Sheet2!$C$4:$C$11");
    // Rows 4 to 11 make eight cells, and the values must have an entry for each of them.
    EXPECT_EQ(sheetChart->GetSeries(1)->Get_DataValues().size(), 8u);
    ++found;
  }
  EXPECT_EQ(found, 1);
}

}  // namespace
