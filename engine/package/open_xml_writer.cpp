/*
 * Writes an Open XML package one part at a time, or a lone XML document to a plain stream.
 * Starting a package part ends the open one, writes the parts queued meanwhile and records the new
 * name, so a name used twice is an error. Elements go through a stack of tags whose start tags may
 * be held back until an attribute or content needs them, so an element that stays empty can
 * vanish. Numbers, ranges and colours become text through the helpers at the top. Relationships
 * take the current part or a given URI as their source. Close comes last, since it writes the
 * parts still queued.
 */
#include "engine/package/open_xml_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/core/cell_address.h"
#include "engine/core/cell_range.h"
#include "engine/core/numeric_helpers.h"
#include "engine/core/rich_string.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/uri_base64_guid.h"
#include "engine/core/xls_messages.h"
#include "engine/package/kept_relationship_ids.h"
#include "engine/package/opc_package.h"
#include "engine/package/xlsx_rich_string_writer.h"
#include "engine/package/xml_writer.h"
#include "engine/records/future_storage.h"
#include "engine/shapes/drawing_values.h"
#include "platform/rtl/checked.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

// Decimal text of a whole number, ASCII only.
std::u16string_view IntText(std::int64_t value, char16_t (&buffer)[24]) {
  // A 64-bit integer takes at most 20 characters with its sign, so 24 are enough. The returned
  // view points into the caller's buffer and lasts no longer than it does.
  char narrow[24];
  const auto end = std::to_chars(narrow, narrow + sizeof narrow, value).ptr;
  const std::size_t n = static_cast<std::size_t>(end - narrow);
  for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<char16_t>(narrow[i]);
  return {buffer, n};
}

// The shortest of 15 or 17 significant digits that reads back as the value, for values general
// format writes without an exponent; empty for the others. The same text as the culture-free
// round-trip conversion, without its string building and parsing.
std::string_view RoundTripChars(double value, char (&buffer)[32]) {
  const double m = std::fabs(value);
  // NaN and the infinities fail these comparisons too and come back empty, so the caller has to
  // test for an empty view. Negative zero passes and is written as 0, because the sign below is
  // taken from value < 0.
  if (!(value == 0 || (m > 0.001 && m < 1e14))) return {};
  // Most numbers of a sheet have a few decimals: value x 10^k whole and read back for the least k
  // gives the digits without the general conversion. Under 10^15 the digits are 15 or fewer, and
  // under 2^52 no other decimal of k places reads back as value, so these are its shortest digits.
  constexpr double kScale[] = {1.0, 10.0, 100.0, 1e3, 1e4, 1e5, 1e6};
  for (int k = 0; k < 7; ++k) {
    const double scaled = m * kScale[k];
    // A larger k only makes the product larger, so the search ends here and the general conversion
    // takes over.
    if (scaled >= 1e15) break;
    auto whole = static_cast<std::uint64_t>(scaled);
    // Both tests are needed: the product must be whole, and dividing it back must give exactly m.
    // For 0.25 the products are 0.25, 2.5 and 25; the last is whole and 25 / 100 is 0.25, so 25
    // with two places is written.
    if (static_cast<double>(whole) != scaled || scaled / kScale[k] != m) continue;
    // A product rounded off at fewer places can come out whole only at more: the zeros go.
    return {buffer, TOpenXmlWriter::DecimalChars(whole, k, value < 0, buffer)};
  }
  // The shortest digits that read back are what 15 digits give (general format leaves no trailing
  // zeros and, in this range, no exponent) when they are 15 or fewer; more mean that 15 do not read
  // back, and 17 are written.
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
  // Counting starts at the first nonzero digit, so the zeros of 0.00123 do not count but those
  // inside 1.05 do. The sum 0.1 + 0.2 reads 0.30000000000000004, which has 17 significant digits
  // and is therefore written again with 17.
  int significant = 0;
  bool started = false;
  for (const char* p = buffer; p != end; ++p) {
    if (*p >= '1' && *p <= '9') started = true;
    if (started && *p >= '0' && *p <= '9') ++significant;
  }
  if (significant > 15)
    end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17).ptr;
  return {buffer, static_cast<std::size_t>(end - buffer)};
}

// Digits is a minimum width: 0xABC with 6 gives 000ABC, while a longer value keeps all its digits.
// The loop runs at least once, so zero gives 0 before padding.
std::u16string HexText(std::uint64_t value, std::int32_t digits) {
  std::u16string text;
  do {
    text.insert(text.begin(), u"0123456789ABCDEF"[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  if (static_cast<std::int32_t>(text.size()) < digits)
    text.insert(0, static_cast<std::size_t>(digits) - text.size(), u'0');
  return text;
}

// Row and column count from 1 here; RangeText shifts zero-based corners before it calls this.
std::u16string RelativeA1(std::int32_t row, std::int32_t col) {
  std::u16string text = TCellAddress::EncodeColumn(col);
  char16_t buffer[24];
  text += IntText(row, buffer);
  return text;
}

// Zero-based corners 0,0 and 2,1 (row, column) become A1:B3. A range of one cell is written as a
// single address without the colon. The additions are checked, so a corner at the integer limit
// does not wrap silently.
std::u16string RangeText(const TXlsCellRange& range, bool oneBased) {
  const std::int32_t add = oneBased ? 0 : 1;
  std::u16string first = RelativeA1(rtl::CheckedAdd(range.Top, add), rtl::CheckedAdd(range.Left, add));
  std::u16string last = RelativeA1(rtl::CheckedAdd(range.Bottom, add), rtl::CheckedAdd(range.Right, add));
  if (first == last) return first;
  first += u':';
  first += last;
  return first;
}

}  // namespace

// With a null stream there is no package: calls that need one throw, but XML can still be written
// through the CreatePart overload that takes a stream.
TOpenXmlWriter::TOpenXmlWriter(rtl::TStream* stream, bool useRIdPrefix, const TOpenXmlNamespaces& namespaces)
    : TOpenXmlManager(namespaces), rid_prefix_(useRIdPrefix ? u"rId" : u"tbId") {
  if (stream != nullptr) package_ = std::make_unique<TPackageWriter>(*stream);
}

// Destruction does not call Close, so parts still queued are not written from here.
TOpenXmlWriter::~TOpenXmlWriter() {
  // The XML writer goes before the part whose stream it writes to.
  xml_.reset();
  part_.reset();
}

void TOpenXmlWriter::Close() {
  if (closed_) return;
  // Set before the work, so a second call does nothing even when the first one threw halfway.
  closed_ = true;
  // The open part has to end before the queued ones are created, as the package takes one part at
  // a time here. A writer without a package gets through this as long as nothing is queued.
  EndCurrentPart();
  WritePendingParts();
  if (package_ != nullptr) package_->Close();
}

// ---------------------------------------------------------------------------------------------
// Parts

void TOpenXmlWriter::EndCurrentPart() {
  if (xml_ != nullptr) {
    // Flushed here so that a failure reaches the caller; the destructor would lose it.
    xml_->Flush();
    xml_.reset();
  }
  part_.reset();
  // The stack belongs to one part. Start tags still held back are dropped and elements already
  // started are not ended here, so the caller must have closed them. The entries of tags_ stay for
  // reuse.
  depth_ = 0;
  held_from_ = 0;
}

// The insertion doubles as the test: it fails when the name is already there. The name is recorded
// before the part is created, and CreateUniqueUri steers around recorded names.
void TOpenXmlWriter::CheckAndRecord(std::u16string_view uri) {
  if (!created_.emplace(uri).second) TTbnMessages::ThrowException(TbnErr{0});
}

void TOpenXmlWriter::WritePendingParts() {
  // The queue is emptied before anything is written, so a part that fails is not tried again by a
  // later call.
  std::vector<TPendingPart> queued = std::move(pending_);
  pending_.clear();
  for (const TPendingPart& p : queued) {
    // Asked for inside the loop, so an empty queue needs no package and a writer without a stream
    // can still be closed.
    TPackageWriter& package = Package();
    CheckAndRecord(p.Uri);
    std::unique_ptr<TPackagePartWriter> part = package.CreatePart(p.Uri, p.ContentType);
    // A queued part without data is still created, just with no bytes.
    if (!p.Data.empty()) part->GetStream().Write(p.Data.data(), static_cast<std::int32_t>(p.Data.size()));
  }
}

// Queued parts go out between the old part and the new one, and the name is checked after them, so
// a clash with a queued name is caught. The returned stream belongs to part_ and is valid until
// that part ends. No XML writer exists yet, so element calls throw during a binary part.
rtl::TStream& TOpenXmlWriter::CreateBinPart(std::u16string_view uri, std::u16string_view contentType) {
  EndCurrentPart();
  WritePendingParts();
  CheckAndRecord(uri);
  part_ = Package().CreatePart(uri, contentType);
  return part_->GetStream();
}

void TOpenXmlWriter::CreatePart(std::u16string_view uri, std::u16string_view contentType) {
  rtl::TStream& stream = CreateBinPart(uri, contentType);
  xml_ = std::make_unique<TXmlWriter>(stream, true);
}

// The document goes to the caller's stream and not into the package: no name is recorded, queued
// parts keep waiting, and the current URI is empty while it is written. The caller must keep the
// stream alive until this document has ended.
void TOpenXmlWriter::CreatePart(rtl::TStream& stream, bool writeBom) {
  EndCurrentPart();
  xml_ = std::make_unique<TXmlWriter>(stream, writeBom);
}

// Lets a caller hand over a finished part while another one is still open. It is written when the
// next package part starts or at Close, and a duplicate name is reported then, not here.
void TOpenXmlWriter::PushWritePart(std::u16string_view uri, std::u16string_view contentType,
                                   std::vector<std::uint8_t> data) {
  pending_.push_back({std::u16string(uri), std::u16string(contentType), std::move(data)});
}

// The result is not reserved: until a part of that name is created or queued, a second call
// returns the same name. For a taken /xl/media/image7.png the stem is /xl/media/image, the counter
// starts at 7 and image8.png is tried first; a name without digits starts at 1.
std::u16string TOpenXmlWriter::CreateUniqueUri(std::u16string_view uri) const {
  // A part still waiting to be written holds its name as much as one written.
  const auto taken = [&](const std::u16string& name) {
    if (created_.contains(name) || reserved_.contains(name)) return true;
    for (const TPendingPart& p : pending_)
      if (p.Uri == name) return true;
    return false;
  };
  if (!taken(std::u16string(uri))) return std::u16string(uri);
  // The first four characters are never taken for the extension's dot.
  std::size_t dot = uri.rfind(u'.');
  if (dot != std::u16string_view::npos && dot < 4) dot = std::u16string_view::npos;
  const std::u16string_view extension =
      dot == std::u16string_view::npos ? std::u16string_view() : uri.substr(dot);
  const std::size_t stemEnd = dot == std::u16string_view::npos ? uri.size() : dot;
  // At most five trailing digits are read as the counter, which keeps it small whatever the name.
  // Of image123456 the stem keeps image1 and the counter is 23456, so the next try is image123457.
  std::size_t digits = stemEnd;
  while (digits > 0 && stemEnd - digits < 5 && uri[digits - 1] >= u'0' && uri[digits - 1] <= u'9') --digits;
  std::u16string base(uri.substr(0, digits));
  std::int64_t counter = 0;
  for (std::size_t i = digits; i < stemEnd; ++i) counter = counter * 10 + (uri[i] - u'0');
  char16_t buffer[24];
  for (;;) {
    // At the limit the stem grows by a letter and counting starts again at 1, which opens a fresh
    // run of names and keeps the counter bounded.
    if (counter >= 1073741823) {
      base += u'a';
      counter = 0;
    }
    ++counter;
    std::u16string candidate = base;
    candidate += IntText(counter, buffer);
    candidate += extension;
    if (!taken(candidate)) return candidate;
  }
}

// Supplies the name, content type, relationship type and root element for a new sheet, and uses up
// one number with each successful call. The part itself is not created and its name is not
// recorded. International matters for kind 3 alone, and an unknown kind throws before a number is
// used.
TSheetRelationship TOpenXmlWriter::GetSheetRelationship(std::int32_t kind, bool international) {
  const std::u16string m(kHostM);
  TSheetRelationship r;
  std::u16string prefix;
  switch (kind) {
    case 0:
      prefix = u"/xl/worksheets/sheet";
      r = {{},
           u"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
           namespaces_->WorksheetRelType,
           u"worksheet"};
      break;
    case 1:
      prefix = u"/xl/chartsheets/sheet";
      r = {{},
           u"application/vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml",
           namespaces_->ChartsheetRelType,
           u"chartsheet"};
      break;
    case 2:
      prefix = u"/xl/dialogsheets/sheet";
      r = {{},
           u"application/vnd.openxmlformats-officedocument.spreadsheetml.dialogsheet+xml",
           namespaces_->DialogsheetRelType,
           u"dialogsheet"};
      break;
    case 3:
      if (international) {
        prefix = u"/xl/macrosheets/intlsheet";
        r = {{},
             u"application/vnd.ms-excel.intlmacrosheet+xml",
             m + u"/office/2006/relationships/xlIntlMacrosheet",
             u"macrosheet"};
      } else {
        prefix = u"/xl/macrosheets/sheet";
        r = {{},
             u"application/vnd.ms-excel.macrosheet+xml",
             m + u"/office/2006/relationships/xlMacrosheet",
             u"macrosheet"};
      }
      break;
    default:
      TTbnMessages::ThrowException(TbnErr{0});
  }
  // Numbers run separately for each prefix, from 1: the first chart sheet is
  // /xl/chartsheets/sheet1.xml even after several worksheets, and international macro sheets do
  // not share the count of the others.
  std::int32_t& next = sheet_counters_.try_emplace(prefix, 1).first->second;
  r.Uri = GetFileUri(prefix, next);
  ++next;
  return r;
}

std::u16string TOpenXmlWriter::GetFileUri(std::u16string_view prefix, std::int32_t number) {
  char16_t buffer[24];
  std::u16string uri(prefix);
  uri += IntText(number, buffer);
  uri += u".xml";
  return uri;
}

// Empty between parts, and also while XML goes to a plain stream, as only a package part has a
// URI.
std::u16string TOpenXmlWriter::Get_CurrentUri() const {
  return part_ == nullptr ? std::u16string() : part_->Uri();
}

const TEncoding& TOpenXmlWriter::Get_Encoding() const { return CurrentXml().Encoding(); }

void TOpenXmlWriter::Flush() {
  if (xml_ != nullptr) xml_->Flush();
}

TPackageWriter& TOpenXmlWriter::Package() const {
  // A writer made without a stream writes no package parts.
  if (package_ == nullptr) TTbnMessages::ThrowException(TbnErr{0});
  return *package_;
}

TXmlWriter& TOpenXmlWriter::CurrentXml() const {
  // Element operations between parts are a caller's fault.
  if (xml_ == nullptr) TTbnMessages::ThrowException(TbnErr{0});
  return *xml_;
}

// ---------------------------------------------------------------------------------------------
// Relationships

std::u16string TOpenXmlWriter::GetRId(std::int32_t number) const {
  char16_t buffer[24];
  // WriteRelationship and the numbered CreateRelationshipFromUri both build their ids here, so the
  // same number in the XML and in the relationship gives the same id, such as rId3 or tbId3.
  std::u16string id = rid_prefix_;
  id += IntText(number, buffer);
  return id;
}

void TOpenXmlWriter::CreateRelationshipFromUri(std::u16string_view sourceUri, std::u16string_view relType,
                                               std::int32_t number) {
  CreateRelationshipFromUri(sourceUri, relType, GetRId(number));
}

// The current part is the target here and sourceUri the part that refers to it, so this must be
// called while the target is open. The target is stored relative to its source: from
// /xl/workbook.xml, the part /xl/worksheets/sheet1.xml is worksheets/sheet1.xml.
void TOpenXmlWriter::CreateRelationshipFromUri(std::u16string_view sourceUri, std::u16string_view relType,
                                               std::u16string_view id) {
  Package().CreateRelationship(sourceUri, MakeRelativeUri(Get_CurrentUri(), sourceUri), 0, relType, id);
}

// The other direction: the current part is the source. The target is passed on as given, so a
// caller wanting a relative one must make it so first.
void TOpenXmlWriter::CreateRelationshipToUri(std::u16string_view targetUri, std::int32_t targetMode,
                                             std::u16string_view relType, std::u16string_view id) {
  Package().CreateRelationship(Get_CurrentUri(), targetUri, targetMode, relType, id);
}

void TOpenXmlWriter::CreateRelationshipToUri(std::u16string_view sourceUri, std::u16string_view targetUri,
                                             std::int32_t targetMode, std::u16string_view relType,
                                             std::u16string_view id) {
  Package().CreateRelationship(sourceUri, targetUri, targetMode, relType, id);
}

void TOpenXmlWriter::WriteRelationship(std::u16string_view attributeName, std::int32_t number) {
  WriteAttNow(u"r", attributeName, namespaces_->RelationshipsNamespace, GetRId(number));
}

// The target comes first here and the base second, the reverse of the function it calls; swapped
// arguments would compile and give the wrong path.
std::u16string TOpenXmlWriter::MakeRelativeUri(std::u16string_view target, std::u16string_view base) {
  return TUri::MakeRelativeUri(base, target);
}

// ---------------------------------------------------------------------------------------------
// Documents and elements

void TOpenXmlWriter::WriteDeclaration(bool standalone) {
  CurrentXml().WriteStartDocument(standalone, u"utf-8");
}

void TOpenXmlWriter::WriteStartDocument(std::u16string_view rootName, bool declareRelationships) {
  WriteDeclaration(true);
  // The root is written directly and is not put on the tag stack, so WriteEndDocument closes it
  // and not WriteEndElement. Using xml_ unchecked is fine because WriteDeclaration has just thrown
  // if it was null.
  xml_->WriteStartElement({}, rootName, namespaces_->MainNamespace);
  // Declared once on the root, the prefix r is in scope for relationship attributes anywhere
  // below.
  if (declareRelationships)
    xml_->WriteAttributeString(u"xmlns", u"r", {}, namespaces_->RelationshipsNamespace);
}

void TOpenXmlWriter::WriteStartDocument(std::u16string_view localName, std::u16string_view prefix,
                                        std::u16string_view ns) {
  WriteDeclaration(true);
  xml_->WriteStartElement(prefix, localName, ns);
}

// Closes one element, the root, so elements pushed under it must have been ended before.
void TOpenXmlWriter::WriteEndDocument() {
  TXmlWriter& xml = CurrentXml();
  xml.WriteEndElement();
  xml.WriteEndDocument();
}

// Entries of tags_ below held_from_ have their start tags written, and those from held_from_ up to
// depth_ are waiting. Slots past depth_ are leftovers whose strings are reused. Pushing without
// holding back also writes the waiting ancestors, which have to come first.
void TOpenXmlWriter::PushTag(std::u16string_view prefix, std::u16string_view localName,
                             std::u16string_view ns, bool holdBack) {
  if (depth_ == tags_.size()) tags_.emplace_back();
  TTagDef& tag = tags_[depth_];
  tag.Prefix.assign(prefix);
  tag.LocalName.assign(localName);
  tag.Namespace.assign(ns);
  ++depth_;
  if (!holdBack) DoWriteHeldBack();
}

// Goes from the outermost waiting tag inwards, so nesting is kept. With one tag written and two
// waiting, held_from_ is 1 and depth_ 3; tags 1 and 2 are started and held_from_ becomes 3.
void TOpenXmlWriter::DoWriteHeldBack() {
  TXmlWriter& xml = CurrentXml();
  for (std::size_t i = held_from_; i < depth_; ++i) {
    const TTagDef& tag = tags_[i];
    xml.WriteStartElement(tag.Prefix, tag.LocalName, tag.Namespace);
  }
  held_from_ = depth_;
}

void TOpenXmlWriter::WriteEndElement() {
  // An end without a matching start is caught as index -1 before the depth goes down.
  if (depth_ == 0) rtl::CheckIndex(-1, tags_.size());
  --depth_;
  // Still held back: the element leaves no trace.
  if (depth_ >= held_from_) return;
  // The ended slot no longer counts as written. Left at the old value, held_from_ would make the
  // next tag pushed into this slot look started already, and its start tag would be lost.
  held_from_ = depth_;
  CurrentXml().WriteEndElement();
}

// The element starts and ends here without touching the tag stack. Even an empty value writes it,
// and with it any ancestors that were waiting.
void TOpenXmlWriter::WriteElement(std::u16string_view localName, std::u16string_view value,
                                  bool allowPreserve, std::u16string_view prefix, std::u16string_view ns) {
  WriteHeldBack();
  TXmlWriter& xml = CurrentXml();
  xml.WriteStartElement(prefix, localName, ns);
  xml.WriteString(value, allowPreserve);
  xml.WriteEndElement();
}

void TOpenXmlWriter::WriteString(std::u16string_view text, bool allowPreserve) {
  WriteHeldBack();
  CurrentXml().WriteString(text, allowPreserve);
}

void TOpenXmlWriter::WriteRaw(std::u16string_view xml) {
  // Waiting start tags go out first, or the raw markup would land outside the elements it belongs
  // to.
  WriteHeldBack();
  CurrentXml().WriteRaw(xml);
}

void TOpenXmlWriter::WriteRawAscii(std::string_view xml) {
  WriteHeldBack();
  CurrentXml().WriteRawAscii(xml);
}

void TOpenXmlWriter::WriteRichText(const TExcelString& text, TExcelFile& workbook) {
  TXlsxRichStringWriter::WriteRichOrPlainText(*this, workbook, text);
}

void TOpenXmlWriter::WriteRichText(const TRichString& text, TExcelFile& workbook) {
  TXlsxRichStringWriter::WriteRichOrPlainText(*this, workbook, text);
}

// ---------------------------------------------------------------------------------------------
// Typed values

void TOpenXmlWriter::WriteAttNow(std::u16string_view prefix, std::u16string_view name, std::u16string_view ns,
                                 std::u16string_view value) {
  // An attribute belongs to the innermost pushed element, so that start tag must be out before it.
  // This is also what makes a held-back element appear: methods that skip an attribute leave it
  // held.
  WriteHeldBack();
  CurrentXml().WriteAttributeString(prefix, name, ns, value);
}

void TOpenXmlWriter::WriteAtt(std::u16string_view name, std::int64_t value) {
  char16_t buffer[24];
  WriteAttNow({}, name, {}, IntText(value, buffer));
}

void TOpenXmlWriter::WriteAtt(std::u16string_view name, double value) {
  // Fifteen digits unless they would read back as another number (a margin typed in centimetres).
  WriteAttNow({}, name, {}, Convert::ToStringRoundtrip(value, 0));
}

// A negative value is converted to unsigned 64 bits first, so -1 gives sixteen F digits whatever
// width was asked for.
void TOpenXmlWriter::WriteAttHex(std::u16string_view name, std::int64_t value, std::int32_t digits) {
  WriteAttNow({}, name, {}, HexText(static_cast<std::uint64_t>(value), digits));
}

void TOpenXmlWriter::WriteAttHexColor(std::u16string_view name, std::int64_t value, bool withAlpha) {
  std::u16string text = HexText(static_cast<std::uint64_t>(value), 6);
  if (withAlpha) {
    // Six digits mean that nothing is set above the colour itself, so full alpha goes in front:
    // 0x00FF00 becomes FF00FF00. Seven digits mean an alpha below 0x10 and get their missing zero:
    // 0x1234567 becomes 01234567. Eight digits stay as they are.
    if (text.size() == 6)
      text.insert(0, u"FF");
    else if (text.size() < 8)
      text.insert(0, 8 - text.size(), u'0');
  }
  WriteAttNow({}, name, {}, text);
}

// Written as a whole number of thousandths of a percent: 0.5 becomes 50000.
void TOpenXmlWriter::WriteAttPercent(std::u16string_view name, double value) {
  WriteAtt(name, static_cast<std::int64_t>(TbnMath::Round(value * 100000.0)));
}

// Written in 60000ths of a degree, so 90 becomes 5400000.
void TOpenXmlWriter::WriteAttAsAngle(std::u16string_view name, double value) {
  WriteAtt(name, static_cast<std::int64_t>(TbnMath::Round(value * 60000.0)));
}

// A null address or an empty reference writes no attribute, so a held-back element stays held.
void TOpenXmlWriter::WriteAttAsAddress(std::u16string_view name, const TCellAddress& address) {
  if (address.IsNull()) return;
  const std::u16string text = address.Get_CellRef();
  if (!text.empty()) WriteAttNow({}, name, {}, text);
}

void TOpenXmlWriter::WriteAttAsRange(std::u16string_view name, const TXlsCellRange& range, bool oneBased) {
  if (!range.IsNull()) WriteAttNow({}, name, {}, RangeText(range, oneBased));
}

// Null ranges are skipped and the others joined by single spaces, as in A1:B2 D4. When none is
// left the attribute is omitted altogether and not written empty.
void TOpenXmlWriter::WriteAttAsSeriesOfRanges(std::u16string_view name, std::span<const TXlsCellRange> ranges,
                                              bool oneBased) {
  std::u16string text;
  for (const TXlsCellRange& range : ranges) {
    if (range.IsNull()) continue;
    if (!text.empty()) text += u' ';
    text += RangeText(range, oneBased);
  }
  if (!text.empty()) WriteAttNow({}, name, {}, text);
}

void TOpenXmlWriter::WriteValueElement(std::u16string_view localName, std::u16string_view text) {
  WriteHeldBack();
  CurrentXml().WriteElementString(DefaultElementPrefix, localName, {}, text);
}

void TOpenXmlWriter::WriteElement(std::u16string_view localName, std::int32_t value) {
  char16_t buffer[24];
  WriteValueElement(localName, IntText(value, buffer));
}

void TOpenXmlWriter::WriteElement(std::u16string_view localName, std::uint32_t value) {
  char16_t buffer[24];
  // The value widens to 64 bits signed, so even 4294967295 keeps its magnitude and gets no minus
  // sign.
  WriteValueElement(localName, IntText(value, buffer));
}

// Writes whole / 10^places without rounding and returns the length; no terminating null is added.
// Whole 1500 with 3 places drops two zeros and gives 1.5, and 5 with 3 places gives 0.005. Places
// may be at most 29, or a sign, a leading 0 and the point would no longer fit in 32 characters.
std::size_t TOpenXmlWriter::DecimalChars(std::uint64_t whole, int places, bool negative, char (&buffer)[32]) {
  while (places > 0 && whole % 10 == 0) {
    whole /= 10;
    --places;
  }
  // Right to left: the decimals, the point, the whole part (a 0 at least), the sign.
  char text[32];
  char* const end = text + sizeof text;
  char* p = end;
  for (int i = 0; i < places; ++i, whole /= 10) *--p = static_cast<char>('0' + whole % 10);
  if (places > 0) *--p = '.';
  do {
    *--p = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  if (negative) *--p = '-';
  const auto count = static_cast<std::size_t>(end - p);
  std::memcpy(buffer, p, count);
  return count;
}

std::string_view TOpenXmlWriter::NumberChars(double value, char (&buffer)[32]) {
  // The range is tested before the cast because converting a double outside the range of int is
  // undefined; NaN fails the test as well. Both limits themselves are left out and go the general
  // way.
  if (value > -2147483648.0 && value < 2147483647.0 &&
      value == static_cast<double>(static_cast<std::int32_t>(value))) {
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int32_t>(value)).ptr;
    return {buffer, static_cast<std::size_t>(end - buffer)};
  }
  return RoundTripChars(value, buffer);
}

std::u16string_view TOpenXmlWriter::NumberText(double value, char16_t (&buffer)[32]) {
  char narrow[32];
  const std::string_view text = NumberChars(value, narrow);
  std::copy(text.begin(), text.end(), buffer);
  return {buffer, text.size()};
}

// NumberText gives an empty view for values outside its range, such as 1e20 or 0.0001, and for
// NaN; those take the slower conversion.
void TOpenXmlWriter::WriteElement(std::u16string_view localName, double value) {
  char16_t buffer[32];
  const std::u16string_view text = NumberText(value, buffer);
  if (!text.empty()) {
    WriteValueElement(localName, text);
  } else {
    WriteValueElement(localName, Convert::ToStringRoundtrip(value, 0));
  }
}

// True gives the bare element, for which readers assume a true val. False gives val="0" if
// writeFalse is set, and otherwise nothing at all, so held-back parents stay held.
void TOpenXmlWriter::WriteOptionalElement(std::u16string_view localName, bool writeFalse, bool value) {
  if (!writeFalse && !value) return;
  StartNow(DefaultElementPrefix, localName, {});
  if (writeFalse && !value) WriteAttNow({}, u"val", {}, u"0");
  WriteEndElement();
}

// Unlike WriteOptionalElement, this writes the element in both cases; omitDefault drops val for
// true only.
void TOpenXmlWriter::WriteVal(std::u16string_view localName, bool value, bool omitDefault) {
  StartNow(DefaultElementPrefix, localName, {});
  if (!omitDefault || !value) WriteAttNow({}, u"val", {}, value ? u"1" : u"0");
  WriteEndElement();
}

std::u16string TOpenXmlWriter::ConvertFromDrawingCoord(const TDrawingCoordinate& coordinate) {
  char16_t buffer[24];
  return std::u16string(IntText(coordinate.Emu, buffer));
}

// ---------------------------------------------------------------------------------------------
// Kept XML and kept parts

void TOpenXmlWriter::WriteFutureStorage(const TFutureStorage* storage) {
  WriteFutureStorage(storage, {}, {});
}

void TOpenXmlWriter::WriteFutureStorage(const TFutureStorage* storage, std::u16string_view extUri,
                                        std::span<const std::u16string> exclude) {
  if (storage == nullptr) return;
  // Done before any record is looked at, so waiting start tags are written even if no record
  // matches.
  WriteHeldBack();
  TXmlWriter& xml = CurrentXml();
  for (std::int32_t i = 0; i < storage->Get_Count(); ++i) {
    const TFutureStorageRecord& record = *storage->Get_Item(i);
    const std::u16string recordUri = record.ExtUri();
    // With an extUri given, the first matching record that is not excluded is written and the loop
    // stops; with an empty one all records not excluded are written.
    if (!extUri.empty() && !rtl::SameText(recordUri, extUri)) continue;
    bool excluded = false;
    for (const std::u16string& e : exclude) excluded = excluded || rtl::SameText(recordUri, e);
    if (excluded) continue;
    const TParentTag parent = record.ParentTag();
    const bool hasParent = !parent.LocalName.empty();
    // The record's XML is wrapped again in the parent element it was kept with. Start and end go
    // straight to the XML writer in a pair, so the tag stack is not involved.
    if (hasParent) {
      xml.WriteStartElement(parent.Prefix, parent.LocalName, parent.Namespace);
      for (const TXlsxAttribute& a : parent.Attributes)
        xml.WriteAttributeString(a.Prefix, a.LocalName, a.Namespace, a.Value);
    }
    xml.WriteRaw(record.Xml);
    if (hasParent) xml.WriteEndElement();
    if (!extUri.empty()) break;
  }
}

namespace {

// The part's bytes without the elements naming an id it has no written relationship for (its
// package lacked the part, or the relationship); null when nothing goes.
std::unique_ptr<std::vector<std::uint8_t>> WithoutUnwrittenIds(const TPartsAndRelationships& p) {
  if (p.Data == nullptr || !p.ContentType.ends_with(u"xml")) return nullptr;
  const std::string_view bytes(reinterpret_cast<const char*>(p.Data->data()), p.Data->size());
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  // A cheap test before the conversion to UTF-16: a part without this word declares no
  // relationships namespace and so can name no relationship id.
  if (bytes.find("relationships") == std::string_view::npos) return nullptr;
  const bool bom = bytes.starts_with(kBom);
  // An id counts as written under the same conditions WriteAllParts uses to create a relationship:
  // the child has a part or leads outside the package. The two must stay in step, or the XML would
  // name ids that do not exist.
  const auto written = [&](const std::u16string& id) {
    if (p.Children != nullptr)
      for (const auto& c : *p.Children)
        if (c->Relationship.Id == id && (!c->IsEmpty() || c->LeadsOutside())) return true;
    return false;
  };
  bool leftOut = false;
  const std::string xml = rtl::Utf16ToUtf8(
      tabulon::WithoutUnwrittenIds(rtl::Utf8ToUtf16(bytes.substr(bom ? kBom.size() : 0)), written, leftOut));
  // Null makes the caller write the original bytes, so an unaffected part is copied without a
  // round trip through UTF-16.
  if (!leftOut) return nullptr;
  auto out = std::make_unique<std::vector<std::uint8_t>>();
  if (bom) out->assign(kBom.begin(), kBom.end());
  out->insert(out->end(), xml.begin(), xml.end());
  return out;
}

}  // namespace

// Copies a kept part and what hangs below it into this package, giving new names where the old
// ones are taken. It returns true when elements were left out of at least one part. Creating the
// first part ends whatever part was open, so the caller must have finished that one.
bool TOpenXmlWriter::WriteAllParts(std::u16string_view id, std::u16string_view sourceUri,
                                   const TPartsAndRelationships& part) {
  bool leftOut = false;
  // The new name of every part written from this tree, by its name in the source package.
  std::unordered_map<std::u16string, std::u16string> written;
  struct TWork {
    const TPartsAndRelationships* Part;
    std::u16string Id;
    std::u16string SourceUri;
  };
  // An explicit stack replaces recursion, so deep nesting does not use up the call stack.
  std::vector<TWork> work{{&part, std::u16string(id), std::u16string(sourceUri)}};
  while (!work.empty()) {
    TWork w = std::move(work.back());
    work.pop_back();
    const TPartsAndRelationships& p = *w.Part;
    const TRelationship& kept = p.Relationship;
    // A relationship that leads outside the package has no part: it goes back as it came.
    if (p.LeadsOutside())
      Package().CreateRelationship(w.SourceUri, kept.Target, kept.TargetMode, kept.Type, w.Id);
    if (p.IsEmpty()) continue;
    std::u16string name;
    // A part reached through a second relationship, such as an image two drawings share, is not
    // written again; the new relationship points to the name it got the first time.
    const auto done = written.find(p.PartName);
    if (done != written.end()) {
      name = done->second;
    } else {
      // The kept target is relative, so it is resolved against the new name of its source part and
      // then moved aside if that name is taken.
      name = CreateUniqueUri(ResolvePartUri(w.SourceUri, kept.Target));
      written.emplace(p.PartName, name);
      rtl::TStream& stream = CreateBinPart(name, p.ContentType);
      const std::unique_ptr<std::vector<std::uint8_t>> changed = WithoutUnwrittenIds(p);
      leftOut = leftOut || changed != nullptr;
      const std::vector<std::uint8_t>* data = changed != nullptr ? changed.get() : p.Data.get();
      if (data != nullptr && !data->empty())
        stream.Write(data->data(), static_cast<std::int32_t>(data->size()));
    }
    // The target is worked out afresh because either end may have been renamed. The id stays as it
    // was, since the XML of the source part refers to it.
    Package().CreateRelationship(w.SourceUri, MakeRelativeUri(name, w.SourceUri), kept.TargetMode, kept.Type,
                                 w.Id);
    if (p.Children == nullptr) continue;
    // Pushed in reverse, so the children come off the stack in their original order.
    for (auto c = p.Children->rbegin(); c != p.Children->rend(); ++c)
      work.push_back({c->get(), (*c)->Relationship.Id, name});
  }
  return leftOut;
}

// ---------------------------------------------------------------------------------------------
// Markup compatibility

void TOpenXmlWriter::WriteStartAlternateContent() {
  // Stays open on the tag stack: its choices and the fallback go inside, each closed by
  // WriteEndElement before this one is.
  StartNow(u"mc", u"AlternateContent", kMarkupCompatibilityNs);
}

void TOpenXmlWriter::WriteChoice(TExcelFileFormat version, bool forDrawing) {
  switch (version) {
    case TExcelFileFormat::v2003:
    // These versions do not know the 2010 extensions, so their content goes into the fallback,
    // where forDrawing makes no difference.
    case TExcelFileFormat::v2007:
      StartNow(u"mc", u"Fallback", kMarkupCompatibilityNs);
      return;
    case TExcelFileFormat::v2010:
      if (forDrawing)
        WriteChoice(u"a14", std::u16string(kHostM) + u"/office/drawing/2010/main");
      else
        WriteChoice(u"x14", std::u16string(kHostM) + u"/office/spreadsheetml/2009/9/main");
      return;
    default:
      XlsMessages::ThrowException(XlsErr{0});
  }
}

void TOpenXmlWriter::WriteChoice(std::u16string_view prefix, std::u16string_view ns) {
  StartNow(u"mc", u"Choice", kMarkupCompatibilityNs);
  // Requires names a prefix, not a namespace, so the prefix must be bound where the element
  // stands. An empty ns means that an enclosing element has declared it already.
  if (!ns.empty()) xml_->WriteAttributeString(u"xmlns", prefix, {}, ns);
  xml_->WriteAttributeString(u"Requires", prefix);
}

}  // namespace tabulon
