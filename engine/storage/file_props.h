#pragma once
// A workbook's document properties in the three optional parts an Open XML package has for them
// (core, extended, custom). A workbook read from a binary file has none until one is needed; it is
// then built from the file's property sets.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/document_custom_property.h"
#include "engine/core/root_object.h"

namespace tabulon {

class TExcelFile;
class TXmlWriter;

// The format id of user-defined properties, used wherever a format id is empty.
inline constexpr std::u16string_view kDefaultCustomFmtId = u"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}";
// Document-summary ids as the workbook interface addresses them.
inline constexpr std::int32_t kDocSummaryIdOffset = 0xFFFF;

class TCoreFileProps : public TTabulonObject {
 public:
  std::u16string Category;
  std::u16string ContentStatus;
  std::u16string Creator;
  std::u16string LastModifiedBy;
  std::u16string Description;
  std::u16string Keywords;
  std::u16string Revision;
  std::u16string Subject;
  std::u16string Title;
  // ISO 8601 when built from property sets, as read from a package otherwise.
  std::u16string Created;
  std::u16string Modified;
  std::u16string Version;
  std::u16string AppName;
  // Raised when the value was set explicitly.
  bool LastModifiedBySet = false;
  bool CreatedSet = false;
  bool ModifiedSet = false;
  bool AppNameSet = false;

  // The workbook's standard property-set values; flags false.
  static std::unique_ptr<TCoreFileProps> FromOle2(TExcelFile& workbook);
};

class TExtendedFileProps : public TTabulonObject {
 public:
  std::u16string Manager;
  std::u16string Company;
  std::u16string Template;

  static std::unique_ptr<TExtendedFileProps> FromOle2(TExcelFile& workbook);
};

// The key of a custom property: format id (compared exactly) and property id.
struct TIdAndFmtId {
  std::u16string FmtId;
  std::int32_t Id = 0;
  friend bool operator==(const TIdAndFmtId&, const TIdAndFmtId&) = default;
};

struct TIdAndFmtIdComparer {
  std::size_t operator()(const TIdAndFmtId& key) const;
  bool operator()(const TIdAndFmtId& a, const TIdAndFmtId& b) const { return a == b; }
};

// Every custom property once, by key and by name (names without regard to case).
class TCustomFileProps : public TTabulonObject {
 public:
  // Replaces what was held under the same key and under the same name; an empty format id is the
  // default one.
  void Add(const std::u16string& name, const std::u16string& fmtId, std::int32_t pid,
           const std::u16string& linkTarget, TDocumentCustomPropertyType kind, const std::u16string& value);
  void Add(const std::u16string& name, const std::u16string& fmtId, std::int32_t pid,
           const std::u16string& linkTarget, TDocumentCustomPropertyType kind, const std::u16string& value,
           const std::u16string& elementName);
  // An empty value removes every property of that name.
  void SetProperty(const std::u16string& name, TDocumentCustomPropertyType kind, const std::u16string& value,
                   std::int32_t pid);
  // The empty property when absent.
  TDocumentCustomProperty GetProperty(const std::u16string& name) const;
  // Names of the properties by key, in the sorted order.
  std::vector<std::u16string> AllProperties() const;
  bool HasProps() const { return !byKey_.empty(); }
  // By property id, then by format id.
  std::vector<TDocumentCustomProperty> GetSortedProperties() const;
  // One "property" element per property with its value element in the vt namespace; the caller
  // writes the part around them. An id below 2: adapter error 93.
  void Save(TXmlWriter& writer, std::u16string_view vtNamespace) const;
  static std::u16string FmtIdNotNull(const std::u16string& fmtId);

 private:
  void Store(TDocumentCustomProperty property);

  struct NoCase {
    std::size_t operator()(const std::u16string& s) const;
    bool operator()(const std::u16string& a, const std::u16string& b) const;
  };
  std::unordered_map<TIdAndFmtId, TDocumentCustomProperty, TIdAndFmtIdComparer, TIdAndFmtIdComparer> byKey_;
  std::unordered_map<std::u16string, TDocumentCustomProperty, NoCase, NoCase> byName_;
};

class TFileProps : public TTabulonObject {
 public:
  TFileProps();
  ~TFileProps() override;
  // Frees the three parts.
  void Clear();

  std::unique_ptr<TCoreFileProps> Core;
  std::unique_ptr<TExtendedFileProps> Extended;
  std::unique_ptr<TCustomFileProps> Custom;
};

}  // namespace tabulon
