/*
 * Holds the state of a chart as plain data: objects are built with their parts, then read and
 * changed through accessors or public fields. TChartOptions and its subclasses describe one chart
 * group each, TChartSeries keeps formulas beside their values, and the format of a point is found
 * by its number in a TSeriesOptionsList. Raw pointers from getters are borrowed, may be null where
 * a part is optional, and dangle once a setter replaces the part. Fields are independent: setting
 * a formula or a flag does not update the values or colours beside it.
 */
#pragma once
// The chart object model: the option objects through which a program reads a chart (series,
// fills, lines, markers, fonts, texts, data labels, axes, the legend and the options of each chart
// group). They carry no behaviour beyond construction, accessors, copying and ordering.
//
// Plain option objects have one owner and copy with Clone. Objects handed to programs
// (series, frames, labels, axes, legend, chart-group options) are held through std::shared_ptr.
// Every owned sub-object is a std::unique_ptr: a setter replaces and frees what it held.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cell_value.h"
#include "engine/core/root_object.h"
#include "engine/core/tbn_font.h"
#include "engine/graphics/ui_color.h"
#include "engine/graphics/ui_types.h"

namespace tabulon {

// Numbered as the chart record fields they are read from; values the readers produce beyond the
// named ones are kept as read.
enum class TChartPatternStyle : std::int32_t { None = 0, Solid = 1 };
// Zero is Solid here, whereas zero is None in TChartPatternStyle and TChartMarkerType. A
// zero-initialised line style is therefore a visible one, and the absence of a line has to be
// tested as None (5).
enum class TChartLineStyle : std::int32_t {
  Solid = 0,
  Dash = 1,
  Dot = 2,
  DashDot = 3,
  DashDotDot = 4,
  None = 5,
  DarkGray = 6,
  MediumGray = 7,
  LightGray = 8
};
// Just two values are named. A marker type read as 3, for example, is held as the bare number 3,
// so a switch over this type needs a default branch.
enum class TChartMarkerType : std::int32_t { None = 0, Picture = 10 };
// Numbering starts at 1, so a zero-initialised value names neither mode. The fields of this type
// below are given Transparent explicitly for that reason.
enum class TBackgroundMode : std::int32_t { Transparent = 1, Opaque = 2 };
// Has no named values. The fixed underlying type lets it hold whatever 32-bit number was read,
// without loss; compare it through a cast to the number.
enum class TChartLabelPositionMode : std::int32_t {};
// Cross equals Inside and Outside combined as bits (1 | 2 = 3), so a test of bit 1 or bit 2 also
// holds for Cross.
enum class TTickType : std::int32_t { None = 0, Inside = 1, Outside = 2, Cross = 3 };
enum class TAxisLabelPosition : std::int32_t { None = 0, Low = 1, High = 2, NextToAxis = 3 };
// Bit sets kept in one byte (the low byte of the record's flags).
using TValueAxisOptions = std::uint8_t;
using TCategoryAxisOptions = std::uint8_t;
// The numbers 5 and 6 have no name, so the values can't be used as an index into a table of six
// entries: NotDocked would land at 7.
enum class TChartLegendPos : std::int32_t {
  Bottom = 0,
  Corner = 1,
  Top = 2,
  Right = 3,
  Left = 4,
  NotDocked = 7
};
enum class TStackedMode : std::int32_t { None = 0, Stacked = 1, Stacked100 = 2 };
// Starts at 1; a zero-initialised value is neither Area nor Width.
enum class TBubbleSizeType : std::int32_t { Area = 1, Width = 2 };
// The number 5 is unnamed. Bubble charts have no value of their own: they are Scatter groups with
// Get_IsBubbleChart set.
enum class TChartType : std::int32_t { Unknown = 0, Area = 1, Bar = 2, Line = 3, Pie = 4, Scatter = 6 };
// The enumerator Zero has the number 1; the number 0 is NotPlotted. Use the names, as a comparison
// with a literal 0 gives the other meaning.
enum class TPlotEmptyCells : std::int32_t { NotPlotted = 0, Zero = 1, Interpolated = 2 };
// Tells what a text is attached to. The numbers 5 and 6 are unnamed, so SeriesAxisTitle is 7 and
// not the next after SeriesOrPoint.
enum class TLinkOption : std::int32_t {
  None = 0,
  ChartTitle = 1,
  ValueAxisTitle = 2,
  CategoryAxisTitle = 3,
  SeriesOrPoint = 4,
  SeriesAxisTitle = 7
};
enum class TChartErrorBarDirection : std::int32_t { Y = 0, X = 1 };
// These are not bit flags: Plus | Minus is 2 | 3 = 3, which is Minus again. Bars on both sides
// must be set as Both.
enum class TChartErrorBarBarType : std::int32_t { None = 0, Both = 1, Plus = 2, Minus = 3 };
enum class TChartErrorBarErrorType : std::int32_t {};
enum class TDataLabelPosition : std::int32_t {};
enum class TLabelDataValue : std::int32_t { None = 0, Automatic = 1 };

class TChartFillOptions : public TTabulonObject {
 public:
  TChartFillOptions() = default;
  TChartFillOptions(TUIColor foreColor, TUIColor backColor, TChartPatternStyle pattern)
      : ForeColor(foreColor), BackColor(backColor), Pattern(pattern) {}
  // Virtual so that a copy made through a base pointer keeps the extra flags of a series fill.
  // Copying the object as a plain TChartFillOptions would drop them.
  virtual std::unique_ptr<TChartFillOptions> Clone() const;

  TUIColor ForeColor = TUIColor::Empty();
  TUIColor BackColor = TUIColor::Empty();
  // With the two Empty colours above, a default-constructed fill has no pattern; giving it a
  // ForeColor alone leaves Pattern at None, so both must be set.
  TChartPatternStyle Pattern = TChartPatternStyle::None;
};

class TChartSeriesFillOptions : public TChartFillOptions {
 public:
  TChartSeriesFillOptions() = default;
  // The two trailing flags are both bool, so swapping them compiles silently: the first is
  // automatic colours, the second invert if negative.
  TChartSeriesFillOptions(TUIColor foreColor, TUIColor backColor, TChartPatternStyle pattern,
                          bool automaticColors, bool invertIfNegative)
      : TChartFillOptions(foreColor, backColor, pattern),
        AutomaticColors(automaticColors),
        InvertIfNegative(invertIfNegative) {}
  std::unique_ptr<TChartFillOptions> Clone() const override;
  // std::unique_ptr results can't be covariant, so the Clone override has to return the base type.
  // This variant hands back the series type, which saves callers that store a
  // TChartSeriesFillOptions a downcast.
  std::unique_ptr<TChartSeriesFillOptions> CloneSeries() const;

  // Independent of the colours: setting it leaves ForeColor and BackColor as they were, so the
  // colours alone do not tell whether the fill is automatic.
  bool AutomaticColors = false;
  bool InvertIfNegative = false;
};

class TChartLineOptions : public TTabulonObject {
 public:
  TChartLineOptions() = default;
  // The weight is stored as given and is not rounded to one of the four named widths.
  TChartLineOptions(TUIColor lineColor, TChartLineStyle lineStyle, double lineWeight)
      : LineColor(lineColor), LineStyle(lineStyle), LineWeight(lineWeight) {}
  // Virtual for the same reason as the fill's Clone: a holder of a base pointer may really have a
  // TChartSeriesLineOptions, whose AutomaticColors must survive the copy.
  virtual std::unique_ptr<TChartLineOptions> Clone() const;

  TUIColor LineColor = TUIColor::Empty();
  // A default-constructed line is Solid with weight 1, that is, a narrow visible line. To say that
  // nothing is drawn, set None; a null pointer to the line options says only that none were given.
  TChartLineStyle LineStyle = TChartLineStyle::Solid;
  // 0.25 hairline, 1 narrow, 2 medium, 3 wide.
  double LineWeight = 1;
};

class TChartSeriesLineOptions : public TChartLineOptions {
 public:
  TChartSeriesLineOptions() = default;
  TChartSeriesLineOptions(TUIColor lineColor, TChartLineStyle lineStyle, double lineWeight,
                          bool automaticColors)
      : TChartLineOptions(lineColor, lineStyle, lineWeight), AutomaticColors(automaticColors) {}
  std::unique_ptr<TChartLineOptions> Clone() const override;
  // Copies to the derived type, as CloneSeries of the fill does, so the result can go straight
  // into TChartSeriesOptions::LineOptions.
  std::unique_ptr<TChartSeriesLineOptions> CloneSeries() const;

  bool AutomaticColors = false;
};

class TChartSeriesPieOptions : public TTabulonObject {
 public:
  // Explicit, so a bare integer is not turned into pie options by accident. The default of 0
  // leaves the slice in place; 25 moves it out by a quarter of the radius.
  explicit TChartSeriesPieOptions(std::int32_t percentSliceDistance = 0)
      : PercentSliceDistance(percentSliceDistance) {}
  std::unique_ptr<TChartSeriesPieOptions> Clone() const;
  // Percent of the radius a slice is pulled out.
  std::int32_t PercentSliceDistance;
};

// The marker drawn at each point of a series: its border, fill, type and size. A MarkerSize of 100
// is 5 points, as there are twenty units to the point.
class TChartSeriesMarkerOptions : public TTabulonObject {
 public:
  // Leaves BorderLine and Fill null and every flag false, so code reading a default marker has to
  // check both pointers.
  TChartSeriesMarkerOptions() = default;
  // Both automatic flags start from the record's one automatic bit; callers pass it twice.
  TChartSeriesMarkerOptions(std::unique_ptr<TChartLineOptions> borderLine,
                            std::shared_ptr<TTabulonObject> fill, TChartMarkerType markerType,
                            bool automaticFillColor, bool automaticLineColor, bool noFill, bool noBorder,
                            std::int32_t markerSize, TUISize pictureSize);
  // The std::unique_ptr member removes the implicit copy constructor, so this has to copy field by
  // field. A field added to the class must be added to the copy too, or clones silently get its
  // default.
  std::unique_ptr<TChartSeriesMarkerOptions> Clone() const;

  std::unique_ptr<TChartLineOptions> BorderLine;
  // A DrawingML fill, shared: nothing changes it in place.
  std::shared_ptr<TTabulonObject> Fill;
  TChartMarkerType MarkerType = TChartMarkerType::None;
  bool AutomaticLineColor = false;
  bool AutomaticFillColor = false;
  // Not a constructor argument: it is false after either constructor and has to be assigned
  // afterwards.
  bool AutomaticShape = false;
  // False does not promise a fill: Fill can still be null. The same holds for NoBorder and
  // BorderLine.
  bool NoFill = false;
  bool NoBorder = false;
  // Twentieths of a point.
  std::int32_t MarkerSize = 0;
  TUISize PictureSize;
};

class TChartSeriesMiscOptions : public TTabulonObject {
 public:
  // With all arguments defaulted this is also the default constructor. It is not explicit, so a
  // single bool converts to options with just SmoothedLine set.
  TChartSeriesMiscOptions(bool smoothedLine = false, bool bubbles3D = false, bool hasShadow = false)
      : SmoothedLine(smoothedLine), Bubbles3D(bubbles3D), HasShadow(hasShadow) {}
  std::unique_ptr<TChartSeriesMiscOptions> Clone() const;
  bool SmoothedLine;
  bool Bubbles3D;
  bool HasShadow;
};

// The format of a whole series (point -1) or of one data point.
class TChartSeriesOptions : public TTabulonObject {
 public:
  // Keeps a clone of each option object given.
  TChartSeriesOptions(std::int32_t pointNumber, const TChartSeriesFillOptions* fillOptions,
                      const TChartSeriesLineOptions* lineOptions, const TChartSeriesPieOptions* pieOptions,
                      const TChartSeriesMarkerOptions* markerOptions,
                      const TChartSeriesMiscOptions* miscOptions);
  // The parts are held by std::unique_ptr, so a copy has to clone them one by one; two series
  // options can't point to the same fill or line.
  std::unique_ptr<TChartSeriesOptions> Clone() const;

  // The same number serves as the key in TSeriesOptionsList, but Add receives the key separately.
  // Keep the two equal, or an entry is found under a number that it does not carry itself.
  std::int32_t PointNumber;
  std::unique_ptr<TChartSeriesFillOptions> FillOptions;
  std::unique_ptr<TChartSeriesLineOptions> LineOptions;
  std::unique_ptr<TChartSeriesPieOptions> PieOptions;
  std::unique_ptr<TChartSeriesMarkerOptions> MarkerOptions;
  std::unique_ptr<TChartSeriesMiscOptions> MiscOptions;
  // Neither this nor HasExtendedFormat is a constructor argument: they start null and false, and
  // are assigned once the object exists.
  std::shared_ptr<TTabulonObject> ShapeProperties;
  bool HasExtendedFormat = false;
};

// The formats of one series by point number (-1 for the whole series).
class TSeriesOptionsList : public TTabulonObject {
 public:
  // Replaces (and frees) an entry with the same point number.
  void Add(std::int32_t pointNumber, std::unique_ptr<TChartSeriesOptions> options);
  // Counts entries, not data points, and the list may have gaps. With formats for -1, 0 and 4 it
  // returns 3, so a loop from 0 to 2 would miss point 4 and the series entry; walk Items()
  // instead.
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(items_.size()); }
  // Null when the point has no format.
  TChartSeriesOptions* Get(std::int32_t pointNumber) const;
  // Runs in ascending point number, so the whole-series entry (-1) comes before those of the
  // points. The map can't be changed through this reference, but the options its pointers lead to
  // can.
  const std::map<std::int32_t, std::unique_ptr<TChartSeriesOptions>>& Items() const { return items_; }
  std::unique_ptr<TSeriesOptionsList> Clone() const;

 private:
  // Owns the options. A pointer obtained from Get stays valid while other points are added, and
  // dangles when its own number is added again or the list is destroyed.
  std::map<std::int32_t, std::unique_ptr<TChartSeriesOptions>> items_;
};

// A font of a chart with the scale it is drawn at; copied by value.
struct TTbnChartFont {
  // Copied along with the font but not looked at by IsNull.
  double Scale = 0;
  TTbnFont Font;

  // Gives a scale of 0 with a newly created font. This differs from Null(), which pairs a scale of
  // -1 with a null font.
  static TTbnChartFont Create() { return {0, TTbnFont::Create()}; }
  static TTbnChartFont Create(double scale, const TTbnFont& font) { return {scale, font}; }
  static TTbnChartFont Null() { return {-1.0, TTbnFont::Null()}; }
  // Decided by the font alone. A scale of -1 with a real font counts as having a value, and
  // Create(1.0, font) is still null when the font passed is.
  bool IsNull() const { return Font.IsNull(); }
  bool HasValue() const { return !IsNull(); }
};

class TChartLabelPosition : public TTabulonObject {
 public:
  TChartLabelPosition(TChartLabelPositionMode topLeftMode, TChartLabelPositionMode bottomRightMode,
                      std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2)
      : TopLeftMode(topLeftMode), BottomRightMode(bottomRightMode), X1(x1), Y1(y1), X2(x2), Y2(y2) {}
  // Goes through the copy constructor below, so a clone carries just the fields listed there.
  std::unique_ptr<TChartLabelPosition> Clone() const { return std::make_unique<TChartLabelPosition>(*this); }
  // Starts the base part afresh and copies the fields by hand. A field added to the class must be
  // added to this list as well; otherwise it would be left uninitialised in each copy.
  TChartLabelPosition(const TChartLabelPosition& other)
      : TTabulonObject(),
        TopLeftMode(other.TopLeftMode),
        BottomRightMode(other.BottomRightMode),
        X1(other.X1),
        Y1(other.Y1),
        X2(other.X2),
        Y2(other.Y2) {}

  TChartLabelPositionMode TopLeftMode;
  TChartLabelPositionMode BottomRightMode;
  // Plain numbers whose meaning depends on the two modes above; nothing here converts or checks
  // them.
  std::int32_t X1, Y1, X2, Y2;
};

// The format of a chart text (title, label, legend text). Positions in 1/4000 of the chart.
class TChartTextOptions : public TTabulonObject {
 public:
  // TextColor and Position are owned exclusively, so they need clones of their own; sharing them
  // between two texts is not possible.
  std::unique_ptr<TChartTextOptions> Clone() const;

  // On a chart 800 points wide, an X of 1000 is 1000 * 800 / 4000 = 200 points from the left. X
  // and Width scale with the chart's width, Y and Height with its height.
  std::int64_t X = 0, Y = 0, Width = 0, Height = 0;
  // Null until a font is given, so check HasValue before relying on it.
  TTbnChartFont Font = TTbnChartFont::Null();
  // 1 left, 2 centre, 3 right, 5 justify.
  std::int32_t HAlign = 1;
  // 0 top, 1 centre, 2 bottom, 3 justify.
  std::int32_t VAlign = 0;
  TBackgroundMode BackgroundMode = TBackgroundMode::Transparent;
  // The text colour as ForeColor.
  std::unique_ptr<TChartFillOptions> TextColor;
  // One byte, so just 0 to 255 fit: assigning -90 would store 166. The Rotation of
  // TAxisTickOptions is a 32-bit integer, and copying from it to this one can lose bits.
  std::uint8_t Rotation = 0;
  // Null unless set; X, Y, Width and Height above are then the only position data in the object.
  std::unique_ptr<TChartLabelPosition> Position;
};

class TLegendEntryOptions : public TTabulonObject {
 public:
  // Takes over the text options. Null is stored as it is, so a reader of TextOptions has to check
  // before using it.
  TLegendEntryOptions(bool entryDeleted, std::unique_ptr<TChartTextOptions> textOptions)
      : EntryDeleted(entryDeleted), TextOptions(std::move(textOptions)) {}
  std::unique_ptr<TLegendEntryOptions> Clone() const;
  // A deleted entry stays in its list and still counts in Get_Count; code that lays out the legend
  // has to look at this flag.
  bool EntryDeleted;
  std::unique_ptr<TChartTextOptions> TextOptions;
};

class TLegendOptionsList : public TTabulonObject {
 public:
  // An id already in the list has its entry replaced and freed, so pointers to the old entry
  // dangle. Passing null does not remove the id: it leaves a null entry that is still counted.
  void Add(std::int32_t id, std::unique_ptr<TLegendEntryOptions> options) { items_[id] = std::move(options); }
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(items_.size()); }
  TLegendEntryOptions* Get(std::int32_t id) const;
  // The entries are owned by the map and can't be copied with it, so each needs a clone of its
  // own.
  std::unique_ptr<TLegendOptionsList> Clone() const;

 private:
  std::map<std::int32_t, std::unique_ptr<TLegendEntryOptions>> items_;
};

// The error bars of a series in one direction. The series holds two of these, one horizontal and
// one vertical, in separate slots; Direction is stored here as well and is not set by those slots.
class TChartErrorBars : public TTabulonObject {
 public:
  std::unique_ptr<TChartErrorBars> Clone() const;
  // Hands the line options to the caller and keeps replacement.
  std::unique_ptr<TChartLineOptions> ReleaseLineOptions(std::unique_ptr<TChartLineOptions> replacement);

  TChartErrorBarDirection Direction = TChartErrorBarDirection::Y;
  // None by default, so a newly created object describes no bars until this is changed, even if
  // Value or the definitions are filled in.
  TChartErrorBarBarType BarType = TChartErrorBarBarType::None;
  // The braces give the number 0, the type having no named values to start from.
  TChartErrorBarErrorType ErrorType{};
  bool TShaped = false;
  double Value = 0;
  // Null until set. After ReleaseLineOptions the caller owns the former object, so it outlives
  // these error bars if the caller keeps it.
  std::unique_ptr<TChartLineOptions> LineOptions;
  // The definition and the values next to it are stored separately: a new definition leaves
  // PlusValues as they were, and the caller has to replace both. The minus pair works the same
  // way.
  std::u16string PlusDefinition;
  std::vector<TCellValue> PlusValues;
  std::u16string MinusDefinition;
  std::vector<TCellValue> MinusValues;
};

// ---- objects handed to programs

class TChartFrameOptions;
using IChartFrameOptions = TChartFrameOptions;

class TChartFrameOptions : public TRefCountObject {
 public:
  // Takes ownership of the line and fill, and shares the extra options with whoever else holds
  // them. Null is stored unchanged for all three, and the getters then return null.
  TChartFrameOptions(std::unique_ptr<TChartLineOptions> lineOptions,
                     std::unique_ptr<TChartFillOptions> fillOptions, bool roundedCorners,
                     std::shared_ptr<TTabulonObject> extraOptions)
      : lineOptions_(std::move(lineOptions)),
        fillOptions_(std::move(fillOptions)),
        roundedCorners_(roundedCorners),
        extraOptions_(std::move(extraOptions)) {}
  std::shared_ptr<IChartFrameOptions> Clone() const;
  TChartFillOptions* Get_FillOptions() const { return fillOptions_.get(); }
  // Frees the previous fill, so a pointer taken earlier from Get_FillOptions is invalid after
  // this. The line setter below behaves the same.
  void Set_FillOptions(std::unique_ptr<TChartFillOptions> value) { fillOptions_ = std::move(value); }
  TChartLineOptions* Get_LineOptions() const { return lineOptions_.get(); }
  void Set_LineOptions(std::unique_ptr<TChartLineOptions> value) { lineOptions_ = std::move(value); }
  // The shared_ptr is returned by reference; copy it if the object is needed after a later
  // Set_ExtraOptions.
  const std::shared_ptr<TTabulonObject>& Get_ExtraOptions() const { return extraOptions_; }
  void Set_ExtraOptions(std::shared_ptr<TTabulonObject> value) { extraOptions_ = std::move(value); }
  bool Get_RoundedCorners() const { return roundedCorners_; }
  void Set_RoundedCorners(bool value) { roundedCorners_ = value; }

 private:
  std::unique_ptr<TChartLineOptions> lineOptions_;
  std::unique_ptr<TChartFillOptions> fillOptions_;
  bool roundedCorners_;
  std::shared_ptr<TTabulonObject> extraOptions_;
};
// The smart pointers are passed by value, so std::unique_ptr arguments have to be moved in and are
// empty in the caller afterwards.
std::shared_ptr<IChartFrameOptions> TChartFrameOptions_Create(std::unique_ptr<TChartLineOptions> lineOptions,
                                                              std::unique_ptr<TChartFillOptions> fillOptions,
                                                              bool roundedCorners,
                                                              std::shared_ptr<TTabulonObject> extraOptions);

// What a data label shows and where.
class TDataLabelOptions : public TTabulonObject {
 public:
  // What to show is a set of independent flags, so a label may show the series name and the value
  // together.
  std::unique_ptr<TDataLabelOptions> Clone() const;
  bool AutoColor = false;
  bool ShowLegendKey = false;
  bool ShowSeriesName = false;
  bool ShowCategoryName = false;
  bool ShowValue = false;
  bool ShowPercentage = false;
  bool ShowBubbleSize = false;
  std::u16string Separator;
  TLabelDataValue DataValue = TLabelDataValue::None;
  // Separate from the Show flags: marking a label deleted leaves them set. Test this before
  // concluding from them that something is shown.
  bool Deleted = false;
  TDataLabelPosition Position{};
};

class TDataLabel;
using IDataLabel = TDataLabel;

// One text of a chart: a data label, a title, an axis caption.
class TDataLabel : public TRefCountObject {
 public:
  // Needed when a label must be changed without affecting other holders, because copying the
  // shared_ptr only adds another owner of the same label.
  std::shared_ptr<IDataLabel> Clone() const;
  // Null on a new label, as are the label options and the frame; a new label starts with no format
  // of its own.
  TChartTextOptions* Get_TextOptions() const { return textOptions_.get(); }
  void Set_TextOptions(std::unique_ptr<TChartTextOptions> value) { textOptions_ = std::move(value); }
  TDataLabelOptions* Get_LabelOptions() const { return labelOptions_.get(); }
  void Set_LabelOptions(std::unique_ptr<TDataLabelOptions> value) { labelOptions_ = std::move(value); }
  const std::shared_ptr<IChartFrameOptions>& Get_Frame() const { return frame_; }
  void Set_Frame(std::shared_ptr<IChartFrameOptions> value) { frame_ = std::move(value); }
  // Refers to the label's own vector, so the reference sees new contents after Set_LabelValues and
  // must not outlive the label.
  const std::vector<TCellValue>& Get_LabelValues() const { return labelValues_; }
  void Set_LabelValues(std::vector<TCellValue> value) { labelValues_ = std::move(value); }
  const std::u16string& Get_LabelDefinition() const { return labelDefinition_; }
  // Stores the text and nothing more. The label values keep their old contents until
  // Set_LabelValues is called.
  void Set_LabelDefinition(std::u16string value) { labelDefinition_ = std::move(value); }
  TLinkOption Get_LinkedTo() const { return linkedTo_; }
  void Set_LinkedTo(TLinkOption value) { linkedTo_ = value; }
  std::int32_t Get_SeriesIndex() const { return seriesIndex_; }
  void Set_SeriesIndex(std::int32_t value) { seriesIndex_ = value; }
  std::int32_t Get_DataPointIndex() const { return dataPointIndex_; }
  void Set_DataPointIndex(std::int32_t value) { dataPointIndex_ = value; }
  const std::u16string& Get_NumberFormat() const { return numberFormat_; }
  void Set_NumberFormat(std::u16string value) { numberFormat_ = std::move(value); }

 private:
  std::unique_ptr<TChartTextOptions> textOptions_;
  std::shared_ptr<IChartFrameOptions> frame_;
  std::vector<TCellValue> labelValues_;
  std::u16string labelDefinition_;
  TLinkOption linkedTo_ = TLinkOption::None;
  // Zero is the default and also a possible index, so a 0 here or in dataPointIndex_ does not
  // prove that the label belongs to the first series or point. linkedTo_ tells what the label is
  // attached to.
  std::int32_t seriesIndex_ = 0;
  std::int32_t dataPointIndex_ = 0;
  std::unique_ptr<TDataLabelOptions> labelOptions_;
  std::u16string numberFormat_;
};
std::shared_ptr<IDataLabel> TDataLabel_Create();

class TChartSeries;
using IChartSeries = TChartSeries;

// One series as programs see it. Definitions are formula texts starting with "=", a typed name
// as plain text, or empty.
class TChartSeries : public TRefCountObject {
 public:
  TChartSeries();
  // Covers the definitions, values, formats and the three numbers. The hidden flag, legend options
  // and error bars have no parameter: they start false and null and are set through their setters.
  TChartSeries(std::u16string titleDefinition, std::u16string dataDefinition,
               std::u16string categoriesDefinition, TCellValue titleValue, std::vector<TCellValue> dataValues,
               std::vector<TCellValue> categoriesValues, std::vector<std::u16string> dataFormats,
               std::vector<std::u16string> categoriesFormats, std::int32_t chartOptionsIndex,
               std::int32_t seriesIndex, std::int32_t seriesNumber);

  const std::u16string& Get_TitleDefinition() const { return titleDefinition_; }
  void Set_TitleDefinition(std::u16string value) { titleDefinition_ = std::move(value); }
  const std::u16string& Get_DataDefinition() const { return dataDefinition_; }
  // Changes just the formula text; the data values stay those of the old formula until
  // Set_DataValues replaces them. Title and categories work the same way.
  void Set_DataDefinition(std::u16string value) { dataDefinition_ = std::move(value); }
  const std::u16string& Get_CategoriesDefinition() const { return categoriesDefinition_; }
  void Set_CategoriesDefinition(std::u16string value) { categoriesDefinition_ = std::move(value); }
  const TCellValue& Get_TitleValue() const { return titleValue_; }
  void Set_TitleValue(TCellValue value) { titleValue_ = std::move(value); }
  const std::vector<TCellValue>& Get_DataValues() const { return dataValues_; }
  // Replaces the whole vector and does not touch the data formats, whose length may then differ
  // from that of the values.
  void Set_DataValues(std::vector<TCellValue> value) { dataValues_ = std::move(value); }
  bool Get_DataValuesHidden() const { return dataValuesHidden_; }
  void Set_DataValuesHidden(bool value) { dataValuesHidden_ = value; }
  const std::vector<TCellValue>& Get_CategoriesValues() const { return categoriesValues_; }
  void Set_CategoriesValues(std::vector<TCellValue> value) { categoriesValues_ = std::move(value); }
  const std::vector<std::u16string>& Get_DataFormats() const { return dataFormats_; }
  void Set_DataFormats(std::vector<std::u16string> value) { dataFormats_ = std::move(value); }
  const std::vector<std::u16string>& Get_CategoriesFormats() const { return categoriesFormats_; }
  void Set_CategoriesFormats(std::vector<std::u16string> value) { categoriesFormats_ = std::move(value); }
  // One of three separate numbers, all plain 32-bit integers: the chart options index, the series
  // index and the series number. The last two constructor overload arguments and this one can be
  // swapped without a compile error.
  std::int32_t Get_ChartOptionsIndex() const { return chartOptionsIndex_; }
  void Set_ChartOptionsIndex(std::int32_t value) { chartOptionsIndex_ = value; }
  std::int32_t Get_SeriesIndex() const { return seriesIndex_; }
  void Set_SeriesIndex(std::int32_t value) { seriesIndex_ = value; }
  std::int32_t Get_SeriesNumber() const { return seriesNumber_; }
  void Set_SeriesNumber(std::int32_t value) { seriesNumber_ = value; }
  // Returns a reference, so options_ has to be non-null for the life of the series. There is no
  // setter for it: formats are changed by adding to the existing list. Constness of the series
  // does not extend to the list.
  TSeriesOptionsList& Get_Options() const { return *options_; }
  // Null when none was set, unlike the list of formats above, which is always expected to exist.
  TLegendOptionsList* Get_LegendOptions() const { return legendOptions_.get(); }
  void Set_LegendOptions(std::unique_ptr<TLegendOptionsList> value) { legendOptions_ = std::move(value); }
  TChartErrorBars* Get_HorizontalErrorBars() const { return horizontalErrorBars_.get(); }
  // Null is accepted and removes the bars. The Direction stored in the object is not checked
  // against the slot it is put in.
  void Set_HorizontalErrorBars(std::unique_ptr<TChartErrorBars> value) {
    horizontalErrorBars_ = std::move(value);
  }
  TChartErrorBars* Get_VerticalErrorBars() const { return verticalErrorBars_.get(); }
  void Set_VerticalErrorBars(std::unique_ptr<TChartErrorBars> value) {
    verticalErrorBars_ = std::move(value);
  }

 private:
  std::u16string titleDefinition_, dataDefinition_, categoriesDefinition_;
  TCellValue titleValue_;
  std::vector<TCellValue> dataValues_;
  bool dataValuesHidden_ = false;
  std::vector<TCellValue> categoriesValues_;
  std::vector<std::u16string> dataFormats_, categoriesFormats_;
  std::int32_t chartOptionsIndex_ = 0, seriesIndex_ = 0, seriesNumber_ = 0;
  std::unique_ptr<TSeriesOptionsList> options_;
  std::unique_ptr<TLegendOptionsList> legendOptions_;
  std::unique_ptr<TChartErrorBars> horizontalErrorBars_;
  std::unique_ptr<TChartErrorBars> verticalErrorBars_;
};
// TChartSeries has no Clone, so each copy of the returned pointer refers to the same series, and a
// change through one is seen through all.
std::shared_ptr<IChartSeries> TChartSeries_Create();
std::shared_ptr<IChartSeries> TChartSeries_Create(
    std::u16string titleDefinition, std::u16string dataDefinition, std::u16string categoriesDefinition,
    TCellValue titleValue, std::vector<TCellValue> dataValues, std::vector<TCellValue> categoriesValues,
    std::vector<std::u16string> dataFormats, std::vector<std::u16string> categoriesFormats,
    std::int32_t chartOptionsIndex, std::int32_t seriesIndex, std::int32_t seriesNumber);

// ---- axes

class TAxisTickOptions : public TTabulonObject {
 public:
  std::unique_ptr<TAxisTickOptions> Clone() const;
  // The defaults of an axis without a TICK record.
  TTickType MajorTickType = TTickType::Outside;
  // None, while major ticks default to Outside: an axis with default options has major ticks only.
  TTickType MinorTickType = TTickType::None;
  TAxisLabelPosition LabelPosition = TAxisLabelPosition::NextToAxis;
  TBackgroundMode BackgroundMode = TBackgroundMode::Transparent;
  // Opaque black: alpha is FF, and red, green and blue are 0. The alpha byte is needed, as
  // 0x00000000 would be fully transparent.
  TUIColor LabelColor = TUIColor::FromArgbConst(0xFF000000u);
  std::int32_t Rotation = 0;
};

class TAxisLineOptions : public TTabulonObject {
 public:
  // The four lines are owned one by one, so a copy has to clone those that are present and leave
  // the others null.
  std::unique_ptr<TAxisLineOptions> Clone() const;
  // The four pointers start null, which means no format was given. That is distinct from
  // AxisHidden and from a line whose style is TChartLineStyle::None.
  std::unique_ptr<TChartLineOptions> AxisLine;
  std::unique_ptr<TChartLineOptions> MajorGridLines;
  std::unique_ptr<TChartLineOptions> MinorGridLines;
  std::unique_ptr<TChartLineOptions> WallsOrFloor;
  bool AxisHidden = false;
};

class TAxisRangeOptions : public TTabulonObject {
 public:
  // Copies through the constructor below, whose list decides what a clone carries.
  std::unique_ptr<TAxisRangeOptions> Clone() const { return std::make_unique<TAxisRangeOptions>(*this); }
  // Has to be asked for, because declaring the copy constructor suppresses the implicit default
  // one.
  TAxisRangeOptions() = default;
  // Each field is listed by hand, after a fresh base part. One left out would compile and quietly
  // take its default value in clones: a LabelFrequency of 5 would come back as 1.
  TAxisRangeOptions(const TAxisRangeOptions& other)
      : TTabulonObject(),
        LabelFrequency(other.LabelFrequency),
        TickFrequency(other.TickFrequency),
        ValueAxisBetweenCategories(other.ValueAxisBetweenCategories),
        ValueAxisCrossesAtMaximum(other.ValueAxisCrossesAtMaximum),
        ReverseOrder(other.ReverseOrder) {}
  std::int32_t LabelFrequency = 1;
  std::int32_t TickFrequency = 1;
  bool ValueAxisBetweenCategories = false;
  bool ValueAxisCrossesAtMaximum = false;
  bool ReverseOrder = false;
};

class TBaseAxis : public TTabulonObject {
 public:
  TBaseAxis() = default;
  // Takes the option objects; keeps a clone of the caption.
  TBaseAxis(const TTbnChartFont& font, std::unique_ptr<TAxisTickOptions> tickOptions,
            std::u16string numberFormat, std::unique_ptr<TAxisLineOptions> lineOptions,
            std::unique_ptr<TAxisRangeOptions> rangeOptions, const std::shared_ptr<IDataLabel>& caption);
  // Pure virtual, because a TBaseAxis pointer may lead to a value axis or a category axis, and
  // only the concrete class can create the right kind.
  virtual std::unique_ptr<TBaseAxis> Clone() const = 0;

  // The default constructor leaves the font null, the number format empty and the pointers null,
  // so code that walks an axis must check them before use.
  TTbnChartFont Font = TTbnChartFont::Null();
  std::unique_ptr<TAxisTickOptions> TickOptions;
  std::u16string NumberFormat;
  std::unique_ptr<TAxisLineOptions> LineOptions;
  std::unique_ptr<TAxisRangeOptions> RangeOptions;
  std::shared_ptr<IDataLabel> Caption;

 protected:
  // The shared half of cloning: a derived Clone creates its own type and calls this for the common
  // fields. A field added to TBaseAxis belongs here, so that both kinds of axis copy it.
  void CopyBaseTo(TBaseAxis& target) const;
};

class TValueAxis : public TBaseAxis {
 public:
  // Everything automatic.
  TValueAxis() = default;
  // Calls the default base constructor, so font, ticks, lines, range and caption are still unset
  // afterwards and have to be assigned separately.
  TValueAxis(double min, double max, double major, double minor, double crossValue, TValueAxisOptions options)
      : Min(min), Max(max), Major(major), Minor(minor), CrossValue(crossValue), Options(options) {}
  std::unique_ptr<TBaseAxis> Clone() const override;
  // Each starts at 0, which is no real limit: with the default Options everything is automatic.
  // Storing a number here does not change Options, so a fixed limit needs both.
  double Min = 0, Max = 0, Major = 0, Minor = 0, CrossValue = 0;
  // The five low bits set (0001 1111), the value for everything automatic. Clear bits with a mask;
  // assigning 0 would turn all of them off together.
  TValueAxisOptions Options = 0x1F;
};

class TCategoryAxis : public TBaseAxis {
 public:
  // Everything automatic, not a date axis.
  TCategoryAxis() = default;
  std::unique_ptr<TBaseAxis> Clone() const override;
  // Integers, unlike the doubles of TValueAxis, so the two classes share no Min or Max and code
  // must know which kind of axis it holds before reading limits.
  std::int32_t Min = 0, Max = 0, MajorValue = 0, MajorUnits = 0, MinorValue = 0, MinorUnits = 0,
               BaseUnits = 0, CrossCategory = 0;
  // All bits but 0x10 set (1110 1111): everything automatic, and not a date axis.
  TCategoryAxisOptions Options = 0xEF;
};

class TChartAxis;
using IChartAxis = TChartAxis;

// One axis group. The category axis is a TValueAxis when the group's horizontal axis is a value
// axis (scatter charts).
class TChartAxis : public TRefCountObject {
 public:
  // A missing axis becomes a default one.
  TChartAxis(std::int32_t index, TUIRectangle axisLocation, std::unique_ptr<TBaseAxis> categoryAxis,
             std::unique_ptr<TValueAxis> valueAxis);
  std::int32_t Get_Index() const { return index_; }
  void Set_Index(std::int32_t value) { index_ = value; }
  TUIRectangle Get_AxisLocation() const { return axisLocation_; }
  void Set_AxisLocation(TUIRectangle value) { axisLocation_ = value; }
  // Returns a reference because the constructor guarantees an axis. The result may be either a
  // TValueAxis or a TCategoryAxis; check with dynamic_cast before using members of one of them.
  TBaseAxis& Get_CategoryAxis() const { return *categoryAxis_; }
  TValueAxis& Get_ValueAxis() const { return *valueAxis_; }
  // The getter dereferences the stored pointer, so the axis must remain non-null. A reference
  // taken from Get_ValueAxis before this call must not be used after it.
  void Set_ValueAxis(std::unique_ptr<TValueAxis> value);

 private:
  std::int32_t index_;
  TUIRectangle axisLocation_;
  // Typed as the base so it can hold either kind of axis. It has no setter: its fields can be
  // changed in place, but the kind of axis is fixed at construction.
  std::unique_ptr<TBaseAxis> categoryAxis_;
  std::unique_ptr<TValueAxis> valueAxis_;
};
// Both axes are moved in and owned by the group afterwards; passing nullptr for one asks for the
// default.
std::shared_ptr<IChartAxis> TChartAxis_Create(std::int32_t index, TUIRectangle axisLocation,
                                              std::unique_ptr<TBaseAxis> categoryAxis,
                                              std::unique_ptr<TValueAxis> valueAxis);

// ---- legend

class TChartLegend;
using IChartLegend = TChartLegend;

class TChartLegend : public TRefCountObject {
 public:
  TChartLegend(TChartLegendPos placement, bool canOverlap, std::shared_ptr<IChartFrameOptions> frame,
               std::unique_ptr<TChartTextOptions> textOptions, std::int64_t x, std::int64_t y,
               std::int64_t width, std::int64_t height);
  // The size in points on a chart of the given size in points.
  double WidthInPoints(double chartWidth) const { return static_cast<double>(width_) * chartWidth / 4000.0; }
  // Scales by the chart's height, not its width: a height of 500 on a chart 360 points high is 500
  // * 360 / 4000 = 45 points. The arithmetic is in double, so fractions of a point are kept.
  double HeightInPoints(double chartHeight) const {
    return static_cast<double>(height_) * chartHeight / 4000.0;
  }
  // Use this to alter a legend without changing it for other holders of the same shared_ptr.
  std::shared_ptr<IChartLegend> Clone() const;
  std::int64_t Get_X() const { return x_; }
  void Set_X(std::int64_t value) { x_ = value; }
  std::int64_t Get_Y() const { return y_; }
  void Set_Y(std::int64_t value) { y_ = value; }
  // Width and height have no setters, so they stay as given to the constructor, whereas X and Y
  // can be moved later.
  std::int64_t Get_Width() const { return width_; }
  std::int64_t Get_Height() const { return height_; }
  TChartLegendPos Get_Placement() const { return placement_; }
  // Stores the placement alone. X and Y are not recalculated when the legend is docked elsewhere,
  // nor does setting them change the placement to NotDocked.
  void Set_Placement(TChartLegendPos value) { placement_ = value; }
  bool Get_CanOverlapWithChart() const { return canOverlap_; }
  void Set_CanOverlapWithChart(bool value) { canOverlap_ = value; }
  const std::shared_ptr<IChartFrameOptions>& Get_Frame() const { return frame_; }
  void Set_Frame(std::shared_ptr<IChartFrameOptions> value) { frame_ = std::move(value); }
  TChartTextOptions* Get_TextOptions() const { return textOptions_.get(); }
  void Set_TextOptions(std::unique_ptr<TChartTextOptions> value) { textOptions_ = std::move(value); }

 private:
  std::shared_ptr<IChartFrameOptions> frame_;
  // In 1/4000 of the chart, with no initial value of their own: the constructor has to set all
  // four.
  std::int64_t x_, y_, width_, height_;
  TChartLegendPos placement_;
  bool canOverlap_;
  std::unique_ptr<TChartTextOptions> textOptions_;
};
std::shared_ptr<IChartLegend> TChartLegend_Create(TChartLegendPos placement, bool canOverlap,
                                                  std::shared_ptr<IChartFrameOptions> frame,
                                                  std::unique_ptr<TChartTextOptions> textOptions,
                                                  std::int64_t x, std::int64_t y, std::int64_t width,
                                                  std::int64_t height);

// ---- chart groups

class TChartPlotArea : public TTabulonObject {
 public:
  // Shares the frame given and does not clone it, so a later change to that frame shows in the
  // plot area as well.
  explicit TChartPlotArea(std::shared_ptr<IChartFrameOptions> frame) : Frame(std::move(frame)) {}
  std::unique_ptr<TChartPlotArea> Clone() const;
  std::shared_ptr<IChartFrameOptions> Frame;
};

class TChartOneDropBar : public TTabulonObject {
 public:
  // As with the plot area, the frame is shared with the caller, and null is stored unchanged.
  TChartOneDropBar(std::shared_ptr<IChartFrameOptions> frame, std::int32_t gapWidth)
      : Frame(std::move(frame)), GapWidth(gapWidth) {}
  std::unique_ptr<TChartOneDropBar> Clone() const;
  std::shared_ptr<IChartFrameOptions> Frame;
  std::int32_t GapWidth;
};

class TChartDropBars : public TTabulonObject {
 public:
  std::unique_ptr<TChartDropBars> Clone() const;
  // Each of the four parts is optional and null when absent, so a group may have drop lines
  // without up or down bars.
  std::unique_ptr<TChartOneDropBar> UpBar;
  std::unique_ptr<TChartOneDropBar> DownBar;
  std::unique_ptr<TChartLineOptions> DropLines;
  std::unique_ptr<TChartLineOptions> HiLoLines;
};

class TChartOptions;
using IChartOptions = TChartOptions;

// The options of one chart group; ordered and compared by z-order.
class TChartOptions : public TRefCountObject {
 public:
  // The order here is colours, z-order, axis number, while the subclasses take axis number,
  // colours, z-order. These are bool and integers that convert into one another, so a mix-up
  // compiles; check the order when forwarding.
  TChartOptions(TChartType chartType, bool changeColorsOnEachSeries, std::int32_t zOrder,
                std::int32_t axisNumber, std::unique_ptr<TSeriesOptionsList> seriesOptions,
                std::unique_ptr<TChartPlotArea> plotArea, std::shared_ptr<IDataLabel> defaultLabel);

  // Smaller z-order first; any object that is not chart-group options is a different value.
  std::int32_t CompareTo(const IChartOptions& other) const;
  std::int32_t CompareTo(const TTabulonObject* other) const;
  // Equality follows the z-order, not the contents: an area and a line group that both have
  // z-order 2 are equal. To find out whether two pointers lead to the same group, compare the
  // pointers.
  bool Equals(const TTabulonObject* other) const override;
  // Has to agree with Equals: groups with the same z-order must give the same hash, whatever their
  // type or options.
  std::int32_t GetHashCode() const override;

  // There is no setter, since the type is chosen by the subclass constructor. Code may use it to
  // decide which subclass to cast to.
  TChartType Get_ChartType() const { return chartType_; }
  bool Get_ChangeColorsOnEachSeries() const { return changeColors_; }
  void Set_ChangeColorsOnEachSeries(bool value) { changeColors_ = value; }
  std::int32_t Get_ZOrder() const { return zOrder_; }
  // Changes how the group compares. Don't call it while the group sits in a container sorted with
  // TChartOptionsComparer: the container would not move it, and lookups could fail.
  void Set_ZOrder(std::int32_t value) { zOrder_ = value; }
  std::int32_t Get_AxisNumber() const { return axisNumber_; }
  void Set_AxisNumber(std::int32_t value) { axisNumber_ = value; }
  // Can be null, as in TUnknownChartOptions; the same goes for the plot area and the default
  // label.
  TSeriesOptionsList* Get_SeriesOptions() const { return seriesOptions_.get(); }
  void Set_SeriesOptions(std::unique_ptr<TSeriesOptionsList> value) { seriesOptions_ = std::move(value); }
  TChartPlotArea* Get_PlotArea() const { return plotArea_.get(); }
  void Set_PlotArea(std::unique_ptr<TChartPlotArea> value) { plotArea_ = std::move(value); }
  const std::shared_ptr<IDataLabel>& Get_DefaultLabel() const { return defaultLabel_; }
  void Set_DefaultLabel(std::shared_ptr<IDataLabel> value) { defaultLabel_ = std::move(value); }

 private:
  TChartType chartType_;
  bool changeColors_;
  std::int32_t zOrder_;
  std::int32_t axisNumber_;
  std::unique_ptr<TSeriesOptionsList> seriesOptions_;
  std::unique_ptr<TChartPlotArea> plotArea_;
  std::shared_ptr<IDataLabel> defaultLabel_;
};

// Lets sorted containers and std::sort order shared pointers by the groups they lead to, not by
// address.
struct TChartOptionsComparer {
  static std::int32_t Compare(const IChartOptions& a, const IChartOptions& b) { return a.CompareTo(b); }
  bool operator()(const std::shared_ptr<IChartOptions>& a, const std::shared_ptr<IChartOptions>& b) const {
    // Both pointers must be non-null. Equal z-orders give false both ways, as a strict ordering
    // requires; a std::set with this comparer would therefore keep just one of two groups that
    // share a z-order.
    return Compare(*a, *b) < 0;
  }
};

// Area and line groups: stacking, shadow and drop bars.
class TAreaLineChartOptions : public TChartOptions {
 public:
  // Takes the axis number before the colours flag and the z-order, so the three must be rearranged
  // on their way to TChartOptions.
  TAreaLineChartOptions(TChartType chartType, std::int32_t axisNumber, bool changeColors, std::int32_t zOrder,
                        std::unique_ptr<TSeriesOptionsList> seriesOptions,
                        std::unique_ptr<TChartPlotArea> plotArea, TStackedMode stackedMode, bool hasShadow,
                        std::unique_ptr<TChartDropBars> dropBars, std::shared_ptr<IDataLabel> defaultLabel);
  TStackedMode Get_StackedMode() const { return stackedMode_; }
  void Set_StackedMode(TStackedMode value) { stackedMode_ = value; }
  bool Get_HasShadow() const { return hasShadow_; }
  void Set_HasShadow(bool value) { hasShadow_ = value; }
  // Null when the group has none; the object itself can also exist with all its parts null.
  TChartDropBars* Get_DropBars() const { return dropBars_.get(); }
  void Set_DropBars(std::unique_ptr<TChartDropBars> value) { dropBars_ = std::move(value); }

 private:
  TStackedMode stackedMode_;
  bool hasShadow_;
  std::unique_ptr<TChartDropBars> dropBars_;
};
using IAreaLineChartOptions = TAreaLineChartOptions;

class TAreaChartOptions : public TAreaLineChartOptions {
 public:
  // Adds nothing but the fixed type Area: the arguments pass to the base in the same order, and
  // the owned ones are moved on, so they are empty here afterwards.
  TAreaChartOptions(std::int32_t axisNumber, bool changeColors, std::int32_t zOrder,
                    std::unique_ptr<TSeriesOptionsList> seriesOptions,
                    std::unique_ptr<TChartPlotArea> plotArea, TStackedMode stackedMode, bool hasShadow,
                    std::unique_ptr<TChartDropBars> dropBars, std::shared_ptr<IDataLabel> defaultLabel)
      : TAreaLineChartOptions(TChartType::Area, axisNumber, changeColors, zOrder, std::move(seriesOptions),
                              std::move(plotArea), stackedMode, hasShadow, std::move(dropBars),
                              std::move(defaultLabel)) {}
};
using IAreaChartOptions = TAreaChartOptions;

class TLineChartOptions : public TAreaLineChartOptions {
 public:
  // The same forwarding with the type Line. Area and line groups have the same data, so
  // Get_ChartType or the class is what tells them apart.
  TLineChartOptions(std::int32_t axisNumber, bool changeColors, std::int32_t zOrder,
                    std::unique_ptr<TSeriesOptionsList> seriesOptions,
                    std::unique_ptr<TChartPlotArea> plotArea, TStackedMode stackedMode, bool hasShadow,
                    std::unique_ptr<TChartDropBars> dropBars, std::shared_ptr<IDataLabel> defaultLabel)
      : TAreaLineChartOptions(TChartType::Line, axisNumber, changeColors, zOrder, std::move(seriesOptions),
                              std::move(plotArea), stackedMode, hasShadow, std::move(dropBars),
                              std::move(defaultLabel)) {}
};
using ILineChartOptions = TLineChartOptions;

class TBarChartOptions : public TChartOptions {
 public:
  TBarChartOptions(std::int32_t axisNumber, bool changeColors, std::int32_t zOrder,
                   std::unique_ptr<TSeriesOptionsList> seriesOptions,
                   std::unique_ptr<TChartPlotArea> plotArea, double barOverlap, double categoriesGap,
                   bool horizontal, TStackedMode stackedMode, bool hasShadow,
                   std::unique_ptr<TChartLineOptions> seriesLines, std::shared_ptr<IDataLabel> defaultLabel);
  // The record's percentages divided by 100.
  double Get_BarOverlap() const { return barOverlap_; }
  // Stores the fraction without dividing or limiting it: pass 0.5 for 50 percent. A gap of 150
  // percent is likewise 1.5.
  void Set_BarOverlap(double value) { barOverlap_ = value; }
  double Get_CategoriesGap() const { return categoriesGap_; }
  void Set_CategoriesGap(double value) { categoriesGap_ = value; }
  bool Get_Horizontal() const { return horizontal_; }
  // There is no separate type for horizontal bars: both directions are TChartType::Bar and differ
  // by this flag.
  void Set_Horizontal(bool value) { horizontal_ = value; }
  TStackedMode Get_StackedMode() const { return stackedMode_; }
  void Set_StackedMode(TStackedMode value) { stackedMode_ = value; }
  bool Get_HasShadow() const { return hasShadow_; }
  void Set_HasShadow(bool value) { hasShadow_ = value; }
  // Null when there are no lines between the series.
  TChartLineOptions* Get_SeriesLines() const { return seriesLines_.get(); }
  void Set_SeriesLines(std::unique_ptr<TChartLineOptions> value) { seriesLines_ = std::move(value); }

 private:
  double barOverlap_, categoriesGap_;
  bool horizontal_;
  TStackedMode stackedMode_;
  bool hasShadow_;
  std::unique_ptr<TChartLineOptions> seriesLines_;
};
using IBarChartOptions = TBarChartOptions;

class TPieChartOptions : public TChartOptions {
 public:
  // Two integers and two flags follow each other here; the angle comes before the radius and the
  // shadow before the leader lines, and the compiler will not notice a swap.
  TPieChartOptions(std::int32_t axisNumber, bool changeColors, std::int32_t zOrder,
                   std::unique_ptr<TSeriesOptionsList> seriesOptions,
                   std::unique_ptr<TChartPlotArea> plotArea, std::int32_t firstSliceAngle,
                   std::int32_t donutRadius, bool hasShadow, bool leaderLines,
                   std::unique_ptr<TChartLineOptions> leaderLineStyle,
                   std::shared_ptr<IDataLabel> defaultLabel);
  std::int32_t Get_FirstSliceAngle() const { return firstSliceAngle_; }
  // Kept modulo 360 with the sign of the value: -30 stays -30, 400 becomes 40.
  void Set_FirstSliceAngle(std::int32_t value) { firstSliceAngle_ = value % 360; }
  std::int32_t Get_DonutRadius() const { return donutRadius_; }
  // Stored unchecked, unlike the angle, which its setter reduces.
  void Set_DonutRadius(std::int32_t value) { donutRadius_ = value; }
  bool Get_HasShadow() const { return hasShadow_; }
  void Set_HasShadow(bool value) { hasShadow_ = value; }
  bool Get_LeaderLines() const { return leaderLines_; }
  // Independent of the style: switching lines on does not create a style, so Get_LeaderLineStyle
  // may still be null, and a style can remain when they are off.
  void Set_LeaderLines(bool value) { leaderLines_ = value; }
  TChartLineOptions* Get_LeaderLineStyle() const { return leaderLineStyle_.get(); }
  void Set_LeaderLineStyle(std::unique_ptr<TChartLineOptions> value) { leaderLineStyle_ = std::move(value); }

 private:
  // The setter keeps this strictly between -360 and 360. A reader that needs 0 to 359 has to add
  // 360 to a negative value: -30 becomes 330.
  std::int32_t firstSliceAngle_ = 0;
  std::int32_t donutRadius_;
  bool hasShadow_;
  bool leaderLines_;
  std::unique_ptr<TChartLineOptions> leaderLineStyle_;
};
using IPieChartOptions = TPieChartOptions;

class TScatterChartOptions : public TChartOptions {
 public:
  TScatterChartOptions(std::int32_t axisNumber, bool changeColors, std::int32_t zOrder,
                       std::unique_ptr<TSeriesOptionsList> seriesOptions,
                       std::unique_ptr<TChartPlotArea> plotArea, std::int32_t bubblePercentRatio,
                       TBubbleSizeType bubbleSizeType, bool isBubbleChart, bool showNegativeBubbles,
                       bool bubblesHaveShadow, std::shared_ptr<IDataLabel> defaultLabel);
  std::int32_t Get_BubblePercentRatio() const { return bubblePercentRatio_; }
  void Set_BubblePercentRatio(std::int32_t value) { bubblePercentRatio_ = value; }
  TBubbleSizeType Get_BubbleSizeType() const { return bubbleSizeType_; }
  void Set_BubbleSizeType(TBubbleSizeType value) { bubbleSizeType_ = value; }
  // The flag that separates the two kinds of chart this class covers; both report
  // TChartType::Scatter. The bubble settings can be read in either case, so check this first.
  bool Get_IsBubbleChart() const { return isBubbleChart_; }
  void Set_IsBubbleChart(bool value) { isBubbleChart_ = value; }
  bool Get_ShowNegativeBubbles() const { return showNegativeBubbles_; }
  void Set_ShowNegativeBubbles(bool value) { showNegativeBubbles_ = value; }
  bool Get_BubblesHaveShadow() const { return bubblesHaveShadow_; }
  void Set_BubblesHaveShadow(bool value) { bubblesHaveShadow_ = value; }

 private:
  // A percentage kept as a whole number, unlike the bar group's fractions: 100 here corresponds to
  // 1.0 there.
  std::int32_t bubblePercentRatio_;
  TBubbleSizeType bubbleSizeType_;
  bool isBubbleChart_, showNegativeBubbles_, bubblesHaveShadow_;
};
using IScatterChartOptions = TScatterChartOptions;

// A group whose type the model does not describe (radar, surface, none): keeps nothing of it.
class TUnknownChartOptions : public TChartOptions {
 public:
  // A z-order of -1 places it before groups numbered from 0. Two unknown groups compare as equal,
  // and the getters for series options, plot area and default label return null.
  TUnknownChartOptions() : TChartOptions(TChartType::Unknown, false, -1, 0, nullptr, nullptr, nullptr) {}
};
using IUnknownChartOptions = TUnknownChartOptions;

// Returns the concrete type, so stacking and drop bars are reachable without a cast; the result
// converts to std::shared_ptr<IChartOptions> for lists that mix kinds of group.
std::shared_ptr<IAreaChartOptions> TAreaChartOptions_Create(std::int32_t axisNumber, bool changeColors,
                                                            std::int32_t zOrder,
                                                            std::unique_ptr<TSeriesOptionsList> seriesOptions,
                                                            std::unique_ptr<TChartPlotArea> plotArea,
                                                            TStackedMode stackedMode, bool hasShadow,
                                                            std::unique_ptr<TChartDropBars> dropBars,
                                                            std::shared_ptr<IDataLabel> defaultLabel);
std::shared_ptr<ILineChartOptions> TLineChartOptions_Create(std::int32_t axisNumber, bool changeColors,
                                                            std::int32_t zOrder,
                                                            std::unique_ptr<TSeriesOptionsList> seriesOptions,
                                                            std::unique_ptr<TChartPlotArea> plotArea,
                                                            TStackedMode stackedMode, bool hasShadow,
                                                            std::unique_ptr<TChartDropBars> dropBars,
                                                            std::shared_ptr<IDataLabel> defaultLabel);
// Overlap comes before gap, both as fractions; being two doubles, they can be swapped unnoticed.
std::shared_ptr<IBarChartOptions> TBarChartOptions_Create(
    std::int32_t axisNumber, bool changeColors, std::int32_t zOrder,
    std::unique_ptr<TSeriesOptionsList> seriesOptions, std::unique_ptr<TChartPlotArea> plotArea,
    double barOverlap, double categoriesGap, bool horizontal, TStackedMode stackedMode, bool hasShadow,
    std::unique_ptr<TChartLineOptions> seriesLines, std::shared_ptr<IDataLabel> defaultLabel);
std::shared_ptr<IPieChartOptions> TPieChartOptions_Create(
    std::int32_t axisNumber, bool changeColors, std::int32_t zOrder,
    std::unique_ptr<TSeriesOptionsList> seriesOptions, std::unique_ptr<TChartPlotArea> plotArea,
    std::int32_t firstSliceAngle, std::int32_t donutRadius, bool hasShadow, bool leaderLines,
    std::unique_ptr<TChartLineOptions> leaderLineStyle, std::shared_ptr<IDataLabel> defaultLabel);
std::shared_ptr<IScatterChartOptions> TScatterChartOptions_Create(
    std::int32_t axisNumber, bool changeColors, std::int32_t zOrder,
    std::unique_ptr<TSeriesOptionsList> seriesOptions, std::unique_ptr<TChartPlotArea> plotArea,
    std::int32_t bubblePercentRatio, TBubbleSizeType bubbleSizeType, bool isBubbleChart,
    bool showNegativeBubbles, bool bubblesHaveShadow, std::shared_ptr<IDataLabel> defaultLabel);
// Takes no arguments, as the values are fixed by the constructor; each of its setters can still
// change them afterwards.
std::shared_ptr<IUnknownChartOptions> TUnknownChartOptions_Create();

}  // namespace tabulon
