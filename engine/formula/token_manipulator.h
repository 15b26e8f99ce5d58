#pragma once
// What is done to a whole parsed formula for a change of the workbook: its references follow
// inserted, deleted, copied and moved cells and copied sheets, and names deleted by a clean-up; and
// its reading from and writing to formula bytes of the binary format, with the format's limits.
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
class ITableNameMap;
class TDeletedRanges;
class TFormulaBounds;
class TParsedTokenList;
class TSheetInfo;
class TXlsCellRange;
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

  // cellRange inserted rowCount (colCount) times its height (width), deleted for negative counts,
  // and/or the offsets of a copy applied. fmlaRow and fmlaCol are the formula's cell, -1 for none.
  // protectAbsolute keeps absolute references out of a copy's offsets unless they lie inside the
  // copied block and the sheet info's option is on. References pushed off the grid or into deleted
  // cells become #REF!; array and data-table pointers raise adapter error 69 instead. bounds, when
  // given, receives where the references lie afterwards. Table names stay: a copy into another
  // workbook has them from CloneForCopy, and one within the workbook names the tables copied with
  // it once they stand.
  static void ArrangeInsertAndCopyRange(TParsedTokenList& tokens, const TXlsCellRange& cellRange,
                                        std::int32_t fmlaRow, std::int32_t fmlaCol, std::int32_t rowCount,
                                        std::int32_t colCount, std::int32_t copyRowOffset,
                                        std::int32_t copyColOffset, const TSheetInfo& sheetInfo,
                                        bool protectAbsolute, TFormulaBounds* bounds);
  // cellRange moved so that its top-left cell lands on (newRow, newCol): references into it follow;
  // references into the destination that do not come from it become #REF!. A pointer of an array
  // or data table in the destination that does not move raises core error 0.
  static void ArrangeMoveRange(TParsedTokenList& tokens, const TXlsCellRange& cellRange, std::int32_t fmlaRow,
                               std::int32_t fmlaCol, std::int32_t newRow, std::int32_t newCol,
                               const TSheetInfo& sheetInfo, TFormulaBounds* bounds);
  // The formula of a copied sheet: references to its own sheet go to the new one, names of its
  // scope or the workbook's to the new sheet's name of the same text, and structured references to
  // the copies of the tables copied with it (tables, or else the destination sheet's).
  static void ArrangeInsertSheets(TParsedTokenList& tokens, const TSheetInfo& sheetInfo,
                                  ITableNameMap* tables = nullptr);
  // The clean-up of unused defined names. Before deleted.Updated: marks the names the tokens use,
  // and the first time a name is marked, the names its own formula uses; a structured reference
  // to a table that deleted.Tables lacks becomes #REF!. After: every name reference moves down by
  // the names deleted before it, and one to a deleted name becomes the #REF! constant, so no
  // formula is left pointing at whichever name took its place.
  static void UpdateDeletedRanges(TParsedTokenList& tokens, TDeletedRanges& deleted);
  // How many adjusting walks this thread has run: what the formulas' bounds save is measured by it.
  static std::int64_t Get_WalkCount();
  // A walk whose outcome was found without running the walker still counts.
  static void CountWalk();

  // References of a copy moved by its offsets: relative coordinates move, absolute ones stay, and a
  // reference pushed off the grid becomes #REF!. Offset forms already hold positions relative to
  // the cell that uses them and stay as they are.
  static void ArrangeCopyOffsets(TParsedTokenList& tokens, std::int32_t rowOffset, std::int32_t colOffset);

  // The tokens of a copy placed by the sheet context (null: within the workbook). Within one
  // workbook shared tokens stay shared. Into another one they are that workbook's: from its token
  // cache, 3-D references and external names in its references, defined names found or copied
  // into its name list (names given through the external-name table too), newer functions with
  // their add-in name there, table references with the name their table got when it was copied to
  // the destination sheet. A name the source lacks raises before the destination changes.
  static std::unique_ptr<TParsedTokenList> CloneForCopy(const TParsedTokenList& tokens,
                                                        const TSheetInfo* sheetInfo);
  // The tables of the sheet a copy lands on; null without one.
  static ITableNameMap* DestTables(const TSheetInfo& sheetInfo);
};

}  // namespace tabulon
