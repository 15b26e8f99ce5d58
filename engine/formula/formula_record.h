#pragma once
// The FORMULA record: a formula cell's tokens, its cached result, the record's option flags and
// its 4 reserved bytes, read from and written to the binary format (with the STRING record that
// carries a text result).
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/calc_state.h"
#include "engine/core/cell_value.h"
#include "engine/core/formula_holders.h"
#include "engine/core/formula_value.h"
#include "engine/records/cell_record.h"

namespace tabulon {

class TArrayRecord;
class TBaseAggregate;
class TCalcState;
class TDeletedRanges;
class TFormulaBounds;
class TExcelFile;
class TFormulaValue;
class ITokenList;
class TOpenXmlWriter;
class TWorkbookInfo;
class TFunctionCache;
class TParsedTokenList;
class TTableRecord;
class TTableRefRelease;
class TXlsCellRange;
enum class TGridSize : std::int32_t;

// A formula's result and flags for one data-table cell (1-based) while the table is calculated,
// apart from the formula's own cached result.
struct TWhatIfData {
  std::int32_t WhatIfRow = 0;
  std::int32_t WhatIfCol = 0;
  std::int32_t WhatIfSheet = 0;
  bool IsRecalculated = false;
  bool IsRecalculating = false;
  TCellValue Value;
};

// A shared formula's tokens, read once and kept by the cells that use it, with its references
// relative to the cell. Cells evaluate them in place and expand their own copy only when one is
// asked for, so a sheet of shared formulas costs little more than its values.
class TSharedTokens {
 public:
  TSharedTokens(std::unique_ptr<TParsedTokenList> tokens, TGridSize gridSize);
  ~TSharedTokens();
  TSharedTokens(const TSharedTokens&) = delete;
  TSharedTokens& operator=(const TSharedTokens&) = delete;

  TParsedTokenList& Tokens() const { return *tokens_; }
  TGridSize Get_GridSize() const { return gridSize_; }
  bool Get_HasSubtotal() const { return hasSubtotal_; }
  bool Get_HasAggregate() const { return hasAggregate_; }
  // Every relative cell or area reference lands inside the grid from (row, col): there evaluating
  // the tokens in place gives what the cell's expanded copy gives. Elsewhere the copy wraps at the
  // file's grid, which the tokens themselves do not.
  bool FitsCell(std::int32_t row, std::int32_t col) const;
  // The bytes the tokens take in a record, the same in every cell they fit: placing them changes
  // coordinates, never a token. Measured once.
  std::int32_t ByteSize() const;
  // Whether rowCount (colCount, the other one 0, both positive) times range inserted leaves the
  // cell that stood at (oldRow, oldCol), now at (newRow, newCol), with tokens that are these placed
  // for its new cell, as the insertion walker would over the cell's expanded copy; bounds then
  // receive where its references lie and the cell. False when only the walk can tell: the tokens
  // hold more than plain offset references and tokens the walk leaves alone, a relative offset
  // would change, an absolute coordinate would move, or the cell does not fit either place.
  bool FollowsInsert(std::int32_t oldRow, std::int32_t oldCol, std::int32_t newRow, std::int32_t newCol,
                     const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount, bool onSheet,
                     TFormulaBounds& bounds) const;
  // As FollowsInsert, for insertions and deletions (negative counts): stored receives the values
  // the walker would leave in the offset references (row1, col1, row2, col2 of each, offsets for
  // relative coordinates) as seen from the new cell. False when only the walk can tell, also when
  // a reference would point into deleted cells or off the grid, or an area would be cut.
  bool PlaceAfterInsert(std::int32_t oldRow, std::int32_t oldCol, std::int32_t newRow, std::int32_t newCol,
                        const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                        bool onSheet, std::vector<std::int32_t>& stored) const;
  // Whether stored (as PlaceAfterInsert gives it) is what these tokens hold.
  bool HoldsOffsets(const std::vector<std::int32_t>& stored) const;
  // New shared tokens: these with stored put in their offset references.
  std::shared_ptr<TSharedTokens> WithOffsets(const std::vector<std::int32_t>& stored) const;
  // Where the references of a cell at (row, col) lie, and the cell.
  void AddBounds(std::int32_t row, std::int32_t col, TFormulaBounds& bounds) const;

 private:
  // A plain offset reference (a cell as an area of one corner), read once from the tokens.
  struct TOffsetRef {
    std::int32_t Row1, Col1, Row2, Col2;
    bool Row1Abs, Col1Abs, Row2Abs, Col2Abs;
    bool IsArea;
  };
  std::unique_ptr<TParsedTokenList> tokens_;
  std::vector<TOffsetRef> offsetRefs_;
  // Some token needs the walk itself (FollowsInsert answers false).
  bool needsWalk_ = false;
  TGridSize gridSize_;
  bool hasSubtotal_ = false;
  bool hasAggregate_ = false;
  // A reference token of an unexpected class: no cell shares the tokens.
  bool fitsNowhere_ = false;
  mutable std::int32_t byteSize_ = -1;
  // The last row and column of a fixed grid; for the current grid none beyond the engine's own.
  std::int32_t gridLastRow_ = INT32_MAX;
  std::int32_t gridLastCol_ = INT32_MAX;
  // The least and greatest relative row and column offsets; inverted when there are none.
  std::int32_t minRow_ = INT32_MAX;
  std::int32_t maxRow_ = INT32_MIN;
  std::int32_t minCol_ = INT32_MAX;
  std::int32_t maxCol_ = INT32_MIN;
  // The same for absolute coordinates.
  std::int32_t absMinRow_ = INT32_MAX;
  std::int32_t absMaxRow_ = INT32_MIN;
  std::int32_t absMinCol_ = INT32_MAX;
  std::int32_t absMaxCol_ = INT32_MIN;
};

// The shared tokens one edit gave to the cells of a shared formula whose references all changed
// alike: those cells share them in place of their own copies.
class TSharedTokensRemap {
 public:
  // The tokens of source with stored put in, made on the first ask.
  std::shared_ptr<TSharedTokens> Get(const std::shared_ptr<TSharedTokens>& source,
                                     const std::vector<std::int32_t>& stored);
  // Room for PlaceAfterInsert, reused from cell to cell.
  std::vector<std::int32_t> Scratch;

 private:
  struct TEntry {
    // Held so that no other tokens take its address during the edit.
    std::shared_ptr<TSharedTokens> Source;
    std::vector<std::int32_t> Stored;
    std::shared_ptr<TSharedTokens> Result;
  };
  std::vector<TEntry> entries_;
};

class TFormulaRecord final : public TCellRecord {
 public:
  static constexpr std::int32_t kId = 0x0006;
  // Kept in memory as read; written only for a formula without a result, which a reader then
  // calculates when it opens the file.
  static constexpr std::uint16_t kCalcOnLoad = 0x0002;
  static constexpr std::uint16_t kSharedFormula = 0x0008;

  // A record body as read (the record header excluded): row, column, XF, the 8-byte result, flags,
  // reserved bytes, token length, tokens and their extra data. Unreadable tokens raise the
  // reader's errors; unknown result bytes load as Empty.
  static std::unique_ptr<TFormulaRecord> CreateFromBiff8(TExcelFile* xls, std::span<const std::uint8_t> body,
                                                         TFunctionCache* cache);
  // True when the body's only token is tExp; key as IsExp gives it. Reads nothing else.
  static bool IsLoneExp(std::span<const std::uint8_t> body, std::int64_t& key);
  // A body whose only token is tExp, for a cell of the shared formula: the cell shares the tokens
  // without reading its own. Null when they do not fit the cell (read it with CreateFromBiff8).
  static std::unique_ptr<TFormulaRecord> CreateSharingFromBiff8(std::span<const std::uint8_t> body,
                                                                const std::shared_ptr<TSharedTokens>& shared);
  // A body that the reader of older files has already rewritten into the FORMULA form.
  static std::unique_ptr<TFormulaRecord> CreateFromFakeBiff4(TExcelFile* xls,
                                                             std::span<const std::uint8_t> body,
                                                             TFunctionCache* cache) {
    return CreateFromBiff8(xls, body, cache);
  }
  // A formula from its parts: recalculated, with no reserved bytes of its own.
  static std::unique_ptr<TFormulaRecord> Create(std::int32_t row, std::int32_t col,
                                                std::unique_ptr<TParsedTokenList> tokens,
                                                const TSingleFormulaValue& result, std::uint16_t optionFlags,
                                                bool bx);
  // With array tokens the cell becomes the anchor of an array formula over arrayRange.
  static std::unique_ptr<TFormulaRecord> Create(std::int32_t row, std::int32_t col,
                                                const TXlsCellRange& arrayRange,
                                                std::unique_ptr<TParsedTokenList> tokens,
                                                std::unique_ptr<TParsedTokenList> arrayTokens,
                                                const TSingleFormulaValue& result, std::uint16_t optionFlags,
                                                std::uint16_t arrayOptionFlags, bool bx);
  ~TFormulaRecord() override;
  // A load makes them by the hundred thousand: they come from a pool of large blocks
  // (fixed_size_pool.h). Under the address sanitizer they are plain allocations, so it sees
  // each record's use after free and leaks with the record's own stack.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::int32_t Get_GetId() const override { return kId; }
  // The record's body after row, column and XF, then its ARRAY, TABLE and STRING records.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  // The record with its header and the records that follow it.
  std::int32_t TotalSize() const override;
  std::int32_t TotalSizeNoHeaders() const override;
  bool Get_AllowCopyOnOnlyFormula() const override { return true; }
  // A copy placed rowOffset rows and colOffset columns away, at row: relative references move
  // with it; one that leaves the grid becomes #REF!. range is the copied block (may be null).
  void ArrangeCopyRange(const TXlsCellRange& range, std::int32_t row, std::int32_t rowOffset,
                        std::int32_t colOffset, TSheetInfo* sheetInfo) override;

  // --- following edits of the sheet ---
  // rowCount (colCount) times range inserted, deleted for negative counts, on the sheet info's
  // insertion sheet; row is the cell's own row as the caller keeps it. On its own sheet the cell
  // moves first (adapter error 49 or 50 off the grid), then its tokens, its TABLE and ARRAY
  // records follow. The tokens are not walked when the bounds of an earlier walk show the change
  // cannot touch them.
  // remap, when given, lets cells whose shared tokens all change alike share new ones.
  void ArrangeInsertRange(std::int32_t row, const TXlsCellRange& range, std::int32_t rowCount,
                          std::int32_t colCount, const TSheetInfo& sheetInfo,
                          TSharedTokensRemap* remap = nullptr);
  // range moved so that its top-left cell lands on (newRow, newCol).
  void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                        const TSheetInfo& sheetInfo);
  // The formula of a copied sheet.
  void ArrangeInsertSheet(const TSheetInfo& sheetInfo);
  // Structured references of the formula, and of the array it leads, to tables of its workbook take
  // the names rename gives them (see RenameTableRefs); a cell sharing its tokens gets its own first.
  void RenameTables(const std::function<bool(std::u16string&)>& rename);
  // Structured references of the formula, and of the array it leads, to the table release names read
  // its cells by ordinary references from this cell (sheet 1-based); a cell sharing its tokens gets
  // its own first.
  void ReleaseTableRefs(const TTableRefRelease& release, std::int32_t sheet);
  // The name clean-up's walk over the tokens and the ARRAY record's. Tokens shared with other cells
  // are walked with them: a clean-up walks each list once (TFormulaCache::UpdateDeletedRanges).
  void UpdateDeletedRanges(TDeletedRanges& deleted);
  // Where the references lay after the last walk; none before the first.
  const TFormulaBounds* Get_Bounds() const { return bounds_.get(); }
  // Bounds go stale when sheets are inserted or deleted without a walk: the next edit walks.
  void ClearBounds();
  std::int32_t GetPxlId() const override { return 6; }
  // The formula's text (A1 unless the options ask for R1C1), its result and its span.
  TCellValue GetValue(ICellList* cellList, const TWState* options) const override;
  // The what-if result while a data table is calculated, else the cached one.
  double GetNumericValue(TCellValueKind& kind, std::uint8_t& errorCode) const override;
  bool IsFormula() const override { return true; }

  std::int32_t Get_Row() const { return row_; }
  std::int32_t Get_Col() const { return col_; }
  // The cell's own tokens; a cell that shares its formula's tokens gets its copy now.
  const TParsedTokenList& GetData() const { return OwnTokens(); }
  std::unique_ptr<TParsedTokenList> CloneData() const;
  // The formula as public expression tokens; a user-defined or add-in call raises not-supported.
  void GetTokens(TExcelFile* xls, std::shared_ptr<ITokenList>& result) const;
  // The cached result, rebuilt from the record's compact form.
  TSingleFormulaValue Get_FormulaValue() const;
  std::uint16_t Get_OptionFlags() const { return optionFlags_; }
  bool Get_bx() const { return bx_; }
  bool Get_HasSubtotal() const { return hasSubtotal_; }
  bool Get_HasAggregate() const { return hasAggregate_; }
  bool Get_Recalculated() const { return recalculated_; }
  void Set_Recalculated(bool value) { recalculated_ = value; }
  bool Get_Recalculating() const { return recalculating_; }
  void Set_Recalculating(bool value) { recalculating_ = value; }
  // The reserved bytes as loaded; none for a record not read from a file.
  std::optional<std::array<std::uint8_t, 4>> Get_Chn() const {
    return hasChn_ ? std::optional<std::array<std::uint8_t, 4>>(chn_) : std::nullopt;
  }

  // The ARRAY or TABLE record that follows the cell's FORMULA record; the cell keeps its own token.
  TArrayRecord* Get_ArrayRecord() const { return extras_ != nullptr ? extras_->Array.get() : nullptr; }
  void Set_ArrayRecord(std::unique_ptr<TArrayRecord> value);
  TTableRecord* Get_TableRecord() const { return extras_ != nullptr ? extras_->Table.get() : nullptr; }
  void Set_TableRecord(std::unique_ptr<TTableRecord> value);

  // A shared formula expanded into this cell: its own copy of the tokens with the relative
  // references placed for (row, col), the shared bit cleared. A token that cannot be placed raises
  // adapter error 8.
  void MixShared(const TParsedTokenList& shared, std::int32_t row, TGridSize gridSize);
  void MixShared(const TParsedTokenList& shared, std::int32_t row, std::int32_t col, TGridSize gridSize);
  void ArrangeSharedTokens(std::int32_t row, std::int32_t col, TGridSize gridSize);
  // The cell at (row, column of the record) uses the shared tokens without a copy of its own when
  // they fit it (see TSharedTokens::FitsCell); otherwise as MixShared.
  void ShareTokens(const std::shared_ptr<TSharedTokens>& shared, std::int32_t row);
  bool Get_SharesTokens() const { return sharesTokens_ && shared_ != nullptr; }
  // The tokens as held, without expanding shared ones: for walks that only touch tokens whose
  // meaning does not depend on the cell (defined names). Other cells may hold the same list.
  TParsedTokenList& Get_HeldTokens() const { return HeldTokens(); }
  void FindSubtotal(bool& hasSubtotal, bool& hasAggregate) const;
  // A 3-D reference or an external name, defined names not counted.
  bool HasExternRefs() const;

  // The cell's Open XML form inside its open "c" element: the "t" attribute of the result, the "f"
  // element (none for a cell of an array or data table that does not own it) and the "v" element
  // (none for an Empty result).
  // A non-finite cached number is written as the error #NUM!, which every reader accepts.
  void SaveToXlsx(TOpenXmlWriter& writer, std::int32_t row, const ICellList& cells, TExcelFile* xls,
                  bool dates1904) const override;

  // --- recalculation ---
  // Calculates the cached result unless it is current; never raises (engine errors give #N/A,
  // arithmetic ones #NUM!). A formula met again while it calculates is a circular reference: #REF!
  // and a report, or with iteration on the state's CircularFound and no result. Chains of cells
  // deeper than kMaxNesting are finished from the outermost call instead of by deeper recursion,
  // so long chains cannot exhaust the stack; results of the abandoned attempts are never stored.
  void Recalc(ICellList& cells, TExcelFile* xls, std::int32_t sheetIndex, TCalcState& state,
              TCalcStack stack);
  static constexpr std::int32_t kMaxNesting = 128;
  // Any token list, with a fresh state; never raises.
  static TFormulaValue EvaluateFormula(TBaseAggregate* policy, TParsedTokenList& tokens, TWorkbookInfo& info,
                                       bool asReference);
  void NotRecalculated();
  void NotRecalculating();
  bool Get_IsRecalculated() const;
  void Set_IsRecalculated(bool value);
  bool Get_IsRecalculating() const;
  void Set_IsRecalculating(bool value);
  // An evaluation result: trimmed to the shown precision when the workbook asks for it; NaN and
  // infinities become #NUM!.
  void SetFormulaResult(const TSingleFormulaValue& value, bool dates1904, TExcelFile* xls,
                        std::int32_t sheet);
  TSingleFormulaValue TrimPrecisionAsDisplayed(double value, TExcelFile* xls, std::int32_t sheet) const;
  // The first element of an array result; other results as they are.
  static TSingleFormulaValue ArrayToNum(const TFormulaValue& value);
  // A one-row or one-column result repeats over the range; beyond a longer side #N/A.
  static TSingleFormulaValue GetItem(const TFormulaValueArray& values, std::int32_t row, std::int32_t col);
  // The data-table cell (1-based) the formula is calculated for next; 0 for none.
  void SetWhatIf(std::int32_t row, std::int32_t col, std::int32_t sheet);
  void SetWhatIfFormulaResult(const TSingleFormulaValue& value, bool dates1904, std::int32_t sheet,
                              TExcelFile* xls);
  TCellValue Get_WhatIfFormulaValue() const;
  const TWhatIfData* Get_WhatIf() const { return WhatIf(); }

  // Empty and a missing argument become 0; references, ranges and averages #N/A.
  void SetFormulaResult(const TSingleFormulaValue& value);
  // The text of the STRING record that follows the record.
  void SetFormulaValue(std::u16string text);
  void ClearResult();
  void ClearChn();

  // Exactly one tExp token; key is row << 32 | column of the cell it points to, else 0.
  bool IsExp(std::int64_t& key) const;
  bool IsArrayFormula() const;
  bool IsTableFormula() const;
  // The cell belongs to an array formula (a data table) whose ARRAY (TABLE) record the store has
  // at the cell its lone token points to; row and col are that cell, the counts its size. All 0
  // and no record otherwise.
  bool HasArrayFormula(const ICellList& cells, TArrayRecord*& record, std::int32_t& row, std::int32_t& col,
                       std::int32_t& rowCount, std::int32_t& colCount) const;
  bool HasTableFormula(const ICellList& cells, TTableRecord*& record, std::int32_t& row, std::int32_t& col,
                       std::int32_t& rowCount, std::int32_t& colCount) const;
  // The array's or the table's size, the top-left mark on the cell that owns the record; else empty.
  TFormulaSpan GetSpan(const ICellList& cells) const;
  // A non-empty text result, which a STRING record carries.
  bool HasStringRecord() const;
  // The 8 result bytes; a date as its serial in the given date system.
  std::array<std::uint8_t, 8> FormulaResultAsByteArray(bool dates1904) const;

 private:
  // Holds its own empty token slot; the members' initializers do the rest.
  TFormulaRecord();
  // Every field, the tokens cloned.
  TFormulaRecord(const TFormulaRecord& other);
  std::int32_t FormulaSize() const;
  void RecalcNested(ICellList& cells, TExcelFile* xls, std::int32_t sheetIndex, TCalcState& state,
                    TCalcStack stack);
  TSingleFormulaValue Evaluate(ICellList& cells, TExcelFile* xls, std::int32_t sheetIndex, TCalcState& state,
                               TCalcStack stack);
  std::int32_t StringRecordSize() const;
  // The tokens as held: the cell's own or the shared ones, references not placed for the cell.
  // Good for what does not read reference coordinates.
  TParsedTokenList& HeldTokens() const { return OwnList() != nullptr ? *data_ : SharedList(); }
  TParsedTokenList& SharedList() const;
  TSharedTokens& RequireShared() const;
  // The cell's own tokens, expanded from the shared ones first when the cell has none.
  TParsedTokenList& OwnTokens() const;
  // The cell's own tokens, or a copy expanded into expanded that lives as long as the caller needs.
  TParsedTokenList& PlacedTokens(std::unique_ptr<TParsedTokenList>& expanded) const;
  std::unique_ptr<TParsedTokenList> ExpandShared() const;
  // The token part of an insertion or copy (the cell at oldRow, oldCol before the edit) and of a
  // move, with the bounds test.
  void ArrangeTokensInsertRange(std::int32_t oldRow, std::int32_t oldCol, const TXlsCellRange& range,
                                std::int32_t rowCount, std::int32_t colCount, std::int32_t copyRowOffset,
                                std::int32_t copyColOffset, const TSheetInfo& sheetInfo,
                                TSharedTokensRemap* remap = nullptr);
  void ArrangeTokensMoveRange(const TXlsCellRange& range, std::int32_t oldRow, std::int32_t oldCol,
                              std::int32_t newRow, std::int32_t newCol, const TSheetInfo& sheetInfo);
  // Runs walk over the tokens with fresh bounds. A cell sharing its formula's tokens walks its own
  // copy as it held it at (oldRow, oldCol), and keeps sharing only while that copy is what the
  // shared tokens give where it now stands; its bounds then hold the cell too, as its offsets
  // change whenever it moves.
  template <class TWalk>
  void WalkTokens(std::int32_t oldRow, std::int32_t oldCol, TWalk&& walk);

  // The cell's own tokens, or the shared ones when sharesTokens_, in the room of one shared
  // pointer: expanding only changes how the same formula is held. Only SetOwnTokens and
  // SetSharedTokens switch between them (and the constructors and the destructor).
  union {
    mutable std::unique_ptr<TParsedTokenList> data_{};
    mutable std::shared_ptr<TSharedTokens> shared_;
  };
  TParsedTokenList* OwnList() const { return sharesTokens_ ? nullptr : data_.get(); }
  void SetOwnTokens(std::unique_ptr<TParsedTokenList> tokens) const;
  void SetSharedTokens(std::shared_ptr<TSharedTokens> tokens) const;
  // What few cells have, in one block: a sheet of plain formulas keeps a pointer per cell.
  struct TExtras {
    std::unique_ptr<TArrayRecord> Array;
    std::unique_ptr<TTableRecord> Table;
    std::unique_ptr<TWhatIfData> WhatIf;
  };
  TExtras& Extras();
  TWhatIfData* WhatIf() const { return extras_ != nullptr ? extras_->WhatIf.get() : nullptr; }
  std::unique_ptr<TExtras> extras_;
  std::unique_ptr<TFormulaBounds> bounds_;
  // The cached result in a compact form, a sheet holding one record per formula cell: the kind,
  // then one slot with the number, or for a non-empty text result its characters apart. Stored
  // results are never references, ranges or averages (SetFormulaResult turns them into #N/A).
  const std::u16string& ResultText() const;
  double ResultNum() const { return ResultKind() == TFormulaValueKind::StringValue ? 0 : resultNum_; }
  void StoreResult(const TSingleFormulaValue& value);
  // Any kind but text; a text held before is freed.
  void StoreScalar(TFormulaValueKind kind, double num);
  void StoreText(std::unique_ptr<std::u16string> text);
  // Hands the characters of a text result out of the slot, leaving an empty text; null otherwise.
  std::unique_ptr<std::u16string> TakeText();
  // The result bytes of a FORMULA body.
  void StoreDecodedResult(std::span<const std::uint8_t> body);
  TFormulaValueKind ResultKind() const { return static_cast<TFormulaValueKind>(resultKind_); }
  // hasSubtotal_ and hasAggregate_ from the tokens.
  void RefreshSubtotalMarks();
  // Which member is set follows resultKind_; only StoreScalar, StoreText and TakeText change them.
  // The text is owned: it comes from and goes back to a unique_ptr there.
  union {
    double resultNum_ = 0;
    std::u16string* resultText_;
  };
  std::int32_t row_ = 0;
  std::int32_t col_ = 0;
  std::uint16_t optionFlags_ = 0;
  // The reserved bytes as loaded, when hasChn_.
  std::array<std::uint8_t, 4> chn_{};
  std::uint8_t resultKind_ = 0;
  bool hasChn_ : 1 = false;
  bool bx_ : 1 = false;
  bool recalculating_ : 1 = false;
  bool recalculated_ : 1 = false;
  bool hasSubtotal_ : 1 = false;
  bool hasAggregate_ : 1 = false;
  mutable bool sharesTokens_ : 1 = false;

 public:
  // The sheet's recalculation list; not owned, none when not listed.
  TFormulaRecord* NextFormula = nullptr;
  TFormulaRecord* PrevFormula = nullptr;
};

}  // namespace tabulon
