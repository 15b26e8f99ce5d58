#pragma once
// Open XML content the engine does not model but must not lose (extension lists, unknown children
// of known elements), kept as text on the model object it belongs to so that an Open XML save
// puts it back. The records travel in the record lists with the binary records, so they follow
// copies, but take no room and write nothing in a binary file.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/root_object.h"
#include "engine/records/base_record.h"

namespace tabulon {

// A record that exists only in Open XML files.
class TXlsxBaseRecord : public TBaseRecord {
 public:
  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override { return MemberwiseClone(); }
  std::int32_t Get_GetId() const override { return 0; }
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override {}
  std::int32_t TotalSize() const override { return 0; }
  std::int32_t TotalSizeNoHeaders() const override { return 0; }
};

// One attribute as read.
struct TXlsxAttribute {
  std::u16string Namespace;  // empty for none
  std::u16string Value;
  std::u16string LocalName;
  std::u16string Prefix;

  static TXlsxAttribute Create(std::u16string ns, std::u16string value, std::u16string localName,
                               std::u16string prefix) {
    return {std::move(ns), std::move(value), std::move(localName), std::move(prefix)};
  }
  friend bool operator==(const TXlsxAttribute&, const TXlsxAttribute&) = default;
};

// The element around a kept fragment; an empty LocalName means there is none.
struct TParentTag {
  std::u16string LocalName;
  std::u16string Prefix;
  std::u16string Namespace;
  std::vector<TXlsxAttribute> Attributes;

  static TParentTag Create() { return {}; }
  friend bool operator==(const TParentTag&, const TParentTag&) = default;
};

// One kept fragment: the element's complete XML, with every markup-compatibility block replaced
// by the content of its fallback.
class TFutureStorageRecord : public TXlsxBaseRecord {
 public:
  // Markup-compatibility blocks are replaced by their fallback's content. A fragment that is not
  // whole (a tag or block left open) raises the XML reader's "Invalid XML file.".
  explicit TFutureStorageRecord(const std::u16string& xml);

  std::u16string Xml;

  virtual TParentTag ParentTag() const { return TParentTag::Create(); }
  virtual std::u16string ExtUri() const { return {}; }

  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;

 protected:
  struct TKeepText {};
  // The text exactly as given (copies).
  TFutureStorageRecord(TKeepText, std::u16string xml) : Xml(std::move(xml)) {}
};

// One kept "ext" element of the extension list of the workbook or a sheet.
class TWorkbookOrSheetExtLstRecord : public TFutureStorageRecord {
 public:
  TWorkbookOrSheetExtLstRecord(const std::u16string& xml, std::u16string localName, std::u16string ns,
                               std::u16string prefix, std::vector<TXlsxAttribute> attributes,
                               std::u16string extUri);

  TParentTag ParentTag() const override { return parent_; }
  std::u16string ExtUri() const override { return extUri_; }
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;

 private:
  TWorkbookOrSheetExtLstRecord(TKeepText, std::u16string xml, TParentTag parent, std::u16string extUri);
  TParentTag parent_;
  std::u16string extUri_;
};

// The kept fragments of one model object, in reading order. Holders keep a null pointer until the
// first fragment arrives.
class TFutureStorage : public TTabulonObject {
 public:
  // Nothing for no record; creates the storage on first use, then appends and owns the record.
  static void Add(std::unique_ptr<TFutureStorage>& storage, std::unique_ptr<TFutureStorageRecord> record);
  // A copy owning clones of every record, in order; null for null.
  static std::unique_ptr<TFutureStorage> Clone(const TFutureStorage* storage);
  std::unique_ptr<TFutureStorage> Clone() const;

  std::int32_t Get_Count() const { return static_cast<std::int32_t>(items_.size()); }
  // An index outside the list raises the run-time index error.
  TFutureStorageRecord* Get_Item(std::int32_t index) const;

  // Another storage with as many records, each equal to its counterpart by the records' own
  // equality. The hash stays the object's own.
  bool Equals(const TTabulonObject* other) const override;

 private:
  std::vector<std::unique_ptr<TFutureStorageRecord>> items_;
};

}  // namespace tabulon
