#pragma once
// Chart records that carry texts: labels with their fonts, positions and formatting runs, the
// newer data-label contents, default texts, legends and legend entries.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/rich_string.h"
#include "engine/graphics/ui_color.h"
#include "engine/records/carried_records.h"

namespace tabulon {

class TChartTextRecord : public TTypedRawRecord<TChartTextRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  // Stored 2, 3, 4 give 2, 3, 5; anything else 1.
  std::int32_t Get_HAlign() const;
  // Stored 2, 3, 4 give 1, 2, 3; anything else 0.
  std::int32_t Get_VAlign() const;
  std::int32_t Get_BackgroundMode() const { return GetWord(2); }
  TUIColor Get_TextColor() const;
  // Chart units (1/4000 of the chart area), clamped to 0..4000.
  std::int32_t Get_X() const;
  std::int32_t Get_Y() const;
  std::int32_t Get_Width() const;
  std::int32_t Get_Height() const;
  std::int32_t Get_Flags() const { return GetWord(24); }
  std::int32_t Get_LabelPosition() const { return GetWord(28) & 0x0F; }
  std::int32_t Get_Rotation() const { return GetWord(30) & 0xFF; }
  // The series index of the OBJECTLINK child, -1 without one.
  std::int32_t SeriesIndex() const;
};

class TChartFontXRecord : public TTypedRawRecord<TChartFontXRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  std::int32_t Get_FontIndex() const { return GetWord(0); }
  // Into another workbook the index becomes that of an equal font there.
  std::unique_ptr<TBaseRecord> CopyTo(TChartCache* cache, TSheetInfo* sheetInfo) const override;
};

class TChartPosRecord : public TTypedRawRecord<TChartPosRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  std::int32_t Get_TopLeftMode() const { return GetWord(0); }
  std::int32_t Get_BottomRightMode() const { return GetWord(2); }
  std::int32_t Get_X1() const { return GetInt16(4); }
  std::int32_t Get_Y1() const { return GetInt16(8); }
  std::int32_t Get_X2() const { return GetInt16(12); }
  std::int32_t Get_Y2() const { return GetInt16(16); }
};

class TChartALRunsRecord : public TTypedRawRecord<TChartALRunsRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  struct TRun {
    std::int32_t FirstChar;
    std::int32_t FontIndex;
  };
  // As stored: font indexes of the workbook's font table.
  std::vector<TRun> Runs() const;
  // With each run's font taken from xls by its index.
  TRTFRunArray Runs(TExcelFile& xls) const;
  // Into another workbook each run's font becomes that of an equal font there.
  std::unique_ptr<TBaseRecord> CopyTo(TChartCache* cache, TSheetInfo* sheetInfo) const override;
};

class TChartDataLabExtContentsRecord
    : public TTypedRawRecord<TChartDataLabExtContentsRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  // All false when the body has no flags (12 bytes or fewer).
  bool Get_ShowSeriesName() const { return Flag(0); }
  bool Get_ShowCategories() const { return Flag(1); }
  bool Get_ShowValues() const { return Flag(2); }
  bool Get_ShowPercents() const { return Flag(3); }
  bool Get_ShowBubbles() const { return Flag(4); }
  // Empty unless the body is longer than 16 bytes.
  std::u16string Get_Separator() const;

 private:
  bool Flag(std::int32_t bit) const;
};

class TChartDefaultTextRecord : public TTypedRawRecord<TChartDefaultTextRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  std::int32_t Get_AppliesTo() const { return GetWord(0); }
};

class TChartAttachedLabelRecord : public TTypedRawRecord<TChartAttachedLabelRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
};

class TChartLegendRecord : public TTypedRawRecord<TChartLegendRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  std::int64_t Get_xPos() const { return GetCardinal(0); }
  std::int64_t Get_yPos() const { return GetCardinal(4); }
  std::int64_t Get_xSize() const { return GetCardinal(8); }
  std::int64_t Get_ySize() const { return GetCardinal(12); }
  // The POS child's X2 and Y2; 0 without one.
  std::int32_t Get_xSizeInPoints() const;
  std::int32_t Get_ySizeInPoints() const;
  // The CRTLAYOUT12 child's type when it has one, else the byte at 16.
  std::int32_t Get_LegendType() const;
  // The overlay token of the first CRTMLFRT child that holds one, else whether the type is 7.
  bool Get_CanOverlap() const;
};

class TChartLegendXnRecord : public TTypedRawRecord<TChartLegendXnRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  std::int32_t Get_SeriesId() const { return GetInt16(0); }
  bool Get_EntryDeleted() const { return (GetWord(2) & 1) != 0; }
  bool Get_EntryFormatted() const { return (GetWord(2) & 2) != 0; }
};

}  // namespace tabulon
