#pragma once
// A section of the binary workbook stream, framed by its BOF and EOF records: the workbook globals
// or one sheet. The framing records are owned here; a section with both is loaded.
#include <cstdint>
#include <memory>

#include "engine/core/root_object.h"
#include "engine/records/future_storage.h"
#include "engine/records/stream_records.h"

namespace tabulon {

struct TSaveData;

class TBaseSection : public TTabulonObject {
 public:
  TBaseSection();
  ~TBaseSection() override;
  TBaseSection(const TBaseSection&) = delete;
  TBaseSection& operator=(const TBaseSection&) = delete;

  TBOFRecord* Get_BOF() const { return bof_.get(); }
  TEOFRecord* Get_EOF() const { return eof_.get(); }
  // The record replaced is freed; null is allowed.
  void SetBOF(std::unique_ptr<TBOFRecord> record) { bof_ = std::move(record); }
  void SetEOF(std::unique_ptr<TEOFRecord> record) { eof_ = std::move(record); }
  bool IsLoaded() const { return bof_ != nullptr && eof_ != nullptr; }

  TFutureStorage* Get_FutureStorage() const { return futureStorage_.get(); }
  void AddFutureStorage(std::unique_ptr<TFutureStorageRecord> record);

  // The whole section as written with saveData, headers included.
  virtual std::int64_t TotalSize(const TSaveData& saveData) = 0;
  // As a plain save writes it.
  std::int64_t TotalSize();

 protected:
  // BOF plus EOF; a section that is not loaded raises XlsErr 29.
  std::int64_t FramingSize() const;
  // XlsErr 29 unless loaded.
  void CheckLoaded() const;
  std::unique_ptr<TFutureStorage>& FutureStorageSlot() { return futureStorage_; }

 private:
  std::unique_ptr<TBOFRecord> bof_;
  std::unique_ptr<TEOFRecord> eof_;
  std::unique_ptr<TFutureStorage> futureStorage_;
};

}  // namespace tabulon
