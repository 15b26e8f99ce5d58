/*
 * Keeps a chart as a tree of records, built from the flat record stream by turning each Begin and
 * End pair into a child list of the record before it. Edits of ranges go to that tree and, where
 * there is one, to the Open XML form of the chart, since both hold references. Adding and deleting
 * series, and reading axes and legend, start from chartRecord_, a pointer into the tree that
 * FixCachePointers must find again whenever the records are loaded or replaced.
 */
#include "engine/charts/chart_def.h"

#include <stack>

#include "engine/charts/chart_ai_record.h"
#include "engine/charts/chart_copy_fixups.h"
#include "engine/charts/chart_format_records.h"
#include "engine/charts/chart_option_readers.h"
#include "engine/charts/chart_record_list.h"
#include "engine/charts/chart_series_records.h"
#include "engine/charts/chart_text_records.h"
#include "engine/charts/chart_type_records.h"
#include "engine/core/cell_range.h"
#include "engine/core/xls_messages.h"
#include "engine/model/workbook_globals.h"
#include "engine/styles/font_records.h"
#include "engine/styles/format_records.h"

namespace tabulon {

namespace {

constexpr std::int32_t kChartDefEofId = 0x000A;
constexpr std::int32_t kChartDefFbiId = 0x1060;
constexpr std::int32_t kChartDefLinkToSeries = 4;

// A null record gives null, as does a record of another type, so one test of the result covers
// both.
template <class T>
T* DefAs(TBaseRecord* record) {
  return dynamic_cast<T*>(record);
}

// A TEXT linked to a series or a point of one; -1 for texts of anything else.
std::int32_t LinkedSeries(const TChartTextRecord& text) {
  const auto* link = text.FindRec<TChartObjectLinkRecord>();
  // DeleteSeries compares the result with a series position from 0 up, so -1 neither matches nor
  // counts as a later series.
  if (link == nullptr || link->Get_LinkType() != kChartDefLinkToSeries) return -1;
  return link->Get_SeriesIndex();
}

// A chart font belongs to the chart that names it: the workbook must not hand it out for cells.
void MarkChartFont(TWorkbookGlobals* globals, TChartFBIRecord& fbi) {
  fbi.Globals = globals;
  if (globals == nullptr) return;
  std::int32_t index = fbi.Get_FontId();
  if (index > 4) --index;
  TFontRecordList& fonts = globals->Get_Fonts();
  if (index <= 0 || index >= fonts.Get_Count()) return;
  if (TFontRecord* font = fonts.GetFontRecord(index)) {
    // CopyFontIndex tests this flag: a font that is not reusable gets a copy of its own when the
    // chart is copied.
    font->Reusable = false;
    fonts.InvalidateCache();
  }
}

// Collects what the children of one axis say before the kind of axis object is known. Make
// functions move the option objects out, so a set of parts serves one axis. ValueRange and AxcExt
// point into the record tree and are not owned; what no record sets keeps its default.
struct TAxisParts {
  TTbnChartFont Font = TTbnChartFont::Null();
  std::u16string NumberFormat;
  std::unique_ptr<TAxisLineOptions> Lines = std::make_unique<TAxisLineOptions>();
  std::unique_ptr<TAxisTickOptions> Ticks = std::make_unique<TAxisTickOptions>();
  std::unique_ptr<TAxisRangeOptions> Range = std::make_unique<TAxisRangeOptions>();
  std::int32_t CrossCategory = 1;
  const TChartValueRangeRecord* ValueRange = nullptr;
  const TChartAxcExtRecord* AxcExt = nullptr;
};

void ReadAxisChildren(const TChartAxisRecord& axis, const TChartReadContext& context, TAxisParts& parts) {
  const TChartBaseRecordList* children = axis.Children();
  for (std::int32_t i = 0; children != nullptr && i < children->Get_Count(); ++i) {
    TBaseRecord* r = children->Get_Item(i);
    // This record only says which line is meant; its format is the record right after it. A kind
    // without a line format behind it is passed over. The format record itself matches no branch
    // when the loop reaches it.
    if (auto* lineKind = DefAs<TChartAxisLineFormatRecord>(r)) {
      auto* line =
          i + 1 < children->Get_Count() ? DefAs<TChartLineFormatRecord>(children->Get_Item(i + 1)) : nullptr;
      if (line == nullptr) continue;
      switch (lineKind->Get_AxisType()) {
        case 0:
          parts.Lines->AxisLine = TChartOptionReaders::GetLineFormat(*line);
          // The axis is visible when the bit of value 4 is set: flags 4 show it and flags 0 hide
          // it.
          parts.Lines->AxisHidden = (line->Get_Flags() & 4) == 0;
          break;
        case 1:
          parts.Lines->MajorGridLines = TChartOptionReaders::GetLineFormat(*line);
          break;
        case 2:
          parts.Lines->MinorGridLines = TChartOptionReaders::GetLineFormat(*line);
          break;
        case 3:
          parts.Lines->WallsOrFloor = TChartOptionReaders::GetLineFormat(*line);
          break;
        default:
          break;
      }
    } else if (auto* tick = DefAs<TChartTickRecord>(r)) {
      parts.Ticks->BackgroundMode = static_cast<TBackgroundMode>(tick->Get_BackgroundMode());
      parts.Ticks->LabelColor =
          TChartCopyFixups::ColorFromLong(static_cast<std::uint32_t>(tick->Get_LabelColor()));
      parts.Ticks->LabelPosition = static_cast<TAxisLabelPosition>(tick->Get_LabelPosition());
      parts.Ticks->MajorTickType = static_cast<TTickType>(tick->Get_MajorType());
      parts.Ticks->MinorTickType = static_cast<TTickType>(tick->Get_MinorType());
      parts.Ticks->Rotation = tick->Get_Rotation();
    } else if (auto* valueRange = DefAs<TChartValueRangeRecord>(r)) {
      // Only noted here. GetChartAxis picks the axis class once all children have been seen,
      // whatever their order.
      parts.ValueRange = valueRange;
    } else if (auto* axcExt = DefAs<TChartAxcExtRecord>(r)) {
      parts.AxcExt = axcExt;
    } else if (auto* catSer = DefAs<TChartCatSerRangeRecord>(r)) {
      parts.CrossCategory = catSer->Get_CatCross();
      parts.Range->LabelFrequency = catSer->Get_LabelFrequency();
      parts.Range->TickFrequency = catSer->Get_TickFrequency();
      const std::int32_t flags = catSer->Get_Flags();
      // Three independent bits: flags 5 put the value axis between categories and reverse the
      // order, but do not make it cross at the maximum.
      parts.Range->ValueAxisBetweenCategories = (flags & 1) != 0;
      parts.Range->ValueAxisCrossesAtMaximum = (flags & 2) != 0;
      parts.Range->ReverseOrder = (flags & 4) != 0;
    } else if (auto* font = DefAs<TChartFontXRecord>(r)) {
      parts.Font = TChartOptionReaders::GetFont(*font, context.Xls);
    } else if (auto* format = DefAs<TChartIFmtRecord>(r)) {
      // The record holds an index into the workbook's formats, so without a workbook the text
      // stays empty.
      if (context.Globals != nullptr)
        parts.NumberFormat = context.Globals->Get_Formats().Format(format->Get_FormatIndex());
    }
  }
}

// The caller must have checked that ValueRange is set. The parts are emptied: ticks, lines and
// range move into the axis.
std::unique_ptr<TValueAxis> MakeValueAxis(TAxisParts& parts) {
  const TChartValueRangeRecord& v = *parts.ValueRange;
  auto axis =
      std::make_unique<TValueAxis>(v.Get_Min(), v.Get_Max(), v.Get_Major(), v.Get_Minor(), v.Get_CrossValue(),
                                   static_cast<TValueAxisOptions>(v.Get_AxisOptions() & 0xFF));
  axis->Font = parts.Font;
  axis->NumberFormat = parts.NumberFormat;
  axis->TickOptions = std::move(parts.Ticks);
  axis->LineOptions = std::move(parts.Lines);
  axis->RangeOptions = std::move(parts.Range);
  return axis;
}

// Needs AxcExt to be set and empties the parts like MakeValueAxis. The crossing category comes
// from another record, the category range, and is 1 when the axis has none.
std::unique_ptr<TCategoryAxis> MakeCategoryAxis(TAxisParts& parts) {
  const TChartAxcExtRecord& a = *parts.AxcExt;
  auto axis = std::make_unique<TCategoryAxis>();
  axis->Min = a.Get_Min();
  axis->Max = a.Get_Max();
  axis->MajorValue = a.Get_MajorValue();
  axis->MajorUnits = a.Get_MajorUnits();
  axis->MinorValue = a.Get_MinorValue();
  axis->MinorUnits = a.Get_MinorUnits();
  axis->BaseUnits = a.Get_BaseUnits();
  axis->CrossCategory = parts.CrossCategory;
  axis->Options = static_cast<TCategoryAxisOptions>(a.Get_AxisOptions() & 0xFF);
  axis->Font = parts.Font;
  axis->NumberFormat = parts.NumberFormat;
  axis->TickOptions = std::move(parts.Ticks);
  axis->LineOptions = std::move(parts.Lines);
  axis->RangeOptions = std::move(parts.Range);
  return axis;
}

// The first CHARTFORMAT (in AXISPARENT order) that holds a LEGEND, and the LEGEND's position.
std::pair<TChartChartFormatRecord*, std::int32_t> FindLegend(const TChartChartRecord& chart) {
  for (TChartAxisParentRecord* parent : chart.FindAllRec<TChartAxisParentRecord>())
    for (TChartChartFormatRecord* format : parent->FindAllRec<TChartChartFormatRecord>()) {
      const TChartBaseRecordList* children = format->Children();
      for (std::int32_t i = 0; children != nullptr && i < children->Get_Count(); ++i)
        if (DefAs<TChartLegendRecord>(children->Get_Item(i)) != nullptr) return {format, i};
    }
  return {nullptr, -1};
}

}  // namespace

TChartDef::TChartDef(TWorkbookGlobals* globals)
    : TCoreChartDef(globals), records_(std::make_unique<TChartRecordList>()) {}

TChartDef::TChartDef(TWorkbookGlobals* globals, std::unique_ptr<IXlsxChartSpace> xlsxChart)
    : TCoreChartDef(globals),
      xlsxChart_(std::move(xlsxChart)),
      records_(std::make_unique<TChartRecordList>()) {}

TChartDef::~TChartDef() = default;

// CopyFrom replaces the record list, so the cache has to be asked for again after it.
TChartCache& TChartDef::Get_Cache() const { return *records_->GetCache(); }

std::unique_ptr<TChartDef> TChartDef::Clone(TSheetInfo* sheetInfo) const {
  TWorkbookGlobals* target = TChartCopyFixups::TargetGlobals(sheetInfo);
  // A copy into another workbook belongs to the target; any other copy keeps the workbook of this
  // chart.
  auto copy = std::make_unique<TChartDef>(target != nullptr ? target : Globals);
  copy->records_->CopyFrom(records_.get(), sheetInfo);
  copy->FixCachePointers();
  // Grouping comes after CopyFrom, when all the records of the copy are in place.
  copy->records_->GetCache()->GroupPseudoSeries();
  if (xlsxChart_ != nullptr) copy->xlsxChart_ = xlsxChart_->CloneForCopy(sheetInfo);
  return copy;
}

// Takes the first chart record at the top level, or null if there is none. The pointer is not
// owned and goes stale when records_ is replaced, so each method that fills or swaps the list
// calls this.
void TChartDef::FixCachePointers() {
  chartRecord_ = nullptr;
  for (std::int32_t i = 0; i < records_->Get_Count() && chartRecord_ == nullptr; ++i)
    chartRecord_ = DefAs<TChartChartRecord>(records_->Get_Item(i));
}

// The caller has already read the chart record; reading goes on with the one after it and stops
// behind the End that closes the chart's block. current is the list being filled, lists holds the
// ones around it, and depth counts the open blocks.
void TChartDef::LoadFromStream(IChartRecordReader& reader, std::unique_ptr<TBaseRecord> chart) {
  records_->Add(std::move(chart));
  FixCachePointers();
  TChartBaseRecordList* current = records_.get();
  std::stack<TChartBaseRecordList*> lists;
  std::int32_t depth = 0;
  for (;;) {
    // The id is asked for before the record is read, so the end of the substream is noticed
    // without reading that record.
    const std::int32_t id = reader.NextRecordId();
    // The substream ends inside the chart's block: the chart is cut short.
    if (id == kChartDefEofId) XlsMessages::ThrowException(XlsErr{66});
    std::unique_ptr<TBaseRecord> record = reader.ReadChartRecord();
    if (id == kChartBeginRecordId) {
      // A Begin opens the children of the record added just before it.
      auto* owner = current->Get_Count() > 0
                        ? DefAs<TxChartBaseRecord>(current->Get_Item(current->Get_Count() - 1))
                        : nullptr;
      // Refuses a Begin with no record before it, one whose record cannot hold children, and
      // nesting deeper than kChartMaxDepth.
      if (owner == nullptr || depth >= kChartMaxDepth) XlsMessages::ThrowException(XlsErr{66});
      // The child lists share the cache of the root list, so one cache serves the whole tree.
      owner->CreateChildren(std::make_unique<TChartRecordList>(records_->GetCache()));
      // Begin is kept as the first child and End as the last. AddSeries and GetChartAxis count on
      // them.
      owner->Children()->Add(std::move(record));
      lists.push(current);
      current = owner->Children();
      ++depth;
    } else if (id == kChartEndRecordId) {
      --depth;
      current->Add(std::move(record));
      // An End without a Begin takes depth to -1. It must be refused here, before top() is called
      // on an empty stack.
      if (depth < 0) XlsMessages::ThrowException(XlsErr{4});
      current = lists.top();
      lists.pop();
      // A chart with one series block runs through depths 1, 2, 1 and 0, and the 0 ends the loop.
      if (depth <= 0) break;
    } else if (id == kChartDefFbiId) {
      current->Add(FontBasisRecord(Globals, std::move(record)));
    } else {
      current->Add(std::move(record));
    }
  }
  // Grouping waits until the whole tree has been read.
  records_->GetCache()->GroupPseudoSeries();
}

void TChartDef::SaveToStream(IDataStream& stream, TSaveData& saveData) const {
  records_->SaveToStream(stream, saveData, 0);
}

std::int64_t TChartDef::TotalSize() const { return records_->Get_TotalSize(); }

// The reader may hand over a typed font record or a raw one. A raw record is rebuilt as a typed
// one from its id, data and continuation, so that its font can be marked; a record of neither kind
// is returned unchanged.
std::unique_ptr<TBaseRecord> TChartDef::FontBasisRecord(TWorkbookGlobals* globals,
                                                        std::unique_ptr<TBaseRecord> record) {
  if (auto* fbi = DefAs<TChartFBIRecord>(record.get())) {
    MarkChartFont(globals, *fbi);
    return record;
  }
  auto* raw = DefAs<TxBaseRecord>(record.get());
  if (raw == nullptr) return record;
  auto fbi = std::make_unique<TChartFBIRecord>(raw->Id, raw->Data, raw->Continue);
  MarkChartFont(globals, *fbi);
  return fbi;
}

// ---- range edits

void TChartDef::InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow,
                                   std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount,
                                   std::int32_t, TTbnInsertMode insertMode, const TSheetInfo* sheetInfo) {
  if (rowCount == 0 && colCount == 0) return;
  // For the chart, inserting copied cells is only a shift of its references, so the source range
  // is first moved to the place of the insertion.
  ArrangeInsertRange(sourceRange.OffsetForIns(destRow, destCol, insertMode), rowCount, colCount, sheetInfo);
}

void TChartDef::DeleteRange(const TXlsCellRange& cellRange, std::int32_t rowCount, std::int32_t colCount,
                            const TSheetInfo* sheetInfo) {
  // A deletion is an insertion of a negative count: removing 3 rows passes -3.
  ArrangeInsertRange(cellRange, -rowCount, -colCount, sheetInfo);
}

void TChartDef::MoveRange(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                          const TSheetInfo* sheetInfo) {
  ArrangeMoveRange(cellRange, newRow, newCol, sheetInfo);
}

void TChartDef::ArrangeInsertRange(const TXlsCellRange& cellRange, std::int32_t rowCount,
                                   std::int32_t colCount, const TSheetInfo* sheetInfo) {
  // The records and the Open XML chart hold separate references. Each edit must reach both, or the
  // two forms would point at different cells; the methods below follow the same pattern.
  records_->ArrangeInsertRange(cellRange, rowCount, colCount, sheetInfo);
  if (xlsxChart_ != nullptr) xlsxChart_->ArrangeInsertRange(cellRange, rowCount, colCount, sheetInfo);
}

void TChartDef::ArrangeMoveRange(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                                 const TSheetInfo* sheetInfo) {
  records_->ArrangeMoveRange(cellRange, newRow, newCol, sheetInfo);
  if (xlsxChart_ != nullptr) xlsxChart_->ArrangeMoveRange(cellRange, newRow, newCol, sheetInfo);
}

void TChartDef::ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset,
                                 const TSheetInfo* sheetInfo) {
  records_->ArrangeCopyRange(rowOffset, colOffset, sheetInfo);
  if (xlsxChart_ != nullptr) xlsxChart_->ArrangeCopyRange(rowOffset, colOffset, sheetInfo);
}

void TChartDef::ArrangeCopySheet(const TSheetInfo* sheetInfo) {
  records_->ArrangeCopySheet(sheetInfo);
  if (xlsxChart_ != nullptr) xlsxChart_->ArrangeCopySheet(sheetInfo);
}

void TChartDef::UpdateDeletedRanges(TDeletedRanges& deleted) {
  records_->UpdateDeletedRanges(deleted);
  if (xlsxChart_ != nullptr) xlsxChart_->UpdateDeletedRanges(deleted);
}

void TChartDef::CopyFrom(ISheetRangePart& source, const TSheetInfo* sheetInfo) {
  // A source that is not a TChartDef throws std::bad_cast.
  auto& from = dynamic_cast<TChartDef&>(source);
  // The copy is finished before anything is replaced, so an error while cloning leaves this chart
  // as it was. This chart keeps its own Globals.
  std::unique_ptr<TChartDef> copy = from.Clone(const_cast<TSheetInfo*>(sheetInfo));
  records_ = std::move(copy->records_);
  xlsxChart_ = std::move(copy->xlsxChart_);
  // The old pointer led into the list that was just released.
  FixCachePointers();
}

bool TChartDef::HasExternRefs() const {
  // The Open XML form decides alone when there is one; the records are asked only without it.
  return xlsxChart_ != nullptr ? xlsxChart_->HasExternRefs() : records_->HasExternRefs();
}

// ---- structure

void TChartDef::AddSeries(std::unique_ptr<TChartSeriesRecord> series) {
  if (chartRecord_ == nullptr || chartRecord_->Children() == nullptr) return;
  TChartBaseRecordList& children = *chartRecord_->Children();
  // Position 0 holds the Begin record, so a first series goes right behind it. Otherwise the new
  // series follows the last one: with Begin, two series and a text, it is inserted at 3.
  std::int32_t at = 1;
  for (std::int32_t i = children.Get_Count() - 1; i >= 0; --i)
    if (DefAs<TChartSeriesRecord>(children.Get_Item(i)) != nullptr) {
      at = i + 1;
      break;
    }
  children.Insert(std::min(at, children.Get_Count()), std::move(series));
}

void TChartDef::DeleteSeries(std::int32_t index) {
  if (chartRecord_ == nullptr || chartRecord_->Children() == nullptr) return;
  TChartBaseRecordList& children = *chartRecord_->Children();
  // Counts series, not children. The deleted one is counted too, so that no later series matches
  // index again.
  std::int32_t n = 0;
  // p moves on only when nothing was deleted, since a deletion brings the next child to the same
  // position. Deleting series 1 of three removes the texts linked to 1, and those linked to 2
  // become linked to 1.
  for (std::int32_t p = 0; p < children.Get_Count();) {
    TBaseRecord* r = children.Get_Item(p);
    if (auto* series = DefAs<TChartSeriesRecord>(r)) {
      if (n == index) {
        children.Delete(p);
        ++n;
        continue;
      }
      UpdateDataFormat(*series, index);
      ++n;
    } else if (auto* text = DefAs<TChartTextRecord>(r)) {
      const std::int32_t linked = LinkedSeries(*text);
      if (linked == index) {
        children.Delete(p);
        continue;
      }
      // Labels of later series stay with their series.
      if (linked > index) text->FindRec<TChartObjectLinkRecord>()->SetWord(2, linked - 1);
    }
    ++p;
  }
}

void TChartDef::UpdateDataFormat(TChartSeriesRecord& series, std::int32_t deleted) {
  // Every point format of the series moves, not only the first: otherwise formats change series.
  for (TChartDataFormatRecord* format : series.FindAllRec<TChartDataFormatRecord>()) {
    const std::int32_t index = format->Get_SeriesIndex();
    // Indexes from the deleted one up move down by one, so 3 becomes 2 when series 1 goes. The
    // test for more than 0 keeps the index from turning negative.
    if (index >= deleted && index > 0) format->Set_SeriesIndex(index - 1);
  }
}

std::vector<std::shared_ptr<IChartAxis>> TChartDef::GetChartAxis(const TChartReadContext& context) const {
  std::vector<std::shared_ptr<IChartAxis>> result;
  if (chartRecord_ == nullptr) return result;
  // Each axis parent gives one result, even if it holds no axis; its category and value are then
  // null.
  for (TChartAxisParentRecord* parent : chartRecord_->FindAllRec<TChartAxisParentRecord>()) {
    std::unique_ptr<TBaseAxis> category;
    std::unique_ptr<TValueAxis> value;
    std::shared_ptr<IDataLabel> xTitle;
    std::shared_ptr<IDataLabel> yTitle;
    const TChartBaseRecordList* children = parent->Children();
    for (std::int32_t i = 0; children != nullptr && i < children->Get_Count(); ++i) {
      TBaseRecord* r = children->Get_Item(i);
      if (auto* text = DefAs<TChartTextRecord>(r)) {
        // Titles are read only when the context names a sheet, counted from 1.
        if (context.Sheet < 1) continue;
        std::shared_ptr<IDataLabel> label = TChartOptionReaders::GetDataLabel(*text, context, true, true);
        if (label->Get_LinkedTo() == TLinkOption::CategoryAxisTitle)
          xTitle = label;
        else if (label->Get_LinkedTo() == TLinkOption::ValueAxisTitle)
          yTitle = label;
        continue;
      }
      if (auto* axis = DefAs<TChartAxisRecord>(r)) {
        TAxisParts parts;
        ReadAxisChildren(*axis, context, parts);
        // An axis of type 0 becomes a category axis if it has the extended record. With just a
        // value range it becomes a value axis, as the horizontal axis of a scatter chart needs.
        if (axis->Get_AxisType() == 0) {
          if (parts.AxcExt != nullptr)
            category = MakeCategoryAxis(parts);
          else if (parts.ValueRange != nullptr)
            category = MakeValueAxis(parts);
        } else if (axis->Get_AxisType() == 1 && parts.ValueRange != nullptr) {
          value = MakeValueAxis(parts);
        }
      }
      // Titles and axes can come in either order, so this is tried after each child that is not a
      // text. Texts skip it through continue; a title behind the axes is attached at the latest
      // when the closing End record passes here. The axis gets its own clone.
      if (category != nullptr && xTitle != nullptr) category->Caption = xTitle->Clone();
      if (value != nullptr && yTitle != nullptr) value->Caption = yTitle->Clone();
    }
    result.push_back(
        TChartAxis_Create(parent->Get_Index(), parent->Get_Rect(), std::move(category), std::move(value)));
  }
  return result;
}

std::shared_ptr<IChartLegend> TChartDef::GetChartLegend(const TChartReadContext& context) const {
  if (chartRecord_ == nullptr) return nullptr;
  auto [format, at] = FindLegend(*chartRecord_);
  // A chart without a legend gives null, not an empty legend.
  if (format == nullptr) return nullptr;
  auto* legend = DefAs<TChartLegendRecord>(format->Children()->Get_Item(at));
  std::unique_ptr<TChartTextOptions> text;
  std::shared_ptr<IChartFrameOptions> frame;
  const TChartBaseRecordList* children = legend->Children();
  for (std::int32_t i = 0; children != nullptr && i < children->Get_Count(); ++i) {
    // If the legend holds several texts or frames the last one counts; a kind it does not hold
    // stays null.
    TBaseRecord* r = children->Get_Item(i);
    if (auto* t = DefAs<TChartTextRecord>(r))
      text = TChartOptionReaders::GetTextOptions(*t, context.Xls);
    else if (auto* f = DefAs<TChartFrameRecord>(r))
      frame = TChartOptionReaders::GetFrameOptions(f->Children(), &context);
  }
  return TChartLegend_Create(static_cast<TChartLegendPos>(legend->Get_LegendType()), legend->Get_CanOverlap(),
                             std::move(frame), std::move(text), legend->Get_xPos(), legend->Get_yPos(),
                             legend->Get_xSize(), legend->Get_ySize());
}

void TChartDef::RemoveChartLegend() {
  if (chartRecord_ == nullptr) return;
  auto [format, at] = FindLegend(*chartRecord_);
  if (format == nullptr) return;
  TChartBaseRecordList& children = *format->Children();
  std::set<std::int32_t> open;
  // End blocks behind the legend can close blocks that were opened inside it. Which ones are open
  // must be found before the legend is deleted, while its children can still be read.
  const bool closedAfter =
      at + 1 < children.Get_Count() && DefAs<TEndBlockRecord>(children.Get_Item(at + 1)) != nullptr;
  if (closedAfter) GetStartWithNoEnd(open, *DefAs<TxChartBaseRecord>(children.Get_Item(at)));
  children.Delete(at);
  // After the deletion at is the record that followed the legend. With the legend at 4, its end
  // block moves from 5 to 4 and is removed there. The loop stops at the first record that is not
  // an end block of an open kind, so blocks opened elsewhere keep their ends.
  while (!open.empty() && at < children.Get_Count()) {
    auto* end = DefAs<TEndBlockRecord>(children.Get_Item(at));
    if (end == nullptr || open.count(end->Get_ObjectKind()) == 0) break;
    children.Delete(at);
  }
}

// Walks the children in order and passes one set through all levels, so a block opened at one
// depth can be closed at another. What remains are the kinds opened and not closed. Kinds are not
// counted: one end clears a kind that was started twice, and an end without a start changes
// nothing.
void TChartDef::GetStartWithNoEnd(std::set<std::int32_t>& kinds, const TxChartBaseRecord& record) {
  const TChartBaseRecordList* children = record.Children();
  for (std::int32_t i = 0; children != nullptr && i < children->Get_Count(); ++i) {
    TBaseRecord* r = children->Get_Item(i);
    if (auto* start = DefAs<TStartBlockRecord>(r)) {
      kinds.insert(start->Get_ObjectKind());
    } else if (auto* end = DefAs<TEndBlockRecord>(r)) {
      kinds.erase(end->Get_ObjectKind());
    } else if (auto* chart = DefAs<TxChartBaseRecord>(r); chart != nullptr && chart->Children() != nullptr) {
      GetStartWithNoEnd(kinds, *chart);
    }
  }
}

}  // namespace tabulon
