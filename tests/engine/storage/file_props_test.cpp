// Document properties: the parts built from the property sets, the custom-property store with its
// two indexes, and the custom properties written as elements.
#include <map>

#include "engine/core/tabulon_exception.h"
#include "engine/package/xml_writer.h"
#include "engine/storage/file_props.h"
#include "tests/engine/storage/storage_test_support.h"
#include "tests/engine/support/fake_excel_file.h"

using namespace tabulon;

namespace {

// Covers document properties on their way in and out: core and extended parts are filled from
// numbered values a workbook reports, and custom properties are stored, looked up, removed and
// written as XML. The custom store is reached by name, ignoring case, while listing and HasProps
// follow the ids. Saving needs an element the caller has already opened and takes the namespace of
// the value elements as an argument, here a made-up one.
constexpr char16_t kVt[] = u"urn:test:vt";

class TPropertySetWorkbook : public tabulon::testing::TFakeExcelFile {
 public:
  std::map<std::int32_t, std::u16string> values;
  std::u16string GetStandardOLEProperty(std::int32_t id) override {
    // An id without a value reads as an empty string, which is how Subject comes out empty below.
    const auto it = values.find(id);
    return it == values.end() ? std::u16string() : it->second;
  }
};

TEST(FileProps, PartsFromThePropertySets) {
  TPropertySetWorkbook w;
  // Adding 0xFFFF moves the ids of the second property set clear of the first: Category is 2 there
  // and becomes 0x10001, so it does not collide with Title, also 2.
  w.values = {{2, u"Title"},
              {4, u"Ann"},
              {8, u"Bob"},
              {12, u"2008-01-04T11:51:36Z"},
              {13, u"2009-01-01T00:00:00Z"},
              {18, u"App"},
              {7, u"Tpl"},
              {2 + 0xFFFF, u"Cat"},
              {0x0E + 0xFFFF, u"Boss"},
              {0x0F + 0xFFFF, u"Firm"},
              {0x1D + 0xFFFF, u"1.0"}};
  const auto core = TCoreFileProps::FromOle2(w);
  EXPECT_EQ(core->Title, u"Title");
  EXPECT_EQ(core->Creator, u"Ann");
  EXPECT_EQ(core->LastModifiedBy, u"Bob");
  EXPECT_EQ(core->Created, u"2008-01-04T11:51:36Z");
  EXPECT_EQ(core->Modified, u"2009-01-01T00:00:00Z");
  EXPECT_EQ(core->AppName, u"App");
  EXPECT_EQ(core->Category, u"Cat");
  EXPECT_EQ(core->Version, u"1.0");
  EXPECT_EQ(core->Subject, u"");
  // Values read from the property sets do not count as set: the flags stay false although the
  // values are there.
  EXPECT_FALSE(core->CreatedSet || core->ModifiedSet || core->LastModifiedBySet || core->AppNameSet);
  const auto extended = TExtendedFileProps::FromOle2(w);
  EXPECT_EQ(extended->Manager, u"Boss");
  EXPECT_EQ(extended->Company, u"Firm");
  EXPECT_EQ(extended->Template, u"Tpl");
  TFileProps props;
  props.Core = TCoreFileProps::FromOle2(w);
  props.Custom = std::make_unique<TCustomFileProps>();
  props.Clear();
  EXPECT_FALSE(props.Core || props.Extended || props.Custom);
}

TEST(CustomFileProps, NamesIgnoreCaseKeysDecideWhatIsListed) {
  TCustomFileProps c;
  c.SetProperty(u"Project Name", TDocumentCustomPropertyType::Text, u"Atlas", 2);
  EXPECT_EQ(c.GetProperty(u"PROJECT NAME").Value, u"Atlas");
  // B takes A's key; A stays findable by name.
  c.SetProperty(u"A", TDocumentCustomPropertyType::Integer, u"1", 3);
  c.SetProperty(u"B", TDocumentCustomPropertyType::Integer, u"2", 3);
  EXPECT_EQ(c.AllProperties(), (std::vector<std::u16string>{u"Project Name", u"B"}));
  EXPECT_EQ(c.GetProperty(u"a").Value, u"1");
  // An empty value removes by name from both indexes, whatever the case given.
  c.SetProperty(u"project NAME", TDocumentCustomPropertyType::Text, u"", 0);
  // The removal passed id 0, not 2, so the entry was found by name alone. A missing property reads
  // as kind Other.
  EXPECT_EQ(c.GetProperty(u"Project Name").Kind, TDocumentCustomPropertyType::Other);
  EXPECT_EQ(c.AllProperties(), (std::vector<std::u16string>{u"B"}));
  EXPECT_TRUE(c.HasProps());
  c.SetProperty(u"b", TDocumentCustomPropertyType::Text, u"", 0);
  // A was not removed by name but had lost its id to B, and HasProps looks at the ids.
  EXPECT_FALSE(c.HasProps());
}

std::string SavedProps(const TCustomFileProps& c) {
  rtl::TMemoryStream ms;
  {
    // The inner scope ends the writer before the buffer is copied. Save adds only the property
    // elements, so the root is written here.
    TXmlWriter w(ms, false);
    w.WriteStartElement(u"Properties");
    c.Save(w, kVt);
    w.WriteEndElement();
    w.Flush();
  }
  return std::string(ms.Bytes().begin(), ms.Bytes().end());
}

TEST(CustomFileProps, SavedInIdOrderWithTheirValueElements) {
  TCustomFileProps c;
  // Added as 5, 3, 4, 6 and expected as 3, 4, 5, 6. An empty format id is written as the default
  // one, while an empty name or link target leaves its attribute out.
  c.Add(u"five", u"", 5, u"", TDocumentCustomPropertyType::Number, u"1.5");
  c.Add(u"three", u"{X}", 3, u"Cell", TDocumentCustomPropertyType::Boolean, u"true");
  // Kind Other implies no element, so the last argument, i8, names it.
  c.Add(u"four", u"", 4, u"", TDocumentCustomPropertyType::Other, u"7", u"i8");
  c.Add(u"", u"", 6, u"", TDocumentCustomPropertyType::Text, u"a<b");
  const std::string xml = SavedProps(c);
  EXPECT_EQ(xml,
            "<Properties>"
            "<property name=\"three\" pid=\"3\" fmtid=\"{X}\" linkTarget=\"Cell\"><vt:bool "
            "xmlns:vt=\"urn:test:vt\">true</vt:bool></property>"
            "<property name=\"four\" pid=\"4\" fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\"><vt:i8 "
            "xmlns:vt=\"urn:test:vt\">7</vt:i8></property>"
            "<property name=\"five\" pid=\"5\" fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\"><vt:r8 "
            "xmlns:vt=\"urn:test:vt\">1.5</vt:r8></property>"
            "<property pid=\"6\" fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\"><vt:lpwstr "
            "xmlns:vt=\"urn:test:vt\">a&lt;b</vt:lpwstr></property>"
            "</Properties>");
}

TEST(CustomFileProps, IdsBelowTwoFailTheSave) {
  for (std::int32_t pid : {0, 1}) {
    TCustomFileProps c;
    // Add accepts the id; Outcome wraps only the save, so the error must come from there.
    c.Add(u"bad", u"", pid, u"", TDocumentCustomPropertyType::Text, u"x");
    std::u16string message;
    EXPECT_EQ(cfbtest::Outcome([&] { SavedProps(c); }, &message), 93);
    EXPECT_EQ(message, u"The id \"" + std::u16string(1, static_cast<char16_t>(u'0' + pid)) +
                           u"\" for the custom property \"bad\" is invalid. It must be bigger than 1.");
  }
}

}  // namespace
