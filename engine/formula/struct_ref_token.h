#pragma once
// Structured references (Table1[[#Headers],[Col1]:[Col2]]): the token keeps the table name, the
// sections and the columns both by id and as written, so the text can be written back as typed.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/cell_range.h"
#include "engine/formula/parsed_tokens.h"

namespace tabulon {

class TTableDefinition;

enum TStructRefSection : std::uint8_t {
  srAll = 0x01,
  srHeaders = 0x02,
  srData = 0x04,
  srTotals = 0x08,
  srThisRow = 0x10,
};

struct TStructRefArgs {
  std::int32_t FirstColumnId = 0;
  std::int32_t LastColumnId = 0;
  std::uint8_t Sections = 0;
  std::u16string FirstColumnName;
  std::u16string LastColumnName;
  bool SpaceAfterComma = false;
  bool SpaceInsideBrackets = false;

  static TStructRefArgs Create() { return TStructRefArgs(); }
  friend bool operator==(const TStructRefArgs&, const TStructRefArgs&) = default;
};

class TStructRefToken : public TBaseParsedToken {
 public:
  // Reads the specifier now unless readingXlsx (then the caller completes it later).
  TStructRefToken(TExcelFile* xls, std::int32_t externSheet, std::u16string tableName,
                  const std::u16string& specifierText, const std::u16string& formulaText,
                  std::int32_t parsePos, bool readingXlsx);
  TStructRefToken(std::int32_t externSheet, std::u16string tableName, TStructRefArgs args)
      : TBaseParsedToken(0),
        ExternSheet(externSheet),
        TableName(std::move(tableName)),
        Args(std::move(args)) {}

  std::int32_t ExternSheet;
  std::u16string TableName;
  TStructRefArgs Args;

  TTokenPtr MemberwiseClone() const override { return MakeToken<TStructRefToken>(*this); }
  // The same table (names ignoring case), sections and columns; spacing aside.
  bool Same(const TBaseParsedToken* other) const override;
  // The binary format has no structured references: they are written as the #REF! constant.
  std::int32_t GetId() const override { return 0x1C; }
  std::int32_t GetBaseId() const override { return -1; }
  std::int32_t Get_ExternSheet() const override { return ExternSheet; }
  // The table's cells: #N/A without the table, #REF! for a missing section or column, #VALUE!
  // for this row outside the data rows.
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  TFormulaValue EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                            TCalcStack stack) override;

  // The specifier read against a table (null: ids -1, names as written). Raises core errors 14, 18
  // and 197; positions in them are counted from the start of the table name.
  static TStructRefArgs ParseArgs(const std::u16string& text, TExcelFile* workbook, std::int32_t sheet,
                                  const TTableDefinition* table, const std::u16string& tableName);
  // Table name and bracketed specifier; with a table, columns by id take the table's current names.
  std::u16string GetText(bool forXlsx, TExcelFile* xls) const;
  std::u16string GetText(bool forXlsx, const TTableDefinition* table, TExcelFile* tableXls,
                         std::int32_t sheet) const;
  std::u16string ArgsText(bool forXlsx, const TTableDefinition* table, TExcelFile* tableXls,
                          std::int32_t sheet, std::int32_t& errorCode) const;
  std::u16string GetTextWithArgs(const std::u16string& specifier) const;
  // The names of the columns the reference reads as its text shows them: with the reference's own
  // table in xls and column ids, the table's current names, else the names as written. False, with
  // the names as written, when a column of the ids is gone.
  bool ColumnNames(TExcelFile* xls, std::u16string& first, std::u16string& last) const;
  // The columns named take the ids of the table's columns of those names, as its header cells on the
  // sheet of workbook show them; false, changing nothing, when it has none of a name.
  bool TakeColumnIds(const TTableDefinition& table, TExcelFile* workbook, std::int32_t sheet);
  static std::u16string Escape(const std::u16string& item, bool forXlsx, bool isColumn);
  // The workbook that holds the table (null when not open); an error code of the entry, else kNoError.
  std::int32_t GetTableXls(TExcelFile* xls, TExcelFile*& tableXls) const;
  // The table's cells the reference stands for, from the cell at the 1-based row (for this row);
  // kNoError, else the error it evaluates to: #REF! for a missing section or column, #VALUE! for
  // this row outside the data rows.
  std::int32_t GetArea(const TTableDefinition& table, TExcelFile* tableXls, std::int32_t sheet,
                       std::int32_t row, TXlsCellRange& area) const;

 private:
  bool ColumnNames(const TTableDefinition* table, TExcelFile* tableXls, std::int32_t sheet,
                   std::u16string& first, std::u16string& last) const;
  // The table of a reference within xls, and its sheet (-1 without one).
  const TTableDefinition* LocalTable(TExcelFile* xls, std::int32_t& sheet) const;
  // Columns named or left out take the ids of the table's columns.
  static void ResolveColumnIds(TStructRefArgs& args, const TTableDefinition& table, TExcelFile* tableXls,
                               std::int32_t sheet);
  TFormulaValue EvaluateRefOrValue(bool isRef, TWorkbookInfo& context, TBaseAggregate* policy,
                                   TCalcState& state, TCalcStack stack);

 public:
  TStructRefToken(const TStructRefToken&) = default;
  TStructRefToken& operator=(const TStructRefToken&) = delete;
};

// What structured references to a table read once the table is gone and its cells stay: the same
// cells through ordinary references, so that every formula keeps its value.
class TTableRefRelease {
 public:
  // Where a formula stands. Sheet: 1-based, 0 for a formula of no sheet of its own (names, chart
  // series). Row: the 0-based row "this row" reads, -1 for none. Offsets: relative references are
  // offsets from the cell that evaluates the formula (names, rules), which is then the row "this
  // row" reads.
  struct TPlace {
    std::int32_t Sheet = 0;
    std::int32_t Row = -1;
    bool Offsets = false;
  };

  // table as it stands, on sheet (1-based) of xls; externSheet gives the entry that names that
  // sheet, asked for the first reference of another sheet made.
  TTableRefRelease(std::shared_ptr<const TTableDefinition> table, TExcelFile* xls, std::int32_t sheet,
                   std::function<std::int32_t()> externSheet);

  const std::u16string& TableName() const;
  // A structured reference of the workbook itself to the table.
  bool Names(const TBaseParsedToken& token) const;
  bool Holds(const TParsedTokenList& tokens) const;
  // Every reference of tokens Names answers becomes what it reads from place; whether one did.
  bool Apply(TParsedTokenList& tokens, const TPlace& place) const;
  // The cells the reference reads from place as an absolute reference (this row's row relative),
  // of the table's sheet unless place is on it; the error it evaluates to where it reads none.
  TTokenPtr Replacement(const TStructRefToken& reference, const TPlace& place) const;

 private:
  std::shared_ptr<const TTableDefinition> table_;
  TExcelFile* xls_;
  std::int32_t sheet_;
  std::function<std::int32_t()> externSheetOf_;
  mutable std::int32_t externSheet_ = -1;
};

// Gives the structured references of tokens to tables of their own workbook the names rename
// answers for them (false leaves a name); with apply false only tells whether one would change.
bool RenameTableRefs(TParsedTokenList& tokens, const std::function<bool(std::u16string&)>& rename,
                     bool apply = true);

}  // namespace tabulon
