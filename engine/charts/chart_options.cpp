/*
 * Builds, copies and orders the objects that describe a chart: fills, lines, markers, labels,
 * axes, legends, series and chart groups. Copies are written out by hand: Clone rebuilds an object
 * field by field or through its constructor, and parts held by unique_ptr are cloned in turn, so
 * the copy can be changed without touching the source. A few parts held by shared_ptr, such as a
 * marker's fill and a frame's extra options, are handed on as the same object. The _Create
 * functions move their arguments into a new object and return it as an interface pointer. Chart
 * groups compare, match and hash by their z-order alone.
 */
#include "engine/charts/chart_options.h"

#include "engine/core/hash_coder.h"

namespace tabulon {

namespace {

// Copies an optional owned part: an empty pointer gives an empty pointer, so callers need no check
// of their own. T's Clone must return something that converts to unique_ptr<T>, which is why the
// series fill and line types have separate helpers below.
template <typename T>
std::unique_ptr<T> CloneOf(const std::unique_ptr<T>& source) {
  return source ? source->Clone() : nullptr;
}

// Goes through CloneSeries because Clone on this type returns the base fill pointer, which does
// not convert back to the series type. Null stays null.
std::unique_ptr<TChartSeriesFillOptions> CloneFill(const TChartSeriesFillOptions* source) {
  return source != nullptr ? source->CloneSeries() : nullptr;
}

// The line counterpart of CloneFill, with the same need for CloneSeries and the same handling of
// null.
std::unique_ptr<TChartSeriesLineOptions> CloneLine(const TChartSeriesLineOptions* source) {
  return source != nullptr ? source->CloneSeries() : nullptr;
}

}  // namespace

std::unique_ptr<TChartFillOptions> TChartFillOptions::Clone() const {
  return std::make_unique<TChartFillOptions>(ForeColor, BackColor, Pattern);
}

// Same copy as CloneSeries, handed out under the base type. The object behind the pointer is still
// a full series fill, so AutomaticColors and InvertIfNegative survive the copy.
std::unique_ptr<TChartFillOptions> TChartSeriesFillOptions::Clone() const { return CloneSeries(); }

// Keeps the series type visible to the caller. A field added to the series fill has to be passed
// on here as well, or copies will carry its default.
std::unique_ptr<TChartSeriesFillOptions> TChartSeriesFillOptions::CloneSeries() const {
  return std::make_unique<TChartSeriesFillOptions>(ForeColor, BackColor, Pattern, AutomaticColors,
                                                   InvertIfNegative);
}

std::unique_ptr<TChartLineOptions> TChartLineOptions::Clone() const {
  return std::make_unique<TChartLineOptions>(LineColor, LineStyle, LineWeight);
}

// Delegates to CloneSeries so that a copy made through the base return type keeps AutomaticColors.
std::unique_ptr<TChartLineOptions> TChartSeriesLineOptions::Clone() const { return CloneSeries(); }

// The three base line fields are passed along with the series flag; the base Clone would build a
// plain TChartLineOptions and lose the flag.
std::unique_ptr<TChartSeriesLineOptions> TChartSeriesLineOptions::CloneSeries() const {
  return std::make_unique<TChartSeriesLineOptions>(LineColor, LineStyle, LineWeight, AutomaticColors);
}

std::unique_ptr<TChartSeriesPieOptions> TChartSeriesPieOptions::Clone() const {
  return std::make_unique<TChartSeriesPieOptions>(PercentSliceDistance);
}

// Takes ownership of the border line but only a share in the fill. In the parameter list the
// automatic fill flag comes before the automatic line flag, while the members are listed the other
// way round; all four flags are bool, so swapped arguments would still compile. AutomaticShape is
// not a parameter and has to be set afterwards.
TChartSeriesMarkerOptions::TChartSeriesMarkerOptions(std::unique_ptr<TChartLineOptions> borderLine,
                                                     std::shared_ptr<TTabulonObject> fill,
                                                     TChartMarkerType markerType, bool automaticFillColor,
                                                     bool automaticLineColor, bool noFill, bool noBorder,
                                                     std::int32_t markerSize, TUISize pictureSize)
    : BorderLine(std::move(borderLine)),
      Fill(std::move(fill)),
      MarkerType(markerType),
      AutomaticLineColor(automaticLineColor),
      AutomaticFillColor(automaticFillColor),
      NoFill(noFill),
      NoBorder(noBorder),
      MarkerSize(markerSize),
      PictureSize(pictureSize) {}

// The border line is cloned, while Fill is passed as the same shared object: a change made inside
// that fill shows in both the source and the copy.
std::unique_ptr<TChartSeriesMarkerOptions> TChartSeriesMarkerOptions::Clone() const {
  auto copy = std::make_unique<TChartSeriesMarkerOptions>(CloneOf(BorderLine), Fill, MarkerType,
                                                          AutomaticFillColor, AutomaticLineColor, NoFill,
                                                          NoBorder, MarkerSize, PictureSize);
  // Not covered by the constructor, so without this line the copy would fall back to the member's
  // default.
  copy->AutomaticShape = AutomaticShape;
  return copy;
}

std::unique_ptr<TChartSeriesMiscOptions> TChartSeriesMiscOptions::Clone() const {
  return std::make_unique<TChartSeriesMiscOptions>(SmoothedLine, Bubbles3D, HasShadow);
}

// The parts come in as borrowed pointers and are deep-copied, so the caller keeps its own objects
// and may destroy them afterwards. A null part stays null in the new object, which keeps "not
// given" distinct from a part with default values.
TChartSeriesOptions::TChartSeriesOptions(std::int32_t pointNumber, const TChartSeriesFillOptions* fillOptions,
                                         const TChartSeriesLineOptions* lineOptions,
                                         const TChartSeriesPieOptions* pieOptions,
                                         const TChartSeriesMarkerOptions* markerOptions,
                                         const TChartSeriesMiscOptions* miscOptions)
    : PointNumber(pointNumber),
      FillOptions(CloneFill(fillOptions)),
      LineOptions(CloneLine(lineOptions)),
      PieOptions(pieOptions != nullptr ? pieOptions->Clone() : nullptr),
      MarkerOptions(markerOptions != nullptr ? markerOptions->Clone() : nullptr),
      MiscOptions(miscOptions != nullptr ? miscOptions->Clone() : nullptr) {}

// The constructor already clones the five parts, so passing raw pointers from get() transfers no
// ownership.
std::unique_ptr<TChartSeriesOptions> TChartSeriesOptions::Clone() const {
  auto copy = std::make_unique<TChartSeriesOptions>(PointNumber, FillOptions.get(), LineOptions.get(),
                                                    PieOptions.get(), MarkerOptions.get(), MiscOptions.get());
  // These two fields lie outside the constructor's parameters and have to be carried over by hand,
  // or the copy would lose them.
  copy->ShapeProperties = ShapeProperties;
  copy->HasExtendedFormat = HasExtendedFormat;
  return copy;
}

// Stores the options under their point number, replacing what was there. After Add(3, a) and
// Add(3, b) only b remains; a is destroyed, and a pointer obtained earlier from Get(3) no longer
// points to a live object. A null pointer is stored as an entry too.
void TSeriesOptionsList::Add(std::int32_t pointNumber, std::unique_ptr<TChartSeriesOptions> options) {
  items_[pointNumber] = std::move(options);
}

// Uses find rather than operator[], so asking for a missing point does not create an entry. The
// result is borrowed from the list, and null when there is none. There is no fallback between
// keys: with only -1 stored, Get(2) returns null and the caller must ask for -1 itself.
TChartSeriesOptions* TSeriesOptionsList::Get(std::int32_t pointNumber) const {
  const auto it = items_.find(pointNumber);
  return it == items_.end() ? nullptr : it->second.get();
}

// Keeps the point numbers as keys and clones the options behind them. An entry that holds null is
// copied as a null entry, not dropped.
std::unique_ptr<TSeriesOptionsList> TSeriesOptionsList::Clone() const {
  auto copy = std::make_unique<TSeriesOptionsList>();
  for (const auto& [key, value] : items_) copy->Add(key, CloneOf(value));
  return copy;
}

// Starts from a default object and assigns field by field, so a new field that is not added here
// silently keeps its default in copies. TextColor and Position are optional owned parts and go
// through CloneOf; plain assignment of a unique_ptr would not compile.
std::unique_ptr<TChartTextOptions> TChartTextOptions::Clone() const {
  auto copy = std::make_unique<TChartTextOptions>();
  copy->X = X;
  copy->Y = Y;
  copy->Width = Width;
  copy->Height = Height;
  copy->Font = Font;
  copy->HAlign = HAlign;
  copy->VAlign = VAlign;
  copy->BackgroundMode = BackgroundMode;
  copy->TextColor = CloneOf(TextColor);
  copy->Rotation = Rotation;
  copy->Position = CloneOf(Position);
  return copy;
}

// The deletion flag and the text options are independent: an entry without text options clones to
// one without them, whatever the flag says.
std::unique_ptr<TLegendEntryOptions> TLegendEntryOptions::Clone() const {
  return std::make_unique<TLegendEntryOptions>(EntryDeleted, CloneOf(TextOptions));
}

// Same contract as the series options lookup: a borrowed pointer, null for an unknown id, and no
// entry created by asking.
TLegendEntryOptions* TLegendOptionsList::Get(std::int32_t id) const {
  const auto it = items_.find(id);
  return it == items_.end() ? nullptr : it->second.get();
}

// Deep copy under the same ids; the new list shares no entry object with this one.
std::unique_ptr<TLegendOptionsList> TLegendOptionsList::Clone() const {
  auto copy = std::make_unique<TLegendOptionsList>();
  for (const auto& [key, value] : items_) copy->Add(key, CloneOf(value));
  return copy;
}

// The plus and minus sides each have a definition and values, copied separately so that they may
// differ. The line is the one optional owned part here and gets a copy of its own.
std::unique_ptr<TChartErrorBars> TChartErrorBars::Clone() const {
  auto copy = std::make_unique<TChartErrorBars>();
  copy->Direction = Direction;
  copy->BarType = BarType;
  copy->ErrorType = ErrorType;
  copy->TShaped = TShaped;
  copy->Value = Value;
  copy->LineOptions = CloneOf(LineOptions);
  copy->PlusDefinition = PlusDefinition;
  copy->PlusValues = PlusValues;
  copy->MinusDefinition = MinusDefinition;
  copy->MinusValues = MinusValues;
  return copy;
}

// Exchanges the owned line for another and hands the old one to the caller, who then owns it.
// Passing null leaves the error bars without a line.
std::unique_ptr<TChartLineOptions> TChartErrorBars::ReleaseLineOptions(
    std::unique_ptr<TChartLineOptions> replacement) {
  // The old line must be moved out first: assigning the replacement while LineOptions still owned
  // it would destroy it.
  std::unique_ptr<TChartLineOptions> released = std::move(LineOptions);
  LineOptions = std::move(replacement);
  return released;
}

// Line and fill are cloned, but the extra options are passed on as the same shared object, so
// source and copy see each other's changes to it.
std::shared_ptr<IChartFrameOptions> TChartFrameOptions::Clone() const {
  return TChartFrameOptions_Create(CloneOf(lineOptions_), CloneOf(fillOptions_), roundedCorners_,
                                   extraOptions_);
}

// Moves the line and fill into the frame, leaving the caller's pointers empty. Either may be null
// for a frame without that part. The extra options remain shared with whoever else holds them.
std::shared_ptr<IChartFrameOptions> TChartFrameOptions_Create(std::unique_ptr<TChartLineOptions> lineOptions,
                                                              std::unique_ptr<TChartFillOptions> fillOptions,
                                                              bool roundedCorners,
                                                              std::shared_ptr<TTabulonObject> extraOptions) {
  return std::make_shared<TChartFrameOptions>(std::move(lineOptions), std::move(fillOptions), roundedCorners,
                                              std::move(extraOptions));
}

// Everything here is copied by plain assignment, with no optional owned parts. A field added to
// the class needs its line here too.
std::unique_ptr<TDataLabelOptions> TDataLabelOptions::Clone() const {
  auto copy = std::make_unique<TDataLabelOptions>();
  copy->AutoColor = AutoColor;
  copy->ShowLegendKey = ShowLegendKey;
  copy->ShowSeriesName = ShowSeriesName;
  copy->ShowCategoryName = ShowCategoryName;
  copy->ShowValue = ShowValue;
  copy->ShowPercentage = ShowPercentage;
  copy->ShowBubbleSize = ShowBubbleSize;
  copy->Separator = Separator;
  copy->DataValue = DataValue;
  copy->Deleted = Deleted;
  copy->Position = Position;
  return copy;
}

// Text options, label options and frame are cloned, so the copy can be restyled on its own; the
// remaining fields are assigned. The frame is tested first because a label may have none.
std::shared_ptr<IDataLabel> TDataLabel::Clone() const {
  auto copy = TDataLabel_Create();
  copy->textOptions_ = CloneOf(textOptions_);
  copy->frame_ = frame_ ? frame_->Clone() : nullptr;
  copy->labelValues_ = labelValues_;
  copy->labelDefinition_ = labelDefinition_;
  copy->linkedTo_ = linkedTo_;
  copy->seriesIndex_ = seriesIndex_;
  copy->dataPointIndex_ = dataPointIndex_;
  copy->labelOptions_ = CloneOf(labelOptions_);
  copy->numberFormat_ = numberFormat_;
  return copy;
}

std::shared_ptr<IDataLabel> TDataLabel_Create() { return std::make_shared<TDataLabel>(); }

// Starts with empty lists instead of null ones, so formats and legend entries can be added to a
// new series straight away.
TChartSeries::TChartSeries()
    : options_(std::make_unique<TSeriesOptionsList>()),
      legendOptions_(std::make_unique<TLegendOptionsList>()) {}

// Takes strings and vectors by value and moves them in, so a caller that passes temporaries or
// moved arguments pays for no extra copy. Point formats and legend entries are not parameters:
// both lists start empty and are filled after construction.
TChartSeries::TChartSeries(std::u16string titleDefinition, std::u16string dataDefinition,
                           std::u16string categoriesDefinition, TCellValue titleValue,
                           std::vector<TCellValue> dataValues, std::vector<TCellValue> categoriesValues,
                           std::vector<std::u16string> dataFormats,
                           std::vector<std::u16string> categoriesFormats, std::int32_t chartOptionsIndex,
                           std::int32_t seriesIndex, std::int32_t seriesNumber)
    : titleDefinition_(std::move(titleDefinition)),
      dataDefinition_(std::move(dataDefinition)),
      categoriesDefinition_(std::move(categoriesDefinition)),
      titleValue_(std::move(titleValue)),
      dataValues_(std::move(dataValues)),
      categoriesValues_(std::move(categoriesValues)),
      dataFormats_(std::move(dataFormats)),
      categoriesFormats_(std::move(categoriesFormats)),
      chartOptionsIndex_(chartOptionsIndex),
      seriesIndex_(seriesIndex),
      seriesNumber_(seriesNumber),
      options_(std::make_unique<TSeriesOptionsList>()),
      legendOptions_(std::make_unique<TLegendOptionsList>()) {}

std::shared_ptr<IChartSeries> TChartSeries_Create() { return std::make_shared<TChartSeries>(); }

// Moves its by-value arguments on to the full constructor. The definitions and the data vectors
// run in the order title, data, categories, then the three indexes; neighbours share a type, so
// the compiler will not catch an exchange.
std::shared_ptr<IChartSeries> TChartSeries_Create(
    std::u16string titleDefinition, std::u16string dataDefinition, std::u16string categoriesDefinition,
    TCellValue titleValue, std::vector<TCellValue> dataValues, std::vector<TCellValue> categoriesValues,
    std::vector<std::u16string> dataFormats, std::vector<std::u16string> categoriesFormats,
    std::int32_t chartOptionsIndex, std::int32_t seriesIndex, std::int32_t seriesNumber) {
  return std::make_shared<TChartSeries>(
      std::move(titleDefinition), std::move(dataDefinition), std::move(categoriesDefinition),
      std::move(titleValue), std::move(dataValues), std::move(categoriesValues), std::move(dataFormats),
      std::move(categoriesFormats), chartOptionsIndex, seriesIndex, seriesNumber);
}

std::unique_ptr<TAxisTickOptions> TAxisTickOptions::Clone() const {
  auto copy = std::make_unique<TAxisTickOptions>();
  copy->MajorTickType = MajorTickType;
  copy->MinorTickType = MinorTickType;
  copy->LabelPosition = LabelPosition;
  copy->BackgroundMode = BackgroundMode;
  copy->LabelColor = LabelColor;
  copy->Rotation = Rotation;
  return copy;
}

// The axis line, both sets of grid lines and the walls or floor are each optional. An absent one
// stays absent in the copy rather than turning into a default line.
std::unique_ptr<TAxisLineOptions> TAxisLineOptions::Clone() const {
  auto copy = std::make_unique<TAxisLineOptions>();
  copy->AxisLine = CloneOf(AxisLine);
  copy->MajorGridLines = CloneOf(MajorGridLines);
  copy->MinorGridLines = CloneOf(MinorGridLines);
  copy->WallsOrFloor = CloneOf(WallsOrFloor);
  copy->AxisHidden = AxisHidden;
  return copy;
}

// Tick, line and range options are taken over from the caller, but the caption is cloned because
// it arrives as a shared pointer. Later changes to the caller's label therefore do not reach the
// axis.
TBaseAxis::TBaseAxis(const TTbnChartFont& font, std::unique_ptr<TAxisTickOptions> tickOptions,
                     std::u16string numberFormat, std::unique_ptr<TAxisLineOptions> lineOptions,
                     std::unique_ptr<TAxisRangeOptions> rangeOptions,
                     const std::shared_ptr<IDataLabel>& caption)
    : Font(font),
      TickOptions(std::move(tickOptions)),
      NumberFormat(std::move(numberFormat)),
      LineOptions(std::move(lineOptions)),
      RangeOptions(std::move(rangeOptions)),
      Caption(caption ? caption->Clone() : nullptr) {}

// The common half of the axis Clone methods: it overwrites the base fields of target with deep
// copies and leaves the derived fields alone. A field added to TBaseAxis belongs here, so that
// both kinds of axis copy it.
void TBaseAxis::CopyBaseTo(TBaseAxis& target) const {
  target.Font = Font;
  target.TickOptions = CloneOf(TickOptions);
  target.NumberFormat = NumberFormat;
  target.LineOptions = CloneOf(LineOptions);
  target.RangeOptions = CloneOf(RangeOptions);
  target.Caption = Caption ? Caption->Clone() : nullptr;
}

// The constructor sets only the value axis's own six fields; CopyBaseTo then fills in font, ticks,
// lines, range and caption. Leaving out that call would give a copy with the right scale but
// default base parts.
std::unique_ptr<TBaseAxis> TValueAxis::Clone() const {
  auto copy = std::make_unique<TValueAxis>(Min, Max, Major, Minor, CrossValue, Options);
  CopyBaseTo(*copy);
  return copy;
}

// Same two halves as the value axis, but the category fields are assigned one by one after a
// default construction. The copy is returned as TBaseAxis, the type in which TChartAxis holds its
// category axis.
std::unique_ptr<TBaseAxis> TCategoryAxis::Clone() const {
  auto copy = std::make_unique<TCategoryAxis>();
  CopyBaseTo(*copy);
  copy->Min = Min;
  copy->Max = Max;
  copy->MajorValue = MajorValue;
  copy->MajorUnits = MajorUnits;
  copy->MinorValue = MinorValue;
  copy->MinorUnits = MinorUnits;
  copy->BaseUnits = BaseUnits;
  copy->CrossCategory = CrossCategory;
  copy->Options = Options;
  return copy;
}

// A null axis is replaced by a default one, so after construction both pointers refer to an
// object. The first axis is taken as TBaseAxis, which lets a value axis stand in the category
// position; the default there is a TCategoryAxis.
TChartAxis::TChartAxis(std::int32_t index, TUIRectangle axisLocation, std::unique_ptr<TBaseAxis> categoryAxis,
                       std::unique_ptr<TValueAxis> valueAxis)
    : index_(index),
      axisLocation_(axisLocation),
      categoryAxis_(categoryAxis ? std::move(categoryAxis) : std::make_unique<TCategoryAxis>()),
      valueAxis_(valueAxis ? std::move(valueAxis) : std::make_unique<TValueAxis>()) {}

// Keeps the rule set up by the constructor: null resets to a default value axis instead of
// clearing the pointer. The previous axis is destroyed, so borrowed pointers to it end here.
void TChartAxis::Set_ValueAxis(std::unique_ptr<TValueAxis> value) {
  valueAxis_ = value ? std::move(value) : std::make_unique<TValueAxis>();
}

std::shared_ptr<IChartAxis> TChartAxis_Create(std::int32_t index, TUIRectangle axisLocation,
                                              std::unique_ptr<TBaseAxis> categoryAxis,
                                              std::unique_ptr<TValueAxis> valueAxis) {
  return std::make_shared<TChartAxis>(index, axisLocation, std::move(categoryAxis), std::move(valueAxis));
}

// Takes over the text options and keeps the frame it is given without cloning it, so a caller that
// wants a separate frame must pass a clone, as Clone does. The four position values are stored
// unchanged.
TChartLegend::TChartLegend(TChartLegendPos placement, bool canOverlap,
                           std::shared_ptr<IChartFrameOptions> frame,
                           std::unique_ptr<TChartTextOptions> textOptions, std::int64_t x, std::int64_t y,
                           std::int64_t width, std::int64_t height)
    : frame_(std::move(frame)),
      x_(x),
      y_(y),
      width_(width),
      height_(height),
      placement_(placement),
      canOverlap_(canOverlap),
      textOptions_(std::move(textOptions)) {}

// Clones the frame and text options before handing them to the factory, since the constructor
// would otherwise share the frame between both legends.
std::shared_ptr<IChartLegend> TChartLegend::Clone() const {
  return TChartLegend_Create(placement_, canOverlap_, frame_ ? frame_->Clone() : nullptr,
                             CloneOf(textOptions_), x_, y_, width_, height_);
}

std::shared_ptr<IChartLegend> TChartLegend_Create(TChartLegendPos placement, bool canOverlap,
                                                  std::shared_ptr<IChartFrameOptions> frame,
                                                  std::unique_ptr<TChartTextOptions> textOptions,
                                                  std::int64_t x, std::int64_t y, std::int64_t width,
                                                  std::int64_t height) {
  return std::make_shared<TChartLegend>(placement, canOverlap, std::move(frame), std::move(textOptions), x, y,
                                        width, height);
}

// The plot area's frame is optional, and the test keeps an absent frame absent.
std::unique_ptr<TChartPlotArea> TChartPlotArea::Clone() const {
  return std::make_unique<TChartPlotArea>(Frame ? Frame->Clone() : nullptr);
}

std::unique_ptr<TChartOneDropBar> TChartOneDropBar::Clone() const {
  return std::make_unique<TChartOneDropBar>(Frame ? Frame->Clone() : nullptr, GapWidth);
}

// The up bar, down bar, drop lines and high-low lines are independent optional parts, so a group
// with only high-low lines copies to one with only high-low lines.
std::unique_ptr<TChartDropBars> TChartDropBars::Clone() const {
  auto copy = std::make_unique<TChartDropBars>();
  copy->UpBar = CloneOf(UpBar);
  copy->DownBar = CloneOf(DownBar);
  copy->DropLines = CloneOf(DropLines);
  copy->HiLoLines = CloneOf(HiLoLines);
  return copy;
}

// Takes over the series options and plot area and shares the default label with the caller. Nulls
// are kept as given: unlike TChartSeries, no empty options list is created here.
TChartOptions::TChartOptions(TChartType chartType, bool changeColorsOnEachSeries, std::int32_t zOrder,
                             std::int32_t axisNumber, std::unique_ptr<TSeriesOptionsList> seriesOptions,
                             std::unique_ptr<TChartPlotArea> plotArea,
                             std::shared_ptr<IDataLabel> defaultLabel)
    : chartType_(chartType),
      changeColors_(changeColorsOnEachSeries),
      zOrder_(zOrder),
      axisNumber_(axisNumber),
      seriesOptions_(std::move(seriesOptions)),
      plotArea_(std::move(plotArea)),
      defaultLabel_(std::move(defaultLabel)) {}

// Orders chart groups by z-order, lowest first: 0 against 2 gives -1, 2 against 0 gives 1, and
// equal values give 0. Comparing rather than subtracting avoids overflow when the two values lie
// far apart.
std::int32_t TChartOptions::CompareTo(const IChartOptions& other) const {
  if (zOrder_ < other.zOrder_) return -1;
  return zOrder_ > other.zOrder_ ? 1 : 0;
}

// Null and objects of another type both fail the cast and give 1, so this object ranks after them.
std::int32_t TChartOptions::CompareTo(const TTabulonObject* other) const {
  const auto* options = dynamic_cast<const TChartOptions*>(other);
  if (options == nullptr) return 1;
  return CompareTo(*options);
}

// Agrees with CompareTo returning 0: two groups with the same z-order are equal even when their
// chart types or series differ. Do not use it to find out whether two groups have the same
// content.
bool TChartOptions::Equals(const TTabulonObject* other) const {
  const auto* options = dynamic_cast<const TChartOptions*>(other);
  return options != nullptr && options->zOrder_ == zOrder_;
}

// Hashes only the field that Equals looks at, so equal groups get equal hashes. If Equals ever
// takes in more fields, this may stay as it is or grow with it, but it must not use a field that
// Equals ignores.
std::int32_t TChartOptions::GetHashCode() const { return HashCoder::GetHash({zOrder_}); }

// Receives the chart type from its caller, whereas the bar, pie and scatter constructors fix their
// own. The axis number comes before changeColors here but last among the scalars of the base
// constructor; bool and integer convert silently, so keep the two orders apart when editing.
TAreaLineChartOptions::TAreaLineChartOptions(TChartType chartType, std::int32_t axisNumber, bool changeColors,
                                             std::int32_t zOrder,
                                             std::unique_ptr<TSeriesOptionsList> seriesOptions,
                                             std::unique_ptr<TChartPlotArea> plotArea,
                                             TStackedMode stackedMode, bool hasShadow,
                                             std::unique_ptr<TChartDropBars> dropBars,
                                             std::shared_ptr<IDataLabel> defaultLabel)
    : TChartOptions(chartType, changeColors, zOrder, axisNumber, std::move(seriesOptions),
                    std::move(plotArea), std::move(defaultLabel)),
      stackedMode_(stackedMode),
      hasShadow_(hasShadow),
      dropBars_(std::move(dropBars)) {}

// Upright and horizontal bars share TChartType::Bar and are told apart by the horizontal flag
// alone. Overlap and gap are neighbouring doubles, stored as given, so their order at the call
// matters.
TBarChartOptions::TBarChartOptions(std::int32_t axisNumber, bool changeColors, std::int32_t zOrder,
                                   std::unique_ptr<TSeriesOptionsList> seriesOptions,
                                   std::unique_ptr<TChartPlotArea> plotArea, double barOverlap,
                                   double categoriesGap, bool horizontal, TStackedMode stackedMode,
                                   bool hasShadow, std::unique_ptr<TChartLineOptions> seriesLines,
                                   std::shared_ptr<IDataLabel> defaultLabel)
    : TChartOptions(TChartType::Bar, changeColors, zOrder, axisNumber, std::move(seriesOptions),
                    std::move(plotArea), std::move(defaultLabel)),
      barOverlap_(barOverlap),
      categoriesGap_(categoriesGap),
      horizontal_(horizontal),
      stackedMode_(stackedMode),
      hasShadow_(hasShadow),
      seriesLines_(std::move(seriesLines)) {}

TPieChartOptions::TPieChartOptions(std::int32_t axisNumber, bool changeColors, std::int32_t zOrder,
                                   std::unique_ptr<TSeriesOptionsList> seriesOptions,
                                   std::unique_ptr<TChartPlotArea> plotArea, std::int32_t firstSliceAngle,
                                   std::int32_t donutRadius, bool hasShadow, bool leaderLines,
                                   std::unique_ptr<TChartLineOptions> leaderLineStyle,
                                   std::shared_ptr<IDataLabel> defaultLabel)
    : TChartOptions(TChartType::Pie, changeColors, zOrder, axisNumber, std::move(seriesOptions),
                    std::move(plotArea), std::move(defaultLabel)),
      donutRadius_(donutRadius),
      hasShadow_(hasShadow),
      leaderLines_(leaderLines),
      leaderLineStyle_(std::move(leaderLineStyle)) {
  // The angle goes through the setter rather than the initialiser list, so construction and later
  // changes store it by the same route. By now the base and the other members are already set.
  Set_FirstSliceAngle(firstSliceAngle);
}

// Covers scatter and bubble charts under the one type TChartType::Scatter; isBubbleChart tells
// them apart. The bubble settings are stored even when that flag is false.
TScatterChartOptions::TScatterChartOptions(std::int32_t axisNumber, bool changeColors, std::int32_t zOrder,
                                           std::unique_ptr<TSeriesOptionsList> seriesOptions,
                                           std::unique_ptr<TChartPlotArea> plotArea,
                                           std::int32_t bubblePercentRatio, TBubbleSizeType bubbleSizeType,
                                           bool isBubbleChart, bool showNegativeBubbles,
                                           bool bubblesHaveShadow, std::shared_ptr<IDataLabel> defaultLabel)
    : TChartOptions(TChartType::Scatter, changeColors, zOrder, axisNumber, std::move(seriesOptions),
                    std::move(plotArea), std::move(defaultLabel)),
      bubblePercentRatio_(bubblePercentRatio),
      bubbleSizeType_(bubbleSizeType),
      isBubbleChart_(isBubbleChart),
      showNegativeBubbles_(showNegativeBubbles),
      bubblesHaveShadow_(bubblesHaveShadow) {}

// Passes the arguments through in the same order and leaves the caller's unique pointers empty.
// The chart type is not among them; it follows from the class created here.
std::shared_ptr<IAreaChartOptions> TAreaChartOptions_Create(std::int32_t axisNumber, bool changeColors,
                                                            std::int32_t zOrder,
                                                            std::unique_ptr<TSeriesOptionsList> seriesOptions,
                                                            std::unique_ptr<TChartPlotArea> plotArea,
                                                            TStackedMode stackedMode, bool hasShadow,
                                                            std::unique_ptr<TChartDropBars> dropBars,
                                                            std::shared_ptr<IDataLabel> defaultLabel) {
  return std::make_shared<TAreaChartOptions>(axisNumber, changeColors, zOrder, std::move(seriesOptions),
                                             std::move(plotArea), stackedMode, hasShadow, std::move(dropBars),
                                             std::move(defaultLabel));
}

std::shared_ptr<ILineChartOptions> TLineChartOptions_Create(std::int32_t axisNumber, bool changeColors,
                                                            std::int32_t zOrder,
                                                            std::unique_ptr<TSeriesOptionsList> seriesOptions,
                                                            std::unique_ptr<TChartPlotArea> plotArea,
                                                            TStackedMode stackedMode, bool hasShadow,
                                                            std::unique_ptr<TChartDropBars> dropBars,
                                                            std::shared_ptr<IDataLabel> defaultLabel) {
  return std::make_shared<TLineChartOptions>(axisNumber, changeColors, zOrder, std::move(seriesOptions),
                                             std::move(plotArea), stackedMode, hasShadow, std::move(dropBars),
                                             std::move(defaultLabel));
}

std::shared_ptr<IBarChartOptions> TBarChartOptions_Create(
    std::int32_t axisNumber, bool changeColors, std::int32_t zOrder,
    std::unique_ptr<TSeriesOptionsList> seriesOptions, std::unique_ptr<TChartPlotArea> plotArea,
    double barOverlap, double categoriesGap, bool horizontal, TStackedMode stackedMode, bool hasShadow,
    std::unique_ptr<TChartLineOptions> seriesLines, std::shared_ptr<IDataLabel> defaultLabel) {
  return std::make_shared<TBarChartOptions>(
      axisNumber, changeColors, zOrder, std::move(seriesOptions), std::move(plotArea), barOverlap,
      categoriesGap, horizontal, stackedMode, hasShadow, std::move(seriesLines), std::move(defaultLabel));
}

// The first slice angle and donut radius are adjacent integers of the same type, so take care with
// their order. The angle ends up in the setter called by the constructor.
std::shared_ptr<IPieChartOptions> TPieChartOptions_Create(
    std::int32_t axisNumber, bool changeColors, std::int32_t zOrder,
    std::unique_ptr<TSeriesOptionsList> seriesOptions, std::unique_ptr<TChartPlotArea> plotArea,
    std::int32_t firstSliceAngle, std::int32_t donutRadius, bool hasShadow, bool leaderLines,
    std::unique_ptr<TChartLineOptions> leaderLineStyle, std::shared_ptr<IDataLabel> defaultLabel) {
  return std::make_shared<TPieChartOptions>(axisNumber, changeColors, zOrder, std::move(seriesOptions),
                                            std::move(plotArea), firstSliceAngle, donutRadius, hasShadow,
                                            leaderLines, std::move(leaderLineStyle), std::move(defaultLabel));
}

std::shared_ptr<IScatterChartOptions> TScatterChartOptions_Create(
    std::int32_t axisNumber, bool changeColors, std::int32_t zOrder,
    std::unique_ptr<TSeriesOptionsList> seriesOptions, std::unique_ptr<TChartPlotArea> plotArea,
    std::int32_t bubblePercentRatio, TBubbleSizeType bubbleSizeType, bool isBubbleChart,
    bool showNegativeBubbles, bool bubblesHaveShadow, std::shared_ptr<IDataLabel> defaultLabel) {
  return std::make_shared<TScatterChartOptions>(
      axisNumber, changeColors, zOrder, std::move(seriesOptions), std::move(plotArea), bubblePercentRatio,
      bubbleSizeType, isBubbleChart, showNegativeBubbles, bubblesHaveShadow, std::move(defaultLabel));
}

std::shared_ptr<IUnknownChartOptions> TUnknownChartOptions_Create() {
  return std::make_shared<TUnknownChartOptions>();
}

}  // namespace tabulon
