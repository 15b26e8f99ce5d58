/*
 * Carries slicers and timelines from a loaded workbook to a saved one as raw XML, without
 * modelling what is inside them. Loading goes in two steps: an ext element yields relationship
 * ids, then each id's part is read whole into a string. Saving does the reverse: ext elements name
 * relationship numbers, and the parts are then created under those same numbers. Caches belong to
 * the workbook and get numbers computed from the counts in TXlsxWorkbookPart; the slicers and
 * timelines of a sheet take theirs from a running counter whose values are handed from the ext
 * writer to the part writer.
 */
#include "engine/xlsx/xlsx_slicers.h"

#include "engine/core/tbn_strings.h"
#include "engine/model/sheet.h"
#include "engine/model/xlsx_sheet_keep.h"
#include "engine/package/open_xml_namespaces.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/tables/xlsx_pivot.h"
#include "engine/xlsx/xlsx_workbook_part.h"

namespace tabulon {

namespace {

// This namespace marks the 2009 lists and also the slicer items inside the 2010 lists; X15Ns marks
// the 2010 cache list and the timeline lists.
std::u16string X14Ns() { return std::u16string(kHostM) + u"/office/spreadsheetml/2009/9/main"; }
std::u16string X15Ns() { return std::u16string(kHostM) + u"/office/spreadsheetml/2010/11/main"; }
// The path starts with its year and has no leading slash: "2007/relationships/slicer" ends up
// after "/office/".
std::u16string OfficeRelType(std::u16string_view path) {
  return std::u16string(kHostM) + u"/office/" + std::u16string(path);
}

constexpr char16_t kSlicerCacheType[] = u"application/vnd.ms-excel.slicerCache+xml";
constexpr char16_t kTimelineCacheType[] = u"application/vnd.ms-excel.timelineCache+xml";
constexpr char16_t kSlicerType[] = u"application/vnd.ms-excel.slicer+xml";
constexpr char16_t kTimelineType[] = u"application/vnd.ms-excel.timeline+xml";

// Ext uris are GUIDs in braces, whose hex digits may come in either case, so A to Z are folded
// before comparing. Other characters must match exactly.
bool SameUri(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Takes the element's raw name and whether it is self-closing before NextTag, since both describe
// the tag the reader is about to leave. False means there are no children and no end tag to wait
// for.
bool EnterSlicerElement(TOpenXmlReader& r, std::u16string& end) {
  end = r.RecordRawName();
  const bool simple = r.Get_IsSimpleTag();
  r.NextTag();
  return !simple;
}

// Each child of the current element, the reader left past the element.
template <typename F>
void ForEachSlicerChild(TOpenXmlReader& r, F&& child) {
  // The callback has to move the reader past the child it was given, by reading it or with
  // FinishTagAndIgnoreChildren; otherwise the loop meets the same child again and never ends.
  std::u16string end;
  if (!EnterSlicerElement(r, end)) return;
  while (!r.AtEndElement(end)) child();
}

// The relationship ids of the elements named item inside the element named list, inside the current one.
void ReadRefIds(TOpenXmlReader& r, std::u16string_view list, std::u16string_view item,
                std::vector<std::u16string>& ids) {
  // Two levels deep: the outer pass finds the list and skips its siblings, the inner one collects
  // ids in document order. Names are compared without their prefix, so any prefix a file uses is
  // accepted.
  ForEachSlicerChild(r, [&] {
    if (r.RecordLocalName() != list) {
      r.FinishTagAndIgnoreChildren();
      return;
    }
    ForEachSlicerChild(r, [&] {
      if (r.RecordLocalName() == item) ids.push_back(r.GetRelationship(u"id"));
      r.FinishTagAndIgnoreChildren();
    });
  });
}

// The root element of the part related to the current one by relId, whole.
std::u16string ReadRelatedPartXml(TOpenXmlReader& r, const std::u16string& relId, const std::u16string& ns) {
  std::u16string xml;
  // The push must be matched by one PopPart on every way out, also when reading throws; otherwise
  // the caller would go on reading in the related part instead of its own.
  r.SelectFromCurrentPartAndPush(relId, ns);
  try {
    // Steps over anything the reader reports as an end element until a start tag turns up; if none
    // does, the result stays empty.
    while (r.NextTag() && r.AtEndElement()) {
    }
    if (!r.AtEndElement()) xml = r.GetXml();
  } catch (...) {
    r.PopPart();
    throw;
  }
  r.PopPart();
  return xml;
}

// A base shared by the slicer and timeline numbers, not itself a number given out. With
// FirstPivotCacheNumber 10 and two pivot caches, which take 10 and 11, it is 10 - 6 + 2 = 6.
std::int32_t FirstWorkbookNumberAfterPivotCaches(const TXlsxWorkbookPart& p) {
  // N + S + C1 + C2 + P.
  return p.FirstPivotCacheNumber - 6 + static_cast<std::int32_t>(p.PivotCaches.size());
}

void WriteRefList(TOpenXmlWriter& w, std::u16string_view itemName, std::u16string_view prefix,
                  std::int32_t first, std::int32_t count) {
  for (std::int32_t k = 0; k < count; ++k) {
    w.WriteStartElement(itemName, prefix, false);
    w.WriteRelationship(u"id", first + k);
    w.WriteEndElement();
  }
}

// Part k gets file number firstPartNumber + k and relationship number firstRelNumber + k. The
// relationship numbers must be those WriteRefList gave for the same list, or the ext elements
// would point at nothing or at another part.
void WriteKeptParts(TOpenXmlWriter& w, const std::vector<std::u16string>& parts, std::u16string_view stem,
                    std::int32_t firstPartNumber, std::u16string_view contentType,
                    std::u16string_view sourceUri, const std::u16string& relType,
                    std::int32_t firstRelNumber) {
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const auto i = static_cast<std::int32_t>(k);
    w.CreatePart(std::u16string(stem) + IntToString(firstPartNumber + i) + u".xml", contentType);
    w.CreateRelationshipFromUri(sourceUri, relType, firstRelNumber + i);
    w.WriteRaw(parts[k]);
  }
}

}  // namespace

// ---------------------------------------------------------------- workbook

bool ReadWorkbookSlicerExt(TOpenXmlReader& r, TXlsxWorkbookPart& p) {
  // True means the ext was recognised and consumed. On false only its uri attribute was looked at,
  // so the reader still stands on the element and the caller has to deal with it.
  const std::u16string uri = r.GetAttribute(u"uri");
  if (SameUri(uri, kSlicerCaches2009ExtUri) || SameUri(uri, kSlicerCaches2010ExtUri)) {
    // The family is told by the list's namespace, whatever the ext says.
    ForEachSlicerChild(r, [&] {
      if (r.RecordLocalName() != u"slicerCaches") {
        r.FinishTagAndIgnoreChildren();
        return;
      }
      // Every namespace other than the 2010 one counts as the 2009 family.
      std::vector<std::u16string>& ids =
          r.RecordNamespace() == X15Ns() ? p.SlicerCacheIds2010 : p.SlicerCacheIds2009;
      ForEachSlicerChild(r, [&] {
        if (r.RecordLocalName() == u"slicerCache") ids.push_back(r.GetRelationship(u"id"));
        r.FinishTagAndIgnoreChildren();
      });
    });
    return true;
  }
  if (SameUri(uri, kTimelinePivotCachesExtUri)) {
    ForEachSlicerChild(r, [&] {
      if (r.RecordLocalName() != u"timelineCachePivotCaches") {
        r.FinishTagAndIgnoreChildren();
        return;
      }
      ForEachSlicerChild(r, [&] {
        if (r.RecordLocalName() == u"pivotCache")
          p.PivotCaches.push_back({r.GetAttributeAsLong(u"cacheId", 0), false, r.GetRelationship(u"id")});
        r.FinishTagAndIgnoreChildren();
      });
    });
    return true;
  }
  if (SameUri(uri, kTimelineCachesExtUri)) {
    ReadRefIds(r, u"timelineCacheRefs", u"timelineCacheRef", p.TimelineCacheIds);
    return true;
  }
  return false;
}

constexpr std::u16string_view kCacheLost = u"its cache is left out, with what uses it";

// Appends to the three lists, which can end up shorter than the id lists when parts are missing.
// The counts the save uses are not set here; they have to match these lists, not the ids.
void ReadSlicerCacheParts(TOpenXmlReader& r, const TXlsxWorkbookPart& p,
                          std::vector<std::u16string>& caches2009, std::vector<std::u16string>& caches2010,
                          std::vector<std::u16string>& timelineCaches) {
  // A part the package lacks is reported and left out; the workbook does without it.
  for (const std::u16string& id : p.SlicerCacheIds2009)
    if (!r.ReportUnreachablePart(id, kCacheLost)) caches2009.push_back(ReadRelatedPartXml(r, id, X14Ns()));
  for (const std::u16string& id : p.SlicerCacheIds2010)
    if (!r.ReportUnreachablePart(id, kCacheLost)) caches2010.push_back(ReadRelatedPartXml(r, id, X14Ns()));
  for (const std::u16string& id : p.TimelineCacheIds)
    if (!r.ReportUnreachablePart(id, kCacheLost))
      timelineCaches.push_back(ReadRelatedPartXml(r, id, X15Ns()));
}

// Continuing the example with base 6: the 2009 caches start at 6 + 9 = 15, and with three of them
// (15 to 17) the 2010 caches start at 18. Changing one family's count therefore moves the numbers
// of what follows.
std::int32_t FirstSlicerCacheNumber(const TXlsxWorkbookPart& p, bool family2010) {
  return FirstWorkbookNumberAfterPivotCaches(p) + 9 + (family2010 ? p.SlicerCaches2009 : 0);
}

// Lies above both slicer families: base 6 with three 2009 and two 2010 caches gives 6 + 3 + 2 + 10
// = 21, while the last slicer cache has 19.
std::int32_t FirstTimelineCacheNumber(const TXlsxWorkbookPart& p) {
  return FirstWorkbookNumberAfterPivotCaches(p) + p.SlicerCaches2009 + p.SlicerCaches2010 + 10;
}

bool HasWorkbookSlicerExts(const TXlsxWorkbookPart& p) {
  return p.SlicerCaches2009 > 0 || p.SlicerCaches2010 > 0 || p.TimelineCaches > 0;
}

// Writes one ext per family that has caches and none for an empty family. Only references go out
// here; WriteSlicerCacheParts creates the parts they name.
void WriteWorkbookSlicerCacheExts(TOpenXmlWriter& w, const TXlsxWorkbookPart& p) {
  for (const bool family2010 : {false, true}) {
    const std::int32_t count = family2010 ? p.SlicerCaches2010 : p.SlicerCaches2009;
    if (count == 0) continue;
    const std::u16string prefix = family2010 ? u"x15" : u"x14";
    w.WriteStartElement(u"ext", false);
    w.WriteAtt(u"xmlns", prefix, {}, family2010 ? X15Ns() : X14Ns());
    w.WriteAtt(u"uri", family2010 ? kSlicerCaches2010ExtUri : kSlicerCaches2009ExtUri);
    w.WriteStartElement(u"slicerCaches", prefix, false);
    // The items carry the x14 prefix even in the 2010 list, while this ext declares only x15, so
    // x14 has to be bound here.
    if (family2010) w.WriteAtt(u"xmlns", u"x14", {}, X14Ns());
    WriteRefList(w, u"slicerCache", u"x14", FirstSlicerCacheNumber(p, family2010), count);
    w.WriteEndElement();
    w.WriteEndElement();
  }
}

void WriteWorkbookTimelineExts(TOpenXmlWriter& w, const TXlsxWorkbookPart& p) {
  // Without timeline caches neither ext is written, the pivot cache list included.
  if (p.TimelineCaches == 0) return;
  w.WriteStartElement(u"ext", false);
  w.WriteAtt(u"xmlns", u"x15", {}, X15Ns());
  w.WriteAtt(u"uri", kTimelinePivotCachesExtUri);
  w.WriteStartElement(u"timelineCachePivotCaches", u"x15", false);
  // Starts one below the first number because the loop increments before it uses the value.
  std::int32_t number = p.FirstPivotCacheNumber - 1;
  for (const TXlsxPivotCacheEntry& cache : p.PivotCaches) {
    ++number;
    // A cache the workbook lists itself is skipped only after the number moved on, as relationship
    // numbers follow the position in PivotCaches. With first number 10 and the second of three
    // caches listed, the ids written are 10 and 12.
    if (cache.ListedInWorkbook) continue;
    w.WriteStartElement(u"pivotCache", false);
    w.WriteAtt(u"cacheId", cache.CacheId);
    w.WriteRelationship(u"id", number);
    w.WriteEndElement();
  }
  w.WriteEndElement();
  w.WriteEndElement();

  w.WriteStartElement(u"ext", false);
  w.WriteAtt(u"xmlns", u"x15", {}, X15Ns());
  w.WriteAtt(u"uri", kTimelineCachesExtUri);
  w.WriteStartElement(u"timelineCacheRefs", u"x15", false);
  WriteRefList(w, u"timelineCacheRef", u"x15", FirstTimelineCacheNumber(p), p.TimelineCaches);
  w.WriteEndElement();
  w.WriteEndElement();
}

// Each list must be as long as its count in p, because the ext elements were numbered from the
// counts. Both slicer families share one folder, so the 2010 files go on after the 2009 ones: with
// three of those, the first is slicerCache4.xml.
void WriteSlicerCacheParts(TOpenXmlWriter& w, const TXlsxWorkbookPart& p,
                           const std::vector<std::u16string>& caches2009,
                           const std::vector<std::u16string>& caches2010,
                           const std::vector<std::u16string>& timelineCaches) {
  const std::u16string book(TOpenXmlNamespaces::WorkbookUri);
  const std::u16string slicerCacheRel = OfficeRelType(u"2007/relationships/slicerCache");
  WriteKeptParts(w, caches2009, u"/xl/slicerCaches/slicerCache", 1, kSlicerCacheType, book, slicerCacheRel,
                 FirstSlicerCacheNumber(p, false));
  WriteKeptParts(w, caches2010, u"/xl/slicerCaches/slicerCache", p.SlicerCaches2009 + 1, kSlicerCacheType,
                 book, slicerCacheRel, FirstSlicerCacheNumber(p, true));
  WriteKeptParts(w, timelineCaches, u"/xl/timelineCaches/timelineCache", 1, kTimelineCacheType, book,
                 OfficeRelType(u"2011/relationships/timelineCache"), FirstTimelineCacheNumber(p));
}

// ---------------------------------------------------------------- sheets

std::u16string SlicerRelType() { return OfficeRelType(u"2007/relationships/slicer"); }
std::u16string TimelineRelType() { return OfficeRelType(u"2011/relationships/timeline"); }

// The test to make before ReadSheetSlicerExt, which takes any uri other than the timeline one for
// a slicer list.
bool IsSheetSlicerExt(std::u16string_view uri) {
  return SameUri(uri, kSlicers2009ExtUri) || SameUri(uri, kSlicers2010ExtUri) ||
         SameUri(uri, kTimelinesExtUri);
}

void ReadSheetSlicerExt(TOpenXmlReader& r, TSheet& sheet) {
  const std::u16string uri = r.GetAttribute(u"uri");
  std::vector<std::u16string> ids;
  if (SameUri(uri, kTimelinesExtUri)) {
    ReadRefIds(r, u"timelineRefs", u"timelineRef", ids);
    for (const std::u16string& id : ids)
      if (!r.ReportUnreachablePart(id, u"its timeline is left out"))
        sheet.Timelines->Items.push_back(std::make_unique<TTimeline>(ReadRelatedPartXml(r, id, X15Ns())));
    return;
  }
  ReadRefIds(r, u"slicerList", u"slicer", ids);
  // The keep is created even when the list turns out empty, so its presence alone does not mean
  // the sheet has slicers; HasSheetSlicers looks at the lists.
  if (sheet.XlsxKeep == nullptr) sheet.XlsxKeep = std::make_unique<TXlsxSheetKeep>();
  // Here the ext's uri decides the family, unlike in the workbook, where the list's namespace
  // does.
  std::vector<std::u16string>& list =
      SameUri(uri, kSlicers2010ExtUri) ? sheet.XlsxKeep->Slicers2010 : sheet.XlsxKeep->Slicers2009;
  for (const std::u16string& id : ids)
    if (!r.ReportUnreachablePart(id, u"its slicers are left out"))
      list.push_back(ReadRelatedPartXml(r, id, X14Ns()));
}

bool HasSheetSlicers(const TSheet& sheet) {
  return (sheet.Timelines != nullptr && !sheet.Timelines->Items.empty()) ||
         (sheet.XlsxKeep != nullptr &&
          (!sheet.XlsxKeep->Slicers2009.empty() || !sheet.XlsxKeep->Slicers2010.empty()));
}

// Numbers come from incrementing counter first, so it must hold the last number used on entry and
// does so again on return. From 4, with one 2009 part, two 2010 parts and one timeline, the result
// is 5, 6, 7, 8 and counter ends at 8. The order of the result is what WriteSheetSlicerParts
// relies on.
std::vector<std::int32_t> WriteSheetSlicerExts(TOpenXmlWriter& w, const TSheet& sheet,
                                               std::int32_t& counter) {
  std::vector<std::int32_t> numbers;
  if (sheet.XlsxKeep != nullptr)
    for (const bool family2010 : {false, true}) {
      const std::vector<std::u16string>& list =
          family2010 ? sheet.XlsxKeep->Slicers2010 : sheet.XlsxKeep->Slicers2009;
      if (list.empty()) continue;
      w.WriteStartElement(u"ext", false);
      if (family2010) w.WriteAtt(u"xmlns", u"x15", {}, X15Ns());
      w.WriteAtt(u"xmlns", u"x14", {}, X14Ns());
      w.WriteAtt(u"uri", family2010 ? kSlicers2010ExtUri : kSlicers2009ExtUri);
      w.WriteStartElement(u"slicerList", u"x14", false);
      for (std::size_t k = 0; k < list.size(); ++k) {
        numbers.push_back(++counter);
        w.WriteStartElement(u"slicer", u"x14", false);
        w.WriteRelationship(u"id", counter);
        w.WriteEndElement();
      }
      w.WriteEndElement();
      w.WriteEndElement();
    }
  if (sheet.Timelines != nullptr && !sheet.Timelines->Items.empty()) {
    w.WriteStartElement(u"ext", false);
    w.WriteAtt(u"xmlns", u"x15", {}, X15Ns());
    w.WriteAtt(u"uri", kTimelinesExtUri);
    w.WriteStartElement(u"timelineRefs", u"x15", false);
    for (std::size_t k = 0; k < sheet.Timelines->Items.size(); ++k) {
      numbers.push_back(++counter);
      w.WriteStartElement(u"timelineRef", u"x15", false);
      w.WriteRelationship(u"id", counter);
      w.WriteEndElement();
    }
    w.WriteEndElement();
    w.WriteEndElement();
  }
  return numbers;
}

// Expects the numbers WriteSheetSlicerExts returned for the same sheet, with its lists unchanged
// since. It walks 2009 slicers, 2010 slicers and timelines in that same order, so next pairs each
// part with the reference written for it.
void WriteSheetSlicerParts(TOpenXmlWriter& w, const TSheet& sheet, std::u16string_view sheetUri,
                           const std::vector<std::int32_t>& numbers) {
  std::size_t next = 0;
  const std::u16string slicerRel = SlicerRelType();
  if (sheet.XlsxKeep != nullptr)
    for (const std::vector<std::u16string>* list :
         {&sheet.XlsxKeep->Slicers2009, &sheet.XlsxKeep->Slicers2010})
      for (const std::u16string& xml : *list) {
        // With fewer numbers than parts the rest is not written, so no part is created without a
        // relationship number.
        if (next >= numbers.size()) return;
        // Slicer parts of all sheets share this folder, so the name is left to the writer to make
        // unique; the position in this sheet's list could repeat one from another sheet.
        w.CreatePart(w.CreateUniqueUri(u"/xl/slicers/slicer1.xml"), kSlicerType);
        w.CreateRelationshipFromUri(sheetUri, slicerRel, numbers[next++]);
        w.WriteRaw(xml);
      }
  if (sheet.Timelines == nullptr) return;
  const std::u16string timelineRel = TimelineRelType();
  for (const auto& timeline : sheet.Timelines->Items) {
    if (next >= numbers.size()) return;
    w.CreatePart(w.CreateUniqueUri(u"/xl/timelines/timeline1.xml"), kTimelineType);
    w.CreateRelationshipFromUri(sheetUri, timelineRel, numbers[next++]);
    w.WriteRaw(timeline->Xml);
  }
}

}  // namespace tabulon
