// The macro project through the workbook interface.
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/storage/ole2_file.h"
#include "platform/rtl/stream.h"

namespace tabulon {

namespace {

// The project storages of a binary file, under the root.
constexpr char16_t kProjectStorage[] = u"_VBA_PROJECT_CUR";
constexpr char16_t kOldProjectStorage[] = u"_VBA_PROJECT";

// Write leaves the position at the end of the bytes, so it goes back to 0 for the compound file
// reader that opens the stream next.
void FillFrom(rtl::TMemoryStream& in, const std::vector<std::uint8_t>& bytes) {
  in.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  in.SetPosition(0);
}

}  // namespace

bool TXlsFile::HasMacros() {
  CheckWorkbook();
  return workbook_->Globals().Get_HasMacro();
}

// Looks only at the project bytes held in memory, while HasMacros asks the flag in the globals.
bool TXlsFile::HasMacroXlsm() { return !xlsxMacroProject_.empty(); }

// Bytes held in xlsxMacroProject_ win; otherwise the project storage is extracted from the
// compound file in otherStreams_. With neither source the result is empty.
std::vector<std::uint8_t> TXlsFile::GetMacroData() {
  CheckWorkbook();
  if (!xlsxMacroProject_.empty()) return xlsxMacroProject_;
  if (otherStreams_.empty()) return {};
  rtl::TMemoryStream in;
  FillFrom(in, otherStreams_);
  TOle2File file(in);
  rtl::TMemoryStream out;
  // The explicit length of 12 is needed because the name starts with a null character: without it
  // the string would end up empty.
  file.GetStorages(std::u16string(u"\0Root Entry\0", 12) + kProjectStorage, out);
  return {out.Bytes().begin(), out.Bytes().end()};
}

void TXlsFile::SetMacrodata(const std::vector<std::uint8_t>& data) {
  CheckWorkbook();
  // Empty data changes nothing, so an existing project stays; RemoveMacros is the way to drop one.
  if (data.empty()) return;
  xlsxMacroProject_ = data;
  workbook_->Globals().Set_HasMacro(true);
}

void TXlsFile::RemoveMacros() {
  CheckWorkbook();
  workbook_->Globals().Set_HasMacro(false);
  xlsxMacroProject_.clear();
  if (otherStreams_.empty()) return;
  rtl::TMemoryStream in;
  FillFrom(in, otherStreams_);
  rtl::TMemoryStream out;
  {
    TOle2File file(in);
    file.PrepareForWrite(out, u"Workbook", {kProjectStorage, kOldProjectStorage});
    file.FinishStream();
  }
  // Replaced only once the rewritten file is finished, so an exception above leaves the old bytes
  // in place, though the flag and the project bytes are already cleared.
  otherStreams_.assign(out.Bytes().begin(), out.Bytes().end());
}

}  // namespace tabulon
