#pragma once
// What the workbook part says, taken from the workbook globals for a save and handed to them on a
// load: sheets, windows, workbook properties and calculation settings.
namespace tabulon {

class TWorkbookGlobals;
struct TXlsxWorkbookPart;

void DescribeWorkbookPart(TWorkbookGlobals& globals, TXlsxWorkbookPart& part);
// Sheets are added to the bound-sheet list; windows replace the globals' windows.
void ApplyWorkbookPart(TWorkbookGlobals& globals, const TXlsxWorkbookPart& part);

}  // namespace tabulon
