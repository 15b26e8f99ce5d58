/*
 * Splits a rule's ranges into kinds of cells for an edit that inserts, deletes or moves cells, so
 * that formulas can be adjusted once per kind. Shift and Move turn the edit into edge lines; Cut
 * moves these back by the offset of each relative reference and slices the ranges there. After
 * that, Cell and Landed give a kind's first cell before and after the edit, Join puts kinds
 * together, and PartRanges comes last, building one range list for each kind that still leads
 * itself. WriteForCopy and CopiesOfMovedSource handle copied cells, including a source that the
 * insertion itself pushes along.
 */
#include "engine/model/edit_parts.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "engine/core/model_bases.h"
#include "engine/core/tbn_consts.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/reference_tokens.h"
#include "engine/model/formula_adjuster.h"

namespace tabulon {

namespace {

// The offset of a relative coordinate from the formula's cell: kept as one in the N forms, as the
// position seen from base in the others.
std::int32_t EditPartsOffset(const TBaseRefToken& token, std::int32_t value, std::int32_t base) {
  // With base row 10, a plain reference to row 7 gives -3; an N form already holds -3 and must not
  // have the base taken off again.
  return token.Get_CanHaveRelativeOffsets() ? value : value - base;
}

// Lines first .. last as the sorted cuts split them: runs of lines, each cut line starting one.
void EditPartsRuns(const std::vector<std::int32_t>& cuts, std::int32_t first, std::int32_t last,
                   std::vector<std::pair<std::int32_t, std::int32_t>>& runs) {
  runs.clear();
  std::int32_t start = first;
  for (auto it = std::upper_bound(cuts.begin(), cuts.end(), first); it != cuts.end() && *it <= last; ++it) {
    runs.emplace_back(start, *it - 1);
    start = *it;
  }
  runs.emplace_back(start, last);
}

// Joins rectangles side by side over the same rows, or one above the other over the same columns,
// until none are left to join; in the order of their first rows, then columns.
void JoinPieces(std::vector<TXlsCellRange>& pieces) {
  // Each join starts the search over, because the larger rectangle may now line up with a piece
  // that was passed before.
  for (bool joined = true; joined;) {
    joined = false;
    for (std::size_t i = 0; i < pieces.size() && !joined; ++i)
      for (std::size_t j = i + 1; j < pieces.size() && !joined; ++j) {
        TXlsCellRange& a = pieces[i];
        const TXlsCellRange& b = pieces[j];
        const bool besides =
            a.Top == b.Top && a.Bottom == b.Bottom && (a.Right + 1 == b.Left || b.Right + 1 == a.Left);
        const bool above =
            a.Left == b.Left && a.Right == b.Right && (a.Bottom + 1 == b.Top || b.Bottom + 1 == a.Top);
        if (!besides && !above) continue;
        a = TXlsCellRange::Create(std::min(a.Top, b.Top), std::min(a.Left, b.Left),
                                  std::max(a.Bottom, b.Bottom), std::max(a.Right, b.Right));
        // j is above i, so erasing it leaves the reference a and the joined piece in place.
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(j));
        joined = true;
      }
  }
  std::sort(pieces.begin(), pieces.end(), [](const TXlsCellRange& a, const TXlsCellRange& b) {
    return a.Top != b.Top ? a.Top < b.Top : a.Left < b.Left;
  });
}

// Cut asks this only for edits of another sheet; which sheet the token names is not compared.
bool IsThreeD(const TBaseParsedToken* token) {
  return dynamic_cast<const TRef3dToken*>(token) != nullptr ||
         dynamic_cast<const TArea3dToken*>(token) != nullptr;
}

}  // namespace

// Rewrites formulas written for base so that they suit the copy of the cell at. It goes in three
// steps: written for at, taken back to before the insertion, then written for the cell the copy
// lands on. The order matters, since the deletion in the middle must see the references as they
// stand from at. Without an installed adjuster the tokens stay unchanged.
void WriteForCopy(TParsedTokenList& tokens, const TAddress& base, const TAddress& at, const TCellCopy& copy,
                  const TSheetInfo* sheetInfo) {
  IFormulaAdjuster* adjuster = IFormulaAdjuster::Installed();
  if (adjuster == nullptr) return;
  // The null range and zero counts make this a pure change of the formula's cell by the row and
  // column difference; equal cells need no call.
  const auto writeFor = [&](const TAddress& from, std::int32_t row, std::int32_t col) {
    if (from.Row == row && from.Col == col) return;
    adjuster->ArrangeInsertAndCopyRange(tokens, TXlsCellRange::Null(), -1, -1, 0, 0, row - from.Row,
                                        col - from.Col, &TSheetInfo::EmptySheetInfo(), true, nullptr);
  };
  writeFor(base, at.Row, at.Col);
  TAddress before = at;
  const TXlsCellRange& inserted = copy.Inserted;
  if (!inserted.IsNull()) {
    // Deleting the inserted cells again gives the references as they stood.
    const bool down = copy.InsertedDown;
    adjuster->ArrangeInsertAndCopyRange(tokens, inserted, at.Row, at.Col, down ? -1 : 0, down ? 0 : -1, 0, 0,
                                        sheetInfo, true, nullptr);
    // The formula's own cell goes back with the deletion. With rows 5 .. 6 inserted, a cell now at
    // row 7 stood at row 5, and the last step must measure from there. Cells beside the inserted
    // columns or before them did not move.
    if (down && inserted.HasCol(at.Col) && at.Row > inserted.Bottom) before.Row -= inserted.RowCount();
    if (!down && inserted.HasRow(at.Row) && at.Col > inserted.Right) before.Col -= inserted.ColCount();
  }
  // If the copy lands exactly where the source cell stood before the insertion, both addresses
  // agree and this step changes nothing.
  writeFor(before, at.Row + copy.RowOffset, at.Col + copy.ColOffset);
}

// Gives one TCellCopy for each repetition when an insertion at or before the source pushes the
// source itself along, and an empty list when it does not. The copies name the source where it
// stands after the insertion, so they are to be applied once the cells have shifted.
std::vector<TCellCopy> CopiesOfMovedSource(const TXlsCellRange& source, std::int32_t destRow,
                                           std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount,
                                           TTbnInsertMode insertMode) {
  // Whole lines move the source from any column (row).
  const bool down = rowCount > 0 && destRow <= source.Top &&
                    (insertMode == TTbnInsertMode::ShiftRowDown ||
                     (insertMode == TTbnInsertMode::ShiftRangeDown && destCol == source.Left));
  const bool right = colCount > 0 && destCol <= source.Left &&
                     (insertMode == TTbnInsertMode::ShiftColRight ||
                      (insertMode == TTbnInsertMode::ShiftRangeRight && destRow == source.Top));
  if (!down && !right) return {};
  const std::int32_t step = down ? source.RowCount() : source.ColCount();
  // All repetitions are inserted before the source is read: two copies of the two rows 5 .. 6 at
  // row 5 insert rows 5 .. 8 and move the source to 9 .. 10.
  const std::int32_t shift = step * (down ? rowCount : colCount);
  const TXlsCellRange moved =
      down ? source.Offset(source.Top + shift, source.Left) : source.Offset(source.Top, source.Left + shift);
  const TXlsCellRange inserted =
      down ? TXlsCellRange::Create(destRow, source.Left, destRow + shift - 1, source.Right)
           : TXlsCellRange::Create(source.Top, destCol, source.Bottom, destCol + shift - 1);
  // Across the insertion the copies stand at the destination's column (row), as the copied cells
  // do: whole lines start at the first column (row), which need not be the destination's.
  std::vector<TCellCopy> copies;
  for (std::int32_t k = 0; k < (down ? rowCount : colCount); ++k) {
    // Offsets count from the moved source, so they are negative along the insertion: in the
    // example above the row offsets are -4 and, one step on, -2, landing on rows 5 and 7.
    TCellCopy copy{moved, destRow - moved.Top, destCol - moved.Left, inserted, down};
    if (down) copy.RowOffset += k * step;
    if (right) copy.ColOffset += k * step;
    copies.push_back(copy);
  }
  return copies;
}

// Only an empty list of the same sort is kept, so PartRanges can still create parts after the
// ranges themselves have been edited.
TEditParts::TEditParts(const TRangeValuesList& ranges, bool cellsStay)
    : like_(ranges.CreateEmptyLike()), cellsStay_(cellsStay) {}

// Prepares the parts for cells inserted at band, or for band deleted when a count is negative. The
// ranges and formulas must be those from before the edit. With cellsStay the rule's cells do not
// move, so nothing is taken along, gone or grown over, and only what the formulas read can split
// them.
TEditParts TEditParts::Shift(const TRangeValuesList& ranges,
                             std::span<const TParsedTokenList* const> formulas, const TAddress& base,
                             const TXlsCellRange& band, std::int32_t rowCount, std::int32_t colCount,
                             bool cellsStay) {
  TEditParts parts(ranges, cellsStay);
  parts.band_ = band;
  parts.rows_ = rowCount != 0;
  const bool deleting = rowCount < 0 || colCount < 0;
  // The pushed cells before the edit; the same call with true gives where they land, and the
  // difference between the two is what LandedPiece adds.
  const TXlsCellRange pushed = ShiftedCells(band, rowCount, colCount, false);
  if (!cellsStay) {
    parts.grows_ = true;
    parts.taken_ = pushed;
    parts.landed_ = ShiftedCells(band, rowCount, colCount, true);
    if (deleting) parts.gone_ = band;
  }
  // The edges a cell, or the cell a reference reads, may lie on either side of: along the shift
  // where the cells pushed along (and deleted) start, across it the band's sides.
  std::vector<std::int32_t> along = {parts.rows_ ? pushed.Top : pushed.Left};
  if (deleting) along.push_back(parts.rows_ ? band.Top : band.Left);
  std::vector<std::int32_t> across = parts.rows_ ? std::vector<std::int32_t>{band.Left, band.Right + 1}
                                                 : std::vector<std::int32_t>{band.Top, band.Bottom + 1};
  // Cut takes row edges first, so the edges along the shift are rows for a row shift and columns
  // otherwise.
  if (parts.rows_)
    parts.Cut(ranges, formulas, base, along, across);
  else
    parts.Cut(ranges, formulas, base, across, along);
  return parts;
}

// Prepares the parts for block moved to (newRow, newCol). Unlike Shift it leaves grows_ unset,
// since a move inserts no cells that a range could grow over.
TEditParts TEditParts::Move(const TRangeValuesList& ranges, std::span<const TParsedTokenList* const> formulas,
                            const TAddress& base, const TXlsCellRange& block, std::int32_t newRow,
                            std::int32_t newCol, bool cellsStay) {
  TEditParts parts(ranges, cellsStay);
  const TXlsCellRange dest = block.Offset(newRow, newCol);
  if (!cellsStay) {
    // Block and destination may overlap, so the cells lost are those of the destination that are
    // not taken along themselves; Gone makes that distinction.
    parts.taken_ = block;
    parts.landed_ = dest;
    parts.gone_ = dest;
  }
  // References into the cells moved over read them as gone.
  parts.Cut(ranges, formulas, base, {block.Top, block.Bottom + 1, dest.Top, dest.Bottom + 1},
            {block.Left, block.Right + 1, dest.Left, dest.Right + 1});
  return parts;
}

// Finds the lines where the edit's effect on a cell or on its references can change, slices the
// ranges there and groups the slices by Key. Slices from different ranges fall into the same kind
// when they lie between the same cuts.
void TEditParts::Cut(const TRangeValuesList& ranges, std::span<const TParsedTokenList* const> formulas,
                     const TAddress& base, const std::vector<std::int32_t>& rowEdges,
                     const std::vector<std::int32_t>& colEdges) {
  // The rule's own cells count only when they move.
  std::vector<std::int32_t> rowOffsets, colOffsets;
  // Offset 0 stands for the cell itself, so that the edges also cut the ranges directly. When the
  // cells stay and no relative reference counts, there are no cuts and a single kind remains.
  if (!cellsStay_) rowOffsets = colOffsets = {0};
  const auto relative = [&](const TBaseRefToken& token, std::int32_t row, bool rowAbs, std::int32_t col,
                            bool colAbs) {
    const std::int32_t baseRow = base.HasValue() ? base.Row : 0, baseCol = base.HasValue() ? base.Col : 0;
    // An absolute coordinate reads the same line from every cell, so it cannot tell cells apart
    // and adds no offset.
    if (!rowAbs) rowOffsets.push_back(EditPartsOffset(token, row, baseRow));
    if (!colAbs) colOffsets.push_back(EditPartsOffset(token, col, baseCol));
  };
  for (const TParsedTokenList* tokens : formulas) {
    if (tokens == nullptr) continue;
    for (std::int32_t i = 0; i < tokens->Get_Count(); ++i) {
      const TBaseParsedToken* token = tokens->GetToken(i);
      // From another sheet only 3-D references reach the edited cells.
      if (cellsStay_ && !IsThreeD(token)) continue;
      if (const auto* ref = dynamic_cast<const TRefToken*>(token); ref != nullptr && !ref->IsErr()) {
        relative(*ref, ref->Row, ref->RowAbs, ref->Col, ref->ColAbs);
      } else if (const auto* area = dynamic_cast<const TAreaToken*>(token);
                 area != nullptr && !area->IsErr()) {
        // The two corners are relative or absolute on their own, so each gives its own offsets.
        relative(*area, area->Row1, area->Row1Abs, area->Col1, area->Col1Abs);
        relative(*area, area->Row2, area->Row2Abs, area->Col2, area->Col2Abs);
      }
    }
  }
  const auto cuts = [](const std::vector<std::int32_t>& edges, std::vector<std::int32_t>& offsets,
                       std::int32_t max, std::vector<std::int32_t>& out) {
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    for (const std::int32_t offset : offsets) {
      // A relative reference wraps around the grid's ends too.
      if (offset != 0)
        out.push_back(
            static_cast<std::int32_t>(offset > 0 ? std::int64_t{max} + 1 - offset : -std::int64_t{offset}));
      for (const std::int32_t edge : edges)
        out.push_back(static_cast<std::int32_t>(std::int64_t{edge} - offset));
    }
    std::erase_if(out, [&](std::int32_t line) { return line <= 0 || line > max; });
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  };
  cuts(rowEdges, rowOffsets, TTbnConsts::Max_Rows(), rowCuts_);
  cuts(colEdges, colOffsets, TTbnConsts::Max_Columns(), colCuts_);

  std::vector<std::pair<std::int32_t, std::int32_t>> rowRuns, colRuns;
  for (std::int32_t i = 0; i < ranges.Count(); ++i) {
    const TExcelRange& r = ranges.Item(i);
    EditPartsRuns(rowCuts_, r.FirstRow, r.LastRow, rowRuns);
    EditPartsRuns(colCuts_, r.FirstCol, r.LastCol, colRuns);
    for (const auto& [top, bottom] : rowRuns)
      for (const auto& [left, right] : colRuns) {
        const TXlsCellRange piece = TXlsCellRange::Create(top, left, bottom, right);
        // A piece lies wholly inside or outside each edge of the edit.
        if (Gone(piece)) continue;
        // The first cell speaks for the piece, as no cut runs through it.
        const std::int64_t key = Key(piece.Top, piece.Left);
        const auto found = std::find(keys_.begin(), keys_.end(), key);
        if (found == keys_.end()) {
          keys_.push_back(key);
          // Each kind starts as its own leader. leader_ is not reordered below with kinds_ and
          // keys_, because it must hold every kind's own new index anyway.
          leader_.push_back(static_cast<std::int32_t>(kinds_.size()));
          kinds_.push_back({{piece}});
        } else {
          kinds_[static_cast<std::size_t>(found - keys_.begin())].Pieces.push_back(piece);
        }
      }
  }
  // Kinds that stay where they are first: the first of them keeps the rule, and what leaves comes after.
  std::vector<std::size_t> order(kinds_.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  // The partition is stable, so both groups keep the order in which the ranges produced them.
  std::stable_partition(order.begin(), order.end(), [&](std::size_t k) {
    const TXlsCellRange& first = kinds_[k].Pieces.front();
    return LandedPiece(first).Top == first.Top && LandedPiece(first).Left == first.Left;
  });
  std::vector<TKind> kinds;
  std::vector<std::int64_t> keys;
  for (const std::size_t k : order) {
    kinds.push_back(std::move(kinds_[k]));
    keys.push_back(keys_[k]);
  }
  kinds_ = std::move(kinds);
  keys_ = std::move(keys);
}

// Numbers the block of the grid between two row cuts and two column cuts. A cut line belongs to
// the run it starts, as in EditPartsRuns: with row cuts 5 and 10, rows 5 .. 9 are run 1. The row
// run is multiplied by 2^31, so no column run can reach into it.
std::int64_t TEditParts::Key(std::int32_t row, std::int32_t col) const {
  const auto rowRun = std::upper_bound(rowCuts_.begin(), rowCuts_.end(), row) - rowCuts_.begin();
  const auto colRun = std::upper_bound(colCuts_.begin(), colCuts_.end(), col) - colCuts_.begin();
  return std::int64_t{rowRun} * (std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) + colRun;
}

// Looks up the block and not the cell: a cell outside the ranges still finds a kind if some piece
// lies in the same block, and -1 means that no remaining piece does.
std::int32_t TEditParts::KindOf(std::int32_t row, std::int32_t col) const {
  const auto found = std::find(keys_.begin(), keys_.end(), Key(row, col));
  return found == keys_.end() ? -1 : static_cast<std::int32_t>(found - keys_.begin());
}

// With rows 1 .. 3 moved to 2 .. 4, rows 2 and 3 are moved over but also taken along, so only row
// 4 is gone.
bool TEditParts::Gone(const TXlsCellRange& piece) const {
  if (gone_.IsNull() || !gone_.Contains(piece.Top, piece.Left)) return false;
  return taken_.IsNull() || !taken_.Contains(piece.Top, piece.Left);
}

// The kind's first cell before the edit, from its first piece; Landed gives the same cell after
// the edit. The reordering in Cut keeps each kind's pieces in order, so both refer to the same
// piece.
TAddress TEditParts::Cell(std::int32_t kind) const {
  const TXlsCellRange& first = kinds_[static_cast<std::size_t>(kind)].Pieces.front();
  return TAddress::Create(nullptr, -1, first.Top, first.Left);
}

TAddress TEditParts::Landed(std::int32_t kind) const {
  const TXlsCellRange first = LandedPiece(kinds_[static_cast<std::size_t>(kind)].Pieces.front());
  return TAddress::Create(nullptr, -1, first.Top, first.Left);
}

// Copies the leader of earlier, so chains stay flat: with 1 joined to 0, joining 2 to 1 gives it
// leader 0. Kinds already joined to this one are not redirected, so earlier must have its final
// leader before others join it.
void TEditParts::Join(std::int32_t kind, std::int32_t earlier) {
  leader_[static_cast<std::size_t>(kind)] = leader_[static_cast<std::size_t>(earlier)];
}

TXlsCellRange TEditParts::LandedPiece(const TXlsCellRange& piece) const {
  // A piece lies wholly among the cells taken along or wholly outside them.
  if (taken_.IsNull() || !taken_.Contains(piece.Top, piece.Left)) return piece;
  return piece.Offset(piece.Top + landed_.Top - taken_.Top, piece.Left + landed_.Left - taken_.Left);
}

// Builds the range lists after the edit, indexed by kind; a kind that joined another has a null
// entry. shifted holds the whole rule's ranges after the edit and is read only when grows_ is set.
std::vector<std::unique_ptr<TRangeValuesList>> TEditParts::PartRanges(const TRangeValuesList& shifted) const {
  std::vector<std::unique_ptr<TRangeValuesList>> parts(kinds_.size());
  for (std::size_t k = 0; k < kinds_.size(); ++k)
    if (leader_[k] == static_cast<std::int32_t>(k)) parts[k] = like_->CreateEmptyLike();
  std::unique_ptr<TRangeValuesList> joined = like_->CreateEmptyLike();
  if (grows_) joined->CopyFrom(shifted);
  std::vector<std::vector<TXlsCellRange>> landedPieces(kinds_.size());
  for (std::size_t k = 0; k < kinds_.size(); ++k) {
    for (const TXlsCellRange& piece : kinds_[k].Pieces) {
      const TXlsCellRange landed = LandedPiece(piece);
      // Pushed off the grid's end: gone.
      if (landed.Bottom > TTbnConsts::Max_Rows() || landed.Right > TTbnConsts::Max_Columns()) continue;
      landedPieces[static_cast<std::size_t>(leader_[k])].push_back(landed);
      // Taking out every landed piece leaves in joined just the cells that no kind accounts for.
      if (grows_) joined->ClearRange(landed);
    }
  }
  // The cuts leave more pieces than a part needs.
  for (std::size_t k = 0; k < kinds_.size(); ++k) {
    JoinPieces(landedPieces[k]);
    // Pieces were gathered under their leaders, so a joined kind has none here and its null part
    // is not touched.
    for (const TXlsCellRange& piece : landedPieces[k])
      parts[k]->AddAndMerge(TExcelRange::FromXlsCellRange(piece, false));
  }
  if (!grows_ || kinds_.empty()) return parts;
  // What is left of the shifted ranges are inserted cells that a range grew over: they read as the
  // cells just before the band in that range.
  const auto across = [&](std::int32_t row, std::int32_t col) { return rows_ ? col : row; };
  // The leftover cells are split across the shift as well, because the cells before the band may
  // belong to different kinds from one column (row) to the next.
  const std::vector<std::int32_t>& acrossCuts = rows_ ? colCuts_ : rowCuts_;
  std::vector<std::pair<std::int32_t, std::int32_t>> runs;
  for (std::int32_t i = 0; i < joined->Count(); ++i) {
    const TExcelRange& r = joined->Item(i);
    EditPartsRuns(acrossCuts, across(r.FirstRow, r.FirstCol), across(r.LastRow, r.LastCol), runs);
    for (const auto& [first, last] : runs) {
      const TXlsCellRange piece = rows_ ? TXlsCellRange::Create(r.FirstRow, first, r.LastRow, last)
                                        : TXlsCellRange::Create(first, r.FirstCol, last, r.LastCol);
      const std::int32_t before = (rows_ ? band_.Top : band_.Left) - 1;
      // With rows 5 .. 6 inserted into a range over rows 2 .. 8, the leftover rows 5 .. 6 ask for
      // the kind of row 4 and join its part.
      const std::int32_t kind = rows_ ? KindOf(before, first) : KindOf(first, before);
      // Without a kind before the band the cells go to the leader of the first kind, which exists
      // because empty kinds returned above.
      const std::size_t to =
          static_cast<std::size_t>(kind >= 0 ? leader_[static_cast<std::size_t>(kind)] : 0);
      parts[to]->AddAndMerge(TExcelRange::FromXlsCellRange(piece, false));
    }
  }
  return parts;
}

}  // namespace tabulon
