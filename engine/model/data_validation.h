#pragma once
// Data validations of a sheet: each a rule with its formulas and texts over a list of ranges,
// stored as one DVAL record followed by the DV records of every validation.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/object_records.h"
#include "engine/model/formula_adjuster.h"
#include "engine/model/range_list.h"

namespace tabulon {

class INameRecordList;
class TCellAddress;
class TCellValue;
class TDeletedRanges;
class TExcelFile;
class TFunctionCache;
class TEditParts;
class TParsedTokenList;
class TReferences;
struct TFormulaTextOptions;

inline constexpr std::int32_t kDValId = 0x01B2;
inline constexpr std::int32_t kDVId = 0x01BE;

class TDataValidation : public TRangeEntry {
 public:
  // 432 ranges a record, single cells allowed, clipped to the binary grid, neighbours merged.
  TDataValidation();
  ~TDataValidation() override;

  std::int32_t ValidationType = 0;
  std::int32_t Condition = 0;
  std::unique_ptr<TParsedTokenList> FirstFormula;
  std::unique_ptr<TParsedTokenList> SecondFormula;
  bool IgnoreEmptyCells = false;
  bool InCellDropDown = false;
  bool ExplicitList = false;
  bool ShowErrorBox = false;
  std::u16string ErrorBoxCaption;
  std::u16string ErrorBoxText;
  bool ShowInputBox = false;
  std::u16string InputBoxCaption;
  std::u16string InputBoxText;
  std::int32_t ErrorIcon = 2;
  std::int32_t ImeMode = 0;
  std::uint16_t FirstFormulaUnused = 0;
  std::uint16_t SecondFormulaUnused = 0;

  // The rule back to blank; ranges and unused words stay.
  void Clear();

  std::unique_ptr<TRangeEntry> DoCopyTo(const TSheetInfo* sheetInfo) const override;
  std::unique_ptr<TRangeEntry> MemberwiseClone() const override;
  // A DV record: xls and cache give the formulas their workbook context.
  void LoadFromStream(TExcelFile* xls, TFunctionCache* cache, TxBaseRecord& record);
  void SaveToStream(IDataStream& stream, TSaveData& saveData) override;
  void SaveRangeToStream(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range) override;
  std::int64_t TotalSize() override;
  std::int64_t TotalRangeSize(const TXlsCellRange& range) override;
  // Cells inserted at band or band deleted (negative counts), the cells beside pushed along. Cells
  // whose relative references must change their offsets otherwise than the first cells', as the
  // cells or what they read are pushed along, leave for the validations returned, each with formulas
  // of their own; none when one set of formulas serves every cell.
  [[nodiscard]] std::vector<std::unique_ptr<TDataValidation>> ShiftCells(const TXlsCellRange& band,
                                                                         std::int32_t rowCount,
                                                                         std::int32_t colCount,
                                                                         const TSheetInfo* sheetInfo);
  // The cells of cellRange moved to (newRow, newCol), parting the validation as ShiftCells does.
  [[nodiscard]] std::vector<std::unique_ptr<TDataValidation>> MoveCells(const TXlsCellRange& cellRange,
                                                                        std::int32_t newRow,
                                                                        std::int32_t newCol,
                                                                        const TSheetInfo* sheetInfo);
  // The same edits made on another sheet, which 3-D references read: the validated cells stay, and
  // part as the cells they read go.
  [[nodiscard]] std::vector<std::unique_ptr<TDataValidation>> ShiftReadCells(const TXlsCellRange& band,
                                                                             std::int32_t rowCount,
                                                                             std::int32_t colCount,
                                                                             const TSheetInfo* sheetInfo);
  [[nodiscard]] std::vector<std::unique_ptr<TDataValidation>> MoveReadCells(const TXlsCellRange& cellRange,
                                                                            std::int32_t newRow,
                                                                            std::int32_t newCol,
                                                                            const TSheetInfo* sheetInfo);
  // The cells (0-based) join the validation; its formulas keep reading what they read.
  void AddCells(std::span<const TXlsCellRange> cells);
  // The cells (0-based) leave the validation; its formulas keep reading what they read from the rest.
  // Whether any of its cells left.
  bool RemoveCells(std::span<const TXlsCellRange> cells);
  // The same rule over the cells (0-based) that copy puts where they are, reading from each what its
  // cell of copy.From read (WriteForCopy).
  std::unique_ptr<TDataValidation> CopiedValidation(std::span<const TXlsCellRange> cells,
                                                    const TCellCopy& copy, const TSheetInfo* sheetInfo) const;
  // Whether every relative reference has the same offset from each one's cells.
  bool SameOffsets(const TDataValidation& other) const;
  // A formula refers to cells.
  bool ReadsCells() const;
  // ShiftCells for the inserted cells unless the mode shifts none, then the source's cells copied
  // into them by whichever part holds them.
  [[nodiscard]] std::vector<std::unique_ptr<TDataValidation>> InsertAndCopyCells(
      const TXlsCellRange& sourceRange, std::int32_t destRow, std::int32_t destCol, std::int32_t rowCount,
      std::int32_t colCount, std::int32_t copyMode, TTbnInsertMode insertMode, const TSheetInfo* sheetInfo);
  void UpdateDeletedRanges(TDeletedRanges& deleted);
  // The cell the formulas are written for: the first cell of the ranges.
  TAddress FormulaBase() const;
  // Raises the not-supported error when a formula is present and no adjuster is installed.
  void CheckCanAdjust() const;
  // CheckCanAdjust, and for a copy into another workbook that workbook's token cache (its globals)
  // when a formula is present.
  void CheckCanCopyTo(const TSheetInfo* sheetInfo) const;

  // Adapter error 75 without a first formula a rule needs, 76 without a second one.
  void CheckNullFormulas() const;
  // Flags, the four texts and the two formulas as every DV record of this validation starts.
  std::vector<std::uint8_t> HeaderBytes(INameRecordList* names) const;
  std::int32_t HeaderSize() const { return static_cast<std::int32_t>(HeaderBytes(nullptr).size()); }
  // A formula refers to what the format's validation formulas cannot hold (written as an error).
  bool LosesPartsInBinary() const;
  std::uint32_t OptionFlags() const;

  // Formula texts longer than 255 characters raise adapter error 73 or 74; parse errors raise
  // unless reading Open XML or lenient. baseCell (0-based row and column) counts relative references
  // of Open XML text; its row below 0 means none.
  static std::unique_ptr<TDataValidation> CreateFromData(const TDataValidationInfo& info, TExcelFile* xls,
                                                         bool readingXlsx, std::int32_t baseRow,
                                                         std::int32_t baseCol, bool lenientFormulas);
  void GetDataValidationInfo(TExcelFile* xls, bool relativeToFirstCell, const TFormulaTextOptions& context,
                             TDataValidationInfo& info) const;
  bool IsDvInfo(const TDataValidation& other) const;
  // Whether its formulas mean the same written for this first cell (0-based) once the ranges are
  // added: they are written for it and it stays the first cell, or they refer to no cells.
  bool HasBaseCell(std::int32_t row, std::int32_t col, std::span<const TXlsCellRange> added = {}) const;
  void AddRange(const TXlsCellRange& range);
  // Searched from the last range; range is set 1-based on a hit, null otherwise.
  bool Contains(std::int32_t row, std::int32_t col, TXlsCellRange& range) const;
  std::vector<TXlsCellRange> GetRanges(bool oneBased) const {
    return rangeValuesList_->GetXlsCellRanges(oneBased);
  }
  bool IsEmpty() const { return rangeValuesList_->Count() == 0; }
  bool IsEmpty(const TXlsCellRange& range) const { return rangeValuesList_->CountRangeRecords(range) == 0; }
  // A list rule whose source is a 3-D reference needs the 2010 extension.
  bool IsFromSpecifiedVersion(bool needs2010) const;

  // ---- checking cell values (sheet, rows and columns 0-based; xls recalculates what it reads)
  // Every cell of every range; failing cells are appended to errors, up to maxErrors when above 0.
  void CheckDataValidations(TExcelFile& xls, std::int32_t sheet, std::vector<TCellAddress>& errors,
                            std::int32_t maxErrors) const;
  void CheckOneDataValidationRange(TExcelFile& xls, std::int32_t sheet, const TExcelRange& range,
                                   std::vector<TCellAddress>& errors, std::int32_t maxErrors) const;
  // Whether the cell passes; a failing one is appended to errors when given.
  bool CheckOneDataValidation(TExcelFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col,
                              std::vector<TCellAddress>* errors) const;
  bool CheckCondition(TExcelFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col,
                      bool mustBeInteger) const;
  bool CheckCondition(TExcelFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col,
                      bool mustBeInteger, double value) const;
  bool CheckTextLength(TExcelFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col) const;
  bool CheckCustom(TExcelFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col) const;
  bool CheckList(TExcelFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col) const;
  // The formula evaluated as if it stood in the cell.
  TCellValue GetFormula(TParsedTokenList* tokens, TExcelFile& xls, std::int32_t sheet, std::int32_t row,
                        std::int32_t col) const;

 private:
  // AddCells, or without adding RemoveCells; whether any cell it held was among them.
  bool ChangeCells(std::span<const TXlsCellRange> cells, bool adding);
  // Cells leave through RemoveCells, which writes the formulas anew when the first cell goes.
  using TRangeEntry::ClearRange;
  // Moving or shifting cells may part a validation in two, which only the list can hold: MoveCells,
  // ShiftCells and InsertAndCopyCells.
  using TRangeEntry::ArrangeInsertRange;
  using TRangeEntry::DeleteRange;
  using TRangeEntry::InsertAndCopyRange;
  using TRangeEntry::MoveRange;

  // The same rule and texts over the ranges given, with copies of the formulas.
  std::unique_ptr<TDataValidation> CopyOver(std::unique_ptr<TRangeValuesList> ranges) const;
  // The edits of ShiftCells and MoveCells, or with cellsStay of ShiftReadCells and MoveReadCells, once
  // the formulas are known to refer to cells.
  std::vector<std::unique_ptr<TDataValidation>> PartShifted(const TXlsCellRange& band, std::int32_t rowCount,
                                                            std::int32_t colCount,
                                                            const TSheetInfo* sheetInfo, bool cellsStay);
  std::vector<std::unique_ptr<TDataValidation>> PartMoved(const TXlsCellRange& cellRange, std::int32_t newRow,
                                                          std::int32_t newCol, const TSheetInfo* sheetInfo,
                                                          bool cellsStay);
  // adjust gives formulas written for a kind's first cell (0-based) what the edit makes of them from
  // there; arrangeRanges moves the ranges.
  std::vector<std::unique_ptr<TDataValidation>> PartByKinds(
      TEditParts& kinds, const TAddress& base,
      const std::function<void(TParsedTokenList&, const TAddress&)>& adjust,
      const std::function<void()>& arrangeRanges);
};

class TDataValidationList : public TTabulonObject {
 public:
  TDataValidationList();
  ~TDataValidationList() override;

  void Clear();
  std::int32_t Count() const { return static_cast<std::int32_t>(validations_.size()); }
  std::int32_t GetCount(const TXlsCellRange& range) const;
  TDataValidation& Item(std::int32_t index) const { return *validations_[static_cast<std::size_t>(index)]; }
  std::int32_t Add(std::unique_ptr<TDataValidation> validation);

  // The first 14 bytes of the DVAL body; a shorter body is completed from the default.
  void LoadDVal(const TxBaseRecord& record);
  // A DV record becomes a new validation.
  void LoadDV(TExcelFile* xls, TFunctionCache* cache, TxBaseRecord& record);
  const std::vector<std::uint8_t>& DValData() const { return dvalData_; }
  void CopyFrom(const TDataValidationList* source, const TSheetInfo* sheetInfo);

  // Range is 0-based; baseRow below 0 means no base cell.
  void AddRange(const TXlsCellRange& range, const TDataValidationInfo& info, TExcelFile* xls,
                bool dropHeaderWhenEmpty, bool readingXlsx, bool lenientFormulas, std::int32_t baseRow,
                std::int32_t baseCol) {
    AddRanges({&range, 1}, info, xls, dropHeaderWhenEmpty, readingXlsx, lenientFormulas, baseRow, baseCol);
  }
  // The ranges, in order, go to one validation, which their base cell is the first cell of.
  void AddRanges(std::span<const TXlsCellRange> ranges, const TDataValidationInfo& info, TExcelFile* xls,
                 bool dropHeaderWhenEmpty, bool readingXlsx, bool lenientFormulas, std::int32_t baseRow,
                 std::int32_t baseCol);
  void ClearRange(const TXlsCellRange& range, bool dropHeaderWhenEmpty);
  // The first validation holding the 0-based cell; range gets its range 1-based (null when none).
  void GetDataValidation(std::int32_t row, std::int32_t col, TExcelFile* xls, TXlsCellRange& range,
                         bool relativeToFirstCell, const TFormulaTextOptions& context,
                         TDataValidationInfo& info) const;
  void GetDataValidation(std::int32_t index, TExcelFile* xls, bool relativeToFirstCell,
                         const TFormulaTextOptions& context, TDataValidationInfo& info) const;
  std::vector<TXlsCellRange> GetDataValidationRange(std::int32_t index, bool oneBased) const {
    return Item(index).GetRanges(oneBased);
  }

  void InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow, std::int32_t destCol,
                          std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                          TTbnInsertMode insertMode, const TSheetInfo* sheetInfo);
  // Each validation takes copies of its cells inside each copy's range, all found before the first
  // lands; copies its formulas cannot serve get validations of their own, after it.
  void CopyCells(std::span<const TCellCopy> copies, const TSheetInfo* sheetInfo);
  // The validations of area's cells (0-based) give their structured references the table names
  // rename answers (see RenameTableRefs). One reaching past area whose formulas would change leaves
  // its cells in area to a validation of its own, which alone is renamed.
  void RenameTables(const TXlsCellRange& area, const std::function<bool(std::u16string&)>& rename);
  void DeleteRange(const TXlsCellRange& cellRange, std::int32_t rowCount, std::int32_t colCount,
                   const TSheetInfo* sheetInfo);
  void MoveRange(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                 const TSheetInfo* sheetInfo);
  // The edits of another sheet, which the formulas may read.
  void ArrangeInsertRange(const TXlsCellRange& band, std::int32_t rowCount, std::int32_t colCount,
                          const TSheetInfo* sheetInfo);
  void ArrangeMoveRange(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                        const TSheetInfo* sheetInfo);
  void UpdateDeletedRanges(TDeletedRanges& deleted);
  void ShrinkList();

  // -1 when the cell passes or no validation covers it, else the index of the one refusing it.
  std::int32_t CheckDataValidation(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                   TExcelFile& xls) const;
  void CheckDataValidation(TExcelFile& xls, std::int32_t sheet, std::int32_t index,
                           std::vector<TCellAddress>& errors, std::int32_t maxErrors) const {
    Item(index).CheckDataValidations(xls, sheet, errors, maxErrors);
  }

  // A validation with cells refers to what the format's validation formulas cannot hold.
  bool LosesPartsInBinary() const;
  // A null range: every validation.
  std::int64_t TotalSize(const TXlsCellRange& range);
  void SaveToStream(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range);

  std::int32_t Get_xWindow() const;
  std::int32_t Get_yWindow() const;
  // Values outside 0..65535 raise core error 5.
  void Set_xWindow(std::int32_t value);
  void Set_yWindow(std::int32_t value);
  bool Get_DisablePrompts() const;
  void Set_DisablePrompts(bool value);
  void ClearObjId();
  std::int32_t CountVersion(bool needs2010) const;
  bool Has2010Entries() const { return CountVersion(true) > 0; }
  bool DvIsFromSpecifiedVersion(std::int32_t index, bool needs2010) const {
    return Item(index).IsFromSpecifiedVersion(needs2010);
  }
  // Validation formulas follow edits only through the installed formula adjuster.
  void CheckCanAdjust() const;

 private:
  void CreateNewHeaderData();
  void SetWindow(std::int32_t offset, std::int32_t value);
  // A part that left the validation at index by an edit, placed right after it; index moves on to
  // the part.
  void PlaceAfter(std::size_t& index, std::unique_ptr<TDataValidation> part);
  void PlaceAfter(std::size_t& index, std::vector<std::unique_ptr<TDataValidation>> parts);

  std::vector<std::unique_ptr<TDataValidation>> validations_;
  std::vector<std::uint8_t> dvalData_;
};

}  // namespace tabulon
