// Named styles of the workbook object: the workbook's style list and the built-in catalogue.
#include "engine/api/xls_file.h"
#include "engine/core/tbn_messages.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/styles/style_records.h"
#include "engine/styles/tbn_format.h"
#include "engine/styles/xf_records.h"

namespace tabulon {

std::u16string TXlsFile::GetStyleName(std::int32_t index) {
  CheckWorkbook();
  TStyleRecordList& styles = workbook_->Globals().Get_Styles();
  // Style numbers start at 1 here and at 0 in the list, so an empty list rejects every index.
  CheckRange(index, 1, styles.Get_Count(), TbnParam::Index);
  return styles.GetStyleName(index - 1);
}

void TXlsFile::RenameStyle(const std::u16string& oldName, const std::u16string& newName) {
  CheckWorkbook();
  workbook_->Globals().Get_Styles().RenameStyle(oldName, newName);
}

void TXlsFile::DeleteStyle(const std::u16string& name) {
  CheckWorkbook();
  TWorkbookGlobals& globals = workbook_->Globals();
  // The cell formats go along because a cell format can have the deleted style as its parent.
  globals.Get_Styles().DeleteStyle(name, globals.Get_CellXFs());
}

void TXlsFile::SetStyle(const std::u16string& name, const TTbnFormat& format) {
  CheckWorkbook();
  // A bad name must fail before a style XF is added that nothing would name.
  TStyleRecord::ValidateName(name, true);
  TWorkbookGlobals& globals = workbook_->Globals();
  // The format is added first because the style list stores its index, not the format itself.
  const std::int32_t xf = globals.AddStyleFormat(format, name);
  globals.Get_Styles().SetStyle(name, xf);
}

// The workbook's own definition wins over the built-in one, so a built-in style that was changed
// in this workbook comes back as changed.
TTbnFormat TXlsFile::GetStyle(const std::u16string& name, bool asCellFormat) {
  CheckWorkbook();
  TStyleRecord::ValidateName(name, true);
  const TWorkbookGlobals& globals = workbook_->Globals();
  const std::int32_t xf = globals.Get_Styles().GetStyle(name);
  TTbnFormat result;
  if (xf >= 0) {
    result = globals.GetStyleFormat(xf);
  } else {
    // A negative index means that the workbook has no such style. Built-in names still resolve to
    // their defaults, without being added to the workbook; other names throw.
    std::int32_t level = 0;
    const std::int32_t id = TBuiltInStyles::GetIdAndLevel(name, level);
    if (id < 0) TTbnMessages::ThrowException(TbnErr{155}, {name});
    result = TBuiltInStyles::GetDefaultStyle(id, level);
  }
  if (asCellFormat) {
    // As a cell format the result must stop being a style itself and point to the named style as
    // its parent.
    result.IsStyle = false;
    result.ParentStyle = name;
  }
  return result;
}

std::u16string TXlsFile::GetBuiltInStyleName(std::int32_t builtInStyle, std::int32_t level) {
  // Must come before the cast to one byte, which would turn 256 into 0 and name the wrong style.
  CheckRange(builtInStyle, 0, TBuiltInStyles::kCount - 1, TbnParam::Index);
  return TBuiltInStyles::GetName(static_cast<std::uint8_t>(builtInStyle), level);
}

bool TXlsFile::TryGetBuiltInStyleType(const std::u16string& name, std::int32_t& builtInStyle,
                                      std::int32_t& level) {
  // Both outputs are set on every path: an empty name skips the lookup and gives level 0 and style
  // -1.
  level = 0;
  builtInStyle = name.empty() ? -1 : TBuiltInStyles::GetIdAndLevel(name, level);
  return builtInStyle >= 0;
}

}  // namespace tabulon
