// Saving by format: the format and template flag a file name picks, the file left behind by
// failing saves, encryption of binary saves and the repeatable image.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "engine/core/uri_base64_guid.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/sheet_window.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/package/zip.h"
#include "engine/storage/protection.h"
#include "engine/storage/protection_records.h"
#include "platform/rtl/format_settings.h"
#include "tests/engine/api/api_test_support.h"

namespace apitest {
namespace {

using namespace tabulon;

// The size test keeps the indexing in range for short or empty files. D0 CF 11 begins the
// signature of the compound file that holds a binary workbook.
bool IsCompoundFile(const Bytes& b) { return b.size() > 8 && b[0] == 0xD0 && b[1] == 0xCF && b[2] == 0x11; }
// PK followed by 3 and 4 is the header of a zip's first entry, the container of an Open XML
// workbook.
bool IsZip(const Bytes& b) { return b.size() > 4 && b[0] == 'P' && b[1] == 'K' && b[2] == 3 && b[3] == 4; }

// The text of one part of a package.
std::string PartOf(const Bytes& package, const std::u16string& name) {
  auto in = MemoryStream(package);
  TZippyReader zip;
  zip.Open(*in, false);
  std::unique_ptr<rtl::TStream> part = zip.GetFile(name);
  // The string gets its full length first because Read writes straight into its buffer, and the
  // part is rewound so that the text starts at its first byte.
  std::string text(static_cast<std::size_t>(part->Size()), '\0');
  part->SetPosition(0);
  part->Read(text.data(), static_cast<std::int32_t>(text.size()));
  return text;
}

TEST(XlsFileSave, TheFileNamePicksTheFormatAndTemplateFlag) {
  struct Case {
    const char* name;
    TFileFormats defaultFormat;
    bool compound;
    bool templatePackage;
  };
  // Extensions match in any case, and a known one beats the default format: the last row asks for
  // Xls by default and still gets a package. The template column is checked for packages only, so
  // it stays false for book.XLT.
  const Case cases[] = {
      {"book.xls", TFileFormats::Automatic, true, false},
      {"book.XLT", TFileFormats::Automatic, true, false},
      // Not a known extension: the default save format, else the format opened (a new workbook: Xls).
      {"book.dat", TFileFormats::Automatic, true, false},
      {"book.dat", TFileFormats::Xlsx, false, false},
      {"book", TFileFormats::Automatic, true, false},
      {"book.xlsx", TFileFormats::Automatic, false, false},
      {"book.XltX", TFileFormats::Automatic, false, true},
      {"book.xlsx", TFileFormats::Xls, false, false},
  };
  TScratch dir;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TXlsFile xls;
    xls.NewFile(1);
    xls.DefaultFileFormat = c.defaultFormat;
    // Names such as book.dat occur twice in the table, and a save onto an existing file is refused
    // by default, so a running number keeps the paths apart.
    const fs::path path = dir / (std::to_string(++n) + c.name);
    xls.Save(U16(path));
    // Saving under a template name marks the file, not the workbook in memory.
    EXPECT_FALSE(xls.Get_IsXltTemplate());
    const Bytes saved = ReadFile(path);
    EXPECT_EQ(IsCompoundFile(saved), c.compound);
    EXPECT_EQ(IsZip(saved), !c.compound);
    if (!c.compound) {
      // A template package differs in the content type of its workbook part, so the content types
      // list tells the two kinds apart.
      const bool isTemplate =
          PartOf(saved, u"[Content_Types].xml").find("template.main+xml") != std::string::npos;
      EXPECT_EQ(isTemplate, c.templatePackage);
    }
  }
}

TEST(XlsFileSave, EachSaveOpensAgainByContent) {
  struct Case {
    TFileFormats format;
    TFileFormats opened;
  };
  for (const Case c :
       {Case{TFileFormats::Xls, TFileFormats::Xls}, Case{TFileFormats::Xlsx, TFileFormats::Xlsx}}) {
    SCOPED_TRACE(static_cast<int>(c.format));
    TXlsFile xls;
    xls.NewFile(2);
    xls.SetCellValue(2, 3, 2.5, -1);
    const Bytes saved = SaveToBytes(xls, c.format);
    TXlsFile reader;
    auto in = MemoryStream(saved);
    // A stream has no file name, so the format has to be recognised from the bytes.
    reader.Open(*in);
    EXPECT_EQ(reader.Get_FileFormatWhenOpened(), c.opened);
    EXPECT_EQ(reader.Get_SheetCount(), 2);
    EXPECT_EQ(reader.Get_ActiveSheet(), 1);
    std::int32_t XF = -1;
    EXPECT_EQ(reader.GetCellValue(1, 2, 3, XF).NumberValue, 2.5);
  }
}

// Both ways to ask for macros are refused with error 201: by the extension of a path and by the
// format given with a stream.
TEST(XlsFileSave, AStrictWorkbookRefusesMacrosAndWritesNothing) {
  TScratch dir;
  TXlsFile xls;
  xls.NewFile(1);
  xls.StrictOpenXml = true;
  EXPECT_EQ(CoreErrorOf([&] { xls.Save(U16(dir / "book.xltm")); }), 201);
  EXPECT_TRUE(dir.Files().empty());
  // The refused name was a template's, and the failed save must not leave that flag set.
  EXPECT_FALSE(xls.Get_IsXltTemplate());
  rtl::TMemoryStream out;
  EXPECT_EQ(CoreErrorOf([&] { xls.Save(out, TFileFormats::Xlsm); }), 201);
}

TEST(XlsFileSave, AWorkbookOpenedFromAStrictPackageStaysStrictAndRefusesMacros) {
  TXlsFile maker;
  maker.NewFile(1);
  maker.StrictOpenXml = true;
  const Bytes strict = SaveToBytes(maker, TFileFormats::Xlsx);
  // Both packages come from the same content and differ only in this flag, so what the reader
  // reports later can only come from the package.
  maker.StrictOpenXml = false;
  const Bytes transitional = SaveToBytes(maker, TFileFormats::Xlsx);

  TScratch dir;
  TXlsFile xls;
  auto in = MemoryStream(strict);
  xls.Open(*in);
  // The flag was never set on this object; opening took it from the package.
  EXPECT_TRUE(xls.StrictOpenXml);
  for (const char* name : {"book.xlsm", "book.xltm"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CoreErrorOf([&] { xls.Save(U16(dir / name)); }), 201);
  }
  EXPECT_TRUE(dir.Files().empty());
  EXPECT_NE(PartOf(SaveToBytes(xls, TFileFormats::Xlsx), u"xl/workbook.xml").find("conformance=\"strict\""),
            std::string::npos);

  // A transitional package clears what the last strict one set.
  in = MemoryStream(transitional);
  // The same object is reused, so a flag kept from the strict package would show here.
  xls.Open(*in);
  EXPECT_FALSE(xls.StrictOpenXml);
  xls.Save(U16(dir / "book.xlsm"));
  // The two refused saves left nothing, so the folder holds just the one that was allowed.
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"book.xlsm"});
}

TEST(XlsFileSave, WithoutOverwritePermissionAnExistingFileStaysAsItWas) {
  TScratch dir;
  const fs::path path = dir / "book.xls";
  TXlsFile first;
  first.NewFile(1);
  first.Save(U16(path));
  const Bytes before = ReadFile(path);
  TXlsFile second;
  // Three sheets against one make the two files differ, so the last comparison can tell whether
  // the overwrite took place.
  second.NewFile(3);
  EXPECT_THROW(second.Save(U16(path)), rtl::EFCreateError);
  EXPECT_EQ(ReadFile(path), before);
  // A failed save must not give the workbook the name of a file it did not write.
  EXPECT_TRUE(second.Get_ActiveFileName().empty());
  second.AllowOverwritingFiles = true;
  second.Save(U16(path));
  EXPECT_NE(ReadFile(path), before);
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"book.xls"});
}

TEST(XlsFileSave, AFailingOverwritingSaveKeepsTheOldFile) {
  TScratch dir;
  const fs::path path = dir / "book.xlsm";
  // The argument allows overwriting, so the second save is refused for being strict with macros
  // and not because the file exists.
  TXlsFile xls(true);
  xls.NewFile(1);
  xls.Save(U16(path));
  const Bytes before = ReadFile(path);
  xls.StrictOpenXml = true;
  EXPECT_EQ(CoreErrorOf([&] { xls.Save(U16(path)); }), 201);
  EXPECT_EQ(ReadFile(path), before);
  // No half-written file is left beside it either.
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"book.xlsm"});
}

TEST(XlsFileSave, ASaveFailingHalfWrittenLeavesWhatWasThere) {
  // A cell past the binary format's last row fails the save once the records are being written.
  struct Case {
    const char* name;
    bool overwrite;
    bool existing;
  };
  // The three cases cover replacing a file, creating one while overwriting is allowed, and
  // creating one that must not exist yet. A failure leaves the old bytes in the first and an empty
  // folder in the other two.
  for (const Case c : {Case{"overwriting an existing file", true, true},
                       Case{"overwriting allowed, no file yet", true, false},
                       Case{"creating a new file exclusively", false, false}}) {
    SCOPED_TRACE(c.name);
    TScratch dir;
    const fs::path path = dir / "book.xls";
    Bytes before;
    if (c.existing) {
      TXlsFile first;
      first.NewFile(1);
      first.Save(U16(path));
      before = ReadFile(path);
    }
    TXlsFile xls;
    xls.NewFile(1);
    xls.SetCellValue(1, 1, u"first rows", -1);
    // The binary format ends at row 65536, while the workbook in memory accepts row 70000, so the
    // trouble appears only during the save. The valid cell in row 1 comes before it.
    xls.SetCellValue(70000, 1, 1.0, -1);
    xls.AllowOverwritingFiles = c.overwrite;
    // An empty message would mean that the save had not failed.
    EXPECT_NE(MessageOf([&] { xls.Save(U16(path)); }), "");
    if (c.existing) {
      EXPECT_EQ(ReadFile(path), before);
      EXPECT_EQ(dir.Files(), std::vector<std::string>{"book.xls"});
    } else {
      EXPECT_TRUE(dir.Files().empty());
    }
    EXPECT_TRUE(xls.Get_ActiveFileName().empty());
  }
}

TEST(XlsFileSave, APocketExcelSaveWithAnOpenPasswordIsRefusedUnwritten) {
  // The format has no encryption at all.
  for (const auto& [name, format] : {std::pair{"book.pxl", TFileFormats::Pxl}}) {
    SCOPED_TRACE(name);
    TScratch dir;
    TXlsFile xls;
    xls.NewFile(1);
    xls.Protection().OpenPassword = u"secret";
    EXPECT_NE(MessageOf([&] { xls.Save(U16(dir / name)); }).find("not supported"), std::string::npos);
    EXPECT_TRUE(dir.Files().empty());
    rtl::TMemoryStream out;
    // The stream overload has no file to remove afterwards, so the refusal must come before the
    // first byte, which the size of 0 shows.
    EXPECT_THROW(xls.Save(out, format), ETabulonException);
    EXPECT_EQ(out.Size(), 0);
  }
}

// Sets the records directly in the workbook globals. The password record must exist before
// SetPassword can be called on it, and the protection object owns both.
void ProtectWorkbookStructure(TXlsFile& xls) {
  TWorkbookProtection& p = xls.Workbook().Globals().Get_WorkbookProtection();
  p.Protect = std::make_unique<TProtectRecord>(true);
  p.Password = std::make_unique<TPasswordRecord>();
  p.Password->SetPassword(u"structure");
}

TEST(XlsFileSave, BinarySavesEncryptByPasswordAndType) {
  struct Case {
    const char* name;
    const char16_t* openPassword;
    bool workbookPassword;
    TEncryptionType type;
    int filePassType;
    // The password a reader needs; null when it opens without one.
    const char16_t* readPassword;
  };
  // A type of -1 stands for a file without encryption, 1 for RC4 and 0 for XOR. The last row has
  // both passwords, and the open password is the one a reader must give.
  const Case cases[] = {
      {"plain", u"", false, TEncryptionType::Standard, -1, nullptr},
      // A workbook password alone encrypts with the default password: no password to open.
      {"workbook password, RC4", u"", true, TEncryptionType::Standard, 1, nullptr},
      {"workbook password, XOR", u"", true, TEncryptionType::Xor, 0, nullptr},
      {"open password, RC4", u"secret", false, TEncryptionType::Standard, 1, u"secret"},
      {"open password, XOR", u"secret", true, TEncryptionType::Xor, 0, u"secret"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TXlsFile xls;
    xls.NewFile(2);
    if (c.workbookPassword) ProtectWorkbookStructure(xls);
    xls.Protection().OpenPassword = c.openPassword;
    xls.Protection().EncryptionType = c.type;
    const Bytes saved = SaveToBytes(xls, TFileFormats::Xls);
    EXPECT_EQ(FilePassType(saved), c.filePassType);

    TXlsFile reader;
    auto in = MemoryStream(saved);
    if (c.readPassword != nullptr) {
      // Opening without the password fails with error 52. That attempt may have moved the stream,
      // so it is set back to the start before the second one.
      EXPECT_EQ(XlsErrorOf([&] { reader.Open(*in); }), 52);
      reader.Protection().OpenPassword = c.readPassword;
      in->SetPosition(0);
    }
    reader.Open(*in);
    EXPECT_EQ(reader.Get_SheetCount(), 2);
  }
  TXlsFile xls;
  xls.NewFile(1);
  xls.Protection().OpenPassword = u"secret";
  // The value is neither of the two types used above. It gives error 54 because the open password
  // asks for encryption.
  xls.Protection().EncryptionType = static_cast<TEncryptionType>(2);
  rtl::TMemoryStream out;
  EXPECT_EQ(XlsErrorOf([&] { xls.Save(out, TFileFormats::Xls); }), 54);
}

TEST(XlsFileSave, ExportWritesTheActiveSheetAsDelimitedText) {
  TXlsFile closed;
  TStringWriter none;
  // Nothing is open here, so Export fails with error 2 before any text is written.
  EXPECT_EQ(CoreErrorOf([&] { closed.Export(none, TXlsCellRange::Null(), u',', false); }), 2);

  // The invariant culture fixes the decimal point. With a decimal comma, 1.5 would come out
  // differently and clash with the delimiter.
  rtl::FormatSettingsScope culture{rtl::TFormatSettings::Invariant()};
  TXlsFile xls;
  xls.NewFile(2);
  xls.SetCellValue(1, 1, u"not this sheet", -1);
  xls.Set_ActiveSheet(2);
  xls.SetCellValue(1, 1, u"name", -1);
  xls.SetCellValue(1, 2, 1.5, -1);
  xls.SetCellValue(1, 3, u"a,b", -1);
  xls.SetCellValue(2, 1, u"hidden", -1);
  xls.SetCellValue(3, 2, 3.0, -1);
  // Sheets and rows count from 0 at this level, so this hides row 2 of sheet 2, the active one.
  xls.Workbook().Sheets().Get_Item(1)->SetRowHidden(1, true);
  struct Case {
    TXlsCellRange range;
    bool exportHidden;
    const char16_t* text;
  };
  // A null range exports the used cells. Row 2 is hidden and left out, and row 3 has a value only
  // in column 2, giving ",3,". The second case starts at column 2 and includes hidden rows: the
  // text of row 2 is in column 1, outside the range, so only its delimiter remains. "a,b" is
  // quoted because it contains the delimiter.
  const Case cases[] = {
      {TXlsCellRange::Null(), false, u"name,1.5,\"a,b\"\n,3,\n"},
      {TXlsCellRange::Create(1, 2, 3, 3), true, u"1.5,\"a,b\"\n,\n3,\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.text));
    TStringWriter out;
    xls.Export(out, c.range, u',', c.exportHidden);
    EXPECT_EQ(rtl::Utf16ToUtf8(out.ToString()), rtl::Utf16ToUtf8(c.text));
  }
}

TEST(XlsFileSave, HiddenSheetsAreSavedUnselectedAndTheActiveOneSelected) {
  TXlsFile xls;
  xls.NewFile(3);
  TWorkbook& book = xls.Workbook();
  book.Globals().SetSheetVisible(1, TXlsSheetVisible::Hidden);
  // The selection is set wrong on purpose: the active sheet is unselected and the hidden one
  // selected. The save must correct both and leave the visible third sheet selected.
  for (std::int32_t i = 0; i < 3; ++i) book.Sheets().Get_Item(i)->Window->Set_Selected(i != 0);
  const Bytes saved = SaveToBytes(xls, TFileFormats::Xls);
  TXlsFile reader;
  auto in = MemoryStream(saved);
  reader.Open(*in);
  TSheetList& sheets = reader.Workbook().Sheets();
  EXPECT_TRUE(sheets.Get_Item(0)->Window->Get_Selected());
  EXPECT_FALSE(sheets.Get_Item(1)->Window->Get_Selected());
  EXPECT_TRUE(sheets.Get_Item(2)->Window->Get_Selected());
}

TEST(XlsFileSave, TheRepeatableImageIsTheSameForTheSameContent) {
  TXlsFile xls;
  xls.NewFile(2);
  rtl::TMemoryStream a, b;
  // Saving twice from one workbook shows that the first save changes nothing that goes into the
  // image.
  xls.SaveForHashing(a, 0);
  xls.SaveForHashing(b, 0);
  EXPECT_EQ(std::vector<std::uint8_t>(a.Bytes().begin(), a.Bytes().end()),
            std::vector<std::uint8_t>(b.Bytes().begin(), b.Bytes().end()));
  // Another workbook made later with the same content, its property sets dated differently.
  TXlsFile other;
  other.NewFile(2);
  rtl::TMemoryStream c;
  other.SaveForHashing(c, 0);
  EXPECT_EQ(std::vector<std::uint8_t>(c.Bytes().begin(), c.Bytes().end()),
            std::vector<std::uint8_t>(a.Bytes().begin(), a.Bytes().end()));
  const std::string text(a.Bytes().begin(), a.Bytes().end());
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(text.rfind("Tabulon Repeatable File Format 1.0", 0), 0u);
  // The marker is 13 characters long, so the workbook records begin at workbook + 13.
  const std::size_t workbook = text.find("*TBNWORKBOOK*");
  ASSERT_NE(workbook, std::string::npos);
  // The property sets, whose times change with every save, are left out.
  EXPECT_EQ(text.find("SummaryInformation"), std::string::npos);
  // The records follow, starting with the globals' BOF.
  EXPECT_EQ(static_cast<std::uint8_t>(text[workbook + 13]), 0x09);
  // Record numbers are stored low byte first, so the bytes 09 08 are the BOF record, 0x0809.
  EXPECT_EQ(static_cast<std::uint8_t>(text[workbook + 14]), 0x08);
}

}  // namespace
}  // namespace apitest
