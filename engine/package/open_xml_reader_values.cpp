// The attribute getters, the whole-part reads and the report of a part missing under an id, of
// the Open XML part reader.
#include <algorithm>

#include "engine/core/cell_address.h"
#include "engine/core/cell_range.h"
#include "engine/core/tbn_streams.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/value_conversions.h"
#include "engine/core/warning_listener.h"
#include "engine/core/xls_messages.h"
#include "engine/package/open_xml_reader.h"
#include "engine/records/future_storage.h"
#include "engine/shapes/drawing_values.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

// The match is exact and case-sensitive. Both GetRelationshipData overloads that see this target
// stop before looking for a part.
constexpr std::u16string_view kNullTarget = u"NULL";

// Builds the number from the left, four bits a digit: "1F" is 1, then 1 * 16 + 15 = 31. A sign, a
// "0x" prefix or a space is no digit and raises the conversion error.
std::int64_t ParseHex(std::u16string_view text) {
  // Sixteen digits fill the 64 bits; a seventeenth would push the first one out of the value
  // unnoticed.
  if (text.empty() || text.size() > 16)
    throw rtl::EConvertError(u"'" + std::u16string(text) + u"' is not a valid hexadecimal number");
  std::uint64_t value = 0;
  for (char16_t c : text) {
    std::uint64_t digit;
    if (c >= u'0' && c <= u'9')
      digit = static_cast<std::uint64_t>(c - u'0');
    else if (c >= u'A' && c <= u'F')
      digit = static_cast<std::uint64_t>(c - u'A' + 10);
    else if (c >= u'a' && c <= u'f')
      digit = static_cast<std::uint64_t>(c - u'a' + 10);
    else
      throw rtl::EConvertError(u"'" + std::u16string(text) + u"' is not a valid hexadecimal number");
    value = value << 4 | digit;
  }
  // The bits are kept and only the sign is read anew: sixteen F digits give -1, while eight give
  // 4294967295.
  return static_cast<std::int64_t>(value);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Attribute getters

std::u16string TOpenXmlReader::GetAttribute(std::u16string_view name) const {
  // A null xml_ (no part selected) reads like a missing attribute, so the getters built on this
  // one return their defaults instead of failing.
  return xml_ == nullptr ? std::u16string() : xml_->GetAttribute(name);
}

std::u16string TOpenXmlReader::GetAttribute(std::u16string_view name, std::u16string_view ns) const {
  return xml_ == nullptr ? std::u16string() : xml_->GetAttribute(name, ns);
}

// Looks the attribute up by namespace and not by prefix, so a document may bind any prefix to the
// relationships namespace.
std::u16string TOpenXmlReader::GetRelationship(std::u16string_view name) const {
  return GetAttribute(name, namespaces_->RelationshipsNamespace);
}

// Only an empty or absent attribute gives the default; a text that is there goes to the
// conversion, even one it may refuse.
bool TOpenXmlReader::GetAttributeAsBool(std::u16string_view name, bool defaultValue) const {
  const std::u16string text = GetAttribute(name);
  return text.empty() ? defaultValue : TbnConvert::ToXlsxBoolean(text);
}

std::int32_t TOpenXmlReader::GetAttributeAsInt(std::u16string_view name, std::int32_t defaultValue) const {
  const std::u16string text = GetAttribute(name);
  return text.empty() ? defaultValue : Convert::ToInt32(text);
}

// The default is only 32 bits wide and is widened; the attribute itself is read as 64 bits.
std::int64_t TOpenXmlReader::GetAttributeAsLong(std::u16string_view name, std::int32_t defaultValue) const {
  const std::u16string text = GetAttribute(name);
  return text.empty() ? defaultValue : Convert::ToInt64(text);
}

std::int64_t TOpenXmlReader::GetAttributeAsHex(std::u16string_view name, std::int64_t defaultValue) const {
  const std::u16string text = GetAttribute(name);
  return text.empty() ? defaultValue : ParseHex(text);
}

double TOpenXmlReader::GetAttributeAsDouble(std::u16string_view name, double defaultValue) const {
  const std::u16string text = GetAttribute(name);
  return text.empty() ? defaultValue : Convert::ToDouble(text, 0);
}

// The default is returned as it is, so callers pass a fraction (0.5) and not thousandths of a
// percent, unlike GetAttributeAsAngle, which scales its default too.
double TOpenXmlReader::GetAttributeAsPercent(std::u16string_view name, double defaultValue) const {
  const std::u16string text = GetAttribute(name);
  if (text.empty()) return defaultValue;
  // "50%" is 50 / 100 = 0.5 and "50000" is 50000 / 100000 = 0.5. The sign must be the last
  // character to count.
  if (text.back() == u'%')
    return Convert::ToDouble(std::u16string_view(text).substr(0, text.size() - 1), 0) / 100.0;
  return Convert::ToDouble(text, 0) / 100000.0;
}

double TOpenXmlReader::GetAttributeAsAngle(std::u16string_view name, std::int32_t defaultValue) const {
  const std::u16string text = GetAttribute(name);
  // The default goes through the same division as the attribute: 5400000 from either gives 90
  // degrees.
  return static_cast<double>(text.empty() ? defaultValue : Convert::ToInt64(text)) / 60000.0;
}

TDrawingCoordinate TOpenXmlReader::GetAttributeAsDrawingCoord(std::u16string_view name,
                                                              const TDrawingCoordinate& defaultValue) const {
  const std::u16string text = GetAttribute(name);
  if (text.empty()) return defaultValue;
  // With more than two characters at least one is left for the number: "2.5cm" splits into "2.5"
  // and "cm". A bare "cm" goes on to the whole-number conversion below.
  if (text.size() > 2) {
    // Both views point into text, which lives until the return.
    const std::u16string_view number = std::u16string_view(text).substr(0, text.size() - 2);
    const std::u16string_view unit = std::u16string_view(text).substr(text.size() - 2);
    if (unit == u"cm") return TDrawingCoordinate::FromCm(Convert::ToDouble(number, 0));
    if (unit == u"mm") return TDrawingCoordinate::FromMm(Convert::ToDouble(number, 0));
    if (unit == u"in") return TDrawingCoordinate::FromInches(Convert::ToDouble(number, 0));
    if (unit == u"pt") return TDrawingCoordinate::FromPoints(Convert::ToDouble(number, 0));
    if (unit == u"pc") return TDrawingCoordinate::FromPc(Convert::ToDouble(number, 0));
    if (unit == u"pi") return TDrawingCoordinate::FromPi(Convert::ToDouble(number, 0));
  }
  // Without a known unit the whole text is the number: the "00" that ends "914400" matches none of
  // the units. Units match in lower case only, and a plain number must be a whole one.
  return TDrawingCoordinate::Create(Convert::ToInt64(text));
}

TCellAddress TOpenXmlReader::GetAttributeAsAddress(std::u16string_view name) const {
  const std::u16string text = GetAttribute(name);
  return text.empty() ? TCellAddress::Empty() : TCellAddress::Create(text);
}

// A missing attribute gives the null range, which callers can tell from a real one with IsNull.
TXlsCellRange TOpenXmlReader::GetAttributeAsRange(std::u16string_view name, bool oneBased) const {
  const std::u16string text = GetAttribute(name);
  return text.empty() ? TXlsCellRange::Null() : GetOneRangeAtt(text, oneBased);
}

std::vector<TXlsCellRange> TOpenXmlReader::GetAttributeAsSeriesOfRanges(std::u16string_view name,
                                                                        bool oneBased) const {
  // A missing attribute arrives as an empty text and gives an empty list.
  return ParseStringIntoSeriesOfRanges(oneBased, GetAttribute(name));
}

std::vector<TXlsxAttribute> TOpenXmlReader::GetAttributes() const {
  std::vector<TXlsxAttribute> result;
  if (xml_ == nullptr) return result;
  for (TXmlAtt& a : xml_->GetAttributes()) {
    // The namespace is looked up before the prefix is moved away below. An attribute without a
    // prefix is in no namespace, whatever default namespace is in force, so none is looked up for
    // it.
    std::u16string ns = a.Prefix.empty() ? std::u16string() : xml_->LookupNamespace(a.Prefix);
    result.push_back(TXlsxAttribute::Create(std::move(ns), std::move(a.Value), std::move(a.LocalName),
                                            std::move(a.Prefix)));
  }
  return result;
}

TXlsCellRange TOpenXmlReader::GetOneRangeAtt(std::u16string_view text, bool oneBased) {
  TXlsCellRange range = TXlsCellRange::Create(text);
  // With oneBased the range stays as it was parsed; otherwise Dec shifts it. A null range is not
  // shifted, so it can still be recognised as null.
  return oneBased || range.IsNull() ? range : range.Dec();
}

std::vector<TXlsCellRange> TOpenXmlReader::ParseStringIntoSeriesOfRanges(bool oneBased,
                                                                         std::u16string_view text) {
  std::vector<TXlsCellRange> result;
  // Only spaces separate ranges; other white space is trimmed from the ends of a piece. Pieces
  // left empty are dropped, so "A1:B2  C3" with two spaces gives two ranges, in the order of the
  // text.
  for (const std::u16string& piece : StrSplit(text, u" ", true)) {
    const std::u16string trimmed = rtl::Trim(piece);
    if (!trimmed.empty()) result.push_back(GetOneRangeAtt(trimmed, oneBased));
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Whole-part reads

void TOpenXmlReader::GetPartData(std::int32_t extraLength, std::int32_t startOffset, TPackagePartReader& part,
                                 std::vector<std::uint8_t>& data) {
  // With a part of 10 bytes, extraLength 4 and startOffset 4, data gets 14 bytes: four zeros, then
  // the part in bytes 4 to 13. With startOffset 0 the four zeros come last.
  rtl::TStream& stream = part.GetStream();
  const std::int64_t size = stream.GetSize();
  // The part must fit after the offset: an offset beyond the extra room would write past the end.
  if (extraLength < 0 || startOffset < 0 || startOffset > extraLength)
    throw rtl::EArgumentOutOfRangeException(u"Specified argument was out of the range of valid values.");
  // Replaces whatever data held and zeroes the extra room, so callers may rely on zeros around the
  // part's bytes.
  data.assign(static_cast<std::size_t>(size + extraLength), 0);
  // An empty part still yields extraLength zero bytes, so an empty data means something else than
  // an empty part only when extra room was asked for.
  if (size == 0) return;
  // The copy has to start at the first byte wherever the stream stands.
  stream.SetPosition(0);
  StreamReadAll(stream, data.data() + startOffset, static_cast<std::int32_t>(size));
}

void TOpenXmlReader::GetRelationshipData(std::u16string_view attributeName, std::int32_t extraLength,
                                         std::int32_t startOffset, std::u16string& contentType,
                                         std::u16string& target, std::vector<std::uint8_t>& data) {
  GetRelationshipData(attributeName, extraLength, startOffset, namespaces_->RelationshipsNamespace,
                      contentType, target, data);
}

void TOpenXmlReader::GetRelationshipData(std::u16string_view attributeName, std::int32_t extraLength,
                                         std::int32_t startOffset, std::u16string_view ns,
                                         std::u16string& contentType, std::u16string& target,
                                         std::vector<std::uint8_t>& data) {
  // The results are cleared first, so every early return below leaves no data from an earlier
  // call.
  contentType.clear();
  target.clear();
  data.clear();
  if (part_ == nullptr) return;
  const std::u16string relId = GetAttribute(attributeName, ns);
  // The id is checked against the part's list before it is fetched, so an unlisted one gives no
  // data here and is not reported.
  if (relId.empty() || !part_->HasRelationship(relId)) return;
  // The caller gets the target as the relationship spells it, not resolved against the part. It
  // stays set for the "NULL" target too, where contentType and data are empty.
  target = part_->GetRelationship(relId).Target;
  if (target == kNullTarget) return;
  GetRelationshipData(extraLength, startOffset, part_->Uri(), target, contentType, data);
}

bool TOpenXmlReader::HasRelatedPart(const std::u16string& relId) const {
  TRelationship rel;
  // A relationship the part does not list leads to no part either.
  if (part_ == nullptr || !part_->Relationships().TryGetValue(relId, rel)) return false;
  // LeadsToPart comes first, so that an outside target is not resolved as if it were a part name.
  return rel.LeadsToPart() && package_->PartExists(ResolvePartUri(part_->Uri(), rel.Target));
}

bool TOpenXmlReader::ReportUnreachablePart(const std::u16string& relId, std::u16string_view lost) {
  // No current part or an empty id means that the element names nothing, so there is nothing to
  // report.
  if (part_ == nullptr || relId.empty() || HasRelatedPart(relId)) return false;
  // HasRelatedPart says no both for an unlisted id and for a listed one whose part is missing;
  // this second look-up tells them apart.
  TRelationship rel;
  const bool listed = part_->Relationships().TryGetValue(relId, rel);
  // A target outside the package, none on purpose, or a place in the book is no part to miss.
  if (listed && !rel.LeadsToPart()) return false;
  if (!listed)
    ReportUnlistedRelationship(relId, lost);
  else
    ReportMissingPart(ResolvePartUri(part_->Uri(), rel.Target), part_->Uri(), relId);
  // The result tells the state of the relationship, not whether a message went out: it is true as
  // well when the part was reported before or nobody listens.
  return true;
}

void TOpenXmlReader::ReportMissingPart(std::u16string_view partName, std::u16string_view sourceUri,
                                       std::u16string_view relId) const {
  const std::u16string name(partName);
  // The listener test comes first, so a name is recorded only when it is really told, and a
  // listener added later still hears of it. The key is the part name alone: a second source naming
  // the same part adds no message.
  if (!TTabulonTrace::HasListeners() || !reported_missing_.insert(name).second) return;
  // The text of error 86 is followed by who names the part, such as: The part "/xl/workbook.xml"
  // names it as "rId3". An empty source or "/" stands for the package itself.
  TTabulonTrace::Write(std::make_unique<TXlsxMissingPartError>(
      XlsMessages::GetString(XlsErr{86}, {file_name_, name}) +
          (sourceUri.empty() || sourceUri == u"/" ? std::u16string(u" The package")
                                                  : u" The part \"" + std::u16string(sourceUri) + u"\"") +
          u" names it as \"" + std::u16string(relId) + u"\".",
      file_name_, name));
}

bool TOpenXmlReader::ReportMissingPart(std::u16string_view sourceUri,
                                       const TRelationship& relationship) const {
  if (!relationship.LeadsToPart()) return false;
  const std::u16string name = ResolvePartUri(sourceUri, relationship.Target);
  // A reader over a plain XML document has no package, so it misses no part.
  if (package_ == nullptr || package_->PartExists(name)) return false;
  ReportMissingPart(name, sourceUri, relationship.Id);
  // True also when the part was told before; GetPart relies on this to read the part as none.
  return true;
}

void TOpenXmlReader::ReportUnlistedRelationship(const std::u16string& relId, std::u16string_view lost) const {
  // The insertion is the last test, so a pair is recorded only when its message is written. The
  // line break keeps part name and id apart in the key, and the same id in two parts is told for
  // each.
  if (part_ == nullptr || relId.empty() || part_->HasRelationship(relId) || !TTabulonTrace::HasListeners() ||
      !reported_unlisted_.insert(part_->Uri() + u'\n' + relId).second)
    return;
  TTabulonTrace::Write(std::make_unique<TXlsxMissingPartError>(
      NoRelationshipText(part_->Uri(), relId) + (lost.empty() ? u"" : u": " + std::u16string(lost)) + u".",
      file_name_, part_->Uri()));
}

namespace {

// Compared with the end of a relationship type, so it fits whatever namespace the type begins
// with.
constexpr std::u16string_view kCalcChainType = u"/calcChain";
// Some writers move the parts they delete into this folder rather than out of the archive.
constexpr std::u16string_view kTrashFolder = u"/[trash]/";

// Zip names match whatever their case.
std::u16string Folded(std::u16string_view uri) { return String_ToLowerInvariant(uri); }

// Whether the part holds nothing: no bytes, or XML whose root element has no children, no text and
// no attribute but namespace declarations and zero counts ("<sst count="0" uniqueCount="0"/>").
// What does not read as XML holds something.
bool HoldsNothing(const TZippyReader& zip, const TZipFileInfo& entry, std::u16string_view contentType) {
  // The size in the archive's entry answers this without unpacking anything.
  if (entry.UncompressedSize == 0) return true;
  // Covers "application/xml" as well as the types ending in "+xml"; other parts with bytes in them
  // hold something.
  if (!contentType.ends_with(u"xml")) return false;
  try {
    // The XML reader works on this stream, so the stream is declared first and destroyed last.
    std::unique_ptr<rtl::TStream> stream = zip.GetFile(entry);
    TXmlReader xml(*stream);
    // The first start tag decides, as each path from it returns; the loop only passes over what
    // comes before the root.
    while (xml.Read()) {
      if (xml.IsEndTag) continue;
      for (const TXmlAtt& a : xml.GetAttributes())
        if (a.Prefix != u"xmlns" && !(a.Prefix.empty() && a.LocalName == u"xmlns") && a.Value != u"0")
          return false;
      std::u16string text;
      return xml.TryReadElementContentAsString(text) && rtl::Trim(text).empty();
    }
    return true;
  } catch (const rtl::Exception&) {
    return false;
  }
}

// What a part of the content type holds, in words; empty when the type says nothing we know.
std::u16string PartKindWords(std::u16string_view contentType) {
  // Tested before the type is cut down, as the format after the slash ("png", "jpeg") would match
  // no entry of the table.
  if (contentType.starts_with(u"image/")) return u"a picture";
  std::u16string_view kind = contentType;
  if (kind.ends_with(u"+xml")) kind.remove_suffix(4);
  // Keeps what follows the last dot or slash: a type ending in "spreadsheetml.worksheet+xml"
  // becomes "worksheet". Without either character find_last_of gives npos, and npos + 1 is 0,
  // which keeps the whole text.
  kind = kind.substr(kind.find_last_of(u"./") + 1);
  static const std::pair<std::u16string_view, std::u16string_view> kKinds[] = {
      {u"styles", u"the styles"},
      {u"theme", u"the theme"},
      {u"sharedStrings", u"the shared strings"},
      {u"comments", u"notes"},
      {u"threadedcomments", u"threaded notes"},
      {u"person", u"the persons of threaded notes"},
      {u"core-properties", u"document properties"},
      {u"extended-properties", u"document properties"},
      {u"custom-properties", u"custom document properties"},
      {u"worksheet", u"a sheet"},
      {u"chartsheet", u"a chart sheet"},
      {u"drawing", u"a drawing"},
      {u"vmlDrawing", u"a legacy drawing"},
      {u"drawingml.chart", u"a chart"},
      {u"chart", u"a chart"},
      {u"chartstyle", u"a chart's style"},
      {u"chartcolorstyle", u"a chart's colours"},
      {u"table", u"a table"},
      {u"queryTable", u"a query table"},
      {u"connections", u"the connections"},
      {u"pivotTable", u"a pivot table"},
      {u"pivotCacheDefinition", u"a pivot cache"},
      {u"pivotCacheRecords", u"a pivot cache's records"},
      {u"externalLink", u"a link to another workbook"},
      {u"slicer", u"slicers"},
      {u"slicerCache", u"a slicer cache"},
      {u"printerSettings", u"printer settings"},
      {u"oleObject", u"an embedded object"},
      {u"activeX", u"a control"},
      {u"ctrlProp", u"a control"},
      {u"vbaProject", u"macros"},
      {u"customXmlProperties", u"custom XML"},
  };
  for (const auto& [type, words] : kKinds)
    if (kind == type) return std::u16string(words);
  return {};
}

}  // namespace

// Works in three steps: walk from the package's own relationships to collect what is reached, list
// the archive's entries outside that set, then tell each chain of those by its first part. Names
// are compared folded but reported as the archive or the relationship spells them.
void TOpenXmlReader::ReportLostParts() const {
  // Without a listener the whole walk, which may unpack parts, would be for nothing.
  if (package_ == nullptr || !TTabulonTrace::HasListeners()) return;
  // Every part the relationships lead to, from the package's own; what a missing part's relationships
  // still lead to goes with it, told as its part is.
  // A damaged relationships part or content type of a part nothing else reads refuses nothing here.
  static const TRelationshipDictionary kNone;
  // The return type is spelled out so that the lambda hands back a reference and copies no
  // dictionary; kNone is static so that the reference stays valid.
  const auto RelationsOf = [&](const std::u16string& source) -> const TRelationshipDictionary& {
    try {
      return package_->GetRelations(source);
    } catch (const rtl::Exception&) {
      return kNone;
    }
  };
  const auto typeOf = [&](const std::u16string& name) {
    try {
      return package_->GetContentType(name);
    } catch (const rtl::Exception&) {
      return std::u16string();
    }
  };
  std::set<std::u16string> reached;
  // Follows relationships with a stack of its own and adds each folded target to seen. A target
  // already there is not followed again, which ends loops between parts that relate each other.
  // The starting part is not added itself, unless something reached relates back to it.
  const auto walk = [&](const std::u16string& from, std::set<std::u16string>& seen, bool report) {
    std::vector<std::u16string> pending{from};
    while (!pending.empty()) {
      const std::u16string source = std::move(pending.back());
      pending.pop_back();
      for (const auto& e : RelationsOf(source)) {
        const TRelationship& rel = e.Value;
        if (!rel.LeadsToPart()) continue;
        const std::u16string name = ResolvePartUri(source.empty() ? u"/" : source, rel.Target);
        // Recorded before the existence test, so a missing part counts as reached and its own
        // relationships are followed once too.
        if (!seen.insert(Folded(name)).second) continue;
        if (report && !rel.Type.ends_with(kCalcChainType) && !package_->PartExists(name))
          ReportMissingPart(name, source.empty() ? u"/" : source, rel.Id);
        pending.push_back(name);
      }
    }
  };
  walk(u"", reached, true);
  std::vector<std::u16string> stray;
  const TZipFileList& files = package_->Zip().Files();
  for (std::int32_t i = 0; i < files.Count(); ++i) {
    // Archive entries have no leading slash and part names do: "xl/workbook.xml" becomes
    // "/xl/workbook.xml", the form the walk collected.
    const std::u16string name = u"/" + files.Item(i).Name;
    // Folder entries and relationship parts are no content of their own, and no relationship leads
    // to the content types list. HoldsNothing comes last because it may unpack and parse the
    // entry; the name tests spare most of that.
    if (name.ends_with(u'/') || name.ends_with(u".rels") || Folded(name) == u"/[content_types].xml" ||
        Folded(name).starts_with(kTrashFolder) || reached.contains(Folded(name)) ||
        typeOf(name).ends_with(u"calcChain+xml") ||
        HoldsNothing(package_->Zip(), files.Item(i), typeOf(name)))
      continue;
    stray.push_back(name);
  }
  // A chain of parts nothing leads to is told by its first part: the others are lost with it.
  std::set<std::u16string> below;
  for (const std::u16string& name : stray) {
    std::set<std::u16string> seen;
    walk(name, seen, false);
    // In a loop the walk comes back to its start; without this a part would count as lying below
    // itself.
    seen.erase(Folded(name));
    below.insert(seen.begin(), seen.end());
  }
  std::set<std::u16string> told;
  // The first round tells the heads: for A to B to C, below holds B and C, and only A is told. In
  // a loop of A and B each lies below the other, so the first round tells neither; the second
  // tells A, and B is then in told.
  for (const bool first : {true, false})
    for (const std::u16string& name : stray) {
      if ((first && below.contains(Folded(name))) || told.contains(Folded(name))) continue;
      told.insert(Folded(name));
      // Marks all that hangs on this part as told, before the test below, so the rest of the chain
      // stays quiet even if the part itself was reported earlier.
      walk(name, told, false);
      // The set is shared with ReportMissingPart and outlasts this call, so a second call repeats
      // nothing.
      if (!reported_missing_.insert(name).second) continue;
      const std::u16string kind = PartKindWords(typeOf(name));
      TTabulonTrace::Write(std::make_unique<TXlsxMissingPartError>(
          u"No relationship leads to the part \"" + name + u"\"" + (kind.empty() ? u"" : u", " + kind) +
              u", which the package holds: it is left out.",
          file_name_, name));
    }
}

void TOpenXmlReader::GetRelationshipData(std::int32_t extraLength, std::int32_t startOffset,
                                         std::u16string_view sourceUri, std::u16string_view target,
                                         std::u16string& contentType, std::vector<std::uint8_t>& data) {
  // Cleared before sourceUri and target are used, so neither view may point into contentType.
  contentType.clear();
  data.clear();
  if (target == kNullTarget) return;
  // With an empty sourceUri the target must already be a full part name.
  const std::u16string name = sourceUri.empty() ? std::u16string(target) : ResolvePartUri(sourceUri, target);
  std::unique_ptr<TPackagePartReader> part = package_->GetPart(name);
  contentType = part->ContentType();
  GetPartData(extraLength, startOffset, *part, data);
}

void TOpenXmlReader::GetPart(std::u16string_view partName, std::u16string& contentType,
                             std::vector<std::uint8_t>& data) {
  std::unique_ptr<TPackagePartReader> part = package_->GetPart(partName);
  contentType = part->ContentType();
  // No extra room and no offset: data becomes exactly the part's bytes.
  GetPartData(0, 0, *part, data);
}

// Takes startOffset before extraLength, the reverse of GetPartData and GetRelationshipData. Both
// are of the same type, so the compiler does not notice a swap.
void TOpenXmlReader::GetPart(std::u16string_view sourceUri, std::u16string_view relType,
                             std::int32_t startOffset, std::int32_t extraLength,
                             std::vector<std::uint8_t>& data) {
  data.clear();
  // Only the first relationship of the type is looked at; further ones are ignored even when the
  // first leads nowhere.
  const std::vector<TRelationship> rels = package_->GetRelationshipsByType(sourceUri, relType);
  // A part the workbook does without (its macros, its ribbon customization): missing, it is told
  // and read as none.
  if (rels.empty() || !rels[0].LeadsToPart() ||
      ReportMissingPart(sourceUri.empty() ? u"/" : sourceUri, rels[0]))
    return;
  std::unique_ptr<TPackagePartReader> part = package_->GetPart(ResolvePartUri(sourceUri, rels[0].Target));
  GetPartData(extraLength, startOffset, *part, data);
}

void TOpenXmlReader::GetPartFromWorkbook(std::u16string_view relType, std::int32_t startOffset,
                                         std::int32_t extraLength, std::vector<std::uint8_t>& data) {
  // The workbook part is the source whichever part is current, so workbook_part_ has to be set
  // before this is called.
  GetPart(workbook_part_, relType, startOffset, extraLength, data);
}

}  // namespace tabulon
