#pragma once
// A worksheet's data validations in Open XML: the base dataValidations element and the 2010 block
// in the sheet's extLst for list validations whose source lies on another sheet.
#include <string>
#include <string_view>

namespace tabulon {

class TExcelFile;
class TOpenXmlWriter;
class TSheet;

class TXlsxDataValidations {
 public:
  // The uri of the extension that carries the 2010 block.
  static constexpr std::u16string_view kExtUri = u"{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}";

  // Nothing when the block has no entries.
  static void Write(TOpenXmlWriter& w, const TSheet& sheet, bool is2010, TExcelFile* workbook);
  // The whole ext element of the 2010 block; nothing without 2010 entries.
  static void Write2010(TOpenXmlWriter& w, const TSheet& sheet, TExcelFile* workbook);
  static bool Has2010(const TSheet& sheet);

  // Reads a dataValidations element (is2010: the ext element holding one) given as its XML into
  // the sheet. False, with the sheet unchanged, when the model refuses one of its validations: the
  // caller then keeps the XML as it was. A validation whose every range is "#REF!" is left out and
  // reported under sheetName.
  static bool Read(const std::u16string& xml, TSheet& sheet, bool is2010, TExcelFile* workbook,
                   std::u16string_view sheetName = {});
};

}  // namespace tabulon
