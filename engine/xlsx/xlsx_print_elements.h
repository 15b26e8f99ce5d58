#pragma once
// The print elements a sheet and a chart's print settings both hold. pageMargins: the same six margins
// in inches, with the four sides named in full in a sheet and by their initials in a chart. The texts
// inside headerFooter, which only the element's own attributes tell apart.
#include <string>
#include <string_view>

#include "engine/core/object_records.h"

namespace tabulon {

class TOpenXmlReader;
class TOpenXmlWriter;
struct THeaderAndFooter;

enum class TMarginNames { Sheet, Chart };

// The attributes of the element the reader stands on (which it leaves there). Missing margins read
// as 0; values no margin can have (negative, NaN) as well, so a save writes the element again.
TXlsMargins ReadMarginsElement(TOpenXmlReader& r, TMarginNames names);

// All six margins; whether they are stated at all is the caller's choice.
void WriteMarginsElement(TOpenXmlWriter& w, const TXlsMargins& m, TMarginNames names);

// The text a child of headerFooter holds (oddHeader, firstFooter...); null for any other element.
std::u16string* HeaderFooterText(THeaderAndFooter& hf, std::u16string_view element);

// The texts inside a headerFooter element: odd ones when not empty, the even and first ones whenever
// the header and footer has them.
void WriteHeaderFooterTexts(TOpenXmlWriter& w, const THeaderAndFooter& hf);

}  // namespace tabulon
