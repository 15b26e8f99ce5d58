/*
 * Turns the conditional formats of a sheet into SpreadsheetML and back, in two forms: the base
 * elements of the sheet, and the 2010 block with its own prefixes. The writer is called once for
 * each form and keeps a data bar's id on the rule between the calls, so the base pass has to come
 * first. The reader collects the rules of a format with their formulas still as text, works out
 * the base cell once the ranges are known, and only then parses. Base formats go into the list
 * together with their rule ids, and the 2010 rules are then mixed into that list. Both directions
 * share the name tables at the top, where a name's position is its enum value.
 */
#include "engine/xlsx/xlsx_cond_formats.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "engine/condfmt/cf_list.h"
#include "engine/condfmt/cf_rule.h"
#include "engine/core/cell_address.h"
#include "engine/core/cell_range.h"
#include "engine/core/excel_color.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/warning_listener.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/constant_tokens.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/token_manipulator.h"
#include "engine/model/range_list.h"
#include "engine/model/sheet_guid.h"
#include "engine/model/workbook_globals.h"
#include "engine/package/open_xml_namespaces.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/records/future_storage.h"
#include "engine/styles/dxf_records.h"
#include "engine/xlsx/xlsx_left_out.h"
#include "engine/xlsx/xlsx_style_elements.h"
#include "engine/xlsx/xlsx_styles_part.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

[[noreturn]] void RaiseCfFileError() { XlsMessages::ThrowException(XlsErr{4}); }

// The position is the numeric value of TConditionalFormatKind, because reader and writer cast
// straight between the two. "top10" stands at index 5, so it is read as kind 5 and kind 5 is
// written as "top10". Moving an entry changes the meaning of the rules.
constexpr std::array<const char16_t*, 18> kCfTypeNames = {u"expression",     u"cellIs",
                                                          u"colorScale",     u"dataBar",
                                                          u"iconSet",        u"top10",
                                                          u"uniqueValues",   u"duplicateValues",
                                                          u"containsText",   u"notContainsText",
                                                          u"beginsWith",     u"endsWith",
                                                          u"containsBlanks", u"notContainsBlanks",
                                                          u"containsErrors", u"notContainsErrors",
                                                          u"timePeriod",     u"aboveAverage"};

// Indexed by the numeric value of TConditionType. Position 0 is what the reader falls back to when
// the operator is absent or unknown, so "between" is 1.
constexpr std::array<const char16_t*, 9> kCfOperatorNames = {u"",
                                                             u"between",
                                                             u"notBetween",
                                                             u"equal",
                                                             u"notEqual",
                                                             u"greaterThan",
                                                             u"lessThan",
                                                             u"greaterThanOrEqual",
                                                             u"lessThanOrEqual"};

// Indexed by the numeric value of TCfvoType. Positions 6 and 7, the automatic ends, are written
// only to the 2010 block; GetCfvo replaces them in the base form.
constexpr std::array<const char16_t*, 8> kCfvoNames = {u"num",     u"percent",    u"max",     u"min",
                                                       u"formula", u"percentile", u"autoMin", u"autoMax"};

// Indexed by the numeric value of TCondFmtIconSet. Index 4, "3TrafficLights1", is the set meant
// when the attribute is absent, and both WriteCfRule and the reader's GetIconSet use the bare
// number 4 for it.
constexpr std::array<const char16_t*, 21> kIconSetNames = {
    u"",           u"3Arrows",        u"3ArrowsGray", u"3Flags",      u"3TrafficLights1", u"3TrafficLights2",
    u"3Signs",     u"3Symbols",       u"3Symbols2",   u"4Arrows",     u"4ArrowsGray",     u"4RedToBlack",
    u"4Rating",    u"4TrafficLights", u"5Arrows",     u"5ArrowsGray", u"5Rating",         u"5Quarters",
    u"3Triangles", u"3Stars",         u"5Boxes"};

// Indexed by the numeric value of TTimePeriod. The cases 0 to 8 and the default in WriteCfRule
// build their formulas by these same positions, so table and switch must change together.
constexpr std::array<const char16_t*, 10> kPeriodNames = {
    u"today",     u"yesterday", u"tomorrow", u"last7Days", u"thisMonth",
    u"lastMonth", u"nextMonth", u"thisWeek", u"lastWeek",  u"nextWeek"};

// In this table and the next the first name is the default: the writer leaves it out, and the
// reader returns 0 for absent or unknown text.
constexpr std::array<const char16_t*, 3> kDirectionNames = {u"context", u"leftToRight", u"rightToLeft"};
constexpr std::array<const char16_t*, 3> kAxisNames = {u"automatic", u"middle", u"none"};

// Exact, case-sensitive search that gives -1 when nothing matches. Each caller decides what -1
// means: an error for threshold kinds, a default for operators, a skipped rule for types and time
// periods.
template <std::size_t N>
std::int32_t IndexOfName(const std::array<const char16_t*, N>& names, std::u16string_view text) {
  for (std::size_t i = 0; i < N; ++i)
    if (text == names[i]) return static_cast<std::int32_t>(i);
  return -1;
}

// The sign is tested before the cast, so a negative enum value is refused before it can turn into
// a huge unsigned one.
bool IsCfAt(std::int32_t value, std::size_t count) {
  return value >= 0 && static_cast<std::size_t>(value) < count;
}

// Takes 0-based positions and gives an A1 reference: row 4 and column 2 become "C5". The row is
// widened to 64 bits before 1 is added, so the addition cannot overflow.
std::u16string CfCellRef(std::int32_t row, std::int32_t col) {
  std::u16string text = TCellAddress::EncodeColumn(col + 1);
  const std::string digits = std::to_string(static_cast<std::int64_t>(row) + 1);
  text.append(digits.begin(), digits.end());
  return text;
}

// Builds the sqref text: ranges parted by one space, null ranges skipped. The two corners are
// compared as text, so a single cell comes out as "B2" and not "B2:B2", while a larger range is
// "D1:E3".
std::u16string CfRangesText(const TRangeValuesList& ranges) {
  std::u16string text;
  for (const TXlsCellRange& r : CornerRangeFirst(ranges.GetXlsCellRanges(false))) {
    if (r.IsNull()) continue;
    if (!text.empty()) text += u' ';
    const std::u16string first = CfCellRef(r.Top, r.Left);
    const std::u16string last = CfCellRef(r.Bottom, r.Right);
    text += first;
    if (last != first) text += u':' + last;
  }
  return text;
}

// Formula text as the cell at row and col (0-based) reads it, without the equal sign.
std::u16string CfTokensText(const TParsedTokenList* tokens, std::int32_t row, std::int32_t col,
                            TExcelFile* xls) {
  // Missing and empty formulas both give empty text. It is left to the caller to write nothing, a
  // "0" or an empty literal in its place.
  if (tokens == nullptr || tokens->Get_IsEmpty()) return {};
  TFormulaTextOptions options;
  options.ForXlsx = true;
  options.OmitEqualSign = true;
  std::u16string text =
      TFormulaConvertInternalToText::AsString(const_cast<TParsedTokenList&>(*tokens), row, col, xls, options);
  // The formula elements hold the text without its equal sign, so one that is still there after
  // the conversion is taken off.
  if (!text.empty() && text[0] == u'=') text.erase(0, 1);
  return text;
}

// Succeeds only when the whole formula is one string literal. For a reference or a longer
// expression it returns false and leaves text as it was.
bool CfSingleString(const TParsedTokenList* tokens, std::u16string& text) {
  if (tokens == nullptr || tokens->Get_Count() != 1) return false;
  auto* s = dynamic_cast<const TStrDataToken*>(tokens->GetToken(0));
  if (s == nullptr) return false;
  text = s->GetData();
  return true;
}

// The other kinds, minimum, maximum and their automatic forms, are worked out from the data of the
// cells, so they have no value to write.
bool CfvoHasVal(TCfvoType kind) {
  return kind == TCfvoType::Number || kind == TCfvoType::Percent || kind == TCfvoType::Formula ||
         kind == TCfvoType::Percentile;
}

// Elements of the 2010 block take the x14 prefix; the previous prefix comes back also on failure.
class TCfPrefixScope {
 public:
  // Moves the writer's current prefix into saved_ first and installs the new one afterwards. The
  // other order would lose the prefix that has to come back.
  TCfPrefixScope(TOpenXmlWriter& w, std::u16string prefix)
      : w_(w), saved_(std::move(w.DefaultElementPrefix)) {
    w_.DefaultElementPrefix = std::move(prefix);
  }
  ~TCfPrefixScope() { w_.DefaultElementPrefix = std::move(saved_); }
  // A copy would put the prefix back a second time, when its own scope ends.
  TCfPrefixScope(const TCfPrefixScope&) = delete;
  TCfPrefixScope& operator=(const TCfPrefixScope&) = delete;

 private:
  TOpenXmlWriter& w_;
  std::u16string saved_;
};

// The list's ids are only valid while one sheet is read.
class TCfIdsScope {
 public:
  explicit TCfIdsScope(TConditionalFormatDXFList& list) : list_(list) {}
  // Being a destructor, this clears the ids on early returns and on exceptions too, so ids of one
  // sheet cannot be met while the next is read.
  ~TCfIdsScope() { list_.ClearIds(); }
  TCfIdsScope(const TCfIdsScope&) = delete;
  TCfIdsScope& operator=(const TCfIdsScope&) = delete;

 private:
  TConditionalFormatDXFList& list_;
};

// Steps into the element the reader is on and records its raw name for the AtEndElement test of
// the caller's loop. False means an empty tag that has already been passed, so the caller must not
// loop. Attributes have to be read before this call, since the reader leaves the start tag in both
// cases.
bool CfEnter(TOpenXmlReader& r, std::u16string& end) {
  end = r.RecordRawName();
  if (r.Get_IsSimpleTag()) {
    r.NextTag();
    return false;
  }
  r.NextTag();
  return true;
}

// Blank text gives an empty list and not null, and leaves refErrors untouched. Otherwise refErrors
// is handed on to RangesWithoutRefErrors, and the ranges that come back non-null are added.
std::unique_ptr<TRangeValuesList> CfRangesFromText(const std::u16string& text, bool& refErrors) {
  auto ranges = std::make_unique<TRangeValuesList>(512, true, true, false, false);
  if (rtl::Trim(text).empty()) return ranges;
  for (const TXlsCellRange& r : RangesWithoutRefErrors(rtl::Trim(text), false, refErrors))
    if (!r.IsNull()) ranges->AddForced(TExcelRange::FromXlsCellRange(r, false));
  return ranges;
}

}  // namespace

std::u16string X14Namespace() { return std::u16string(kHostM) + u"/office/spreadsheetml/2009/9/main"; }
std::u16string XmNamespace() { return std::u16string(kHostM) + u"/office/excel/2006/main"; }

// ---------------------------------------------------------------- writer

TXlsxConditionalFormatWriter::TXlsxConditionalFormatWriter(TOpenXmlWriter& writer, TExcelFile* xls,
                                                           TWorkbookGlobals* globals, TRuleIdSource ids)
    : w_(writer), xls_(xls), globals_(globals), ids_(std::move(ids)) {
  // GetRuleID calls ids_ without testing it, so an empty source is replaced here by one that makes
  // new GUIDs.
  if (!ids_) ids_ = [] { return NewSheetGuid(); };
}

// A kind outside the table raises the file error, because a rule without a valid type could not be
// read back.
std::u16string_view TXlsxConditionalFormatWriter::GetCFType(std::int32_t type) {
  if (!IsCfAt(type, kCfTypeNames.size())) RaiseCfFileError();
  return kCfTypeNames[static_cast<std::size_t>(type)];
}

// Unlike the type, an operator out of range does not stop the save: the name is simply empty.
std::u16string_view TXlsxConditionalFormatWriter::GetCFConditionTypeForCellIs(std::int32_t op) {
  return IsCfAt(op, kCfOperatorNames.size()) ? kCfOperatorNames[static_cast<std::size_t>(op)] : u"";
}

// Raises for a kind outside the table. The base form does not know the automatic ends, so there 6
// is written as "min" and 7 as "max", while the 2010 block keeps "autoMin" and "autoMax".
std::u16string_view TXlsxConditionalFormatWriter::GetCfvo(std::int32_t kind, bool is2010) {
  if (!IsCfAt(kind, kCfvoNames.size())) RaiseCfFileError();
  if (!is2010 && kind == 6) return u"min";
  if (!is2010 && kind == 7) return u"max";
  return kCfvoNames[static_cast<std::size_t>(kind)];
}

// Position 0 and values outside the table both give the default set, so this one does not raise.
std::u16string_view TXlsxConditionalFormatWriter::GetIconSet(std::int32_t iconSet) {
  if (iconSet <= 0 || !IsCfAt(iconSet, kIconSetNames.size())) return u"3TrafficLights1";
  return kIconSetNames[static_cast<std::size_t>(iconSet)];
}

// Raising here also guards the switch on the period in WriteCfRule: once this call has returned,
// its default case can only be 9, "nextWeek".
std::u16string_view TXlsxConditionalFormatWriter::GetTimePeriod(std::int32_t period) {
  if (!IsCfAt(period, kPeriodNames.size())) RaiseCfFileError();
  return kPeriodNames[static_cast<std::size_t>(period)];
}

// Every call draws another id from the source. An id that has to appear in two places must
// therefore be stored, as WriteCfRule does with rule.Id for data bars.
std::u16string TXlsxConditionalFormatWriter::GetRuleID() {
  return String_ToUpperInvariant(GuidToStringB(ids_()));
}

// Writes the formats that have something to save in the form asked for and skips the others, so
// they leave no empty element behind.
void TXlsxConditionalFormatWriter::WriteConditionalFormatting(TConditionalFormatDXFList& list, bool is2010) {
  for (std::int32_t i = 0; i < list.Get_Count(); ++i)
    if (list.NeedsToBeSaved(i, is2010)) WriteOneConditionalFormatting(list.Get_Item(i), is2010);
}

// The ext element is opened before the prefix scope begins and so keeps the caller's prefix, while
// the elements inside take x14. The x14 namespace is declared on ext, ahead of its first use; xm
// is declared on each format instead.
void TXlsxConditionalFormatWriter::WriteConditionalFormats2010(TConditionalFormatDXFList& list) {
  w_.WriteStartElement(u"ext", false);
  w_.WriteAtt(u"xmlns", u"x14", {}, X14Namespace());
  w_.WriteAtt(u"uri", kCondFmt2010ExtUri);
  {
    TCfPrefixScope x14(w_, u"x14");
    w_.WriteStartElement(u"conditionalFormattings");
    WriteConditionalFormatting(list, true);
    w_.WriteEndElement();
  }
  w_.WriteEndElement();
}

// The place of the ranges differs between the forms: the base form has them in an attribute, ahead
// of the rules, and the 2010 block in an xm element after them. This late position is why the
// reader cannot parse formulas while it reads the rules.
void TXlsxConditionalFormatWriter::WriteOneConditionalFormatting(TConditionalFormatDXF& format, bool is2010) {
  const std::u16string ranges = CfRangesText(format.Ranges());
  w_.WriteStartElement(u"conditionalFormatting", false);
  if (is2010) w_.WriteAtt(u"xmlns", u"xm", {}, XmNamespace());
  // Where an attribute is written with a third argument, that value matches the default the reader
  // assumes for the same attribute. The two sides have to be changed together.
  w_.WriteAtt(u"pivot", format.Pivot, false);
  if (!is2010) w_.WriteAtt(u"sqref", ranges);
  for (auto& rule : format.Rules) WriteCfRule(format, is2010, *rule);
  if (is2010) w_.WriteElement(u"sqref", ranges, false, u"xm", {});
  w_.WriteEndElement();
}

// Writes one rule: common attributes, then by kind its own attributes, formulas and settings, and
// last the inline format of the 2010 block. Within the element all attributes have to be written
// before the first child, which is why each case calls formula1 only after its WriteAtt lines. The
// rule is not const because a data bar stores its new id in it.
void TXlsxConditionalFormatWriter::WriteCfRule(const TConditionalFormatDXF& format, bool is2010,
                                               TConditionalFormatRuleDXF& rule) {
  if (!rule.NeedsToBeSaved(is2010)) return;
  const auto type = static_cast<std::int32_t>(rule.RuleType);
  // True while writing the 2010 half of a rule whose base half is saved as well. That half leaves
  // out the priority and the fill colour of a data bar, which the base half holds, and reuses the
  // bar's id.
  const bool alsoInBase = is2010 && rule.NeedsToBeSaved(false);
  // Relative references are spelt as seen from this corner. The reader parses them from the
  // smallest row and column of the ranges, so both sides must mean the same cell or the references
  // shift.
  const std::int32_t top = format.AllRange().Top, left = format.AllRange().Left;
  const std::u16string topCell = CfCellRef(top, left);

  // Empty text writes no element at all. The same formula is an "f" element with the xm prefix in
  // the 2010 block and a "formula" element in the base form.
  const auto formula = [&](const std::u16string& text) {
    if (text.empty()) return;
    if (is2010)
      w_.WriteElement(u"f", text, false, u"xm", {});
    else
      w_.WriteElement(u"formula", text, false);
  };
  const auto formula1 = [&] { formula(CfTokensText(rule.Formula1.get(), top, left, xls_)); };
  const auto formula2 = [&] { formula(CfTokensText(rule.Formula2.get(), top, left, xls_)); };
  const auto cfvos = [&](const TConditionalFormatValueListDXF& values) {
    for (std::int32_t i = 0; i < values.Get_Count(); ++i) {
      const TConditionalFormatValueObjectDXF& v = values.Get_Item(i);
      w_.WriteStartElement(u"cfvo", false);
      w_.WriteAtt(u"type", GetCfvo(static_cast<std::int32_t>(v.CfvoType), is2010));
      const bool hasVal = CfvoHasVal(v.CfvoType);
      // Thresholds are spelt as seen from row 0, column 0, not from the corner of the ranges,
      // because ReadRangeSettings parses them from that cell.
      const std::u16string text = hasVal ? CfTokensText(v.Value.get(), 0, 0, xls_) : std::u16string();
      // The base form has the value in an attribute and the 2010 block in a child element, so the
      // child has to wait until gte is written. A threshold that needs a value but has none gets
      // "0" in both forms.
      if (!is2010 && hasVal) w_.WriteAtt(u"val", text.empty() ? std::u16string(u"0") : text);
      w_.WriteAtt(u"gte", v.GreaterOrEqual, true);
      if (is2010 && hasVal)
        w_.WriteElement(u"f", text.empty() ? std::u16string(u"0") : text, false, u"xm", {});
      w_.WriteEndElement();
    }
  };
  const auto color = [&](std::u16string_view name, const TExcelColor& c) {
    w_.WriteStartElement(name, false);
    TXlsxColorReaderWriter::WriteColor(w_, c);
    w_.WriteEndElement();
  };

  w_.WriteStartElement(u"cfRule", false);
  w_.WriteAtt(u"type", GetCFType(type));
  // The index goes only into the base form, and a negative one means no format. The 2010 block
  // gets the format itself, written inline at the end of the rule.
  if (!is2010 && rule.DxfId >= 0) w_.WriteAtt(u"dxfId", rule.DxfId);
  if (!alsoInBase) w_.WriteAtt(u"priority", rule.Priority, 0);
  if (!rule.IsRangeFormat()) w_.WriteAtt(u"stopIfTrue", rule.StopIfTrue, false);
  // Data bars are left out here because their case writes an id of its own; a second id attribute
  // would make the XML malformed.
  if (is2010 && rule.RuleType != TConditionalFormatKind::DataBar) w_.WriteAtt(u"id", GetRuleID());

  switch (rule.RuleType) {
    case TConditionalFormatKind::Expression:
      formula1();
      break;
    case TConditionalFormatKind::CellIs:
      w_.WriteAtt(u"operator", GetCFConditionTypeForCellIs(static_cast<std::int32_t>(rule.Operator)));
      formula1();
      formula2();
      break;
    case TConditionalFormatKind::ColorScale:
      formula1();
      w_.WriteStartElement(u"colorScale");
      if (rule.ColorScale) {
        const TConditionalFormatValueAndColorListDXF& vc = *rule.ColorScale->ValuesAndColors;
        // Thresholds come first and colours after them. They belong together by position, so the
        // first colour is the one for the first threshold.
        cfvos(*vc.Values);
        for (std::int32_t i = 0; i < vc.Colors->Get_Count(); ++i) color(u"color", vc.Colors->Get_Item(i));
      }
      w_.WriteEndElement();
      break;
    case TConditionalFormatKind::DataBar: {
      // The base pass makes a new id and keeps it. The 2010 pass then writes that same id if the
      // rule was in the base form too, and makes one only for a rule that exists in the 2010 block
      // alone. If the 2010 pass ran first, the two halves would carry different ids.
      if (!is2010 || !alsoInBase) rule.Id = GetRuleID();
      if (is2010) {
        w_.WriteAtt(u"id", rule.Id);
        if (!rule.IsEmptyFormula1()) w_.WriteAtt(u"activePresent", true);
      }
      formula1();
      if (rule.DataBar) {
        const TConditionalFormatDefDataBarDXF& bar = *rule.DataBar;
        w_.WriteStartElement(u"dataBar");
        if (is2010 || bar.MinLength != 0 || bar.MaxLength != 100) {
          w_.WriteAtt(u"minLength", bar.MinLength, 10);
          w_.WriteAtt(u"maxLength", bar.MaxLength, 90);
        }
        w_.WriteAtt(u"showValue", bar.ShowValue, true);
        if (is2010) {
          w_.WriteAtt(u"border", bar.Border, false);
          w_.WriteAtt(u"gradient", bar.Gradient, true);
          const auto direction = static_cast<std::int32_t>(bar.Direction);
          // The default, 0, is not written. A value outside the table is written under the default
          // name and does not raise; the axis position below works the same way.
          if (direction != 0)
            w_.WriteAtt(u"direction", IsCfAt(direction, 3)
                                          ? kDirectionNames[static_cast<std::size_t>(direction)]
                                          : kDirectionNames[0]);
          w_.WriteAtt(u"negativeBarColorSameAsPositive", bar.NegativeBarColorSameAsPositive, false);
          w_.WriteAtt(u"negativeBarBorderColorSameAsPositive", bar.NegativeBarBorderColorSameAsPositive,
                      true);
          const auto axis = static_cast<std::int32_t>(bar.AxisPosition);
          if (axis != 0)
            w_.WriteAtt(u"axisPosition",
                        IsCfAt(axis, 3) ? kAxisNames[static_cast<std::size_t>(axis)] : kAxisNames[0]);
        }
        cfvos(*bar.Values);
        if (!is2010) {
          color(u"color", bar.Colors->FillColor);
        } else {
          // The fill colour is needed here only if there is no base half to hold it. The colours
          // after it are written only where they have an effect: a border colour needs a border,
          // and the negative colours need to differ from the positive ones.
          if (!alsoInBase) color(u"fillColor", bar.Colors->FillColor);
          if (bar.Border) color(u"borderColor", bar.Colors->BorderColor);
          if (!bar.NegativeBarColorSameAsPositive) color(u"negativeFillColor", bar.Colors->NegativeFillColor);
          if (!bar.NegativeBarBorderColorSameAsPositive && bar.Border)
            color(u"negativeBorderColor", bar.Colors->NegativeBorderColor);
          // Bars read from the base form have the axis position None, so no axis colour is written
          // for them.
          if (bar.AxisPosition != TDataBarAxisPosition::None) color(u"axisColor", bar.Colors->AxisColor);
        }
        w_.WriteEndElement();
      }
      // The base half ends with the id of its 2010 half, inside an extension with a fixed uri.
      // ReadCF_ExtLst looks for this uri on load and takes the id back.
      if (!is2010) {
        w_.WriteStartElement(u"extLst");
        w_.WriteStartElement(u"ext", false);
        w_.WriteAtt(u"xmlns", u"x14", {}, X14Namespace());
        w_.WriteAtt(u"uri", kCondFmtDataBarIdExtUri);
        w_.WriteElement(u"id", rule.Id, false, u"x14", {});
        w_.WriteEndElement();
        w_.WriteEndElement();
      }
      break;
    }
    case TConditionalFormatKind::IconSet:
      if (is2010 && !rule.IsEmptyFormula1()) w_.WriteAtt(u"activePresent", true);
      formula1();
      if (rule.IconSet) {
        const TConditionalFormatDefIconSetDXF& set = *rule.IconSet;
        const auto kind = static_cast<std::int32_t>(set.IconSet);
        w_.WriteStartElement(u"iconSet");
        // Index 4 is the default set, and the reader's GetIconSet returns 4 for an absent
        // attribute, so leaving it out loses nothing.
        if (kind != 4) w_.WriteAtt(u"iconSet", GetIconSet(kind));
        w_.WriteAtt(u"showValue", set.ShowValue, true);
        w_.WriteAtt(u"reverse", set.Reverse, false);
        if (is2010) w_.WriteAtt(u"custom", set.Get_IsCustom(), false);
        cfvos(*set.Values);
        // Custom icons exist only in the 2010 block and follow the thresholds. Each names its own
        // set and an index within it, so one rule can mix icons of several sets.
        if (is2010)
          for (const TConditionalFormatCustomIconDef& icon : set.CustomIcons) {
            w_.WriteStartElement(u"cfIcon", false);
            w_.WriteAtt(u"iconSet", GetIconSet(static_cast<std::int32_t>(icon.IconSet)));
            w_.WriteAtt(u"iconId", icon.IconIndex);
            w_.WriteEndElement();
          }
        w_.WriteEndElement();
      }
      break;
    case TConditionalFormatKind::TopN:
      w_.WriteAtt(u"percent", rule.Percent, false);
      w_.WriteAtt(u"bottom", rule.Bottom, false);
      w_.WriteAtt(u"rank", rule.Rank);
      break;
    case TConditionalFormatKind::UniqueValues:
    case TConditionalFormatKind::DuplicateValues:
      // These two kinds have no settings of their own: the type attribute and the format's ranges
      // say all there is.
      break;
    case TConditionalFormatKind::ContainsText:
    case TConditionalFormatKind::NotContainsText:
    case TConditionalFormatKind::BeginsWith:
    case TConditionalFormatKind::EndsWith: {
      // The operand is formula text, so a literal comes with its quotes and a reference without.
      // When there is none, an empty literal stands in, which keeps the built formulas complete.
      std::u16string t = CfTokensText(rule.Formula1.get(), top, left, xls_);
      if (t.empty()) t = u"\"\"";
      const std::u16string& c = topCell;
      std::u16string op, built;
      switch (rule.RuleType) {
        case TConditionalFormatKind::ContainsText:
          op = u"containsText";
          // SEARCH gives an error when the text is not found, so ISERROR turns "not found" into a
          // truth value. For the text "ab" and the corner B2 this gives
          // NOT(ISERROR(SEARCH("ab",B2))).
          built = u"NOT(ISERROR(SEARCH(" + t + u"," + c + u")))";
          break;
        case TConditionalFormatKind::NotContainsText:
          // The operator is "notContains" although the type is "notContainsText"; for the other
          // three kinds the two names are the same.
          op = u"notContains";
          built = u"ISERROR(SEARCH(" + t + u"," + c + u"))";
          break;
        case TConditionalFormatKind::BeginsWith:
          op = u"beginsWith";
          // Cuts as many characters from the cell as the text has and compares them. For "ab" and
          // the corner B2 this is LEFT(B2,LEN("ab"))="ab"; the last case does the same from the
          // right end.
          built = u"LEFT(" + c + u",LEN(" + t + u"))=" + t;
          break;
        default:
          op = u"endsWith";
          built = u"RIGHT(" + c + u",LEN(" + t + u"))=" + t;
          break;
      }
      w_.WriteAtt(u"operator", op);
      if (!is2010) {
        std::u16string text;
        // The attribute can hold only a plain string. For a reference or an expression it is left
        // empty, and the operand appears in the formula alone.
        if (!CfSingleString(rule.Formula1.get(), text)) text.clear();
        w_.WriteAtt(u"text", text, false);
      }
      formula(built);
      // The order matters: the 2010 block has the built test first and the bare operand second,
      // and TReadRule::Finish takes the second as the rule's text.
      if (is2010) formula(t);
      break;
    }
    case TConditionalFormatKind::ContainsBlanks:
      // TRIM makes a cell that holds nothing but spaces count as blank. The next case is its exact
      // opposite.
      w_.WriteElement(u"formula", u"LEN(TRIM(" + topCell + u"))=0", false);
      break;
    case TConditionalFormatKind::NotContainsBlanks:
      w_.WriteElement(u"formula", u"LEN(TRIM(" + topCell + u"))>0", false);
      break;
    case TConditionalFormatKind::ContainsErrors:
      w_.WriteElement(u"formula", u"ISERROR(" + topCell + u")", false);
      break;
    case TConditionalFormatKind::NotContainsErrors:
      w_.WriteElement(u"formula", u"NOT(ISERROR(" + topCell + u"))", false);
      break;
    case TConditionalFormatKind::TimePeriod: {
      const auto period = static_cast<std::int32_t>(rule.TimePeriod);
      w_.WriteAtt(u"timePeriod", GetTimePeriod(period));
      const std::u16string& c = topCell;
      // A date with a time is a number with a fraction, while TODAY() is whole. Rounding down
      // removes the time, so 45000.75 becomes 45000 and can equal today.
      const std::u16string fl = u"FLOOR(" + c + u",1)";
      const std::u16string rd = u"ROUNDDOWN(" + c + u",0)";
      std::u16string f;
      switch (period) {
        case 0:
          f = fl + u"=TODAY()";
          break;
        case 1:
          f = fl + u"=TODAY()-1";
          break;
        case 2:
          f = fl + u"=TODAY()+1";
          break;
        case 3:
          // Covers today and the six days before it. If today is 45000, the cells from 44994 to
          // 45000 match and 45001 does not.
          f = u"AND(TODAY()-" + fl + u"<=6," + fl + u"<=TODAY())";
          break;
        case 4:
          f = u"AND(MONTH(" + c + u")=MONTH(TODAY()),YEAR(" + c + u")=YEAR(TODAY()))";
          break;
        case 5:
          // EDATE steps back one month and carries the year along. On 15 January 2024 it gives 15
          // December 2023, so both the month and the year are compared with the right values. The
          // next case steps forward in the same way.
          f = u"AND(MONTH(" + c + u")=MONTH(EDATE(TODAY(),0-1)),YEAR(" + c + u")=YEAR(EDATE(TODAY(),0-1)))";
          break;
        case 6:
          f = u"AND(MONTH(" + c + u")=MONTH(EDATE(TODAY(),0+1)),YEAR(" + c + u")=YEAR(EDATE(TODAY(),0+1)))";
          break;
        case 7:
          // WEEKDAY counts from 1 on Sunday to 7 on Saturday, so weeks start on Sunday. On a
          // Wednesday, 4, the cell may lie at most 3 days back, on Sunday, and at most 3 days
          // ahead, on Saturday.
          f = u"AND(TODAY()-" + rd + u"<=WEEKDAY(TODAY())-1," + rd + u"-TODAY()<=7-WEEKDAY(TODAY()))";
          break;
        case 8:
          // On a Wednesday, 4, this takes the days from 4 to 10 back, which are the Saturday and
          // the Sunday of the week before.
          f = u"AND(TODAY()-" + rd + u">=(WEEKDAY(TODAY())),TODAY()-" + rd + u"<(WEEKDAY(TODAY())+7))";
          break;
        default:
          // Only period 9 gets here. On a Wednesday, 4, the difference must be over 3 and under
          // 11, so the days from 4 to 10 ahead match, Sunday to Saturday of the next week.
          f = u"AND(" + rd + u"-TODAY()>(7-WEEKDAY(TODAY()))," + rd + u"-TODAY()<(15-WEEKDAY(TODAY())))";
          break;
      }
      w_.WriteElement(u"formula", f, false);
      break;
    }
    case TConditionalFormatKind::AboveAverage:
      // The model stores the opposite of the attribute, so the flag is turned round here and again
      // in ReadcfRule.
      w_.WriteAtt(u"aboveAverage", !rule.BelowAverage, true);
      w_.WriteAtt(u"equalAverage", rule.EqualAverage, false);
      w_.WriteAtt(u"stdDev", rule.StdDevCount, 0);
      break;
  }

  // The 2010 block has no index into the list of formats, so the format itself is written as the
  // last child of the rule. A rule without an index, or with one past the end of the list, gets
  // none.
  if (is2010 && rule.DxfId >= 0 && globals_ != nullptr && rule.DxfId < globals_->Get_DXFs().Get_Count()) {
    // Two empty slots that TXlsxStyleLists asks for. They are local to this one write and go away
    // with it.
    std::unique_ptr<TFutureStorage> mru, kept;
    const TXlsxStyleLists lists{
        *globals_, globals_->Get_DXFs(), globals_->Get_XlsxTableStyles(), globals_->Palette.get(), mru, kept};
    TXlsxStylesPartWriter(w_, lists).WriteDXF(*globals_->Get_DXFs().Get_Item(rule.DxfId));
  }
  w_.WriteEndElement();
}

// ---------------------------------------------------------------- reader

// A rule being read: formula texts wait for the base cell, which the 2010 block gives last.
struct TXlsxConditionalFormatReader::TReadRule {
  std::unique_ptr<TConditionalFormatRuleDXF> Rule;
  // In file order, which decides their role in Finish. ReadCFFormula keeps at most two and
  // ReadRangeSettings at most one.
  std::vector<std::u16string> Formulas;
  // A text rule: the text attribute; the 2010 block's second formula replaces it.
  bool IsText = false;
  std::u16string Text;

  // Turns the collected texts into formulas of the rule, seen from the base cell at row and col.
  // It must run while Rule still owns its object, so before ReadConditionalFormatting moves it
  // out.
  void Finish(TExcelFile* xls, std::int32_t sheet, std::int32_t row, std::int32_t col, bool is2010) {
    TConditionalFormatRuleDXF& r = *Rule;
    bool ext1 = false, ext2 = false;
    if (IsText) {
      if (!is2010) {
        // The base text attribute is a plain string and not a formula, so it does not go through
        // ParseFormula.
        r.SetText(Text, true, xls);
        return;
      }
      // The first formula is the built test, for example NOT(ISERROR(SEARCH($A$1,B2))), and is
      // dropped because the writer builds it anew; the second, $A$1, is what the rule keeps. With
      // fewer than two formulas the text attribute is parsed in its place.
      const std::u16string& text = Formulas.size() > 1 ? Formulas[1] : Text;
      r.Formula1 = ParseFormula(text, xls, sheet, row, col, ext1);
      r.FormulasHaveExternRefs = ext1;
      return;
    }
    if (!Formulas.empty()) r.Formula1 = ParseFormula(Formulas[0], xls, sheet, row, col, ext1);
    if (Formulas.size() > 1) r.Formula2 = ParseFormula(Formulas[1], xls, sheet, row, col, ext2);
    // ParseFormula resets the flag it is given, so each formula has its own. With a shared one the
    // second formula would hide an external reference in the first.
    r.FormulasHaveExternRefs = ext1 || ext2;
  }
};

TXlsxConditionalFormatReader::TXlsxConditionalFormatReader(TOpenXmlReader& reader,
                                                           TConditionalFormatDXFList& list, TExcelFile* xls,
                                                           TWorkbookGlobals* globals, std::int32_t sheet,
                                                           std::u16string sheetName, std::int32_t dxfCount)
    : r_(reader),
      list_(list),
      xls_(xls),
      globals_(globals),
      sheet_(sheet),
      sheetName_(std::move(sheetName)),
      dxfCount_(dxfCount) {}

// Empty text gives null tokens and no external references. The file has no equal sign in front of
// a formula, so one is added for the parser.
std::unique_ptr<TParsedTokenList> TXlsxConditionalFormatReader::ParseFormula(
    const std::u16string& text, TExcelFile* xls, std::int32_t sheet, std::int32_t row, std::int32_t col,
    bool& hasExternRefs) {
  hasExternRefs = false;
  if (text.empty()) return nullptr;
  TFormulaConvertTextToInternal parser(xls, sheet, u"=" + text, true, true);
  // The starting cell and the two reading modes have to be set before Parse. For a rule on B2:B9,
  // the text A2 is then taken from B2 and means the cell to the left in the same row.
  parser.SetStartForRelativeRefs(row, col);
  parser.SetReadingXlsx();
  parser.SetReadingCFsOrDVs();
  parser.Parse();
  std::unique_ptr<TParsedTokenList> tokens = parser.GetTokens();
  if (tokens) hasExternRefs = TTokenManipulator::HasExternRefs(*tokens, false);
  return tokens;
}

// Gives -1 for a type that is not in the table; ReadcfRule then leaves the rule out.
std::int32_t TXlsxConditionalFormatReader::GetConditionalFormatType(std::u16string_view text) {
  return IndexOfName(kCfTypeNames, text);
}

// An absent or unknown operator becomes 0 and does not stop the load.
std::int32_t TXlsxConditionalFormatReader::GetCFConditionTypeForCellIs(std::u16string_view text) {
  if (text.empty()) return 0;
  return std::max(IndexOfName(kCfOperatorNames, text), 0);
}

// Here an unknown name does stop the load, absent text included, since a threshold of no known
// kind cannot be represented in the model.
std::int32_t TXlsxConditionalFormatReader::GetCfvo(std::u16string_view text) {
  const std::int32_t kind = IndexOfName(kCfvoNames, text);
  if (kind < 0) RaiseCfFileError();
  return kind;
}

// An absent name means the default set, 4. An unknown one becomes 0, which the writer's GetIconSet
// later saves as "3TrafficLights1".
std::int32_t TXlsxConditionalFormatReader::GetIconSet(std::u16string_view text) {
  if (text.empty()) return 4;
  return std::max(IndexOfName(kIconSetNames, text), 0);
}

std::int32_t TXlsxConditionalFormatReader::GetTimePeriod(std::u16string_view text) {
  return IndexOfName(kPeriodNames, text);
}

std::int32_t TXlsxConditionalFormatReader::GetDataBarDirection(std::u16string_view text) {
  return std::max(IndexOfName(kDirectionNames, text), 0);
}

std::int32_t TXlsxConditionalFormatReader::GetDataBarAxisPosition(std::u16string_view text) {
  return std::max(IndexOfName(kAxisNames, text), 0);
}

// The reader must be on the element that encloses the block. The base formats have to be read
// before this, because the ids they put on the list with AddIds are cleared when this method
// returns, even if the block is empty.
void TXlsxConditionalFormatReader::ReadConditionalFormatting2010() {
  TCfIdsScope ids(list_);
  std::u16string end;
  if (!CfEnter(r_, end)) return;
  // Each turn has to use up one whole child, since nothing else moves the reader forward. That is
  // why unknown elements are finished and not just passed over in the test; the other loops here
  // follow the same rule.
  while (!r_.AtEndElement(end)) {
    if (r_.RecordLocalName() == u"conditionalFormattings")
      ReadConditionalFormattings();
    else
      r_.FinishTagAndIgnoreChildren();
  }
}

void TXlsxConditionalFormatReader::ReadConditionalFormattings() {
  std::u16string end;
  if (!CfEnter(r_, end)) return;
  while (!r_.AtEndElement(end)) {
    if (r_.RecordLocalName() == u"conditionalFormatting")
      ReadConditionalFormatting(true);
    else
      r_.FinishTagAndIgnoreChildren();
  }
}

// Gathers the rules first and settles ranges, base cell and formulas after the end of the element,
// so the same steps serve both forms, whichever side of the rules the ranges stand on.
void TXlsxConditionalFormatReader::ReadConditionalFormatting(bool is2010) {
  std::unique_ptr<TRangeValuesList> ranges;
  bool refErrors = false;
  // Both attributes are read before CfEnter, which leaves the start tag. In the 2010 form the
  // ranges stay null until their element is met.
  if (!is2010) ranges = CfRangesFromText(r_.GetAttribute(u"sqref"), refErrors);
  const bool pivot = r_.GetAttributeAsBool(u"pivot", false);
  std::vector<std::unique_ptr<TReadRule>> read;
  std::u16string end;
  if (CfEnter(r_, end)) {
    while (!r_.AtEndElement(end)) {
      const std::u16string& name = r_.RecordLocalName();
      if (name == u"cfRule") {
        if (auto rule = ReadcfRule(is2010)) read.push_back(std::move(rule));
      } else if (name == u"sqref" && is2010) {
        ranges = CfRangesFromText(r_.ReadValueAsString(), refErrors);
      } else {
        r_.FinishTagAndIgnoreChildren();
      }
    }
  }
  // If every rule was left out, the format goes too, so no format without rules enters the list.
  if (read.empty()) return;
  // Nothing is left of a format whose cells were all deleted.
  if (refErrors && (ranges == nullptr || ranges->Count() == 0)) {
    ReportRefRangeLeftOut(sheetName_, u"a conditional format");
    return;
  }
  // A 2010 format without a sqref element still needs a list object. It is empty, the loop below
  // does not run, and the base cell stays at 0, 0.
  if (ranges == nullptr) ranges = CfRangesFromText(u"", refErrors);
  // The base cell: the smallest row and the smallest column over the ranges.
  std::int32_t top = 0, left = 0;
  // Row and column are taken separately, so the base cell need not lie in any range: D5:E9 and B8
  // give row 5 and column B, that is B5. The first range sets the start values, since starting
  // from 0 would keep both at 0.
  for (std::int32_t i = 0; i < ranges->Count(); ++i) {
    const TExcelRange& x = ranges->Item(i);
    top = i == 0 ? x.FirstRow : std::min(top, x.FirstRow);
    left = i == 0 ? x.FirstCol : std::min(left, x.FirstCol);
  }
  std::vector<std::unique_ptr<TConditionalFormatRuleDXF>> rules;
  for (auto& r : read) {
    // Finish works on the rule through read's pointer, so it has to run before the move in the
    // next line leaves that pointer null.
    r->Finish(xls_, sheet_, top, left, is2010);
    rules.push_back(std::move(r->Rule));
  }
  if (!is2010) {
    std::vector<TConditionalFormatRuleDXF*> all;
    // The plain pointers are taken before the rules are moved away. Moving a unique_ptr does not
    // move the object it owns, so they still point at the rules when AddIds gets them.
    for (auto& r : rules) all.push_back(r.get());
    list_.Add(std::make_unique<TConditionalFormatDXF>(pivot, std::move(ranges), std::move(rules)));
    list_.AddIds(all);
  } else {
    // A 2010 rule may be the second half of a rule already in the list, as with data bars. It is
    // therefore handed to Mix and not added as a format of its own.
    list_.Mix(std::move(ranges), pivot, std::move(rules));
  }
}

// Reads one rule and leaves the reader past its element on every path, also when it returns null
// for a rule that is left out. The first switch takes the attributes that depend on the kind and
// the second the children; they cannot be merged carelessly, because reading a child leaves the
// start tag.
std::unique_ptr<TXlsxConditionalFormatReader::TReadRule> TXlsxConditionalFormatReader::ReadcfRule(
    bool is2010) {
  const std::u16string typeText = r_.GetAttribute(u"type");
  const std::int32_t type = GetConditionalFormatType(typeText);
  if (type < 0) {
    r_.FinishTagAndIgnoreChildren();
    return nullptr;
  }
  const auto kind = static_cast<TConditionalFormatKind>(type);
  auto read = std::make_unique<TReadRule>();
  // A format the styles part does not hold (it is missing, or short) is none, so that no save
  // writes an index past its own list.
  std::int32_t dxfId = r_.GetAttributeAsInt(u"dxfId", -1);
  // With 3 formats the indices 0 to 2 are kept and 3 becomes -1. A negative dxfCount_ turns the
  // test off.
  if (dxfCount_ >= 0 && dxfId >= dxfCount_) dxfId = -1;
  read->Rule = std::make_unique<TConditionalFormatRuleDXF>(kind, r_.GetAttribute(u"id"), dxfId,
                                                           r_.GetAttributeAsInt(u"priority", 0),
                                                           r_.GetAttributeAsBool(u"stopIfTrue", false));
  TConditionalFormatRuleDXF& rule = *read->Rule;
  switch (kind) {
    case TConditionalFormatKind::CellIs:
      rule.Operator = static_cast<TConditionType>(GetCFConditionTypeForCellIs(r_.GetAttribute(u"operator")));
      break;
    case TConditionalFormatKind::TopN:
      rule.Bottom = r_.GetAttributeAsBool(u"bottom", false);
      rule.Percent = r_.GetAttributeAsBool(u"percent", false);
      rule.Rank = r_.GetAttributeAsInt(u"rank", 0);
      break;
    case TConditionalFormatKind::ContainsText:
    case TConditionalFormatKind::NotContainsText:
    case TConditionalFormatKind::BeginsWith:
    case TConditionalFormatKind::EndsWith:
      read->IsText = true;
      read->Text = r_.GetAttribute(u"text");
      break;
    case TConditionalFormatKind::TimePeriod: {
      const std::u16string text = r_.GetAttribute(u"timePeriod");
      const std::int32_t period = GetTimePeriod(text);
      if (period < 0) {
        // No save could write the rule back: it is left out, as rules of unknown types are, and said.
        r_.FinishTagAndIgnoreChildren();
        // The message is put together only if somebody listens, but the rule is left out in either
        // case.
        if (TTabulonTrace::HasListeners()) {
          std::u16string message =
              u"A conditional-format rule with the unknown time period \"" + text + u"\"";
          if (!sheetName_.empty()) message += u" on the sheet \"" + sheetName_ + u"\"";
          message += u" is left out.";
          TTabulonTrace::Write(std::make_unique<TXlsContentDroppedError>(
              std::move(message), sheetName_, u"a conditional-format rule with an unknown time period"));
        }
        return nullptr;
      }
      rule.TimePeriod = static_cast<TTimePeriod>(period);
      break;
    }
    case TConditionalFormatKind::AboveAverage:
      rule.BelowAverage = !r_.GetAttributeAsBool(u"aboveAverage", true);
      rule.EqualAverage = r_.GetAttributeAsBool(u"equalAverage", false);
      rule.StdDevCount = r_.GetAttributeAsInt(u"stdDev", 0);
      break;
    default:
      break;
  }
  switch (kind) {
    case TConditionalFormatKind::Expression:
    case TConditionalFormatKind::CellIs:
      ReadCFFormula(*read);
      break;
    case TConditionalFormatKind::ColorScale:
    case TConditionalFormatKind::DataBar:
    case TConditionalFormatKind::IconSet:
      ReadRangeSettings(*read, is2010);
      break;
    case TConditionalFormatKind::ContainsText:
    case TConditionalFormatKind::NotContainsText:
    case TConditionalFormatKind::BeginsWith:
    case TConditionalFormatKind::EndsWith:
      // The formula child of a base text rule is the built test, which says nothing the text
      // attribute does not, so it is skipped. In the 2010 block the operand stands only in the
      // formulas.
      if (is2010)
        ReadCFFormula(*read);
      else
        r_.FinishTagAndIgnoreChildren();
      break;
    default:
      // The rest carry only built formulas; an inline format of the 2010 block still counts.
      if (is2010)
        ReadCFFormula(*read);
      else
        r_.FinishTagAndIgnoreChildren();
      // Without this, Finish would parse the built formula into Formula1. The writer makes these
      // formulas anew from the kind of the rule.
      read->Formulas.clear();
      break;
  }
  return read;
}

// Collects the formulas and, in the same pass, an inline format. The texts stay unparsed because
// the base cell may not be known yet.
void TXlsxConditionalFormatReader::ReadCFFormula(TReadRule& rule) {
  std::u16string end;
  if (!CfEnter(r_, end)) return;
  while (!r_.AtEndElement(end)) {
    const std::u16string& name = r_.RecordLocalName();
    if (name == u"formula" || name == u"f") {
      std::u16string text = r_.ReadValueAsString();
      // The text is read even when two are already held, because reading is what moves the reader
      // past the element.
      if (rule.Formulas.size() < 2) rule.Formulas.push_back(std::move(text));
    } else if (name == u"dxf" && globals_ != nullptr) {
      auto dxf = std::make_unique<TDXFRecord>();
      std::unique_ptr<TFutureStorage> mru, kept;
      TXlsxStyleLists lists{
          *globals_, globals_->Get_DXFs(), globals_->Get_XlsxTableStyles(), globals_->Palette.get(), mru,
          kept};
      TXlsxStylesPartReader(r_, lists).ReadDxf(*dxf);
      bool existed = false;
      // The inline format becomes an entry of the workbook's list, and its index replaces the one
      // from the attribute. From here on the rule looks the same as one read from the base form.
      // Whether the entry was already there makes no difference.
      rule.Rule->DxfId = globals_->Get_DXFs().AddIfNotExists(dxf, existed);
    } else {
      r_.FinishTagAndIgnoreChildren();
    }
  }
}

// Reads the children of a colour scale, data bar or icon set. A settings element is accepted only
// if it fits the rule's kind, so the object created for a rule is the one its kind calls for.
void TXlsxConditionalFormatReader::ReadRangeSettings(TReadRule& read, bool is2010) {
  TConditionalFormatRuleDXF& rule = *read.Rule;
  std::u16string end;
  if (!CfEnter(r_, end)) return;

  // Thresholds and colours of a settings element.
  const auto fillCfvo = [&](TConditionalFormatValueListDXF& values, TConditionalFormatColorList* colors,
                            TDataBarColors* barColors, std::vector<TConditionalFormatCustomIconDef>* icons) {
    std::u16string inner;
    // The pointers that are null tell which parts the element does not have. Entering leaves the
    // start tag, so the callers below read the attributes of the settings element before they call
    // this.
    if (!CfEnter(r_, inner)) return;
    while (!r_.AtEndElement(inner)) {
      const std::u16string& name = r_.RecordLocalName();
      if (name == u"cfvo") {
        // Type and gte are read first, because both branches below move the reader off this
        // element.
        const auto kind = static_cast<TCfvoType>(GetCfvo(r_.GetAttribute(u"type")));
        const bool gte = r_.GetAttributeAsBool(u"gte", true);
        std::u16string text;
        if (is2010) {
          std::u16string cfvoEnd;
          if (CfEnter(r_, cfvoEnd))
            while (!r_.AtEndElement(cfvoEnd)) {
              if (r_.RecordLocalName() == u"f")
                text = r_.ReadValueAsString();
              else
                r_.FinishTagAndIgnoreChildren();
            }
        } else {
          text = r_.GetAttribute(u"val");
          r_.FinishTagAndIgnoreChildren();
        }
        bool external = false;
        // Thresholds are parsed at once, from row 0 and column 0, and do not wait for the base
        // cell; the writer spells them from the same cell. A threshold without text, such as a
        // minimum, gets a null value.
        auto value = ParseFormula(rtl::Trim(text), xls_, sheet_, 0, 0, external);
        values.Add(std::make_unique<TConditionalFormatValueObjectDXF>(gte, kind, std::move(value), external));
        // Both branches above have already used up the cfvo element. Going on to the common
        // FinishTagAndIgnoreChildren at the end of the loop would swallow the element after it.
        continue;
      }
      const TAutomaticColor background = TAutomaticColor::DefaultBackground;
      const TAutomaticColor foreground = TAutomaticColor::DefaultForeground;
      if (name == u"color") {
        const TExcelColor c = TXlsxColorReaderWriter::GetColor(r_, background);
        // The same element name serves two settings: a colour scale adds each colour to its list,
        // in order, while a data bar has one and takes it as its fill.
        if (colors != nullptr) colors->Add(c);
        if (barColors != nullptr) barColors->FillColor = c;
      } else if (barColors != nullptr && name == u"fillColor") {
        barColors->FillColor = TXlsxColorReaderWriter::GetColor(r_, background);
      } else if (barColors != nullptr && name == u"borderColor") {
        barColors->BorderColor = TXlsxColorReaderWriter::GetColor(r_, foreground);
      } else if (barColors != nullptr && name == u"negativeFillColor") {
        barColors->NegativeFillColor = TXlsxColorReaderWriter::GetColor(r_, background);
      } else if (barColors != nullptr && name == u"negativeBorderColor") {
        barColors->NegativeBorderColor = TXlsxColorReaderWriter::GetColor(r_, foreground);
      } else if (barColors != nullptr && name == u"axisColor") {
        barColors->AxisColor = TXlsxColorReaderWriter::GetColor(r_, foreground);
      } else if (icons != nullptr && name == u"cfIcon") {
        icons->push_back(TConditionalFormatCustomIconDef::Create(
            static_cast<TCondFmtIconSet>(GetIconSet(r_.GetAttribute(u"iconSet"))),
            r_.GetAttributeAsInt(u"iconId", 0)));
      }
      // Colours and icons are read from their start tag only, so they are finished here, together
      // with the elements nobody knows.
      r_.FinishTagAndIgnoreChildren();
    }
  };

  while (!r_.AtEndElement(end)) {
    const std::u16string& name = r_.RecordLocalName();
    if (name == u"formula" || name == u"f") {
      std::u16string text = r_.ReadValueAsString();
      // Only the first formula counts for these kinds; any further one is read to get past it and
      // dropped.
      if (read.Formulas.empty()) read.Formulas.push_back(std::move(text));
    } else if (name == u"colorScale" && rule.RuleType == TConditionalFormatKind::ColorScale) {
      if (!rule.ColorScale) rule.ColorScale = std::make_unique<TConditionalFormatDefColorScaleDXF>();
      TConditionalFormatValueAndColorListDXF& vc = *rule.ColorScale->ValuesAndColors;
      fillCfvo(*vc.Values, vc.Colors.get(), nullptr, nullptr);
    } else if (name == u"dataBar" && rule.RuleType == TConditionalFormatKind::DataBar) {
      if (!rule.DataBar) rule.DataBar = std::make_unique<TConditionalFormatDefDataBarDXF>();
      TConditionalFormatDefDataBarDXF& bar = *rule.DataBar;
      bar.MinLength = r_.GetAttributeAsInt(u"minLength", 10);
      bar.MaxLength = r_.GetAttributeAsInt(u"maxLength", 90);
      bar.ShowValue = r_.GetAttributeAsBool(u"showValue", true);
      bar.Border = r_.GetAttributeAsBool(u"border", false);
      bar.Gradient = r_.GetAttributeAsBool(u"gradient", true);
      bar.Direction = static_cast<TDataBarDirection>(GetDataBarDirection(r_.GetAttribute(u"direction")));
      bar.NegativeBarColorSameAsPositive = r_.GetAttributeAsBool(u"negativeBarColorSameAsPositive", false);
      bar.NegativeBarBorderColorSameAsPositive =
          r_.GetAttributeAsBool(u"negativeBarBorderColorSameAsPositive", true);
      // The base form has no axis attribute. None marks such a bar, and the writer then leaves the
      // axis colour out.
      bar.AxisPosition =
          is2010 ? static_cast<TDataBarAxisPosition>(GetDataBarAxisPosition(r_.GetAttribute(u"axisPosition")))
                 : TDataBarAxisPosition::None;
      fillCfvo(*bar.Values, nullptr, bar.Colors.get(), nullptr);
    } else if (name == u"iconSet" && rule.RuleType == TConditionalFormatKind::IconSet) {
      if (!rule.IconSet) rule.IconSet = std::make_unique<TConditionalFormatDefIconSetDXF>();
      TConditionalFormatDefIconSetDXF& set = *rule.IconSet;
      set.IconSet = static_cast<TCondFmtIconSet>(GetIconSet(r_.GetAttribute(u"iconSet")));
      set.ShowValue = r_.GetAttributeAsBool(u"showValue", true);
      set.Reverse = r_.GetAttributeAsBool(u"reverse", false);
      std::vector<TConditionalFormatCustomIconDef> icons;
      fillCfvo(*set.Values, nullptr, nullptr, &icons);
      // The custom icons are replaced only if the element had some, so a set without them keeps
      // what it holds.
      if (!icons.empty()) set.CustomIcons = std::move(icons);
    } else if (name == u"extLst" && !is2010 && rule.RuleType == TConditionalFormatKind::DataBar) {
      ReadCF_ExtLst(rule);
    } else {
      r_.FinishTagAndIgnoreChildren();
    }
  }
}

// Finds the id that ties a base data bar to its 2010 half. The uri is compared without regard to
// case, and other extensions are skipped whole.
void TXlsxConditionalFormatReader::ReadCF_ExtLst(TConditionalFormatRuleDXF& rule) {
  std::u16string end;
  if (!CfEnter(r_, end)) return;
  while (!r_.AtEndElement(end)) {
    const bool idExt = r_.RecordLocalName() == u"ext" && String_ToUpperInvariant(r_.GetAttribute(u"uri")) ==
                                                             String_ToUpperInvariant(kCondFmtDataBarIdExtUri);
    if (!idExt) {
      r_.FinishTagAndIgnoreChildren();
      continue;
    }
    std::u16string extEnd;
    if (!CfEnter(r_, extEnd)) continue;
    while (!r_.AtEndElement(extEnd)) {
      if (r_.RecordLocalName() == u"id")
        rule.Id = rtl::Trim(r_.ReadValueAsString());
      else
        r_.FinishTagAndIgnoreChildren();
    }
  }
}

}  // namespace tabulon
