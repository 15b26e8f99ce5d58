/*
 * Builds record streams in memory, runs the loader over them and turns what it hands over into
 * text lines that a test can compare. Bytes from TStreamBuilder go into TLoaderFixture, which
 * wraps them in a stream, attaches a TFakeDispatcher and reads the first header, so a test can
 * start loading at once. The fake writes its lines to Calls and keeps the records, drawings and
 * value bytes for closer checks. XlsErrorOf reduces the outcome of an action to one integer, so
 * success and failure are checked the same way.
 */
#pragma once
// Hand-made workbook streams and a dispatcher that writes down what the loader hands it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/model/cell_value_records.h"
#include "engine/records/carried_records.h"
#include "engine/records/encryption_data.h"
#include "engine/xls/xls_record_loader.h"

namespace xlstest {

using Bytes = std::vector<std::uint8_t>;

// -1: no exception; -2: another exception; else the adapter error code.
inline int XlsErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const tabulon::ETabulonXlsAdapterException& e) {
    // The adapter exception is caught before the catch-all, which would otherwise hide its code
    // behind -2.
    return e.ErrorCode();
  } catch (...) {
    return -2;
  }
  return -1;
}

inline std::string Hex4(std::int32_t id) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string s(4, '0');
  // Fills from the right, one hex digit for each four bits: 0xBD gives "00BD". Bits above the low
  // 16 are dropped, so 0x12345 gives "2345".
  for (int i = 3; i >= 0; --i, id >>= 4) s[static_cast<std::size_t>(i)] = kDigits[id & 15];
  return s;
}

// Records as the file holds them; after Encrypt, bodies are encoded as a writer would (BOF and
// INTERFACEHDR left plain, a BOUNDSHEET's stream offset left plain).
class TStreamBuilder {
 public:
  TStreamBuilder() = default;
  explicit TStreamBuilder(Bytes start) : bytes_(std::move(start)) {}
  // Appends a four-byte header, id then body length, both low byte first, followed by the body.
  // The length has two bytes, so a body must stay below 65536.
  TStreamBuilder& Add(std::uint16_t id, Bytes body) {
    // Stream offset of the body, past its own header: 4 for the first record. The engine is given
    // this offset, so records must be added in their final order.
    const std::int64_t position = static_cast<std::int64_t>(bytes_.size()) + 4;
    const auto size = static_cast<std::int32_t>(body.size());
    if (engine_ != nullptr && id != 0x0809 && id != 0x00E1 && size > 0) {
      Bytes encoded = engine_->Encode(body, 0, position, size, size);
      // Puts the plain offset back over the first four encoded bytes; the body must have at least
      // that many.
      if (id == 0x0085) std::copy_n(body.begin(), 4, encoded.begin());
      body = std::move(encoded);
    }
    bytes_.push_back(static_cast<std::uint8_t>(id));
    bytes_.push_back(static_cast<std::uint8_t>(id >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(size));
    bytes_.push_back(static_cast<std::uint8_t>(size >> 8));
    bytes_.insert(bytes_.end(), body.begin(), body.end());
    return *this;
  }
  // Bodies added from now on are encoded with engine (kept by the caller).
  TStreamBuilder& Encrypt(tabulon::TEncryptionEngine* engine) {
    // Not owned, so the engine must outlive the later Add calls. Records already added stay as
    // they are, and null turns encoding off again.
    engine_ = engine;
    return *this;
  }
  // Refers to the builder's own buffer, which a later Add changes.
  const Bytes& Get() const { return bytes_; }

 private:
  Bytes bytes_;
  tabulon::TEncryptionEngine* engine_ = nullptr;
};

inline Bytes Zeros(std::size_t n) { return Bytes(n, 0); }

// A cell body: row, column, format index, then rest.
inline Bytes CellBody(std::uint16_t row, std::uint16_t col, std::uint16_t xf, Bytes rest) {
  // Each number goes low byte first, so row 258 becomes 02 01. The rest starts at offset 6.
  Bytes b = {static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(row >> 8),
             static_cast<std::uint8_t>(col), static_cast<std::uint8_t>(col >> 8),
             static_cast<std::uint8_t>(xf),  static_cast<std::uint8_t>(xf >> 8)};
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

// "raw", "chart raw" or "typed": how a record handed over was built.
inline std::string KindOf(const tabulon::TBaseRecord& record) {
  // Compares the exact type; a dynamic_cast would also accept classes derived from these two.
  if (typeid(record) == typeid(tabulon::TxChartBaseRecord)) return "chart raw";
  if (typeid(record) == typeid(tabulon::TxBaseRecord)) return "raw";
  return "typed";
}

class TFakeDispatcher final : public tabulon::IRecordDispatcher {
 public:
  // One line per call: W/S (typed record), VW/VS (value), BW/BS (opaque), CELL, MUL, DRAW.
  std::vector<std::string> Calls;
  // Records in the order they were handed over. The index need not match Calls, where push, pop,
  // values and drawings add lines without adding a record here.
  std::vector<std::unique_ptr<tabulon::TBaseRecord>> Records;
  std::vector<std::vector<std::unique_ptr<tabulon::TxBaseRecord>>> Drawings;
  // Copies of the bodies, because a span does not own its bytes.
  std::vector<Bytes> Values;
  // Kept apart, so SetLastId adds no line to Calls.
  std::vector<std::int32_t> LastIds;

  ~TFakeDispatcher() override {
    for (auto& r : Records) tabulon::TBaseRecord::ReleaseRec(std::move(r));
  }

  void PushCurrentSheet(tabulon::TSheet*) override { Calls.push_back("push"); }
  void PopCurrentSheet() override { Calls.push_back("pop"); }
  void EndReadingConditionalFormats() override {}
  void SetWorkbookLoader(tabulon::TCoreWorkbookLoader*) override {}
  void SetLastId(std::int32_t id) override { LastIds.push_back(id); }

  void LoadIntoWorkbook(std::unique_ptr<tabulon::TBaseRecord> record) override {
    Keep("W", std::move(record));
  }
  void LoadIntoSheet(std::unique_ptr<tabulon::TBaseRecord> record, tabulon::TRCX*) override {
    Keep("S", std::move(record));
  }
  void LoadCellIntoSheet(tabulon::TRCX& rcx, std::unique_ptr<tabulon::TBaseRowColRecord> value) override {
    // Row, column, format index, then the record id in hex: "CELL:2,3,15:0203". The line is built
    // before the value is moved away.
    Calls.push_back("CELL:" + std::to_string(rcx.Row) + "," + std::to_string(rcx.Col) + "," +
                    std::to_string(rcx.XF) + ":" + Hex4(value->Get_GetId()));
    Records.push_back(std::move(value));
  }
  void LoadMulCellIntoSheet(tabulon::TRCX& rcx,
                            std::unique_ptr<tabulon::TMultipleValueRecord> record) override {
    Calls.push_back("MUL:" + std::to_string(rcx.Row) + "," + std::to_string(rcx.Col));
    Records.push_back(std::move(record));
  }
  void LoadValueIntoWorkbook(std::int32_t id, std::span<const std::uint8_t> body) override {
    Calls.push_back("VW:" + Hex4(id));
    Values.emplace_back(body.begin(), body.end());
  }
  void LoadValueIntoSheet(std::int32_t id, std::span<const std::uint8_t> body, tabulon::TRCX*) override {
    Calls.push_back("VS:" + Hex4(id));
    Values.emplace_back(body.begin(), body.end());
  }
  void LoadBaseRecordIntoWorkbook(std::unique_ptr<tabulon::TxBaseRecord> record) override {
    Keep("BW", std::move(record));
  }
  void LoadBaseRecordIntoSheet(std::unique_ptr<tabulon::TxBaseRecord> record) override {
    Keep("BS", std::move(record));
  }
  void LoadDrawingIntoSheet(std::vector<std::unique_ptr<tabulon::TxBaseRecord>> run) override {
    std::string line = "DRAW";
    // Lists the ids in run order while the records are still here, since the whole run is moved
    // into Drawings below.
    for (const auto& r : run) line += ":" + Hex4(r->Id);
    Calls.push_back(line);
    Drawings.push_back(std::move(run));
  }
  void LoadTColumnDefaultRecordIntoSheet(std::int32_t firstCol, std::span<const std::int32_t> xfs) override {
    // First column, then one format index per column: "COLDEF:0:15:16" covers columns 0 and 1.
    std::string line = "COLDEF:" + std::to_string(firstCol);
    for (std::int32_t xf : xfs) line += ":" + std::to_string(xf);
    Calls.push_back(line);
  }

 private:
  void Keep(const std::string& side, std::unique_ptr<tabulon::TBaseRecord> record) {
    // Gives lines such as "W:0085 typed". It must come before the move, as it reads the id and
    // type from the record.
    Calls.push_back(side + ":" + Hex4(record->Get_GetId()) + " " + KindOf(*record));
    Records.push_back(std::move(record));
  }
};

// A loader over bytes with a fake dispatcher, positioned at the first header.
struct TLoaderFixture {
  // The bytes are copied into Data, so a temporary may be passed. Borders and fills are plain
  // pointers that stay with the caller.
  explicit TLoaderFixture(const Bytes& bytes, tabulon::TRecordLoaderContext context = {},
                          std::unique_ptr<tabulon::TEncryptionData> encryption = nullptr,
                          tabulon::TBorderList* borders = nullptr, tabulon::TPatternList* fills = nullptr)
      : Data(bytes), Stream(Data), Loader(Stream, context, std::move(encryption), borders, fills) {
    auto fake = std::make_unique<TFakeDispatcher>();
    // Saved before ownership passes to the loader, so tests can still read what the fake
    // collected.
    Dispatcher = fake.get();
    Loader.AttachDispatcher(std::move(fake));
    Loader.ReadHeader();
  }

  // Stream is built over Data and Loader over Stream, so this order fixes both construction and
  // destruction.
  Bytes Data;
  tabulon::TMemoryRecordStream Stream;
  tabulon::TXlsRecordLoader Loader;
  // Owned by Loader, and good only as long as it lives.
  TFakeDispatcher* Dispatcher = nullptr;
};

}  // namespace xlstest
