#pragma once
// The binary reader's side of making a sheet from an embedded template: a BIFF8 loader with the
// record dispatcher attached, over the template's Workbook stream, storing into the target
// workbook's globals and sheet.
#include <memory>

#include "engine/model/record_loader.h"
#include "engine/model/sheet.h"

namespace tabulon {

class TXlsTemplateSheetLoaders final : public ITemplateSheetLoaderFactory {
 public:
  // context: the target workbook's; a null SST is taken from the globals each loader is made for.
  explicit TXlsTemplateSheetLoaders(const TRecordLoaderContext& context) : context_(context) {}

  std::unique_ptr<TSheetRecordLoader> CreateLoader(TOle2File& file, TWorkbookGlobals* globals) override;

 private:
  TRecordLoaderContext context_;
};

}  // namespace tabulon
