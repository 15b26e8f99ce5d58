// Slicers, timelines and their caches: the numbers the workbook part gives their references and
// parts, and a package holding all of them through a load, a save, a second load and a binary save.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/warning_listener.h"
#include "engine/model/kept_package_parts.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/model/xlsx_sheet_keep.h"
#include "engine/package/zip.h"
#include "engine/tables/xlsx_pivot.h"
#include "engine/xlsx/xlsx_left_out.h"
#include "engine/xlsx/xlsx_slicers.h"
#include "engine/xlsx/xlsx_workbook_part.h"
#include "package_test_support.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/xlsx/outside_tools.h"
#include "tests/support/process_slots.h"

using namespace tabulon;
using tabulon::test::TWrittenPackage;

namespace {

// Both are used twice over: as the default namespace of the fixture's slicer and timeline parts,
// and as the x14 and x15 prefixes declared on the ext elements that refer to those parts.
const std::string kX14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
const std::string kX15 = "http://schemas.microsoft.com/office/spreadsheetml/2010/11/main";

// Relationship id -> target of a relationships part.
std::map<std::string, std::string> SlicerRelTargets(const std::string& rels) {
  // Plain text search, no XML parser. The space after the tag name keeps the enclosing
  // <Relationships> element from matching. Values come back as written, with no unescaping, and of
  // two equal ids the later one wins.
  std::map<std::string, std::string> targets;
  for (std::size_t at = rels.find("<Relationship "); at != std::string::npos;
       at = rels.find("<Relationship ", at + 1)) {
    const std::string element = rels.substr(at, rels.find('>', at) - at);
    // The leading space makes the name match a whole attribute and not the tail of a longer one. A
    // missing attribute gives an empty string.
    const auto attribute = [&](const std::string& name) {
      const std::size_t v = element.find(" " + name + "=\"");
      if (v == std::string::npos) return std::string();
      // The 3 covers the leading space, the equals sign and the opening quote around the name.
      const std::size_t start = v + name.size() + 3;
      return element.substr(start, element.find('"', start) - start);
    };
    targets[attribute("Id")] = attribute("Target");
  }
  return targets;
}

// The r:id of each element named tag, in document order.
std::vector<std::string> SlicerRefIds(const std::string& xml, const std::string& tag) {
  // The space required after the tag keeps longer names out: "x14:slicer" matches neither
  // x14:slicerList nor x14:slicerCache, and "x14:slicerCache" does not match x14:slicerCaches.
  std::vector<std::string> ids;
  for (std::size_t at = xml.find("<" + tag + " "); at != std::string::npos;
       at = xml.find("<" + tag + " ", at + 1)) {
    // The search starts at the element but does not stop at its end, so every element with this
    // tag must carry an r:id. The 6 is the length of the text up to and including the opening
    // quote.
    const std::size_t v = xml.find("r:id=\"", at);
    ids.push_back(xml.substr(v + 6, xml.find('"', v + 6) - v - 6));
  }
  return ids;
}

// ---------------------------------------------------------------- numbering

struct TSlicerNumberCase {
  // One workbook given only by its counts, with the relationship ids those counts must lead to.
  // X14 and X15 count the slicer caches of the 2009 and the 2010/11 family.
  const char* Name;
  std::int32_t Sheets, ExternalBooks, CustomXml, CustomData, PivotCaches, X14, X15, Timelines;
  std::vector<std::string> SlicerIds;  // 2009 then 2010/11 family
  std::vector<std::string> TimelineIds;
};

// Builds a workbook part from counts alone, writes it, and checks that each reference in
// workbook.xml leads through the relationships to a cache part with the expected name. In the last
// case 1 + 2 + 1 + 2 + 3 + 9 gives rId18 for the slicer cache, 19 is skipped, and the timeline
// cache gets rId20.
TEST(XlsxSlicers, WorkbookReferencesAndPartsShareTheirNumbers) {
  const std::vector<TSlicerNumberCase> cases = {
      // N + S + C1 + C2 + P + 9 onwards; the 2010/11 family after the 2009 one.
      {"two 2009 and one 2010/11", 3, 1, 0, 0, 2, 2, 1, 0, {"rId15", "rId16", "rId17"}, {}},
      // One number stays unused between the last slicer cache and the first timeline cache.
      {"timeline after a slicer", 2, 0, 0, 0, 0, 1, 0, 1, {"rId11"}, {"rId13"}},
      {"timelines alone", 1, 0, 1, 1, 0, 0, 0, 2, {}, {"rId13", "rId14"}},
      {"custom parts and caches count", 1, 2, 1, 2, 3, 0, 1, 1, {"rId18"}, {"rId20"}},
  };
  for (const TSlicerNumberCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TXlsxWorkbookPart p;
    for (std::int32_t i = 0; i < c.Sheets; ++i)
      p.Sheets.push_back({u"S" + rtl::Utf8ToUtf16(std::to_string(i)), i + 1, 0, true, {}});
    // The entries are all false, yet the expected ids count them: the first case reaches rId15
    // only as 3 + 1 + 0 + 0 + 2 + 9, where the 1 is its external book.
    p.ExternalBooksSaved.resize(static_cast<std::size_t>(c.ExternalBooks), false);
    p.CustomXmlCount = c.CustomXml;
    p.CustomDataCount = c.CustomData;
    for (std::int32_t k = 0; k < c.PivotCaches; ++k) p.PivotCaches.push_back({k + 1, true, {}});
    // The caller sets this number, so it has to follow the same sum as the expected ids. In the
    // first case it is 3 + 1 + 0 + 0 + 6 = 10; two pivot caches take 10 and 11, three more numbers
    // follow, and the slicer caches begin at 15.
    p.FirstPivotCacheNumber = c.Sheets + c.ExternalBooks + c.CustomXml + c.CustomData + 6;
    // These counts drive the references, while the lists below supply the parts. Both are filled
    // from the same case values; if they differed, references and parts would no longer pair up.
    p.SlicerCaches2009 = c.X14;
    p.SlicerCaches2010 = c.X15;
    p.TimelineCaches = c.Timelines;
    std::vector<std::u16string> caches2009, caches2010, timelineCaches;
    for (std::int32_t k = 0; k < c.X14; ++k) caches2009.push_back(u"<slicerCacheDefinition name=\"a\"/>");
    for (std::int32_t k = 0; k < c.X15; ++k) caches2010.push_back(u"<slicerCacheDefinition name=\"t\"/>");
    for (std::int32_t k = 0; k < c.Timelines; ++k) timelineCaches.push_back(u"<timelineCacheDefinition/>");
    // Both writers run on the same part description within one package, so the ids and part names
    // they arrive at separately can be compared afterwards.
    TWrittenPackage w([&](TOpenXmlWriter& x) {
      WriteWorkbookPart(x, p, false, false);
      WriteSlicerCacheParts(x, p, caches2009, caches2010, timelineCaches);
    });
    const std::string book = w.Text(u"xl/workbook.xml");
    const auto targets = SlicerRelTargets(w.Text(u"xl/_rels/workbook.xml.rels"));

    const std::vector<std::string> slicerIds = SlicerRefIds(book, "x14:slicerCache");
    EXPECT_EQ(slicerIds, c.SlicerIds);
    // Part numbers run on across the two families and do not restart: in the first case the single
    // 2010/11 cache is slicerCache3.xml. Targets are relative to xl/, so they lack that prefix.
    for (std::size_t k = 0; k < slicerIds.size(); ++k) {
      // Looking up with count first turns a missing relationship into a mismatch against an empty
      // string; at() alone would throw and end the test before the other cases ran.
      EXPECT_EQ(targets.count(slicerIds[k]) ? targets.at(slicerIds[k]) : "",
                "slicerCaches/slicerCache" + std::to_string(k + 1) + ".xml");
      EXPECT_TRUE(w.Has(u"xl/slicerCaches/slicerCache" + rtl::Utf8ToUtf16(std::to_string(k + 1)) + u".xml"));
    }
    // One ext per family that has caches.
    EXPECT_EQ(test::Count(book, "{BBE1A952-AA13-448e-AADC-164F8A28A991}"), c.X14 > 0 ? 1u : 0u);
    EXPECT_EQ(test::Count(book, "{46BE6895-7355-4a93-B00E-2C351335B9C9}"), c.X15 > 0 ? 1u : 0u);

    const std::vector<std::string> timelineIds = SlicerRefIds(book, "x15:timelineCacheRef");
    EXPECT_EQ(timelineIds, c.TimelineIds);
    // Timeline caches count their parts from 1 on their own, whatever the slicer caches used: in
    // the second case rId13 leads to timelineCache1.xml.
    for (std::size_t k = 0; k < timelineIds.size(); ++k)
      EXPECT_EQ(targets.count(timelineIds[k]) ? targets.at(timelineIds[k]) : "",
                "timelineCaches/timelineCache" + std::to_string(k + 1) + ".xml");
    // Without timeline caches neither timeline ext is written.
    EXPECT_EQ(test::Count(book, "{A2CB5862-8E78-49c6-8D9D-AF26E26ADB89}"), c.Timelines > 0 ? 1u : 0u);
    // Both timeline exts are expected even when the case has no pivot caches at all, as in
    // "timeline after a slicer".
    EXPECT_EQ(test::Count(book, "{D0CA8CA8-9F24-4464-BF8E-62219DCF47F9}"), c.Timelines > 0 ? 1u : 0u);
    // All families share a single extLst. Each case above has at least one cache, so the expected
    // count is 1 throughout.
    EXPECT_EQ(test::Count(book, "<extLst"), c.X14 + c.X15 + c.Timelines > 0 ? 1u : 0u);
  }
}

// ---------------------------------------------------------------- a package with all of them

std::map<std::string, std::string> SlicerZipTexts(const std::vector<std::uint8_t>& package) {
  // Unpacks a whole package into part name and content, so that tests can search the parts as text
  // and the fixture can edit them before SlicerZip packs them again.
  rtl::TMemoryStream in;
  in.Write(package.data(), static_cast<std::int32_t>(package.size()));
  // Writing leaves the position at the end, so the stream is rewound before the reader opens it.
  in.SetPosition(0);
  TZippyReader zip;
  zip.Open(in, false);
  std::map<std::string, std::string> parts;
  for (std::int32_t i = 0; i < zip.Files().Count(); ++i) {
    const TZipFileInfo& entry = zip.Files().Item(i);
    std::unique_ptr<rtl::TStream> part = zip.GetFile(entry);
    // The string is sized beforehand because Read fills existing memory. An empty part skips the
    // read and still gets an entry in the map.
    std::string bytes(static_cast<std::size_t>(part->Size()), '\0');
    part->SetPosition(0);
    if (!bytes.empty()) part->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    parts[rtl::Utf16ToUtf8(entry.Name)] = std::move(bytes);
  }
  return parts;
}

// The reverse of SlicerZipTexts. Entries are written in the map's sorted order; '[' sorts before
// lower-case letters, so [Content_Types].xml comes ahead of the parts under xl/.
std::vector<std::uint8_t> SlicerZip(const std::map<std::string, std::string>& parts) {
  rtl::TMemoryStream out;
  {
    // The inner block closes and destroys the writer before the bytes of out are copied, so the
    // copy holds the finished archive.
    TZippyWriter zip;
    zip.CreateZip(out, false);
    for (const auto& [name, text] : parts)
      zip.Add(rtl::Utf8ToUtf16(name), -1).Write(text.data(), static_cast<std::int32_t>(text.size()));
    zip.Close();
  }
  return {out.Bytes().begin(), out.Bytes().end()};
}

// Takes the last occurrence, which for a closing root tag is the end of the document. A failed
// ASSERT returns from this helper only: the text stays unchanged, the test is marked as failed and
// the caller carries on.
void SlicerInsertBefore(std::string& text, const std::string& where, const std::string& what) {
  const std::size_t at = text.rfind(where);
  ASSERT_NE(at, std::string::npos) << where;
  text.insert(at, what);
}

// The type is given from the year onwards, since slicer relationships use 2007 and timeline ones
// 2011 under the same base. The pivot cache relationship has another base, so the fixture spells
// it out.
std::string SlicerRel(const std::string& id, const std::string& type, const std::string& target) {
  return "<Relationship Id=\"" + id + "\" Type=\"http://schemas.microsoft.com/office/" + type +
         "\" Target=\"" + target + "\"/>";
}

// Part names here begin with a slash, unlike the keys of the part map.
std::string SlicerOverride(const std::string& name, const std::string& type) {
  return "<Override PartName=\"" + name + "\" ContentType=\"" + type + "\"/>";
}

// A saved one-sheet workbook given two 2009 slicer caches, a table slicer cache, a timeline cache
// with the pivot cache it uses, and on the sheet two slicers (listed against their part order), a
// table slicer under a lower-case ext uri and a timeline.
std::vector<std::uint8_t> SlicerFixture() {
  // A workbook saved by the engine itself supplies the ordinary parts, so only the slicer and
  // timeline content has to be written by hand.
  TXlsFile blank;
  blank.NewFile(1);
  rtl::TMemoryStream saved;
  blank.Save(saved, TFileFormats::Xlsx);
  std::map<std::string, std::string> p =
      SlicerZipTexts(std::vector<std::uint8_t>(saved.Bytes().begin(), saved.Bytes().end()));

  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  // The names Slicer_A, Slicer_B, Slicer_T and NativeTimeline_D are the marks the tests search for
  // later. The escaped ampersand in the second cache shows whether text gets escaped a second time
  // on its way through the model.
  p["xl/slicerCaches/slicerCache1.xml"] =
      "<slicerCacheDefinition xmlns=\"" + kX14 + "\" name=\"Slicer_A\" sourceName=\"A\"/>";
  p["xl/slicerCaches/slicerCache2.xml"] =
      "<slicerCacheDefinition xmlns=\"" + kX14 + "\" name=\"Slicer_B\" sourceName=\"R&amp;D\"/>";
  // This part has the same root and namespace as the two before it. What places it in the 2010/11
  // family is the workbook ext that refers to it.
  p["xl/slicerCaches/slicerCache3.xml"] =
      "<slicerCacheDefinition xmlns=\"" + kX14 + "\" name=\"Slicer_T\" sourceName=\"T\"/>";
  p["xl/timelineCaches/timelineCache1.xml"] =
      "<timelineCacheDefinition xmlns=\"" + kX15 + "\" name=\"NativeTimeline_D\" sourceName=\"D\"/>";
  // A minimal cache definition with no fields. Only the timeline ext of the workbook refers to it,
  // and no pivot table does.
  p["xl/pivotCache/pivotCacheDefinition1.xml"] =
      "<pivotCacheDefinition xmlns=\"" + main +
      "\"><cacheSource type=\"worksheet\"><worksheetSource ref=\"A1:B3\" sheet=\"Sheet1\"/></cacheSource>"
      "<cacheFields count=\"0\"/></pivotCacheDefinition>";
  // Part 1 holds "Second" and part 2 holds "First", while the sheet lists First before Second. A
  // loader that went by part number would therefore give the wrong order.
  p["xl/slicers/slicer1.xml"] =
      "<slicers xmlns=\"" + kX14 + "\"><slicer name=\"Second\" cache=\"Slicer_B\"/></slicers>";
  p["xl/slicers/slicer2.xml"] =
      "<slicers xmlns=\"" + kX14 + "\"><slicer name=\"First\" cache=\"Slicer_A\"/></slicers>";
  p["xl/slicers/slicer3.xml"] =
      "<slicers xmlns=\"" + kX14 + "\"><slicer name=\"Table\" cache=\"Slicer_T\"/></slicers>";
  p["xl/timelines/timeline1.xml"] =
      "<timelines xmlns=\"" + kX15 + "\"><timeline name=\"D\" cache=\"NativeTimeline_D\"/></timelines>";

  const std::string ct = "application/vnd.ms-excel.";
  SlicerInsertBefore(
      p["[Content_Types].xml"], "</Types>",
      SlicerOverride("/xl/slicerCaches/slicerCache1.xml", ct + "slicerCache+xml") +
          SlicerOverride("/xl/slicerCaches/slicerCache2.xml", ct + "slicerCache+xml") +
          SlicerOverride("/xl/slicerCaches/slicerCache3.xml", ct + "slicerCache+xml") +
          SlicerOverride("/xl/timelineCaches/timelineCache1.xml", ct + "timelineCache+xml") +
          SlicerOverride(
              "/xl/pivotCache/pivotCacheDefinition1.xml",
              "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheDefinition+xml") +
          SlicerOverride("/xl/slicers/slicer1.xml", ct + "slicer+xml") +
          SlicerOverride("/xl/slicers/slicer2.xml", ct + "slicer+xml") +
          SlicerOverride("/xl/slicers/slicer3.xml", ct + "slicer+xml") +
          SlicerOverride("/xl/timelines/timeline1.xml", ct + "timeline+xml"));
  // Ids from 101 up keep clear of the ids the saved workbook already uses. They also differ from
  // the numbers a save assigns, so the later test can tell that the references were renumbered.
  SlicerInsertBefore(
      p["xl/_rels/workbook.xml.rels"], "</Relationships>",
      SlicerRel("rId101", "2007/relationships/slicerCache", "slicerCaches/slicerCache1.xml") +
          SlicerRel("rId102", "2007/relationships/slicerCache", "slicerCaches/slicerCache2.xml") +
          SlicerRel("rId103", "2007/relationships/slicerCache", "slicerCaches/slicerCache3.xml") +
          SlicerRel("rId105", "2011/relationships/timelineCache", "timelineCaches/timelineCache1.xml") +
          "<Relationship Id=\"rId104\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
          "relationships/pivotCacheDefinition\" Target=\"pivotCache/pivotCacheDefinition1.xml\"/>");
  // The order of the references here, not that of the relationships, is the document order the
  // model is expected to keep.
  SlicerInsertBefore(
      p["xl/workbook.xml"], "</workbook>",
      "<extLst><ext uri=\"{BBE1A952-AA13-448e-AADC-164F8A28A991}\" xmlns:x14=\"" + kX14 +
          "\"><x14:slicerCaches><x14:slicerCache r:id=\"rId101\"/><x14:slicerCache r:id=\"rId102\"/>"
          "</x14:slicerCaches></ext>"
          "<ext uri=\"{46BE6895-7355-4a93-B00E-2C351335B9C9}\" xmlns:x15=\"" +
          kX15 + "\"><x15:slicerCaches xmlns:x14=\"" + kX14 +
          "\"><x14:slicerCache r:id=\"rId103\"/></x15:slicerCaches></ext>"
          "<ext uri=\"{A2CB5862-8E78-49c6-8D9D-AF26E26ADB89}\" xmlns:x15=\"" +
          kX15 +
          "\"><x15:timelineCachePivotCaches><pivotCache cacheId=\"7\" r:id=\"rId104\"/>"
          "</x15:timelineCachePivotCaches></ext>"
          "<ext uri=\"{D0CA8CA8-9F24-4464-BF8E-62219DCF47F9}\" xmlns:x15=\"" +
          kX15 +
          "\"><x15:timelineCacheRefs><x15:timelineCacheRef r:id=\"rId105\"/></x15:timelineCacheRefs>"
          "</ext></extLst>");
  // The first list names rId9 before rId8, so the order of the ids runs against the document order
  // as well.
  SlicerInsertBefore(
      p["xl/worksheets/sheet1.xml"], "</worksheet>",
      "<extLst><ext uri=\"{A8765BA9-456A-4dab-B4F3-ACF838C121DE}\" xmlns:x14=\"" + kX14 +
          "\"><x14:slicerList><x14:slicer r:id=\"rId9\"/><x14:slicer r:id=\"rId8\"/></x14:slicerList>"
          "</ext><ext uri=\"{3a4cf648-6aed-40f4-86ff-dc5316d8aed3}\" xmlns:x14=\"" +
          kX14 + "\" xmlns:x15=\"" + kX15 +
          "\"><x14:slicerList><x14:slicer r:id=\"rId7\"/></x14:slicerList></ext>"
          "<ext uri=\"{7E03D99C-DC04-49d9-9315-930204A7B6E9}\" xmlns:x15=\"" +
          kX15 + "\"><x15:timelineRefs><x15:timelineRef r:id=\"rId6\"/></x15:timelineRefs></ext></extLst>");
  // Indexing creates an empty entry when the saved sheet has no relationships part. The empty
  // shell then provides the closing tag that the insert below looks for.
  std::string& sheetRels = p["xl/worksheets/_rels/sheet1.xml.rels"];
  if (sheetRels.empty())
    sheetRels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"></Relationships>";
  // Targets are relative to xl/worksheets, hence the leading "../". rId9 leads to slicer2.xml,
  // which holds First, and rId8 to slicer1.xml, which holds Second.
  SlicerInsertBefore(sheetRels, "</Relationships>",
                     SlicerRel("rId9", "2007/relationships/slicer", "../slicers/slicer2.xml") +
                         SlicerRel("rId8", "2007/relationships/slicer", "../slicers/slicer1.xml") +
                         SlicerRel("rId7", "2007/relationships/slicer", "../slicers/slicer3.xml") +
                         SlicerRel("rId6", "2011/relationships/timeline", "../timelines/timeline1.xml"));
  return SlicerZip(p);
}

void OpenSlicerBytes(TXlsFile& xls, const std::vector<std::uint8_t>& bytes) {
  rtl::TMemoryStream in;
  in.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  in.SetPosition(0);
  xls.Open(in);
}

// Everything the model keeps of them, as one comparable text.
std::u16string SlicerModelText(TXlsFile& xls) {
  // Every list opens with a bracket and every item ends with a bar, so an item that moves to
  // another list or is split in two changes the text. Pivot caches are not part of it and need a
  // check of their own.
  const TWorkbookGlobals& g = xls.Workbook().Globals();
  std::u16string text;
  for (const auto* list : {&g.XlsxSlicerCaches2009, &g.XlsxSlicerCaches2010, &g.XlsxTimelineCaches}) {
    text += u"[";
    for (const std::u16string& xml : *list) text += xml + u"|";
  }
  const tabulon::TSheet& sheet = *xls.Workbook().Sheets().Get_Item(0);
  // A sheet without this object adds no brackets for its two slicer lists, so its text differs
  // from that of a sheet whose lists exist but are empty.
  if (sheet.XlsxKeep != nullptr)
    for (const auto* list : {&sheet.XlsxKeep->Slicers2009, &sheet.XlsxKeep->Slicers2010}) {
      text += u"[";
      for (const std::u16string& xml : *list) text += xml + u"|";
    }
  text += u"[";
  for (const auto& timeline : sheet.Timelines->Items) text += timeline->Xml + u"|";
  return text;
}

bool SlicerContains(const std::u16string& text, const std::u16string& what) {
  return text.find(what) != std::u16string::npos;
}

TEST(XlsxSlicers, APackageLoadsThemIntoTheModelInDocumentOrder) {
  TXlsFile xls;
  OpenSlicerBytes(xls, SlicerFixture());
  const TWorkbookGlobals& g = xls.Workbook().Globals();
  // The sizes are asserted, not just expected, because the lines after them index into the lists.
  ASSERT_EQ(g.XlsxSlicerCaches2009.size(), 2u);
  EXPECT_TRUE(SlicerContains(g.XlsxSlicerCaches2009[0], u"Slicer_A"));
  // Kept as written in the file: escaped once.
  EXPECT_TRUE(SlicerContains(g.XlsxSlicerCaches2009[1], u"R&amp;D"));
  ASSERT_EQ(g.XlsxSlicerCaches2010.size(), 1u);
  EXPECT_TRUE(SlicerContains(g.XlsxSlicerCaches2010[0], u"Slicer_T"));
  ASSERT_EQ(g.XlsxTimelineCaches.size(), 1u);
  EXPECT_TRUE(SlicerContains(g.XlsxTimelineCaches[0], u"NativeTimeline_D"));
  // The pivot cache only a timeline uses is read, and kept though no pivot table uses it.
  ASSERT_EQ(g.XlsxPivotCaches->Get_Count(), 1);
  // The fixture names this cache only in the timeline ext and never adds it to the workbook's own
  // list of pivot caches; the two flags record that difference.
  EXPECT_TRUE(g.XlsxPivotCaches->Get_Item(0)->Timeline);
  EXPECT_FALSE(g.XlsxPivotCaches->Get_Item(0)->ListedInWorkbook);

  const tabulon::TSheet& sheet = *xls.Workbook().Sheets().Get_Item(0);
  ASSERT_NE(sheet.XlsxKeep, nullptr);
  ASSERT_EQ(sheet.XlsxKeep->Slicers2009.size(), 2u);
  // First was reached through rId9 and slicer2.xml, so this order can only come from the sheet's
  // list.
  EXPECT_TRUE(SlicerContains(sheet.XlsxKeep->Slicers2009[0], u"First"));
  EXPECT_TRUE(SlicerContains(sheet.XlsxKeep->Slicers2009[1], u"Second"));
  // Its ext uri differed from the known one only in letter case.
  ASSERT_EQ(sheet.XlsxKeep->Slicers2010.size(), 1u);
  EXPECT_TRUE(SlicerContains(sheet.XlsxKeep->Slicers2010[0], u"Table"));
  ASSERT_EQ(sheet.Timelines->Items.size(), 1u);
  EXPECT_TRUE(SlicerContains(sheet.Timelines->Items[0]->Xml, u"NativeTimeline_D"));
  // Nothing of them is left in the kept-and-left-out lists.
  EXPECT_TRUE(sheet.XlsxKeep->BoundParts.empty());
  EXPECT_EQ(sheet.XlsxKeep->BoundExtensions, nullptr);
  EXPECT_EQ(sheet.XlsxKeep->Extensions, nullptr);
  // A null pointer is accepted too, as it also means that no workbook part was set aside.
  if (g.KeptPackageParts != nullptr) {
    EXPECT_TRUE(g.KeptPackageParts->WorkbookParts.empty());
  }
}

// Runs the save and returns one "sheet/kind" text for each report of left-out content, in the
// order they arrive.
std::vector<std::u16string> SlicerLeftOutReports(const std::function<void()>& save) {
  std::vector<std::u16string> reports;
  {
    // The listener lives only in this block, so it hears nothing but the save and is gone before
    // the list it fills is returned.
    const morvane::testing::TErrorHandlerScope listening([&](const TTabulonErrorInfo& e) {
      // The kind has to be checked before the static_cast below, which does no check of its own;
      // other errors are ignored.
      if (e.ErrorKind() != TabulonError::XlsxContentLeftOut) return;
      const auto& left = static_cast<const TXlsxContentLeftOutError&>(e);
      reports.push_back(left.SheetName + u"/" + left.Kind);
    });
    save();
  }
  return reports;
}

TEST(XlsxSlicers, ASaveWritesThemAtTheirNumbersWithoutReportAndTheyComeBack) {
  TXlsFile xls;
  OpenSlicerBytes(xls, SlicerFixture());
  // Taken before the save, so the comparison at the end is with the state as first loaded, even if
  // saving were to alter the model.
  const std::u16string loaded = SlicerModelText(xls);
  rtl::TMemoryStream out;
  const std::vector<std::u16string> reports =
      SlicerLeftOutReports([&] { xls.Save(out, TFileFormats::Xlsx); });
  EXPECT_TRUE(reports.empty()) << rtl::Utf16ToUtf8(reports.empty() ? u"" : reports[0]);
  const std::vector<std::uint8_t> bytes(out.Bytes().begin(), out.Bytes().end());
  const auto parts = SlicerZipTexts(bytes);

  // One sheet, no external books or custom parts, one pivot cache: slicer caches from rId11, the
  // timeline cache at rId15 after the unused rId14; the timeline's pivot cache at rId7.
  const std::string& book = parts.at("xl/workbook.xml");
  const auto bookRels = SlicerRelTargets(parts.at("xl/_rels/workbook.xml.rels"));
  // The first number is 1 sheet + 1 pivot cache + 9 = 11. The element has the same name in both
  // families, so the list runs from the 2009 ext straight into the 2010/11 one.
  EXPECT_EQ(SlicerRefIds(book, "x14:slicerCache"), (std::vector<std::string>{"rId11", "rId12", "rId13"}));
  EXPECT_EQ(SlicerRefIds(book, "x15:timelineCacheRef"), std::vector<std::string>{"rId15"});
  EXPECT_EQ(bookRels.count("rId14"), 0u);
  EXPECT_EQ(bookRels.at("rId13"), "slicerCaches/slicerCache3.xml");
  EXPECT_EQ(bookRels.at("rId15"), "timelineCaches/timelineCache1.xml");
  EXPECT_EQ(bookRels.at("rId7"), "pivotCache/pivotCacheDefinition1.xml");
  // The cacheId is the one the fixture gave, while the relationship id is worked out afresh as 1 +
  // 6 and replaces the fixture's rId104. That both are 7 is a coincidence.
  EXPECT_NE(book.find("cacheId=\"7\" r:id=\"rId7\""), std::string::npos);
  EXPECT_NE(parts.at("xl/slicerCaches/slicerCache3.xml").find("Slicer_T"), std::string::npos);
  EXPECT_NE(parts.at("xl/slicerCaches/slicerCache2.xml").find("R&amp;D"), std::string::npos);
  // Escaping the kept text once more would turn R&amp;D into R&amp;amp;D.
  EXPECT_EQ(parts.at("xl/slicerCaches/slicerCache2.xml").find("&amp;amp;"), std::string::npos);

  // The sheet's references and parts agree, in the order the lists name them.
  const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  const auto sheetRels = SlicerRelTargets(parts.at("xl/worksheets/_rels/sheet1.xml.rels"));
  const std::vector<std::string> slicers = SlicerRefIds(sheet, "x14:slicer");
  ASSERT_EQ(slicers.size(), 3u);
  const char* expected[] = {"First", "Second", "Table"};
  // Follows each reference from its id to the target and on to the text of the part, so the check
  // holds whatever numbers the slicer parts were given.
  for (std::size_t k = 0; k < 3; ++k) {
    const std::string target = sheetRels.at(slicers[k]);
    // Tests that the target starts with this prefix, because the next line drops the three
    // characters "../" to get the name under xl/.
    ASSERT_EQ(target.rfind("../slicers/", 0), 0u) << target;
    EXPECT_NE(parts.at("xl/" + target.substr(3)).find(expected[k]), std::string::npos) << target;
  }
  const std::vector<std::string> timelines = SlicerRefIds(sheet, "x15:timelineRef");
  ASSERT_EQ(timelines.size(), 1u);
  EXPECT_EQ(sheetRels.at(timelines[0]), "../timelines/timeline1.xml");

  TXlsFile again;
  OpenSlicerBytes(again, bytes);
  EXPECT_EQ(SlicerModelText(again), loaded);
  // SlicerModelText does not cover pivot caches, so this shows separately that the timeline's
  // cache came back, and only once.
  EXPECT_EQ(again.Workbook().Globals().XlsxPivotCaches->Get_Count(), 1);

  // The process id in the name keeps test processes running at the same time out of each other's
  // files.
  const auto dir = std::filesystem::temp_directory_path() / ("tabulon_slicers_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  if (xlsxtest::HasOpenpyxl()) {
    // The stream is a temporary: it is destroyed at the end of the statement, which closes the
    // file before the command below reads it.
    std::ofstream(dir / "s.xlsx", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // An exception in the Python script gives a non-zero exit status, and its output then becomes
    // the failure message.
    const auto [output, status] = xlsxtest::Shell(
        xlsxtest::Python() +
        " -c \"import sys,openpyxl; print(openpyxl.load_workbook(sys.argv[1]).sheetnames)\" " +
        (dir / "s.xlsx").string());
    EXPECT_EQ(status, 0) << output;
  }
  // Like the openpyxl check, this is passed over without failing where the tool is not installed.
  // It tests only that the parts are well-formed, and each round overwrites the same file.
  if (xlsxtest::HasTool("xmllint")) {
    for (const char* name : {"xl/workbook.xml", "xl/worksheets/sheet1.xml",
                             "xl/slicerCaches/slicerCache1.xml", "xl/timelines/timeline1.xml"}) {
      std::ofstream(dir / "part.xml") << parts.at(name);
      const auto [output, status] = xlsxtest::Shell("xmllint --noout " + (dir / "part.xml").string());
      EXPECT_EQ(status, 0) << name << ": " << output;
    }
  }
  // No ASSERT follows the creation of the directory, so a failed check above still reaches this
  // removal.
  std::filesystem::remove_all(dir);
}

TEST(XlsxSlicers, ABinarySaveLeavesThemOutWithAReport) {
  TXlsFile xls;
  OpenSlicerBytes(xls, SlicerFixture());
  rtl::TMemoryStream out;
  const std::vector<std::u16string> reports = SlicerLeftOutReports([&] { xls.Save(out, TFileFormats::Xls); });
  // Looks for an exact text anywhere in the list, so neither the order nor additional reports
  // matter.
  const auto has = [&](const std::u16string& report) {
    return std::find(reports.begin(), reports.end(), report) != reports.end();
  };
  // The sheet's own content is reported under the sheet name. The caches belong to the workbook,
  // so their report has an empty sheet name and starts with the slash.
  EXPECT_TRUE(has(u"Sheet1/the slicers and timelines"));
  EXPECT_TRUE(has(u"/the slicer and timeline caches"));
}

}  // namespace
