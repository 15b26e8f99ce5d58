#pragma once
// External-link parts: each supporting book that names another workbook, an OLE link or a DDE link
// becomes one part related from the workbook part, and each such part read back becomes a supporting
// book of the workbook's references, so that formulas reaching other workbooks ("[1]Data!A1") keep
// their targets.
#include <cstdint>
#include <string>
#include <vector>

namespace tabulon {

class TOpenXmlReader;
class TOpenXmlWriter;
class TReferences;
class TSupBookRecord;
class TWorkbookGlobals;

// Book record i (0-based over all records) becomes "/xl/externalLinks/externalLink<i + 1>.xml",
// related from the workbook part with number firstNumber + i; records that need no part leave their
// number and name unused. The cached values of the other books go out only with saveValues.
void WriteExternalLinks(TOpenXmlWriter& writer, TWorkbookGlobals& globals, std::int32_t firstNumber,
                        bool saveValues);

// The relationship target of an external book's path: "file:///" before a drive or network path,
// slashes for the backslashes of any other path, and the characters a URI cannot hold escaped.
std::u16string ExternalLinkTarget(const std::u16string& bookName);
// A target back to a path: "file:///" dropped and the escapes decoded; slashes stay slashes.
std::u16string ExternalLinkFileName(const std::u16string& target);

// The part of the workbook relationship relId appended to the references as one book record. A
// relationship that leads nowhere appends a book of the missing path "#REF!", so that the links after
// it keep their numbers. A cached cell with an invalid column raises core error 26.
void ReadExternalLink(TOpenXmlReader& reader, const std::u16string& relId, TReferences& refs, bool dates1904);

}  // namespace tabulon
