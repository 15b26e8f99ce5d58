#pragma once
// A workbook world for the record dispatcher: globals over a small workbook interface and a loader
// over hand-made records with the real dispatcher attached.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/cell_list.h"
#include "engine/model/shared_string_table.h"
#include "engine/model/sheet.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/stream_records.h"
#include "engine/xls/record_dispatcher.h"
#include "engine/xls/xls_record_loader.h"
#include "tests/engine/support/fake_excel_file.h"
#include "tests/engine/xls/xls_test_support.h"

namespace xlstest {

class TSheetsWorkbook : public tabulon::testing::TFakeExcelFile {
 public:
  std::int32_t PartialSheetCount() override { return loaded; }
  std::int32_t Get_SheetCount() override { return static_cast<std::int32_t>(names.size()); }
  std::u16string GetSheetName(std::int32_t index) override {
    return names.at(static_cast<std::size_t>(index - 1));
  }
  std::vector<std::u16string> names;
  std::int32_t loaded = 1;
};

inline void PutWord(Bytes& b, std::int32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The SST body of plain one-byte texts.
inline Bytes SstBody(const std::vector<std::string>& texts) {
  Bytes b;
  for (int i = 0; i < 2; ++i) {
    PutWord(b, static_cast<std::int32_t>(texts.size()));
    PutWord(b, 0);
  }
  for (const std::string& t : texts) {
    PutWord(b, static_cast<std::int32_t>(t.size()));
    b.push_back(0);
    b.insert(b.end(), t.begin(), t.end());
  }
  return b;
}

// A FORMULA body at row, col: a cached number 0 unless stringResult, then the tokens.
inline Bytes FormulaBody(std::uint16_t row, std::uint16_t col, const Bytes& tokens, bool stringResult = false,
                         std::uint16_t flags = 0) {
  Bytes result = stringResult ? Bytes{0, 0, 0, 0, 0, 0, 0xFF, 0xFF} : Zeros(8);
  Bytes rest = result;
  PutWord(rest, flags);
  rest.insert(rest.end(), 4, 0);
  PutWord(rest, static_cast<std::int32_t>(tokens.size()));
  rest.insert(rest.end(), tokens.begin(), tokens.end());
  return CellBody(row, col, 0, rest);
}

// ptgExp: the cell a shared or array formula is anchored at.
inline Bytes Exp(std::uint16_t row, std::uint16_t col) {
  Bytes b = {0x01};
  PutWord(b, row);
  PutWord(b, col);
  return b;
}
inline Bytes Int(std::uint16_t v) {
  Bytes b = {0x1E};
  PutWord(b, v);
  return b;
}
// ptgRefN: a reference rows down and cols right of the cell (both relative).
inline Bytes RefN(std::int16_t rows, std::int8_t cols) {
  Bytes b = {0x2C};
  PutWord(b, rows);
  b.push_back(static_cast<std::uint8_t>(cols));
  b.push_back(0xC0);
  return b;
}
// A SHRFMLA over rows first..last of col.
inline Bytes ShrFmlaBody(std::uint16_t first, std::uint16_t last, std::uint8_t col, const Bytes& tokens) {
  Bytes b;
  PutWord(b, first);
  PutWord(b, last);
  b.push_back(col);
  b.push_back(col);
  b.push_back(0);
  b.push_back(2);
  PutWord(b, static_cast<std::int32_t>(tokens.size()));
  b.insert(b.end(), tokens.begin(), tokens.end());
  return b;
}
// An ARRAY over first..last rows of col.
inline Bytes ArrayBody(std::uint16_t first, std::uint16_t last, std::uint8_t col, const Bytes& tokens) {
  Bytes b;
  PutWord(b, first);
  PutWord(b, last);
  b.push_back(col);
  b.push_back(col);
  PutWord(b, 0);
  b.insert(b.end(), 4, 0);
  PutWord(b, static_cast<std::int32_t>(tokens.size()));
  b.insert(b.end(), tokens.begin(), tokens.end());
  return b;
}
inline Bytes StringBody(const std::string& text) {
  Bytes b;
  PutWord(b, static_cast<std::int32_t>(text.size()));
  b.push_back(0);
  b.insert(b.end(), text.begin(), text.end());
  return b;
}
inline Bytes DoubleBody(double v) {
  Bytes b(8);
  std::memcpy(b.data(), &v, 8);
  return b;
}
inline Bytes WorksheetBof() { return {0x00, 0x06, 0x10, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }

// A worksheet read from records (BOF first, EOF added unless the test leaves it out) through the
// BIFF8 loader and the dispatcher.
struct TDispatchWorld {
  explicit TDispatchWorld(std::vector<std::string> sst = {}) : globals(&xls) {
    xls.names = {u"Sheet1"};
    if (!sst.empty()) {
      tabulon::TSSTRecord record(0x00FC, SstBody(sst));
      globals.Get_SST().Load(record);
    }
  }

  // Loads the records as one worksheet; the loader and dispatcher stay for inspection.
  tabulon::TWorkSheet& Load(TStreamBuilder records, tabulon::IVirtualReaderControl* reader = nullptr) {
    data = records.Get();
    stream = std::make_unique<tabulon::TMemoryRecordStream>(data);
    tabulon::TRecordLoaderContext context;
    context.SST = &globals.Get_SST();
    context.Xls = &xls;
    context.FunctionCache = &globals.Get_FunctionCache();
    context.VirtualReader = reader;
    loader = std::make_unique<tabulon::TXlsRecordLoader>(*stream, context, nullptr, nullptr, nullptr);
    auto made = std::make_unique<tabulon::RecordDispatcher>(&globals, loader.get());
    dispatcher = made.get();
    loader->AttachDispatcher(std::move(made));
    loader->ReadHeader();
    sheet = std::make_unique<tabulon::TWorkSheet>(&globals, tabulon::TGuid());
    sheet->LoadFromStream(*loader, loader->LoadBOFRecord());
    return *sheet;
  }

  tabulon::TCellValue Value(std::int32_t row, std::int32_t col) const {
    const tabulon::TCell cell = sheet->Cells->GetCell(row, col);
    return cell.GetValue(sheet->Cells->Get_Records(), sheet->Cells.get(), nullptr);
  }

  TSheetsWorkbook xls;
  tabulon::TWorkbookGlobals globals;
  Bytes data;
  std::unique_ptr<tabulon::TMemoryRecordStream> stream;
  std::unique_ptr<tabulon::TXlsRecordLoader> loader;
  tabulon::RecordDispatcher* dispatcher = nullptr;
  std::unique_ptr<tabulon::TWorkSheet> sheet;
};

}  // namespace xlstest
