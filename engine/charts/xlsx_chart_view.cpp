#include "engine/charts/xlsx_chart_view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/charts/chart_option_readers.h"
#include "engine/charts/xlsx_chart_space.h"
#include "engine/core/excel_file.h"

namespace tabulon {

namespace {

constexpr double kChartUnits = 4000.0;

std::optional<std::u16string> AttributeOf(const TXlsxChartRecord* node, std::u16string_view name = u"val") {
  if (node == nullptr) return std::nullopt;
  for (const TXlsxAttribute& a : node->Attributes)
    if (a.LocalName == name && a.Namespace.empty()) return a.Value;
  return std::nullopt;
}

// What an element's val says; fallback when the element or its val is missing.
std::u16string TextVal(const TXlsxChartRecord* node, std::u16string fallback) {
  return AttributeOf(node).value_or(std::move(fallback));
}

double NumberOf(const std::u16string& text, double fallback) {
  std::string narrow;
  for (char16_t c : text) {
    if (c > 0x7F) return fallback;
    narrow += static_cast<char>(c);
  }
  char* end = nullptr;
  const double value = std::strtod(narrow.c_str(), &end);
  return end != narrow.c_str() && std::isfinite(value) ? value : fallback;
}

std::int32_t IntVal(const TXlsxChartRecord* node, std::int32_t fallback) {
  const std::optional<std::u16string> text = AttributeOf(node);
  return text ? static_cast<std::int32_t>(NumberOf(*text, fallback)) : fallback;
}

// A Boolean element: missing is absent; present without val is true.
bool BoolVal(const TXlsxChartRecord* node, bool absent) {
  if (node == nullptr) return absent;
  const std::optional<std::u16string> text = AttributeOf(node);
  return !text || *text == u"1" || *text == u"true";
}

bool IsChartGroup(const TXlsxChartRecord& node) {
  const std::u16string_view name = node.LocalName;
  return name.size() > 5 && name.substr(name.size() - 5) == u"Chart";
}

// The formula of a data reference (c:numRef, c:strRef, c:multiLvlStrRef) under node; null for
// literal values or none.
const TXlsxChartFormulaRecord* FormulaUnder(const TXlsxChartRecord* node) {
  if (node == nullptr) return nullptr;
  for (const auto& child : node->Children) {
    if (const auto* ref = dynamic_cast<const TXlsxChartStrNumRefRecord*>(child.get())) return ref->Formula();
    if (child->LocalName == u"multiLvlStrRef")
      return dynamic_cast<const TXlsxChartFormulaRecord*>(child->Find(u"f"));
  }
  return nullptr;
}

// Values typed into the chart (c:numLit, c:strLit): point idx holds its c:v, other points stay empty.
std::vector<TCellValue> LiteralValues(const TXlsxChartRecord* node) {
  std::vector<TCellValue> values;
  if (node == nullptr) return values;
  const TXlsxChartRecord* literal = node->Find(u"numLit");
  const bool numeric = literal != nullptr;
  if (literal == nullptr) literal = node->Find(u"strLit");
  if (literal == nullptr) return values;
  values.resize(static_cast<std::size_t>(std::max(0, IntVal(literal->Find(u"ptCount"), 0))));
  for (const auto& point : literal->Children) {
    if (point->LocalName != u"pt") continue;
    const std::int32_t idx =
        static_cast<std::int32_t>(NumberOf(AttributeOf(point.get(), u"idx").value_or(u""), -1));
    const TXlsxChartRecord* v = point->Find(u"v");
    if (idx < 0 || v == nullptr) continue;
    if (static_cast<std::size_t>(idx) >= values.size()) values.resize(static_cast<std::size_t>(idx) + 1);
    values[static_cast<std::size_t>(idx)] = numeric ? TCellValue(NumberOf(v->Text, 0)) : TCellValue(v->Text);
  }
  return values;
}

std::u16string DefinitionOf(const TXlsxChartFormulaRecord* formula, TExcelFile* workbook) {
  if (formula == nullptr) return {};
  const std::u16string text = formula->FormulaText(workbook);
  return text.empty() ? text : u"=" + text;
}

TStackedMode GroupingOf(const TXlsxChartRecord& group) {
  const std::u16string grouping = TextVal(group.Find(u"grouping"), u"standard");
  if (grouping == u"stacked") return TStackedMode::Stacked;
  if (grouping == u"percentStacked") return TStackedMode::Stacked100;
  return TStackedMode::None;
}

std::unique_ptr<TChartDropBars> DropBarsOf(const TXlsxChartRecord& group) {
  auto bars = std::make_unique<TChartDropBars>();
  if (const TXlsxChartRecord* upDown = group.Find(u"upDownBars")) {
    const std::int32_t gap = IntVal(upDown->Find(u"gapWidth"), 150);
    bars->UpBar = std::make_unique<TChartOneDropBar>(nullptr, gap);
    bars->DownBar = std::make_unique<TChartOneDropBar>(nullptr, gap);
  }
  if (group.Find(u"dropLines") != nullptr) bars->DropLines = std::make_unique<TChartLineOptions>();
  if (group.Find(u"hiLowLines") != nullptr) bars->HiLoLines = std::make_unique<TChartLineOptions>();
  return bars;
}

std::shared_ptr<IChartOptions> GroupOptions(const TXlsxChartRecord& group, std::int32_t axis,
                                            std::int32_t z) {
  const std::u16string_view name = group.LocalName;
  const bool colors = BoolVal(group.Find(u"varyColors"), false);
  auto series = std::make_unique<TSeriesOptionsList>();
  auto plotArea = std::make_unique<TChartPlotArea>(nullptr);
  if (name == u"barChart" || name == u"bar3DChart") {
    const bool horizontal = TextVal(group.Find(u"barDir"), u"col") == u"bar";
    std::unique_ptr<TChartLineOptions> seriesLines;
    if (group.Find(u"serLines") != nullptr) seriesLines = std::make_unique<TChartLineOptions>();
    return TBarChartOptions_Create(axis, colors, z, std::move(series), std::move(plotArea),
                                   IntVal(group.Find(u"overlap"), 0) / 100.0,
                                   IntVal(group.Find(u"gapWidth"), 150) / 100.0, horizontal,
                                   GroupingOf(group), false, std::move(seriesLines), nullptr);
  }
  if (name == u"lineChart" || name == u"line3DChart" || name == u"stockChart")
    return TLineChartOptions_Create(axis, colors, z, std::move(series), std::move(plotArea),
                                    GroupingOf(group), false, DropBarsOf(group), nullptr);
  if (name == u"areaChart" || name == u"area3DChart")
    return TAreaChartOptions_Create(axis, colors, z, std::move(series), std::move(plotArea),
                                    GroupingOf(group), false, DropBarsOf(group), nullptr);
  if (name == u"pieChart" || name == u"pie3DChart" || name == u"doughnutChart" || name == u"ofPieChart") {
    const std::int32_t hole = name == u"doughnutChart" ? IntVal(group.Find(u"holeSize"), 10) : 0;
    return TPieChartOptions_Create(axis, colors, z, std::move(series), std::move(plotArea),
                                   IntVal(group.Find(u"firstSliceAng"), 0), hole, false, false, nullptr,
                                   nullptr);
  }
  if (name == u"scatterChart")
    return TScatterChartOptions_Create(axis, colors, z, std::move(series), std::move(plotArea), 100,
                                       TBubbleSizeType::Area, false, false, false, nullptr);
  if (name == u"bubbleChart") {
    const bool width = TextVal(group.Find(u"sizeRepresents"), u"area") == u"w";
    return TScatterChartOptions_Create(axis, colors, z, std::move(series), std::move(plotArea),
                                       IntVal(group.Find(u"bubbleScale"), 100),
                                       width ? TBubbleSizeType::Width : TBubbleSizeType::Area, true,
                                       BoolVal(group.Find(u"showNegBubbles"), false), false, nullptr);
  }
  return TUnknownChartOptions_Create();
}

std::vector<std::u16string> AxisIdsOf(const TXlsxChartRecord& group) {
  std::vector<std::u16string> ids;
  for (const auto& child : group.Children)
    if (child->LocalName == u"axId") ids.push_back(TextVal(child.get(), u""));
  return ids;
}

// The text runs of a rich text (c:rich): paragraphs joined by line breaks.
std::u16string RichText(const TXlsxChartRecord& rich) {
  std::u16string text;
  bool first = true;
  for (const auto& paragraph : rich.Children) {
    if (paragraph->LocalName != u"p") continue;
    if (!first) text += u'\n';
    first = false;
    for (const auto& run : paragraph->Children)
      if (const TXlsxChartRecord* t = run->Find(u"t");
          t != nullptr && (run->LocalName == u"r" || run->LocalName == u"fld"))
        text += t->Text;
  }
  return text;
}

}  // namespace

TXlsxChartRecord* TXlsxChartView::ChartRoot() const {
  return space_.Chart != nullptr ? space_.Chart->Root() : nullptr;
}

std::vector<std::pair<TXlsxChartRecord*, std::int32_t>> TXlsxChartView::Series() const {
  std::vector<std::pair<TXlsxChartRecord*, std::int32_t>> out;
  TXlsxChartRecord* root = ChartRoot();
  const TXlsxChartRecord* plotArea = root != nullptr ? root->Find(u"plotArea") : nullptr;
  if (plotArea == nullptr) return out;
  std::int32_t group = 0;
  for (const auto& child : plotArea->Children) {
    if (!IsChartGroup(*child)) continue;
    for (const auto& ser : child->Children)
      if (ser->LocalName == u"ser") out.emplace_back(ser.get(), group);
    ++group;
  }
  return out;
}

std::int32_t TXlsxChartView::SeriesCount() const { return static_cast<std::int32_t>(Series().size()); }

std::shared_ptr<IChartSeries> TXlsxChartView::GetSeries(std::int32_t index, bool getDefinitions,
                                                        bool getValues) const {
  const auto [ser, group] = Series().at(static_cast<std::size_t>(index));
  std::shared_ptr<IChartSeries> result = TChartSeries_Create();
  result->Set_ChartOptionsIndex(group);
  result->Set_SeriesIndex(IntVal(ser->Find(u"idx"), 0));
  result->Set_SeriesNumber(IntVal(ser->Find(u"order"), 0));
  if (const TXlsxChartRecord* tx = ser->Find(u"tx")) {
    if (const TXlsxChartFormulaRecord* formula = FormulaUnder(tx)) {
      if (getDefinitions) result->Set_TitleDefinition(DefinitionOf(formula, workbook_));
      if (getValues)
        result->Set_TitleValue(
            TCellValue(TChartOptionReaders::JoinedTitle(formula->CalcValues(workbook_, true), workbook_)));
    } else if (const TXlsxChartRecord* typed = tx->Find(u"v")) {
      if (getDefinitions) result->Set_TitleDefinition(typed->Text);
      if (getValues) result->Set_TitleValue(TCellValue(typed->Text));
    }
  }
  const TXlsxChartRecord* data = ser->Find(u"val");
  if (data == nullptr) data = ser->Find(u"yVal");
  const TXlsxChartRecord* categories = ser->Find(u"cat");
  if (categories == nullptr) categories = ser->Find(u"xVal");
  const TXlsxChartFormulaRecord* dataFormula = FormulaUnder(data);
  const TXlsxChartFormulaRecord* categoriesFormula = FormulaUnder(categories);
  if (getDefinitions) {
    result->Set_DataDefinition(DefinitionOf(dataFormula, workbook_));
    result->Set_CategoriesDefinition(DefinitionOf(categoriesFormula, workbook_));
  }
  if (!getValues) return result;
  if (dataFormula != nullptr) {
    TChartLinkValues values = dataFormula->CalcValues(workbook_, true);
    result->Set_DataValues(std::move(values.Values));
    result->Set_DataFormats(std::move(values.Formats));
  } else {
    result->Set_DataValues(LiteralValues(data));
  }
  if (categoriesFormula != nullptr) {
    TChartLinkValues values = categoriesFormula->CalcValues(workbook_, true);
    result->Set_CategoriesValues(std::move(values.Values));
    result->Set_CategoriesFormats(std::move(values.Formats));
  } else {
    result->Set_CategoriesValues(LiteralValues(categories));
  }
  return result;
}

std::vector<std::shared_ptr<IChartOptions>> TXlsxChartView::ChartOptions() const {
  std::vector<std::shared_ptr<IChartOptions>> result;
  TXlsxChartRecord* root = ChartRoot();
  const TXlsxChartRecord* plotArea = root != nullptr ? root->Find(u"plotArea") : nullptr;
  std::vector<std::u16string> primaryAxes;
  std::int32_t z = 0;
  for (std::size_t i = 0; plotArea != nullptr && i < plotArea->Children.size(); ++i) {
    const TXlsxChartRecord& group = *plotArea->Children[i];
    if (!IsChartGroup(group)) continue;
    // Groups on the first group's axes are on the primary axis, the others on the secondary.
    const std::vector<std::u16string> axes = AxisIdsOf(group);
    if (z == 0) primaryAxes = axes;
    result.push_back(GroupOptions(group, axes == primaryAxes ? 0 : 1, z));
    ++z;
  }
  if (result.empty()) result.push_back(TUnknownChartOptions_Create());
  return result;
}

std::shared_ptr<IChartLegend> TXlsxChartView::Legend() const {
  TXlsxChartRecord* root = ChartRoot();
  const TXlsxChartRecord* legend = root != nullptr ? root->Find(u"legend") : nullptr;
  if (legend == nullptr) return nullptr;
  const std::u16string pos = TextVal(legend->Find(u"legendPos"), u"r");
  const TChartLegendPos placement = pos == u"b"    ? TChartLegendPos::Bottom
                                    : pos == u"t"  ? TChartLegendPos::Top
                                    : pos == u"l"  ? TChartLegendPos::Left
                                    : pos == u"tr" ? TChartLegendPos::Corner
                                                   : TChartLegendPos::Right;
  // A manual layout places the legend in fractions of the chart area.
  std::int64_t box[4] = {0, 0, 0, 0};
  const TXlsxChartRecord* layout = legend->Find(u"layout");
  if (const TXlsxChartRecord* manual = layout != nullptr ? layout->Find(u"manualLayout") : nullptr) {
    const char16_t* names[4] = {u"x", u"y", u"w", u"h"};
    for (int k = 0; k < 4; ++k)
      if (const TXlsxChartRecord* part = manual->Find(names[k]))
        box[k] = std::llround(NumberOf(TextVal(part, u"0"), 0) * kChartUnits);
  }
  return TChartLegend_Create(placement, BoolVal(legend->Find(u"overlay"), false), nullptr, nullptr, box[0],
                             box[1], box[2], box[3]);
}

std::vector<std::shared_ptr<IDataLabel>> TXlsxChartView::Titles() const {
  TXlsxChartRecord* root = ChartRoot();
  const TXlsxChartRecord* title = root != nullptr ? root->Find(u"title") : nullptr;
  const TXlsxChartRecord* tx = title != nullptr ? title->Find(u"tx") : nullptr;
  if (tx == nullptr) return {};
  std::shared_ptr<IDataLabel> label = TDataLabel_Create();
  label->Set_LinkedTo(TLinkOption::ChartTitle);
  if (const TXlsxChartFormulaRecord* formula = FormulaUnder(tx)) {
    label->Set_LabelDefinition(DefinitionOf(formula, workbook_));
    label->Set_LabelValues(formula->CalcValues(workbook_, false).Values);
  } else if (const TXlsxChartRecord* rich = tx->Find(u"rich")) {
    label->Set_LabelValues({TCellValue(RichText(*rich))});
  }
  return {label};
}

TPlotEmptyCells TXlsxChartView::PlotEmptyCells() const {
  TXlsxChartRecord* root = ChartRoot();
  const TXlsxChartRecord* blanks = root != nullptr ? root->Find(u"dispBlanksAs") : nullptr;
  if (blanks == nullptr) return TPlotEmptyCells::NotPlotted;
  const std::u16string how = TextVal(blanks, u"zero");
  if (how == u"gap") return TPlotEmptyCells::NotPlotted;
  return how == u"span" ? TPlotEmptyCells::Interpolated : TPlotEmptyCells::Zero;
}

bool TXlsxChartView::ShowDataInHiddenCells() const {
  TXlsxChartRecord* root = ChartRoot();
  const TXlsxChartRecord* visibleOnly = root != nullptr ? root->Find(u"plotVisOnly") : nullptr;
  return visibleOnly != nullptr && !BoolVal(visibleOnly, true);
}

void TXlsxChartView::DeleteSeries(std::int32_t index) {
  TXlsxChartRecord* ser = Series().at(static_cast<std::size_t>(index)).first;
  TXlsxChartRecord* plotArea = ChartRoot()->Find(u"plotArea");
  for (const auto& group : plotArea->Children)
    for (std::size_t i = 0; i < group->Children.size(); ++i)
      if (group->Children[i].get() == ser) {
        space_.Chart->RemoveChild(*group, i);
        return;
      }
}

void TXlsxChartView::RemoveLegend() {
  TXlsxChartRecord* root = ChartRoot();
  for (std::size_t i = 0; root != nullptr && i < root->Children.size(); ++i)
    if (root->Children[i]->LocalName == u"legend") {
      space_.Chart->RemoveChild(*root, i);
      return;
    }
}

}  // namespace tabulon
