/*
 * Builds the core and extended document properties from a workbook's OLE property values, and
 * holds the custom ones for lookup and for writing as XML. Custom properties pass through Store
 * into two maps: byKey_ feeds the sorted list, the name list and Save, while byName_ answers
 * GetProperty. Both maps must be changed together, as Store and SetProperty do.
 */
#include "engine/storage/file_props.h"

#include <algorithm>
#include <functional>

#include "engine/core/excel_file.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/xls_messages.h"
#include "engine/package/xml_writer.h"

namespace tabulon {

namespace {

constexpr XlsErr kInvalidCustomId{93};

std::u16string Summary(TExcelFile& w, std::int32_t id) { return w.GetStandardOLEProperty(id); }
// Shifts the id so that one call serves both property sets: id 2 here is asked for as 0xFFFF + 2 =
// 65537, which cannot be confused with id 2 of the summary set.
std::u16string DocSummary(TExcelFile& w, std::int32_t id) {
  return w.GetStandardOLEProperty(id + kDocSummaryIdOffset);
}

std::u16string_view ValueElement(const TDocumentCustomProperty& p) {
  switch (p.Kind) {
    case TDocumentCustomPropertyType::Text:
      return u"lpwstr";
    case TDocumentCustomPropertyType::Number:
      return u"r8";
    case TDocumentCustomPropertyType::Integer:
      return u"i4";
    case TDocumentCustomPropertyType::Boolean:
      return u"bool";
    case TDocumentCustomPropertyType::DateTime:
      return u"filetime";
    // Kinds without a fixed element keep the element name stored in the property, so they are
    // written under that name.
    default:
      return p.VtName;
  }
}

}  // namespace

std::unique_ptr<TCoreFileProps> TCoreFileProps::FromOle2(TExcelFile& w) {
  auto p = std::make_unique<TCoreFileProps>();
  p->Category = DocSummary(w, 2);
  p->ContentStatus = DocSummary(w, 0x1B);
  p->Creator = Summary(w, 4);
  p->LastModifiedBy = Summary(w, 8);
  p->Description = Summary(w, 6);
  p->Keywords = Summary(w, 5);
  p->Revision = Summary(w, 9);
  p->Subject = Summary(w, 3);
  p->Title = Summary(w, 2);
  p->Created = Summary(w, 12);
  p->Modified = Summary(w, 13);
  p->Version = DocSummary(w, 0x1D);
  p->AppName = Summary(w, 18);
  return p;
}

std::unique_ptr<TExtendedFileProps> TExtendedFileProps::FromOle2(TExcelFile& w) {
  auto p = std::make_unique<TExtendedFileProps>();
  p->Manager = DocSummary(w, 0x0E);
  p->Company = DocSummary(w, 0x0F);
  p->Template = Summary(w, 7);
  return p;
}

// Hashes the same two fields that equality compares, so equal keys have equal hashes. The format
// id is taken exactly, with its letter case.
std::size_t TIdAndFmtIdComparer::operator()(const TIdAndFmtId& key) const {
  return std::hash<std::u16string>()(key.FmtId) * 31 + std::hash<std::int32_t>()(key.Id);
}

// Hashes the upper-case form because the comparison below works on it too. If the two folded names
// differently, a name could be missed although it is in the map.
std::size_t TCustomFileProps::NoCase::operator()(const std::u16string& s) const {
  return std::hash<std::u16string>()(String_ToUpperInvariant(s));
}

bool TCustomFileProps::NoCase::operator()(const std::u16string& a, const std::u16string& b) const {
  return String_ToUpperInvariant(a) == String_ToUpperInvariant(b);
}

std::u16string TCustomFileProps::FmtIdNotNull(const std::u16string& fmtId) {
  return fmtId.empty() ? std::u16string(kDefaultCustomFmtId) : fmtId;
}

// The name map gets a copy first, since the last statement moves the property away; the key is
// also built before that move. Two properties with one name but ids 2 and 3 are two entries in
// byKey_ and a single one in byName_, the later.
void TCustomFileProps::Store(TDocumentCustomProperty property) {
  byName_.insert_or_assign(property.Name, property);
  TIdAndFmtId key{property.FmtId, property.PropId};
  byKey_.insert_or_assign(std::move(key), std::move(property));
}

void TCustomFileProps::Add(const std::u16string& name, const std::u16string& fmtId, std::int32_t pid,
                           const std::u16string& linkTarget, TDocumentCustomPropertyType kind,
                           const std::u16string& value) {
  // The format id is made non-empty before Store forms the key, so an empty id and the default id
  // written out lead to the same entry.
  Store(TDocumentCustomProperty::Create(name, FmtIdNotNull(fmtId), pid, linkTarget, kind, value));
}

void TCustomFileProps::Add(const std::u16string& name, const std::u16string& fmtId, std::int32_t pid,
                           const std::u16string& linkTarget, TDocumentCustomPropertyType kind,
                           const std::u16string& value, const std::u16string& elementName) {
  Store(
      TDocumentCustomProperty::Create(name, FmtIdNotNull(fmtId), pid, linkTarget, kind, value, elementName));
}

void TCustomFileProps::SetProperty(const std::u16string& name, TDocumentCustomPropertyType kind,
                                   const std::u16string& value, std::int32_t pid) {
  if (value.empty()) {
    byName_.erase(name);
    const NoCase same;
    // Several keys may carry this name, so byKey_ is searched in full. The keys are collected
    // first because erasing inside the loop would invalidate its iterator.
    std::vector<TIdAndFmtId> gone;
    for (const auto& [key, property] : byKey_)
      if (same(property.Name, name)) gone.push_back(key);
    for (const TIdAndFmtId& key : gone) byKey_.erase(key);
    return;
  }
  Store(TDocumentCustomProperty::Create(name, std::u16string(kDefaultCustomFmtId), pid, {}, kind, value));
}

TDocumentCustomProperty TCustomFileProps::GetProperty(const std::u16string& name) const {
  const auto it = byName_.find(name);
  return it == byName_.end() ? TDocumentCustomProperty::Get_Empty() : it->second;
}

// Starts from byKey_, so properties that share a name but differ in key all appear. The hash map
// has no useful order; sorting keeps the saved output independent of it.
std::vector<TDocumentCustomProperty> TCustomFileProps::GetSortedProperties() const {
  std::vector<TDocumentCustomProperty> result;
  result.reserve(byKey_.size());
  for (const auto& entry : byKey_) result.push_back(entry.second);
  std::sort(result.begin(), result.end(), TDocumentCustomPropertyComparer());
  return result;
}

std::vector<std::u16string> TCustomFileProps::AllProperties() const {
  std::vector<std::u16string> names;
  for (const TDocumentCustomProperty& p : GetSortedProperties()) names.push_back(p.Name);
  return names;
}

void TCustomFileProps::Save(TXmlWriter& writer, std::u16string_view vtNamespace) const {
  for (const TDocumentCustomProperty& p : GetSortedProperties()) {
    // Ids 0 and 1 are reserved in OLE property sets, so user-defined properties start at 2.
    if (p.PropId < 2) XlsMessages::ThrowException(kInvalidCustomId, {p.PropId, p.Name});
    writer.WriteStartElement(u"property");
    // An empty name or link target leaves its attribute out, while an empty format id is replaced
    // by the default, so fmtid is present on every element.
    if (!p.Name.empty()) writer.WriteAttributeString(u"name", p.Name);
    writer.WriteAttributeString(u"pid", IntToString(p.PropId));
    writer.WriteAttributeString(u"fmtid", FmtIdNotNull(p.FmtId));
    if (!p.LinkTarget.empty()) writer.WriteAttributeString(u"linkTarget", p.LinkTarget);
    writer.WriteStartElement(u"vt", ValueElement(p), vtNamespace);
    writer.WriteString(p.Value, false);
    writer.WriteEndElement();
    writer.WriteEndElement();
  }
}

TFileProps::TFileProps() = default;
TFileProps::~TFileProps() = default;

// Leaves the three pointers null, which is also their state in a new object.
void TFileProps::Clear() {
  Core.reset();
  Extended.reset();
  Custom.reset();
}

}  // namespace tabulon
