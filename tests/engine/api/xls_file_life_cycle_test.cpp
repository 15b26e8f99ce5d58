// The workbook object's life cycle: closed at creation, new workbooks from the templates, and
// opening streams by their content.
#include <gtest/gtest.h>

#include <string>

#include "engine/api/engine_install.h"
#include "engine/api/hlink_factory.h"
#include "engine/api/workspace.h"
#include "engine/core/cell_address.h"
#include "engine/core/excel_file.h"
#include "engine/model/formula_adjuster.h"
#include "engine/model/hyperlinks.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/stream_records.h"
#include "engine/storage/encryption_factory.h"
#include "engine/storage/file_props.h"
#include "engine/storage/xor_encryption.h"
#include "platform/rtl/stream.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/storage/cfb_builder.h"
#include "tests/engine/support/fake_excel_file.h"

namespace apitest {
namespace {

using namespace tabulon;

// GetImage also takes a stream to fill, yet the check for an open workbook answers first, with the
// same code 2 as the other calls on a closed object.
TEST(XlsFileLifeCycle, PicturesNeedAnOpenWorkbook) {
  TXlsFile xls;
  TXlsImgType type{};
  rtl::TMemoryStream out;
  EXPECT_EQ(CoreErrorOf([&] { xls.GetImage(1, u"", type, out, false); }), 2);
}

TEST(XlsFileLifeCycle, ACreatedObjectHasNoWorkbook) {
  TXlsFile xls;
  // Plain queries answer on a closed object instead of failing; 0 as the active sheet means there
  // is none, as sheets count from 1.
  EXPECT_EQ(xls.Get_ActiveSheet(), 0);
  EXPECT_EQ(xls.Get_FileFormatWhenOpened(), TFileFormats::Xls);
  EXPECT_EQ(xls.Get_SheetCount(), 0);
  rtl::TMemoryStream out;
  EXPECT_EQ(CoreErrorOf([&] { xls.Save(out, TFileFormats::Xls); }), 2);
  // The refusal comes before a single byte is written to the caller's stream.
  EXPECT_EQ(out.Size(), 0);
  EXPECT_EQ(CoreErrorOf([&] { xls.SaveForHashing(out, 0); }), 2);
  TScratch dir;
  EXPECT_EQ(CoreErrorOf([&] { xls.Save(U16(dir / "never.xls")); }), 2);
  // Saving by name must not leave an empty file behind when it is refused.
  EXPECT_TRUE(dir.Files().empty());
}

TEST(XlsFileLifeCycle, NewFileGivesTheSheetsAsked) {
  TXlsFile xls;
  xls.NewFile(1);
  EXPECT_EQ(xls.Get_ActiveSheet(), 1);
  EXPECT_EQ(xls.Get_SheetCount(), 1);
  EXPECT_EQ(xls.Get_FileFormatWhenOpened(), TFileFormats::Xls);
  EXPECT_TRUE(xls.Get_ActiveFileName().empty());

  // Called on an object that already has a workbook, NewFile replaces it: the count is the default
  // 3, not 1 + 3. The active sheet starts again at 1.
  xls.NewFile();
  EXPECT_EQ(xls.Get_SheetCount(), 3);
  EXPECT_EQ(xls.Get_ActiveSheet(), 1);
  // The template's sheet stays first and active; the new ones follow it.
  EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetSheetName(1)), "Sheet1");
  EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetSheetName(2)), "Sheet2");
  EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetSheetName(3)), "Sheet3");
}

TEST(XlsFileLifeCycle, NewFileStartsFromTheTemplateOfTheVersion) {
  // The default font, the title style's font and the build in the workbook's BOF tell the five
  // templates apart.
  const struct {
    TExcelFileFormat version;
    const char* defaultFont;
    const char* titleFont;
    std::uint16_t build;
  } cases[] = {{TExcelFileFormat::v2003, "Arial", "", 7422},
               {TExcelFileFormat::v2007, "Calibri", "Cambria", 8107},
               {TExcelFileFormat::v2010, "Calibri", "Cambria", 12903},
               {TExcelFileFormat::v2013, "Calibri", "Calibri Light", 14420},
               {TExcelFileFormat::v2016, "Calibri", "Calibri Light", 16729}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.version));
    TXlsFile xls;
    xls.NewFile(2, c.version);
    EXPECT_EQ(xls.Get_SheetCount(), 2);
    // Font 0 is the workbook's default font.
    EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetFont(0).Name), c.defaultFont);
    bool hasTitleFont = false;
    // Searches the whole font list, so the test does not depend on where the template keeps the
    // title font.
    for (std::int32_t i = 0; i < xls.Get_FontCount(); ++i)
      hasTitleFont =
          hasTitleFont || (*c.titleFont != 0 && rtl::Utf16ToUtf8(xls.GetFont(i).Name) == c.titleFont);
    EXPECT_EQ(hasTitleFont, *c.titleFont != 0);
    // The writer stamps its own build on save; the model keeps the template's.
    const std::vector<std::uint8_t>& bof = xls.Workbook().Globals().Get_BOF()->Data;
    // The build sits in bytes 4 and 5 of the BOF body, low byte first, so six bytes are needed
    // before it is read. Build 7422, for example, is stored as 0xFE 0x1C.
    ASSERT_GE(bof.size(), 6u);
    EXPECT_EQ(bof[4] | bof[5] << 8, c.build);
    // Each template saves and opens again as the workbook it is.
    TXlsFile again;
    // The font must come from the saved file here, because the second object never saw the
    // template's version.
    auto saved = MemoryStream(SaveToBytes(xls, TFileFormats::Xls));
    again.Open(*saved);
    EXPECT_EQ(again.Get_SheetCount(), 2);
    EXPECT_EQ(rtl::Utf16ToUtf8(again.GetFont(0).Name), c.defaultFont);
  }
  // The short forms take the oldest template.
  TXlsFile xls;
  xls.NewFile(1);
  EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetFont(0).Name), "Arial");
  xls.NewFile();
  EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetFont(0).Name), "Arial");
}

TEST(XlsFileLifeCycle, NewFileRefusesSheetCountsOutsideTheRange) {
  // Takes a count of none, a negative count and one that is too large.
  for (const std::int32_t count : {0, -1, 65532}) {
    SCOPED_TRACE(count);
    TXlsFile xls;
    EXPECT_EQ(CoreErrorOf([&] { xls.NewFile(count); }), 5);
    // The call is repeated on the same object, so a refusal must leave it able to give the same
    // refusal again, and still without a workbook.
    EXPECT_NE(MessageOf([&] { xls.NewFile(count); }).find("SheetCount"), std::string::npos);
    EXPECT_EQ(xls.Get_ActiveSheet(), 0);
  }
}

TEST(XlsFileLifeCycle, EmptyAndExhaustedStreamsAreRefused) {
  for (const TFileFormats format : {TFileFormats::Automatic, TFileFormats::Xls, TFileFormats::Xlsx,
                                    TFileFormats::Xlsm, TFileFormats::Pxl}) {
    SCOPED_TRACE(static_cast<int>(format));
    TXlsFile xls;
    rtl::TMemoryStream empty;
    // Codes 82 and 83 keep two cases apart: a stream without bytes, and one that has bytes but
    // none left to read. Neither depends on the format asked for.
    EXPECT_EQ(XlsErrorOf([&] { xls.Open(empty, format, u'\t', 1, 1, {}); }), 82);
    auto atEnd = MemoryStream(Bytes{1, 2, 3});
    // The position is moved behind the last of the three bytes, where reading would start.
    atEnd->SetPosition(3);
    EXPECT_EQ(XlsErrorOf([&] { xls.Open(*atEnd, format, u'\t', 1, 1, {}); }), 83);
  }
}

TEST(XlsFileLifeCycle, UnknownDataLeavesTheObjectClosed) {
  const Bytes garbage(600, 0x41);
  for (const TFileFormats format : {TFileFormats::Automatic, TFileFormats::Xls}) {
    SCOPED_TRACE(static_cast<int>(format));
    TXlsFile xls;
    // The object has a workbook before the failing call, so the checks below show that a failed
    // open drops the earlier workbook instead of keeping it.
    xls.NewFile(2);
    auto in = MemoryStream(garbage);
    EXPECT_EQ(XlsErrorOf([&] { xls.Open(*in, format, u'\t', 1, 1, {}); }), 63);
    EXPECT_EQ(xls.Get_ActiveSheet(), 0);
    EXPECT_EQ(xls.Get_SheetCount(), 0);
    rtl::TMemoryStream out;
    EXPECT_EQ(CoreErrorOf([&] { xls.Save(out, TFileFormats::Xls); }), 2);
  }
  TXlsFile xls;
  auto in = MemoryStream(garbage);
  // A format cast from the bare number 9 ends in the same error 63 as data that is not recognised.
  EXPECT_EQ(XlsErrorOf([&] { xls.Open(*in, static_cast<TFileFormats>(9), u'\t', 1, 1, {}); }), 63);
}

// Saves a new workbook and takes the record stream out of its compound file, so that a test can
// put the records back under another stream name.
Bytes NewWorkbookRecords(std::int32_t sheets) {
  TXlsFile xls;
  xls.NewFile(sheets);
  return StreamOf(SaveToBytes(xls, TFileFormats::Xls), u"Workbook");
}

TEST(XlsFileLifeCycle, ABookStreamOpensByItsVersion) {
  const Bytes records = NewWorkbookRecords(2);
  {
    TXlsFile xls;
    // These are records of the current version under the older stream name. They still open with
    // both sheets, so the version in the BOF decides and not the name "Book".
    auto in = MemoryStream(CompoundFileWith(u"Book", records));
    xls.Open(*in);
    EXPECT_EQ(xls.Get_SheetCount(), 2);
    EXPECT_EQ(xls.Get_FileFormatWhenOpened(), TFileFormats::Xls);
  }
  // A BOF of version 0x0500: the records are of Excel 5.0/95 (a sheet "Old" with 2.5 at B1).
  Bytes biff5 = RecordBytes(0x0809, {0x00, 0x05, 0x05, 0x00});
  // The body is a 4-byte offset of the sheet's BOF, two bytes of flags, the name's length 3 and
  // the name in single bytes.
  const Bytes boundSheet = RecordBytes(0x0085, {0, 0, 0, 0, 0, 0, 3, 'O', 'l', 'd'});
  const Bytes eof = RecordBytes(0x000A, {});
  // The sheet's BOF follows the three workbook records. With a 4-byte header on each they take 8 +
  // 14 + 4 = 26 bytes.
  const std::size_t sheetAt = biff5.size() + boundSheet.size() + eof.size();
  Bytes withOffset = boundSheet;
  // Index 4 is the first byte after the record header, where the offset begins. An offset of 26
  // fits in that one byte, and the other three stay 0.
  withOffset[4] = static_cast<std::uint8_t>(sheetAt);
  // The order has to match the offset: the sheet record and the EOF end the workbook part, and the
  // next BOF, of type 0x0010, starts the sheet. In the number record the row is 0 and the column
  // 1, and its last bytes 0x04 0x40 are the high end of the double 2.5.
  for (const Bytes& r : {withOffset, eof, RecordBytes(0x0809, {0x00, 0x05, 0x10, 0x00}),
                         RecordBytes(0x0203, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0x40}), eof})
    biff5.insert(biff5.end(), r.begin(), r.end());
  TXlsFile xls;
  auto in = MemoryStream(CompoundFileWith(u"Book", biff5));
  xls.Open(*in);
  ASSERT_EQ(xls.Get_SheetCount(), 1);
  EXPECT_EQ(xls.GetSheetName(1), u"Old");
  std::int32_t xf = 0;
  // The record's 0-based row 0 and column 1 are row 1 and column 2 here.
  EXPECT_EQ(xls.GetCellValue(1, 1, 2, xf).NumberValue, 2.5);
  EXPECT_EQ(xls.Get_FileFormatWhenOpened(), TFileFormats::Xls);
}

TEST(XlsFileLifeCycle, BareWorksheetStreamsOfTheOldestFormatsOpen) {
  struct Case {
    const char* name;
    Bytes data;
  };
  // Bare BOF records of a worksheet: BIFF2 (0x0009), BIFF3 (0x0209) and BIFF4 (0x0409).
  const Case cases[] = {
      {"BIFF2", {0x09, 0x00, 0x04, 0x00, 0x02, 0x00, 0x10, 0x00, 0, 0, 0, 0}},
      {"BIFF3", {0x09, 0x02, 0x06, 0x00, 0x00, 0x00, 0x10, 0x00, 0, 0, 0, 0}},
      {"BIFF4", {0x09, 0x04, 0x06, 0x00, 0x00, 0x00, 0x10, 0x00, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TXlsFile xls;
    auto in = MemoryStream(c.data);
    xls.Open(*in);
    ASSERT_EQ(xls.Get_SheetCount(), 1);
    // A bare worksheet stream carries no list of sheets and so no name, which leaves the engine to
    // supply "Sheet".
    EXPECT_EQ(xls.GetSheetName(1), u"Sheet");
    EXPECT_EQ(xls.Get_FileFormatWhenOpened(), TFileFormats::Xls);
  }
  // A chart BOF (type 0x0020) is not a BIFF2-4 worksheet: the data is not recognised at all.
  TXlsFile xls;
  auto in = MemoryStream(Bytes{0x09, 0x04, 0x06, 0x00, 0x00, 0x00, 0x20, 0x00, 0, 0, 0, 0});
  // Differs from the BIFF4 case above only in the type at bytes 6 and 7, so it is the type that
  // causes the refusal.
  EXPECT_EQ(XlsErrorOf([&] { xls.Open(*in); }), 63);
}

TEST(XlsFileLifeCycle, AStoredActiveSheetOutsideTheListOpensTheFirstSheet) {
  TXlsFile source;
  source.NewFile(2);
  const Bytes file = SaveToBytes(source, TFileFormats::Xls);
  Bytes records = StreamOf(file, u"Workbook");
  // 0x003D is the WINDOW1 record; its body holds the active tab as a 0-based number at byte 10.
  const std::size_t window1 = FindRecordBody(records, 0x003D);
  ASSERT_NE(window1, std::string::npos);
  // The workbook has tabs 0 and 1, so 7 points past the end of the list.
  records[window1 + 10] = 7;  // the active tab
  TXlsFile xls;
  auto in = MemoryStream(CompoundFileWith(u"Workbook", records));
  xls.Open(*in);
  // Sheet 1 of the workbook object is tab 0 in the file, which is why the saved record below must
  // hold 0.
  EXPECT_EQ(xls.Get_ActiveSheet(), 1);
  // Saved again, the window names a sheet that exists.
  const Bytes again = StreamOf(SaveToBytes(xls, TFileFormats::Xls), u"Workbook");
  const std::size_t saved = FindRecordBody(again, 0x003D);
  ASSERT_NE(saved, std::string::npos);
  EXPECT_EQ(again[saved + 10], 0);
}

TEST(XlsFileLifeCycle, OpeningByNameSetsTheActiveFileName) {
  TScratch dir;
  TXlsFile source;
  source.NewFile(1);
  source.Save(U16(dir / "book.xls"));
  // Saving by name sets the active file name as well, not just opening.
  EXPECT_EQ(source.Get_ActiveFileName(), U16(dir / "book.xls"));
  TXlsFile xls;
  xls.Open(U16(dir / "book.xls"));
  EXPECT_EQ(xls.Get_ActiveFileName(), U16(dir / "book.xls"));
  EXPECT_EQ(xls.Get_SheetCount(), 1);
  // A failing open leaves no name behind.
  EXPECT_THROW(xls.Open(U16(dir / "missing.xls")), rtl::Exception);
  // The object still had the name of book.xls from the open before, so an empty name shows that
  // the failing call cleared it.
  EXPECT_TRUE(xls.Get_ActiveFileName().empty());
}

TEST(XlsFileLifeCycle, StandardPropertiesReadTheOpenXmlSideFirst) {
  TXlsFile xls;
  // Without a workbook the answer is empty text, not an error.
  EXPECT_TRUE(xls.GetStandardOLEProperty(2).empty());
  xls.NewFile(1);
  // A new workbook carries the template's property sets, dated at its creation.
  const std::u16string created = xls.GetStandardOLEProperty(0x0C);
  EXPECT_FALSE(created.empty());
  // As long as there is no core part, the standard property is answered from the property sets.
  EXPECT_EQ(xls.GetStandardProperty(0x0C), created);
  // Once a core part is present it takes over the properties it covers, even though the property
  // sets still hold values for them.
  xls.FileProps().Core = std::make_unique<TCoreFileProps>();
  xls.FileProps().Core->Title = u"Mine";
  xls.FileProps().Core->Category = u"Kind";
  EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetStandardProperty(2)), "Mine");
  // Adding the offset selects the document summary set, whose numbers overlap with the first set:
  // 2 alone is the title, 2 with the offset is the category.
  EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetStandardProperty(kDocSummaryIdOffset + 2)), "Kind");
  // The core part answers even where it is empty.
  EXPECT_TRUE(xls.GetStandardProperty(0x0C).empty());
  // The extended part is absent: manager comes from the property sets.
  EXPECT_EQ(xls.GetStandardProperty(kDocSummaryIdOffset + 0x0E),
            xls.GetStandardOLEProperty(kDocSummaryIdOffset + 0x0E));
  // Opening again drops what the last file had.
  xls.NewFile(1);
  // The title "Mine" is gone along with the core part, so both calls read the new template's
  // property sets again.
  EXPECT_EQ(xls.GetStandardProperty(2), xls.GetStandardOLEProperty(2));
}

TEST(XlsFileLifeCycle, TheEnginesFormulaAdjusterIsInstalled) {
  // The object is not used further; it is created so that the engine has been installed before the
  // slot is read.
  TXlsFile xls;
  EXPECT_NE(dynamic_cast<TFormulaAdjuster*>(IFormulaAdjuster::Installed()), nullptr);
}

TEST(XlsFileLifeCycle, TheEnginesHyperlinkFactoryIsInstalled) {
  TXlsFile xls;
  ASSERT_NE(dynamic_cast<THLinkFactoryImpl*>(&HLinkFactory()), nullptr);
  // A drawing's link object (after its 8 bytes of cell range) reads back as the link it holds.
  const THyperLink link = THyperLink::Create(THyperLinkType::Url, u"https://example.org/statements",
                                             u"Statements", u"", u"june", u"Open the statements");
  // These eight bytes stand where the cell range would be, and the factory reads the link after
  // them.
  std::vector<std::uint8_t> body(8, 0);
  // A complete hyperlink record is built over one cell, and just its link object is taken from it
  // to follow the eight bytes.
  const std::vector<std::uint8_t> object =
      THLinkRecord::CreateNew(TXlsCellRange::Create(0, 0, 0, 0), link)->GetHLinkStream();
  body.insert(body.end(), object.begin(), object.end());
  THyperLink read;
  HLinkFactory().GetHyperlinkProperties(body, read);
  EXPECT_EQ(read.LinkType, THyperLinkType::Url);
  EXPECT_EQ(rtl::Utf16ToUtf8(read.Text), "https://example.org/statements");
  EXPECT_EQ(rtl::Utf16ToUtf8(read.Description), "Statements");
  EXPECT_EQ(rtl::Utf16ToUtf8(read.TextMark), "june");
  // The factory's hash must agree with the one used for XOR encryption.
  EXPECT_EQ(HLinkFactory().CalcHash(u"structure"), TXorEncryption::CalcHash(u"structure"));
}

TEST(Workspace, AWorkbookOrNameGoesInOnce) {
  TXlsFile a, b;
  TWorkspace workspace;
  workspace.Add(u"a.xls", &a);
  EXPECT_EQ(a.Workspace, &workspace);
  EXPECT_EQ(workspace.Get_Item(u"a.xls"), &a);
  EXPECT_EQ(workspace.Get_Item(u"b.xls"), nullptr);
  // A name already taken and a workbook already inside under another name give the same code 144.
  EXPECT_EQ(CoreErrorOf([&] { workspace.Add(u"a.xls", &b); }), 144);
  EXPECT_EQ(CoreErrorOf([&] { workspace.Add(u"other.xls", &a); }), 144);
  EXPECT_NE(MessageOf([&] { workspace.Add(u"other.xls", &a); }).find("other.xls"), std::string::npos);
  // The refused call must not leave b pointing at a workspace it did not join.
  EXPECT_EQ(b.Workspace, nullptr);
}

// Records what a workspace recalculation asks of it.
class TRecalcWorkbook : public tabulon::testing::TFakeExcelFile {
 public:
  void CleanFlags() override { log += "clean "; }
  void SetRecalculating(bool value) override { log += value ? "on " : "off "; }
  // Writes its words to the log before it throws, so the log shows that a failing workbook was
  // reached. Each word ends in a blank, which the expected texts have to repeat.
  void InternalRecalc(bool forced, TUnsupportedFormulaList* list) override {
    log += forced ? "forced " : "pending ";
    log += list != nullptr ? "listed " : "";
    if (fail) throw ETabulonException(u"broken");
  }
  std::string log;
  bool fail = false;
};

TEST(Workspace, RecalculationPreparesEveryWorkbookAndAlwaysEndsIt) {
  TRecalcWorkbook a, b;
  TWorkspace workspace;
  workspace.Add(u"a", &a);
  workspace.Add(u"b", &b);
  workspace.Recalc(false);
  EXPECT_EQ(a.log, "clean on pending off ");
  EXPECT_EQ(b.log, "clean on pending off ");
  a.log.clear();
  b.log.clear();
  // Verification forces the calculation and passes a list to collect into, hence "forced listed"
  // in the log.
  EXPECT_NE(workspace.RecalcAndVerify(), nullptr);
  EXPECT_EQ(a.log, "clean on forced listed off ");
  a.log.clear();
  b.log.clear();
  // The workbook added first fails, so the second is never calculated. Its log "clean on off"
  // shows that every workbook is prepared before the first calculation, and that recalculating is
  // switched off again even when an exception passes through.
  a.fail = true;
  EXPECT_THROW(workspace.Recalc(true), ETabulonException);
  EXPECT_EQ(a.log, "clean on forced off ");
  EXPECT_EQ(b.log, "clean on off ");
}

TEST(Workspace, ALinkedFileComesFromTheHandlerOnce) {
  TWorkspace workspace;
  int asked = 0;
  workspace.LoadLinkedFile = [&](TWorkspace&, TLoadLinkedFileEventArgs& e) {
    ++asked;
    // The handler hands the new workbook over through e.Workbook; for any other name it leaves
    // that empty, and the caller gets a null pointer.
    if (e.FileName == u"there.xls") e.Workbook = std::make_unique<TRecalcWorkbook>();
  };
  EXPECT_EQ(workspace.GetLinkedFile(u"absent.xls"), nullptr);
  TExcelFile* there = workspace.GetLinkedFile(u"there.xls");
  ASSERT_NE(there, nullptr);
  EXPECT_EQ(there->Workspace, &workspace);
  // It joins a recalculation that is running: prepared at once.
  EXPECT_EQ(static_cast<TRecalcWorkbook*>(there)->log, "clean on ");
  EXPECT_EQ(workspace.GetLinkedFile(u"there.xls"), there);
  // One question for the absent file and one for there.xls. The second request for there.xls is
  // answered from the workspace, with the same pointer.
  EXPECT_EQ(asked, 2);
}

// No object file fills a slot on its own: the one install call does, whoever calls it first.
TEST(XlsFileLifeCycle, TheInstallCallFillsEveryProcessWideSlot) {
  // Earlier tests in the same process may already have caused the installation, so the call has to
  // work when repeated. Each slot is then checked for the engine's own implementation or, for the
  // reader, for being filled.
  InstallTabulon();
  EXPECT_NE(IR1C1ReferenceReader::Reader(), nullptr);
  EXPECT_NE(dynamic_cast<TSystemEncryptionFactory*>(&EncryptionFactory()), nullptr);
  EXPECT_NE(dynamic_cast<THLinkFactoryImpl*>(&HLinkFactory()), nullptr);
}

}  // namespace
}  // namespace apitest
