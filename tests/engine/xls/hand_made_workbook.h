#pragma once
// The smallest binary workbook file another program and the workbook object both open: a compound
// file whose Workbook stream holds minimal globals and at most one hand-made sheet.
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

// The globals, then the sheet named "Sheet1" whose kind comes from its BOF; no sheet (and no
// BOUNDSHEET) when sheet is null.
inline Bytes SmallWorkbook(const TRecords* sheet) {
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
  TStreamBuilder measure;
  write(measure, globals);
  const std::size_t offset = measure.Get().size() + (sheet != nullptr ? 4 + 14 : 0) + 4 + 8 + 4;
  if (sheet != nullptr) {
    Bytes boundSheet = H("00000000 0000 06 00 536865657431");
    for (int k = 0; k < 4; ++k)
      boundSheet[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(offset >> (8 * k));
    globals.push_back({0x0085, boundSheet});
  }
  globals.push_back({0x00FC, Zeros(8)});
  globals.push_back({0x000A, {}});
  TStreamBuilder stream;
  write(stream, globals);
  EXPECT_EQ(stream.Get().size(), offset);
  if (sheet != nullptr) write(stream, *sheet);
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

inline Bytes OneSheetWorkbook(const TRecords& sheet) { return SmallWorkbook(&sheet); }

}  // namespace xlstest
