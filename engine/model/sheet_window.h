#pragma once
// How a sheet is shown: WINDOW2, PLV, SCL and PANE with the selected cells of each pane.
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/cell_address.h"
#include "engine/core/cell_range.h"
#include "engine/core/model_bases.h"
#include "engine/core/sheet_records.h"
#include "engine/records/carried_records.h"
#include "engine/records/window_records.h"

namespace tabulon {

class IDataStream;
struct TSaveData;

inline constexpr std::int32_t kSelectionId = 0x001D;

// SELECTION as read: pane, active cell, index of the active range, then the ranges.
class TBiff8SelectionRecord final : public TTypedRawRecord<TBiff8SelectionRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  std::int32_t Get_PanePosition() const { return Data.empty() ? 0 : Data[0]; }
  std::int32_t Get_ActiveCellRow() const { return GetWord(1); }
  std::int32_t Get_ActiveCellCol() const { return GetWord(3); }
  std::int32_t Get_ActiveCellRef() const { return GetWord(5); }
  // 0-based, the binary grid's last row and column widened to the engine's. A count beyond the
  // body's length stops at the last whole range the body holds.
  std::vector<TXlsCellRange> Get_SelectedCells() const;
};

class TPaneSelection : public TTabulonObject {
 public:
  std::int32_t ActiveRow = 0;
  std::int32_t ActiveCol = 0;
  std::int32_t ActiveCellId = 0;
  std::vector<TXlsCellRange> Ranges;

  std::unique_ptr<TPaneSelection> Clone() const;
  // Several records of one pane add up; the active cell is the last record's.
  void AddRecord(const TBiff8SelectionRecord& record);
  // A negative active row (column) takes the first range's top (left). Nothing for no ranges.
  void Select(const std::vector<TXlsCellRange>& ranges, std::int32_t activeRow, std::int32_t activeCellId,
              std::int32_t activeCol);
  const std::vector<TXlsCellRange>& GetSelection() const { return Ranges; }
  TCellAddress GetActiveCellBase1() const;
  std::int32_t GetActiveCellId() const { return ActiveCellId; }

  // Records of at most this many ranges.
  static constexpr std::int32_t kMaxRangesPerRecord = 1367;
  // Size of one record of count ranges, header included.
  static std::int32_t ActualRecordSize(std::int32_t count) { return 13 + 6 * count; }
  void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t pane) const;
  std::int32_t TotalSize(const TSaveData& saveData) const;
};

class TWindow;

class TSheetSelection : public TTabulonObject {
 public:
  TSheetSelection() = default;
  TSheetSelection(const TSheetSelection& other);
  TSheetSelection& operator=(const TSheetSelection& other);

  std::array<std::unique_ptr<TPaneSelection>, 4> Panes;

  // A record for a pane outside 0..3 is dropped.
  void AddBiff8Record(std::unique_ptr<TBiff8SelectionRecord> record);
  void Select(std::int32_t pane, const std::vector<TXlsCellRange>& ranges, std::int32_t activeRow,
              std::int32_t activeCol, std::int32_t activeCellId);
  TPaneSelection* CalcPane(std::int32_t pane) const;
  std::vector<TXlsCellRange> GetSelection(std::int32_t pane) const;
  TCellAddress GetActiveCellBase1(std::int32_t pane) const;
  std::int32_t ActiveCellId(std::int32_t pane) const;

  bool MustSavePane(std::int32_t pane, const TWindow& window) const;
  // Panes in the order 3, 1, 2, 0.
  void SaveToStream(IDataStream& stream, const TSaveData& saveData, const TWindow& window) const;
  std::int32_t TotalSize(const TSaveData& saveData, const TWindow& window) const;
  // Adding panes moves pane 3's selection to pane 0; removing them moves it back.
  void SwitchPanes(bool toPanes);
};

class TWindow : public TCoreWindow {
 public:
  TWindow() = default;

  std::unique_ptr<TWindow2Record> Window2;
  std::unique_ptr<TPlvRecord> Plv;
  std::unique_ptr<TSCLRecord> Scl;
  std::unique_ptr<TPaneRecord> Pane;
  TSheetSelection Selection;

  std::unique_ptr<TWindow> Clone() const;
  // A chart sheet (kind 1) gets the short WINDOW2.
  void EnsureRequiredRecords(std::int32_t sheetKind);
  // A dialog sheet writes neither PLV nor SCL.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, bool isDialog) const;
  std::int32_t TotalSize(const TSaveData& saveData, bool isDialog) const;

  bool Get_Selected() const { return Window2 && Window2->Get_Selected(); }
  void Set_Selected(bool value);

  void AddOrRemovePane(bool add);
  void FreezePanes(std::int32_t row, std::int32_t col);
  // x the column split, y the row split, in twentieths of a point.
  void SplitWindow(std::int32_t x, std::int32_t y);
  // Row and column of the freeze, or (0, 0).
  TCellAddress GetFrozenPanes() const;
  // (column split, row split) of a split that is not frozen, or (0, 0).
  std::pair<std::int32_t, std::int32_t> GetSplitWindow() const;
  std::int32_t GetActivePaneForSelection() const;
  void ScrollWindow(std::int32_t pane, std::int32_t row, std::int32_t col);
  TCellAddress GetWindowScroll(std::int32_t pane) const;

  std::int32_t Get_Zoom() const { return Scl ? Scl->Get_Zoom() : 100; }
  void Set_Zoom(std::int32_t zoom);
  std::int32_t GetViewType() const;
  TSheetView GetSheetView() const;
  void SetSheetView(const TSheetView& view);

 private:
  bool Frozen() const { return Window2 && Window2->Get_IsFrozen(); }
  TWindow2Record& RequireWindow2();
};

}  // namespace tabulon
