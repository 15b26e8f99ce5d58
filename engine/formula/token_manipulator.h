#pragma once
// What is done to a whole parsed formula: for now its reading from and writing to formula bytes
// of the binary format, with the format's length limits.
#include <cstdint>
#include <memory>
#include <span>

#include "engine/formula/tokens_to_biff8.h"

namespace tabulon {

class IDataStream;
class ILocalSheets;
class INameRecordList;
class TExcelFile;
class TFunctionCache;
class TParsedTokenList;
class TSheetInfo;
enum class TGridSize : std::int32_t;

class TTokenManipulator {
 public:
  TTokenManipulator() = delete;

  // The format's limit on a record body.
  static constexpr std::int32_t kMaxRecordBytes = 8224;

  // As TFormulaConvertBiff8ToInternal::ParseRPN.
  static std::unique_ptr<TParsedTokenList> CreateFromBiff8(TExcelFile* xls, std::int32_t row,
                                                           std::int32_t col,
                                                           std::span<const std::uint8_t> data,
                                                           std::int32_t start, std::int32_t len,
                                                           bool relativeMode, bool& hasSubtotal,
                                                           bool& hasAggregate, TFunctionCache* cache);
  // A drawing object's formula: data-table pointers become object tables.
  static std::unique_ptr<TParsedTokenList> CreateObjFmlaFromBiff8(TExcelFile* xls, std::int32_t row,
                                                                  std::int32_t col,
                                                                  std::span<const std::uint8_t> data,
                                                                  std::int32_t start, std::int32_t len,
                                                                  bool relativeMode, TFunctionCache* cache);

  // Token bytes and extra data together. Core error 10 for a typed formula over the 97-2003 text
  // length, token bytes over 1,800 or bytes over a record body.
  static std::int32_t TotalSizeWithArray(TParsedTokenList& tokens, TFormulaType formulaType);
  // The same checks, then the token length (when writeLen) and all bytes.
  static void SaveToStream(INameRecordList* names, IDataStream& stream, TFormulaType formulaType,
                           TParsedTokenList& tokens, bool writeLen);

  // Relative-offset references (0x2C, 0x2D) become plain ones for the cell (row, col).
  static void ArrangeSharedFormulas(TParsedTokenList& tokens, std::int32_t row, std::int32_t col,
                                    TGridSize gridSize);

  // A 3-D reference or an external name; with countNames a defined name too. #REF! forms of 3-D
  // references do not count.
  static bool HasExternRefs(TParsedTokenList& tokens, bool countNames);
  // A 3-D reference or external name whose sheet entry is not one of the workbook's own; always
  // false without the table.
  static bool HasExternLinks(TParsedTokenList& tokens, ILocalSheets* references);

  // References of a copy moved by its offsets: relative coordinates move, absolute ones stay, and a
  // reference pushed off the grid becomes #REF!. Offset forms already hold positions relative to
  // the cell that uses them and stay as they are.
  static void ArrangeCopyOffsets(TParsedTokenList& tokens, std::int32_t rowOffset, std::int32_t colOffset);

  // The tokens of a copy placed by the sheet context (null: within the workbook). Within one
  // workbook shared tokens stay shared. Into another one they are that workbook's: from its token
  // cache, 3-D references and external names in its references, defined names found or copied
  // into its name list, newer functions with their add-in name there. Table references raise
  // not-supported, naming them, before the destination changes.
  static std::unique_ptr<TParsedTokenList> CloneForCopy(const TParsedTokenList& tokens,
                                                        const TSheetInfo* sheetInfo);
};

}  // namespace tabulon
