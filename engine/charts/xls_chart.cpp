/*
 * Gives callers one way to read and change a chart, whether it is held as binary records or as an
 * Open XML model. Operations that differ between the two test for the model first and work through
 * a TXlsxChartView or the user shape list; otherwise they go to the records of the chart section.
 * The constructors read chart-wide settings into fields once, while series, axes, legend and chart
 * groups are built from the underlying chart at each call. Series and object indexes passed in
 * count from 1 and are range checked before use, except where an object path names the shape
 * instead.
 */
#include "engine/charts/xls_chart.h"

#include <algorithm>
#include <cmath>

#include "engine/charts/chart_ai_record.h"
#include "engine/charts/chart_format_records.h"
#include "engine/charts/chart_option_readers.h"
#include "engine/charts/chart_record_list.h"
#include "engine/charts/chart_series_records.h"
#include "engine/charts/chart_text_records.h"
#include "engine/charts/chart_type_records.h"
#include "engine/charts/chart_user_shapes.h"
#include "engine/charts/tbn_chart.h"
#include "engine/charts/xlsx_chart_space.h"
#include "engine/charts/xlsx_chart_view.h"
#include "engine/core/client_anchor.h"
#include "engine/core/excel_file.h"
#include "engine/core/formula_messages.h"
#include "engine/core/rich_string.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/escher_dwg_cache.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/escher_record.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/shapes/drawing_text.h"
#include "engine/shapes/shape_properties.h"
#include "engine/styles/tbn_format.h"

namespace tabulon {

namespace {

// A null record gives null, so the loops below can pass the neighbour of the first or last record
// without testing it first.
template <class T>
T* ChartAs(TBaseRecord* record) {
  return dynamic_cast<T*>(record);
}

constexpr std::int32_t kXlsChartDefaultTextId = 0x1024;

// The percent flag counts only together with the stacked flag: (false, true) is None, (true,
// false) is Stacked and (true, true) is Stacked100.
TStackedMode Stacked(bool stacked, bool percent) {
  if (!stacked) return TStackedMode::None;
  return percent ? TStackedMode::Stacked100 : TStackedMode::Stacked;
}

// Recognises the record that decides a group's kind. Radar and surface records are tested apart
// from TChartFormatBaseRecord, and a group that has none of these is reported as unknown by
// Get_ChartOptions.
bool IsChartTypeRecord(TBaseRecord* record) {
  return ChartAs<TChartFormatBaseRecord>(record) != nullptr ||
         ChartAs<TChartRadarRecord>(record) != nullptr || ChartAs<TChartSurfaceRecord>(record) != nullptr;
}

// What one chart group's records give beside its type record.
struct TGroupParts {
  std::unique_ptr<TChartLineOptions> DropLines;
  std::unique_ptr<TChartLineOptions> HiLoLines;
  std::unique_ptr<TChartLineOptions> SeriesLines;
  // The raw pointers here borrow records owned by the group, so the parts must not outlive it. The
  // line styles are owned, and GetOneChart moves them out, which means one TGroupParts serves one
  // call.
  TChartDataFormatRecord* DataFormat = nullptr;
  TChartAttachedLabelRecord* AttachedLabel = nullptr;
  std::shared_ptr<IDataLabel> DefaultLabel;
  std::vector<TChartDropBarRecord*> DropBars;
};

// Sorts the group's children into parts in one pass. Some records only say what the record right
// after them is for, so each step also looks at the next child. If a kind that has a single slot
// occurs twice, the later one wins.
void ReadGroupParts(const TChartBaseRecordList& children, const TChartReadContext& context,
                    TGroupParts& parts) {
  for (std::int32_t i = 0; i < children.Get_Count(); ++i) {
    TBaseRecord* r = children.Get_Item(i);
    TBaseRecord* next = i + 1 < children.Get_Count() ? children.Get_Item(i + 1) : nullptr;
    if (auto* line = ChartAs<TChartChartLineRecord>(r)) {
      // The line record names the use and the line format behind it holds the style. The tests run
      // in order, so a record claiming several uses fills only the first: drop lines, then
      // high-low lines, then series lines.
      std::unique_ptr<TChartLineOptions>* style = line->Get_HasDropLines()     ? &parts.DropLines
                                                  : line->Get_HasHiLoLines()   ? &parts.HiLoLines
                                                  : line->Get_HasSeriesLines() ? &parts.SeriesLines
                                                                               : nullptr;
      if (style == nullptr) continue;
      if (auto* format = ChartAs<TChartLineFormatRecord>(next))
        *style = TChartOptionReaders::GetLineFormat(*format);
    } else if (auto* format = ChartAs<TChartDataFormatRecord>(r)) {
      parts.DataFormat = format;
    } else if (auto* label = ChartAs<TChartAttachedLabelRecord>(r)) {
      parts.AttachedLabel = label;
    } else if (auto* defaultText = ChartAs<TChartDefaultTextRecord>(r)) {
      auto* text = ChartAs<TChartTextRecord>(next);
      // Default text that applies to 2 is left out because ReadSettings takes it as the chart's
      // default font, not as a label. A label also needs a resolved sheet, hence the test for an
      // index of at least 1.
      if (defaultText->Get_AppliesTo() != 2 && text != nullptr && context.Sheet >= 1)
        parts.DefaultLabel = TChartOptionReaders::GetDataLabel(*text, context, true, true);
    } else if (auto* bar = ChartAs<TChartDropBarRecord>(r)) {
      parts.DropBars.push_back(bar);
    }
  }
  // A label record directly in the group goes before one nested in its data format, so the nested
  // one is looked up only after the whole pass.
  if (parts.AttachedLabel == nullptr && parts.DataFormat != nullptr)
    parts.AttachedLabel = parts.DataFormat->FindRec<TChartAttachedLabelRecord>();
  // Default text alone does not switch labels on. Without an attached label record the group has
  // no default label, whatever text was read above.
  if (parts.AttachedLabel == nullptr) parts.DefaultLabel = nullptr;
}

// The first drop bar record becomes the up bar and the second the down bar; further ones are
// ignored. The drop and high-low lines are moved out of parts, so a second call for the same parts
// would find them empty.
std::unique_ptr<TChartDropBars> DropBarOptions(TGroupParts& parts, const TChartReadContext& context) {
  auto bars = std::make_unique<TChartDropBars>();
  if (!parts.DropBars.empty())
    bars->UpBar = std::make_unique<TChartOneDropBar>(
        TChartOptionReaders::GetFrame(*parts.DropBars[0], &context), parts.DropBars[0]->Get_GapWidth());
  if (parts.DropBars.size() > 1)
    bars->DownBar = std::make_unique<TChartOneDropBar>(
        TChartOptionReaders::GetFrame(*parts.DropBars[1], &context), parts.DropBars[1]->Get_GapWidth());
  bars->DropLines = std::move(parts.DropLines);
  bars->HiLoLines = std::move(parts.HiLoLines);
  return bars;
}

// Turns one group into the options object of its kind. The axis index and plot area come from the
// axis parent, colors and z order from the group, and the rest from the type record and parts.
// Each branch returns at once, so the unique pointers moved into it are not needed again.
std::shared_ptr<IChartOptions> GetOneChart(const TChartAxisParentRecord& parent,
                                           const TChartChartFormatRecord& group, TBaseRecord* typeRecord,
                                           TGroupParts& parts, const TChartReadContext& context) {
  const std::int32_t axis = parent.Get_Index();
  const bool colors = group.Get_ChangeColorsOnEachSeries();
  const std::int32_t z = group.Get_ZOrder();
  auto seriesOptions = std::make_unique<TSeriesOptionsList>();
  if (parts.DataFormat != nullptr)
    seriesOptions->Add(parts.DataFormat->Get_PointNumber(),
                       TChartOptionReaders::GetSeriesOptions(*parts.DataFormat, &context));
  std::unique_ptr<TChartPlotArea> plotArea = TChartOptionReaders::GetPlotArea(parent, &context);
  std::shared_ptr<IDataLabel> label = parts.DefaultLabel;
  if (auto* area = ChartAs<TChartAreaRecord>(typeRecord)) {
    // The stacking bits start at bit 0 here: flags of 3 give Stacked100, while 2 alone gives None
    // because the stacked bit is missing.
    const std::int32_t f = area->Get_Flags();
    return TAreaChartOptions_Create(axis, colors, z, std::move(seriesOptions), std::move(plotArea),
                                    Stacked((f & 1) != 0, (f & 2) != 0), (f & 4) != 0,
                                    DropBarOptions(parts, context), label);
  }
  if (auto* bar = ChartAs<TChartBarRecord>(typeRecord)) {
    // In a bar record the stacking bits sit one place higher than in area and line records, since
    // bit 0 is taken by another flag. Flags of 6 therefore mean Stacked100 here. Both overlaps are
    // stored as percentages, so 50 becomes 0.5.
    const std::int32_t f = bar->Get_Flags();
    return TBarChartOptions_Create(axis, colors, z, std::move(seriesOptions), std::move(plotArea),
                                   bar->Get_BarOverlap() / 100.0, bar->Get_CategoriesOverlap() / 100.0,
                                   (f & 1) != 0, Stacked((f & 2) != 0, (f & 4) != 0), (f & 8) != 0,
                                   std::move(parts.SeriesLines), label);
  }
  if (auto* line = ChartAs<TChartLineRecord>(typeRecord)) {
    const std::int32_t f = line->Get_Flags();
    return TLineChartOptions_Create(axis, colors, z, std::move(seriesOptions), std::move(plotArea),
                                    Stacked((f & 1) != 0, (f & 2) != 0), (f & 4) != 0,
                                    DropBarOptions(parts, context), label);
  }
  if (auto* pie = ChartAs<TChartPieRecord>(typeRecord)) {
    const std::int32_t f = pie->Get_Flags();
    const bool leaderLines = (f & 2) != 0;
    std::unique_ptr<TChartLineOptions> leaderStyle;
    // The style is looked up only when leader lines are on, and the first line format of the group
    // is used. With the flag set but no such record, the style stays null while leaderLines is
    // still true.
    if (leaderLines) {
      const std::vector<TChartLineFormatRecord*> lines = group.FindAllRec<TChartLineFormatRecord>();
      if (!lines.empty()) leaderStyle = TChartOptionReaders::GetLineFormat(*lines.front());
    }
    return TPieChartOptions_Create(axis, colors, z, std::move(seriesOptions), std::move(plotArea),
                                   pie->Get_FirstSliceAngle(), pie->Get_DonutRadius(), (f & 1) != 0,
                                   leaderLines, std::move(leaderStyle), label);
  }
  if (auto* scatter = ChartAs<TChartScatterRecord>(typeRecord)) {
    const std::int32_t f = scatter->Get_Flags();
    return TScatterChartOptions_Create(
        axis, colors, z, std::move(seriesOptions), std::move(plotArea), scatter->Get_PercentOfLargestBubble(),
        scatter->Get_BubbleSize() == 2 ? TBubbleSizeType::Width : TBubbleSizeType::Area, (f & 1) != 0,
        (f & 2) != 0, (f & 4) != 0, label);
  }
  // Type records accepted by IsChartTypeRecord but not handled above, such as radar and surface,
  // end here, so the caller still gets one entry for each group.
  return TUnknownChartOptions_Create();
}

}  // namespace

// The sheet is remembered by its id rather than its index. The id has to be set before
// ReadSettings runs, because Context resolves it to decide whether labels can be read.
TXlsChart::TXlsChart(TExcelFile* workbook, TTbnChart* chart) : chart_(chart), workbook_(workbook) {
  if (chart_ != nullptr) xlsx_ = dynamic_cast<TXlsxChartSpace*>(chart_->GetXlsxChart());
  if (workbook_ != nullptr) sheetId_ = workbook_->Get_SheetID();
  ReadSettings();
}

// For a chart known only by its Open XML model: chart_ stays null, so operations that need binary
// records throw through RequireChart. The host sheet stands in for the chart section, supplying
// the globals and the drawing that holds the shapes' records.
TXlsChart::TXlsChart(TExcelFile* workbook, TXlsxChartSpace* space, TSheet* host)
    : chart_(nullptr), xlsx_(space), host_(host), workbook_(workbook) {
  if (workbook_ != nullptr) sheetId_ = workbook_->Get_SheetID();
  ReadSettings();
}

TXlsChart::~TXlsChart() = default;

// For code that works on binary records. A chart made from a model and a host sheet fails here,
// even though it passes RequireAttached.
TTbnChart& TXlsChart::RequireChart() const {
  if (chart_ == nullptr) TTbnMessages::ThrowException(TbnErr{2});
  return *chart_;
}

void TXlsChart::RequireAttached() const {
  if (chart_ == nullptr && xlsx_ == nullptr) TTbnMessages::ThrowException(TbnErr{2});
}

// Each call makes a new view over the same model, so callers keep it only for the length of one
// operation. A null result is how they tell that the chart is made of binary records.
std::unique_ptr<TXlsxChartView> TXlsChart::XlsxView() const {
  return xlsx_ != nullptr ? std::make_unique<TXlsxChartView>(*xlsx_, workbook_) : nullptr;
}

TChartReadContext TXlsChart::Context() const {
  TChartReadContext context;
  context.Xls = workbook_;
  context.Globals = chart_ != nullptr ? chart_->Globals : host_ != nullptr ? host_->Globals : nullptr;
  // The index is looked up from the id at every call, so it follows the sheet's current position.
  // Without a workbook it is 0, and readers take an index below 1 to mean that references cannot
  // be resolved.
  context.Sheet = workbook_ != nullptr ? workbook_->GetSheetIndexFromID(sheetId_) : 0;
  context.ShowHiddenData = showDataInEmpty_;
  context.FontScale = FontScale();
  return context;
}

// Fills the settings fields, first from the Open XML model and then from the chart record's
// children, and finally gives defaults to fonts that neither supplied. It appends to dataLabels_
// without clearing it, so it is meant to run once, from a constructor.
void TXlsChart::ReadSettings() {
  if (const std::unique_ptr<TXlsxChartView> view = XlsxView()) {
    plotEmptyCells_ = view->PlotEmptyCells();
    showDataInEmpty_ = view->ShowDataInHiddenCells();
    if (Context().Sheet >= 1) dataLabels_ = view->Titles();
  }
  const TChartChartRecord* chartRecord = chart_ != nullptr ? chart_->Def().ChartRecord() : nullptr;
  const TChartBaseRecordList* children = chartRecord != nullptr ? chartRecord->Children() : nullptr;
  for (std::int32_t i = 0; children != nullptr && i < children->Get_Count(); ++i) {
    TBaseRecord* r = children->Get_Item(i);
    TBaseRecord* previous = i > 0 ? children->Get_Item(i - 1) : nullptr;
    TBaseRecord* next = i + 1 < children->Get_Count() ? children->Get_Item(i + 1) : nullptr;
    if (auto* frame = ChartAs<TChartFrameRecord>(r)) {
      {
        // Made here and not once before the loop, because Context takes in settings that this same
        // loop may have changed at an earlier record.
        const TChartReadContext context = Context();
        background_ = TChartOptionReaders::GetFrameOptions(frame->Children(), &context);
      }
    } else if (auto* layout = ChartAs<TCrtLayout12ARecord>(r)) {
      layoutAutoScale_ = !layout->CanOverlap();
      layoutValid_ = layout->CheckCRC();
    } else if (auto* defaultText = ChartAs<TChartDefaultTextRecord>(r)) {
      auto* text = ChartAs<TChartTextRecord>(next);
      const TChartFontXRecord* font = text != nullptr ? text->FindRec<TChartFontXRecord>() : nullptr;
      // A default text record without a text behind it, or whose text has no font, sets nothing;
      // the fallbacks after the loop then apply.
      if (font == nullptr) continue;
      const TTbnChartFont read = TChartOptionReaders::GetFont(*font, workbook_);
      switch (defaultText->Get_AppliesTo()) {
        case 2:
          defaultFont_ = read;
          break;
        case 0:
          defaultLabelFont_ = read;
          break;
        case 3:
          defaultAxisFont_ = read;
          break;
        default:
          break;
      }
    } else if (auto* text = ChartAs<TChartTextRecord>(r)) {
      // A text right behind a default text record only carries default formatting and was handled
      // together with that record. Skipping it keeps it out of dataLabels_, which takes the texts
      // that stand by themselves.
      if (previous != nullptr && previous->Get_GetId() == kXlsChartDefaultTextId) continue;
      const TChartReadContext context = Context();
      if (context.Sheet >= 1)
        dataLabels_.push_back(TChartOptionReaders::GetDataLabel(*text, context, true, true));
    } else if (auto* props = ChartAs<TChartShtPropsRecord>(r)) {
      plotEmptyCells_ = static_cast<TPlotEmptyCells>(props->Get_PlotEmptyCells());
      showDataInEmpty_ = props->Get_ShowDataInEmptyRowsAndCols();
      autoScalePlotArea_ = props->Get_AutoScalePlotArea();
    } else if (auto* growth = ChartAs<TChartPlotGrowthRecord>(r)) {
      // The scaling is stored as a 16.16 fixed-point number, so 65536 is a factor of 1.0 and 98304
      // is 1.5.
      xScale_ = static_cast<double>(growth->Get_XScaling()) / 65536.0;
      yScale_ = static_cast<double>(growth->Get_YScaling()) / 65536.0;
    }
  }
  // The order matters: the label font falls back to defaultFont_, which must be filled by then.
  // The axis font has a fallback of its own, the font of the workbook's format 0, or a newly
  // created one when there is no workbook.
  if (defaultFont_.IsNull()) defaultFont_ = TTbnChartFont::Create(1.0, TTbnFont::Create());
  if (defaultLabelFont_.IsNull()) defaultLabelFont_ = defaultFont_;
  if (defaultAxisFont_.IsNull())
    defaultAxisFont_ =
        TTbnChartFont::Create(1.0, workbook_ != nullptr ? workbook_->GetFormat(0).Font : TTbnFont::Create());
}

void TXlsChart::Set_AutoScalePlotArea(bool value) {
  autoScalePlotArea_ = value;
  layoutValid_ = value;
  // The getter answers what was set, whichever field it reads.
  layoutAutoScale_ = value;
}

std::int32_t TXlsChart::Get_ObjectCount() const {
  // The shapes on an Open XML chart are its user shapes, not objects of a drawing.
  if (xlsx_ != nullptr) return xlsx_->UserShapeList != nullptr ? xlsx_->UserShapeList->Count() : 0;
  const TTbnChart& chart = RequireChart();
  return chart.ObjectDrawing != nullptr ? chart.ObjectDrawing->ObjectCount() : 0;
}

namespace {

// Tells a path that names the shape by itself from one that leaves the choice to the index. A
// backslash starts a path of positions, @ a name and | a shape id; an empty path, or one starting
// otherwise, means the index counts.
bool PathIntoGroup(const std::u16string& objectPath) {
  return !objectPath.empty() && (objectPath[0] == u'\\' || objectPath[0] == u'@' || objectPath[0] == u'|');
}

// A user shape's place in the 4000 units across the chart area that AddAutoShape takes.
std::int32_t ChartUnits(double fraction) {
  return static_cast<std::int32_t>(std::llround(fraction * 4000.0));
}

}  // namespace

// Serves charts whose shapes live in the section's own drawing; callers deal with the Open XML
// case before coming here. The index is checked only when the path does not name the shape, since
// it plays no part otherwise.
TDrawing& TXlsChart::ObjectsAt(std::int32_t objectIndex, const std::u16string& objectPath) const {
  if (!PathIntoGroup(objectPath))
    TExcelFile::CheckRange(objectIndex, 1, Get_ObjectCount(), TbnParam::ObjectIndex);
  TTbnChart& chart = RequireChart();
  if (chart.ObjectDrawing == nullptr) throw ETabulonException(u"This sheet cannot hold drawing objects.");
  return *chart.ObjectDrawing;
}

namespace {

// Finds the property record among the direct children of a shape, without going deeper. The result
// is null for a null container or a shape that has no such record, so callers must test it.
TEscherOPTRecord* OptOfShape(const TEscherContainerRecord* container) {
  if (container == nullptr) return nullptr;
  // A group's properties are those of its own shape, its first child.
  if (container->Id == kEscherSpgrContainerId && container->ContainedRecords.Count() > 0 &&
      container->ContainedRecords[0]->IsContainer())
    container = static_cast<const TEscherContainerRecord*>(container->ContainedRecords[0]);
  for (std::int32_t i = 0; i < container->ContainedRecords.Count(); ++i)
    if (auto* opt = dynamic_cast<TEscherOPTRecord*>(container->ContainedRecords[i])) return opt;
  return nullptr;
}

// The shape container under root (root included) that matches, depth first in record order.
template <typename Matches>
TEscherContainerRecord* FindShape(TEscherContainerRecord* root, const Matches& matches,
                                  std::int32_t depth = 0) {
  // The depth limit keeps deeply nested groups from exhausting the stack; shapes below it count as
  // not found.
  if (root == nullptr || depth > kMaxShapeGroupDepth) return nullptr;
  // Only shape containers are offered to the matcher. Group containers are just walked through, so
  // a group is found by way of the shape container that is its first child.
  if (root->Id == kEscherSpContainerId && matches(*root)) return root;
  for (std::int32_t i = 0; i < root->ContainedRecords.Count(); ++i) {
    TEscherRecord* child = root->ContainedRecords[i];
    if (child == nullptr || !child->IsContainer()) continue;
    if (TEscherContainerRecord* found =
            FindShape(static_cast<TEscherContainerRecord*>(child), matches, depth + 1))
      return found;
  }
  return nullptr;
}

// Decimal digits only; -1 for anything else.
std::int64_t PathNumber(std::u16string_view text) {
  // Eighteen digits are at most 999999999999999999, which fits in 64 bits, so the sum below cannot
  // overflow. Longer text is refused even if its leading digits are zeros.
  if (text.empty() || text.size() > 18) return -1;
  std::int64_t value = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return -1;
    value = value * 10 + (c - u'0');
  }
  return value;
}

[[noreturn]] void RaisePathNotFound(const std::u16string& objectPath) {
  XlsMessages::ThrowException(XlsErr{56}, {objectPath});
}

}  // namespace

// A whole user shape answers through its holder, while a shape inside a group has no holder and is
// searched for its record. The result may be null in both cases.
TEscherOPTRecord* TXlsChart::TUserShapeTarget::Opt() const {
  return Holder != nullptr ? Holder->OptRec() : OptOfShape(Object);
}

// Finds a user shape by index, position path, name or id. A target with a Holder is a whole user
// shape; one with a null Holder and Index -1 is a shape inside a group. Callers depend on that
// difference, for example to delete from the list or from the group.
TXlsChart::TUserShapeTarget TXlsChart::UserShapeAt(std::int32_t objectIndex, const std::u16string& objectPath,
                                                   TbnParam param) const {
  TChartShapePropsList* list = xlsx_->UserShapeList.get();
  const std::int32_t count = Get_ObjectCount();
  // The list may be null when the chart has no user shapes. Get_ObjectCount is 0 then, so the
  // range checks and the loop below keep this from being called.
  const auto whole = [list](std::int32_t index) {
    TChartShapeProps& holder = list->Item(index);
    return TUserShapeTarget{&holder, index, holder.Object()};
  };
  if (!PathIntoGroup(objectPath)) {
    TExcelFile::CheckRange(objectIndex, 1, count, param);
    return whole(objectIndex - 1);
  }
  if (objectPath[0] == u'\\') {
    // The first number picks the user shape and the rest is followed inside it. For \2\3 the
    // second backslash is at position 2, the number is 2, so the item at index 1 is taken and "3"
    // is passed on to the navigator. For \2 alone the whole user shape is the answer.
    const std::size_t slash = objectPath.find(u'\\', 1);
    const std::int64_t number =
        PathNumber(std::u16string_view(objectPath)
                       .substr(1, slash == std::u16string::npos ? std::u16string::npos : slash - 1));
    if (number < 1 || number > count) RaisePathNotFound(objectPath);
    const TUserShapeTarget top = whole(static_cast<std::int32_t>(number - 1));
    if (slash == std::u16string::npos) return top;
    return {nullptr, -1, TEscherNavigator::Navigate(top.Object, objectPath.substr(slash + 1))};
  }
  // By name or shape id, in the order of the user shapes.
  const std::u16string key = objectPath.substr(1);
  // A shape without a name is not named by an empty one.
  if (key.empty()) RaisePathNotFound(objectPath);
  // An id that is not a plain number becomes -1. The matcher tests for that first, so such a path
  // matches no shape and ends as not found.
  const std::int64_t shapeId = objectPath[0] == u'|' ? PathNumber(key) : -1;
  const auto matches = [&](const TEscherContainerRecord& shape) {
    if (objectPath[0] == u'@') {
      const TEscherOPTRecord* opt = OptOfShape(&shape);
      return opt != nullptr && opt->Get_ShapeName() == key;
    }
    const auto* sp = dynamic_cast<const TEscherSpContainerRecord*>(&shape);
    return shapeId >= 0 && sp != nullptr && sp->SP != nullptr && sp->SP->Get_ShapeId() == shapeId;
  };
  // User shapes are searched in list order and each one to its full depth before the next, so with
  // duplicate names the first in that order is taken.
  for (std::int32_t i = 0; i < count; ++i) {
    const TUserShapeTarget top = whole(i);
    TEscherContainerRecord* found = FindShape(top.Object, matches);
    if (found == nullptr) continue;
    // The own shape of the group a user shape is names that user shape.
    if (found == top.Object ||
        (found->Parent == top.Object && top.Object->ContainedRecords.IndexOf(found) == 0))
      return top;
    return {nullptr, -1, found};
  }
  RaisePathNotFound(objectPath);
}

// The drawing of the chart section is used if there is one, otherwise that of the host sheet.
// These are the drawings AddAutoShape works with for new user shapes, so the caches match.
TDrawing& TXlsChart::UserShapesDrawing() const {
  TSheet* sheet = chart_ != nullptr ? chart_ : host_;
  if (sheet == nullptr || sheet->ObjectDrawing == nullptr)
    throw ETabulonException(u"This sheet cannot hold drawing objects.");
  return *sheet->ObjectDrawing;
}

std::shared_ptr<IShapeProperties> TXlsChart::GetObjectProperties(std::int32_t objectIndex,
                                                                 const std::u16string& objectPath,
                                                                 bool getShapeOptions) const {
  if (xlsx_ != nullptr) {
    const TUserShapeTarget target = UserShapeAt(objectIndex, objectPath, TbnParam::ObjectIndex);
    if (target.Object == nullptr) return nullptr;
    // A user shape stands outside the drawing's tree: it has no object path there. A shape inside
    // one of its groups keeps its place in the group.
    TEscherGroupBounds bounds;
    std::shared_ptr<IShapeProperties> props = UserShapesDrawing().FindProps(
        workbook_, target.Object, bounds, getShapeOptions, target.Holder != nullptr ? u"" : objectPath);
    if (props != nullptr && target.Holder != nullptr) {
      const TChartShapeProps& holder = *target.Holder;
      // The place of a user shape is in its holder, so the anchor is rebuilt from there with Y as
      // rows and X as columns: FromY = 0.5 gives a first row of 2000. Only the anchor type is kept
      // from the properties. A shape inside a group skips this and keeps the anchor it was read
      // with.
      props->SetAnchor(TClientAnchor::Create(true, props->Anchor().AnchorType, ChartUnits(holder.FromY), 0,
                                             ChartUnits(holder.FromX), 0, ChartUnits(holder.ToY), 0,
                                             ChartUnits(holder.ToX), 0));
    }
    return props;
  }
  std::shared_ptr<IShapeProperties> props =
      ObjectsAt(objectIndex, objectPath)
          .GetObjectProperties(workbook_, nullptr, getShapeOptions, objectPath, objectIndex - 1);
  if (props != nullptr) IncShapeAnchors(*props);
  return props;
}

void TXlsChart::DeleteObject(std::int32_t objectIndex, const std::u16string& objectPath) {
  if (xlsx_ != nullptr) {
    const TUserShapeTarget target = UserShapeAt(objectIndex, objectPath, TbnParam::ObjectIndex);
    // A whole user shape is removed through the list that owns its holder, while a shape inside a
    // group is removed from its parent's records. Taking only the records of a whole shape would
    // leave its holder behind in the list.
    if (target.Holder != nullptr) {
      xlsx_->UserShapeList->Delete(target.Index);
    } else {
      if (target.Object == nullptr || target.Object->Parent == nullptr) RaisePathNotFound(objectPath);
      target.Object->Parent->ContainedRecords.Remove(target.Object);
    }
    return;
  }
  ObjectsAt(objectIndex, objectPath).DeleteObject(objectIndex - 1, objectPath);
}

// Shared by the three SetObjectText overloads. textMode goes with the argument that carries the
// text: 0 for plain text wrapped as drawing text, 1 for richText and 2 for drawingText; the other
// argument is a blank filler.
void TXlsChart::SetText(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t textMode,
                        const TDrawingRichString& drawingText, const TRichString& richText) {
  if (xlsx_ != nullptr) {
    // The property record already identifies the shape, so index 0 and an empty path are passed
    // along with it. A shape without that record is left unchanged and no error is raised.
    if (TEscherOPTRecord* opt = UserShapeAt(objectIndex, objectPath, TbnParam::ObjectIndex).Opt())
      UserShapesDrawing().SetObjectText(0, u"", opt, textMode, drawingText, richText, nullptr, workbook_);
    return;
  }
  ObjectsAt(objectIndex, objectPath)
      .SetObjectText(objectIndex - 1, objectPath, nullptr, textMode, drawingText, richText, nullptr,
                     workbook_);
}

void TXlsChart::SetObjectText(std::int32_t objectIndex, const std::u16string& objectPath,
                              const std::u16string& text) {
  SetText(objectIndex, objectPath, 0, TDrawingRichString::Create(text), TRichString());
}

void TXlsChart::SetObjectText(std::int32_t objectIndex, const std::u16string& objectPath,
                              const TRichString& text) {
  SetText(objectIndex, objectPath, 1, TDrawingRichString::Null(), text);
}

void TXlsChart::SetObjectText(std::int32_t objectIndex, const std::u16string& objectPath,
                              const TDrawingRichString& text) {
  SetText(objectIndex, objectPath, 2, text, TRichString());
}

void TXlsChart::GetImage(std::int32_t imageIndex, const std::u16string& objectPath, bool usePath,
                         TXlsImgType& imageType, rtl::TStream& stream) const {
  RequireAttached();
  if (xlsx_ != nullptr) {
    TEscherOPTRecord* opt = nullptr;
    if (usePath) {
      opt = UserShapeAt(imageIndex, objectPath, TbnParam::ImageIndex).Opt();
    } else {
      // Without a path the index counts pictures, not shapes. If the first and third of three user
      // shapes hold images, imageIndex 2 means the third shape, and 3 is out of range.
      std::vector<TEscherOPTRecord*> pictures;
      for (std::int32_t i = 0; i < Get_ObjectCount(); ++i)
        if (TEscherOPTRecord* shape = xlsx_->UserShapeList->Item(i).OptRec();
            shape != nullptr && shape->HasBlip())
          pictures.push_back(shape);
      TExcelFile::CheckRange(imageIndex, 1, static_cast<std::int32_t>(pictures.size()), TbnParam::ImageIndex);
      opt = pictures[static_cast<std::size_t>(imageIndex - 1)];
    }
    if (opt != nullptr) opt->GetImageFromStream(&stream, imageType);
    return;
  }
  TTbnChart& chart = RequireChart();
  TDrawing* drawing = chart.ObjectDrawing.get();
  // The upper limit depends on what the index counts: images of the drawing when no path is used,
  // objects when the path leaves the choice to the index. A missing drawing counts as 0, so a
  // plain image index fails as out of range before the missing drawing is reported.
  if (!usePath)
    TExcelFile::CheckRange(imageIndex, 1, drawing != nullptr ? drawing->Get_DrawingCount() : 0,
                           TbnParam::ImageIndex);
  else if (!PathIntoGroup(objectPath))
    TExcelFile::CheckRange(imageIndex, 1, Get_ObjectCount(), TbnParam::ImageIndex);
  if (drawing == nullptr) throw ETabulonException(u"This sheet cannot hold drawing objects.");
  drawing->GetDrawingFromStream(imageIndex - 1, objectPath, usePath, &stream, imageType);
}

void TXlsChart::AddAutoShape(const std::shared_ptr<IShapeProperties>& shapeProperties) {
  RequireAttached();
  const std::int32_t sheet = workbook_ != nullptr ? workbook_->GetSheetIndexFromID(sheetId_) : 0;
  // With a chart section the call goes through its AddAutoShape, which itself decides between a
  // user shape and the drawing. Without one the shape goes straight to the model, with the host
  // sheet holding its records.
  if (chart_ != nullptr)
    chart_->AddAutoShape(workbook_, sheet, shapeProperties);
  else
    TTbnChart::AddUserShape(*host_, *xlsx_, workbook_, sheet, shapeProperties);
}

// Lists the chart groups in the order of TChartOptionsComparer. The sort is stable, so groups that
// compare equal stay in the order they were read. For binary records the list is never empty: one
// unknown entry stands for a chart with no groups.
std::vector<std::shared_ptr<IChartOptions>> TXlsChart::Get_ChartOptions() const {
  if (const std::unique_ptr<TXlsxChartView> view = XlsxView()) {
    std::vector<std::shared_ptr<IChartOptions>> groups = view->ChartOptions();
    std::stable_sort(groups.begin(), groups.end(), TChartOptionsComparer());
    return groups;
  }
  std::vector<std::shared_ptr<IChartOptions>> result;
  const TChartChartRecord* chartRecord = chart_ != nullptr ? chart_->Def().ChartRecord() : nullptr;
  if (chartRecord == nullptr) return {TUnknownChartOptions_Create()};
  const TChartReadContext context = Context();
  for (TChartAxisParentRecord* parent : chartRecord->FindAllRec<TChartAxisParentRecord>()) {
    for (TChartChartFormatRecord* group : parent->FindAllRec<TChartChartFormatRecord>()) {
      const TChartBaseRecordList* children = group->Children();
      TBaseRecord* typeRecord = nullptr;
      for (std::int32_t i = 0; children != nullptr && i < children->Get_Count() && typeRecord == nullptr; ++i)
        if (IsChartTypeRecord(children->Get_Item(i))) typeRecord = children->Get_Item(i);
      // A group without a type record still gets an entry, so the list has as many entries as the
      // axis parents have groups.
      if (typeRecord == nullptr) {
        result.push_back(TUnknownChartOptions_Create());
        continue;
      }
      TGroupParts parts;
      ReadGroupParts(*children, context, parts);
      result.push_back(GetOneChart(*parent, *group, typeRecord, parts, context));
    }
  }
  if (result.empty()) return {TUnknownChartOptions_Create()};
  std::stable_sort(result.begin(), result.end(), TChartOptionsComparer());
  return result;
}

std::int32_t TXlsChart::Get_SeriesCount() const {
  RequireAttached();
  if (const std::unique_ptr<TXlsxChartView> view = XlsxView()) return view->SeriesCount();
  return RequireChart().Def().Get_Cache().Series().Get_Count();
}

void TXlsChart::CheckSeriesIndex(std::int32_t index) const {
  // The count is read anew for every check, so an index that was valid before a deletion can be
  // refused afterwards. With no series every index is out of range.
  TExcelFile::CheckRange(index, 1, Get_SeriesCount(), TbnParam::SeriesIndex);
}

std::shared_ptr<IChartSeries> TXlsChart::GetSeries(std::int32_t index, bool getDefinitions, bool getValues,
                                                   bool getOptions) const {
  RequireAttached();
  CheckSeriesIndex(index);
  const TChartReadContext context = Context();
  // If the sheet id no longer leads to a sheet, references cannot be worked out. The caller then
  // gets a series with empty texts whose values are #REF! errors, not an exception.
  if (context.Sheet < 1) {
    const TCellValue ref(TTbnFormulaErrorValue::ErrRef);
    return TChartSeries_Create(u"", u"", u"", ref, {ref}, {ref}, {}, {}, 0, 0, 0);
  }
  if (const std::unique_ptr<TXlsxChartView> view = XlsxView())
    return view->GetSeries(index - 1, getDefinitions, getValues);
  TTbnChart& chart = RequireChart();
  const TChartSeriesRecord& series = *chart.Def().Get_Cache().Series().Get_Item(index - 1);
  return TChartOptionReaders::GetValuesAndDefinition(series, context, getDefinitions, getValues, getOptions);
}

void TXlsChart::SetSeries(std::int32_t index, const IChartSeries& series) {
  RequireAttached();
  CheckSeriesIndex(index);
  if (const std::unique_ptr<TXlsxChartView> view = XlsxView()) {
    view->SetSeries(index - 1, series);
    return;
  }
  TTbnChart& chart = RequireChart();
  TChartCache& cache = chart.Def().Get_Cache();
  // The cache is passed along with the series record, so the definition is written against the
  // same cache the series was looked up in.
  TChartOptionReaders::SetDefinition(*cache.Series().Get_Item(index - 1), workbook_, series, &cache);
}

std::int32_t TXlsChart::AddSeries(const IChartSeries& series) {
  RequireAttached();
  // The new series closes its chart group, which need not be the last.
  if (const std::unique_ptr<TXlsxChartView> view = XlsxView()) return view->AddSeries(series);
  TTbnChart& chart = RequireChart();
  TChartCache& cache = chart.Def().Get_Cache();
  chart.Def().AddSeries(TChartOptionReaders::CreateSeries(Context(), series, &cache));
  return Get_SeriesCount() - 1;
}

void TXlsChart::DeleteSeries(std::int32_t index) {
  RequireAttached();
  CheckSeriesIndex(index);
  if (const std::unique_ptr<TXlsxChartView> view = XlsxView()) {
    view->DeleteSeries(index - 1);
    return;
  }
  // The index is passed on unchanged because the chart section counts series from 1, unlike the
  // view above, which counts from 0.
  RequireChart().DeleteSeries(index);
}

std::vector<std::shared_ptr<IChartAxis>> TXlsChart::GetChartAxis() const {
  RequireAttached();
  if (const std::unique_ptr<TXlsxChartView> view = XlsxView()) return view->Axes();
  return RequireChart().Def().GetChartAxis(Context());
}

std::shared_ptr<IChartLegend> TXlsChart::GetChartLegend() const {
  RequireAttached();
  if (const std::unique_ptr<TXlsxChartView> view = XlsxView()) return view->Legend();
  return RequireChart().Def().GetChartLegend(Context());
}

void TXlsChart::RemoveChartLegend() {
  RequireAttached();
  if (const std::unique_ptr<TXlsxChartView> view = XlsxView()) {
    view->RemoveLegend();
    return;
  }
  RequireChart().Def().RemoveChartLegend();
}

void TXlsChart::SetDataLabels(std::vector<std::shared_ptr<IDataLabel>> labels) {
  RequireAttached();
  // The definition must get the labels before the next statement, which moves them into
  // dataLabels_ and leaves the argument without them.
  if (chart_ != nullptr) chart_->Def().SetDataLabels(labels);
  dataLabels_ = std::move(labels);
}

}  // namespace tabulon
