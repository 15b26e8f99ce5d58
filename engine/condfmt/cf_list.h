#pragma once
// The conditional formats of one sheet: blocks of ranges with their rules, and the list that keeps
// their priorities strictly increasing, follows range copies and deletions, and answers, through a
// spatial index over the ranges, which rules hold for a cell and what format results.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/condfmt/cf_rule.h"
#include "engine/model/range_list.h"
#include "engine/model/sheet_range_part.h"

namespace tabulon {

struct TAddress;
class TConditionalFormatDXF;
class TEditParts;
class TParsedTokenList;
class TWorkbookGlobals;

// One range of a block, as the index holds it.
class TExcelRangeAndRules : public TExcelRange {
 public:
  TExcelRangeAndRules(const TExcelRange& range, TConditionalFormatDXF* block)
      : TExcelRange(range.FirstRow, range.FirstCol, range.LastRow, range.LastCol), Block(block) {}
  TExcelRangeAndRules(const TExcelRangeAndRules& other) : TExcelRangeAndRules(other, other.Block) {}
  // Not owned.
  TConditionalFormatDXF* Block;
  std::unique_ptr<TExcelRange> MemberwiseClone() const override {
    return std::make_unique<TExcelRangeAndRules>(*this);
  }
};

// A candidate of a cell: one rule with one range of its block.
struct TRuleAndExcelRange {
  // 0-based.
  TXlsCellRange Range;
  // Not owned.
  TConditionalFormatRuleDXF* Rule = nullptr;
};

// Where the list looks up the ranges near a cell; the quadtree unless a test gives another.
class IConditionalFormatIndex {
 public:
  virtual ~IConditionalFormatIndex() = default;
  virtual void Clear() = 0;
  virtual void Add(std::unique_ptr<TExcelRangeAndRules> entry) = 0;
  // The entries that may hold the 0-based cell and a region around it (0-based) where the same
  // entries hold; false outside the indexed area.
  virtual bool Find(std::int32_t row, std::int32_t col, std::vector<TExcelRangeAndRules*>& entries,
                    TXlsCellRange& region) = 0;
};
std::unique_ptr<IConditionalFormatIndex> CreateQuadTreeIndex();

class TConditionalFormatDXF : public TTabulonObject {
 public:
  // Takes the ranges (0-based) and rules.
  TConditionalFormatDXF(bool pivot, std::unique_ptr<TRangeValuesList> ranges,
                        std::vector<std::unique_ptr<TConditionalFormatRuleDXF>> rules);
  ~TConditionalFormatDXF() override;

  bool Pivot;
  std::vector<std::unique_ptr<TConditionalFormatRuleDXF>> Rules;
  TRangeValuesList& Ranges() const { return *ranges_; }
  // The smallest rectangle over every range; all zero without ranges.
  // 0-based.
  const TXlsCellRange& AllRange() const { return allRange_; }

  void FixAllRange();
  bool NeedsToBeCopied() const;
  bool IncludesCellsFromRange(const TXlsCellRange& range) const;
  bool HasRanges() const { return ranges_->Count() > 0; }
  std::unique_ptr<TConditionalFormatDXF> Clone(const TSheetInfo* sheetInfo) const;

  // ---- the public model
  TConditionalFormat ToConditionalFormat(TExcelFile* xls, const TWorkbookGlobals& globals) const;
  // Validates first: a non-zero code raises its validation message and nothing is created.
  static std::unique_ptr<TConditionalFormatDXF> FromConditionalFormat(TExcelFile* xls,
                                                                      TWorkbookGlobals& globals,
                                                                      const TConditionalFormat& format);

  // ---- range edits (0-based). Rule formulas follow through the installed formula adjuster;
  // without one, a block whose formulas refer to cells raises the not-supported error before
  // anything changes.
  // Cells inserted at band or band deleted (negative counts), the cells beside pushed along. A
  // relative reference that must keep its offset from some cells and change it from others, as it or
  // they are pushed along, cannot be one formula: those cells then leave for the blocks returned,
  // each with its own formulas; none when one set of formulas serves every cell.
  [[nodiscard]] std::vector<std::unique_ptr<TConditionalFormatDXF>> ShiftCells(const TXlsCellRange& band,
                                                                               std::int32_t rowCount,
                                                                               std::int32_t colCount,
                                                                               const TSheetInfo* sheetInfo);
  // The cells of cellRange moved to (newRow, newCol): as ShiftCells, the moved cells, the rest, and
  // cells reading across the block's edges leave for the blocks returned where their relative
  // references must change their offsets otherwise than the first cells'.
  [[nodiscard]] std::vector<std::unique_ptr<TConditionalFormatDXF>> MoveRange(const TXlsCellRange& cellRange,
                                                                              std::int32_t newRow,
                                                                              std::int32_t newCol,
                                                                              const TSheetInfo* sheetInfo);
  // The same edits made on another sheet, which 3-D references read: the block's cells stay, and
  // part as the cells they read go.
  [[nodiscard]] std::vector<std::unique_ptr<TConditionalFormatDXF>> ArrangeInsertRange(
      const TXlsCellRange& band, std::int32_t rowCount, std::int32_t colCount, const TSheetInfo* sheetInfo);
  [[nodiscard]] std::vector<std::unique_ptr<TConditionalFormatDXF>> ArrangeMoveRange(
      const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol, const TSheetInfo* sheetInfo);
  // The parts ShiftCells splits off, which copy the source cells they hold too.
  [[nodiscard]] std::vector<std::unique_ptr<TConditionalFormatDXF>> InsertAndCopyRange(
      const TXlsCellRange& sourceRange, std::int32_t destRow, std::int32_t destCol, std::int32_t rowCount,
      std::int32_t colCount, std::int32_t copyMode, TTbnInsertMode insertMode, const TSheetInfo* sheetInfo);
  void ReplaceCopiedRanges(const TXlsCellRange& sourceRange, std::int32_t destRow, std::int32_t destCol,
                           std::int32_t rowCount, std::int32_t colCount);
  // The cells (0-based) join the block, or with replacing become all its cells; the formulas keep
  // reading what they read.
  void TakeCells(std::span<const TXlsCellRange> cells, bool replacing);
  // The cells (0-based) leave the block; the formulas keep reading what they read from the rest.
  void GiveUpCells(const TXlsCellRange& cells);
  // The same rules over the cells (0-based) that copy puts where they are, reading from each what
  // its cell of copy.From read (WriteForCopy).
  std::unique_ptr<TConditionalFormatDXF> CopiedBlock(std::span<const TXlsCellRange> cells,
                                                     const TCellCopy& copy, const TSheetInfo* sheetInfo);
  // Whether every formula reads from each cell what the other block's reads from its own: the same
  // relative offsets.
  bool SameOffsets(const TConditionalFormatDXF& other) const;
  // ShiftCells for the deleted cells; the block may be left without ranges.
  [[nodiscard]] std::vector<std::unique_ptr<TConditionalFormatDXF>> DeleteRange(
      const TXlsCellRange& cellRange, std::int32_t rowCount, std::int32_t colCount,
      const TSheetInfo* sheetInfo);
  void CheckCanAdjust() const;
  // A formula refers to what the binary format's conditional formats cannot hold (written as an error).
  bool LosesPartsInBinary() const;
  // The formulas of the rules and their thresholds that refer to cells.
  std::vector<const TParsedTokenList*> FormulasWithCells() const;
  // Every formula of the rules and their thresholds.
  void ForEachFormula(const std::function<void(TParsedTokenList&)>& action) const;
  // Before the bounding range follows the edit: its first cell is where the formulas stand.
  void ArrangeFormulasInsert(const TXlsCellRange& cellRange, std::int32_t rowCount, std::int32_t colCount,
                             const TSheetInfo* sheetInfo) const;
  void ArrangeFormulasMove(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                           const TSheetInfo* sheetInfo) const;
  // The same with the formulas standing at the 0-based cell given.
  void ArrangeFormulasInsertAt(const TXlsCellRange& cellRange, std::int32_t fmlaRow, std::int32_t fmlaCol,
                               std::int32_t rowCount, std::int32_t colCount,
                               const TSheetInfo* sheetInfo) const;
  void ArrangeFormulasMoveAt(const TXlsCellRange& cellRange, std::int32_t fmlaRow, std::int32_t fmlaCol,
                             std::int32_t newRow, std::int32_t newCol, const TSheetInfo* sheetInfo) const;
  // Every formula of the rules and their thresholds the same as the other block's.
  bool SameFormulas(const TConditionalFormatDXF& other) const;

  // Lists a statistics pass lends to block after block: each reuses the pages the last one filled,
  // and a block over the same ranges as the last one that read values takes those values again.
  struct TStatisticsLists {
    TScratchVector<double> Values;
    TScratchVector<TCellRowAndCol> Duplicates;
    // The ranges and sum of Values, when it holds a block's values (in any order).
    bool HasValues = false;
    std::vector<TXlsCellRange> ValueRanges;
    double ValueSum = 0;
  };
  // The block's statistics handed to every rule; one read of the values at most.
  void Recalc(TExcelFile& xls, std::int32_t sheet, TStatisticsLists* lists = nullptr);
  // Population standard deviation; 0 for no values.
  static double CalcStdDev(std::span<const double> values, double average);

 private:
  // The formulas rewritten for a first cell so many rows and columns away.
  void WriteFormulasFor(std::int32_t rowOffset, std::int32_t colOffset) const;
  // The edits of ShiftCells and MoveRange, or with cellsStay of ArrangeInsertRange and
  // ArrangeMoveRange, for the formulas that refer to cells.
  std::vector<std::unique_ptr<TConditionalFormatDXF>> PartShifted(
      std::span<const TParsedTokenList* const> formulas, const TXlsCellRange& band, std::int32_t rowCount,
      std::int32_t colCount, const TSheetInfo* sheetInfo, bool cellsStay);
  std::vector<std::unique_ptr<TConditionalFormatDXF>> PartMoved(
      std::span<const TParsedTokenList* const> formulas, const TXlsCellRange& cellRange, std::int32_t newRow,
      std::int32_t newCol, const TSheetInfo* sheetInfo, bool cellsStay);
  // adjust gives a block the formulas of a kind's cells from the kind's first cell (0-based).
  std::vector<std::unique_ptr<TConditionalFormatDXF>> PartByKinds(
      TEditParts& kinds, const std::function<void(TConditionalFormatDXF&, const TAddress&)>& adjust,
      const std::function<void(TRangeValuesList&)>& arrangeRanges);

  std::unique_ptr<TRangeValuesList> ranges_;
  TXlsCellRange allRange_ = TXlsCellRange::Create();
  std::unique_ptr<TDuplicateMarks> duplicateMarks_;
  // Only when the ranges are too large for the marks.
  std::unique_ptr<TDuplicateCells> duplicates_;
};

class TConditionalFormatDXFList : public TTabulonObject, public ISheetRangePart {
 public:
  TConditionalFormatDXFList();
  explicit TConditionalFormatDXFList(std::unique_ptr<IConditionalFormatIndex> index);
  ~TConditionalFormatDXFList() override;

  void Add(std::unique_ptr<TConditionalFormatDXF> block);
  void RemoveAt(std::int32_t index);
  void Clear();
  void SetEntry(std::int32_t index, std::unique_ptr<TConditionalFormatDXF> block);
  void Insert(std::int32_t index, std::unique_ptr<TConditionalFormatDXF> block);
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(blocks_.size()); }
  TConditionalFormatDXF& Get_Item(std::int32_t index) const;
  // Appends clones; the list itself as source raises adapter error 0.
  void CopyFrom(TConditionalFormatDXFList& source, const TSheetInfo* sheetInfo);

  bool NeedsToBeSaved(std::int32_t index, bool writing2010) const;
  bool CFNeeds2010(std::int32_t index) const;
  bool Has2010Entries() const;

  // ---- reading the Open XML 2010 extension
  void AddIds(const std::vector<TConditionalFormatRuleDXF*>& rules);
  void ClearIds() { ids_.clear(); }
  void Mix(std::unique_ptr<TRangeValuesList> ranges, bool pivot,
           std::vector<std::unique_ptr<TConditionalFormatRuleDXF>> rules);

  void FixPriorities();
  bool Get_PrioritiesDirty() const { return prioritiesDirty_; }

  // ---- range edits (0-based), as the sheet hands them to its parts
  void InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow, std::int32_t destCol,
                          std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                          TTbnInsertMode insertMode, const TSheetInfo* sheetInfo) override;
  void DeleteRange(const TXlsCellRange& cellRange, std::int32_t rowCount, std::int32_t colCount,
                   const TSheetInfo* sheetInfo) override;
  void MoveRange(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                 const TSheetInfo* sheetInfo) override;
  // Edits of another sheet: the formulas follow, and blocks part where their cells read cells that
  // the edit treats differently.
  void ArrangeInsertRange(const TXlsCellRange& cellRange, std::int32_t rowCount, std::int32_t colCount,
                          const TSheetInfo* sheetInfo) override;
  void ArrangeMoveRange(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                        const TSheetInfo* sheetInfo) override;
  void ArrangeCopySheet(const TSheetInfo* sheetInfo) override;
  void UpdateDeletedRanges(TDeletedRanges& deleted) override;
  void ClearRange(const TXlsCellRange& cellRange) override;
  // A block with cells refers to what the binary format's conditional formats cannot hold.
  bool LosesPartsInBinary() const;
  // source must be a conditional-format list; anything else raises adapter error 0.
  void CopyFrom(ISheetRangePart& source, const TSheetInfo* sheetInfo) override;
  // Rules drawing on the whole range get their copies as a block of their own, before theirs; the
  // others take them in.
  void CopyCells(std::span<const TCellCopy> copies, const TSheetInfo* sheetInfo) override;
  static bool CopiedOutsideRange(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol,
                                 TTbnInsertMode insertMode);
  // The rules of area's cells (0-based) give their structured references the table names rename
  // answers (see RenameTableRefs). A block reaching past area whose formulas would change leaves its
  // cells in area to a block of its own, which alone is renamed.
  void RenameTables(const TXlsCellRange& area, const std::function<bool(std::u16string&)>& rename);

  // Cell values may have changed: statistics are rebuilt before the next answer.
  void InvalidateRecalc() { recalcNeeded_ = true; }
  void Recalc(TExcelFile& xls, std::int32_t sheet);
  void FillQuadtree(TExcelFile& xls, std::int32_t sheet);

  // The format the 0-based cell of the 1-based sheet shows over base: result stays the null
  // format when no rule changes it; drawing carries a data bar or icon, or nothing.
  void ConditionallyModifyFormat(TExcelFile& xls, const TWorkbookGlobals& globals, const TTbnFormat& base,
                                 TTbnFormat& result, TDrawingConditionalFormatPtr& drawing, std::int32_t row,
                                 std::int32_t col, std::int32_t sheet);
  // The same answer for a result that comes in null and stays untouched when no rule changes the
  // format: true when one did. Spares a caller that makes its own result a copy a cell.
  bool ModifyFormat(TExcelFile& xls, const TWorkbookGlobals& globals, const TTbnFormat& base,
                    TTbnFormat& result, TDrawingConditionalFormatPtr& drawing, std::int32_t row,
                    std::int32_t col, std::int32_t sheet);
  // The same answer laid over a result that comes in as a copy of base: true when a rule changed
  // it. Spares a caller that answers with a format building a null one and copying base into it.
  bool ModifyFormatOverCopy(TExcelFile& xls, const TWorkbookGlobals& globals, const TTbnFormat& base,
                            TTbnFormat& result, TDrawingConditionalFormatPtr& drawing, std::int32_t row,
                            std::int32_t col, std::int32_t sheet);

 private:
  // Statistics and index brought up to date, and the rules of the cell's region found: false when
  // no rule covers the cell. Clears drawing.
  bool FindCandidates(TExcelFile& xls, const TWorkbookGlobals& globals, TDrawingConditionalFormatPtr& drawing,
                      std::int32_t row, std::int32_t col, std::int32_t sheet);
  // overCopy: result is a copy of base rather than null. True when a rule changed the format.
  bool ApplyFormatRules(TExcelFile& xls, const TWorkbookGlobals& globals, const TTbnFormat& base,
                        TTbnFormat& result, bool overCopy, TDrawingConditionalFormatPtr& drawing,
                        std::int32_t row, std::int32_t col, std::int32_t sheet);
  void CalcSortedRulesToApply(const std::vector<TExcelRangeAndRules*>& entries);
  // Splits the region's columns where a candidate's range begins or ends, so that a cell meets
  // only the candidates of its own columns: cells are asked along rows, and a check of every
  // candidate against every cell mispredicts from one column to the next.
  void CalcColumnBands();
  // The candidates of the region's column band that holds the 0-based column.
  std::pair<const std::uint32_t*, const std::uint32_t*> BandCandidates(std::int32_t col) const;
  // An empty drawing for a data bar or icon: the last one made, once no caller holds it, so that
  // a renderer asking cell after cell does not make an object a cell.
  const TDrawingConditionalFormatPtr& SpareDrawing();
  void InvalidateIndex();
  // A part that left a block by an edit, placed as a copy's block is, before the block at index,
  // which index follows.
  void InsertBefore(std::size_t& index, std::unique_ptr<TConditionalFormatDXF> block);

  std::vector<std::unique_ptr<TConditionalFormatDXF>> blocks_;
  // Upper-cased Id to rule, only while an Open XML sheet is read.
  std::unordered_map<std::u16string, TConditionalFormatRuleDXF*> ids_;
  bool prioritiesDirty_ = false;
  bool indexDirty_ = true;
  bool recalcNeeded_ = true;
  // The workbook's CellValuesVersion the statistics were made at.
  std::uint64_t valuesVersion_ = 0;
  std::unique_ptr<IConditionalFormatIndex> index_;
  bool hasRegion_ = false;
  TXlsCellRange region_;
  std::vector<TRuleAndExcelRange> candidates_;
  // The first column of every band of the region and one past its last; bandStart_[b] ..
  // bandStart_[b + 1] index bandRules_, the candidates (by priority) whose ranges span band b.
  std::vector<std::int32_t> bandEdges_;
  std::vector<std::uint32_t> bandStart_;
  std::vector<std::uint32_t> bandRules_;
  // The band of every column from tableLeft_ on, between the region's first and last band edges;
  // empty when these lie too far apart.
  std::vector<std::uint16_t> bandOfColumn_;
  std::int32_t tableLeft_ = 0;
  // The last column any candidate of the region reaches: a row is read no further.
  std::int32_t rowEnd_ = -1;
  // The cell answered last, to know a caller asking along rows.
  std::int32_t lastRow_ = -2;
  std::int32_t lastCol_ = -2;
  // The holding rules of the cell being answered, kept to spare an allocation a cell.
  std::vector<const TConditionalFormatRuleDXF*> holding_;
  TDrawingConditionalFormatPtr spareDrawing_;
  TCfRun run_;
};

}  // namespace tabulon
