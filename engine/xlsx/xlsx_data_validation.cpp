/*
 * Writes a sheet's data validations as XML and reads them back, in the base form and in the 2010
 * form held by an ext element. Write picks the list entries of one form; Write2010 wraps it in the
 * extension element and the x14 prefix. Read parses the fragment into TReadValidation values,
 * drops those whose cells are gone, tries the rest on a staged list and then adds them to the
 * sheet. It returns false, with the sheet's list untouched, when the model refuses one. The same
 * text tables serve both directions.
 */
#include "engine/xlsx/xlsx_data_validation.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/core/cell_range.h"
#include "engine/core/object_records.h"
#include "engine/core/tabulon_exception.h"
#include "engine/formula/formula_to_text.h"
#include "engine/model/data_validation.h"
#include "engine/model/sheet.h"
#include "engine/package/open_xml_namespaces.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/xlsx/xlsx_fragment_reader.h"
#include "engine/xlsx/xlsx_left_out.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

const std::u16string kX14Namespace = std::u16string(kHostM) + u"/office/spreadsheetml/2009/9/main";
const std::u16string kXmNamespace = std::u16string(kHostM) + u"/office/excel/2006/main";

// Applied on writing, where longer texts are cut; ReadDataValidation takes texts at their full
// length. The limits count UTF-16 units.
constexpr std::size_t kErrorTitleLimit = 32;
constexpr std::size_t kErrorTextLimit = 225;
constexpr std::size_t kInputTitleLimit = 32;
constexpr std::size_t kInputTextLimit = 255;

// The index in each of these tables is the numeric value of the matching enum, reached by a plain
// cast, so the order of the texts must follow the enum's order.
constexpr const char16_t* kTypeTexts[] = {u"none", u"whole", u"decimal",    u"list",
                                          u"date", u"time",  u"textLength", u"custom"};
constexpr const char16_t* kOperatorTexts[] = {
    u"between",  u"notBetween",         u"equal",          u"notEqual", u"greaterThan",
    u"lessThan", u"greaterThanOrEqual", u"lessThanOrEqual"};
constexpr const char16_t* kIconTexts[] = {u"stop", u"warning", u"information"};
constexpr const char16_t* kImeTexts[] = {u"noControl", u"off",          u"on",           u"disabled",
                                         u"hiragana",  u"fullKatakana", u"halfKatakana", u"fullAlpha",
                                         u"halfAlpha", u"fullHangul",   u"halfHangul"};

// Value 0 is the schema default and writes nothing; so does a value outside the table.
template <std::size_t N>
std::u16string_view ValueText(const char16_t* const (&texts)[N], std::int32_t value) {
  if (value <= 0 || value >= static_cast<std::int32_t>(N)) return {};
  return texts[value];
}

// The search starts at 1 because 0 is the answer for all that is not found: a missing attribute,
// an unknown text and the default's own text. In kTypeTexts "list" gives 3, while "none" and "foo"
// both give 0.
template <std::size_t N>
std::int32_t TextValue(const char16_t* const (&texts)[N], std::u16string_view text) {
  for (std::size_t i = 1; i < N; ++i)
    if (text == texts[i]) return static_cast<std::int32_t>(i);
  return 0;
}

std::u16string TruncStr(const std::u16string& text, std::size_t limit) { return text.substr(0, limit); }

// The model's formulas start with an equal sign and the file's do not; ParseDValFormulas puts it
// back on reading.
std::u16string SupressStartFmla(const std::u16string& formula) {
  if (!formula.empty() && formula.front() == u'=') return formula.substr(1);
  return formula;
}

// Replaces every occurrence of one character. Lists typed into the rule are separated by null
// characters in the model and by commas in the file, so it is called with the pair in either
// order.
std::u16string MakeDvExplicit(std::u16string text, char16_t from, char16_t to) {
  for (char16_t& c : text)
    if (c == from) c = to;
  return text;
}

// Takes 1-based ranges and joins them with spaces, a single cell being written once. Rows 1 to 3
// of column 1 followed by the cell at row 5, column 3 give "A1:A3 C5".
std::u16string RangesText(const std::vector<TXlsCellRange>& ranges) {
  std::u16string text;
  for (const TXlsCellRange& r : ranges) {
    if (!text.empty()) text += u' ';
    const std::u16string first = TCellAddress::EncodeColumn(r.Left) + rtl::IntToStr(r.Top);
    const std::u16string last = TCellAddress::EncodeColumn(r.Right) + rtl::IntToStr(r.Bottom);
    text += first == last ? first : first + u":" + last;
  }
  return text;
}

// Empty text writes no element at all. In the 2010 form the text sits in an xm:f child, in the
// base form directly in the element.
void WriteDvFormula(TOpenXmlWriter& w, std::u16string_view element, const std::u16string& text, bool is2010) {
  if (text.empty()) return;
  w.WriteStartElement(element, false);
  if (is2010) {
    w.WriteElement(u"f", text, true, u"xm", {});
  } else {
    w.WriteString(text);
  }
  w.WriteEndElement();
}

// A binary record always carries a second formula, often an unused 0; readers refuse it on a rule that
// compares with one value or none.
bool TakesTwoValues(const TDataValidationInfo& info) {
  // Types outside this group, such as a list or a custom formula, have no second value whatever
  // their Condition holds.
  switch (info.ValidationType) {
    case TDataValidationDataType::WholeNumber:
    case TDataValidationDataType::Decimal:
    case TDataValidationDataType::Date:
    case TDataValidationDataType::Time:
    case TDataValidationDataType::TextLength:
      return info.Condition == TDataValidationConditionType::Between ||
             info.Condition == TDataValidationConditionType::NotBetween;
    default:
      return false;
  }
}

void WriteDataValidation(TOpenXmlWriter& w, const TDataValidationInfo& info,
                         const std::vector<TXlsCellRange>& ranges, bool is2010) {
  // Attributes must all be written before the first child element, which fixes the order below.
  // The ranges are an attribute in the base form but a child after the formulas in the 2010 form.
  w.WriteStartElement(u"dataValidation", false);
  w.WriteAtt(u"type", ValueText(kTypeTexts, static_cast<std::int32_t>(info.ValidationType)));
  w.WriteAtt(u"errorStyle", ValueText(kIconTexts, static_cast<std::int32_t>(info.ErrorIcon)));
  w.WriteAtt(u"imeMode", ValueText(kImeTexts, static_cast<std::int32_t>(info.ImeMode)));
  w.WriteAtt(u"operator", ValueText(kOperatorTexts, static_cast<std::int32_t>(info.Condition)));
  w.WriteAtt(u"allowBlank", info.IgnoreEmptyCells, false);
  // The file's flag has the reverse sense: showDropDown set means that the arrow in the cell is
  // hidden. ReadDataValidation negates it in the same way.
  w.WriteAtt(u"showDropDown", !info.InCellDropDown, false);
  w.WriteAtt(u"showInputMessage", info.ShowInputBox, false);
  w.WriteAtt(u"showErrorMessage", info.ShowErrorBox, false);
  w.WriteAtt(u"errorTitle", TruncStr(info.ErrorTitle, kErrorTitleLimit));
  w.WriteAtt(u"error", TruncStr(info.ErrorText, kErrorTextLimit));
  w.WriteAtt(u"promptTitle", TruncStr(info.InputTitle, kInputTitleLimit));
  w.WriteAtt(u"prompt", TruncStr(info.InputText, kInputTextLimit));
  const std::u16string sqref = RangesText(CornerRangeFirst(ranges));
  if (!is2010) w.WriteAtt(u"sqref", sqref);
  std::u16string first = SupressStartFmla(info.FirstFormula);
  if (info.ListFlag) first = MakeDvExplicit(std::move(first), u'\0', u',');
  WriteDvFormula(w, u"formula1", first, is2010);
  if (TakesTwoValues(info)) WriteDvFormula(w, u"formula2", SupressStartFmla(info.SecondFormula), is2010);
  if (is2010) w.WriteElement(u"sqref", sqref, true, u"xm", {});
  w.WriteEndElement();
}

// ---- reading

struct TReadValidation {
  TDataValidationInfo Info;
  std::vector<TXlsCellRange> Ranges;  // 1-based
  // A range was "#REF!".
  bool RefErrors = false;
};

// Moves into the current element and leaves its raw name in end, for the caller's AtEndElement
// loop. An element without content is stepped over and gives false, so the caller must not loop.
// The name is taken first because NextTag moves the reader on. Each pass of such a loop must
// consume one child, or it would not advance.
bool EnterElement(TOpenXmlReader& r, std::u16string& end) {
  end = r.RecordRawName();
  if (r.Get_IsSimpleTag()) {
    r.NextTag();
    return false;
  }
  r.NextTag();
  return true;
}

// The text of an element; the text of its xm:f child in the 2010 block.
std::u16string ReadDvFormula(TOpenXmlReader& r, bool is2010) {
  if (!is2010) return r.ReadValueAsString();
  std::u16string text;
  std::u16string end;
  if (!EnterElement(r, end)) return text;
  // If there are several f children, the last one counts.
  while (!r.AtEndElement(end)) {
    if (r.RecordLocalName() == u"f") {
      text = r.ReadValueAsString();
    } else {
      r.FinishTagAndIgnoreChildren();
    }
  }
  return text;
}

// The order matters. The quote that marks a typed list is looked for before the equal sign is put
// in front, and the separators are changed last. For a list, the text "Yes,No" with its quotes
// sets ListFlag, gains the equal sign and has its comma turned into a null character. A list that
// refers to cells has no leading quote and keeps its commas.
void ParseDValFormulas(TDataValidationInfo& info) {
  info.ListFlag = info.ValidationType == TDataValidationDataType::List && !info.FirstFormula.empty() &&
                  info.FirstFormula.front() == u'"';
  if (!info.FirstFormula.empty()) info.FirstFormula = u"=" + info.FirstFormula;
  if (!info.SecondFormula.empty()) info.SecondFormula = u"=" + info.SecondFormula;
  if (info.ListFlag) info.FirstFormula = MakeDvExplicit(std::move(info.FirstFormula), u',', u'\0');
}

TReadValidation ReadDataValidation(TOpenXmlReader& r, bool is2010) {
  TReadValidation v;
  TDataValidationInfo& info = v.Info;
  info.ValidationType = static_cast<TDataValidationDataType>(TextValue(kTypeTexts, r.GetAttribute(u"type")));
  info.ErrorIcon = static_cast<TDataValidationIcon>(TextValue(kIconTexts, r.GetAttribute(u"errorStyle")));
  info.ImeMode = static_cast<TDataValidationImeMode>(TextValue(kImeTexts, r.GetAttribute(u"imeMode")));
  info.Condition =
      static_cast<TDataValidationConditionType>(TextValue(kOperatorTexts, r.GetAttribute(u"operator")));
  info.IgnoreEmptyCells = r.GetAttributeAsBool(u"allowBlank", false);
  info.InCellDropDown = !r.GetAttributeAsBool(u"showDropDown", false);
  info.ShowInputBox = r.GetAttributeAsBool(u"showInputMessage", false);
  info.ShowErrorBox = r.GetAttributeAsBool(u"showErrorMessage", false);
  info.ErrorTitle = r.GetAttribute(u"errorTitle");
  info.ErrorText = r.GetAttribute(u"error");
  info.InputTitle = r.GetAttribute(u"promptTitle");
  info.InputText = r.GetAttribute(u"prompt");
  // The 2010 form has its ranges in a child element, which the loop below picks up.
  if (!is2010) v.Ranges = RangesWithoutRefErrors(r.GetAttribute(u"sqref"), true, v.RefErrors);
  std::u16string end;
  if (EnterElement(r, end)) {
    while (!r.AtEndElement(end)) {
      const std::u16string& name = r.RecordLocalName();
      if (name == u"formula1") {
        info.FirstFormula = ReadDvFormula(r, is2010);
      } else if (name == u"formula2") {
        info.SecondFormula = ReadDvFormula(r, is2010);
      } else if (is2010 && name == u"sqref") {
        v.Ranges = RangesWithoutRefErrors(r.ReadValueAsString(), true, v.RefErrors);
      } else {
        r.FinishTagAndIgnoreChildren();
      }
    }
  }
  ParseDValFormulas(info);
  return v;
}

// The settings of the whole block go to the list given, while the validations are appended to read
// and not yet added to any list.
void ReadDataValidationsElement(TOpenXmlReader& r, TDataValidationList& list, bool is2010,
                                std::vector<TReadValidation>& read) {
  list.Set_DisablePrompts(r.GetAttributeAsBool(u"disablePrompts", false));
  list.Set_xWindow(r.GetAttributeAsInt(u"xWindow", 0));
  list.Set_yWindow(r.GetAttributeAsInt(u"yWindow", 0));
  std::u16string end;
  if (!EnterElement(r, end)) return;
  while (!r.AtEndElement(end)) {
    if (r.RecordLocalName() == u"dataValidation") {
      read.push_back(ReadDataValidation(r, is2010));
    } else {
      r.FinishTagAndIgnoreChildren();
    }
  }
}

// The first cell of the ranges that is above or left of every earlier pick, 0-based.
void GetMinCellBase0(const std::vector<TXlsCellRange>& ranges, std::int32_t& row, std::int32_t& col) {
  // Both coordinates come from one range, so the result is a real corner and not a mix of two. For
  // A5 and then C2 the pick moves from row 4, column 0 to row 1, column 2, because the row is
  // smaller. Without ranges both stay -1.
  row = -1;
  col = -1;
  for (const TXlsCellRange& r : ranges) {
    if (row < 0 || r.Top - 1 < row || r.Left - 1 < col) {
      row = r.Top - 1;
      col = r.Left - 1;
    }
  }
}

// The file side works with 1-based ranges, while AddRanges is given 0-based ones along with a
// 0-based base cell.
std::vector<TXlsCellRange> ZeroBased(const std::vector<TXlsCellRange>& ranges) {
  std::vector<TXlsCellRange> result;
  result.reserve(ranges.size());
  for (const TXlsCellRange& r : ranges) result.push_back(r.Dec());
  return result;
}

// Error codes 73 to 76 make Read return false; other adapter errors go on to the caller.
bool IsRefusal(const ETabulonXlsAdapterException& e) { return e.ErrorCode() >= 73 && e.ErrorCode() <= 76; }

}  // namespace

// Uses the same test as Write, including the skip of entries without cells, so Write2010 does not
// produce an ext element with nothing in it.
bool TXlsxDataValidations::Has2010(const TSheet& sheet) {
  if (sheet.DataValidation == nullptr) return false;
  const TDataValidationList& list = *sheet.DataValidation;
  for (std::int32_t i = 0; i < list.Count(); ++i)
    if (list.DvIsFromSpecifiedVersion(i, true) && !list.Item(i).IsEmpty()) return true;
  return false;
}

void TXlsxDataValidations::Write(TOpenXmlWriter& w, const TSheet& sheet, bool is2010, TExcelFile* workbook) {
  if (sheet.DataValidation == nullptr) return;
  const TDataValidationList& list = *sheet.DataValidation;
  // The indexes are collected first because the count attribute comes before the validations and
  // an empty block must not be opened.
  std::vector<std::int32_t> entries;
  // A validation over no cells has nothing for the schema's required ranges.
  for (std::int32_t i = 0; i < list.Count(); ++i)
    if (list.DvIsFromSpecifiedVersion(i, true) == is2010 && !list.Item(i).IsEmpty()) entries.push_back(i);
  if (entries.empty()) return;
  w.WriteStartElement(u"dataValidations", false);
  // The f and sqref children of the 2010 form use the xm prefix, so it is declared once here for
  // all of them.
  if (is2010) w.WriteAtt(u"xmlns", u"xm", {}, kXmNamespace);
  w.WriteAtt(u"disablePrompts", list.Get_DisablePrompts(), false);
  w.WriteAtt(u"xWindow", list.Get_xWindow(), 0);
  w.WriteAtt(u"yWindow", list.Get_yWindow(), 0);
  w.WriteAtt(u"count", static_cast<std::int32_t>(entries.size()));
  TFormulaTextOptions options;
  options.ForXlsx = true;
  // The indexes are positions in the sheet's list, not in the written block, as both forms share
  // that list.
  for (std::int32_t i : entries) {
    TDataValidationInfo info;
    list.GetDataValidation(i, workbook, true, options, info);
    WriteDataValidation(w, info, list.GetDataValidationRange(i, true), is2010);
  }
  w.WriteEndElement();
}

void TXlsxDataValidations::Write2010(TOpenXmlWriter& w, const TSheet& sheet, TExcelFile* workbook) {
  if (!Has2010(sheet)) return;
  w.WriteStartElement(u"ext", false);
  w.WriteAtt(u"xmlns", u"x14", {}, kX14Namespace);
  w.WriteAtt(u"uri", kExtUri);
  // The ext element itself is started with the prefix in force; the elements inside it take x14.
  // The old prefix is put back on an exception too, as the writer belongs to the caller and would
  // otherwise go on prefixing later elements.
  const std::u16string prefix = w.DefaultElementPrefix;
  w.DefaultElementPrefix = u"x14";
  try {
    Write(w, sheet, true, workbook);
  } catch (...) {
    w.DefaultElementPrefix = prefix;
    throw;
  }
  w.DefaultElementPrefix = prefix;
  w.WriteEndElement();
}

bool TXlsxDataValidations::Read(const std::u16string& xml, TSheet& sheet, bool is2010, TExcelFile* workbook,
                                std::u16string_view sheetName) {
  TXmlFragmentReader fragment(xml);
  TOpenXmlReader& r = fragment.Reader();
  // Parsed whole before the model sees any of it, so that a refusal leaves the sheet as it was.
  TDataValidationList staged;
  std::vector<TReadValidation> read;
  // The 2010 fragment starts at a wrapping element with dataValidations as a child, whereas the
  // base fragment starts at dataValidations itself.
  if (is2010) {
    std::u16string end;
    if (EnterElement(r, end)) {
      while (!r.AtEndElement(end)) {
        if (r.RecordLocalName() == u"dataValidations") {
          ReadDataValidationsElement(r, staged, true, read);
        } else {
          r.FinishTagAndIgnoreChildren();
        }
      }
    }
  } else {
    ReadDataValidationsElement(r, staged, false, read);
  }
  // Nothing is left of a validation whose cells were all deleted.
  const auto gone = [](const TReadValidation& v) { return v.RefErrors && v.Ranges.empty(); };
  // A validation that lost some of its ranges but kept others stays, with what is left. One
  // warning covers all those dropped, and it is given even if the trial below then makes Read
  // return false.
  if (std::any_of(read.begin(), read.end(), gone)) {
    ReportRefRangeLeftOut(sheetName, u"a data validation");
    read.erase(std::remove_if(read.begin(), read.end(), gone), read.end());
  }
  // A trial run on the staged list. A refusal here, even at the last validation, comes before the
  // sheet's list is touched. The arguments must stay the same as in the final loop, or the trial
  // would not foretell its result.
  try {
    for (const TReadValidation& v : read) {
      std::int32_t baseRow = -1, baseCol = -1;
      GetMinCellBase0(v.Ranges, baseRow, baseCol);
      staged.AddRanges(ZeroBased(v.Ranges), v.Info, workbook, false, true, false, baseRow, baseCol);
    }
  } catch (const ETabulonXlsAdapterException& e) {
    if (IsRefusal(e)) return false;
    throw;
  }
  // The sheet must already have its list, as the pointer is used unchecked.
  TDataValidationList& list = *sheet.DataValidation;
  // Both forms share one set of prompt and window settings. The base block always sets them, while
  // the 2010 block does so just when the list is still empty, so it does not override those of a
  // base block that added validations before it.
  if (!is2010 || list.Count() == 0) {
    list.Set_DisablePrompts(staged.Get_DisablePrompts());
    list.Set_xWindow(staged.Get_xWindow());
    list.Set_yWindow(staged.Get_yWindow());
  }
  // The formulas are added again from their text, with the same base cell as in the trial, instead
  // of being moved over from the staged list.
  for (const TReadValidation& v : read) {
    std::int32_t baseRow = -1, baseCol = -1;
    GetMinCellBase0(v.Ranges, baseRow, baseCol);
    list.AddRanges(ZeroBased(v.Ranges), v.Info, workbook, false, true, false, baseRow, baseCol);
  }
  return true;
}

}  // namespace tabulon
