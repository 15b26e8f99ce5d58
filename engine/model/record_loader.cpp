/*
 * Supplies the shared behaviour of the record loaders: default dispatcher handlers, the encryption
 * data a loader owns, and the binary loader's forwarding to its dispatcher. Sheets nest as a
 * stack: each push tells the dispatcher and adds a fresh cell position, and the matching pop
 * brings the enclosing sheet's position back. A dispatcher must be attached before the forwarding
 * calls, which otherwise raise error 0.
 */
#include "engine/model/record_loader.h"

#include "engine/core/xls_messages.h"
#include "engine/formula/formula_record.h"
#include "engine/records/encryption_data.h"

namespace tabulon {

void IRecordDispatcher::LoadFormulaIntoSheet(std::span<const std::uint8_t> body, TRCX* rcx, TExcelFile* xls,
                                             TFunctionCache* cache) {
  LoadIntoSheet(TFormulaRecord::CreateFromBiff8(xls, body, cache), rcx);
}

void IRecordDispatcher::LoadTColumnDefaultRecordIntoSheet(std::int32_t, std::span<const std::int32_t>) {
  XlsMessages::ThrowException(XlsErr{0});
}

void IRecordDispatcher::LoadSheetDrawing(std::unique_ptr<TxBaseRecord>, bool) {
  XlsMessages::ThrowException(XlsErr{0});
}

// encryption_ is never null after construction, which Get_Encryption relies on when it
// dereferences it unchecked.
TBaseRecordLoader::TBaseRecordLoader(const TRecordLoaderContext& context,
                                     std::unique_ptr<TEncryptionData> encryption)
    : context_(context),
      encryption_(encryption ? std::move(encryption) : std::make_unique<TEncryptionData>()) {}

TBaseRecordLoader::~TBaseRecordLoader() = default;

std::unique_ptr<TBaseRecord> TBaseRecordLoader::LoadCellForChartRecord(TRCX&) {
  XlsMessages::ThrowException(XlsErr{0});
}

// Outside virtual mode this is false, so no reader can end the load early.
bool TBaseRecordLoader::Get_StopReading() {
  return context_.VirtualReader != nullptr && context_.VirtualReader->Get_StopReading();
}

TBinRecordLoader::TBinRecordLoader(const TRecordLoaderContext& context,
                                   std::unique_ptr<TEncryptionData> encryption)
    : TBaseRecordLoader(context, std::move(encryption)) {}

TBinRecordLoader::~TBinRecordLoader() = default;

void TBinRecordLoader::AttachDispatcher(std::unique_ptr<IRecordDispatcher> dispatcher) {
  dispatcher_ = std::move(dispatcher);
}

IRecordDispatcher& TBinRecordLoader::Get_Dispatcher() const {
  if (dispatcher_ == nullptr) XlsMessages::ThrowException(XlsErr{0});
  return *dispatcher_;
}

void TBinRecordLoader::SetWorkbookLoader(TCoreWorkbookLoader* loader) {
  Get_Dispatcher().SetWorkbookLoader(loader);
}

void TBinRecordLoader::PushCurrentSheet(TSheet* sheet) {
  // Runs first so that a missing dispatcher raises before a position is added.
  Get_Dispatcher().PushCurrentSheet(sheet);
  positions_.push_back(std::make_unique<TRCX>());
}

void TBinRecordLoader::PopCurrentSheet() {
  if (!positions_.empty()) positions_.pop_back();
  Get_Dispatcher().PopCurrentSheet();
}

void TBinRecordLoader::EndReadingConditionalFormats() { Get_Dispatcher().EndReadingConditionalFormats(); }

void TBinRecordLoader::LoadRecordIntoSheet() {
  // A sheet read without a push (never by the sheets themselves) still gets its own position.
  if (positions_.empty()) positions_.push_back(std::make_unique<TRCX>());
  // The positions are held by pointer, so this one keeps its address if a nested push grows the
  // vector during the read.
  LoadRecord(positions_.back().get(), false);
}

IWorkbookVirtualReader* TBinRecordLoader::Get_VirtualReader() {
  // The cast gives null both for no reader and for one that does not implement the load loop's
  // interface.
  return dynamic_cast<IWorkbookVirtualReader*>(context_.VirtualReader);
}

void TBinRecordLoader::SwitchSheet() {
  if (context_.VirtualReader != nullptr) context_.VirtualReader->ClearSheet();
}

}  // namespace tabulon
