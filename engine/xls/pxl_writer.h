#pragma once
// Saving a workbook as a Pocket Excel file (version 2). The workbook first writes its binary
// workbook stream as usual; each record of it that Pocket Excel has is then written in its Pocket
// Excel form, so cell, row, column and window records keep one save path. Fonts, number formats
// and cell formats come from the model, as the file numbers them without style formats. What the
// format cannot hold is left out and reported once per sheet and kind; texts are cut to 255
// characters; a formula the older tokens cannot hold is saved as its value and a name left out,
// each reported; a formula or name naming another workbook raises XlsErr 64.
#include <cstdint>
#include <span>
#include <vector>

namespace tabulon {

class TExcelFile;
class TPxlStream;
class TWorkbookGlobals;
struct TSaveData;

// biff8: the workbook stream the workbook just wrote with saveData (whose XF maps it filled).
void SaveBiff8StreamAsPxl(std::span<const std::uint8_t> biff8, const TSaveData& saveData,
                          TWorkbookGlobals& globals, TExcelFile* xls, TPxlStream& out);

}  // namespace tabulon
