/*
 * Turns the workbook part into XML and back, with TXlsxWorkbookPart as the one state both
 * directions share. WriteWorkbookPart creates the part and calls a helper for each child element
 * in schema order; ReadWorkbookPart finds the root and hands each child to its reader by local
 * name. The two halves mirror each other, so a default, negated flag or option bit changed on one
 * side must change on the other. Relationship numbers are computed from list positions on save,
 * while the load just collects the relationship ids it finds. Reading moves forward only: an
 * element's attributes must be taken before its children or the next tag.
 */
#include "engine/xlsx/xlsx_workbook_part.h"

#include <cmath>

#include "engine/core/named_range.h"
#include "engine/package/kept_relationship_ids.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/xlsx/xlsx_left_out.h"
#include "engine/xlsx/xlsx_slicers.h"

namespace tabulon {

// The reader derives its macro and template flags from this type, so a wrong pair here makes the
// saved file load as another kind of workbook. Strict packages get the same four types.
std::u16string WorkbookContentType(bool macroEnabled, bool isTemplate) {
  if (macroEnabled)
    return isTemplate ? u"application/vnd.ms-excel.template.macroEnabled.main+xml"
                      : u"application/vnd.ms-excel.sheet.macroEnabled.main+xml";
  return isTemplate ? u"application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml"
                    : u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
}

namespace {

// Shared by the writer, which leaves the ratio out at this value, and the reader, which fills it
// in. Were the two to differ, a saved default would load as another ratio.
constexpr std::int32_t kDefaultTabRatio = 600;

// Of what the reader takes from this element only codeName goes back out. A file saved here loads
// with RupBuild 4506 and LastEdited 4, whatever its source said.
void WriteFileVersion(TOpenXmlWriter& w, const TXlsxWorkbookPart& p) {
  w.WriteStartElement(u"fileVersion");
  w.WriteAtt(u"appName", u"xl");
  w.WriteAtt(u"rupBuild", u"4506");
  w.WriteAtt(u"lastEdited", u"4");
  w.WriteAtt(u"lowestEdited", u"4");
  w.WriteAtt(u"codeName", p.FileVersionCodeName);
  w.WriteEndElement();
}

// An absent FileSharing writes no element at all, which differs from one present with every field
// at its default.
void WriteFileSharing(TOpenXmlWriter& w, const TXlsxWorkbookPart& p) {
  if (!p.FileSharing) return;
  const TXlsxFileSharing& s = *p.FileSharing;
  w.WriteStartElement(u"fileSharing");
  w.WriteAtt(u"readOnlyRecommended", s.ReadOnlyRecommended, false);
  if (s.HasWriteProtection) {
    w.WriteAttHex(u"reservationPassword", s.PasswordHash, 4);
    // With a password the user name is never written empty: a single space takes its place, and
    // that space is what a later load finds as the name.
    w.WriteAtt(u"userName", s.UserName.empty() ? std::u16string(u" ") : s.UserName);
  } else {
    w.WriteAtt(u"userName", s.UserName);
  }
  w.WriteEndElement();
}

// The last argument of WriteAtt is the default at which the attribute is left out. It must equal
// the fallback ReadWorkbookPr uses for the same name, or a value left out on save changes on load.
void WriteWorkbookPr(TOpenXmlWriter& w, const TXlsxWorkbookPr& p) {
  w.WriteStartElement(u"workbookPr", false);
  w.WriteAtt(u"autoCompressPictures", p.AutoCompressPictures, true);
  w.WriteAtt(u"backupFile", p.BackupFile, false);
  w.WriteAtt(u"checkCompatibility", p.CheckCompatibility, false);
  w.WriteAtt(u"codeName", p.CodeName);
  w.WriteAtt(u"date1904", p.Date1904, false);
  w.WriteAtt(u"defaultThemeVersion", p.DefaultThemeVersion, 0);
  // These flags come from a record the workbook may lack; without it their fields hold nothing to
  // report. The same test guards two more attributes below, split off to keep the attributes in
  // alphabetical order.
  if (p.HasBookExt) {
    w.WriteAtt(u"filterPrivacy", p.FilterPrivacy, false);
    w.WriteAtt(u"hidePivotFieldList", p.HidePivotFieldList, false);
    w.WriteAtt(u"promptedSolutions", p.PromptedSolutions, false);
    w.WriteAtt(u"publishItems", p.PublishItems, false);
  }
  w.WriteAtt(u"refreshAllConnections", p.RefreshAllConnections, false);
  w.WriteAtt(u"saveExternalLinkValues", p.SaveExternalLinkValues, true);
  // Negated on the way out: HideBorderUnselLists false gives true, the default, so nothing is
  // written; HideBorderUnselLists true writes a false value.
  w.WriteAtt(u"showBorderUnselectedTables", !p.HideBorderUnselLists, true);
  if (p.HasBookExt) w.WriteAtt(u"showInkAnnotation", p.ShowInkAnnotation, true);
  // Value 0 and any other number write no attribute, and the reader turns a missing one back into
  // 0. UpdateLinks below works the same way.
  if (p.ShowObjects == 1) w.WriteAtt(u"showObjects", u"placeholders");
  if (p.ShowObjects == 2) w.WriteAtt(u"showObjects", u"none");
  if (p.HasBookExt) w.WriteAtt(u"showPivotChartFilter", p.ShowPivotChartFilter, false);
  if (p.UpdateLinks == 1) w.WriteAtt(u"updateLinks", u"never");
  if (p.UpdateLinks == 2) w.WriteAtt(u"updateLinks", u"always");
  w.WriteEndElement();
}

void WriteWorkbookProtection(TOpenXmlWriter& w, const TXlsxWorkbookProtection& p) {
  if (!p.Any()) return;
  w.WriteStartElement(u"workbookProtection");
  // A hash of 0 counts as no password, in line with the reader, which sets HasPassword just for a
  // nonzero hash.
  if (p.HasPassword && p.PasswordHash != 0) w.WriteAttHex(u"workbookPassword", p.PasswordHash, 0);
  // A lock counts only when its record exists. With the record present but the lock off, the
  // element is still written, without this attribute.
  w.WriteAtt(u"lockStructure", p.HasStructureProtection && p.LockStructure, false);
  w.WriteAtt(u"lockWindows", p.HasWindowProtection && p.LockWindows, false);
  w.WriteAtt(u"lockRevision", p.HasRevisionProtection && p.LockRevision, false);
  w.WriteEndElement();
}

// Kept XML that names relationship ids of the package it came from: the save relates none of that
// package's workbook parts under their ids, so it is left out, and said to be.
std::vector<std::u16string> WithoutNamedIds(const std::vector<std::u16string>& kept,
                                            std::u16string_view kind) {
  // The kept order is preserved. Each item dropped gives its own report, so two dropped extensions
  // are reported twice.
  std::vector<std::u16string> written;
  for (const std::u16string& xml : kept)
    if (NamedRelationshipIds(xml).empty())
      written.push_back(xml);
    else
      TXlsxLeftOutReporter().Report({}, kind);
  return written;
}

void WriteBookViews(TOpenXmlWriter& w, const TXlsxWorkbookPart& p) {
  w.WriteStartElement(u"bookViews");
  for (const TXlsxWorkbookView& v : p.Views) {
    w.WriteStartElement(u"workbookView");
    // The first tab, index 0, is what the reader assumes without the attribute, so only later tabs
    // are named.
    if (v.ActiveTab > 0) w.WriteAtt(u"activeTab", v.ActiveTab);
    if (v.FirstSheet > 0) w.WriteAtt(u"firstSheet", v.FirstSheet);
    w.WriteAtt(u"xWindow", v.XWindow);
    w.WriteAtt(u"yWindow", v.YWindow);
    w.WriteAtt(u"windowWidth", v.WindowWidth);
    w.WriteAtt(u"windowHeight", v.WindowHeight);
    w.WriteAtt(u"tabRatio", v.TabRatio, kDefaultTabRatio);
    // The bits are tested against the defaults the reader applies. The usual Options value 0x38
    // has both scroll bars and the sheet tabs on and therefore writes none of these five
    // attributes.
    w.WriteAtt(u"minimized", (v.Options & 0x02) != 0, false);
    w.WriteAtt(u"showHorizontalScroll", (v.Options & 0x08) != 0, true);
    w.WriteAtt(u"showVerticalScroll", (v.Options & 0x10) != 0, true);
    w.WriteAtt(u"showSheetTabs", (v.Options & 0x20) != 0, true);
    // This bit has the opposite sense to its neighbours: set means no grouping, so the test is for
    // zero.
    w.WriteAtt(u"autoFilterDateGrouping", (v.Options & 0x40) == 0, true);
    // Very hidden is tested first and wins when both bits are set: Options 0x05 writes veryHidden.
    if ((v.Options & 0x04) != 0)
      w.WriteAtt(u"visibility", u"veryHidden");
    else if ((v.Options & 0x01) != 0)
      w.WriteAtt(u"visibility", u"hidden");
    // Kept children follow the attributes, because an element's start tag is closed once it has
    // content.
    for (const std::u16string& xml : WithoutNamedIds(v.KeptXml, u"workbook view settings")) w.WriteRaw(xml);
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

void WriteSheets(TOpenXmlWriter& w, const TXlsxWorkbookPart& p) {
  w.WriteStartElement(u"sheets");
  for (std::size_t i = 0; i < p.Sheets.size(); ++i) {
    const TXlsxSheetEntry& s = p.Sheets[i];
    if (!s.Written) continue;
    w.WriteStartElement(u"sheet", false);
    w.WriteAtt(u"name", s.Name);
    w.WriteAtt(u"sheetId", s.SheetId);
    // The number comes from the position in the full list, skipped sheets included. With three
    // sheets and the second not written, the others get 1 and 3. Counting only written sheets
    // would point the third at the wrong part.
    w.WriteRelationship(u"id", static_cast<std::int32_t>(i) + 1);
    // Very hidden is 0x02 here but 0x04 in a window's options, so the two sets of bits cannot be
    // exchanged.
    if ((s.Options & 0x02) != 0)
      w.WriteAtt(u"state", u"veryHidden");
    else if ((s.Options & 0x01) != 0)
      w.WriteAtt(u"state", u"hidden");
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

void WriteExternalReferences(TOpenXmlWriter& w, const TXlsxWorkbookPart& p) {
  // Every sheet counts, written or not, since each one reserves a relationship number.
  const auto n = static_cast<std::int32_t>(p.Sheets.size());
  w.WriteStartElement(u"externalReferences");
  for (std::size_t j = 0; j < p.ExternalBooksSaved.size(); ++j) {
    if (!p.ExternalBooksSaved[j]) continue;
    w.WriteStartElement(u"externalReference");
    // The index j also counts books that are not saved. With 3 sheets and books saved, unsaved,
    // saved, the numbers are 7 and 9, and 8 stays unused.
    w.WriteRelationship(u"id", n + 4 + static_cast<std::int32_t>(j));
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

// Add-in names and names without a formula are left out. The filter database name also needs a
// sheet of its own.
bool NameIsWritten(const TXlsxWorkbookPart& p, const TXlsxDefinedName& name) {
  if (name.AddIn || name.Formula.empty()) return false;
  if (name.Name != kFilterDatabaseName) return true;
  // Kept whether the sheet's autofilter is still there or not, as the files it came from keep it.
  const std::int32_t sheet = name.LocalSheetId;
  // Rejects -1, the value of a workbook-wide name, and an index past the sheet list. Unwritten
  // sheets still count as present.
  return sheet >= 0 && static_cast<std::size_t>(sheet) < p.Sheets.size();
}

void WriteDefinedNames(TOpenXmlWriter& w, const TXlsxWorkbookPart& p) {
  w.WriteStartElement(u"definedNames");
  for (const TXlsxDefinedName& name : p.Names) {
    if (!NameIsWritten(p, name)) continue;
    const std::uint16_t o = name.Options;
    w.WriteStartElement(u"definedName");
    // The model's internal name is turned into the form used in the file. The built-in bit 0x0020
    // has no attribute: the reader sets it again from the name itself.
    w.WriteAtt(u"name", TXlsNamedRange::GetXlsxInternal(name.Name));
    w.WriteAtt(u"hidden", (o & 0x0001) != 0, false);
    w.WriteAtt(u"function", (o & 0x0002) != 0, false);
    w.WriteAtt(u"vbProcedure", (o & 0x0004) != 0, false);
    w.WriteAtt(u"xlm", (o & 0x0008) != 0, false);
    // Six bits starting at bit 6, above the built-in bit. Options 0x0380 gives group 14; group 0
    // means none and is not written.
    const std::int32_t group = (o >> 6) & 0x3F;
    if (group > 0) w.WriteAtt(u"functionGroupId", group);
    w.WriteAtt(u"publishToServer", (o & 0x2000) != 0, false);
    w.WriteAtt(u"workbookParameter", (o & 0x4000) != 0, false);
    w.WriteAtt(u"shortcutKey", name.ShortcutKey);
    // Sheet 0 is a valid scope, so the test is for a negative value and not for zero.
    if (name.LocalSheetId >= 0) w.WriteAtt(u"localSheetId", name.LocalSheetId);
    w.WriteAtt(u"customMenu", name.CustomMenu);
    w.WriteAtt(u"description", name.Description);
    w.WriteAtt(u"help", name.Help);
    w.WriteAtt(u"statusBar", name.StatusBar);
    w.WriteAtt(u"comment", name.Comment);
    w.WriteString(name.Formula);
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

void WriteCalcPr(TOpenXmlWriter& w, const TXlsxCalcPr& c) {
  w.WriteStartElement(u"calcPr");
  if (c.CalcId != 0) w.WriteAtt(u"calcId", c.CalcId);
  // Automatic, 1, is what a missing attribute means to the reader and writes nothing.
  if (c.CalcMode == 0) w.WriteAtt(u"calcMode", u"manual");
  if (c.CalcMode == 2) w.WriteAtt(u"calcMode", u"autoNoTable");
  // In state 0 two things must hold for the attribute to appear: the workbook needs recalculation
  // and the loaded flag is true. State 1 writes it regardless of both, and any other state writes
  // nothing.
  if (c.FullCalcOnLoadState == 0) {
    if (c.NeedsRecalc) w.WriteAtt(u"fullCalcOnLoad", c.FullCalcOnLoad, false);
  } else if (c.FullCalcOnLoadState == 1) {
    w.WriteAtt(u"fullCalcOnLoad", true);
  }
  if (!c.A1) w.WriteAtt(u"refMode", u"R1C1");
  w.WriteAtt(u"iterate", c.Iterate, false);
  w.WriteAtt(u"iterateCount", c.IterateCount, 100);
  // The tolerance is smaller than the gap between neighbouring doubles near 0.001, so in effect
  // only that very value is left out.
  if (std::fabs(c.IterateDelta - 0.001) > 1E-19) w.WriteAtt(u"iterateDelta", c.IterateDelta);
  w.WriteAtt(u"fullPrecision", !c.PrecisionAsDisplayed, true);
  w.WriteAtt(u"calcOnSave", c.CalcOnSave, true);
  // Zero threads turns concurrent calculation off. Below zero writes neither attribute, leaving
  // the thread count automatic; 4 writes only the count.
  w.WriteAtt(u"concurrentCalc", c.MultithreadRecalc != 0, true);
  if (c.MultithreadRecalc > 0) w.WriteAtt(u"concurrentManualCount", c.MultithreadRecalc);
  w.WriteAtt(u"forceFullCalc", c.ForceFullCalc, false);
  w.WriteEndElement();
}

void WritePivotCaches(TOpenXmlWriter& w, const TXlsxWorkbookPart& p) {
  w.WriteStartElement(u"pivotCaches");
  // Starts one below the first number because the loop adds one before it looks at a cache. Caches
  // not listed here thus still use up a number: with a first number of 12 and the middle of three
  // unlisted, 12 and 14 are written.
  std::int32_t number = p.FirstPivotCacheNumber - 1;
  for (const TXlsxPivotCacheEntry& cache : p.PivotCaches) {
    ++number;
    if (!cache.ListedInWorkbook) continue;
    w.WriteStartElement(u"pivotCache");
    w.WriteAtt(u"cacheId", cache.CacheId);
    w.WriteRelationship(u"id", number);
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

}  // namespace

void WriteWorkbookPart(TOpenXmlWriter& w, const TXlsxWorkbookPart& p, bool macroEnabled, bool isTemplate) {
  // The part must exist before its relationship and content are written.
  w.CreatePart(TOpenXmlNamespaces::WorkbookUri, WorkbookContentType(macroEnabled, isTemplate));
  w.CreateRelationshipToUri(u"", u"xl/workbook.xml", 0, w.Namespaces().OfficeDocumentRelType, w.GetRId(1));
  w.WriteStartDocument(u"workbook", true);
  if (w.Namespaces().Strict) w.WriteAtt(u"conformance", u"strict");
  // The schema fixes the order of the root's children, so these calls cannot be rearranged freely.
  WriteFileVersion(w, p);
  WriteFileSharing(w, p);
  WriteWorkbookPr(w, p.WorkbookPr);
  WriteWorkbookProtection(w, p.Protection);
  WriteBookViews(w, p);
  WriteSheets(w, p);
  WriteExternalReferences(w, p);
  WriteDefinedNames(w, p);
  WriteCalcPr(w, p.CalcPr);
  WritePivotCaches(w, p);
  for (const std::u16string& xml : WithoutNamedIds(p.KeptXml, u"workbook settings")) w.WriteRaw(xml);
  // Filtered before the list is opened, so that extensions which are all dropped do not by
  // themselves cause an empty extLst.
  const std::vector<std::u16string> extensions = WithoutNamedIds(p.KeptExtensions, u"extensions");
  if (!extensions.empty() || HasWorkbookSlicerExts(p)) {
    w.WriteStartElement(u"extLst", false);
    WriteWorkbookSlicerCacheExts(w, p);
    for (const std::u16string& xml : extensions) w.WriteRaw(xml);
    WriteWorkbookTimelineExts(w, p);
    w.WriteEndElement();
  }
  w.WriteEndDocument();
}

// ---- Reading

namespace {

// Moves from an element's start tag to its first child and gives its raw name in end, for the
// caller's AtEndElement test. Name and emptiness are taken before NextTag, which leaves the
// element. False means it was empty: there is no end tag to wait for, and looping would run into
// its siblings.
bool EnterWorkbookElement(TOpenXmlReader& r, std::u16string& end) {
  end = r.RecordRawName();
  const bool empty = r.Get_IsSimpleTag();
  r.NextTag();
  return !empty;
}

void ReadFileSharing(TOpenXmlReader& r, TXlsxWorkbookPart& p) {
  TXlsxFileSharing s;
  const std::u16string password = r.GetAttribute(u"reservationPassword");
  // The presence of the text decides, not its value: a password written as 0000 still means write
  // protection with hash 0.
  if (!password.empty()) {
    s.HasWriteProtection = true;
    s.PasswordHash = static_cast<std::uint16_t>(r.GetAttributeAsHex(u"reservationPassword", 0));
  }
  s.UserName = r.GetAttribute(u"userName");
  s.ReadOnlyRecommended = r.GetAttributeAsBool(u"readOnlyRecommended", false);
  p.FileSharing = s;
  r.FinishTagAndIgnoreChildren();
}

void ReadWorkbookPr(TOpenXmlReader& r, TXlsxWorkbookPr& p) {
  p.AutoCompressPictures = r.GetAttributeAsBool(u"autoCompressPictures", true);
  p.BackupFile = r.GetAttributeAsBool(u"backupFile", false);
  p.CheckCompatibility = r.GetAttributeAsBool(u"checkCompatibility", false);
  p.CodeName = r.GetAttribute(u"codeName");
  p.Date1904 = r.GetAttributeAsBool(u"date1904", false);
  p.DefaultThemeVersion = r.GetAttributeAsInt(u"defaultThemeVersion", 0);
  // Set for any workbookPr read, even one without these attributes, so that a later save writes
  // the flags in this group. Without the element it stays false.
  p.HasBookExt = true;
  p.FilterPrivacy = r.GetAttributeAsBool(u"filterPrivacy", false);
  p.HidePivotFieldList = r.GetAttributeAsBool(u"hidePivotFieldList", false);
  p.PromptedSolutions = r.GetAttributeAsBool(u"promptedSolutions", false);
  p.PublishItems = r.GetAttributeAsBool(u"publishItems", false);
  p.RefreshAllConnections = r.GetAttributeAsBool(u"refreshAllConnections", false);
  p.SaveExternalLinkValues = r.GetAttributeAsBool(u"saveExternalLinkValues", true);
  // A missing attribute reads as true and so stores false: borders are shown.
  p.HideBorderUnselLists = !r.GetAttributeAsBool(u"showBorderUnselectedTables", true);
  p.ShowInkAnnotation = r.GetAttributeAsBool(u"showInkAnnotation", true);
  const std::u16string objects = r.GetAttribute(u"showObjects");
  // Unknown texts, like a missing attribute, give 0, which the writer leaves out.
  p.ShowObjects = objects == u"placeholders" ? 1 : objects == u"none" ? 2 : 0;
  p.ShowPivotChartFilter = r.GetAttributeAsBool(u"showPivotChartFilter", false);
  const std::u16string links = r.GetAttribute(u"updateLinks");
  p.UpdateLinks = links == u"never" ? 1 : links == u"always" ? 2 : 0;
  r.FinishTagAndIgnoreChildren();
}

void ReadWorkbookProtection(TOpenXmlReader& r, TXlsxWorkbookProtection& p) {
  // The element alone counts as structure protection, while window and revision protection exist
  // only if their lock is on. An element without attributes therefore makes Any() true and is
  // written again on save.
  p.HasStructureProtection = true;
  p.LockStructure = r.GetAttributeAsBool(u"lockStructure", false);
  p.LockWindows = r.GetAttributeAsBool(u"lockWindows", false);
  p.HasWindowProtection = p.LockWindows;
  p.LockRevision = r.GetAttributeAsBool(u"lockRevision", false);
  p.HasRevisionProtection = p.LockRevision;
  p.PasswordHash = static_cast<std::uint16_t>(r.GetAttributeAsHex(u"workbookPassword", 0));
  p.HasPassword = p.PasswordHash != 0;
  r.FinishTagAndIgnoreChildren();
}

void ReadWorkbookView(TOpenXmlReader& r, TXlsxWorkbookPart& p) {
  TXlsxWorkbookView v;
  v.ActiveTab = r.GetAttributeAsInt(u"activeTab", 0);
  v.FirstSheet = r.GetAttributeAsInt(u"firstSheet", 0);
  v.XWindow = r.GetAttributeAsInt(u"xWindow", 0);
  v.YWindow = r.GetAttributeAsInt(u"yWindow", 0);
  v.WindowWidth = r.GetAttributeAsInt(u"windowWidth", 0);
  v.WindowHeight = r.GetAttributeAsInt(u"windowHeight", 0);
  v.TabRatio = r.GetAttributeAsInt(u"tabRatio", kDefaultTabRatio);
  // Built from zero, so each default of true has to set its bit here. A view without attributes
  // ends at 0x08 + 0x10 + 0x20 = 0x38, the same as the struct's own default.
  std::uint16_t o = 0;
  if (r.GetAttributeAsBool(u"minimized", false)) o |= 0x02;
  if (r.GetAttributeAsBool(u"showHorizontalScroll", true)) o |= 0x08;
  if (r.GetAttributeAsBool(u"showVerticalScroll", true)) o |= 0x10;
  if (r.GetAttributeAsBool(u"showSheetTabs", true)) o |= 0x20;
  if (!r.GetAttributeAsBool(u"autoFilterDateGrouping", true)) o |= 0x40;
  const std::u16string visibility = r.GetAttribute(u"visibility");
  if (visibility == u"hidden") o |= 0x01;
  if (visibility == u"veryHidden") o |= 0x04;
  v.Options = o;
  // From here the attributes are out of reach, as entering the element moves the reader on.
  std::u16string end;
  if (EnterWorkbookElement(r, end))
    while (!r.AtEndElement(end)) v.KeptXml.push_back(r.GetXml());
  p.Views.push_back(std::move(v));
}

// Runs child once for each child element. The callback must consume the element it stands on, also
// when it does not know it; otherwise the loop stays on the same tag and never ends.
template <typename F>
void ForEachChild(TOpenXmlReader& r, F&& child) {
  std::u16string end;
  if (!EnterWorkbookElement(r, end)) return;
  while (!r.AtEndElement(end)) child();
}

void ReadSheet(TOpenXmlReader& r, TXlsxWorkbookPart& p) {
  TXlsxSheetEntry s;
  const std::u16string state = r.GetAttribute(u"state");
  // Any other state, visible included, leaves both bits clear.
  if (state == u"hidden") s.Options |= 0x01;
  if (state == u"veryHidden") s.Options |= 0x02;
  s.Name = r.GetAttribute(u"name");
  s.RelationshipId = r.GetRelationship(u"id");
  s.SheetId = r.GetAttributeAsInt(u"sheetId", 0);
  p.Sheets.push_back(std::move(s));
  r.FinishTagAndIgnoreChildren();
}

void ReadDefinedName(TOpenXmlReader& r, TXlsxWorkbookPart& p) {
  TXlsxDefinedName n;
  bool builtIn = false;
  // Gives the internal form of the name and says whether it is a built-in one, which becomes bit
  // 0x0020 below.
  n.Name = TXlsNamedRange::GetInternal(r.GetAttribute(u"name"), builtIn);
  std::uint16_t o = 0;
  if (r.GetAttributeAsBool(u"hidden", false)) o |= 0x0001;
  if (r.GetAttributeAsBool(u"function", false)) o |= 0x0002;
  if (r.GetAttributeAsBool(u"vbProcedure", false)) o |= 0x0004;
  if (r.GetAttributeAsBool(u"xlm", false)) o |= 0x0008;
  if (builtIn) o |= 0x0020;
  // The mask keeps the group within its six bits, so that a large number cannot spill into the
  // publish and parameter bits. Group 14 is stored as 0x0380.
  o |= static_cast<std::uint16_t>((r.GetAttributeAsInt(u"functionGroupId", 0) & 0x3F) << 6);
  if (r.GetAttributeAsBool(u"publishToServer", false)) o |= 0x2000;
  if (r.GetAttributeAsBool(u"workbookParameter", false)) o |= 0x4000;
  n.Options = o;
  n.ShortcutKey = r.GetAttribute(u"shortcutKey");
  // The fallback is -1 and not 0, since 0 would tie a workbook-wide name to the first sheet.
  n.LocalSheetId = r.GetAttributeAsInt(u"localSheetId", -1);
  n.CustomMenu = r.GetAttribute(u"customMenu");
  n.Description = r.GetAttribute(u"description");
  n.Help = r.GetAttribute(u"help");
  n.StatusBar = r.GetAttribute(u"statusBar");
  n.Comment = r.GetAttribute(u"comment");
  // Read last: the formula is the element's content, and taking it moves past the attributes.
  n.Formula = r.ReadValueAsString();
  p.Names.push_back(std::move(n));
}

void ReadCalcPr(TOpenXmlReader& r, TXlsxCalcPr& c) {
  c.CalcId = r.GetAttributeAsLong(u"calcId", 0);
  const std::u16string mode = r.GetAttribute(u"calcMode");
  // A missing or automatic mode changes nothing, so CalcMode keeps the value the caller's part
  // came with, 1 by default.
  if (mode == u"manual") c.CalcMode = 0;
  if (mode == u"autoNoTable") c.CalcMode = 2;
  c.FullCalcOnLoad = r.GetAttributeAsBool(u"fullCalcOnLoad", false);
  c.A1 = r.GetAttribute(u"refMode") != u"R1C1";
  c.Iterate = r.GetAttributeAsBool(u"iterate", false);
  c.IterateCount = r.GetAttributeAsInt(u"iterateCount", 100);
  c.IterateDelta = r.GetAttributeAsDouble(u"iterateDelta", 0.001);
  c.PrecisionAsDisplayed = !r.GetAttributeAsBool(u"fullPrecision", true);
  c.CalcOnSave = r.GetAttributeAsBool(u"calcOnSave", true);
  // Off gives 0 even if a thread count is stated. On gives that count, or -1 for automatic when
  // there is none.
  c.MultithreadRecalc =
      r.GetAttributeAsBool(u"concurrentCalc", true) ? r.GetAttributeAsInt(u"concurrentManualCount", -1) : 0;
  c.ForceFullCalc = r.GetAttributeAsBool(u"forceFullCalc", false);
  r.FinishTagAndIgnoreChildren();
}

// Version attributes are texts in the schema: one that is no whole number reads as 0.
std::int32_t VersionNumber(const std::u16string& text) {
  // Nine digits at most, so the largest result, 999999999, fits 32 bits and the multiplication
  // below cannot overflow. Longer texts read as 0.
  if (text.empty() || text.size() > 9) return 0;
  std::int32_t v = 0;
  for (const char16_t ch : text) {
    // One bad character discards the digits already read: "45a" gives 0, not 45. Signs and spaces
    // count as bad too.
    if (ch < u'0' || ch > u'9') return 0;
    v = v * 10 + (ch - u'0');
  }
  return v;
}

// Each branch must consume its element, as in ForEachChild. Lists are appended to, not replaced,
// so the caller should pass a fresh part.
void ReadWorkbookChildren(TOpenXmlReader& r, TXlsxWorkbookPart& p) {
  std::u16string end;
  if (!EnterWorkbookElement(r, end)) return;
  while (!r.AtEndElement(end)) {
    const std::u16string name = r.RecordLocalName();
    if (name == u"fileVersion") {
      p.FileVersionCodeName = r.GetAttribute(u"codeName");
      p.RupBuild = VersionNumber(r.GetAttribute(u"rupBuild"));
      p.LastEdited = VersionNumber(r.GetAttribute(u"lastEdited"));
      r.FinishTagAndIgnoreChildren();
    } else if (name == u"fileSharing") {
      ReadFileSharing(r, p);
    } else if (name == u"workbookPr") {
      ReadWorkbookPr(r, p.WorkbookPr);
    } else if (name == u"workbookProtection") {
      ReadWorkbookProtection(r, p.Protection);
    } else if (name == u"bookViews") {
      ForEachChild(r, [&] {
        if (r.RecordLocalName() == u"workbookView")
          ReadWorkbookView(r, p);
        else
          r.FinishTagAndIgnoreChildren();
      });
    } else if (name == u"sheets") {
      ForEachChild(r, [&] {
        if (r.RecordLocalName() == u"sheet")
          ReadSheet(r, p);
        else
          r.FinishTagAndIgnoreChildren();
      });
    } else if (name == u"definedNames") {
      ForEachChild(r, [&] {
        if (r.RecordLocalName() == u"definedName")
          ReadDefinedName(r, p);
        else
          r.FinishTagAndIgnoreChildren();
      });
    } else if (name == u"externalReferences") {
      ForEachChild(r, [&] {
        if (r.RecordLocalName() == u"externalReference")
          p.ExternalReferenceIds.push_back(r.GetRelationship(u"id"));
        // Runs for every child, known or not, and only after the id was taken from the attributes.
        r.FinishTagAndIgnoreChildren();
      });
    } else if (name == u"calcPr") {
      ReadCalcPr(r, p.CalcPr);
    } else if (name == u"pivotCaches") {
      ForEachChild(r, [&] {
        if (r.RecordLocalName() == u"pivotCache")
          p.PivotCaches.push_back({r.GetAttributeAsLong(u"cacheId", 0), true, r.GetRelationship(u"id")});
        r.FinishTagAndIgnoreChildren();
      });
    } else if (name == u"extLst") {
      // An empty list has no children to sort, so it is kept whole as plain XML. GetXml also moves
      // past it.
      if (r.Get_IsSimpleTag()) {
        p.KeptXml.push_back(r.GetXml());
        continue;
      }
      ForEachChild(r, [&] {
        // Slicer and timeline extensions are taken apart into the part; the others are kept as
        // text. The call has to leave the reader on the extension when it answers false, because
        // GetXml then reads that same element.
        if (!ReadWorkbookSlicerExt(r, p)) p.KeptExtensions.push_back(r.GetXml());
      });
    } else {
      // Children without a branch are skipped with all they contain, and the part keeps no trace
      // of them.
      r.FinishTagAndIgnoreChildren();
    }
  }
}

}  // namespace

void ReadWorkbookPart(TOpenXmlReader& r, TXlsxWorkbookPart& p, bool& macroEnabled, bool& isTemplate) {
  // Must come first: it points the reader at the workbook part, and it fills both flags even if no
  // root element is found later.
  r.SelectWorkbook(macroEnabled, isTemplate);
  while (r.NextTag()) {
    if (r.AtEndElement()) continue;
    if (r.RecordLocalName() == u"workbook") {
      // Only the first workbook element is read. If there is none, the function returns normally
      // and the part stays as the caller passed it.
      ReadWorkbookChildren(r, p);
      return;
    }
    r.FinishTagAndIgnoreChildren();
    if (r.Get_Eof()) return;
  }
}

}  // namespace tabulon
