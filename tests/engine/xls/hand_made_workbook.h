#pragma once
// The smallest binary workbook file another program and the workbook object both open: a compound
// file whose Workbook stream holds minimal globals and hand-made sheets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/model/empty_workbook.h"
#include "engine/storage/ole2_file.h"
#include "platform/rtl/stream.h"
#include "tests/engine/xls/xls_test_support.h"

namespace xlstest {

// Bytes from hexadecimal digits; spaces are skipped.
inline Bytes H(const char* hex) {
  Bytes out;
  for (const char* p = hex; p[0] != 0 && p[1] != 0; p += 2) {
    if (*p == ' ') {
      --p;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
  }
  return out;
}

using TRecords = std::vector<std::pair<std::uint16_t, Bytes>>;

struct THandMadeSheet {
  std::string Name;
  TRecords Records;
};

// The globals, the sheet list, the records that follow it (links and names), then the sheets, whose
// kinds come from their BOFs.
inline Bytes SmallWorkbook(const std::vector<THandMadeSheet>& sheets, const TRecords& afterSheetList = {}) {
  using namespace tabulon;
  const auto write = [](TStreamBuilder& b, const TRecords& records) {
    for (const auto& [id, body] : records) b.Add(id, body);
  };
  TRecords globals = {{0x0809, H("0006 0500 fe1ccd07 c9400000 06010000")},
                      {0x0042, H("b004")},
                      {0x003D, H("00000000 00400020 38000000 00000100 5802")}};
  for (int i = 0; i < 4; ++i)
    globals.push_back({0x0031, H("c8000000 ff7f9001 00000000 00000500 417269616c")});
  for (int i = 0; i < 15; ++i) globals.push_back({0x00E0, H("00000000 f5ff2000 00000000 00000000 0000c020")});
  globals.push_back({0x00E0, H("00000000 01002000 00000000 00000000 0000c020")});
  globals.push_back({0x0293, H("008000ff")});
  const std::size_t firstBoundSheet = globals.size();
  for (const THandMadeSheet& sheet : sheets) {
    Bytes boundSheet = H("00000000 0000");
    boundSheet.push_back(static_cast<std::uint8_t>(sheet.Name.size()));
    boundSheet.push_back(0);
    boundSheet.insert(boundSheet.end(), sheet.Name.begin(), sheet.Name.end());
    globals.push_back({0x0085, boundSheet});
  }
  globals.insert(globals.end(), afterSheetList.begin(), afterSheetList.end());
  globals.push_back({0x00FC, Zeros(8)});
  globals.push_back({0x000A, {}});
  TStreamBuilder measure;
  write(measure, globals);
  std::size_t offset = measure.Get().size();
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    Bytes& boundSheet = globals[firstBoundSheet + i].second;
    for (int k = 0; k < 4; ++k)
      boundSheet[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(offset >> (8 * k));
    TStreamBuilder sheet;
    write(sheet, sheets[i].Records);
    offset += sheet.Get().size();
  }
  TStreamBuilder stream;
  write(stream, globals);
  for (const THandMadeSheet& sheet : sheets) write(stream, sheet.Records);
  EXPECT_EQ(stream.Get().size(), offset);
  Bytes workbook = stream.Get();
  workbook.resize(std::max<std::size_t>(workbook.size(), 4096), 0);
  // The compound file of the empty workbook with this Workbook stream.
  rtl::TMemoryStream out;
  {
    std::unique_ptr<rtl::TStream> empty = GetEmptyWorkbook(1);
    TOle2File ole(*empty);
    ole.PrepareForWrite(out, u"Workbook", {});
    ole.WriteRaw(workbook, static_cast<std::int32_t>(workbook.size()));
    ole.FinishStream();
  }
  return {out.Bytes().begin(), out.Bytes().end()};
}

// The globals, then the sheet named "Sheet1"; no sheet (and no BOUNDSHEET) when sheet is null.
inline Bytes SmallWorkbook(const TRecords* sheet) {
  if (sheet == nullptr) return SmallWorkbook(std::vector<THandMadeSheet>{});
  return SmallWorkbook({{"Sheet1", *sheet}});
}

inline Bytes OneSheetWorkbook(const TRecords& sheet) { return SmallWorkbook(&sheet); }

}  // namespace xlstest
