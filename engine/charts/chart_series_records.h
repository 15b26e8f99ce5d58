#pragma once
// The series record of a chart and the small records around it: its literal text, its parent
// (for error bars and trend lines), error-bar settings and the link of a text to a series point.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/records/carried_records.h"

namespace tabulon {

inline constexpr std::int32_t kChartSeriesRecordId = 0x1003;
inline constexpr std::int32_t kChartSeriesTextRecordId = 0x100D;

class TChartSeriesRecord : public TTypedRawRecord<TChartSeriesRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;

  void Set_XDataType(std::int32_t value) { SetWord(0, value); }
  void Set_YDataType(std::int32_t value) { SetWord(2, value); }
  void Set_XDataCount(std::int32_t value) { SetWord(4, value); }
  void Set_YDataCount(std::int32_t value) { SetWord(6, value); }
  void Set_BubbleSize(std::int32_t value) { SetWord(8, value); }

  // The number of the parent series counted from 0 (its SERPARENT child less 1), -1 without one.
  std::int32_t ParentSeries() const;
  // The pseudo-series grouped under this one; not owned (they stay in their own lists).
  void AddRelated(TChartSeriesRecord* series) { related_.push_back(series); }
  const std::vector<TChartSeriesRecord*>& Related() const { return related_; }

  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  // The copy starts without related series: grouping runs again on the copied chart.
  std::unique_ptr<TBaseRecord> CopyTo(TChartCache* cache, TSheetInfo* sheetInfo) const override;

 private:
  std::vector<TChartSeriesRecord*> related_;
};

class TChartSeriesTextRecord : public TTypedRawRecord<TChartSeriesTextRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  // Two zero bytes, then the text as a short string (8-bit count; longer text is cut at 255).
  static std::unique_ptr<TChartSeriesTextRecord> CreateFromData(const std::u16string& text);
  std::u16string Get_Text() const;
};

class TChartSerParentRecord : public TTypedRawRecord<TChartSerParentRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  // Counted from 1, as stored.
  std::int32_t ParentSeries() const { return GetWord(0); }
};

class TChartSerAuxErrBarRecord : public TTypedRawRecord<TChartSerAuxErrBarRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  // 1 for X error bars, 0 for Y.
  std::int32_t Get_Direction() const;
  // 2 plus, 3 minus, 0 otherwise.
  std::int32_t Get_BarType() const;
  std::int32_t Get_ErrorType() const { return Byte(1); }
  bool Get_IsTShaped() const { return Byte(2) != 0; }
  double Get_NumValue() const;

 private:
  std::int32_t Byte(std::int32_t pos) const;
};

class TChartObjectLinkRecord : public TTypedRawRecord<TChartObjectLinkRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  std::int32_t Get_LinkType() const { return GetWord(0); }
  std::int32_t Get_SeriesIndex() const { return GetWord(2); }
  // 0xFFFF: -1.
  std::int32_t Get_DataPointIndex() const { return GetInt16(4); }
};

}  // namespace tabulon
