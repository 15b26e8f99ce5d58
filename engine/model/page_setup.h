#pragma once
// The printing settings of a sheet or of one custom view, written after the sheet settings.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/object_records.h"
#include "engine/core/root_object.h"
#include "engine/core/sheet_records.h"
#include "engine/core/uri_base64_guid.h"
#include "engine/records/page_setup_records.h"

namespace tabulon {

class IDataStream;
struct TSaveData;

class TPageSetup : public TTabulonObject {
 public:
  TPageSetup();
  ~TPageSetup() override;

  std::unique_ptr<TSetupRecord> Setup;
  THeaderAndFooter HeaderFooter;
  bool HCenter = false;
  bool VCenter = false;
  // Inches; below 0 none is stored.
  double LeftMargin = -1;
  double RightMargin = -1;
  double TopMargin = -1;
  double BottomMargin = -1;
  std::unique_ptr<TPlsRecord> Pls;
  // PLS records read before the last one (some writers store one per platform), written back
  // before it in file order so that none is lost.
  std::vector<std::unique_ptr<TPlsRecord>> EarlierPls;
  // -1: no PRINTSIZE.
  std::int32_t PrintSize = -1;
  // False for an Open XML page setup that asks not to use the printer's defaults; its paper size
  // and orientation stay set.
  bool UsePrinterDefaults = true;

  std::unique_ptr<TPageSetup> Clone() const;
  void SetSetup(std::unique_ptr<TSetupRecord> setup) { Setup = std::move(setup); }
  // Chart sheets print at size 3 unless one was read.
  void EnsureRequiredRecords(bool isChart);
  // A sheet passes the empty GUID, a custom view its own.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, const TGuid& guid) const;
  std::int32_t TotalSize() const;

  // Margins not stored read as their defaults.
  TXlsMargins Get_Margins() const;
  void Set_Margins(const TXlsMargins& margins);
  // 0..65535, else XlsErr 31.
  void Set_PrintOptions(std::int32_t flags);
  std::int32_t Get_PrintOptions(bool isChart) const;
  bool Get_PrintLandscape(bool isChart) const;
  void Set_PrintLandscape(bool landscape);

  // The PLS bytes, its CONTINUE pieces included; null settings without a PLS.
  TPrinterDriverSettings Get_PrinterDriverSettings() const;
  // Null settings remove the PLS records and leave the print options alone. Others replace it (split
  // into CONTINUE pieces when long) and mark the printer settings present, keeping the
  // orientation the sheet had (chart sheets default to landscape).
  void Set_PrinterDriverSettings(const TPrinterDriverSettings& settings, bool isChart);
  void ResetSheetSettings();
  // Align header and footer with the margins; SETUP takes the Open XML defaults.
  void InitXlsx();

  // Takes HEADER, FOOTER, HCENTER, VCENTER, the four margins, PLS, SETUP and PRINTSIZE as read
  // (a body too short for its value reads as 0). False, with the record left in place, for
  // anything else.
  bool LoadRecord(std::unique_ptr<TxBaseRecord>& record);
};

}  // namespace tabulon
