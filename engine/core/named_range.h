#pragma once
// A defined name as the workbook interface hands it out and takes it in, and the rules every
// writer of names follows: which texts are valid names, and how the fourteen built-in names are
// kept as one-character names and spelled in Open XML.
#include <cstdint>
#include <string>
#include <string_view>

namespace tabulon {

class TExcelFile;

// What a defined name's formula is built with; the formula layer appends the tokens to its list.
class INameFormulaTokens {
 public:
  virtual ~INameFormulaTokens() = default;
  // Formula text in A1 notation, read in the context of the workbook, its active sheet and the
  // name's sheet. Parse errors pass through.
  virtual void AddParsedFormula(std::u16string_view text, TExcelFile* workbook, std::int32_t activeSheet,
                                const std::u16string& sheetName) = 0;
  // A 3-D cell reference token of the reference class (0x3A), both parts absolute; 0-based.
  virtual void AddRef3d(std::int32_t externSheet, std::int32_t row, std::int32_t col) = 0;
  // A 3-D area token of the reference class (0x3B), all parts absolute; 0-based.
  virtual void AddArea3d(std::int32_t externSheet, std::int32_t row1, std::int32_t col1, std::int32_t row2,
                         std::int32_t col2) = 0;
};

struct TXlsNamedRange {
  // A built-in name is the single character whose code is its built-in number 0-13.
  std::u16string Name;
  std::int32_t RangeSheet = 0;
  // 0: the name belongs to the whole workbook.
  std::int32_t NameSheetIndex = 0;
  std::int32_t OptionFlags = 0;
  std::int32_t Top = 0;
  std::int32_t Left = 0;
  std::int32_t Bottom = 0;
  std::int32_t Right = 0;
  // Without "="; empty when the rectangle is used.
  std::u16string RangeFormula;
  std::u16string Comment;

  static TXlsNamedRange Create(std::u16string name, std::int32_t rangeSheet, std::int32_t top,
                               std::int32_t left, std::int32_t bottom, std::int32_t right,
                               std::int32_t optionFlags, std::u16string rangeFormula);
  static TXlsNamedRange Create(std::u16string name, std::int32_t nameSheetIndex, std::int32_t rangeSheet,
                               std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right,
                               std::int32_t optionFlags, std::u16string rangeFormula);
  static TXlsNamedRange Create(std::u16string name, std::int32_t nameSheetIndex, std::int32_t rangeSheet,
                               std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right,
                               std::int32_t optionFlags, std::u16string rangeFormula, std::u16string comment);
  // RangeSheet and the four bounds 1.
  static TXlsNamedRange Create(std::u16string name, std::int32_t nameSheetIndex, std::int32_t optionFlags,
                               std::u16string rangeFormula);
  static TXlsNamedRange Null() { return TXlsNamedRange(); }

  // The sheets, the formula and the comment are not looked at.
  bool IsNull() const {
    return Top == 0 && Left == 0 && Bottom == 0 && Right == 0 && OptionFlags == 0 && Name.empty();
  }
  bool HasValue() const { return !IsNull(); }
  bool Proc() const { return (OptionFlags & 8) != 0; }

  // The four bounds minus 1 (1-based to 0-based).
  TXlsNamedRange Dec() const;

  // The name's formula for the binary name record; base is what the stored numbers start from.
  void GetFormulaData(TExcelFile* workbook, std::int32_t base, INameFormulaTokens& tokens) const;

  // isInternal is true for a one-character built-in name.
  static bool IsValidRangeName(std::u16string_view name, bool& isInternal);
  // Whether a name may hold the character anywhere (the first one has rules of its own).
  static bool IsNameChar(char16_t c);
  static std::u16string GetInternalName(std::int32_t code) {
    return std::u16string(1, static_cast<char16_t>(code));
  }
  // The internal one-character name of an Open XML built-in name ("_xlnm.Print_Area"), or the name.
  static std::u16string GetInternal(std::u16string_view name, bool& isInternal);
  // The Open XML spelling of an internal one-character name, or the name.
  static std::u16string GetXlsxInternal(std::u16string_view name);
};

}  // namespace tabulon
