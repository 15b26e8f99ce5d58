/*
 * Cuts the cells of a rule into kinds that a shift of cells treats alike, and later builds the
 * ranges of each resulting part. The constructor gathers the relative offsets of the formulas,
 * turns them into sorted cut lines along and across the shift, and groups the rectangles between
 * those lines by a key. Callers then look at a kind's first cell before and after the shift, join
 * kinds, and ask for the part ranges last. Kinds, keys and leaders share one index, so they have
 * to stay in step.
 */
#include "engine/model/shift_parts.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "engine/core/tbn_consts.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/reference_tokens.h"

namespace tabulon {

namespace {

// The offset of a relative coordinate from the formula's cell: kept as one in the N forms, as the
// position seen from base in the others.
std::int32_t ShiftPartsOffset(const TBaseRefToken& token, std::int32_t value, std::int32_t base) {
  // With base at row 5, a token that keeps position 8 gives offset 3; a token that keeps offsets
  // already holds 3.
  return token.Get_CanHaveRelativeOffsets() ? value : value - base;
}

// Lines first .. last as the sorted cuts split them: runs of lines, each cut line starting one.
void ShiftPartsRuns(const std::vector<std::int32_t>& cuts, std::int32_t first, std::int32_t last,
                    std::vector<std::pair<std::int32_t, std::int32_t>>& runs) {
  runs.clear();
  std::int32_t start = first;
  for (auto it = std::upper_bound(cuts.begin(), cuts.end(), first); it != cuts.end() && *it <= last; ++it) {
    runs.emplace_back(start, *it - 1);
    start = *it;
  }
  runs.emplace_back(start, last);
}

}  // namespace

// A nonzero rowCount alone decides that the shift runs along rows; colCount gives the direction
// only when rowCount is 0.
TShiftParts::TShiftParts(const TRangeValuesList& ranges, std::span<const TParsedTokenList* const> formulas,
                         const TAddress& base, const TXlsCellRange& band, std::int32_t rowCount,
                         std::int32_t colCount)
    : like_(ranges.CreateEmptyLike()),
      band_(band),
      rows_(rowCount != 0),
      deleting_(rowCount < 0 || colCount < 0),
      pushed_(ShiftedCells(band, rowCount, colCount, false)),
      landed_(ShiftedCells(band, rowCount, colCount, true)) {
  const std::int32_t maxAlong = rows_ ? TTbnConsts::Max_Rows() : TTbnConsts::Max_Columns();
  const std::int32_t maxAcross = rows_ ? TTbnConsts::Max_Columns() : TTbnConsts::Max_Rows();
  // The edges a cell, or the cell a reference reads, may lie on either side of.
  std::vector<std::int32_t> edgesAlong = {Along(pushed_.Top, pushed_.Left)};
  // A deletion has a zone of its own between the two edges: references into the band lose their
  // cells, while those past it move.
  if (deleting_) edgesAlong.push_back(Along(band.Top, band.Left));
  // The second edge is the first line past the band: a band over columns 2 .. 4 gives edges 2 and
  // 5.
  const std::vector<std::int32_t> edgesAcross = {Across(band.Top, band.Left),
                                                 Across(band.Bottom, band.Right) + 1};
  // Offset 0 stands for the cell itself. It puts the edges among the cuts, so that no piece
  // straddles the pushed cells; LandedPiece relies on that.
  std::vector<std::int32_t> offsetsAlong = {0}, offsetsAcross = {0};
  const auto relative = [&](const TBaseRefToken& token, std::int32_t row, bool rowAbs, std::int32_t col,
                            bool colAbs) {
    const std::int32_t baseRow = base.HasValue() ? base.Row : 0, baseCol = base.HasValue() ? base.Col : 0;
    // An absolute coordinate reads the same line from every cell, so it adds no cut.
    if (!rowAbs) (rows_ ? offsetsAlong : offsetsAcross).push_back(ShiftPartsOffset(token, row, baseRow));
    if (!colAbs) (rows_ ? offsetsAcross : offsetsAlong).push_back(ShiftPartsOffset(token, col, baseCol));
  };
  for (const TParsedTokenList* tokens : formulas) {
    if (tokens == nullptr) continue;
    for (std::int32_t i = 0; i < tokens->Get_Count(); ++i) {
      const TBaseParsedToken* token = tokens->GetToken(i);
      if (const auto* ref = dynamic_cast<const TRefToken*>(token); ref != nullptr && !ref->IsErr()) {
        relative(*ref, ref->Row, ref->RowAbs, ref->Col, ref->ColAbs);
      } else if (const auto* area = dynamic_cast<const TAreaToken*>(token);
                 area != nullptr && !area->IsErr()) {
        // Either corner can cross an edge while the other does not, so both add their offsets.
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
  cuts(edgesAlong, offsetsAlong, maxAlong, cutsAlong_);
  cuts(edgesAcross, offsetsAcross, maxAcross, cutsAcross_);

  // The deletion is taken out of a copy before cutting, so the caller's ranges stay as they are
  // and no kind holds a deleted cell.
  std::unique_ptr<TRangeValuesList> kept = ranges.CreateEmptyLike();
  kept->CopyFrom(ranges);
  if (deleting_) kept->ClearRange(band);
  std::vector<std::pair<std::int32_t, std::int32_t>> runsAlong, runsAcross;
  for (std::int32_t i = 0; i < kept->Count(); ++i) {
    const TExcelRange& r = kept->Item(i);
    ShiftPartsRuns(cutsAlong_, Along(r.FirstRow, r.FirstCol), Along(r.LastRow, r.LastCol), runsAlong);
    ShiftPartsRuns(cutsAcross_, Across(r.FirstRow, r.FirstCol), Across(r.LastRow, r.LastCol), runsAcross);
    for (const auto& [firstAlong, lastAlong] : runsAlong)
      for (const auto& [firstAcross, lastAcross] : runsAcross) {
        const TXlsCellRange piece =
            rows_ ? TXlsCellRange::Create(firstAlong, firstAcross, lastAlong, lastAcross)
                  : TXlsCellRange::Create(firstAcross, firstAlong, lastAcross, lastAlong);
        const std::int64_t key = Key(piece.Top, piece.Left);
        // Pieces of different ranges that lie between the same cuts share a key and become one
        // kind, even when they don't touch.
        const auto found = std::find(keys_.begin(), keys_.end(), key);
        if (found == keys_.end()) {
          keys_.push_back(key);
          leader_.push_back(static_cast<std::int32_t>(kinds_.size()));
          kinds_.push_back({{piece}});
        } else {
          kinds_[static_cast<std::size_t>(found - keys_.begin())].Pieces.push_back(piece);
        }
      }
  }
  // Kinds that stay where they are first: the first of them keeps the rule, and what leaves comes after.
  std::vector<std::size_t> order(kinds_.size());
  // The first piece speaks for its kind, because pieces with one key lie on the same side of every
  // cut.
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_partition(order.begin(), order.end(), [&](std::size_t k) {
    return !pushed_.Contains(kinds_[k].Pieces.front().Top, kinds_[k].Pieces.front().Left);
  });
  std::vector<TKind> kinds;
  std::vector<std::int64_t> keys;
  for (const std::size_t k : order) {
    // The leaders need no reordering: here each kind still leads itself, so the entry at k is k
    // before and after.
    kinds.push_back(std::move(kinds_[k]));
    keys.push_back(keys_[k]);
  }
  kinds_ = std::move(kinds);
  keys_ = std::move(keys);
}

// Counts the cuts at or before the cell on each axis and packs both counts into one number. With
// cuts 7 and 10 along and 2 across, a cell at 8 along and 5 across gives 1 * 2^31 + 1.
std::int64_t TShiftParts::Key(std::int32_t row, std::int32_t col) const {
  const auto along =
      std::upper_bound(cutsAlong_.begin(), cutsAlong_.end(), Along(row, col)) - cutsAlong_.begin();
  const auto across =
      std::upper_bound(cutsAcross_.begin(), cutsAcross_.end(), Across(row, col)) - cutsAcross_.begin();
  return std::int64_t{along} * (std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) + across;
}

std::int32_t TShiftParts::KindOf(std::int32_t row, std::int32_t col) const {
  // Gives -1 where the rule had no cell between those cuts.
  const auto found = std::find(keys_.begin(), keys_.end(), Key(row, col));
  return found == keys_.end() ? -1 : static_cast<std::int32_t>(found - keys_.begin());
}

TAddress TShiftParts::Cell(std::int32_t kind) const {
  const TXlsCellRange& first = kinds_[static_cast<std::size_t>(kind)].Pieces.front();
  return TAddress::Create(nullptr, -1, first.Top, first.Left);
}

TAddress TShiftParts::Landed(std::int32_t kind) const {
  const TXlsCellRange first = LandedPiece(kinds_[static_cast<std::size_t>(kind)].Pieces.front());
  return TAddress::Create(nullptr, -1, first.Top, first.Left);
}

void TShiftParts::Join(std::int32_t kind, std::int32_t earlier) {
  // Copies the leader, not the index: if 1 was joined to 0, joining 2 to 1 sends 2 to 0. The
  // earlier kind must have been joined first, or 2 would keep pointing at a kind that no longer
  // leads.
  leader_[static_cast<std::size_t>(kind)] = leader_[static_cast<std::size_t>(earlier)];
}

TXlsCellRange TShiftParts::LandedPiece(const TXlsCellRange& piece) const {
  // A piece lies wholly among the cells pushed along or wholly outside them.
  if (!pushed_.Contains(piece.Top, piece.Left)) return piece;
  // The piece keeps its distance from the corner of the pushed cells: with that corner moving from
  // row 10 to 12, a piece at row 15 lands at 17.
  return piece.Offset(piece.Top + landed_.Top - pushed_.Top, piece.Left + landed_.Left - pushed_.Left);
}

std::vector<std::unique_ptr<TRangeValuesList>> TShiftParts::PartRanges(
    const TRangeValuesList& shifted) const {
  std::vector<std::unique_ptr<TRangeValuesList>> parts(kinds_.size());
  for (std::size_t k = 0; k < kinds_.size(); ++k)
    if (leader_[k] == static_cast<std::int32_t>(k)) parts[k] = like_->CreateEmptyLike();
  std::unique_ptr<TRangeValuesList> joined = like_->CreateEmptyLike();
  // Works as a checklist: each landed piece is struck from the copy, and what remains has no cell
  // from before the shift.
  joined->CopyFrom(shifted);
  for (std::size_t k = 0; k < kinds_.size(); ++k) {
    TRangeValuesList& part = *parts[static_cast<std::size_t>(leader_[k])];
    for (const TXlsCellRange& piece : kinds_[k].Pieces) {
      const TXlsCellRange landed = LandedPiece(piece);
      // Pushed off the grid's end: gone.
      if (landed.Bottom > TTbnConsts::Max_Rows() || landed.Right > TTbnConsts::Max_Columns()) continue;
      part.AddAndMerge(TExcelRange::FromXlsCellRange(landed, false));
      joined->ClearRange(landed);
    }
  }
  // What is left of the shifted ranges are inserted cells that a range grew over: they read as the
  // cells just before the band in that range.
  std::vector<std::pair<std::int32_t, std::int32_t>> runs;
  for (std::int32_t i = 0; i < joined->Count(); ++i) {
    const TExcelRange& r = joined->Item(i);
    // Only cuts across the shift matter here, since the whole leftover takes its part from a
    // single line, the one before the band.
    ShiftPartsRuns(cutsAcross_, Across(r.FirstRow, r.FirstCol), Across(r.LastRow, r.LastCol), runs);
    for (const auto& [first, last] : runs) {
      const TXlsCellRange piece = rows_ ? TXlsCellRange::Create(r.FirstRow, first, r.LastRow, last)
                                        : TXlsCellRange::Create(first, r.FirstCol, last, r.LastCol);
      const std::int32_t before = Along(band_.Top, band_.Left) - 1;
      const std::int32_t kind = rows_ ? KindOf(before, first) : KindOf(first, before);
      // Where no kind covers the cell before the band, the leftover goes to part 0, as kind 0 has
      // no earlier kind to be joined to.
      const std::size_t to =
          static_cast<std::size_t>(kind >= 0 ? leader_[static_cast<std::size_t>(kind)] : 0);
      parts[to]->AddAndMerge(TExcelRange::FromXlsCellRange(piece, false));
    }
  }
  return parts;
}

}  // namespace tabulon
