// Standard and custom document properties through the workbook object: set into the Open XML-side
// model, listed from it or from the opened binary file's property sets, and removed from both.
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/tbn_messages.h"
#include "engine/storage/file_props.h"
#include "engine/storage/ole2_file.h"
#include "engine/storage/ole2_properties.h"
#include "platform/rtl/stream.h"

namespace tabulon {

namespace {

// Keeps standard properties in a core and an extended part, which are built from the binary
// property sets when first needed, and custom properties in a third part that starts empty. While
// neither the core nor the extended part exists, listing reads the binary property sets; once
// either exists, it reads only the parts. Ids from the document summary set are shifted by an
// offset so that both sets share one range of ids. Setting a standard property and removing all
// properties need bytes in otherStreams_ and throw without them.
constexpr TbnErr kNoOpenFileForProps{2};

// A value is present when the list holds more than one element or one that is not empty.
bool OleHasValue(const std::vector<TOleProperty>& values) {
  if (values.empty()) return false;
  if (values.size() > 1) return true;
  const TOleProperty& p = values.front();
  // A single element of kind Empty still counts as a value when it carries raw bytes.
  return p.Kind != TOlePropertyKind::Empty || !p.Raw.empty();
}

void AddPropertyIds(const TOle2Properties* props, std::int32_t offset, bool onlySettable,
                    std::vector<std::int32_t>& ids) {
  if (props == nullptr) return;
  const TPropertyList& list = props->Properties();
  for (std::uint32_t key : list.Keys().ToArray()) {
    // The offset is added before the settable test because IsPropSeteable works on shifted ids;
    // the value lookup below still needs the unshifted key.
    const std::int32_t id = static_cast<std::int32_t>(key) + offset;
    if (onlySettable && !TXlsFile::IsPropSeteable(id)) continue;
    if (OleHasValue(list.GetItem(key))) ids.push_back(id);
  }
}

}  // namespace

// Serves as the filter for listings limited to settable ids. SetStandardProperty also stores 9,
// 0xD and 0x12, which are not accepted here, so such a listing omits them.
bool TXlsFile::IsPropSeteable(std::int32_t propertyId) {
  switch (propertyId) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 0xC:
    case 0x10001:
    case 0x1000D:
    case 0x1000E:
    case 0x1001A:
    case 0x1001C:
      return true;
    default:
      return false;
  }
}

// Creates both parts together because listing stops reading the binary sets as soon as one part
// exists. A part already present is kept, so earlier edits are not overwritten by values from the
// file.
void TXlsFile::EnsureDocPropParts() {
  if (!fileProps_->Core) fileProps_->Core = TCoreFileProps::FromOle2(*this);
  if (!fileProps_->Extended) fileProps_->Extended = TExtendedFileProps::FromOle2(*this);
}

void TXlsFile::SetStandardProperty(std::int32_t propertyId, const std::u16string& value) {
  if (otherStreams_.empty()) TTbnMessages::ThrowException(kNoOpenFileForProps);
  EnsureDocPropParts();
  TCoreFileProps& core = *fileProps_->Core;
  TExtendedFileProps& extended = *fileProps_->Extended;
  switch (propertyId) {
    case 2:
      core.Title = value;
      break;
    case 3:
      core.Subject = value;
      break;
    case 4:
      core.Creator = value;
      break;
    case 5:
      core.Keywords = value;
      break;
    case 6:
      core.Description = value;
      break;
    case 7:
      extended.Template = value;
      break;
    case 8:
      core.LastModifiedBy = value;
      core.LastModifiedBySet = true;
      break;
    case 9:
      core.Revision = value;
      break;
    case 0xC:
      core.Created = value;
      // Raises the flag that Get_PreserveCreationDate reports, so giving a creation date also
      // makes that property read true.
      core.CreatedSet = true;
      break;
    case 0xD:
      core.Modified = value;
      core.ModifiedSet = true;
      break;
    case 0x12:
      core.AppName = value;
      core.AppNameSet = true;
      break;
    case 0x10001:
      core.Category = value;
      break;
    case 0x1000D:
      extended.Manager = value;
      break;
    case 0x1000E:
      extended.Company = value;
      break;
    case 0x1001A:
      core.ContentStatus = value;
      break;
    case 0x1001C:
      core.Version = value;
      break;
    default:
      // An id without a case is ignored without an error, although both parts exist by then.
      break;
  }
}

std::vector<std::int32_t> TXlsFile::GetUsedStandardProperties(bool onlySettable) {
  std::vector<std::int32_t> ids;
  const TCoreFileProps* core = fileProps_->Core.get();
  const TExtendedFileProps* extended = fileProps_->Extended.get();
  if (core == nullptr && extended == nullptr) {
    AddPropertyIds(LoadOleProps(false), 0, onlySettable, ids);
    AddPropertyIds(LoadOleProps(true), kDocSummaryIdOffset, onlySettable, ids);
    return ids;
  }
  const auto add = [&](std::int32_t id, const std::u16string& text) {
    // Empty text counts as unused, so a property set to an empty string drops out of the listing.
    if (!text.empty() && (!onlySettable || IsPropSeteable(id))) ids.push_back(id);
  };
  if (core != nullptr) {
    // The result follows the order of these calls, not the numeric order: with a category and a
    // title set, 0x10001 comes before 2.
    add(0x10001, core->Category);
    add(0x1001A, core->ContentStatus);
    add(4, core->Creator);
    add(8, core->LastModifiedBy);
    add(6, core->Description);
    add(5, core->Keywords);
    add(9, core->Revision);
    add(0x1001C, core->Version);
    add(3, core->Subject);
    add(2, core->Title);
    add(0xC, core->Created);
    add(0xD, core->Modified);
    add(0x12, core->AppName);
  }
  if (extended != nullptr) {
    add(0x1000D, extended->Manager);
    add(0x1000E, extended->Company);
    add(7, extended->Template);
  }
  return ids;
}

TDocumentCustomProperty TXlsFile::GetCustomProperty(const std::u16string& name) {
  if (!fileProps_->Custom) return {};
  return fileProps_->Custom->GetProperty(name);
}

void TXlsFile::SetCustomProperty(const std::u16string& name, TDocumentCustomPropertyType kind,
                                 const std::u16string& value) {
  if (!fileProps_->Custom) fileProps_->Custom = std::make_unique<TCustomFileProps>();
  TCustomFileProps& custom = *fileProps_->Custom;
  // A property keeps its id; a new one takes the next free id (ids 0 and 1 are reserved).
  std::int32_t pid = custom.GetProperty(name).PropId;
  // An id below 2 means none is assigned yet. With ids 2 and 5 in use the new property gets 6, as
  // gaps are not refilled; with no properties it gets 2.
  if (pid < 2) {
    pid = 2;
    for (const TDocumentCustomProperty& p : custom.GetSortedProperties())
      if (p.PropId >= pid) pid = p.PropId + 1;
  }
  custom.SetProperty(name, kind, value, pid);
}

std::vector<std::u16string> TXlsFile::GetAllCustomProperties() {
  if (!fileProps_->Custom) return {};
  return fileProps_->Custom->AllProperties();
}

void TXlsFile::RemoveAllProperties() {
  if (otherStreams_.empty()) TTbnMessages::ThrowException(kNoOpenFileForProps);
  // Listing can draw on the parts or on the binary sets, so both sides have to be emptied.
  fileProps_->Clear();
  summaryInfo_.reset();
  docSummaryInfo_.reset();
  rtl::TMemoryStream in;
  in.Write(otherStreams_.data(), static_cast<std::int32_t>(otherStreams_.size()));
  // Writing leaves the position at the end, so it must go back to 0 before the compound file is
  // read.
  in.SetPosition(0);
  rtl::TMemoryStream out;
  {
    TOle2File file(in);
    // Names of property set streams begin with the control character 5, so it has to be part of
    // the names passed below.
    const std::u16string mark(1, u'\x05');
    file.PrepareForWrite(out, u"Workbook",
                         {mark + u"SummaryInformation", mark + u"DocumentSummaryInformation"});
    file.FinishStream();
  }
  // The held bytes are replaced only once the rewritten file is finished, so a failure while
  // rewriting leaves them as they were.
  otherStreams_.assign(out.Bytes().begin(), out.Bytes().end());
}

bool TXlsFile::Get_PreserveCreationDate() {
  return fileProps_->Core != nullptr && fileProps_->Core->CreatedSet;
}
void TXlsFile::Set_PreserveCreationDate(bool value) {
  // The flag lives in the core part, so the part is created even when the value is false.
  if (!fileProps_->Core) fileProps_->Core = TCoreFileProps::FromOle2(*this);
  fileProps_->Core->CreatedSet = value;
}
bool TXlsFile::Get_PreserveModifiedDate() {
  return fileProps_->Core != nullptr && fileProps_->Core->ModifiedSet;
}
void TXlsFile::Set_PreserveModifiedDate(bool value) {
  if (!fileProps_->Core) fileProps_->Core = TCoreFileProps::FromOle2(*this);
  fileProps_->Core->ModifiedSet = value;
}

}  // namespace tabulon
