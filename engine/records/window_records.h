#pragma once
// How a workbook and its sheets are shown: the workbook window (WINDOW1), each sheet's window
// (WINDOW2), zoom (SCL, PLV), panes (PANE), synchronised scrolling (SYNC), tab colour (SHEETEXT)
// and the bracketing records of a custom view.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/excel_color.h"
#include "engine/core/uri_base64_guid.h"
#include "engine/records/carried_records.h"
#include "engine/records/future_storage.h"

namespace tabulon {

inline constexpr std::int32_t kWindow1Id = 0x003D;
inline constexpr std::int32_t kWindow2Id = 0x023E;
inline constexpr std::int32_t kSclId = 0x00A0;
inline constexpr std::int32_t kPlvId = 0x088B;
inline constexpr std::int32_t kPaneId = 0x0041;
inline constexpr std::int32_t kSyncId = 0x0097;
inline constexpr std::int32_t kSheetExtId = 0x0862;
inline constexpr std::int32_t kUserSViewEndId = 0x01AB;

class TWindow1Record final : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;
  // The default window.
  TWindow1Record();
  ~TWindow1Record() override;

  // Open XML content of the workbook view that the engine does not model; copies get their own.
  std::unique_ptr<TFutureStorage> FutureStorage;
  void AddFutureStorage(std::unique_ptr<TFutureStorageRecord> item);

  std::int32_t Get_xWin() const { return GetInt16(0); }
  void Set_xWin(std::int32_t value) { SetWord(0, value); }
  std::int32_t Get_yWin() const { return GetInt16(2); }
  void Set_yWin(std::int32_t value) { SetWord(2, value); }
  // A stored 0 reads as 1.
  std::int32_t Get_dxWin() const;
  void Set_dxWin(std::int32_t value) { SetWord(4, value); }
  std::int32_t Get_dyWin() const;
  void Set_dyWin(std::int32_t value) { SetWord(6, value); }
  std::int32_t Get_Options() const { return GetWord(8); }
  void Set_Options(std::int32_t value) { SetWord(8, value); }
  std::int32_t Get_ActiveSheet() const { return GetWord(10); }
  // Also shows the first tab and selects only the active sheet.
  void Set_ActiveSheet(std::int32_t value);
  std::int32_t Get_FirstSheetVisible() const { return GetWord(12); }
  void Set_FirstSheetVisible(std::int32_t value) { SetWord(12, value); }
  std::int32_t Get_TabRatio() const { return GetWord(16); }
  void Set_TabRatio(std::int32_t value) { SetWord(16, value); }

  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  // Zero sizes are written as 1 and the high option byte as 0; nothing in a repeatable save that
  // leaves WINDOW1 out.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  void SaveToPxl(TPxlStream& stream, std::int32_t row, TPxlSaveData& saveData) const override;

 private:
  std::vector<std::uint8_t> BodyToSave() const;
};

class TWindow2Record final : public TBaseRecord {
 public:
  // A new window; a short one (chart sheets) has no zooms.
  explicit TWindow2Record(bool isShort);
  // A body of any length but 10 or 18 raises XlsErr 4.
  TWindow2Record(std::int32_t id, const std::vector<std::uint8_t>& data);

  std::int32_t Flags = 0;
  TExcelColor GridLinesColor;
  std::int32_t Id = kWindow2Id;
  std::int32_t FirstRow = 0;
  std::int32_t FirstCol = 0;
  std::int32_t ZoomPageBreak = 0;
  std::int32_t ZoomNormal = 0;
  std::int32_t Reserved = 0;
  std::int32_t Length = 18;

  std::int32_t Get_Flags() const { return Flags; }
  // The display options; frozen, frozen without split, selected and shown are kept by the setter.
  std::int32_t Get_Options() const { return Flags & kOptionsMask; }
  void Set_Options(std::int32_t value) { Flags = (Flags & ~kOptionsMask) | (value & kOptionsMask); }

  bool Get_ShowFormulaText() const { return GetFlag(0x0001); }
  void Set_ShowFormulaText(bool value) { SetFlag(0x0001, value); }
  bool Get_ShowGridLines() const { return GetFlag(0x0002); }
  void Set_ShowGridLines(bool value) { SetFlag(0x0002, value); }
  bool Get_ShowGridHeadings() const { return GetFlag(0x0004); }
  void Set_ShowGridHeadings(bool value) { SetFlag(0x0004, value); }
  bool Get_IsFrozen() const { return GetFlag(0x0008); }
  void Set_IsFrozen(bool value) { SetFlag(0x0008, value); }
  bool Get_HideZeroValues() const { return !GetFlag(0x0010); }
  void Set_HideZeroValues(bool value) { SetFlag(0x0010, !value); }
  bool Get_IsFrozenButNoSplit() const { return GetFlag(0x0100); }
  void Set_IsFrozenButNoSplit(bool value) { SetFlag(0x0100, value); }
  bool Get_Selected() const { return GetFlag(0x0200); }
  // Selected and shown go together.
  void Set_Selected(bool value) { SetFlag(0x0600, value); }

  TExcelColor GetGridLinesColor() const;
  void SetGridLinesColor(const TExcelColor& color);
  // 0 keeps the default zoom; other values are kept within 10..400.
  void Set_SheetZoomNormalView(std::int32_t percent) { ZoomNormal = ClampZoom(percent); }
  void Set_SheetZoomPageBreakPreview(std::int32_t percent) { ZoomPageBreak = ClampZoom(percent); }

  // Copies are never selected.
  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::int32_t Get_GetId() const override { return Id; }
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  void SaveToPxl(TPxlStream& stream, std::int32_t row, TPxlSaveData& saveData) const override;
  std::int32_t TotalSize() const override { return Length + kRecordHeaderSize; }
  std::int32_t TotalSizeNoHeaders() const override { return Length; }

  static std::int32_t ClampZoom(std::int32_t percent);

 private:
  static constexpr std::int32_t kOptionsMask = 0x08F7;
  static constexpr std::int32_t kAutomaticGridColor = 0x0020;
  bool GetFlag(std::int32_t mask) const { return (Flags & mask) != 0; }
  void SetFlag(std::int32_t mask, bool value) { Flags = value ? Flags | mask : Flags & ~mask; }
};

class TSCLRecord final : public TTypedRawRecord<TSCLRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  explicit TSCLRecord(std::int32_t zoom);
  // 100 for a zero denominator; otherwise rounded, halves to even.
  std::int32_t Get_Zoom() const;
  // Kept within 10..400, stored over 100.
  void Set_Zoom(std::int32_t percent);
};

class TPlvRecord final : public TTypedRawRecord<TPlvRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  TPlvRecord(std::int32_t zoom, bool pageLayoutView, bool rulerShown, bool whiteSpaceHidden);

  std::int32_t Get_ZoomPageLayout() const { return GetWord(12); }
  // 0 is kept; other values within 10..400.
  void Set_ZoomPageLayout(std::int32_t percent) { SetWord(12, TWindow2Record::ClampZoom(percent)); }
  bool Get_PageLayoutPreview() const { return GetBit(0x01); }
  void Set_PageLayoutPreview(bool value) { SetBit(0x01, value); }
  bool Get_ShowRuler() const { return GetBit(0x02); }
  void Set_ShowRuler(bool value) { SetBit(0x02, value); }
  bool Get_ShowWhitespace() const { return !GetBit(0x04); }
  void Set_ShowWhitespace(bool value) { SetBit(0x04, !value); }

 private:
  bool GetBit(std::uint8_t mask) const { return (GetWord(14) & mask) != 0; }
  void SetBit(std::uint8_t mask, bool value);
};

class TPaneRecord final : public TBaseRecord {
 public:
  TPaneRecord() = default;
  TPaneRecord(std::int32_t id, const std::vector<std::uint8_t>& data);

  std::int32_t Id = kPaneId;
  std::int32_t Y = 0;
  std::int32_t X = 0;
  std::int32_t FirstRow = 0;
  std::int32_t FirstCol = 0;
  std::int32_t ActivePane = 0;

  // Makes ActivePane name a pane that exists.
  void EnsureSelectedVisible();
  std::int32_t ActivePaneForSelection() const;
  bool IncludesPaneForSelection(std::int32_t pane) const;
  // Moves frozen splits when whole rows (columns) are inserted or deleted before them; the range
  // is given by its first and last row and column.
  void ArrangeInsertRange(std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right,
                          std::int32_t rowCount, std::int32_t colCount, bool frozen);

  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override { return MemberwiseClone(); }
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::int32_t Get_GetId() const override { return Id; }
  // First row and column must lie in the binary grid (XlsErr 49 / 50).
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  void SaveToPxl(TPxlStream& stream, std::int32_t row, TPxlSaveData& saveData) const override;
  std::int32_t TotalSize() const override { return 14; }
  std::int32_t TotalSizeNoHeaders() const override { return 10; }
};

class TSyncRecord final : public TBaseRecord {
 public:
  TSyncRecord(std::int32_t id, const std::vector<std::uint8_t>& data);
  TSyncRecord(std::int32_t row, std::int32_t col) : Row(row), Col(col) {}

  std::int32_t Row = 0;
  std::int32_t Col = 0;

  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override { return MemberwiseClone(); }
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::int32_t Get_GetId() const override { return kSyncId; }
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  std::int32_t TotalSize() const override { return 8; }
  std::int32_t TotalSizeNoHeaders() const override { return 4; }
};

class TSheetExtRecord final : public TBaseRecord {
 public:
  TSheetExtRecord(std::int32_t id, const std::vector<std::uint8_t>& data);
  explicit TSheetExtRecord(const TExcelColor& tabColor) : TabColor(tabColor) {}

  std::int32_t Id = kSheetExtId;
  TExcelColor TabColor;
  bool CondFmtCalc = true;
  bool NotPublished = false;

  const TExcelColor& GetTabColor() const { return TabColor; }
  void SetTabColor(const TExcelColor& color) { TabColor = color; }

  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override { return MemberwiseClone(); }
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::int32_t Get_GetId() const override { return Id; }
  // Always the 40-byte body.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  std::int32_t TotalSize() const override { return 44; }
  std::int32_t TotalSizeNoHeaders() const override { return 40; }
};

class TUserSViewBeginRecord final : public TTypedRawRecord<TUserSViewBeginRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  // The custom view's identifier, the first 16 body bytes.
  TGuid Get_CustomView() const;
};

// Accepted from the reader and dropped; the custom view writes its own.
class TUserSViewEndRecord final : public TNotStorableRecord {
 public:
  TUserSViewEndRecord() = default;
  TUserSViewEndRecord(std::int32_t, const std::vector<std::uint8_t>&) {}
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override {
    return std::make_unique<TUserSViewEndRecord>();
  }
  static void SaveRecord(IDataStream& stream);
  static constexpr std::int32_t StandardSize() { return 6; }
};

}  // namespace tabulon
