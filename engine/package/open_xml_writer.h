#pragma once
// The one writer of an Open XML package: one current part at a time, binary parts put off until
// the XML part being written is finished, relationship ids, held-back start tags (an element
// reaches the output only when something is written inside it), typed attribute and element
// values, kept XML and kept parts.
#include <concepts>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/excel_file_format.h"
#include "engine/core/parts_and_relationships.h"
#include "engine/package/open_xml_namespaces.h"

namespace rtl {
class TStream;
}  // namespace rtl

namespace tabulon {

class TCellAddress;
class TXlsCellRange;
class TEncoding;
class TExcelFile;
class TFutureStorage;
class TPackagePartWriter;
class TPackageWriter;
class TRichString;
class TXmlWriter;
class TXlsxFontWriter;
struct TDrawingCoordinate;
struct TExcelString;

// Only a bool, so that a string literal never lands in a Boolean overload.
template <typename B>
concept TBoolArg = std::same_as<B, bool>;

inline constexpr char16_t kMarkupCompatibilityNs[] =
    u"http://schemas.openxmlformats.org/markup-compatibility/2006";

// One start tag still held back.
struct TTagDef {
  std::u16string Prefix;
  std::u16string LocalName;
  std::u16string Namespace;
};

struct TPendingPart {
  std::u16string Uri;
  std::u16string ContentType;
  std::vector<std::uint8_t> Data;
};

struct TSheetRelationship {
  std::u16string Uri;
  std::u16string ContentType;
  std::u16string RelationshipType;
  std::u16string ElementName;
};

class TOpenXmlWriter : public TOpenXmlManager {
 public:
  // With a stream, a package is written into it (the stream stays the caller's); without, only
  // CreatePart(stream, bom) can be used. Ids are "rId" + n with useRIdPrefix, else "tbId" + n.
  TOpenXmlWriter(rtl::TStream* stream, bool useRIdPrefix, const TOpenXmlNamespaces& namespaces);
  // Only frees: a writer that was not closed leaves an unfinished package, which its owner deletes.
  ~TOpenXmlWriter() override;
  TOpenXmlWriter(const TOpenXmlWriter&) = delete;
  TOpenXmlWriter& operator=(const TOpenXmlWriter&) = delete;

  // Finishes the current part, writes the pending binary parts and completes the package.
  void Close();

  // The prefix of the elements that the short start and element forms write ("a" inside DrawingML).
  std::u16string DefaultElementPrefix;
  // How run fonts of rich text are written; not owned. Writing rich text without one raises.
  TXlsxFontWriter* FontWriter = nullptr;

  // Parts.
  void CreatePart(std::u16string_view uri, std::u16string_view contentType);
  // XML into a stream of the caller's, outside any package.
  void CreatePart(rtl::TStream& stream, bool writeBom);
  // Ends the current part. The stream is valid until the next part is created or the writer closes.
  rtl::TStream& CreateBinPart(std::u16string_view uri, std::u16string_view contentType);
  // Written when the next part is created or the writer closes.
  void PushWritePart(std::u16string_view uri, std::u16string_view contentType,
                     std::vector<std::uint8_t> data);
  std::u16string CreateUniqueUri(std::u16string_view uri) const;
  // A name a later part takes: no unique name is made of it, though the part itself may be created.
  void ReserveUri(std::u16string_view uri) { reserved_.emplace(uri); }
  // Kind 0 worksheet, 1 chart sheet, 2 dialog sheet, 3 macro sheet; each prefix numbers from 1.
  TSheetRelationship GetSheetRelationship(std::int32_t kind, bool international);
  static std::u16string GetFileUri(std::u16string_view prefix, std::int32_t number);
  std::u16string Get_CurrentUri() const;
  const TEncoding& Get_Encoding() const;
  void Flush();

  // Relationships.
  std::u16string GetRId(std::int32_t number) const;
  // From SourceUri to the current part.
  void CreateRelationshipFromUri(std::u16string_view sourceUri, std::u16string_view relType,
                                 std::int32_t number);
  void CreateRelationshipFromUri(std::u16string_view sourceUri, std::u16string_view relType,
                                 std::u16string_view id);
  // From the current part; the target as given (targetMode 0 internal, 1 external).
  void CreateRelationshipToUri(std::u16string_view targetUri, std::int32_t targetMode,
                               std::u16string_view relType, std::u16string_view id);
  void CreateRelationshipToUri(std::u16string_view sourceUri, std::u16string_view targetUri,
                               std::int32_t targetMode, std::u16string_view relType, std::u16string_view id);
  // r:name="rId<number>" on the current element.
  void WriteRelationship(std::u16string_view attributeName, std::int32_t number);
  static std::u16string MakeRelativeUri(std::u16string_view target, std::u16string_view base);

  // Documents.
  void WriteStartDocument(std::u16string_view rootName, bool declareRelationships);
  void WriteStartDocument(std::u16string_view localName, std::u16string_view prefix, std::u16string_view ns);
  void WriteDeclaration(bool standalone);
  void WriteEndDocument();

  // Elements. Started elements are held back unless told otherwise.
  void WriteStartElement(std::u16string_view localName) {
    PushTag(DefaultElementPrefix, localName, {}, true);
  }
  template <TBoolArg B>
  void WriteStartElement(std::u16string_view localName, B holdBack) {
    PushTag(DefaultElementPrefix, localName, {}, holdBack);
  }
  template <TBoolArg B>
  void WriteStartElement(std::u16string_view localName, std::u16string_view prefix, B holdBack) {
    PushTag(prefix, localName, {}, holdBack);
  }
  void WriteStartElement(std::u16string_view localName, std::u16string_view prefix, std::u16string_view ns,
                         bool holdBack) {
    PushTag(prefix, localName, ns, holdBack);
  }
  // An element still held back disappears; more ends than starts raise the index error.
  void WriteEndElement();
  void WriteElement(std::u16string_view localName, std::u16string_view value) {
    WriteElement(localName, value, true, DefaultElementPrefix, {});
  }
  void WriteElement(std::u16string_view localName, std::u16string_view value, bool allowPreserve) {
    WriteElement(localName, value, allowPreserve, DefaultElementPrefix, {});
  }
  void WriteElement(std::u16string_view localName, std::u16string_view value, bool allowPreserve,
                    std::u16string_view prefix, std::u16string_view ns);
  void WriteString(std::u16string_view text) { WriteString(text, true); }
  void WriteString(std::u16string_view text, bool allowPreserve);
  void WriteRaw(std::u16string_view xml);
  // WriteRaw for ASCII markup, which in UTF-8 goes out as it is.
  void WriteRawAscii(std::string_view xml);
  // The text WriteElement(double) writes for a number; empty where it takes the general conversion.
  static std::u16string_view NumberText(double value, char16_t (&buffer)[32]);
  // NumberText in ASCII.
  static std::string_view NumberChars(double value, char (&buffer)[32]);
  // The decimal text of whole / 10^places (trailing zeros of the decimals left out, a 0 before the
  // point at least), with a minus sign when negative, at the start of buffer; its length.
  static std::size_t DecimalChars(std::uint64_t whole, int places, bool negative, char (&buffer)[32]);
  // Text with formatting runs: a string of the binary string table whose run fonts index the
  // workbook's fonts, or a rich string.
  void WriteRichText(const TExcelString& text, TExcelFile& workbook);
  void WriteRichText(const TRichString& text, TExcelFile& workbook);

  // Attribute values: nothing is written (and the element stays held back) for an empty string or
  // a value equal to its default.
  void WriteAtt(std::u16string_view name, std::u16string_view value) {
    if (!value.empty()) WriteAttNow({}, name, {}, value);
  }
  template <TBoolArg B>
  void WriteAtt(std::u16string_view name, std::u16string_view value, B skipEmpty) {
    if (!value.empty() || !skipEmpty) WriteAttNow({}, name, {}, value);
  }
  void WriteEmptyAtt(std::u16string_view name) { WriteAttNow({}, name, {}, {}); }
  // In a namespace already declared in scope.
  void WriteAtt(std::u16string_view name, std::u16string_view ns, std::u16string_view value) {
    if (!value.empty()) WriteAttNow({}, name, ns, value);
  }
  // With prefix "xmlns" this declares a namespace.
  void WriteAtt(std::u16string_view prefix, std::u16string_view name, std::u16string_view ns,
                std::u16string_view value) {
    if (!value.empty()) WriteAttNow(prefix, name, ns, value);
  }
  // Even an empty value (kept attributes).
  void WriteAttRaw(std::u16string_view prefix, std::u16string_view ns, std::u16string_view name,
                   std::u16string_view value) {
    WriteAttNow(prefix, name, ns, value);
  }
  template <TBoolArg B>
  void WriteAtt(std::u16string_view name, B value) {
    WriteAttNow({}, name, {}, value ? u"1" : u"0");
  }
  template <TBoolArg B>
  void WriteAtt(std::u16string_view name, B value, B defaultValue) {
    if (value != defaultValue) WriteAtt(name, value);
  }
  template <TBoolArg B>
  void WriteAtt(std::u16string_view name, B value, B defaultValue, B force) {
    if (value != defaultValue || force) WriteAtt(name, value);
  }
  void WriteAtt(std::u16string_view name, std::int32_t value) {
    WriteAtt(name, static_cast<std::int64_t>(value));
  }
  void WriteAtt(std::u16string_view name, std::int32_t value, std::int32_t defaultValue) {
    if (value != defaultValue) WriteAtt(name, static_cast<std::int64_t>(value));
  }
  void WriteAtt(std::u16string_view name, std::uint32_t value) {
    WriteAtt(name, static_cast<std::int64_t>(value));
  }
  void WriteAtt(std::u16string_view name, std::int64_t value);
  void WriteAtt(std::u16string_view name, std::int64_t value, std::int64_t defaultValue) {
    if (value != defaultValue) WriteAtt(name, value);
  }
  // Up to 15 significant digits, invariant; scientific for small and large magnitudes.
  void WriteAtt(std::u16string_view name, double value);
  void WriteAttHex(std::u16string_view name, std::int64_t value, std::int32_t digits);
  void WriteAttHexColor(std::u16string_view name, std::int64_t value, bool withAlpha);
  // value x 100,000, rounded.
  void WriteAttPercent(std::u16string_view name, double value);
  // Degrees as sixty-thousandths, rounded.
  void WriteAttAsAngle(std::u16string_view name, double value);
  void WriteAttAsAngle(std::u16string_view name, double value, double defaultValue) {
    if (value != defaultValue) WriteAttAsAngle(name, value);
  }
  void WriteAttAsAddress(std::u16string_view name, const TCellAddress& address);
  void WriteAttAsRange(std::u16string_view name, const TXlsCellRange& range, bool oneBased);
  void WriteAttAsSeriesOfRanges(std::u16string_view name, std::span<const TXlsCellRange> ranges,
                                bool oneBased);

  // Whole small elements in the default element prefix.
  void WriteElement(std::u16string_view localName, std::int32_t value);
  void WriteElement(std::u16string_view localName, std::uint32_t value);
  template <TBoolArg B>
  void WriteElement(std::u16string_view localName, B value) {
    WriteValueElement(localName, value ? u"1" : u"0");
  }
  // Whole numbers of the 32-bit range as integers, anything else in the round-trip form.
  void WriteElement(std::u16string_view localName, double value);
  void WriteOptionalElement(std::u16string_view localName, bool writeFalse, bool value);
  void WriteVal(std::u16string_view localName, bool value, bool omitDefault);

  static std::u16string ConvertFromDrawingCoord(const TDrawingCoordinate& coordinate);

  // Kept XML: every record, or with extUri the first record of that extension only; records whose
  // extension is in exclude are left out (letter case ignored in both).
  void WriteFutureStorage(const TFutureStorage* storage);
  void WriteFutureStorage(const TFutureStorage* storage, std::u16string_view extUri,
                          std::span<const std::u16string> exclude);
  // A kept part and the parts it relates to, each under a free name; empty kept parts are left out.
  // A part the tree reaches twice is written once. Ends the current part. An XML part loses each
  // element naming an id its package had no part for; true when any did.
  bool WriteAllParts(std::u16string_view id, std::u16string_view sourceUri,
                     const TPartsAndRelationships& part);

  // Markup compatibility; the caller ends each with WriteEndElement.
  void WriteStartAlternateContent();
  // v2003 and v2007 start a Fallback, v2010 a Choice of the 2010 extensions; later versions raise.
  void WriteChoice(TExcelFileFormat version, bool forDrawing);
  void WriteChoice(std::u16string_view prefix, std::u16string_view ns);

  // The current XML writer (null between parts).
  TXmlWriter* Xml() const { return xml_.get(); }

 private:
  void PushTag(std::u16string_view prefix, std::u16string_view localName, std::u16string_view ns,
               bool holdBack);
  void WriteHeldBack() {
    if (held_from_ < depth_) DoWriteHeldBack();
  }
  void DoWriteHeldBack();
  void StartNow(std::u16string_view prefix, std::u16string_view localName, std::u16string_view ns) {
    PushTag(prefix, localName, ns, false);
  }
  void WriteAttNow(std::u16string_view prefix, std::u16string_view name, std::u16string_view ns,
                   std::u16string_view value);
  void WriteValueElement(std::u16string_view localName, std::u16string_view text);
  void EndCurrentPart();
  void WritePendingParts();
  void CheckAndRecord(std::u16string_view uri);
  TXmlWriter& CurrentXml() const;
  TPackageWriter& Package() const;

  std::unique_ptr<TXmlWriter> xml_;
  std::unique_ptr<TPackageWriter> package_;
  std::unique_ptr<TPackagePartWriter> part_;
  // One slot per started element; slots from held_from_ up still hold their start tag. Slots are
  // reused, so their strings keep their room.
  std::vector<TTagDef> tags_;
  std::size_t depth_ = 0;
  std::size_t held_from_ = 0;
  std::vector<TPendingPart> pending_;
  std::unordered_set<std::u16string> created_;
  std::unordered_set<std::u16string> reserved_;
  std::unordered_map<std::u16string, std::int32_t> sheet_counters_;
  std::u16string rid_prefix_;
  bool closed_ = false;
};

}  // namespace tabulon
