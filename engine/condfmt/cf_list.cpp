/*
 * Holds the conditional formats of a sheet as blocks of ranges and rules, rearranges them when
 * cells are inserted, deleted, moved or copied, and answers which format and drawing one cell
 * gets. An edit marks the spatial index stale and may part a block whose formulas can no longer
 * serve all its cells. The next question about a cell repairs the priorities, recalculates the
 * blocks' statistics and refills the index. The lookup then keeps the region around the cell, its
 * rules sorted by priority and the region's column bands, so that neighbouring cells skip the
 * search. The index and the kept rules are raw pointers into the blocks, so they have to be
 * dropped before a block is destroyed.
 */
#include "engine/condfmt/cf_list.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "engine/core/excel_file.h"
#include "engine/core/model_bases.h"
#include "engine/core/number_sort.h"
#include "engine/core/scratch_memory.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/constant_tokens.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/reference_tokens.h"
#include "engine/formula/struct_ref_token.h"
#include "engine/formula/tokens_to_biff8.h"
#include "engine/model/edit_parts.h"
#include "engine/model/formula_adjuster.h"
#include "engine/model/quadtree.h"
#include "engine/model/workbook_globals.h"
#include "engine/styles/tbn_format.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

// Ranges of a block: any number a record, single cells allowed, no merging of what is given.
std::unique_ptr<TRangeValuesList> NewCfRangeList() {
  return std::make_unique<TRangeValuesList>(512, true, true, false, false);
}

// Adapts the quadtree to the index interface. Add accepts nothing but TExcelRangeAndRules, and
// that is what makes the static_cast in Find valid, as the tree hands back plain TExcelRange
// pointers. The entries are given to the tree, so pointers from Find should be treated as gone
// after Clear.
class TQuadTreeCfIndex : public IConditionalFormatIndex {
 public:
  TQuadTreeCfIndex() : tree_(true) {}
  void Clear() override { tree_.Clear(); }
  void Add(std::unique_ptr<TExcelRangeAndRules> entry) override { tree_.Add(std::move(entry)); }
  bool Find(std::int32_t row, std::int32_t col, std::vector<TExcelRangeAndRules*>& entries,
            TXlsCellRange& region) override {
    // found_ is a member so that its memory serves one lookup after another. Both lists are
    // emptied before the search, so a miss leaves the caller with no entries from an earlier cell.
    found_.clear();
    entries.clear();
    if (!tree_.Find(row, col, found_, region)) return false;
    for (TExcelRange* r : found_) entries.push_back(static_cast<TExcelRangeAndRules*>(r));
    return true;
  }

 private:
  TQuadTree<TExcelRangeAndRules> tree_;
  std::vector<TExcelRange*> found_;
};

// Looks for a token derived from TBaseRefToken and stops at the first. A null list counts as
// reading no cell, so callers can pass an absent formula directly.
bool HasCellReferences(const TParsedTokenList* tokens) {
  if (tokens == nullptr) return false;
  for (std::int32_t i = 0; i < tokens->Get_Count(); ++i)
    if (dynamic_cast<const TBaseRefToken*>(tokens->GetToken(i)) != nullptr) return true;
  return false;
}

// No formula, or one literal token: working it out reads no cell.
bool IsConstant(const TParsedTokenList* tokens) {
  // Errs towards "not constant": a formula such as 1+2 reads no cell either, but it has more than
  // one token. In Recalc that costs no more than reading the values again for the next block.
  return tokens == nullptr || tokens->Get_Count() == 0 ||
         (tokens->Get_Count() == 1 && dynamic_cast<const TDataToken*>(tokens->GetToken(0)) != nullptr);
}

bool ValuesHaveCellReferences(const TConditionalFormatValueListDXF* values) {
  if (values == nullptr) return false;
  for (std::int32_t i = 0; i < values->Get_Count(); ++i)
    if (HasCellReferences(values->Get_Item(i).Value.get())) return true;
  return false;
}

// p without the cells of t: up to four bands around t.
void SubtractRange(const TXlsCellRange& p, const TXlsCellRange& t, std::vector<TXlsCellRange>& out) {
  // Ranges that do not touch leave p whole. Otherwise, with p as rows 1-10, columns 1-5 and t as
  // rows 3-4, columns 2-3, the bands are rows 1-2 and rows 5-10 at full width, then column 1 and
  // columns 4-5 of rows 3-4. If t covers p, nothing is added.
  if (t.Top > p.Bottom || t.Bottom < p.Top || t.Left > p.Right || t.Right < p.Left) {
    out.push_back(p);
    return;
  }
  // The side bands take only the rows both ranges share, because the bands above and below already
  // have the full width. Without these limits the corners would be listed twice.
  const std::int32_t top = std::max(p.Top, t.Top), bottom = std::min(p.Bottom, t.Bottom);
  if (p.Top < t.Top) out.push_back(TXlsCellRange::Create(p.Top, p.Left, t.Top - 1, p.Right));
  if (p.Bottom > t.Bottom) out.push_back(TXlsCellRange::Create(t.Bottom + 1, p.Left, p.Bottom, p.Right));
  if (p.Left < t.Left) out.push_back(TXlsCellRange::Create(top, p.Left, bottom, t.Left - 1));
  if (p.Right > t.Right) out.push_back(TXlsCellRange::Create(top, t.Right + 1, bottom, p.Right));
}

// The cells of the ranges, each once: a cell two ranges share would count twice in the values,
// their sum and the ranks a rule gives.
std::vector<TXlsCellRange> WithoutOverlaps(const std::vector<TXlsCellRange>& ranges) {
  // The result stays free of overlaps at each step: a range is cut by everything taken so far
  // before its pieces join. Earlier ranges therefore keep the shared cells: rows 1-5 followed by
  // rows 3-8 of one column give rows 1-5 and 6-8.
  std::vector<TXlsCellRange> result;
  for (const TXlsCellRange& r : ranges) {
    // The pieces are added to result only after the inner loop, since growing the vector while it
    // is being walked would invalidate the iteration.
    std::vector<TXlsCellRange> pieces{r}, next;
    for (const TXlsCellRange& taken : result) {
      next.clear();
      for (const TXlsCellRange& p : pieces) SubtractRange(p, taken, next);
      pieces.swap(next);
      if (pieces.empty()) break;
    }
    result.insert(result.end(), pieces.begin(), pieces.end());
  }
  return result;
}

// Leaves at each given position the value a full sort would put there, and everything before it
// no greater, everything after it no smaller.
void SelectSortedPositions(TScratchVector<double>& values, std::vector<std::size_t>& positions) {
  // Ascending order lets each selection start just behind the previous one, as everything smaller
  // already lies before it. The values 5, 1, 4, 2, 3 with positions 4, 0, 2 end with 1 at position
  // 0, 3 at 2 and 5 at 4.
  std::sort(positions.begin(), positions.end());
  auto first = values.begin();
  for (const std::size_t q : positions) {
    // Positions past the end are ignored, which also covers an empty list.
    if (q >= values.size()) continue;
    const auto nth = values.begin() + static_cast<std::ptrdiff_t>(q);
    // A position given twice is already settled: first has moved one past it, and selecting again
    // from there would be out of range.
    if (nth < first) continue;
    std::nth_element(first, nth, values.end());
    first = nth + 1;
  }
}

}  // namespace

std::unique_ptr<IConditionalFormatIndex> CreateQuadTreeIndex() {
  return std::make_unique<TQuadTreeCfIndex>();
}

// ---- block

TConditionalFormatDXF::TConditionalFormatDXF(bool pivot, std::unique_ptr<TRangeValuesList> ranges,
                                             std::vector<std::unique_ptr<TConditionalFormatRuleDXF>> rules)
    : Pivot(pivot), Rules(std::move(rules)), ranges_(ranges ? std::move(ranges) : NewCfRangeList()) {
  FixAllRange();
}

TConditionalFormatDXF::~TConditionalFormatDXF() = default;

// Recomputes the box around all the ranges, which has to follow each change of ranges_. Its top
// left cell is the one the relative references are written for, even if no range holds it: B2:C3
// with E1:E2 gives the box B1:E3, so the formulas stand at B1.
void TConditionalFormatDXF::FixAllRange() {
  // With no ranges the box stays as Create makes it and describes no cells, so HasRanges is to be
  // asked before the box is used.
  allRange_ = TXlsCellRange::Create();
  for (std::int32_t i = 0; i < ranges_->Count(); ++i) {
    const TExcelRange& r = ranges_->Item(i);
    if (i == 0) {
      allRange_ = TXlsCellRange::Create(r.FirstRow, r.FirstCol, r.LastRow, r.LastCol);
      continue;
    }
    allRange_.Top = std::min(allRange_.Top, r.FirstRow);
    allRange_.Left = std::min(allRange_.Left, r.FirstCol);
    allRange_.Bottom = std::max(allRange_.Bottom, r.LastRow);
    allRange_.Right = std::max(allRange_.Right, r.LastCol);
  }
}

// Compares with the box, not with the single ranges. False is definite, but true can also come
// from a gap between two ranges, so a caller that needs the actual cells must still ask the
// ranges.
bool TConditionalFormatDXF::IncludesCellsFromRange(const TXlsCellRange& range) const {
  return HasRanges() && !(range.Top > allRange_.Bottom || range.Bottom < allRange_.Top ||
                          range.Left > allRange_.Right || range.Right < allRange_.Left);
}

// One such rule decides for the whole block, because its rules share one list of ranges and cannot
// be extended separately.
bool TConditionalFormatDXF::NeedsToBeCopied() const {
  return std::any_of(Rules.begin(), Rules.end(), [](const auto& r) { return r->NeedsToBeCopied(); });
}

// The clone has a range list and rule objects of its own, so arranging one block leaves the
// other's ranges alone. The duplicates found by Recalc are not carried over: a clone has to be
// recalculated before it can answer for a cell.
std::unique_ptr<TConditionalFormatDXF> TConditionalFormatDXF::Clone(const TSheetInfo* sheetInfo) const {
  auto ranges = ranges_->CreateEmptyLike();
  ranges->CopyFrom(*ranges_);
  std::vector<std::unique_ptr<TConditionalFormatRuleDXF>> rules;
  rules.reserve(Rules.size());
  for (auto& r : Rules) rules.push_back(r->Clone(sheetInfo));
  return std::make_unique<TConditionalFormatDXF>(Pivot, std::move(ranges), std::move(rules));
}

TConditionalFormat TConditionalFormatDXF::ToConditionalFormat(TExcelFile* xls,
                                                              const TWorkbookGlobals& globals) const {
  std::vector<TConditionalFormatRulePtr> rules;
  rules.reserve(Rules.size());
  for (const auto& r : Rules) rules.push_back(r->ToPublicRule(xls, globals));
  return TConditionalFormat::Create(ranges_->GetXlsCellRanges(true), std::move(rules), Pivot);
}

std::unique_ptr<TConditionalFormatDXF> TConditionalFormatDXF::FromConditionalFormat(
    TExcelFile* xls, TWorkbookGlobals& globals, const TConditionalFormat& format) {
  // An invalid format is refused before the workbook globals are touched.
  const std::int32_t code = format.CheckIsValid();
  if (code != 0) TTbnMessages::ThrowException(CondFmtError{code});
  auto ranges = NewCfRangeList();
  for (const TXlsCellRange& r : format.Ranges) ranges->AddForced(TExcelRange::FromXlsCellRange(r, true));
  // Every rule is read before any adds its format, so a refused one leaves none behind.
  std::vector<std::unique_ptr<TConditionalFormatRuleDXF>> rules;
  // Runs parallel to rules. Null rules are skipped, so an index into rules need not match the same
  // index in format.Rules.
  std::vector<const TConditionalFormatRule*> from;
  for (const TConditionalFormatRulePtr& rule : format.Rules)
    if (rule) {
      rules.push_back(TConditionalFormatRuleDXF::FromPublicRule(*rule, xls, globals, false));
      from.push_back(rule.get());
    }
  for (std::size_t i = 0; i < rules.size(); ++i) rules[i]->SetFormatOf(*from[i], globals);
  return std::make_unique<TConditionalFormatDXF>(format.Pivot, std::move(ranges), std::move(rules));
}

// Visits the formulas in a fixed order: for each rule Formula1, Formula2, then the values of
// colour scale, data bar and icon set, leaving out absent ones. SameFormulas depends on this order
// to pair the formulas of two blocks. Although const, it hands out token lists that can be
// changed, and even a visit that only reads drops the compiled formulas, which Recalc builds
// again.
void TConditionalFormatDXF::ForEachFormula(const std::function<void(TParsedTokenList&)>& action) const {
  const auto values = [&](const TConditionalFormatValueListDXF* list) {
    if (list == nullptr) return;
    for (std::int32_t i = 0; i < list->Get_Count(); ++i)
      if (TParsedTokenList* v = list->Get_Item(i).Value.get()) action(*v);
  };
  for (const auto& r : Rules) {
    // Whoever is handed the formulas may change them.
    r->DropCompiledFormulas();
    if (r->Formula1) action(*r->Formula1);
    if (r->Formula2) action(*r->Formula2);
    if (r->ColorScale) values(r->ColorScale->ValuesAndColors->Values.get());
    if (r->DataBar) values(r->DataBar->Values.get());
    if (r->IconSet) values(r->IconSet->Values.get());
  }
}

// Walks the formulas itself instead of using ForEachFormula, so the compiled formulas survive and
// the first loss ends the search. A new place for formulas in a rule has to be added to both walks
// and to CheckCanAdjust.
bool TConditionalFormatDXF::LosesPartsInBinary() const {
  const auto loses = [](const TParsedTokenList* tokens) {
    return TFormulaConvertInternalToBiff8::LosesParts(tokens, TFormulaType::CondFmt);
  };
  const auto values = [&](const TConditionalFormatValueListDXF* list) {
    if (list == nullptr) return false;
    for (std::int32_t i = 0; i < list->Get_Count(); ++i)
      if (loses(list->Get_Item(i).Value.get())) return true;
    return false;
  };
  for (const auto& r : Rules) {
    if (loses(r->Formula1.get()) || loses(r->Formula2.get())) return true;
    if ((r->ColorScale && values(r->ColorScale->ValuesAndColors->Values.get())) ||
        (r->DataBar && values(r->DataBar->Values.get())) || (r->IconSet && values(r->IconSet->Values.get())))
      return true;
  }
  return false;
}

// Throws if an edit would need references adjusted that nothing can adjust. The list's delete,
// move and arrange methods ask every block before they edit the first, so a refusal cannot leave
// some blocks edited and others not.
void TConditionalFormatDXF::CheckCanAdjust() const {
  // Formulas follow edits through the installed adjuster; without one, only formulas that refer to
  // no cell can stay as they are.
  if (IFormulaAdjuster::Installed() != nullptr) return;
  for (const auto& r : Rules) {
    if (HasCellReferences(r->Formula1.get()) || HasCellReferences(r->Formula2.get()) ||
        (r->ColorScale && ValuesHaveCellReferences(r->ColorScale->ValuesAndColors->Values.get())) ||
        (r->DataBar && ValuesHaveCellReferences(r->DataBar->Values.get())) ||
        (r->IconSet && ValuesHaveCellReferences(r->IconSet->Values.get())))
      throw ETabulonException(
          u"Adjusting the references of conditional-format formulas is not supported yet.");
  }
}

// Relative references are offsets from the cell being tested, which moves with the block's
// ranges: the formulas are adjusted as standing at the block's first cell before the edit, so that
// a reference keeps pointing at its cell wherever that cell and the block go.
void TConditionalFormatDXF::ArrangeFormulasInsert(const TXlsCellRange& cellRange, std::int32_t rowCount,
                                                  std::int32_t colCount, const TSheetInfo* sheetInfo) const {
  ArrangeFormulasInsertAt(cellRange, allRange_.Top, allRange_.Left, rowCount, colCount, sheetInfo);
}

// fmlaRow and fmlaCol name the cell the formulas are taken to stand at, in coordinates before the
// edit. PartByKinds passes a cell of each kind here, where the plain form uses the first cell of
// the box.
void TConditionalFormatDXF::ArrangeFormulasInsertAt(const TXlsCellRange& cellRange, std::int32_t fmlaRow,
                                                    std::int32_t fmlaCol, std::int32_t rowCount,
                                                    std::int32_t colCount,
                                                    const TSheetInfo* sheetInfo) const {
  IFormulaAdjuster* adjuster = IFormulaAdjuster::Installed();
  // Without an adjuster the formulas silently stay as they are. Refusing those that read cells is
  // the business of CheckCanAdjust, which must have been asked earlier.
  if (adjuster == nullptr) return;
  ForEachFormula([&](TParsedTokenList& tokens) {
    adjuster->ArrangeInsertAndCopyRange(tokens, cellRange, fmlaRow, fmlaCol, rowCount, colCount, 0, 0,
                                        sheetInfo, true, nullptr);
  });
}

void TConditionalFormatDXF::ArrangeFormulasMove(const TXlsCellRange& cellRange, std::int32_t newRow,
                                                std::int32_t newCol, const TSheetInfo* sheetInfo) const {
  ArrangeFormulasMoveAt(cellRange, allRange_.Top, allRange_.Left, newRow, newCol, sheetInfo);
}

void TConditionalFormatDXF::ArrangeFormulasMoveAt(const TXlsCellRange& cellRange, std::int32_t fmlaRow,
                                                  std::int32_t fmlaCol, std::int32_t newRow,
                                                  std::int32_t newCol, const TSheetInfo* sheetInfo) const {
  IFormulaAdjuster* adjuster = IFormulaAdjuster::Installed();
  if (adjuster == nullptr) return;
  ForEachFormula([&](TParsedTokenList& tokens) {
    adjuster->ArrangeMoveRange(tokens, cellRange, fmlaRow, fmlaCol, newRow, newCol, sheetInfo, nullptr);
  });
}

// Compares formulas by position and nothing else, neither rule types nor formats. The answer is
// therefore meaningful only between blocks cloned from one another, which is how it is used here.
bool TConditionalFormatDXF::SameFormulas(const TConditionalFormatDXF& other) const {
  std::vector<const TParsedTokenList*> mine, theirs;
  ForEachFormula([&](TParsedTokenList& tokens) { mine.push_back(&tokens); });
  other.ForEachFormula([&](TParsedTokenList& tokens) { theirs.push_back(&tokens); });
  if (mine.size() != theirs.size()) return false;
  for (std::size_t i = 0; i < mine.size(); ++i)
    if (!mine[i]->SameTokens(theirs[i])) return false;
  return true;
}

// Each kind of cells that the edit treats alike has its formulas adjusted from a cell of its own;
// kinds whose formulas come out alike stay one block. arrangeRanges moves the block's ranges.
std::vector<std::unique_ptr<TConditionalFormatDXF>> TConditionalFormatDXF::PartByKinds(
    TEditParts& kinds, const std::function<void(TConditionalFormatDXF&, const TAddress&)>& adjust,
    const std::function<void(TRangeValuesList&)>& arrangeRanges) {
  std::vector<std::unique_ptr<TConditionalFormatDXF>> parts;
  // The first kind's formulas are adjusted in place, the others' in copies of the block as it was.
  const std::unique_ptr<TConditionalFormatDXF> unadjusted = kinds.Count() > 1 ? Clone(nullptr) : nullptr;
  // Slot 0 stays null, as the first kind is this block itself; kindBlock hides the difference.
  std::vector<std::unique_ptr<TConditionalFormatDXF>> adjusted(static_cast<std::size_t>(kinds.Count()));
  const auto kindBlock = [&](std::int32_t k) -> TConditionalFormatDXF& {
    return k == 0 ? *this : *adjusted[static_cast<std::size_t>(k)];
  };
  bool parting = false;
  for (std::int32_t k = 0; k < kinds.Count(); ++k) {
    // Cloned from the copy taken before the loop: by now this block's own formulas have been
    // adjusted for kind 0, and adjusting them again would apply the edit twice.
    if (k > 0) adjusted[static_cast<std::size_t>(k)] = unadjusted->Clone(nullptr);
    adjust(kindBlock(k), kinds.Cell(k));
    // A kind is compared with the earlier ones that still lead, and joins the first whose formulas
    // came out the same. It then no longer leads, which ends the loop. If kind 2 matches kind 0
    // and kind 1 differs from both, two blocks remain.
    for (std::int32_t l = 0; l < k && kinds.Leads(k); ++l)
      if (kinds.Leads(l) && kindBlock(l).SameFormulas(kindBlock(k))) kinds.Join(k, l);
    if (k > 0 && kinds.Leads(k)) parting = true;
  }
  // The ranges move only after all formulas are adjusted: the kinds and their cells were worked
  // out from the ranges before the edit, and PartRanges then divides the moved ranges.
  arrangeRanges(*ranges_);
  if (parting) {
    std::vector<std::unique_ptr<TRangeValuesList>> ranges = kinds.PartRanges(*ranges_);
    // The first kind's cells stay in this block, whose formulas were adjusted in place for them.
    ranges_ = std::move(ranges[0]);
    for (std::size_t k = 1; k < ranges.size(); ++k) {
      // An index left without ranges gives no block, and the clone adjusted for it is dropped with
      // the vector.
      if (!ranges[k] || ranges[k]->Count() == 0) continue;
      adjusted[k]->ranges_ = std::move(ranges[k]);
      adjusted[k]->FixAllRange();
      parts.push_back(std::move(adjusted[k]));
    }
  }
  // Needed even without parting, since arrangeRanges may have moved the first cell.
  FixAllRange();
  return parts;
}

// The pointers lead to the live token lists inside the rules, not to copies. They hold only as
// long as the rules keep those lists, and adjusting changes what they point to.
std::vector<const TParsedTokenList*> TConditionalFormatDXF::FormulasWithCells() const {
  std::vector<const TParsedTokenList*> formulas;
  ForEachFormula([&](TParsedTokenList& tokens) {
    if (HasCellReferences(&tokens)) formulas.push_back(&tokens);
  });
  return formulas;
}

// Serves insertions and, with negative counts, deletions. The blocks returned hold cells parted
// from this one, and the caller has to put them in the list or their formats are lost.
std::vector<std::unique_ptr<TConditionalFormatDXF>> TConditionalFormatDXF::ShiftCells(
    const TXlsCellRange& band, std::int32_t rowCount, std::int32_t colCount, const TSheetInfo* sheetInfo) {
  CheckCanAdjust();
  // A null sheetInfo counts as an edit on the formulas' own sheet. On another sheet the formulas
  // do not move with the cells, so there are no kinds to part by.
  const bool ownSheet =
      sheetInfo == nullptr || sheetInfo->GetSourceFormulaSheet() == sheetInfo->GetInsSheet();
  const std::vector<const TParsedTokenList*> formulas = FormulasWithCells();
  // No parting is needed here. The formulas are adjusted from the first cell before the edit,
  // which allRange_ still holds until FixAllRange runs; that call must therefore come last, while
  // the two before it could change places, as they do in MoveRange.
  if (!ownSheet || !HasRanges() || formulas.empty()) {
    ArrangeFormulasInsert(band, rowCount, colCount, sheetInfo);
    ranges_->ArrangeInsertRange(band, rowCount, colCount, sheetInfo);
    FixAllRange();
    return {};
  }
  return PartShifted(formulas, band, rowCount, colCount, sheetInfo, false);
}

std::vector<std::unique_ptr<TConditionalFormatDXF>> TConditionalFormatDXF::PartShifted(
    std::span<const TParsedTokenList* const> formulas, const TXlsCellRange& band, std::int32_t rowCount,
    std::int32_t colCount, const TSheetInfo* sheetInfo, bool cellsStay) {
  // The kinds are worked out before anything is adjusted, from the ranges and formulas as they
  // stood before the edit.
  TEditParts kinds =
      TEditParts::Shift(*ranges_, formulas, TAddress::Null(), band, rowCount, colCount, cellsStay);
  return PartByKinds(
      kinds,
      [&](TConditionalFormatDXF& block, const TAddress& at) {
        block.ArrangeFormulasInsertAt(band, at.Row, at.Col, rowCount, colCount, sheetInfo);
      },
      [&](TRangeValuesList& ranges) {
        // With cellsStay the ranges keep their cells, yet PartByKinds may still divide them among
        // blocks if the formulas come out differently.
        if (!cellsStay) ranges.ArrangeInsertRange(band, rowCount, colCount, sheetInfo);
      });
}

// A relative reference reads, from every cell, the cell at the same offset; a move that takes some
// of the cells away, or some of the cells they read, keeps the offsets of cells that move together
// with what they read and changes the others. So the cells are parted by kinds as for a shift.
std::vector<std::unique_ptr<TConditionalFormatDXF>> TConditionalFormatDXF::MoveRange(
    const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol, const TSheetInfo* sheetInfo) {
  CheckCanAdjust();
  const bool ownSheet =
      sheetInfo == nullptr || sheetInfo->GetSourceFormulaSheet() == sheetInfo->GetInsSheet();
  const std::vector<const TParsedTokenList*> formulas = FormulasWithCells();
  if (!ownSheet || !HasRanges() || formulas.empty()) {
    ranges_->ArrangeMoveRange(cellRange, newRow, newCol, sheetInfo);
    ArrangeFormulasMove(cellRange, newRow, newCol, sheetInfo);
    FixAllRange();
    return {};
  }
  return PartMoved(formulas, cellRange, newRow, newCol, sheetInfo, false);
}

std::vector<std::unique_ptr<TConditionalFormatDXF>> TConditionalFormatDXF::PartMoved(
    std::span<const TParsedTokenList* const> formulas, const TXlsCellRange& cellRange, std::int32_t newRow,
    std::int32_t newCol, const TSheetInfo* sheetInfo, bool cellsStay) {
  TEditParts kinds =
      TEditParts::Move(*ranges_, formulas, TAddress::Null(), cellRange, newRow, newCol, cellsStay);
  return PartByKinds(
      kinds,
      [&](TConditionalFormatDXF& block, const TAddress& at) {
        block.ArrangeFormulasMoveAt(cellRange, at.Row, at.Col, newRow, newCol, sheetInfo);
      },
      [&](TRangeValuesList& ranges) {
        if (!cellsStay) ranges.ArrangeMoveRange(cellRange, newRow, newCol, sheetInfo);
      });
}

// The block's cells stay; the cells its 3-D references read on the edited sheet may go in part.
std::vector<std::unique_ptr<TConditionalFormatDXF>> TConditionalFormatDXF::ArrangeInsertRange(
    const TXlsCellRange& band, std::int32_t rowCount, std::int32_t colCount, const TSheetInfo* sheetInfo) {
  // The block's CheckCanAdjust is not called here; the list asks it of all blocks beforehand. As
  // the cells stay, a block whose formulas read no cells has nothing to change.
  const std::vector<const TParsedTokenList*> formulas = FormulasWithCells();
  if (formulas.empty()) return {};
  // Without ranges there are no cells to sort into kinds, so the formulas are adjusted once, from
  // the box.
  if (!HasRanges()) {
    ArrangeFormulasInsert(band, rowCount, colCount, sheetInfo);
    return {};
  }
  return PartShifted(formulas, band, rowCount, colCount, sheetInfo, true);
}

std::vector<std::unique_ptr<TConditionalFormatDXF>> TConditionalFormatDXF::ArrangeMoveRange(
    const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol, const TSheetInfo* sheetInfo) {
  const std::vector<const TParsedTokenList*> formulas = FormulasWithCells();
  if (formulas.empty()) return {};
  if (!HasRanges()) {
    ArrangeFormulasMove(cellRange, newRow, newCol, sheetInfo);
    return {};
  }
  return PartMoved(formulas, cellRange, newRow, newCol, sheetInfo, true);
}

std::vector<std::unique_ptr<TConditionalFormatDXF>> TConditionalFormatDXF::InsertAndCopyRange(
    const TXlsCellRange& sourceRange, std::int32_t destRow, std::int32_t destCol, std::int32_t rowCount,
    std::int32_t colCount, std::int32_t copyMode, TTbnInsertMode insertMode, const TSheetInfo* sheetInfo) {
  CheckCanAdjust();
  // Asked before the cells are shifted, because the shift changes the box that the question is put
  // to.
  const bool intersected = IncludesCellsFromRange(sourceRange);
  std::vector<std::unique_ptr<TConditionalFormatDXF>> parts;
  // The two None modes insert no cells, so nothing is shifted and the block can only gain copies.
  if (insertMode != TTbnInsertMode::NoneDown && insertMode != TTbnInsertMode::NoneRight)
    parts = ShiftCells(sourceRange.OffsetForIns(destRow, destCol, insertMode), rowCount, colCount, sheetInfo);
  if (intersected && copyMode != kCopyModeNoContents) {
    // Each part copies the source cells it holds.
    std::vector<TConditionalFormatDXF*> blocks = {this};
    for (const auto& p : parts) blocks.push_back(p.get());
    for (TConditionalFormatDXF* block : blocks) {
      // The limits are passed as local copies, and the box is computed afresh from the ranges
      // afterwards.
      std::int32_t minCol = block->allRange_.Left, maxCol = block->allRange_.Right;
      std::int32_t minRow = block->allRange_.Top, maxRow = block->allRange_.Bottom;
      block->ranges_->CopyRangeInclusive(sourceRange, destRow, destCol, rowCount, colCount, minCol, maxCol,
                                         minRow, maxRow);
      block->FixAllRange();
    }
  }
  return parts;
}

// Applied to a fresh clone, which the list keeps only if ranges are left in it. The four limits
// are handed over because the call takes them; their results are not used, as FixAllRange works
// out the box.
void TConditionalFormatDXF::ReplaceCopiedRanges(const TXlsCellRange& sourceRange, std::int32_t destRow,
                                                std::int32_t destCol, std::int32_t rowCount,
                                                std::int32_t colCount) {
  std::int32_t minCol = 0, maxCol = 0, minRow = 0, maxRow = 0;
  ranges_->CopyRangeInclusiveWithoutMerge(sourceRange, destRow, destCol, rowCount, colCount, minCol, maxCol,
                                          minRow, maxRow);
  FixAllRange();
}

// Adds cells to the block or, when replacing, makes them its only cells. If the first cell of the
// box changes, the formulas are rewritten for the new one so that each relative reference keeps
// its offset from the cell being tested.
void TConditionalFormatDXF::TakeCells(std::span<const TXlsCellRange> cells, bool replacing) {
  // Kept because FixAllRange overwrites the box, and the formulas are still written for the old
  // first cell.
  const TXlsCellRange before = allRange_;
  if (replacing) ranges_ = ranges_->CreateEmptyLike();
  // Cells the block holds already are not listed twice.
  for (const TXlsCellRange& c : cells) {
    ranges_->ClearRange(c);
    ranges_->AddAndMerge(std::make_unique<TExcelRange>(c.Top, c.Left, c.Bottom, c.Right));
  }
  FixAllRange();
  // The formulas are written for the block's first cell.
  const std::int32_t rowOffset = allRange_.Top - before.Top;
  // If the box began at row 5 and now begins at row 3, the row offset is -2: a formula that read
  // A5 from B5 is rewritten to read A3 from B3. Without this the rule would test the wrong cells
  // throughout the block.
  const std::int32_t colOffset = allRange_.Left - before.Left;
  if (rowOffset == 0 && colOffset == 0) return;
  CheckCanAdjust();
  WriteFormulasFor(rowOffset, colOffset);
}

// The reverse of TakeCells. A block over rows 1-10 that gives up row 1 begins at row 2, so its
// formulas are rewritten one row down. A block left without cells keeps its formulas as they are,
// since it has no first cell to write them for; the list removes it later.
void TConditionalFormatDXF::GiveUpCells(const TXlsCellRange& cells) {
  const TXlsCellRange before = allRange_;
  if (!ranges_->ClearRange(cells)) return;
  FixAllRange();
  if (!HasRanges() || (allRange_.Top == before.Top && allRange_.Left == before.Left)) return;
  CheckCanAdjust();
  WriteFormulasFor(allRange_.Top - before.Top, allRange_.Left - before.Left);
}

// Uses only the copying half of the adjuster's call: the null range and zero counts stand for no
// insertion, and the offsets say how far the formulas travel. Without an adjuster nothing is
// rewritten.
void TConditionalFormatDXF::WriteFormulasFor(std::int32_t rowOffset, std::int32_t colOffset) const {
  IFormulaAdjuster* adjuster = IFormulaAdjuster::Installed();
  if (adjuster == nullptr) return;
  ForEachFormula([&](TParsedTokenList& tokens) {
    adjuster->ArrangeInsertAndCopyRange(tokens, TXlsCellRange::Null(), -1, -1, 0, 0, rowOffset, colOffset,
                                        &TSheetInfo::EmptySheetInfo(), true, nullptr);
  });
}

// Builds the block that the copied cells need, with formulas of its own, and leaves this block
// unchanged. cells are the places where the copies land, not the source cells.
std::unique_ptr<TConditionalFormatDXF> TConditionalFormatDXF::CopiedBlock(
    std::span<const TXlsCellRange> cells, const TCellCopy& copy, const TSheetInfo* sheetInfo) {
  CheckCanAdjust();
  std::unique_ptr<TConditionalFormatDXF> block = Clone(sheetInfo);
  // The clone came with all of this block's ranges; it is to hold only the copies.
  block->ranges_ = ranges_->CreateEmptyLike();
  for (const TXlsCellRange& c : cells)
    block->ranges_->AddAndMerge(std::make_unique<TExcelRange>(c.Top, c.Left, c.Bottom, c.Right));
  block->FixAllRange();
  // base is the cell the formulas are written for now, and at is the source cell from which the
  // new block's first cell was copied. Copies starting at row 12 with a RowOffset of 10 give row 2
  // for at. The two differ when only a later part of the block was copied.
  const TAddress base = TAddress::Create(nullptr, -1, allRange_.Top, allRange_.Left);
  const TAddress at = TAddress::Create(nullptr, -1, block->allRange_.Top - copy.RowOffset,
                                       block->allRange_.Left - copy.ColOffset);
  block->ForEachFormula([&](TParsedTokenList& tokens) { WriteForCopy(tokens, base, at, copy, sheetInfo); });
  return block;
}

bool TConditionalFormatDXF::SameOffsets(const TConditionalFormatDXF& other) const {
  // Seen from each side's first cell in turn: a reference pushed off the grid from one of them
  // becomes #REF!, which would hide a difference seen only the other way.
  const auto same = [](const TConditionalFormatDXF& a, const TConditionalFormatDXF& b) {
    // The clone of b is rewritten as if it began at a's first cell, so equal offsets become equal
    // tokens. If a begins at row 2 and reads row 1, and b begins at row 12 and reads row 11, the
    // offset of -10 turns b's row 11 into row 1.
    const std::unique_ptr<TConditionalFormatDXF> seen = b.Clone(nullptr);
    seen->WriteFormulasFor(a.allRange_.Top - b.allRange_.Top, a.allRange_.Left - b.allRange_.Left);
    return a.SameFormulas(*seen);
  };
  return same(*this, other) && same(other, *this);
}

// A deletion is a shift by negative counts, so blocks are parted by the same path as for an
// insertion.
std::vector<std::unique_ptr<TConditionalFormatDXF>> TConditionalFormatDXF::DeleteRange(
    const TXlsCellRange& cellRange, std::int32_t rowCount, std::int32_t colCount,
    const TSheetInfo* sheetInfo) {
  return ShiftCells(cellRange, -rowCount, -colCount, sheetInfo);
}

// Divides by the number of values, not by one less. For 2, 4, 4, 4, 5, 5, 7, 9 with average 5 the
// squares sum to 32, 32 / 8 is 4 and the result is 2. An empty list gives 0, which avoids dividing
// by zero.
double TConditionalFormatDXF::CalcStdDev(std::span<const double> values, double average) {
  if (values.empty()) return 0;
  double sum = 0;
  for (const double v : values) sum += (v - average) * (v - average);
  return std::sqrt(sum / static_cast<double>(values.size()));
}

// Finds out first what the rules need, reads the cells at most once for all of them, then hands
// the results to each rule. lists carries the values from block to block within one pass; with
// null the block works on lists of its own and reuses nothing.
void TConditionalFormatDXF::Recalc(TExcelFile& xls, std::int32_t sheet, TStatisticsLists* lists) {
  // Results of the last pass go first, so a block without duplicate rules keeps none. The rules
  // are given the new pointers, or null, in the loop at the end.
  duplicates_.reset();
  duplicateMarks_.reset();
  bool needsValues = false, needsAggregates = false, needsDuplicates = false, needsStdDev = false;
  double minimum = 0, maximum = 0, sum = 0, stdDev = 0;
  std::int64_t count = 0;
  // A threshold worked out by a formula may recalculate the cells it reads: the next block then
  // reads the values afresh.
  bool thresholdFormulas = false;
  auto thresholds = [&](const TConditionalFormatValueListDXF* values) {
    if (values == nullptr) return;
    for (std::int32_t i = 0; i < values->Get_Count(); ++i) {
      if (!IsConstant(values->Get_Item(i).Value.get())) thresholdFormulas = true;
      // Percentages and extremes need only the minimum and maximum. A percentile needs the values
      // themselves, as it reads a position in their sorted order. Other thresholds draw on
      // neither.
      switch (values->Get_Item(i).CfvoType) {
        case TCfvoType::Percent:
        case TCfvoType::Max:
        case TCfvoType::Min:
        case TCfvoType::AutoMin:
        case TCfvoType::AutoMax:
          needsAggregates = true;
          break;
        case TCfvoType::Percentile:
          needsValues = true;
          break;
        default:
          break;
      }
    }
  };
  // Every rule is scanned: a deviation rule after the value and duplicate needs are known still
  // needs the deviation, and one rule asking for it is enough.
  for (const auto& r : Rules) {
    switch (r->RuleType) {
      case TConditionalFormatKind::ColorScale:
        if (r->ColorScale) thresholds(r->ColorScale->ValuesAndColors->Values.get());
        break;
      case TConditionalFormatKind::DataBar:
        if (r->DataBar) thresholds(r->DataBar->Values.get());
        break;
      case TConditionalFormatKind::IconSet:
        if (r->IconSet) thresholds(r->IconSet->Values.get());
        break;
      case TConditionalFormatKind::TopN:
        needsValues = needsAggregates = true;
        break;
      case TConditionalFormatKind::UniqueValues:
      case TConditionalFormatKind::DuplicateValues:
        needsDuplicates = true;
        break;
      case TConditionalFormatKind::AboveAverage:
        needsAggregates = true;
        // A count of 0 compares with the plain average, for which sum and count are enough.
        if (r->StdDevCount != 0) needsStdDev = true;
        break;
      default:
        break;
    }
  }
  const std::vector<TXlsCellRange> ranges = WithoutOverlaps(ranges_->GetXlsCellRanges(true));
  TStatisticsLists own;
  if (lists == nullptr) lists = &own;
  TScratchVector<double>* values = nullptr;
  TScratchVector<TCellRowAndCol>& duplicates = lists->Duplicates;
  // Rules that need the list, the duplicates or the deviation have the cells read one by one. If
  // only minimum, maximum, sum and count are wanted, GetRangeStatistics gives them without a list,
  // and if nothing is wanted no cell is read.
  if (needsValues || needsDuplicates || needsStdDev) {
    // A block with duplicate rules alone leaves values null, as it needs only the cells found
    // twice. A deviation is covered by needsAggregates, because the two are set together.
    if (needsValues || needsAggregates) values = &lists->Values;
    // The cells cannot change while the blocks are brought up to date, and sorting or selecting
    // only moves values around: the same ranges give the same list, sum and sorted positions.
    if (values != nullptr && !needsDuplicates && lists->HasValues && lists->ValueRanges == ranges) {
      sum = lists->ValueSum;
    } else {
      lists->Values.clear();
      lists->Duplicates.clear();
      // Lowered before the reading starts: if that throws, or if this block asks for no values,
      // the emptied list is not mistaken for the values of ValueRanges.
      lists->HasValues = false;
      xls.GetListOfValues(sheet, ranges, values, sum, needsDuplicates ? &duplicates : nullptr);
      if (values != nullptr) {
        lists->HasValues = true;
        lists->ValueRanges = ranges;
        lists->ValueSum = sum;
      }
    }
    if (values) {
      // The deviation is summed over the values in ascending order; without it only the positions
      // the rules read need their sorted values.
      std::vector<std::size_t> positions;
      // known means that all positions the rules will read can be named in advance, so selecting
      // them is enough. A deviation rules this out.
      bool known = !needsStdDev;
      if (known && !values->empty()) {
        // The first and last positions are always selected, because the minimum and maximum are
        // read from the two ends of the list below.
        positions = {0, values->size() - 1};
        // Each rule adds the positions it reads. One that cannot name them answers false, and the
        // whole list is then sorted.
        for (const auto& r : Rules)
          if (!r->SortedPositions(xls, sheet, values->size(), positions)) known = false;
      }
      if (known)
        SelectSortedPositions(*values, positions);
      else
        SortByNumber(*values, [](double v) { return v; });
      // Without values, minimum, maximum, count and deviation stay 0, and the average is not
      // computed, which would divide by zero.
      if (!values->empty()) {
        minimum = values->front();
        maximum = values->back();
        count = static_cast<std::int64_t>(values->size());
        if (needsStdDev) stdDev = CalcStdDev(*values, sum / static_cast<double>(count));
      }
    }
  } else if (needsAggregates) {
    xls.GetRangeStatistics(sheet, ranges, minimum, sum, count, maximum);
  }
  if (needsDuplicates) {
    // The marks count rows and columns from 0 while the ranges count from 1, so rows 1-10 become
    // rows 0-9.
    std::vector<TXlsCellRange> zeroBased;
    zeroBased.reserve(ranges.size());
    for (const TXlsCellRange& r : ranges)
      zeroBased.push_back(TXlsCellRange::Create(r.Top - 1, r.Left - 1, r.Bottom - 1, r.Right - 1));
    duplicateMarks_ = TDuplicateMarks::Create(zeroBased, duplicates);
    // Create may give nothing; the duplicates then go into a set of cells instead. At most one of
    // the two forms exists, and the rules are handed both pointers.
    if (!duplicateMarks_) {
      duplicates_ = std::make_unique<TDuplicateCells>();
      // Only the reserved size is capped, to keep the count within 32 bits; the loop still adds
      // all the duplicates.
      duplicates_->Reserve(
          static_cast<std::int32_t>(std::min<std::size_t>(duplicates.size(), INT32_MAX / 2)));
      for (const TCellRowAndCol& c : duplicates) duplicates_->Add(c);
    }
  }
  for (auto& r : Rules) {
    r->Recalc(xls, sheet, values, duplicateMarks_.get(), duplicates_.get(), minimum, maximum, count, sum,
              stdDev);
    // Compiled again on each pass, because ForEachFormula drops the compiled formulas of the rules
    // it visits.
    r->CompileFormulas();
  }
  if (thresholdFormulas) lists->HasValues = false;
}

// ---- list

namespace {

// Built once: making a null format afresh for every cell asked costs more than the rules.
const TTbnFormat& NullFormat() {
  static const TTbnFormat null = TTbnFormat::Null();
  return null;
}

// What base.Clone() gives, made in place: no whole format is built and moved for a cell.
void CloneInto(const TTbnFormat& base, TTbnFormat& result) {
  result = base;
  // Borders clone as a copy, and a fill without a gradient clones as one too: only a gradient
  // needs its own.
  if (base.FillPattern.StoredGradient) result.FillPattern = base.FillPattern.Clone();
}

}  // namespace

TConditionalFormatDXFList::TConditionalFormatDXFList() : index_(CreateQuadTreeIndex()) {}

// A null index is replaced by the quadtree, so the other methods use index_ without checking it.
TConditionalFormatDXFList::TConditionalFormatDXFList(std::unique_ptr<IConditionalFormatIndex> index)
    : index_(index ? std::move(index) : CreateQuadTreeIndex()) {}

TConditionalFormatDXFList::~TConditionalFormatDXFList() = default;

// Makes the next question refill the index and search for its region again. The entries inside
// index_ are left as they are and still point to blocks, so a caller about to destroy or replace a
// block must also clear index_.
void TConditionalFormatDXFList::InvalidateIndex() {
  indexDirty_ = true;
  hasRegion_ = false;
  candidates_.clear();
}

// Marking the index is enough here: no block goes away, and existing blocks do not move in memory
// when the vector of pointers grows. The new priorities may tie with old ones, so they are checked
// before the next answer.
void TConditionalFormatDXFList::Add(std::unique_ptr<TConditionalFormatDXF> block) {
  blocks_.push_back(std::move(block));
  prioritiesDirty_ = true;
  InvalidateIndex();
}

// An index out of range is clamped: -1 inserts at the front, and anything past the end appends.
void TConditionalFormatDXFList::Insert(std::int32_t index, std::unique_ptr<TConditionalFormatDXF> block) {
  blocks_.insert(blocks_.begin() + std::clamp<std::int32_t>(index, 0, Get_Count()), std::move(block));
  prioritiesDirty_ = true;
  InvalidateIndex();
}

void TConditionalFormatDXFList::RemoveAt(std::int32_t index) {
  rtl::CheckedAt(blocks_, index);
  // The index points into the block's rules: drop it first.
  InvalidateIndex();
  index_->Clear();
  blocks_.erase(blocks_.begin() + index);
}

void TConditionalFormatDXFList::Clear() {
  InvalidateIndex();
  index_->Clear();
  // ids_ holds plain pointers to rules owned by the blocks, so it is emptied before they are.
  ids_.clear();
  blocks_.clear();
  prioritiesDirty_ = false;
}

void TConditionalFormatDXFList::SetEntry(std::int32_t index, std::unique_ptr<TConditionalFormatDXF> block) {
  auto& slot = rtl::CheckedAt(blocks_, index);
  // The index must let go before the assignment below destroys the old block.
  InvalidateIndex();
  index_->Clear();
  slot = std::move(block);
  // A replaced block may bring priority 0 or a tie.
  prioritiesDirty_ = true;
}

TConditionalFormatDXF& TConditionalFormatDXFList::Get_Item(std::int32_t index) const {
  return *rtl::CheckedAt(blocks_, index);
}

void TConditionalFormatDXFList::CopyFrom(TConditionalFormatDXFList& source, const TSheetInfo* sheetInfo) {
  // Copying a list onto itself is refused: the loop below would append to the vector it is
  // walking.
  if (&source == this) XlsMessages::ThrowException(XlsErr{0});
  // An empty list takes over the source's blocks with no one to tie with, so its priorities need
  // fixing only if the source's did.
  const bool hadBlocks = !blocks_.empty();
  for (auto& b : source.blocks_) blocks_.push_back(b->Clone(sheetInfo));
  // Copies joining blocks already here may tie with them or bring priority 0.
  prioritiesDirty_ = source.prioritiesDirty_ || (hadBlocks && !source.blocks_.empty());
  InvalidateIndex();
}

bool TConditionalFormatDXFList::NeedsToBeSaved(std::int32_t index, bool writing2010) const {
  const auto& rules = Get_Item(index).Rules;
  return std::any_of(rules.begin(), rules.end(),
                     [&](const auto& r) { return r->NeedsToBeSaved(writing2010); });
}

bool TConditionalFormatDXFList::CFNeeds2010(std::int32_t index) const {
  const auto& rules = Get_Item(index).Rules;
  return std::any_of(rules.begin(), rules.end(), [](const auto& r) { return r->RuleNeeds2010(); });
}

bool TConditionalFormatDXFList::Has2010Entries() const {
  for (std::int32_t i = Get_Count() - 1; i >= 0; --i)
    if (CFNeeds2010(i)) return true;
  return false;
}

// The ids are stored in upper case, so Mix finds them whatever their case. An id registered again
// replaces the earlier entry. The rules stay owned by their blocks.
void TConditionalFormatDXFList::AddIds(const std::vector<TConditionalFormatRuleDXF*>& rules) {
  for (TConditionalFormatRuleDXF* r : rules)
    if (r != nullptr && !r->Id.empty()) ids_[String_ToUpperInvariant(r->Id)] = r;
}

// A rule whose id is registered is merged into the rule already there, and the incoming one is
// dropped. The others, including rules without an id, become one new block on the given ranges. If
// all of them are merged, ranges is not used.
void TConditionalFormatDXFList::Mix(std::unique_ptr<TRangeValuesList> ranges, bool pivot,
                                    std::vector<std::unique_ptr<TConditionalFormatRuleDXF>> rules) {
  std::vector<std::unique_ptr<TConditionalFormatRuleDXF>> aside;
  for (auto& r : rules) {
    if (!r) continue;
    if (!r->Id.empty()) {
      auto found = ids_.find(String_ToUpperInvariant(r->Id));
      if (found != ids_.end()) {
        found->second->MixWith2010(r.get());
        continue;
      }
    }
    aside.push_back(std::move(r));
  }
  if (!aside.empty())
    Add(std::make_unique<TConditionalFormatDXF>(pivot, std::move(ranges), std::move(aside)));
}

// Makes the priorities distinct and at least 1 while keeping their order. The stable sort lets
// ties follow the order of blocks, then of rules. Priorities 0, 2, 2, 3 become 1, 2, 3, 4, while a
// gap as in 1, 5 is left alone.
void TConditionalFormatDXFList::FixPriorities() {
  if (!prioritiesDirty_) return;
  prioritiesDirty_ = false;
  std::vector<TConditionalFormatRuleDXF*> all;
  for (auto& b : blocks_)
    for (auto& r : b->Rules) all.push_back(r.get());
  std::stable_sort(all.begin(), all.end(),
                   [](const auto* a, const auto* b) { return a->Priority < b->Priority; });
  if (all.empty()) return;
  if (all[0]->Priority <= 0) all[0]->Priority = 1;
  for (std::size_t i = 1; i < all.size(); ++i)
    if (all[i - 1]->Priority >= all[i]->Priority) all[i]->Priority = all[i - 1]->Priority + 1;
}

bool TConditionalFormatDXFList::CopiedOutsideRange(const TXlsCellRange& source, std::int32_t destRow,
                                                   std::int32_t destCol, TTbnInsertMode insertMode) {
  // An insertion at the very first row or column of the source pushes the whole source away
  // instead of cutting it, so that place counts as outside. With a source of rows 2-5 shifted
  // down, row 2 is outside and row 3 inside; without a shift row 2 is inside.
  const std::int32_t rowAdj =
      insertMode == TTbnInsertMode::ShiftRowDown || insertMode == TTbnInsertMode::ShiftRangeDown ? 1 : 0;
  const std::int32_t colAdj =
      insertMode == TTbnInsertMode::ShiftColRight || insertMode == TTbnInsertMode::ShiftRangeRight ? 1 : 0;
  const bool inside = source.Top + rowAdj <= destRow && destRow <= source.Bottom &&
                      source.Left + colAdj <= destCol && destCol <= source.Right;
  return !inside;
}

void TConditionalFormatDXFList::InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow,
                                                   std::int32_t destCol, std::int32_t rowCount,
                                                   std::int32_t colCount, std::int32_t copyMode,
                                                   TTbnInsertMode insertMode, const TSheetInfo* sheetInfo) {
  // The copies of a source the insertion moves whole read from where it went, with rules of their own
  // where its formulas cannot serve both.
  if (copyMode != kCopyModeNoContents) {
    const std::vector<TCellCopy> copies =
        CopiesOfMovedSource(sourceRange, destRow, destCol, rowCount, colCount, insertMode);
    if (!copies.empty()) {
      // The insertion alone comes first, through this same method; kCopyModeNoContents keeps that
      // call from entering this branch again. The copies are then made from where the source went.
      InsertAndCopyRange(sourceRange, destRow, destCol, rowCount, colCount, kCopyModeNoContents, insertMode,
                         sheetInfo);
      CopyCells(copies, sheetInfo);
      return;
    }
  }
  InvalidateIndex();
  index_->Clear();
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    // A reference to the block itself, not to its slot: InsertBefore shifts the pointers in
    // blocks_ but leaves the block where it is.
    TConditionalFormatDXF& block = *blocks_[i];
    if (block.NeedsToBeCopied() && copyMode != kCopyModeNoContents &&
        block.IncludesCellsFromRange(sourceRange) &&
        CopiedOutsideRange(sourceRange, destRow, destCol, insertMode)) {
      // Rules drawing on the whole range must not start to count the copies' values with the
      // source's: the copies become a block of their own.
      std::vector<std::unique_ptr<TConditionalFormatDXF>> parts = block.InsertAndCopyRange(
          sourceRange, destRow, destCol, rowCount, colCount, kCopyModeNoContents, insertMode, sheetInfo);
      // The insertion may have parted the block, so each part and the block itself may hold source
      // cells and need a copy.
      std::vector<TConditionalFormatDXF*> sources;
      for (const auto& p : parts) sources.push_back(p.get());
      sources.push_back(&block);
      for (TConditionalFormatDXF* from : sources) {
        // Cloned after the insertion, so the copy starts from ranges and formulas that already
        // follow the shift.
        std::unique_ptr<TConditionalFormatDXF> copy = from->Clone(sheetInfo);
        copy->ReplaceCopiedRanges(sourceRange, destRow, destCol, rowCount, colCount);
        if (copy->HasRanges()) InsertBefore(i, std::move(copy));
      }
      // The parts go in after the copies, directly before their block. InsertBefore has moved i
      // along, so the loop does not arrange them a second time.
      for (auto& p : parts) InsertBefore(i, std::move(p));
      continue;
    }
    for (auto& p : block.InsertAndCopyRange(sourceRange, destRow, destCol, rowCount, colCount, copyMode,
                                            insertMode, sheetInfo))
      InsertBefore(i, std::move(p));
  }
}

// Shifts the cells of all blocks and removes those left without any. The index is cleared first
// because its entries point to blocks that may be erased and were made from the old ranges.
void TConditionalFormatDXFList::DeleteRange(const TXlsCellRange& cellRange, std::int32_t rowCount,
                                            std::int32_t colCount, const TSheetInfo* sheetInfo) {
  InvalidateIndex();
  index_->Clear();
  for (const auto& b : blocks_) b->CheckCanAdjust();
  for (std::size_t i = 0; i < blocks_.size(); ++i)
    for (auto& p : blocks_[i]->DeleteRange(cellRange, rowCount, colCount, sheetInfo))
      InsertBefore(i, std::move(p));
  std::erase_if(blocks_,
                [](const std::unique_ptr<TConditionalFormatDXF>& b) { return b->Ranges().Count() == 0; });
}

void TConditionalFormatDXFList::MoveRange(const TXlsCellRange& cellRange, std::int32_t newRow,
                                          std::int32_t newCol, const TSheetInfo* sheetInfo) {
  InvalidateIndex();
  index_->Clear();
  for (const auto& b : blocks_) b->CheckCanAdjust();
  for (std::size_t i = 0; i < blocks_.size(); ++i)
    for (auto& p : blocks_[i]->MoveRange(cellRange, newRow, newCol, sheetInfo)) InsertBefore(i, std::move(p));
  // Moved cells may cover the whole of a block: a block without ranges cannot be written.
  std::erase_if(blocks_,
                [](const std::unique_ptr<TConditionalFormatDXF>& b) { return b->Ranges().Count() == 0; });
}

void TConditionalFormatDXFList::CopyCells(std::span<const TCellCopy> copies, const TSheetInfo* sheetInfo) {
  // Every block's copies found before the first lands: the cells its formulas serve as they are, and
  // blocks of their own for the copies they cannot.
  std::vector<std::vector<TXlsCellRange>> parts(blocks_.size());
  // New blocks wait here, outside blocks_, until all copies are known. That way GiveUpCells below
  // takes cells only from the blocks that were there before, and not from the new ones.
  std::vector<std::vector<std::unique_ptr<TConditionalFormatDXF>>> own(blocks_.size());
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    TConditionalFormatDXF& block = *blocks_[i];
    const bool readsCells = !block.FormulasWithCells().empty();
    for (const TCellCopy& copy : copies) {
      // Each copy is looked at alone, since one may be served by the block's formulas while the
      // next is not. A copy that takes no cell of this block is skipped.
      std::vector<TXlsCellRange> cells = block.Ranges().CopiedParts({&copy, 1});
      if (cells.empty()) continue;
      // With nothing inserted, or with formulas that read no cell, the block's formulas serve the
      // copies as they stand, so no comparison is needed.
      if (copy.Inserted.IsNull() || !readsCells) {
        parts[i].insert(parts[i].end(), cells.begin(), cells.end());
        continue;
      }
      std::unique_ptr<TConditionalFormatDXF> copied = block.CopiedBlock(cells, copy, sheetInfo);
      // The copied formulas turned out to read at the same offsets, so the cells can simply join
      // the block. A block with NeedsToBeCopied is kept out of this, because the copies' values
      // would then count together with the source's.
      if (!block.NeedsToBeCopied() && block.SameOffsets(*copied)) {
        parts[i].insert(parts[i].end(), cells.begin(), cells.end());
        continue;
      }
      // Copies that read alike share one new block instead of getting one each. Only blocks made
      // from the same source are compared, since SameOffsets looks at nothing but formulas.
      const auto same =
          std::find_if(own[i].begin(), own[i].end(), [&](const auto& b) { return b->SameOffsets(*copied); });
      if (same != own[i].end())
        (*same)->TakeCells(cells, false);
      else
        own[i].push_back(std::move(copied));
    }
  }
  // Copies with rules of their own replace those the insertion grew over their cells.
  for (const auto& blocks : own)
    for (const auto& copy : blocks)
      for (std::int32_t r = 0; r < copy->Ranges().Count(); ++r)
        for (const auto& block : blocks_) block->GiveUpCells(copy->Ranges().Item(r).ToXlsCellRange(false));
  InvalidateIndex();
  index_->Clear();
  // From the last block on: a block of copies goes in before its source, leaving the earlier indexes.
  for (std::size_t i = blocks_.size(); i-- > 0;) {
    TConditionalFormatDXF& block = *blocks_[i];
    // A separate index, as InsertBefore advances the one it is given, while i has to go on down to
    // the earlier blocks.
    std::size_t at = i;
    if (!parts[i].empty() && !block.NeedsToBeCopied()) {
      block.TakeCells(parts[i], false);
    } else if (!parts[i].empty()) {
      // The clone begins with the block's own box, so when TakeCells replaces its ranges the
      // formulas are rewritten from the source's first cell to the first cell of the copies.
      std::unique_ptr<TConditionalFormatDXF> copy = block.Clone(sheetInfo);
      copy->TakeCells(parts[i], true);
      InsertBefore(at, std::move(copy));
    }
    for (auto& copy : own[i]) InsertBefore(at, std::move(copy));
  }
  std::erase_if(blocks_, [](const std::unique_ptr<TConditionalFormatDXF>& b) { return !b->HasRanges(); });
}

// Renames table references only for the cells inside area. A block that lies partly outside is
// split, so that the cells outside keep the old names.
void TConditionalFormatDXFList::RenameTables(const TXlsCellRange& area,
                                             const std::function<bool(std::u16string&)>& rename) {
  bool renamed = false;
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    TConditionalFormatDXF* block = blocks_[i].get();
    if (!block->IncludesCellsFromRange(area)) continue;
    bool names = false;
    // A trial run: with false as the last argument it only asks whether a name would change, so a
    // block is not split for nothing. Once one formula says yes, the rest are not asked.
    block->ForEachFormula(
        [&](TParsedTokenList& tokens) { names = names || RenameTableRefs(tokens, rename, false); });
    if (!names) continue;
    // The cells in area, where they are.
    const TCellCopy inPlace{area};
    const std::vector<TXlsCellRange> inside = block->Ranges().CopiedParts({&inPlace, 1});
    // The box can touch area while none of the ranges does.
    if (inside.empty()) continue;
    bool whole = true;
    for (std::int32_t r = 0; r < block->Ranges().Count(); ++r) {
      const TXlsCellRange range = block->Ranges().Item(r).ToXlsCellRange(false);
      // Two opposite corners are enough to tell that a rectangle lies within another. One range
      // reaching out is enough to split the block.
      whole = whole && area.Contains(range.Top, range.Left) && area.Contains(range.Bottom, range.Right);
    }
    if (!whole) {
      // The part is made before the block gives up its cells, since CopiedBlock takes the block's
      // present first cell as the place the formulas are written for.
      std::unique_ptr<TConditionalFormatDXF> part = block->CopiedBlock(inside, inPlace, nullptr);
      block->GiveUpCells(area);
      // Taken before the pointer is moved into the list. The block itself does not move, so the
      // renaming below reaches the new part, while the remaining cells keep their formulas.
      block = part.get();
      InsertBefore(i, std::move(part));
    }
    block->ForEachFormula([&](TParsedTokenList& tokens) { RenameTableRefs(tokens, rename); });
    renamed = true;
  }
  if (!renamed) return;
  InvalidateIndex();
  index_->Clear();
  InvalidateRecalc();
}

// Advances index so that it still names the same block: with index 3 the new block lands at 3, the
// old one at 4, and index becomes 4. A loop going upwards thus never visits what it inserts. The
// spatial index is not invalidated here; that is left to the caller.
void TConditionalFormatDXFList::InsertBefore(std::size_t& index,
                                             std::unique_ptr<TConditionalFormatDXF> block) {
  blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(index), std::move(block));
  prioritiesDirty_ = true;
  ++index;
}

void TConditionalFormatDXFList::Recalc(TExcelFile& xls, std::int32_t sheet) {
  // The blocks' value lists and sorts reuse the memory of the block before.
  TScratchScope scratch;
  // Declared after the scope so that the lists are destroyed before the scratch memory they use is
  // given back.
  TConditionalFormatDXF::TStatisticsLists lists;
  for (auto& b : blocks_) b->Recalc(xls, sheet, &lists);
}

// Does the work of Recalc as well, so FindCandidates lowers both flags after it. Each range gets
// its own entry, and the entries of one block all point to that block.
void TConditionalFormatDXFList::FillQuadtree(TExcelFile& xls, std::int32_t sheet) {
  index_->Clear();
  TScratchScope scratch;
  TConditionalFormatDXF::TStatisticsLists lists;
  for (auto& b : blocks_) {
    b->Recalc(xls, sheet, &lists);
    for (std::int32_t i = 0; i < b->Ranges().Count(); ++i)
      index_->Add(std::make_unique<TExcelRangeAndRules>(b->Ranges().Item(i), b.get()));
  }
}

// Lists the rules of the region once for each range they apply to, leaving out ranges that do not
// reach it. The entries are pointers into the blocks, which is why InvalidateIndex empties the
// list.
void TConditionalFormatDXFList::CalcSortedRulesToApply(const std::vector<TExcelRangeAndRules*>& entries) {
  candidates_.clear();
  for (TExcelRangeAndRules* e : entries) {
    if (e->Block == nullptr || e->Block->Rules.empty()) continue;
    if (!e->Intersects(region_.Top, region_.Left, region_.Bottom, region_.Right)) continue;
    for (auto& r : e->Block->Rules)
      candidates_.push_back(TRuleAndExcelRange{
          TXlsCellRange::Create(e->FirstRow, e->FirstCol, e->LastRow, e->LastCol), r.get()});
  }
  // Ascending priority is what ApplyFormatRules relies on: a rule with StopIfTrue then cuts off
  // just the rules with larger numbers.
  std::stable_sort(candidates_.begin(), candidates_.end(),
                   [](const TRuleAndExcelRange& a, const TRuleAndExcelRange& b) {
                     return a.Rule->Priority < b.Rule->Priority;
                   });
  CalcColumnBands();
}

// Divides the region's columns into bands within which the same candidates apply, so that a cell
// looks only at the rules of its band. With region columns 1-10 and candidates on columns 3-5 and
// 4-10 the edges are 1, 3, 4, 6, 11: no rule for 1-2, the first for 3, both for 4-5 and the second
// for 6-10.
void TConditionalFormatDXFList::CalcColumnBands() {
  // The last column of the region that a candidate reaches; reading ahead along a row stops there.
  // It stays -1 without candidates.
  rowEnd_ = -1;
  for (const TRuleAndExcelRange& c : candidates_) rowEnd_ = std::max(rowEnd_, c.Range.Right);
  rowEnd_ = std::min(rowEnd_, region_.Right);
  bandEdges_.clear();
  bandStart_.clear();
  bandRules_.clear();
  // Band b runs from edge b up to, but not including, edge b + 1, hence the + 1 behind each right
  // column.
  bandEdges_.push_back(region_.Left);
  bandEdges_.push_back(region_.Right + 1);
  for (const TRuleAndExcelRange& c : candidates_) {
    if (c.Range.Left > region_.Left && c.Range.Left <= region_.Right) bandEdges_.push_back(c.Range.Left);
    if (c.Range.Right >= region_.Left && c.Range.Right < region_.Right)
      bandEdges_.push_back(c.Range.Right + 1);
  }
  std::sort(bandEdges_.begin(), bandEdges_.end());
  bandEdges_.erase(std::unique(bandEdges_.begin(), bandEdges_.end()), bandEdges_.end());
  // Many ranges side by side in one region: one band, every candidate checked as it comes.
  constexpr std::size_t kMostBandRules = std::size_t{1} << 16;
  // Bounds the size of bandRules_: 300 ranges side by side could make 300 bands and 90000 pairs,
  // above the limit of 65536. One band changes only the speed, since ApplyFormatRules still checks
  // each range. The limit also keeps band numbers within the 16 bits of bandOfColumn_.
  if ((bandEdges_.size() - 1) * candidates_.size() > kMostBandRules)
    bandEdges_ = {region_.Left, region_.Right + 1};
  for (std::size_t b = 0; b + 1 < bandEdges_.size(); ++b) {
    bandStart_.push_back(static_cast<std::uint32_t>(bandRules_.size()));
    // Candidates are added in their sorted order, so each band lists its rules by ascending
    // priority too.
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
      const TXlsCellRange& r = candidates_[i].Range;
      if (r.Left < bandEdges_[b + 1] && r.Right >= bandEdges_[b])
        bandRules_.push_back(static_cast<std::uint32_t>(i));
    }
  }
  // The closing entry lets the last band find its end at bandStart_[b + 1] like the others.
  bandStart_.push_back(static_cast<std::uint32_t>(bandRules_.size()));
  // The table spans the columns from the first band edge inside the region to the last one: the
  // columns before are the first band, those after the last, so a wide region whose ranges lie
  // close together still has one.
  bandOfColumn_.clear();
  const std::size_t bands = bandEdges_.size() - 1;
  tableLeft_ = bands > 1 ? bandEdges_[1] : region_.Left;
  const std::int32_t tableEnd = bands > 1 ? bandEdges_[bands - 1] : region_.Left;
  constexpr std::int32_t kMostTableColumns = 1024;
  // With the edges 1, 3, 4, 6, 11 the table covers columns 3 to 5 and holds 1, 2, 2; columns 1-2
  // belong to band 0 and 6-10 to band 3. With two bands the table is empty, as the single inner
  // edge already decides. A wider span gets no table and BandCandidates counts or searches.
  if (bands > 1 && tableEnd - tableLeft_ <= kMostTableColumns) {
    for (std::size_t b = 1; b + 1 < bands; ++b)
      bandOfColumn_.insert(bandOfColumn_.end(), static_cast<std::size_t>(bandEdges_[b + 1] - bandEdges_[b]),
                           static_cast<std::uint16_t>(b));
  }
}

// Gives the rules of the column's band as a half-open pair of pointers into bandRules_, good until
// the bands are computed again. The column has to lie in region_, which FindCandidates sees to.
inline std::pair<const std::uint32_t*, const std::uint32_t*> TConditionalFormatDXFList::BandCandidates(
    std::int32_t col) const {
  // A table, or counting the edges at or before the column rather than searching: either way no
  // branch depends on the column.
  const std::size_t bands = bandEdges_.size() - 1;
  std::size_t b = 0;
  if (bands == 1) {
    b = 0;
  } else if (col < tableLeft_) {
    // Columns before the table are the first band. Taking them out here also keeps the subtraction
    // in the next test from going negative and wrapping round.
    b = 0;
  } else if (const auto at = static_cast<std::size_t>(col - tableLeft_); at < bandOfColumn_.size()) {
    b = bandOfColumn_[at];
  } else if (col >= bandEdges_[bands - 1]) {
    b = bands - 1;
  } else if (bands <= 16) {
    for (std::size_t i = 1; i < bands; ++i) b += bandEdges_[i] <= col ? 1 : 0;
  } else {
    // The first inner edge greater than the column ends its band, so the distance from the first
    // inner edge is the band's number. The outer edges are left out, as they bound the region
    // itself.
    b = static_cast<std::size_t>(std::upper_bound(bandEdges_.begin() + 1, bandEdges_.end() - 1, col) -
                                 (bandEdges_.begin() + 1));
  }
  const std::uint32_t* rules = bandRules_.data();
  return {rules + bandStart_[b], rules + bandStart_[b + 1]};
}

void TConditionalFormatDXFList::ConditionallyModifyFormat(TExcelFile& xls, const TWorkbookGlobals& globals,
                                                          const TTbnFormat& base, TTbnFormat& result,
                                                          TDrawingConditionalFormatPtr& drawing,
                                                          std::int32_t row, std::int32_t col,
                                                          std::int32_t sheet) {
  // The null format stands for no change: it stays the result if no rule changes the cell's
  // format.
  result = NullFormat();
  ModifyFormat(xls, globals, base, result, drawing, row, col, sheet);
}

// Expects result to be null on entry, as base is cloned into it only then. False means that the
// format did not change; drawing may still be set, because data bars and icon sets leave the
// format alone.
bool TConditionalFormatDXFList::ModifyFormat(TExcelFile& xls, const TWorkbookGlobals& globals,
                                             const TTbnFormat& base, TTbnFormat& result,
                                             TDrawingConditionalFormatPtr& drawing, std::int32_t row,
                                             std::int32_t col, std::int32_t sheet) {
  if (!FindCandidates(xls, globals, drawing, row, col, sheet)) return false;
  ApplyFormatRules(xls, globals, base, result, false, drawing, row, col, sheet);
  return !result.IsNull();
}

// Expects result to hold a copy of base already, which saves cloning it for cells whose rules
// change nothing. True means that a rule has changed that copy.
bool TConditionalFormatDXFList::ModifyFormatOverCopy(TExcelFile& xls, const TWorkbookGlobals& globals,
                                                     const TTbnFormat& base, TTbnFormat& result,
                                                     TDrawingConditionalFormatPtr& drawing, std::int32_t row,
                                                     std::int32_t col, std::int32_t sheet) {
  // A null base stays the answer whatever the rules lay over it, as the null result says.
  if (base.IsNull()) {
    TTbnFormat changed;
    if (ModifyFormat(xls, globals, base, changed, drawing, row, col, sheet)) result = std::move(changed);
    return false;
  }
  if (!FindCandidates(xls, globals, drawing, row, col, sheet)) return false;
  return ApplyFormatRules(xls, globals, base, result, true, drawing, row, col, sheet);
}

// Brings priorities, statistics and index up to date if an edit or a changed value made them
// stale, then makes sure that region_ and candidates_ belong to the cell. False means that no rule
// can apply to it.
[[gnu::always_inline]] inline bool TConditionalFormatDXFList::FindCandidates(
    TExcelFile& xls, const TWorkbookGlobals& globals, TDrawingConditionalFormatPtr& drawing, std::int32_t row,
    std::int32_t col, std::int32_t sheet) {
  // Cleared first, so that a cell without rules does not answer with the drawing of the cell
  // before.
  drawing.reset();
  if (blocks_.empty()) return false;
  // New cell values make the statistics stale but not the ranges, so the blocks are recalculated
  // and the index, region and candidates are kept.
  if (valuesVersion_ != globals.CellValuesVersion) {
    valuesVersion_ = globals.CellValuesVersion;
    recalcNeeded_ = true;
  }
  // Cells read ahead along a row may hold old values once something has changed.
  if (indexDirty_ || recalcNeeded_) run_.ForgetRow();
  if (indexDirty_) {
    // The priorities are settled before candidates are sorted by them. The flags go down only
    // after the work, so an exception in between leaves it to be done again.
    FixPriorities();
    FillQuadtree(xls, sheet);
    indexDirty_ = false;
    recalcNeeded_ = false;
    hasRegion_ = false;
    candidates_.clear();
  } else if (recalcNeeded_) {
    Recalc(xls, sheet);
    recalcNeeded_ = false;
  }
  const bool inRegion = hasRegion_ && region_.Top <= row && row <= region_.Bottom && region_.Left <= col &&
                        col <= region_.Right;
  if (!inRegion) {
    // The old region is given up before the search, so a miss or an exception cannot leave
    // candidates paired with the wrong region. A miss is not remembered, and the next cell
    // searches again.
    hasRegion_ = false;
    candidates_.clear();
    std::vector<TExcelRangeAndRules*> entries;
    TXlsCellRange region;
    if (!index_->Find(row, col, entries, region) || entries.empty()) return false;
    // A region without the cell would have the wrong candidates kept for this cell and its
    // neighbours.
    if (!(region.Top <= row && row <= region.Bottom && region.Left <= col && col <= region.Right))
      throw ETabulonException(u"The Spatial Index Range should contain the row and column.");
    region_ = region;
    hasRegion_ = true;
    CalcSortedRulesToApply(entries);
  }
  return !candidates_.empty();
}

// Inline in its two callers: asked for every cell, the call with its nine arguments costs more
// than many rules do.
[[gnu::always_inline]] inline bool TConditionalFormatDXFList::ApplyFormatRules(
    TExcelFile& xls, const TWorkbookGlobals& globals, const TTbnFormat& base, TTbnFormat& result,
    bool overCopy, TDrawingConditionalFormatPtr& drawing, std::int32_t row, std::int32_t col,
    std::int32_t sheet) {
  // A member whose memory is reused from cell to cell. It lists the rules that hold, smallest
  // priority number first.
  std::vector<const TConditionalFormatRuleDXF*>& holding = holding_;
  holding.clear();
  // A caller asking cells along rows, the cell after the last one or the first of the next row,
  // has the rest of the row read with it.
  const bool alongRow = (row == lastRow_ && col == lastCol_ + 1) || (row == lastRow_ + 1 && col < lastCol_);
  lastRow_ = row;
  lastCol_ = col;
  // After cell (5, 3) a question for (5, 4) or (6, 1) counts as going along the row. Reading ahead
  // pays only if a candidate reaches beyond this column. At most 64 cells are read, this one
  // included: from column 10, with rowEnd_ at 200, up to column 73.
  if (alongRow && col < rowEnd_ && !run_.HoldsRowCell(sheet, row, col)) {
    constexpr std::int32_t kMostRowCells = 64;
    run_.ReadRow(xls, sheet, row, col, std::min(rowEnd_, col + kMostRowCells - 1));
  }
  // Every rule of the cell reads it through this one.
  TCfCell cell(xls, sheet, row, col, &run_);
  const auto [first, last] = BandCandidates(col);
  for (const std::uint32_t* i = first; i != last; ++i) {
    const TRuleAndExcelRange& c = candidates_[*i];
    // The bands know nothing of rows, and a region kept as one band says nothing of columns
    // either, so all four sides are checked.
    if (row < c.Range.Top || row > c.Range.Bottom || col < c.Range.Left || col > c.Range.Right) continue;
    if (!c.Rule->Evaluate(cell)) continue;
    holding.push_back(c.Rule);
    // The stopping rule has been added already and still applies; only those after it are left
    // out.
    if (c.Rule->StopIfTrue) break;
  }
  bool changed = false;
  // The first rule that changes the format makes it base's clone; a copy of base needs only a
  // gradient of its own.
  const auto begin = [&] {
    if (!overCopy) {
      if (result.IsNull()) CloneInto(base, result);
    } else if (!changed && result.FillPattern.StoredGradient) {
      result.FillPattern = base.FillPattern.Clone();
    }
    changed = true;
  };
  // The smallest priority number is applied last, so it wins where two rules set one property.
  for (auto it = holding.rbegin(); it != holding.rend(); ++it) {
    const TConditionalFormatRuleDXF& rule = **it;
    switch (rule.RuleType) {
      case TConditionalFormatKind::ColorScale:
        begin();
        rule.ModifyFormatColorScale(cell, result);
        break;
      case TConditionalFormatKind::DataBar:
        // The rules share one drawing, so a cell can show a bar and an icon together. The first
        // takes the spare, the later ones add to what is there. begin is not called, as the cell's
        // format is untouched.
        drawing = rule.ModifyFormatDataBar(cell, drawing ? drawing : SpareDrawing());
        break;
      case TConditionalFormatKind::IconSet:
        drawing = rule.ModifyFormatIconSet(cell, drawing ? drawing : SpareDrawing());
        break;
      default:
        begin();
        rule.ModifyFormatDXF(globals, result);
        break;
    }
  }
  // The spare handed to a rule that then drew nothing is no answer.
  if (drawing && !drawing->DataBar().HasBar && !drawing->IconSet().HasIcon) drawing.reset();
  return changed;
}

// Reuses one drawing object for cell after cell, but only while nobody else holds it. A caller
// that keeps an earlier answer raises the use count, and a new object is made instead of
// overwriting that answer. A reused one has bar and icon reset, so nothing of the last cell shows
// through.
const TDrawingConditionalFormatPtr& TConditionalFormatDXFList::SpareDrawing() {
  if (spareDrawing_ && spareDrawing_.use_count() == 1) {
    spareDrawing_->SetDataBar(TDrawingConditionalFormatDataBar::Create());
    spareDrawing_->SetIconSet(TDrawingConditionalFormatIconSet::Create());
  } else {
    spareDrawing_ = TDrawingConditionalFormat::Create(TDrawingConditionalFormatDataBar::Create(),
                                                      TDrawingConditionalFormatIconSet::Create());
  }
  return spareDrawing_;
}

// ---- the sheet's range edits of formulas elsewhere, sheet copies and name clean-ups

void TConditionalFormatDXFList::ArrangeInsertRange(const TXlsCellRange& cellRange, std::int32_t rowCount,
                                                   std::int32_t colCount, const TSheetInfo* sheetInfo) {
  // All blocks are asked before the first is changed, because the blocks' own ArrangeInsertRange
  // does not check.
  for (const auto& b : blocks_) b->CheckCanAdjust();
  InvalidateIndex();
  index_->Clear();
  for (std::size_t i = 0; i < blocks_.size(); ++i)
    for (auto& p : blocks_[i]->ArrangeInsertRange(cellRange, rowCount, colCount, sheetInfo))
      InsertBefore(i, std::move(p));
  // Changed formulas are compiled again, and thresholds they compute taken again, before the next
  // answer.
  InvalidateRecalc();
}

void TConditionalFormatDXFList::ArrangeMoveRange(const TXlsCellRange& cellRange, std::int32_t newRow,
                                                 std::int32_t newCol, const TSheetInfo* sheetInfo) {
  for (const auto& b : blocks_) b->CheckCanAdjust();
  InvalidateIndex();
  index_->Clear();
  for (std::size_t i = 0; i < blocks_.size(); ++i)
    for (auto& p : blocks_[i]->ArrangeMoveRange(cellRange, newRow, newCol, sheetInfo))
      InsertBefore(i, std::move(p));
  InvalidateRecalc();
}

// Blocks without ranges are passed over, as they cannot be written.
bool TConditionalFormatDXFList::LosesPartsInBinary() const {
  return std::any_of(blocks_.begin(), blocks_.end(),
                     [](const auto& b) { return b->HasRanges() && b->LosesPartsInBinary(); });
}

void TConditionalFormatDXFList::ArrangeCopySheet(const TSheetInfo* sheetInfo) {
  IFormulaAdjuster* adjuster = IFormulaAdjuster::Installed();
  if (adjuster == nullptr) return;
  // Only formulas change here, so the index and its regions stay; a recalculation is enough to
  // compile the formulas again.
  for (const auto& b : blocks_)
    b->ForEachFormula([&](TParsedTokenList& tokens) { adjuster->ArrangeInsertSheets(tokens, sheetInfo); });
  InvalidateRecalc();
}

void TConditionalFormatDXFList::UpdateDeletedRanges(TDeletedRanges& deleted) {
  IFormulaAdjuster* adjuster = IFormulaAdjuster::Installed();
  if (adjuster == nullptr) return;
  for (const auto& b : blocks_)
    b->ForEachFormula([&](TParsedTokenList& tokens) { adjuster->UpdateDeletedRanges(tokens, deleted); });
  // The visit has dropped the compiled formulas, so a recalculation must come before the next
  // answer.
  InvalidateRecalc();
}

void TConditionalFormatDXFList::ClearRange(const TXlsCellRange& cellRange) {
  // Conditional formats belong to ranges, not to the cells' contents: clearing keeps them.
  static_cast<void>(cellRange);
}

void TConditionalFormatDXFList::CopyFrom(ISheetRangePart& source, const TSheetInfo* sheetInfo) {
  auto* list = dynamic_cast<TConditionalFormatDXFList*>(&source);
  // A part of another kind cannot be copied into this list and is refused before anything is
  // added.
  if (list == nullptr) XlsMessages::ThrowException(XlsErr{0});
  CopyFrom(*list, sheetInfo);
}

}  // namespace tabulon
