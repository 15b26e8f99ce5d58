#pragma once
// Shared helpers of the cell storage tests: byte capture, error codes, fakes of the formula cache
// and of a formula record, and a cell store of the shape the sheet's store will have.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/cell_value.h"
#include "engine/core/tabulon_exception.h"
#include "engine/model/row_col_list.h"
#include "engine/records/mem_ole2.h"

namespace modeltest {

using Bytes = std::vector<std::uint8_t>;

// -1: no exception; -2: another exception; else the adapter error code.
inline int XlsErrorOf(const std::function<void()>& action, std::u16string* message = nullptr) {
  try {
    action();
  } catch (const tabulon::ETabulonXlsAdapterException& e) {
    if (message) *message = e.Message();
    return e.ErrorCode();
  } catch (...) {
    return -2;
  }
  return -1;
}

inline Bytes Capture(const std::function<void(tabulon::IDataStream&)>& write) {
  tabulon::MemOle2 stream;
  write(stream);
  return stream.GetBytes();
}

class TFakeFormulaCache : public tabulon::IFormulaCache {
 public:
  void Add(tabulon::TCellRecord* f) override { registered.push_back(f); }
  void Delete(tabulon::TCellRecord* f) override { std::erase(registered, f); }
  std::vector<tabulon::TCellRecord*> registered;
};

class TFakeFormulaRecord : public tabulon::TCellRecord {
 public:
  explicit TFakeFormulaRecord(int* alive) : alive_(alive) { ++*alive_; }
  ~TFakeFormulaRecord() override { --*alive_; }
  std::unique_ptr<tabulon::TBaseRecord> MemberwiseClone() const override {
    return std::make_unique<TFakeFormulaRecord>(alive_);
  }
  std::int32_t Get_GetId() const override { return 0x0006; }
  void SaveToStream(tabulon::IDataStream&, tabulon::TSaveData&, std::int32_t) const override {}
  std::int32_t GetPxlId() const override { return 6; }
  double GetNumericValue(tabulon::TCellValueKind& kind, std::uint8_t& errorCode) const override {
    kind = tabulon::TCellValueKind::Number;
    errorCode = 0xFF;
    return 0;
  }
  bool IsFormula() const override { return true; }

 private:
  int* alive_;
};

// Rows of the shape a sheet's cell store has.
class TTestCellStore : public tabulon::TBaseRowColList {
 public:
  explicit TTestCellStore(tabulon::IFormulaCache* cache = nullptr) : cache_(cache) {}
  std::unique_ptr<tabulon::TBaseRowColRecordList> CreateRecord(std::int32_t capacity) override {
    return std::make_unique<tabulon::TCellAndRowRecordList>(records_, cache_, capacity);
  }

 private:
  tabulon::IFormulaCache* cache_;
};

}  // namespace modeltest
