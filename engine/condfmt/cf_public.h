#pragma once
// The conditional formats programs hand to and take from the workbook interface: ranges with an
// ordered list of rules, the rule classes (one per kind), the definitions they carry (a partial cell
// format, a colour scale, a data bar or an icon set), the threshold values, and what a renderer
// draws over a cell (a data bar and an icon). Nothing here evaluates or touches a workbook.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/cell_range.h"
#include "engine/core/excel_color.h"
#include "engine/core/root_object.h"
#include "engine/core/tbn_font.h"
#include "engine/graphics/ui_color.h"
#include "engine/graphics/ui_types.h"
#include "engine/styles/apply_format.h"
#include "engine/styles/tbn_format.h"

namespace tabulon {

// Rule kinds, in the order of the Open XML enumeration; also the stored rule type.
enum class TConditionalFormatKind : std::int32_t {
  Expression = 0,
  CellIs = 1,
  ColorScale = 2,
  DataBar = 3,
  IconSet = 4,
  TopN = 5,
  UniqueValues = 6,
  DuplicateValues = 7,
  ContainsText = 8,
  NotContainsText = 9,
  BeginsWith = 10,
  EndsWith = 11,
  ContainsBlanks = 12,
  NotContainsBlanks = 13,
  ContainsErrors = 14,
  NotContainsErrors = 15,
  TimePeriod = 16,
  AboveAverage = 17,
};
inline constexpr std::int32_t kConditionalFormatKindCount = 18;

// The comparison of a cell-value rule, with the binary format's codes.
enum class TConditionType : std::int32_t {
  None = 0,
  Between = 1,
  NotBetween = 2,
  Equal = 3,
  NotEqual = 4,
  GreaterThan = 5,
  LessThan = 6,
  GreaterThanOrEqual = 7,
  LessThanOrEqual = 8,
};

enum class TTimePeriod : std::int32_t {
  Today = 0,
  Yesterday = 1,
  Tomorrow = 2,
  Last7Days = 3,
  ThisMonth = 4,
  LastMonth = 5,
  NextMonth = 6,
  ThisWeek = 7,
  LastWeek = 8,
  NextWeek = 9,
};

// How a threshold is measured.
enum class TCfvoType : std::int32_t {
  Number = 0,
  Percent = 1,
  Max = 2,
  Min = 3,
  Formula = 4,
  Percentile = 5,
  AutoMin = 6,
  AutoMax = 7,
};

// Icon sets by code; 0 names no set and is allowed only inside custom icons.
enum class TCondFmtIconSet : std::int32_t {
  None = 0,
  Arrows3 = 1,
  ArrowsGray3 = 2,
  Flags3 = 3,
  TrafficLights1_3 = 4,
  TrafficLights2_3 = 5,
  Signs3 = 6,
  Symbols3 = 7,
  Symbols2_3 = 8,
  Arrows4 = 9,
  ArrowsGray4 = 10,
  RedToBlack4 = 11,
  Rating4 = 12,
  TrafficLights4 = 13,
  Arrows5 = 14,
  ArrowsGray5 = 15,
  Rating5 = 16,
  Quarters5 = 17,
  Triangles3 = 18,
  Stars3 = 19,
  Boxes5 = 20,
};

enum class TDataBarDirection : std::int32_t { Context = 0, LeftToRight = 1, RightToLeft = 2 };
enum class TDataBarAxisPosition : std::int32_t { Automatic = 0, Middle = 1, None = 2 };

// The Open XML names of the codes above; empty outside each enumeration. Set 0 has no name.
std::u16string_view ConditionalFormatKindName(TConditionalFormatKind kind);
std::u16string_view ConditionTypeName(TConditionType type);
std::u16string_view TimePeriodName(TTimePeriod period);
std::u16string_view CfvoTypeName(TCfvoType type);
std::u16string_view IconSetName(TCondFmtIconSet iconSet);
std::u16string_view DataBarDirectionName(TDataBarDirection direction);
std::u16string_view DataBarAxisPositionName(TDataBarAxisPosition position);
// 3, 4 or 5 by the set; 0 for set 0 and codes outside the enumeration.
std::int32_t GetIconCount(TCondFmtIconSet iconSet);

// ---- value records

struct TCondFmtApplyFont {
  bool Size20 = false;
  bool Color = false;
  // Bold and italic together.
  bool BoldAndItalic = false;
  bool Strikeout = false;
  // Superscript and subscript together.
  bool SubSuperscript = false;
  bool Underline = false;

  bool Get_IsEmpty() const {
    return !(Size20 || Color || BoldAndItalic || Strikeout || SubSuperscript || Underline);
  }
  friend bool operator==(const TCondFmtApplyFont&, const TCondFmtApplyFont&) = default;
};

struct TCondFmtFont {
  std::int32_t Size20 = 0;
  TExcelColor Color;
  std::uint16_t Style = 0;  // TTbnFontStyles bits
  TTbnUnderline Underline = TTbnUnderline::None;
};

struct TCondFmtApplyBorders {
  bool Left = false;
  bool Top = false;
  bool Right = false;
  bool Bottom = false;

  bool Get_IsEmpty() const { return !(Left || Top || Right || Bottom); }
  friend bool operator==(const TCondFmtApplyBorders&, const TCondFmtApplyBorders&) = default;
};

struct TCondFmtBorders {
  TTbnOneBorder Left;
  TTbnOneBorder Top;
  TTbnOneBorder Right;
  TTbnOneBorder Bottom;
};

struct TConditionalFormatCustomIconDef {
  TCondFmtIconSet IconSet = TCondFmtIconSet::None;
  std::int32_t IconIndex = 0;  // 0-based inside the set

  static TConditionalFormatCustomIconDef Create() { return {}; }
  static TConditionalFormatCustomIconDef Create(TCondFmtIconSet iconSet, std::int32_t iconIndex) {
    return {iconSet, iconIndex};
  }
  friend bool operator==(const TConditionalFormatCustomIconDef&,
                         const TConditionalFormatCustomIconDef&) = default;
};

// A data bar for a renderer. Rect is in fractions of the cell (left and right 0..1, top 0,
// bottom 1); an empty colour is a part not drawn.
struct TDrawingConditionalFormatDataBar {
  bool HasBar = false;
  bool HideValue = false;
  TUIRectangle Rect;
  TUIColor FillColor;
  TUIColor BorderColor;
  TUIColor AxisColor;
  bool Gradient = false;
  bool RightToLeft = false;

  static TDrawingConditionalFormatDataBar Create() { return {}; }
};

struct TDrawingConditionalFormatIconSet {
  bool HasIcon = false;
  bool HideValue = false;
  TConditionalFormatCustomIconDef Icon;

  static TDrawingConditionalFormatIconSet Create() { return {}; }
  // Without an icon the icon is set 0, index 0 whatever is given.
  static TDrawingConditionalFormatIconSet Create(bool hasIcon, const TConditionalFormatCustomIconDef& icon,
                                                 bool hideValue) {
    return {hasIcon, hideValue, hasIcon ? icon : TConditionalFormatCustomIconDef::Create()};
  }
};

// What a renderer draws over one cell; a later data bar or icon replaces the matching half.
class TDrawingConditionalFormat : public TRefCountObject {
 public:
  TDrawingConditionalFormat(const TDrawingConditionalFormatDataBar& dataBar,
                            const TDrawingConditionalFormatIconSet& iconSet)
      : dataBar_(dataBar), iconSet_(iconSet) {}
  static std::shared_ptr<TDrawingConditionalFormat> Create(const TDrawingConditionalFormatDataBar& dataBar,
                                                           const TDrawingConditionalFormatIconSet& iconSet) {
    return std::make_shared<TDrawingConditionalFormat>(dataBar, iconSet);
  }

  TDrawingConditionalFormatDataBar DataBar() const { return dataBar_; }
  TDrawingConditionalFormatIconSet IconSet() const { return iconSet_; }
  void SetDataBar(const TDrawingConditionalFormatDataBar& value) { dataBar_ = value; }
  void SetIconSet(const TDrawingConditionalFormatIconSet& value) { iconSet_ = value; }

 private:
  TDrawingConditionalFormatDataBar dataBar_;
  TDrawingConditionalFormatIconSet iconSet_;
};
using TDrawingConditionalFormatPtr = std::shared_ptr<TDrawingConditionalFormat>;

// ---- definitions

class TConditionalFormatDef : public TTabulonObject {
 public:
  virtual std::unique_ptr<TConditionalFormatDef> Clone() const = 0;
  // 0 or a validation code (CondFmtError).
  virtual std::int32_t CheckIsValid() const = 0;
};

// A partial cell format: each part applies only when its flags say so.
class TConditionalFormatDefStandard : public TConditionalFormatDef {
 public:
  TConditionalFormatDefStandard() = default;
  TConditionalFormatDefStandard(const TConditionalFormatDefStandard& other);
  bool ApplyNumberFormat = false;
  std::u16string NumberFormat;
  TCondFmtApplyFont ApplyFont;
  TCondFmtFont Font;
  TCondFmtApplyFill ApplyFill;
  TTbnFillPattern Fill;
  TCondFmtApplyBorders ApplyBorders;
  TCondFmtBorders Borders;

  bool Get_HasFontBlock() const { return !ApplyFont.Get_IsEmpty(); }
  bool Get_HasBorderBlock() const { return !ApplyBorders.Get_IsEmpty(); }

  std::unique_ptr<TConditionalFormatDef> Clone() const override;
  std::int32_t CheckIsValid() const override { return 0; }
  // Parts are compared only where applied; the fill always.
  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;
};

// One threshold. Value is a formula text with its "="; minimum, maximum and the automatic kinds
// do not use it.
class TConditionalFormatValueObject : public TTabulonObject {
 public:
  TConditionalFormatValueObject() = default;
  TConditionalFormatValueObject(bool greaterOrEqual, TCfvoType cfvoType, std::u16string value)
      : GreaterOrEqual(greaterOrEqual), CfvoType(cfvoType), Value(std::move(value)) {}
  static std::unique_ptr<TConditionalFormatValueObject> Create(bool greaterOrEqual, TCfvoType cfvoType,
                                                               std::u16string value) {
    return std::make_unique<TConditionalFormatValueObject>(greaterOrEqual, cfvoType, std::move(value));
  }

  // An icon threshold is met by values at or above it; false means strictly above.
  bool GreaterOrEqual = false;
  TCfvoType CfvoType = TCfvoType::Number;
  std::u16string Value;

  std::unique_ptr<TConditionalFormatValueObject> Clone() const;
  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;
};

class TConditionalFormatValueList : public TTabulonObject {
 public:
  // A null value is ignored.
  void Add(std::unique_ptr<TConditionalFormatValueObject> value);
  void Clear() { items_.clear(); }
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(items_.size()); }
  // The engine's index error outside 0..count - 1.
  TConditionalFormatValueObject& Get_Item(std::int32_t index) const;
  std::unique_ptr<TConditionalFormatValueList> Clone() const;
  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;

 private:
  std::vector<std::unique_ptr<TConditionalFormatValueObject>> items_;
};

class TConditionalFormatColorList : public TTabulonObject {
 public:
  TConditionalFormatColorList() = default;
  TConditionalFormatColorList(const TConditionalFormatColorList& other)
      : TTabulonObject(), items_(other.items_) {}
  void Add(const TExcelColor& color) { items_.push_back(color); }
  void Clear() { items_.clear(); }
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(items_.size()); }
  const TExcelColor& Get_Item(std::int32_t index) const;
  void CopyFrom(const TConditionalFormatColorList& source) { items_ = source.items_; }
  std::unique_ptr<TConditionalFormatColorList> Clone() const;
  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;

 private:
  std::vector<TExcelColor> items_;
};

class TConditionalFormatValueAndColorList : public TTabulonObject {
 public:
  TConditionalFormatValueAndColorList();
  std::unique_ptr<TConditionalFormatValueList> Values;
  std::unique_ptr<TConditionalFormatColorList> Colors;
  std::unique_ptr<TConditionalFormatValueAndColorList> Clone() const;
  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;
};

// Stop i is value i with colour i, lowest threshold first.
class TConditionalFormatDefColorScale : public TConditionalFormatDef {
 public:
  TConditionalFormatDefColorScale();
  std::unique_ptr<TConditionalFormatValueAndColorList> ValuesAndColors;

  std::unique_ptr<TConditionalFormatDef> Clone() const override;
  // 12 with fewer than 2 values, 13 when colours and values differ in number.
  std::int32_t CheckIsValid() const override;
  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;
};

// Copied by value.
class TDataBarColors {
 public:
  TExcelColor FillColor;
  TExcelColor BorderColor;
  TExcelColor NegativeFillColor;
  TExcelColor NegativeBorderColor;
  TExcelColor AxisColor;

  void CopyFrom(const TDataBarColors& source) { *this = source; }
  std::unique_ptr<TDataBarColors> Clone() const { return std::make_unique<TDataBarColors>(*this); }
};

class TConditionalFormatDefDataBar : public TConditionalFormatDef {
 public:
  TConditionalFormatDefDataBar();
  // Either may be null: it becomes the automatic minimum or maximum when stored.
  std::unique_ptr<TConditionalFormatValueObject> MinValue;
  std::unique_ptr<TConditionalFormatValueObject> MaxValue;
  std::unique_ptr<TDataBarColors> Colors;
  std::int32_t MaxLength = 0;  // percent of the cell width
  std::int32_t MinLength = 0;
  bool ShowValue = false;
  bool Border = false;
  bool Gradient = false;
  TDataBarDirection Direction = TDataBarDirection::Context;
  bool NegativeBarColorSameAsPositive = false;
  bool NegativeBarBorderColorSameAsPositive = false;
  TDataBarAxisPosition AxisPosition = TDataBarAxisPosition::Automatic;

  std::unique_ptr<TConditionalFormatDef> Clone() const override;
  std::int32_t CheckIsValid() const override { return 0; }
  // Thresholds, lengths and ShowValue only: colours and the drawing flags do not take part.
  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;
};

class TConditionalFormatDefIconSet : public TConditionalFormatDef {
 public:
  TConditionalFormatDefIconSet();
  // The thresholds between icons: one fewer than the icons, lowest first.
  std::unique_ptr<TConditionalFormatValueList> Values;
  TCondFmtIconSet IconSet = TCondFmtIconSet::None;
  // One per icon, lowest first; empty means the set's own icons.
  std::vector<TConditionalFormatCustomIconDef> CustomIcons;
  bool Reverse = false;
  bool ShowValue = false;

  std::int32_t GetIconCount() const { return tabulon::GetIconCount(IconSet); }
  std::unique_ptr<TConditionalFormatDef> Clone() const override;
  // 11 for set 0 (before the values are looked at), 10 for a value count other than icons - 1.
  std::int32_t CheckIsValid() const override;
  // Custom icons do not take part.
  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;
};

// ---- rules

class TConditionalFormatRule;
using TConditionalFormatRulePtr = std::shared_ptr<TConditionalFormatRule>;

class TConditionalFormatRule : public TRefCountObject {
 public:
  TConditionalFormatRule(TConditionalFormatKind kind, std::int32_t priority, bool stopIfTrue)
      : kind_(kind), priority_(priority), stopIfTrue_(stopIfTrue) {}

  TConditionalFormatKind Get_Kind() const { return kind_; }
  void Set_Kind(TConditionalFormatKind value) { kind_ = value; }
  // Smaller numbers take precedence.
  std::int32_t Get_Priority() const { return priority_; }
  void Set_Priority(std::int32_t value) { priority_ = value; }
  bool Get_StopIfTrue() const { return stopIfTrue_; }
  void Set_StopIfTrue(bool value) { stopIfTrue_ = value; }

  // A shallow copy: an owned definition is shared by the copy until Clone replaces it.
  virtual TConditionalFormatRulePtr MemberwiseClone() const = 0;
  virtual TConditionalFormatRulePtr Clone() const { return MemberwiseClone(); }
  // 9 for a priority of 0 or less; subclasses with a definition answer for the definition instead.
  virtual std::int32_t CheckIsValid() const { return priority_ <= 0 ? 9 : 0; }
  bool Equals(const TTabulonObject* other) const override;

 protected:
  // Copies the fields: MemberwiseClone of every subclass goes through here.
  TConditionalFormatRule(const TConditionalFormatRule& other)
      : TRefCountObject(), kind_(other.kind_), priority_(other.priority_), stopIfTrue_(other.stopIfTrue_) {}

 private:
  TConditionalFormatKind kind_;
  std::int32_t priority_;
  bool stopIfTrue_;
};

// Rules that lay a partial cell format over the cell.
class TConditionalFormatStandardDefRule : public TConditionalFormatRule {
 public:
  TConditionalFormatStandardDefRule(TConditionalFormatKind kind, std::int32_t priority, bool stopIfTrue);
  TConditionalFormatDefStandard& Get_FormatDef() const { return *formatDef_; }
  TConditionalFormatRulePtr Clone() const override;
  std::int32_t CheckIsValid() const override { return formatDef_ ? formatDef_->CheckIsValid() : 0; }
  bool Equals(const TTabulonObject* other) const override;

 protected:
  std::shared_ptr<TConditionalFormatDefStandard> formatDef_;
};

class TConditionalExpressionRule : public TConditionalFormatStandardDefRule {
 public:
  TConditionalExpressionRule(std::int32_t priority, bool stopIfTrue, std::u16string formula)
      : TConditionalFormatStandardDefRule(TConditionalFormatKind::Expression, priority, stopIfTrue),
        Formula(std::move(formula)) {}
  static std::shared_ptr<TConditionalExpressionRule> Create(std::int32_t priority, bool stopIfTrue,
                                                            std::u16string formula) {
    return std::make_shared<TConditionalExpressionRule>(priority, stopIfTrue, std::move(formula));
  }
  std::u16string Formula;
  TConditionalFormatRulePtr MemberwiseClone() const override {
    return std::make_shared<TConditionalExpressionRule>(*this);
  }
  bool Equals(const TTabulonObject* other) const override;
};

class TConditionalCellIsRule : public TConditionalFormatStandardDefRule {
 public:
  TConditionalCellIsRule(std::int32_t priority, bool stopIfTrue, TConditionType conditionType,
                         std::u16string formula1, std::u16string formula2)
      : TConditionalFormatStandardDefRule(TConditionalFormatKind::CellIs, priority, stopIfTrue),
        ConditionType(conditionType),
        Formula1(std::move(formula1)),
        Formula2(std::move(formula2)) {}
  static std::shared_ptr<TConditionalCellIsRule> Create(std::int32_t priority, bool stopIfTrue,
                                                        TConditionType conditionType, std::u16string formula1,
                                                        std::u16string formula2 = std::u16string()) {
    return std::make_shared<TConditionalCellIsRule>(priority, stopIfTrue, conditionType, std::move(formula1),
                                                    std::move(formula2));
  }
  TConditionType ConditionType;
  std::u16string Formula1;
  // Between and not between only.
  std::u16string Formula2;
  TConditionalFormatRulePtr MemberwiseClone() const override {
    return std::make_shared<TConditionalCellIsRule>(*this);
  }
  bool Equals(const TTabulonObject* other) const override;
};

class TConditionalTopNRule : public TConditionalFormatStandardDefRule {
 public:
  TConditionalTopNRule(std::int32_t priority, bool stopIfTrue, std::int32_t rank, bool isBottom,
                       bool isPercent)
      : TConditionalFormatStandardDefRule(TConditionalFormatKind::TopN, priority, stopIfTrue),
        Rank(rank),
        IsBottom(isBottom),
        IsPercent(isPercent) {}
  static std::shared_ptr<TConditionalTopNRule> Create(std::int32_t priority, bool stopIfTrue,
                                                      std::int32_t rank, bool isBottom, bool isPercent) {
    return std::make_shared<TConditionalTopNRule>(priority, stopIfTrue, rank, isBottom, isPercent);
  }
  std::int32_t Rank;
  bool IsBottom;
  bool IsPercent;
  TConditionalFormatRulePtr MemberwiseClone() const override {
    return std::make_shared<TConditionalTopNRule>(*this);
  }
  bool Equals(const TTabulonObject* other) const override;
};

// Unique, duplicate, blanks, not blanks, errors and no errors: rules with no fields of their own.
template <TConditionalFormatKind K>
class TConditionalPlainRule : public TConditionalFormatStandardDefRule {
 public:
  TConditionalPlainRule(std::int32_t priority, bool stopIfTrue)
      : TConditionalFormatStandardDefRule(K, priority, stopIfTrue) {}
  static std::shared_ptr<TConditionalPlainRule> Create(std::int32_t priority, bool stopIfTrue) {
    return std::make_shared<TConditionalPlainRule>(priority, stopIfTrue);
  }
  TConditionalFormatRulePtr MemberwiseClone() const override {
    return std::make_shared<TConditionalPlainRule>(*this);
  }
};
using TConditionalUniqueValuesRule = TConditionalPlainRule<TConditionalFormatKind::UniqueValues>;
using TConditionalDuplicateValuesRule = TConditionalPlainRule<TConditionalFormatKind::DuplicateValues>;
using TConditionalContainsBlanksRule = TConditionalPlainRule<TConditionalFormatKind::ContainsBlanks>;
using TConditionalNotContainsBlanksRule = TConditionalPlainRule<TConditionalFormatKind::NotContainsBlanks>;
using TConditionalContainsErrorsRule = TConditionalPlainRule<TConditionalFormatKind::ContainsErrors>;
using TConditionalNotContainsErrorsRule = TConditionalPlainRule<TConditionalFormatKind::NotContainsErrors>;

// A Text that begins with "=" is a formula giving the text searched for; any other is literal.
template <TConditionalFormatKind K>
class TConditionalTextRule : public TConditionalFormatStandardDefRule {
 public:
  TConditionalTextRule(std::int32_t priority, bool stopIfTrue, std::u16string text)
      : TConditionalFormatStandardDefRule(K, priority, stopIfTrue), Text(std::move(text)) {}
  static std::shared_ptr<TConditionalTextRule> Create(std::int32_t priority, bool stopIfTrue,
                                                      std::u16string text) {
    return std::make_shared<TConditionalTextRule>(priority, stopIfTrue, std::move(text));
  }
  std::u16string Text;
  TConditionalFormatRulePtr MemberwiseClone() const override {
    return std::make_shared<TConditionalTextRule>(*this);
  }
  bool Equals(const TTabulonObject* other) const override {
    auto* o = dynamic_cast<const TConditionalTextRule*>(other);
    return o != nullptr && Text == o->Text && TConditionalFormatStandardDefRule::Equals(other);
  }
};
using TConditionalContainsTextRule = TConditionalTextRule<TConditionalFormatKind::ContainsText>;
using TConditionalNotContainsTextRule = TConditionalTextRule<TConditionalFormatKind::NotContainsText>;
using TConditionalBeginsWithTextRule = TConditionalTextRule<TConditionalFormatKind::BeginsWith>;
using TConditionalEndsWithTextRule = TConditionalTextRule<TConditionalFormatKind::EndsWith>;

class TConditionalTimePeriodRule : public TConditionalFormatStandardDefRule {
 public:
  TConditionalTimePeriodRule(std::int32_t priority, bool stopIfTrue, TTimePeriod timePeriod)
      : TConditionalFormatStandardDefRule(TConditionalFormatKind::TimePeriod, priority, stopIfTrue),
        TimePeriod(timePeriod) {}
  static std::shared_ptr<TConditionalTimePeriodRule> Create(std::int32_t priority, bool stopIfTrue,
                                                            TTimePeriod timePeriod) {
    return std::make_shared<TConditionalTimePeriodRule>(priority, stopIfTrue, timePeriod);
  }
  tabulon::TTimePeriod TimePeriod;
  TConditionalFormatRulePtr MemberwiseClone() const override {
    return std::make_shared<TConditionalTimePeriodRule>(*this);
  }
  bool Equals(const TTabulonObject* other) const override;
};

class TConditionalAboveAverageRule : public TConditionalFormatStandardDefRule {
 public:
  TConditionalAboveAverageRule(std::int32_t priority, bool stopIfTrue, bool isBelowAverage,
                               bool includeAverage, std::int32_t stdDev)
      : TConditionalFormatStandardDefRule(TConditionalFormatKind::AboveAverage, priority, stopIfTrue),
        IsBelowAverage(isBelowAverage),
        IncludeAverage(includeAverage),
        StdDev(stdDev) {}
  static std::shared_ptr<TConditionalAboveAverageRule> Create(std::int32_t priority, bool stopIfTrue,
                                                              bool isBelowAverage, bool includeAverage,
                                                              std::int32_t stdDev) {
    return std::make_shared<TConditionalAboveAverageRule>(priority, stopIfTrue, isBelowAverage,
                                                          includeAverage, stdDev);
  }
  bool IsBelowAverage;
  bool IncludeAverage;
  // A count of standard deviations.
  std::int32_t StdDev;
  TConditionalFormatRulePtr MemberwiseClone() const override {
    return std::make_shared<TConditionalAboveAverageRule>(*this);
  }
  bool Equals(const TTabulonObject* other) const override;
};

// Rules drawn from the values of the whole range; Formula is an optional condition (empty: always).
// They are created with stop-if-true false.
class TConditionalFormatValuesRule : public TConditionalFormatRule {
 public:
  TConditionalFormatValuesRule(TConditionalFormatKind kind, std::int32_t priority, std::u16string formula)
      : TConditionalFormatRule(kind, priority, false), Formula(std::move(formula)) {}
  std::u16string Formula;
  bool Equals(const TTabulonObject* other) const override;
};

template <class TDef, TConditionalFormatKind K>
class TConditionalDefRule : public TConditionalFormatValuesRule {
 public:
  TConditionalDefRule(std::int32_t priority, std::u16string formula)
      : TConditionalFormatValuesRule(K, priority, std::move(formula)), formatDef_(std::make_shared<TDef>()) {}
  static std::shared_ptr<TConditionalDefRule> Create(std::int32_t priority,
                                                     std::u16string formula = std::u16string()) {
    return std::make_shared<TConditionalDefRule>(priority, std::move(formula));
  }
  TDef& Get_FormatDef() const { return *formatDef_; }
  TConditionalFormatRulePtr MemberwiseClone() const override {
    return std::make_shared<TConditionalDefRule>(*this);
  }
  TConditionalFormatRulePtr Clone() const override {
    auto copy = std::make_shared<TConditionalDefRule>(*this);
    std::unique_ptr<TConditionalFormatDef> def = formatDef_->Clone();
    copy->formatDef_.reset(static_cast<TDef*>(def.release()));
    return copy;
  }
  std::int32_t CheckIsValid() const override { return formatDef_ ? formatDef_->CheckIsValid() : 0; }
  bool Equals(const TTabulonObject* other) const override {
    auto* o = dynamic_cast<const TConditionalDefRule*>(other);
    return o != nullptr && TConditionalFormatValuesRule::Equals(other) &&
           formatDef_->Equals(o->formatDef_.get());
  }

 private:
  std::shared_ptr<TDef> formatDef_;
};
using TConditionalColorScaleRule =
    TConditionalDefRule<TConditionalFormatDefColorScale, TConditionalFormatKind::ColorScale>;
using TConditionalDataBarRule =
    TConditionalDefRule<TConditionalFormatDefDataBar, TConditionalFormatKind::DataBar>;
using TConditionalIconSetRule =
    TConditionalDefRule<TConditionalFormatDefIconSet, TConditionalFormatKind::IconSet>;

// ---- the format

struct TConditionalFormat {
  std::vector<TConditionalFormatRulePtr> Rules;
  // 1-based.
  std::vector<TXlsCellRange> Ranges;
  // The Open XML pivot attribute, carried unchanged.
  bool Pivot = false;

  static TConditionalFormat Create(std::vector<TXlsCellRange> ranges,
                                   std::vector<TConditionalFormatRulePtr> rules, bool pivot) {
    return {std::move(rules), std::move(ranges), pivot};
  }
  // The first failing validation code in order (ranges, rules, each range, each rule), or 0.
  std::int32_t CheckIsValid() const;
};

}  // namespace tabulon
