/*
 * Drives the reading of a workbook package: it reads the workbook part first and then hands the
 * part readers and the model their turns in a fixed order. The sheet list and the names found in
 * that first step steer the later ones, so the order of the calls matters. In virtual mode the
 * model decides which sheet comes next and the virtual reader can end the loop early. Names whose
 * formulas do not parse are replaced by an error value, or stop the load if the model asks for
 * that.
 */
#include "engine/xlsx/xlsx_record_loader.h"

#include <memory>
#include <utility>

#include "engine/core/tabulon_exception.h"
#include "engine/core/warning_listener.h"
#include "engine/core/xls_messages.h"
#include "engine/model/workbook_record_loader.h"
#include "engine/package/open_xml_reader.h"
#include "engine/xlsx/xlsx_doc_props.h"
#include "engine/xlsx/xlsx_kept_parts.h"
#include "engine/xlsx/xlsx_workbook_part.h"

namespace tabulon {

TXlsxRecordLoader::TXlsxRecordLoader(TOpenXmlReader& reader, IXlsxLoadModel& model, IXlsxPartReaders& parts,
                                     std::u16string fileName)
    : r_(reader), model_(model), parts_(parts), file_name_(std::move(fileName)) {}

bool TXlsxRecordLoader::Load() {
  TXlsxWorkbookPart part;
  bool macroEnabled = false, isTemplate = false;
  ReadWorkbookPart(r_, part, macroEnabled, isTemplate);
  model_.SetWorkbookPart(part, isTemplate);

  TFileProps& props = model_.FileProps();
  ReadCoreFileProperties(r_, props);
  ReadExtendedFileProperties(r_, props);
  ReadCustomFileProperties(r_, props);
  parts_.ReadCustomParts(r_);

  TKeptPackageParts& kept = model_.KeptPackageParts();
  ReadUserCustomization(r_, kept);
  ReadWebAddinTaskPanes(r_, kept);
  ReadUnknownParts(r_, kept);

  parts_.ReadExternalLinks(r_, part);
  parts_.ReadTableNames(r_, part);
  LoadNameDefinitions(part);
  parts_.ReadStyles(r_);
  parts_.ReadPivotCachesAndConnections(r_, part);

  model_.CompleteGlobals();
  const auto sheets = static_cast<std::int32_t>(part.Sheets.size());
  if (sheets == 0) XlsMessages::ThrowException(XlsErr{4});
  model_.CreateSheets(sheets);
  // Cells refer to shared strings by position, so the table is filled before the first sheet is
  // read.
  parts_.ReadSharedStrings(r_, model_.SST());
  IWorkbookVirtualReader* reader = model_.VirtualReader();
  if (reader != nullptr) reader->StartReading();
  // A reading stopped short has not reached every part: it tells none lost.
  bool whole = true;
  for (std::int32_t i = 0; i < sheets; ++i) {
    // MoveToNextSheet takes i by reference and may raise it: if it turns 1 into 3, sheet 3 is read
    // now and the loop goes on at 4. The range test after the call protects the index into
    // part.Sheets.
    if (reader != nullptr && (!model_.MoveToNextSheet(i) || i >= sheets)) {
      whole = false;
      break;
    }
    parts_.ReadSheet(r_, i, part.Sheets[static_cast<std::size_t>(i)].RelationshipId);
    if (reader == nullptr) continue;
    if (reader->Get_Finished()) {
      model_.AddUnreadSheets();
      // Finishing on the last sheet still counts as a whole reading: with 3 sheets, i = 2 gives
      // true and i = 1 gives false.
      whole = i + 1 == sheets;
      break;
    }
    // Flush gets the 1-based sheet number, and is skipped once a stop has been asked for.
    if (!reader->Get_StopReading()) reader->Flush(i + 1);
  }
  if (whole) r_.ReportLostParts();
  return macroEnabled;
}

void TXlsxRecordLoader::LoadNameDefinitions(const TXlsxWorkbookPart& part) {
  for (std::size_t i = 0; i < part.Names.size(); ++i) {
    const TXlsxDefinedName& name = part.Names[i];
    const auto index = static_cast<std::int32_t>(i);
    // A negative LocalSheetId marks a global name, which is parsed as if on sheet 0.
    const std::int32_t sheet = name.LocalSheetId >= 0 ? name.LocalSheetId : 0;
    // The try block sits inside the loop so that one unreadable name does not keep the names after
    // it from being parsed. Exceptions of other types still leave the method.
    try {
      model_.SetNameFormula(index, name.Formula, sheet);
    } catch (const ETabulonException&) {
      if (model_.InvalidNamesRaise()) throw;
      // The message is built only when somebody listens.
      if (TTabulonTrace::HasListeners())
        TTabulonTrace::Write(std::make_unique<TXlsxInvalidNameError>(
            XlsMessages::GetString(XlsErr{9}, {name.Name, 0}), file_name_, name.Name, name.Formula));
      model_.SetNameFormulaToRefError(index);
    }
  }
}

}  // namespace tabulon
