#pragma once
// The one reader of an Open XML package: opens it, selects parts by relationship or name, and walks
// a part tag by tag with markup-compatibility blocks resolved on the way.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/excel_file.h"
#include "engine/core/excel_file_format.h"
#include "engine/package/opc_package.h"
#include "engine/package/open_xml_namespaces.h"
#include "engine/package/xml_reader.h"

namespace tabulon {

class TCellAddress;
class TEncryptionData;
class TRichString;
class TXlsCellRange;
struct TDrawingCoordinate;
struct TXlsxAttribute;
class TOpenXmlReader;

inline constexpr char16_t kMarkupCompatibilityNamespace[] =
    u"http://schemas.openxmlformats.org/markup-compatibility/2006";

// Recognises and decrypts an encrypted package (a compound file around the real package).
class TEncryptedPackageReader {
 public:
  virtual ~TEncryptedPackageReader() = default;
  virtual bool IsValidFile(rtl::TStream& stream) = 0;
  // The decrypted package.
  virtual std::unique_ptr<rtl::TStream> Decrypt(rtl::TStream& stream, TEncryptionData& encryption) = 0;
  // What cannot be decrypted into a package is damaged or was decrypted with a wrong key: the
  // password error, with a text that says both.
  [[noreturn]] static void RaiseDamagedOrWrongPassword();
};

// Reads the r/t run sequence of a shared string at the reader's position into rich text; knows the
// fonts the run properties turn into.
class TRichStringXmlLoader {
 public:
  virtual ~TRichStringXmlLoader() = default;
  virtual void LoadRichStringFromXml(TOpenXmlReader& reader, TRichString& result) = 0;
};

struct TXlState {
  std::unique_ptr<TXmlReader> XmlReader;
  std::unique_ptr<TPackagePartReader> Part;
  std::u16string MainNamespace;
};

class TOpenXmlReader : public TOpenXmlManager {
 public:
  // Opens a package. With checkSignature a stream that does not start like a ZIP archive only sets
  // NotAPackage. The reader owns the encryption data; without an encrypted-package reader encrypted
  // packages are not recognised as such.
  TOpenXmlReader(rtl::TStream& stream, bool checkSignature, std::unique_ptr<TEncryptionData> encryption,
                 std::u16string fileName, TExcelFileErrorActions errorActions, bool suppressMissingParts,
                 bool locateWorkbook, bool& isStrict, TEncryptedPackageReader* encryptedReader = nullptr);
  // A reader over one plain XML document outside any package.
  explicit TOpenXmlReader(rtl::TStream& stream);
  static std::unique_ptr<TOpenXmlReader> CreateFromSimpleStream(rtl::TStream& stream);
  static std::unique_ptr<TXmlReader> GetReader(rtl::TStream& stream);
  ~TOpenXmlReader() override;

  bool NotAPackage = false;
  // The package came out of an encrypted file; its encryption data holds the password that opened it.
  bool Decrypted() const { return decrypted_ != nullptr; }
  TEncryptionData* Encryption() const { return encryption_.get(); }

  // Part selection.
  void SelectWorkbook(bool& isMacroEnabled, bool& isTemplate);
  void SelectSheet(const std::u16string& relId) { SelectPart(relId, namespaces_->MainNamespace); }
  void SelectPart(const std::u16string& relId, std::u16string_view ns);
  void SelectWorkbookPart(std::u16string_view relType, std::u16string_view ns);
  // Whether the workbook part relates a part of relType the package has; one it lacks is reported
  // (for the parts the workbook does without).
  bool HasWorkbookPart(std::u16string_view relType);
  void SelectSST() { SelectWorkbookPart(namespaces_->SharedStringsRelType, namespaces_->MainNamespace); }
  void SelectStyles() { SelectWorkbookPart(namespaces_->StylesRelType, namespaces_->MainNamespace); }
  void SelectConnections() {
    SelectWorkbookPart(namespaces_->ConnectionsRelType, namespaces_->MainNamespace);
  }
  void SelectTheme() { SelectWorkbookPart(namespaces_->ThemeRelType, namespaces_->DrawingMainNamespace); }
  bool HasTheme() { return HasWorkbookPart(namespaces_->ThemeRelType); }
  void SelectMasterPartFromType(std::u16string_view relType, std::u16string_view ns);
  void SelectMasterPartFromUri(std::u16string_view uri, std::u16string_view ns);
  void SelectCoreFileProps();
  void SelectExtendedFileProps();
  void SelectCustomFileProps();
  void SelectShapeXml();
  void SelectFromCurrentPartAndPush(const std::u16string& relId, std::u16string_view ns);
  void PushPart();
  void PopPart();
  void Set_CurrentPart(std::unique_ptr<TPackagePartReader> part);

  // Relationship look-ups.
  std::u16string GetUriForRelationship(std::u16string_view relType);
  // The parts of relType the current part relates that the package has; a missing one is reported.
  std::vector<std::u16string> GetUrisForCurrentPartRelationship(std::u16string_view relType) const;
  // Empty for an id the current part does not list.
  std::u16string GetExternalLink(const std::u16string& relId) const;
  std::u16string GetRelationshipType(const std::u16string& relId) const;
  // Whether the current part's relationship leads to a part this package holds; false when the
  // part lists no such relationship.
  bool HasRelatedPart(const std::u16string& relId) const;

  // The tag cursor.
  bool NextTag();
  bool NextTagOrValue(std::u16string& value);
  bool AtEndElement() const { return xml_ == nullptr || xml_->IsEndTag; }
  bool AtEndElement(std::u16string_view name);
  bool AtEndElementAndPopAlternateContent(std::u16string_view name);
  void FinishTag();
  void FinishTagAndIgnoreChildren();
  bool Get_IsSimpleTag() const { return xml_ != nullptr && xml_->IsEmptyElement; }
  bool Get_Eof() const { return xml_ == nullptr || xml_->Eof(); }
  std::u16string RecordName() const;
  char16_t RecordNameChar() const { return xml_->GetLocalNameChar(); }
  const std::u16string& RecordNameNN() const { return xml_->LocalName; }
  const std::u16string& RecordLocalName() const { return xml_->LocalName; }
  const std::u16string& RecordRawName() const { return xml_->Name; }
  std::u16string RecordNamespace() const { return xml_->GetNamespace(); }
  const std::u16string& RecordPrefix() const { return xml_->Prefix; }
  std::u16string ReadValueAsString();
  std::int32_t ReadValueAsInt();
  double ReadValueAsDouble();
  void ReadValueAsRichString(TRichStringXmlLoader& fontSource, TRichString& result) {
    fontSource.LoadRichStringFromXml(*this, result);
  }
  std::u16string GetXml();
  std::u16string GetInnerXml();
  std::u16string ReadLegacyValue() { return GetInnerXml(); }
  std::u16string Get_AlternateContentNamespace() const;
  void PushAlternateContent(TExcelFileFormat version);
  void PopAlternateContent();
  // Once a choice of a block was read, its fallback is passed over; with a reader set, each child
  // of that fallback is handed to it on its start tag instead, and must be read past its end (a
  // fallback picture the chosen content does not carry). Returns the reader set before.
  using TPassedFallbackReader = std::function<void()>;
  TPassedFallbackReader SetPassedFallbackReader(TPassedFallbackReader reader);

  // Attribute getters of the current start tag; "missing" is absent or empty. Conversion errors
  // are raised by the conversions.
  std::u16string GetAttribute(std::u16string_view name) const;
  std::u16string GetAttribute(std::u16string_view name, std::u16string_view ns) const;
  bool HasAttribute(std::u16string_view name) const { return !GetAttribute(name).empty(); }
  std::u16string GetRelationship(std::u16string_view name) const;
  bool GetAttributeAsBool(std::u16string_view name, bool defaultValue) const;
  std::int32_t GetAttributeAsInt(std::u16string_view name, std::int32_t defaultValue) const;
  std::int64_t GetAttributeAsLong(std::u16string_view name, std::int32_t defaultValue) const;
  std::int64_t GetAttributeAsHex(std::u16string_view name, std::int64_t defaultValue) const;
  double GetAttributeAsDouble(std::u16string_view name, double defaultValue) const;
  // "50%" and "50000" are both 0.5.
  double GetAttributeAsPercent(std::u16string_view name, double defaultValue) const;
  // Sixty-thousandths of a degree as degrees; the default is in sixty-thousandths.
  double GetAttributeAsAngle(std::u16string_view name, std::int32_t defaultValue) const;
  // EMU, or a number with a unit: cm, mm, in, pt, pc, pi.
  TDrawingCoordinate GetAttributeAsDrawingCoord(std::u16string_view name,
                                                const TDrawingCoordinate& defaultValue) const;
  TCellAddress GetAttributeAsAddress(std::u16string_view name) const;
  TXlsCellRange GetAttributeAsRange(std::u16string_view name, bool oneBased) const;
  std::vector<TXlsCellRange> GetAttributeAsSeriesOfRanges(std::u16string_view name, bool oneBased) const;
  // Every attribute but the namespace declarations, with its namespace.
  std::vector<TXlsxAttribute> GetAttributes() const;
  static TXlsCellRange GetOneRangeAtt(std::u16string_view text, bool oneBased);
  static std::vector<TXlsCellRange> ParseStringIntoSeriesOfRanges(bool oneBased, std::u16string_view text);

  // Whole parts as bytes: the array is extraLength bytes longer than the part, whose bytes start at
  // startOffset. A relationship id that is missing or unlisted, a target "NULL" or no current part
  // give no data.
  void GetRelationshipData(std::u16string_view attributeName, std::int32_t extraLength,
                           std::int32_t startOffset, std::u16string& contentType, std::u16string& target,
                           std::vector<std::uint8_t>& data);
  void GetRelationshipData(std::u16string_view attributeName, std::int32_t extraLength,
                           std::int32_t startOffset, std::u16string_view ns, std::u16string& contentType,
                           std::u16string& target, std::vector<std::uint8_t>& data);
  // Target resolved against sourceUri, or as it is for an empty sourceUri.
  void GetRelationshipData(std::int32_t extraLength, std::int32_t startOffset, std::u16string_view sourceUri,
                           std::u16string_view target, std::u16string& contentType,
                           std::vector<std::uint8_t>& data);
  void GetPart(std::u16string_view partName, std::u16string& contentType, std::vector<std::uint8_t>& data);
  // The target of sourceUri's first relationship of the type; the current part stays selected.
  void GetPart(std::u16string_view sourceUri, std::u16string_view relType, std::int32_t startOffset,
               std::int32_t extraLength, std::vector<std::uint8_t>& data);
  void GetPartFromWorkbook(std::u16string_view relType, std::int32_t startOffset, std::int32_t extraLength,
                           std::vector<std::uint8_t>& data);
  static void GetPartData(std::int32_t extraLength, std::int32_t startOffset, TPackagePartReader& part,
                          std::vector<std::uint8_t>& data);

  // Kept parts. A part reached again in one tree becomes an entry sharing the first one's bytes,
  // without children; a tree of more than 65,536 entries, or whose distinct parts hold more bytes
  // than the package's parts, raises adapter error 4.
  using TKeptParts = std::vector<std::unique_ptr<TPartsAndRelationships>>;
  // One tree per relationship of sourceUri whose type is not excluded; an empty entry for a
  // missing target (told by the reader of the element that names it). Missing parts further down
  // are reported and skipped.
  TKeptParts GetAllParts(std::u16string_view sourceUri, std::span<const std::u16string> excludedTypes);
  TKeptParts GetAllPartsInclusive(std::u16string_view sourceUri, std::u16string_view relType);
  // Always empty: the workbook loader gathers the parts it does not understand itself, through
  // GetAllParts and GetAllPartsInclusive, so nothing is collected twice.
  TKeptParts ReadOtherParts() const { return {}; }
  // The tree of the current part's relationship; missing parts are reported.
  std::unique_ptr<TPartsAndRelationships> ReadAllParts(const std::u16string& relId);
  // The package leads to no workbook: adapter error 86 naming its relationships part when it
  // lacks it, else the workbook part it holds without a relationship; error 4 when it holds none.
  [[noreturn]] void RaiseNoWorkbookPart() const;
  // Adapter error 86 unless suppressed; else a report to the trace listener.
  void DealWithUnexistingPart(std::u16string_view partName);
  // The same for an id sourceUri's relationships do not list; the message names both.
  void DealWithUnlistedRelationship(std::u16string_view sourceUri, std::u16string_view relId);
  // Whether the current part's relationship relId is unlisted or leads to a part the package
  // lacks; such a one is reported to the trace listener only, for an element read without it. An
  // unlisted one is told as ReportUnlistedRelationship tells it, with lost.
  bool ReportUnreachablePart(const std::u16string& relId, std::u16string_view lost = {});
  // The part partName, which sourceUri names as relId, is missing: a report to the trace listener
  // only, for content the workbook does without.
  void ReportMissingPart(std::u16string_view partName, std::u16string_view sourceUri,
                         std::u16string_view relId) const;
  // Whether the part sourceUri names by the relationship is missing (reported as above); an outside
  // target or none on purpose is no part to miss.
  bool ReportMissingPart(std::u16string_view sourceUri, const TRelationship& relationship) const;
  // The current part names relId, which it does not list: what the element leads to is lost, as
  // lost says ("the link's workbook reads as ..."). Told once per part and id.
  void ReportUnlistedRelationship(const std::u16string& relId, std::u16string_view lost) const;
  // Once the workbook is read: each part a relationship leads to that the package lacks, and each
  // part of the package no relationship leads to (the first of a chain), is told once. The
  // calculation chain, which a load rebuilds, is none of them; nor are parts that hold nothing and
  // those of the folder of deleted content ("[trash]").
  void ReportLostParts() const;

  // What the attribute getters and the kept-part readers need.
  TXmlReader* XmlReader() const { return xml_.get(); }
  TPackagePartReader* CurrentPart() const { return part_.get(); }
  TPackageReader* Package() const { return package_.get(); }
  const std::u16string& FileName() const { return file_name_; }
  TExcelFileErrorActions ErrorActions() const { return error_actions_; }
  bool SuppressMissingParts() const { return suppress_missing_parts_; }
  const std::u16string& WorkbookPartName() const { return workbook_part_; }
  TExcelFileFormat CurrentVersion() const { return version_; }
  const std::u16string& CurrentMainNamespace() const { return main_namespace_; }

 private:
  void SelectByUri(const std::u16string& uri, std::u16string_view ns);
  void ClearCurrent();
  bool ReadAlternateContent();
  bool EndOfBlockCheck(bool result);
  void ReadPassedFallback();
  bool ChoiceSupported(std::u16string_view requiredPrefixes);
  bool IsMc(std::u16string_view localName) const;
  struct TGather;
  std::unique_ptr<TPartsAndRelationships> GatherTree(TGather& gather, const TRelationship& relationship,
                                                     const std::u16string& partName);

  std::unique_ptr<TPackagePartReader> part_;
  std::unique_ptr<TPackageReader> package_;
  std::u16string file_name_;
  TExcelFileErrorActions error_actions_ = 0;
  bool suppress_missing_parts_ = false;
  // The missing parts reported: a part the readers of several elements reach is told once.
  mutable std::set<std::u16string> reported_missing_;
  mutable std::set<std::u16string> reported_unlisted_;
  std::u16string workbook_part_;
  std::unique_ptr<TXmlReader> xml_;
  // Element text is gathered here, keeping its room from one value to the next.
  std::u16string value_;
  std::vector<TXlState> part_stack_;
  std::unique_ptr<rtl::TStream> decrypted_;
  std::vector<TExcelFileFormat> version_stack_;
  TExcelFileFormat version_ = TExcelFileFormat::v2007;
  std::int32_t ac_depth_ = 0;
  std::vector<std::u16string> ac_namespaces_;
  TPassedFallbackReader passed_fallback_;
  std::u16string main_namespace_;
  std::unique_ptr<TEncryptionData> encryption_;
};

// Children of the element the reader stands on, each handed to read (with its local name) with the
// reader on its start; read leaves the reader past the child's end.
template <typename F>
void ForEachChildElement(TOpenXmlReader& r, F&& read) {
  const std::u16string end = r.RecordRawName();
  const bool simple = r.Get_IsSimpleTag();
  r.NextTag();
  if (simple) return;
  while (!r.AtEndElement(end)) {
    if (r.Get_Eof()) return;
    read(r.RecordLocalName());
  }
}

}  // namespace tabulon
