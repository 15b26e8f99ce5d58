/*
 * Converts conditional-format rules between the public rule classes and the stored form, in which
 * formulas are token lists and formats are indexes into the workbook's differential formats. Going
 * in, FromPublicRule copies the settings of the rule's class, parses its texts through
 * GetFormulaTokens and registers its format last; going out, ToPublicRule turns tokens back into
 * text and fills the format from the same index. Both directions must agree on how thresholds are
 * laid out: a data bar holds minimum then maximum, an icon set one extra leading entry. The rest
 * clones rules for another sheet or workbook, compares definitions, and decides which of two
 * saving passes writes a rule.
 */
#include "engine/condfmt/cf_rule.h"

#include "engine/core/excel_file.h"
#include "engine/core/model_bases.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/constant_tokens.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/token_manipulator.h"
#include "engine/model/workbook_globals.h"
#include "engine/styles/dxf_records.h"
#include "engine/styles/format_records.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

// Token lists shared through a token cache belong to their workbook, and so do the sheets and names
// they reach: a copy for another workbook takes them from that workbook, as a cell formula does.
std::unique_ptr<TParsedTokenList> CopyTokens(const std::unique_ptr<TParsedTokenList>& tokens,
                                             const TSheetInfo* sheetInfo) {
  // A missing formula stays missing in the copy, so callers can pass optional formulas without
  // testing them first.
  if (!tokens) return nullptr;
  return TTokenManipulator::CloneForCopy(*tokens, sheetInfo);
}

// Two missing lists count as equal, and a missing list never equals a present one, not even a
// present list without tokens.
bool SameTokens(const std::unique_ptr<TParsedTokenList>& a, const std::unique_ptr<TParsedTokenList>& b) {
  if (!a || !b) return !a && !b;
  return a->SameTokens(b.get());
}

// Gives an empty string for a missing list. The text is produced for cell 0,0, the same start cell
// the setters pass to GetFormulaTokens, so relative references read back as they were written. The
// cast is there because the converter takes a non-const list.
std::u16string TokensText(const TParsedTokenList* tokens, TExcelFile* xls) {
  if (tokens == nullptr) return std::u16string();
  return TFormulaConvertInternalToText::AsString(const_cast<TParsedTokenList&>(*tokens), 0, 0, xls);
}

// Wraps the text in a list with one string token and never parses it, so quotes, operators or a
// leading equals sign in it stay plain characters.
std::unique_ptr<TParsedTokenList> StringTokens(const std::u16string& text) {
  std::vector<TTokenPtr> tokens;
  tokens.push_back(MakeToken<TStrDataToken>(text, text, false));
  return std::make_unique<TParsedTokenList>(std::move(tokens));
}

// The public flags cover styles in pairs, while the stored mask has one bit per style, so each
// flag sets both bits of its pair. BoldAndItalic alone gives Bold | Italic; FormatDefault asks for
// the same pairs on the way back.
std::uint16_t ApplyFontStyle(const TCondFmtApplyFont& apply) {
  std::uint16_t style = 0;
  if (apply.BoldAndItalic) style |= TTbnFontStyles::Bold | TTbnFontStyles::Italic;
  if (apply.Strikeout) style |= TTbnFontStyles::StrikeOut;
  if (apply.SubSuperscript) style |= TTbnFontStyles::Superscript | TTbnFontStyles::Subscript;
  return style;
}

}  // namespace

// ---- thresholds

TConditionalFormatValueObjectDXF::TConditionalFormatValueObjectDXF() = default;

TConditionalFormatValueObjectDXF::TConditionalFormatValueObjectDXF(bool greaterOrEqual, TCfvoType cfvoType,
                                                                   std::unique_ptr<TParsedTokenList> value,
                                                                   bool hasExternRefs)
    : GreaterOrEqual(greaterOrEqual),
      CfvoType(cfvoType),
      Value(std::move(value)),
      HasExternRefs(hasExternRefs) {}

// The parsed form of the other constructor: SetValue fills both Value and HasExternRefs, so the
// two cannot disagree here.
TConditionalFormatValueObjectDXF::TConditionalFormatValueObjectDXF(bool greaterOrEqual, TCfvoType cfvoType,
                                                                   const std::u16string& value,
                                                                   TExcelFile* xls, bool addEquals)
    : GreaterOrEqual(greaterOrEqual), CfvoType(cfvoType) {
  SetValue(value, xls, addEquals);
}

TConditionalFormatValueObjectDXF::~TConditionalFormatValueObjectDXF() = default;

// Replaces the tokens and the external-reference flag together. Empty text leaves Value null and
// the flag false. References are taken relative to cell 0,0.
void TConditionalFormatValueObjectDXF::SetValue(const std::u16string& text, TExcelFile* xls, bool addEquals) {
  bool external = false;
  Value = TConditionalFormatRuleDXF::GetFormulaTokens(text, xls, 0, 0, addEquals, external);
  HasExternRefs = external;
}

std::u16string TConditionalFormatValueObjectDXF::ValueText(TExcelFile* xls) const {
  return TokensText(Value.get(), xls);
}

std::unique_ptr<TConditionalFormatValueObject> TConditionalFormatValueObjectDXF::ToPublicCFVO(
    TExcelFile* xls) const {
  return TConditionalFormatValueObject::Create(GreaterOrEqual, CfvoType, ValueText(xls));
}

// The text goes to the parser unchanged (addEquals is false), and its external references are
// worked out anew because the public object carries no such flag.
std::unique_ptr<TConditionalFormatValueObjectDXF> TConditionalFormatValueObjectDXF::FromPublicCFVO(
    TExcelFile* xls, const TConditionalFormatValueObject& value) {
  return std::make_unique<TConditionalFormatValueObjectDXF>(value.GreaterOrEqual, value.CfvoType, value.Value,
                                                            xls, false);
}

std::unique_ptr<TConditionalFormatValueObjectDXF> TConditionalFormatValueObjectDXF::Clone(
    const TSheetInfo* sheetInfo) const {
  auto copy = std::make_unique<TConditionalFormatValueObjectDXF>(GreaterOrEqual, CfvoType,
                                                                 CopyTokens(Value, sheetInfo), HasExternRefs);
  // The constructor does not take the cached value, so it is carried over by hand; without these
  // two lines the copy would start without the value already held here.
  copy->HasCachedValue = HasCachedValue;
  copy->CachedValue = CachedValue;
  return copy;
}

// Compares only what defines the threshold: type, comparison and tokens. The cached value and the
// external-reference flag are left out, so a threshold that has been evaluated still equals one
// that has not.
bool TConditionalFormatValueObjectDXF::Equals(const TTabulonObject* other) const {
  auto* o = dynamic_cast<const TConditionalFormatValueObjectDXF*>(other);
  return o != nullptr && CfvoType == o->CfvoType && GreaterOrEqual == o->GreaterOrEqual &&
         SameTokens(Value, o->Value);
}

// Each threshold is cloned, so the new list owns its own objects and later changes to one list do
// not reach the other.
std::unique_ptr<TConditionalFormatValueListDXF> TConditionalFormatValueListDXF::Clone(
    const TSheetInfo* sheetInfo) const {
  auto copy = std::make_unique<TConditionalFormatValueListDXF>();
  for (const auto& v : items_) copy->Add(v->Clone(sheetInfo));
  return copy;
}

// Order counts: thresholds are compared position by position, after the sizes have been found
// equal. That size test is also what keeps the index valid for the other list.
bool TConditionalFormatValueListDXF::Equals(const TTabulonObject* other) const {
  auto* o = dynamic_cast<const TConditionalFormatValueListDXF*>(other);
  if (o == nullptr || o->items_.size() != items_.size()) return false;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (!items_[i]->Equals(o->items_[i].get())) return false;
  return true;
}

// Ownership of the thresholds passes to this list, behind what it already holds, and the other
// list ends up empty. The other list must not be this one, as the loop appends while it walks. To
// replace instead of append, start from an empty list, as MixWith2010 does.
void TConditionalFormatValueListDXF::MoveFrom(TConditionalFormatValueListDXF& other) {
  for (auto& v : other.items_) items_.push_back(std::move(v));
  other.items_.clear();
}

// Refills the target from scratch, leaving out the first skip thresholds. An icon set stored with
// 3 values and copied with skip 1 gives the 2 public ones. A negative skip counts as 0, and one
// past the end leaves the target empty.
void TConditionalFormatValueListDXF::CopyTo(TConditionalFormatValueList& target, TExcelFile* xls,
                                            std::int32_t skip) const {
  target.Clear();
  for (std::size_t i = static_cast<std::size_t>(std::max(skip, 0)); i < items_.size(); ++i)
    target.Add(items_[i]->ToPublicCFVO(xls));
}

// With clearFirst false the new thresholds go behind those already present, which is how an icon
// set keeps its leading entry.
void TConditionalFormatValueListDXF::CopyFrom(const TConditionalFormatValueList& source, TExcelFile* xls,
                                              bool clearFirst) {
  if (clearFirst) items_.clear();
  for (std::int32_t i = 0; i < source.Get_Count(); ++i)
    Add(TConditionalFormatValueObjectDXF::FromPublicCFVO(xls, source.Get_Item(i)));
}

bool TConditionalFormatValueListDXF::HasExternRefs() const {
  for (const auto& v : items_)
    if (v->HasExternRefs) return true;
  return false;
}

TConditionalFormatValueAndColorListDXF::TConditionalFormatValueAndColorListDXF()
    : Values(std::make_unique<TConditionalFormatValueListDXF>()),
      Colors(std::make_unique<TConditionalFormatColorList>()) {}

bool TConditionalFormatValueAndColorListDXF::Equals(const TTabulonObject* other) const {
  auto* o = dynamic_cast<const TConditionalFormatValueAndColorListDXF*>(other);
  return o != nullptr && Values->Equals(o->Values.get()) && Colors->Equals(o->Colors.get());
}

// ---- definitions

TConditionalFormatDefColorScaleDXF::TConditionalFormatDefColorScaleDXF()
    : ValuesAndColors(std::make_unique<TConditionalFormatValueAndColorListDXF>()) {}

std::unique_ptr<TConditionalFormatDefColorScaleDXF> TConditionalFormatDefColorScaleDXF::Clone(
    const TSheetInfo* sheetInfo) const {
  auto copy = std::make_unique<TConditionalFormatDefColorScaleDXF>();
  // The constructor has already made empty lists; both are replaced by copies. Only the thresholds
  // need the sheet information, since colours hold no formulas to move to another workbook.
  copy->ValuesAndColors->Values = ValuesAndColors->Values->Clone(sheetInfo);
  copy->ValuesAndColors->Colors = ValuesAndColors->Colors->Clone();
  return copy;
}

bool TConditionalFormatDefColorScaleDXF::Equals(const TTabulonObject* other) const {
  auto* o = dynamic_cast<const TConditionalFormatDefColorScaleDXF*>(other);
  return o != nullptr && ValuesAndColors->Equals(o->ValuesAndColors.get());
}

TConditionalFormatDefDataBarDXF::TConditionalFormatDefDataBarDXF()
    : Values(std::make_unique<TConditionalFormatValueListDXF>()),
      Colors(std::make_unique<TDataBarColors>()) {}

std::unique_ptr<TConditionalFormatDefDataBarDXF> TConditionalFormatDefDataBarDXF::Clone(
    const TSheetInfo* sheetInfo) const {
  auto copy = std::make_unique<TConditionalFormatDefDataBarDXF>();
  // Values and Colors are deep copies that replace the constructor's empty ones. A field added to
  // the data bar has to be copied here as well as in FromPublicRule, ToPublicRule and, if it
  // belongs to the extended part, MixWith2010.
  copy->Values = Values->Clone(sheetInfo);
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

bool TConditionalFormatDefDataBarDXF::Equals(const TTabulonObject* other) const {
  auto* o = dynamic_cast<const TConditionalFormatDefDataBarDXF*>(other);
  return o != nullptr && Values->Equals(o->Values.get()) && MinLength == o->MinLength &&
         MaxLength == o->MaxLength && ShowValue == o->ShowValue;
}

TConditionalFormatDefIconSetDXF::TConditionalFormatDefIconSetDXF()
    : Values(std::make_unique<TConditionalFormatValueListDXF>()) {}

std::unique_ptr<TConditionalFormatDefIconSetDXF> TConditionalFormatDefIconSetDXF::Clone(
    const TSheetInfo* sheetInfo) const {
  auto copy = std::make_unique<TConditionalFormatDefIconSetDXF>();
  copy->Values = Values->Clone(sheetInfo);
  copy->IconSet = IconSet;
  copy->CustomIcons = CustomIcons;
  copy->Reverse = Reverse;
  copy->ShowValue = ShowValue;
  return copy;
}

bool TConditionalFormatDefIconSetDXF::Equals(const TTabulonObject* other) const {
  auto* o = dynamic_cast<const TConditionalFormatDefIconSetDXF*>(other);
  return o != nullptr && Values->Equals(o->Values.get()) && IconSet == o->IconSet && Reverse == o->Reverse &&
         ShowValue == o->ShowValue;
}

// ---- the rule

TConditionalFormatRuleDXF::TConditionalFormatRuleDXF(TConditionalFormatKind ruleType, std::u16string id,
                                                     std::int32_t dxfId, std::int32_t priority,
                                                     bool stopIfTrue)
    : RuleType(ruleType), DxfId(dxfId), Priority(priority), StopIfTrue(stopIfTrue), Id(std::move(id)) {}

TConditionalFormatRuleDXF::~TConditionalFormatRuleDXF() = default;

// Parses a formula or threshold text into tokens. Empty text is no error: it gives null, with
// hasExternRefs false. The output flag is set on every normal return, so callers need not
// initialise it.
std::unique_ptr<TParsedTokenList> TConditionalFormatRuleDXF::GetFormulaTokens(
    const std::u16string& text, TExcelFile* xls, std::int32_t startRow, std::int32_t startCol, bool addEquals,
    bool& hasExternRefs) {
  hasExternRefs = false;
  if (text.empty()) return nullptr;
  // Unqualified references need a sheet to belong to: the workbook's active one, or sheet 1 when
  // there is no workbook.
  const std::int32_t activeSheet = xls != nullptr ? xls->Get_ActiveSheet() : 1;
  // Relative references are kept as offsets from the start cell, so that evaluation moves them to
  // the cell being tested.
  TFormulaConvertTextToInternal parser(xls, activeSheet, addEquals ? u"=" + text : text, true, true);
  parser.SetStartForRelativeRefs(startRow, startCol);
  // Text that needs an equals sign added is treated as coming from an xlsx file. This mode, the
  // start cell and the conditional-format mode all have to be set before Parse, which does the
  // reading.
  if (addEquals) parser.SetReadingXlsx();
  parser.SetReadingCFsOrDVs();
  parser.Parse();
  std::unique_ptr<TParsedTokenList> tokens = parser.GetTokens();
  if (tokens) hasExternRefs = TTokenManipulator::HasExternRefs(*tokens, false);
  return tokens;
}

// Both formulas are replaced as a unit, and one external reference in either is enough to set the
// flag. Empty text clears its formula, so callers with a single formula pass an empty second one.
void TConditionalFormatRuleDXF::SetFormulas(const std::u16string& formula1, const std::u16string& formula2,
                                            TExcelFile* xls) {
  bool ext1 = false, ext2 = false;
  DropCompiledFormulas();
  Formula1 = GetFormulaTokens(formula1, xls, 0, 0, false, ext1);
  Formula2 = GetFormulaTokens(formula2, xls, 0, 0, false, ext2);
  FormulasHaveExternRefs = ext1 || ext2;
}

// Stores the text of a text rule in Formula1, either as a plain string token or, when asString is
// false, as a parsed formula.
void TConditionalFormatRuleDXF::SetText(const std::u16string& text, bool asString, TExcelFile* xls) {
  DropCompiledFormulas();
  if (asString) {
    Formula1 = StringTokens(text);
    return;
  }
  bool external = false;
  Formula1 = GetFormulaTokens(text, xls, 0, 0, false, external);
  FormulasHaveExternRefs = external;
}

// Registers the rule's format in the workbook and points the rule at it. Rules without a standard
// format definition keep the index they have, unless they are range formats.
void TConditionalFormatRuleDXF::SetFormatOf(const TConditionalFormatRule& rule, TWorkbookGlobals& globals) {
  if (auto* standard = dynamic_cast<const TConditionalFormatStandardDefRule*>(&rule))
    DxfId = GetFormatDXF(standard->Get_FormatDef(), globals);
  // Comes last so that it wins over an index set just above: a range format never points at a
  // differential format.
  if (IsRangeFormat(RuleType)) DxfId = -1;
}

// Builds the stored rule in two steps: the cast chain copies the settings particular to the rule's
// class, then the format is added if withFormat is set. Rule kinds without settings of their own
// match no branch and keep just kind, priority and stop-if-true.
std::unique_ptr<TConditionalFormatRuleDXF> TConditionalFormatRuleDXF::FromPublicRule(
    const TConditionalFormatRule& rule, TExcelFile* xls, TWorkbookGlobals& globals, bool withFormat) {
  const TConditionalFormatKind kind = rule.Get_Kind();
  const auto code = static_cast<std::int32_t>(kind);
  // Refused with error 33 before anything is built. The kind comes from an enum that could hold a
  // value outside 0 to kConditionalFormatKindCount - 1.
  if (code < 0 || code >= kConditionalFormatKindCount) XlsMessages::ThrowException(XlsErr{33});
  auto r =
      std::make_unique<TConditionalFormatRuleDXF>(kind, u"", -1, rule.Get_Priority(), rule.Get_StopIfTrue());
  if (auto* e = dynamic_cast<const TConditionalExpressionRule*>(&rule)) {
    r->SetFormulas(e->Formula, u"", xls);
  } else if (auto* c = dynamic_cast<const TConditionalCellIsRule*>(&rule)) {
    r->SetFormulas(c->Formula1, c->Formula2, xls);
    r->Operator = c->ConditionType;
  } else if (auto* t = dynamic_cast<const TConditionalTopNRule*>(&rule)) {
    r->Rank = t->Rank;
    r->Bottom = t->IsBottom;
    r->Percent = t->IsPercent;
  } else if (auto* p = dynamic_cast<const TConditionalTimePeriodRule*>(&rule)) {
    r->TimePeriod = p->TimePeriod;
  } else if (auto* a = dynamic_cast<const TConditionalAboveAverageRule*>(&rule)) {
    r->BelowAverage = a->IsBelowAverage;
    r->EqualAverage = a->IncludeAverage;
    r->StdDevCount = a->StdDev;
  } else if (auto* v = dynamic_cast<const TConditionalFormatValuesRule*>(&rule)) {
    // Colour scales, data bars and icon sets share this base and its formula; the inner casts then
    // pick the payload of the particular kind.
    r->SetFormulas(v->Formula, u"", xls);
    if (auto* cs = dynamic_cast<const TConditionalColorScaleRule*>(&rule)) {
      const TConditionalFormatDefColorScale& def = cs->Get_FormatDef();
      r->ColorScale = std::make_unique<TConditionalFormatDefColorScaleDXF>();
      r->ColorScale->ValuesAndColors->Colors->CopyFrom(*def.ValuesAndColors->Colors);
      r->ColorScale->ValuesAndColors->Values->CopyFrom(*def.ValuesAndColors->Values, xls, true);
    } else if (auto* db = dynamic_cast<const TConditionalDataBarRule*>(&rule)) {
      const TConditionalFormatDefDataBar& def = db->Get_FormatDef();
      auto bar = std::make_unique<TConditionalFormatDefDataBarDXF>();
      // Position carries the meaning: entry 0 is the minimum and entry 1 the maximum, and
      // ToPublicRule reads them back that way. A missing side becomes an automatic threshold
      // without tokens, so a bar built here has two entries and a lone maximum cannot slip into
      // place 0.
      bar->Values->Add(def.MinValue ? TConditionalFormatValueObjectDXF::FromPublicCFVO(xls, *def.MinValue)
                                    : std::make_unique<TConditionalFormatValueObjectDXF>(
                                          false, TCfvoType::AutoMin, nullptr, false));
      bar->Values->Add(def.MaxValue ? TConditionalFormatValueObjectDXF::FromPublicCFVO(xls, *def.MaxValue)
                                    : std::make_unique<TConditionalFormatValueObjectDXF>(
                                          false, TCfvoType::AutoMax, nullptr, false));
      bar->Colors->CopyFrom(*def.Colors);
      bar->MaxLength = def.MaxLength;
      bar->MinLength = def.MinLength;
      bar->ShowValue = def.ShowValue;
      bar->Border = def.Border;
      bar->Gradient = def.Gradient;
      bar->Direction = def.Direction;
      bar->NegativeBarColorSameAsPositive = def.NegativeBarColorSameAsPositive;
      bar->NegativeBarBorderColorSameAsPositive = def.NegativeBarBorderColorSameAsPositive;
      bar->AxisPosition = def.AxisPosition;
      r->DataBar = std::move(bar);
    } else if (auto* is = dynamic_cast<const TConditionalIconSetRule*>(&rule)) {
      const TConditionalFormatDefIconSet& def = is->Get_FormatDef();
      auto icons = std::make_unique<TConditionalFormatDefIconSetDXF>();
      // The stored list opens with the threshold of the lowest icon, which choosing ignores.
      std::vector<TTokenPtr> zero;
      zero.push_back(MakeToken<TIntDataToken>(0));
      // Must be added before the public thresholds, and ToPublicRule skips exactly this one entry.
      // Three icons with public thresholds 33 and 67 are stored as 0, 33, 67 and come back as 33
      // and 67.
      icons->Values->Add(std::make_unique<TConditionalFormatValueObjectDXF>(
          true, TCfvoType::Percent, std::make_unique<TParsedTokenList>(std::move(zero)), false));
      // Passing false keeps the entry added above; true would wipe it, and the first public
      // threshold would then be the one skipped on the way back.
      icons->Values->CopyFrom(*def.Values, xls, false);
      icons->IconSet = def.IconSet;
      icons->CustomIcons = def.CustomIcons;
      icons->Reverse = def.Reverse;
      icons->ShowValue = def.ShowValue;
      r->IconSet = std::move(icons);
    }
  } else if (code >= 8 && code <= 11) {
    // Kind codes 8 to 11 are the four text rules. Each has its own class with its own Text member,
    // hence the four casts for one value.
    std::u16string text;
    if (auto* t8 = dynamic_cast<const TConditionalContainsTextRule*>(&rule))
      text = t8->Text;
    else if (auto* t9 = dynamic_cast<const TConditionalNotContainsTextRule*>(&rule))
      text = t9->Text;
    else if (auto* t10 = dynamic_cast<const TConditionalBeginsWithTextRule*>(&rule))
      text = t10->Text;
    else if (auto* t11 = dynamic_cast<const TConditionalEndsWithTextRule*>(&rule))
      text = t11->Text;
    // Text that looks like a formula is parsed; other text is kept as a string constant.
    // Formula1TextOrString makes the same distinction in the other direction.
    r->SetText(text, !StringIsFormula(text), xls);
  }
  // A rule refused while its formulas are read leaves no format in the workbook.
  if (withFormat) r->SetFormatOf(rule, globals);
  return r;
}

// The reverse of FromPublicRule: creates the public class for the kind, then copies payload and
// format into it. The stored rule is not changed, and the public one gets formula texts instead of
// tokens.
TConditionalFormatRulePtr TConditionalFormatRuleDXF::ToPublicRule(TExcelFile* xls,
                                                                  const TWorkbookGlobals& globals) const {
  const auto code = static_cast<std::int32_t>(RuleType);
  TConditionalFormatRulePtr result;
  switch (RuleType) {
    case TConditionalFormatKind::Expression:
      result = TConditionalExpressionRule::Create(Priority, StopIfTrue, Formula1Text(xls));
      break;
    case TConditionalFormatKind::CellIs:
      result = TConditionalCellIsRule::Create(Priority, StopIfTrue, Operator, Formula1Text(xls),
                                              Formula2Text(xls));
      break;
    case TConditionalFormatKind::ColorScale: {
      // The factories of the three range formats take no stop-if-true, so that setting is not
      // passed on for them. Without a payload the public rule keeps the definition it was created
      // with.
      auto rule = TConditionalColorScaleRule::Create(Priority, Formula1Text(xls));
      if (ColorScale) {
        TConditionalFormatDefColorScale& def = rule->Get_FormatDef();
        ColorScale->ValuesAndColors->Values->CopyTo(*def.ValuesAndColors->Values, xls, 0);
        def.ValuesAndColors->Colors->CopyFrom(*ColorScale->ValuesAndColors->Colors);
      }
      result = rule;
      break;
    }
    case TConditionalFormatKind::DataBar: {
      auto rule = TConditionalDataBarRule::Create(Priority, Formula1Text(xls));
      if (DataBar) {
        TConditionalFormatDefDataBar& def = rule->Get_FormatDef();
        // The counts are tested one by one, because a stored bar may hold fewer than two
        // thresholds; a side that is not there keeps the public default.
        if (DataBar->Values->Get_Count() > 0) def.MinValue = DataBar->Values->Get_Item(0).ToPublicCFVO(xls);
        if (DataBar->Values->Get_Count() > 1) def.MaxValue = DataBar->Values->Get_Item(1).ToPublicCFVO(xls);
        def.Colors->CopyFrom(*DataBar->Colors);
        def.MaxLength = DataBar->MaxLength;
        def.MinLength = DataBar->MinLength;
        def.ShowValue = DataBar->ShowValue;
        def.Border = DataBar->Border;
        def.Gradient = DataBar->Gradient;
        def.Direction = DataBar->Direction;
        def.NegativeBarColorSameAsPositive = DataBar->NegativeBarColorSameAsPositive;
        def.NegativeBarBorderColorSameAsPositive = DataBar->NegativeBarBorderColorSameAsPositive;
        def.AxisPosition = DataBar->AxisPosition;
      }
      result = rule;
      break;
    }
    case TConditionalFormatKind::IconSet: {
      auto rule = TConditionalIconSetRule::Create(Priority, Formula1Text(xls));
      if (IconSet) {
        TConditionalFormatDefIconSet& def = rule->Get_FormatDef();
        // Skips the stored threshold of the lowest icon, which has no public counterpart.
        IconSet->Values->CopyTo(*def.Values, xls, 1);
        def.IconSet = IconSet->IconSet;
        def.CustomIcons = IconSet->CustomIcons;
        def.Reverse = IconSet->Reverse;
        def.ShowValue = IconSet->ShowValue;
      }
      result = rule;
      break;
    }
    case TConditionalFormatKind::TopN:
      result = TConditionalTopNRule::Create(Priority, StopIfTrue, Rank, Bottom, Percent);
      break;
    case TConditionalFormatKind::UniqueValues:
      result = TConditionalUniqueValuesRule::Create(Priority, StopIfTrue);
      break;
    case TConditionalFormatKind::DuplicateValues:
      result = TConditionalDuplicateValuesRule::Create(Priority, StopIfTrue);
      break;
    case TConditionalFormatKind::ContainsText:
      result = TConditionalContainsTextRule::Create(Priority, StopIfTrue, Formula1TextOrString(xls));
      break;
    case TConditionalFormatKind::NotContainsText:
      result = TConditionalNotContainsTextRule::Create(Priority, StopIfTrue, Formula1TextOrString(xls));
      break;
    case TConditionalFormatKind::BeginsWith:
      result = TConditionalBeginsWithTextRule::Create(Priority, StopIfTrue, Formula1TextOrString(xls));
      break;
    case TConditionalFormatKind::EndsWith:
      result = TConditionalEndsWithTextRule::Create(Priority, StopIfTrue, Formula1TextOrString(xls));
      break;
    case TConditionalFormatKind::ContainsBlanks:
      result = TConditionalContainsBlanksRule::Create(Priority, StopIfTrue);
      break;
    case TConditionalFormatKind::NotContainsBlanks:
      result = TConditionalNotContainsBlanksRule::Create(Priority, StopIfTrue);
      break;
    case TConditionalFormatKind::ContainsErrors:
      result = TConditionalContainsErrorsRule::Create(Priority, StopIfTrue);
      break;
    case TConditionalFormatKind::NotContainsErrors:
      result = TConditionalNotContainsErrorsRule::Create(Priority, StopIfTrue);
      break;
    case TConditionalFormatKind::TimePeriod:
      result = TConditionalTimePeriodRule::Create(Priority, StopIfTrue, TimePeriod);
      break;
    case TConditionalFormatKind::AboveAverage:
      result =
          TConditionalAboveAverageRule::Create(Priority, StopIfTrue, BelowAverage, EqualAverage, StdDevCount);
      break;
  }
  // A kind that no case handles leaves the result null and ends here with error 33, the same error
  // FromPublicRule raises for a bad kind.
  if (!result || code < 0 || code >= kConditionalFormatKindCount) XlsMessages::ThrowException(XlsErr{33});
  // Only rules with a standard format have a place for the differential format; for other rules
  // the cast gives null and nothing is filled in.
  if (auto* standard = dynamic_cast<TConditionalFormatStandardDefRule*>(result.get()))
    FormatDefault(globals, standard->Get_FormatDef());
  return result;
}

// Builds a differential format from the parts the definition applies and returns its index in the
// workbook's list. It changes the workbook: the number format and the differential format may both
// be added.
std::int32_t TConditionalFormatRuleDXF::GetFormatDXF(const TConditionalFormatDefStandard& def,
                                                     TWorkbookGlobals& globals) {
  auto r = std::make_unique<TDXFRecord>();
  if (def.Get_HasFontBlock()) {
    // The definition supplies only size, colour, style and underline; name, family, character set
    // and scheme are fixed here, and none of them is marked as applied from the definition.
    r->Font = TTbnFont::Create(u".", def.Font.Size20, def.Font.Color, def.Font.Style, def.Font.Underline, 0,
                               0, TFontScheme::None);
    r->ApplyFont = TTbnApplyFont::Create();
    r->ApplyFont.Size20 = def.ApplyFont.Size20;
    r->ApplyFont.Color = def.ApplyFont.Color;
    r->ApplyFont.Style = ApplyFontStyle(def.ApplyFont);
    r->ApplyFont.Underline = def.ApplyFont.Underline;
  }
  // An empty format string is skipped even when its flag is set, so no blank number format is
  // added to the workbook. The record keeps both the id and the string.
  if (def.ApplyNumberFormat && !def.NumberFormat.empty()) {
    const std::int32_t id = globals.Get_Formats().AddFormat(def.NumberFormat);
    r->SetFormat(std::make_unique<TFormatRecord>(TFormatRecord::TKeep{}, id, def.NumberFormat));
  }
  r->ApplyFill = def.ApplyFill;
  r->FillPattern = def.Fill.Clone();
  if (def.Get_HasBorderBlock()) {
    r->ApplyBorders = TTbnApplyBorders::Create();
    r->Borders = TTbnBorders::Create();
    r->Borders.Left = def.Borders.Left;
    r->ApplyBorders.Left = def.ApplyBorders.Left;
    r->Borders.Top = def.Borders.Top;
    r->ApplyBorders.Top = def.ApplyBorders.Top;
    r->Borders.Right = def.Borders.Right;
    r->ApplyBorders.Right = def.ApplyBorders.Right;
    r->Borders.Bottom = def.Borders.Bottom;
    r->ApplyBorders.Bottom = def.ApplyBorders.Bottom;
  }
  bool existed = false;
  // An equal format already in the list is reused, so rules with the same look share one index.
  // Whether it existed makes no difference here; only the index matters.
  return globals.Get_DXFs().AddIfNotExists(r, existed);
}

void TConditionalFormatRuleDXF::FormatDefault(const TWorkbookGlobals& globals,
                                              TConditionalFormatDefStandard& def) const {
  // A rule without a format has index -1. That, like an index past the end of the list, leaves the
  // public definition as it was.
  if (DxfId < 0 || DxfId >= globals.Get_DXFs().Get_Count()) return;
  const TDXFRecord* r = globals.Get_DXFs().Get_Item(DxfId);
  if (r == nullptr) return;
  if (r->ApplyFont.HasValue()) {
    def.ApplyFont.Size20 = r->ApplyFont.Size20;
    def.ApplyFont.Color = r->ApplyFont.Color;
    // The stored mask is folded back into the paired public flags, the reverse of ApplyFontStyle.
    def.ApplyFont.BoldAndItalic = r->ApplyFont.HasStyleBoldAndItalic();
    def.ApplyFont.Strikeout = r->ApplyFont.HasStyleStrikeout();
    def.ApplyFont.SubSuperscript = r->ApplyFont.HasStyleSubSuperscript();
    def.ApplyFont.Underline = r->ApplyFont.Underline;
    def.Font.Size20 = r->Font.Size20;
    def.Font.Color = r->Font.Color;
    def.Font.Style = r->Font.Style;
    def.Font.Underline = r->Font.Underline;
  }
  if (r->NumberFormat) {
    def.ApplyNumberFormat = true;
    // A record may carry only the id of its format; the string is then looked up in the workbook's
    // format list.
    def.NumberFormat = r->NumberFormat->FormatString.empty()
                           ? globals.Get_Formats().Format(r->NumberFormat->FormatId)
                           : r->NumberFormat->FormatString;
  }
  def.ApplyFill = r->ApplyFill;
  def.Fill = r->FillPattern.Clone();
  // Flags and borders are copied only when both are present, since either one alone does not say
  // what to draw and whether to apply it.
  if (r->ApplyBorders.HasValue() && r->Borders.HasValue()) {
    def.ApplyBorders.Left = r->ApplyBorders.Left;
    def.Borders.Left = r->Borders.Left;
    def.ApplyBorders.Top = r->ApplyBorders.Top;
    def.Borders.Top = r->Borders.Top;
    def.ApplyBorders.Right = r->ApplyBorders.Right;
    def.Borders.Right = r->Borders.Right;
    def.ApplyBorders.Bottom = r->ApplyBorders.Bottom;
    def.Borders.Bottom = r->Borders.Bottom;
  }
}

std::u16string TConditionalFormatRuleDXF::Formula1Text(TExcelFile* xls) const {
  return TokensText(Formula1.get(), xls);
}

std::u16string TConditionalFormatRuleDXF::Formula2Text(TExcelFile* xls) const {
  return TokensText(Formula2.get(), xls);
}

// Returns the bare characters when the formula is a single string constant, so a rule looking for
// abc shows abc. An empty string, or one that itself looks like a formula, is given as formula
// text instead; returned bare, the latter would be parsed as a formula by FromPublicRule.
std::u16string TConditionalFormatRuleDXF::Formula1TextOrString(TExcelFile* xls) const {
  std::u16string text;
  if (TStrDataToken::SoleText(Formula1.get(), text) && !text.empty() && !StringIsFormula(text)) return text;
  return Formula1Text(xls);
}

// A null list and a list without tokens both count as no formula.
bool TConditionalFormatRuleDXF::IsEmptyFormula1() const { return !Formula1 || Formula1->Get_IsEmpty(); }
bool TConditionalFormatRuleDXF::IsEmptyFormula2() const { return !Formula2 || Formula2->Get_IsEmpty(); }

bool TConditionalFormatRuleDXF::IsIconSet2010(TCondFmtIconSet iconSet) {
  const auto code = static_cast<std::int32_t>(iconSet);
  // Codes 0 and 18 to 20 are the sets that need the 2010 form, both ends included: 17 does not
  // need it, 18 does.
  return code == 0 || (code >= 18 && code <= 20);
}

// Tells whether the older form cannot hold the whole rule. External references in the rule's
// formulas decide at once, for every kind; otherwise it depends on the payload.
bool TConditionalFormatRuleDXF::RuleNeeds2010() const {
  if (FormulasHaveExternRefs) return true;
  switch (RuleType) {
    case TConditionalFormatKind::ColorScale:
      return ColorScale && ColorScale->HasExternRefs();
    case TConditionalFormatKind::DataBar:
      // True without looking at the payload. NeedsToBeSaved therefore handles data bars itself, as
      // they may also be written in the older form.
      return true;
    case TConditionalFormatKind::IconSet:
      return IconSet &&
             (IconSet->HasExternRefs() || IconSet->Get_IsCustom() || IsIconSet2010(IconSet->IconSet));
    case TConditionalFormatKind::ContainsText:
    case TConditionalFormatKind::NotContainsText:
    case TConditionalFormatKind::BeginsWith:
    case TConditionalFormatKind::EndsWith: {
      if (!Formula1) return false;
      std::u16string text;
      // A plain string constant fits the older form. A computed text, or a constant that looks
      // like a formula, asks for the 2010 form.
      if (!TStrDataToken::SoleText(Formula1.get(), text)) return true;
      return StringIsFormula(text);
    }
    default:
      return false;
  }
}

// Called once for each form. Most kinds are written in exactly one of the two. A data bar goes
// into the 2010 form every time, and into the older one too unless its formulas or thresholds have
// external references; MixWith2010 joins such a pair again.
bool TConditionalFormatRuleDXF::NeedsToBeSaved(bool writing2010) const {
  if (RuleType == TConditionalFormatKind::DataBar) {
    if (writing2010) return true;
    return !FormulasHaveExternRefs && !(DataBar && DataBar->HasExternRefs());
  }
  return RuleNeeds2010() == writing2010;
}

bool TConditionalFormatRuleDXF::NeedsToBeCopied() const {
  const auto code = static_cast<std::int32_t>(RuleType);
  // Works on the numeric kind codes, ends included: 2 to 7 and 17 give true, while the text rules
  // at 8 to 11 give false. Renumbering the enum would change the answer without any compile error.
  return (code >= 2 && code <= 7) || code == 17;
}

// False when the rule has no format or its index lies outside the list, so callers need not check
// DxfId first.
bool TConditionalFormatRuleDXF::HasNumericBlock(const TWorkbookGlobals& globals) const {
  if (DxfId < 0 || DxfId >= globals.Get_DXFs().Get_Count()) return false;
  const TDXFRecord* r = globals.Get_DXFs().Get_Item(DxfId);
  return r != nullptr && r->NumberFormat != nullptr;
}

// Completes a rule read in the older form with what the 2010 form of the same rule adds. Does
// nothing to the payload when other is null or of another kind. For data bars, other is used up:
// its threshold list is left empty.
void TConditionalFormatRuleDXF::MixWith2010(TConditionalFormatRuleDXF* other) {
  DropCompiledFormulas();
  if (other == nullptr || other->RuleType != RuleType) return;
  if (RuleType == TConditionalFormatKind::DataBar && DataBar && other->DataBar) {
    TConditionalFormatDefDataBarDXF& mine = *DataBar;
    TConditionalFormatDefDataBarDXF& ext = *other->DataBar;
    mine.Border = ext.Border;
    mine.Gradient = ext.Gradient;
    mine.Direction = ext.Direction;
    mine.NegativeBarColorSameAsPositive = ext.NegativeBarColorSameAsPositive;
    mine.NegativeBarBorderColorSameAsPositive = ext.NegativeBarBorderColorSameAsPositive;
    mine.AxisPosition = ext.AxisPosition;
    mine.Colors->BorderColor = ext.Colors->BorderColor;
    mine.Colors->NegativeFillColor = ext.Colors->NegativeFillColor;
    mine.Colors->NegativeBorderColor = ext.Colors->NegativeBorderColor;
    mine.Colors->AxisColor = ext.Colors->AxisColor;
    // MoveFrom appends, so the old thresholds have to go first; otherwise a bar with 2 of its own
    // and 2 from other would hold 4, and the old pair would still be read as minimum and maximum.
    mine.Values = std::make_unique<TConditionalFormatValueListDXF>();
    mine.Values->MoveFrom(*ext.Values);
    mine.MinLength = ext.MinLength;
    mine.MaxLength = ext.MaxLength;
  } else if (RuleType == TConditionalFormatKind::IconSet && IconSet && other->IconSet) {
    // Only the choice of icons comes from other; thresholds, order and the show-value setting stay
    // as they are here.
    IconSet->IconSet = other->IconSet->IconSet;
    IconSet->CustomIcons = other->IconSet->CustomIcons;
  }
}

// Not const, because the rule's Id passes to the copy: the copy is built with it and this rule is
// left with an empty one. A second clone of the same rule therefore gets no id.
std::unique_ptr<TConditionalFormatRuleDXF> TConditionalFormatRuleDXF::Clone(const TSheetInfo* sheetInfo) {
  // A format index has meaning only within its own workbook, so it is translated when sheet
  // information is given and kept as it is otherwise.
  const std::int32_t dxf = sheetInfo != nullptr ? sheetInfo->CopyDXF(DxfId) : DxfId;
  auto copy = std::make_unique<TConditionalFormatRuleDXF>(RuleType, Id, dxf, Priority, StopIfTrue);
  // The worked-out top-N limit, average and deviation go along, so the copy starts with the same
  // results as this rule.
  copy->TopNValue = TopNValue;
  copy->Average = Average;
  copy->HasAverage = HasAverage;
  copy->StdDeviation = StdDeviation;
  copy->FormulasHaveExternRefs = FormulasHaveExternRefs;
  if (DataBar) copy->DataBar = DataBar->Clone(sheetInfo);
  if (IconSet) copy->IconSet = IconSet->Clone(sheetInfo);
  if (ColorScale) copy->ColorScale = ColorScale->Clone(sheetInfo);
  copy->Formula1 = CopyTokens(Formula1, sheetInfo);
  copy->Formula2 = CopyTokens(Formula2, sheetInfo);
  copy->Operator = Operator;
  copy->Bottom = Bottom;
  copy->Percent = Percent;
  copy->Rank = Rank;
  copy->TimePeriod = TimePeriod;
  copy->BelowAverage = BelowAverage;
  copy->EqualAverage = EqualAverage;
  copy->StdDevCount = StdDevCount;
  Id.clear();
  return copy;
}

}  // namespace tabulon
