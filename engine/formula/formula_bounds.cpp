/*
 * Keeps one box of sheets, rows and columns around a formula's references and tests insertions and
 * deletions against it. The box can also cover cells that no reference touches, so only a true
 * from OutBounds is conclusive; false means an edit may matter. The objects themselves come from a
 * shared pool in ordinary builds.
 */
#include "engine/formula/formula_bounds.h"

#include <algorithm>

#include "engine/core/cell_range.h"
#include "engine/core/fixed_size_pool.h"
#include "engine/core/model_bases.h"

namespace tabulon {

#if !defined(__SANITIZE_ADDRESS__)
namespace {

// Never destroyed, as the records' pool: bounds may be freed after this file's statics are gone.
TFixedSizePool& BoundsPool() {
  // The empty union destructor keeps the pool's own destructor from running at exit.
  union TImmortal {
    TFixedSizePool pool;
    TImmortal() : pool(sizeof(TFormulaBounds), alignof(TFormulaBounds)) {}
    ~TImmortal() {}
  };
  static TImmortal holder;
  return holder.pool;
}

}  // namespace

void* TFormulaBounds::operator new(std::size_t size) {
  // The pool's blocks fit this exact size; delete repeats the test so that memory returns where it
  // came from.
  if (size != sizeof(TFormulaBounds)) return ::operator new(size);
  return BoundsPool().Allocate();
}

void TFormulaBounds::operator delete(void* p, std::size_t size) noexcept {
  if (size != sizeof(TFormulaBounds)) return ::operator delete(p);
  BoundsPool().Free(p);
}
#else
void* TFormulaBounds::operator new(std::size_t size) { return ::operator new(size); }

void TFormulaBounds::operator delete(void* p, std::size_t size) noexcept { ::operator delete(p, size); }
#endif

void TFormulaBounds::AddSheets(std::int32_t first, std::int32_t last) {
  if (last < first) return;
  AddSheet(first);
  AddSheet(last);
}

void TFormulaBounds::Widen(std::int32_t& first, std::int32_t& last, std::int32_t value) {
  // The never-skip mark is kept: it says more than any sheet.
  if (&first == &FirstSheet && Unbounded()) return;
  // -1 means nothing recorded yet. Adding 7 gives 7 to 7, and then 3 gives 3 to 7.
  if (first == -1) {
    first = last = value;
    return;
  }
  first = std::min(first, value);
  last = std::max(last, value);
}

bool TFormulaBounds::OutBounds(const TXlsCellRange& range, const TSheetInfo& sheetInfo, std::int32_t rowCount,
                               std::int32_t colCount) const {
  if (Unbounded()) return false;
  if (sheetInfo.InsSheet != sheetInfo.SourceFormulaSheet) {
    if (FirstSheet == -1 || sheetInfo.InsSheet < FirstSheet || sheetInfo.InsSheet > LastSheet) return true;
  }
  // A row edit reaches only cells from Top down within the range's columns: with LastRow 9, an
  // insertion at Top 10 is out.
  if (colCount == 0) return range.Top > LastRow || range.Left > LastCol || range.Right < FirstCol;
  if (rowCount == 0) return range.Left > LastCol || range.Top > LastRow || range.Bottom < FirstRow;
  return false;
}

}  // namespace tabulon
