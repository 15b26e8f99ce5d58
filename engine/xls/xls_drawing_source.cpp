/*
 * Forwards each request for drawing records to the record loader, so the drawing and the sheet
 * share one position in the stream.
 */
#include "engine/xls/xls_drawing_source.h"

#include "engine/drawing/escher_caches.h"
#include "engine/drawing/ms_obj.h"
#include "engine/drawing/txo.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/record_loader.h"

namespace tabulon {

std::unique_ptr<TxBaseRecord> TXlsDrawingRecordSource::LoadxBaseRecord() { return loader_.LoadxBaseRecord(); }

std::unique_ptr<TBaseRecord> TXlsDrawingRecordSource::LoadDrawingRecord() {
  return loader_.LoadDrawingRecord();
}

std::int32_t TXlsDrawingRecordSource::NextRecordId() const { return loader_.NextRecordId(); }

// The object starts empty; its content arrives later through LoadClientData.
std::unique_ptr<TBaseClientData> TXlsDrawingRecordSource::CreateClientData(std::int32_t kind) {
  switch (static_cast<TClientType>(kind)) {
    case TClientType::Txo:
      return std::make_unique<TTXO>();
    case TClientType::Obj:
      return std::make_unique<TMsObj>();
    default:
      return nullptr;
  }
}

// The loader goes along with the record, which lets the object read on from the stream behind it.
void TXlsDrawingRecordSource::LoadClientData(TBaseClientData& clientData,
                                             std::unique_ptr<TBaseRecord> record) {
  clientData.LoadFromStream(loader_, globals_, std::move(record));
}

}  // namespace tabulon
