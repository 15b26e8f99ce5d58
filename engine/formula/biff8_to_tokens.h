#pragma once
// Formula bytes of the binary format into parsed formulas: the token string in postfix order,
// followed by the extra data of array constants and memory areas. Byte offsets of jumps become
// token positions through TTokenOffset, which the writer uses the other way round.
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "engine/core/root_object.h"

namespace tabulon {

class TExcelFile;
class TFunctionCache;
class TParsedTokenList;

// Byte position -> token index of one formula. Keys mostly arrive in increasing order, so the
// entries are a sorted vector.
class TTokenOffset : public TTabulonObject {
 public:
  // An existing key raises the dictionary's duplicate-key error.
  void Add(std::int32_t key, std::int32_t value);
  // Adapter error 4 when the key is missing.
  std::int32_t Get_Item(std::int32_t key) const;
  bool TryGetValue(std::int32_t key, std::int32_t& value) const;
  // A token was removed: every value above index goes down by one.
  void RemovedToken(std::int32_t index);
  std::vector<std::int32_t> Get_Keys() const;
  // Every key at or after position moves by delta (bytes were inserted there).
  void ShiftKeys(std::int32_t position, std::int32_t delta);
  std::int32_t Count() const { return static_cast<std::int32_t>(entries_.size()); }

 private:
  std::vector<std::pair<std::int32_t, std::int32_t>> entries_;
};

// The workbook's external-sheet table as the reader needs it: whether an entry stands for sheets
// of the workbook itself.
class ILocalSheets {
 public:
  virtual ~ILocalSheets() = default;
  virtual bool IsLocalSheet(std::int32_t externSheet) = 0;
};

struct TFormulaConvertBiff8ToInternal {
  // 3-D references with relative flags are read as offsets (shared formulas, defined names).
  bool RelativeMode = false;
  // Data-table pointers of drawing-object formulas.
  bool TableAsObject = false;
  // Interns function tokens, array constants and whitespace; required.
  TFunctionCache* Cache = nullptr;
  // When set, 3-D references to the workbook's own sheets become plain references.
  ILocalSheets* LocalReferences = nullptr;
  // After ParseRPN: where the extra data of the tokens (array constants, areas) ends.
  std::int32_t DataEnd = 0;

  static TFormulaConvertBiff8ToInternal Create() { return {}; }
  void ConvertLocal3dRefsToRefs(ILocalSheets* references) { LocalReferences = references; }

  // The len token bytes of data from start on, their extra data right after them. xls gives the
  // defined names (through INameRecordList), the recovery setting and the file name; it may be
  // null. row and col (0-based; -1 for shared formulas) only name the cell in errors. Unreadable
  // tokens give, when the workbook recovers from them, an empty formula and a warning, else
  // adapter error 8; a jump into a token's operands adapter error 4; bytes cut short the range
  // error.
  std::unique_ptr<TParsedTokenList> ParseRPN(TExcelFile* xls, std::int32_t row, std::int32_t col,
                                             std::span<const std::uint8_t> data, std::int32_t start,
                                             std::int32_t len, bool relativeMode, bool& hasSubtotal,
                                             bool& hasAggregate, bool tableAsObject, TFunctionCache* cache);
  std::unique_ptr<TParsedTokenList> ParseRPN(TExcelFile* xls, std::int32_t row, std::int32_t col,
                                             std::span<const std::uint8_t> data, std::int32_t start,
                                             std::int32_t len, bool relativeMode, TFunctionCache* cache);
};

}  // namespace tabulon
