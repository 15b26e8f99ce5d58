// Kept parts of the Open XML part reader: the trees of package parts the engine does not read,
// gathered so that a save writes them back unchanged, and the report of a missing part.
#include <algorithm>
#include <unordered_map>

#include "engine/core/tabulon_exception.h"
#include "engine/core/warning_listener.h"
#include "engine/core/xls_messages.h"
#include "engine/package/open_xml_reader.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

constexpr std::int32_t kMaxKeptParts = 65536;

// Part names are found in the archive without regard to letter case; so are repeated parts.
std::u16string PartKey(std::u16string_view name) {
  std::u16string key(name);
  for (char16_t& c : key)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
  return key;
}

// An entry that keeps a relationship to a target outside the package, without a part.
std::unique_ptr<TPartsAndRelationships> OutsideEntry(const TRelationship& relationship) {
  auto entry = std::make_unique<TPartsAndRelationships>(false);
  entry->Relationship = relationship;
  return entry;
}

}  // namespace

struct TOpenXmlReader::TGather {
  bool Report = false;
  std::int64_t PackageBytes = 0;
  // Per tree: the first entry of every part reached, the entries made and the distinct bytes.
  std::unordered_map<std::u16string, const TPartsAndRelationships*> Seen;
  std::int32_t Entries = 0;
  std::int64_t Bytes = 0;
  // Per call: one copy of each part's bytes, whichever trees reach it.
  std::unordered_map<std::u16string, TPartsAndRelationships::TData> Data;
};

void TOpenXmlReader::DealWithUnexistingPart(std::u16string_view partName) {
  if (!suppress_missing_parts_ && (error_actions_ & 16) != 0)
    XlsMessages::ThrowException(XlsErr{86}, {file_name_, partName});
  if (TTabulonTrace::HasListeners())
    TTabulonTrace::Write(std::make_unique<TXlsxMissingPartError>(
        XlsMessages::GetString(XlsErr{86}, {file_name_, partName}), file_name_, std::u16string(partName)));
}

void TOpenXmlReader::DealWithUnlistedRelationship(std::u16string_view sourceUri, std::u16string_view relId) {
  std::u16string message = NoRelationshipText(sourceUri, relId) + u".";
  if (!suppress_missing_parts_ && (error_actions_ & 16) != 0)
    throw ETabulonXlsAdapterException(std::move(message), 86);
  if (TTabulonTrace::HasListeners())
    TTabulonTrace::Write(
        std::make_unique<TXlsxMissingPartError>(std::move(message), file_name_, std::u16string(relId)));
}

std::unique_ptr<TPartsAndRelationships> TOpenXmlReader::GatherTree(TGather& gather,
                                                                   const TRelationship& relationship,
                                                                   const std::u16string& partName) {
  gather.Seen.clear();
  gather.Entries = 0;
  gather.Bytes = 0;
  struct TWork {
    TPartsAndRelationships* Parent;
    TRelationship Relationship;
    std::u16string PartName;
  };
  std::vector<TWork> work;
  std::unique_ptr<TPartsAndRelationships> root;

  auto add = [&](TPartsAndRelationships* parent, const TRelationship& rel, const std::u16string& name) {
    if (++gather.Entries > kMaxKeptParts) XlsMessages::ThrowException(XlsErr{4});
    auto entry = std::make_unique<TPartsAndRelationships>();
    entry->Relationship = rel;
    TPartsAndRelationships* made = entry.get();
    const std::u16string key = PartKey(name);
    const auto seen = gather.Seen.find(key);
    if (seen != gather.Seen.end()) {
      // Reached again (a second path, or a way back to a part on the current path): the entry
      // shares the bytes and is not followed.
      entry->PartName = seen->second->PartName;
      entry->ContentType = seen->second->ContentType;
      entry->Data = seen->second->Data;
    } else {
      std::unique_ptr<TPackagePartReader> part = package_->GetPart(name);
      entry->PartName = name;
      entry->ContentType = part->ContentType();
      TPartsAndRelationships::TData& data = gather.Data[key];
      if (data == nullptr) {
        auto bytes = std::make_shared<std::vector<std::uint8_t>>();
        GetPartData(0, 0, *part, *bytes);
        data = std::move(bytes);
      }
      entry->Data = data;
      gather.Bytes += static_cast<std::int64_t>(data->size());
      if (gather.Bytes > gather.PackageBytes) XlsMessages::ThrowException(XlsErr{4});
      gather.Seen.emplace(key, made);
      const std::vector<TRelationship> rels = part->GetAllRelations();
      for (auto r = rels.rbegin(); r != rels.rend(); ++r)
        work.push_back({made, *r, r->LeadsToPart() ? ResolvePartUri(name, r->Target) : std::u16string()});
    }
    if (parent == nullptr)
      root = std::move(entry);
    else
      parent->Children->push_back(std::move(entry));
  };

  add(nullptr, relationship, partName);
  while (!work.empty()) {
    TWork w = std::move(work.back());
    work.pop_back();
    // An external target (or a place in the book) has no part behind it, but the part above names
    // it by its id: the relationship is kept alone, so that a save writes it back.
    if (!w.Relationship.LeadsToPart()) {
      if (++gather.Entries > kMaxKeptParts) XlsMessages::ThrowException(XlsErr{4});
      w.Parent->Children->push_back(OutsideEntry(w.Relationship));
      continue;
    }
    // A part below the tree's root goes without its missing part (a control without its binary
    // data keeps its properties), as the whole file does.
    if (!package_->PartExists(w.PartName)) {
      if (gather.Report) ReportMissingPart(w.PartName, w.Parent->PartName, w.Relationship.Id);
      continue;
    }
    add(w.Parent, w.Relationship, w.PartName);
  }
  return root;
}

namespace {

std::int64_t PackageBytes(const TPackageReader& package) {
  std::int64_t total = 0;
  const TZipFileList& files = package.Zip().Files();
  for (std::int32_t i = 0; i < files.Count(); ++i) total += files.Item(i).UncompressedSize;
  return total;
}

// The trees of relationships of the source: an outside target is kept as the relationship alone,
// a missing part as an empty entry, any other part with what it reaches (gather).
template <class TGatherFn>
TOpenXmlReader::TKeptParts TopTrees(const TPackageReader& package, std::u16string_view sourceUri,
                                    const std::vector<TRelationship>& relationships, TGatherFn&& gather) {
  TOpenXmlReader::TKeptParts result;
  for (const TRelationship& r : relationships) {
    if (!r.LeadsToPart()) {
      result.push_back(OutsideEntry(r));
      continue;
    }
    const std::u16string name = TOpenXmlManager::ResolvePartUri(sourceUri, r.Target);
    result.push_back(package.PartExists(name) ? gather(r, name) : std::make_unique<TPartsAndRelationships>());
  }
  return result;
}

}  // namespace

TOpenXmlReader::TKeptParts TOpenXmlReader::GetAllParts(std::u16string_view sourceUri,
                                                       std::span<const std::u16string> excludedTypes) {
  std::vector<TRelationship> kept;
  for (const auto& e : package_->GetRelations(sourceUri))
    if (std::find(excludedTypes.begin(), excludedTypes.end(), e.Value.Type) == excludedTypes.end())
      kept.push_back(e.Value);
  TGather gather;
  gather.Report = true;
  gather.PackageBytes = PackageBytes(*package_);
  return TopTrees(*package_, sourceUri, kept, [&](const TRelationship& r, const std::u16string& name) {
    return GatherTree(gather, r, name);
  });
}

TOpenXmlReader::TKeptParts TOpenXmlReader::GetAllPartsInclusive(std::u16string_view sourceUri,
                                                                std::u16string_view relType) {
  TGather gather;
  gather.Report = true;
  gather.PackageBytes = PackageBytes(*package_);
  return TopTrees(
      *package_, sourceUri, package_->GetRelationshipsByType(sourceUri, relType),
      [&](const TRelationship& r, const std::u16string& name) { return GatherTree(gather, r, name); });
}

std::unique_ptr<TPartsAndRelationships> TOpenXmlReader::ReadAllParts(const std::u16string& relId) {
  if (!part_->HasRelationship(relId)) {
    DealWithUnlistedRelationship(part_->Uri(), relId);
    return std::make_unique<TPartsAndRelationships>();
  }
  const TRelationship& r = part_->GetRelationship(relId);
  const std::u16string name = ResolvePartUri(part_->Uri(), r.Target);
  TGather gather;
  gather.Report = true;
  gather.PackageBytes = PackageBytes(*package_);
  if (r.TargetMode != 0 || !package_->PartExists(name)) {
    DealWithUnexistingPart(name);
    return std::make_unique<TPartsAndRelationships>();
  }
  return GatherTree(gather, r, name);
}

}  // namespace tabulon
