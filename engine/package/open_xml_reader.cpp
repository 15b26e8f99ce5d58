#include "engine/package/open_xml_reader.h"

#include <utility>

#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/xls_messages.h"
#include "engine/records/encryption_data.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

[[noreturn]] void RaiseFileInvalid() { XlsMessages::ThrowException(XlsErr{4}); }

bool KnownAt(TExcelFileFormat version, std::u16string_view ns) {
  const std::u16string m(kHostM);
  if (version == TExcelFileFormat::v2003 || version == TExcelFileFormat::v2007) return false;
  if (ns == m + u"/office/drawing/2010/main" || ns == m + u"/office/spreadsheetml/2009/9/main") return true;
  if (version == TExcelFileFormat::v2010) return false;
  return ns == m + u"/office/spreadsheetml/2010/11/main" || ns == m + u"/office/drawing/2012/timeslicer" ||
         ns == m + u"/office/webextensions/webextension/2010/11" || ns == m + u"/office/drawing/2012/slicer";
}

}  // namespace

void TEncryptedPackageReader::RaiseDamagedOrWrongPassword() {
  throw ETabulonXlsAdapterException(u"The encrypted file is damaged, or the password to open it is wrong.",
                                    52);
}

TOpenXmlReader::TOpenXmlReader(rtl::TStream& stream, bool checkSignature,
                               std::unique_ptr<TEncryptionData> encryption, std::u16string fileName,
                               TExcelFileErrorActions errorActions, bool suppressMissingParts,
                               bool locateWorkbook, bool& isStrict, TEncryptedPackageReader* encryptedReader)
    : TOpenXmlManager(TOpenXmlNamespaces::GetNamespaces(false)),
      file_name_(std::move(fileName)),
      error_actions_(errorActions),
      suppress_missing_parts_(suppressMissingParts),
      encryption_(std::move(encryption)) {
  isStrict = false;
  rtl::TStream* source = &stream;
  const std::int64_t start = stream.Position();
  const bool encrypted = encryptedReader != nullptr && encryptedReader->IsValidFile(stream);
  stream.SetPosition(start);
  if (encrypted) {
    if (encryption_ == nullptr) XlsMessages::ThrowException(XlsErr{52});
    try {
      decrypted_ = encryptedReader->Decrypt(stream, *encryption_);
    } catch (const ETabulonXlsAdapterException& e) {
      // A wrong password and a method this engine does not read say so themselves.
      if (e.ErrorCode() == 52 || e.ErrorCode() == 53 || e.ErrorCode() == 54) throw;
      TEncryptedPackageReader::RaiseDamagedOrWrongPassword();
    } catch (const rtl::Exception&) {
      TEncryptedPackageReader::RaiseDamagedOrWrongPassword();
    }
    stream.SetPosition(start);
    source = decrypted_.get();
  }
  if (checkSignature) {
    const std::int64_t at = source->Position();
    std::uint8_t sig[4] = {};
    std::int32_t got = 0;
    try {
      got = source->Read(sig, 4);
    } catch (const rtl::Exception&) {
      if (!encrypted) throw;
    }
    source->SetPosition(at);
    if (got < 4 || sig[0] != 'P' || sig[1] != 'K' || sig[2] != 3 || sig[3] != 4) {
      // What decrypts to no package was damaged, or decrypted with the wrong key.
      if (encrypted) TEncryptedPackageReader::RaiseDamagedOrWrongPassword();
      NotAPackage = true;
      return;
    }
  }
  if (encrypted) {
    try {
      package_ = std::make_unique<TPackageReader>(*source);
    } catch (const rtl::Exception&) {
      TEncryptedPackageReader::RaiseDamagedOrWrongPassword();
    }
  } else {
    package_ = std::make_unique<TPackageReader>(*source);
  }
  if (locateWorkbook) {
    workbook_part_ =
        package_->GetRelationshipByType(TOpenXmlNamespaces::GetNamespaces(false).OfficeDocumentRelType);
    if (workbook_part_.empty()) {
      workbook_part_ =
          package_->GetRelationshipByType(TOpenXmlNamespaces::GetNamespaces(true).OfficeDocumentRelType);
      if (workbook_part_.empty()) RaiseNoWorkbookPart();
      isStrict = true;
      namespaces_ = &TOpenXmlNamespaces::GetNamespaces(true);
    }
  }
}

void TOpenXmlReader::RaiseNoWorkbookPart() const {
  const std::u16string packageRelationships = u"/" + RelationshipPartName(u"");
  if (!package_->PartExists(packageRelationships))
    XlsMessages::ThrowException(XlsErr{86}, {file_name_, packageRelationships});
  // The workbook part a lost relationship led to, by its type; a package of something else has none.
  std::u16string workbook;
  const TZipFileList& files = package_->Zip().Files();
  for (std::int32_t i = 0; i < files.Count() && workbook.empty(); ++i) {
    const std::u16string name = u"/" + files.Item(i).Name;
    std::u16string type;
    try {
      type = package_->GetContentType(name);
    } catch (const rtl::Exception&) {
      continue;
    }
    if (type.ends_with(u".main+xml") && (type.find(u".spreadsheetml.") != std::u16string::npos ||
                                         type.find(u"ms-excel.") != std::u16string::npos))
      workbook = name;
  }
  if (workbook.empty()) RaiseFileInvalid();
  throw ETabulonXlsAdapterException(
      u"The package has no relationship to the workbook part \"" + workbook + u"\".", 86);
}

TOpenXmlReader::TOpenXmlReader(rtl::TStream& stream)
    : TOpenXmlManager(TOpenXmlNamespaces::GetNamespaces(false)), xml_(GetReader(stream)) {}

std::unique_ptr<TOpenXmlReader> TOpenXmlReader::CreateFromSimpleStream(rtl::TStream& stream) {
  return std::make_unique<TOpenXmlReader>(stream);
}

std::unique_ptr<TXmlReader> TOpenXmlReader::GetReader(rtl::TStream& stream) {
  return std::make_unique<TXmlReader>(stream);
}

TOpenXmlReader::~TOpenXmlReader() {
  // Each XML reader goes before the part whose stream it reads.
  xml_.reset();
  while (!part_stack_.empty()) {
    part_stack_.back().XmlReader.reset();
    part_stack_.pop_back();
  }
  part_.reset();
  package_.reset();
}

void TOpenXmlReader::ClearCurrent() {
  xml_.reset();
  part_.reset();
}

void TOpenXmlReader::Set_CurrentPart(std::unique_ptr<TPackagePartReader> part) {
  xml_.reset();
  part_ = std::move(part);
}

void TOpenXmlReader::SelectByUri(const std::u16string& uri, std::u16string_view ns) {
  ClearCurrent();
  main_namespace_ = ns;
  if (uri.empty()) return;
  // A relationship to a part the package lacks is the missing-part error, not the archive's lookup
  // failure; where the error actions let it pass, the part reads as empty.
  if (!package_->PartExists(uri)) {
    DealWithUnexistingPart(uri);
    return;
  }
  Set_CurrentPart(package_->GetPart(uri));
  xml_ = GetReader(part_->GetStream());
}

void TOpenXmlReader::SelectWorkbook(bool& isMacroEnabled, bool& isTemplate) {
  SelectByUri(workbook_part_, namespaces_->MainNamespace);
  if (part_ == nullptr) RaiseFileInvalid();
  const std::u16string& type = part_->ContentType();
  constexpr std::u16string_view kMacroSheet = u"application/vnd.ms-excel.sheet.macroEnabled.main+xml";
  constexpr std::u16string_view kMacroTemplate = u"application/vnd.ms-excel.template.macroEnabled.main+xml";
  constexpr std::u16string_view kTemplate =
      u"application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml";
  isMacroEnabled = type == kMacroSheet || type == kMacroTemplate;
  isTemplate = type == kTemplate || type == kMacroTemplate;
}

void TOpenXmlReader::SelectPart(const std::u16string& relId, std::u16string_view ns) {
  const TRelationshipDictionary& listed = package_->GetRelations(workbook_part_);
  if (!listed.ContainsKey(relId)) {
    // As a missing part: with the error action cleared, the part reads as empty.
    SelectByUri({}, ns);
    DealWithUnlistedRelationship(workbook_part_, relId);
    return;
  }
  SelectByUri(ResolvePartUri(workbook_part_, listed.GetItem(relId).Target), ns);
}

void TOpenXmlReader::SelectWorkbookPart(std::u16string_view relType, std::u16string_view ns) {
  const std::vector<TRelationship> rels = package_->GetRelationshipsByType(workbook_part_, relType);
  SelectByUri(rels.empty() ? std::u16string() : ResolvePartUri(workbook_part_, rels[0].Target), ns);
}

bool TOpenXmlReader::HasWorkbookPart(std::u16string_view relType) {
  const std::vector<TRelationship> rels = package_->GetRelationshipsByType(workbook_part_, relType);
  // The workbook does without these parts (its styles, theme, connections); a missing one is said.
  return !rels.empty() && !ReportMissingPart(workbook_part_, rels[0]) &&
         package_->PartExists(ResolvePartUri(workbook_part_, rels[0].Target));
}

void TOpenXmlReader::SelectMasterPartFromType(std::u16string_view relType, std::u16string_view ns) {
  // The package's own parts (the document properties) are ones the workbook does without: missing,
  // one is reported and reads as none.
  for (const auto& e : package_->GetRelations(u""))
    if (e.Value.Type == relType && ReportMissingPart(u"/", e.Value)) {
      SelectByUri({}, ns);
      return;
    }
  SelectByUri(package_->GetRelationshipByType(relType), ns);
}

void TOpenXmlReader::SelectMasterPartFromUri(std::u16string_view uri, std::u16string_view ns) {
  SelectByUri(std::u16string(uri), ns);
}

void TOpenXmlReader::SelectCoreFileProps() {
  SelectMasterPartFromType(std::u16string(kHostT) + u"/package/2006/relationships/metadata/core-properties",
                           std::u16string(kHostT) + u"/package/2006/metadata/core-properties");
}

void TOpenXmlReader::SelectExtendedFileProps() {
  SelectMasterPartFromType(namespaces_->ExtendedPropertiesRelType, namespaces_->ExtendedPropertiesNamespace);
}

void TOpenXmlReader::SelectCustomFileProps() {
  SelectMasterPartFromType(namespaces_->CustomPropertiesRelType, namespaces_->CustomPropertiesNamespace);
}

void TOpenXmlReader::SelectShapeXml() {
  std::u16string uri =
      package_->GetRelationshipByType(std::u16string(kHostM) + u"/office/2006/relationships/shapeXml");
  if (uri.empty())
    uri = package_->GetRelationshipByType(std::u16string(kHostM) + u"/office/2006/relationships/pictureXml");
  SelectByUri(uri, namespaces_->SpreadsheetDrawingNamespace);
}

void TOpenXmlReader::SelectFromCurrentPartAndPush(const std::u16string& relId, std::u16string_view ns) {
  const std::u16string source = part_->Uri();
  const bool listed = part_->HasRelationship(relId);
  const std::u16string target = listed ? ResolvePartUri(source, part_->GetRelationship(relId).Target) : u"";
  PushPart();
  // Refused, the part the caller was reading stays current: its caller may go on without this one.
  try {
    SelectByUri(target, ns);
    if (!listed) DealWithUnlistedRelationship(source, relId);
  } catch (...) {
    PopPart();
    throw;
  }
}

void TOpenXmlReader::PushPart() {
  part_stack_.push_back({std::move(xml_), std::move(part_), main_namespace_});
}

void TOpenXmlReader::PopPart() {
  if (part_stack_.empty()) RaiseFileInvalid();
  ClearCurrent();
  TXlState& top = part_stack_.back();
  xml_ = std::move(top.XmlReader);
  part_ = std::move(top.Part);
  main_namespace_ = std::move(top.MainNamespace);
  part_stack_.pop_back();
}

std::u16string TOpenXmlReader::GetUriForRelationship(std::u16string_view relType) {
  return package_->GetRelationshipByType(relType);
}

std::vector<std::u16string> TOpenXmlReader::GetUrisForCurrentPartRelationship(
    std::u16string_view relType) const {
  std::vector<std::u16string> out;
  if (part_ == nullptr) return out;
  // Each caller reads the parts, and goes without one the package lacks.
  for (const TRelationship& r : part_->GetRelationshipsByType(relType))
    if (r.LeadsToPart() && !ReportMissingPart(part_->Uri(), r))
      out.push_back(ResolvePartUri(part_->Uri(), r.Target));
  return out;
}

// Plain XML read outside a package has no relationships: every id answers none.
std::u16string TOpenXmlReader::GetExternalLink(const std::u16string& relId) const {
  if (part_ == nullptr || !part_->HasRelationship(relId)) return std::u16string();
  return part_->GetRelationship(relId).Target;
}

std::u16string TOpenXmlReader::GetRelationshipType(const std::u16string& relId) const {
  if (part_ == nullptr || !part_->HasRelationship(relId)) return std::u16string();
  return part_->GetRelationship(relId).Type;
}

// ---------------------------------------------------------------------------------------------
// The tag cursor

std::u16string TOpenXmlReader::RecordName() const {
  std::u16string ns = xml_->GetNamespace();
  if (ns == main_namespace_) return xml_->LocalName;
  ns += u':';
  ns += xml_->LocalName;
  return ns;
}

bool TOpenXmlReader::IsMc(std::u16string_view localName) const {
  return xml_->LocalName == localName && xml_->GetNamespace() == kMarkupCompatibilityNamespace;
}

bool TOpenXmlReader::NextTag() {
  if (xml_ == nullptr) return false;
  if (!xml_->Read()) return false;
  if (!xml_->IsEndTag && xml_->LocalName == u"AlternateContent") {
    if (ac_depth_ > 100) RaiseFileInvalid();
    return ReadAlternateContent();
  }
  return EndOfBlockCheck(true);
}

bool TOpenXmlReader::ChoiceSupported(std::u16string_view requiredPrefixes) {
  for (const std::u16string& prefix : StrSplit(requiredPrefixes, u" ", true))
    if (!KnownAt(version_, xml_->LookupNamespace(prefix))) return false;
  return true;
}

bool TOpenXmlReader::ReadAlternateContent() {
  if (xml_->IsEmptyElement) return NextTag();
  const std::u16string name = xml_->Name;
  if (!NextTag()) return false;
  // The block's own end is looked for directly: read as the end of a block, the end of one that
  // chose nothing would close the block around it.
  while (!(xml_->IsEndTag && xml_->Name == name)) {
    if (IsMc(u"Choice")) {
      const std::u16string requiredPrefixes = xml_->GetAttribute(u"Requires");
      if (ChoiceSupported(requiredPrefixes)) {
        ++ac_depth_;
        ac_namespaces_.push_back(xml_->LookupNamespace(requiredPrefixes));
        return NextTag();
      }
      xml_->Skip();
    } else if (IsMc(u"Fallback")) {
      ++ac_depth_;
      ac_namespaces_.emplace_back();
      return NextTag();
    } else {
      xml_->Skip();
    }
  }
  return NextTag();
}

bool TOpenXmlReader::EndOfBlockCheck(bool result) {
  if (ac_depth_ <= 0 || !xml_->IsEndTag) return result;
  if (!IsMc(u"Fallback") && !IsMc(u"Choice") && !IsMc(u"AlternateContent")) return result;
  --ac_depth_;
  if (!ac_namespaces_.empty()) ac_namespaces_.pop_back();
  // The other alternatives are passed over unread, but for a fallback a reader was set for. Depth
  // is counted, so that a block nested in an alternative does not end this one.
  std::int32_t depth = 0;
  for (;;) {
    if (!xml_->Read()) RaiseFileInvalid();
    if (xml_->IsEndTag) {
      if (depth == 0) break;
      --depth;
    } else if (depth == 0 && passed_fallback_ && !xml_->IsEmptyElement && IsMc(u"Fallback")) {
      ReadPassedFallback();
    } else if (!xml_->IsEmptyElement) {
      ++depth;
    }
  }
  return NextTag();
}

void TOpenXmlReader::ReadPassedFallback() {
  // Its block was closed when the choice ended: inside, the fallback's own end is a plain end.
  const std::int32_t depth = ac_depth_;
  std::vector<std::u16string> namespaces = std::move(ac_namespaces_);
  ac_depth_ = 0;
  ac_namespaces_.clear();
  const TPassedFallbackReader read = passed_fallback_;
  try {
    if (!NextTag()) RaiseFileInvalid();
    while (!(xml_->IsEndTag && IsMc(u"Fallback"))) {
      if (xml_->IsEndTag) RaiseFileInvalid();
      read();
      if (Get_Eof()) RaiseFileInvalid();
    }
  } catch (...) {
    ac_depth_ = depth;
    ac_namespaces_ = std::move(namespaces);
    throw;
  }
  ac_depth_ = depth;
  ac_namespaces_ = std::move(namespaces);
}

TOpenXmlReader::TPassedFallbackReader TOpenXmlReader::SetPassedFallbackReader(TPassedFallbackReader reader) {
  return std::exchange(passed_fallback_, std::move(reader));
}

bool TOpenXmlReader::NextTagOrValue(std::u16string& value) {
  value.clear();
  if (xml_ != nullptr && !xml_->IsEndTag && xml_->TryReadElementContentAsString(value)) return true;
  return NextTag();
}

bool TOpenXmlReader::AtEndElement(std::u16string_view name) {
  if (xml_ == nullptr) return true;
  if (!EndOfBlockCheck(true)) RaiseFileInvalid();
  if (!xml_->IsEndTag) return false;
  if (xml_->Name != name) RaiseFileInvalid();
  NextTag();
  return true;
}

bool TOpenXmlReader::AtEndElementAndPopAlternateContent(std::u16string_view name) {
  const bool atEnd = AtEndElement(name);
  if (atEnd) PopAlternateContent();
  return atEnd;
}

void TOpenXmlReader::FinishTag() {
  const std::u16string name = xml_->Name;
  if (!NextTag()) RaiseFileInvalid();
  if (xml_->IsEndTag && xml_->Name == name && !NextTag()) RaiseFileInvalid();
}

void TOpenXmlReader::FinishTagAndIgnoreChildren() {
  const std::u16string name = xml_->Name;
  if (!xml_->IsEmptyElement) {
    // Counted by depth: a descendant of the same name does not end the element.
    std::int32_t depth = 0;
    for (;;) {
      if (!NextTag()) RaiseFileInvalid();
      if (xml_->IsEndTag) {
        if (depth == 0) break;
        --depth;
      } else if (!xml_->IsEmptyElement) {
        ++depth;
      }
    }
    if (xml_->Name != name) RaiseFileInvalid();
  }
  if (!NextTag()) RaiseFileInvalid();
}

std::u16string TOpenXmlReader::ReadValueAsString() {
  // A long text gathered in pieces grows once here, not in every string it is read into.
  if (!xml_->TryReadElementContentAsString(value_)) RaiseBaseException(kInvalidXmlFile);
  std::u16string text(value_);
  constexpr std::size_t kKeptRoom = std::size_t{1} << 20;
  if (value_.capacity() > kKeptRoom) std::u16string().swap(value_);
  NextTag();
  return text;
}

std::int32_t TOpenXmlReader::ReadValueAsInt() { return rtl::StrToInt(rtl::Trim(ReadValueAsString())); }

double TOpenXmlReader::ReadValueAsDouble() { return Convert::ToDouble(ReadValueAsString(), 0); }

std::u16string TOpenXmlReader::GetXml() {
  std::u16string xml = xml_ == nullptr ? std::u16string() : xml_->ReadOuterXml(false);
  if (xml.empty()) RaiseFileInvalid();
  NextTag();
  return xml;
}

std::u16string TOpenXmlReader::GetInnerXml() {
  std::u16string inner = xml_->ReadUntilCloseTag();
  NextTag();
  return inner;
}

std::u16string TOpenXmlReader::Get_AlternateContentNamespace() const {
  return ac_namespaces_.empty() ? std::u16string() : ac_namespaces_.back();
}

void TOpenXmlReader::PushAlternateContent(TExcelFileFormat version) {
  version_stack_.push_back(version_);
  version_ = version;
}

void TOpenXmlReader::PopAlternateContent() {
  if (version_stack_.empty()) RaiseFileInvalid();
  version_ = version_stack_.back();
  version_stack_.pop_back();
}

}  // namespace tabulon
