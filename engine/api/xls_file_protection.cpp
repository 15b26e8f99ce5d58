// Protection of the workbook, of shared workbooks and of the active sheet, and the file's modify
// password and write-access name.
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_range.h"
#include "engine/core/protection_options.h"
#include "engine/model/sheet.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/storage/protection.h"
#include "engine/storage/protection_records.h"

namespace tabulon {

namespace {

// WRITEACCESS always carries a body of this length, the name padded with spaces.
constexpr std::size_t kWriteAccessBodySize = 112;

// Converts between the 1-based ranges of callers and the 0-based ones of the model. The work is
// done on a clone, so the range passed in stays as it was and everything besides the cells is
// carried over. Going to 0-based, rows 1 to 3 of columns 1 to 2 become rows 0 to 2 of columns 0 to
// 1; the other direction gives them back. The order of the cell ranges is kept.
TProtectedRange WithRangesMoved(const TProtectedRange& range, bool toZeroBased) {
  TProtectedRange moved = range.Clone();
  std::vector<TXlsCellRange> cells;
  for (const TXlsCellRange& r : range.Get_Ranges()) cells.push_back(toZeroBased ? r.Dec() : r.Inc());
  moved.Set_Ranges(cells);
  return moved;
}

}  // namespace

// --- modify password and read-only recommendation ---

void TXlsFile::SetModifyPassword(const std::u16string& password, bool recommendReadOnly,
                                 const std::u16string& userName) {
  CheckActiveSheet();
  TFileEncryption& encryption = workbook_->Globals().Get_FileEncryption();
  // An empty password removes the protection, and the other two arguments are then ignored. The
  // read-only recommendation lives in the file-sharing record, so it goes as well, including one
  // made by Set_RecommendReadOnly.
  if (password.empty()) {
    encryption.SetWriteProt(nullptr);
    encryption.SetFileSharing(nullptr);
    return;
  }
  // Both records are made before either replaces the old ones, so a refused password changes nothing.
  auto sharing = std::make_unique<TFileSharingRecord>(recommendReadOnly, userName, password, false);
  auto writeProt = std::make_unique<TWriteProtRecord>();
  // The two records are installed as a pair, because Get_HasModifyPassword reports a password only
  // when it finds both.
  encryption.SetWriteProt(std::move(writeProt));
  encryption.SetFileSharing(std::move(sharing));
}

bool TXlsFile::Get_HasModifyPassword() {
  CheckActiveSheet();
  const TFileEncryption& encryption = workbook_->Globals().Get_FileEncryption();
  // The file-sharing record alone proves nothing: Set_RecommendReadOnly makes one with an empty
  // password and no write-protection record beside it.
  return encryption.WriteProt() != nullptr && encryption.FileSharing() != nullptr;
}

void TXlsFile::Set_RecommendReadOnly(bool value) {
  CheckActiveSheet();
  TFileEncryption& encryption = workbook_->Globals().Get_FileEncryption();
  // Made only when missing, since a new record would drop the user name and password of the one
  // already there.
  if (encryption.FileSharing() == nullptr)
    encryption.SetFileSharing(std::make_unique<TFileSharingRecord>(false, u"", u"", false));
  encryption.FileSharing()->Set_RecommendReadOnly(value);
}

// --- workbook and shared-workbook protection ---

void TXlsFile::SetWorkbookProtection(const std::u16string& password,
                                     const TWorkbookProtectionOptions& options) {
  CheckActiveSheet();
  TWorkbookProtection& protection = workbook_->Globals().Get_WorkbookProtection();
  // An existing record is reused and gets the new password. The empty password has no branch of
  // its own here, unlike in SetModifyPassword: it is handed to SetPassword like any other.
  if (!protection.Password) protection.Password = std::make_unique<TPasswordRecord>();
  protection.Password->SetPassword(password);
  Set_WorkbookProtectionOptions(options);
}

TWorkbookProtectionOptions TXlsFile::Get_WorkbookProtectionOptions() {
  CheckActiveSheet();
  return workbook_->Globals().Get_WorkbookProtection().GetOptions();
}

void TXlsFile::Set_WorkbookProtectionOptions(const TWorkbookProtectionOptions& value) {
  CheckActiveSheet();
  workbook_->Globals().Get_WorkbookProtection().SetOptions(value);
}

void TXlsFile::SetSharedWorkbookProtection(const std::u16string& password,
                                           const TSharedWorkbookProtectionOptions& options) {
  CheckActiveSheet();
  TWorkbookProtection& protection = workbook_->Globals().Get_WorkbookProtection();
  // The shared-workbook password has its own record, apart from protection.Password, so setting
  // one of the two passwords leaves the other as it was.
  if (!protection.Prot4RevPass) protection.Prot4RevPass = std::make_unique<TProt4RevPassRecord>();
  protection.Prot4RevPass->SetPassword(password);
  Set_SharedWorkbookProtectionOptions(options);
}

TSharedWorkbookProtectionOptions TXlsFile::Get_SharedWorkbookProtectionOptions() {
  CheckActiveSheet();
  return workbook_->Globals().Get_WorkbookProtection().GetSharedOptions();
}

void TXlsFile::Set_SharedWorkbookProtectionOptions(const TSharedWorkbookProtectionOptions& value) {
  CheckActiveSheet();
  workbook_->Globals().Get_WorkbookProtection().SetSharedOptions(value);
}

// --- sheet protection ---

void TXlsFile::SetSheetProtection(const std::u16string& password, const TSheetProtectionOptions& options) {
  TSheet& sheet = ActiveSheetModel();
  TSheetProtection& protection = *sheet.SheetProtection;
  // The password sits in the sheet's protection object, but the options are set through the sheet,
  // the same way Set_SheetProtectionOptions does it.
  if (!protection.Password) protection.Password = std::make_unique<TPasswordRecord>();
  protection.Password->SetPassword(password);
  sheet.SetSheetProtectionOptions(options);
}

bool TXlsFile::Get_HasSheetPassword() {
  const TSheetProtection& protection = *ActiveSheetModel().SheetProtection;
  // Both tests are needed: there may be no record, and SetSheetProtection makes one whatever
  // password it is given, so the record's presence does not show that it holds a value.
  return protection.Password && protection.Password->Get_HasValue();
}

TSheetProtectionOptions TXlsFile::Get_SheetProtectionOptions() {
  return ActiveSheetModel().GetSheetProtectionOptions();
}

void TXlsFile::Set_SheetProtectionOptions(const TSheetProtectionOptions& value) {
  ActiveSheetModel().SetSheetProtectionOptions(value);
}

std::int32_t TXlsFile::GetProtectedRangeCount() {
  return ActiveSheetModel().SheetProtection->ProtectedRanges->Get_Count();
}

TProtectedRange TXlsFile::GetProtectedRange(std::int32_t index) {
  const TProtectedRangeList& list = *ActiveSheetModel().SheetProtection->ProtectedRanges;
  // Checked against the 1-based bounds before the index is lowered. With an empty list the upper
  // bound is 0, so no index is in range.
  CheckRange(index, 1, list.Get_Count(), TbnParam::Index);
  // The caller gets a converted copy. Changing it does not reach the sheet; that takes
  // DeleteProtectedRange and then AddProtectedRange.
  return WithRangesMoved(list.Get_Item(index - 1), false);
}

void TXlsFile::AddProtectedRange(const TProtectedRange& range) {
  TProtectedRangeList& list = *ActiveSheetModel().SheetProtection->ProtectedRanges;
  // The list receives its own 0-based copy, so the caller's range keeps its 1-based cells and can
  // be used again.
  list.Add(WithRangesMoved(range, true));
}

void TXlsFile::DeleteProtectedRange(std::int32_t index) {
  TProtectedRangeList& list = *ActiveSheetModel().SheetProtection->ProtectedRanges;
  CheckRange(index, 1, list.Get_Count(), TbnParam::Index);
  // The index is 1-based as in GetProtectedRange: 3 removes the item at position 2.
  list.Delete(index - 1);
}

void TXlsFile::ClearProtectedRanges() { ActiveSheetModel().SheetProtection->ProtectedRanges->Clear(); }

// --- write access ---

std::u16string TXlsFile::Get_WriteAccess() {
  CheckActiveSheet();
  const TWriteAccessRecord* record = workbook_->Globals().Get_FileEncryption().WriteAccess.get();
  // A file without the record gives an empty name, and none is made by asking.
  return record ? record->Get_UserName() : std::u16string();
}

void TXlsFile::Set_WriteAccess(const std::u16string& value) {
  CheckActiveSheet();
  // A reference to the owning pointer, so that the assignment below replaces the record stored in
  // the globals and not a local one.
  std::unique_ptr<TWriteAccessRecord>& record = workbook_->Globals().Get_FileEncryption().WriteAccess;
  // A missing record or one with a short body is replaced before the name is written: a body of 40
  // bytes gives way to a new one of 112 spaces, while one of 112 or more is kept and written into.
  if (!record || record->Data.size() < kWriteAccessBodySize)
    record = std::make_unique<TWriteAccessRecord>(kWriteAccessId,
                                                  std::vector<std::uint8_t>(kWriteAccessBodySize, 0x20));
  record->Set_UserName(value);
}

}  // namespace tabulon
