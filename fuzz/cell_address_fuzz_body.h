#pragma once
// One fuzz input through every reader of reference text: single cells in A1 and R1C1, whole
// references with file and sheet parts, range text, name rules and the quoting helpers. Whatever a
// reader accepts must lie on the grid. Shared by the fuzz target and its corpus replay test.
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/cell_address.h"
#include "engine/core/cell_range.h"
#include "engine/core/named_range.h"
#include "engine/core/tabulon_exception.h"
#include "tests/engine/support/fake_excel_file.h"
#include "tests/engine/support/fake_r1c1_reader.h"

namespace fuzz_cell_address {

class TBook : public tabulon::testing::TFakeExcelFile {
 public:
  std::int32_t GetSheetIndex(const std::u16string& name, bool) override {
    static const std::map<std::u16string, std::int32_t> sheets{{u"Sheet1", 1}, {u"Sheet 2", 2}, {u"S'3", 3}};
    const auto it = sheets.find(name);
    return it == sheets.end() ? -1 : it->second;
  }
  tabulon::TExcelFile* GetSupportingFile(const std::u16string& fileName) override {
    return fileName == u"Book.xlsx" ? this : nullptr;
  }
};

inline void Check(bool ok) {
  if (!ok) std::abort();
}

inline bool OnGrid(std::int32_t row, std::int32_t col) {
  return row >= 1 && row <= tabulon::TTbnConsts::MaxRowCount() && col >= 1 &&
         col <= tabulon::TTbnConsts::MaxColCount();
}

inline void Run(std::u16string_view text) {
  using namespace tabulon;
  if (IR1C1ReferenceReader::Reader() == nullptr) {
    IR1C1ReferenceReader::AssignReader(std::make_unique<tabulon::testing::TFakeR1C1Reader>());
  }
  static TBook book;
  for (TReferenceStyle style : {TReferenceStyle::A1, TReferenceStyle::R1C1}) {
    for (std::int32_t base : {1, 5, TTbnConsts::MaxRowCount()}) {
      TCellAddress a;
      bool noCol = false;
      bool noRow = false;
      if (a.TrySetCellRef(text, style, base, base, noCol, noRow)) {
        Check(noRow || a.Row >= 1);
        Check(noCol || a.Col >= 1);
        Check(a.Row <= TTbnConsts::MaxRowCount() && a.Col <= TTbnConsts::MaxColCount());
      }
      TExcelFile* target = nullptr;
      std::int32_t s1, s2, r1, c1, r2, c2;
      if (TCellAddress::TryParseAddress(&book, text, 1, target, s1, s2, r1, c1, r2, c2, style, base, base)) {
        Check(OnGrid(r1, c1) && OnGrid(r2, c2) && s1 >= 1 && s2 >= 1);
      }
    }
  }
  // Printing a sheet name and reading it back gives the name, when a sheet of that name exists.
  const std::u16string quoted = TCellAddress::QuoteSheet(text);
  TExcelFile* target = nullptr;
  std::int32_t s1, s2, r1, c1, r2, c2;
  if (book.GetSheetIndex(std::u16string(text), false) > 0) {
    Check(TCellAddress::TryParseAddress(&book, quoted + u"!B2", 1, target, s1, s2, r1, c1, r2, c2));
  }
  bool isInternal = false;
  TXlsNamedRange::IsValidRangeName(text, isInternal);
  std::u16string unquoted;
  std::size_t endPos = 0;
  if (TCellAddress::TryUnquote(text, unquoted, endPos)) Check(endPos <= text.size());
  std::u16string file;
  std::u16string sheet;
  TCellAddress::SplitFileName(text, file, sheet);
  try {
    TXlsCellRange::Create(text);
  } catch (const ETabulonCoreException&) {
    // "Invalid range" and "Invalid Cell" are the answers to bad text.
  }
}

}  // namespace fuzz_cell_address
