#pragma once
// Code names for the sheets of a workbook with a macro project: a sheet without one gets its sheet
// name, or the sheet name with the first free number, unique ignoring letter case.
#include <string>
#include <vector>

namespace tabulon {

// codeNames[i] belongs to sheetNames[i]; the empty ones are filled. The trailing digits of a sheet
// name are counted on as decimal text, so a digit run of any length never overflows.
void FixCodeNames(const std::u16string& workbookCodeName, const std::vector<std::u16string>& sheetNames,
                  std::vector<std::u16string>& codeNames);

}  // namespace tabulon
