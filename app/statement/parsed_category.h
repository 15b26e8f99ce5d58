/*
 * Plain value holder for one category: each setter stores its argument unchecked, and the text
 * getters return references, which are valid only while the record lives and show any later
 * change.
 */
#pragma once
// A category record (only the QIF reader makes these).
#include <string>
#include <string_view>

class TParsedCategory {
 public:
  const std::u16string& Name() const { return FName; }
  void SetName(std::u16string_view v) { FName = v; }
  const std::u16string& Description() const { return FDescription; }
  void SetDescription(std::u16string_view v) { FDescription = v; }
  const std::u16string& CategoryType() const { return FCategoryType; }
  void SetCategoryType(std::u16string_view v) { FCategoryType = v; }
  bool Tax() const { return FTax; }
  void SetTax(bool v) { FTax = v; }
  double Budget() const { return FBudget; }
  void SetBudget(double v) { FBudget = v; }
  const std::u16string& TaxSchedule() const { return FTaxSchedule; }
  void SetTaxSchedule(std::u16string_view v) { FTaxSchedule = v; }
  int Row() const { return FRow; }
  void SetRow(int v) { FRow = v; }

 private:
  std::u16string FName;
  std::u16string FDescription;
  // A record whose type is never set reads as "E", not as empty text.
  std::u16string FCategoryType = u"E";
  bool FTax = false;
  double FBudget = 0;
  std::u16string FTaxSchedule;
  int FRow = 0;
};
