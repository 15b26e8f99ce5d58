/*
 * Answers the chart interface from the kept c:chart tree and writes series edits back into it; the
 * view builds its answers anew on a call and holds no chart data of its own. Reading starts at the
 * root, goes through c:plotArea to the chart groups and their series, and turns the elements into
 * the option, axis, legend and label objects of the binary chart model. A series index is a
 * position in the list that Series builds, and a group index a position in the list of Groups, so
 * both shift when the tree changes. Edits parse new definitions before they touch the tree, then
 * have the chart rebuild its formula index, because that index holds plain pointers to nodes the
 * tree owns.
 */
#include "engine/charts/xlsx_chart_view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/charts/chart_format_records.h"
#include "engine/charts/chart_option_readers.h"
#include "engine/charts/chart_shape_props.h"
#include "engine/charts/xlsx_chart_space.h"
#include "engine/core/excel_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_consts.h"
#include "engine/package/xml_writer.h"
#include "engine/shapes/fill_styles.h"
#include "engine/shapes/object_properties.h"
#include "engine/styles/tbn_format.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

// Manual layouts state fractions of the chart area; multiplying by this gives the units the view
// answers in, so an x of 0.25 becomes 1000.
constexpr double kViewChartUnits = 4000.0;

// Takes a null node so that the result of Find can be passed straight in. An attribute that is
// there but empty gives an empty string, not nullopt, so callers can tell it from a missing one.
// Attributes in a namespace are passed over even when the local name matches.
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

// Reads the longest numeric start of the text, so "50%" gives 50. Empty text, text without a
// leading number, infinities, NaN and text holding a non-ASCII character give the fallback.
double NumberOf(const std::u16string& text, double fallback) {
  std::string narrow;
  for (char16_t c : text) {
    // Checked before the cast to char, which would otherwise cut a wide character down to some
    // unrelated byte that could pass for a digit.
    if (c > 0x7F) return fallback;
    narrow += static_cast<char>(c);
  }
  char* end = nullptr;
  const double value = std::strtod(narrow.c_str(), &end);
  return end != narrow.c_str() && std::isfinite(value) ? value : fallback;
}

// The fraction is cut off, not rounded: a val of "2.9" gives 2. A val that is there but is no
// number gives the fallback, as a missing one does.
std::int32_t IntVal(const TXlsxChartRecord* node, std::int32_t fallback) {
  const std::optional<std::u16string> text = AttributeOf(node);
  return text ? static_cast<std::int32_t>(NumberOf(*text, fallback)) : fallback;
}

double DoubleVal(const TXlsxChartRecord* node, double fallback) {
  const std::optional<std::u16string> text = AttributeOf(node);
  return text ? NumberOf(*text, fallback) : fallback;
}

// A Boolean element: missing is absent; present without val is true.
bool BoolVal(const TXlsxChartRecord* node, bool absent) {
  if (node == nullptr) return absent;
  const std::optional<std::u16string> text = AttributeOf(node);
  // Text other than "1" and "true" counts as false, an empty val included; the shortcut to true is
  // for an element without the attribute.
  return !text || *text == u"1" || *text == u"true";
}

// Goes by the ending, so group kinds that GroupOptions has no case for still count and keep their
// place in the group numbering. The match is case-sensitive, and the size test leaves out a name
// that is just "Chart".
bool IsChartGroup(const TXlsxChartRecord& node) {
  const std::u16string_view name = node.LocalName;
  return name.size() > 5 && name.substr(name.size() - 5) == u"Chart";
}

// The formula of a data reference (c:numRef, c:strRef, c:multiLvlStrRef) under node; null for
// literal values or none.
const TXlsxChartFormulaRecord* FormulaUnder(const TXlsxChartRecord* node) {
  if (node == nullptr) return nullptr;
  for (const auto& child : node->Children) {
    // The first reference found decides, even if it holds no formula, in which case the answer is
    // null. Here the formula belongs to the reference node itself, while a c:multiLvlStrRef keeps
    // its c:f as an ordinary child that has to be looked up.
    if (const auto* ref = dynamic_cast<const TXlsxChartStrNumRefRecord*>(child.get())) return ref->Formula();
    if (child->LocalName == u"multiLvlStrRef")
      return dynamic_cast<const TXlsxChartFormulaRecord*>(child->Find(u"f"));
  }
  return nullptr;
}

// Values typed into the chart (c:numLit, c:strLit): point idx holds its c:v, other points stay empty.
std::vector<TCellValue> LiteralValues(const TXlsxChartRecord* node) {
  // Empty means no literal at all or one without points. With ptCount 3 and points 0 and 2, the
  // result has three values and the middle one stays empty, so positions still line up with the
  // categories.
  std::vector<TCellValue> values;
  if (node == nullptr) return values;
  const TXlsxChartRecord* literal = node->Find(u"numLit");
  const bool numeric = literal != nullptr;
  // Numeric literals win when both kinds are there; the kind found decides below whether the point
  // texts become numbers or stay text.
  if (literal == nullptr) literal = node->Find(u"strLit");
  if (literal == nullptr) return values;
  values.resize(static_cast<std::size_t>(std::max(0, IntVal(literal->Find(u"ptCount"), 0))));
  for (const auto& point : literal->Children) {
    if (point->LocalName != u"pt") continue;
    // A point without idx reads as -1 and is skipped below, rather than landing on point 0 and
    // overwriting it.
    const std::int32_t idx =
        static_cast<std::int32_t>(NumberOf(AttributeOf(point.get(), u"idx").value_or(u""), -1));
    const TXlsxChartRecord* v = point->Find(u"v");
    if (idx < 0 || v == nullptr) continue;
    // The stated count is a starting size, not a limit: a point with idx 5 after a ptCount of 3
    // grows the list to six values.
    if (static_cast<std::size_t>(idx) >= values.size()) values.resize(static_cast<std::size_t>(idx) + 1);
    values[static_cast<std::size_t>(idx)] = numeric ? TCellValue(NumberOf(v->Text, 0)) : TCellValue(v->Text);
  }
  return values;
}

// FormulaText comes without the equals sign, while the chart interface tells formulas from typed
// text by it, so "Data!A1" is answered as "=Data!A1". An empty text stays empty: a lone "=" would
// look like a formula to PartElement.
std::u16string ViewDefinitionOf(const TXlsxChartFormulaRecord* formula, TExcelFile* workbook) {
  if (formula == nullptr) return {};
  const std::u16string text = formula->FormulaText(workbook);
  return text.empty() ? text : u"=" + text;
}

// Clustered, standard, unknown and missing groupings give None, since none of them stacks the
// series.
TStackedMode GroupingOf(const TXlsxChartRecord& group) {
  const std::u16string grouping = TextVal(group.Find(u"grouping"), u"standard");
  if (grouping == u"stacked") return TStackedMode::Stacked;
  if (grouping == u"percentStacked") return TStackedMode::Stacked100;
  return TStackedMode::None;
}

// The object is returned even when the group has none of these elements; its members then stay
// unset. Line options made here carry no formatting from the file: they record that the lines are
// there.
std::unique_ptr<TChartDropBars> DropBarsOf(const TXlsxChartRecord& group) {
  auto bars = std::make_unique<TChartDropBars>();
  if (const TXlsxChartRecord* upDown = group.Find(u"upDownBars")) {
    // One gap width serves both bars, as the element states it once for the pair; 150 stands in
    // when it is missing.
    const std::int32_t gap = IntVal(upDown->Find(u"gapWidth"), 150);
    bars->UpBar = std::make_unique<TChartOneDropBar>(nullptr, gap);
    bars->DownBar = std::make_unique<TChartOneDropBar>(nullptr, gap);
  }
  if (group.Find(u"dropLines") != nullptr) bars->DropLines = std::make_unique<TChartLineOptions>();
  if (group.Find(u"hiLowLines") != nullptr) bars->HiLoLines = std::make_unique<TChartLineOptions>();
  return bars;
}

// Chooses the option object by the group's element name. axis is 0 for the primary and 1 for the
// secondary axis group, z the group's position in the plot area. The series list passed on is
// empty: series are read through GetSeries instead.
std::shared_ptr<IChartOptions> GroupOptions(const TXlsxChartRecord& group, std::int32_t axis,
                                            std::int32_t z) {
  const std::u16string_view name = group.LocalName;
  const bool colors = BoolVal(group.Find(u"varyColors"), false);
  auto series = std::make_unique<TSeriesOptionsList>();
  auto plotArea = std::make_unique<TChartPlotArea>(nullptr);
  if (name == u"barChart" || name == u"bar3DChart") {
    // One element name covers columns and bars; barDir tells them apart, and a group without it is
    // read as columns.
    const bool horizontal = TextVal(group.Find(u"barDir"), u"col") == u"bar";
    std::unique_ptr<TChartLineOptions> seriesLines;
    if (group.Find(u"serLines") != nullptr) seriesLines = std::make_unique<TChartLineOptions>();
    // The file states overlap and gap in percent, the options take fractions: a gapWidth of 150
    // becomes 1.5 and an overlap of -25 becomes -0.25.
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
    // The hole is read for doughnuts alone; the other pie kinds get 0, whatever they hold, because
    // a hole size above 0 would describe a ring.
    const std::int32_t hole = name == u"doughnutChart" ? IntVal(group.Find(u"holeSize"), 10) : 0;
    return TPieChartOptions_Create(axis, colors, z, std::move(series), std::move(plotArea),
                                   IntVal(group.Find(u"firstSliceAng"), 0), hole, false, false, nullptr,
                                   nullptr);
  }
  if (name == u"scatterChart")
    return TScatterChartOptions_Create(axis, colors, z, std::move(series), std::move(plotArea), 100,
                                       TBubbleSizeType::Area, false, false, false, nullptr);
  if (name == u"bubbleChart") {
    // Bubble charts share the scatter options. The size type, scale and negative-bubble settings
    // matter to them, whereas the plain scatter case above passes fixed values.
    const bool width = TextVal(group.Find(u"sizeRepresents"), u"area") == u"w";
    return TScatterChartOptions_Create(axis, colors, z, std::move(series), std::move(plotArea),
                                       IntVal(group.Find(u"bubbleScale"), 100),
                                       width ? TBubbleSizeType::Width : TBubbleSizeType::Area, true,
                                       BoolVal(group.Find(u"showNegBubbles"), false), false, nullptr);
  }
  // Kinds without a case here, radar and surface among them, still give an object, so that the
  // option list keeps one entry for each group and a series' ChartOptionsIndex points at the right
  // one.
  return TUnknownChartOptions_Create();
}

// Ids stay text and in document order. Axes and ChartOptions compare whole lists, so the same two
// ids in another order count as another axis group.
std::vector<std::u16string> AxisIdsOf(const TXlsxChartRecord& group) {
  std::vector<std::u16string> ids;
  for (const auto& child : group.Children)
    if (child->LocalName == u"axId") ids.push_back(TextVal(child.get(), u""));
  return ids;
}

// The text runs of a rich text (c:rich): paragraphs joined by line breaks.
std::u16string RichText(const TXlsxChartRecord& rich) {
  // Paragraphs "A", an empty one and "B" give "A", two line breaks and "B": the break depends on a
  // paragraph having come before, not on its holding text.
  std::u16string text;
  bool first = true;
  for (const auto& paragraph : rich.Children) {
    if (paragraph->LocalName != u"p") continue;
    if (!first) text += u'\n';
    first = false;
    // Text is taken from runs and fields; other children of a paragraph, such as its properties,
    // add nothing.
    for (const auto& run : paragraph->Children)
      if (const TXlsxChartRecord* t = run->Find(u"t");
          t != nullptr && (run->LocalName == u"r" || run->LocalName == u"fld"))
        text += t->Text;
  }
  return text;
}

// The text of a c:title, linked to what it titles; null without a text of its own.
std::shared_ptr<IDataLabel> TitleLabel(const TXlsxChartRecord* title, TLinkOption linkedTo,
                                       TExcelFile* workbook) {
  // A c:title without c:tx has no text of its own, which callers see as null. A c:tx that holds
  // neither a formula nor rich text still gives a label, with no values set.
  const TXlsxChartRecord* tx = title != nullptr ? title->Find(u"tx") : nullptr;
  if (tx == nullptr) return nullptr;
  std::shared_ptr<IDataLabel> label = TDataLabel_Create();
  label->Set_LinkedTo(linkedTo);
  // A linked title gives both its definition and the values its cells hold now; a typed one gives
  // its text as a single value and leaves the definition unset.
  if (const TXlsxChartFormulaRecord* formula = FormulaUnder(tx)) {
    label->Set_LabelDefinition(ViewDefinitionOf(formula, workbook));
    label->Set_LabelValues(formula->CalcValues(workbook, false).Values);
  } else if (const TXlsxChartRecord* rich = tx->Find(u"rich")) {
    label->Set_LabelValues({TCellValue(RichText(*rich))});
  }
  return label;
}

// ---- building series elements

std::unique_ptr<TXlsxChartRecord> NewNode(const TXlsxChartRecord& like, std::u16string name) {
  // The prefix and namespace come from a neighbouring chart element, so built nodes belong to the
  // same namespace as what was read. Pass a series or group as the pattern, not a DrawingML
  // element.
  auto node = std::make_unique<TXlsxChartRecord>();
  node->LocalName = std::move(name);
  node->Prefix = like.Prefix;
  node->Namespace = like.Namespace;
  return node;
}

// The attribute is made without prefix or namespace, which is the form AttributeOf looks for when
// the node is read back.
std::unique_ptr<TXlsxChartRecord> ValNode(const TXlsxChartRecord& like, std::u16string name,
                                          std::u16string value) {
  std::unique_ptr<TXlsxChartRecord> node = NewNode(like, std::move(name));
  node->Attributes.push_back(TXlsxAttribute::Create(u"", std::move(value), u"val", u""));
  return node;
}

std::unique_ptr<TXlsxChartRecord> TextNode(const TXlsxChartRecord& like, std::u16string name,
                                           std::u16string text) {
  std::unique_ptr<TXlsxChartRecord> node = NewNode(like, std::move(name));
  node->Text = std::move(text);
  return node;
}

// These two kinds keep their data in c:xVal and c:yVal instead of c:cat and c:val; PutDefinitions
// picks the element names by this.
bool IsXyGroup(const TXlsxChartRecord& group) {
  return group.LocalName == u"scatterChart" || group.LocalName == u"bubbleChart";
}

// Decides the form PartElement builds: whether a reference is numeric or text, and whether typed
// text becomes a bare c:v or a one-point literal.
enum class TSeriesPart { Name, Categories, Values };

// The element of one part of a series for definition: a reference for a formula, a typed value
// for other text, null for none. A formula that does not parse raises.
std::unique_ptr<TXlsxChartRecord> PartElement(const TXlsxChartRecord& like, const std::u16string& name,
                                              TSeriesPart part, const std::u16string& definition,
                                              TExcelFile* workbook) {
  // Null here is an instruction, not a failure: PutChild takes it as the order to remove the part
  // from the series.
  if (definition.empty()) return nullptr;
  std::unique_ptr<TXlsxChartRecord> element = NewNode(like, name);
  if (definition.starts_with(u'=')) {
    auto formula = std::make_unique<TXlsxChartFormulaRecord>();
    formula->LocalName = u"f";
    formula->Prefix = like.Prefix;
    formula->Namespace = like.Namespace;
    // Must come before CalcValues, which computes from the parsed tokens. The parser's error
    // escapes from here while the new element is still outside the tree.
    formula->SetDefinition(workbook, definition);
    // Categories that are all numbers (dates among them) are a numeric reference, as values are.
    bool numeric = part == TSeriesPart::Values;
    if (part == TSeriesPart::Categories) {
      // The cells themselves decide. Numbers with gaps between them, such as 1, empty, 3, make a
      // numeric reference; a single text cell makes a text reference, and so does a formula that
      // yields no values.
      const std::vector<TCellValue> values = formula->CalcValues(workbook, false).Values;
      numeric = !values.empty() && std::all_of(values.begin(), values.end(), [](const TCellValue& v) {
        return v.IsNumber() || v.IsEmpty();
      });
    }
    // The flag and the element name have to agree: the name is what gets written, and the flag
    // tells the node which kind of reference it is.
    auto ref = std::make_unique<TXlsxChartStrNumRefRecord>(numeric);
    ref->LocalName = numeric ? u"numRef" : u"strRef";
    ref->Prefix = like.Prefix;
    ref->Namespace = like.Namespace;
    ref->SetFormula(std::move(formula));
    element->Children.push_back(std::move(ref));
    return element;
  }
  // A typed series name sits directly in c:tx as a c:v, which is where GetSeries looks for it; it
  // takes no literal wrapper.
  if (part == TSeriesPart::Name) {
    element->Children.push_back(TextNode(like, u"v", definition));
    return element;
  }
  // Typed data: one point holding the text.
  std::unique_ptr<TXlsxChartRecord> literal =
      NewNode(like, part == TSeriesPart::Values ? u"numLit" : u"strLit");
  // The count and the point's idx of 0 describe the same single point, so LiteralValues reads back
  // exactly one value.
  literal->Children.push_back(ValNode(like, u"ptCount", u"1"));
  std::unique_ptr<TXlsxChartRecord> point = NewNode(like, u"pt");
  point->Attributes.push_back(TXlsxAttribute::Create(u"", u"0", u"idx", u""));
  point->Children.push_back(TextNode(like, u"v", definition));
  literal->Children.push_back(std::move(point));
  element->Children.push_back(std::move(literal));
  return element;
}

bool NameIn(const TXlsxChartRecord& node, std::initializer_list<std::u16string_view> names) {
  return std::find(names.begin(), names.end(), node.LocalName) != names.end();
}

// Replaces parent's child named name by element (null: takes it away), or puts element before the
// first child whose name is in before, else at the end: the schema's order of a series.
void PutChild(TXlsxChartRecord& parent, const std::u16string& name, std::unique_ptr<TXlsxChartRecord> element,
              std::initializer_list<std::u16string_view> before) {
  // Passing null for a child that is not there does nothing, so callers need not check first. The
  // first child of that name is the one replaced, and it keeps its place.
  auto& children = parent.Children;
  for (auto it = children.begin(); it != children.end(); ++it) {
    if ((*it)->LocalName != name) continue;
    if (element != nullptr)
      *it = std::move(element);
    else
      children.erase(it);
    // Leaving at once matters after the erase, which makes the loop's iterator invalid.
    return;
  }
  if (element == nullptr) return;
  // When no listed name is found, find_if gives the end iterator and the insert appends.
  const auto at = std::find_if(children.begin(), children.end(),
                               [&](const auto& child) { return NameIn(*child, before); });
  children.insert(at, std::move(element));
}

// ---- series moved between chart groups

// What a series may hold in a kind of chart group, in the schema's order, and how many error bars.
struct TSeriesSchema {
  // Element names of the groups that share this row; a name stands in one row, so the lookup in
  // SchemaOf has a single answer.
  std::initializer_list<std::u16string_view> Groups;
  // The position in this list is the sort rank MoveSeries uses, so the order matters as much as
  // the membership.
  std::initializer_list<std::u16string_view> Children;
  // SIZE_MAX sets no limit; 0 goes with the rows whose Children leave out errBars altogether.
  std::size_t MaxErrorBars;
};

// One row for each kind of series. A group kind without a row can still be read, but
// CheckSeriesMove refuses to move series into or out of it, so supporting a new kind in moves
// starts with a row here.
const TSeriesSchema kSeriesSchemas[] = {
    {{u"barChart", u"bar3DChart"},
     {u"idx", u"order", u"tx", u"spPr", u"invertIfNegative", u"pictureOptions", u"dPt", u"dLbls",
      u"trendline", u"errBars", u"cat", u"val", u"shape", u"extLst"},
     1},
    {{u"lineChart", u"line3DChart", u"stockChart"},
     {u"idx", u"order", u"tx", u"spPr", u"marker", u"dPt", u"dLbls", u"trendline", u"errBars", u"cat", u"val",
      u"smooth", u"extLst"},
     1},
    {{u"areaChart", u"area3DChart"},
     {u"idx", u"order", u"tx", u"spPr", u"pictureOptions", u"dPt", u"dLbls", u"trendline", u"errBars", u"cat",
      u"val", u"extLst"},
     SIZE_MAX},
    {{u"pieChart", u"pie3DChart", u"doughnutChart", u"ofPieChart"},
     {u"idx", u"order", u"tx", u"spPr", u"explosion", u"dPt", u"dLbls", u"cat", u"val", u"extLst"},
     0},
    {{u"radarChart"},
     {u"idx", u"order", u"tx", u"spPr", u"marker", u"dPt", u"dLbls", u"cat", u"val", u"extLst"},
     0},
    {{u"scatterChart"},
     {u"idx", u"order", u"tx", u"spPr", u"marker", u"dPt", u"dLbls", u"trendline", u"errBars", u"xVal",
      u"yVal", u"smooth", u"extLst"},
     2},
    {{u"bubbleChart"},
     {u"idx", u"order", u"tx", u"spPr", u"invertIfNegative", u"dPt", u"dLbls", u"trendline", u"errBars",
      u"xVal", u"yVal", u"bubbleSize", u"bubble3D", u"extLst"},
     2},
    {{u"surfaceChart", u"surface3DChart"}, {u"idx", u"order", u"tx", u"spPr", u"cat", u"val", u"extLst"}, 0},
};

// Gives a pointer into the static table, or null for an unknown group. MoveSeries dereferences the
// result unchecked, relying on CheckSeriesMove having refused unknown groups first.
const TSeriesSchema* SchemaOf(const TXlsxChartRecord& group) {
  for (const TSeriesSchema& schema : kSeriesSchemas)
    if (std::find(schema.Groups.begin(), schema.Groups.end(), group.LocalName) != schema.Groups.end())
      return &schema;
  return nullptr;
}

// The place of a child in the schema's order; SIZE_MAX when the schema has none for it.
std::size_t SchemaPlace(const TSeriesSchema& schema, std::u16string_view name) {
  // In the bar row idx has place 0, tx 2, cat 10 and val 11. SIZE_MAX serves both as the sign that
  // a child does not belong and as a rank that sorts behind the known names.
  const auto at = std::find(schema.Children.begin(), schema.Children.end(), name);
  return at == schema.Children.end() ? SIZE_MAX : static_cast<std::size_t>(at - schema.Children.begin());
}

// The parts a series takes anew from the definitions it is set to.
bool IsDataPart(const TXlsxChartRecord& child) { return NameIn(child, {u"cat", u"val", u"xVal", u"yVal"}); }

std::size_t SeriesCountOf(const TXlsxChartRecord& group) {
  return static_cast<std::size_t>(
      std::count_if(group.Children.begin(), group.Children.end(),
                    [](const auto& child) { return child->LocalName == u"ser"; }));
}

// Where a series joins the group: after its last series, else after the settings that open it.
std::size_t SeriesPlace(const TXlsxChartRecord& group) {
  // Keeps the place after the last match. For barDir, grouping, varyColors, ser, ser, gapWidth the
  // answer is 5, between the second series and gapWidth; a group with none of the names gives 0.
  std::size_t at = 0;
  for (std::size_t i = 0; i < group.Children.size(); ++i)
    if (NameIn(*group.Children[i], {u"ser", u"barDir", u"grouping", u"varyColors", u"scatterStyle",
                                    u"radarStyle", u"ofPieType", u"wireframe"}))
      at = i + 1;
  return at;
}

// Raises, before anything changes, when the series cannot move from one group into the other: a
// stock chart draws three or four series, and a file with more or fewer is not one.
void CheckSeriesMove(const TXlsxChartRecord& from, const TXlsxChartRecord& to) {
  const std::u16string move = u"Moving a series from a " + from.LocalName + u" into a " + to.LocalName;
  if (SchemaOf(to) == nullptr || SchemaOf(from) == nullptr)
    throw ETabulonException(move + u" is not supported.");
  // The counts are taken before the move: a stock chart with three series cannot give one up and
  // one with four cannot take another, while going from four to three or from three to four is
  // allowed.
  if ((from.LocalName == u"stockChart" && SeriesCountOf(from) <= 3) ||
      (to.LocalName == u"stockChart" && SeriesCountOf(to) >= 4))
    throw ETabulonException(move + u" is not supported: a stock chart holds three or four series.");
}

// What the series holds that a series of the group's kind cannot (showing negative values
// inverted in a line group, say) means nothing there and is left behind, as are error bars past
// the number the kind allows (the first are kept).
void KeepWhatTheGroupHolds(TXlsxChartRecord& ser, const TSeriesSchema& schema) {
  // Counted outside the lambda and captured by reference, so the count carries over from child to
  // child even if the algorithm copies the predicate.
  std::size_t errorBars = 0;
  std::erase_if(ser.Children, [&](const auto& child) {
    // Comes first so the freshly placed data parts are kept without a look at the schema.
    if (IsDataPart(*child)) return false;
    if (SchemaPlace(schema, child->LocalName) == SIZE_MAX) return true;
    // The count goes up for errBars children alone, thanks to the order of the two conditions.
    // With a limit of 1 the first gives 1 and stays, the second gives 2 and goes.
    return child->LocalName == u"errBars" && ++errorBars > schema.MaxErrorBars;
  });
}

// ---- DrawingML properties kept in the tree

// Kept elements written back as XML text for the DrawingML readers: every namespace gets a prefix
// of its own, declared on the root.
class TKeptXml {
 public:
  // Appends one element and its subtree to the body and collects the namespaces met on the way. It
  // can be called for several elements in a row; Document then wraps them all, so it has to come
  // after the last call.
  void Write(const TXlsxChartRecord& node) {
    const std::u16string name = QualifiedName(node.Namespace, node.LocalName);
    body_ += u'<';
    body_ += name;
    for (const TXlsxAttribute& a : node.Attributes) {
      // Declarations as read are dropped because names get new prefixes here, and Document
      // declares those on the root.
      if (a.Prefix == u"xmlns" || (a.Prefix.empty() && a.LocalName == u"xmlns")) continue;
      body_ += u' ';
      body_ += QualifiedName(a.Namespace, a.LocalName);
      body_ += u"=\"";
      TXmlWriter::AppendEscaped(body_, a.Value);
      body_ += u'"';
    }
    body_ += u'>';
    TXmlWriter::AppendEscaped(body_, node.Text);
    for (const auto& child : node.Children) Write(*child);
    body_ += u"</";
    body_ += name;
    body_ += u'>';
  }

  // The elements written so far inside a root element.
  std::string Document(const std::u16string& rootNamespace, std::u16string_view rootName) {
    // Has to run before the loop below: it may add the root's own namespace to the list, and a
    // prefix added later would be used without being declared.
    const std::u16string root = QualifiedName(rootNamespace, rootName);
    std::u16string text = u"<" + root;
    // The number in the prefix is the namespace's position in the list, so the first namespace met
    // is declared as n0 and the second as n1.
    for (std::size_t i = 0; i < namespaces_.size(); ++i) {
      text += u" xmlns:n" + rtl::IntToStr(static_cast<std::int32_t>(i)) + u"=\"";
      TXmlWriter::AppendEscaped(text, namespaces_[i]);
      text += u'"';
    }
    text += u'>' + body_ + u"</" + root + u'>';
    return rtl::Utf16ToUtf8(text);
  }

 private:
  std::u16string QualifiedName(const std::u16string& ns, std::u16string_view localName) {
    // Without a namespace the name goes out bare, which is right because Document declares
    // prefixes only and no default namespace.
    if (ns.empty()) return std::u16string(localName);
    // The one namespace that is never declared.
    if (ns == u"http://www.w3.org/XML/1998/namespace") return u"xml:" + std::u16string(localName);
    // A namespace keeps the position it was first given, as entries are added at the end and not
    // removed. Names already written to the body therefore stay valid when more namespaces turn
    // up.
    auto at = std::find(namespaces_.begin(), namespaces_.end(), ns);
    if (at == namespaces_.end()) at = namespaces_.insert(namespaces_.end(), ns);
    return u"n" + rtl::IntToStr(static_cast<std::int32_t>(at - namespaces_.begin())) + u":" +
           std::u16string(localName);
  }

  std::vector<std::u16string> namespaces_;
  std::u16string body_;
};

// The drawing properties of the given DrawingML elements (a line, a fill) as the installed reader
// reads them inside a shape-properties element of the chart's namespace; null without reader, and
// when the reader refuses them (the element then answers what an absent one does).
std::shared_ptr<TTabulonObject> DrawingProps(const TXlsxChartRecord& chartElement,
                                             std::initializer_list<const TXlsxChartRecord*> elements) {
  // Runs from kept nodes to XML text to the installed reader, so DrawingML is interpreted in one
  // place. chartElement lends its namespace to the c:spPr wrapper and nothing else; null entries
  // among the elements are skipped.
  IChartShapePropsReader* reader = IChartShapePropsReader::Installed();
  if (reader == nullptr) return nullptr;
  TKeptXml xml;
  for (const TXlsxChartRecord* element : elements)
    if (element != nullptr) xml.Write(*element);
  // Kept in a local because the span handed to the reader points into this string and must not
  // outlive it.
  const std::string text = xml.Document(chartElement.Namespace, u"spPr");
  try {
    return reader->ReadSpPr(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The line the element's c:spPr draws; null when it states none.
std::unique_ptr<TChartLineOptions> LineOf(const TXlsxChartRecord* element, TExcelFile* workbook) {
  // Null means that no c:ln is there, which ReadAxisBase takes as the automatic line. A c:ln gives
  // an object even when the reader could not read it, so the two cases stay apart.
  const TXlsxChartRecord* spPr = element != nullptr ? element->Find(u"spPr") : nullptr;
  const TXlsxChartRecord* ln = spPr != nullptr ? spPr->Find(u"ln") : nullptr;
  if (ln == nullptr) return nullptr;
  auto line = std::make_unique<TChartLineOptions>();
  TChartShapePropsStreamRecord::FillLineFrom(DrawingProps(*spPr, {ln}).get(), *line, workbook);
  return line;
}

// The default run properties of the element's c:txPr (its first paragraph's), or null.
const TXlsxChartRecord* DefaultRunOf(const TXlsxChartRecord& element) {
  const TXlsxChartRecord* txPr = element.Find(u"txPr");
  if (txPr == nullptr) return nullptr;
  for (const auto& paragraph : txPr->Children) {
    if (paragraph->LocalName != u"p") continue;
    // The first paragraph settles it: if it has no properties the answer is null, and later
    // paragraphs are not asked.
    const TXlsxChartRecord* pPr = paragraph->Find(u"pPr");
    return pPr != nullptr ? pPr->Find(u"defRPr") : nullptr;
  }
  return nullptr;
}

// Clears as well as sets, so a stated b="0" takes away a bold that came with the workbook's normal
// font.
void SetStyle(TTbnFont& font, std::uint16_t bit, bool on) {
  font.Style = static_cast<std::uint16_t>(on ? (font.Style | bit) : (font.Style & ~bit));
}

// The font of the element's text: the workbook's normal font changed by what the default run
// properties state; null without them, as a binary axis without font record. color gets the
// run's colour when it states one.
TTbnChartFont FontOf(const TXlsxChartRecord& element, TExcelFile* workbook, std::optional<TUIColor>& color) {
  // Starts from the workbook font and changes what the run states. An sz of 1400 is 14 points and
  // becomes 280 twentieths; a run without sz keeps the workbook's size.
  const TXlsxChartRecord* run = DefaultRunOf(element);
  if (run == nullptr) return TTbnChartFont::Null();
  TTbnFont font = workbook != nullptr ? workbook->GetFormat(0).Font : TTbnFont::Create();
  // Sizes in hundredths of a point, the font's in twentieths.
  if (const auto size = AttributeOf(run, u"sz"))
    font.Size20 = static_cast<std::int32_t>(NumberOf(*size, 1000) / 5);
  // Three answers are needed: stated on, stated off, and not stated, which leaves the workbook
  // font's own setting alone.
  const auto flag = [run](std::u16string_view name) -> std::optional<bool> {
    const std::optional<std::u16string> text = AttributeOf(run, name);
    if (!text) return std::nullopt;
    return *text == u"1" || *text == u"true";
  };
  if (const auto bold = flag(u"b")) SetStyle(font, TTbnFontStyles::Bold, *bold);
  if (const auto italic = flag(u"i")) SetStyle(font, TTbnFontStyles::Italic, *italic);
  if (const auto strike = AttributeOf(run, u"strike"))
    SetStyle(font, TTbnFontStyles::StrikeOut, *strike != u"noStrike");
  if (const auto baseline = AttributeOf(run, u"baseline")) {
    // The sign alone counts: above zero is superscript, below is subscript, and a stated 0 clears
    // both. The two flags are set together so that they cannot both be on.
    const double shift = NumberOf(*baseline, 0);
    SetStyle(font, TTbnFontStyles::Superscript, shift > 0);
    SetStyle(font, TTbnFontStyles::Subscript, shift < 0);
  }
  // Underline kinds other than none and dbl, such as wavy or dotted ones, come out as a single
  // line.
  if (const auto underline = AttributeOf(run, u"u"))
    font.Underline = *underline == u"none"  ? TTbnUnderline::None
                     : *underline == u"dbl" ? TTbnUnderline::Double
                                            : TTbnUnderline::Single;
  // Theme fonts ("+mn-lt") keep the workbook's.
  if (const auto typeface = AttributeOf(run->Find(u"latin"), u"typeface");
      typeface && !typeface->empty() && !typeface->starts_with(u'+'))
    font.Name = *typeface;
  if (const TXlsxChartRecord* fill = run->Find(u"solidFill")) {
    // Just the fill is handed over, with the chart element supplying the namespace; the result is
    // then read as if it were the fill of a shape.
    const std::shared_ptr<TTabulonObject> read = DrawingProps(element, {fill});
    const TObjectProperties* props = TChartObjectProperties::Of(read.get());
    if (const auto* solid =
            props != nullptr ? dynamic_cast<const ISolidFill*>(props->ShapeFill.get()) : nullptr) {
      // Resolved to a plain colour through the workbook, then given out twice: in the font and
      // through color, from which ReadAxisBase sets the tick label colour.
      color = solid->Color().ToColor(workbook);
      font.Color = TExcelColor::FromUIColor(*color);
    }
  }
  return TTbnChartFont::Create(1.0, font);
}

// The angle of the element's text as a binary TICK record keeps it: 0 to 90 degrees upwards,
// 90 plus the angle downwards, 255 for letters stacked.
std::int32_t TextRotationOf(const TXlsxChartRecord& element) {
  const TXlsxChartRecord* txPr = element.Find(u"txPr");
  const TXlsxChartRecord* body = txPr != nullptr ? txPr->Find(u"bodyPr") : nullptr;
  if (body == nullptr) return 0;
  // Stacked letters are tested first, since for them the angle in rot has no part in the answer.
  if (AttributeOf(body, u"vert").value_or(u"horz") == u"wordArtVert") return 255;
  // Sixty-thousandths of a degree, clockwise.
  const std::int32_t degrees =
      static_cast<std::int32_t>(std::lround(NumberOf(AttributeOf(body, u"rot").value_or(u"0"), 0) / 60000.0));
  // A rot of -2700000 is 45 degrees upwards and gives 45; 2700000 is 45 degrees downwards and
  // gives 135. Angles steeper than 90 are cut to 90, so the result stays within 0 to 180 and
  // cannot meet the 255 of stacked text.
  return degrees <= 0 ? std::min(-degrees, 90) : 90 + std::min(degrees, 90);
}

// Where the plot area's manual layout puts it, in the 4000 units across the chart area; empty
// when the layout is automatic or moves the plot area from its automatic place.
TUIRectangle PlotAreaPlace(const TXlsxChartRecord& plotArea) {
  const TXlsxChartRecord* layout = plotArea.Find(u"layout");
  const TXlsxChartRecord* manual = layout != nullptr ? layout->Find(u"manualLayout") : nullptr;
  if (manual == nullptr) return {};
  // A missing mode means factor, an offset from the automatic place, which cannot be turned into a
  // position here.
  const auto edge = [manual](std::u16string_view mode) {
    return TextVal(manual->Find(mode), u"factor") == u"edge";
  };
  if (!edge(u"xMode") || !edge(u"yMode")) return {};
  const auto value = [manual](std::u16string_view name) { return DoubleVal(manual->Find(name), 0); };
  const double x = value(u"x");
  const double y = value(u"y");
  // In edge mode w and h are the right and bottom edges.
  const double w = edge(u"wMode") ? value(u"w") - x : value(u"w");
  // With x at 0.1, a w of 0.9 in edge mode leaves a width of 0.8, or 3200 units; in factor mode
  // the same 0.9 is the width itself.
  const double h = edge(u"hMode") ? value(u"h") - y : value(u"h");
  return TUIRectangle::Create(std::round(x * kViewChartUnits), std::round(y * kViewChartUnits),
                              std::round(w * kViewChartUnits), std::round(h * kViewChartUnits));
}

// ---- axes

constexpr std::uint8_t kAutoMin = 0x01, kAutoMax = 0x02, kAutoMajor = 0x04, kAutoMinor = 0x08;
// Value axis: crossing automatic, logarithmic, reversed, the other axis crossing at the maximum.
constexpr std::uint8_t kValueAutoCross = 0x10, kValueLog = 0x20, kValueReversed = 0x40, kValueMaxCross = 0x80;
// Category axis: a date axis, base unit automatic, crossing automatic, date or text chosen by the data.
constexpr std::uint8_t kCategoryDate = 0x10, kCategoryAutoBase = 0x20, kCategoryAutoCross = 0x40,
                       kCategoryAutoDate = 0x80;

// The fallback is for a missing element. An element without val, or with an unknown one, gives
// Cross whatever the fallback is.
TTickType TickOf(const TXlsxChartRecord* node, TTickType fallback) {
  if (node == nullptr) return fallback;
  const std::u16string mark = TextVal(node, u"cross");
  if (mark == u"none") return TTickType::None;
  if (mark == u"in") return TTickType::Inside;
  if (mark == u"out") return TTickType::Outside;
  return TTickType::Cross;
}

// Days are 0, months 1 and years 2. A missing element counts as days, so callers pass the result
// of Find directly.
std::int32_t TimeUnitOf(const TXlsxChartRecord* node) {
  const std::u16string unit = TextVal(node, u"days");
  return unit == u"years" ? 2 : unit == u"months" ? 1 : 0;
}

// What every kind of axis element states alike.
void ReadAxisBase(const TXlsxChartRecord& axis, TBaseAxis& out, const std::shared_ptr<IDataLabel>& caption,
                  TExcelFile* workbook) {
  // Fills the members that value and category axes share. Without c:numFmt the number format keeps
  // what the axis object was made with; with one that lacks formatCode it becomes empty.
  if (const TXlsxChartRecord* format = axis.Find(u"numFmt"))
    out.NumberFormat = AttributeOf(format, u"formatCode").value_or(u"");
  std::optional<TUIColor> labelColor;
  // FontOf fills labelColor as a side result, which is why the tick options are made after it.
  out.Font = FontOf(axis, workbook, labelColor);
  out.TickOptions = std::make_unique<TAxisTickOptions>();
  if (labelColor) out.TickOptions->LabelColor = *labelColor;
  out.TickOptions->Rotation = TextRotationOf(axis);
  out.TickOptions->MajorTickType = TickOf(axis.Find(u"majorTickMark"), TTickType::Cross);
  out.TickOptions->MinorTickType = TickOf(axis.Find(u"minorTickMark"), TTickType::Cross);
  const std::u16string labels = TextVal(axis.Find(u"tickLblPos"), u"nextTo");
  out.TickOptions->LabelPosition = labels == u"none"   ? TAxisLabelPosition::None
                                   : labels == u"low"  ? TAxisLabelPosition::Low
                                   : labels == u"high" ? TAxisLabelPosition::High
                                                       : TAxisLabelPosition::NextToAxis;
  out.LineOptions = std::make_unique<TAxisLineOptions>();
  // Set before AxisHidden is worked out below, which looks at the style of this line.
  out.LineOptions->AxisLine = LineOf(&axis, workbook);
  // A deleted axis, or one whose line has no fill, draws no line.
  out.LineOptions->AxisHidden =
      BoolVal(axis.Find(u"delete"), false) ||
      (out.LineOptions->AxisLine != nullptr && out.LineOptions->AxisLine->LineStyle == TChartLineStyle::None);
  // Gridlines stated without a line of their own draw the automatic one.
  const auto gridlines = [&](std::u16string_view name) -> std::unique_ptr<TChartLineOptions> {
    // Null stands for no gridlines, and an options object without settings for gridlines drawn
    // automatically; mixing the two up would hide gridlines the chart has or show ones it lacks.
    const TXlsxChartRecord* grid = axis.Find(name);
    if (grid == nullptr) return nullptr;
    std::unique_ptr<TChartLineOptions> line = LineOf(grid, workbook);
    return line != nullptr ? std::move(line) : std::make_unique<TChartLineOptions>();
  };
  out.LineOptions->MajorGridLines = gridlines(u"majorGridlines");
  out.LineOptions->MinorGridLines = gridlines(u"minorGridlines");
  // Left at its defaults here. CategoryAxisOf fills it in after this call, and an axis read
  // without that step keeps the defaults.
  out.RangeOptions = std::make_unique<TAxisRangeOptions>();
  out.Caption = caption;
}

// An axis without scaling or orientation runs from minimum to maximum.
bool Reversed(const TXlsxChartRecord& axis) {
  const TXlsxChartRecord* scaling = axis.Find(u"scaling");
  return scaling != nullptr && TextVal(scaling->Find(u"orientation"), u"minMax") == u"maxMin";
}

// What an axis states of its bounds and units, and where the axis it crosses (other) crosses it.
struct TAxisBounds {
  // The crossing value is taken from the other axis, because an axis element states where it
  // crosses its partner, not where it is crossed itself. other may be null, in which case the
  // crossing counts as automatic.
  TAxisBounds(const TXlsxChartRecord& axis, const TXlsxChartRecord* other)
      : Scaling(axis.Find(u"scaling")),
        Min(Scaling != nullptr ? Scaling->Find(u"min") : nullptr),
        Max(Scaling != nullptr ? Scaling->Find(u"max") : nullptr),
        Major(axis.Find(u"majorUnit")),
        Minor(axis.Find(u"minorUnit")),
        CrossesAt(other != nullptr ? other->Find(u"crossesAt") : nullptr) {}
  // The automatic bounds and units, alike for both kinds of axis.
  std::uint8_t AutoBits() const {
    // A bit means that the value is missing from the file. An axis stating min and majorUnit but
    // neither max nor minorUnit gives 0x02 and 0x08, together 0x0A.
    return static_cast<std::uint8_t>((Min == nullptr ? kAutoMin : 0) | (Max == nullptr ? kAutoMax : 0) |
                                     (Major == nullptr ? kAutoMajor : 0) |
                                     (Minor == nullptr ? kAutoMinor : 0));
  }
  // Has to stay the first member: members are initialised in the order they are declared, and Min
  // and Max are looked up through it. The pointers borrow from the chart tree, so this object
  // should not outlive an edit.
  const TXlsxChartRecord* Scaling;
  const TXlsxChartRecord* Min;
  const TXlsxChartRecord* Max;
  const TXlsxChartRecord* Major;
  const TXlsxChartRecord* Minor;
  const TXlsxChartRecord* CrossesAt;
};

// A value axis (c:valAx, or the horizontal c:valAx of a scatter chart); crossing is the axis it
// crosses, whose c:crosses says where this one is crossed.
std::unique_ptr<TValueAxis> ValueAxisOf(const TXlsxChartRecord& axis, const TXlsxChartRecord* crossing,
                                        const std::shared_ptr<IDataLabel>& caption, TExcelFile* workbook) {
  const TAxisBounds b(axis, crossing);
  std::uint8_t options = b.AutoBits();
  // Missing numbers are passed on below as 0, and this bit or one of the AutoBits tells such a 0
  // from a zero stated in the file.
  if (b.CrossesAt == nullptr) options |= kValueAutoCross;
  // The mere presence of logBase makes the axis logarithmic; its number is not read.
  if (b.Scaling != nullptr && b.Scaling->Find(u"logBase") != nullptr) options |= kValueLog;
  if (Reversed(axis)) options |= kValueReversed;
  // Also read from the crossed axis, as crossesAt is: that is the element which says where this
  // axis is met.
  if (crossing != nullptr && TextVal(crossing->Find(u"crosses"), u"autoZero") == u"max")
    options |= kValueMaxCross;
  auto out = std::make_unique<TValueAxis>(DoubleVal(b.Min, 0), DoubleVal(b.Max, 0), DoubleVal(b.Major, 0),
                                          DoubleVal(b.Minor, 0), DoubleVal(b.CrossesAt, 0), options);
  ReadAxisBase(axis, *out, caption, workbook);
  return out;
}

std::unique_ptr<TCategoryAxis> CategoryAxisOf(const TXlsxChartRecord& axis, const TXlsxChartRecord* value,
                                              const std::shared_ptr<IDataLabel>& caption,
                                              TExcelFile* workbook) {
  auto out = std::make_unique<TCategoryAxis>();
  const TAxisBounds b(axis, value);
  const TXlsxChartRecord* base = axis.Find(u"baseTimeUnit");
  // Shares the low four bits with the value axis, but the upper four mean different things there,
  // so the kCategory constants must not be mixed with the kValue ones.
  std::uint8_t options = b.AutoBits();
  if (axis.LocalName == u"dateAx") options |= kCategoryDate;
  if (base == nullptr) options |= kCategoryAutoBase;
  if (b.CrossesAt == nullptr) options |= kCategoryAutoCross;
  // Needs c:auto to be there: an axis without it does not get the bit, whereas c:auto without val
  // does.
  if (BoolVal(axis.Find(u"auto"), false)) options |= kCategoryAutoDate;
  out->Options = options;
  // Category bounds and units are whole numbers, so fractions are cut off: 44927.5 becomes 44927.
  // A missing bound is 0 with its automatic bit set in Options.
  out->Min = static_cast<std::int32_t>(DoubleVal(b.Min, 0));
  out->Max = static_cast<std::int32_t>(DoubleVal(b.Max, 0));
  out->MajorValue = static_cast<std::int32_t>(DoubleVal(b.Major, 0));
  out->MajorUnits = TimeUnitOf(axis.Find(u"majorTimeUnit"));
  out->MinorValue = static_cast<std::int32_t>(DoubleVal(b.Minor, 0));
  out->MinorUnits = TimeUnitOf(axis.Find(u"minorTimeUnit"));
  out->BaseUnits = TimeUnitOf(base);
  // Categories count from 1, so that is the default here where the value axis uses 0.
  out->CrossCategory = static_cast<std::int32_t>(DoubleVal(b.CrossesAt, 1));
  // Must come before the lines that follow, since it creates the RangeOptions they write to.
  ReadAxisBase(axis, *out, caption, workbook);
  out->RangeOptions->LabelFrequency = IntVal(axis.Find(u"tickLblSkip"), 1);
  out->RangeOptions->TickFrequency = IntVal(axis.Find(u"tickMarkSkip"), 1);
  out->RangeOptions->ReverseOrder = Reversed(axis);
  // These two settings describe how the value axis meets this one and stand on the value axis
  // element; without a value axis they keep their defaults.
  if (value != nullptr) {
    out->RangeOptions->ValueAxisBetweenCategories =
        TextVal(value->Find(u"crossBetween"), u"between") == u"between";
    out->RangeOptions->ValueAxisCrossesAtMaximum = TextVal(value->Find(u"crosses"), u"autoZero") == u"max";
  }
  return out;
}

}  // namespace

// Null when the chart space has no chart; the readers take that as a chart without content and
// give empty answers.
TXlsxChartRecord* TXlsxChartView::ChartRoot() const {
  return space_.Chart != nullptr ? space_.Chart->Root() : nullptr;
}

// In document order, and the position is the group number used by Series, SetSeries and AddSeries.
// ChartOptions filters by the same test, so its entries line up. The pointers are borrowed from
// the tree and go stale when a group is removed.
std::vector<TXlsxChartRecord*> TXlsxChartView::Groups() const {
  std::vector<TXlsxChartRecord*> out;
  TXlsxChartRecord* root = ChartRoot();
  const TXlsxChartRecord* plotArea = root != nullptr ? root->Find(u"plotArea") : nullptr;
  if (plotArea == nullptr) return out;
  for (const auto& child : plotArea->Children)
    if (IsChartGroup(*child)) out.push_back(child.get());
  return out;
}

// Pairs a series with its group number, group by group. A bar group with series A and B followed
// by a line group with C gives (A, 0), (B, 0), (C, 1). The position is the series index the other
// methods take; it does not follow c:order.
std::vector<std::pair<TXlsxChartRecord*, std::int32_t>> TXlsxChartView::Series() const {
  std::vector<std::pair<TXlsxChartRecord*, std::int32_t>> out;
  std::int32_t group = 0;
  for (const TXlsxChartRecord* chartGroup : Groups()) {
    for (const auto& ser : chartGroup->Children)
      if (ser->LocalName == u"ser") out.emplace_back(ser.get(), group);
    // Counted for groups without series too, so the number stays equal to the position in Groups.
    ++group;
  }
  return out;
}

std::int32_t TXlsxChartView::SeriesCount() const { return static_cast<std::int32_t>(Series().size()); }

std::shared_ptr<IChartSeries> TXlsxChartView::GetSeries(std::int32_t index, bool getDefinitions,
                                                        bool getValues) const {
  // The at call throws for an index outside the list; a negative one becomes a huge unsigned
  // number and fails the same way.
  const auto [ser, group] = Series().at(static_cast<std::size_t>(index));
  std::shared_ptr<IChartSeries> result = TChartSeries_Create();
  result->Set_ChartOptionsIndex(group);
  result->Set_SeriesIndex(IntVal(ser->Find(u"idx"), 0));
  result->Set_SeriesNumber(IntVal(ser->Find(u"order"), 0));
  if (const TXlsxChartRecord* tx = ser->Find(u"tx")) {
    // A name from cells is computed now and joined into one title value, while a typed name is
    // given back as it stands for both the definition and the value.
    if (const TXlsxChartFormulaRecord* formula = FormulaUnder(tx)) {
      if (getDefinitions) result->Set_TitleDefinition(ViewDefinitionOf(formula, workbook_));
      if (getValues)
        result->Set_TitleValue(
            TCellValue(TChartOptionReaders::JoinedTitle(formula->CalcValues(workbook_, true), workbook_)));
    } else if (const TXlsxChartRecord* typed = tx->Find(u"v")) {
      if (getDefinitions) result->Set_TitleDefinition(typed->Text);
      if (getValues) result->Set_TitleValue(TCellValue(typed->Text));
    }
  }
  // Scatter and bubble series use yVal and xVal in place of val and cat. Trying both spares a look
  // at the group kind, and a series with neither gives empty data.
  const TXlsxChartRecord* data = ser->Find(u"val");
  if (data == nullptr) data = ser->Find(u"yVal");
  const TXlsxChartRecord* categories = ser->Find(u"cat");
  if (categories == nullptr) categories = ser->Find(u"xVal");
  const TXlsxChartFormulaRecord* dataFormula = FormulaUnder(data);
  const TXlsxChartFormulaRecord* categoriesFormula = FormulaUnder(categories);
  // Typed data has no formula, so its definition comes out empty; its values are still given
  // further down.
  if (getDefinitions) {
    result->Set_DataDefinition(ViewDefinitionOf(dataFormula, workbook_));
    result->Set_CategoriesDefinition(ViewDefinitionOf(categoriesFormula, workbook_));
  }
  if (!getValues) return result;
  if (dataFormula != nullptr) {
    // Computed from the cells at this moment, with the first cell's number format. Typed values in
    // the other branch come without formats.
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
    // z is 0 just for the first group met, whose axis ids then define the primary axes for the
    // rest of the loop.
    if (z == 0) primaryAxes = axes;
    result.push_back(GroupOptions(group, axes == primaryAxes ? 0 : 1, z));
    ++z;
  }
  // Callers get at least one entry, even for a chart without plot area or groups.
  if (result.empty()) result.push_back(TUnknownChartOptions_Create());
  return result;
}

std::vector<std::shared_ptr<IChartAxis>> TXlsxChartView::Axes() const {
  std::vector<std::shared_ptr<IChartAxis>> result;
  TXlsxChartRecord* root = ChartRoot();
  const TXlsxChartRecord* plotArea = root != nullptr ? root->Find(u"plotArea") : nullptr;
  if (plotArea == nullptr) return result;
  // Searches the plot area's own children, where axes stand beside the groups. An id that no axis
  // has gives null, and that half of the axis pair is then left out.
  const auto axisById = [plotArea](const std::u16string& id) -> const TXlsxChartRecord* {
    for (const auto& child : plotArea->Children)
      if (NameIn(*child, {u"catAx", u"valAx", u"dateAx", u"serAx"}) &&
          TextVal(child->Find(u"axId"), u"") == id)
        return child.get();
    return nullptr;
  };
  // The axes a chart group names: the horizontal one first. Groups without two (pies) have none.
  std::vector<std::vector<std::u16string>> seen;
  for (const TXlsxChartRecord* group : Groups()) {
    const std::vector<std::u16string> ids = AxisIdsOf(*group);
    // Groups that name the same axes share one entry: a bar and a line group on ids 1 and 2 give a
    // single pair, and a further group on 3 and 4 adds a second. Ids beyond the first two are not
    // looked up.
    if (ids.size() < 2 || std::find(seen.begin(), seen.end(), ids) != seen.end()) continue;
    seen.push_back(ids);
    const TXlsxChartRecord* horizontal = axisById(ids[0]);
    const TXlsxChartRecord* vertical = axisById(ids[1]);
    std::unique_ptr<TBaseAxis> category;
    std::unique_ptr<TValueAxis> value;
    if (horizontal != nullptr) {
      const std::shared_ptr<IDataLabel> caption =
          TitleLabel(horizontal->Find(u"title"), TLinkOption::CategoryAxisTitle, workbook_);
      // The horizontal axis of a scatter chart is a value axis too, so it takes the category place
      // in the pair as a value axis object. That is why category is declared with the base type.
      if (horizontal->LocalName == u"valAx")
        category = ValueAxisOf(*horizontal, vertical, caption, workbook_);
      else
        category = CategoryAxisOf(*horizontal, vertical, caption, workbook_);
    }
    // A second axis of another kind leaves value null. Each axis gets the other as its crossing
    // partner, because the crossing settings stand on the partner's element.
    if (vertical != nullptr && vertical->LocalName == u"valAx")
      value = ValueAxisOf(*vertical, horizontal,
                          TitleLabel(vertical->Find(u"title"), TLinkOption::ValueAxisTitle, workbook_),
                          workbook_);
    // Both axis groups lie over the one plot area.
    result.push_back(TChartAxis_Create(static_cast<std::int32_t>(result.size()), PlotAreaPlace(*plotArea),
                                       std::move(category), std::move(value)));
  }
  return result;
}

std::shared_ptr<IChartLegend> TXlsxChartView::Legend() const {
  TXlsxChartRecord* root = ChartRoot();
  const TXlsxChartRecord* legend = root != nullptr ? root->Find(u"legend") : nullptr;
  if (legend == nullptr) return nullptr;
  // A missing legendPos means right, as does a value not listed below.
  const std::u16string pos = TextVal(legend->Find(u"legendPos"), u"r");
  const TChartLegendPos placement = pos == u"b"    ? TChartLegendPos::Bottom
                                    : pos == u"t"  ? TChartLegendPos::Top
                                    : pos == u"l"  ? TChartLegendPos::Left
                                    : pos == u"tr" ? TChartLegendPos::Corner
                                                   : TChartLegendPos::Right;
  // A manual layout places the legend in fractions of the chart area.
  std::int64_t box[4] = {0, 0, 0, 0};
  // Without a manual layout the four box numbers stay 0.
  const TXlsxChartRecord* layout = legend->Find(u"layout");
  if (const TXlsxChartRecord* manual = layout != nullptr ? layout->Find(u"manualLayout") : nullptr) {
    // Parts the layout leaves out stay 0. An x of 0.8 becomes 3200.
    const char16_t* names[4] = {u"x", u"y", u"w", u"h"};
    for (int k = 0; k < 4; ++k)
      if (const TXlsxChartRecord* part = manual->Find(names[k]))
        box[k] = std::llround(NumberOf(TextVal(part, u"0"), 0) * kViewChartUnits);
  }
  return TChartLegend_Create(placement, BoolVal(legend->Find(u"overlay"), false), nullptr, nullptr, box[0],
                             box[1], box[2], box[3]);
}

// The list holds the chart title or nothing; axis titles are given as captions by Axes.
std::vector<std::shared_ptr<IDataLabel>> TXlsxChartView::Titles() const {
  TXlsxChartRecord* root = ChartRoot();
  std::shared_ptr<IDataLabel> label =
      TitleLabel(root != nullptr ? root->Find(u"title") : nullptr, TLinkOption::ChartTitle, workbook_);
  if (label == nullptr) return {};
  return {label};
}

TPlotEmptyCells TXlsxChartView::PlotEmptyCells() const {
  TXlsxChartRecord* root = ChartRoot();
  const TXlsxChartRecord* blanks = root != nullptr ? root->Find(u"dispBlanksAs") : nullptr;
  // A missing element and one without val differ: the first leaves gaps, the second plots empty
  // cells as zero through the default below.
  if (blanks == nullptr) return TPlotEmptyCells::NotPlotted;
  const std::u16string how = TextVal(blanks, u"zero");
  if (how == u"gap") return TPlotEmptyCells::NotPlotted;
  return how == u"span" ? TPlotEmptyCells::Interpolated : TPlotEmptyCells::Zero;
}

bool TXlsxChartView::ShowDataInHiddenCells() const {
  TXlsxChartRecord* root = ChartRoot();
  const TXlsxChartRecord* visibleOnly = root != nullptr ? root->Find(u"plotVisOnly") : nullptr;
  // True takes a c:plotVisOnly that is stated and switched off. A chart without the element, or
  // with one lacking val, leaves hidden cells out.
  return visibleOnly != nullptr && !BoolVal(visibleOnly, true);
}

void TXlsxChartView::DeleteSeries(std::int32_t index) {
  // A bad index throws here, before anything is touched. Once a series has been found, the root
  // and the plot area are known to exist, so the next line needs no null check.
  TXlsxChartRecord* ser = Series().at(static_cast<std::size_t>(index)).first;
  TXlsxChartRecord* plotArea = ChartRoot()->Find(u"plotArea");
  for (const auto& group : plotArea->Children)
    for (std::size_t i = 0; i < group->Children.size(); ++i)
      if (group->Children[i].get() == ser) {
        // Goes through the chart so that the series' formulas leave the index before the node is
        // freed. ser is dangling afterwards and the child list has changed, hence the immediate
        // return. The group stays even when it is left empty, which keeps the group numbers of
        // other series.
        space_.Chart->RemoveChild(*group, i);
        return;
      }
}

void TXlsxChartView::PutDefinitions(TXlsxChartRecord& ser, const TXlsxChartRecord& group,
                                    const IChartSeries& series) {
  // The group is passed in rather than looked up, because ser may not be in the tree yet:
  // AddSeries and MoveSeries call this on a node they still own.
  const bool xy = IsXyGroup(group);
  const std::u16string categoriesName = xy ? u"xVal" : u"cat";
  const std::u16string valuesName = xy ? u"yVal" : u"val";
  // The three parts are built before the first change, so an error in the last definition leaves
  // the name and categories of the series as they were.
  std::unique_ptr<TXlsxChartRecord> name =
      PartElement(ser, u"tx", TSeriesPart::Name, series.Get_TitleDefinition(), workbook_);
  std::unique_ptr<TXlsxChartRecord> categories =
      PartElement(ser, categoriesName, TSeriesPart::Categories, series.Get_CategoriesDefinition(), workbook_);
  std::unique_ptr<TXlsxChartRecord> values =
      PartElement(ser, valuesName, TSeriesPart::Values, series.Get_DataDefinition(), workbook_);
  // Everything parsed: the tree changes now. A new name follows idx and order.
  if (ser.Find(u"tx") != nullptr || name == nullptr) {
    // The empty list is enough here: either a c:tx is there to be replaced or removed, or there is
    // nothing to put in.
    PutChild(ser, u"tx", std::move(name), {});
  } else {
    const auto afterNumbers = std::find_if(ser.Children.begin(), ser.Children.end(), [](const auto& child) {
      return !NameIn(*child, {u"idx", u"order"});
    });
    ser.Children.insert(afterNumbers, std::move(name));
  }
  // Categories go in before values and name them among their followers. For a series of idx, order
  // and smooth, both land before smooth and the result is idx, order, cat, val, smooth.
  PutChild(ser, categoriesName, std::move(categories),
           {u"val", u"yVal", u"shape", u"smooth", u"bubbleSize", u"bubble3D", u"extLst"});
  PutChild(ser, valuesName, std::move(values), {u"shape", u"smooth", u"bubbleSize", u"bubble3D", u"extLst"});
  // Replaced parts took their formula nodes with them, and the index would still point at those.
  // For a series not yet in the tree this does not list its new formulas, so the callers index
  // again after inserting it.
  space_.Chart->Reindex();
}

void TXlsxChartView::SetSeries(std::int32_t index, const IChartSeries& series) {
  const auto [ser, group] = Series().at(static_cast<std::size_t>(index));
  const std::vector<TXlsxChartRecord*> groups = Groups();
  const std::int32_t target = series.Get_ChartOptionsIndex();
  TXlsxChartRecord& from = *groups.at(static_cast<std::size_t>(group));
  // Staying in the group edits the series in place: its index and its other children, such as
  // formatting and error bars, are kept.
  if (target == group) {
    PutDefinitions(*ser, from, series);
    return;
  }
  // Checked before the lookup, which uses the unchecked operator.
  TExcelFile::CheckRange(target, 0, static_cast<std::int32_t>(groups.size()) - 1, TbnParam::Index);
  MoveSeries(*ser, from, *groups[static_cast<std::size_t>(target)], series);
}

void TXlsxChartView::MoveSeries(TXlsxChartRecord& ser, TXlsxChartRecord& from, TXlsxChartRecord& to,
                                const IChartSeries& series) {
  CheckSeriesMove(from, to);
  // Parsed into a copy first: a definition that does not parse leaves the chart as it was.
  TXChartLoadData data;
  // No formula list and no sheet copy are set: this is a plain clone within the workbook, and its
  // formulas enter the index through Reindex once the copy is in the tree.
  data.Workbook = workbook_;
  std::unique_ptr<TXlsxChartRecord> moved = ser.Clone(data);
  auto& children = moved->Children;
  // The old data parts may have names the new group does not use, such as cat and val on the way
  // to a scatter group, so they are dropped and PutDefinitions builds them under the right names.
  std::erase_if(children, [](const auto& child) { return IsDataPart(*child); });
  PutDefinitions(*moved, to, series);
  const TSeriesSchema& schema = *SchemaOf(to);
  KeepWhatTheGroupHolds(*moved, schema);
  // Stable, because children may share a name and a rank: several dPt or trendline elements have
  // to keep their order among themselves.
  std::stable_sort(children.begin(), children.end(), [&schema](const auto& a, const auto& b) {
    return SchemaPlace(schema, a->LocalName) < SchemaPlace(schema, b->LocalName);
  });
  // From here on nothing is parsed any more. RemoveChild frees the old series, so ser must not be
  // used after this loop.
  for (std::size_t i = 0; i < from.Children.size(); ++i)
    if (from.Children[i].get() == &ser) {
      space_.Chart->RemoveChild(from, i);
      break;
    }
  // The series joins behind the last one of its new group, so its index in Series can differ from
  // the one the caller used. Its idx and order numbers come along with the copy.
  to.Children.insert(to.Children.begin() + static_cast<std::ptrdiff_t>(SeriesPlace(to)), std::move(moved));
  space_.Chart->Reindex();
}

std::int32_t TXlsxChartView::AddSeries(const IChartSeries& series) {
  const std::vector<TXlsxChartRecord*> groups = Groups();
  if (groups.empty()) throw ETabulonException(u"This chart has no chart group to add a series to.");
  const std::int32_t groupIndex = series.Get_ChartOptionsIndex();
  TExcelFile::CheckRange(groupIndex, 0, static_cast<std::int32_t>(groups.size()) - 1, TbnParam::Index);
  TXlsxChartRecord& group = *groups[static_cast<std::size_t>(groupIndex)];
  // idx and order are unique across the chart.
  std::int32_t idx = -1;
  // Both start at -1 so that the first series of a chart gets 0. With existing idx values 0 and 2
  // the new one is 3: gaps are not filled.
  std::int32_t order = -1;
  for (const auto& [ser, ignored] : Series()) {
    idx = std::max(idx, IntVal(ser->Find(u"idx"), 0));
    order = std::max(order, IntVal(ser->Find(u"order"), 0));
  }
  std::unique_ptr<TXlsxChartRecord> ser = NewNode(group, u"ser");
  ser->Children.push_back(ValNode(group, u"idx", rtl::IntToStr(idx + 1)));
  ser->Children.push_back(ValNode(group, u"order", rtl::IntToStr(order + 1)));
  // An error in a definition escapes here, while the new series is still outside the tree and is
  // simply freed.
  PutDefinitions(*ser, group, series);
  // Kept to find the node again, since ownership moves into the group on the next line; the node
  // itself stays at the same address.
  TXlsxChartRecord* added = ser.get();
  group.Children.insert(group.Children.begin() + static_cast<std::ptrdiff_t>(SeriesPlace(group)),
                        std::move(ser));
  space_.Chart->Reindex();
  // The index has to be looked up, as the new series is not last when later groups hold series
  // too. With two series in group 0 and one in group 1, adding to group 0 returns 2 and the former
  // 2 becomes 3.
  const std::vector<std::pair<TXlsxChartRecord*, std::int32_t>> all = Series();
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].first == added) return static_cast<std::int32_t>(i);
  return static_cast<std::int32_t>(all.size()) - 1;
}

void TXlsxChartView::RemoveLegend() {
  TXlsxChartRecord* root = ChartRoot();
  // Does nothing for a chart without root or legend. Removing through the chart keeps the formula
  // index right, and leaving after the first match avoids going on over a list that has just
  // changed.
  for (std::size_t i = 0; root != nullptr && i < root->Children.size(); ++i)
    if (root->Children[i]->LocalName == u"legend") {
      space_.Chart->RemoveChild(*root, i);
      return;
    }
}

}  // namespace tabulon
