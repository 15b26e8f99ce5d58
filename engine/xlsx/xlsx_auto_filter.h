#pragma once
// A sheet's autoFilter element and the model's autofilter: the criteria of each filtered column
// become the AUTOFILTER records a binary file holds, so that both formats carry them; columns the
// record cannot describe (long value lists, dates, colours, icons, dynamic rules, hidden buttons),
// the sort state and extensions stay as kept XML for Open XML saves.
#include <functional>
#include <string_view>

namespace tabulon {

class TAutoFilter;
class TOpenXmlReader;
class TOpenXmlWriter;

// Reads the children of the element the reader stands on (and leaves it): the filter gets its
// records and kept XML.
void ReadXlsxAutoFilter(TOpenXmlReader& r, TAutoFilter& filter);

// The children of the autoFilter element: one filterColumn per record or kept column, in column
// order, then the rest of the kept XML. A record whose criteria have no Open XML form is left out
// through leftOut.
void WriteXlsxAutoFilterChildren(TOpenXmlWriter& w, const TAutoFilter& filter,
                                 const std::function<void(std::u16string_view)>& leftOut);

}  // namespace tabulon
