/*
 * Keeps the formula of one worksheet cell: its parsed tokens, last result and calculation state,
 * from loading BIFF8 bytes to saving as BIFF8 or Open XML. A cell either owns a token list with
 * plain references or shares a TSharedTokens whose references are offsets from the cell; readers
 * expand a shared list into a temporary copy, and code that changes it first gives the cell its
 * own. Structural edits put the cell in its new place, then adjust its tokens and record bounds
 * that let a later edit elsewhere be skipped. Recalculation goes from Recalc to RecalcNested to
 * Evaluate, and cells read on the way come back into Recalc, with a per-thread record of the
 * nesting that cuts chains too deep for the call stack.
 */
#include "engine/formula/formula_record.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>

#include "engine/core/cell_address.h"
#include "engine/core/cell_range.h"
#include "engine/core/excel_file.h"
#include "engine/core/fixed_size_pool.h"
#include "engine/core/formula_messages.h"
#include "engine/core/model_bases.h"
#include "engine/core/sheet_records.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_date_time.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/xls_messages.h"
#include "engine/format/format_sections.h"
#include "engine/formula/aggregate_policy.h"
#include "engine/formula/array_record.h"
#include "engine/formula/attribute_tokens.h"
#include "engine/formula/calc_context.h"
#include "engine/formula/formula_bounds.h"
#include "engine/formula/formula_errors.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/function_catalogue.h"
#include "engine/formula/function_tokens.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/public_token_convert.h"
#include "engine/formula/reference_tokens.h"
#include "engine/formula/struct_ref_token.h"
#include "engine/formula/table_record.h"
#include "engine/formula/table_tokens.h"
#include "engine/formula/token_manipulator.h"
#include "engine/formula/tokens_to_biff8.h"
#include "engine/model/cell_list_interface.h"
#include "engine/package/open_xml_writer.h"
#include "engine/records/data_stream.h"
#include "engine/records/string_records.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

// Joins two bytes with the lower one first, so 0x34 0x12 gives 0x1234. It checks no bounds:
// callers must know that at + 1 lies inside the span.
std::uint16_t Word(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// DecodeResult casts a byte to TTbnFormulaErrorValue only after this test. A code missing from the
// list makes its cells load without a result.
bool KnownError(std::uint8_t code) {
  switch (code) {
    case 0:
    case 7:
    case 15:
    case 23:
    case 29:
    case 36:
    case 42:
    case 43:
      return true;
    default:
      return false;
  }
}

// Unknown kinds and unknown error codes load as Empty: bad result bytes never fail a load. Decoded
// straight into the record's compact fields: a load does this for every formula cell.
void DecodeResult(std::span<const std::uint8_t> b, std::uint8_t& kind, double& num) {
  const auto as = [&kind](TFormulaValueKind k) { kind = static_cast<std::uint8_t>(k); };
  num = 0;
  // The eight result bytes start at offset 6, so this is their top word. A double with 0xFFFF
  // there is a NaN, hence no finite number can be mistaken for the marker of a text, boolean or
  // error.
  if (Word(b, 12) != 0xFFFF) {
    std::uint64_t bits = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&bits, b.data() + 6, sizeof bits);
    } else {
      // The stored bytes run from lowest to highest, so starting at byte 7 and shifting left gives
      // the right value whatever the machine's own byte order.
      for (int i = 7; i >= 0; --i) bits = bits << 8 | b[6 + i];
    }
    num = std::bit_cast<double>(bits);
    as(TFormulaValueKind::Number);
    return;
  }
  switch (b[6]) {
    case 0:
    case 3:
      // An empty text until a STRING record brings the characters.
      as(TFormulaValueKind::StringValue);
      return;
    // For the marked kinds byte 6 tells the kind and byte 8 carries the value: 1 at byte 6 and 1
    // at byte 8 load as TRUE.
    case 1:
      num = b[8] == 1 ? 1.0 : 0.0;
      as(TFormulaValueKind::Boolean);
      return;
    case 2:
      if (KnownError(b[8])) {
        // An error travels as its code in the number field, so 42 is kept as 42.0.
        // FormulaResultAsByteArray and GetNumericValue cast it back to a byte.
        num = static_cast<double>(static_cast<TTbnFormulaErrorValue>(b[8]));
        as(TFormulaValueKind::Error);
        return;
      }
      as(TFormulaValueKind::Empty);
      return;
    default:
      as(TFormulaValueKind::Empty);
      return;
  }
}

// Moves ownership to a pointer of the derived type. The cast is unchecked, so T must be the
// record's real type, as it is for what an array or table record returns from copying itself.
template <class T>
std::unique_ptr<T> Own(std::unique_ptr<TBaseRecord> record) {
  return std::unique_ptr<T>(static_cast<T*>(record.release()));
}

}  // namespace

// --- shared tokens ---

namespace {

// Resets both marks, then looks for function indexes 344 and 515 among the tokens of this one
// list. It reads by index, so the list's read position stays put; an array record's tokens are a
// separate list and are not seen here.
void FindSubtotalIn(const TParsedTokenList& tokens, bool& hasSubtotal, bool& hasAggregate) {
  hasSubtotal = false;
  hasAggregate = false;
  for (std::int32_t i = 0; i < tokens.Get_Count(); ++i) {
    const auto* f = dynamic_cast<const TBaseFunctionToken*>(tokens.GetToken(i));
    if (f == nullptr || f->FunctionData == nullptr) continue;
    const std::int32_t id = f->FunctionData->Index();
    if (id == 344) hasSubtotal = true;
    if (id == 515) hasAggregate = true;
  }
}

// A token other than a plain offset reference that the insertion walker may change, or that makes
// it change something else (a newer function brings its add-in name).
bool WalkChanges(const TBaseParsedToken& token) {
  // A needless true costs only a slower walk. A false for a token that the walker does change
  // would let PlaceAfterInsert take its short cut and leave that token out of date.
  switch (token.GetBaseId()) {
    case 0x21:
    case 0x22: {
      const auto* function = dynamic_cast<const TBaseFunctionToken*>(&token);
      const TCellFunctionData* data = function != nullptr ? function->GetFunctionData() : nullptr;
      return data != nullptr && !data->FutureName().empty();
    }
    case 0x01:
    case 0x02:
    case 0x24:
    case 0x25:
    case 0x26:
    case 0x2A:
    case 0x2B:
    case 0x39:
    case 0x3A:
    case 0x3B:
    case 0x3C:
    case 0x3D:
    case -1:
      return true;
    default:
      // Names change only when sheets are copied, which is not an insertion.
      return false;
  }
}

}  // namespace

// Works out once what every sharing cell will ask for: the subtotal marks, the extremes of the
// offsets and a table of the references in list order. The list must not be null, nor change
// afterwards, or these values would no longer describe it; WithOffsets also counts on the order of
// the table.
TSharedTokens::TSharedTokens(std::unique_ptr<TParsedTokenList> tokens, TGridSize gridSize)
    : tokens_(std::move(tokens)), gridSize_(gridSize) {
  // The current grid follows the engine's setting, which may change while the tokens live; the
  // fixed grids never do. FitsCell reads the setting itself.
  if (gridSize_ != TGridSize::Current) {
    gridLastRow_ = TBaseRefToken::GetMaxRow(gridSize_);
    gridLastCol_ = TBaseRefToken::GetMaxCol(gridSize_);
  }
  FindSubtotalIn(*tokens_, hasSubtotal_, hasAggregate_);
  // The spread of the relative offsets, found once: each cell then needs four comparisons.
  const auto rowOffset = [this](std::int32_t stored, bool absolute) {
    // Relative and absolute values are kept apart because only relative ones move with the cell.
    // Relative rows -2 and 3 give minRow_ -2 and maxRow_ 3, while an absolute row 7 goes into the
    // other pair and never stops a cell from sharing.
    std::int32_t& least = absolute ? absMinRow_ : minRow_;
    std::int32_t& most = absolute ? absMaxRow_ : maxRow_;
    least = std::min(least, stored);
    most = std::max(most, stored);
  };
  const auto colOffset = [this](std::int32_t stored, bool absolute) {
    std::int32_t& least = absolute ? absMinCol_ : minCol_;
    std::int32_t& most = absolute ? absMaxCol_ : maxCol_;
    least = std::min(least, stored);
    most = std::max(most, stored);
  };
  for (std::int32_t i = 0; i < tokens_->Get_Count(); ++i) {
    const TBaseParsedToken* token = tokens_->GetToken(i);
    const std::int32_t base = token->GetBaseId();
    if (base == 0x2C) {
      const auto* ref = dynamic_cast<const TRefNToken*>(token);
      if (ref == nullptr) {
        // The token claims to be an offset reference but is not of the class that holds one, so
        // its offsets can't be read. No cell may then share the list, and no short cut may be
        // taken.
        fitsNowhere_ = true;
        needsWalk_ = true;
        continue;
      }
      rowOffset(ref->Row, ref->RowAbs);
      colOffset(ref->Col, ref->ColAbs);
      // A single reference fills both corners with the same values, so the later code can handle
      // references and areas in one loop.
      offsetRefs_.push_back({ref->Row, ref->Col, ref->Row, ref->Col, ref->RowAbs, ref->ColAbs, ref->RowAbs,
                             ref->ColAbs, false});
    } else if (base == 0x2D) {
      const auto* area = dynamic_cast<const TAreaNToken*>(token);
      if (area == nullptr) {
        fitsNowhere_ = true;
        needsWalk_ = true;
        continue;
      }
      rowOffset(area->Row1, area->Row1Abs);
      colOffset(area->Col1, area->Col1Abs);
      rowOffset(area->Row2, area->Row2Abs);
      colOffset(area->Col2, area->Col2Abs);
      offsetRefs_.push_back({area->Row1, area->Col1, area->Row2, area->Col2, area->Row1Abs, area->Col1Abs,
                             area->Row2Abs, area->Col2Abs, true});
    } else if (WalkChanges(*token)) {
      // One such token is enough to send the whole formula through the token walk, because the
      // offset table knows nothing about it.
      needsWalk_ = true;
    }
  }
}

TSharedTokens::~TSharedTokens() = default;

// Tells whether every relative reference lands on the sheet when seen from this cell. With minRow_
// -2 a cell in row 1 would point to row -1 and is refused, while row 2 is the first that fits. The
// sums are made in 64 bits so that they cannot overflow.
bool TSharedTokens::FitsCell(std::int32_t row, std::int32_t col) const {
  if (fitsNowhere_) return false;
  // Read at each call, so the answer follows the engine's current limits. For a fixed grid the
  // smaller limit wins. The limit itself is an allowed coordinate, as the comparisons below use
  // greater than.
  const std::int64_t lastRow = std::min(gridLastRow_, TTbnConsts::Max_Rows());
  const std::int64_t lastCol = std::min(gridLastCol_, TTbnConsts::Max_Columns());
  // With no relative reference the bounds stay inverted and every cell fits.
  if (minRow_ <= maxRow_ && (std::int64_t{row} + minRow_ < 0 || std::int64_t{row} + maxRow_ > lastRow))
    return false;
  if (minCol_ <= maxCol_ && (std::int64_t{col} + minCol_ < 0 || std::int64_t{col} + maxCol_ > lastCol))
    return false;
  return true;
}

// Answers whether the cell can keep the very same shared tokens after an insertion. False loses
// nothing: it only means the caller must adjust the tokens another way, and bounds is then
// untouched. On true the references are added to bounds, which is not cleared first.
bool TSharedTokens::FollowsInsert(std::int32_t oldRow, std::int32_t oldCol, std::int32_t newRow,
                                  std::int32_t newCol, const TXlsCellRange& range, std::int32_t rowCount,
                                  std::int32_t colCount, bool onSheet, TFormulaBounds& bounds) const {
  if (rowCount < 0 || colCount < 0) return false;
  std::vector<std::int32_t> stored;
  if (!PlaceAfterInsert(oldRow, oldCol, newRow, newCol, range, rowCount, colCount, onSheet, stored) ||
      !HoldsOffsets(stored))
    return false;
  AddBounds(newRow, newCol, bounds);
  return true;
}

// Computes the offsets the references would need after the edit, without building any token. It
// writes four values for each reference, in the order row 1, column 1, row 2, column 2. False
// means that the tokens themselves must be walked, and stored may then be only partly filled, so
// it must not be used.
bool TSharedTokens::PlaceAfterInsert(std::int32_t oldRow, std::int32_t oldCol, std::int32_t newRow,
                                     std::int32_t newCol, const TXlsCellRange& range, std::int32_t rowCount,
                                     std::int32_t colCount, bool onSheet,
                                     std::vector<std::int32_t>& stored) const {
  // Mirrors TInsertTokens::DoRef and DoArea (with TAreaToken::DeleteRowsArea and DeleteColsArea)
  // over the expanded plain references.
  if (needsWalk_ || range.IsNull()) return false;
  // Just one axis may change. Both counts zero, or both set, are refused here and left to the
  // walk.
  const bool rows = rowCount != 0 && colCount == 0;
  if (!rows && !(colCount != 0 && rowCount == 0)) return false;
  // Where both fit, no coordinate wraps.
  if (!FitsCell(oldRow, oldCol) || !FitsCell(newRow, newCol)) return false;
  // A range of 2 rows inserted 3 times shifts by 6, and a count of -1 deletes it with a shift of
  // -2.
  const std::int64_t shift =
      rows ? std::int64_t{range.RowCount()} * rowCount : std::int64_t{range.ColCount()} * colCount;
  const bool cellMoves = onSheet && (rows ? oldRow >= range.Top && range.HasCol(oldCol)
                                          : oldCol >= range.Left && range.HasRow(oldRow));
  const std::int64_t moved = cellMoves ? shift : 0;
  // The caller has already moved the cell. If its new place is not the one this edit gives, the
  // offsets worked out below would be measured from the wrong cell.
  if (rows ? newRow != oldRow + moved || newCol != oldCol : newCol != oldCol + moved || newRow != oldRow)
    return false;
  const std::int32_t last = rows ? TTbnConsts::Max_Rows() : TTbnConsts::Max_Columns();
  const std::int32_t start = rows ? range.Top : range.Left;
  // When rows 5 and 6 are deleted, start is 5, shift is -2 and end is 7, so row 7 is the first one
  // that survives and moves up.
  const bool deleting = shift < 0;
  // The first coordinate past the deleted cells.
  const std::int64_t end = std::int64_t{start} - shift;
  // An edit may cover only part of the other axis. Inserting cells in columns 2 to 4 moves a
  // reference in column 3 but not one in column 6.
  const auto across = [&](std::int32_t v) { return rows ? range.HasCol(v) : range.HasRow(v); };
  const auto inDeleted = [&](std::int32_t v) { return deleting && v >= start && v < end; };
  // The stored value of a coordinate along the edited axis at value, seen from newCell.
  const auto place = [&](std::int32_t value, bool absolute, bool moves, std::int32_t newCell,
                         std::int32_t& out) {
    // Take a cell in row 10 that refers to row 8, offset -2. One row inserted at 5 moves both,
    // giving 9 - 11 = -2, unchanged. Inserted at 9 it moves only the cell, giving 8 - 11 = -3, so
    // the old tokens no longer serve.
    std::int64_t v = value;
    if (moves) {
      v += shift;
      if (v < 0 || v > last) return false;
    }
    out = static_cast<std::int32_t>(absolute ? v : v - newCell);
    return true;
  };
  stored.resize(offsetRefs_.size() * 4);
  std::size_t at = 0;
  for (const TOffsetRef& ref : offsetRefs_) {
    // Turns the stored pair into real coordinates as seen from the old cell. FitsCell has passed
    // for that cell, so the additions stay on the sheet.
    const std::int32_t r1 = ref.Row1Abs ? ref.Row1 : oldRow + ref.Row1;
    const std::int32_t c1 = ref.Col1Abs ? ref.Col1 : oldCol + ref.Col1;
    const std::int32_t r2 = ref.Row2Abs ? ref.Row2 : oldRow + ref.Row2;
    const std::int32_t c2 = ref.Col2Abs ? ref.Col2 : oldCol + ref.Col2;
    // Along the edited axis: the first and second coordinate, the other axis's pair, absolute flags.
    const std::int32_t a1 = rows ? r1 : c1;
    const std::int32_t a2 = rows ? r2 : c2;
    const std::int32_t o1 = rows ? c1 : r1;
    const std::int32_t o2 = rows ? c2 : r2;
    const bool abs1 = rows ? ref.Row1Abs : ref.Col1Abs;
    const bool abs2 = rows ? ref.Row2Abs : ref.Col2Abs;
    const std::int32_t newCell = rows ? newRow : newCol;
    bool moves1 = false;
    bool moves2 = false;
    if (!ref.IsArea) {
      moves1 = onSheet && a1 >= start && across(o1);
      // A deleted cell becomes #REF!.
      if (moves1 && inDeleted(a1)) return false;
      // Both corners of a single reference are one cell, so they must move together.
      moves2 = moves1;
    } else if (onSheet && across(o1) && across(o2)) {
      // Reached only when both sides of the area lie within the edited width. An area sticking out
      // sideways keeps both corners where they are.
      if (!deleting) {
        // An area over every line of the axis goes on spanning them.
        moves1 = start <= a1 && (a1 != 0 || a2 != last);
        // A bottom corner on the last line stays there, or it would leave the sheet. For 2 rows
        // inserted at 3, an area from 2 to 5 keeps its top and becomes 2 to 7.
        moves2 = start <= a2 && a2 != last;
      } else if (a1 >= start) {
        // Wholly deleted, or cut at its top: only the walk tells.
        if (a1 < end) return false;
        // The area starts after the deleted cells and moves up whole: with rows 5 and 6 gone, 8 to
        // 10 becomes 6 to 8. A corner on the last line stays there.
        moves1 = true;
        moves2 = a2 < last;
      } else if (a2 >= start && a2 < last) {
        // Cut at its bottom: only the walk tells; one spanning the deleted cells shrinks by them.
        if (a2 < end) return false;
        // The area begins before the deleted cells and ends after them, so only its end moves:
        // with rows 5 and 6 gone, 2 to 9 becomes 2 to 7.
        moves2 = true;
      }
    }
    std::int32_t n1 = 0;
    std::int32_t n2 = 0;
    if (!place(a1, abs1, moves1, newCell, n1) || !place(a2, abs2, moves2, newCell, n2)) return false;
    // The other axis does not change, nor does the cell along it.
    if (rows) {
      // The column values are taken over as stored, offset or absolute, because a row edit changes
      // neither the cell's column nor the reference's.
      stored[at] = n1;
      stored[at + 1] = ref.Col1;
      stored[at + 2] = n2;
      stored[at + 3] = ref.Col2;
    } else {
      stored[at] = ref.Row1;
      stored[at + 1] = n1;
      stored[at + 2] = ref.Row2;
      stored[at + 3] = n2;
    }
    at += 4;
  }
  return true;
}

// True when the computed values equal the present ones, so the cell can go on with these tokens.
// The size test turns down a list that was made for a formula with another number of references.
bool TSharedTokens::HoldsOffsets(const std::vector<std::int32_t>& stored) const {
  if (stored.size() != offsetRefs_.size() * 4) return false;
  std::size_t at = 0;
  for (const TOffsetRef& ref : offsetRefs_) {
    if (stored[at] != ref.Row1 || stored[at + 1] != ref.Col1 || stored[at + 2] != ref.Row2 ||
        stored[at + 3] != ref.Col2)
      return false;
    at += 4;
  }
  return true;
}

// Builds a new shared formula that differs only in its offsets; the source stays as it is for the
// cells still using it. The stored values must come from PlaceAfterInsert on this same object, as
// they are handed out in list order, four to a reference. Absolute flags come over with the clone,
// and the constructor works out the new extremes.
std::shared_ptr<TSharedTokens> TSharedTokens::WithOffsets(const std::vector<std::int32_t>& stored) const {
  std::unique_ptr<TParsedTokenList> tokens = tokens_->Clone(false, nullptr);
  std::size_t at = 0;
  for (std::int32_t i = 0; i < tokens->Get_Count(); ++i) {
    TBaseParsedToken* token = tokens->GetToken(i);
    const std::int32_t base = token->GetBaseId();
    if (base == 0x2C) {
      auto& ref = dynamic_cast<TRefNToken&>(*token);
      ref.Row = stored[at];
      ref.Col = stored[at + 1];
      at += 4;
    } else if (base == 0x2D) {
      auto& area = dynamic_cast<TAreaNToken&>(*token);
      area.Row1 = stored[at];
      area.Col1 = stored[at + 1];
      area.Row2 = stored[at + 2];
      area.Col2 = stored[at + 3];
      at += 4;
    }
  }
  return std::make_shared<TSharedTokens>(std::move(tokens), gridSize_);
}

// Adds the smallest box holding all references as seen from this cell: row 10 with offsets -2 to 3
// adds rows 8 to 13. The cell must have passed FitsCell, since these sums are made in 32 bits.
void TSharedTokens::AddBounds(std::int32_t row, std::int32_t col, TFormulaBounds& bounds) const {
  // Every coordinate is the cell's place plus its offset, or the absolute one.
  if (minRow_ <= maxRow_) bounds.AddRows(row + minRow_, row + maxRow_);
  // Absolute coordinates are the same from every cell and so go in without the cell's row.
  if (absMinRow_ <= absMaxRow_) bounds.AddRows(absMinRow_, absMaxRow_);
  if (minCol_ <= maxCol_) bounds.AddCols(col + minCol_, col + maxCol_);
  if (absMinCol_ <= absMaxCol_) bounds.AddCols(absMinCol_, absMaxCol_);
  // The cell's own place belongs in the bounds too. An edit that moves the cell but none of its
  // references still changes the offsets.
  bounds.AddRow(row);
  bounds.AddCol(col);
}

// Gives cells that held one shared formula, and need the same new offsets, one common result again
// instead of a copy for each. The source is compared by identity, the offsets by value.
std::shared_ptr<TSharedTokens> TSharedTokensRemap::Get(const std::shared_ptr<TSharedTokens>& source,
                                                       const std::vector<std::int32_t>& stored) {
  // Cells of one shared formula mostly follow one another: the last entries are the likely ones.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (it->Source == source && it->Stored == stored) return it->Result;
  // Seen for the first time, so the new tokens are built here; later cells with the same source
  // and offsets find this entry.
  entries_.push_back({source, stored, source->WithOffsets(stored)});
  return entries_.back().Result;
}

// A negative byteSize_ means not measured yet. Once known, the size is returned at once for every
// cell that shares the tokens.
std::int32_t TSharedTokens::ByteSize() const {
  // Measured on a copy: measuring walks the list, which cells may be evaluating.
  if (byteSize_ >= 0) return byteSize_;
  const std::unique_ptr<TParsedTokenList> copy = tokens_->Clone(false, nullptr);
  const std::int32_t size = TTokenManipulator::TotalSizeWithArray(*copy, TFormulaType::Normal);
  // A table reference's size depends on the sheet the save is at: measured each time.
  bool tableRefs = false;
  for (std::int32_t i = 0; i < copy->Get_Count() && !tableRefs; ++i)
    tableRefs = dynamic_cast<const TStructRefToken*>(copy->GetToken(i)) != nullptr;
  // A list with a table reference leaves byteSize_ negative, which makes the next call measure
  // again.
  if (!tableRefs) byteSize_ = size;
  return size;
}

TFormulaRecord::TFormulaRecord() {}

// The text is held by a raw pointer and the token pointer by a member built in place, so both are
// released by hand. sharesTokens_ tells which of the two token members is alive; destroying the
// other would be undefined behaviour.
TFormulaRecord::~TFormulaRecord() {
  TakeText();
  if (sharesTokens_)
    std::destroy_at(&shared_);
  else
    std::destroy_at(&data_);
}

#if !defined(__SANITIZE_ADDRESS__)
namespace {

// Never destroyed: a workbook held in a static may free its records after this file's statics
// are gone. The pool hands its blocks back as they empty, so nothing stays mapped once every
// record is freed.
TFixedSizePool& FormulaRecordPool() {
  // A union does not destroy its members by itself, and the empty destructor leaves the pool alone
  // at exit.
  union TImmortal {
    TFixedSizePool pool;
    TImmortal() : pool(sizeof(TFormulaRecord), alignof(TFormulaRecord)) {}
    ~TImmortal() {}
  };
  static TImmortal holder;
  return holder.pool;
}

}  // namespace

void* TFormulaRecord::operator new(std::size_t size) {
  // The class is final, so size is always its own; anything else goes to the global heap.
  if (size != sizeof(TFormulaRecord)) return ::operator new(size);
  return FormulaRecordPool().Allocate();
}

// Must make the same choice by size as operator new, or a block would go back to a heap it did not
// come from.
void TFormulaRecord::operator delete(void* p, std::size_t size) noexcept {
  if (size != sizeof(TFormulaRecord)) return ::operator delete(p);
  FormulaRecordPool().Free(p);
}
#else
// Under the address sanitizer each record is a heap block of its own, so that a read after its
// release can be caught; a pool would reuse the block unseen.
void* TFormulaRecord::operator new(std::size_t size) { return ::operator new(size); }

void TFormulaRecord::operator delete(void* p, std::size_t size) noexcept { ::operator delete(p, size); }
#endif

// Replaces whatever tokens the cell holds with a list of its own. When the cell was sharing, the
// old member is destroyed before the other is built and the flag turned, as only one may be alive
// at a time. Letting go of the shared pointer may free the shared list, so a caller must have
// copied what it needs from it. It is const because expanding does not change what the formula
// means.
void TFormulaRecord::SetOwnTokens(std::unique_ptr<TParsedTokenList> tokens) const {
  if (!sharesTokens_) {
    data_ = std::move(tokens);
    return;
  }
  std::destroy_at(&shared_);
  std::construct_at(&data_, std::move(tokens));
  sharesTokens_ = false;
}

// The counterpart of SetOwnTokens. The pointer is passed by value, so the new shared tokens stay
// alive while the old ones are released.
void TFormulaRecord::SetSharedTokens(std::shared_ptr<TSharedTokens> tokens) const {
  if (sharesTokens_) {
    shared_ = std::move(tokens);
    return;
  }
  std::destroy_at(&data_);
  std::construct_at(&shared_, std::move(tokens));
  sharesTokens_ = true;
}

// Throws when the cell has no shared tokens to give, so that callers may use the reference without
// a test of their own.
TSharedTokens& TFormulaRecord::RequireShared() const {
  if (!sharesTokens_ || shared_ == nullptr) TTbnMessages::ThrowException(TbnErr(0));
  return *shared_;
}

TParsedTokenList& TFormulaRecord::SharedList() const { return RequireShared().Tokens(); }

// Returns a fresh list in which offsets have become plain references for the cell's present place:
// offset -2 in row 10 becomes row 8. As it reads row_ and col_, a call made after the cell has
// moved gives the formula as seen from the new place.
std::unique_ptr<TParsedTokenList> TFormulaRecord::ExpandShared() const {
  const TSharedTokens& shared = RequireShared();
  std::unique_ptr<TParsedTokenList> tokens = shared.Tokens().Clone(false, nullptr);
  TTokenManipulator::ArrangeSharedFormulas(*tokens, row_, col_, shared.Get_GridSize());
  return tokens;
}

// For callers that are about to change the tokens. A sharing cell stops sharing here, so the
// change can't reach the other cells. The reference is good until the cell's tokens are replaced.
TParsedTokenList& TFormulaRecord::OwnTokens() const {
  if (OwnList() == nullptr) SetOwnTokens(ExpandShared());
  return *data_;
}

// For callers that only read. The cell goes on sharing: its expanded tokens are put in the
// caller's pointer, which must outlive the returned reference. When the cell owns its list, that
// pointer stays untouched and the reference is to the record's own list.
TParsedTokenList& TFormulaRecord::PlacedTokens(std::unique_ptr<TParsedTokenList>& expanded) const {
  if (OwnList() != nullptr) return *data_;
  expanded = ExpandShared();
  return *expanded;
}

// Reads the row at 0, the column at 2, the result at 6, the flags at 14, the chn bytes at 16, the
// token length at 20 and the tokens from 22. The length test covers just those fixed fields; the
// token reader gets the whole body and the length to work with. The subtotal marks come from that
// same pass.
std::unique_ptr<TFormulaRecord> TFormulaRecord::CreateFromBiff8(TExcelFile* xls,
                                                                std::span<const std::uint8_t> body,
                                                                TFunctionCache* cache) {
  if (body.size() < 22) XlsMessages::ThrowException(XlsErr{4});
  std::unique_ptr<TFormulaRecord> r(new TFormulaRecord());
  r->row_ = Word(body, 0);
  r->col_ = Word(body, 2);
  const std::int32_t cce = Word(body, 20);
  bool hasSubtotal = false;
  bool hasAggregate = false;
  r->SetOwnTokens(TTokenManipulator::CreateFromBiff8(xls, r->row_, r->col_, body, 22, cce, false, hasSubtotal,
                                                     hasAggregate, cache));
  r->hasSubtotal_ = hasSubtotal;
  r->hasAggregate_ = hasAggregate;
  r->StoreDecodedResult(body);
  r->optionFlags_ = Word(body, 14);
  r->chn_ = std::array<std::uint8_t, 4>{body[16], body[17], body[18], body[19]};
  r->hasChn_ = true;
  return r;
}

// Lets a loader find out, without building a record, that a cell only points to another. The
// smallest body is 27 bytes: 22 fixed ones and the 5 of the token.
bool TFormulaRecord::IsLoneExp(std::span<const std::uint8_t> body, std::int64_t& key) {
  key = 0;
  // tExp is 5 bytes: its code, then the row and column of the cell it points to.
  if (body.size() < 27 || Word(body, 20) != 5 || body[22] != 0x01) return false;
  // The row goes in the upper half and the column in the lower, so row 4 and column 2 give 4 *
  // 2^32 + 2 = 17179869186. IsExp packs its key the same way, so the two can be compared.
  key = static_cast<std::int64_t>(static_cast<std::uint64_t>(Word(body, 23)) << 32 |
                                  static_cast<std::uint32_t>(Word(body, 25)));
  return true;
}

// Builds the record straight on tokens that other cells already use, so nothing is parsed or
// copied. The body must be a lone pointer, otherwise it throws.
std::unique_ptr<TFormulaRecord> TFormulaRecord::CreateSharingFromBiff8(
    std::span<const std::uint8_t> body, const std::shared_ptr<TSharedTokens>& shared) {
  std::int64_t key = 0;
  if (!IsLoneExp(body, key)) XlsMessages::ThrowException(XlsErr{4});
  const std::int32_t row = Word(body, 0);
  const std::int32_t col = Word(body, 2);
  // Null is an expected answer here, not an error: some offset would leave the sheet from this
  // cell, and the caller has to create the record another way.
  if (!shared->FitsCell(row, col)) return nullptr;
  std::unique_ptr<TFormulaRecord> r(new TFormulaRecord());
  r->row_ = row;
  r->col_ = col;
  r->SetSharedTokens(shared);
  r->hasSubtotal_ = shared->Get_HasSubtotal();
  r->hasAggregate_ = shared->Get_HasAggregate();
  r->StoreDecodedResult(body);
  // The cell now has the formula itself instead of a pointer to a shared one, so the mark must go
  // or a saved file would claim otherwise.
  r->optionFlags_ = static_cast<std::uint16_t>(Word(body, 14) & ~kSharedFormula);
  r->chn_ = std::array<std::uint8_t, 4>{body[16], body[17], body[18], body[19]};
  r->hasChn_ = true;
  return r;
}

std::unique_ptr<TFormulaRecord> TFormulaRecord::Create(std::int32_t row, std::int32_t col,
                                                       std::unique_ptr<TParsedTokenList> tokens,
                                                       const TSingleFormulaValue& result,
                                                       std::uint16_t optionFlags, bool bx) {
  return Create(row, col, TXlsCellRange::Null(), std::move(tokens), nullptr, result, optionFlags, 0, bx);
}

// Builds a record from tokens that are ready. If arrayTokens is given, the record also holds the
// array formula covering arrayRange.
std::unique_ptr<TFormulaRecord> TFormulaRecord::Create(
    std::int32_t row, std::int32_t col, const TXlsCellRange& arrayRange,
    std::unique_ptr<TParsedTokenList> tokens, std::unique_ptr<TParsedTokenList> arrayTokens,
    const TSingleFormulaValue& result, std::uint16_t optionFlags, std::uint16_t arrayOptionFlags, bool bx) {
  std::unique_ptr<TFormulaRecord> r(new TFormulaRecord());
  r->row_ = row;
  r->col_ = col;
  r->SetFormulaResult(result);
  r->bx_ = bx;
  // The given result counts as current, so Recalc returns at once until NotRecalculated is called.
  r->recalculated_ = true;
  r->optionFlags_ = optionFlags;
  // A missing list becomes an empty one. With a null list the record would seem to lack tokens of
  // its own, and readers would ask for shared ones and throw.
  r->SetOwnTokens(tokens != nullptr ? std::move(tokens) : std::make_unique<TParsedTokenList>());
  if (arrayTokens != nullptr)
    r->Extras().Array =
        TArrayRecord::Create(TArrayRecord::kId, arrayRange, std::move(arrayTokens), arrayOptionFlags);
  r->RefreshSubtotalMarks();
  return r;
}

// Searches the tokens as held, shared or not, because expanding changes references but no
// functions.
void TFormulaRecord::FindSubtotal(bool& hasSubtotal, bool& hasAggregate) const {
  FindSubtotalIn(HeldTokens(), hasSubtotal, hasAggregate);
}

// The array, table and what-if data live in a block made on first use, so a plain formula cell
// carries only a pointer for them.
TFormulaRecord::TExtras& TFormulaRecord::Extras() {
  if (extras_ == nullptr) extras_ = std::make_unique<TExtras>();
  return *extras_;
}

// Clearing an array that was never there must not create the extras block, hence the test.
void TFormulaRecord::Set_ArrayRecord(std::unique_ptr<TArrayRecord> value) {
  if (value != nullptr || extras_ != nullptr) Extras().Array = std::move(value);
}

void TFormulaRecord::Set_TableRecord(std::unique_ptr<TTableRecord> value) {
  if (value != nullptr || extras_ != nullptr) Extras().Table = std::move(value);
}

void TFormulaRecord::MixShared(const TParsedTokenList& shared, std::int32_t row, TGridSize gridSize) {
  MixShared(shared, row, col_, gridSize);
}

// Gives the cell its own copy of a shared formula and makes its offsets into plain references as
// seen from row and col. Those are parameters because they may differ from where the record
// stands. If the list passed is already the cell's own, it is expanded in place.
void TFormulaRecord::MixShared(const TParsedTokenList& shared, std::int32_t row, std::int32_t col,
                               TGridSize gridSize) {
  // The list may be the shared one this cell holds: copied before the cell lets go of it.
  if (&shared != OwnList()) SetOwnTokens(shared.Clone(false, nullptr));
  optionFlags_ &= static_cast<std::uint16_t>(~kSharedFormula);
  ArrangeSharedTokens(row, col, gridSize);
  RefreshSubtotalMarks();
}

// Keeps the tokens shared where it can. Later expansion goes by row_, so a different row, or a
// place where some offset leaves the sheet, makes the cell take its own expanded copy at once.
void TFormulaRecord::ShareTokens(const std::shared_ptr<TSharedTokens>& shared, std::int32_t row) {
  if (row != row_ || !shared->FitsCell(row_, col_)) {
    MixShared(shared->Tokens(), row, col_, shared->Get_GridSize());
    return;
  }
  // Expanding the shared tokens for this cell cannot fail where they fit it: the reader expanded
  // them for the formula's first cell when it met them.
  SetSharedTokens(shared);
  optionFlags_ &= static_cast<std::uint16_t>(~kSharedFormula);
  hasSubtotal_ = shared->Get_HasSubtotal();
  hasAggregate_ = shared->Get_HasAggregate();
}

// Turns a token failure into a file error that names the cell, counted from 1 as a user sees it,
// and the token's id.
void TFormulaRecord::ArrangeSharedTokens(std::int32_t row, std::int32_t col, TGridSize gridSize) {
  try {
    TTokenManipulator::ArrangeSharedFormulas(OwnTokens(), row, col, gridSize);
  } catch (const ETokenException& e) {
    XlsMessages::ThrowException(XlsErr{8}, {row + 1, col + 1, e.TokenId()});
  }
}

bool TFormulaRecord::HasExternRefs() const {
  if (OwnList() != nullptr) return TTokenManipulator::HasExternRefs(*data_, false);
  // Expanding changes only plain cell and area references, never 3-D ones; read by index, as a
  // walk would move the read position of a list that an evaluation may be using.
  const TParsedTokenList& tokens = SharedList();
  for (std::int32_t i = 0; i < tokens.Get_Count(); ++i) {
    const std::int32_t base = tokens.GetToken(i)->GetBaseId();
    if (base == 0x39 || base == 0x3A || base == 0x3B) return true;
  }
  return false;
}

std::unique_ptr<TParsedTokenList> TFormulaRecord::CloneData() const {
  return OwnList() != nullptr ? data_->Clone(false, nullptr) : ExpandShared();
}

void TFormulaRecord::GetTokens(TExcelFile* xls, std::shared_ptr<ITokenList>& result) const {
  // The conversion walks the list's read position; the record's own list stays as it was read.
  std::unique_ptr<TParsedTokenList> tokens = CloneData();
  TFormulaConverterInternalToToken::Convert(xls, *tokens, result);
}

std::unique_ptr<TBaseRecord> TFormulaRecord::MemberwiseClone() const {
  std::unique_ptr<TFormulaRecord> r(new TFormulaRecord(*this));
  return r;
}

// Copies the formula, result and flags. Bounds are left out, so the copy's first edit walks its
// tokens afresh.
TFormulaRecord::TFormulaRecord(const TFormulaRecord& other)
    : row_(other.row_),
      col_(other.col_),
      optionFlags_(other.optionFlags_),
      chn_(other.chn_),
      hasChn_(other.hasChn_),
      bx_(other.bx_),
      recalculating_(other.recalculating_),
      recalculated_(other.recalculated_),
      hasSubtotal_(other.hasSubtotal_),
      hasAggregate_(other.hasAggregate_) {
  // A data table's what-if state belongs to the calculation in progress, not to the copy.
  if (other.Get_ArrayRecord() != nullptr)
    Extras().Array = Own<TArrayRecord>(other.Get_ArrayRecord()->MemberwiseClone());
  if (other.Get_TableRecord() != nullptr)
    Extras().Table = Own<TTableRecord>(other.Get_TableRecord()->MemberwiseClone());
  // What the two slots hold is copied first and placed last, where nothing throws: a half-built
  // record would free neither.
  std::unique_ptr<std::u16string> text;
  if (other.ResultKind() == TFormulaValueKind::StringValue && other.resultText_ != nullptr)
    text = std::make_unique<std::u16string>(*other.resultText_);
  std::unique_ptr<TParsedTokenList> own;
  if (other.OwnList() != nullptr) own = other.data_->Clone(false, nullptr);
  // A sharing cell's copy joins the same shared tokens; only a list of its own is cloned.
  if (other.sharesTokens_)
    SetSharedTokens(other.shared_);
  else
    SetOwnTokens(std::move(own));
  if (other.ResultKind() == TFormulaValueKind::StringValue)
    StoreText(std::move(text));
  else
    StoreScalar(other.ResultKind(), other.resultNum_);
}

// Makes the record for a copy to another place. The tokens are converted only when the target is
// another workbook; otherwise the copy constructor's handling is enough, and sharing goes on.
std::unique_ptr<TBaseRecord> TFormulaRecord::DoCopyTo(TSheetInfo* sheetInfo) const {
  std::unique_ptr<TParsedTokenList> otherBookTokens;
  if (sheetInfo != nullptr && sheetInfo->DiffWorkbook()) {
    // Shared tokens belong to the source sheet: the copy takes the cell's own, placed ones.
    std::unique_ptr<TParsedTokenList> expanded;
    otherBookTokens = TTokenManipulator::CloneForCopy(PlacedTokens(expanded), sheetInfo);
  }
  std::unique_ptr<TFormulaRecord> r(new TFormulaRecord(*this));
  if (otherBookTokens != nullptr) r->SetOwnTokens(std::move(otherBookTokens));
  // Replaces the plain clone that the copy constructor made with one prepared for the target
  // sheet.
  if (Get_ArrayRecord() != nullptr)
    r->Extras().Array = Own<TArrayRecord>(Get_ArrayRecord()->DoCopyTo(sheetInfo));
  // The result belonged to the old place. Empty here means not calculated yet, and SaveToStream
  // then asks for calculation on load.
  r->StoreResult(TSingleFormulaValue());
  r->recalculated_ = false;
  r->recalculating_ = false;
  return r;
}

// Takes the new row outright but the column as an offset. Both counts passed on are zero, so the
// token step treats this purely as a copy. The old place is kept because references must be read
// from where the cell was.
void TFormulaRecord::ArrangeCopyRange(const TXlsCellRange& range, std::int32_t row, std::int32_t rowOffset,
                                      std::int32_t colOffset, TSheetInfo* sheetInfo) {
  const TSheetInfo& info = sheetInfo != nullptr ? *sheetInfo : TSheetInfo::EmptySheetInfo();
  const std::int32_t oldRow = row_;
  const std::int32_t oldCol = col_;
  // The cell takes its new place first: tokens it keeps shared must fit there.
  row_ = row;
  col_ = rtl::CheckedAdd(col_, colOffset);
  ArrangeTokensInsertRange(oldRow, oldCol, range, 0, 0, rowOffset, colOffset, info);
  if (TTableRecord* table = Get_TableRecord()) table->ArrangeCopyRange(rowOffset, colOffset);
  if (TArrayRecord* array = Get_ArrayRecord())
    array->ArrangeCopyRange(oldRow, oldCol, rowOffset, colOffset, info);
}

// Forgets what the last walk saw, so the next edit can't be skipped on its account.
void TFormulaRecord::ClearBounds() { bounds_.reset(); }

// Runs an edit over the cell's tokens and gathers new bounds while doing so. The record must
// already stand in its new place, with oldRow and oldCol telling where it was. A sharing cell is
// expanded at the old place and walked as a copy; it stays shared if the result equals what the
// shared tokens give at the new place. Token failures are reported with the new cell address.
template <class TWalk>
void TFormulaRecord::WalkTokens(std::int32_t oldRow, std::int32_t oldCol, TWalk&& walk) {
  if (bounds_ == nullptr)
    bounds_ = std::make_unique<TFormulaBounds>();
  else
    bounds_->Clear();
  try {
    if (OwnList() != nullptr) {
      walk(*data_, *bounds_);
      return;
    }
    // The cell's tokens as it held them, walked as any cell's; it shares again only when they are
    // what the shared tokens give where it now stands.
    const TSharedTokens& shared = RequireShared();
    std::unique_ptr<TParsedTokenList> walked = shared.Tokens().Clone(false, nullptr);
    TTokenManipulator::ArrangeSharedFormulas(*walked, oldRow, oldCol, shared.Get_GridSize());
    walk(*walked, *bounds_);
    // FitsCell comes first, as expanding is only sure to work where it says so. Example: offset -2
    // from row 10 is row 8; a row inserted at 5 makes it row 9 with the cell in row 11, and the
    // shared tokens give 9 there too.
    if (shared.FitsCell(row_, col_) && ExpandShared()->SameTokens(walked.get())) {
      // Its offsets change whenever it moves, wherever its references are.
      bounds_->AddRow(row_);
      bounds_->AddCol(col_);
      return;
    }
    // The edit treated this cell differently from its offsets, so it leaves the shared formula and
    // keeps the walked tokens.
    SetOwnTokens(std::move(walked));
  } catch (const ETokenException& e) {
    XlsMessages::ThrowException(XlsErr{8}, {row_ + 1, col_ + 1, e.TokenId()});
  }
}

// Tries the cheapest way first: skip the cell by its bounds, then compute with the shared offsets,
// then walk the tokens. row_ and col_ must already be the new place. A copy, which has an offset,
// goes straight to the walk.
void TFormulaRecord::ArrangeTokensInsertRange(std::int32_t oldRow, std::int32_t oldCol,
                                              const TXlsCellRange& range, std::int32_t rowCount,
                                              std::int32_t colCount, std::int32_t copyRowOffset,
                                              std::int32_t copyColOffset, const TSheetInfo& sheetInfo,
                                              TSharedTokensRemap* remap) {
  // The bounds of the last walk cover every reference and the cell itself, so an edit outside them
  // changes nothing here. The first edit of a cell has no bounds and can't be skipped.
  if (bounds_ != nullptr && copyRowOffset == 0 && copyColOffset == 0 &&
      bounds_->OutBounds(range, sheetInfo, rowCount, colCount))
    return;
  if (copyRowOffset == 0 && copyColOffset == 0 && Get_SharesTokens()) {
    // Decided from the shared tokens' offsets without expanding them: a sheet of shared formulas
    // would otherwise copy every cell's tokens twice on its first walk.
    if (bounds_ == nullptr)
      bounds_ = std::make_unique<TFormulaBounds>();
    else
      bounds_->Clear();
    std::vector<std::int32_t> local;
    // With a remap its scratch vector is used again for each cell, which saves an allocation in an
    // edit over many cells.
    std::vector<std::int32_t>& stored = remap != nullptr ? remap->Scratch : local;
    if (shared_->PlaceAfterInsert(oldRow, oldCol, row_, col_, range, rowCount, colCount,
                                  sheetInfo.SourceFormulaSheet == sheetInfo.InsSheet, stored)) {
      if (shared_->HoldsOffsets(stored)) {
        shared_->AddBounds(row_, col_, *bounds_);
        TTokenManipulator::CountWalk();
        return;
      }
      // The cell needs other offsets than it has. With a remap it moves to a common list holding
      // them; without one it falls through to the walk and may end up owning its tokens.
      if (remap != nullptr) {
        std::shared_ptr<TSharedTokens> placed = remap->Get(shared_, stored);
        if (placed->FitsCell(row_, col_)) {
          SetSharedTokens(std::move(placed));
          // shared_ already is the new list here, and placed has been moved from. The bounds must
          // come from the new offsets.
          shared_->AddBounds(row_, col_, *bounds_);
          TTokenManipulator::CountWalk();
          return;
        }
      }
    }
  }
  WalkTokens(oldRow, oldCol, [&](TParsedTokenList& tokens, TFormulaBounds& bounds) {
    TTokenManipulator::ArrangeInsertAndCopyRange(tokens, range, oldRow, oldCol, rowCount, colCount,
                                                 copyRowOffset, copyColOffset, sheetInfo, true, &bounds);
  });
}

// Adjusts the references after a block of cells was moved. As in WalkTokens, the record must stand
// in its new place before the call.
void TFormulaRecord::ArrangeTokensMoveRange(const TXlsCellRange& range, std::int32_t oldRow,
                                            std::int32_t oldCol, std::int32_t newRow, std::int32_t newCol,
                                            const TSheetInfo& sheetInfo) {
  // Both the old block and its destination must lie outside the bounds. References to cells that
  // the block lands on are affected as well as those to cells that left.
  if (bounds_ != nullptr && bounds_->OutBounds(range, sheetInfo, 1, 0) &&
      bounds_->OutBounds(range.Offset(newRow, newCol), sheetInfo, 1, 0))
    return;
  WalkTokens(oldRow, oldCol, [&](TParsedTokenList& tokens, TFormulaBounds& bounds) {
    TTokenManipulator::ArrangeMoveRange(tokens, range, oldRow, oldCol, newRow, newCol, sheetInfo, &bounds);
  });
}

// The steps depend on their order: the cell moves first, then its tokens are adjusted from old to
// new place, then the array and table records follow. The row is given by the caller and is the
// one before the edit.
void TFormulaRecord::ArrangeInsertRange(std::int32_t row, const TXlsCellRange& range, std::int32_t rowCount,
                                        std::int32_t colCount, const TSheetInfo& sheetInfo,
                                        TSharedTokensRemap* remap) {
  const std::int32_t oldRow = row;
  const std::int32_t oldCol = col_;
  // The cell itself moves only if the edit is on its own sheet. For an edit of another sheet just
  // its references are adjusted.
  const bool ownSheet = sheetInfo.InsSheet >= 0 && sheetInfo.InsSheet == sheetInfo.SourceFormulaSheet;
  if (ownSheet) {
    row_ = row;
    // A cell at or below the inserted rows, within their columns, moves by rows times count: 2
    // rows inserted 3 times move row 10 to 16. Negative counts move it up. IncRef gets the sheet
    // limit and the error to raise.
    if (rowCount != 0 && range.Top <= row_ && range.HasCol(col_))
      TBaseRowColRecord::IncRef(row_, rtl::CheckedMul(range.RowCount(), rowCount), TTbnConsts::Max_Rows(),
                                XlsErr{49});
    if (colCount != 0 && range.Left <= col_ && range.HasRow(row_))
      TBaseRowColRecord::IncRef(col_, rtl::CheckedMul(range.ColCount(), colCount), TTbnConsts::Max_Columns(),
                                XlsErr{50});
  }
  ArrangeTokensInsertRange(oldRow, oldCol, range, rowCount, colCount, 0, 0, sheetInfo, remap);
  // A data table's range and input cells are on its own sheet: an edit of another leaves them.
  if (TTableRecord* table = Get_TableRecord(); table != nullptr && ownSheet)
    table->ArrangeInsertRange(range, rowCount, colCount);
  if (TArrayRecord* array = Get_ArrayRecord())
    array->ArrangeInsertRange(oldRow, oldCol, range, rowCount, colCount, sheetInfo);
}

// Moves the cell along if it is inside the moved block, then adjusts its references whether it
// moved or not, since they may point into the block.
void TFormulaRecord::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                                      const TSheetInfo& sheetInfo) {
  const std::int32_t oldRow = row_;
  const std::int32_t oldCol = col_;
  if (sheetInfo.InsSheet == sheetInfo.SourceFormulaSheet && range.Contains(row_, col_)) {
    // The cell keeps its place within the block: a block from row 3 moved to row 10 takes a cell
    // in row 5 to row 12.
    TBaseRowColRecord::IncRef(row_, newRow - range.Top, TTbnConsts::Max_Rows(), XlsErr{49});
    TBaseRowColRecord::IncRef(col_, newCol - range.Left, TTbnConsts::Max_Columns(), XlsErr{50});
  }
  ArrangeTokensMoveRange(range, oldRow, oldCol, newRow, newCol, sheetInfo);
  if (TTableRecord* table = Get_TableRecord();
      table != nullptr && sheetInfo.InsSheet == sheetInfo.SourceFormulaSheet)
    table->ArrangeMoveRange(range, newRow, newCol);
  if (TArrayRecord* array = Get_ArrayRecord())
    array->ArrangeMoveRange(oldRow, oldCol, range, newRow, newCol, sheetInfo);
}

// The tokens are changed in place, so a sharing cell takes its own copy here and stays separate
// afterwards.
void TFormulaRecord::ArrangeInsertSheet(const TSheetInfo& sheetInfo) {
  // A sheet copy may point references at another sheet: bounds of the old sheets say nothing.
  bounds_.reset();
  try {
    TTokenManipulator::ArrangeInsertSheets(OwnTokens(), sheetInfo);
    if (TArrayRecord* array = Get_ArrayRecord())
      TTokenManipulator::ArrangeInsertSheets(array->Get_Tokens(), sheetInfo);
  } catch (const ETokenException& e) {
    XlsMessages::ThrowException(XlsErr{8}, {row_ + 1, col_ + 1, e.TokenId()});
  }
}

// The held list is first tried with the last argument false, and the renaming proper runs only if
// that reports a match. A shared formula that names none of the tables therefore stays shared.
void TFormulaRecord::RenameTables(const std::function<bool(std::u16string&)>& rename) {
  // Tokens shared with other cells are left to them: this cell takes its own copy first.
  if (RenameTableRefs(HeldTokens(), rename, false)) RenameTableRefs(OwnTokens(), rename);
  if (TArrayRecord* array = Get_ArrayRecord()) RenameTableRefs(array->Get_Tokens(), rename);
}

// Changes table references to ordinary ones in the cell's tokens and in those of its array
// formula, seen from the given sheet and this row.
void TFormulaRecord::ReleaseTableRefs(const TTableRefRelease& release, std::int32_t sheet) {
  const TTableRefRelease::TPlace place{sheet, row_, false};
  // Holds is asked first because OwnTokens would end the sharing even if there were nothing to
  // change.
  bool changed = release.Holds(HeldTokens()) && release.Apply(OwnTokens(), place);
  // Apply stands before changed on purpose: the other way round, a change in the cell's tokens
  // would skip the array's.
  if (TArrayRecord* array = Get_ArrayRecord()) changed = release.Apply(array->Get_Tokens(), place) || changed;
  // The new references lie outside what the bounds of the last walk hold.
  if (changed) bounds_.reset();
}

void TFormulaRecord::UpdateDeletedRanges(TDeletedRanges& deleted) {
  // Names and tables mean the same from every cell: the held tokens serve, shared or not.
  TTokenManipulator::UpdateDeletedRanges(HeldTokens(), deleted);
  if (TArrayRecord* array = Get_ArrayRecord())
    TTokenManipulator::UpdateDeletedRanges(array->Get_Tokens(), deleted);
}

// Takes a calculated value and keeps only kinds that a cell can show. Empty becomes 0, as a
// formula referring to a blank cell shows 0; so a stored Empty result does not come from here and
// can mean that there is no result yet.
void TFormulaRecord::SetFormulaResult(const TSingleFormulaValue& value) {
  switch (value.Kind) {
    case TFormulaValueKind::Empty:
    case TFormulaValueKind::MissingArg:
      StoreResult(TSingleFormulaValue(0.0));
      break;
    case TFormulaValueKind::Number:
    case TFormulaValueKind::DateTime:
    case TFormulaValueKind::StringValue:
    case TFormulaValueKind::Boolean:
    case TFormulaValueKind::Error:
      StoreResult(value);
      break;
    default:
      // Other kinds can't stand alone as a cell's value and become #N/A.
      StoreResult(TSingleFormulaValue(TTbnFormulaErrorValue::ErrNA));
      break;
  }
}

// Fills in the text of a result that was loaded without it. An empty text is kept as a null
// pointer, so it needs no allocation.
void TFormulaRecord::SetFormulaValue(std::u16string text) {
  StoreText(text.empty() ? nullptr : std::make_unique<std::u16string>(std::move(text)));
}

TSingleFormulaValue TFormulaRecord::Get_FormulaValue() const {
  if (ResultKind() == TFormulaValueKind::StringValue) return TSingleFormulaValue(ResultText());
  TSingleFormulaValue value;
  value.Kind = ResultKind();
  value.Num = ResultNum();
  return value;
}

// Gives one common empty string when there is no text, so the reference is good in every case. A
// reference to a real text ends when the result is replaced.
const std::u16string& TFormulaRecord::ResultText() const {
  static const std::u16string kNone;
  return ResultKind() == TFormulaValueKind::StringValue && resultText_ != nullptr ? *resultText_ : kNone;
}

void TFormulaRecord::StoreResult(const TSingleFormulaValue& value) {
  if (value.Kind != TFormulaValueKind::StringValue)
    StoreScalar(value.Kind, value.Num);
  else
    StoreText(value.Text.empty() ? nullptr : std::make_unique<std::u16string>(value.Text));
}

// Refuses the text kind, since the record would then treat whatever resultText_ holds as a string
// it owns. The old text is freed before the kind changes, because TakeText goes by the old kind.
void TFormulaRecord::StoreScalar(TFormulaValueKind kind, double num) {
  if (kind == TFormulaValueKind::StringValue) TTbnMessages::ThrowException(TbnErr(0));
  TakeText();
  resultKind_ = static_cast<std::uint8_t>(kind);
  resultNum_ = num;
}

// Takes over the string; null stands for an empty text. From here TakeText is what frees it, so
// every change of result must go through it.
void TFormulaRecord::StoreText(std::unique_ptr<std::u16string> text) {
  TakeText();
  resultKind_ = static_cast<std::uint8_t>(TFormulaValueKind::StringValue);
  resultText_ = text.release();
}

// Hands the text to the caller, or frees it if the return value is ignored. The kind stays
// StringValue with a null pointer, which reads as an empty text until the caller sets another
// result.
std::unique_ptr<std::u16string> TFormulaRecord::TakeText() {
  if (ResultKind() != TFormulaValueKind::StringValue) return nullptr;
  std::unique_ptr<std::u16string> text(resultText_);
  resultText_ = nullptr;
  return text;
}

// The result bytes tell that there is a text but not its characters, so it starts out empty and
// SetFormulaValue supplies them later.
void TFormulaRecord::StoreDecodedResult(std::span<const std::uint8_t> body) {
  std::uint8_t kind = 0;
  double num = 0;
  DecodeResult(body, kind, num);
  if (static_cast<TFormulaValueKind>(kind) == TFormulaValueKind::StringValue)
    StoreText(nullptr);
  else
    StoreScalar(static_cast<TFormulaValueKind>(kind), num);
}

// To be called after the tokens are replaced, since the marks are stored copies and do not follow
// the list.
void TFormulaRecord::RefreshSubtotalMarks() {
  bool hasSubtotal = false;
  bool hasAggregate = false;
  FindSubtotal(hasSubtotal, hasAggregate);
  hasSubtotal_ = hasSubtotal;
  hasAggregate_ = hasAggregate;
}

// Leaves the Empty kind and not 0, because StoreResult skips the mapping of SetFormulaResult. The
// record is then saved as not calculated.
void TFormulaRecord::ClearResult() {
  ClearChn();
  StoreResult(TSingleFormulaValue());
}

void TFormulaRecord::ClearChn() {
  if (hasChn_) chn_.fill(0);
}

// Packs the cell pointed to as IsLoneExp does. Going through the unsigned 32-bit type keeps a
// negative column from spreading its sign into the row half.
bool TFormulaRecord::IsExp(std::int64_t& key) const {
  key = 0;
  if (HeldTokens().Get_Count() != 1) return false;
  const auto* exp = dynamic_cast<const TExp_Token*>(HeldTokens().GetToken(0));
  if (exp == nullptr) return false;
  key = static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(exp->Row)) << 32 |
                                  static_cast<std::uint32_t>(exp->Col));
  return true;
}

// Says only that the cell is a pointer. Whether an array formula exists where it points is for
// HasArrayFormula to find out.
bool TFormulaRecord::IsArrayFormula() const {
  return HeldTokens().Get_Count() == 1 &&
         dynamic_cast<const TExp_Token*>(HeldTokens().GetToken(0)) != nullptr;
}

bool TFormulaRecord::IsTableFormula() const {
  return HeldTokens().Get_Count() == 1 &&
         dynamic_cast<const TTableToken*>(HeldTokens().GetToken(0)) != nullptr;
}

// Follows the pointer and gives the array record with its first cell and size. All outputs are
// cleared first, so on false they are null and zero. The record belongs to the cell pointed to;
// comparing it with Get_ArrayRecord tells whether this is that cell.
bool TFormulaRecord::HasArrayFormula(const ICellList& cells, TArrayRecord*& record, std::int32_t& row,
                                     std::int32_t& col, std::int32_t& rowCount,
                                     std::int32_t& colCount) const {
  record = nullptr;
  row = col = rowCount = colCount = 0;
  if (HeldTokens().Get_Count() != 1) return false;
  const auto* exp = dynamic_cast<const TExp_Token*>(HeldTokens().GetToken(0));
  if (exp == nullptr) return false;
  TArrayRecord* found = cells.FoundArrayFormula(exp->Row, exp->Col);
  if (found == nullptr) return false;
  record = found;
  row = exp->Row;
  col = exp->Col;
  rowCount = found->RowCount();
  colCount = found->ColCount();
  return true;
}

// Does for data tables what HasArrayFormula does for arrays, but takes the size from the record's
// first and last lines.
bool TFormulaRecord::HasTableFormula(const ICellList& cells, TTableRecord*& record, std::int32_t& row,
                                     std::int32_t& col, std::int32_t& rowCount,
                                     std::int32_t& colCount) const {
  record = nullptr;
  row = col = rowCount = colCount = 0;
  if (HeldTokens().Get_Count() != 1) return false;
  const auto* table = dynamic_cast<const TTableToken*>(HeldTokens().GetToken(0));
  if (table == nullptr) return false;
  TTableRecord* found = cells.FoundTableFormula(table->Row, table->Col);
  if (found == nullptr) return false;
  record = found;
  row = table->Row;
  col = table->Col;
  // Both ends count: rows 3 to 7 make 5.
  rowCount = found->F.LastRow - found->F.FirstRow + 1;
  colCount = found->F.LastCol - found->F.FirstCol + 1;
  return true;
}

// Gives the size of the array or table that the cell is part of. The last argument is true only
// for the cell that holds the record; a cell in neither gets the default span.
TFormulaSpan TFormulaRecord::GetSpan(const ICellList& cells) const {
  std::int32_t row = 0, col = 0, rowCount = 0, colCount = 0;
  TArrayRecord* array = nullptr;
  if (HasArrayFormula(cells, array, row, col, rowCount, colCount))
    return TFormulaSpan::Create(rowCount, colCount, array == Get_ArrayRecord());
  TTableRecord* table = nullptr;
  if (HasTableFormula(cells, table, row, col, rowCount, colCount))
    return TFormulaSpan::Create(rowCount, colCount, table == Get_TableRecord());
  return TFormulaSpan::Create();
}

// An empty text has no STRING record. FormulaResultAsByteArray marks it with 3 instead of 0, so
// both tests must stay in step.
bool TFormulaRecord::HasStringRecord() const {
  return ResultKind() == TFormulaValueKind::StringValue && !ResultText().empty();
}

// The reverse of DecodeResult: byte 0 here is byte 6 of the record body. Numbers fill all eight
// bytes, lowest first; everything else is a kind, a value and a marker.
std::array<std::uint8_t, 8> TFormulaRecord::FormulaResultAsByteArray(bool dates1904) const {
  std::array<std::uint8_t, 8> b{};
  auto number = [&b](double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  };
  // A number that is not finite has no stored form: it goes out as #NUM!, as in Open XML.
  const bool nonFinite = ResultKind() == TFormulaValueKind::Number && !std::isfinite(ResultNum());
  // Besides showing as an error, this keeps a NaN from being written raw, where its top bytes
  // could look like the 0xFFFF marker.
  const TFormulaValueKind kind = nonFinite ? TFormulaValueKind::Error : ResultKind();
  switch (kind) {
    case TFormulaValueKind::Number:
      number(ResultNum());
      return b;
    // Written as its serial, as the Open XML writer does; #N/A would lose the result.
    case TFormulaValueKind::DateTime:
      number(TTbnDateTime::ToOADate(dates1904, ResultNum()));
      return b;
    default:
      break;
  }
  // These two bytes tell a reader that the other six are not a number.
  b[6] = 0xFF;
  b[7] = 0xFF;
  switch (kind) {
    case TFormulaValueKind::StringValue:
      b[0] = ResultText().empty() ? 3 : 0;
      break;
    // No result yet goes out as an empty text, which readers of stored values show as an empty
    // cell; the record's flags ask for it to be calculated when the file opens.
    case TFormulaValueKind::Empty:
      b[0] = 3;
      break;
    case TFormulaValueKind::Boolean:
      // TRUE becomes 01 00 01 00 00 00 FF FF, which DecodeResult turns back into Boolean with 1.0.
      b[0] = 1;
      b[2] = ResultNum() != 0 ? 1 : 0;
      break;
    case TFormulaValueKind::Error:
      b[0] = 2;
      b[2] = nonFinite ? static_cast<std::uint8_t>(TTbnFormulaErrorValue::ErrNum)
                       : static_cast<std::uint8_t>(ResultNum());
      break;
    default:
      b[0] = 2;
      b[2] = 42;
      break;
  }
  return b;
}

// A sharing cell uses the size kept with the shared tokens, so they need not be expanded just to
// be measured.
std::int32_t TFormulaRecord::FormulaSize() const {
  if (OwnList() == nullptr) return RequireShared().ByteSize();
  return TTokenManipulator::TotalSizeWithArray(*data_, TFormulaType::Normal);
}

std::int32_t TFormulaRecord::StringRecordSize() const {
  return HasStringRecord() ? TStringRecordData(ResultText()).Get_Length() : 0;
}

// The 22 fixed bytes are those before the tokens, the same offset at which CreateFromBiff8 starts
// to read them.
std::int32_t TFormulaRecord::TotalSizeNoHeaders() const { return 6 + 16 + FormulaSize(); }

// Must add up to what SaveToStream produces, so a record added there needs its size added here.
std::int32_t TFormulaRecord::TotalSize() const {
  return TotalSizeNoHeaders() + kRecordHeaderSize +
         (Get_ArrayRecord() != nullptr ? Get_ArrayRecord()->TotalSize() : 0) +
         (Get_TableRecord() != nullptr ? Get_TableRecord()->TotalSize() : 0) + StringRecordSize();
}

// Writes the formula, then its array or table, then the text of its result. The row is passed in
// and may differ from row_.
void TFormulaRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const {
  const bool dates1904 = saveData.ExcelFile != nullptr && saveData.ExcelFile->Get_OptionsDates1904();
  const auto result = FormulaResultAsByteArray(dates1904);
  // Output starts with the result, at offset 6 of the body; the six bytes before it must already
  // be in the stream.
  stream.Write(result, 8);
  const bool noResult = ResultKind() == TFormulaValueKind::Empty;
  // The flag is cleared and set afresh from the present result, so a value read from a file does
  // not linger once the cell has been calculated.
  stream.Write16(static_cast<std::uint16_t>((optionFlags_ & ~kCalcOnLoad) | (noResult ? kCalcOnLoad : 0)));
  static constexpr std::array<std::uint8_t, 4> kZeroChn{};
  // The bytes from the file are kept only while the loaded result stands. After a recalculation,
  // or for a new formula, zeros are written.
  stream.Write(hasChn_ && !recalculated_ ? std::span<const std::uint8_t>(chn_)
                                         : std::span<const std::uint8_t>(kZeroChn),
               4);
  INameRecordList* names = saveData.ExcelFile != nullptr ? saveData.ExcelFile->GetNameRecordList() : nullptr;
  std::unique_ptr<TParsedTokenList> expanded;
  // This-row table references need the cell's row.
  std::optional<TBiff8PlaceScope> rowPlace;
  // Copies the current place and changes only its row, counted from 1. The scope lasts to the end
  // of the function and so covers the array's tokens too.
  if (const TBiff8FormulaPlace* place = TBiff8PlaceScope::Current()) {
    TBiff8FormulaPlace here = *place;
    here.Row = row + 1;
    rowPlace.emplace(here);
  }
  TTokenManipulator::SaveToStream(names, stream, TFormulaType::Normal, PlacedTokens(expanded), true);
  // The array and table are written from this cell, wherever they were first read.
  if (Get_ArrayRecord() != nullptr) Get_ArrayRecord()->SaveToStream(stream, row, saveData, col_);
  if (Get_TableRecord() != nullptr) Get_TableRecord()->SaveToStream(stream);
  if (HasStringRecord()) TStringRecordData(ResultText()).SaveToStream(stream);
}

// Returns the result as a number without its text: 1 for a text with characters, 0 for an empty
// one. The error code is 0xFF unless the kind is Error. During a what-if calculation the
// substituted result is read in place of the stored one.
double TFormulaRecord::GetNumericValue(TCellValueKind& kind, std::uint8_t& errorCode) const {
  errorCode = 0xFF;
  const TSingleFormulaValue value =
      WhatIf() != nullptr ? WhatIf()->Value.ToSingleFormulaValue() : Get_FormulaValue();
  switch (value.Kind) {
    case TFormulaValueKind::Number:
    case TFormulaValueKind::DateTime:
      kind = TCellValueKind::Number;
      return value.Num;
    case TFormulaValueKind::StringValue:
      kind = TCellValueKind::StringValue;
      return value.Text.empty() ? 0 : 1;
    case TFormulaValueKind::Boolean:
      kind = TCellValueKind::Boolean;
      return value.Num != 0 ? 1 : 0;
    case TFormulaValueKind::Error:
      kind = TCellValueKind::Error;
      errorCode = static_cast<std::uint8_t>(value.Num);
      return 0;
    default:
      kind = TCellValueKind::Empty;
      return 0;
  }
}

// --- recalculation ---

namespace {

// Where the thread's recalculation stands: how deep cell reads have nested, and the cell whose
// calculation was put off because the nesting hit the cap.
struct TNesting {
  // Zero means that no recalculation is running on this thread, which is how Recalc knows the
  // outermost call.
  std::int32_t Depth = 0;
  // While this is set, every calculation on the way out drops its result, since it was made
  // without this cell's value.
  TFormulaRecord* Deferred = nullptr;
  ICellList* DeferredCells = nullptr;
  std::int32_t DeferredSheet = 0;
  // The formulas whose calculation was dropped on the way back from the cap; they stay marked as
  // calculating, as they would on a deep call stack, until their chain is taken up again.
  std::vector<TFormulaRecord*>* Abandoned = nullptr;
  // Cells whose put-off calculation has been done in this call: their result stands for it even
  // when a circle keeps them from counting as calculated, or the retry would never end.
  const std::unordered_set<const TFormulaRecord*>* Completed = nullptr;
};

// One state serves the whole thread, so a recalculation started from inside another counts as
// nested even if it concerns another sheet.
thread_local TNesting nesting;

constexpr TUnsupportedFormulaErrorType kCircularReference{3};

bool Dates1904(TExcelFile* xls) { return xls != nullptr && xls->Get_OptionsDates1904(); }

}  // namespace

// During a what-if calculation these four accessors use flags of its own, so the cell's ordinary
// state and result survive it.
bool TFormulaRecord::Get_IsRecalculated() const {
  return WhatIf() != nullptr ? WhatIf()->IsRecalculated : recalculated_;
}
void TFormulaRecord::Set_IsRecalculated(bool value) {
  if (WhatIf() != nullptr)
    WhatIf()->IsRecalculated = value;
  else
    recalculated_ = value;
}
bool TFormulaRecord::Get_IsRecalculating() const {
  return WhatIf() != nullptr ? WhatIf()->IsRecalculating : recalculating_;
}
void TFormulaRecord::Set_IsRecalculating(bool value) {
  if (WhatIf() != nullptr)
    WhatIf()->IsRecalculating = value;
  else
    recalculating_ = value;
}

// Writes the ordinary flag directly, past any what-if state, and resets the array's own mark, or
// the array would go on giving its old values.
void TFormulaRecord::NotRecalculated() {
  recalculated_ = false;
  if (Get_ArrayRecord() != nullptr) Get_ArrayRecord()->Set_Recalculated(false);
}

void TFormulaRecord::NotRecalculating() {
  recalculating_ = false;
  if (Get_ArrayRecord() != nullptr) Get_ArrayRecord()->NotRecalculating();
}

// Calculates this cell and whatever it depends on. A nested call goes straight to RecalcNested.
// The outermost one runs a stack of segments, each starting at a cell where a chain was cut, so
// the depth of the call stack stays limited however long the chain is.
void TFormulaRecord::Recalc(ICellList& cells, TExcelFile* xls, std::int32_t sheetIndex, TCalcState& state,
                            TCalcStack stack) {
  if (nesting.Depth > 0) {
    RecalcNested(cells, xls, sheetIndex, state, stack);
    return;
  }
  // The outermost call: each attempt recurses at most kMaxNesting cells deep; a chain cut there is
  // taken up from the cell where it was cut, and the cut-off attempts are retried once it is done.
  struct TSegment {
    TFormulaRecord* Head;
    ICellList* Cells;
    std::int32_t Sheet;
    std::vector<TFormulaRecord*> Abandoned;
  };
  std::vector<TSegment> segments;
  segments.push_back(TSegment{this, &cells, sheetIndex, {}});
  std::unordered_set<const TFormulaRecord*> completed;
  // Runs on exceptions as well. If Depth stayed above zero, the next call on this thread would
  // pass for a nested one and use pointers to locals that are gone.
  struct TReset {
    ~TReset() { nesting = TNesting(); }
  } reset;
  // With a cap of 3 and a chain A1 to A5, where each cell reads the next, A1 to A3 are entered and
  // A4 is put off. A4 becomes a new segment and calculates with A5. Then A1 is tried again, and A3
  // finds A4 ready.
  while (!segments.empty()) {
    TSegment& top = segments.back();
    // The flags were left set while the deeper segment ran, so that a circle through the cut is
    // noticed. They must go now, or the retry would take its own chain for a circle.
    for (TFormulaRecord* f : top.Abandoned) f->Set_IsRecalculating(false);
    top.Abandoned.clear();
    std::vector<TFormulaRecord*> abandoned;
    nesting = TNesting();
    // Starting at 1 sends each Recalc made during the evaluation into RecalcNested.
    nesting.Depth = 1;
    nesting.Abandoned = &abandoned;
    nesting.Completed = &completed;
    top.Head->RecalcNested(*top.Cells, xls, top.Sheet, state, stack);
    if (nesting.Deferred == nullptr) {
      completed.insert(top.Head);
      segments.pop_back();
      continue;
    }
    top.Abandoned = std::move(abandoned);
    // Everything top is needed for has been done by now: growing the vector may move its elements
    // and leave that reference dangling.
    const TSegment next{nesting.Deferred, nesting.DeferredCells, nesting.DeferredSheet, {}};
    segments.push_back(next);
  }
}

// Calculates one cell if it still needs it. The order of the tests matters: a finished cell
// returns first, then a circle is handled, and only then are a pending put-off cell and the depth
// considered, so a circle is found even at the cap.
void TFormulaRecord::RecalcNested(ICellList& cells, TExcelFile* xls, std::int32_t sheetIndex,
                                  TCalcState& state, TCalcStack stack) {
  if (Get_IsRecalculated()) return;
  if (nesting.Completed != nullptr && nesting.Completed->contains(this)) return;
  const bool iterate = xls != nullptr && xls->Get_OptionsRecalcCircularReferences();
  // The cell is already being calculated further up the chain, so it depends on itself.
  if (Get_IsRecalculating()) {
    if (!iterate) {
      // Without iteration the circle ends in #REF!. No workbook is passed, so rounding to the
      // displayed precision is not applied.
      SetWhatIfFormulaResult(TSingleFormulaValue(TTbnFormulaErrorValue::ErrRef), Dates1904(xls), sheetIndex,
                             nullptr);
      if (xls != nullptr) xls->AddUnsupported(kCircularReference, u"");
      // The cell's outer calculation is still running. Marked as calculated now, it won't
      // overwrite this error with its own result when it returns.
      Set_IsRecalculated(true);
      Set_IsRecalculating(false);
    }
    // With iteration the cell keeps its previous result as input, and the flag tells the callers
    // that their values are not final.
    state.CircularFound = iterate || (xls != nullptr && xls->DoingRecalcVerify());
    return;
  }
  // A deeper cell waits to be calculated first: whatever this would give is dropped.
  if (nesting.Deferred != nullptr) return;
  // Nothing is calculated here. The cell and where it lives are noted so that the outermost Recalc
  // can start again from it.
  if (nesting.Depth > kMaxNesting) {
    nesting.Deferred = this;
    nesting.DeferredCells = &cells;
    nesting.DeferredSheet = sheetIndex;
    return;
  }
  Set_IsRecalculating(true);
  ++nesting.Depth;
  // Evaluate turns exceptions into error values, so the depth is brought back down after it.
  const TSingleFormulaValue result = Evaluate(cells, xls, sheetIndex, state, stack);
  --nesting.Depth;
  // Some cell below was put off, so this result is unusable. The calculating flag stays set, and
  // Recalc clears it before the retry.
  if (nesting.Deferred != nullptr) {
    if (nesting.Abandoned != nullptr) nesting.Abandoned->push_back(this);
    return;
  }
  // The cell may have been marked during its own evaluation, when a circle came back to it. Its
  // error is then kept.
  if (!Get_IsRecalculated()) SetWhatIfFormulaResult(result, Dates1904(xls), sheetIndex, xls);
  Set_IsRecalculating(false);
  // A cell calculated while a circle was open does not count as done, so a later pass takes it up
  // again.
  Set_IsRecalculated(!state.CircularFound);
}

// Gets the cell's value from its array formula, if it is part of one, or else from its own or
// shared tokens. No failure leaves here as an exception: floating point errors give #NUM!, all
// others #N/A.
TSingleFormulaValue TFormulaRecord::Evaluate(ICellList& cells, TExcelFile* xls, std::int32_t sheetIndex,
                                             TCalcState& state, TCalcStack stack) {
  try {
    TArrayRecord* array = nullptr;
    std::int32_t row = 0, col = 0, rowCount = 0, colCount = 0;
    if (HasArrayFormula(cells, array, row, col, rowCount, colCount)) {
      // The array is calculated once for all its cells, so from its top-left cell, whichever cell
      // asks first.
      TWorkbookInfo info(xls, sheetIndex, row, col, 0, 0, IsArrayFormula());
      info.ArrayRowCount = rowCount;
      info.ArrayColCount = colCount;
      const TFormulaValueArray values = array->GetValueAndRecalc(info, state, stack);
      return GetItem(values, row_ - row, col_ - col);
    }
    TWorkbookInfo info(xls, sheetIndex, row_, col_, 0, 0, false);
    // The shared list can already be in use for another cell further up the chain, as in a running
    // total where each row reads the one above. It is therefore evaluated by a different call from
    // a list that belongs to this cell alone.
    if (OwnList() == nullptr)
      return ArrayToNum(SharedList().EvaluateAllAfresh(info, TErr2Aggregate::Instance(), state, stack));
    return ArrayToNum(data_->EvaluateAll(info, TErr2Aggregate::Instance(), state, stack));
  } catch (const ETabulonException&) {
    return TSingleFormulaValue(TTbnFormulaErrorValue::ErrNA);
  } catch (const EFloatMathError&) {
    return TSingleFormulaValue(TTbnFormulaErrorValue::ErrNum);
  } catch (...) {
    return TSingleFormulaValue(TTbnFormulaErrorValue::ErrNA);
  }
}

// Evaluates tokens that need not belong to any record, with a calculation state and stack of their
// own. Failures come back as error values, as in Evaluate. The policy has no effect when a
// reference is asked for.
TFormulaValue TFormulaRecord::EvaluateFormula(TBaseAggregate* policy, TParsedTokenList& tokens,
                                              TWorkbookInfo& info, bool asReference) {
  try {
    auto state = TCalcState::Create();
    const TCalcStack stack = TCalcStack::Create();
    return asReference ? tokens.EvaluateAllRef(info, *state, stack)
                       : tokens.EvaluateAll(info, policy, *state, stack);
  } catch (const ETabulonException&) {
    return TFormulaValue(TTbnFormulaErrorValue::ErrNA);
  } catch (const EFloatMathError&) {
    return TFormulaValue(TTbnFormulaErrorValue::ErrNum);
  } catch (...) {
    return TFormulaValue(TTbnFormulaErrorValue::ErrNA);
  }
}

// The finite test comes before the rounding, so an infinite value or NaN becomes #NUM! and never
// reaches the number format.
void TFormulaRecord::SetFormulaResult(const TSingleFormulaValue& value, bool dates1904, TExcelFile* xls,
                                      std::int32_t sheet) {
  if (value.IsNumber() && !std::isfinite(value.Num)) {
    SetFormulaResult(TSingleFormulaValue(TTbnFormulaErrorValue::ErrNum));
    return;
  }
  if (value.IsNumber() && xls != nullptr && xls->Get_OptionsPrecisionAsDisplayed()) {
    SetFormulaResult(TrimPrecisionAsDisplayed(value.Num, xls, sheet));
    return;
  }
  SetFormulaResult(value);
}

// Rounds a value to what the cell's number format shows. 0.12346 under 0.00% has 2 decimals and
// one percent sign, so it is rounded to 2 * 1 + 2 = 4 places, giving 0.1235. With no format, a
// general section or one without digit places, the value is left alone.
TSingleFormulaValue TFormulaRecord::TrimPrecisionAsDisplayed(double value, TExcelFile* xls,
                                                             std::int32_t sheet) const {
  const std::u16string format = xls->GetCellVisibleFormatDef(sheet, row_ + 1, col_ + 1);
  if (format.empty()) return TSingleFormulaValue(value);
  const TFormatSections sections(format);
  const TFormatSections::TSectionChoice choice = sections.GetSection(value);
  if (choice.UseGeneral) return TSingleFormulaValue(value);
  // No section of the format takes this value, so the result becomes a text of 19 # signs and is
  // no longer a number.
  if (!choice.Found) return TSingleFormulaValue(std::u16string(19, u'#'));
  if (choice.Text.empty()) return TSingleFormulaValue(value);
  std::int32_t decimals = 0;
  std::int32_t percents = 0;
  bool counting = false;
  bool digits = false;
  for (const char16_t c : choice.Text) {
    // Only digit places after the point count as decimals, so #,##0 gives none and rounds to a
    // whole number.
    if (c == u'.') {
      decimals = 0;
      counting = true;
    } else if (c == u'#' || c == u'0') {
      digits = true;
      if (counting) ++decimals;
    } else if (c == u'%') {
      ++percents;
    }
  }
  if (!digits) return TSingleFormulaValue(value);
  return TSingleFormulaValue(TBaseParsedToken::UpRound(value, 2 * percents + decimals));
}

// A formula in a single cell that yields several values shows the top-left one. An empty grid has
// none and gives #N/A.
TSingleFormulaValue TFormulaRecord::ArrayToNum(const TFormulaValue& value) {
  if (!value.IsArray()) return value.ToSingleValue();
  const TFormulaValueGrid& grid = *value.AsArray();
  if (grid.empty() || grid[0].empty()) return TSingleFormulaValue(TTbnFormulaErrorValue::ErrNA);
  return grid[0][0];
}

// Finds one cell's value in an array result. A result of one row or one column is repeated along
// that axis: in a range of 2 by 3, a result of 1 by 3 gives both rows the same values. Cells
// beyond a larger result get #N/A, as does a line shorter than the first.
TSingleFormulaValue TFormulaRecord::GetItem(const TFormulaValueArray& values, std::int32_t row,
                                            std::int32_t col) {
  const TSingleFormulaValue na(TTbnFormulaErrorValue::ErrNA);
  if (values == nullptr || row < 0 || col < 0 || values->empty() || (*values)[0].empty()) return na;
  const auto rows = static_cast<std::int32_t>(values->size());
  const auto cols = static_cast<std::int32_t>((*values)[0].size());
  const std::int32_t r = rows == 1 ? 0 : row;
  const std::int32_t c = cols == 1 ? 0 : col;
  if (r >= rows || c >= cols) return na;
  const TFormulaValueRow& line = (*values)[static_cast<std::size_t>(r)];
  return c < static_cast<std::int32_t>(line.size()) ? line[static_cast<std::size_t>(c)] : na;
}

// Starts a what-if calculation for the given cell, or ends it when row or col is not positive. A
// repeated call for the same cell keeps the state, so a value already calculated for it is not
// thrown away.
void TFormulaRecord::SetWhatIf(std::int32_t row, std::int32_t col, std::int32_t sheet) {
  if (row <= 0 || col <= 0) {
    if (extras_ != nullptr) extras_->WhatIf.reset();
    return;
  }
  if (WhatIf() != nullptr && WhatIf()->WhatIfRow == row && WhatIf()->WhatIfCol == col &&
      WhatIf()->WhatIfSheet == sheet)
    return;
  // New data replaces the old, so neither the value nor the flags of another substitution carry
  // over.
  TWhatIfData& whatIf = *(Extras().WhatIf = std::make_unique<TWhatIfData>());
  whatIf.WhatIfRow = row;
  whatIf.WhatIfCol = col;
  whatIf.WhatIfSheet = sheet;
}

// During a what-if calculation the value goes to the temporary state unrounded, and the stored
// result stays as it was.
void TFormulaRecord::SetWhatIfFormulaResult(const TSingleFormulaValue& value, bool dates1904,
                                            std::int32_t sheet, TExcelFile* xls) {
  if (WhatIf() != nullptr) {
    WhatIf()->Value = TCellValue::FromFormulaValue(value);
    return;
  }
  SetFormulaResult(value, dates1904, xls, sheet);
}

TCellValue TFormulaRecord::Get_WhatIfFormulaValue() const {
  return WhatIf() != nullptr ? WhatIf()->Value : TCellValue::FromFormulaValue(Get_FormulaValue());
}

// Builds the formula value that users get, with text, last result and span. If the text can't be
// made, an error text takes its place and the result is still returned.
TCellValue TFormulaRecord::GetValue(ICellList* cellList, const TWState* options) const {
  TFormulaTextOptions textOptions;
  textOptions.R1C1 = options != nullptr && options->IsR1C1();
  std::u16string text;
  try {
    std::unique_ptr<TParsedTokenList> expanded;
    TExcelFile* xls = cellList != nullptr ? cellList->Get_Workbook() : nullptr;
    TArrayRecord* array = nullptr;
    std::int32_t anchorRow = 0, anchorCol = 0, rowCount = 0, colCount = 0;
    // A cell of an array formula holds only a pointer to it: the text is the array's own, in braces.
    if (cellList != nullptr && HasArrayFormula(*cellList, array, anchorRow, anchorCol, rowCount, colCount))
      text = u"{" +
             TFormulaConvertInternalToText::AsString(array->Get_Tokens(), anchorRow, anchorCol, xls,
                                                     textOptions) +
             u"}";
    else
      text = TFormulaConvertInternalToText::AsString(PlacedTokens(expanded), row_, col_, xls, textOptions);
  } catch (const ETabulonException&) {
    text = u"=#N/A";
  }
  // Without the cell list the array or table that a cell points to can't be looked up, so the
  // default span is used.
  const TFormulaSpan span = cellList != nullptr ? GetSpan(*cellList) : TFormulaSpan::Create();
  return TCellValue(TFormula::Create(std::move(text), Get_FormulaValue(), span));
}

// --- Open XML ---

namespace {

// Rows and columns count from 0 here and from 1 in an address, so 0 and 0 give A1.
std::u16string CellRef(std::int32_t row, std::int32_t col) {
  return TCellAddress::Create(row + 1, col + 1).Get_CellRef();
}

// A single cell is written without a colon. Rows 0 to 2 in column 1 give B1:B3.
std::u16string RangeRef(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2) {
  if (row1 == row2 && col1 == col2) return CellRef(row1, col1);
  return CellRef(row1, col1) + u":" + CellRef(row2, col2);
}

}  // namespace

// Adds the formula and value to a cell element that the caller has opened. The type attribute has
// to come first, because attributes can't follow once a child element is written.
void TFormulaRecord::SaveToXlsx(TOpenXmlWriter& writer, std::int32_t row, const ICellList& cells,
                                TExcelFile* xls, bool dates1904) const {
  const bool nonFinite = ResultKind() == TFormulaValueKind::Number && !std::isfinite(ResultNum());
  // The switch below writes no type for the Number kind, so the attribute isn't written twice.
  if (nonFinite) writer.WriteAtt(u"t", u"e");
  switch (ResultKind()) {
    case TFormulaValueKind::StringValue:
      writer.WriteAtt(u"t", u"str");
      break;
    case TFormulaValueKind::Boolean:
      writer.WriteAtt(u"t", u"b");
      break;
    case TFormulaValueKind::Error:
      writer.WriteAtt(u"t", u"e");
      break;
    default:
      break;
  }
  std::int32_t anchorRow = 0, anchorCol = 0, rowCount = 0, colCount = 0;
  TArrayRecord* array = nullptr;
  TTableRecord* table = nullptr;
  const bool inArray = HasArrayFormula(cells, array, anchorRow, anchorCol, rowCount, colCount);
  const bool inTable = !inArray && HasTableFormula(cells, table, anchorRow, anchorCol, rowCount, colCount);
  // A cell naming a data table that no TABLE record describes has no formula a package can hold:
  // it keeps its value, and the save tells the table is left out. A cell pointing to an array
  // formula that is not there keeps its value too.
  const bool member = (inArray && array != Get_ArrayRecord()) || (inTable && table != Get_TableRecord()) ||
                      (!inArray && !inTable && (IsTableFormula() || IsArrayFormula()));
  // An array formula or data table is written once, by the cell that holds its record; the other
  // cells of the range write only their values.
  if (!member) {
    TFormulaTextOptions options;
    options.MaxStringLength = 255;
    options.ForXlsx = true;
    std::u16string text;
    writer.WriteStartElement(u"f");
    if (inArray) {
      writer.WriteAtt(u"t", u"array");
      // This cell is the array's first one, as the member test let it through, so the range runs
      // from here. Zero-based row 4 with 3 rows gives rows 5 to 7 in the file.
      writer.WriteAtt(u"ref", RangeRef(row, col_, row + rowCount - 1, col_ + colCount - 1));
      writer.WriteAtt(u"aca", (array->Get_OptionFlags() & 1) != 0, false);
      text = TFormulaConvertInternalToText::AsString(array->Get_Tokens(), row, col_, xls, options);
    } else if (inTable) {
      const TTableRecord::TFields& f = table->F;
      // A data table has no formula text. Its range and input cells go out as attributes, and text
      // stays empty.
      writer.WriteAtt(u"t", u"dataTable");
      writer.WriteAtt(u"ref", RangeRef(f.FirstRow, f.FirstCol, f.LastRow, f.LastCol));
      writer.WriteAtt(u"dt2D", table->Has2Entries(), false);
      writer.WriteAtt(u"dtr", table->CellInputIsRow(), false);
      writer.WriteAtt(u"del1", table->IsDeleted1(), false);
      // A one-input table has no second input to be deleted.
      writer.WriteAtt(u"del2", table->Has2Entries() && table->IsDeleted2(), false);
      // A deleted input has no address left to write; the del1 attribute above tells so.
      if (!table->IsDeleted1()) writer.WriteAtt(u"r1", CellRef(f.Input1Row, f.Input1Col));
      if (table->Has2Entries() && !table->IsDeleted2())
        writer.WriteAtt(u"r2", CellRef(f.Input2Row, f.Input2Col));
    } else {
      std::unique_ptr<TParsedTokenList> expanded;
      text = TFormulaConvertInternalToText::AsString(PlacedTokens(expanded), row, col_, xls, options);
    }
    writer.WriteAtt(u"ca", (optionFlags_ & 1) != 0, false);
    writer.WriteAtt(u"bx", bx_, false);
    if (!text.empty()) writer.WriteString(text);
    writer.WriteEndElement();
  }
  // The value follows the formula element, the order the format requires. An Empty result writes
  // no value at all, and a number that is not finite writes the #NUM! text to match its error
  // type.
  switch (ResultKind()) {
    case TFormulaValueKind::Number:
      if (nonFinite)
        writer.WriteElement(u"v", TFormulaMessages::ErrString(TTbnFormulaErrorValue::ErrNum));
      else
        writer.WriteElement(u"v", ResultNum());
      break;
    case TFormulaValueKind::DateTime:
      writer.WriteElement(u"v", TTbnDateTime::ToOADate(dates1904, ResultNum()));
      break;
    case TFormulaValueKind::StringValue:
      writer.WriteElement(u"v", ResultText());
      break;
    case TFormulaValueKind::Boolean:
      writer.WriteElement(u"v", ResultNum() != 0);
      break;
    case TFormulaValueKind::Error:
      writer.WriteElement(u"v", TFormulaMessages::ErrString(static_cast<std::int32_t>(ResultNum())));
      break;
    default:
      break;
  }
}

}  // namespace tabulon
