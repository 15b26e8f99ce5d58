#include "engine/model/xlsx_sheet_keep.h"

namespace tabulon {

namespace {

bool EndsWith(std::u16string_view text, std::u16string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool KeptSameIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::u16string BoundPartKind(std::u16string_view relationshipType) {
  if (EndsWith(relationshipType, u"/pivotTable")) return u"pivot tables";
  if (EndsWith(relationshipType, u"/slicer")) return u"slicers";
  if (EndsWith(relationshipType, u"/timeline")) return u"timelines";
  return {};
}

bool IsBoundExtension(std::u16string_view uri) {
  // The slicer list, the table slicer list and the timeline list.
  for (std::u16string_view bound :
       {u"{A8765BA9-456A-4dab-B4F3-ACF838C121DE}", u"{3A4CF648-6AED-40f4-86FF-DC5316D8AED3}",
        u"{7E03D99C-DC04-49d9-9315-930204A7B6E9}"})
    if (KeptSameIgnoringCase(uri, bound)) return true;
  return false;
}

TXlsxSheetKeep::TXlsxSheetKeep() = default;
TXlsxSheetKeep::~TXlsxSheetKeep() = default;

void TXlsxSheetKeep::Add(TXlsxSheetSlot slot, std::u16string xml) {
  TFutureStorage::Add(slots_[static_cast<std::size_t>(slot)], std::make_unique<TFutureStorageRecord>(xml));
}

void TXlsxSheetKeep::Add(TXlsxSheetSlot slot, std::unique_ptr<TFutureStorageRecord> record) {
  TFutureStorage::Add(slots_[static_cast<std::size_t>(slot)], std::move(record));
}

bool TXlsxSheetKeep::Empty() const {
  for (const auto& s : slots_)
    if (s != nullptr) return false;
  return Extensions == nullptr && Parts.empty() && BoundParts.empty() && BoundExtensions == nullptr &&
         Slicers2009.empty() && Slicers2010.empty();
}

std::vector<std::u16string> TXlsxSheetKeep::RelationshipIds(TXlsxSheetSlot slot) const {
  std::vector<std::u16string> ids;
  const TFutureStorage* kept = Slot(slot);
  for (std::int32_t i = 0; kept != nullptr && i < kept->Get_Count(); ++i) {
    const std::u16string& xml = kept->Get_Item(i)->Xml;
    std::size_t at = xml.find(u":id");
    if (at == std::u16string::npos) continue;
    at += 3;
    while (at < xml.size() && (xml[at] == u' ' || xml[at] == u'=')) ++at;
    if (at >= xml.size() || (xml[at] != u'"' && xml[at] != u'\'')) continue;
    const std::size_t stop = xml.find(xml[at], at + 1);
    if (stop != std::u16string::npos && stop > at + 1) ids.push_back(xml.substr(at + 1, stop - at - 1));
  }
  return ids;
}

std::int32_t TXlsxSheetKeep::MaxPartNumber() const {
  std::int32_t result = 0;
  for (const auto& p : Parts) {
    const std::u16string& id = p->Relationship.Id;
    // Only ids of the form the writer makes can collide with its own.
    if (id.size() < 4 || id.compare(0, 3, u"rId") != 0 || id.size() > 12) continue;
    std::int64_t n = 0;
    bool digits = true;
    for (std::size_t i = 3; i < id.size(); ++i) {
      if (id[i] < u'0' || id[i] > u'9') {
        digits = false;
        break;
      }
      n = n * 10 + (id[i] - u'0');
    }
    if (digits && n > result && n < 0x7FFFFFFF) result = static_cast<std::int32_t>(n);
  }
  return result;
}

}  // namespace tabulon
