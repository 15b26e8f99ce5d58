#pragma once
// The one reader of an Open XML package: opens it, selects parts by relationship or name, and walks
// a part tag by tag with markup-compatibility blocks resolved on the way.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/excel_file.h"
#include "engine/core/excel_file_format.h"
#include "engine/package/opc_package.h"
#include "engine/package/open_xml_namespaces.h"
#include "engine/package/xml_reader.h"

namespace tabulon {

class TEncryptionData;
class TRichString;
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

  // Part selection.
  void SelectWorkbook(bool& isMacroEnabled, bool& isTemplate);
  void SelectSheet(const std::u16string& relId) { SelectPart(relId, namespaces_->MainNamespace); }
  void SelectPart(const std::u16string& relId, std::u16string_view ns);
  void SelectWorkbookPart(std::u16string_view relType, std::u16string_view ns);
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
  std::vector<std::u16string> GetUrisForCurrentPartRelationship(std::u16string_view relType) const;
  std::u16string GetExternalLink(const std::u16string& relId) const;
  std::u16string GetRelationshipType(const std::u16string& relId) const;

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
  bool ChoiceSupported(std::u16string_view requiredPrefixes);
  bool IsMc(std::u16string_view localName) const;

  std::unique_ptr<TPackagePartReader> part_;
  std::unique_ptr<TPackageReader> package_;
  std::u16string file_name_;
  TExcelFileErrorActions error_actions_ = 0;
  bool suppress_missing_parts_ = false;
  std::u16string workbook_part_;
  std::unique_ptr<TXmlReader> xml_;
  std::vector<TXlState> part_stack_;
  std::unique_ptr<rtl::TStream> decrypted_;
  std::vector<TExcelFileFormat> version_stack_;
  TExcelFileFormat version_ = TExcelFileFormat::v2007;
  std::int32_t ac_depth_ = 0;
  std::vector<std::u16string> ac_namespaces_;
  std::u16string main_namespace_;
  std::unique_ptr<TEncryptionData> encryption_;
};

}  // namespace tabulon
