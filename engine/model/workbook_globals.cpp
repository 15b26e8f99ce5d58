#include "engine/model/workbook_globals.h"

#include "engine/model/bound_sheets.h"
#include "engine/model/name_record_list.h"
#include "engine/model/references.h"
#include "engine/model/shared_string_table.h"
#include "engine/styles/font_records.h"
#include "engine/styles/xf_records.h"

namespace tabulon {

TWorkbookGlobals::TWorkbookGlobals(TExcelFile* owner)
    : owner_(owner),
      sst_(std::make_unique<TSST>()),
      fonts_(std::make_unique<TFontRecordList>()),
      cellXFs_(std::make_unique<TXFRecordList>()),
      boundSheets_(std::make_unique<TBoundSheetList>()),
      references_(std::make_unique<TReferences>()),
      names_(std::make_unique<TNameRecordList>(this)) {}

TWorkbookGlobals::~TWorkbookGlobals() = default;

}  // namespace tabulon
