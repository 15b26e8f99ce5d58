/*
 * Turns custom XML items into stored bytes and back, and finds the highest part number in use. An
 * added item is encoded by XMLStringToByteArray and gets one property part from GetPropXml.
 * ToCustomXmlPart goes the other way: ParseProps reads the id and schemas, checking the id with
 * TryParseGuid, and XMLAsString decodes the bytes.
 */
#include "engine/model/custom_data_storage.h"

#include <algorithm>
#include <utility>

#include "engine/core/tabulon_exception.h"
#include "engine/model/sheet_guid.h"
#include "engine/package/xml_reader.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

constexpr char16_t kTransitionalCustomXml[] =
    u"http://schemas.openxmlformats.org/officeDocument/2006/customXml";
constexpr char16_t kStrictCustomXml[] = u"http://purl.oclc.org/ooxml/officeDocument/customXml";

// Makes text fit between double quotes. Each input character is handled once, so an ampersand
// written here is not escaped again; apostrophes and greater-than signs are legal there and pass
// through.
std::u16string EscapedAttribute(std::u16string_view text) {
  std::u16string out;
  for (const char16_t c : text) {
    switch (c) {
      case u'&':
        out += u"&amp;";
        break;
      case u'<':
        out += u"&lt;";
        break;
      case u'"':
        out += u"&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The encoding the declaration names, lower case; empty without one.
std::u16string DeclaredEncoding(std::u16string_view xml) {
  if (xml.substr(0, 5) != u"<?xml") return {};
  const std::size_t end = xml.find(u"?>");
  const std::u16string_view declaration = xml.substr(0, end);
  const std::size_t at = declaration.find(u"encoding");
  if (at == std::u16string_view::npos) return {};
  const std::size_t open = declaration.find_first_of(u"\"'", at);
  if (open == std::u16string_view::npos) return {};
  // The value ends at the same kind of quote that opened it, so encoding='UTF-16' gives utf-16
  // after the lowering below.
  const std::size_t close = declaration.find(declaration[open], open + 1);
  std::u16string name(declaration.substr(open + 1, close - open - 1));
  for (char16_t& c : name)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return name;
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

// Reads the 32 digits as 16 bytes in text order and fills guid only after the whole text has
// passed, so a failed call leaves guid as it was.
bool TryParseGuid(std::u16string_view text, TGuid& guid) {
  if (text.size() == 38 && text.front() == u'{' && text.back() == u'}') text = text.substr(1, 36);
  if (text.size() != 36) return false;
  std::uint8_t bytes[16] = {};
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Hyphens fall between digit pairs, because the groups before them have 8, 4, 4 and 4 digits;
    // a hyphen anywhere else fails as a hex digit.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != u'-') return false;
      continue;
    }
    const int high = HexValue(text[i]);
    const int low = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
    if (high < 0 || low < 0) return false;
    bytes[n++] = static_cast<std::uint8_t>(high * 16 + low);
    ++i;
  }
  // The first three fields take their bytes high first, whatever the machine's byte order: the
  // text 12345678 becomes D1 = 0x12345678.
  guid.D1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
            (std::uint32_t{bytes[2]} << 8) | bytes[3];
  guid.D2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  guid.D3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) guid.D4[i] = bytes[8 + i];
  return true;
}

// ---------------------------------------------------------------- one storage

TCustomDataStorage::TCustomDataStorage(const std::u16string& xml, const TGuid& id,
                                       std::span<const std::u16string> schemas,
                                       std::u16string_view customXmlNamespace)
    : Data(XMLStringToByteArray(xml)) {
  Props.push_back(std::make_unique<TCustomDataStorageProp>(std::u16string(),
                                                           GetPropXml(id, schemas, customXmlNamespace)));
}

// ParseProps looks the attributes up under kStrictCustomXml and kTransitionalCustomXml only, so
// customXmlNamespace has to be one of those two for the id and schemas to be read back.
std::u16string TCustomDataStorage::GetPropXml(const TGuid& id, std::span<const std::u16string> schemas,
                                              std::u16string_view customXmlNamespace) {
  std::u16string xml = u"<ds:datastoreItem ds:itemID=\"" + GuidToStringB(id) + u"\" xmlns:ds=\"" +
                       EscapedAttribute(customXmlNamespace) + u"\"><ds:schemaRefs>";
  for (const std::u16string& schema : schemas)
    xml += u"<ds:schemaRef ds:uri=\"" + EscapedAttribute(schema) + u"\"/>";
  xml += u"</ds:schemaRefs></ds:datastoreItem>";
  return xml;
}

// The leading bytes pick the decoding, marks first, and a mark is left out of the text. In UTF-16
// input an odd last byte is dropped.
std::u16string TCustomDataStorage::XMLAsString(const std::vector<std::uint8_t>& bytes) {
  const std::size_t n = bytes.size();
  const auto utf16 = [&](std::size_t from, bool bigEndian) {
    std::u16string text;
    for (std::size_t i = from; i + 1 < n; i += 2)
      text +=
          static_cast<char16_t>(bigEndian ? (bytes[i] << 8) | bytes[i + 1] : bytes[i] | (bytes[i + 1] << 8));
    return text;
  };
  if (n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return utf16(2, false);
  if (n >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return utf16(2, true);
  // UTF-16 without a mark still starts with "<" and a zero byte.
  if (n >= 2 && bytes[0] == '<' && bytes[1] == 0) return utf16(0, false);
  if (n >= 2 && bytes[0] == 0 && bytes[1] == '<') return utf16(0, true);
  const std::size_t from = n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
  return rtl::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(bytes.data()) + from, n - from));
}

std::vector<std::uint8_t> TCustomDataStorage::XMLStringToByteArray(const std::u16string& xml) {
  const std::u16string encoding = DeclaredEncoding(xml);
  if (encoding == u"utf-16" || encoding == u"unicode" || encoding == u"utf-16le") {
    // The mark goes first and each unit follows low byte first, so text starting with '<' begins
    // FF FE 3C 00, which XMLAsString recognizes by the mark.
    std::vector<std::uint8_t> bytes{0xFF, 0xFE};
    for (const char16_t c : xml) {
      bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return bytes;
  }
  const std::string utf8 = rtl::Utf16ToUtf8(xml);
  return std::vector<std::uint8_t>(utf8.begin(), utf8.end());
}

void TCustomDataStorage::ParseProps(TGuid& id, std::vector<std::u16string>& schemas) const {
  // This new id stays when there is no property part or its itemID is missing or empty.
  id = NewSheetGuid();
  schemas.clear();
  if (Props.empty()) return;
  const std::string utf8 = rtl::Utf16ToUtf8(Props.front()->Xml);
  rtl::TMemoryStream stream;
  stream.Write(utf8.data(), static_cast<std::int32_t>(utf8.size()));
  stream.SetPosition(0);
  TXmlReader r(stream);
  const auto attribute = [&r](std::u16string_view name) {
    // The strict namespace is tried first, then the transitional one if that gives an empty value,
    // so items from either variant of Open XML are read.
    std::u16string value = r.GetAttribute(name, kStrictCustomXml);
    return value.empty() ? r.GetAttribute(name, kTransitionalCustomXml) : value;
  };
  while (r.Read()) {
    if (r.IsEndTag) continue;
    if (r.LocalName == u"datastoreItem") {
      const std::u16string text = attribute(u"itemID");
      if (!text.empty() && !TryParseGuid(text, id))
        throw ETabulonException(u"The custom XML part's id \"" + text + u"\" is not a GUID.");
    } else if (r.LocalName == u"schemaRef") {
      // A schemaRef without a uri still adds an entry, an empty string.
      schemas.push_back(attribute(u"uri"));
    }
  }
}

TCustomXmlPart TCustomDataStorage::ToCustomXmlPart() const {
  TGuid id;
  std::vector<std::u16string> schemas;
  ParseProps(id, schemas);
  return TCustomXmlPart::Create(id, XMLAsString(Data), schemas);
}

// ---------------------------------------------------------------- the list

std::int32_t TCustomDataStorageList::GetItemNumber(std::u16string_view prefix, std::int32_t current,
                                                   std::u16string_view partName) {
  // Only the file name counts, up to its last dot: /customXml/item12.xml with the prefix item
  // gives 12.
  const std::size_t slash = partName.rfind(u'/');
  std::u16string_view name = slash == std::u16string_view::npos ? partName : partName.substr(slash + 1);
  const std::size_t dot = name.rfind(u'.');
  if (dot != std::u16string_view::npos) name = name.substr(0, dot);
  if (name.size() <= prefix.size() || !rtl::SameText(name.substr(0, prefix.size()), prefix)) return current;
  std::int64_t number = 0;
  for (const char16_t c : name.substr(prefix.size())) {
    // One non-digit rejects the name, which keeps itemProps3 from counting under the prefix item.
    // The limit is tested before each multiplication, so the largest result is 1000000009, which
    // fits the 32-bit cast.
    if (c < u'0' || c > u'9' || number > 100000000) return current;
    number = number * 10 + (c - u'0');
  }
  return std::max<std::int32_t>(current, static_cast<std::int32_t>(number));
}

// Items and property parts share one running maximum: item2 with itemProps5 gives 5. Unnamed parts
// leave it unchanged.
std::int32_t TCustomDataStorageList::Get_MaxPartId() const {
  std::int32_t max = 0;
  for (const auto& item : items_) {
    max = GetItemNumber(u"item", max, item->PartName);
    for (const auto& prop : item->Props) max = GetItemNumber(u"itemProps", max, prop->PartName);
  }
  return max;
}

}  // namespace tabulon
