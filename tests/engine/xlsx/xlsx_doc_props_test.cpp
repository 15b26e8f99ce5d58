// Document-property parts both ways: the parts of a new workbook, DocSecurity, visible sheets, the
// keep flags, strict files, and custom properties read back with the ids they need to save again.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/core/tbn_consts.h"
#include "engine/storage/file_props.h"
#include "engine/xlsx/xlsx_doc_props.h"
#include "package_test_support.h"
#include "tests/engine/support/fake_excel_file.h"

using namespace tabulon;
using namespace tabulon::test;

namespace {

// The tests write document properties into small in-memory packages and read them back. A fake
// workbook supplies sheet names, visibility and protection flags, while TFileProps carries the
// stored core, extended and custom sets. SaveProps runs the three writers under a fixed clock, so
// times can be compared as exact text. Reopen places the written texts in a new package for the
// three readers. Some tests skip one half and check just the written text, or read a package typed
// in by hand.
struct TSheet {
  std::u16string Name;
  TXlsSheetVisible Visible = TXlsSheetVisible::Visible;
};

// Answers the workbook queries that feed the property parts from public fields, which a test sets
// before it saves.
class TPropsBook final : public tabulon::testing::TFakeExcelFile {
 public:
  std::vector<TSheet> Sheets{{u"Sheet1"}};
  bool Password = false, ReadOnly = false, SharedPassword = false;

  std::int32_t Get_SheetCount() override { return static_cast<std::int32_t>(Sheets.size()); }
  std::u16string GetSheetName(std::int32_t i) override {
    // Sheet numbers start at 1 and the vector at 0. A number outside the list makes at() throw, so
    // a wrong loop bound in a writer fails the test instead of reading past the vector.
    return Sheets.at(static_cast<std::size_t>(i - 1)).Name;
  }
  TXlsSheetVisible GetSheetVisible(std::int32_t i) override {
    return Sheets.at(static_cast<std::size_t>(i - 1)).Visible;
  }
  bool Get_RecommendReadOnly() override { return ReadOnly; }
  bool Get_HasWorkbookPassword() override { return Password; }
  bool Get_HasSharedWorkbookPassword() override { return SharedPassword; }
  // The id is ignored and the answer is empty, so a text such as a title must reach the parts
  // through TFileProps.
  std::u16string GetStandardOLEProperty(std::int32_t) override { return {}; }
};

// 2024-03-05T14:07:09.750Z
std::chrono::system_clock::time_point FixedTime() {
  using namespace std::chrono;
  // The 750 milliseconds separate cutting from rounding: the expected text ends in 14:07:09Z,
  // where rounding would give 14:07:10Z.
  return sys_days{year{2024} / 3 / 5} + hours{14} + minutes{7} + seconds{9} + milliseconds{750};
}

// Writes the core, extended and custom parts into one package. Just the core writer takes the
// clock, since the created and modified times are in its part. Both book and props are passed by
// reference, so a test can change them and save again, as the hidden sheet test does.
TWrittenPackage SaveProps(TPropsBook& book, TFileProps& props, bool strict = false) {
  const TUtcClock clock = [] { return FixedTime(); };
  return TWrittenPackage(
      [&](TOpenXmlWriter& w) {
        WriteCoreFileProperties(w, book, props, clock);
        WriteExtendedFileProperties(w, book, props);
        WriteCustomFileProperties(w, props);
      },
      strict);
}

// The body of a part without the declaration.
std::string Body(const std::string& part) { return part.substr(part.find("?>") + 2); }

// A package holding the written property parts and a workbook, opened for reading.
TReadPackage Reopen(TWrittenPackage& written) {
  // The package is made from the written texts alone. Content types and relationships are stated
  // again here, so a test that uses this helper says nothing about the relationships that were
  // saved. Part names need a leading slash here, while Text takes them without one. The core
  // relationship is spelled out because it belongs to the package namespace, not to the Office one
  // that TransitionalRel serves for the other two.
  TReadPackage p(
      {MinimalWorkbook(),
       {u"/docProps/core.xml", u"application/vnd.openxmlformats-package.core-properties+xml",
        written.Text(u"docProps/core.xml")},
       {u"/docProps/app.xml", u"application/vnd.openxmlformats-officedocument.extended-properties+xml",
        written.Text(u"docProps/app.xml")},
       {u"/docProps/custom.xml", u"application/vnd.openxmlformats-officedocument.custom-properties+xml",
        written.Text(u"docProps/custom.xml")}},
      {WorkbookRel(),
       {u"", u"docProps/core.xml",
        u"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties", u"rId2"},
       {u"", u"docProps/app.xml", TransitionalRel(u"extended-properties"), u"rId3"},
       {u"", u"docProps/custom.xml", TransitionalRel(u"custom-properties"), u"rId4"}});
  return p;
}

}  // namespace

TEST(XlsxDocProps, NewWorkbookWritesTwoEqualTimesAndTheApplicationPart) {
  TPropsBook book;
  book.Sheets = {{u"One"}, {u"Two"}};
  TFileProps props;
  TWrittenPackage p = SaveProps(book, props);
  // No core set is stored, so both times come from the clock and no text elements appear.
  // Comparing the whole body also fixes the order of the namespaces and elements.
  EXPECT_EQ(Body(p.Text(u"docProps/core.xml")),
            "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/"
            "core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
            "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
            "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2024-03-05T14:07:09Z</dcterms:created>"
            "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2024-03-05T14:07:09Z</dcterms:modified>"
            "</cp:coreProperties>");
  // The two visible sheets show up three times: as the count beside Worksheets, as the size of the
  // titles vector, and as its two names.
  EXPECT_EQ(
      Body(p.Text(u"docProps/app.xml")),
      "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
      "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
      "<Application>Tabulon</Application><DocSecurity>0</DocSecurity>"
      "<HeadingPairs><vt:vector size=\"2\" baseType=\"variant\"><vt:variant><vt:lpstr>Worksheets</vt:lpstr>"
      "</vt:variant><vt:variant><vt:i4>2</vt:i4></vt:variant></vt:vector></HeadingPairs>"
      "<TitlesOfParts><vt:vector size=\"2\" baseType=\"lpstr\"><vt:lpstr>One</vt:lpstr>"
      "<vt:lpstr>Two</vt:lpstr></vt:vector></TitlesOfParts><AppVersion>06.0017</AppVersion></Properties>");
  // Without custom properties there is neither a part nor a relationship. A relationship left
  // behind would point at a part that is not in the package.
  EXPECT_FALSE(p.Has(u"docProps/custom.xml"));
  const std::string rels = p.Text(u"_rels/.rels");
  EXPECT_NE(rels.find("Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/"
                      "metadata/core-properties\" Target=\"docProps/core.xml\""),
            std::string::npos)
      << rels;
  EXPECT_NE(rels.find("Id=\"rId3\""), std::string::npos);
  EXPECT_EQ(rels.find("rId4"), std::string::npos);
}

TEST(XlsxDocProps, DocSecuritySumsTheProtectionFacts) {
  struct TCase {
    bool Password, ReadOnly, Shared;
    const char* Expected;
  };
  // The value is a sum of flags: 1 for a workbook password, 2 for recommended read-only and 8 for
  // a shared workbook password. The first case gives 1 + 2 = 3 and the third 1 + 2 + 8 = 11.
  for (const TCase& c : {TCase{true, true, false, "<DocSecurity>3</DocSecurity>"},
                         TCase{false, false, true, "<DocSecurity>8</DocSecurity>"},
                         TCase{true, true, true, "<DocSecurity>11</DocSecurity>"},
                         TCase{false, true, false, "<DocSecurity>2</DocSecurity>"}}) {
    TPropsBook book;
    book.Password = c.Password;
    book.ReadOnly = c.ReadOnly;
    book.SharedPassword = c.Shared;
    TFileProps props;
    EXPECT_NE(SaveProps(book, props).Text(u"docProps/app.xml").find(c.Expected), std::string::npos)
        << c.Expected;
  }
}

TEST(XlsxDocProps, HiddenSheetsAreNeitherCountedNorListed) {
  TPropsBook book;
  // Hidden and very hidden are separate states, and both must drop out of the count and the
  // titles.
  book.Sheets = {{u"H", TXlsSheetVisible::Hidden}, {u"V", TXlsSheetVisible::VeryHidden}};
  TFileProps props;
  std::string app = SaveProps(book, props).Text(u"docProps/app.xml");
  EXPECT_NE(app.find("<vt:i4>0</vt:i4>"), std::string::npos) << app;
  // With no visible sheet the titles vector is still written, with size 0 and no children, so it
  // agrees with the count of 0.
  EXPECT_NE(app.find("<TitlesOfParts><vt:vector size=\"0\" baseType=\"lpstr\" /></TitlesOfParts>"),
            std::string::npos)
      << app;

  // The visible sheet is number 3 in the book but the first title. The count must be 1, and its
  // name must not be taken from position 1.
  book.Sheets.push_back({u"Shown"});
  app = SaveProps(book, props).Text(u"docProps/app.xml");
  EXPECT_NE(app.find("<vt:i4>1</vt:i4>"), std::string::npos) << app;
  EXPECT_NE(app.find("size=\"1\" baseType=\"lpstr\"><vt:lpstr>Shown</vt:lpstr></vt:vector>"),
            std::string::npos)
      << app;
}

TEST(XlsxDocProps, StoredTextsAreWrittenOnlyWithTheirKeepFlags) {
  struct TCase {
    bool Keep;
    std::u16string Creator, LastModifiedBy;
    std::vector<std::string> Present, Absent;
  };
  // With the flags on, the stored times, last author and application name are written. With them
  // off, the clock gives both times, the creator Ann stands in for Bob, and the application is
  // Tabulon. With the flags off and no creator, neither element is written, and Bob must not slip
  // through.
  const std::vector<TCase> cases = {
      {true,
       u"Ann",
       u"Bob",
       {">2001-01-01T00:00:00Z</dcterms:created>", ">2002-02-02T00:00:00Z</dcterms:modified>",
        "<cp:lastModifiedBy>Bob</cp:lastModifiedBy>", "<Application>OtherApp</Application>"},
       {"2024-03-05"}},
      {false,
       u"Ann",
       u"Bob",
       {">2024-03-05T14:07:09Z</dcterms:created>", ">2024-03-05T14:07:09Z</dcterms:modified>",
        "<cp:lastModifiedBy>Ann</cp:lastModifiedBy>", "<Application>Tabulon</Application>"},
       {"2001-01-01", "Bob", "OtherApp"}},
      {false, u"", u"Bob", {}, {"lastModifiedBy", "creator"}},
  };
  for (const TCase& c : cases) {
    TPropsBook book;
    TFileProps props;
    // The core set is a null pointer in a new TFileProps, so it has to be made before its fields
    // are set.
    props.Core = std::make_unique<TCoreFileProps>();
    props.Core->Creator = c.Creator;
    props.Core->LastModifiedBy = c.LastModifiedBy;
    props.Core->Created = u"2001-01-01T00:00:00Z";
    props.Core->Modified = u"2002-02-02T00:00:00Z";
    props.Core->AppName = u"OtherApp";
    // One value goes to the four flags, so a case switches them together. The creator has no flag
    // among them.
    props.Core->LastModifiedBySet = props.Core->CreatedSet = props.Core->ModifiedSet =
        props.Core->AppNameSet = c.Keep;
    TWrittenPackage p = SaveProps(book, props);
    // The application name is in the extended part and the other texts are in the core part.
    // Joining the two lets one list of present and absent texts cover both.
    const std::string both = p.Text(u"docProps/core.xml") + p.Text(u"docProps/app.xml");
    for (const std::string& s : c.Present) EXPECT_NE(both.find(s), std::string::npos) << s << "\n" << both;
    for (const std::string& s : c.Absent) EXPECT_EQ(both.find(s), std::string::npos) << s << "\n" << both;
  }
}

TEST(XlsxDocProps, StrictFilesKeepTheTransitionalCorePart) {
  TPropsBook book;
  TFileProps props;
  props.Custom = std::make_unique<TCustomFileProps>();
  // One property is enough to have the custom part written, so that its strict names can be
  // checked.
  props.Custom->Add(u"n", u"", 2, u"", TDocumentCustomPropertyType::Text, u"v");
  TWrittenPackage p = SaveProps(book, props, true);
  const std::string rels = p.Text(u"_rels/.rels");
  // Core properties belong to the package conventions, so strict mode leaves their relationship
  // type as it is. The extended and custom types move to the purl.oclc.org names, which also
  // change from extended-properties to extendedProperties and from custom-properties to
  // customProperties.
  EXPECT_NE(
      rels.find("http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties"),
      std::string::npos);
  EXPECT_NE(rels.find("http://purl.oclc.org/ooxml/officeDocument/relationships/extendedProperties"),
            std::string::npos)
      << rels;
  EXPECT_NE(rels.find("http://purl.oclc.org/ooxml/officeDocument/relationships/customProperties"),
            std::string::npos);
  EXPECT_NE(p.Text(u"docProps/app.xml")
                .find("xmlns=\"http://purl.oclc.org/ooxml/officeDocument/extendedProperties\""),
            std::string::npos);
  EXPECT_NE(p.Text(u"docProps/custom.xml")
                .find("xmlns=\"http://purl.oclc.org/ooxml/officeDocument/customProperties\""),
            std::string::npos);
}

TEST(XlsxDocProps, AppVersionAndTimeTexts) {
  // The major number becomes two digits and the minor four, and a third number is dropped: 6.17.3
  // gives 06.0017. Shorter numbers are padded with zeros on the left, while longer ones keep their
  // leading digits, so 123.45678 gives 12.4567. A version without a dot gives 00.0000.
  const std::vector<std::pair<std::u16string, std::u16string>> versions = {
      {u"6.17.3", u"06.0017"}, {u"6", u"00.0000"}, {u"123.45678", u"12.4567"}, {u"1.2", u"01.0002"}};
  for (const auto& [in, out] : versions) EXPECT_EQ(GetAppVersion(in), out) << rtl::Utf16ToUtf8(in);
  EXPECT_EQ(FormatW3CDTF(FixedTime()), u"2024-03-05T14:07:09Z");
}

TEST(XlsxDocProps, PropertiesReadBackAsTheirTexts) {
  TPropsBook book;
  TFileProps props;
  props.Core = std::make_unique<TCoreFileProps>();
  // No last author is set and its flag stays off, so the writer puts the creator there. That is
  // why C stands twice in the expected list below.
  props.Core->Title = u"T";
  props.Core->Subject = u"S";
  props.Core->Creator = u"C";
  props.Core->Keywords = u"K";
  props.Core->Description = u"D";
  props.Core->Category = u"Cat";
  props.Core->ContentStatus = u"Draft";
  props.Core->Version = u"1.0";
  props.Extended = std::make_unique<TExtendedFileProps>();
  props.Extended->Manager = u"M";
  props.Extended->Company = u"Co";
  props.Extended->Template = u"Tp";
  TWrittenPackage written = SaveProps(book, props);
  TReadPackage p = Reopen(written);

  TFileProps read;
  read.Core = std::make_unique<TCoreFileProps>();
  read.Core->Title = u"stale";  // a load never mixes two files
  ReadCoreFileProperties(p.Reader(), read);
  ReadExtendedFileProperties(p.Reader(), read);
  ReadCustomFileProperties(p.Reader(), read);
  const TCoreFileProps& c = *read.Core;
  EXPECT_EQ(std::vector<std::u16string>({c.Title, c.Subject, c.Creator, c.Keywords, c.LastModifiedBy,
                                         c.Description, c.Category, c.ContentStatus, c.Version}),
            std::vector<std::u16string>({u"T", u"S", u"C", u"K", u"C", u"D", u"Cat", u"Draft", u"1.0"}));
  EXPECT_EQ(c.Created, u"2024-03-05T14:07:09Z");
  EXPECT_EQ(c.Modified, u"2024-03-05T14:07:09Z");
  EXPECT_EQ(c.AppName, u"Tabulon");
  // Reading fills the texts but leaves the keep flags off. Saving this set again would therefore
  // write new times and the default application name unless a caller turns the flags on.
  EXPECT_FALSE(c.CreatedSet || c.ModifiedSet || c.AppNameSet || c.LastModifiedBySet);
  EXPECT_EQ(read.Extended->Manager, u"M");
  EXPECT_EQ(read.Extended->Company, u"Co");
  EXPECT_EQ(read.Extended->Template, u"Tp");
  // The custom set exists after a read even when it holds no properties, so a caller can ask
  // HasProps without a null check.
  ASSERT_NE(read.Custom, nullptr);
  EXPECT_FALSE(read.Custom->HasProps());
}

TEST(XlsxDocProps, PackageWithoutPropertyPartsReadsEmptySets) {
  TReadPackage p({MinimalWorkbook()}, {WorkbookRel()});
  // The three sets start as null pointers. The readers must create them even though the package
  // has no such parts, and the assertion below guards the fields that are read after it.
  TFileProps read;
  ReadCoreFileProperties(p.Reader(), read);
  ReadExtendedFileProperties(p.Reader(), read);
  ReadCustomFileProperties(p.Reader(), read);
  ASSERT_TRUE(read.Core && read.Extended && read.Custom);
  EXPECT_TRUE(read.Core->Title.empty() && read.Core->Created.empty() && read.Core->AppName.empty());
  EXPECT_FALSE(read.Custom->HasProps());
}

TEST(XlsxDocProps, CustomPropertiesWithoutIdsTakeFreeIdsAndSaveAgain) {
  // Properties a and c bring the ids 2 and 4, while b and d have none. The free ids are then 3 for
  // b and 5 for d, because 4 belongs to c. A repeated id would make two properties clash in the
  // saved part.
  const std::string custom =
      "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
      "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
      "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"2\" "
      "name=\"a\"><vt:lpwstr>x</vt:lpwstr>"
      "</property>"
      "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" name=\"b\"><vt:r8>1.5</vt:r8></property>"
      "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"4\" "
      "name=\"c\"><vt:bool>true</vt:bool>"
      "</property>"
      "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" name=\"d\"><vt:date>2020-01-01T00:00:00Z"
      "</vt:date></property></Properties>";
  TReadPackage p(
      {MinimalWorkbook(),
       {u"/docProps/custom.xml", u"application/vnd.openxmlformats-officedocument.custom-properties+xml",
        custom}},
      {WorkbookRel(), {u"", u"docProps/custom.xml", TransitionalRel(u"custom-properties"), u"rId4"}});
  TFileProps read;
  ReadCustomFileProperties(p.Reader(), read);
  struct TExpected {
    std::u16string Name;
    std::int32_t Pid;
    TDocumentCustomPropertyType Kind;
    std::u16string Value;
  };
  // Values stay as the texts found in the elements, whatever their kind: the number is 1.5 as text
  // and the boolean is true as text. A date has no kind of its own and reads as Other.
  const std::vector<TExpected> expected = {
      {u"a", 2, TDocumentCustomPropertyType::Text, u"x"},
      {u"b", 3, TDocumentCustomPropertyType::Number, u"1.5"},
      {u"c", 4, TDocumentCustomPropertyType::Boolean, u"true"},
      {u"d", 5, TDocumentCustomPropertyType::Other, u"2020-01-01T00:00:00Z"}};
  for (const TExpected& e : expected) {
    const TDocumentCustomProperty got = read.Custom->GetProperty(e.Name);
    EXPECT_EQ(got.PropId, e.Pid) << rtl::Utf16ToUtf8(e.Name);
    EXPECT_EQ(got.Kind, e.Kind) << rtl::Utf16ToUtf8(e.Name);
    EXPECT_EQ(got.Value, e.Value) << rtl::Utf16ToUtf8(e.Name);
  }
  // The kind Other does not tell which element was read, so its name is kept beside the value for
  // the writer to use.
  EXPECT_EQ(read.Custom->GetProperty(u"d").VtName, u"date");

  // Saved again, the date keeps its element name.
  TPropsBook book;
  // The set just read goes straight into the writer, so the id 5 given to d during the read must
  // be the one that is saved.
  const std::string written = SaveProps(book, read).Text(u"docProps/custom.xml");
  EXPECT_NE(written.find("pid=\"5\" fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\"><vt:date>"
                         "2020-01-01T00:00:00Z</vt:date>"),
            std::string::npos)
      << written;
}
