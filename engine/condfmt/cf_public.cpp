/*
 * Gives the public conditional format objects their names, deep copies, equality, hashes and
 * validity checks. Enum values become names by position in constant tables. Copying and comparing
 * run down the object tree, from a rule to its format definition and from a definition to its
 * thresholds and colours, so a level relies on the one below it. The validity check runs the same
 * way: the format tests its ranges, then asks its rules, and the first non-zero code is the
 * answer, 0 meaning valid. A hash draws on fields that the matching Equals also compares, so equal
 * objects hash alike.
 */
#include "engine/condfmt/cf_public.h"

#include <array>

#include "engine/core/hash_coder.h"
#include "engine/core/tbn_consts.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

// A code below 0 or past the table gives an empty view rather than a read outside the array. The
// view points at a string literal, so callers may keep it for as long as the program runs.
template <std::size_t N>
std::u16string_view NameAt(const std::array<std::u16string_view, N>& names, std::int32_t code) {
  return code >= 0 && static_cast<std::size_t>(code) < N ? names[static_cast<std::size_t>(code)]
                                                         : std::u16string_view();
}

// The position is the enum's numeric value: code 5 gives "top10". Reordering either the enum or
// the table alone would silently change names. The array size is written out, so too many names
// fail to compile, while too few leave empty views at the end. The names are those of the Open XML
// rule types.
constexpr std::array<std::u16string_view, 18> kKindNames = {u"expression",     u"cellIs",
                                                            u"colorScale",     u"dataBar",
                                                            u"iconSet",        u"top10",
                                                            u"uniqueValues",   u"duplicateValues",
                                                            u"containsText",   u"notContainsText",
                                                            u"beginsWith",     u"endsWith",
                                                            u"containsBlanks", u"notContainsBlanks",
                                                            u"containsErrors", u"notContainsErrors",
                                                            u"timePeriod",     u"aboveAverage"};
// Code 0 has an empty name, the same answer a code outside the table gets, so a caller cannot tell
// the two apart by name.
constexpr std::array<std::u16string_view, 9> kConditionNames = {u"",
                                                                u"between",
                                                                u"notBetween",
                                                                u"equal",
                                                                u"notEqual",
                                                                u"greaterThan",
                                                                u"lessThan",
                                                                u"greaterThanOrEqual",
                                                                u"lessThanOrEqual"};
// There is no empty entry here: code 0 is already a real period, "today".
constexpr std::array<std::u16string_view, 10> kPeriodNames = {
    u"today",     u"yesterday", u"tomorrow", u"last7Days", u"thisMonth",
    u"lastMonth", u"nextMonth", u"thisWeek", u"lastWeek",  u"nextWeek"};
// The order is that of the enum's numbers, with "max" at 2 before "min" at 3. The last two names
// belong to the Open XML 2010 extension.
constexpr std::array<std::u16string_view, 8> kCfvoNames = {u"num",     u"percent",    u"max",     u"min",
                                                           u"formula", u"percentile", u"autoMin", u"autoMax"};
// The digit that begins a name is the number of icons in the set, and GetIconCount repeats it by
// code range, so a set added here needs its range there. The sets from 18 on were appended after
// the five-icon ones, which is why the counts do not simply grow with the code.
constexpr std::array<std::u16string_view, 21> kIconSetNames = {
    u"",           u"3Arrows",        u"3ArrowsGray", u"3Flags",      u"3TrafficLights1", u"3TrafficLights2",
    u"3Signs",     u"3Symbols",       u"3Symbols2",   u"4Arrows",     u"4ArrowsGray",     u"4RedToBlack",
    u"4Rating",    u"4TrafficLights", u"5Arrows",     u"5ArrowsGray", u"5Rating",         u"5Quarters",
    u"3Triangles", u"3Stars",         u"5Boxes"};
// These names and those of the axis positions come from the Open XML 2010 extension. Code 0 is a
// real value in both tables, not a missing one.
constexpr std::array<std::u16string_view, 3> kDirectionNames = {u"context", u"leftToRight", u"rightToLeft"};
constexpr std::array<std::u16string_view, 3> kAxisNames = {u"automatic", u"middle", u"none"};

std::int32_t ColorHash(const TExcelColor& c) { return c.GetHashCode(); }

}  // namespace

std::u16string_view ConditionalFormatKindName(TConditionalFormatKind kind) {
  return NameAt(kKindNames, static_cast<std::int32_t>(kind));
}
std::u16string_view ConditionTypeName(TConditionType type) {
  return NameAt(kConditionNames, static_cast<std::int32_t>(type));
}
std::u16string_view TimePeriodName(TTimePeriod period) {
  return NameAt(kPeriodNames, static_cast<std::int32_t>(period));
}
std::u16string_view CfvoTypeName(TCfvoType type) {
  return NameAt(kCfvoNames, static_cast<std::int32_t>(type));
}
std::u16string_view IconSetName(TCondFmtIconSet iconSet) {
  return NameAt(kIconSetNames, static_cast<std::int32_t>(iconSet));
}
std::u16string_view DataBarDirectionName(TDataBarDirection direction) {
  return NameAt(kDirectionNames, static_cast<std::int32_t>(direction));
}
std::u16string_view DataBarAxisPositionName(TDataBarAxisPosition position) {
  return NameAt(kAxisNames, static_cast<std::int32_t>(position));
}

// The ranges follow the positions in kIconSetNames: 1 to 8 hold three icons, 9 to 13 four, 14 to
// 17 five, then 18 and 19 three again and 20 five. For example, code 13 is "4TrafficLights" and
// gives 4. Code 0 and codes outside the table give 0.
std::int32_t GetIconCount(TCondFmtIconSet iconSet) {
  const auto code = static_cast<std::int32_t>(iconSet);
  if (code >= 1 && code <= 8) return 3;
  if (code >= 9 && code <= 13) return 4;
  if (code >= 14 && code <= 17) return 5;
  if (code == 18 || code == 19) return 3;
  if (code == 20) return 5;
  return 0;
}

// ---- standard definition

TConditionalFormatDefStandard::TConditionalFormatDefStandard(const TConditionalFormatDefStandard& other)
    : TConditionalFormatDef(),
      ApplyNumberFormat(other.ApplyNumberFormat),
      NumberFormat(other.NumberFormat),
      ApplyFont(other.ApplyFont),
      Font(other.Font),
      ApplyFill(other.ApplyFill),
      Fill(other.Fill.Clone()),
      ApplyBorders(other.ApplyBorders),
      Borders(other.Borders) {}

// Goes through the copy constructor above, which lists its members by hand and clones the fill. A
// member added to the class must be added there too, or copies will silently start with its
// default.
std::unique_ptr<TConditionalFormatDef> TConditionalFormatDefStandard::Clone() const {
  return std::make_unique<TConditionalFormatDefStandard>(*this);
}

// Two definitions are equal when they apply the same parts and those parts have the same values;
// what is not applied is ignored. With ApplyFont.Size20 off in both, sizes 200 and 240 still
// compare equal. For a gradient the pattern alone cannot tell two fills apart, so the whole fill
// is compared.
bool TConditionalFormatDefStandard::Equals(const TTabulonObject* other) const {
  auto* o = dynamic_cast<const TConditionalFormatDefStandard*>(other);
  if (o == nullptr) return false;
  // The flags must agree before any value is looked at. That is why the tests below ask only this
  // object's flags: past this point the other's are the same.
  if (!(ApplyFont == o->ApplyFont) || !(ApplyFill == o->ApplyFill) || !(ApplyBorders == o->ApplyBorders) ||
      ApplyNumberFormat != o->ApplyNumberFormat)
    return false;
  if (ApplyFont.Size20 && Font.Size20 != o->Font.Size20) return false;
  if (ApplyFont.Color && !(Font.Color == o->Font.Color)) return false;
  // Three flags share the one Style field, so any of them being set compares the field as a whole.
  if ((ApplyFont.BoldAndItalic || ApplyFont.Strikeout || ApplyFont.SubSuperscript) &&
      Font.Style != o->Font.Style)
    return false;
  if (ApplyFont.Underline && Font.Underline != o->Font.Underline) return false;
  if (ApplyNumberFormat && NumberFormat != o->NumberFormat) return false;
  // Parts of the fill that are not applied are whatever the format was made from.
  if (ApplyFill.Pattern &&
      (Fill.Pattern != o->Fill.Pattern || (Fill.Pattern == TTbnPatternStyle::Gradient && !(Fill == o->Fill))))
    return false;
  if (ApplyFill.FgColor && !(Fill.FgColor == o->Fill.FgColor)) return false;
  if (ApplyFill.BgColor && !(Fill.BgColor == o->Fill.BgColor)) return false;
  if (ApplyBorders.Left && !(Borders.Left == o->Borders.Left)) return false;
  if (ApplyBorders.Top && !(Borders.Top == o->Borders.Top)) return false;
  if (ApplyBorders.Right && !(Borders.Right == o->Borders.Right)) return false;
  if (ApplyBorders.Bottom && !(Borders.Bottom == o->Borders.Bottom)) return false;
  return true;
}

// Adds a value only when its flag is set, as Equals does; hashing a part that is not applied would
// give equal definitions different hashes. Font style, underline value and the border flags are
// left out, which is allowed: definitions differing only there share a hash and Equals separates
// them.
std::int32_t TConditionalFormatDefStandard::GetHashCode() const {
  std::int32_t h = HashCoder::GetHash({ApplyFont.Size20, ApplyFont.Color, ApplyFont.BoldAndItalic,
                                       ApplyFont.Strikeout, ApplyFont.SubSuperscript, ApplyFont.Underline,
                                       ApplyNumberFormat, ApplyFill.GetHashCode()});
  if (ApplyFill.Pattern) h = HashCoder::GetHashIncremental(h, static_cast<std::int32_t>(Fill.Pattern));
  if (ApplyFill.FgColor) h = HashCoder::GetHashIncremental(h, ColorHash(Fill.FgColor));
  if (ApplyFill.BgColor) h = HashCoder::GetHashIncremental(h, ColorHash(Fill.BgColor));
  if (ApplyFont.Size20) h = HashCoder::GetHashIncremental(h, Font.Size20);
  if (ApplyFont.Color) h = HashCoder::GetHashIncremental(h, ColorHash(Font.Color));
  if (ApplyNumberFormat) h = HashCoder::GetHashIncremental(h, HashCoder::Hash(NumberFormat));
  if (ApplyBorders.Left) h = HashCoder::GetHashIncremental(h, Borders.Left.GetHashCode());
  if (ApplyBorders.Top) h = HashCoder::GetHashIncremental(h, Borders.Top.GetHashCode());
  if (ApplyBorders.Right) h = HashCoder::GetHashIncremental(h, Borders.Right.GetHashCode());
  if (ApplyBorders.Bottom) h = HashCoder::GetHashIncremental(h, Borders.Bottom.GetHashCode());
  return h;
}

// ---- thresholds and lists

std::unique_ptr<TConditionalFormatValueObject> TConditionalFormatValueObject::Clone() const {
  return Create(GreaterOrEqual, CfvoType, Value);
}

// All three fields count, so thresholds with the same type and value differ when one includes the
// value itself and the other does not.
bool TConditionalFormatValueObject::Equals(const TTabulonObject* other) const {
  auto* o = dynamic_cast<const TConditionalFormatValueObject*>(other);
  return o != nullptr && GreaterOrEqual == o->GreaterOrEqual && CfvoType == o->CfvoType && Value == o->Value;
}

std::int32_t TConditionalFormatValueObject::GetHashCode() const {
  return HashCoder::GetHash({GreaterOrEqual, static_cast<std::int32_t>(CfvoType), HashCoder::Hash(Value)});
}

// A null is dropped and the list does not grow. Clone, Equals and GetHashCode rely on this, as
// they dereference the items without a check.
void TConditionalFormatValueList::Add(std::unique_ptr<TConditionalFormatValueObject> value) {
  if (value) items_.push_back(std::move(value));
}

// Hands out a threshold that can be changed even through a const list. A change alters the hash of
// the list and of whatever holds it.
TConditionalFormatValueObject& TConditionalFormatValueList::Get_Item(std::int32_t index) const {
  return *rtl::CheckedAt(items_, index);
}

// The items are owned pointers, so each threshold is cloned in order; the copy shares nothing with
// this list.
std::unique_ptr<TConditionalFormatValueList> TConditionalFormatValueList::Clone() const {
  auto copy = std::make_unique<TConditionalFormatValueList>();
  for (const auto& v : items_) copy->Add(v->Clone());
  return copy;
}

// The sizes are compared first, which keeps the index into the other list in bounds. Order
// matters: thresholds 10, 50 are not equal to 50, 10.
bool TConditionalFormatValueList::Equals(const TTabulonObject* other) const {
  auto* o = dynamic_cast<const TConditionalFormatValueList*>(other);
  if (o == nullptr || o->items_.size() != items_.size()) return false;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (!items_[i]->Equals(o->items_[i].get())) return false;
  return true;
}

// An empty list hashes to the seed, 17.
std::int32_t TConditionalFormatValueList::GetHashCode() const {
  std::int32_t h = 17;
  for (const auto& v : items_) h = HashCoder::GetHashIncremental(h, v->GetHashCode());
  return h;
}

const TExcelColor& TConditionalFormatColorList::Get_Item(std::int32_t index) const {
  return rtl::CheckedAt(items_, index);
}

// The colours are held by value, so the copy constructor is enough here, unlike in the list of
// thresholds.
std::unique_ptr<TConditionalFormatColorList> TConditionalFormatColorList::Clone() const {
  return std::make_unique<TConditionalFormatColorList>(*this);
}

bool TConditionalFormatColorList::Equals(const TTabulonObject* other) const {
  auto* o = dynamic_cast<const TConditionalFormatColorList*>(other);
  return o != nullptr && items_ == o->items_;
}

std::int32_t TConditionalFormatColorList::GetHashCode() const {
  std::int32_t h = 17;
  for (const auto& c : items_) h = HashCoder::GetHashIncremental(h, ColorHash(c));
  return h;
}

// Both lists exist from the start, and Clone, Equals and GetHashCode dereference them unchecked,
// so neither may be set to null.
TConditionalFormatValueAndColorList::TConditionalFormatValueAndColorList()
    : Values(std::make_unique<TConditionalFormatValueList>()),
      Colors(std::make_unique<TConditionalFormatColorList>()) {}

std::unique_ptr<TConditionalFormatValueAndColorList> TConditionalFormatValueAndColorList::Clone() const {
  auto copy = std::make_unique<TConditionalFormatValueAndColorList>();
  copy->Values = Values->Clone();
  copy->Colors = Colors->Clone();
  return copy;
}

bool TConditionalFormatValueAndColorList::Equals(const TTabulonObject* other) const {
  auto* o = dynamic_cast<const TConditionalFormatValueAndColorList*>(other);
  return o != nullptr && Values->Equals(o->Values.get()) && Colors->Equals(o->Colors.get());
}

std::int32_t TConditionalFormatValueAndColorList::GetHashCode() const {
  return HashCoder::GetHash({Values->GetHashCode(), Colors->GetHashCode()});
}

// ---- range definitions

TConditionalFormatDefColorScale::TConditionalFormatDefColorScale()
    : ValuesAndColors(std::make_unique<TConditionalFormatValueAndColorList>()) {}

// The lists made by the constructor are replaced by the clones, so the copy can be edited without
// touching this definition.
std::unique_ptr<TConditionalFormatDef> TConditionalFormatDefColorScale::Clone() const {
  auto copy = std::make_unique<TConditionalFormatDefColorScale>();
  copy->ValuesAndColors = ValuesAndColors->Clone();
  return copy;
}

// A scale needs at least two thresholds and one colour for each. One threshold with one colour
// gives 12, since the minimum is tested first; three thresholds with two colours give 13.
std::int32_t TConditionalFormatDefColorScale::CheckIsValid() const {
  if (ValuesAndColors->Values->Get_Count() < 2) return 12;
  if (ValuesAndColors->Colors->Get_Count() != ValuesAndColors->Values->Get_Count()) return 13;
  return 0;
}

bool TConditionalFormatDefColorScale::Equals(const TTabulonObject* other) const {
  auto* o = dynamic_cast<const TConditionalFormatDefColorScale*>(other);
  return o != nullptr && ValuesAndColors->Equals(o->ValuesAndColors.get());
}

std::int32_t TConditionalFormatDefColorScale::GetHashCode() const { return ValuesAndColors->GetHashCode(); }

TConditionalFormatDefDataBar::TConditionalFormatDefDataBar() : Colors(std::make_unique<TDataBarColors>()) {}

// The fields are copied by hand, so a new one must be added here. Either threshold may be null and
// stays null in the copy, while Colors is dereferenced unchecked and must be set.
std::unique_ptr<TConditionalFormatDef> TConditionalFormatDefDataBar::Clone() const {
  auto copy = std::make_unique<TConditionalFormatDefDataBar>();
  copy->MinValue = MinValue ? MinValue->Clone() : nullptr;
  copy->MaxValue = MaxValue ? MaxValue->Clone() : nullptr;
  copy->Colors = Colors->Clone();
  copy->MaxLength = MaxLength;
  copy->MinLength = MinLength;
  copy->ShowValue = ShowValue;
  copy->Border = Border;
  copy->Gradient = Gradient;
  copy->Direction = Direction;
  copy->NegativeBarColorSameAsPositive = NegativeBarColorSameAsPositive;
  copy->NegativeBarBorderColorSameAsPositive = NegativeBarBorderColorSameAsPositive;
  copy->AxisPosition = AxisPosition;
  return copy;
}

namespace {
// Two missing thresholds are the same; a missing one and a present one are not. Only when both
// exist are their contents compared.
bool SameValue(const std::unique_ptr<TConditionalFormatValueObject>& a,
               const std::unique_ptr<TConditionalFormatValueObject>& b) {
  if (!a || !b) return !a && !b;
  return a->Equals(b.get());
}
}  // namespace

bool TConditionalFormatDefDataBar::Equals(const TTabulonObject* other) const {
  auto* o = dynamic_cast<const TConditionalFormatDefDataBar*>(other);
  return o != nullptr && SameValue(MinValue, o->MinValue) && SameValue(MaxValue, o->MaxValue) &&
         MinLength == o->MinLength && MaxLength == o->MaxLength && ShowValue == o->ShowValue;
}

// Takes the same five fields as Equals, with 0 standing in for a missing threshold.
std::int32_t TConditionalFormatDefDataBar::GetHashCode() const {
  return HashCoder::GetHash({MinValue ? MinValue->GetHashCode() : 0, MaxValue ? MaxValue->GetHashCode() : 0,
                             MinLength, MaxLength, ShowValue});
}

TConditionalFormatDefIconSet::TConditionalFormatDefIconSet()
    : Values(std::make_unique<TConditionalFormatValueList>()) {}

std::unique_ptr<TConditionalFormatDef> TConditionalFormatDefIconSet::Clone() const {
  auto copy = std::make_unique<TConditionalFormatDefIconSet>();
  copy->Values = Values->Clone();
  copy->IconSet = IconSet;
  copy->CustomIcons = CustomIcons;
  copy->Reverse = Reverse;
  copy->ShowValue = ShowValue;
  return copy;
}

// The thresholds are the borders between neighbouring icons, so there is one fewer than icons: a
// set of five takes four, and three or five give 10. A missing set is answered first with its own
// code, 11.
std::int32_t TConditionalFormatDefIconSet::CheckIsValid() const {
  if (IconSet == TCondFmtIconSet::None) return 11;
  if (Values->Get_Count() != GetIconCount() - 1) return 10;
  return 0;
}

bool TConditionalFormatDefIconSet::Equals(const TTabulonObject* other) const {
  auto* o = dynamic_cast<const TConditionalFormatDefIconSet*>(other);
  return o != nullptr && Values->Equals(o->Values.get()) && IconSet == o->IconSet && Reverse == o->Reverse &&
         ShowValue == o->ShowValue;
}

std::int32_t TConditionalFormatDefIconSet::GetHashCode() const {
  return HashCoder::GetHash({Values->GetHashCode(), static_cast<std::int32_t>(IconSet), Reverse, ShowValue});
}

// ---- rules

bool TConditionalFormatRule::Equals(const TTabulonObject* other) const {
  // Priority is part of equality, so the same rule at priorities 1 and 2 compares as different.
  // The derived rules add their own fields and end up here for the common ones.
  auto* o = dynamic_cast<const TConditionalFormatRule*>(other);
  return o != nullptr && kind_ == o->kind_ && priority_ == o->priority_ && stopIfTrue_ == o->stopIfTrue_;
}

// The definition is made here, so Clone and Equals can use formatDef_ without a null check.
TConditionalFormatStandardDefRule::TConditionalFormatStandardDefRule(TConditionalFormatKind kind,
                                                                     std::int32_t priority, bool stopIfTrue)
    : TConditionalFormatRule(kind, priority, stopIfTrue),
      formatDef_(std::make_shared<TConditionalFormatDefStandard>()) {}

// The memberwise copy is given a clone of the definition in place of the one it came with, so that
// a format change in either rule stays out of the other. The casts down hold because the standard
// definition's Clone makes a standard definition.
TConditionalFormatRulePtr TConditionalFormatStandardDefRule::Clone() const {
  TConditionalFormatRulePtr copy = MemberwiseClone();
  auto* standard = static_cast<TConditionalFormatStandardDefRule*>(copy.get());
  std::unique_ptr<TConditionalFormatDef> def = formatDef_->Clone();
  standard->formatDef_.reset(static_cast<TConditionalFormatDefStandard*>(def.release()));
  return copy;
}

bool TConditionalFormatStandardDefRule::Equals(const TTabulonObject* other) const {
  auto* o = dynamic_cast<const TConditionalFormatStandardDefRule*>(other);
  return o != nullptr && TConditionalFormatRule::Equals(other) && formatDef_->Equals(o->formatDef_.get());
}

bool TConditionalExpressionRule::Equals(const TTabulonObject* other) const {
  auto* o = dynamic_cast<const TConditionalExpressionRule*>(other);
  return o != nullptr && Formula == o->Formula && TConditionalFormatStandardDefRule::Equals(other);
}

// Formula2 is compared whatever the condition, so two "greaterThan" rules differ when only their
// second formulas do.
bool TConditionalCellIsRule::Equals(const TTabulonObject* other) const {
  auto* o = dynamic_cast<const TConditionalCellIsRule*>(other);
  return o != nullptr && ConditionType == o->ConditionType && Formula1 == o->Formula1 &&
         Formula2 == o->Formula2 && TConditionalFormatStandardDefRule::Equals(other);
}

// The rank is read together with IsPercent: the top 10 items and the top 10 percent are different
// rules.
bool TConditionalTopNRule::Equals(const TTabulonObject* other) const {
  auto* o = dynamic_cast<const TConditionalTopNRule*>(other);
  return o != nullptr && Rank == o->Rank && IsBottom == o->IsBottom && IsPercent == o->IsPercent &&
         TConditionalFormatStandardDefRule::Equals(other);
}

bool TConditionalTimePeriodRule::Equals(const TTabulonObject* other) const {
  auto* o = dynamic_cast<const TConditionalTimePeriodRule*>(other);
  return o != nullptr && TimePeriod == o->TimePeriod && TConditionalFormatStandardDefRule::Equals(other);
}

bool TConditionalAboveAverageRule::Equals(const TTabulonObject* other) const {
  auto* o = dynamic_cast<const TConditionalAboveAverageRule*>(other);
  return o != nullptr && IsBelowAverage == o->IsBelowAverage && IncludeAverage == o->IncludeAverage &&
         StdDev == o->StdDev && TConditionalFormatStandardDefRule::Equals(other);
}

// Goes straight to the common rule comparison, without the step through formatDef_ that the rules
// above take.
bool TConditionalFormatValuesRule::Equals(const TTabulonObject* other) const {
  auto* o = dynamic_cast<const TConditionalFormatValuesRule*>(other);
  return o != nullptr && Formula == o->Formula && TConditionalFormatRule::Equals(other);
}

// ---- the format

std::int32_t TConditionalFormat::CheckIsValid() const {
  // The checks run in a fixed order and the first failure wins, so a format without ranges gives 1
  // even when it has no rules either.
  if (Ranges.empty()) return 1;
  if (Rules.empty()) return 2;
  // Ranges here are 1-based, unlike the 0-based ones of the blocks. Each pair of edges needs three
  // tests: with Top at least 1, Bottom within the limit and Top not past Bottom, both edges lie in
  // the sheet. Rows 5 to 3 give 5, and rows 0 to 3 give 3.
  for (const TXlsCellRange& r : Ranges) {
    if (r.Top < 1) return 3;
    if (r.Bottom > TTbnConsts::MaxRowCount()) return 4;
    if (r.Top > r.Bottom) return 5;
    if (r.Left < 1) return 6;
    if (r.Right > TTbnConsts::MaxColCount()) return 7;
    if (r.Left > r.Right) return 8;
  }
  for (const TConditionalFormatRulePtr& rule : Rules) {
    // A null entry is passed over rather than reported, though it does count for the empty test
    // above.
    if (!rule) continue;
    // A rule's code is passed on unchanged, so the codes of rules and definitions, such as 10 to
    // 13 above, must stay distinct from the 1 to 8 used here.
    const std::int32_t code = rule->CheckIsValid();
    if (code != 0) return code;
  }
  return 0;
}

}  // namespace tabulon
