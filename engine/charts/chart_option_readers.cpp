/*
 * Builds the options of the chart object model from chart records and, in the other direction,
 * creates or updates series records from a series definition. The larger readers walk a record's
 * children in stored order and tell them apart by dynamic type, so what one child sets can be
 * changed by a later one, and some children take effect only after another. Reading a series
 * gathers its links, values, formats and legend entries, then merges in the error bars held by its
 * related series records. The read context supplies the workbook, sheet and globals that links,
 * fonts and number formats are resolved with.
 */
#include "engine/charts/chart_option_readers.h"

#include <string>
#include <vector>

#include "engine/charts/chart_ai_record.h"
#include "engine/charts/chart_format_records.h"
#include "engine/charts/chart_record_list.h"
#include "engine/charts/chart_series_records.h"
#include "engine/charts/chart_shape_props.h"
#include "engine/charts/chart_text_records.h"
#include "engine/charts/chart_type_records.h"
#include "engine/core/excel_file.h"
#include "engine/drawing/drawing_group.h"
#include "engine/format/number_format.h"
#include "engine/model/workbook_globals.h"
#include "engine/shapes/fill_styles.h"
#include "engine/styles/format_records.h"

namespace tabulon {

namespace {

// Matched by id, because these records are plain TxChartBaseRecord objects without a class of
// their own. Word 0 holds the series' chart options index.
constexpr std::int32_t kReaderSerToCrtId = 0x1045;

// Null when the record is of another type, which is what lets the readers below chain their tests
// with else if.
template <class T>
T* ReadAs(TBaseRecord* record) {
  return dynamic_cast<T*>(record);
}

// GELFRAME fills come through the installed property-table reader; without one the frame has no
// extra properties (the record itself stays in the chart and is written back).
std::shared_ptr<TTabulonObject> GelFrameProperties(const TChartGelFrameRecord& record,
                                                   const TChartBaseRecordList& list, std::int32_t position,
                                                   const TChartReadContext* context) {
  // Asked before the record is, because ShapeProperties throws when no reader is installed.
  if (IChartGelFrameReader::Installed() == nullptr) return nullptr;
  TWorkbookGlobals* globals = context != nullptr ? context->Globals : nullptr;
  // The pictures are optional: without globals or a drawing group the reader gets a null cache.
  TDrawingGroup* group = globals != nullptr ? globals->DrawingGroup.get() : nullptr;
  return record.ShapeProperties(list, position, group != nullptr ? &group->GroupCache() : nullptr);
}

std::u16string NumberFormatText(const TChartReadContext& context, std::int32_t index) {
  if (context.Globals == nullptr) return std::u16string();
  return context.Globals->Get_Formats().Format(index);
}

// The values of a link with their formats; wantFormats also when only the title's text is asked.
TChartLinkValues LinkValues(const TChartAIRecord& link, const TChartReadContext& context, bool& alongFirst,
                            bool keepOrientation) {
  return link.GetValues(context.Xls, context.Sheet, alongFirst, keepOrientation, true);
}

// Builds a record body from 16-bit words, low byte first: 300 (0x012C) gives the bytes 2C 01 and
// 0xFFFF gives FF FF. Bits above the sixteenth are dropped.
std::vector<std::uint8_t> Words(std::initializer_list<std::int32_t> words) {
  std::vector<std::uint8_t> body;
  for (std::int32_t w : words) {
    body.push_back(static_cast<std::uint8_t>(w));
    body.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  return body;
}

// Shared by CreateSeries and SetDefinition, so the links of a new series and those added to an
// existing one are set up alike.
std::unique_ptr<TChartAIRecord> NewLink(TExcelFile* xls, std::int32_t linkId,
                                        const std::u16string& definition, TChartCache* cache) {
  auto link = std::make_unique<TChartAIRecord>(kChartAIRecordId);
  link->LinkId = linkId;
  link->SetDefinition(xls, definition, cache, 0, true);
  return link;
}

// Ids other than 0 and 1 fall to the categories, so callers keep the id within 0 to 2. The
// reference points into series, which must outlive its use.
const std::u16string& DefinitionOf(const IChartSeries& series, std::int32_t linkId) {
  if (linkId == 0) return series.Get_TitleDefinition();
  if (linkId == 1) return series.Get_DataDefinition();
  return series.Get_CategoriesDefinition();
}

// Plus and minus bars of one direction may come from two records. Plus followed by Minus, or the
// reverse, gives Both; otherwise a type already present stays, so Both followed by Minus is still
// Both. With no bars yet, or type None, the record's own type is taken.
TChartErrorBarBarType CalcBarType(const TChartErrorBars* existing, TChartErrorBarBarType recordType) {
  if (existing == nullptr || existing->BarType == TChartErrorBarBarType::None) return recordType;
  const TChartErrorBarBarType now = existing->BarType;
  if ((now == TChartErrorBarBarType::Plus && recordType == TChartErrorBarBarType::Minus) ||
      (now == TChartErrorBarBarType::Minus && recordType == TChartErrorBarBarType::Plus))
    return TChartErrorBarBarType::Both;
  return now;
}

// The runs that start inside text: a run past its end formats nothing.
TRTFRunArray RunsWithin(const TRTFRunArray& runs, const TRichString& text) {
  // For a text of 5 characters, runs starting at 0 and 4 are kept and one starting at 5 is
  // dropped.
  TRTFRunArray within;
  for (const TRTFRun& run : runs)
    if (run.FirstChar >= 0 && run.FirstChar < text.Get_Length()) within.push_back(run);
  return within;
}

}  // namespace

// The style number is cast as stored, while the weight is already in points: code 1 arrives here
// as 2.
std::unique_ptr<TChartLineOptions> TChartOptionReaders::GetLineFormat(const TChartLineFormatRecord& record) {
  return std::make_unique<TChartLineOptions>(
      record.Get_LineColor(), static_cast<TChartLineStyle>(record.Get_LineStyle()), record.Get_Weight());
}

std::shared_ptr<IChartFrameOptions> TChartOptionReaders::GetFrameOptions(const TChartBaseRecordList* children,
                                                                         const TChartReadContext* context) {
  TExcelFile* xls = context != nullptr ? context->Xls : nullptr;
  std::unique_ptr<TChartLineOptions> line;
  std::unique_ptr<TChartFillOptions> fill;
  bool rounded = false;
  std::shared_ptr<TTabulonObject> extra;
  if (children != nullptr) {
    // When a kind of record occurs twice, the later one replaces what the earlier one gave. Null
    // children give options without line or fill.
    for (std::int32_t i = 0; i < children->Get_Count(); ++i) {
      TBaseRecord* r = children->Get_Item(i);
      if (auto* lineFormat = ReadAs<TChartLineFormatRecord>(r)) {
        line = GetLineFormat(*lineFormat);
      } else if (auto* area = ReadAs<TChartAreaFormatRecord>(r)) {
        fill = std::make_unique<TChartFillOptions>(area->Get_ForeColor(), area->Get_BackColor(),
                                                   static_cast<TChartPatternStyle>(area->Get_Pattern()));
        rounded = area->Get_FrameRoundedCorners();
      } else if (auto* gel = ReadAs<TChartGelFrameRecord>(r)) {
        // The position goes along because the fill data may continue in the records right after
        // this one.
        extra = GelFrameProperties(*gel, *children, i, context);
      } else if (auto* props = ReadAs<TChartShapePropsStreamRecord>(r)) {
        // Refines a line that already exists, so the LINEFORMAT must come earlier in the list. The
        // reader is checked because FillLine parses the XML and would throw without one.
        if (line != nullptr && IChartShapePropsReader::Installed() != nullptr) props->FillLine(*line, xls);
      }
    }
  }
  return TChartFrameOptions_Create(std::move(line), std::move(fill), rounded, std::move(extra));
}

std::shared_ptr<IChartFrameOptions> TChartOptionReaders::GetFrame(const TChartDropBarRecord& record,
                                                                  const TChartReadContext* context) {
  return GetFrameOptions(record.Children(), context);
}

TTbnChartFont TChartOptionReaders::GetFont(const TChartFontXRecord& record, TExcelFile* xls) {
  std::int32_t index = record.Get_FontIndex();
  // Without a workbook the index cannot be looked up, so a newly created default font stands in.
  if (xls == nullptr) return TTbnChartFont::Create(1.0, TTbnFont::Create());
  // An index below zero or above the font count falls back to font 0.
  if (index < 0 || index > xls->Get_FontCount()) index = 0;
  return TTbnChartFont::Create(1.0, xls->GetFont(index));
}

// Leaves Font unset: GetTextOptions adds it from the FONTX child, and GetDataLabel from its own
// walk over the children.
std::unique_ptr<TChartTextOptions> TChartOptionReaders::GetTextBaseOptions(const TChartTextRecord& record) {
  auto options = std::make_unique<TChartTextOptions>();
  options->HAlign = record.Get_HAlign();
  options->VAlign = record.Get_VAlign();
  options->BackgroundMode = static_cast<TBackgroundMode>(record.Get_BackgroundMode());
  options->TextColor = std::make_unique<TChartFillOptions>(record.Get_TextColor(), TUIColor::Empty(),
                                                           TChartPatternStyle::Solid);
  // Without a POS child, Position is not assigned here.
  if (const auto* pos = record.FindRec<TChartPosRecord>())
    options->Position = std::make_unique<TChartLabelPosition>(
        static_cast<TChartLabelPositionMode>(pos->Get_TopLeftMode()),
        static_cast<TChartLabelPositionMode>(pos->Get_BottomRightMode()), pos->Get_X1(), pos->Get_Y1(),
        pos->Get_X2(), pos->Get_Y2());
  options->X = record.Get_X();
  options->Y = record.Get_Y();
  options->Width = record.Get_Width();
  options->Height = record.Get_Height();
  options->Rotation = static_cast<std::uint8_t>(record.Get_Rotation());
  return options;
}

std::unique_ptr<TChartTextOptions> TChartOptionReaders::GetTextOptions(const TChartTextRecord& record,
                                                                       TExcelFile* xls) {
  std::unique_ptr<TChartTextOptions> options = GetTextBaseOptions(record);
  if (const auto* font = record.FindRec<TChartFontXRecord>()) options->Font = GetFont(*font, xls);
  return options;
}

// Decodes the flag word of the TEXT record. The series name and the separator have no bit here;
// GetDataLabel takes them from the extended contents record.
std::unique_ptr<TDataLabelOptions> TChartOptionReaders::GetLabelOptions(const TChartTextRecord& record) {
  const std::int32_t flags = record.Get_Flags();
  const auto bit = [flags](int n) { return (flags & (1 << n)) != 0; };
  auto options = std::make_unique<TDataLabelOptions>();
  options->AutoColor = bit(0);
  options->ShowLegendKey = bit(1);
  options->ShowValue = bit(2);
  options->DataValue = bit(4) ? TLabelDataValue::Automatic : TLabelDataValue::None;
  options->Deleted = bit(6);
  // Either bit shows the category name: flags 0x0804 (bits 11 and 2) turn on category name and
  // value.
  options->ShowCategoryName = bit(14) || bit(11);
  options->ShowPercentage = bit(12);
  options->ShowBubbleSize = bit(13);
  options->Position = static_cast<TDataLabelPosition>(record.Get_LabelPosition());
  return options;
}

std::shared_ptr<IDataLabel> TChartOptionReaders::GetDataLabel(const TChartTextRecord& record,
                                                              const TChartReadContext& context,
                                                              bool wantValues, bool wantDefinitions) {
  std::shared_ptr<IDataLabel> label = TDataLabel_Create();
  std::unique_ptr<TChartTextOptions> text = GetTextBaseOptions(record);
  std::unique_ptr<TDataLabelOptions> labelOptions = GetLabelOptions(record);
  // Taken from the TEXT flags once, before the children are read. An automatic label gets no
  // stored values and no formatting runs, though its definition is still read when asked for.
  const bool automaticText = labelOptions->DataValue == TLabelDataValue::Automatic;
  // Collected during the walk and applied after it, so the runs and the link that brings the text
  // may come in either order.
  TRTFRunArray runs;
  const TChartBaseRecordList* children = record.Children();
  for (std::int32_t i = 0; children != nullptr && i < children->Get_Count(); ++i) {
    TBaseRecord* r = children->Get_Item(i);
    if (auto* alruns = ReadAs<TChartALRunsRecord>(r)) {
      if (context.Xls != nullptr) runs = alruns->Runs(*context.Xls);
    } else if (auto* frame = ReadAs<TChartFrameRecord>(r)) {
      label->Set_Frame(GetFrameOptions(frame->Children(), &context));
    } else if (auto* font = ReadAs<TChartFontXRecord>(r)) {
      text->Font = GetFont(*font, context.Xls);
    } else if (auto* link = ReadAs<TChartObjectLinkRecord>(r)) {
      label->Set_LinkedTo(static_cast<TLinkOption>(link->Get_LinkType()));
      label->Set_SeriesIndex(link->Get_SeriesIndex());
      label->Set_DataPointIndex(link->Get_DataPointIndex());
    } else if (auto* ext = ReadAs<TChartDataLabExtContentsRecord>(r)) {
      // These replace what the TEXT flags gave, so a bit that was set there is cleared when this
      // record says no.
      labelOptions->ShowSeriesName = ext->Get_ShowSeriesName();
      labelOptions->ShowCategoryName = ext->Get_ShowCategories();
      labelOptions->ShowValue = ext->Get_ShowValues();
      labelOptions->ShowPercentage = ext->Get_ShowPercents();
      labelOptions->ShowBubbleSize = ext->Get_ShowBubbles();
      labelOptions->Separator = ext->Get_Separator();
    } else if (auto* ai = ReadAs<TChartAIRecord>(r)) {
      // Link 0 carries the label's text; links with other ids can contribute no more than a number
      // format.
      if (ai->LinkId == 0) {
        if (wantDefinitions) label->Set_LabelDefinition(ai->GetDefinition(context.Xls));
        if (wantValues && !automaticText) {
          bool alongFirst = true;
          label->Set_LabelValues(ai->GetValues(context.Xls, context.Sheet, alongFirst, false, false).Values);
        }
      }
      // Bit 0 of the link's flags says that it has a number format of its own; without the bit the
      // label's format is left alone.
      if ((ai->Flags & 1) != 0) label->Set_NumberFormat(NumberFormatText(context, ai->NumberFormat));
    }
  }
  if (!runs.empty() && wantValues && !automaticText && !label->Get_LabelValues().empty()) {
    std::vector<TCellValue> values = label->Get_LabelValues();
    // Numbers and other values that are not strings stay as they are. A string is rebuilt with the
    // runs that start inside it, since one run list serves texts of different lengths.
    for (TCellValue& value : values)
      if (value.IsString()) value = TCellValue(TRichString(value.Text.Value(), RunsWithin(runs, value.Text)));
    label->Set_LabelValues(std::move(values));
  }
  // Handed over last, because the loop above still writes through both pointers and the moves
  // leave them null.
  label->Set_TextOptions(std::move(text));
  label->Set_LabelOptions(std::move(labelOptions));
  return label;
}

std::unique_ptr<TChartSeriesOptions> TChartOptionReaders::GetSeriesOptions(
    const TChartDataFormatRecord& record, const TChartReadContext* context) {
  TExcelFile* xls = context != nullptr ? context->Xls : nullptr;
  // The point number is -1 when the record formats the whole series. The option groups start null
  // and appear when their record is met.
  auto options = std::make_unique<TChartSeriesOptions>(record.Get_PointNumber(), nullptr, nullptr, nullptr,
                                                       nullptr, nullptr);
  const TChartBaseRecordList* children = record.Children();
  bool gelFrameRead = false;
  for (std::int32_t i = 0; children != nullptr && i < children->Get_Count(); ++i) {
    TBaseRecord* r = children->Get_Item(i);
    if (auto* line = ReadAs<TChartLineFormatRecord>(r)) {
      options->LineOptions = std::make_unique<TChartSeriesLineOptions>(
          line->Get_LineColor(), static_cast<TChartLineStyle>(line->Get_LineStyle()), line->Get_Weight(),
          (line->Get_Flags() & 1) != 0);
    } else if (auto* area = ReadAs<TChartAreaFormatRecord>(r)) {
      options->FillOptions = std::make_unique<TChartSeriesFillOptions>(
          area->Get_ForeColor(), area->Get_BackColor(), static_cast<TChartPatternStyle>(area->Get_Pattern()),
          (area->Get_Flags() & 1) != 0, (area->Get_Flags() & 2) != 0);
    } else if (auto* pie = ReadAs<TChartPieFormatRecord>(r)) {
      options->PieOptions = std::make_unique<TChartSeriesPieOptions>(pie->Get_PercentSliceDistance());
    } else if (auto* marker = ReadAs<TChartMarkerFormatRecord>(r)) {
      // One flag bit serves for both the automatic line colour and the automatic fill colour.
      const bool automatic = (marker->Get_Flags() & 1) != 0;
      // The record's background colour fills the marker unless a GELFRAME brought a fill.
      const TUIColor back = marker->Get_BackColor();
      // Whether a GELFRAME fill is used depends on it having come before the marker record. The
      // border starts as a solid 1-point line in the foreground colour, which a shape properties
      // record further on may refine through FillMarker.
      options->MarkerOptions = std::make_unique<TChartSeriesMarkerOptions>(
          std::make_unique<TChartLineOptions>(marker->Get_ForeColor(), TChartLineStyle::Solid, 1.0),
          gelFrameRead ? options->ShapeProperties
                       : std::shared_ptr<TTabulonObject>(
                             TSolidFill_Create(TDrawingColor::FromRgb(back.R(), back.G(), back.B()))),
          static_cast<TChartMarkerType>(marker->Get_MarkerType()), automatic, automatic,
          (marker->Get_Flags() & 0x10) != 0, (marker->Get_Flags() & 0x20) != 0, marker->Get_MarkerSize(),
          TUISize());
    } else if (auto* serFmt = ReadAs<TChartSerFmtRecord>(r)) {
      const std::int32_t flags = serFmt->Get_Flags();
      options->MiscOptions =
          std::make_unique<TChartSeriesMiscOptions>((flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0);
    } else if (auto* gel = ReadAs<TChartGelFrameRecord>(r)) {
      // Just the first GELFRAME is read as a fill: the records after it may hold the rest of its
      // data, which JoinOpt has already collected.
      if (!gelFrameRead) options->ShapeProperties = GelFrameProperties(*gel, *children, i, context);
      gelFrameRead = true;
    } else if (auto* props = ReadAs<TChartShapePropsStreamRecord>(r)) {
      // This number says which part the properties belong to, and it hides the read context of the
      // same name inside this branch. A stored context of 0 arrives as 1 (line and fill), a stored
      // 1 as 2 (marker).
      const std::int32_t context = props->Get_ObjectContext();
      if (context == 1) {
        // The options changed here were made by earlier children; a group that does not exist yet
        // is skipped, not created.
        if (options->FillOptions) options->FillOptions->AutomaticColors = props->HasAutoFillColors();
        if (options->LineOptions) {
          options->LineOptions->AutomaticColors = props->HasAutoLineColors();
          props->FillLine(*options->LineOptions, xls);
        }
      } else if (context == 2 && options->MarkerOptions) {
        options->MarkerOptions->AutomaticLineColor = props->HasAutoLineColors();
        options->MarkerOptions->AutomaticFillColor = props->HasAutoFillColors();
        options->MarkerOptions->AutomaticShape = props->HasAutoMarkerShape();
        props->FillMarker(*options->MarkerOptions, xls);
      }
      // Set for each such record, also when its context matched neither case above.
      options->HasExtendedFormat = true;
    } else if (auto* mlFrt = ReadAs<TCrtMlFrtRecord>(r)) {
      // The new type is worked out from the one already set, so the marker record has to come
      // first.
      if (options->MarkerOptions)
        options->MarkerOptions->MarkerType = static_cast<TChartMarkerType>(
            mlFrt->CalcMarkerType(static_cast<std::int32_t>(options->MarkerOptions->MarkerType)));
    }
  }
  return options;
}

std::unique_ptr<TLegendEntryOptions> TChartOptionReaders::GetLegendOptions(const TChartLegendXnRecord& record,
                                                                           TExcelFile* xls) {
  std::unique_ptr<TChartTextOptions> text;
  // A TEXT child is read when the entry is marked as formatted; otherwise the text options stay
  // null.
  if (record.Get_EntryFormatted())
    if (const auto* t = record.FindRec<TChartTextRecord>()) text = GetTextOptions(*t, xls);
  return std::make_unique<TLegendEntryOptions>(record.Get_EntryDeleted(), std::move(text));
}

// ---- series

std::u16string TChartOptionReaders::JoinedTitle(const TChartLinkValues& values, TExcelFile* xls) {
  std::u16string text;
  for (std::size_t i = 0; i < values.Values.size(); ++i) {
    // Values whose texts are Sales and 2024 give the title "Sales 2024", and a title without
    // values is empty.
    if (i > 0) text += u' ';
    // The format list may be shorter than the value list; the values past its end are formatted
    // with an empty format.
    const std::u16string format = i < values.Formats.size() ? values.Formats[i] : std::u16string();
    text += TTbnNumberFormat::FormatValue(values.Values[i], format, xls);
  }
  return text;
}

std::shared_ptr<IChartSeries> TChartOptionReaders::GetValuesAndDefinition(const TChartSeriesRecord& series,
                                                                          const TChartReadContext& context,
                                                                          bool getDefinitions, bool getValues,
                                                                          bool getOptions) {
  std::shared_ptr<IChartSeries> result = TChartSeries_Create();
  // Direction shared by the data and category links. The first of them read starts with it open
  // (oriented false); the later one is asked to keep it.
  bool alongFirst = true;
  bool oriented = false;
  const TChartBaseRecordList* children = series.Children();
  for (std::int32_t i = 0; children != nullptr && i < children->Get_Count(); ++i) {
    TBaseRecord* r = children->Get_Item(i);
    if (auto* link = ReadAs<TChartAIRecord>(r)) {
      // Ids outside 0 to 2 have no place in the series model and are skipped whole.
      if (link->LinkId < 0 || link->LinkId > 2) continue;
      if (getDefinitions) {
        std::u16string definition = link->GetDefinition(context.Xls);
        if (link->LinkId == 0)
          result->Set_TitleDefinition(std::move(definition));
        else if (link->LinkId == 1)
          result->Set_DataDefinition(std::move(definition));
        else
          result->Set_CategoriesDefinition(std::move(definition));
      }
      if (!getValues) continue;
      if (link->LinkId == 0) {
        // The title uses a direction of its own, so reading it cannot disturb the one shared by
        // data and categories.
        bool titleAlongFirst = true;
        result->Set_TitleValue(TCellValue(TChartOptionReaders::JoinedTitle(
            LinkValues(*link, context, titleAlongFirst, false), context.Xls)));
        continue;
      }
      TChartLinkValues values = LinkValues(*link, context, alongFirst, oriented);
      // Set after the first data or category link, whichever the record holds first, so the next
      // one is read with the same direction.
      oriented = true;
      if (link->LinkId == 1) {
        result->Set_DataValues(std::move(values.Values));
        result->Set_DataFormats(std::move(values.Formats));
      } else {
        result->Set_CategoriesValues(std::move(values.Values));
        result->Set_CategoriesFormats(std::move(values.Formats));
      }
    } else if (auto* raw = ReadAs<TxChartBaseRecord>(r); raw != nullptr && raw->Id == kReaderSerToCrtId) {
      result->Set_ChartOptionsIndex(raw->GetWord(0));
    } else if (auto* format = ReadAs<TChartDataFormatRecord>(r)) {
      // The format with point number -1 covers the whole series, and the series' index and number
      // are taken from it alone. Formats of single points go just to the options.
      if (format->Get_PointNumber() == -1) {
        result->Set_SeriesIndex(format->Get_SeriesIndex());
        result->Set_SeriesNumber(format->Get_SeriesNumber());
      }
      if (getOptions)
        result->Get_Options().Add(format->Get_PointNumber(), GetSeriesOptions(*format, &context));
    } else if (auto* legend = ReadAs<TChartLegendXnRecord>(r)) {
      if (getOptions)
        result->Get_LegendOptions()->Add(legend->Get_SeriesId(), GetLegendOptions(*legend, context.Xls));
    }
  }
  // Not bound to the three flags: error bars and their values are loaded even when the caller
  // asked for definitions only.
  if (!series.Related().empty()) LoadRelated(series, context, *result);
  return result;
}

// Merges the error bars of the related records into result, one record at a time. A later record
// of the same direction builds on the bars an earlier one left there, so result carries the state
// between passes.
void TChartOptionReaders::LoadRelated(const TChartSeriesRecord& series, const TChartReadContext& context,
                                      IChartSeries& result) {
  for (const TChartSeriesRecord* related : series.Related()) {
    // Line, definition and values start empty for each related record, so nothing leaks from one
    // record into the next.
    std::unique_ptr<TChartLineOptions> line;
    std::u16string definition;
    std::vector<TCellValue> values;
    const TChartBaseRecordList* children = related->Children();
    for (std::int32_t i = 0; children != nullptr && i < children->Get_Count(); ++i) {
      TBaseRecord* r = children->Get_Item(i);
      if (auto* format = ReadAs<TChartDataFormatRecord>(r)) {
        if (const auto* lineFormat = format->FindRec<TChartLineFormatRecord>())
          line = GetLineFormat(*lineFormat);
      } else if (auto* link = ReadAs<TChartAIRecord>(r)) {
        // Links with another reference type are passed over and leave the definition empty.
        if (link->ReferenceType != 2) continue;
        definition = link->GetDefinition(context.Xls);
        if (!definition.empty()) {
          bool alongFirst = true;
          values = link->GetValues(context.Xls, context.Sheet, alongFirst, false, false).Values;
        }
      } else if (auto* bar = ReadAs<TChartSerAuxErrBarRecord>(r)) {
        // Direction 1 means horizontal bars; other values are treated as vertical.
        const bool x = bar->Get_Direction() == 1;
        TChartErrorBars* existing = x ? result.Get_HorizontalErrorBars() : result.Get_VerticalErrorBars();
        const auto recordType = static_cast<TChartErrorBarBarType>(bar->Get_BarType());
        auto bars = std::make_unique<TChartErrorBars>();
        bars->Direction = x ? TChartErrorBarDirection::X : TChartErrorBarDirection::Y;
        bars->BarType = CalcBarType(existing, recordType);
        // The line of bars already present wins over this record's own. It is cloned because those
        // bars still own it until the setter below replaces them.
        bars->LineOptions =
            existing != nullptr && existing->LineOptions ? existing->LineOptions->Clone() : std::move(line);
        // Carries the other side over. After a Plus record, a Minus record copies the plus
        // definition and values here, adds its own minus side below, and the type becomes Both.
        if (existing != nullptr) {
          bars->PlusDefinition = existing->PlusDefinition;
          bars->PlusValues = existing->PlusValues;
          bars->MinusDefinition = existing->MinusDefinition;
          bars->MinusValues = existing->MinusValues;
        }
        if (recordType == TChartErrorBarBarType::Plus) {
          bars->PlusDefinition = definition;
          bars->PlusValues = values;
        } else if (recordType == TChartErrorBarBarType::Minus) {
          bars->MinusDefinition = definition;
          bars->MinusValues = values;
        }
        // Error type, cap shape and value are not merged: the last record of a direction decides
        // them.
        bars->ErrorType = static_cast<TChartErrorBarErrorType>(bar->Get_ErrorType());
        bars->TShaped = bar->Get_IsTShaped();
        bars->Value = bar->Get_NumValue();
        if (x)
          result.Set_HorizontalErrorBars(std::move(bars));
        else
          result.Set_VerticalErrorBars(std::move(bars));
        // One error bar record ends the walk over this related record, so its DATAFORMAT and link
        // must stand before it to be used.
        break;
      }
    }
  }
}

std::unique_ptr<TChartPlotArea> TChartOptionReaders::GetPlotArea(const TxChartBaseRecord& record,
                                                                 const TChartReadContext* context) {
  const std::int32_t p = record.FindRecPos<TChartPlotAreaRecord>();
  const TChartBaseRecordList* children = record.Children();
  // The frame is looked for just behind the PLOTAREA record: without that record, or when it is
  // the last child, there is no plot area to return.
  if (p < 0 || p + 1 >= children->Get_Count()) return nullptr;
  auto* frame = ReadAs<TChartFrameRecord>(children->Get_Item(p + 1));
  // A neighbour of another type is not searched past; the result is null.
  if (frame == nullptr) return nullptr;
  return std::make_unique<TChartPlotArea>(GetFrameOptions(frame->Children(), context));
}

// Builds the record block in the order BEGIN, links 0 to 2, DATAFORMAT, the optional options
// index, END. The types and counts in the series body come last, because they depend on the values
// the new links deliver.
std::unique_ptr<TChartSeriesRecord> TChartOptionReaders::CreateSeries(const TChartReadContext& context,
                                                                      const IChartSeries& definition,
                                                                      TChartCache* cache) {
  auto series = std::make_unique<TChartSeriesRecord>(kChartSeriesRecordId, std::vector<std::uint8_t>(12, 0));
  series->CreateChildren(std::make_unique<TChartRecordList>(cache));
  TChartBaseRecordList& children = *series->Children();
  children.Add(std::make_unique<TBeginRecord>(kChartBeginRecordId, std::vector<std::uint8_t>()));
  // Borrowed pointers: the child list owns the links. They are stored in id order, so links[1] is
  // the data and links[2] the categories further down.
  std::vector<TChartAIRecord*> links;
  for (std::int32_t id = 0; id <= 2; ++id) {
    auto link = NewLink(context.Xls, id, DefinitionOf(definition, id), cache);
    links.push_back(link.get());
    children.Add(std::move(link));
  }
  // The first word, 0xFFFF, marks the whole series and is read back as point number -1; the index
  // and number follow at offsets 2 and 4, where the record's accessors expect them.
  auto format = std::make_unique<TChartDataFormatRecord>(
      0x1006, Words({0xFFFF, definition.Get_SeriesIndex(), definition.Get_SeriesNumber(), 0}));
  format->CreateChildren(std::make_unique<TChartRecordList>(cache));
  // The format gets an empty block of its own, with its END directly after its BEGIN.
  format->Children()->Add(std::make_unique<TBeginRecord>(kChartBeginRecordId, std::vector<std::uint8_t>()));
  format->Children()->Add(std::make_unique<TEndRecord>(kChartEndRecordId, std::vector<std::uint8_t>()));
  children.Add(std::move(format));
  const std::int32_t group = definition.Get_ChartOptionsIndex();
  // Group 0 and values from 0xFFFF up, like negative ones, get no record. Word 0 could not hold a
  // larger number anyway.
  if (group > 0 && group < 0xFFFF)
    children.Add(std::make_unique<TxChartBaseRecord>(kReaderSerToCrtId, Words({group})));
  // Must stay the last child: SetDefinition looks for the END there to decide where missing links
  // go.
  children.Add(std::make_unique<TEndRecord>(kChartEndRecordId, std::vector<std::uint8_t>()));

  bool alongFirst = true;
  // The categories are read first and the data second with the direction kept, so both counts are
  // taken along one direction.
  const std::vector<TCellValue> categories =
      links[2]->GetValues(context.Xls, context.Sheet, alongFirst, false, false).Values;
  const std::vector<TCellValue> values =
      links[1]->GetValues(context.Xls, context.Sheet, alongFirst, true, false).Values;
  // Starts false for an empty list, so a series without categories gets type 3, as does one with a
  // single category that is not a number. Categories 2020, 2021 and 2022 stored as numbers give
  // type 1.
  bool numeric = !categories.empty();
  for (const TCellValue& c : categories) numeric = numeric && c.IsNumber();
  series->Set_XDataType(numeric ? 1 : 3);
  series->Set_YDataType(1);
  series->Set_XDataCount(static_cast<std::int32_t>(categories.size()));
  series->Set_YDataCount(static_cast<std::int32_t>(values.size()));
  series->Set_BubbleSize(1);
  return series;
}

// Updates a series in place from definition: existing links are rewritten where they stand and
// missing ones are added. The types and counts that CreateSeries works out are not computed again
// here.
void TChartOptionReaders::SetDefinition(TChartSeriesRecord& series, TExcelFile* xls,
                                        const IChartSeries& definition, TChartCache* cache) {
  if (series.Children() == nullptr) series.CreateChildren(std::make_unique<TChartRecordList>(cache));
  TChartBaseRecordList& children = *series.Children();
  bool found[3] = {false, false, false};
  for (std::int32_t i = children.Get_Count() - 1; i >= 0; --i) {
    TBaseRecord* r = children.Get_Item(i);
    if (auto* raw = ReadAs<TxChartBaseRecord>(r); raw != nullptr && raw->Id == kReaderSerToCrtId) {
      // Written as given, 0 included. A series without this record does not get one here.
      raw->SetWord(0, definition.Get_ChartOptionsIndex());
    } else if (auto* link = ReadAs<TChartAIRecord>(r);
               link != nullptr && link->LinkId >= 0 && link->LinkId <= 2) {
      link->SetDefinition(xls, DefinitionOf(definition, link->LinkId), cache, 0, true);
      // Remembers which of the three links exist, so that the loop below adds just the others.
      found[link->LinkId] = true;
    }
  }
  // Links the series lacked go inside its block, before its END.
  for (std::int32_t id = 0; id <= 2; ++id) {
    if (found[id]) continue;
    // Counted afresh on each pass, since every link added moves the END down by one.
    const std::int32_t count = children.Get_Count();
    // With four children and the END at index 3, the link goes in at 3 and the END moves to 4.
    // Missing links therefore keep their id order among themselves. A list that does not close
    // with an END gets the link appended.
    const bool endsBlock = count > 0 && children.Get_Item(count - 1)->Get_GetId() == kChartEndRecordId;
    auto link = NewLink(xls, id, DefinitionOf(definition, id), cache);
    if (endsBlock)
      children.Insert(count - 1, std::move(link));
    else
      children.Add(std::move(link));
  }
}

}  // namespace tabulon
