#pragma once
// Find and replace over the cells of the active sheet, through the workbook interface alone: a
// searcher decides whether one cell matches, a walker hands it the cells in row or column order.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/cell_address.h"
#include "engine/core/cell_value.h"
#include "engine/core/formula_holders.h"
#include "engine/core/replace_action.h"
#include "engine/core/rich_string.h"
#include "engine/core/root_object.h"

namespace tabulon {

class TExcelFile;
class TXlsCellRange;

using TReplaceCallback = std::function<void(TReplaceAction& action)>;

// One cell a replace rewrites, decided from what the cell held before any was rewritten.
struct TReplacement {
  std::int32_t Row = 0;
  std::int32_t Col = 0;
  std::int32_t XF = -1;
  // The new value, unless FromText: then Text, as ConvertString reads it when the cell is written
  // (which may add a format, so not before).
  TCellValue Value;
  bool FromText = false;
  TRichString Text;
  // The span of the formula the cell held: a formula replacing an array's is that array's again.
  TFormulaSpan Span;

  // value, a formula taking Span.
  TCellValue Spanned(TCellValue value) const;
  // Written after the plain values, so that a formula reads the table headers they rename.
  bool WrittenWithFormulas() const;
};

// Given every replacement of a walk before the first is made; raises to refuse them all.
using TReplaceCheck = std::function<void(const std::vector<TReplacement>& replacements)>;

class TSearchOrReplace : public TTabulonObject {
 public:
  TSearchOrReplace(bool dates1904, const TCellValue& searchValue, bool caseInsensitive, bool searchInFormulas,
                   bool wholeCellContents);

  // Tests one cell; true stops the walk.
  bool Go(TExcelFile& workbook, const TCellValue& cellValue, std::int32_t row, std::int32_t col);
  // The walk ran out of cells.
  virtual void Clear() = 0;
  // A matching cell; true stops the walk.
  virtual bool OnFound(TExcelFile& workbook, const TCellValue& cellValue, std::int32_t row, std::int32_t col,
                       bool partialMatch) = 0;

 protected:
  bool TextEquals(std::u16string_view a, std::u16string_view b) const;

  bool dates1904_;
  bool searchIsDateTime_;
  // A date-time becomes its serial number.
  TCellValue searchConverted_;
  // Only for a text search value.
  std::u16string searchText_;
  bool caseInsensitive_;
  bool searchInFormulas_;
  bool wholeCellContents_;
  std::u16string searchSimple_;
  std::u16string searchSimpleUpper_;
};

class TSearch : public TSearchOrReplace {
 public:
  using TSearchOrReplace::TSearchOrReplace;
  void Clear() override { Found = TCellAddress(); }
  bool OnFound(TExcelFile& workbook, const TCellValue& cellValue, std::int32_t row, std::int32_t col,
               bool partialMatch) override;

  // Empty when nothing matched.
  TCellAddress Found;
};

// Every replacement is decided from the cells as they stood before the walk, and none is made
// before the walk is over: a cell is rewritten once, whatever the others' rewriting does to it (a
// header's new text renames its column in the formulas naming it, which the walk would then find
// again).
class TReplace : public TSearchOrReplace {
 public:
  // callback may be empty; it is called before each write and may change the value and XF or
  // write the cell itself (Handled). check, when given, sees all the replacements before the first
  // is made and may refuse them all.
  TReplace(bool dates1904, const TCellValue& oldValue, const TCellValue& newValue, bool caseInsensitive,
           bool searchInFormulas, bool wholeCellContents, TReplaceCallback callback,
           TReplaceCheck check = {});
  // The walk is over: the replacements are checked, then made, plain values before formulas.
  void Clear() override;
  // Notes the cell's replacement and goes on.
  bool OnFound(TExcelFile& workbook, const TCellValue& cellValue, std::int32_t row, std::int32_t col,
               bool partialMatch) override;

  std::int32_t ReplaceCount = 0;

 private:
  void Make(const TReplacement& replacement);

  TCellValue replacement_;
  TRichString replacementText_;
  TReplaceCallback callback_;
  TReplaceCheck check_;
  // The workbook walked, once a cell matched.
  TExcelFile* workbook_ = nullptr;
  std::vector<TReplacement> found_;
};

class TSearchAndReplace {
 public:
  // Walks the range of the active sheet (a null range: the used part), starting just after
  // start when it is set; byRows walks each column top to bottom, else each row left to right.
  // No wrap-around.
  static void Search(TExcelFile& workbook, const TXlsCellRange& range, const TCellAddress& start, bool byRows,
                     TSearchOrReplace& searcher);
};

}  // namespace tabulon
