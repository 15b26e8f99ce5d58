#pragma once
// The chart-definition slot of a sheet: the chart a chart sheet or an embedded chart holds. The
// charts area builds the definition; the sheet knows it only as the part that follows its range
// edits and sheet copies.
#include "engine/core/root_object.h"
#include "engine/model/sheet_range_part.h"

namespace tabulon {

class TWorkbookGlobals;
struct TSaveData;

class TCoreChartDef : public TTabulonObject, public ISheetRangePart {
 public:
  // globals: not owned.
  explicit TCoreChartDef(TWorkbookGlobals* globals) : Globals(globals) {}
  TWorkbookGlobals* Globals;
  // Whether the chart is an Open XML chart model rather than binary chart records.
  virtual bool IsXlsxChart() const = 0;
};

}  // namespace tabulon
