// The workbook part both ways: what is left out at its defaults, the sheet list's numbering with
// sheets that are not written, names that are dropped, protection and sharing, the content types
// and strict conformance, and the reader's defaults.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/xlsx/xlsx_workbook_part.h"
#include "package_test_support.h"

using namespace tabulon;
using namespace tabulon::test;

namespace {

// Checks that the workbook part survives in both directions, writing a filled structure into a
// package and looking at its XML text, or putting XML into a package and looking at the structure
// read from it. Writing tests start from the one-sheet part built here and change only what they
// are about. WrittenPart and ReadPartBack carry the two directions, and the round-trip test chains
// them. The large table runs small changes against substrings that must or must not appear, while
// the default case compares the whole body.
TXlsxWorkbookPart OneSheet() {
  TXlsxWorkbookPart p;
  p.Sheets.push_back({u"Sheet1", 1, 0, true, {}});
  return p;
}

// Macro and template are both off here, so callers see the plain workbook; the content type test
// calls the writer itself to vary them.
std::string WrittenPart(const TXlsxWorkbookPart& p, bool strict = false) {
  TWrittenPackage w([&](TOpenXmlWriter& x) { WriteWorkbookPart(x, p, false, false); }, strict);
  return w.Text(u"xl/workbook.xml");
}

// Drops the XML declaration so that a test can compare from the root element on. The text must
// contain one: without "?>", npos + 2 wraps round to 1 and only the first character goes.
std::string PartBody(const std::string& part) { return part.substr(part.find("?>") + 2); }

// The package holds the workbook part and no sheet parts, so what is read about a sheet comes from
// its element alone.
TXlsxWorkbookPart ReadPartBack(const std::string& workbookXml, bool* macro = nullptr) {
  TReadPackage pkg({{u"/xl/workbook.xml", kWorkbookContentType, workbookXml}}, {WorkbookRel()});
  TXlsxWorkbookPart p;
  bool m = false, t = false;
  ReadWorkbookPart(pkg.Reader(), p, m, t);
  if (macro != nullptr) *macro = m;
  return p;
}

// Serves both as expected output and as input, so its attribute order and spacing must match the
// writer's exactly.
const std::string kMain =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";

}  // namespace

TEST(XlsxWorkbookPart, DefaultsWriteNothing) {
  TXlsxWorkbookPart p = OneSheet();
  // The view element stays, with its four window attributes even at zero; only the other
  // attributes drop out at their defaults.
  p.Views.push_back({});  // tab ratio 600, the usual scroll bars and tabs
  // These equal the defaults, so no calcPr element appears at all; a later case uses 50 and 0.01
  // and gets both attributes.
  p.CalcPr.IterateCount = 100;
  p.CalcPr.IterateDelta = 0.001;
  EXPECT_EQ(
      PartBody(WrittenPart(p)),
      kMain +
          "<fileVersion appName=\"xl\" rupBuild=\"4506\" lastEdited=\"4\" lowestEdited=\"4\" />"
          "<workbookPr /><bookViews><workbookView xWindow=\"0\" yWindow=\"0\" windowWidth=\"0\" "
          "windowHeight=\"0\" /></bookViews><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\" />"
          "</sheets></workbook>");
}

TEST(XlsxWorkbookPart, EdgeCasesOfTheWrittenPart) {
  struct TCase {
    const char* What;
    // Applied to a fresh one-sheet part before it is written; afterwards each Present text must
    // occur and no Absent text may.
    std::function<void(TXlsxWorkbookPart&)> Change;
    std::vector<std::string> Present, Absent;
  };
  const std::vector<TCase> cases = {
      {"a sheet that is not written keeps its number unused",
       [](TXlsxWorkbookPart& p) {
         // The relationship number follows the position in the full list, not a count of written
         // sheets: B is third and gets rId3, though only A is written before it. The third field
         // holds the visibility, 0x01 for hidden and 0x03 for very hidden.
         p.Sheets = {{u"A", 1, 0, true, {}},
                     {u"Odd", 2, 0, false, {}},
                     {u"B", 3, 0x01, true, {}},
                     {u"C", 4, 0x03, true, {}}};
       },
       {"name=\"A\" sheetId=\"1\" r:id=\"rId1\"", "name=\"B\" sheetId=\"3\" r:id=\"rId3\" state=\"hidden\"",
        "name=\"C\" sheetId=\"4\" r:id=\"rId4\" state=\"veryHidden\""},
       {"Odd", "rId2"}},
      // Written whether the sheet still has its autofilter or not.
      {"filter-database name of a sheet",
       [](TXlsxWorkbookPart& p) {
         // 0x21 is 0x20, the mark of a built-in name, plus 0x01 for hidden. The 0 after the empty
         // field is the sheet's index in the list, written as localSheetId.
         p.Names.push_back({kFilterDatabaseName, 0x21, {}, 0, {}, {}, {}, {}, {}, u"Sheet1!$A$1:$B$3"});
       },
       {"<definedNames><definedName name=\"_xlnm._FilterDatabase\" hidden=\"1\" localSheetId=\"0\">"
        "Sheet1!$A$1:$B$3</definedName></definedNames>"},
       {}},
      {"filter-database name of a sheet past the list",
       [](TXlsxWorkbookPart& p) {
         // With one sheet the only valid index is 0, so index 1 drops the name. The searched text
         // also matches "definedNames", so the empty container must be missing too.
         p.Names.push_back({kFilterDatabaseName, 0x21, {}, 1, {}, {}, {}, {}, {}, u"Sheet1!$A$1:$B$3"});
       },
       {},
       {"definedName"}},
      {"names of empty formula text and add-in names are dropped",
       [](TXlsxWorkbookPart& p) {
         p.Names.push_back({u"Empty", 0, {}, -1, {}, {}, {}, {}, {}, {}});
         TXlsxDefinedName addIn{u"AddIn", 0, {}, -1, {}, {}, {}, {}, {}, {}};
         // Given a formula so that the add-in flag is the only reason left for dropping this name.
         addIn.Formula = u"1";
         addIn.AddIn = true;
         p.Names.push_back(addIn);
       },
       {},
       {"definedName"}},
      {"name options",
       [](TXlsxWorkbookPart& p) {
         // The group number sits from bit 6 up: 3 << 6 is 0xC0, read out again as functionGroupId
         // 3. The sheet index -1 means the whole workbook, hence no localSheetId.
         TXlsxDefinedName n{u"Fn", 0x0002 | 0x0008 | (3 << 6) | 0x4000, u"K", -1, {}, {}, {}, {}, {}, {}};
         n.Formula = u"Sheet1!$A$1";
         n.Comment = u"c";
         p.Names.push_back(n);
       },
       {"<definedName name=\"Fn\" function=\"1\" xlm=\"1\" functionGroupId=\"3\" workbookParameter=\"1\" "
        "shortcutKey=\"K\" comment=\"c\">Sheet1!$A$1</definedName>"},
       {"localSheetId"}},
      {"no protection or file sharing: no element",
       [](TXlsxWorkbookPart&) {},
       {},
       {"workbookProtection", "fileSharing"}},
      {"write protection without a user name",
       [](TXlsxWorkbookPart& p) {
         // An empty user name is written as one space, and the hash is padded to four hex digits,
         // 0xAB giving 00AB.
         p.FileSharing = TXlsxFileSharing{true, true, 0xAB, u""};
       },
       {"<fileSharing readOnlyRecommended=\"1\" reservationPassword=\"00AB\" userName=\" \" />"},
       {}},
      {"sharing without write protection",
       [](TXlsxWorkbookPart& p) {
         // Having the optional set is enough for the element; write protection only decides about
         // the other attributes.
         p.FileSharing = TXlsxFileSharing{false, false, 0, u"Ann"};
       },
       {"<fileSharing userName=\"Ann\" />"},
       {"reservationPassword"}},
      {"protection records",
       [](TXlsxWorkbookPart& p) {
         // Each lock needs its Has flag beside it to be written, which is why LockWindows below
         // leaves no trace.
         p.Protection.HasStructureProtection = p.Protection.LockStructure = true;
         p.Protection.HasPassword = true;
         // Unlike the file sharing hash, this one is not padded: 0xCC1 gives CC1.
         p.Protection.PasswordHash = 0xCC1;
         p.Protection.LockWindows = true;  // without its record
       },
       {"<workbookProtection workbookPassword=\"CC1\" lockStructure=\"1\" />"},
       {"lockWindows"}},
      {"views",
       [](TXlsxWorkbookPart& p) {
         TXlsxWorkbookView v;
         v.ActiveTab = 1;
         v.TabRatio = 500;
         // Replaces the default bits, so the missing ones count too: without 0x10 the vertical
         // scroll bar is off and without 0x20 the tabs are off. 0x08 keeps the horizontal bar,
         // which is the default and so not written. 0x40 turns date grouping off.
         v.Options = 0x02 | 0x04 | 0x08 | 0x40;
         p.Views.push_back(v);
       },
       {"<workbookView activeTab=\"1\" xWindow=\"0\" yWindow=\"0\" windowWidth=\"0\" windowHeight=\"0\" "
        "tabRatio=\"500\" minimized=\"1\" showVerticalScroll=\"0\" showSheetTabs=\"0\" "
        "autoFilterDateGrouping=\"0\" visibility=\"veryHidden\" />"},
       {"firstSheet"}},
      {"calculation settings away from their defaults",
       [](TXlsxWorkbookPart& p) {
         TXlsxCalcPr& c = p.CalcPr;
         c.CalcId = 191029;
         c.CalcMode = 0;
         // This state writes fullCalcOnLoad by itself, whereas the FullCalcOnLoad flag in a later
         // case writes nothing alone.
         c.FullCalcOnLoadState = 1;
         c.A1 = false;
         c.Iterate = true;
         c.IterateCount = 50;
         c.IterateDelta = 0.01;
         // Stored the other way round from the file: true here becomes fullPrecision="0".
         c.PrecisionAsDisplayed = true;
         c.CalcOnSave = false;
         // One field covers two attributes: a positive count becomes concurrentManualCount, and 0
         // becomes concurrentCalc="0".
         c.MultithreadRecalc = 2;
         c.ForceFullCalc = true;
       },
       {"<calcPr calcId=\"191029\" calcMode=\"manual\" fullCalcOnLoad=\"1\" refMode=\"R1C1\" iterate=\"1\" "
        "iterateCount=\"50\" iterateDelta=\"0.01\" fullPrecision=\"0\" calcOnSave=\"0\" "
        "concurrentManualCount=\"2\" forceFullCalc=\"1\" />"},
       {}},
      {"the loaded full-calculation flag only when the workbook needs recalculation",
       [](TXlsxWorkbookPart& p) { p.CalcPr.FullCalcOnLoad = true; },
       {},
       {"calcPr"}},
      {"no concurrent calculation",
       [](TXlsxWorkbookPart& p) { p.CalcPr.MultithreadRecalc = 0; },
       {"<calcPr concurrentCalc=\"0\" />"},
       {}},
      {"workbook properties",
       [](TXlsxWorkbookPart& p) {
         TXlsxWorkbookPr& w = p.WorkbookPr;
         w.Date1904 = true;
         w.CodeName = u"ThisWorkbook";
         w.DefaultThemeVersion = 124226;
         // Another inverted flag: hiding gives showBorderUnselectedTables="0".
         w.HideBorderUnselLists = true;
         w.ShowObjects = 2;
         w.UpdateLinks = 1;
         w.FilterPrivacy = true;  // without the extension record
       },
       {"<workbookPr codeName=\"ThisWorkbook\" date1904=\"1\" defaultThemeVersion=\"124226\" "
        "showBorderUnselectedTables=\"0\" showObjects=\"none\" updateLinks=\"never\" />"},
       {"filterPrivacy"}},
      {"external books and pivot caches take their numbers",
       [](TXlsxWorkbookPart& p) {
         // Unsaved books still use up a number: the three take 5, 6 and 7, and rId6 stays unused.
         p.ExternalBooksSaved = {true, false, true};
         // Pivot caches count on from this by list position: the unsaved first one takes 9, so the
         // second is rId10.
         p.FirstPivotCacheNumber = 9;
         p.PivotCaches = {{5, false, {}}, {7, true, {}}};
       },
       {"<externalReferences><externalReference r:id=\"rId5\" /><externalReference r:id=\"rId7\" />"
        "</externalReferences>",
        "<pivotCaches><pivotCache cacheId=\"7\" r:id=\"rId10\" /></pivotCaches>"},
       {"rId6", "cacheId=\"5\""}},
  };
  for (const TCase& c : cases) {
    TXlsxWorkbookPart p = OneSheet();
    c.Change(p);
    const std::string xml = WrittenPart(p);
    for (const std::string& s : c.Present) EXPECT_NE(xml.find(s), std::string::npos) << c.What << "\n" << xml;
    for (const std::string& s : c.Absent) EXPECT_EQ(xml.find(s), std::string::npos) << c.What << "\n" << xml;
  }
}

TEST(XlsxWorkbookPart, ContentTypesAndStrictConformance) {
  struct TCase {
    bool Macro, Template;
    const char* Type;
  };
  for (const TCase& c :
       {TCase{true, true, "application/vnd.ms-excel.template.macroEnabled.main+xml"},
        TCase{true, false, "application/vnd.ms-excel.sheet.macroEnabled.main+xml"},
        TCase{false, true, "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml"},
        TCase{false, false, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"}}) {
    TWrittenPackage w([&](TOpenXmlWriter& x) { WriteWorkbookPart(x, OneSheet(), c.Macro, c.Template); });
    EXPECT_NE(w.Text(u"[Content_Types].xml")
                  .find(std::string("PartName=\"/xl/workbook.xml\" ContentType=\"") + c.Type),
              std::string::npos)
        << c.Type;
    // Start as the opposite of what is expected, so the reader must set both flags, including to
    // false.
    bool macro = !c.Macro, isTemplate = !c.Template;
    TXlsxWorkbookPart read;
    // The XML is written with both flags off each time, so the reader can only learn them from the
    // content type given here.
    TReadPackage pkg(
        {{u"/xl/workbook.xml", std::u16string(c.Type, c.Type + std::char_traits<char>::length(c.Type)),
          WrittenPart(OneSheet())}},
        {WorkbookRel()});
    ReadWorkbookPart(pkg.Reader(), read, macro, isTemplate);
    EXPECT_EQ(macro, c.Macro);
    EXPECT_EQ(isTemplate, c.Template);
  }

  // Strict mode is chosen on the package, not in the writer call, and changes the namespaces, the
  // conformance attribute and the relationship types.
  TWrittenPackage strict([&](TOpenXmlWriter& x) { WriteWorkbookPart(x, OneSheet(), false, false); }, true);
  EXPECT_NE(strict.Text(u"xl/workbook.xml")
                .find("<workbook xmlns=\"http://purl.oclc.org/ooxml/spreadsheetml/main\" "
                      "xmlns:r=\"http://purl.oclc.org/ooxml/officeDocument/relationships\" "
                      "conformance=\"strict\">"),
            std::string::npos)
      << strict.Text(u"xl/workbook.xml");
  EXPECT_NE(strict.Text(u"_rels/.rels")
                .find("Type=\"http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument\""),
            std::string::npos);
}

TEST(XlsxWorkbookPart, ReadingKeepsWhatTheWriterWrites) {
  TXlsxWorkbookPart p = OneSheet();
  // The id 7 differs from the position, so the rId2 expected below shows that relationships follow
  // the position.
  p.Sheets.push_back({u"Hidden", 7, 0x01, true, {}});
  p.FileVersionCodeName = u"{code}";
  p.FileSharing = TXlsxFileSharing{true, true, 0x1234, u"Ann"};
  p.WorkbookPr.Date1904 = true;
  p.WorkbookPr.HasBookExt = true;
  p.WorkbookPr.PublishItems = true;
  p.WorkbookPr.UpdateLinks = 2;
  p.Protection.HasStructureProtection = p.Protection.LockStructure = true;
  p.Protection.HasWindowProtection = p.Protection.LockWindows = true;
  TXlsxWorkbookView v;
  v.TabRatio = 750;
  v.Options = 0x10 | 0x01;
  // Kept as raw text and expected back character for character.
  v.KeptXml.push_back(u"<extLst><ext uri=\"{v}\"/></extLst>");
  p.Views.push_back(v);
  // A built-in name is held as a single character with the 0x20 bit, and must come back in that
  // form.
  TXlsxDefinedName n{u"\x06", 0x0020 | 0x0001, {}, 1, {}, {}, {}, {}, {}, {}};  // Print_Area
  n.Formula = u"Hidden!$A$1:$C$9";
  p.Names.push_back(n);
  p.CalcPr.CalcMode = 2;
  p.CalcPr.MultithreadRecalc = 3;
  p.CalcPr.IterateDelta = 0.5;
  // Declares its own prefix, so the fragment stays well formed when lifted out of the document.
  p.KeptExtensions.push_back(u"<ext uri=\"{unknown}\" xmlns:q=\"urn:q\"><q:x/></ext>");

  const TXlsxWorkbookPart r = ReadPartBack(WrittenPart(p));
  ASSERT_EQ(r.Sheets.size(), 2u);
  EXPECT_EQ(r.Sheets[1].Name, u"Hidden");
  EXPECT_EQ(r.Sheets[1].SheetId, 7);
  EXPECT_EQ(r.Sheets[1].Options, 0x01);
  EXPECT_EQ(r.Sheets[1].RelationshipId, u"rId2");
  EXPECT_EQ(r.FileVersionCodeName, u"{code}");
  EXPECT_EQ(r.RupBuild, 4506);
  ASSERT_TRUE(r.FileSharing.has_value());
  EXPECT_TRUE(r.FileSharing->HasWriteProtection && r.FileSharing->ReadOnlyRecommended);
  EXPECT_EQ(r.FileSharing->PasswordHash, 0x1234);
  EXPECT_EQ(r.FileSharing->UserName, u"Ann");
  EXPECT_TRUE(r.WorkbookPr.Date1904 && r.WorkbookPr.PublishItems);
  EXPECT_EQ(r.WorkbookPr.UpdateLinks, 2);
  EXPECT_TRUE(r.Protection.LockStructure && r.Protection.HasWindowProtection && r.Protection.LockWindows);
  EXPECT_FALSE(r.Protection.HasPassword || r.Protection.HasRevisionProtection);
  ASSERT_EQ(r.Views.size(), 1u);
  EXPECT_EQ(r.Views[0].TabRatio, 750);
  EXPECT_EQ(r.Views[0].Options, 0x10 | 0x01);
  EXPECT_EQ(r.Views[0].KeptXml, v.KeptXml);
  ASSERT_EQ(r.Names.size(), 1u);
  EXPECT_EQ(r.Names[0].Name, u"\x06");
  EXPECT_EQ(r.Names[0].Options, 0x0021);
  EXPECT_EQ(r.Names[0].LocalSheetId, 1);
  EXPECT_EQ(r.Names[0].Formula, u"Hidden!$A$1:$C$9");
  EXPECT_EQ(r.CalcPr.CalcMode, 2);
  EXPECT_EQ(r.CalcPr.MultithreadRecalc, 3);
  EXPECT_EQ(r.CalcPr.IterateDelta, 0.5);
  ASSERT_EQ(r.KeptExtensions.size(), 1u);
  EXPECT_NE(r.KeptExtensions[0].find(u"<q:x/>"), std::u16string::npos);
  // Written again, the part says the same (the kept extension as the reader gives it back).
  const std::string again = WrittenPart(r);
  // Compares only up to the kept extension, whose text may change on the first reading. The
  // trailing "x" in the search skips the view's own extLst, whose ext starts with uri.
  EXPECT_EQ(again.substr(0, again.find("<extLst><ext x")),
            WrittenPart(p).substr(0, again.find("<extLst><ext x")));
  // After one reading the text has settled, so another round must give it back whole.
  EXPECT_EQ(WrittenPart(ReadPartBack(again)), again);
}

TEST(XlsxWorkbookPart, VersionTextsThatAreNoWholeNumbersReadAsZero) {
  // The schema makes them texts; some writers put a dotted version there.
  const TXlsxWorkbookPart r = ReadPartBack(
      kMain +
      "<fileVersion appName=\"x\" rupBuild=\"0.568\" lastEdited=\"six\"/><sheets><sheet name=\"S\" "
      "sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  // A dotted number is not cut to its whole part by luck: "six" gives 0 as well, and the sheets
  // after it are still read.
  EXPECT_EQ(r.RupBuild, 0);
  EXPECT_EQ(r.LastEdited, 0);
  ASSERT_EQ(r.Sheets.size(), 1u);
}

TEST(XlsxWorkbookPart, ReaderDefaults) {
  const TXlsxWorkbookPart r = ReadPartBack(
      kMain +
      "<bookViews><workbookView showSheetTabs=\"0\"/><workbookView/></bookViews><sheets><sheet name=\"S\" "
      "sheetId=\"1\" r:id=\"rId1\"/></sheets><calcPr calcMode=\"auto\" concurrentCalc=\"0\" "
      "concurrentManualCount=\"4\"/><fileRecoveryPr repairLoad=\"1\"/><mystery/><extLst/></workbook>");
  ASSERT_EQ(r.Views.size(), 2u);
  EXPECT_EQ(r.Views[0].TabRatio, 600);
  // 0x38 without the tabs bit 0x20 leaves 0x18, both scroll bars.
  EXPECT_EQ(r.Views[0].Options, 0x18);  // the tabs bit cleared
  EXPECT_EQ(r.Views[1].Options, 0x38);
  EXPECT_EQ(r.CalcPr.CalcMode, 1);  // "auto" leaves the mode
  // Switching concurrent calculation off wins over the count of 4.
  EXPECT_EQ(r.CalcPr.MultithreadRecalc, 0);
  // Only the extension list is kept, in the reader's own spelling with a space; the unknown
  // element and fileRecoveryPr are not among the kept XML.
  EXPECT_EQ(r.KeptXml, std::vector<std::u16string>{u"<extLst />"});
  EXPECT_TRUE(r.KeptExtensions.empty());
  EXPECT_FALSE(r.FileSharing.has_value());
  EXPECT_FALSE(r.Protection.Any());
}
