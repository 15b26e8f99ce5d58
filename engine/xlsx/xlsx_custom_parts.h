#pragma once
// Custom XML items with their property parts, and custom data parts with the parts they refer
// to, read from a package and written back after the workbook part.
#include <cstdint>

namespace tabulon {

class TCustomDataStorageList;
class TOpenXmlReader;
class TOpenXmlWriter;

// Replace the list's content with the package's.
void ReadCustomXmlData(TOpenXmlReader& reader, TCustomDataStorageList& list);
void ReadCustomData(TOpenXmlReader& reader, TCustomDataStorageList& list);

// Item i related from the workbook part with firstNumber + i; unnamed items take "item" + n with
// n above every kept number, their property parts "itemProps" + n.
void WriteCustomXml(TOpenXmlWriter& writer, const TCustomDataStorageList& list, std::int32_t firstNumber);
// Properties part j related from the workbook part with firstNumber + j.
void WriteCustomData(TOpenXmlWriter& writer, const TCustomDataStorageList& list, std::int32_t firstNumber);

}  // namespace tabulon
