#include "engine/model/workbook_globals.h"

#include "engine/model/shared_string_table.h"
#include "engine/styles/font_records.h"
#include "engine/styles/xf_records.h"

namespace tabulon {

TWorkbookGlobals::TWorkbookGlobals(TExcelFile* owner)
    : owner_(owner),
      sst_(std::make_unique<TSST>()),
      fonts_(std::make_unique<TFontRecordList>()),
      cellXFs_(std::make_unique<TXFRecordList>()) {}

TWorkbookGlobals::~TWorkbookGlobals() = default;

}  // namespace tabulon
