#pragma once
// Chart records of the chart as a whole, its chart groups and types, its axes, the BEGIN/END and
// future block markers, and the layout records of later versions of the format.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/graphics/ui_types.h"
#include "engine/records/carried_records.h"

namespace tabulon {

class TWorkbookGlobals;

#define TABULON_CHART_RAW_RECORD(Name)                           \
  class Name : public TTypedRawRecord<Name, TxChartBaseRecord> { \
   public:                                                       \
    using TTypedRawRecord::TTypedRawRecord;                      \
  };
TABULON_CHART_RAW_RECORD(TBeginRecord)
TABULON_CHART_RAW_RECORD(TEndRecord)
TABULON_CHART_RAW_RECORD(TChartChartRecord)
TABULON_CHART_RAW_RECORD(TChartRadarRecord)
TABULON_CHART_RAW_RECORD(TChartSurfaceRecord)
TABULON_CHART_RAW_RECORD(TChartPlotAreaRecord)
#undef TABULON_CHART_RAW_RECORD

inline constexpr std::int32_t kChartBeginRecordId = 0x1033;
inline constexpr std::int32_t kChartEndRecordId = 0x1034;

// STARTBLOCK and ENDBLOCK: the future-record header, then the kind of object the block is of.
class TStartBlockRecord : public TTypedRawRecord<TStartBlockRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  std::int32_t Get_ObjectKind() const { return GetWord(4); }
};
class TEndBlockRecord : public TTypedRawRecord<TEndBlockRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  std::int32_t Get_ObjectKind() const { return GetWord(4); }
};

class TChartChartFormatRecord : public TTypedRawRecord<TChartChartFormatRecord, TxChartBaseRecord> {
 public:
  // Reserved bytes are written as zeros and of the flags only "vary colours" is kept.
  TChartChartFormatRecord(std::int32_t id, std::vector<std::uint8_t> data,
                          std::unique_ptr<TContinueRecord>& chain);
  TChartChartFormatRecord(std::int32_t id, std::vector<std::uint8_t> data);
  bool Get_ChangeColorsOnEachSeries() const { return (GetWord(16) & 1) != 0; }
  std::int32_t Get_ZOrder() const { return GetWord(18); }

 private:
  void ClearReserved();
};

// The base of the seven chart-type records.
class TChartFormatBaseRecord : public TxChartBaseRecord {
 public:
  using TxChartBaseRecord::TxChartBaseRecord;
};

class TChartBarRecord : public TTypedRawRecord<TChartBarRecord, TChartFormatBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  std::int32_t Get_BarOverlap() const { return GetInt16(0); }
  std::int32_t Get_CategoriesOverlap() const { return GetInt16(2); }
  std::int32_t Get_Flags() const { return GetWord(4); }
};
class TChartLineRecord : public TTypedRawRecord<TChartLineRecord, TChartFormatBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  std::int32_t Get_Flags() const { return GetWord(0); }
};
class TChartPieRecord : public TTypedRawRecord<TChartPieRecord, TChartFormatBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  std::int32_t Get_FirstSliceAngle() const { return GetWord(0); }
  std::int32_t Get_DonutRadius() const { return GetWord(2); }
  std::int32_t Get_Flags() const { return GetWord(4); }
};
class TChartAreaRecord : public TTypedRawRecord<TChartAreaRecord, TChartFormatBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  std::int32_t Get_Flags() const { return GetWord(0); }
};
class TChartScatterRecord : public TTypedRawRecord<TChartScatterRecord, TChartFormatBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  std::int32_t Get_PercentOfLargestBubble() const { return GetWord(0); }
  std::int32_t Get_BubbleSize() const { return GetWord(2); }
  std::int32_t Get_Flags() const { return GetWord(4); }
};

class TChartPlotGrowthRecord : public TTypedRawRecord<TChartPlotGrowthRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  // 16.16 fixed-point values, as stored.
  std::int64_t Get_XScaling() const { return GetCardinal(0); }
  std::int64_t Get_YScaling() const { return GetCardinal(4); }
};

class TChartShtPropsRecord : public TTypedRawRecord<TChartShtPropsRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  bool Get_ShowDataInEmptyRowsAndCols() const { return (GetWord(0) & 0x02) == 0; }
  bool Get_AutoScalePlotArea() const { return (GetWord(0) & 0x10) == 0; }
  std::int32_t Get_PlotEmptyCells() const;
};

class TChartAxisParentRecord : public TTypedRawRecord<TChartAxisParentRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  std::int32_t Get_Index() const { return GetWord(0); }
  TUIRectangle Get_Rect() const;
};

class TChartAxisRecord : public TTypedRawRecord<TChartAxisRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  std::int32_t Get_AxisType() const { return GetWord(0); }
};

class TChartCatSerRangeRecord : public TTypedRawRecord<TChartCatSerRangeRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  std::int32_t Get_CatCross() const { return GetWord(0); }
  std::int32_t Get_LabelFrequency() const { return GetWord(2); }
  std::int32_t Get_TickFrequency() const { return GetWord(4); }
  std::int32_t Get_Flags() const { return GetWord(6); }
};

class TChartValueRangeRecord : public TTypedRawRecord<TChartValueRangeRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  double Get_Min() const { return Double(0); }
  double Get_Max() const { return Double(8); }
  double Get_Major() const { return Double(16); }
  double Get_Minor() const { return Double(24); }
  double Get_CrossValue() const { return Double(32); }
  std::int32_t Get_AxisOptions() const { return GetWord(40); }

 private:
  double Double(std::int32_t pos) const;
};

class TChartTickRecord : public TTypedRawRecord<TChartTickRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  std::int32_t Get_MajorType() const { return Byte(0); }
  std::int32_t Get_MinorType() const { return Byte(1); }
  std::int32_t Get_LabelPosition() const { return Byte(2); }
  std::int32_t Get_BackgroundMode() const { return Byte(3); }
  // Raw LongRGB.
  std::int64_t Get_LabelColor() const { return GetCardinal(4); }
  std::int32_t Get_Rotation() const { return GetWord(28); }

 private:
  std::int32_t Byte(std::int32_t pos) const;
};

class TChartIFmtRecord : public TTypedRawRecord<TChartIFmtRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  std::int32_t Get_FormatIndex() const { return GetWord(0); }
  // Into another workbook the index becomes that of the same format text there.
  std::unique_ptr<TBaseRecord> CopyTo(TChartCache* cache, TSheetInfo* sheetInfo) const override;
};

class TChartAxcExtRecord : public TTypedRawRecord<TChartAxcExtRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  std::int32_t Get_Min() const { return GetWord(0); }
  std::int32_t Get_Max() const { return GetWord(2); }
  std::int32_t Get_MajorValue() const { return GetWord(4); }
  std::int32_t Get_MajorUnits() const { return GetWord(6); }
  std::int32_t Get_MinorValue() const { return GetWord(8); }
  std::int32_t Get_MinorUnits() const { return GetWord(10); }
  std::int32_t Get_BaseUnits() const { return GetWord(12); }
  std::int32_t Get_AxisOptions() const { return GetWord(16); }
};

// The font basis of a chart. Its font is one the chart owns: a copy gets a font of its own.
class TChartFBIRecord : public TxChartBaseRecord {
 public:
  using TxChartBaseRecord::TxChartBaseRecord;
  // The binary numbering (no font 4).
  std::int32_t Get_FontId() const { return GetWord(8); }
  void Set_FontId(std::int32_t value) { SetWord(8, value); }
  // The workbook the record belongs to; set by the chart that loads it.
  TWorkbookGlobals* Globals = nullptr;

  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  // Requires Globals; the copy refers to a new, unshared copy of the font in the target workbook.
  std::unique_ptr<TBaseRecord> CopyTo(TChartCache* cache, TSheetInfo* sheetInfo) const override;
};

// Layout and future records: their bodies start with the 12-byte future-record header.
class TCrtLayout12Record : public TTypedRawRecord<TCrtLayout12Record, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  bool CheckCRC() const { return true; }
  std::int32_t LegendType() const { return (GetWord(16) >> 1) & 0x0F; }
};

class TCrtLayout12ARecord : public TTypedRawRecord<TCrtLayout12ARecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  bool CheckCRC() const { return true; }
  bool CanOverlap() const { return (GetWord(16) & 1) != 0; }
};

// Never holds children: a BEGIN after it makes the chart invalid.
class TCrtMlFrtRecord : public TTypedRawRecord<TCrtMlFrtRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  std::int32_t Get_ChainSize() const { return GetWord(12); }
  std::int32_t Get_ChainType() const { return GetWord(18); }
  // The marker type its one token names, for a body of exactly 30 bytes; else defaultType.
  std::int32_t CalcMarkerType(std::int32_t defaultType) const;
};

}  // namespace tabulon
