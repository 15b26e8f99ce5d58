#pragma once
// The cells of a rule (a conditional format, a validation) that inserted or deleted cells push along
// in part, or whose references read cells pushed along in part. One formula gives every cell the
// same offsets, which such a shift keeps for some cells and changes for others: the cells are cut
// into kinds whose references each read cells the shift treats alike, to be given formulas of their
// own, and the kinds whose formulas come out alike are joined again into parts.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/address.h"
#include "engine/core/cell_range.h"
#include "engine/model/range_list.h"

namespace tabulon {

class TParsedTokenList;

class TShiftParts {
 public:
  // ranges (0-based) hold the cells of a rule whose formulas are written for base (0-based), which
  // matters to references that keep a position rather than an offset; band is inserted rowCount
  // times its height or colCount times its width, or deleted for negative counts.
  TShiftParts(const TRangeValuesList& ranges, std::span<const TParsedTokenList* const> formulas,
              const TAddress& base, const TXlsCellRange& band, std::int32_t rowCount, std::int32_t colCount);

  // The kinds of cells the shift keeps: those it leaves in place, then those it pushes along, each in
  // the order their first cells come along the ranges.
  std::int32_t Count() const { return static_cast<std::int32_t>(kinds_.size()); }
  // The first cell of the kind (0-based, before the shift), and where it stands after it.
  TAddress Cell(std::int32_t kind) const;
  TAddress Landed(std::int32_t kind) const;
  // The kind's formulas came out as those of an earlier one: both go to the earlier one's part.
  void Join(std::int32_t kind, std::int32_t earlier);
  // Whether the kind was joined to none before it: one part each, in the order of these kinds.
  bool Leads(std::int32_t kind) const { return leader_[static_cast<std::size_t>(kind)] == kind; }
  // The ranges of every part after the shift, at the index of its leading kind (null for the
  // others): the cells of its kinds where they land, and the inserted cells that a range of shifted
  // (the rule's ranges after the shift) grew over, with the part of the cells before them.
  std::vector<std::unique_ptr<TRangeValuesList>> PartRanges(const TRangeValuesList& shifted) const;

 private:
  struct TKind {
    // 0-based, before the shift.
    std::vector<TXlsCellRange> Pieces;
  };
  // Row and column of a cell along the shift and across it.
  std::int32_t Along(std::int32_t row, std::int32_t col) const { return rows_ ? row : col; }
  std::int32_t Across(std::int32_t row, std::int32_t col) const { return rows_ ? col : row; }
  std::int64_t Key(std::int32_t row, std::int32_t col) const;
  std::int32_t KindOf(std::int32_t row, std::int32_t col) const;
  TXlsCellRange LandedPiece(const TXlsCellRange& piece) const;

  // Empty, with the settings of the rule's ranges.
  std::unique_ptr<TRangeValuesList> like_;
  TXlsCellRange band_;
  bool rows_;
  bool deleting_;
  // Where the cells pushed along stand before and after the shift.
  TXlsCellRange pushed_;
  TXlsCellRange landed_;
  // Sorted lines where some cell or reference crosses an edge of the shift, along it and across it.
  std::vector<std::int32_t> cutsAlong_;
  std::vector<std::int32_t> cutsAcross_;
  std::vector<TKind> kinds_;
  std::vector<std::int64_t> keys_;
  std::vector<std::int32_t> leader_;
};

}  // namespace tabulon
