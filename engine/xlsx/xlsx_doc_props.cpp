/*
 * Turns the workbook's property sets into the three document-property parts of an xlsx package,
 * and those parts back into sets. All the functions share one TFileProps, which owns the core,
 * extended and custom sets as pointers that may still be null. The core and extended writers fill
 * a null set through FromOle2 and leave it in the holder, so the next writer finds it there. The
 * readers replace their own set first and then walk the children of the root with EnterRoot. The
 * application name is stored in the core set but travels in the extended part, so core must be
 * read before extended.
 */
#include "engine/xlsx/xlsx_doc_props.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>
#include <vector>

#include "engine/core/excel_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/warning_listener.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/package/xml_writer.h"
#include "engine/storage/file_props.h"

namespace tabulon {

namespace {

// These names are the same for every save. The namespaces and relationship types of the extended
// and custom parts are asked of the writer instead.
constexpr char16_t kCoreContentType[] = u"application/vnd.openxmlformats-package.core-properties+xml";
constexpr char16_t kExtendedContentType[] =
    u"application/vnd.openxmlformats-officedocument.extended-properties+xml";
constexpr char16_t kCustomContentType[] =
    u"application/vnd.openxmlformats-officedocument.custom-properties+xml";
constexpr char16_t kCoreRelType[] =
    u"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
constexpr char16_t kCoreNs[] = u"http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
constexpr char16_t kDcNs[] = u"http://purl.org/dc/elements/1.1/";
constexpr char16_t kDcmiTypeNs[] = u"http://purl.org/dc/dcmitype/";
constexpr char16_t kDcTermsNs[] = u"http://purl.org/dc/terms/";
constexpr char16_t kXsiNs[] = u"http://www.w3.org/2001/XMLSchema-instance";
constexpr char16_t kPackageRoot[] = u"/";

// An empty text writes no element at all, so an empty property and a missing one look the same
// when the file is read back.
void WriteElementNotNull(TOpenXmlWriter& w, std::u16string_view name, std::u16string_view prefix,
                         std::u16string_view ns, std::u16string_view text) {
  if (!text.empty()) w.WriteElement(name, text, true, prefix, ns);
}

void WriteElementNotNull(TOpenXmlWriter& w, std::u16string_view name, std::u16string_view text) {
  if (!text.empty()) w.WriteElement(name, text, true, {}, w.Namespaces().ExtendedPropertiesNamespace);
}

// The type attribute's value names the dcterms prefix inside plain text, so the root must already
// have declared that prefix. Unlike the helpers above, this one writes the element even for an
// empty text; the caller passes the current time rather than nothing.
void WriteElementDate(TOpenXmlWriter& w, std::u16string_view name, std::u16string_view text) {
  w.WriteStartElement(name, u"dcterms", kDcTermsNs, false);
  w.WriteAtt(u"xsi", u"type", kXsiNs, u"dcterms:W3CDTF");
  w.WriteString(text, false);
  w.WriteEndElement();
}

// Call it directly after WriteStartDocument: the declaration is an attribute, so the root's start
// tag must still be open.
void DeclareNs(TOpenXmlWriter& w, std::u16string_view prefix, std::u16string_view ns) {
  w.WriteAtt(u"xmlns", prefix, {}, ns);
}

// Enters the element the reader stands on; false (and moved past it) for an empty one.
bool Enter(TOpenXmlReader& r, std::u16string& end) {
  // The name is taken before NextTag leaves the element, because the caller's loop compares
  // against it to find the matching end tag.
  end = r.RecordRawName();
  const bool empty = r.Get_IsSimpleTag();
  r.NextTag();
  return !empty;
}

// Moves to the root of the selected part: false when there is none or it is empty.
bool EnterRoot(TOpenXmlReader& r, std::u16string_view rootName, std::u16string& end) {
  // End tags and elements with another name are passed over until the wanted root turns up. The
  // local name is compared, so the prefix a file chose does not matter.
  while (r.NextTag()) {
    if (r.AtEndElement()) continue;
    if (r.RecordLocalName() == rootName) return Enter(r, end);
    r.FinishTagAndIgnoreChildren();
    if (r.Get_Eof()) return false;
  }
  return false;
}

}  // namespace

// The time is taken when the returned function is called, not when it is made. A caller can pass a
// function of its own to get a fixed time.
TUtcClock SystemUtcClock() {
  return [] { return std::chrono::system_clock::now(); };
}

std::u16string FormatW3CDTF(std::chrono::system_clock::time_point time) {
  // The floor comes first because to_time_t may either round or truncate. It also goes down for
  // times before 1970: half a second before the epoch gives 23:59:59, not 00:00:00.
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
  std::tm utc{};
  gmtime_r(&t, &utc);
  char buffer[72];  // room for any int the fields can hold, so nothing is cut
  // tm counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2 and is printed
  // as 2024-03.
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  // The buffer holds only ASCII, so widening char by char gives correct UTF-16.
  return std::u16string(buffer, buffer + std::char_traits<char>::length(buffer));
}

std::u16string GetAppVersion(std::u16string_view version) {
  // Only the first two pieces count, and cutting keeps the leading digits: "12.3" gives 12.0003
  // and "123.45678" gives 12.4567. A version without a dot gives 00.0000.
  const std::vector<std::u16string> pieces = StrSplit(version, u".", false);
  if (pieces.size() < 2) return u"00.0000";
  const std::u16string major = PadLeft(pieces[0], 2, u'0').substr(0, 2);
  const std::u16string minor = PadLeft(pieces[1], 4, u'0').substr(0, 4);
  return major + u"." + minor;
}

namespace {

// The properties of a binary file, or none when its property set cannot be read: the package
// is saved without them, and the listener hears of it.
template <class T>
std::unique_ptr<T> FromOle2(TExcelFile& workbook) {
  try {
    // Only the adapter's exception is turned into a warning; any other one ends the save.
    return T::FromOle2(workbook);
  } catch (const ETabulonXlsAdapterException&) {
    if (TTabulonTrace::HasListeners())
      TTabulonTrace::Write(std::make_unique<TXlsxContentLeftOutError>(
          u"The file is saved without the document properties: they cannot be read.", std::u16string(),
          u"the document properties"));
    // The empty set goes into the holder, so the same set is not tried or reported again. Core and
    // extended are read separately, so one save can report twice.
    return std::make_unique<T>();
  }
}

}  // namespace

void WriteCoreFileProperties(TOpenXmlWriter& w, TExcelFile& workbook, TFileProps& props,
                             const TUtcClock& clock) {
  // This must come before the reference below is taken. The set stays in props, where
  // WriteExtendedFileProperties finds it.
  if (props.Core == nullptr) props.Core = FromOle2<TCoreFileProps>(workbook);
  const TCoreFileProps& core = *props.Core;
  w.CreatePart(TOpenXmlNamespaces::CorePropertiesUri, kCoreContentType);
  // The core part keeps the transitional type in strict files too.
  w.CreateRelationshipFromUri(kPackageRoot, kCoreRelType, 2);
  w.WriteStartDocument(u"coreProperties", u"cp", kCoreNs);
  DeclareNs(w, u"dc", kDcNs);
  DeclareNs(w, u"dcmitype", kDcmiTypeNs);
  DeclareNs(w, u"dcterms", kDcTermsNs);
  DeclareNs(w, u"xsi", kXsiNs);

  // One reading of the clock serves both dates, so a file that keeps neither gets the same created
  // and modified time.
  const std::u16string now = FormatW3CDTF(clock());
  WriteElementNotNull(w, u"title", u"dc", kDcNs, core.Title);
  WriteElementNotNull(w, u"subject", u"dc", kDcNs, core.Subject);
  WriteElementNotNull(w, u"creator", u"dc", kDcNs, core.Creator);
  WriteElementNotNull(w, u"keywords", u"cp", kCoreNs, core.Keywords);
  // With the flag off the creator stands in. With the flag on and an empty text the element is
  // left out, and the creator is not used.
  WriteElementNotNull(w, u"lastModifiedBy", u"cp", kCoreNs,
                      core.LastModifiedBySet ? core.LastModifiedBy : core.Creator);
  // A stored date needs both its flag and a text. ReadCoreFileProperties fills the text but does
  // not touch the flag, so a date that was read is written back only when the flag is on.
  WriteElementDate(w, u"created", core.CreatedSet && !core.Created.empty() ? core.Created : now);
  WriteElementDate(w, u"modified", core.ModifiedSet && !core.Modified.empty() ? core.Modified : now);
  WriteElementNotNull(w, u"version", u"cp", kCoreNs, core.Version);
  WriteElementNotNull(w, u"description", u"dc", kDcNs, core.Description);
  WriteElementNotNull(w, u"category", u"cp", kCoreNs, core.Category);
  WriteElementNotNull(w, u"contentStatus", u"cp", kCoreNs, core.ContentStatus);
  w.WriteEndDocument();
}

void WriteExtendedFileProperties(TOpenXmlWriter& w, TExcelFile& workbook, TFileProps& props) {
  // The core set is needed here for the application name, even when the core part is not written
  // first.
  if (props.Core == nullptr) props.Core = FromOle2<TCoreFileProps>(workbook);
  if (props.Extended == nullptr) props.Extended = FromOle2<TExtendedFileProps>(workbook);
  const TOpenXmlNamespaces& ns = w.Namespaces();
  const std::u16string& xns = ns.ExtendedPropertiesNamespace;
  const std::u16string& vt = ns.DocPropsVTypesNamespace;
  w.CreatePart(TOpenXmlNamespaces::ExtendedPropertiesUri, kExtendedContentType);
  w.CreateRelationshipFromUri(kPackageRoot, ns.ExtendedPropertiesRelType, 3);
  w.WriteStartDocument(u"Properties", {}, xns);
  DeclareNs(w, u"vt", vt);

  const TCoreFileProps& core = *props.Core;
  WriteElementNotNull(
      w, u"Application",
      core.AppNameSet && !core.AppName.empty() ? core.AppName : std::u16string(kTabulonAppName));
  // The values are bits added together: a workbook password and a shared workbook password give 1
  // + 8 = 9, and no protection gives 0.
  std::int32_t security = 0;
  if (workbook.Get_HasWorkbookPassword()) security += 1;
  if (workbook.Get_RecommendReadOnly()) security += 2;
  if (workbook.Get_HasSharedWorkbookPassword()) security += 8;
  w.WriteElement(u"DocSecurity", IntToString(security), false, {}, xns);

  // Sheet indexes start at 1. Both the count and the titles below come from this one list, so they
  // agree: three sheets with one hidden give a count of 2 and two names.
  std::vector<std::u16string> visible;
  const std::int32_t sheets = workbook.Get_SheetCount();
  for (std::int32_t i = 1; i <= sheets; ++i)
    if (workbook.GetSheetVisible(i) == TXlsSheetVisible::Visible) visible.push_back(workbook.GetSheetName(i));

  w.WriteStartElement(u"HeadingPairs", {}, xns, false);
  w.WriteStartElement(u"vector", u"vt", vt, false);
  // The size counts variants, not pairs: one holds the heading and the other its number of parts.
  w.WriteAtt(u"size", 2);
  w.WriteAtt(u"baseType", u"variant");
  w.WriteStartElement(u"variant", u"vt", vt, false);
  w.WriteElement(u"lpstr", u"Worksheets", false, u"vt", vt);
  w.WriteEndElement();
  w.WriteStartElement(u"variant", u"vt", vt, false);
  w.WriteElement(u"i4", IntToString(static_cast<std::int64_t>(visible.size())), false, u"vt", vt);
  w.WriteEndElement();
  w.WriteEndElement();
  w.WriteEndElement();

  w.WriteStartElement(u"TitlesOfParts", {}, xns, false);
  w.WriteStartElement(u"vector", u"vt", vt, false);
  // The size must equal the number of lpstr elements written below.
  w.WriteAtt(u"size", static_cast<std::int32_t>(visible.size()));
  w.WriteAtt(u"baseType", u"lpstr");
  for (const std::u16string& name : visible) w.WriteElement(u"lpstr", name, true, u"vt", vt);
  w.WriteEndElement();
  w.WriteEndElement();

  const TExtendedFileProps& extended = *props.Extended;
  WriteElementNotNull(w, u"Manager", extended.Manager);
  WriteElementNotNull(w, u"Company", extended.Company);
  WriteElementNotNull(w, u"Template", extended.Template);
  w.WriteElement(u"AppVersion", GetAppVersion(kTabulonVersion), false, {}, xns);
  w.WriteEndDocument();
}

void WriteCustomFileProperties(TOpenXmlWriter& w, const TFileProps& props) {
  // A null set is not filled from the workbook here, as it is for the other two parts. Returning
  // before CreatePart leaves neither an empty part nor a relationship to one.
  if (props.Custom == nullptr || !props.Custom->HasProps()) return;
  const TOpenXmlNamespaces& ns = w.Namespaces();
  w.CreatePart(TOpenXmlNamespaces::CustomPropertiesUri, kCustomContentType);
  w.CreateRelationshipFromUri(kPackageRoot, ns.CustomPropertiesRelType, 4);
  w.WriteStartDocument(u"Properties", {}, ns.CustomPropertiesNamespace);
  DeclareNs(w, u"vt", ns.DocPropsVTypesNamespace);
  props.Custom->Save(*w.Xml(), ns.DocPropsVTypesNamespace);
  w.WriteEndDocument();
}

void ReadCoreFileProperties(TOpenXmlReader& r, TFileProps& props) {
  // The old set is dropped before the part is looked for, so a package without one ends with an
  // empty set and not with stale values.
  props.Core = std::make_unique<TCoreFileProps>();
  TCoreFileProps& core = *props.Core;
  r.SelectCoreFileProps();
  std::u16string end;
  if (!EnterRoot(r, u"coreProperties", end)) return;
  while (!r.AtEndElement(end)) {
    const std::u16string& name = r.RecordLocalName();
    // The loop first picks the target and only then moves the reader, so name is compared while
    // the reader still stands on the element.
    std::u16string* field = nullptr;
    if (name == u"title")
      field = &core.Title;
    else if (name == u"subject")
      field = &core.Subject;
    else if (name == u"creator")
      field = &core.Creator;
    else if (name == u"keywords")
      field = &core.Keywords;
    else if (name == u"lastModifiedBy")
      field = &core.LastModifiedBy;
    else if (name == u"revision")
      field = &core.Revision;
    else if (name == u"description")
      field = &core.Description;
    else if (name == u"category")
      field = &core.Category;
    else if (name == u"contentStatus")
      field = &core.ContentStatus;
    else if (name == u"version")
      field = &core.Version;
    else if (name == u"created")
      field = &core.Created;
    else if (name == u"modified")
      field = &core.Modified;
    // Both branches consume the element. One that did not would leave the reader in place and the
    // loop would never end.
    if (field != nullptr)
      *field = r.ReadValueAsString();
    else
      r.FinishTagAndIgnoreChildren();
  }
}

void ReadExtendedFileProperties(TOpenXmlReader& r, TFileProps& props) {
  props.Extended = std::make_unique<TExtendedFileProps>();
  // An existing core set is kept, since only its application name is filled here. Running
  // ReadCoreFileProperties afterwards would replace the set and lose that name.
  if (props.Core == nullptr) props.Core = std::make_unique<TCoreFileProps>();
  TExtendedFileProps& extended = *props.Extended;
  r.SelectExtendedFileProps();
  std::u16string end;
  if (!EnterRoot(r, u"Properties", end)) return;
  while (!r.AtEndElement(end)) {
    const std::u16string& name = r.RecordLocalName();
    if (name == u"Manager")
      extended.Manager = r.ReadValueAsString();
    else if (name == u"Company")
      extended.Company = r.ReadValueAsString();
    else if (name == u"Template")
      extended.Template = r.ReadValueAsString();
    else if (name == u"Application")
      props.Core->AppName = r.ReadValueAsString();
    else
      r.FinishTagAndIgnoreChildren();  // the writer works these out again
  }
}

namespace {

// One value of a custom property, held back until the ids of the whole part are known.
struct TReadProperty {
  std::u16string Name, FmtId, LinkTarget, Value, ElementName;
  std::int32_t Pid = 0;
  bool HasPid = false;
  TDocumentCustomPropertyType Kind = TDocumentCustomPropertyType::Text;
};

// An element not listed, such as lpstr or i2, becomes Other; its element name is then kept along
// with the value.
TDocumentCustomPropertyType KindOf(std::u16string_view element) {
  if (element == u"lpwstr") return TDocumentCustomPropertyType::Text;
  if (element == u"r8") return TDocumentCustomPropertyType::Number;
  if (element == u"i4") return TDocumentCustomPropertyType::Integer;
  if (element == u"bool") return TDocumentCustomPropertyType::Boolean;
  if (element == u"filetime") return TDocumentCustomPropertyType::DateTime;
  return TDocumentCustomPropertyType::Other;
}

void ReadProperty(TOpenXmlReader& r, std::vector<TReadProperty>& out) {
  TReadProperty p;
  p.Name = r.GetAttribute(u"name");
  p.FmtId = r.GetAttribute(u"fmtid");
  // HasPid tells a missing id from a stored 0, which Pid alone cannot do.
  p.HasPid = r.HasAttribute(u"pid");
  p.Pid = r.GetAttributeAsInt(u"pid", 0);
  p.LinkTarget = r.GetAttribute(u"linkTarget");
  std::u16string end;
  // The attributes are read above because Enter moves on to the children. A property without a
  // value element adds nothing.
  if (!Enter(r, end)) return;
  while (!r.AtEndElement(end)) {
    // Each child starts from a copy of the attributes, so a property with two value elements gives
    // two entries with the same name and id.
    TReadProperty value = p;
    value.ElementName = r.RecordLocalName();
    value.Kind = KindOf(value.ElementName);
    value.Value = r.ReadValueAsString();
    out.push_back(std::move(value));
  }
}

}  // namespace

void ReadCustomFileProperties(TOpenXmlReader& r, TFileProps& props) {
  props.Custom = std::make_unique<TCustomFileProps>();
  r.SelectCustomFileProps();
  std::u16string end;
  if (!EnterRoot(r, u"Properties", end)) return;
  std::vector<TReadProperty> read;
  while (!r.AtEndElement(end)) {
    if (r.RecordLocalName() == u"property")
      ReadProperty(r, read);
    else
      r.FinishTagAndIgnoreChildren();
  }
  // A property without an id could never be saved again; it takes the first id the part leaves free.
  std::set<std::int32_t> used;
  // The ids present are gathered first, so that an assigned id cannot clash with one that stands
  // later in the part.
  for (const TReadProperty& p : read)
    if (p.HasPid) used.insert(p.Pid);
  // With the ids 2, none, 4, none the gaps become 3 and 5. The counter never has to go back,
  // because ids are only added to the set.
  std::int32_t next = 2;
  for (TReadProperty& p : read) {
    if (p.HasPid) continue;
    while (used.count(next) != 0) ++next;
    p.Pid = next;
    used.insert(next);
  }
  // The properties are added in the order of the part. Only Other passes the element name, as the
  // remaining kinds each stand for a single element.
  for (const TReadProperty& p : read) {
    if (p.Kind == TDocumentCustomPropertyType::Other)
      props.Custom->Add(p.Name, p.FmtId, p.Pid, p.LinkTarget, p.Kind, p.Value, p.ElementName);
    else
      props.Custom->Add(p.Name, p.FmtId, p.Pid, p.LinkTarget, p.Kind, p.Value);
  }
}

}  // namespace tabulon
