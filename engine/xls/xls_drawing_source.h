#pragma once
// The binary reader as the sheet drawing's record source: further drawing pieces and the OBJ and
// TXO records due after the drawing's client atoms, read into the object classes.
#include <cstdint>
#include <memory>

#include "engine/drawing/drawing_records.h"

namespace tabulon {

class TBaseRecordLoader;
class TWorkbookGlobals;

class TXlsDrawingRecordSource final : public IDrawingRecordSource {
 public:
  // Neither is owned; both must outlive the source.
  TXlsDrawingRecordSource(TBaseRecordLoader& loader, TWorkbookGlobals& globals)
      : loader_(loader), globals_(globals) {}

  std::unique_ptr<TxBaseRecord> LoadxBaseRecord() override;
  std::unique_ptr<TBaseRecord> LoadDrawingRecord() override;
  std::int32_t NextRecordId() const override;
  // A TTXO for kind 1, a TMsObj for kind 2, none for any other.
  std::unique_ptr<TBaseClientData> CreateClientData(std::int32_t kind) override;
  void LoadClientData(TBaseClientData& clientData, std::unique_ptr<TBaseRecord> record) override;

 private:
  TBaseRecordLoader& loader_;
  TWorkbookGlobals& globals_;
};

}  // namespace tabulon
