#pragma once
// Open Packaging Conventions over the ZIP container: parts by absolute name, their content types
// from "[Content_Types].xml", and relationships from the "_rels" parts.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/dictionary.h"
#include "engine/core/parts_and_relationships.h"
#include "engine/core/root_object.h"
#include "engine/package/zip.h"

namespace tabulon {

inline constexpr char16_t kInvalidFile[] = u"Invalid file.";
inline constexpr char16_t kNoValidContentType[] = u"File doesn't have a valid content-type";
inline constexpr char16_t kRelationshipsContentType[] =
    u"application/vnd.openxmlformats-package.relationships+xml";

struct TContentType {
  std::u16string PartName;
  std::u16string ContentType;
};

// Orders relationships by Id, code unit by code unit ("rId10" before "rId2").
class TRelationshipComparer : public TRefCountObject {
 public:
  int Compare(const TRelationship& a, const TRelationship& b) const;
};

using TRelationshipDictionary = TuDictionary<std::u16string, TRelationship>;

// "/xl/workbook.xml" -> "xl/_rels/workbook.xml.rels"; "" -> "_rels/.rels".
std::u16string RelationshipPartName(std::u16string_view sourceUri);
std::u16string MakeAbsoluteUri(std::u16string_view uri);
// The text after the last "."; the whole name when there is none.
std::u16string UriExtension(std::u16string_view name);
// 'The part "/xl/workbook.xml" has no relationship "rId9"', without a closing stop.
std::u16string NoRelationshipText(std::u16string_view sourceUri, std::u16string_view id);

class TPackagePartReader {
 public:
  TPackagePartReader(std::u16string uri, std::u16string contentType, std::unique_ptr<rtl::TStream> stream,
                     const TRelationshipDictionary& relationships);

  const std::u16string& Uri() const { return uri_; }
  const std::u16string& ContentType() const { return content_type_; }
  rtl::TStream& GetStream() { return *stream_; }
  // An Id the part does not list raises an error that names both.
  const TRelationship& GetRelationship(const std::u16string& id) const;
  bool HasRelationship(const std::u16string& id) const { return relationships_.ContainsKey(id); }
  std::vector<TRelationship> GetRelationshipsByType(std::u16string_view type) const;
  std::vector<TRelationship> GetAllRelations() const;
  const TRelationshipDictionary& Relationships() const { return relationships_; }

  // Parses a relationship part into the dictionary.
  static void ReadRelationships(rtl::TStream& stream, TRelationshipDictionary& relationships);

 private:
  std::u16string uri_;
  std::u16string content_type_;
  std::unique_ptr<rtl::TStream> stream_;
  const TRelationshipDictionary& relationships_;
};

class TPackageReader {
 public:
  // The stream stays the caller's. Raises "Invalid zip file." when it holds no ZIP archive.
  explicit TPackageReader(rtl::TStream& stream);
  ~TPackageReader();
  TPackageReader(const TPackageReader&) = delete;
  TPackageReader& operator=(const TPackageReader&) = delete;

  std::unique_ptr<TPackagePartReader> GetPart(std::u16string_view partUri);
  bool PartExists(std::u16string_view partUri) const;
  // The absolute target of the first package relationship of the type; empty when there is none.
  std::u16string GetRelationshipByType(std::u16string_view type);
  std::vector<TRelationship> GetRelationshipsByType(std::u16string_view sourceUri, std::u16string_view type);
  const TRelationship& GetRelationship(std::u16string_view sourceUri, const std::u16string& id);
  const TRelationshipDictionary& GetRelations(std::u16string_view sourceUri);
  void ReadContentTypes();
  std::u16string GetContentType(std::u16string_view partUri);

  const TZippyReader& Zip() const { return zip_; }

 private:
  TZippyReader zip_;
  bool content_types_read_ = false;
  TuDictionary<std::u16string, std::u16string> defaults_;
  TuDictionary<std::u16string, std::u16string> overrides_;
  TuDictionary<std::u16string, std::unique_ptr<TRelationshipDictionary>> relationships_;
};

class TPackagePartWriter {
 public:
  TPackagePartWriter(std::u16string uri, std::u16string contentType, rtl::TStream& stream)
      : uri_(std::move(uri)), content_type_(std::move(contentType)), stream_(stream) {}
  const std::u16string& Uri() const { return uri_; }
  const std::u16string& ContentType() const { return content_type_; }
  // Valid until the next part is created or the package is closed.
  rtl::TStream& GetStream() { return stream_; }

 private:
  std::u16string uri_;
  std::u16string content_type_;
  rtl::TStream& stream_;
};

class TPackageWriter {
 public:
  // The stream must be seekable and stays the caller's.
  explicit TPackageWriter(rtl::TStream& stream);
  // Closes when Close was not called; errors are then lost.
  ~TPackageWriter();
  TPackageWriter(const TPackageWriter&) = delete;
  TPackageWriter& operator=(const TPackageWriter&) = delete;

  std::unique_ptr<TPackagePartWriter> CreatePart(std::u16string_view partUri,
                                                 std::u16string_view contentType);
  void CreateRelationship(std::u16string_view sourceUri, std::u16string_view target, std::int32_t targetMode,
                          std::u16string_view type, std::u16string_view id);
  // Writes the relationship parts and "[Content_Types].xml", then the ZIP directory.
  void Close();

 private:
  void WriteRelationships(const std::u16string& sourceUri, const std::vector<TRelationship>& list);
  void WriteContentTypes();

  TZippyWriter zip_;
  bool closed_ = false;
  std::vector<TContentType> content_types_;
  TuDictionary<std::u16string, std::vector<TRelationship>> relationships_;
};

}  // namespace tabulon
