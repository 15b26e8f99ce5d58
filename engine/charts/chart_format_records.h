#pragma once
// Chart records that carry formatting: lines, areas, markers, pie slices, frames, the newer
// gradient and picture fills (GELFRAME, SHAPEPROPSSTREAM), data formats, drop bars, chart lines,
// axis lines and series formats. Bodies stay as read; accessors read fixed offsets.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/graphics/ui_color.h"
#include "engine/records/carried_records.h"

namespace tabulon {

class TChartLineOptions;
class TChartSeriesMarkerOptions;
class TEscherDwgGroupCache;
class TExcelFile;

class TChartLineFormatRecord : public TTypedRawRecord<TChartLineFormatRecord, TxChartBaseRecord> {
 public:
  // The two encodings of the automatic colour (flag bit 3, colour index 77) are made to agree.
  TChartLineFormatRecord(std::int32_t id, std::vector<std::uint8_t> data,
                         std::unique_ptr<TContinueRecord>& chain);
  TChartLineFormatRecord(std::int32_t id, std::vector<std::uint8_t> data);

  TUIColor Get_LineColor() const;
  std::int32_t Get_LineStyle() const { return GetWord(4); }
  // In points: -1 hairline 0.25, 0 narrow 1, 1 medium 2, 2 wide 3; an unknown code 1.
  double Get_Weight() const;
  std::int32_t Get_Flags() const { return GetWord(8); }
  std::int32_t Get_ColorIndex() const { return GetWord(10); }

 private:
  void FixAutomaticColor();
};

class TChartAreaFormatRecord : public TTypedRawRecord<TChartAreaFormatRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  TUIColor Get_ForeColor() const;
  TUIColor Get_BackColor() const;
  std::int32_t Get_Pattern() const { return GetWord(8); }
  std::int32_t Get_Flags() const { return GetWord(10); }
  bool Get_FrameRoundedCorners() const { return (Get_Flags() & 2) != 0; }
};

class TChartMarkerFormatRecord : public TTypedRawRecord<TChartMarkerFormatRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  TUIColor Get_ForeColor() const;
  TUIColor Get_BackColor() const;
  std::int32_t Get_MarkerType() const { return GetWord(8); }
  std::int32_t Get_Flags() const { return GetWord(10); }
  std::int32_t Get_MarkerSize() const { return GetWord(16); }
};

class TChartPieFormatRecord : public TTypedRawRecord<TChartPieFormatRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  std::int32_t Get_PercentSliceDistance() const { return GetWord(0); }
};

class TChartSerFmtRecord : public TTypedRawRecord<TChartSerFmtRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  std::int32_t Get_Flags() const { return GetWord(0); }
};

class TChartFrameRecord : public TTypedRawRecord<TChartFrameRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
};

class TChartGelFrameRecord : public TTypedRawRecord<TChartGelFrameRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  // The OPT record that starts in this body, read on through the bodies of the records that
  // follow at position + 1, + 2... of records while it is not complete (adapter error 20 when
  // they run out or one is not a raw record), given to the installed property-table reader with
  // the workbook's drawing-group bundle, whose picture store holds the pictures it names.
  std::shared_ptr<TTabulonObject> ShapeProperties(const TChartBaseRecordList& records, std::int32_t position,
                                                  TEscherDwgGroupCache* pictures = nullptr) const;
  // The OPT record's bytes, joined as above.
  std::vector<std::uint8_t> JoinOpt(const TChartBaseRecordList& records, std::int32_t position) const;
};

class TChartShapePropsStreamRecord : public TTypedRawRecord<TChartShapePropsStreamRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  // 1 when the stored context is 0, 2 when it is 1, otherwise 0.
  std::int32_t Get_ObjectContext() const;
  bool HasAutoFillColors() const;
  bool HasAutoLineColors() const;
  bool HasAutoMarkerShape() const;
  // Null without XML or when the XML was refused (reported once to the warning listener).
  std::shared_ptr<TTabulonObject> ObjectProperties() const;
  // The XML as stored: the 32-bit length at 20, the body from 24 and the continuation pieces
  // (a CONTINUEFRT12 piece without its 12-byte header), cut to what is there.
  std::vector<std::uint8_t> XmlBytes() const;
  // The line of the object properties, when there is one, overrides colour, width (EMU to points)
  // and dashing; a line without fill is no line. xls resolves theme colours (may be null).
  void FillLine(TChartLineOptions& line, TExcelFile* xls = nullptr) const;
  // The same from object properties a reader answered (TChartObjectProperties; anything else,
  // null included, changes nothing).
  static void FillLineFrom(const TTabulonObject* properties, TChartLineOptions& line, TExcelFile* xls);
  // FillLine on the marker's border, then the marker takes a solid or picture fill of the properties.
  void FillMarker(TChartSeriesMarkerOptions& marker, TExcelFile* xls = nullptr) const;

 private:
  void Parse() const;

  mutable bool parsed_ = false;
  mutable std::int32_t objectContext_ = 0;
  mutable bool autoFill_ = false;
  mutable bool autoLine_ = false;
  mutable bool autoMarker_ = false;
  mutable std::shared_ptr<TTabulonObject> properties_;
};

class TChartDataFormatRecord : public TTypedRawRecord<TChartDataFormatRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  // 0xFFFF (the whole series): -1.
  std::int32_t Get_PointNumber() const { return GetInt16(0); }
  std::int32_t Get_SeriesIndex() const { return GetWord(2); }
  void Set_SeriesIndex(std::int32_t value) { SetWord(2, value); }
  std::int32_t Get_SeriesNumber() const { return GetWord(4); }
};

class TChartDropBarRecord : public TTypedRawRecord<TChartDropBarRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  std::int32_t Get_GapWidth() const { return GetWord(0); }
};

class TChartChartLineRecord : public TTypedRawRecord<TChartChartLineRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  bool Get_HasDropLines() const { return GetWord(0) == 0; }
  bool Get_HasHiLoLines() const { return GetWord(0) == 1; }
  bool Get_HasSeriesLines() const { return GetWord(0) == 2; }
};

class TChartAxisLineFormatRecord : public TTypedRawRecord<TChartAxisLineFormatRecord, TxChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  std::int32_t Get_AxisType() const { return GetWord(0); }
};

}  // namespace tabulon
