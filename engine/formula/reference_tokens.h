/*
 * One evaluation routine serves references stored as positions and references stored as distances,
 * because the difference is confined to the virtual GetRow and GetCol. The classes branch from a
 * common base into cells and areas; each branch gains a sheet index in its 3-D class, and an N
 * class is derived from both the plain and the 3-D one. Construction of an N token folds its
 * distances into a signed range, and resolving adds the formula's cell and wraps the sum into the
 * grid. Invalidation changes just the id, so the coordinates survive it.
 */
#pragma once
// Cell and area references: plain, 3-D (sheets through an external-sheet index) and the N forms
// whose relative coordinates are offsets from the formula's own cell, with their #REF! forms and
// the coordinate helpers reference adjustment uses.
#include <cstdint>

#include "engine/core/address.h"
#include "engine/core/cell_range.h"
#include "engine/formula/parsed_tokens.h"

namespace tabulon {

// Holds the id and the coordinate arithmetic, and leaves the coordinates to the derived classes.
// It is abstract: a concrete token has to supply CreateInvalidRef and whatever its own base still
// requires.
class TBaseRefToken : public TBaseParsedToken {
 public:
  // The parent is given 0 because the real id lives in Id and is reported through the GetId
  // override. Code that needs the id has to use one of these two.
  explicit TBaseRefToken(std::int32_t id) : TBaseParsedToken(0), Id(id) {}

  // With its class bits; the error forms keep every other field.
  std::int32_t Id;

  std::int32_t GetId() const override { return Id; }
  TBaseParsedToken* SetId(std::int32_t id, TFunctionCache* cache) override;
  // Decided from Id alone, so a token is an error form exactly when its id says so; there is no
  // separate flag to keep in step.
  bool IsErr() const;

  // True in the four N classes, where a coordinate that isn't absolute is a distance from the
  // formula's cell. TAreaToken reads it before moving rows.
  virtual bool Get_CanHaveRelativeOffsets() const { return false; }
  // Stored coordinate, absolute flag, context offset, base (the formula's cell), no-offset flag.
  virtual std::int32_t GetRow(std::int32_t row, bool rowAbs, std::int32_t rowOffset, std::int32_t baseRow,
                              bool noOffset) const;
  // Overriding either of these in a derived class hides the overload taking a context, which is
  // why the N classes bring both names back with using declarations.
  virtual std::int32_t GetCol(std::int32_t col, bool colAbs, std::int32_t colOffset, std::int32_t baseCol,
                              bool noOffset) const;
  // Only the shared-formula forms have a plain form; the others raise core error 0.
  virtual TTokenPtr UnShare(std::int32_t baseRow, std::int32_t baseCol, TGridSize gridSize) const;
  // Does nothing by default, since plain tokens hold positions and have no distance to correct.
  // The N classes override it.
  virtual void ArrangeRelativeRef(std::int32_t rowDelta, std::int32_t colDelta, TGridSize gridSize) {
    (void)rowDelta;
    (void)colDelta;
    (void)gridSize;
  }
  // Turns the token into its #REF! form; nothing when it is one already.
  virtual void CreateInvalidRef() = 0;

  // Against the context's cell and offsets.
  std::int32_t GetRow(const TWorkbookInfo& context, std::int32_t row, bool rowAbs, bool noOffset) const {
    // Dispatches to the virtual overload, so a method written in a plain class resolves N
    // coordinates correctly when it runs on an N token.
    return GetRow(row, rowAbs, context.RowOffset, context.Row, noOffset);
  }
  std::int32_t GetCol(const TWorkbookInfo& context, std::int32_t col, bool colAbs, bool noOffset) const {
    return GetCol(col, colAbs, context.ColOffset, context.Col, noOffset);
  }

  // Last valid 0-based index of the given grid, not its size.
  static std::int32_t GetMaxRow(TGridSize gridSize);
  static std::int32_t GetMaxCol(TGridSize gridSize);
  // For positions: the result is 0 or more. Distances need the signed variants below, which keep
  // small negative steps readable as such.
  static std::int32_t WrapRow(std::int32_t row, TGridSize gridSize);
  static std::int32_t WrapColumn(std::int32_t col, TGridSize gridSize);
  // Relative values into -half .. half - 1 of the grid; absolute ones unchanged.
  static std::int32_t WrapRowSigned(std::int32_t row, bool absolute, TGridSize gridSize);
  // The flag is part of the signature so that constructors can pass each coordinate through
  // without a test of their own.
  static std::int32_t WrapColumnSigned(std::int32_t col, bool absolute, TGridSize gridSize);
  static std::int32_t WrapSigned(std::int32_t value, std::int32_t maximum);
  // The sheet (1-based) exists and row and column (0-based) lie inside the grid.
  static bool CheckRef(const TWorkbookInfo& context, std::int32_t sheet, std::int32_t row, std::int32_t col);

  // value + delta, or the token becomes invalid when the result leaves 0 .. maximum or, with
  // checkInside and a negative delta, when value lies in the removed block start .. start - delta - 1.
  void IncRowCol(std::int32_t& value, std::int32_t start, bool checkInside, std::int32_t maximum,
                 std::int32_t delta);

 protected:
  // Protected, so copies are made through the concrete classes, whose own copy constructors
  // MemberwiseClone uses.
  TBaseRefToken(const TBaseRefToken&) = default;
  // Id of the error form: the plain and 3-D forms add to it, the N forms subtract.
  void MakeInvalid(std::int32_t delta) {
    // Without the test a second call would shift the id again and lose the error: 0x2A plus 6 is
    // 0x30, which IsErr doesn't recognise. Repeated calls are possible when both ends of an area
    // are adjusted.
    if (!IsErr()) Id += delta;
  }
};

// A cell on the formula's own sheet. Its evaluation is inherited by TRefNToken, while the 3-D
// class replaces it.
class TRefToken : public TBaseRefToken {
 public:
  TRefToken(std::int32_t id, std::int32_t row, std::int32_t col, bool rowAbs, bool colAbs)
      : TBaseRefToken(id), Row(row), Col(col), RowAbs(rowAbs), ColAbs(colAbs) {}

  // A 0-based position, or in an N form with the flag clear a signed distance from the formula's
  // cell. The constructor accepts any value; the grid is checked on evaluation.
  std::int32_t Row;
  std::int32_t Col;
  // Absolute coordinates ignore the context's offsets and, in the N forms, the base cell too. Row
  // and column are flagged separately, so a reference can be mixed.
  bool RowAbs;
  bool ColAbs;

  TTokenPtr MemberwiseClone() const override { return MakeToken<TRefToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  TFormulaValue EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                            TCalcStack stack) override;
  bool Same(const TBaseParsedToken* other) const override;
  // The plain id plus 6 and the N id minus 2 meet at the same error id. That is why UnShare lowers
  // an N id by 8 but leaves an error id as it is.
  void CreateInvalidRef() override { MakeInvalid(6); }

  // Resolved against a base cell, without context offsets.
  std::int32_t GetRow1(std::int32_t baseRow) const { return GetRow(Row, RowAbs, 0, baseRow, true); }
  // For a plain token the base has no effect and the stored column comes back. In an N form,
  // stored -2 at base column 5 gives 3.
  std::int32_t GetCol1(std::int32_t baseCol) const { return GetCol(Col, ColAbs, 0, baseCol, true); }
};

// A cell stored relative to its formula, so that one token can serve many cells. The distance is
// resolved on each evaluation, or once by UnShare.
class TRefNToken : public TRefToken {
 public:
  // The grid must be the one the values were written for, because wrapping depends on its size.
  // Relative column 255 becomes -1 on a grid of 256 columns, but stays 255 on a grid of more than
  // 510.
  TRefNToken(std::int32_t id, std::int32_t row, std::int32_t col, bool rowAbs, bool colAbs,
             TGridSize gridSize)
      : TRefToken(id, WrapRowSigned(row, rowAbs, gridSize), WrapColumnSigned(col, colAbs, gridSize), rowAbs,
                  colAbs) {}

  // Copies the fields as they stand, without the rewrapping that Clone does.
  TTokenPtr MemberwiseClone() const override { return MakeToken<TRefNToken>(*this); }
  TTokenPtr Clone() override;
  bool Get_CanHaveRelativeOffsets() const override { return true; }
  std::int32_t GetRow(std::int32_t row, bool rowAbs, std::int32_t rowOffset, std::int32_t baseRow,
                      bool noOffset) const override;
  std::int32_t GetCol(std::int32_t col, bool colAbs, std::int32_t colOffset, std::int32_t baseCol,
                      bool noOffset) const override;
  using TBaseRefToken::GetCol;
  using TBaseRefToken::GetRow;
  // Returns a new plain token and leaves this one unchanged, so the shared token can be resolved
  // again for another base cell.
  TTokenPtr UnShare(std::int32_t baseRow, std::int32_t baseCol, TGridSize gridSize) const override;
  void ArrangeRelativeRef(std::int32_t rowDelta, std::int32_t colDelta, TGridSize gridSize) override;
  // Two below, not six above, since the N ids lie eight above the plain ones.
  void CreateInvalidRef() override { MakeInvalid(-2); }
};

// A cell on a sheet or span of sheets that is looked up on every evaluation. It overrides
// evaluation because the sheets may belong to another workbook with its own sheet count.
class TRef3dToken : public TRefToken {
 public:
  TRef3dToken(std::int32_t id, std::int32_t externSheet, std::int32_t row, std::int32_t col, bool rowAbs,
              bool colAbs)
      : TRefToken(id, row, col, rowAbs, colAbs), ExternSheet(externSheet) {}

  // Index that stands for the workbook and the sheets, not a sheet number. It can be replaced
  // through Set_ExternSheet without changing the coordinates.
  std::int32_t ExternSheet;

  std::int32_t Get_ExternSheet() const override { return ExternSheet; }
  void Set_ExternSheet(std::int32_t value) override { ExternSheet = value; }
  TTokenPtr MemberwiseClone() const override { return MakeToken<TRef3dToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  TFormulaValue EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                            TCalcStack stack) override;
  bool Same(const TBaseParsedToken* other) const override;
  // The 3-D ids have error forms of their own, two above. TRef3dNToken inherits this step, unlike
  // TRefNToken, which has to go down.
  void CreateInvalidRef() override { MakeInvalid(2); }
};

// Combines the sheet lookup of its parent with distances from the formula's cell. It has no
// UnShare of its own, so asking for a plain form raises the base class error.
class TRef3dNToken : public TRef3dToken {
 public:
  TRef3dNToken(std::int32_t id, std::int32_t externSheet, std::int32_t row, std::int32_t col, bool rowAbs,
               bool colAbs, TGridSize gridSize)
      : TRef3dToken(id, externSheet, WrapRowSigned(row, rowAbs, gridSize),
                    WrapColumnSigned(col, colAbs, gridSize), rowAbs, colAbs) {}

  TTokenPtr MemberwiseClone() const override { return MakeToken<TRef3dNToken>(*this); }
  TTokenPtr Clone() override;
  bool Get_CanHaveRelativeOffsets() const override { return true; }
  std::int32_t GetRow(std::int32_t row, bool rowAbs, std::int32_t rowOffset, std::int32_t baseRow,
                      bool noOffset) const override;
  std::int32_t GetCol(std::int32_t col, bool colAbs, std::int32_t colOffset, std::int32_t baseCol,
                      bool noOffset) const override;
  using TBaseRefToken::GetCol;
  using TBaseRefToken::GetRow;
  void ArrangeRelativeRef(std::int32_t rowDelta, std::int32_t colDelta, TGridSize gridSize) override;
};

// A rectangle given by two corners, which nothing here sorts: code using them shouldn't assume
// that the first comes before the second.
class TAreaToken : public TBaseRefToken {
 public:
  TAreaToken(std::int32_t id, std::int32_t row1, std::int32_t col1, bool row1Abs, bool col1Abs,
             std::int32_t row2, std::int32_t col2, bool row2Abs, bool col2Abs)
      : TBaseRefToken(id),
        Row1(row1),
        Col1(col1),
        Row2(row2),
        Col2(col2),
        Row1Abs(row1Abs),
        Col1Abs(col1Abs),
        Row2Abs(row2Abs),
        Col2Abs(col2Abs) {}

  // The same two readings as in TRefToken apply to every corner coordinate: a position, or a
  // signed distance if the token is an N form and the matching flag is clear.
  std::int32_t Row1;
  std::int32_t Col1;
  std::int32_t Row2;
  std::int32_t Col2;
  bool Row1Abs;
  bool Col1Abs;
  bool Row2Abs;
  bool Col2Abs;

  TTokenPtr MemberwiseClone() const override { return MakeToken<TAreaToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  TFormulaValue EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                            TCalcStack stack) override;
  bool Same(const TBaseParsedToken* other) const override;
  // Leaves the corners and flags in place, so an area may be invalidated halfway through an
  // adjustment without losing the rest of its fields.
  void CreateInvalidRef() override { MakeInvalid(6); }

  // Calls the resolver with offset 0 and noOffset set, so the result depends on the stored value
  // and the base cell alone. Deletion compares these results with the removed block.
  std::int32_t GetRow1(std::int32_t baseRow) const { return GetRow(Row1, Row1Abs, 0, baseRow, true); }
  std::int32_t GetCol1(std::int32_t baseCol) const { return GetCol(Col1, Col1Abs, 0, baseCol, true); }
  std::int32_t GetRow2(std::int32_t baseRow) const { return GetRow(Row2, Row2Abs, 0, baseRow, true); }
  std::int32_t GetCol2(std::int32_t baseCol) const { return GetCol(Col2, Col2Abs, 0, baseCol, true); }

  // The arguments come in a different order from IncRowCol: delta is second here and last there.
  // They share one type, so a swap would compile.
  void IncRow1(std::int32_t start, std::int32_t delta, std::int32_t maximum, bool checkInside) {
    IncRowCol(Row1, start, checkInside, maximum, delta);
  }
  void IncCol1(std::int32_t start, std::int32_t delta, std::int32_t maximum, bool checkInside) {
    IncRowCol(Col1, start, checkInside, maximum, delta);
  }
  void IncRow2(std::int32_t start, std::int32_t delta, std::int32_t maximum, bool checkInside) {
    IncRowCol(Row2, start, checkInside, maximum, delta);
  }
  void IncCol2(std::int32_t start, std::int32_t delta, std::int32_t maximum, bool checkInside) {
    IncRowCol(Col2, start, checkInside, maximum, delta);
  }
  // After count (negative) times the rows (columns) of deleted were removed; bounds 0-based.
  void DeleteRowsArea(std::int32_t baseRow, std::int32_t count, const TXlsCellRange& deleted);
  // Removing part of the width shrinks the area, and removing all of it invalidates the token.
  // Columns before the removed block are untouched.
  void DeleteColsArea(std::int32_t baseCol, std::int32_t count, const TXlsCellRange& deleted);
};

// The corners are independent distances, so after wrapping, the first may land beyond the second
// when the formula is near the edge of the grid.
class TAreaNToken : public TAreaToken {
 public:
  TAreaNToken(std::int32_t id, std::int32_t row1, std::int32_t col1, bool row1Abs, bool col1Abs,
              std::int32_t row2, std::int32_t col2, bool row2Abs, bool col2Abs, TGridSize gridSize)
      : TAreaToken(id, WrapRowSigned(row1, row1Abs, gridSize), WrapColumnSigned(col1, col1Abs, gridSize),
                   row1Abs, col1Abs, WrapRowSigned(row2, row2Abs, gridSize),
                   WrapColumnSigned(col2, col2Abs, gridSize), row2Abs, col2Abs) {}

  TTokenPtr MemberwiseClone() const override { return MakeToken<TAreaNToken>(*this); }
  TTokenPtr Clone() override;
  bool Get_CanHaveRelativeOffsets() const override { return true; }
  std::int32_t GetRow(std::int32_t row, bool rowAbs, std::int32_t rowOffset, std::int32_t baseRow,
                      bool noOffset) const override;
  std::int32_t GetCol(std::int32_t col, bool colAbs, std::int32_t colOffset, std::int32_t baseCol,
                      bool noOffset) const override;
  using TBaseRefToken::GetCol;
  using TBaseRefToken::GetRow;
  // Yields a TAreaToken with the same flags and with positions in place of distances.
  TTokenPtr UnShare(std::int32_t baseRow, std::int32_t baseCol, TGridSize gridSize) const override;
  void ArrangeRelativeRef(std::int32_t rowDelta, std::int32_t colDelta, TGridSize gridSize) override;
  void CreateInvalidRef() override { MakeInvalid(-2); }
};

// The first corner belongs to the first sheet of the span and the second to the last one, both in
// evaluation and in the returned range.
class TArea3dToken : public TAreaToken {
 public:
  TArea3dToken(std::int32_t id, std::int32_t externSheet, std::int32_t row1, std::int32_t col1, bool row1Abs,
               bool col1Abs, std::int32_t row2, std::int32_t col2, bool row2Abs, bool col2Abs)
      : TAreaToken(id, row1, col1, row1Abs, col1Abs, row2, col2, row2Abs, col2Abs),
        ExternSheet(externSheet) {}

  std::int32_t ExternSheet;

  std::int32_t Get_ExternSheet() const override { return ExternSheet; }
  void Set_ExternSheet(std::int32_t value) override { ExternSheet = value; }
  TTokenPtr MemberwiseClone() const override { return MakeToken<TArea3dToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  TFormulaValue EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                            TCalcStack stack) override;
  bool Same(const TBaseParsedToken* other) const override;
  void CreateInvalidRef() override { MakeInvalid(2); }
};

// Inherits evaluation and invalidation from TArea3dToken and changes only how coordinates are
// read, cloned and shifted.
class TArea3dNToken : public TArea3dToken {
 public:
  TArea3dNToken(std::int32_t id, std::int32_t externSheet, std::int32_t row1, std::int32_t col1, bool row1Abs,
                bool col1Abs, std::int32_t row2, std::int32_t col2, bool row2Abs, bool col2Abs,
                TGridSize gridSize)
      : TArea3dToken(id, externSheet, WrapRowSigned(row1, row1Abs, gridSize),
                     WrapColumnSigned(col1, col1Abs, gridSize), row1Abs, col1Abs,
                     WrapRowSigned(row2, row2Abs, gridSize), WrapColumnSigned(col2, col2Abs, gridSize),
                     row2Abs, col2Abs) {}

  TTokenPtr MemberwiseClone() const override { return MakeToken<TArea3dNToken>(*this); }
  TTokenPtr Clone() override;
  bool Get_CanHaveRelativeOffsets() const override { return true; }
  std::int32_t GetRow(std::int32_t row, bool rowAbs, std::int32_t rowOffset, std::int32_t baseRow,
                      bool noOffset) const override;
  std::int32_t GetCol(std::int32_t col, bool colAbs, std::int32_t colOffset, std::int32_t baseCol,
                      bool noOffset) const override;
  using TBaseRefToken::GetCol;
  using TBaseRefToken::GetRow;
  void ArrangeRelativeRef(std::int32_t rowDelta, std::int32_t colDelta, TGridSize gridSize) override;
};

}  // namespace tabulon
