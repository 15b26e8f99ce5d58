#pragma once
// Find and replace over the cells of the active sheet, through the workbook interface alone: a
// searcher decides whether one cell matches, a walker hands it the cells in row or column order.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "engine/core/cell_address.h"
#include "engine/core/cell_value.h"
#include "engine/core/replace_action.h"
#include "engine/core/root_object.h"

namespace tabulon {

class TExcelFile;
class TXlsCellRange;

using TReplaceCallback = std::function<void(TReplaceAction& action)>;
// Given each replacement (cell and new value) of a walk that makes none; raises to refuse them all.
using TReplaceCheck = std::function<void(std::int32_t row, std::int32_t col, const TCellValue& newValue)>;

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

class TReplace : public TSearchOrReplace {
 public:
  // callback may be empty; it is called before each write and may change the value and XF or
  // write the cell itself (Handled).
  TReplace(bool dates1904, const TCellValue& oldValue, const TCellValue& newValue, bool caseInsensitive,
           bool searchInFormulas, bool wholeCellContents, TReplaceCallback callback);
  void Clear() override {}
  // Rewrites the cell and goes on.
  bool OnFound(TExcelFile& workbook, const TCellValue& cellValue, std::int32_t row, std::int32_t col,
               bool partialMatch) override;
  // The walk writes nothing and calls no callback: each replacement goes to check instead. Text that
  // cannot be a formula is then left unconverted, as converting it may add a format.
  void CheckOnly(TReplaceCheck check) { check_ = std::move(check); }

  std::int32_t ReplaceCount = 0;

 private:
  TCellValue replacement_;
  TRichString replacementText_;
  TReplaceCallback callback_;
  TReplaceCheck check_;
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
