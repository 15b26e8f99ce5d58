/*
 * Reads and writes packages: ZIP archives whose parts have content types and relationships. The
 * reading side works on demand: it parses the content types once and each relationship part when
 * first asked for, then keeps the results, which the part readers borrow. The writing side sends
 * part data straight to the archive but only collects types and relationships in memory, and Close
 * turns them into the last entries. Close therefore has to come after the last part and
 * relationship. Both sides share the helpers that turn part names into entry names, extensions and
 * relationship part names.
 */
#include "engine/package/opc_package.h"

#include <algorithm>

#include "engine/core/core_errors.h"
#include "engine/core/hash_comparers.h"
#include "engine/package/xml_reader.h"
#include "engine/package/xml_writer.h"

namespace tabulon {

namespace {

constexpr char16_t kContentTypesName[] = u"[Content_Types].xml";
constexpr char16_t kRelationshipsNamespace[] =
    u"http://schemas.openxmlformats.org/package/2006/relationships";
constexpr char16_t kContentTypesNamespace[] = u"http://schemas.openxmlformats.org/package/2006/content-types";

// Part names start with a slash and ZIP entry names do not: "/xl/workbook.xml" is stored as
// "xl/workbook.xml". Only one slash is taken off, and a name without one passes unchanged.
std::u16string ZipName(std::u16string_view uri) {
  if (!uri.empty() && uri[0] == u'/') uri.remove_prefix(1);
  return std::u16string(uri);
}

// Moves to the first start tag; false for a document without one.
bool ReadRoot(TXmlReader& xml) {
  while (xml.Read())
    if (!xml.IsEndTag) return true;
  return false;
}

// Checks for the id before fetching it, so the error names the part and the id. The result refers
// into the dictionary and lives no longer than it does.
const TRelationship& ListedRelationship(const TRelationshipDictionary& relationships,
                                        std::u16string_view sourceUri, const std::u16string& id) {
  if (!relationships.ContainsKey(id)) RaiseBaseException(NoRelationshipText(sourceUri, id) + u".");
  return relationships.GetItem(id);
}

}  // namespace

int TRelationshipComparer::Compare(const TRelationship& a, const TRelationship& b) const {
  return a.Id.compare(b.Id) < 0 ? -1 : (a.Id == b.Id ? 0 : 1);
}

// Splits at the last slash and puts the "_rels/" folder between the two halves. Both "" and "/"
// have an empty file half and give "_rels/.rels", the relationships of the package itself.
std::u16string RelationshipPartName(std::u16string_view sourceUri) {
  const std::size_t slash = sourceUri.rfind(u'/');
  const std::u16string_view folder =
      slash == std::u16string_view::npos ? std::u16string_view() : sourceUri.substr(0, slash + 1);
  const std::u16string_view file =
      slash == std::u16string_view::npos ? sourceUri : sourceUri.substr(slash + 1);
  std::u16string name(folder);
  name += u"_rels/";
  name += file;
  name += u".rels";
  return ZipName(name);
}

// Only puts a slash in front where there is none, so "" becomes "/".
std::u16string MakeAbsoluteUri(std::u16string_view uri) {
  if (!uri.empty() && uri[0] == u'/') return std::u16string(uri);
  std::u16string absolute(1, u'/');
  absolute += uri;
  return absolute;
}

// Looks for the dot in the whole path, folders included: "/a.b/c" gives "b/c". A caller that needs
// a true extension must check that the dot comes after the last slash, as WriteContentTypes does.
std::u16string UriExtension(std::u16string_view name) {
  const std::size_t dot = name.rfind(u'.');
  return std::u16string(dot == std::u16string_view::npos ? name : name.substr(dot + 1));
}

std::u16string NoRelationshipText(std::u16string_view sourceUri, std::u16string_view id) {
  std::u16string text = u"The part \"";
  text += sourceUri;
  text += u"\" has no relationship \"";
  text += id;
  text += u'"';
  return text;
}

// ---------------------------------------------------------------------------------------------
// TPackagePartReader

TPackagePartReader::TPackagePartReader(std::u16string uri, std::u16string contentType,
                                       std::unique_ptr<rtl::TStream> stream,
                                       const TRelationshipDictionary& relationships)
    : uri_(std::move(uri)),
      content_type_(std::move(contentType)),
      stream_(std::move(stream)),
      relationships_(relationships) {}

const TRelationship& TPackagePartReader::GetRelationship(const std::u16string& id) const {
  return ListedRelationship(relationships_, uri_, id);
}

std::vector<TRelationship> TPackagePartReader::GetRelationshipsByType(std::u16string_view type) const {
  std::vector<TRelationship> out;
  for (const auto& e : relationships_)
    if (e.Value.Type == type) out.push_back(e.Value);
  return out;
}

// Sorting the copies makes the order depend on the ids and not on how the dictionary walks its
// entries.
std::vector<TRelationship> TPackagePartReader::GetAllRelations() const {
  std::vector<TRelationship> out;
  for (const auto& e : relationships_) out.push_back(e.Value);
  const TRelationshipComparer comparer;
  std::stable_sort(out.begin(), out.end(), [&](const TRelationship& a, const TRelationship& b) {
    return comparer.Compare(a, b) < 0;
  });
  return out;
}

// A stream without a start tag, or with an empty root, adds nothing. Elements are told apart by
// local name only, so the prefix does not matter; any other name raises the invalid file error.
void TPackagePartReader::ReadRelationships(rtl::TStream& stream, TRelationshipDictionary& relationships) {
  TXmlReader xml(stream);
  if (!ReadRoot(xml)) return;
  if (xml.LocalName != u"Relationships") RaiseBaseException(kInvalidFile);
  if (xml.IsEmptyElement) return;
  while (xml.Read()) {
    if (xml.IsEndTag) continue;
    if (xml.LocalName != u"Relationship") RaiseBaseException(kInvalidFile);
    TRelationship r;
    r.Id = xml.GetAttribute(u"Id");
    r.Target = xml.GetAttribute(u"Target");
    // Only the exact word "External" gives 1; a missing attribute or any other text gives 0.
    r.TargetMode = xml.GetAttribute(u"TargetMode") == u"External" ? 1 : 0;
    r.Type = xml.GetAttribute(u"Type");
    // An entry without an id could not be looked up, so it is passed over.
    if (!r.Id.empty()) relationships.Add(r.Id, r);
  }
}

// ---------------------------------------------------------------------------------------------
// TPackageReader

TPackageReader::TPackageReader(rtl::TStream& stream)
    : zip_(true),
      defaults_(TuDictionary<std::u16string, std::u16string>::Comparer(TTbnIStringComparer::Ordinal())),
      overrides_(TuDictionary<std::u16string, std::u16string>::Comparer(TTbnIStringComparer::Ordinal())) {
  // Entry streams read in large blocks of their own, so the archive stream is used directly.
  zip_.Open(stream, false);
}

TPackageReader::~TPackageReader() = default;

bool TPackageReader::PartExists(std::u16string_view partUri) const {
  return zip_.FileExists(ZipName(partUri));
}

void TPackageReader::ReadContentTypes() {
  if (content_types_read_) return;
  // Without it no part has a type: no package.
  if (!zip_.FileExists(kContentTypesName))
    RaiseBaseException(u"The package has no part \"" + std::u16string(kContentTypesName) +
                       u"\", which gives the types of its parts.");
  std::unique_ptr<rtl::TStream> stream = zip_.GetFile(kContentTypesName);
  TXmlReader xml(*stream);
  if (ReadRoot(xml)) {
    if (xml.LocalName != u"Types") RaiseBaseException(kInvalidFile);
    if (!xml.IsEmptyElement) {
      while (xml.Read()) {
        if (xml.IsEndTag) continue;
        if (xml.LocalName == u"Default") {
          defaults_.Add(xml.GetAttribute(u"Extension"), xml.GetAttribute(u"ContentType"));
        } else if (xml.LocalName == u"Override") {
          // Names get a leading slash here and again in GetContentType, so the two match whether
          // or not the file or the caller wrote it.
          overrides_.Add(MakeAbsoluteUri(xml.GetAttribute(u"PartName")), xml.GetAttribute(u"ContentType"));
        } else {
          RaiseBaseException(kInvalidFile);
        }
      }
    }
  }
  // Set only after the whole list was read. An exception on the way leaves it false, so the next
  // lookup reads again.
  content_types_read_ = true;
}

// An override for the exact part wins over the default for its extension. A part
// "/xl/workbook.xml" without an override gets the type listed for "xml"; with neither, the call
// raises an error.
std::u16string TPackageReader::GetContentType(std::u16string_view partUri) {
  ReadContentTypes();
  std::u16string result;
  if (overrides_.TryGetValue(MakeAbsoluteUri(partUri), result)) return result;
  if (defaults_.TryGetValue(UriExtension(partUri), result)) return result;
  RaiseBaseException(kNoValidContentType);
}

// Parses the relationship part on the first request and answers later ones from the cache. A
// source without such a part gets an empty list, which is cached too, so callers need no special
// case.
const TRelationshipDictionary& TPackageReader::GetRelations(std::u16string_view sourceUri) {
  const std::u16string key(sourceUri);
  if (relationships_.ContainsKey(key)) return *relationships_.GetItem(key);
  auto list = std::make_unique<TRelationshipDictionary>();
  const std::u16string relPart = RelationshipPartName(sourceUri);
  if (zip_.FileExists(relPart)) {
    std::unique_ptr<rtl::TStream> stream = zip_.GetFile(relPart);
    TPackagePartReader::ReadRelationships(*stream, *list);
  }
  // The reference is taken before the pointer moves into the cache. The list itself stays where it
  // is on the heap, so this reference and those held by part readers last as long as the cache
  // entry.
  const TRelationshipDictionary& result = *list;
  relationships_.Add(key, std::move(list));
  return result;
}

// The part reader owns its stream but only borrows the relationship list from this object, so it
// must not outlive the package reader. A part without a content type raises an error here.
std::unique_ptr<TPackagePartReader> TPackageReader::GetPart(std::u16string_view partUri) {
  std::unique_ptr<rtl::TStream> stream = zip_.GetFile(ZipName(partUri));
  std::u16string contentType = GetContentType(MakeAbsoluteUri(partUri));
  const TRelationshipDictionary& relationships = GetRelations(partUri);
  return std::make_unique<TPackagePartReader>(std::u16string(partUri), std::move(contentType),
                                              std::move(stream), relationships);
}

// The empty source stands for the package itself. First means first in the dictionary's own order,
// which matters only when several relationships share the type.
std::u16string TPackageReader::GetRelationshipByType(std::u16string_view type) {
  for (const auto& e : GetRelations(u""))
    if (e.Value.Type == type) return MakeAbsoluteUri(e.Value.Target);
  return {};
}

std::vector<TRelationship> TPackageReader::GetRelationshipsByType(std::u16string_view sourceUri,
                                                                  std::u16string_view type) {
  std::vector<TRelationship> out;
  for (const auto& e : GetRelations(sourceUri))
    if (e.Value.Type == type) out.push_back(e.Value);
  return out;
}

const TRelationship& TPackageReader::GetRelationship(std::u16string_view sourceUri,
                                                     const std::u16string& id) {
  return ListedRelationship(GetRelations(sourceUri), sourceUri, id);
}

// ---------------------------------------------------------------------------------------------
// TPackageWriter

TPackageWriter::TPackageWriter(rtl::TStream& stream) { zip_.CreateZip(stream, false); }

TPackageWriter::~TPackageWriter() {
  try {
    Close();
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor cannot report; callers Close first.
  }
}

// Records the type now, as it is not written until Close. The name is kept as given and goes into
// an override in that form, so it should carry its leading slash; only the ZIP entry name loses
// it.
std::unique_ptr<TPackagePartWriter> TPackageWriter::CreatePart(std::u16string_view partUri,
                                                               std::u16string_view contentType) {
  content_types_.push_back({std::u16string(partUri), std::u16string(contentType)});
  rtl::TStream& stream = zip_.Add(ZipName(partUri), -1);
  return std::make_unique<TPackagePartWriter>(std::u16string(partUri), std::u16string(contentType), stream);
}

void TPackageWriter::CreateRelationship(std::u16string_view sourceUri, std::u16string_view target,
                                        std::int32_t targetMode, std::u16string_view type,
                                        std::u16string_view id) {
  // "/" and "" both name the package itself; one key keeps its relationships in one part.
  const std::u16string key(sourceUri == u"/" ? std::u16string_view() : sourceUri);
  if (!relationships_.ContainsKey(key)) relationships_.Add(key, {});
  // Relationships keep the order of the calls. Ids are taken as given and not checked for repeats,
  // so the caller must keep them distinct within one source.
  relationships_.GetItem(key).push_back(
      {std::u16string(id), std::u16string(target), std::u16string(type), targetMode});
  // This adds no element to the content types: the name ends in "rels" and the type equals that
  // default, so WriteContentTypes passes over it.
  content_types_.push_back({RelationshipPartName(sourceUri), kRelationshipsContentType});
}

void TPackageWriter::WriteRelationships(const std::u16string& sourceUri,
                                        const std::vector<TRelationship>& list) {
  rtl::TStream& stream = zip_.Add(RelationshipPartName(sourceUri), 8);
  TXmlWriter xml(stream, true);
  xml.WriteStartDocument(true, u"utf-8");
  xml.WriteStartElement(u"Relationships", kRelationshipsNamespace);
  for (const TRelationship& r : list) {
    xml.WriteStartElement(u"Relationship", kRelationshipsNamespace);
    xml.WriteAttributeString(u"Id", r.Id);
    xml.WriteAttributeString(u"Type", r.Type);
    xml.WriteAttributeString(u"Target", r.Target);
    // Mirrors ReadRelationships, where a missing attribute reads back as 0.
    if (r.TargetMode == 1) xml.WriteAttributeString(u"TargetMode", u"External");
    xml.WriteEndElement();
  }
  xml.WriteEndElement();
  xml.WriteEndDocument();
  xml.Flush();
}

// Works in two passes over the recorded parts. The first gives each extension the type of the
// first part that has it; the second writes an override for each part the defaults do not
// describe. Two PNG parts of the same type share one default, while a workbook part named ".xml"
// needs an override because "xml" is already taken by the plain XML type.
void TPackageWriter::WriteContentTypes() {
  rtl::TStream& stream = zip_.Add(kContentTypesName, 8);
  TXmlWriter xml(stream, true);
  xml.WriteStartDocument(true, u"utf-8");
  xml.WriteStartElement(u"Types", kContentTypesNamespace);
  // Extensions compare ignoring case, as readers look them up: "png" and "PNG" share one default.
  using TDefaults = TuDictionary<std::u16string, std::u16string>;
  TDefaults defaults{TDefaults::Comparer{TTbnIStringComparer::Ordinal()}};
  // Records the default and writes its element together, so the dictionary matches what the file
  // says.
  auto writeDefault = [&](const std::u16string& ext, const std::u16string& type) {
    defaults.Add(ext, type);
    xml.WriteStartElement(u"Default", kContentTypesNamespace);
    xml.WriteAttributeString(u"Extension", ext);
    xml.WriteAttributeString(u"ContentType", type);
    xml.WriteEndElement();
  };
  // A part named without an extension is typed by an override: a default's extension holds no path.
  const auto hasExtension = [](const std::u16string& name) {
    const std::size_t dot = name.rfind(u'.');
    const std::size_t slash = name.rfind(u'/');
    // In "/a.b/c" the dot is at 2 and the slash at 4, so the name has no extension. In
    // "_rels/.rels" the dot at 6 follows the slash at 5, so it has one.
    return dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash);
  };
  // These two come first so that no part recorded later can claim "rels" or "xml" for a type of
  // its own.
  writeDefault(u"rels", kRelationshipsContentType);
  writeDefault(u"xml", u"application/xml");
  for (const TContentType& c : content_types_) {
    const std::u16string ext = UriExtension(c.PartName);
    if (hasExtension(c.PartName) && !defaults.ContainsKey(ext)) writeDefault(ext, c.ContentType);
  }
  for (const TContentType& c : content_types_) {
    // The extension test has to come first. The loop above gave a default to every extension that
    // passes it, so GetItem finds an entry.
    if (hasExtension(c.PartName) && defaults.GetItem(UriExtension(c.PartName)) == c.ContentType) continue;
    xml.WriteStartElement(u"Override", kContentTypesNamespace);
    xml.WriteAttributeString(u"PartName", c.PartName);
    xml.WriteAttributeString(u"ContentType", c.ContentType);
    xml.WriteEndElement();
  }
  xml.WriteEndElement();
  xml.WriteEndDocument();
  xml.Flush();
}

void TPackageWriter::Close() {
  if (closed_) return;
  // Set before any writing, so that after a failed Close the destructor does not try to write the
  // same entries again.
  closed_ = true;
  for (const auto& e : relationships_)
    if (!e.Value.empty()) WriteRelationships(e.Key, e.Value);
  // The ZIP directory lists the entries, so the relationship parts and the content types must be
  // in the archive before it is closed.
  WriteContentTypes();
  zip_.Close();
}

}  // namespace tabulon
