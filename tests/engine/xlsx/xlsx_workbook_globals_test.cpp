// The workbook part taken from and given to the workbook globals: what a read part says comes back
// the same from the globals, and new globals describe the part's defaults.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/tabulon_exception.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/name_record.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/name_record_list.h"
#include "engine/model/workbook_globals.h"
#include "engine/storage/protection_records.h"
#include "engine/xlsx/xlsx_workbook_globals.h"
#include "engine/xlsx/xlsx_workbook_part.h"
#include "package_test_support.h"
#include "tests/engine/formula/parser_workbook.h"

using namespace tabulon;
using namespace tabulon::test;

namespace {

// Takes workbook parts into the globals and back, and compares the results as written XML. A round
// trip runs from text to part, from part to globals with ApplyWorkbookPart, from globals to a new
// part with DescribeWorkbookPart, and from there to text again. The helpers are the two ends of
// that path: one writes a part into a package and returns its workbook.xml, the other parses child
// elements into a part. Each test makes its own globals, with no workbook interface behind them.
std::string Written(const TXlsxWorkbookPart& p) {
  TWrittenPackage w([&](TOpenXmlWriter& x) { WriteWorkbookPart(x, p, false, false); });
  return w.Text(u"xl/workbook.xml");
}

// Puts the children inside a root that declares the main namespace as the default and r for
// relationship ids, so a test writes its elements bare. The package holds the workbook part alone;
// a sheet id such as rId1 leads nowhere, and reading this part does not need it to.
TXlsxWorkbookPart ReadBack(const std::string& children) {
  TReadPackage pkg({{u"/xl/workbook.xml", kWorkbookContentType,
                     "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                     "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" +
                         children + "</workbook>"}},
                   {WorkbookRel()});
  TXlsxWorkbookPart p;
  bool m = false, t = false;
  ReadWorkbookPart(pkg.Reader(), p, m, t);
  return p;
}

}  // namespace

// Sets values in many sections of the part at once, checks some of them on the globals one by one,
// and leaves the rest to the comparison of the written texts.
TEST(XlsxWorkbookGlobals, WhatThePartSaysComesBackFromTheGlobals) {
  const TXlsxWorkbookPart read = ReadBack(
      "<fileSharing readOnlyRecommended=\"1\" reservationPassword=\"CBEB\" userName=\"Ann\"/>"
      "<workbookPr codeName=\"Book\" date1904=\"1\" backupFile=\"1\" checkCompatibility=\"1\" "
      "autoCompressPictures=\"0\" defaultThemeVersion=\"164011\" filterPrivacy=\"1\" "
      "hidePivotFieldList=\"1\" promptedSolutions=\"1\" publishItems=\"1\" refreshAllConnections=\"1\" "
      "saveExternalLinkValues=\"0\" showBorderUnselectedTables=\"0\" showInkAnnotation=\"0\" "
      "showObjects=\"placeholders\" showPivotChartFilter=\"1\" updateLinks=\"always\"/>"
      "<workbookProtection workbookPassword=\"CC3D\" lockStructure=\"1\" lockRevision=\"1\"/>"
      "<bookViews><workbookView xWindow=\"10\" yWindow=\"20\" windowWidth=\"3000\" windowHeight=\"2000\" "
      "tabRatio=\"700\" activeTab=\"1\" firstSheet=\"1\" showSheetTabs=\"0\" autoFilterDateGrouping=\"0\">"
      "<extLst><ext uri=\"{k}\"/></extLst></workbookView></bookViews>"
      "<sheets><sheet name=\"One\" sheetId=\"3\" r:id=\"rId1\"/><sheet name=\"Two\" sheetId=\"9\" "
      "state=\"veryHidden\" r:id=\"rId2\"/></sheets>"
      "<calcPr calcId=\"191029\" calcMode=\"manual\" fullCalcOnLoad=\"1\" refMode=\"R1C1\" iterate=\"1\" "
      "iterateCount=\"7\" iterateDelta=\"0.5\" "
      "fullPrecision=\"0\" calcOnSave=\"0\" concurrentManualCount=\"4\" forceFullCalc=\"1\"/>"
      "<extLst><ext uri=\"{0F1E2D3C-other}\" xmlns:o=\"urn:other\"><o:setting "
      "v=\"R&amp;D\"/></ext></extLst>");
  // One extension is counted: that of the workbook itself. The one inside workbookView is not in
  // this list.
  ASSERT_EQ(read.KeptExtensions.size(), 1u);
  TWorkbookGlobals globals(nullptr);
  ApplyWorkbookPart(globals, read);
  EXPECT_TRUE(globals.Date1904);
  // Sheets count from zero in the globals, so 1 is the second sheet, Two.
  EXPECT_EQ(globals.GetSheetName(1), u"Two");
  EXPECT_EQ(globals.GetSheetVisible(1), TXlsSheetVisible::VeryHidden);
  EXPECT_TRUE(globals.Get_WorkbookProtection().GetOptions().Structure);
  ASSERT_NE(globals.Get_FileEncryption().FileSharing(), nullptr);
  // The four hex digits of the attribute are the hash itself, so CBEB comes back as the number
  // 0xCBEB without being hashed again.
  EXPECT_EQ(globals.Get_FileEncryption().FileSharing()->Get_HashedPass(), 0xCBEB);
  EXPECT_NE(globals.Get_FileEncryption().WriteProt(), nullptr);

  // Starts empty, so what it says after the call comes from the globals and not from the part that
  // was read.
  TXlsxWorkbookPart described;
  DescribeWorkbookPart(globals, described);
  // Without a workbook interface the full-calculation flag read goes back.
  TXlsxWorkbookPart expected = read;
  expected.CalcPr.NeedsRecalc = true;
  EXPECT_EQ(Written(described), Written(expected));
  // An extension of another producer goes back as it came.
  EXPECT_NE(Written(described).find("{0F1E2D3C-other}"), std::string::npos) << Written(described);
  // The ampersand has to come back escaped just once, neither bare nor as a doubled escape.
  EXPECT_NE(Written(described).find("v=\"R&amp;D\""), std::string::npos) << Written(described);
}

// A section with nothing to say is left out and not written empty; even the sheets element is
// missing, since no sheet was added.
TEST(XlsxWorkbookGlobals, NewGlobalsDescribeTheDefaults) {
  TWorkbookGlobals globals(nullptr);
  TXlsxWorkbookPart described;
  DescribeWorkbookPart(globals, described);
  const std::string xml = Written(described);
  for (const char* absent :
       {"calcPr", "bookViews", "sheets", "date1904", "workbookProtection", "fileSharing"})
    EXPECT_EQ(xml.find(absent), std::string::npos) << absent << "\n" << xml;
}

TEST(XlsxWorkbookGlobals, NamesAreDescribedWithTheirFormulaText) {
  TWorkbookGlobals globals(nullptr);
  tabulon::testing::TParserWorkbook xls;
  TNameRecordList& names = globals.Get_Names();
  names.Add(TNameRecord::CreateTempName(u"Total", -1));
  names.Get_Item(0)->SetTokens(ParseFormulaText(&xls, 1, u"=$A$1:$B$2", true, 0, 0));
  // The second name is hidden, belongs to sheet 1 and has a comment. These come out as the
  // attributes hidden, localSheetId and comment checked below.
  names.Add(TNameRecord::Create(kNameRecordId, ParseFormulaText(&xls, 1, u"=1+2", true, 0, 0),
                                TNameRecord::kHidden, u"Local", u"", 1, u"", u"", u"", u"", u"why"));
  // A name without a formula has nothing to say in the part.
  names.Add(TNameRecord::CreateTempName(u"Empty", -1));
  TXlsxWorkbookPart described;
  DescribeWorkbookPart(globals, described);
  // The name without a formula is still described. It is the writing of the part that leaves it
  // out, as the last expectation shows.
  ASSERT_EQ(described.Names.size(), 3u);
  const std::string xml = Written(described);
  // The bracket directly before the text shows that the equals sign is dropped: =$A$1:$B$2 goes in
  // and $A$1:$B$2 comes out.
  EXPECT_NE(xml.find(">$A$1:$B$2</definedName>"), std::string::npos) << xml;
  EXPECT_NE(xml.find(">1+2</definedName>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("localSheetId=\"1\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("comment=\"why\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("hidden=\"1\""), std::string::npos) << xml;
  EXPECT_EQ(xml.find("Empty"), std::string::npos) << xml;
}
