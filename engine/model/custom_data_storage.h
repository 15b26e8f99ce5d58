#pragma once
// Custom XML items and custom data parts of an Open XML workbook, kept with their property parts so
// that a save writes them back under the names they were read with. Items added through the
// workbook interface have no part name until a save gives them one.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/replace_action.h"
#include "engine/core/uri_base64_guid.h"

namespace tabulon {

class TCustomDataStorageProp {
 public:
  // A custom XML property part: its root element's XML.
  TCustomDataStorageProp(std::u16string partName, std::u16string xml)
      : PartName(std::move(partName)), Xml(std::move(xml)) {}
  // A custom data part: its bytes and content type.
  TCustomDataStorageProp(std::u16string partName, std::vector<std::uint8_t> data, std::u16string contentType)
      : PartName(std::move(partName)), Data(std::move(data)), ContentType(std::move(contentType)) {}

  std::u16string PartName;
  std::u16string Xml;
  std::vector<std::uint8_t> Data;
  std::u16string ContentType;
};

class TCustomDataStorage {
 public:
  TCustomDataStorage(std::u16string partName, std::vector<std::uint8_t> data)
      : PartName(std::move(partName)), Data(std::move(data)) {}
  // An item added through the workbook interface: the text in the encoding its declaration names,
  // and one property part naming the item's id and schemas in customXmlNamespace.
  TCustomDataStorage(const std::u16string& xml, const TGuid& id, std::span<const std::u16string> schemas,
                     std::u16string_view customXmlNamespace);

  std::u16string PartName;
  std::vector<std::uint8_t> Data;
  std::vector<std::unique_ptr<TCustomDataStorageProp>> Props;

  // The property part's XML: a ds:datastoreItem with the id between braces and its schemaRefs.
  static std::u16string GetPropXml(const TGuid& id, std::span<const std::u16string> schemas,
                                   std::u16string_view customXmlNamespace);
  // The bytes decoded by their byte-order mark or declaration (UTF-8 without either).
  static std::u16string XMLAsString(const std::vector<std::uint8_t>& bytes);
  static std::vector<std::uint8_t> XMLStringToByteArray(const std::u16string& xml);
  // The id (a new one without a property part) and the schemas of the first property part. An id
  // that is no GUID raises the engine's error.
  void ParseProps(TGuid& id, std::vector<std::u16string>& schemas) const;
  TCustomXmlPart ToCustomXmlPart() const;
};

class TCustomDataStorageList {
 public:
  void Add(std::unique_ptr<TCustomDataStorage> storage) { items_.push_back(std::move(storage)); }
  void RemoveAt(std::int32_t index) { items_.erase(items_.begin() + index); }
  void Clear() { items_.clear(); }
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(items_.size()); }
  TCustomDataStorage* GetItems(std::int32_t index) const {
    return items_[static_cast<std::size_t>(index)].get();
  }
  // The largest n of the part names "item" + n and property names "itemProps" + n (any case); 0 for
  // none.
  std::int32_t Get_MaxPartId() const;
  // The larger of current and the number after prefix in the file name of partName.
  static std::int32_t GetItemNumber(std::u16string_view prefix, std::int32_t current,
                                    std::u16string_view partName);

 private:
  std::vector<std::unique_ptr<TCustomDataStorage>> items_;
};

// A GUID from its text, with or without braces; false when the text is no GUID.
bool TryParseGuid(std::u16string_view text, TGuid& guid);

}  // namespace tabulon
