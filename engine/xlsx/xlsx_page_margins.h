#pragma once
// The pageMargins element, which a sheet and a chart's print settings both hold: the same six margins
// in inches, with the four sides named in full in a sheet and by their initials in a chart.
#include "engine/core/object_records.h"

namespace tabulon {

class TOpenXmlReader;
class TOpenXmlWriter;

enum class TMarginNames { Sheet, Chart };

// The attributes of the element the reader stands on (which it leaves there). Missing margins read
// as 0; values no margin can have (negative, NaN) as well, so a save writes the element again.
TXlsMargins ReadMarginsElement(TOpenXmlReader& r, TMarginNames names);

// All six margins; whether they are stated at all is the caller's choice.
void WriteMarginsElement(TOpenXmlWriter& w, const TXlsMargins& m, TMarginNames names);

}  // namespace tabulon
