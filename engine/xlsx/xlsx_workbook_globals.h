#pragma once
// What the workbook part says, taken from the workbook globals for a save and handed to them on a
// load: sheets, windows, workbook properties and calculation settings.
namespace tabulon {

class TWorkbookGlobals;
struct TXlsxWorkbookPart;

// Names, workbook protection and file sharing are not described yet: a workbook that has any raises
// the not-supported error rather than losing them.
void DescribeWorkbookPart(TWorkbookGlobals& globals, TXlsxWorkbookPart& part);
// Sheets are added to the bound-sheet list; windows replace the globals' windows.
void ApplyWorkbookPart(TWorkbookGlobals& globals, const TXlsxWorkbookPart& part);

}  // namespace tabulon
