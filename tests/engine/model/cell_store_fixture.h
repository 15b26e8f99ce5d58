/*
 * Sets up a working cell store for a test and turns what it saves back into records that can be
 * checked. TStoreFixture builds the workbook fake, the globals, the columns and then the store on
 * top of them; when formulas are asked for, the store owns the formula fake and the fixture keeps
 * a plain pointer to inspect it. Value reads a cell back, and Save captures the bytes of a save,
 * which Records splits into ids and bodies for Word to pick fields from. FromHex writes expected
 * or input bytes as text.
 */
#pragma once
// A cell store over small workbook globals: a workbook fake that answers the empty-text setting, a
// fake of the formula records, and fakes of the sheet's notes and merged cells.
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/cell_value.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/cell_list.h"
#include "engine/model/col_info.h"
#include "engine/model/workbook_globals.h"
#include "tests/engine/model/model_test_support.h"
#include "tests/engine/support/fake_excel_file.h"

namespace modeltest {

class TStoreWorkbook : public tabulon::testing::TFakeExcelFile {
 public:
  bool Get_AllowEnteringEmptyStrings() override { return allowEmpty; }
  std::int32_t PartialSheetCount() override { return 1; }
  // Returned afresh on each question, so a test can change it between two writes to the same
  // store.
  bool allowEmpty = false;
};

// Formula records as the formula layer will make them: a fake record whose cached result is kept.
class TFakeCellFormula : public TFakeFormulaRecord {
 public:
  using TFakeFormulaRecord::TFakeFormulaRecord;
  tabulon::TCellValue GetValue(tabulon::ICellList*, const tabulon::TWState*) const override { return result; }
  // As real formula records: copied also when only formulas are.
  bool Get_AllowCopyOnOnlyFormula() const override { return true; }
  // The copy goes through the constructor with the same counter and takes over the cached result,
  // so it reads the same value as its source.
  std::unique_ptr<tabulon::TBaseRecord> MemberwiseClone() const override {
    auto c = std::make_unique<TFakeCellFormula>(alive);
    c->result = result;
    return c;
  }
  tabulon::TCellValue result;
  // Filled in by Make after construction, because MemberwiseClone needs the counter again for the
  // copy.
  int* alive = nullptr;
};

// Makes formula records without parsing anything: the text or tokens given are dropped, and what a
// test can see is the cached result, the cache and the number of live records.
class TFakeCellFormulas : public tabulon::ICellFormulas {
 public:
  tabulon::IFormulaCache& Get_Cache() override { return cache; }
  void ClearCache() override { cache.registered.clear(); }
  std::unique_ptr<tabulon::TCellRecord> CreateFromText(tabulon::TExcelFile*, const tabulon::TCellValue& f,
                                                       std::int32_t, std::int32_t, bool) override {
    auto r = Make();
    // A formula given as text brings its own result along, and this keeps it. A record made from
    // tokens starts with an empty result until SetResult gives it one.
    r->result = tabulon::TCellValue::FromFormulaValue(f.FormulaResult);
    return r;
  }
  std::unique_ptr<tabulon::TCellRecord> CreateFromTokens(std::unique_ptr<tabulon::TParsedTokenList>,
                                                         std::int32_t, std::int32_t, bool) override {
    return Make();
  }
  void SetResult(tabulon::TCellRecord& formula, const tabulon::TCellValue& value) override {
    // The cast holds because the records that reach this class were made by its own Make.
    static_cast<TFakeCellFormula&>(formula).result = value;
  }
  // The same empty list serves for any formula and stays owned by the fake, so a test can tell
  // from it only that a formula was found. GetTokens instead gives the caller a new list to own.
  const tabulon::TParsedTokenList* GetData(const tabulon::TCellRecord&) override { return &tokens; }
  std::unique_ptr<tabulon::TParsedTokenList> GetTokens(const tabulon::TCellRecord&,
                                                       tabulon::TExcelFile*) override {
    return std::make_unique<tabulon::TParsedTokenList>();
  }
  bool HasArray(const tabulon::TCellRecord&) override { return false; }
  bool HasTable(const tabulon::TCellRecord&) override { return false; }
  void ArrangeInsertRangeRows(const tabulon::TXlsCellRange&, std::int32_t,
                              const tabulon::TSheetInfo&) override {}
  void ArrangeInsertRangeCols(const tabulon::TXlsCellRange&, std::int32_t,
                              const tabulon::TSheetInfo&) override {}
  void ArrangeMoveRange(const tabulon::TXlsCellRange&, std::int32_t, std::int32_t,
                        const tabulon::TSheetInfo&) override {}
  void ArrangeInsertSheet(const tabulon::TSheetInfo&) override {}
  void UpdateDeletedRanges(tabulon::TDeletedRanges&) override {}
  std::int64_t Get_FormulaCount() const override {
    return static_cast<std::int64_t>(cache.registered.size());
  }
  void GetBlocks(std::vector<tabulon::TXlsCellRange>& arrays,
                 std::vector<tabulon::TXlsCellRange>& tables) override {
    // The caller's lists are replaced, not added to, by the blocks that a test has set.
    arrays = arrayBlocks;
    tables = tableBlocks;
  }
  std::vector<tabulon::TXlsCellRange> arrayBlocks;
  std::vector<tabulon::TXlsCellRange> tableBlocks;

  std::unique_ptr<TFakeCellFormula> Make() {
    auto r = std::make_unique<TFakeCellFormula>(&alive);
    r->alive = &alive;
    return r;
  }

  TFakeFormulaCache cache;
  tabulon::TParsedTokenList tokens;
  int alive = 0;
};

class TFakeNotes : public tabulon::INoteRows {
 public:
  // The map is ordered by row, so its last key gives the last row with a note; a note in row 10
  // alone makes this 11.
  std::int32_t Get_Count() const override { return notes.empty() ? 0 : notes.rbegin()->first + 1; }
  bool GetNoteColumns(std::int32_t row, std::int32_t& first, std::int32_t& last) const override {
    const auto it = notes.find(row);
    // Without a note in the row the two columns are left as the caller had them, so they may be
    // used only after true.
    if (it == notes.end()) return false;
    first = it->second.first;
    last = it->second.second;
    return true;
  }
  std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> notes;
};

class TFakeMerged : public tabulon::IMergedRanges {
 public:
  std::int32_t Get_Count() const override { return static_cast<std::int32_t>(ranges.size()); }
  tabulon::TXlsCellRange Get_Range(std::int32_t i) const override {
    return ranges[static_cast<std::size_t>(i)];
  }
  std::vector<tabulon::TXlsCellRange> ranges;
};

struct TStoreFixture {
  // Members are built in the order they are declared below, so the workbook, globals and columns
  // exist before the store receives their addresses.
  explicit TStoreFixture(bool withFormulas = false)
      : globals(&workbook),
        columns(true),
        store(&globals, &columns, nullptr, withFormulas ? MakeFormulas() : nullptr) {}

  std::unique_ptr<tabulon::ICellFormulas> MakeFormulas() {
    auto f = std::make_unique<TFakeCellFormulas>();
    // The pointer is taken before ownership passes to the store. It stays null in a fixture
    // without formulas.
    formulas = f.get();
    return f;
  }

  tabulon::TCellValue Value(std::int32_t row, std::int32_t col, std::int32_t* xf = nullptr) {
    tabulon::TCellValue v;
    std::int32_t x = 0;
    // The -1 asks for a search by column instead of a position in the row's list of cells.
    store.GetValue(row, col, -1, v, x, nullptr);
    if (xf != nullptr) *xf = x;
    return v;
  }

  // The null range stands for the whole sheet; any other range saves just that part.
  Bytes Save(const tabulon::TXlsCellRange& range = tabulon::TXlsCellRange::Null()) {
    tabulon::TSaveData saveData;
    return Capture([&](tabulon::IDataStream& s) { store.SaveToStream(s, saveData, range); });
  }

  TStoreWorkbook workbook;
  tabulon::TWorkbookGlobals globals;
  tabulon::TColInfoList columns;
  // This must stay declared before store. MakeFormulas sets it while store is being built, and if
  // it came later its own initial null would then overwrite the pointer.
  TFakeCellFormulas* formulas = nullptr;
  tabulon::TCellList store;
};

inline Bytes FromHex(const std::string& text) {
  Bytes out;
  // Bytes are split at white space, so string literals joined over several lines need a space at
  // each break, or two bytes would be read as one.
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

// The records of a stream as (id, body) pairs.
inline std::vector<std::pair<int, Bytes>> Records(const Bytes& bytes) {
  std::vector<std::pair<int, Bytes>> out;
  std::size_t pos = 0;
  // Each record starts with a two-byte id and a two-byte length, both low byte first. After a
  // DIMENSIONS record with its 14-byte body the next one starts at 4 + 14 = 18.
  while (pos + 4 <= bytes.size()) {
    const int id = bytes[pos] | bytes[pos + 1] << 8;
    const std::size_t len = bytes[pos + 2] | bytes[pos + 3] << 8;
    if (pos + 4 + len > bytes.size()) break;  // cut short by an error
    out.emplace_back(id, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                               bytes.begin() + static_cast<std::ptrdiff_t>(pos + 4 + len)));
    pos += 4 + len;
  }
  return out;
}

// Reads a 16-bit field with the low byte first, so 07 00 gives 7. There is no bounds check: at + 1
// must lie inside the body.
inline int Word(const Bytes& body, std::size_t at) { return body[at] | body[at + 1] << 8; }

}  // namespace modeltest
