#pragma once
// A sheet's print and page layout: SETUP, the printer's own settings (PLS), outline gutters (GUTS),
// the default row height, and the one-value page records (margins, centring, print options, sheet
// option bits, default column width, PRINTSIZE, HIDEOBJ) written from the model's values.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/records/carried_records.h"
#include "engine/records/one_value_records.h"

namespace tabulon {

inline constexpr std::int32_t kSetupId = 0x00A1;
inline constexpr std::int32_t kPlsId = 0x004D;
inline constexpr std::int32_t kLeftMarginId = 0x0026;
inline constexpr std::int32_t kRightMarginId = 0x0027;
inline constexpr std::int32_t kTopMarginId = 0x0028;
inline constexpr std::int32_t kBottomMarginId = 0x0029;
inline constexpr std::int32_t kHCenterId = 0x0083;
inline constexpr std::int32_t kVCenterId = 0x0084;
inline constexpr std::int32_t kPrintHeadersId = 0x002A;
inline constexpr std::int32_t kPrintGridLinesId = 0x002B;
inline constexpr std::int32_t kPrintSizeId = 0x0033;
inline constexpr std::int32_t kWsBoolId = 0x0081;
inline constexpr std::int32_t kGutsId = 0x0080;
inline constexpr std::int32_t kDefaultRowHeightId = 0x0225;
inline constexpr std::int32_t kDefColWidthId = 0x0055;
inline constexpr std::int32_t kHideObjId = 0x008D;

class TSetupRecord final : public TTypedRawRecord<TSetupRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  // The 34-byte body of a new page setup.
  TSetupRecord();

  // While the print options are not initialised (bit 2), paper size, scale, resolutions and copies
  // read as defaults; setting any of them initialises the record first.
  bool Get_PrintOptionsNotInit() const { return (GetWord(10) & 0x04) != 0; }
  void InitPrintOptions();
  void UnInitPrintOptions() { SetWord(10, GetWord(10) | 0x04); }
  void InitXlsx();

  std::int32_t GetPrintOptions(bool defaultPortrait) const;
  void SetPrintOptions(std::int32_t value) { SetWord(10, value); }
  bool GetPageLandscape(bool defaultLandscape) const;
  void SetPageLandscape(bool landscape);

  std::int32_t Get_PaperSize() const { return Get_PrintOptionsNotInit() ? 0 : GetWord(0); }
  void Set_PaperSize(std::int32_t value);
  std::int32_t Get_Scale() const { return Get_PrintOptionsNotInit() ? 100 : GetWord(2); }
  void Set_Scale(std::int32_t value);
  // Absent while automatic numbering is on (bit 7 clear).
  std::optional<std::int32_t> Get_PageStart() const;
  void Set_PageStart(std::optional<std::int32_t> value);
  bool Get_PageStartInitialized() const { return (GetWord(10) & 0x80) != 0; }
  void Set_PageStartInitialized(bool value);
  std::int32_t Get_FitWidth() const { return GetWord(6); }
  void Set_FitWidth(std::int32_t value);
  std::int32_t Get_FitHeight() const { return GetWord(8); }
  void Set_FitHeight(std::int32_t value);
  std::int32_t Get_HPrintRes() const { return Get_PrintOptionsNotInit() ? 100 : GetWord(12); }
  void Set_HPrintRes(std::int32_t value);
  std::int32_t Get_VPrintRes() const { return Get_PrintOptionsNotInit() ? 100 : GetWord(14); }
  void Set_VPrintRes(std::int32_t value);
  std::int32_t Get_Copies() const { return Get_PrintOptionsNotInit() ? 1 : GetWord(32); }
  void Set_Copies(std::int32_t value);
  double Get_HeaderMargin() const { return GetDouble(16); }
  void Set_HeaderMargin(double value) { SetDouble(16, value); }
  double Get_FooterMargin() const { return GetDouble(24); }
  void Set_FooterMargin(double value) { SetDouble(24, value); }

 private:
  double GetDouble(std::int32_t pos) const;
  void SetDouble(std::int32_t pos, double value);
  void SetInitialised(std::int32_t pos, std::int32_t value);
};

class TPlsRecord final : public TTypedRawRecord<TPlsRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  // Printer settings of any length: pieces of at most 8,224 bytes, the first as the body, the
  // others as CONTINUE records.
  static std::unique_ptr<TPlsRecord> FromLongData(std::span<const std::uint8_t> data);
};

struct TMarginRecord {
  // Nothing for a negative margin; margins above 49 inches are written as 49.
  static void SaveMargins(std::int32_t id, IDataStream& stream, double value);
  static std::int32_t StandardSize(double value) { return value < 0 ? 0 : 12; }
};

template <std::int32_t RecordId>
struct TMarginValueRecord {
  static void SaveRecord(IDataStream& stream, double value) {
    TMarginRecord::SaveMargins(RecordId, stream, value);
  }
};
using TLeftMarginRecord = TMarginValueRecord<kLeftMarginId>;
using TRightMarginRecord = TMarginValueRecord<kRightMarginId>;
using TTopMarginRecord = TMarginValueRecord<kTopMarginId>;
using TBottomMarginRecord = TMarginValueRecord<kBottomMarginId>;

using THCenterRecord = TBoolValueRecord<kHCenterId>;
using TVCenterRecord = TBoolValueRecord<kVCenterId>;
using TPrintHeadersRecord = TBoolValueRecord<kPrintHeadersId>;
using TPrintGridLinesRecord = TBoolValueRecord<kPrintGridLinesId>;
using THideObjRecord = TWordValueRecord<kHideObjId>;

// -1 means no record.
struct TPrintSizeRecord {
  static std::int32_t StandardSize(std::int32_t value) { return value == -1 ? 0 : 6; }
  static void SaveRecord(IDataStream& stream, std::int32_t value) {
    TOneValueRecordWriter::SaveWord(stream, kPrintSizeId, value);
  }
};

struct TDefColWidthRecord {
  // The width is kept within 0..255.
  static void SaveRecord(IDataStream& stream, std::int32_t width);
  static void SaveToPxl(TPxlStream& stream, std::int32_t width);
};

// The sheet option bits of WSBOOL.
struct TWsBool {
  bool ShowAutoBreaks = false;
  bool Dialog = false;
  bool ApplyStyles = false;
  bool RowSumsBelow = false;
  bool ColSumsRight = false;
  bool FitToPage = false;
  bool DisplayGuts = false;
  bool SyncHoriz = false;
  bool SyncVert = false;
  bool AltExprEval = false;
  bool AltFormulaEntry = false;

  static TWsBool Init();
  friend bool operator==(const TWsBool&, const TWsBool&) = default;
};

struct TWsBoolRecord {
  static TWsBool GetData(std::span<const std::uint8_t> data);
  // Bits 1-3, 9 and 11 are always written clear.
  static void SaveWsBool(IDataStream& stream, const TWsBool& value);
  static std::int32_t ToWord(const TWsBool& value);
  static constexpr std::int32_t StandardSize() { return 6; }
};

class TGutsRecord final : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;
  // An empty record whose gutters must be computed before saving.
  TGutsRecord();

  // The gutters must be computed again before saving; not part of the body.
  bool NeedsRecalc = false;

  std::int32_t Get_RowLevel() const { return GetWord(4); }
  std::int32_t Get_ColLevel() const { return GetWord(6); }
  // Levels 8 and deeper are stored as 8.
  void Set_RowLevel(std::int32_t level) { SetLevel(0, 4, level); }
  void Set_ColLevel(std::int32_t level) { SetLevel(2, 6, level); }

  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;

 private:
  void SetLevel(std::int32_t gutterPos, std::int32_t countPos, std::int32_t level);
};

class TDefaultRowHeightRecord final : public TTypedRawRecord<TDefaultRowHeightRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  // Flags 0, height 255.
  TDefaultRowHeightRecord();

  std::int32_t Get_Height() const { return GetWord(2); }
  void Set_Height(std::int32_t value) { SetWord(2, value); }
  std::int32_t Get_Flags() const { return GetWord(0); }
  void Set_Flags(std::int32_t value) { SetWord(0, value); }

  void SaveToPxl(TPxlStream& stream, std::int32_t row, TPxlSaveData& saveData) const override;
};

}  // namespace tabulon
