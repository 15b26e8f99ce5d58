// The OPC package layer, the namespace sets, and the shared sample workbooks opened as packages.
#include "engine/package/opc_package.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "engine/package/open_xml_namespaces.h"
#include "engine/package/xml_reader.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/text_file.h"
#include "platform/rtl/ustring.h"

using namespace tabulon;

namespace {

// Opens small packages held in memory and checks what the reader, the writer and the namespace
// sets give back. The bytes come from a fixture file, from an archive built by hand or from the
// package writer, and go into a memory stream that is declared before the reader built on it, so
// the reader is destroyed first. Questions about parts, content types and relationships then go to
// the reader, and a helper turns a raised exception into its text so that messages can be
// compared. The last test runs the same reader over shared sample workbooks, driven by a manifest
// with one line per file.
const std::filesystem::path kPackageFixtures = std::filesystem::path(MORVANE_FIXTURES) / "package";

// The caller owns the returned stream. Both size casts go to 32 bits, so a file must stay below 2
// GiB.
std::unique_ptr<rtl::TMemoryStream> LoadFile(const std::filesystem::path& path) {
  const std::string bytes = rtl::LoadBytesFromFile(rtl::Utf8ToUtf16(path.string()));
  auto ms = std::make_unique<rtl::TMemoryStream>();
  ms->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  // Writing leaves the position at the end, and a read from there would find nothing.
  ms->SetPosition(0);
  return ms;
}

// Reads from the current position, not from the start, until Read returns zero or less. If each
// read fills the buffer, 10000 bytes arrive as 4096, 4096 and 1808, and a fourth call ends the
// loop.
std::string ReadStreamText(rtl::TStream& s) {
  std::string out;
  char buf[4096];
  for (std::int32_t n; (n = s.Read(buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// Catches rtl::Exception alone; an exception of another kind passes through and fails the test.
// When nothing is thrown, the marker text comes back, which matches none of the expected messages,
// so a missing error shows up as a plain mismatch.
std::u16string PackageMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return u"(nothing raised)";
}

// Ends in a slash so that the last word of a relationship type can be appended, as in kOd +
// u"worksheet".
const std::u16string kOd = u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

}  // namespace

TEST(PackageReader, PartsContentTypesAndRelationships) {
  auto ms = LoadFile(kPackageFixtures / "transitional.xlsx");
  TPackageReader p(*ms);
  EXPECT_EQ(p.GetRelationshipByType(kOd + u"officeDocument"), u"/xl/workbook.xml");
  // An unknown type gives an empty string here, while an unknown id, further down, raises an
  // exception.
  EXPECT_EQ(p.GetRelationshipByType(kOd + u"none"), u"");
  // The override is written in another case; the ZIP entry too.
  auto wb = p.GetPart(u"/xl/workbook.xml");
  // Both this part and the sheet below end in .xml, yet their types differ: an override for one
  // part name wins over the type given for its extension.
  EXPECT_EQ(wb->ContentType(), u"application/vnd.ms-excel.sheet.macroEnabled.main+xml");
  auto sheet = p.GetPart(u"/xl/worksheets/sheet1.xml");
  EXPECT_EQ(sheet->ContentType(), u"application/xml");
  EXPECT_TRUE(sheet->Relationships().Count() == 0);  // no relationship part: none, and it opens
  EXPECT_NE(ReadStreamText(sheet->GetStream()).find("<x:v>1.5</x:v>"), std::string::npos);
  // File order, and sorted by Id ordinally.
  std::vector<std::u16string> ids;
  for (const auto& e : wb->Relationships()) ids.push_back(e.Key);
  // Iterating the dictionary keeps the order in which the relationships stand in the file.
  EXPECT_EQ(ids, (std::vector<std::u16string>{u"rId2", u"rId10", u"rId1"}));
  ids.clear();
  for (const TRelationship& r : wb->GetAllRelations()) ids.push_back(r.Id);
  // Ordinal order compares character by character, so "rId10" comes before "rId2" because '1' is
  // less than '2'.
  EXPECT_EQ(ids, (std::vector<std::u16string>{u"rId1", u"rId10", u"rId2"}));
  // Mode 1 marks a target outside the package and 0 a part inside it; the writer test below shows
  // 1 written as TargetMode="External".
  EXPECT_EQ(wb->GetRelationship(u"rId10").TargetMode, 1);
  EXPECT_EQ(wb->GetRelationship(u"rId2").TargetMode, 0);
  // The target comes back as the file spells it, relative to the workbook. GetRelationshipByType,
  // by contrast, gave a full part name with its leading slash.
  EXPECT_EQ(p.GetRelationshipsByType(u"/xl/workbook.xml", kOd + u"worksheet").at(0).Target,
            u"worksheets/sheet1.xml");
  // The lookup by part name through the package and the lookup on the part itself must raise the
  // same message.
  EXPECT_EQ(PackageMessage([&] { p.GetRelationship(u"/xl/workbook.xml", u"rId9"); }),
            u"The part \"/xl/workbook.xml\" has no relationship \"rId9\".");
  EXPECT_EQ(PackageMessage([&] { wb->GetRelationship(u"rId9"); }),
            u"The part \"/xl/workbook.xml\" has no relationship \"rId9\".");
  EXPECT_EQ(PackageMessage([&] { p.GetPart(u"/xl/missing.xml"); }), u"Key not found in uDictionary");
  // Part names are matched without regard to case: /XL finds the part stored under /xl.
  EXPECT_TRUE(p.PartExists(u"/XL/workbook.xml"));
}

// Each case builds an archive around the single part /a.xml. The reader is constructed outside
// PackageMessage, so an exception from its constructor would fail the test: the errors must come
// from GetPart, which needs both the content types and the part's relationships.
TEST(PackageReader, BrokenPackageFiles) {
  struct Case {
    std::string types;
    std::string rels;
    std::u16string message;
  };
  // Valid content types, so that the cases using them can fail on their relationships alone.
  const std::string okTypes = "<Types><Default Extension=\"xml\" ContentType=\"t\"/></Types>";
  // The third case shows that extensions are compared without case: "xml" and "XML" collide as one
  // key. In the fourth, only "bin" has a type, so a.xml is left without one.
  const Case cases[] = {
      {"<Types><Default Extension=\"xml\" ContentType=\"t\"/><Other/></Types>", "", u"Invalid file."},
      {"<NotTypes/>", "", u"Invalid file."},
      {"<Types><Default Extension=\"xml\" ContentType=\"t\"/><Default Extension=\"XML\" "
       "ContentType=\"u\"/></Types>",
       "", u"Duplicated key in uDictionary"},
      {"<Types><Default Extension=\"bin\" ContentType=\"t\"/></Types>", "",
       u"File doesn't have a valid content-type"},
      {okTypes, "<Rels/>", u"Invalid file."},
      {okTypes, "<Relationships><Relationship Id=\"a\"/><Relationship Id=\"a\"/></Relationships>",
       u"Duplicated key in uDictionary"},
      {okTypes, "<Relationships><Other/></Relationships>", u"Invalid file."},
  };
  for (const Case& c : cases) {
    rtl::TMemoryStream ms;
    {
      TZippyWriter w;
      w.CreateZip(ms, false);
      w.Add(u"[Content_Types].xml", -1).Write(c.types.data(), static_cast<std::int32_t>(c.types.size()));
      w.Add(u"a.xml", -1).Write("<a/>", 4);
      // An empty string means that no relationship entry is added at all, which is different from
      // adding an empty one.
      if (!c.rels.empty())
        w.Add(u"_rels/a.xml.rels", -1).Write(c.rels.data(), static_cast<std::int32_t>(c.rels.size()));
      w.Close();
    }
    TPackageReader p(ms);
    // The streamed text names the failing case, since all cases share this line.
    EXPECT_EQ(PackageMessage([&] { p.GetPart(u"/a.xml"); }), c.message) << c.types << c.rels;
  }
  rtl::TMemoryStream noTypes;
  {
    TZippyWriter w;
    w.CreateZip(noTypes, false);
    w.Add(u"a.xml", -1);
    w.Close();
  }
  // A package without content types still opens; the lack is reported when a part is asked for.
  TPackageReader p(noTypes);
  EXPECT_EQ(PackageMessage([&] { p.GetPart(u"/a.xml"); }),
            u"The package has no part \"[Content_Types].xml\", which gives the types of its parts.");
  EXPECT_EQ(p.GetRelationshipByType(u"x"), u"");  // no _rels/.rels: no package relationships
}

TEST(PackageWriter, WritesRelationshipsAndContentTypesLast) {
  rtl::TMemoryStream ms;
  {
    TPackageWriter w(ms);
    const std::u16string main = u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
    const std::u16string ws = u"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
    w.CreatePart(u"/xl/workbook.xml", main)->GetStream().Write("<w/>", 4);
    // An empty source stands for the package itself, so this relationship lands in _rels/.rels
    // rather than beside a part.
    w.CreateRelationship(u"", u"xl/workbook.xml", 0, kOd + u"officeDocument", u"rId1");
    // Nothing is written to the sheets or the images, yet each still becomes an entry in the
    // archive.
    w.CreatePart(u"/xl/worksheets/sheet1.xml", ws);
    w.CreatePart(u"/xl/worksheets/sheet2.xml", ws);
    w.CreatePart(u"/xl/media/image1.png", u"image/png");
    // Differs from the first image in the case of its extension. Both must share one Default
    // element in the content types below.
    w.CreatePart(u"/xl/media/image2.PNG", u"image/png");
    w.CreateRelationship(u"/xl/workbook.xml", u"worksheets/sheet1.xml", 0, kOd + u"worksheet", u"rId1");
    w.CreateRelationship(u"/xl/workbook.xml", u"http://x.test/", 1, kOd + u"hyperlink", u"rId2");
    w.Close();
  }
  TZippyReader zip;
  zip.Open(ms, false);
  std::vector<std::u16string> names;
  for (std::int32_t i = 0; i < zip.Files().Count(); ++i) names.push_back(zip.Files().Item(i).Name);
  // ZIP entry names lack the leading slash of part names and keep the case they were given. The
  // relationships were created between the parts, but their entries follow all the parts, and the
  // content types come last.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"xl/workbook.xml", u"xl/worksheets/sheet1.xml",
                                                u"xl/worksheets/sheet2.xml", u"xl/media/image1.png",
                                                u"xl/media/image2.PNG", u"_rels/.rels",
                                                u"xl/_rels/workbook.xml.rels", u"[Content_Types].xml"}));
  // Entry 3 is image1.png, counting from zero. Method 0 means stored without compression, as PNG
  // data is already compressed.
  EXPECT_EQ(zip.Files().Item(3).Method, 0);
  // Compared byte for byte, including the byte order mark. The first relationship has mode 0 and
  // so gets no TargetMode attribute, since internal is the default in the format.
  EXPECT_EQ(
      ReadStreamText(*zip.GetFile(u"xl/_rels/workbook.xml.rels")),
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
      "worksheet\" Target=\"worksheets/sheet1.xml\" />"
      "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
      "hyperlink\" Target=\"http://x.test/\" TargetMode=\"External\" /></Relationships>");
  // The XML parts get an Override each, while the images are covered by a Default for their
  // extension, so the list does not grow with each image.
  EXPECT_EQ(
      ReadStreamText(*zip.GetFile(u"[Content_Types].xml")),
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\" "
      "/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\" />"
      "<Default Extension=\"png\" ContentType=\"image/png\" />"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\" />"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\" />"
      "<Override PartName=\"/xl/worksheets/sheet2.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\" /></Types>");
  // And the package reads back.
  TPackageReader p(ms);
  EXPECT_EQ(p.GetRelationshipByType(kOd + u"officeDocument"), u"/xl/workbook.xml");
  EXPECT_EQ(p.GetPart(u"/xl/workbook.xml")->GetRelationship(u"rId2").TargetMode, 1);
}

// The target is joined to the folder of the source part, and each leading "../" takes one folder
// off. From /xl/worksheets/sheet1.xml, "../drawings/drawing1.xml" climbs to /xl/ and gives
// /xl/drawings/drawing1.xml. A target that starts with a slash is returned as it is.
TEST(OpenXmlNamespaces, ResolvePartUriTable) {
  struct Case {
    const char16_t* source;
    const char16_t* target;
    const char16_t* result;
  };
  // The last two rows pin down the edges. Climbing above the root gives a name without a leading
  // slash, and "./", doubled slashes and percent escapes are passed on unchanged, so callers must
  // not expect a normalised name.
  const Case cases[] = {
      {u"/xl/workbook.xml", u"worksheets/sheet1.xml", u"/xl/worksheets/sheet1.xml"},
      {u"/xl/worksheets/sheet1.xml", u"../drawings/drawing1.xml", u"/xl/drawings/drawing1.xml"},
      {u"/xl/charts/chart1.xml", u"../../customXml/item1.xml", u"/customXml/item1.xml"},
      {u"/xl/workbook.xml", u"/xl/styles.xml", u"/xl/styles.xml"},
      {u"", u"xl/workbook.xml", u"/xl/workbook.xml"},
      {u"/a.xml", u"../b.xml", u"b.xml"},
      {u"/xl/workbook.xml", u"./x//Y%20.xml", u"/xl/./x//Y%20.xml"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TOpenXmlManager::ResolvePartUri(c.source, c.target), c.result) << rtl::Utf16ToUtf8(c.target);
}

TEST(OpenXmlNamespaces, SharedSets) {
  // Compares addresses: repeated calls must hand out the same object, not equal copies.
  EXPECT_EQ(&TOpenXmlNamespaces::GetNamespaces(true), &TOpenXmlNamespaces::GetNamespaces(true));
  const TOpenXmlNamespaces& t = TOpenXmlNamespaces::GetNamespaces(false);
  const TOpenXmlNamespaces& s = TOpenXmlNamespaces::GetNamespaces(true);
  EXPECT_FALSE(t.Strict);
  EXPECT_TRUE(s.Strict);
  EXPECT_EQ(t.MainNamespace, u"http://schemas.openxmlformats.org/spreadsheetml/2006/main");
  EXPECT_EQ(s.MainNamespace, u"http://purl.oclc.org/ooxml/spreadsheetml/main");
  // The last word differs between the two sets, "extended-properties" against
  // "extendedProperties", so one set cannot be made from the other by swapping the prefix.
  EXPECT_EQ(t.ExtendedPropertiesRelType, kOd + u"extended-properties");
  EXPECT_EQ(s.ExtendedPropertiesRelType,
            u"http://purl.oclc.org/ooxml/officeDocument/relationships/extendedProperties");
  EXPECT_EQ(t.ThumbnailRelType,
            u"http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail");
  EXPECT_EQ(s.ThumbnailRelType,
            u"http://purl.oclc.org/ooxml/officeDocument/relationships/metadata/thumbnail");
  EXPECT_EQ(s.PivotNamespace, s.MainNamespace);
  EXPECT_EQ(t.RelationshipsNamespace, u"http://schemas.openxmlformats.org/officeDocument/2006/relationships");
}

// Every sample package opens with the entries and sizes an independent reader lists, and with its
// content types and relationships resolved.
TEST(PackageReader, SharedSampleWorkbooks) {
  const std::filesystem::path dir = std::filesystem::path(MORVANE_SHARED_TESTDATA) / "workbooks";
  if (!std::filesystem::exists(dir / "EXPECTED.jsonl")) GTEST_SKIP() << "no shared test data";
  std::ifstream in(dir / "EXPECTED.jsonl");
  // Lines naming a file that does not end in .xlsx fail to match and are skipped.
  const std::regex fileRe("\"file\": \"([^\"]+\\.xlsx)\"");
  // The capture ends at a bracket followed by a comma and quote or by a closing brace. The bracket
  // inside "[Content_Types].xml:1234" is followed by a dot, so it does not cut the list short.
  const std::regex entriesRe("\"entries\": \\[(.*?)\\](, \"|\\})");
  // The size is what follows the last colon, so a name may itself contain colons; escaped
  // characters inside the name are accepted too.
  const std::regex entryRe("\"((?:[^\"\\\\]|\\\\.)*):(\\d+)\"");
  int packages = 0, notZip = 0;
  for (std::string line; std::getline(in, line);) {
    std::smatch f, e;
    if (!std::regex_search(line, f, fileRe)) continue;
    const std::string name = f[1];
    SCOPED_TRACE(name);
    auto ms = LoadFile(dir / name);
    if (!std::regex_search(line, e, entriesRe)) {
      // No entries: not a ZIP archive (the encrypted package is a compound file).
      TZippyReader zip;
      // TryOpen reports a bad archive through its result, while the package constructor below
      // raises for the same bytes.
      EXPECT_FALSE(zip.TryOpen(*ms, false));
      EXPECT_EQ(PackageMessage([&] { TPackageReader p(*ms); }), u"Invalid zip file.");
      ++notZip;
      continue;
    }
    TPackageReader p(*ms);
    const std::string list = e[1];
    std::int32_t count = 0;
    // The counter walks the archive in step with the manifest, so the order of the entries is
    // checked along with their names and sizes.
    for (std::sregex_iterator it(list.begin(), list.end(), entryRe), end; it != end; ++it, ++count) {
      const TZipFileInfo& info = p.Zip().Files().Item(count);
      EXPECT_EQ(rtl::Utf16ToUtf8(info.Name), (*it)[1].str());
      EXPECT_EQ(info.UncompressedSize, std::stoul((*it)[2].str()));
    }
    // Catches entries that the archive holds but the manifest does not list.
    EXPECT_EQ(p.Zip().Files().Count(), count);
    // Every entry reads to its end (CRC checked) and every part has a content type and relationships.
    for (std::int32_t i = 0; i < count; ++i) {
      const TZipFileInfo& info = p.Zip().Files().Item(i);
      // A name ending in a slash is a folder entry and has no content to read.
      if (!info.Name.empty() && info.Name.back() == u'/') continue;
      EXPECT_EQ(ReadStreamText(*p.Zip().GetFile(info)).size(), info.UncompressedSize)
          << rtl::Utf16ToUtf8(info.Name);
      // These entries describe the other parts and are not looked up as parts themselves.
      if (info.Name == u"[Content_Types].xml" || info.Name.ends_with(u".rels")) continue;
      auto part = p.GetPart(u"/" + info.Name);
      EXPECT_FALSE(part->ContentType().empty());
      // Samples may point at parts they lack (one names a connections part it does not hold).
      for (const TRelationship& r : part->GetAllRelations())
        if (r.TargetMode == 0) {
          // Just internal targets are resolved, as an external one is an address and not a part
          // name. A name without a leading slash would mean that the target climbed out of the
          // package.
          EXPECT_TRUE(TOpenXmlManager::ResolvePartUri(u"/" + info.Name, r.Target).starts_with(u"/"));
        }
    }
    const TOpenXmlNamespaces& t = TOpenXmlNamespaces::GetNamespaces(false);
    const TOpenXmlNamespaces& s = TOpenXmlNamespaces::GetNamespaces(true);
    std::u16string wb = p.GetRelationshipByType(t.OfficeDocumentRelType);
    // Strict files use another relationship type for the workbook, so the second lookup runs when
    // the first finds nothing.
    if (wb.empty()) wb = p.GetRelationshipByType(s.OfficeDocumentRelType);
    EXPECT_TRUE(p.PartExists(wb));
    ++packages;
  }
  // Guards against a manifest whose lines stop matching the patterns, which would let the loop
  // finish without checking a thing.
  EXPECT_GT(packages, 40);
  EXPECT_EQ(notZip, 1);
}
