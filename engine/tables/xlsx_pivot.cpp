/*
 * Loads, shifts and saves the pivot caches and pivot tables of a spreadsheet package. Elements
 * whose cell references must follow edits become typed records; a definition's other children stay
 * raw XML and go back in their place. Caches have to load before tables, because a table finds its
 * cache by the id in the file and keeps a pointer to it. For range edits the check methods throw
 * while nothing has changed yet, and the arranging methods then shift ranges without checking
 * again. Ranges are zero-based with inclusive ends, and only their text form counts from one.
 */
#include "engine/tables/xlsx_pivot.h"

#include <algorithm>
#include <utility>

#include "engine/core/cell_address.h"
#include "engine/core/model_bases.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/name_record.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/reference_walkers.h"
#include "engine/formula/token_manipulator.h"
#include "engine/model/deleted_ranges.h"
#include "engine/model/name_record_list.h"
#include "engine/package/opc_package.h"
#include "engine/package/open_xml_namespaces.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"

namespace tabulon {

namespace {

// A missing or malformed ref gives the null range instead of failing the load. The save methods
// leave ref out for a null range, and the arranging methods skip it.
TXlsCellRange PivotRangeAtt(const TOpenXmlReader& r) {
  const std::u16string text = r.GetAttribute(u"ref");
  if (text.empty()) return TXlsCellRange::Null();
  try {
    return TOpenXmlReader::GetOneRangeAtt(text, false);
  } catch (const ETabulonException&) {
    return TXlsCellRange::Null();
  }
}

// Adds one to each zero-based index, so Left 1, Top 2 becomes B3. A single cell is written without
// a colon, as B3 and not B3:B3.
std::u16string PivotRangeText(const TXlsCellRange& r) {
  const std::u16string first = TCellAddress::EncodeColumn(r.Left + 1) + IntToString(r.Top + 1);
  if (r.Top == r.Bottom && r.Left == r.Right) return first;
  return first + u":" + TCellAddress::EncodeColumn(r.Right + 1) + IntToString(r.Bottom + 1);
}

// Reads attributes only and leaves the reader on the element, so the caller still has to finish
// the tag. The same three attributes serve worksheetSource and rangeSet.
TWorksheetSource ReadWorksheetSource(TOpenXmlReader& r) {
  TWorksheetSource s;
  s.Range = PivotRangeAtt(r);
  s.Name = r.GetAttribute(u"name");
  s.Sheet = r.GetAttribute(u"sheet");
  return s;
}

std::unique_ptr<TConsolidation> ReadConsolidation(TOpenXmlReader& r) {
  auto c = std::make_unique<TConsolidation>();
  c->AutoPage = r.GetAttributeAsBool(u"autoPage", true);
  ForEachChildElement(r, [&](const std::u16string& name) {
    if (name == u"pages") {
      // GetXml takes the whole element and moves past it, which is why this branch does not finish
      // the tag as the others do.
      c->PagesXml = r.GetXml();
    } else if (name == u"rangeSets") {
      ForEachChildElement(r, [&](const std::u16string& child) {
        if (child == u"rangeSet") {
          TRangeSet set;
          const char16_t* const names[] = {u"i1", u"i2", u"i3", u"i4"};
          // An absent index is kept as -1, because 0 is a real index that has to be written back;
          // saving tests for >= 0.
          for (int i = 0; i < 4; ++i) set.Indexes[i] = r.GetAttributeAsInt(names[i], -1);
          set.Source = ReadWorksheetSource(r);
          c->RangeSets.push_back(std::move(set));
        }
        r.FinishTagAndIgnoreChildren();
      });
    } else {
      r.FinishTagAndIgnoreChildren();
    }
  });
  return c;
}

// Matches both forms: a prefixed xmlns:r has the prefix xmlns, while the default declaration has
// no prefix and the local name xmlns.
bool IsNamespaceDeclaration(const TXlsxAttribute& a) {
  return a.Prefix == u"xmlns" || (a.Prefix.empty() && a.LocalName == u"xmlns");
}

}  // namespace

// ---------------------------------------------------------------- records

void TXlsxPivotRecord::SaveToXlsx(TOpenXmlWriter& w) const { w.WriteRaw(Xml); }

// Tells whether an edit of the given sheet concerns this source. Sheet names are compared without
// regard to case. A source given only by a defined name has no range and never follows; one
// without a sheet does not follow either, since its sheet cannot be told.
bool TWorksheetSource::Follows(const TPivotRangeEdit& edit) const {
  return !Range.IsNull() && !Sheet.empty() &&
         String_ToUpperInvariant(Sheet) == String_ToUpperInvariant(edit.SheetName);
}

void TWorksheetSource::ArrangeInsertRange(const TXlsCellRange& block, std::int32_t rowCount,
                                          std::int32_t colCount, const TPivotRangeEdit& edit) {
  // The range is a reference to cells elsewhere, so it takes the rule for referenced ranges,
  // unlike a pivot table's own location, which uses the plain ArrangeInsertRange.
  if (Follows(edit)) TRangeManipulator::ArrangeInsertReferencedRange(Range, block, rowCount, colCount);
}

void TWorksheetSource::ArrangeMoveRange(const TXlsCellRange& block, std::int32_t newRow, std::int32_t newCol,
                                        const TPivotRangeEdit& edit) {
  if (Follows(edit)) TRangeManipulator::ArrangeMoveRange(Range, block, newRow, newCol);
}

void TWorksheetSource::SaveToXlsx(TOpenXmlWriter& w, std::u16string_view element) const {
  w.WriteStartElement(element, false);
  if (!Range.IsNull()) w.WriteAtt(u"ref", PivotRangeText(Range));
  w.WriteAtt(u"name", Name);
  w.WriteAtt(u"sheet", Sheet);
  w.WriteEndElement();
}

void TConsolidation::SaveToXlsx(TOpenXmlWriter& w) const {
  w.WriteStartElement(u"consolidation", false);
  w.WriteAtt(u"autoPage", AutoPage);
  if (!PagesXml.empty()) w.WriteRaw(PagesXml);
  if (!RangeSets.empty()) {
    w.WriteStartElement(u"rangeSets", false);
    w.WriteAtt(u"count", static_cast<std::int32_t>(RangeSets.size()));
    const char16_t* const names[] = {u"i1", u"i2", u"i3", u"i4"};
    // The source's attributes are written here rather than through TWorksheetSource::SaveToXlsx,
    // because that method opens an element of its own and the i1 to i4 indexes belong on the same
    // rangeSet element.
    for (const TRangeSet& set : RangeSets) {
      w.WriteStartElement(u"rangeSet", false);
      for (int i = 0; i < 4; ++i)
        if (set.Indexes[i] >= 0) w.WriteAtt(names[i], set.Indexes[i]);
      if (!set.Source.Range.IsNull()) w.WriteAtt(u"ref", PivotRangeText(set.Source.Range));
      w.WriteAtt(u"name", set.Source.Name);
      w.WriteAtt(u"sheet", set.Source.Sheet);
      w.WriteEndElement();
    }
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

void TCacheSourceRecord::SaveToXlsx(TOpenXmlWriter& w) const {
  w.WriteStartElement(u"cacheSource", false);
  w.WriteAtt(u"type", SourceType);
  // The reader stores -1 when the attribute is absent, so the test keeps such a source from
  // gaining a connectionId.
  if (ConnectionId > 0) w.WriteAtt(u"connectionId", ConnectionId);
  if (WorksheetSource != nullptr) WorksheetSource->SaveToXlsx(w, u"worksheetSource");
  if (Consolidation != nullptr) Consolidation->SaveToXlsx(w);
  // Kept children follow the typed ones, whatever their order was when read.
  for (const std::u16string& xml : KeptChildren) w.WriteRaw(xml);
  w.WriteEndElement();
}

void TCacheSourceRecord::ArrangeInsertRange(const TXlsCellRange& block, std::int32_t rowCount,
                                            std::int32_t colCount, const TPivotRangeEdit& edit) {
  if (WorksheetSource != nullptr) WorksheetSource->ArrangeInsertRange(block, rowCount, colCount, edit);
  if (Consolidation != nullptr)
    for (TRangeSet& set : Consolidation->RangeSets)
      set.Source.ArrangeInsertRange(block, rowCount, colCount, edit);
}

void TCacheSourceRecord::ArrangeMoveRange(const TXlsCellRange& block, std::int32_t newRow,
                                          std::int32_t newCol, const TPivotRangeEdit& edit) {
  if (WorksheetSource != nullptr) WorksheetSource->ArrangeMoveRange(block, newRow, newCol, edit);
  if (Consolidation != nullptr)
    for (TRangeSet& set : Consolidation->RangeSets) set.Source.ArrangeMoveRange(block, newRow, newCol, edit);
}

void TXlsxPivotLocationRecord::SaveToXlsx(TOpenXmlWriter& w) const {
  w.WriteStartElement(u"location", false);
  if (!Range.IsNull()) w.WriteAtt(u"ref", PivotRangeText(Range));
  w.WriteAtt(u"firstHeaderRow", FirstHeaderRow);
  w.WriteAtt(u"firstDataRow", FirstDataRow);
  w.WriteAtt(u"firstDataCol", FirstDataCol);
  w.WriteAtt(u"rowPageCount", RowPageCount, 0);
  w.WriteAtt(u"colPageCount", ColPageCount, 0);
  w.WriteEndElement();
}

// Widens the location to take in the page fields above it, which the ref attribute does not cover.
// The checks work on this extent, so an edit cannot slip between the page fields and the table
// body. With no page fields it is just the location.
TXlsCellRange TXlsxPivotLocationRecord::Extent() const {
  if (Range.IsNull() || (RowPageCount <= 0 && ColPageCount <= 0)) return Range;
  // Counts come from files: a page area larger than the grid ends at its edge.
  const std::int64_t rows = std::max(RowPageCount, 1);
  // If just one of the two counts is given, the other is taken as 1, so the page area has at least
  // one row and one field.
  const std::int64_t fields = std::max(ColPageCount, 1);
  TXlsCellRange extent = Range;
  // The page rows and one blank row lie above the body. With Range.Top 5 and two page rows, the
  // extent starts at 5 - 2 - 1 = 2: rows 2 and 3 hold the fields and row 4 is blank. The result
  // stops at row 0.
  extent.Top = static_cast<std::int32_t>(std::max<std::int64_t>(0, Range.Top - rows - 1));
  // Each field takes a caption and a value column, with a gap column between fields. Two fields
  // from Left 1 end at 1 + 6 - 2 = 5: columns 1 and 2, a gap at 3, then 4 and 5. The sum is made
  // in 64 bits so that a huge count cannot overflow.
  const std::int64_t pageRight = std::int64_t{Range.Left} + 3 * fields - 2;
  // The page area is cut at the last column first; the outer max then keeps the extent from
  // becoming narrower than the table body.
  extent.Right = static_cast<std::int32_t>(
      std::max<std::int64_t>(Range.Right, std::min<std::int64_t>(pageRight, TTbnConsts::Max_Columns())));
  return extent;
}

// Only an edit of the sheet that holds the pivot table moves its location. The table list works
// that out and passes it as OwnSheet; the sheet name in the edit plays no part here.
void TXlsxPivotLocationRecord::ArrangeInsertRange(const TXlsCellRange& block, std::int32_t rowCount,
                                                  std::int32_t colCount, const TPivotRangeEdit& edit) {
  // Edits that would cut the location are refused and one that takes it whole takes its pivot table.
  if (edit.OwnSheet && !Range.IsNull())
    TRangeManipulator::ArrangeInsertRange(Range, block, rowCount, colCount, 1);
}

void TXlsxPivotLocationRecord::ArrangeMoveRange(const TXlsCellRange& block, std::int32_t newRow,
                                                std::int32_t newCol, const TPivotRangeEdit& edit) {
  if (edit.OwnSheet && !Range.IsNull()) TRangeManipulator::ArrangeMoveRange(Range, block, newRow, newCol);
}

// ---------------------------------------------------------------- definitions

void TXlsxPivot::LoadAtts(TOpenXmlReader& r, bool markInvalid) {
  // A non-null Attributes also records that a definition was really read:
  // TXlsxPivotCacheList::Load discards a cache without it, and SaveToXlsx writes nothing.
  Attributes = std::make_unique<std::vector<TXlsxAttribute>>();
  // Pivot caches are always marked invalid, since their records are not loaded. Any value from the
  // file is skipped below, so the attribute appears once.
  if (markInvalid) Attributes->push_back(TXlsxAttribute::Create({}, u"true", u"invalid", {}));
  for (TXlsxAttribute& a : r.GetAttributes()) {
    // These are dropped by local name, so r:id goes too; it would refer to the records part, which
    // is not kept. SaveToXlsx writes refreshOnLoad and upgradeOnRefresh itself, and a kept copy
    // would repeat an attribute, which XML forbids.
    if (a.LocalName == u"id" || a.LocalName == u"invalid" || a.LocalName == u"refreshOnLoad" ||
        a.LocalName == u"upgradeOnRefresh")
      continue;
    Attributes->push_back(std::move(a));
  }
}

// Writes the kept attributes in their order, then the records. Children keep the order they were
// read in, which matters because the schema fixes the sequence of these elements.
void TXlsxPivot::SaveToXlsx(TOpenXmlWriter& w, std::u16string_view rootName, bool refresh) const {
  if (Attributes == nullptr) return;
  w.WriteStartDocument(rootName, false);
  for (const TXlsxAttribute& a : *Attributes) {
    if (IsNamespaceDeclaration(a)) {
      // The default namespace is the writer's; prefixes are declared again so that the kept
      // children and an mc:Ignorable list still find theirs.
      if (a.Prefix == u"xmlns") w.WriteAtt(u"xmlns", a.LocalName, {}, a.Value);
      continue;
    }
    // The id is asked for at save time instead of copied from the file, so the written value
    // agrees with the model. An attribute of the same name under a prefix is left as it was.
    if (a.LocalName == u"cacheId" && a.Prefix.empty()) {
      w.WriteAtt(u"cacheId", Get_CacheId());
      continue;
    }
    w.WriteAttRaw(a.Prefix, a.Namespace, a.LocalName, a.Value);
  }
  if (refresh) {
    w.WriteAtt(u"refreshOnLoad", true);
    w.WriteAtt(u"upgradeOnRefresh", true);
  }
  for (const auto& record : Records) record->SaveToXlsx(w);
  w.WriteEndDocument();
}

void TXlsxPivot::ArrangeInsertRange(const TXlsCellRange& block, std::int32_t rowCount, std::int32_t colCount,
                                    const TPivotRangeEdit& edit) {
  for (const auto& record : Records) record->ArrangeInsertRange(block, rowCount, colCount, edit);
}

void TXlsxPivot::ArrangeMoveRange(const TXlsCellRange& block, std::int32_t newRow, std::int32_t newCol,
                                  const TPivotRangeEdit& edit) {
  for (const auto& record : Records) record->ArrangeMoveRange(block, newRow, newCol, edit);
}

// Turns the definition into records. Only a cacheSource with children that is not external is
// taken apart, because only its ranges may need to follow edits.
void TXlsxPivotCache::ReadDefinition(TOpenXmlReader& r) {
  LoadAtts(r, true);
  ForEachChildElement(r, [&](const std::u16string& name) {
    if (name != u"cacheSource" || r.GetAttribute(u"type") == u"external" || r.Get_IsSimpleTag()) {
      // An external source, or one without children (a scenario source), goes back as read.
      Records.push_back(std::make_unique<TXlsxPivotRecord>(r.GetXml()));
      return;
    }
    auto source = std::make_unique<TCacheSourceRecord>();
    // The element's own attributes must be read before the loop over its children, which moves the
    // reader off this tag.
    source->SourceType = r.GetAttribute(u"type");
    source->ConnectionId = r.GetAttributeAsLong(u"connectionId", -1);
    // Each branch has to leave the reader past its child: GetXml and ReadConsolidation do so
    // themselves, whereas ReadWorksheetSource does not and needs the tag finished.
    ForEachChildElement(r, [&](const std::u16string& child) {
      if (child == u"worksheetSource") {
        source->WorksheetSource = std::make_unique<TWorksheetSource>(ReadWorksheetSource(r));
        r.FinishTagAndIgnoreChildren();
      } else if (child == u"consolidation") {
        source->Consolidation = ReadConsolidation(r);
      } else {
        source->KeptChildren.push_back(r.GetXml());
      }
    });
    Records.push_back(std::move(source));
  });
}

// Needs the caches to be loaded already. Without a cacheId, a cache list or a match, the table is
// still read, but its Cache stays unset and MarkUsedCacheIds passes over it.
void TXlsxPivotTable::ReadPivotTable(TOpenXmlReader& r, const TXlsxPivotCacheList* caches) {
  LoadAtts(r, false);
  const std::int64_t cacheId = r.GetAttributeAsLong(u"cacheId", -1);
  if (cacheId >= 0 && caches != nullptr) Cache = caches->FindCacheFromDisk(cacheId);
  ForEachChildElement(r, [&](const std::u16string& name) {
    if (name != u"location") {
      Records.push_back(std::make_unique<TXlsxPivotRecord>(r.GetXml()));
      return;
    }
    // The location is the one child that range edits change, so it is parsed, while its siblings
    // stay raw. Absent counts read as 0, meaning no page fields.
    auto location = std::make_unique<TXlsxPivotLocationRecord>();
    location->Range = PivotRangeAtt(r);
    location->FirstHeaderRow = r.GetAttributeAsInt(u"firstHeaderRow", 0);
    location->FirstDataRow = r.GetAttributeAsInt(u"firstDataRow", 0);
    location->FirstDataCol = r.GetAttributeAsInt(u"firstDataCol", 0);
    location->RowPageCount = r.GetAttributeAsInt(u"rowPageCount", 0);
    location->ColPageCount = r.GetAttributeAsInt(u"colPageCount", 0);
    r.FinishTagAndIgnoreChildren();
    Records.push_back(std::move(location));
  });
}

// Finds the location by record type among the raw ones and returns the first, or null if the table
// has none. Such a table has a null extent and takes no part in the checks.
const TXlsxPivotLocationRecord* TXlsxPivotTable::Location() const {
  for (const auto& record : Records)
    if (const auto* location = dynamic_cast<const TXlsxPivotLocationRecord*>(record.get())) return location;
  return nullptr;
}

TXlsCellRange TXlsxPivotTable::Extent() const {
  const TXlsxPivotLocationRecord* location = Location();
  return location != nullptr ? location->Extent() : TXlsCellRange::Null();
}

// Reads the name from the kept attributes, as it has no field of its own. It is empty if there is
// none; the messages about a cut pivot table use it.
std::u16string TXlsxPivotTable::Name() const {
  if (Attributes != nullptr)
    for (const TXlsxAttribute& a : *Attributes)
      if (a.LocalName == u"name" && a.Prefix.empty()) return a.Value;
  return {};
}

// ---------------------------------------------------------------- the cache list

TXlsxPivotCacheList::TXlsxPivotCacheList() = default;
TXlsxPivotCacheList::~TXlsxPivotCacheList() = default;

void TXlsxPivotCacheList::Load(TOpenXmlReader& r, std::int64_t cacheId, const std::u16string& relationshipId,
                               bool timeline) {
  // A cache whose relationship or part is missing is not read: its pivot tables find no cache.
  r.ReportUnlistedRelationship(relationshipId, u"the pivot tables of its cache are left out");
  // All of these are tested before the reader enters the part, so leaving here needs no PopPart.
  if (relationshipId.empty() || r.CurrentPart() == nullptr ||
      !r.CurrentPart()->Relationships().ContainsKey(relationshipId) || !r.HasRelatedPart(relationshipId))
    return;
  auto cache = std::make_unique<TXlsxPivotCache>();
  cache->CacheId = cacheId;
  r.SelectFromCurrentPartAndPush(relationshipId, r.Namespaces().MainNamespace);
  try {
    // Skips end tags until the first start tag or the end of the part; the test after the loop
    // tells the two apart.
    while (r.NextTag() && r.AtEndElement()) {
    }
    // The records part the definition relates to is not read: a save asks for a refresh instead.
    if (!r.AtEndElement() && r.RecordLocalName() == u"pivotCacheDefinition") cache->ReadDefinition(r);
  } catch (...) {
    // The reader must return to the part that named the cache even when reading fails, or the
    // caller would go on reading in the wrong part.
    r.PopPart();
    throw;
  }
  r.PopPart();
  // Attributes is still null when the root element was something other than pivotCacheDefinition;
  // such a cache is not added to the list.
  if (cache->Attributes == nullptr) return;
  (timeline ? cache->Timeline : cache->ListedInWorkbook) = true;
  Add(std::move(cache));
}

// The list owns the cache and the map only points to it. The map entry must be made before the
// move empties the argument. If two caches share an id, both stay in the list but the lookup finds
// the later one.
void TXlsxPivotCacheList::Add(std::unique_ptr<TXlsxPivotCache> cache) {
  byId_[cache->CacheId] = cache.get();
  caches_.push_back(std::move(cache));
}

TXlsxPivotCache* TXlsxPivotCacheList::FindCacheFromDisk(std::int64_t cacheId) const {
  const auto found = byId_.find(cacheId);
  return found != byId_.end() ? found->second : nullptr;
}

// Deletes caches that no pivot table uses, except timeline caches, which stay regardless.
// MarkUsedCacheIds must have run on every table list first: tables hold plain pointers, and an
// unmarked one would be left pointing at a deleted cache.
void TXlsxPivotCacheList::RemoveUnusedCaches() {
  // Going backwards, an erase only shifts entries that were already visited, so none is skipped.
  for (std::size_t i = caches_.size(); i-- > 0;) {
    TXlsxPivotCache& cache = *caches_[i];
    if (cache.Used || cache.Timeline) {
      // The mark is cleared for the next round; otherwise a cache whose last table is later
      // removed would stay for good.
      cache.Used = false;
      continue;
    }
    // With a repeated id the map entry may belong to another cache, so it is erased only if it
    // points to this one. It has to go before the cache is destroyed.
    const auto filed = byId_.find(cache.CacheId);
    if (filed != byId_.end() && filed->second == &cache) byId_.erase(filed);
    caches_.erase(caches_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void TXlsxPivotCacheList::ArrangeInsertRange(const TXlsCellRange& block, std::int32_t rowCount,
                                             std::int32_t colCount, std::u16string_view sheetName) {
  // A cache belongs to no sheet, so OwnSheet is false and each source decides by the sheet name
  // whether it follows.
  const TPivotRangeEdit edit{sheetName, false};
  for (const auto& cache : caches_) cache->ArrangeInsertRange(block, rowCount, colCount, edit);
}

void TXlsxPivotCacheList::ArrangeMoveRange(const TXlsCellRange& block, std::int32_t newRow,
                                           std::int32_t newCol, std::u16string_view sheetName) {
  const TPivotRangeEdit edit{sheetName, false};
  for (const auto& cache : caches_) cache->ArrangeMoveRange(block, newRow, newCol, edit);
}

// Marks the defined names that pivot sources use as referenced, then those that their formulas
// lead to. A source with a plain range needs none of this.
void TXlsxPivotCacheList::UpdateDeletedRanges(TDeletedRanges& deleted) {
  // Names are marked on the first walk only; the later one renumbers formulas, not sources.
  if (deleted.Updated || deleted.Names == nullptr) return;
  for (const auto& cache : caches_) {
    for (const auto& record : cache->Records) {
      const auto* source = dynamic_cast<const TCacheSourceRecord*>(record.get());
      if (source == nullptr || source->WorksheetSource == nullptr || source->WorksheetSource->Name.empty())
        continue;
      // Workbook-level names only: a source names no sheet's own name.
      const std::int32_t position =
          deleted.Names->GetNamedRangeIndex(source->WorksheetSource->Name, 0, false);
      if (position < 0 || position >= deleted.Get_NamesCount() || deleted.Referenced(position)) continue;
      // The name is marked before its tokens are walked, so a name that leads back to itself finds
      // the mark already set, and a second source with the same name stops at the test above.
      deleted.Reference(position);
      const TNameRecord* name = deleted.Names->Get_Item(position);
      if (name != nullptr && name->EvaluableTokens() != nullptr)
        TTokenManipulator::UpdateDeletedRanges(*name->EvaluableTokens(), deleted);
    }
  }
}

// ---------------------------------------------------------------- the pivot table list

TXlsxPivotTableList::~TXlsxPivotTableList() = default;

// The reference stays good while the list grows, because the vector holds pointers and the table
// itself does not move.
TXlsxPivotTable& TXlsxPivotTableList::Add() {
  tables_.push_back(std::make_unique<TXlsxPivotTable>());
  return *tables_.back();
}

// Only sets marks and never clears them, so several sheets' lists can mark the same caches in turn
// before RemoveUnusedCaches reads and resets them.
void TXlsxPivotTableList::MarkUsedCacheIds() {
  // A table without its cache stays in the model: each save leaves it out, and says so.
  for (const auto& table : tables_)
    if (table->Cache != nullptr) table->Cache->Used = true;
}

// ---------------------------------------------------------------- checks of the pivot table list

namespace {

// A pivot table as the checks see it: where it lies (or would lie).
struct TPivotShape {
  const TXlsxPivotTable* Table;
  // The extent with its page fields, not just the location. It is never null, because
  // PivotShapesOf leaves such tables out.
  TXlsCellRange Range;
};

// Edges count as inside, so a range holds itself.
bool PivotHolds(const TXlsCellRange& outer, const TXlsCellRange& inner) {
  return outer.Top <= inner.Top && inner.Bottom <= outer.Bottom && outer.Left <= inner.Left &&
         inner.Right <= outer.Right;
}

// True if the ranges share at least one cell. Ranges that merely lie side by side do not meet: for
// rows 2 to 4 and 5 to 7, the test 5 <= 4 fails.
bool PivotMeets(const TXlsCellRange& a, const TXlsCellRange& b) {
  return a.Top <= b.Bottom && b.Top <= a.Bottom && a.Left <= b.Right && b.Left <= a.Right;
}

[[noreturn]] void RaiseCutsPivot(const TPivotShape& pivot, const TXlsCellRange& cut) {
  // The first cell of the pivot table that the edit would part from the rest.
  const std::int32_t row = std::max(pivot.Range.Top, cut.Top);
  // The larger row and column give the top left cell of the overlap: pivot table B3:D8 with a cut
  // from C5 reports C5. This holds only because callers have tested PivotMeets first.
  const std::int32_t col = std::max(pivot.Range.Left, cut.Left);
  XlsMessages::ThrowException(
      XlsErr{98}, {pivot.Table->Name(), TCellAddress::EncodeColumn(col + 1) + IntToString(row + 1)});
}

// The cells from band's first row (column) to the grid's end over its columns (rows): those an
// insertion or deletion at band moves, or takes away.
TXlsCellRange ShiftedToTheEnd(const TXlsCellRange& band, bool byRows) {
  return byRows ? TXlsCellRange::Create(band.Top, band.Left, TTbnConsts::Max_Rows(), band.Right)
                : TXlsCellRange::Create(band.Top, band.Left, band.Bottom, TTbnConsts::Max_Columns());
}

// A pivot table passes if the deletion does not reach it, takes it whole, or moves it back whole.
// If both counts are positive, rows decide.
void CheckPivotDeletion(const std::vector<TPivotShape>& pivots, const TXlsCellRange& range,
                        std::int32_t rowCount, std::int32_t colCount) {
  if (rowCount <= 0 && colCount <= 0) return;
  const bool byRows = rowCount > 0;
  const TXlsCellRange deleted = DeletedCells(range, rowCount, colCount);
  const TXlsCellRange reached = ShiftedToTheEnd(deleted, byRows);
  for (const TPivotShape& p : pivots) {
    if (!PivotMeets(p.Range, reached) || PivotHolds(deleted, p.Range)) continue;
    // Beyond the deleted cells, the whole pivot table moves back.
    const bool beyond = byRows ? p.Range.Top > deleted.Bottom : p.Range.Left > deleted.Right;
    // Deleting rows 2 to 4 in columns 0 to 3 lets a pivot table at rows 9 to 19 of those columns
    // move up. One that also covers column 4 would be torn apart, and so would one at rows 3 to 7,
    // which loses only some of its rows.
    if (!beyond || !PivotHolds(reached, p.Range)) RaiseCutsPivot(p, reached);
  }
}

void CheckPivotMove(const std::vector<TPivotShape>& pivots, const TXlsCellRange& range, std::int32_t newRow,
                    std::int32_t newCol) {
  for (const TPivotShape& p : pivots) {
    if (!PivotMeets(p.Range, range)) continue;
    // Cells may land on a pivot table as they are written on it; its own go all or none.
    if (!PivotHolds(range, p.Range)) RaiseCutsPivot(p, range);
    // Keeps the pivot table's offset within the moved block. With range.Top 1, a table at row 3
    // and newRow 20, it lands at 3 + 20 - 1 = 22. Tables that the block holds move along by the
    // same amount, so only those outside it are tested against the landing place.
    const TXlsCellRange landed =
        p.Range.Offset(p.Range.Top + newRow - range.Top, p.Range.Left + newCol - range.Left);
    // Pivot tables never overlap.
    for (const TPivotShape& other : pivots)
      if (!PivotHolds(range, other.Range) && PivotMeets(other.Range, landed)) RaiseCutsPivot(other, landed);
  }
}

// Takes the extents as they are now or, given room, as they will lie once that pending insertion
// is made. This lets a move be checked before the insertion that makes space for it.
template <class TTables>
std::vector<TPivotShape> PivotShapesOf(const TTables& tables, const TPendingInsertion* room) {
  std::vector<TPivotShape> shapes;
  for (const auto& t : tables) {
    const TXlsCellRange extent = t->Extent();
    if (extent.IsNull()) continue;
    shapes.push_back({t.get(), room != nullptr ? room->Moved(extent) : extent});
  }
  return shapes;
}

}  // namespace

// Must run before the insertion itself. A pivot table may be pushed whole but not split: for one
// on rows 5 to 9, inserting at row 5 moves it, while row 6 is refused. Page fields count as part
// of it.
void TXlsxPivotTableList::CheckInsertRange(const TXlsCellRange& newRange, std::int32_t rowCount,
                                           std::int32_t colCount) const {
  if (rowCount <= 0 && colCount <= 0) return;
  const bool byRows = rowCount > 0;
  const TXlsCellRange moved = ShiftedToTheEnd(newRange, byRows);
  // The inserted block is repeated, so three rows inserted twice push by 6. The product is made in
  // 64 bits, as a large count could overflow 32.
  const std::int64_t shift =
      byRows ? std::int64_t{newRange.RowCount()} * rowCount : std::int64_t{newRange.ColCount()} * colCount;
  for (const TPivotShape& p : PivotShapesOf(tables_, nullptr)) {
    if (!PivotMeets(p.Range, moved)) continue;
    if (!PivotHolds(moved, p.Range)) RaiseCutsPivot(p, moved);
    // Pushed to the grid's end, it would be squeezed there.
    if (byRows && p.Range.Bottom + shift > TTbnConsts::Max_Rows())
      XlsMessages::ThrowException(XlsErr{49}, {p.Range.Bottom + shift + 1, TTbnConsts::MaxRowCount()});
    if (!byRows && p.Range.Right + shift > TTbnConsts::Max_Columns())
      XlsMessages::ThrowException(XlsErr{50}, {p.Range.Right + shift + 1, TTbnConsts::MaxColCount()});
  }
}

void TXlsxPivotTableList::CheckDeleteRange(const TXlsCellRange& range, std::int32_t rowCount,
                                           std::int32_t colCount) const {
  CheckPivotDeletion(PivotShapesOf(tables_, nullptr), range, rowCount, colCount);
}

// Lists the pivot tables that lie wholly in the deleted cells, page fields included. Counts of
// zero or less give an empty list, which ArrangeInsertRange relies on when it passes an insertion
// with its sign turned.
std::vector<const TXlsxPivotTable*> TXlsxPivotTableList::TakenBy(const TXlsCellRange& range,
                                                                 std::int32_t rowCount,
                                                                 std::int32_t colCount) const {
  std::vector<const TXlsxPivotTable*> taken;
  if (rowCount <= 0 && colCount <= 0) return taken;
  const TXlsCellRange deleted = DeletedCells(range, rowCount, colCount);
  for (const TPivotShape& p : PivotShapesOf(tables_, nullptr))
    if (PivotHolds(deleted, p.Range)) taken.push_back(p.Table);
  return taken;
}

void TXlsxPivotTableList::DropDeleted(const TXlsCellRange& range, std::int32_t rowCount,
                                      std::int32_t colCount) {
  // The list is made before anything is erased, since it compares addresses of tables that still
  // have to exist.
  const std::vector<const TXlsxPivotTable*> taken = TakenBy(range, rowCount, colCount);
  std::erase_if(tables_, [&](const std::unique_ptr<TXlsxPivotTable>& t) {
    return std::find(taken.begin(), taken.end(), t.get()) != taken.end();
  });
}

void TXlsxPivotTableList::CheckMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                                         const TPendingInsertion* room) const {
  CheckPivotMove(PivotShapesOf(tables_, room), range, newRow, newCol);
}

// Checks the deletion that closes the gap after a move, before either has happened. Only the
// copied shapes are changed, not the tables.
void TXlsxPivotTableList::CheckCloseAfterMove(const TXlsCellRange& range, std::int32_t newRow,
                                              std::int32_t newCol, std::int32_t rowCount,
                                              std::int32_t colCount, const TPendingInsertion* room) const {
  if (rowCount <= 0 && colCount <= 0) return;
  // Without placing the moved tables at their destination, the check would take them for deleted
  // along with range and miss that closing the gap may cut them where they land.
  std::vector<TPivotShape> shapes = PivotShapesOf(tables_, room);
  // The pivot tables of range lie at the destination by then.
  for (TPivotShape& p : shapes)
    if (PivotHolds(range, p.Range))
      p.Range = p.Range.Offset(p.Range.Top + newRow - range.Top, p.Range.Left + newCol - range.Left);
  CheckPivotDeletion(shapes, range, rowCount, colCount);
}

// Compares addresses, not names. Without sheet information the edit counts as one of another
// sheet, and locations stay put.
bool TXlsxPivotTableList::OwnSheet(const TSheetInfo* sheetInfo) const {
  return sheetInfo != nullptr && static_cast<const void*>(sheetInfo->DestSheet) == owner_;
}

void TXlsxPivotTableList::InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow,
                                             std::int32_t destCol, std::int32_t rowCount,
                                             std::int32_t colCount, std::int32_t, TTbnInsertMode insertMode,
                                             const TSheetInfo*) {
  // Only called for the list's own sheet; copied cells do not copy pivot tables.
  const TXlsCellRange block = sourceRange.OffsetForIns(destRow, destCol, insertMode);
  const TPivotRangeEdit edit{{}, true};
  for (const auto& table : tables_) table->ArrangeInsertRange(block, rowCount, colCount, edit);
}

void TXlsxPivotTableList::DeleteRange(const TXlsCellRange& cellRange, std::int32_t rowCount,
                                      std::int32_t colCount, const TSheetInfo*) {
  // Tables that the deletion takes must go first; otherwise their locations would be shifted into
  // cells that no longer exist. The rest move by the negated counts.
  DropDeleted(cellRange, rowCount, colCount);
  const TPivotRangeEdit edit{{}, true};
  for (const auto& table : tables_) table->ArrangeInsertRange(cellRange, -rowCount, -colCount, edit);
}

void TXlsxPivotTableList::MoveRange(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                                    const TSheetInfo*) {
  const TPivotRangeEdit edit{{}, true};
  for (const auto& table : tables_) table->ArrangeMoveRange(cellRange, newRow, newCol, edit);
}

void TXlsxPivotTableList::ArrangeInsertRange(const TXlsCellRange& cellRange, std::int32_t rowCount,
                                             std::int32_t colCount, const TSheetInfo* sheetInfo) {
  const TPivotRangeEdit edit{{}, OwnSheet(sheetInfo)};
  // Here a deletion comes as negative counts: -2 rows turn into 2 and DropDeleted acts, while an
  // insertion of 2 turns into -2 and drops nothing.
  if (edit.OwnSheet) DropDeleted(cellRange, -rowCount, -colCount);
  for (const auto& table : tables_) table->ArrangeInsertRange(cellRange, rowCount, colCount, edit);
}

// Called for moves on other sheets as well; OwnSheet then turns false and no location changes.
void TXlsxPivotTableList::ArrangeMoveRange(const TXlsCellRange& cellRange, std::int32_t newRow,
                                           std::int32_t newCol, const TSheetInfo* sheetInfo) {
  const TPivotRangeEdit edit{{}, OwnSheet(sheetInfo)};
  for (const auto& table : tables_) table->ArrangeMoveRange(cellRange, newRow, newCol, edit);
}

}  // namespace tabulon
