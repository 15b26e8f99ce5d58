#pragma once
// The cells of a rule (a conditional format, a validation) that a range edit treats differently:
// cells inserted or deleted push some of them along, a move takes some away, or the cells their
// references read go in part, on their own sheet or another. One formula gives every cell the same
// offsets, which such an edit keeps for some cells and changes for others: the cells are cut into
// kinds whose references each read cells the edit treats alike, to be given formulas of their own,
// and the kinds whose formulas come out alike are joined again into parts.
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
class TSheetInfo;

// Tokens a rule writes for base (0-based), rewritten for the cell that copy puts the cell at of its
// From on: from there they read what at read before the copy's insertion, moved by the copy's
// offsets. Needs the installed formula adjuster.
void WriteForCopy(TParsedTokenList& tokens, const TAddress& base, const TAddress& at, const TCellCopy& copy,
                  const TSheetInfo* sheetInfo);

// The copies that inserting rowCount (colCount) copies of source (0-based) as cells down (right), or
// as whole rows (columns), at (destRow, destCol) makes when the insertion moves the whole source
// along: each read from where the source went. None when it leaves any of the source in place.
std::vector<TCellCopy> CopiesOfMovedSource(const TXlsCellRange& source, std::int32_t destRow,
                                           std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount,
                                           TTbnInsertMode insertMode);

class TEditParts {
 public:
  // ranges (0-based) hold the cells of a rule whose formulas are written for base (0-based; null
  // when relative references are offsets), which matters to references that keep a position rather
  // than an offset.

  // band is inserted rowCount times its height or colCount times its width, or deleted for negative
  // counts. With cellsStay the edit is on another sheet: only the cells that 3-D references read move.
  static TEditParts Shift(const TRangeValuesList& ranges, std::span<const TParsedTokenList* const> formulas,
                          const TAddress& base, const TXlsCellRange& band, std::int32_t rowCount,
                          std::int32_t colCount, bool cellsStay);
  // block moves so that its first cell lands on (newRow, newCol); the cells it lands on are gone.
  static TEditParts Move(const TRangeValuesList& ranges, std::span<const TParsedTokenList* const> formulas,
                         const TAddress& base, const TXlsCellRange& block, std::int32_t newRow,
                         std::int32_t newCol, bool cellsStay);

  // The kinds of cells the edit keeps: those it leaves in place, then those it takes along, each in
  // the order their first cells come along the ranges.
  std::int32_t Count() const { return static_cast<std::int32_t>(kinds_.size()); }
  // The first cell of the kind (0-based, before the edit), and where it stands after it.
  TAddress Cell(std::int32_t kind) const;
  TAddress Landed(std::int32_t kind) const;
  // The kind's formulas came out as those of an earlier one: both go to the earlier one's part.
  void Join(std::int32_t kind, std::int32_t earlier);
  // Whether the kind was joined to none before it: one part each, in the order of these kinds.
  bool Leads(std::int32_t kind) const { return leader_[static_cast<std::size_t>(kind)] == kind; }
  // The ranges of every part after the edit, at the index of its leading kind (null for the
  // others): the cells of its kinds where they land, and, for a shift of the rule's own cells, the
  // inserted cells that a range of shifted (the rule's ranges after the shift) grew over, with the
  // part of the cells before them.
  std::vector<std::unique_ptr<TRangeValuesList>> PartRanges(const TRangeValuesList& shifted) const;

 private:
  struct TKind {
    // 0-based, before the edit.
    std::vector<TXlsCellRange> Pieces;
  };
  TEditParts(const TRangeValuesList& ranges, bool cellsStay);
  // Cuts the ranges into kinds, given the lines where a cell, or a cell a reference reads, crosses
  // an edge of the edit.
  void Cut(const TRangeValuesList& ranges, std::span<const TParsedTokenList* const> formulas,
           const TAddress& base, const std::vector<std::int32_t>& rowEdges,
           const std::vector<std::int32_t>& colEdges);
  std::int64_t Key(std::int32_t row, std::int32_t col) const;
  std::int32_t KindOf(std::int32_t row, std::int32_t col) const;
  bool Gone(const TXlsCellRange& piece) const;
  TXlsCellRange LandedPiece(const TXlsCellRange& piece) const;

  // Empty, with the settings of the rule's ranges.
  std::unique_ptr<TRangeValuesList> like_;
  bool cellsStay_;
  // Only a shift of the rule's own cells grows ranges over inserted cells.
  bool grows_ = false;
  bool rows_ = false;
  TXlsCellRange band_;
  // The rule's cells the edit takes along, where they land, and those it deletes or covers (the
  // ones taken along excepted); no cells for an edit on another sheet.
  TXlsCellRange taken_;
  TXlsCellRange landed_;
  TXlsCellRange gone_;
  // Sorted lines where some cell or reference crosses an edge of the edit, in rows and in columns.
  std::vector<std::int32_t> rowCuts_;
  std::vector<std::int32_t> colCuts_;
  std::vector<TKind> kinds_;
  std::vector<std::int64_t> keys_;
  std::vector<std::int32_t> leader_;
};

}  // namespace tabulon
