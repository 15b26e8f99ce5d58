#pragma once
// The workbook's calculation settings. The binary format keeps them in every sheet's substream;
// reading stores each record met in the one workbook-wide object, so the last of a kind wins.
#include <cstdint>
#include <span>

#include "engine/core/root_object.h"

namespace tabulon {

class IDataStream;

class TCalcOptions : public TTabulonObject {
 public:
  // 0 manual, 1 automatic, 2 automatic except tables.
  std::int32_t CalcMode = 1;
  std::int32_t CalcCount = 100;
  bool RefModeA1 = true;
  bool Iteration = false;
  double Delta = 0.001;
  bool SaveRecalc = true;

  // CALCMODE, CALCCOUNT, REFMODE, ITERATION, DELTA, SAVERECALC.
  void SaveToStream(IDataStream& stream) const;
  std::int32_t TotalSize() const;
  // Stores the value of one of the six records and answers true; false for any other record.
  // A body too short for its value reads as 0.
  bool LoadRecord(std::int32_t id, std::span<const std::uint8_t> body);
};

}  // namespace tabulon
