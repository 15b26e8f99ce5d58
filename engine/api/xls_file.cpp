/*
 * Builds workbook objects in two forms: full ones with their own contents, and light clones that
 * share the contents of another file but keep their own settings and active sheet.
 * DetachLightClone turns a clone back into a full object with new, empty contents.
 */
#include "engine/api/xls_file.h"

#include "engine/api/engine_install.h"
#include "engine/model/workbook.h"
#include "engine/storage/file_props.h"
#include "engine/storage/ole2_properties.h"
#include "engine/storage/protection.h"

namespace tabulon {

// The workbook takes a plain pointer to the file properties, so those must be constructed first.
// Members are built in the order the class declares them, not in the order of this list.
TXlsFile::TXlsFile()
    : fileProps_(std::make_unique<TFileProps>()),
      protection_(std::make_unique<TProtection>(this)),
      workbook_(std::make_unique<TWorkbook>(this, fileProps_.get())) {
  // The first workbook object fills the process-wide slots when start-up has not.
  InstallTabulon();
}

TXlsFile::TXlsFile(bool allowOverwritingFiles) : TXlsFile() { AllowOverwritingFiles = allowOverwritingFiles; }

TXlsFile::~TXlsFile() = default;

// The three content objects are shared through their pointers, so a cell changed in one view shows
// in the other. The settings below are copies and may differ afterwards. A new setting has to be
// added here, or clones start with its default.
TXlsFile::TXlsFile(TLightCloneKey, const TXlsFile& source)
    : fileProps_(source.fileProps_), protection_(source.protection_), workbook_(source.workbook_) {
  IsLightClone = true;
  AllowOverwritingFiles = source.AllowOverwritingFiles;
  ErrorActions = source.ErrorActions;
  ErrorActionsExtra1 = source.ErrorActionsExtra1;
  ErrorActionsExtra2 = source.ErrorActionsExtra2;
  FormulaReferenceStyle = source.FormulaReferenceStyle;
  IgnoreFormulaText = source.IgnoreFormulaText;
  Workspace = source.Workspace;
  activeSheet_ = source.activeSheet_;
  activeFileName_ = source.activeFileName_;
  otherStreams_ = source.otherStreams_;
  fileFormatWhenOpened_ = source.fileFormatWhenOpened_;
  xlsxMacroProject_ = source.xlsxMacroProject_;
  recalcMode_ = source.recalcMode_;
  needsRecalc_ = source.needsRecalc_;
  recalcVersion_ = source.recalcVersion_;
  widthCorrection_ = source.widthCorrection_;
  heightCorrection_ = source.heightCorrection_;
  screenScaling_ = source.screenScaling_;
  allowEnteringEmptyStrings_ = source.allowEnteringEmptyStrings_;
  allowEnteringUnknownFunctionsAndNames_ = source.allowEnteringUnknownFunctionsAndNames_;
  linespacing_ = source.linespacing_;
  cellMarginFactor_ = source.cellMarginFactor_;
  headingColWidth_ = source.headingColWidth_;
  headingRowHeight_ = source.headingRowHeight_;
  xlsxExtraCompatibility_ = source.xlsxExtraCompatibility_;
}

std::unique_ptr<TXlsFile> TXlsFile::LightClone() const {
  return std::make_unique<TXlsFile>(TLightCloneKey{}, *this);
}

void TXlsFile::DetachLightClone() {
  // Does nothing on a full object, whose contents must not be thrown away.
  if (!IsLightClone) return;
  // A file opened or created through the view is its own, not the shared one.
  fileProps_ = std::make_shared<TFileProps>();
  protection_ = std::make_shared<TProtection>(this);
  workbook_ = std::make_shared<TWorkbook>(this, fileProps_.get());
  summaryInfo_.reset();
  docSummaryInfo_.reset();
  IsLightClone = false;
}

}  // namespace tabulon
