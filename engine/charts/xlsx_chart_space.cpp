/*
 * Keeps the chart part of an Open XML package as a tree of nodes that is read from XML, held in
 * memory and written back node by node. Elements with no special meaning here stay as name,
 * attributes, text and children, while formulas become parsed tokens that can follow edits to the
 * sheets. A reference node drops the point cache it read where it can calculate a new one, and
 * writes that one on save. TXlsxChart owns the tree and also holds formulas_, a flat list of plain
 * pointers to the formula nodes inside it, which the range operations walk. Loading and cloning
 * fill that list as they build nodes, so changing the tree means keeping the list in step.
 */
#include "engine/charts/xlsx_chart_space.h"

#include <algorithm>
#include <utility>

#include "engine/core/address.h"
#include "engine/core/excel_file.h"
#include "engine/core/formula_value.h"
#include "engine/core/model_bases.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/xls_3d_range.h"
#include "engine/formula/calc_context.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/page_setup.h"
#include "engine/package/open_xml_namespaces.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/package/xml_writer.h"

namespace tabulon {

namespace {

constexpr char16_t kXmlnsNamespace[] = u"http://www.w3.org/2000/xmlns/";
// Days from 1899-12-30 to 1904-01-01: date-times become serials of the 1904 system.
constexpr double kDays1904 = 1462;
// Text constants of chart formulas are cut where cell formulas are.
constexpr std::int32_t kMaxFormulaStringLength = 255;

// Tells namespace declarations from real attributes by prefix, by bare name or by namespace.
// SaveAttributes leaves them out, because each element is written with its own prefix and
// namespace.
bool IsDeclaration(const TXlsxAttribute& a) {
  return a.Prefix == u"xmlns" || (a.Prefix.empty() && a.LocalName == u"xmlns") ||
         a.Namespace == kXmlnsNamespace;
}

// Accepts both the transitional and the strict form of the DrawingML main namespace, so a picture
// is recognised in either kind of package.
bool IsDrawingMain(std::u16string_view ns) {
  return ns == u"http://schemas.openxmlformats.org/drawingml/2006/main" ||
         ns == u"http://purl.oclc.org/ooxml/drawingml/main";
}

// The sheet formulas are parsed and evaluated against; without a workbook it is sheet 1.
std::int32_t ActiveSheet(TExcelFile* workbook) {
  return workbook != nullptr ? workbook->Get_ActiveSheet() : 1;
}

// The point text of a numeric cache, held in buffer or in spare; empty for values that are no
// number. Number texts hold nothing XML must escape.
std::u16string_view NumberPointText(const TCellValue& v, bool dates1904, char16_t (&buffer)[32],
                                    std::u16string& spare) {
  // The view returned points into buffer or spare, so the caller must use it up before calling
  // again with the same two.
  double number;
  switch (v.Kind) {
    case TCellValueKind::Number:
    case TCellValueKind::Boolean:
      number = v.NumberValue;
      break;
    case TCellValueKind::DateTime:
      // In a 1904 workbook serial 45000 is written as 45000 - 1462 = 43538. Plain numbers are not
      // shifted, even when their cell looks like a date.
      number = dates1904 ? v.NumberValue - kDays1904 : v.NumberValue;
      break;
    default:
      return {};
  }
  // The writer's quick number text is the same as the general 15-digit text whenever it has no
  // more than 15 significant digits.
  const std::u16string_view quick = TOpenXmlWriter::NumberText(number, buffer);
  // Counting starts at the first digit that is not zero, so 0.0012 counts 2, while 1000 counts 4
  // because later zeros count. Counting too many only sends the number to the slower general
  // conversion below.
  std::int32_t significant = 0;
  bool started = false;
  for (const char16_t c : quick) {
    if (c >= u'1' && c <= u'9') started = true;
    if (started && c >= u'0' && c <= u'9') ++significant;
  }
  if (!quick.empty() && significant <= 15) return quick;
  spare = Convert::ToString(number, 0);
  return spare;
}

// The number format of the first cell the reference covers, as the formats of the data links list
// it first; false when the formula is no reference. A long series would otherwise look up the
// format of every point for the one the cache states.
bool FirstCellFormat(TExcelFile* xls, const TParsedTokenList& tokens, std::u16string& format) {
  if (xls == nullptr || tokens.Get_Count() == 0) return false;
  TWorkbookInfo context(xls, ActiveSheet(xls), 0, 0, 0, 0, false);
  std::unique_ptr<TCalcState> state = TCalcState::Create();
  const TFormulaValue reference =
      const_cast<TParsedTokenList&>(tokens).EvaluateAllRef(context, *state, TCalcStack::Create());
  // Takes the smaller sheet, row and column separately, because the two ends of a range may come
  // in any order: B5 and A2 give A2.
  const auto corner = [](const TAddress& a, const TAddress& b) {
    return TAddress::Create(a.Xls, std::min(a.Sheet, b.Sheet), std::min(a.Row, b.Row),
                            std::min(a.Col, b.Col));
  };
  TAddress first;
  // A reference can evaluate to cell addresses, a 3D range or a list of areas, and each shape has
  // its own way to the top left cell. Anything else, such as a constant, leaves format untouched
  // and answers false.
  if (reference.IsCellAddress()) {
    const TAddressArray& a = reference.AsCellAddress();
    if (a.empty()) return false;
    first = a.size() >= 2 ? corner(a[0], a[1]) : a[0];
  } else if (reference.IsRange3D()) {
    const TXls3DRange r = reference.AsRange3D();
    first = TAddress::Create(xls, r.FirstSheet, r.Top, r.Left);
  } else if (reference.IsCellRange()) {
    // The areas are listed from the last.
    const TAddressArray& areas = reference.AsCellRange();
    if (areas.size() < 2) return false;
    // Each area takes two entries, so with two areas entries 2 and 3 are the ends of the one the
    // formula names first.
    first = corner(areas[areas.size() - 2], areas[areas.size() - 1]);
  } else {
    return false;
  }
  format = xls->GetCellVisibleFormatDef(first.Sheet, first.Row, first.Col);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- the kept node

TXlsxChartRecord::~TXlsxChartRecord() = default;

// Chooses the node class from the element's name and namespace, then lets that node read itself.
// The formula case here serves formulas outside numRef and strRef, since those two take their own
// formula in their version of this method.
std::unique_ptr<TXlsxChartRecord> TXlsxChartRecord::LoadRecord(TOpenXmlReader& r, TXChartLoadData& data) {
  const std::u16string& name = r.RecordLocalName();
  const std::u16string ns = r.RecordNamespace();
  std::unique_ptr<TXlsxChartRecord> node;
  TXlsxChartFormulaRecord* formula = nullptr;
  if (ns == r.Namespaces().ChartNamespace && name == u"f") {
    auto f = std::make_unique<TXlsxChartFormulaRecord>();
    formula = f.get();
    node = std::move(f);
  } else if (ns == r.Namespaces().ChartNamespace && (name == u"numRef" || name == u"strRef")) {
    node = std::make_unique<TXlsxChartStrNumRefRecord>(name == u"numRef");
  } else if (name == u"blip" && IsDrawingMain(ns)) {
    node = std::make_unique<TXlsxChartBlipRecord>();
  } else {
    node = std::make_unique<TXlsxChartRecord>();
  }
  node->LoadFromStream(r, data);
  // The list gets a plain pointer while the tree keeps ownership. Moving the unique_ptr into the
  // parent's Children does not move the node, so the pointer stays good.
  if (formula != nullptr && data.Formulas != nullptr) data.Formulas->push_back(formula);
  return node;
}

void TXlsxChartRecord::LoadFromStream(TOpenXmlReader& r, TXChartLoadData& data) {
  LocalName = r.RecordLocalName();
  Namespace = r.RecordNamespace();
  Prefix = r.RecordPrefix();
  Attributes = r.GetAttributes();
  // The raw name is copied before the reader moves on, because it is what recognises the matching
  // end tag after all the children have been read.
  const std::u16string end = r.RecordRawName();
  if (r.Get_IsSimpleTag()) {
    r.NextTag();
    return;
  }
  std::u16string text;
  if (!r.NextTagOrValue(text)) return;
  // Text is taken once, ahead of the first child; the loop below collects elements only.
  Text = std::move(text);
  while (!r.AtEndElement(end)) {
    // Ends the loop on input that stops before the end tag, which would otherwise never be found.
    if (r.Get_Eof()) return;
    std::unique_ptr<TXlsxChartRecord> child = LoadRecord(r, data);
    // A null child means the node has already dealt with that element itself, as reference nodes
    // do with their formula and with caches they will rebuild.
    if (child != nullptr) Children.push_back(std::move(child));
  }
}

void TXlsxChartRecord::SaveAttributes(TOpenXmlWriter& w) const {
  for (const TXlsxAttribute& a : Attributes)
    if (!IsDeclaration(a)) w.WriteAttRaw(a.Prefix, a.Namespace, a.LocalName, a.Value);
}

void TXlsxChartRecord::SaveToStream(TOpenXmlWriter& w, TXChartSaveData& data) const {
  // Never held back: an empty element such as c:majorGridlines means something by being there.
  w.WriteStartElement(LocalName, Prefix, Namespace, false);
  SaveAttributes(w);
  if (!Text.empty()) w.WriteString(Text);
  // Comes between the text and the children, so that a reference's formula and new cache precede
  // whatever else was kept from the element.
  SaveExtra(w, data);
  for (const auto& child : Children) child->SaveToStream(w, data);
  w.WriteEndElement();
}

// Cloning the children in order also registers their formulas in data.Formulas in document order.
// Whatever a derived node holds beyond these members has to be copied by its own Clone.
void TXlsxChartRecord::CopyInto(TXlsxChartRecord& target, TXChartLoadData& data) const {
  target.LocalName = LocalName;
  target.Text = Text;
  target.Namespace = Namespace;
  target.Prefix = Prefix;
  target.Attributes = Attributes;
  target.Children.reserve(Children.size());
  for (const auto& child : Children) target.Children.push_back(child->Clone(data));
}

std::unique_ptr<TXlsxChartRecord> TXlsxChartRecord::Clone(TXChartLoadData& data) const {
  std::unique_ptr<TXlsxChartRecord> copy = NewSame();
  CopyInto(*copy, data);
  return copy;
}

// Looks at direct children only and compares the local name without the namespace; the first match
// wins, and null means there is none.
TXlsxChartRecord* TXlsxChartRecord::Find(std::u16string_view localName) const {
  for (const auto& child : Children)
    if (child->LocalName == localName) return child.get();
  return nullptr;
}

// ---------------------------------------------------------------- formulas

TXlsxChartFormulaRecord::TXlsxChartFormulaRecord()
    : link_(std::make_unique<TChartAIRecord>(kChartAIRecordId)) {
  // link_ exists from construction on, so the methods below use it without a null check. It holds
  // the tokens and does the evaluating and the moving of references.
  link_->ReferenceType = 2;
  link_->LinkId = 1;
}

TXlsxChartFormulaRecord::~TXlsxChartFormulaRecord() = default;

void TXlsxChartFormulaRecord::LoadFromStream(TOpenXmlReader& r, TXChartLoadData& data) {
  LocalName = r.RecordLocalName();
  Namespace = r.RecordNamespace();
  Prefix = r.RecordPrefix();
  Attributes = r.GetAttributes();
  const std::u16string text = r.ReadValueAsString();
  // An empty element leaves a formula without tokens, which SaveToStream then does not write at
  // all.
  if (text.empty()) return;
  // A sheet name cannot hold "]": one before a "!" closes a workbook's name or link number.
  const std::size_t bracket = text.find(u']');
  // "[1]Sheet1!A1" has a "!" after its "]" and counts as another workbook's; "Table1[Total]" has
  // none after it and does not.
  otherWorkbook_ = bracket != std::u16string::npos && text.find(u'!', bracket) != std::u16string::npos;
  try {
    // The file holds formulas without the leading equal sign, so one is put in front for the
    // parser; FormulaText leaves it out again when writing.
    TFormulaConvertTextToInternal parser(data.Workbook, ActiveSheet(data.Workbook), u"=" + text, true);
    parser.SetReadingXlsx();
    parser.Parse();
    link_->SetTokens(parser.GetTokens());
  } catch (const rtl::Exception&) {
    // Another program's formula this engine cannot read must not make the package unreadable.
    link_->SetTokens(nullptr);
    // Saved exactly as it was read. The range operations work on tokens, so they do not change
    // this text.
    keptText_ = text;
  }
}

void TXlsxChartFormulaRecord::SetDefinition(TExcelFile* workbook, const std::u16string& definition) {
  link_->SetFormulaDefinition(workbook, definition);
  // FormulaText prefers the kept text to the tokens, so text left from loading would hide the new
  // definition. It is cleared only after the definition has been set, so an exception there leaves
  // the old text in place.
  keptText_.clear();
  const std::size_t bracket = definition.find(u']');
  otherWorkbook_ = bracket != std::u16string::npos && definition.find(u'!', bracket) != std::u16string::npos;
}

bool TXlsxChartFormulaRecord::HasTokens() const { return link_->Tokens().Get_Count() > 0; }

std::u16string TXlsxChartFormulaRecord::FormulaText(TExcelFile* workbook) const {
  // Kept text comes first because such a formula has no tokens to turn into text. An empty result
  // means there is nothing to write.
  if (!keptText_.empty()) return keptText_;
  if (!HasTokens()) return {};
  TFormulaTextOptions options;
  options.ForXlsx = true;
  options.OmitEqualSign = true;
  options.MaxStringLength = kMaxFormulaStringLength;
  return TFormulaConvertInternalToText::AsString(const_cast<TParsedTokenList&>(link_->Tokens()), 0, 0,
                                                 workbook, options);
}

void TXlsxChartFormulaRecord::SaveToStream(TOpenXmlWriter& w, TXChartSaveData& data) const {
  const std::u16string text = FormulaText(data.Workbook);
  if (text.empty()) return;
  // A node made in code rather than read has no name or namespace yet, so it falls back to "f" in
  // the writer's chart namespace.
  w.WriteElement(LocalName.empty() ? std::u16string_view(u"f") : std::u16string_view(LocalName), text, true,
                 Prefix, Namespace.empty() ? w.Namespaces().ChartNamespace : Namespace);
}

std::unique_ptr<TXlsxChartRecord> TXlsxChartFormulaRecord::Clone(TXChartLoadData& data) const {
  auto copy = std::make_unique<TXlsxChartFormulaRecord>();
  CopyInto(*copy, data);
  // With copy information the link is copied through CopyTo, which receives it; without it the
  // link is duplicated as it stands. Either way the result must be a chart link record, because
  // the cast below does not check.
  std::unique_ptr<TBaseRecord> link =
      data.CopyInfo != nullptr ? link_->CopyTo(nullptr, data.CopyInfo) : link_->MemberwiseClone();
  copy->link_.reset(static_cast<TChartAIRecord*>(link.release()));
  copy->keptText_ = keptText_;
  copy->otherWorkbook_ = otherWorkbook_;
  // Registers the new node in the list of the chart being built, not in that of the chart being
  // copied.
  if (data.Formulas != nullptr) data.Formulas->push_back(copy.get());
  return copy;
}

TChartLinkValues TXlsxChartFormulaRecord::CalcValues(TExcelFile* workbook, bool firstFormat) const {
  bool pointsAlongFirst = false;
  TChartLinkValues values =
      link_->CalcValues(workbook, ActiveSheet(workbook), pointsAlongFirst, false, false);
  std::u16string format;
  // The formats that came with the values are replaced by at most one, that of the first cell, and
  // only when the caller asks for it and there are values.
  values.Formats.clear();
  if (firstFormat && !values.Values.empty() && FirstCellFormat(workbook, link_->Tokens(), format))
    values.Formats.push_back(std::move(format));
  return values;
}

// This and the operations below pass the edit to the link record, whose tokens hold the
// references. A formula kept as text has no tokens, so nothing in it moves.
void TXlsxChartFormulaRecord::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount,
                                                 std::int32_t colCount, const TSheetInfo* sheetInfo) {
  link_->ArrangeInsertRange(range, rowCount, colCount, sheetInfo);
}

void TXlsxChartFormulaRecord::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow,
                                               std::int32_t newCol, const TSheetInfo* sheetInfo) {
  link_->ArrangeMoveRange(range, newRow, newCol, sheetInfo);
}

void TXlsxChartFormulaRecord::ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset,
                                               const TSheetInfo* sheetInfo) {
  link_->ArrangeCopyRange(rowOffset, colOffset, sheetInfo);
}

void TXlsxChartFormulaRecord::ArrangeCopySheet(const TSheetInfo* sheetInfo) {
  link_->ArrangeCopySheet(sheetInfo);
}

void TXlsxChartFormulaRecord::UpdateDeletedRanges(TDeletedRanges& deleted) {
  link_->UpdateDeletedRanges(deleted);
}

bool TXlsxChartFormulaRecord::HasExternRefs() const { return link_->HasExternRefs(); }

// ---------------------------------------------------------------- series references

TXlsxChartStrNumRefRecord::~TXlsxChartStrNumRefRecord() = default;

// Takes the formula out of the ordinary children into formula_, and returns null so that the
// caller adds no child for it. SaveExtra writes it back from there; a formula that was also among
// the children would be written twice.
std::unique_ptr<TXlsxChartRecord> TXlsxChartStrNumRefRecord::LoadRecord(TOpenXmlReader& r,
                                                                        TXChartLoadData& data) {
  const std::u16string& name = r.RecordLocalName();
  if (r.RecordNamespace() == r.Namespaces().ChartNamespace) {
    if (name == u"f") {
      formula_ = std::make_unique<TXlsxChartFormulaRecord>();
      formula_->LoadFromStream(r, data);
      if (data.Formulas != nullptr) data.Formulas->push_back(formula_.get());
      return nullptr;
    }
    // A cache is rebuilt on save; a formula kept as text, or one into another workbook, whose cells
    // are not here, keeps the cache it came with.
    if ((name == u"numCache" || name == u"strCache") && formula_ != nullptr && !KeepsReadCache()) {
      // The formula comes before the cache in the element, so by now formula_ can tell whether the
      // points can be calculated again.
      r.FinishTagAndIgnoreChildren();
      return nullptr;
    }
  }
  return TXlsxChartRecord::LoadRecord(r, data);
}

// Callers must have checked that formula_ is not null.
bool TXlsxChartStrNumRefRecord::KeepsReadCache() const {
  return formula_->IsKeptText() || formula_->RefersToOtherWorkbook();
}

// Writes the formula and then a cache calculated from the workbook as it is now. Where the cache
// that was read is kept, it is still among the children and SaveToStream writes it after this, so
// no second one may be made here.
void TXlsxChartStrNumRefRecord::SaveExtra(TOpenXmlWriter& w, TXChartSaveData& data) const {
  if (formula_ == nullptr) return;
  formula_->SaveToStream(w, data);
  if (KeepsReadCache() || !formula_->HasTokens()) return;
  const TChartLinkValues values = formula_->CalcValues(data.Workbook, numeric_);
  // Without any value no cache element is written, rather than one with a count of zero.
  if (values.Values.empty()) return;
  const bool dates1904 = data.Workbook != nullptr && data.Workbook->Get_OptionsDates1904();
  w.WriteStartElement(numeric_ ? u"numCache" : u"strCache", Prefix, Namespace, false);
  if (numeric_ && !values.Formats.empty())
    w.WriteElement(u"formatCode", values.Formats[0], true, Prefix, Namespace);
  w.WriteStartElement(u"ptCount", Prefix, Namespace, false);
  // The count covers every position, including those skipped below: 5, an empty cell and 7 give a
  // count of 3 with points at idx 0 and 2.
  w.WriteAtt(u"val", static_cast<std::int64_t>(values.Values.size()));
  w.WriteEndElement();
  // The points go out as text, as the element calls would write them: a cache has as many points
  // as its series has cells. The element above declared the prefix where the part had none.
  const std::u16string prefix = Prefix.empty() ? std::u16string(u"c") : Prefix;
  const std::u16string pointStart = u"<" + prefix + u":pt idx=\"";
  const std::u16string valueStart = u"\"><" + prefix + u":v>";
  const std::u16string pointEnd = u"</" + prefix + u":v></" + prefix + u":pt>";
  // Points are gathered up to this many characters before they go to the writer. The extra 512
  // reserved leave room for the point that passes the limit, so short points do not make the
  // buffer grow.
  constexpr std::size_t kFlushAt = 65536;
  std::u16string spare;
  std::u16string points;
  points.reserve(kFlushAt + 512);
  char16_t number[32];
  char16_t index[24];
  for (std::size_t i = 0; i < values.Values.size(); ++i) {
    const TCellValue& v = values.Values[i];
    if (v.IsEmpty()) continue;
    std::u16string_view text;
    if (numeric_) {
      text = NumberPointText(v, dates1904, number, spare);
      // Text or an error in a numeric series has no number to state, so its position stays a gap,
      // as an empty cell's does.
      if (text.empty()) continue;
    } else {
      spare = v.ToStringInvariant().Value();
      text = spare;
      // Points gathered so far must go out before this one is written through the element calls,
      // or the points would leave index order.
      if (text.find_first_of(u" \t\n") != std::u16string_view::npos) {
        // Spaces may need xml:space, which the element calls decide.
        if (!points.empty()) w.WriteRaw(points);
        points.clear();
        w.WriteStartElement(u"pt", Prefix, Namespace, false);
        w.WriteAtt(u"idx", static_cast<std::int64_t>(i));
        w.WriteElement(u"v", text, true, Prefix, Namespace);
        w.WriteEndElement();
        continue;
      }
    }
    std::size_t n = 0;
    // Digits come out last first and are then read backwards: 120 is stored as 0, 2, 1. The test
    // on n makes index 0 yield one digit, and 24 places hold the 20 digits of the largest 64-bit
    // value.
    for (std::size_t k = i; n == 0 || k > 0; k /= 10) index[n++] = static_cast<char16_t>(u'0' + k % 10);
    points += pointStart;
    while (n > 0) points += index[--n];
    points += valueStart;
    // Number texts are added as they are; string values go through escaping, since they can hold
    // characters such as "&" or "<".
    if (numeric_)
      points += text;
    else
      TXmlWriter::AppendEscaped(points, text);
    points += pointEnd;
    if (points.size() > kFlushAt) {
      w.WriteRaw(points);
      points.clear();
    }
  }
  if (!points.empty()) w.WriteRaw(points);
  w.WriteEndElement();
}

std::unique_ptr<TXlsxChartRecord> TXlsxChartStrNumRefRecord::Clone(TXChartLoadData& data) const {
  auto copy = std::make_unique<TXlsxChartStrNumRefRecord>(numeric_);
  // The formula first, as it comes first in the document.
  if (formula_ != nullptr) {
    std::unique_ptr<TXlsxChartRecord> f = formula_->Clone(data);
    copy->formula_.reset(static_cast<TXlsxChartFormulaRecord*>(f.release()));
  }
  // Copies the remaining children, including a cache that was kept on loading, so the copy saves
  // the same way.
  CopyInto(*copy, data);
  return copy;
}

// ---------------------------------------------------------------- pictures

void TXlsxChartBlipRecord::LoadFromStream(TOpenXmlReader& r, TXChartLoadData& data) {
  // Without a picture reader the element is kept as an ordinary node, name and all. With one, only
  // Picture is set and LocalName stays empty, and SaveToStream tells the two cases apart by that.
  if (!data.ReadBlip) {
    TXlsxChartRecord::LoadFromStream(r, data);
    return;
  }
  Picture = data.ReadBlip(r);
}

void TXlsxChartBlipRecord::SaveToStream(TOpenXmlWriter& w, TXChartSaveData& data) const {
  if (Picture == nullptr) {
    // No picture and no name means the picture reader returned nothing, so there is no element to
    // write.
    if (!LocalName.empty()) TXlsxChartRecord::SaveToStream(w, data);
    return;
  }
  if (!data.WriteBlip)
    throw ETabulonException(u"Writing the pictures of a chart part needs the DrawingML picture writer.");
  // Puts the writer's element prefix back when the scope ends, also when WriteBlip throws. The old
  // prefix has to be saved before the assignment below changes it.
  struct TPrefixGuard {
    TOpenXmlWriter& W;
    std::u16string Old;
    ~TPrefixGuard() { W.DefaultElementPrefix = std::move(Old); }
  } guard{w, w.DefaultElementPrefix};
  w.DefaultElementPrefix.assign(1, u'a');
  data.WriteBlip(w, *Picture);
}

std::unique_ptr<TXlsxChartRecord> TXlsxChartBlipRecord::Clone(TXChartLoadData& data) const {
  auto copy = std::make_unique<TXlsxChartBlipRecord>();
  CopyInto(*copy, data);
  copy->Picture = Picture;
  return copy;
}

// ---------------------------------------------------------------- the chart

TXlsxChart::TXlsxChart() = default;
TXlsxChart::~TXlsxChart() = default;

void TXlsxChart::LoadFromStream(TOpenXmlReader& r, TXChartLoadData data) {
  // The old pointers go before the tree they point into is replaced. The data parameter is this
  // method's own copy, so pointing it at formulas_ does not change the caller's.
  formulas_.clear();
  data.Formulas = &formulas_;
  root_ = std::make_unique<TXlsxChartRecord>();
  root_->LoadFromStream(r, data);
}

void TXlsxChart::SaveToStream(TOpenXmlWriter& w, TXChartSaveData& data) const {
  if (root_ != nullptr) root_->SaveToStream(w, data);
}

std::unique_ptr<TXlsxChart> TXlsxChart::Clone(TSheetInfo* copyInfo) const {
  auto copy = std::make_unique<TXlsxChart>();
  if (root_ == nullptr) return copy;
  TXChartLoadData data;
  // The new nodes register themselves in the copy's list, so the two charts adjust their formulas
  // independently afterwards.
  data.Formulas = &copy->formulas_;
  data.CopyInfo = copyInfo;
  copy->root_ = root_->Clone(data);
  return copy;
}

namespace {

// Every formula node under node, in document order (a reference writes its own formula first).
template <class TFormulaPtr>
void CollectFormulas(const TXlsxChartRecord& node, std::vector<TFormulaPtr>& out) {
  // A reference's formula is not among its children, so it has to be asked for separately or it
  // would be missed. The pointer type is a parameter so that one walk fills both the list of const
  // pointers in RemoveChild and formulas_ in Reindex.
  if (auto* formula = dynamic_cast<const TXlsxChartFormulaRecord*>(&node))
    out.push_back(const_cast<TXlsxChartFormulaRecord*>(formula));
  if (const auto* ref = dynamic_cast<const TXlsxChartStrNumRefRecord*>(&node);
      ref != nullptr && ref->Formula())
    out.push_back(ref->Formula());
  for (const auto& child : node.Children) CollectFormulas(*child, out);
}

}  // namespace

// Formulas anywhere under the child are taken off formulas_ first, since erasing the child
// destroys them and the next range operation would follow dead pointers. An index past the end
// does nothing.
void TXlsxChart::RemoveChild(TXlsxChartRecord& parent, std::size_t index) {
  if (index >= parent.Children.size()) return;
  std::vector<const TXlsxChartFormulaRecord*> gone;
  CollectFormulas(*parent.Children[index], gone);
  std::erase_if(formulas_, [&gone](const TXlsxChartFormulaRecord* f) {
    return std::find(gone.begin(), gone.end(), f) != gone.end();
  });
  parent.Children.erase(parent.Children.begin() + static_cast<std::ptrdiff_t>(index));
}

// Rebuilds the list from the tree, for changes made to the nodes directly. Until it runs, a
// formula node added by hand misses every range adjustment, and one removed by hand leaves a
// dangling pointer.
void TXlsxChart::Reindex() {
  formulas_.clear();
  if (root_ != nullptr) CollectFormulas(*root_, formulas_);
}

// This and the operations below reach formulas through the flat list alone, so a formula missing
// from it keeps pointing at its old cells.
void TXlsxChart::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                    const TSheetInfo* sheetInfo) {
  for (TXlsxChartFormulaRecord* f : formulas_) f->ArrangeInsertRange(range, rowCount, colCount, sheetInfo);
}

void TXlsxChart::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                                  const TSheetInfo* sheetInfo) {
  for (TXlsxChartFormulaRecord* f : formulas_) f->ArrangeMoveRange(range, newRow, newCol, sheetInfo);
}

void TXlsxChart::ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset,
                                  const TSheetInfo* sheetInfo) {
  for (TXlsxChartFormulaRecord* f : formulas_) f->ArrangeCopyRange(rowOffset, colOffset, sheetInfo);
}

void TXlsxChart::ArrangeCopySheet(const TSheetInfo* sheetInfo) {
  for (TXlsxChartFormulaRecord* f : formulas_) f->ArrangeCopySheet(sheetInfo);
}

void TXlsxChart::UpdateDeletedRanges(TDeletedRanges& deleted) {
  for (TXlsxChartFormulaRecord* f : formulas_) f->UpdateDeletedRanges(deleted);
}

bool TXlsxChart::HasExternRefs() const {
  for (const TXlsxChartFormulaRecord* f : formulas_)
    if (f->HasExternRefs()) return true;
  return false;
}

// ---------------------------------------------------------------- the chart space

std::unique_ptr<TColorMapOvr> TColorMapOvr::Clone() const {
  auto copy = std::make_unique<TColorMapOvr>();
  copy->Colors = Colors;
  copy->ExtLst = TFutureStorage::Clone(ExtLst.get());
  return copy;
}

std::unique_ptr<TPivotSource> TPivotSource::Clone() const {
  auto copy = std::make_unique<TPivotSource>();
  copy->Name = Name;
  copy->FmtId = FmtId;
  copy->ExtLst = TFutureStorage::Clone(ExtLst.get());
  return copy;
}

std::unique_ptr<IXlsxChartSpace> TXlsxChartSpaceModel::Clone() const { return CloneModel(); }

TXlsxChartSpace::TXlsxChartSpace() { ExtensionType = TExtensionType::Chart; }

TXlsxChartSpace::~TXlsxChartSpace() = default;

std::unique_ptr<TXlsxChartSpace> TXlsxChartSpace::CloneSpace(TSheetInfo* copyInfo) const {
  // The copy starts empty and is filled member by member, so a member added to the class must be
  // added here too or copies lose it. Optional parts that are null here stay null in the copy.
  auto copy = std::make_unique<TXlsxChartSpace>();
  copy->Xml = Xml;
  copy->Date1904 = Date1904;
  copy->Lang = Lang;
  copy->RoundedCorners = RoundedCorners;
  copy->Style = Style;
  if (ColorMapOvr != nullptr) copy->ColorMapOvr = ColorMapOvr->Clone();
  if (PivotSource != nullptr) copy->PivotSource = PivotSource->Clone();
  if (Protection != nullptr) copy->Protection = std::make_unique<TChartProtection>(*Protection);
  // The copy information goes on to the chart, whose formulas need it, and below to the user
  // shapes; the other members are copied without it.
  if (Chart != nullptr) copy->Chart = Chart->Clone(copyInfo);
  copy->ShapeProperties = ShapeProperties;
  copy->TextProperties = TextProperties;
  if (PrintSettings != nullptr) copy->PrintSettings = PrintSettings->Clone();
  if (UserShapes != nullptr) copy->UserShapes = UserShapes->Clone();
  // The shapes belong to the drawing of the sheet the copy goes to, when there is one.
  if (UserShapeList != nullptr)
    copy->UserShapeList =
        UserShapeList->CloneForSheet(copyInfo != nullptr ? copyInfo->DestSheet : nullptr, copyInfo);
  copy->ExtLst = TFutureStorage::Clone(ExtLst.get());
  copy->HadExternalData = HadExternalData;
  copy->HadHeaderFooterPictures = HadHeaderFooterPictures;
  return copy;
}

std::unique_ptr<TXlsxObjectExtension> TXlsxChartSpace::MemberwiseClone() const { return CloneSpace(); }

// Range edits concern only the formulas in Chart, so here and in the operations below a space
// without a chart has nothing to adjust.
void TXlsxChartSpace::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount,
                                         std::int32_t colCount, const TSheetInfo* sheetInfo) {
  if (Chart != nullptr) Chart->ArrangeInsertRange(range, rowCount, colCount, sheetInfo);
}

void TXlsxChartSpace::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                                       const TSheetInfo* sheetInfo) {
  if (Chart != nullptr) Chart->ArrangeMoveRange(range, newRow, newCol, sheetInfo);
}

void TXlsxChartSpace::ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset,
                                       const TSheetInfo* sheetInfo) {
  if (Chart != nullptr) Chart->ArrangeCopyRange(rowOffset, colOffset, sheetInfo);
}

void TXlsxChartSpace::ArrangeCopySheet(const TSheetInfo* sheetInfo) {
  if (Chart != nullptr) Chart->ArrangeCopySheet(sheetInfo);
}

void TXlsxChartSpace::UpdateDeletedRanges(TDeletedRanges& deleted) {
  if (Chart != nullptr) Chart->UpdateDeletedRanges(deleted);
}

bool TXlsxChartSpace::HasExternRefs() const { return Chart != nullptr && Chart->HasExternRefs(); }

}  // namespace tabulon
