/*
 * Answers font, sheet and cell queries from public vectors and fields that a test can change
 * between calls, and builds record bytes from small vectors joined by value. Sheet numbers are
 * 1-based in the calls but 0-based in ExternToSheet, so GetExternSheet subtracts one from what
 * GetSheetIndex finds. AddFont and GetExternSheet append when nothing matches, which keeps the
 * indexes given out earlier valid. Of the byte helpers, Cat joins parts, W16 makes the words, Sub
 * puts type and length before a body, and Cmo uses all three.
 */
#pragma once
// What the OBJ and TXO tests stand in for: a workbook with a font table, named sheets behind
// external-sheet indexes and one linked cell, and the bytes of an OBJ body built by hand.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/core/tbn_font.h"
#include "engine/formula/function_cache.h"
#include "engine/records/mem_ole2.h"
#include "tests/engine/support/fake_excel_file.h"

namespace objtest {

// Font i is told apart by its size; an index past the table gives font 0, as the engine's does.
class TObjWorkbook : public tabulon::testing::TFakeExcelFile {
 public:
  // Needs a fontCount of at least 1, because GetFont falls back on Fonts[0]. The default gives
  // sizes 200 to 207.
  explicit TObjWorkbook(std::int32_t fontCount = 8) {
    for (std::int32_t i = 0; i < fontCount; ++i) Fonts.push_back(FontNumber(i));
  }

  static tabulon::TTbnFont FontNumber(std::int32_t i) {
    tabulon::TTbnFont f = tabulon::TTbnFont::Create();
    f.Name = u"Arial";
    f.Size20 = 200 + i;
    return f;
  }

  tabulon::TTbnFont GetFont(std::int32_t index) override {
    return index >= 0 && index < static_cast<std::int32_t>(Fonts.size())
               ? Fonts[static_cast<std::size_t>(index)]
               : Fonts[0];
  }
  // Searches for an equal font first, so adding one that is already there gives its first index
  // and leaves the table as it was. A new font in the default table gets index 8.
  std::int32_t AddFont(const tabulon::TTbnFont& font) override {
    for (std::size_t i = 0; i < Fonts.size(); ++i)
      if (Fonts[i] == font) return static_cast<std::int32_t>(i);
    Fonts.push_back(font);
    return static_cast<std::int32_t>(Fonts.size() - 1);
  }
  std::int32_t Get_SheetCount() override { return static_cast<std::int32_t>(Sheets.size()); }
  std::u16string GetSheetName(std::int32_t sheet) override {
    // Sheet 1 is Sheets[0]. Sheet 0 becomes a huge index after the cast, so at() throws instead of
    // reading before the vector.
    return Sheets.at(static_cast<std::size_t>(sheet - 1));
  }
  std::int32_t GetSheetIndex(const std::u16string& name, bool) override {
    for (std::size_t i = 0; i < Sheets.size(); ++i)
      if (Sheets[i] == name) return static_cast<std::int32_t>(i + 1);
    return -1;
  }
  // External-sheet index e stands for the 0-based sheet ExternToSheet[e].
  void GetSheetsFromExternSheet(std::int32_t externSheet, std::int32_t& sheet1, std::int32_t& sheet2,
                                bool& external, std::u16string&, std::u16string&, std::u16string&) override {
    // Both ends get the same value, so a reference covers a single sheet. With the default table
    // index 1 gives sheet 1, and index 2 gives -1, which is no sheet.
    sheet1 = sheet2 = ExternToSheet.at(static_cast<std::size_t>(externSheet));
    external = false;
  }
  std::int32_t GetExternSheet(const std::u16string& name, bool, bool, bool) override {
    // "Sheet2" is sheet 2, so 1 here, and is found at index 1. An unknown name gives -1 - 1 = -2,
    // which differs from the -1 in the table and so gets an entry of its own.
    const std::int32_t sheet = GetSheetIndex(name, false) - 1;
    for (std::size_t e = 0; e < ExternToSheet.size(); ++e)
      if (ExternToSheet[e] == sheet) return static_cast<std::int32_t>(e);
    ExternToSheet.push_back(sheet);
    return static_cast<std::int32_t>(ExternToSheet.size() - 1);
  }
  std::int32_t Get_ActiveSheet() override { return 1; }
  tabulon::TCellValue GetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                   std::int32_t& xf) override {
    xf = 0;
    return sheet == CellSheet && row == CellRow && col == CellCol ? CellValue : tabulon::TCellValue::Empty();
  }
  std::u16string GetCellVisibleFormatDef(std::int32_t, std::int32_t, std::int32_t) override {
    return CellFormat;
  }
  tabulon::TFunctionCache* Get_FunctionCache() override { return &Cache; }
  tabulon::INameRecordList* GetNameRecordList() override { return nullptr; }
  bool Get_OptionsDates1904() override { return false; }

  std::vector<tabulon::TTbnFont> Fonts;
  std::vector<std::u16string> Sheets = {u"Sheet1", u"Sheet2"};
  std::vector<std::int32_t> ExternToSheet = {0, 1, -1};
  std::int32_t CellSheet = 1, CellRow = 0, CellCol = 0;
  tabulon::TCellValue CellValue;
  std::u16string CellFormat = u"General";
  tabulon::TFunctionCache Cache;
};

using Bytes = std::vector<std::uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Low byte first, with the bits above 16 dropped: 0x12345 gives 45 23.
inline Bytes W16(std::int32_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }

// A raw subrecord: type, length, body.
inline Bytes Sub(std::int32_t type, const Bytes& body) {
  return Cat({W16(type), W16(static_cast<std::int32_t>(body.size())), body});
}

inline Bytes Cmo(std::int32_t objType, std::int32_t id, std::int32_t flags, std::uint8_t reserved = 0) {
  Bytes body = Cat({W16(objType), W16(id), W16(flags)});
  // The three words fill 6 bytes and the other 12 take the reserved value, so the subrecord is 4 +
  // 18 = 22 bytes long.
  body.resize(18, reserved);
  return Sub(0x15, body);
}

inline Bytes FtEnd() { return {0, 0, 0, 0}; }

}  // namespace objtest
