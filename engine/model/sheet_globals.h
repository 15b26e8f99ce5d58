#pragma once
// The sheet-level settings written after the calculation options: print headings and gridlines,
// GRIDSET, GUTS, DEFAULTROWHEIGHT, WSBOOL, the kept SYNC and LPR, and the manual page breaks.
#include <cstdint>
#include <memory>

#include "engine/core/root_object.h"
#include "engine/model/page_breaks.h"
#include "engine/records/page_setup_records.h"

namespace tabulon {

class IDataStream;
class TCellList;
class TColInfoList;
class TXlsCellRange;
struct TSaveData;

class TSheetGlobals : public TTabulonObject {
 public:
  TSheetGlobals();
  ~TSheetGlobals() override;

  bool PrintHeaders = false;
  bool PrintGridLines = false;
  bool GridSet = true;
  std::unique_ptr<TGutsRecord> Guts;
  std::unique_ptr<TDefaultRowHeightRecord> DefRowHeight;
  TWsBool WsBool = TWsBool::Init();
  std::unique_ptr<TBaseRecord> Sync;
  std::unique_ptr<TBaseRecord> Lpr;
  THPageBreakList HPageBreaks;
  TVPageBreakList VPageBreaks;

  std::unique_ptr<TSheetGlobals> Clone() const;
  // An empty GUTS and a DEFAULTROWHEIGHT of flags 0, height 255, where missing.
  void EnsureRequiredRecords();
  // Gutters computed again only when an outline level changed since the last save.
  void PrepareToSave(const TCellList* cells, const TColInfoList* columns);
  // A null range is the whole sheet.
  void SaveToStream(const TCellList* cells, const TColInfoList* columns, const TXlsCellRange& range,
                    TSaveData& saveData, IDataStream& stream);
  std::int32_t TotalSize(const TXlsCellRange& range);

  std::int32_t Get_DefRowHeight() const { return DefRowHeight ? DefRowHeight->Get_Height() : 255; }
  void Set_DefRowHeight(std::int32_t height);
  std::int32_t Get_DefRowFlags() const { return DefRowHeight ? DefRowHeight->Get_Flags() : 0; }
  void Set_DefRowFlags(std::int32_t flags);
  // The height rows without their own show. fontRowHeight: what the workbook's default font needs,
  // used when useFontHeight is set and the height is not custom.
  std::int32_t VisualDefRowHeight(bool useFontHeight, std::int32_t fontRowHeight) const;
};

}  // namespace tabulon
