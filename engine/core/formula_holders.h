#pragma once
// How a formula travels to and from the outside: its text, its last result and, for array
// formulas, the cells it covers; and the list of formulas a verifying recalculation could not
// evaluate.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/core/cell_address.h"
#include "engine/core/formula_value.h"
#include "engine/core/root_object.h"

namespace tabulon {

// Stored as offsets so that a zero-filled span is a one-cell span at its top-left cell.
class TFormulaSpan {
 public:
  TFormulaSpan() = default;
  static TFormulaSpan Create() { return {}; }
  static TFormulaSpan Create(std::int32_t rowSpan, std::int32_t colSpan, bool isTopLeft) {
    TFormulaSpan s;
    s.Set_RowSpan(rowSpan);
    s.Set_ColSpan(colSpan);
    s.Set_IsTopLeft(isTopLeft);
    return s;
  }

  std::int32_t Get_RowSpan() const { return rowSpanMinusOne_ + 1; }
  void Set_RowSpan(std::int32_t v) { rowSpanMinusOne_ = v - 1; }
  std::int32_t Get_ColSpan() const { return colSpanMinusOne_ + 1; }
  void Set_ColSpan(std::int32_t v) { colSpanMinusOne_ = v - 1; }
  bool Get_IsTopLeft() const { return !notTopLeft_; }
  void Set_IsTopLeft(bool v) { notTopLeft_ = !v; }
  bool IsOneCell() const { return Get_RowSpan() <= 1 && Get_ColSpan() <= 1; }

  friend bool operator==(const TFormulaSpan&, const TFormulaSpan&) = default;

 private:
  std::int32_t rowSpanMinusOne_ = 0;
  std::int32_t colSpanMinusOne_ = 0;
  bool notTopLeft_ = false;
};

struct TFormula {
  // Empty until the formula is evaluated.
  TSingleFormulaValue Result;
  std::u16string Text;
  TFormulaSpan Span;

  static TFormula Create() { return {}; }
  static TFormula Create(std::u16string text) { return {{}, std::move(text), {}}; }
  static TFormula Create(std::u16string text, TSingleFormulaValue result) {
    return {std::move(result), std::move(text), {}};
  }
  static TFormula Create(std::u16string text, TSingleFormulaValue result, TFormulaSpan span) {
    return {std::move(result), std::move(text), span};
  }
  static TFormula Null() { return {}; }

  // Text and span; the cached result is not compared.
  friend bool operator==(const TFormula& a, const TFormula& b) {
    return a.Span == b.Span && a.Text == b.Text;
  }
};

// The kinds of unsupported formula; the formula subsystem names them.
enum class TUnsupportedFormulaErrorType : std::int32_t {};

class TUnsupportedFormula : public TTabulonObject {
 public:
  TUnsupportedFormula(TUnsupportedFormulaErrorType errorType, TCellAddress cell, std::u16string detail,
                      std::u16string fileName)
      : ErrorType(errorType),
        Cell(std::move(cell)),
        Detail(std::move(detail)),
        FileName(std::move(fileName)) {}

  TUnsupportedFormulaErrorType ErrorType;
  TCellAddress Cell;
  std::u16string Detail;
  std::u16string FileName;

  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;
};

// Each distinct case once, in the order reported.
class TUnsupportedFormulaList {
 public:
  TUnsupportedFormulaList();
  ~TUnsupportedFormulaList();
  TUnsupportedFormulaList(const TUnsupportedFormulaList&) = delete;
  TUnsupportedFormulaList& operator=(const TUnsupportedFormulaList&) = delete;

  // Takes ownership; a case already listed is dropped at once.
  void Add(std::unique_ptr<TUnsupportedFormula> formula);
  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
  const TUnsupportedFormula& operator[](std::int32_t index) const;

  // The cell being checked, set by the recalculation loop before each cell.
  TCellAddress CellAddress;

 private:
  struct Hash {
    std::size_t operator()(const TUnsupportedFormula* f) const {
      return static_cast<std::size_t>(f->GetHashCode());
    }
  };
  struct Eq {
    bool operator()(const TUnsupportedFormula* a, const TUnsupportedFormula* b) const { return a->Equals(b); }
  };
  std::vector<std::unique_ptr<TUnsupportedFormula>> items_;
  std::unordered_set<const TUnsupportedFormula*, Hash, Eq> set_;
};

}  // namespace tabulon
