#include "engine/xls/template_sheet_loaders.h"

#include "engine/model/workbook_globals.h"
#include "engine/records/encryption_data.h"
#include "engine/xls/record_dispatcher.h"
#include "engine/xls/xls_record_loader.h"

namespace tabulon {

namespace {

struct TRecordStreamHolder {
  explicit TRecordStreamHolder(TOle2File& file) : Stream(file) {}
  TOle2RecordStream Stream;
};

// Owns the stream it reads, so that nothing outlives what it points into but the file itself.
// The holder is a base listed first: the stream exists before the loader is made over it.
class TTemplateLoader final : private TRecordStreamHolder, public TXlsRecordLoader {
 public:
  TTemplateLoader(TOle2File& file, const TRecordLoaderContext& context)
      : TRecordStreamHolder(file), TXlsRecordLoader(Stream, context, nullptr, nullptr, nullptr) {}
};

}  // namespace

std::unique_ptr<TSheetRecordLoader> TXlsTemplateSheetLoaders::CreateLoader(TOle2File& file,
                                                                           TWorkbookGlobals* globals) {
  TRecordLoaderContext context = context_;
  if (context.SST == nullptr) context.SST = &globals->Get_SST();
  auto loader = std::make_unique<TTemplateLoader>(file, context);
  loader->AttachDispatcher(std::make_unique<RecordDispatcher>(globals, loader.get()));
  loader->ReadHeader();
  return loader;
}

}  // namespace tabulon
