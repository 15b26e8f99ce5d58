/*
 * Turns one input into a chart record tree and puts the tree through saving, reading, copying,
 * range edits and deletion. Load builds nested lists that share the top list's cache, and it keeps
 * what was read before an error, so the later steps also run on partial trees. Engine exceptions
 * are swallowed at each step, so a broken rule is reported by an abort: when a saved size differs
 * from the computed one, or when the cache still holds links or series after the last record is
 * deleted. Steps sets the order, and the original is deleted last because the copy is made from
 * it.
 */
#pragma once
// One fuzz input as a chart's records: the first byte picks what is done besides loading (bit 0
// copy the tree, bit 1 run range edits on the copy, bit 2 read every record's accessors); the rest
// is a stream of records read from its first record as a chart definition reads one (a BEGIN
// opens the block of the record before it). The tree must save exactly its own size. Bad bytes may
// only raise the engine's errors; no accessor may read past a body. Shared by the fuzz target and
// its corpus replay test.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <stack>
#include <string>
#include <vector>

#include "engine/charts/chart_ai_record.h"
#include "engine/charts/chart_format_records.h"
#include "engine/charts/chart_options.h"
#include "engine/charts/chart_record_list.h"
#include "engine/charts/chart_series_records.h"
#include "engine/charts/chart_shape_props.h"
#include "engine/charts/chart_text_records.h"
#include "engine/charts/chart_type_records.h"
#include "engine/core/cell_range.h"
#include "engine/core/model_bases.h"
#include "engine/model/formula_adjuster.h"
#include "engine/records/encryption_data.h"
#include "engine/records/mem_ole2.h"
#include "engine/xls/xls_record_loader.h"
#include "engine/xlsx/xlsx_chart_shape_props.h"
#include "platform/rtl/exceptions.h"

namespace fuzz_chart_records {

// The product readers of the drawing properties; installed on every input, since tests that
// replay the corpus may have emptied the slots.
inline void Install() {
  // The adjuster goes in once per process, on the first call. The two reader slots below are
  // looked at on every call instead.
  static const bool installed = [] {
    tabulon::IFormulaAdjuster::Install(std::make_unique<tabulon::TFormulaAdjuster>());
    return true;
  }();
  (void)installed;
  // One empty slot is enough to run the installer for both readers.
  if (tabulon::IChartShapePropsReader::Installed() == nullptr ||
      tabulon::IChartGelFrameReader::Installed() == nullptr)
    tabulon::InstallChartShapePropsReaders();
}

// Runs f up to its first engine error and then returns normally, so the caller goes on with its
// next step. Only rtl::Exception is caught; any other exception type still escapes and ends the
// run.
template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const rtl::Exception&) {
  }
}

// Declared ahead because Touch and TouchChildren call each other.
inline void Touch(const tabulon::TChartBaseRecordList& list, std::int32_t i);

// Goes down one level of the tree. The recursion ends at a record that is not a chart record or
// has no child list, so its depth follows the nesting of blocks in the input.
inline void TouchChildren(const tabulon::TBaseRecord* record) {
  auto* chart = dynamic_cast<const tabulon::TChartBaseRecord*>(record);
  if (chart == nullptr || chart->Children() == nullptr) return;
  for (std::int32_t i = 0; i < chart->Children()->Get_Count(); ++i) Touch(*chart->Children(), i);
}

// Every accessor of the record's class; each may raise the range error on a short body.
inline void Touch(const tabulon::TChartBaseRecordList& list, std::int32_t i) {
  using namespace tabulon;
  // The first matching cast wins. A class derived from another one in this chain has to be tested
  // before its base, or its own accessors would not be reached.
  const TBaseRecord* r = list.Get_Item(i);
  if (auto* x = dynamic_cast<const TChartLineFormatRecord*>(r)) {
    Guarded([&] {
      // The comma operator runs the accessors from left to right, and the values are dropped. If
      // the third one raises on a short body, the fourth and fifth are not called for that record.
      x->Get_LineColor(), x->Get_Weight(), x->Get_LineStyle(), x->Get_Flags(), x->Get_ColorIndex();
    });
  } else if (auto* x = dynamic_cast<const TChartAreaFormatRecord*>(r)) {
    Guarded([&] { x->Get_ForeColor(), x->Get_BackColor(), x->Get_Pattern(), x->Get_FrameRoundedCorners(); });
  } else if (auto* x = dynamic_cast<const TChartMarkerFormatRecord*>(r)) {
    Guarded([&] {
      x->Get_ForeColor(), x->Get_BackColor(), x->Get_MarkerType(), x->Get_Flags(), x->Get_MarkerSize();
    });
  } else if (auto* x = dynamic_cast<const TChartGelFrameRecord*>(r)) {
    // This is the branch that needs the list and the position as well as the record, which is why
    // Touch takes both.
    Guarded([&] { x->ShapeProperties(list, i); });
  } else if (auto* x = dynamic_cast<const TChartShapePropsStreamRecord*>(r)) {
    Guarded([&] { x->Get_ObjectContext(), x->HasAutoMarkerShape(), x->ObjectProperties(); });
    // A separate guard, so that an error in the accessors above does not keep the two fill methods
    // from running.
    Guarded([&] {
      TChartLineOptions line;
      x->FillLine(line);
      TChartSeriesMarkerOptions marker;
      x->FillMarker(marker);
    });
  } else if (auto* x = dynamic_cast<const TChartDataFormatRecord*>(r)) {
    Guarded([&] { x->Get_PointNumber(), x->Get_SeriesIndex(), x->Get_SeriesNumber(); });
  } else if (auto* x = dynamic_cast<const TChartTextRecord*>(r)) {
    Guarded([&] {
      x->Get_HAlign(), x->Get_VAlign(), x->Get_TextColor(), x->Get_X(), x->Get_Y(), x->Get_Width(),
          x->Get_Height(), x->Get_LabelPosition(), x->Get_Rotation(), x->SeriesIndex();
    });
  } else if (auto* x = dynamic_cast<const TChartPosRecord*>(r)) {
    Guarded([&] { x->Get_X1(), x->Get_Y1(), x->Get_X2(), x->Get_Y2(), x->Get_BottomRightMode(); });
  } else if (auto* x = dynamic_cast<const TChartALRunsRecord*>(r)) {
    Guarded([&] { x->Runs(); });
  } else if (auto* x = dynamic_cast<const TChartDataLabExtContentsRecord*>(r)) {
    Guarded([&] { x->Get_ShowValues(), x->Get_ShowBubbles(), x->Get_Separator(); });
  } else if (auto* x = dynamic_cast<const TChartLegendRecord*>(r)) {
    Guarded([&] { x->Get_xSize(), x->Get_xSizeInPoints(), x->Get_LegendType(), x->Get_CanOverlap(); });
  } else if (auto* x = dynamic_cast<const TChartLegendXnRecord*>(r)) {
    Guarded([&] { x->Get_SeriesId(), x->Get_EntryDeleted(), x->Get_EntryFormatted(); });
  } else if (auto* x = dynamic_cast<const TChartSeriesTextRecord*>(r)) {
    Guarded([&] { x->Get_Text(); });
  } else if (auto* x = dynamic_cast<const TChartSerAuxErrBarRecord*>(r)) {
    Guarded([&] { x->Get_Direction(), x->Get_BarType(), x->Get_IsTShaped(), x->Get_NumValue(); });
  } else if (auto* x = dynamic_cast<const TChartObjectLinkRecord*>(r)) {
    Guarded([&] { x->Get_LinkType(), x->Get_SeriesIndex(), x->Get_DataPointIndex(); });
  } else if (auto* x = dynamic_cast<const TChartSeriesRecord*>(r)) {
    Guarded([&] { x->ParentSeries(); });
  } else if (auto* x = dynamic_cast<const TChartValueRangeRecord*>(r)) {
    Guarded([&] { x->Get_Min(), x->Get_CrossValue(), x->Get_AxisOptions(); });
  } else if (auto* x = dynamic_cast<const TChartTickRecord*>(r)) {
    Guarded([&] { x->Get_MajorType(), x->Get_BackgroundMode(), x->Get_LabelColor(), x->Get_Rotation(); });
  } else if (auto* x = dynamic_cast<const TChartAxisParentRecord*>(r)) {
    Guarded([&] { x->Get_Rect(); });
  } else if (auto* x = dynamic_cast<const TChartShtPropsRecord*>(r)) {
    Guarded([&] { x->Get_AutoScalePlotArea(), x->Get_PlotEmptyCells(); });
  } else if (auto* x = dynamic_cast<const TChartAxcExtRecord*>(r)) {
    Guarded([&] { x->Get_Min(), x->Get_AxisOptions(); });
  } else if (auto* x = dynamic_cast<const TChartScatterRecord*>(r)) {
    Guarded([&] { x->Get_PercentOfLargestBubble(), x->Get_Flags(); });
  } else if (auto* x = dynamic_cast<const TChartPlotGrowthRecord*>(r)) {
    Guarded([&] { x->Get_XScaling(), x->Get_YScaling(); });
  } else if (auto* x = dynamic_cast<const TCrtMlFrtRecord*>(r)) {
    Guarded([&] { x->CalcMarkerType(0), x->Get_ChainSize(); });
  } else if (auto* x = dynamic_cast<const TCrtLayout12ARecord*>(r)) {
    Guarded([&] { x->CanOverlap(); });
  } else if (auto* x = dynamic_cast<const TStartBlockRecord*>(r)) {
    Guarded([&] { x->Get_ObjectKind(); });
  }
  // Reached for classes without a branch above too, and after a guarded error, so a bad parent
  // does not hide its children.
  TouchChildren(r);
}

// Builds the tree and returns it even when reading fails part way; the result is never null. For
// the records A, 0x1033, B, 0x1034, C, the top list gets A and C, while A's child list gets
// 0x1033, B and 0x1034.
inline std::unique_ptr<tabulon::TChartRecordList> Load(std::span<const std::uint8_t> bytes) {
  using namespace tabulon;
  auto top = std::make_unique<TChartRecordList>();
  TMemoryRecordStream stream(bytes);
  TXlsRecordLoader loader(stream, TRecordLoaderContext(), nullptr, nullptr, nullptr);
  TRCX rcx;
  try {
    loader.ReadHeader();
    // Added whatever its id is, so the current list is not empty when the loop looks up its last
    // record.
    top->Add(loader.LoadChartRecord(&rcx));
    TChartBaseRecordList* current = top.get();
    // Holds plain pointers to the enclosing lists, which the tree owns. A block left open at the
    // end of the input only leaves entries here.
    std::stack<TChartBaseRecordList*> lists;
    while (!loader.Get_Eof()) {
      // Taken before the load, since ReadHeader is called just once and the loop relies on the
      // load to move on to the next header.
      const std::int32_t id = loader.Get_RecordHeader().Id;
      std::unique_ptr<TBaseRecord> record = loader.LoadChartRecord(&rcx);
      if (id == 0x1033) {
        auto* owner = dynamic_cast<TxChartBaseRecord*>(current->Get_Item(current->Get_Count() - 1));
        // Stops at a block whose owner cannot have children or already has them. The second case
        // arises when 0x1033 comes straight after 0x1034: the closing record went into the child
        // list, so the last record here is still the same owner.
        if (owner == nullptr || owner->Children() != nullptr) break;
        // Nested lists get the top list's cache, so the check at the end of Steps covers records
        // at every depth.
        owner->CreateChildren(std::make_unique<TChartRecordList>(top->GetCache()));
        owner->Children()->Add(std::move(record));
        lists.push(current);
        current = owner->Children();
      } else if (id == 0x1034) {
        current->Add(std::move(record));
        // A closing record with no open block stays in the top list and ends the loading.
        if (lists.empty()) break;
        current = lists.top();
        lists.pop();
      } else {
        current->Add(std::move(record));
      }
    }
    // Runs after a normal end and after each break, but is skipped when a record raises an error.
    top->GetCache()->GroupPseudoSeries();
  } catch (const rtl::Exception&) {
  }
  return top;
}

// The size is computed before saving and compared with what was written. An engine error in either
// step skips the comparison, while a mismatch aborts, which the handler cannot swallow.
inline void SaveChecked(const tabulon::TChartRecordList& list) {
  tabulon::MemOle2 out;
  tabulon::TSaveData save;
  try {
    const std::int64_t size = list.Get_TotalSize();
    list.SaveToStream(out, save, 0);
    if (size != out.Get_Size()) std::abort();
  } catch (const rtl::Exception&) {
  }
}

inline void Steps(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  Install();
  const std::uint8_t mode = data[0];
  std::unique_ptr<tabulon::TChartRecordList> tree = Load(std::span(data + 1, size - 1));
  SaveChecked(*tree);
  if ((mode & 4) != 0)
    for (std::int32_t i = 0; i < tree->Get_Count(); ++i) Touch(*tree, i);
  if ((mode & 1) != 0) {
    // Declared outside the guard, so whatever a failed copy or edit leaves behind is still saved
    // and checked below.
    tabulon::TChartRecordList copy;
    Guarded([&] {
      copy.CopyFrom(tree.get(), nullptr);
      // Nested under bit 0, so bit 1 alone does nothing.
      if ((mode & 2) != 0) {
        tabulon::TSheetInfo sheet(0, 0, 0, nullptr, nullptr, nullptr, nullptr, false);
        // The high four bits of the mode choose the place, 0 to 15. Mode 0x53 has bits 0 and 1
        // set, so it copies and edits, with 5 as the first and third argument.
        copy.ArrangeInsertRange(tabulon::TXlsCellRange::Create(mode >> 4, 0, mode >> 4, 255), 2, 0, &sheet);
        copy.ArrangeMoveRange(tabulon::TXlsCellRange::Create(0, 0, 3, 3), 5, 1, &sheet);
        copy.ArrangeCopyRange(1, 1, &sheet);
      }
    });
    SaveChecked(copy);
  }
  // Deleting from the top runs the cache upkeep over every subtree.
  while (tree->Get_Count() > 0) tree->Delete(tree->Get_Count() - 1);
  // With every record gone, a link or series still counted means that a deletion did not take it
  // out of the shared cache.
  if (tree->GetCache()->Links().Get_Count() != 0 || tree->GetCache()->Series().Get_Count() != 0) std::abort();
}

inline void Steps(const std::string& bytes) {
  Steps(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace fuzz_chart_records
