/*
 * Carries two kinds of custom parts between a package and a storage list: custom XML items with
 * their property parts, and custom data properties with the data parts they refer to. Reading
 * follows relationships two levels deep from the workbook part, with RelatedParts serving both
 * levels; a storage keeps its own bytes and holds the second level as Props. Writing walks the
 * list in order, creating a part, relating it from the workbook and then handling its Props. The
 * workbook relationship numbers come from the caller, who must keep firstNumber to firstNumber +
 * count - 1 free.
 */
#include "engine/xlsx/xlsx_custom_parts.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/tbn_strings.h"
#include "engine/model/custom_data_storage.h"
#include "engine/package/opc_package.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"

namespace tabulon {

namespace {

constexpr char16_t kCustomDataPropsRelType[] =
    u"http://schemas.microsoft.com/office/2007/relationships/customDataProps";
constexpr char16_t kCustomDataRelType[] =
    u"http://schemas.microsoft.com/office/2007/relationships/customData";
constexpr char16_t kCustomXmlPropsContentType[] =
    u"application/vnd.openxmlformats-officedocument.customXmlProperties+xml";
constexpr char16_t kCustomDataPropsContentType[] = u"application/vnd.ms-excel.customDataProperties+xml";

// The parts related from sourceUri by relType, in relationship order: name, content type, bytes.
struct TRelatedPart {
  std::u16string Name;
  std::u16string ContentType;
  std::vector<std::uint8_t> Data;
};

// A null package gives an empty result. Relationships whose target mode is not 0 and targets
// without a part are passed over, so a dangling link costs one entry and not the whole read.
std::vector<TRelatedPart> RelatedParts(TOpenXmlReader& r, const std::u16string& sourceUri,
                                       std::u16string_view relType) {
  std::vector<TRelatedPart> parts;
  if (r.Package() == nullptr) return parts;
  for (const TRelationship& rel : r.Package()->GetRelationshipsByType(sourceUri, relType)) {
    if (rel.TargetMode != 0) continue;
    // A target may be relative to its source part, so it is resolved to a full name before the
    // lookup.
    const std::u16string name = TOpenXmlManager::ResolvePartUri(sourceUri, rel.Target);
    if (!r.Package()->PartExists(name)) continue;
    TRelatedPart part{name, {}, {}};
    r.GetPart(name, part.ContentType, part.Data);
    parts.push_back(std::move(part));
  }
  return parts;
}

// The root element's XML: the text without its byte-order mark, declaration and leading space.
std::u16string RootXml(const std::vector<std::uint8_t>& bytes) {
  std::u16string text = TCustomDataStorage::XMLAsString(bytes);
  std::size_t at = 0;
  // The skipped pieces may come in any order and number, so line breaks between the mark, the
  // declaration and the root all go. A leading XML comment ends the loop and is kept.
  while (at < text.size()) {
    if (text[at] == u'\xFEFF' || text[at] == u' ' || text[at] == u'\r' || text[at] == u'\n' ||
        text[at] == u'\t') {
      ++at;
    } else if (text.compare(at, 2, u"<?") == 0) {
      const std::size_t end = text.find(u"?>", at);
      // An unclosed declaration swallows the rest, and the result is then empty.
      at = end == std::u16string::npos ? text.size() : end + 2;
    } else {
      break;
    }
  }
  return text.substr(at);
}

}  // namespace

void ReadCustomXmlData(TOpenXmlReader& r, TCustomDataStorageList& list) {
  list.Clear();
  for (TRelatedPart& item : RelatedParts(r, r.WorkbookPartName(), r.Namespaces().CustomXmlRelType)) {
    // The bytes are moved out but the name is not, since the next lookup starts from item.Name.
    auto storage = std::make_unique<TCustomDataStorage>(item.Name, std::move(item.Data));
    for (const TRelatedPart& prop : RelatedParts(r, item.Name, r.Namespaces().CustomXmlPropsRelType))
      storage->Props.push_back(std::make_unique<TCustomDataStorageProp>(prop.Name, RootXml(prop.Data)));
    list.Add(std::move(storage));
  }
}

// The second level keeps its bytes and content type unchanged here, whereas ReadCustomXmlData
// reduces its property parts to their root XML.
void ReadCustomData(TOpenXmlReader& r, TCustomDataStorageList& list) {
  list.Clear();
  for (TRelatedPart& props : RelatedParts(r, r.WorkbookPartName(), kCustomDataPropsRelType)) {
    auto storage = std::make_unique<TCustomDataStorage>(props.Name, std::move(props.Data));
    for (TRelatedPart& data : RelatedParts(r, storage->PartName, kCustomDataRelType))
      storage->Props.push_back(
          std::make_unique<TCustomDataStorageProp>(data.Name, std::move(data.Data), data.ContentType));
    list.Add(std::move(storage));
  }
}

void WriteCustomXml(TOpenXmlWriter& w, const TCustomDataStorageList& list, std::int32_t firstNumber) {
  bool numbering = false;
  std::int32_t item = 0, props = -1;
  for (std::int32_t i = 0; i < list.Get_Count(); ++i) {
    const TCustomDataStorage& storage = *list.GetItems(i);
    std::u16string name = storage.PartName;
    if (name.empty()) {
      // Both counters start from the kept numbers at the first unnamed item. If Get_MaxPartId
      // gives 3, that item becomes item4.xml and its first unnamed property part itemProps4.xml.
      // They then run separately, as an item may have several property parts or none.
      if (!numbering) {
        numbering = true;
        item = props = list.Get_MaxPartId();
      }
      name = u"/customXml/item" + IntToString(++item) + u".xml";
    }
    rtl::TStream& data = w.CreateBinPart(name, u"application/xml");
    if (!storage.Data.empty())
      data.Write(storage.Data.data(), static_cast<std::int32_t>(storage.Data.size()));
    w.CreateRelationshipFromUri(TOpenXmlNamespaces::WorkbookUri, w.Namespaces().CustomXmlRelType,
                                firstNumber + i);
    // Relationship ids are scoped to their source part, so the count restarts with each item.
    std::int32_t relationship = 0;
    for (const auto& prop : storage.Props) {
      std::u16string propName = prop->PartName;
      if (propName.empty()) propName = u"/customXml/itemProps" + IntToString(++props) + u".xml";
      w.CreatePart(propName, kCustomXmlPropsContentType);
      w.CreateRelationshipFromUri(name, w.Namespaces().CustomXmlPropsRelType, ++relationship);
      // RootXml took the declaration off on reading, so one is written again before the raw text.
      w.WriteDeclaration(false);
      w.WriteRaw(prop->Xml);
    }
  }
}

// Part names are used as stored; no numbers are made up here as WriteCustomXml does for unnamed
// items.
void WriteCustomData(TOpenXmlWriter& w, const TCustomDataStorageList& list, std::int32_t firstNumber) {
  for (std::int32_t j = 0; j < list.Get_Count(); ++j) {
    const TCustomDataStorage& storage = *list.GetItems(j);
    rtl::TStream& data = w.CreateBinPart(storage.PartName, kCustomDataPropsContentType);
    if (!storage.Data.empty())
      data.Write(storage.Data.data(), static_cast<std::int32_t>(storage.Data.size()));
    w.CreateRelationshipFromUri(TOpenXmlNamespaces::WorkbookUri, kCustomDataPropsRelType, firstNumber + j);
    std::int32_t relationship = 0;
    for (const auto& prop : storage.Props) {
      // The target is written relative to the properties part, the form that RelatedParts resolves
      // again on reading.
      w.CreateRelationshipToUri(storage.PartName,
                                TOpenXmlWriter::MakeRelativeUri(prop->PartName, storage.PartName), 0,
                                kCustomDataRelType, w.GetRId(++relationship));
      w.PushWritePart(prop->PartName, prop->ContentType, prop->Data);
    }
  }
}

}  // namespace tabulon
