#pragma once
// The stored form of one conditional-format rule: formulas as parsed token lists, the partial
// format as an index into the workbook's differential formats, and the colour-scale, data-bar and
// icon-set definitions with their thresholds. It converts to and from the public rules, decides
// whether it holds for a cell, and computes what it changes in the cell's format or drawing.
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/condfmt/cf_public.h"
#include "engine/core/address.h"
#include "engine/core/cell_value.h"
#include "engine/core/hash_set.h"
#include "engine/core/scratch_memory.h"
#include "engine/core/sheet_records.h"
#include "engine/formula/calc_context.h"
#include "platform/rtl/checked.h"

namespace tabulon {

class TBaseParsedToken;
class TDataToken;
class TExcelFile;
class TParsedTokenList;
class TSheetInfo;
class TWorkbookGlobals;
struct TTbnFormat;

// The cells of a block whose value occurs more than once among its ranges, when the ranges are
// too large for TDuplicateMarks.
using TDuplicateCells = HashSet<TCellRowAndCol>;

// The same cells as one bit a cell of the block's ranges (0-based): cells are asked one after the
// other, and the bit of the next cell lies beside the last one where a hash probe lands anywhere.
class TDuplicateMarks {
 public:
  // Null when the ranges hold too many cells for their bits to pay. Cells may repeat.
  static std::unique_ptr<TDuplicateMarks> Create(const std::vector<TXlsCellRange>& ranges,
                                                 std::span<const TCellRowAndCol> cells);
  bool Contains(std::int32_t row, std::int32_t col) const;

 private:
  struct TArea {
    TXlsCellRange Range;
    std::size_t First = 0;
  };
  std::vector<TArea> areas_;
  std::vector<std::uint64_t> bits_;
};

// What stays the same from cell to cell while a sheet's displayed formats are answered: today's
// date is broken down once a day rather than once a cell.
class TCfRun {
 public:
  struct TToday {
    double Day = 0;
    // 1 = Sunday.
    std::int32_t WeekDay = 0;
    // Serials of the first and last days of last, this and next month; First > Last for a month
    // outside the calendar.
    double MonthFirst[3] = {1, 1, 1};
    double MonthLast[3] = {0, 0, 0};
  };
  // Reads the clock every time: the run may outlive midnight or a fixed test clock.
  const TToday& Today();
  // The run's evaluation state, as new, for one read or formula at a time; null while an earlier
  // use has not given it back (a formula that asks for displayed formats itself).
  TCalcState* TakeState();
  // untouched: no formula was evaluated with it, so it is still as new.
  void GiveBackState(bool untouched = false) {
    stateTaken_ = false;
    stateFresh_ = untouched;
  }

  // Part of one row (0-based columns first..last) read at once, for a caller that asks cells
  // along rows: one read of the cell store a row rather than one a cell. A failed read keeps
  // nothing, so every cell is then read alone with its own failure.
  void ReadRow(TExcelFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t first, std::int32_t last);
  bool HoldsRowCell(std::int32_t sheet, std::int32_t row, std::int32_t col) const {
    return sheet == rowSheet_ && row == row_ && col >= rowFirst_ && col <= rowLast_;
  }
  // A number or an empty cell of the row read; false for any other cell, which is read alone.
  bool RowNumber(std::int32_t sheet, std::int32_t row, std::int32_t col, bool& isNumber,
                 double& number) const {
    if (!HoldsRowCell(sheet, row, col)) return false;
    const auto i = static_cast<std::size_t>(col - rowFirst_);
    if (rowKinds_[i] == kRowOther) return false;
    isNumber = rowKinds_[i] == kRowNumber;
    number = rowNumbers_[i];
    return true;
  }
  // Cell values may have changed.
  void ForgetRow() { rowSheet_ = 0; }

 private:
  static constexpr std::uint8_t kRowEmpty = 0, kRowNumber = 1, kRowOther = 2;
  std::int32_t rowSheet_ = 0;
  std::int32_t row_ = -1;
  std::int32_t rowFirst_ = 0;
  std::int32_t rowLast_ = -1;
  std::vector<std::uint8_t> rowKinds_;
  std::vector<double> rowNumbers_;
  bool known_ = false;
  TToday today_;
  // Built once and set back for every use: building a state a cell costs more than the read.
  std::optional<TCalcState> state_;
  bool stateTaken_ = false;
  bool stateFresh_ = false;
};

// One cell (0-based, sheet 1-based) put to the rules: read once, however many rules and range
// formats of the cell look at its value.
class TCfCell {
 public:
  TCfCell(TExcelFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col, TCfRun* run = nullptr)
      : Xls(xls), Sheet(sheet), Row(row), Col(col), run_(run) {}
  TCfCell(const TCfCell&) = delete;
  TCfCell& operator=(const TCfCell&) = delete;

  TExcelFile& Xls;
  const std::int32_t Sheet;
  const std::int32_t Row;
  const std::int32_t Col;

  // The value, a formula's result for a formula cell; raises what reading it raised.
  const TCellValue& Value();
  // A cell that holds a plain number, or a formula whose result is one: that number, as Value
  // would answer it, without making a value.
  bool PlainNumber(double& number) {
    if (!read_) Read();
    if (failure_ || !isNumber_) return false;
    number = number_;
    return true;
  }
  // As a number: kind Number only for numbers; errorCode 255 when no error. A read that failed
  // gives kind Error.
  double Numeric(TCellValueKind& kind, std::int32_t& errorCode);
  // The run's, or one of the cell's own.
  TCfRun& Run() {
    if (run_ != nullptr) return *run_;
    if (!ownRun_) ownRun_.emplace();
    return *ownRun_;
  }

 private:
  void Read();
  // Most cells come from the row read: the cell read alone, and what it may raise, stays apart.
  [[gnu::noinline]] void ReadAlone();
  TCfRun* run_;
  std::optional<TCfRun> ownRun_;
  bool read_ = false;
  std::exception_ptr failure_;
  // A stored number as the plain number, as most cells hold: no cell value is made for it unless
  // a rule asks for the value itself.
  bool isNumber_ = false;
  double number_ = 0;
  // As the cell store answered it; a formula's result converted only for a formula cell.
  std::optional<TCellValue> stored_;
  // Made only for a formula cell: most cells hold plain values.
  std::optional<TCellValue> value_;
};

// A rule formula made only of numbers, references to single cells, arithmetic, comparisons and
// number functions, turned once into steps over plain numbers: the general evaluation sets up a
// state, a stack and a value per token for every cell. A value the steps do not take (a cell that
// holds no number, a result that is no number) hands the cell back to the general evaluation, so
// the answer stays the same.
class TCfCompiledFormula {
 public:
  // Null when the formula holds anything else, or is a lone constant.
  static std::unique_ptr<TCfCompiledFormula> Compile(const TParsedTokenList& tokens);
  // False when the general evaluation must answer.
  bool Evaluate(TCfCell& cell, TCellValue& result) const;
  // The same answer as a number, and whether it is TRUE or FALSE rather than a number.
  bool Evaluate(TCfCell& cell, double& number, bool& logical) const;
  // Whether it was made from these tokens, as they still are.
  bool MadeFrom(const TParsedTokenList* tokens) const;

 private:
  enum class TKind : std::uint8_t { Number, Ref, Arith, Compare, Func1, FuncN };
  struct TStep {
    TKind Kind = TKind::Number;
    double Number = 0;
    const TBaseParsedToken* Token = nullptr;
  };
  static constexpr std::size_t kMostDepth = 16;
  const TParsedTokenList* source_ = nullptr;
  std::vector<const TBaseParsedToken*> tokens_;
  std::vector<TStep> steps_;
  mutable std::vector<double> args_;
};

// One threshold: its kind, its formula and the value computed for the block's current statistics.
class TConditionalFormatValueObjectDXF : public TTabulonObject {
 public:
  TConditionalFormatValueObjectDXF();
  TConditionalFormatValueObjectDXF(bool greaterOrEqual, TCfvoType cfvoType,
                                   std::unique_ptr<TParsedTokenList> value, bool hasExternRefs);
  // Parses the text (see SetValue).
  TConditionalFormatValueObjectDXF(bool greaterOrEqual, TCfvoType cfvoType, const std::u16string& value,
                                   TExcelFile* xls, bool addEquals);
  ~TConditionalFormatValueObjectDXF() override;

  bool HasCachedValue = false;
  double CachedValue = 0;
  bool GreaterOrEqual = false;
  TCfvoType CfvoType = TCfvoType::Number;
  std::unique_ptr<TParsedTokenList> Value;
  // The formula refers to another sheet or workbook.
  bool HasExternRefs = false;

  void SetValue(const std::u16string& text, TExcelFile* xls, bool addEquals);
  std::u16string ValueText(TExcelFile* xls) const;
  std::unique_ptr<TConditionalFormatValueObject> ToPublicCFVO(TExcelFile* xls) const;
  static std::unique_ptr<TConditionalFormatValueObjectDXF> FromPublicCFVO(
      TExcelFile* xls, const TConditionalFormatValueObject& value);
  // Token lists are copied for the target workbook when sheetInfo says it differs.
  std::unique_ptr<TConditionalFormatValueObjectDXF> Clone(const TSheetInfo* sheetInfo) const;
  bool Equals(const TTabulonObject* other) const override;
  bool GetCachedValue(double& value) const {
    value = CachedValue;
    return HasCachedValue;
  }

  // ---- threshold values for the block's statistics (sorted may be null)
  void CacheValue(TExcelFile& xls, std::int32_t sheet, const TScratchVector<double>* sorted, double maximum,
                  double minimum);
  bool CalcValue(TExcelFile& xls, std::int32_t sheet, double& value, const TScratchVector<double>* sorted,
                 double maximum, double minimum) const;
  // The positions among count sorted values that a percentile threshold reads: false when it
  // reads none (a failed or out-of-range percent, no values, another kind).
  bool PercentilePositions(TExcelFile& xls, std::int32_t sheet, std::size_t count, std::size_t& low,
                           std::size_t& high) const;
  static void PercentilePositions(std::size_t count, double percent, std::size_t& low, std::size_t& high,
                                  double& position);
  // No formula, or an empty result, gives 0; anything but a number fails.
  bool CalcFormula(TExcelFile& xls, std::int32_t sheet, double& value) const;
};

class TConditionalFormatValueListDXF : public TTabulonObject {
 public:
  void Add(std::unique_ptr<TConditionalFormatValueObjectDXF> value) {
    if (value) items_.push_back(std::move(value));
  }
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(items_.size()); }
  // Read for every cell a range format shows.
  TConditionalFormatValueObjectDXF& Get_Item(std::int32_t index) const {
    return *rtl::CheckedAt(items_, index);
  }
  std::unique_ptr<TConditionalFormatValueListDXF> Clone(const TSheetInfo* sheetInfo) const;
  bool Equals(const TTabulonObject* other) const override;
  // Takes over the other list's items and leaves it empty.
  void MoveFrom(TConditionalFormatValueListDXF& other);
  // Clears target, then appends every item from position skip on.
  void CopyTo(TConditionalFormatValueList& target, TExcelFile* xls, std::int32_t skip) const;
  void CopyFrom(const TConditionalFormatValueList& source, TExcelFile* xls, bool clearFirst);
  bool HasExternRefs() const;
  void UpdateCFVOs(TExcelFile& xls, std::int32_t sheet, double minimum, double maximum,
                   const TScratchVector<double>* sorted);

 private:
  std::vector<std::unique_ptr<TConditionalFormatValueObjectDXF>> items_;
};

class TConditionalFormatValueAndColorListDXF : public TTabulonObject {
 public:
  TConditionalFormatValueAndColorListDXF();
  std::unique_ptr<TConditionalFormatValueListDXF> Values;
  std::unique_ptr<TConditionalFormatColorList> Colors;
  bool Equals(const TTabulonObject* other) const override;
};

class TConditionalFormatDefColorScaleDXF : public TTabulonObject {
 public:
  TConditionalFormatDefColorScaleDXF();
  std::unique_ptr<TConditionalFormatValueAndColorListDXF> ValuesAndColors;
  bool HasExternRefs() const { return ValuesAndColors->Values->HasExternRefs(); }
  std::unique_ptr<TConditionalFormatDefColorScaleDXF> Clone(const TSheetInfo* sheetInfo) const;
  bool Equals(const TTabulonObject* other) const override;
};

class TConditionalFormatDefDataBarDXF : public TTabulonObject {
 public:
  TConditionalFormatDefDataBarDXF();
  // Minimum first, maximum second when complete.
  std::unique_ptr<TConditionalFormatValueListDXF> Values;
  std::unique_ptr<TDataBarColors> Colors;
  std::int32_t MaxLength = 0;
  std::int32_t MinLength = 0;
  bool ShowValue = false;
  bool Border = false;
  bool Gradient = false;
  TDataBarDirection Direction = TDataBarDirection::Context;
  bool NegativeBarColorSameAsPositive = false;
  bool NegativeBarBorderColorSameAsPositive = false;
  TDataBarAxisPosition AxisPosition = TDataBarAxisPosition::Automatic;

  bool HasExternRefs() const { return Values->HasExternRefs(); }
  std::unique_ptr<TConditionalFormatDefDataBarDXF> Clone(const TSheetInfo* sheetInfo) const;
  bool Equals(const TTabulonObject* other) const override;
};

class TConditionalFormatDefIconSetDXF : public TTabulonObject {
 public:
  TConditionalFormatDefIconSetDXF();
  // One per icon, lowest first; the first one takes no part in choosing an icon.
  std::unique_ptr<TConditionalFormatValueListDXF> Values;
  TCondFmtIconSet IconSet = TCondFmtIconSet::None;
  std::vector<TConditionalFormatCustomIconDef> CustomIcons;
  bool Reverse = false;
  bool ShowValue = false;

  bool Get_IsCustom() const { return !CustomIcons.empty(); }
  bool HasExternRefs() const { return Values->HasExternRefs(); }
  std::unique_ptr<TConditionalFormatDefIconSetDXF> Clone(const TSheetInfo* sheetInfo) const;
  bool Equals(const TTabulonObject* other) const override;
};

class TConditionalFormatRuleDXF : public TTabulonObject {
 public:
  TConditionalFormatRuleDXF(TConditionalFormatKind ruleType, std::u16string id, std::int32_t dxfId,
                            std::int32_t priority, bool stopIfTrue);
  ~TConditionalFormatRuleDXF() override;

  // ---- statistics of the block, rewritten by every Recalc
  double TopNValue = 0;
  double Average = 0;
  bool HasAverage = false;
  double StdDeviation = 0;
  // The block's duplicate cells, as bits or, when it has no bits, as a set; not owned. Both null
  // without statistics.
  const TDuplicateCells* DuplicateCells = nullptr;
  const TDuplicateMarks* DuplicateMarks = nullptr;

  bool FormulasHaveExternRefs = false;
  TConditionalFormatKind RuleType;
  // Into the workbook's differential formats; -1 for none.
  std::int32_t DxfId;
  std::int32_t Priority;
  bool StopIfTrue;
  std::unique_ptr<TConditionalFormatDefDataBarDXF> DataBar;
  std::unique_ptr<TConditionalFormatDefIconSetDXF> IconSet;
  std::unique_ptr<TConditionalFormatDefColorScaleDXF> ColorScale;
  // The condition of an expression, the first operand of a cell-value rule, the searched text of a
  // text rule, the optional condition of a range format.
  std::unique_ptr<TParsedTokenList> Formula1;
  // The second operand of between and not between.
  std::unique_ptr<TParsedTokenList> Formula2;
  TConditionType Operator = TConditionType::None;
  bool Bottom = false;
  bool Percent = false;
  std::int32_t Rank = 0;
  tabulon::TTimePeriod TimePeriod = tabulon::TTimePeriod::Today;
  bool BelowAverage = false;
  bool EqualAverage = false;
  std::int32_t StdDevCount = 0;
  // Pairs a base rule with its Open XML 2010 extension rule while a sheet is read.
  std::u16string Id;

  // Formula texts are written as for cell A1; empty gives no formula. Parse errors raise.
  void SetFormulas(const std::u16string& formula1, const std::u16string& formula2, TExcelFile* xls);
  // A text rule's text: with asString a single string constant, else a parsed formula.
  void SetText(const std::u16string& text, bool asString, TExcelFile* xls);
  static std::unique_ptr<TParsedTokenList> GetFormulaTokens(const std::u16string& text, TExcelFile* xls,
                                                            std::int32_t startRow, std::int32_t startCol,
                                                            bool addEquals, bool& hasExternRefs);
  static bool StringIsFormula(const std::u16string& text) { return !text.empty() && text[0] == u'='; }
  static bool IsRangeFormat(TConditionalFormatKind kind) {
    return kind == TConditionalFormatKind::ColorScale || kind == TConditionalFormatKind::DataBar ||
           kind == TConditionalFormatKind::IconSet;
  }
  bool IsRangeFormat() const { return IsRangeFormat(RuleType); }

  // ---- the public model. Kinds outside 0..17 raise adapter error 33. The rule's differential
  // format is added to the workbook once its formulas are read, unless withFormat is false: then
  // SetFormatOf adds it, once every rule of a block has been read.
  static std::unique_ptr<TConditionalFormatRuleDXF> FromPublicRule(const TConditionalFormatRule& rule,
                                                                   TExcelFile* xls, TWorkbookGlobals& globals,
                                                                   bool withFormat = true);
  void SetFormatOf(const TConditionalFormatRule& rule, TWorkbookGlobals& globals);
  TConditionalFormatRulePtr ToPublicRule(TExcelFile* xls, const TWorkbookGlobals& globals) const;
  // The index of an equal differential format, added when the workbook has none.
  static std::int32_t GetFormatDXF(const TConditionalFormatDefStandard& def, TWorkbookGlobals& globals);
  void FormatDefault(const TWorkbookGlobals& globals, TConditionalFormatDefStandard& def) const;

  std::u16string Formula1Text(TExcelFile* xls) const;
  std::u16string Formula2Text(TExcelFile* xls) const;
  // The stored string itself when Formula1 is one string constant that is not empty and does not
  // begin with "="; else Formula1Text.
  std::u16string Formula1TextOrString(TExcelFile* xls) const;
  bool IsEmptyFormula1() const;
  bool IsEmptyFormula2() const;

  // ---- writer decisions
  static bool IsIconSet2010(TCondFmtIconSet iconSet);
  bool RuleNeeds2010() const;
  bool NeedsToBeSaved(bool writing2010) const;
  // The rules that draw on the values of the whole range.
  bool NeedsToBeCopied() const;
  bool HasNumericBlock(const TWorkbookGlobals& globals) const;
  // Merges an extension rule of the same type into this base rule.
  void MixWith2010(TConditionalFormatRuleDXF* other);

  // The copy keeps the Id; this rule loses it.
  std::unique_ptr<TConditionalFormatRuleDXF> Clone(const TSheetInfo* sheetInfo);
  // By priority; -1, 0 or 1.
  std::int32_t CompareTo(const TConditionalFormatRuleDXF& other) const {
    return Priority < other.Priority ? -1 : Priority > other.Priority ? 1 : 0;
  }

  // ---- evaluation (cells 0-based, sheet 1-based); never raises
  // Compiles the formulas for the block's statistics pass; any change to them drops what was
  // compiled (DropCompiledFormulas), and until the next pass they are evaluated the general way.
  void CompileFormulas();
  void DropCompiledFormulas() {
    compiled1_.reset();
    compiled2_.reset();
    literals_[0] = literals_[1] = TLiteralSeen();
  }
  bool Evaluate(TExcelFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col) const;
  bool Evaluate(TCfCell& cell) const;
  void Recalc(TExcelFile& xls, std::int32_t sheet, const TScratchVector<double>* sorted,
              const TDuplicateMarks* duplicateMarks, const TDuplicateCells* duplicates, double minimum,
              double maximum, std::int64_t count, double sum, double stdDev);
  // The position among count sorted values a top or bottom rule takes as its limit.
  std::size_t TopNPosition(std::size_t count) const;
  // Adds the positions among count sorted values that Recalc reads, so the block sorts no further
  // than these need; false when they cannot be known beforehand (a threshold computed by a
  // formula that is not a constant).
  bool SortedPositions(TExcelFile& xls, std::int32_t sheet, std::size_t count,
                       std::vector<std::size_t>& positions) const;
  void ModifyFormatDXF(const TWorkbookGlobals& globals, TTbnFormat& format) const;
  // #N/A without the formula; relative references follow the cell.
  TCellValue Formula1Value(TExcelFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col) const;
  TCellValue Formula2Value(TExcelFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col) const;
  // False for an error formula value or a comparison error; result < 0 when the formula value is less.
  static bool Compare(const TCellValue& formulaValue, const TCellValue& cellValue, bool dates1904,
                      double& result);
  static bool ToBool(const TCellValue& value);

  // ---- range formats
  void ModifyFormatColorScale(TExcelFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col,
                              TTbnFormat& format) const;
  void ModifyFormatColorScale(TCfCell& cell, TTbnFormat& format) const;
  TDrawingConditionalFormatPtr ModifyFormatDataBar(TExcelFile& xls, std::int32_t sheet, std::int32_t row,
                                                   std::int32_t col,
                                                   const TDrawingConditionalFormatPtr& current) const;
  TDrawingConditionalFormatPtr ModifyFormatDataBar(TCfCell& cell,
                                                   const TDrawingConditionalFormatPtr& current) const;
  TDrawingConditionalFormatPtr ModifyFormatIconSet(TExcelFile& xls, std::int32_t sheet, std::int32_t row,
                                                   std::int32_t col,
                                                   const TDrawingConditionalFormatPtr& current) const;
  TDrawingConditionalFormatPtr ModifyFormatIconSet(TCfCell& cell,
                                                   const TDrawingConditionalFormatPtr& current) const;
  static TUIColor InterpolateColors(TUIColor lower, TUIColor upper, double fraction);
  // Start s and end e of the bar in fractions of the cell, before any mirroring.
  static void CalcDataBarDrawingRectRaw(const TConditionalFormatDefDataBarDXF& bar, double v, double minimum,
                                        double maximum, double& s, double& e);

 private:
  TCellValue FormulaValue(const TParsedTokenList* formula, TExcelFile& xls, std::int32_t sheet,
                          std::int32_t row, std::int32_t col) const;
  TCellValue FormulaValue(const TParsedTokenList* formula, TCfCell& cell) const;
  [[gnu::noinline]] bool EvaluateExpression(TCfCell& cell) const;
  [[gnu::noinline]] bool EvaluateRangeFormatCondition(TCfCell& cell) const;
  [[gnu::noinline]] bool EvaluateUniqueValues(TCfCell& cell) const;
  bool EvaluateCellIs(TCfCell& cell) const;
  bool EvaluateContainsText(TCfCell& cell) const;
  bool EvaluateBeginsOrEndsWith(TCfCell& cell, bool begins) const;
  bool EvaluateTimePeriod(TCfCell& cell) const;
  bool EvaluateAboveAverage(TCfCell& cell) const;
  bool HasDuplicates() const { return DuplicateMarks != nullptr || DuplicateCells != nullptr; }
  bool IsDuplicate(const TCfCell& cell) const;

  // The formula's constant when it is one token: known from the statistics pass on, so a cell
  // asks no token its kind.
  const TDataToken* LoneLiteralOf(const TParsedTokenList* formula) const;

  std::unique_ptr<TCfCompiledFormula> compiled1_;
  std::unique_ptr<TCfCompiledFormula> compiled2_;
  // What a one-token formula held when it was compiled: its token, and that token as a constant
  // (null for any other token).
  struct TLiteralSeen {
    const TParsedTokenList* Source = nullptr;
    const TBaseParsedToken* Token = nullptr;
    const TDataToken* Literal = nullptr;
  };
  TLiteralSeen literals_[2];
};

// The cell as a number: kind Number only for numbers (and dates); errorCode 255 when no error.
double CellNumericValue(TExcelFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col,
                        TCellValueKind& kind, std::int32_t& errorCode);

}  // namespace tabulon
