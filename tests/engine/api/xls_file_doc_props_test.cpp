// Standard and custom document properties through the workbook object, on a real binary file:
// reading its property sets, setting into the Open XML-side model, listing, removing, and what
// other readers find in the saved files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/storage/file_props.h"
#include "engine/storage/ole2_file.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/reader_batch.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;

// Checks document properties of binary workbooks: reading them from the OLE property sets,
// changing them through the workbook object, and finding them again after a save. Tests set with
// the ids of SetStandardProperty and, after reopening, look into the property sets with
// GetStandardOLEProperty, whose ids are numbered differently. The last part writes workbooks for a
// Python script, whose findings come back as prefixed lines in titles.txt for the reader tests to
// search. Tests that need the sample workbook skip when it is absent, and a reader library that is
// not installed simply leaves no lines.
const fs::path kSample = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks" / "SampleSS.xls";

std::string U8(const std::u16string& s) { return rtl::Utf16ToUtf8(s); }

bool Contains(const std::vector<std::int32_t>& ids, std::int32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

TEST(XlsFileDocProps, ABinaryFileAnswersFromItsPropertySetsUntilAPropertyIsSet) {
  if (!fs::exists(kSample)) GTEST_SKIP() << "shared testdata not present";
  TXlsFile xls(true);
  xls.Open(apitest::U16(kSample));
  EXPECT_EQ(U8(xls.GetStandardProperty(2)), "Sample Spreadsheet");
  // The two id schemes differ by one in the second property set: 0x10001 here is property 2 there,
  // and 0x1000E further down is property 0x0F.
  EXPECT_EQ(xls.GetStandardProperty(0x10001), xls.GetStandardOLEProperty(kDocSummaryIdOffset + 2));
  const std::vector<std::int32_t> fromSets = xls.GetUsedStandardProperties(false);
  EXPECT_TRUE(Contains(fromSets, 2));

  // The first set moves the answers from the property sets to the model, so the checks after it
  // cover both the changed value and the untouched ones.
  xls.SetStandardProperty(2, u"x");
  EXPECT_EQ(U8(xls.GetStandardProperty(2)), "x");
  // The other values came over from the property sets.
  EXPECT_EQ(xls.GetStandardProperty(4), xls.GetStandardOLEProperty(4));
  xls.SetStandardProperty(9, u"7");
  xls.SetStandardProperty(0xD, u"2020-01-01T00:00:00Z");
  xls.SetStandardProperty(0x12, u"App");
  // An id that names no known property is dropped without raising, and must not show up in the
  // list below.
  xls.SetStandardProperty(0x7777, u"ignored");
  const std::vector<std::int32_t> all = xls.GetUsedStandardProperties(false);
  const std::vector<std::int32_t> settable = xls.GetUsedStandardProperties(true);
  // These ids were set above, so the full list has them, but passing true filters them out.
  for (std::int32_t id : {9, 0xD, 0x12}) {
    EXPECT_TRUE(Contains(all, id)) << id;
    EXPECT_FALSE(Contains(settable, id)) << id;
  }
  EXPECT_TRUE(Contains(settable, 2));
  EXPECT_FALSE(Contains(all, 0x7777));
}

TEST(XlsFileDocProps, RemovingAllPropertiesLeavesNoneAndNoPropertySetStreams) {
  if (!fs::exists(kSample)) GTEST_SKIP() << "shared testdata not present";
  TXlsFile xls(true);
  xls.Open(apitest::U16(kSample));
  xls.SetCustomProperty(u"Project", TDocumentCustomPropertyType::Text, u"Atlas");
  // Set as "Project" and asked for as "project": the lookup of custom names ignores case.
  EXPECT_EQ(U8(xls.GetCustomProperty(u"project").Value), "Atlas");
  xls.RemoveAllProperties();
  EXPECT_TRUE(xls.GetUsedStandardProperties(false).empty());
  EXPECT_TRUE(xls.GetAllCustomProperties().empty());
  // After removal the title must not be answered from the property sets the file was opened with.
  EXPECT_TRUE(xls.GetStandardProperty(2).empty());
  rtl::TMemoryStream saved;
  xls.Save(saved, TFileFormats::Xls);
  saved.SetPosition(0);
  TOle2File file(saved);
  EXPECT_FALSE(file.SelectStream(std::u16string(1, u'\x05') + u"SummaryInformation", true));
  // The \x05 is built apart from the text because a hex escape takes every hex digit that follows:
  // in one literal, \x05 and the D of Document would merge into the single character 0x5D.
  EXPECT_FALSE(file.SelectStream(std::u16string(1, u'\x05') + u"DocumentSummaryInformation", true));
}

TEST(XlsFileDocProps, SettingAndRemovingWithoutAWorkbookRaise) {
  TXlsFile xls(true);
  EXPECT_ANY_THROW(xls.SetStandardProperty(2, u"x"));
  EXPECT_ANY_THROW(xls.RemoveAllProperties());
  // Unlike the two calls above, reading this flag needs no workbook and gives false.
  EXPECT_FALSE(xls.Get_PreserveCreationDate());
}

TEST(XlsFileDocProps, SetTextsAreWrittenIntoTheBinaryFilesPropertySets) {
  if (!fs::exists(kSample)) GTEST_SKIP() << "shared testdata not present";
  TXlsFile xls(true);
  xls.Open(apitest::U16(kSample));
  // Author and category are read before anything is set, so they hold the sample's own values for
  // the comparison after the save.
  const std::u16string author = xls.GetStandardProperty(4);
  const std::u16string category = xls.GetStandardProperty(0x10001);
  xls.SetStandardProperty(2, u"x");
  xls.SetStandardProperty(3, u"");
  xls.SetStandardProperty(0x1000E, u"Zo\u00EB Ltd");
  rtl::TMemoryStream saved;
  xls.Save(saved, TFileFormats::Xls);
  saved.SetPosition(0);
  TXlsFile again(true);
  again.Open(saved);
  // Read from the property sets themselves: a binary file has no Open XML parts.
  EXPECT_EQ(U8(again.GetStandardOLEProperty(2)), "x");
  // An empty text reads back as empty, whether the property was written empty or not written at
  // all.
  EXPECT_EQ(again.GetStandardOLEProperty(3), u"");
  EXPECT_EQ(again.GetStandardOLEProperty(kDocSummaryIdOffset + 0x0F), u"Zo\u00EB Ltd");
  EXPECT_EQ(again.GetStandardOLEProperty(4), author);
  EXPECT_EQ(again.GetStandardOLEProperty(kDocSummaryIdOffset + 2), category);
  // Without this, the author comparison above would also pass with both sides empty.
  EXPECT_FALSE(author.empty());
}

TEST(XlsFileDocProps, APreservedCreationDateSurvivesASave) {
  TXlsFile xls(true);
  xls.NewFile(1);
  xls.SetStandardProperty(0xC, u"2001-02-03T04:05:06Z");
  // The test never sets the flag itself; it expects it to be on once 0xC has been given a date.
  EXPECT_TRUE(xls.Get_PreserveCreationDate());
  rtl::TMemoryStream saved;
  xls.Save(saved, TFileFormats::Xlsx);
  saved.SetPosition(0);
  TXlsFile again(true);
  again.Open(saved);
  EXPECT_EQ(U8(again.GetStandardProperty(0xC)), "2001-02-03T04:05:06Z");
}

// A binary file without property sets (all removed), then given a title and a company.
apitest::Bytes RetitledWithoutPropertySets() {
  TXlsFile made(true);
  made.NewFile(1);
  made.RemoveAllProperties();
  // Saving and reopening matters: the texts below are then set on a binary file that was read
  // without property sets, not on a new workbook.
  auto bare = apitest::MemoryStream(apitest::SaveToBytes(made, TFileFormats::Xls));
  TXlsFile xls(true);
  xls.Open(*bare);
  xls.SetStandardProperty(2, u"x");
  xls.SetStandardProperty(0x1000E, u"Zo\u00EB Ltd");
  return apitest::SaveToBytes(xls, TFileFormats::Xls);
}

TEST(XlsFileDocProps, AFileWithoutPropertySetsGetsThemForSetTexts) {
  auto in = apitest::MemoryStream(RetitledWithoutPropertySets());
  TXlsFile again(true);
  again.Open(*in);
  EXPECT_EQ(U8(again.GetStandardOLEProperty(2)), "x");
  EXPECT_EQ(again.GetStandardOLEProperty(kDocSummaryIdOffset + 0x0F), u"Zo\u00EB Ltd");
}

void ProduceTitled(const fs::path& dir) {
  const apitest::Bytes retitled = RetitledWithoutPropertySets();
  std::ofstream(dir / "retitled.xls", std::ios::binary)
      .write(reinterpret_cast<const char*>(retitled.data()), static_cast<std::streamsize>(retitled.size()));
  // retitled.xls needs no sample and is written first. The script looks for titled.xls before
  // reading the other files, which are missing after this return.
  if (!fs::exists(kSample)) return;
  for (TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    TXlsFile xls(true);
    xls.Open(apitest::U16(kSample));
    xls.SetStandardProperty(2, u"x");
    xls.SetStandardProperty(0x1000E, u"Zo\u00EB Ltd");
    xls.Save(apitest::U16(dir / (format == TFileFormats::Xls ? "titled.xls" : "titled.xlsx")), format);
  }
  TXlsFile removed(true);
  removed.Open(apitest::U16(kSample));
  removed.RemoveAllProperties();
  removed.Save(apitest::U16(dir / "removed.xls"), TFileFormats::Xls);
}

// Each finding is one line with its own prefix, so a test can tell a missing library from a wrong
// value. The company goes through unicode_escape, which turns its non-ASCII letter into the plain
// text \xeb. The raw literal leaves the backslashes for Python to interpret.
constexpr char kTitleReaders[] = R"(import os
out = open('titles.txt', 'w')
try:
    import olefile
    m = olefile.OleFileIO('retitled.xls').get_metadata()
    out.write('olefile-retitled %s\n' % (m.title.decode('latin-1') if isinstance(m.title, bytes) else m.title))
except ImportError:
    pass
if os.path.exists('titled.xls'):
    try:
        import olefile
        m = olefile.OleFileIO('titled.xls').get_metadata()
        # olefile keeps the terminator of wide strings.
        text = lambda v: v.decode('latin-1') if isinstance(v, bytes) else v.rstrip('\x00')
        out.write('olefile-title %s\n' % (text(m.title) if m.title else '(none)'))
        out.write('olefile-company %s\n' % text(m.company).encode('unicode_escape').decode('ascii'))
        m = olefile.OleFileIO('removed.xls').get_metadata()
        out.write('olefile-removed %s\n' % (m.title.decode('latin-1') if m.title else '(none)'))
    except ImportError:
        pass
    try:
        import openpyxl
        out.write('openpyxl-title %s\n' % openpyxl.load_workbook('titled.xlsx').properties.title)
    except ImportError:
        pass
)";

// The name must equal the one SeenTitles passes to ReaderBatch.
const apitest::TReaderBatchProducer kTitleProducer("doctitles", kTitleReaders, ProduceTitled);

// What the readers wrote; empty when python3 could not be run.
std::string SeenTitles() {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("doctitles");
  // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot be used
  // in a function that returns a string.
  EXPECT_EQ(batch.ProduceError, "");
  if (!batch.Ran) return {};
  EXPECT_FALSE(fs::exists(batch.Dir / "reader.err")) << apitest::ReadFile(batch.Dir / "reader.err").data();
  const apitest::Bytes bytes = apitest::ReadFile(batch.Dir / "titles.txt");
  return std::string(bytes.begin(), bytes.end());
}

TEST(XlsFileDocPropsReaders, OlefileFindsTheTitleOfAFileThatHadNoPropertySets) {
  const std::string seen = SeenTitles();
  // The sample is not needed here, so only a missing olefile or a script that did not run leads to
  // a skip.
  if (seen.find("olefile-retitled") == std::string::npos) GTEST_SKIP() << "olefile absent";
  EXPECT_NE(seen.find("olefile-retitled x\n"), std::string::npos) << seen;
}

TEST(XlsFileDocPropsReaders, OtherReadersFindTheSetTitle) {
  if (!fs::exists(kSample)) GTEST_SKIP() << "shared testdata not present";
  const std::string seen = SeenTitles();
  if (seen.find("openpyxl-title") != std::string::npos) {
    // The newline in the searched text makes the match exact: a title such as "xy" would fail.
    EXPECT_NE(seen.find("openpyxl-title x\n"), std::string::npos) << seen;
  }
  if (seen.find("olefile-title") != std::string::npos) {
    EXPECT_NE(seen.find("olefile-title x\n"), std::string::npos) << seen;
    // The doubled backslash matches the escaped text the script wrote, four ASCII characters in
    // place of the letter.
    EXPECT_NE(seen.find("olefile-company Zo\\xeb Ltd\n"), std::string::npos) << seen;
  }
  if (seen.find("olefile-removed") != std::string::npos) {
    // The script writes (none) when the title is missing or empty, which is what removing the
    // properties must lead to.
    EXPECT_NE(seen.find("olefile-removed (none)\n"), std::string::npos) << seen;
  }
}

}  // namespace
}  // namespace tabulon
