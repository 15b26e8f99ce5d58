// Custom XML items through a load and a save, and custom XML parts added, read and removed
// through the workbook interface.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/replace_action.h"
#include "engine/core/tabulon_exception.h"
#include "engine/model/custom_data_storage.h"
#include "engine/model/references.h"
#include "engine/model/supbook_record.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/package/zip.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

using namespace tabulon;
namespace fs = std::filesystem;

namespace {

// The tests put custom XML items through a workbook and look at the saved package itself. A
// workbook is loaded or built, saved to a memory stream, and unpacked into a map from part name to
// bytes, which the assertions then search. The first test compares a stored file with its saved
// form and is skipped when that file is absent. The second mixes items kept from a load with items
// added through the interface, and the third checks how a number is taken from a kept part name.
const fs::path kCustomShared = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks";

// Inflates the entries of the zip into strings keyed by entry name in UTF-8. The keys carry no
// leading slash, so lookups use customXml/item1.xml, while the storage names built below start
// with one.
std::map<std::string, std::string> CustomPackageTexts(const std::vector<std::uint8_t>& package) {
  rtl::TMemoryStream in;
  in.Write(package.data(), static_cast<std::int32_t>(package.size()));
  // Writing leaves the stream at its end, so it goes back to the start before the zip reader opens
  // it.
  in.SetPosition(0);
  TZippyReader zip;
  zip.Open(in, false);
  std::map<std::string, std::string> parts;
  for (std::int32_t i = 0; i < zip.Files().Count(); ++i) {
    const TZipFileInfo& entry = zip.Files().Item(i);
    std::unique_ptr<rtl::TStream> part = zip.GetFile(entry);
    std::string bytes(static_cast<std::size_t>(part->Size()), '\0');
    part->SetPosition(0);
    // An empty entry skips the read but still gets its key, so a test can tell an empty part from
    // an absent one.
    if (!bytes.empty()) part->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    parts[rtl::Utf16ToUtf8(entry.Name)] = std::move(bytes);
  }
  return parts;
}

std::vector<std::uint8_t> CustomSaved(TXlsFile& xls) {
  rtl::TMemoryStream out;
  xls.Save(out, TFileFormats::Xlsx);
  return {out.Bytes().begin(), out.Bytes().end()};
}

// A text that does not parse is recorded as a failure without stopping the test. Callers pass the
// form with braces and the form without.
TGuid Guid(std::u16string_view text) {
  TGuid guid;
  EXPECT_TRUE(TryParseGuid(text, guid)) << rtl::Utf16ToUtf8(text);
  return guid;
}

TEST(XlsxCustomParts, KeptItemsGoBackUnderTheirNamesWithTheirBytes) {
  const fs::path source = kCustomShared / "customIndexedColors.xlsx";
  if (!fs::exists(source)) GTEST_SKIP() << "shared test files absent";
  std::ifstream file(source, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
  const auto original = CustomPackageTexts(bytes);
  TXlsFile xls;
  rtl::TMemoryStream in;
  in.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  in.SetPosition(0);
  xls.Open(in);
  ASSERT_EQ(xls.Get_CustomXmlPartCount(), 1);
  EXPECT_TRUE(SameGuid(xls.GetCustomXmlPart(1).Id, Guid(u"{D9C7B06E-EBFA-465A-9C43-BF4A35035BE0}")));
  EXPECT_TRUE(xls.GetCustomXmlPart(1).Schemas().empty());

  const auto saved = CustomPackageTexts(CustomSaved(xls));
  ASSERT_EQ(saved.count("customXml/item1.xml"), 1u);
  EXPECT_EQ(saved.at("customXml/item1.xml").size(), 51200u);
  EXPECT_EQ(saved.at("customXml/item1.xml"), original.at("customXml/item1.xml"));
  ASSERT_EQ(saved.count("customXml/itemProps1.xml"), 1u);
  EXPECT_NE(saved.at("customXml/itemProps1.xml").find("ds:itemID=\"{D9C7B06E-EBFA-465A-9C43-BF4A35035BE0}\""),
            std::string::npos);
  EXPECT_NE(saved.at("customXml/_rels/item1.xml.rels").find("Target=\"itemProps1.xml\""), std::string::npos);
  // The item is the workbook's relationship N + S + 6.
  const std::int32_t number =
      xls.Get_SheetCount() + xls.Workbook().Globals().Get_References().Supbooks.Get_Count() + 6;
  const std::string& rels = saved.at("xl/_rels/workbook.xml.rels");
  const std::size_t item = rels.find("Target=\"../customXml/item1.xml\"");
  ASSERT_NE(item, std::string::npos) << rels;
  // Stepping back to the start of this element limits the search to its own attributes, so the id
  // of another relationship cannot match. The searched text stops at Target, so Id has to be
  // written before it. One sheet and one supbook would give 1 + 1 + 6, hence rId8.
  const std::size_t start = rels.rfind("<Relationship ", item);
  EXPECT_NE(rels.substr(start, item - start).find("Id=\"rId" + std::to_string(number) + "\""),
            std::string::npos)
      << rels;
}

TEST(XlsxCustomParts, AddedItemsAreNumberedAboveTheKeptOnes) {
  TXlsFile xls;
  xls.NewFile(1);
  TCustomDataStorageList& kept = xls.Workbook().Globals().CustomXmlData;
  // Numbers 1 and 3 leave a gap at 2. The added items must become 4 and 5: counting the items
  // would give 3 and overwrite a kept part.
  for (const char16_t* n : {u"1", u"3"}) {
    const std::string xml = "<a/>";
    auto storage = std::make_unique<TCustomDataStorage>(std::u16string(u"/customXml/item") + n + u".xml",
                                                        std::vector<std::uint8_t>(xml.begin(), xml.end()));
    storage->Props.push_back(std::make_unique<TCustomDataStorageProp>(
        std::u16string(u"/customXml/itemProps") + n + u".xml",
        TCustomDataStorage::GetPropXml(TGuid{}, {},
                                       u"http://schemas.openxmlformats.org/officeDocument/2006/customXml")));
    kept.Add(std::move(storage));
  }
  // The ampersand has to be escaped in the properties part and come back plain.
  const std::u16string schemas[] = {u"urn:one", u"urn:two&more"};
  xls.AddCustomXmlPart(TCustomXmlPart::Create(Guid(u"0A1B2C3D-0000-4000-8000-00000000000F"),
                                              u"<?xml version=\"1.0\"?><r>é</r>", schemas));
  xls.AddCustomXmlPart(TCustomXmlPart::Create(Guid(u"{11111111-2222-4333-8444-555555555555}"), u"<s/>", {}));
  const auto saved = CustomPackageTexts(CustomSaved(xls));
  for (const char* name : {"customXml/item1.xml", "customXml/item3.xml", "customXml/item4.xml",
                           "customXml/item5.xml", "customXml/itemProps4.xml", "customXml/itemProps5.xml"})
    EXPECT_EQ(saved.count(name), 1u) << name;
  // The character é is one UTF-16 unit in the source text and the two bytes C3 A9 in the saved
  // part.
  EXPECT_EQ(saved.at("customXml/item4.xml"), "<?xml version=\"1.0\"?><r>\xC3\xA9</r>");

  // What was added reads back as it was given.
  const TCustomXmlPart third = xls.GetCustomXmlPart(3);
  EXPECT_TRUE(SameGuid(third.Id, Guid(u"0a1b2c3d-0000-4000-8000-00000000000f")));
  EXPECT_EQ(third.Xml, u"<?xml version=\"1.0\"?><r>é</r>");
  EXPECT_EQ(third.Schemas(), (std::vector<std::u16string>{u"urn:one", u"urn:two&more"}));
  xls.RemoveCustomXmlPart(1);
  EXPECT_EQ(xls.Get_CustomXmlPartCount(), 3);
  // Three parts remain after the removal, so 0 and 4 are the nearest indexes outside the range 1
  // to 3.
  for (std::int32_t index : {0, 4}) {
    try {
      xls.GetCustomXmlPart(index);
      ADD_FAILURE() << index;
    } catch (const ETabulonCoreException& e) {
      EXPECT_EQ(e.ErrorCode(), 5);
    }
  }
}

TEST(XlsxCustomParts, PartNumbersAreReadFromKeptNamesIgnoringCase) {
  struct NumberCase {
    std::u16string prefix, name;
    std::int32_t current, expected;
  };
  // The result is the larger of the current number and the one in the name: 12 beats 3, but 2
  // leaves 3 in place. A name with no digits straight after the prefix leaves the current number
  // alone, which is why itemProps9 does not count for the prefix item.
  const std::vector<NumberCase> cases = {
      {u"item", u"/customXml/item12.xml", 3, 12},         {u"item", u"/customXml/ITEM2.xml", 3, 3},
      {u"itemProps", u"/customXml/itemprops7.xml", 0, 7}, {u"item", u"/customXml/itemProps9.xml", 1, 1},
      {u"item", u"/customXml/itemx.xml", 4, 4},           {u"item", u"", 2, 2},
  };
  for (const NumberCase& c : cases)
    EXPECT_EQ(TCustomDataStorageList::GetItemNumber(c.prefix, c.current, c.name), c.expected)
        << rtl::Utf16ToUtf8(c.name);
}

}  // namespace
