/*
 * Keeps the Open XML content of a sheet that the model does not interpret, as element text by
 * place and as trees of parts, and edits nothing in it but shape ids. The template helpers work on
 * part bytes and on UTF-16 element text alike: they find a marker, read the number behind it and
 * splice in another. MoveLegacyShapes starts from LegacyShapeClusters, maps clusters, then shape
 * ids, and then rewrites the legacy drawings and the kept texts that refer to their shapes.
 * Content bound to workbook caches is held apart, and HoldsWhatCopiesCannotCarry reports it.
 */
#include "engine/model/xlsx_sheet_keep.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "engine/core/tbn_strings.h"

namespace tabulon {

namespace {

// Folds only A to Z; any other character must match exactly, which suffices for the hexadecimal
// uris compared here.
bool KeptSameIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Shape ids come in clusters of 1,024, by which the legacy drawings list the ids they use.
constexpr std::int64_t kShapeCluster = 1024;
// More digits than any shape id has: such a number is not one.
constexpr std::size_t kMostDigits = 10;

template <class Text>
std::size_t FindAscii(const Text& text, std::string_view marker, std::size_t from) {
  // Callers step past a marker that may end the text, so from can equal the size; the search then
  // finds nothing.
  if (from >= text.size()) return Text::npos;
  const auto found =
      std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), marker.begin(), marker.end(),
                  [](auto a, char b) { return a == static_cast<decltype(a)>(b); });
  return found == text.end() ? Text::npos : static_cast<std::size_t>(found - text.begin());
}

// Returns the end of the digits that start at the given position, or that position itself when
// there is no usable number, so callers test end > at. The loop accepts one digit beyond
// kMostDigits: a run of 11 is thereby recognized as too long and refused, where stopping at 10
// would cut it to a wrong number.
template <class Text>
std::size_t DigitsEnd(const Text& text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && end - at <= kMostDigits && text[end] >= '0' && text[end] <= '9') ++end;
  return end - at > kMostDigits ? at : end;
}

// The range comes from DigitsEnd, so it holds at most 10 digits and the sum fits 64 bits.
template <class Text>
std::int64_t NumberAt(const Text& text, std::size_t at, std::size_t end) {
  std::int64_t n = 0;
  for (std::size_t i = at; i < end; ++i) n = n * 10 + (text[i] - '0');
  return n;
}

template <class Text>
void AppendNumber(Text& out, std::int64_t n) {
  for (const char c : std::to_string(n)) out.push_back(static_cast<typename Text::value_type>(c));
}

// The numbers written right after marker, by their first and end positions.
template <class Text, class Visit>
void ForEachNumberAfter(const Text& text, std::string_view marker, Visit&& visit) {
  for (std::size_t at = FindAscii(text, marker, 0); at != Text::npos; at = FindAscii(text, marker, at)) {
    at += marker.size();
    const std::size_t end = DigitsEnd(text, at);
    if (end > at) visit(at, end);
    // Without a number end equals at, and the search goes on right behind the marker; either way
    // it moves forward and ends.
    at = std::max(at, end);
  }
}

// The legacy drawing's list of clusters, "1,2" in <o:idmap v:ext="edit" data="1,2"/>: the
// numbers' positions.
template <class Text, class Visit>
void ForEachListedCluster(const Text& text, Visit&& visit) {
  for (std::size_t at = FindAscii(text, "idmap", 0); at != Text::npos;
       at = FindAscii(text, "idmap", at + 5)) {
    const std::size_t close = FindAscii(text, ">", at);
    std::size_t data = FindAscii(text, "data=", at);
    // A data= behind the tag's closing bracket belongs to another element.
    if (data == Text::npos || data > close) continue;
    data += 5;
    if (data >= text.size() || (text[data] != '"' && text[data] != '\'')) continue;
    const auto quote = text[data];
    for (std::size_t i = data + 1; i < text.size() && text[i] != quote;) {
      const std::size_t end = DigitsEnd(text, i);
      if (end > i) visit(i, end);
      // Where no number starts, one character is skipped: "1,2" visits 1, steps over the comma and
      // visits 2.
      i = std::max(i + 1, end);
    }
  }
}

// The text with the numbers that edits finds (first, end, new number) replaced.
template <class Text>
Text Replaced(const Text& text, const std::vector<std::array<std::int64_t, 3>>& edits) {
  // The edits must be sorted by position and must not overlap, since each round copies from the
  // end of the last edit to the start of the next. In "_x0000_s1025" the edit {8, 12, 3073} gives
  // "_x0000_s3073".
  Text out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (const auto& [first, end, number] : edits) {
    out.append(text, copied, static_cast<std::size_t>(first) - copied);
    AppendNumber(out, number);
    copied = static_cast<std::size_t>(end);
  }
  out.append(text, copied, Text::npos);
  return out;
}

// The shape ids of the text moved: after each marker, the numbers ids maps.
template <class Text>
Text WithShapeIds(const Text& text, std::initializer_list<std::string_view> markers,
                  const std::map<std::int64_t, std::int64_t>& ids,
                  const std::map<std::int64_t, std::int64_t>* clusters) {
  std::vector<std::array<std::int64_t, 3>> edits;
  const auto edit = [&](const std::map<std::int64_t, std::int64_t>& map) {
    return [&](std::size_t at, std::size_t end) {
      const auto found = map.find(NumberAt(text, at, end));
      if (found != map.end())
        edits.push_back({static_cast<std::int64_t>(at), static_cast<std::int64_t>(end), found->second});
    };
  };
  // Both searches run over the unchanged text, so a number is looked up once by its old value. If
  // cluster 1 becomes 2 and 2 becomes 3, the new 2 is not moved on to 3.
  for (const std::string_view marker : markers) ForEachNumberAfter(text, marker, edit(ids));
  if (clusters != nullptr) ForEachListedCluster(text, edit(*clusters));
  if (edits.empty()) return text;
  // The markers were searched one after another, so their edits are not yet in text order, which
  // Replaced relies on.
  std::sort(edits.begin(), edits.end());
  return Replaced(text, edits);
}

bool IsLegacyDrawing(const TPartsAndRelationships& tree) {
  return EndsWith(tree.Relationship.Type, u"/vmlDrawing");
}

std::string PartText(const TPartsAndRelationships& tree) {
  return tree.Data == nullptr ? std::string() : std::string(tree.Data->begin(), tree.Data->end());
}

}  // namespace

// Only the end of the type is compared, so the namespace in front of it does not matter.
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

// The copy takes the bound parts and slicers along as well; whether they may be used there is for
// the caller to ask through HoldsWhatCopiesCannotCarry.
std::unique_ptr<TXlsxSheetKeep> TXlsxSheetKeep::Clone() const {
  auto copy = std::make_unique<TXlsxSheetKeep>();
  for (std::size_t i = 0; i < slots_.size(); ++i) copy->slots_[i] = TFutureStorage::Clone(slots_[i].get());
  copy->Extensions = TFutureStorage::Clone(Extensions.get());
  for (const auto& tree : Parts) copy->Parts.push_back(tree->Clone());
  for (const auto& tree : BoundParts) copy->BoundParts.push_back(tree->Clone());
  copy->BoundExtensions = TFutureStorage::Clone(BoundExtensions.get());
  copy->Slicers2009 = Slicers2009;
  copy->Slicers2010 = Slicers2010;
  return copy;
}

bool TXlsxSheetKeep::HoldsWhatCopiesCannotCarry() const {
  return !BoundParts.empty() || BoundExtensions != nullptr || !Slicers2009.empty() || !Slicers2010.empty();
}

std::set<std::int64_t> TXlsxSheetKeep::LegacyShapeClusters() const {
  std::set<std::int64_t> clusters;
  for (const auto& tree : Parts) {
    if (!IsLegacyDrawing(*tree)) continue;
    const std::string text = PartText(*tree);
    ForEachNumberAfter(text, "_x0000_s", [&](std::size_t at, std::size_t end) {
      // Integer division gives the cluster: shape 1025 lies in cluster 1, shape 2050 in cluster 2.
      clusters.insert(NumberAt(text, at, end) / kShapeCluster);
    });
    // A listed cluster counts even when no shape uses it, so MoveLegacyShapes has a new number for
    // each entry of the list.
    ForEachListedCluster(text,
                         [&](std::size_t at, std::size_t end) { clusters.insert(NumberAt(text, at, end)); });
  }
  return clusters;
}

void TXlsxSheetKeep::MoveLegacyShapes(const std::function<std::int64_t(std::int64_t)>& newCluster) {
  std::map<std::int64_t, std::int64_t> clusters;
  // newCluster is asked once for each distinct cluster, in ascending order, so drawings that share
  // a cluster move together.
  for (const std::int64_t cluster : LegacyShapeClusters()) clusters[cluster] = newCluster(cluster);
  if (clusters.empty()) return;
  std::map<std::int64_t, std::int64_t> ids;
  // The ids of all legacy drawings are gathered before any text changes, because a drawing or
  // comments part may come earlier in Parts than the legacy drawing it refers to.
  for (const auto& tree : Parts) {
    if (!IsLegacyDrawing(*tree)) continue;
    const std::string text = PartText(*tree);
    ForEachNumberAfter(text, "_x0000_s", [&](std::size_t at, std::size_t end) {
      const std::int64_t id = NumberAt(text, at, end);
      // The place within the cluster is kept: when cluster 1 moves to 3, shape 1025 becomes 3 *
      // 1024 + 1 = 3073. The lookup finds an entry, as LegacyShapeClusters read the same ids.
      ids[id] = clusters[id / kShapeCluster] * kShapeCluster + id % kShapeCluster;
    });
  }
  for (const auto& tree : Parts) {
    const bool legacy = IsLegacyDrawing(*tree);
    // A drawing names a control's legacy shape by its name; a comment and a control by the number.
    const bool naming =
        EndsWith(tree->Relationship.Type, u"/drawing") || EndsWith(tree->Relationship.Type, u"/comments");
    if (!legacy && !naming) continue;
    const std::string text = PartText(*tree);
    // Only a legacy drawing has a cluster list to rewrite. In the other parts the quote belongs to
    // the marker, so just a shapeId value that begins with digits is taken.
    std::string moved = legacy ? WithShapeIds(text, {"_x0000_s"}, ids, &clusters)
                               : WithShapeIds(text, {"_x0000_s", "shapeId=\"", "shapeId='"}, ids, nullptr);
    // Data points to constant bytes, so a changed text becomes a new vector and an unchanged part
    // keeps the one it has.
    if (moved != text)
      tree->Data = std::make_shared<const std::vector<std::uint8_t>>(moved.begin(), moved.end());
  }
  for (const TXlsxSheetSlot slot : {TXlsxSheetSlot::Controls, TXlsxSheetSlot::OleObjects}) {
    const TFutureStorage* kept = Slot(slot);
    for (std::int32_t i = 0; kept != nullptr && i < kept->Get_Count(); ++i) {
      std::u16string& xml = kept->Get_Item(i)->Xml;
      xml = WithShapeIds(xml, {"shapeId=\"", "shapeId='"}, ids, nullptr);
    }
  }
}

// Takes at most one id per kept element, the first attribute whose name ends in ":id", in either
// kind of quotes: r:id="rId2" yields rId2. Elements without such an attribute, or with an empty or
// unclosed value, add nothing, so the result can be shorter than the slot.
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

// Looks at Parts alone; the ids of BoundParts do not count. "rId12" gives 12, while "rId" or
// "rId1a" is passed over.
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
      // The length limit of 12 leaves at most 9 digits here, so the number also fits 32 bits.
      n = n * 10 + (id[i] - u'0');
    }
    if (digits && n > result && n < 0x7FFFFFFF) result = static_cast<std::int32_t>(n);
  }
  return result;
}

}  // namespace tabulon
