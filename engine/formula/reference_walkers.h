#pragma once
// The walkers that rewrite the references of one parsed formula in place for one change of a
// sheet: TInsertTokens for inserted, deleted or copied cells and for copied sheets, TMoveTokens for
// moved cells. TRangeManipulator applies the same kind of change to a plain range that a table or a
// pivot table keeps.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/cell_range.h"
#include "engine/core/root_object.h"

namespace tabulon {

class TAreaToken;
class TBaseParsedToken;
class TBaseRefToken;
class TFormulaBounds;
class TNameToken;
class TParsedTokenList;
class TRefToken;
class TReferences;
class TSheetInfo;
class TStructRefToken;

// What reference adjustment needs of a workbook's tables; the tables layer implements it.
class ITableNameMap {
 public:
  virtual ~ITableNameMap() = default;
  // Negative for a table the workbook does not have.
  virtual std::int32_t GetId(std::u16string_view tableName) = 0;
  // The name that a copy of the table received, or the name itself.
  virtual std::u16string FindCopiedTo(std::u16string_view tableName) = 0;
};

class TInsertOrMovetokens : public TTabulonObject {
 public:
  // sameSheet: the formula lives on the sheet where the change happens.
  void Go(TParsedTokenList& tokens, bool sameSheet);
  // The table names of structured references follow copied tables; none leaves them.
  ITableNameMap* Tables = nullptr;

 protected:
  TInsertOrMovetokens(const TSheetInfo& sheetInfo, TFormulaBounds* bounds)
      : SheetInfo(sheetInfo), Bounds(bounds) {}

  virtual bool Do3D(TBaseParsedToken& token) = 0;
  virtual void DoName(TNameToken& token) = 0;
  virtual void DoNameX(TNameToken& token) = 0;
  virtual void DoStructRef(TStructRefToken& token) = 0;
  virtual void DoRef(TRefToken& token, bool sameSheet) = 0;
  virtual void DoArea(TAreaToken& token, bool sameSheet) = 0;
  virtual void DoTable(std::int32_t& row, std::int32_t& col, bool sameSheet) = 0;
  virtual void DoArrayFmla(std::int32_t& row, std::int32_t& col, bool sameSheet) = 0;

  // One coordinate of one corner; value is the stored coordinate, absValue where it points.
  // Returns where it points after the change (for a relative offset: the formula's new cell plus
  // the new offset).
  static std::int32_t MoveRef(TBaseRefToken& token, std::int32_t& value, std::int32_t absValue,
                              std::int32_t start, std::int32_t count, std::int32_t fmlaPos, bool relN,
                              bool refMoves, bool fmlaMoves, std::int32_t max, bool checkDeleted);
  // An array-formula or data-table pointer: as a reference, but leaving the grid or falling into
  // deleted cells raises adapter error 69.
  static void IncRowColForTableArray(std::int32_t& value, std::int32_t start, std::int32_t count,
                                     std::int32_t max, bool checkDeleted);
  // The references the 3-D tokens point into: the destination's (a copy for another workbook has
  // been given that workbook's tokens already).
  TReferences* References() const;
  void AddSheetsOf(std::int32_t externSheet);
  void AddCell(std::int32_t row, std::int32_t col);

  const TSheetInfo& SheetInfo;
  TFormulaBounds* Bounds;
  TParsedTokenList* Tokens = nullptr;
  // The formula lives on the sheet where the change happens: its cell may move, and the relative
  // offsets of its references with it, wherever they point.
  bool FormulaOnSheet = false;
};

class TInsertTokens final : public TInsertOrMovetokens {
 public:
  TInsertTokens(const TXlsCellRange& insRange, std::int32_t fmlaRow, std::int32_t fmlaCol,
                std::int32_t rowCount, std::int32_t colCount, std::int32_t copyRowOffset,
                std::int32_t copyColOffset, const TSheetInfo& sheetInfo, bool insertingSheets,
                bool protectAbsolute, TFormulaBounds* bounds);

 protected:
  bool Do3D(TBaseParsedToken& token) override;
  void DoName(TNameToken& token) override;
  void DoNameX(TNameToken& token) override;
  void DoStructRef(TStructRefToken& token) override;
  void DoRef(TRefToken& token, bool sameSheet) override;
  void DoArea(TAreaToken& token, bool sameSheet) override;
  void DoTable(std::int32_t& row, std::int32_t& col, bool sameSheet) override;
  void DoArrayFmla(std::int32_t& row, std::int32_t& col, bool sameSheet) override;

 private:
  void OffsetCopy(TBaseRefToken& token, std::int32_t& value, std::int32_t offset, std::int32_t max,
                  bool absolute, bool relN, bool inCopy) const;
  bool InCopy(std::int32_t row, std::int32_t col) const;

  TXlsCellRange InsRange;
  std::int32_t FmlaRow;
  std::int32_t FmlaCol;
  std::int32_t RowCount;
  std::int32_t ColCount;
  std::int32_t CopyRowOffset;
  std::int32_t CopyColOffset;
  bool InsertingSheets;
  bool ProtectAbsolute;
  bool MoveAbsoluteInsideCopy;
};

class TMoveTokens final : public TInsertOrMovetokens {
 public:
  TMoveTokens(const TXlsCellRange& sourceRange, std::int32_t fmlaRow, std::int32_t fmlaCol,
              std::int32_t newRow, std::int32_t newCol, const TSheetInfo& sheetInfo, TFormulaBounds* bounds);

 protected:
  bool Do3D(TBaseParsedToken& token) override;
  void DoName(TNameToken&) override {}
  void DoNameX(TNameToken&) override {}
  void DoStructRef(TStructRefToken&) override {}
  void DoRef(TRefToken& token, bool sameSheet) override;
  void DoArea(TAreaToken& token, bool sameSheet) override;
  void DoTable(std::int32_t& row, std::int32_t& col, bool sameSheet) override {
    DoPointer(row, col, sameSheet);
  }
  void DoArrayFmla(std::int32_t& row, std::int32_t& col, bool sameSheet) override {
    DoPointer(row, col, sameSheet);
  }

 private:
  void DoPointer(std::int32_t& row, std::int32_t& col, bool sameSheet);

  TXlsCellRange SourceRange;
  TXlsCellRange DestRange;
  std::int32_t FmlaRow;
  std::int32_t FmlaCol;
  std::int32_t NewRow;
  std::int32_t NewCol;
};

class TRangeManipulator {
 public:
  TRangeManipulator() = delete;

  // range follows rowCount (colCount) times insRange inserted, or deleted for negative counts: a
  // bound at or below the first inserted or deleted row moves, the last row of the grid stays
  // while rows are inserted, and the last row keeps minRowsBelowTop rows below the first. A first
  // row or column pushed off the grid raises adapter error 49 (50).
  static void ArrangeInsertRange(TXlsCellRange& range, const TXlsCellRange& insRange, std::int32_t rowCount,
                                 std::int32_t colCount, std::int32_t minRowsBelowTop);
  // As ArrangeInsertRange for a range that stands for a reference (a pivot cache's source): one over
  // every row (column) goes on spanning them as rows (columns) go in or out, as an area reference
  // does.
  static void ArrangeInsertReferencedRange(TXlsCellRange& range, const TXlsCellRange& insRange,
                                           std::int32_t rowCount, std::int32_t colCount);
  // Whether lines first..last, over every line up to max, stay so while count times the lines
  // bandFirst..bandLast are inserted (or deleted, for a negative count): unless every line goes.
  static bool KeepsEveryLine(std::int32_t first, std::int32_t last, std::int32_t bandFirst,
                             std::int32_t bandLast, std::int32_t count, std::int32_t max);
  // A range wholly inside sourceRange moves with it to (newRow, newCol); errors 49 and 50 past the
  // grid.
  static void ArrangeMoveRange(TXlsCellRange& range, const TXlsCellRange& sourceRange, std::int32_t newRow,
                               std::int32_t newCol);

 private:
  static void InsertFirst(std::int32_t& first, std::int32_t insFirst, std::int32_t shift, std::int32_t max,
                          std::int32_t error);
  static void InsertLast(std::int32_t& last, std::int32_t first, std::int32_t insFirst, std::int32_t shift,
                         bool inserting, std::int32_t max, std::int32_t minBelowFirst);
  static void MoveOne(std::int32_t& value, std::int32_t delta, std::int32_t max, std::int32_t error);
};

}  // namespace tabulon
