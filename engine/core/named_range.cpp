/*
 * Builds defined-name records, checks and translates their names, and turns what a name refers to
 * into formula tokens. The Create overloads all end in the one that takes a comment.
 * GetFormulaData prefers the formula text and uses the rectangle only when that text is empty.
 * Built-in names are held as one character with a code from 0 to 13: GetInternal produces that
 * form from the Open XML spelling and GetXlsxInternal reverses it.
 */
#include "engine/core/named_range.h"

#include <array>

#include "engine/core/cell_address.h"
#include "engine/core/excel_file.h"
#include "engine/core/hashed_switches.h"
#include "platform/rtl/checked.h"
#include "platform/rtl/ustring.h"

namespace tabulon {
namespace {

constexpr std::int32_t kBuiltInCount = 14;

constexpr std::u16string_view kXlsxBuiltIn[kBuiltInCount] = {
    u"_xlnm.Consolidate_Area", u"_xlnm.Auto_Open",       u"_xlnm.Auto_Close",    u"_xlnm.Extract",
    u"_xlnm.Database",         u"_xlnm.Criteria",        u"_xlnm.Print_Area",    u"_xlnm.Print_Titles",
    u"_xlnm.Recorder",         u"_xlnm.Data_Form",       u"_xlnm.Auto_Activate", u"_xlnm.Auto_Deactivate",
    u"_xlnm.Sheet_Title",      u"_xlnm._FilterDatabase",
};

// Characters no name may hold, up to U+00BF; everything from U+00C0 up is allowed.
const std::array<bool, 0xC0>& NameInvalidChars() {
  static const std::array<bool, 0xC0> table = [] {
    std::array<bool, 0xC0> t{};
    // Takes in control characters, the space and punctuation up to the hyphen; the period, 0x2E,
    // is the first character allowed.
    for (char16_t c = 0; c <= 0x2D; ++c) t[c] = true;
    for (char16_t c : std::u16string_view(u"/:;<=>@[]{}~")) t[c] = true;
    for (char16_t c = 0x7F; c <= 0xB4; ++c) t[c] = true;
    // Starts after 0xB5, the micro sign, which stays allowed.
    for (char16_t c = 0xB6; c <= 0xBF; ++c) t[c] = true;
    return t;
  }();
  return table;
}

// The bound is tested first because the table has only 0xC0 entries.
bool IsInvalidNameChar(char16_t c) { return c < 0xC0 && NameInvalidChars()[c]; }

}  // namespace

TXlsNamedRange TXlsNamedRange::Create(std::u16string name, std::int32_t rangeSheet, std::int32_t top,
                                      std::int32_t left, std::int32_t bottom, std::int32_t right,
                                      std::int32_t optionFlags, std::u16string rangeFormula) {
  return Create(std::move(name), 0, rangeSheet, top, left, bottom, right, optionFlags,
                std::move(rangeFormula), u"");
}

TXlsNamedRange TXlsNamedRange::Create(std::u16string name, std::int32_t nameSheetIndex,
                                      std::int32_t rangeSheet, std::int32_t top, std::int32_t left,
                                      std::int32_t bottom, std::int32_t right, std::int32_t optionFlags,
                                      std::u16string rangeFormula) {
  return Create(std::move(name), nameSheetIndex, rangeSheet, top, left, bottom, right, optionFlags,
                std::move(rangeFormula), u"");
}

TXlsNamedRange TXlsNamedRange::Create(std::u16string name, std::int32_t nameSheetIndex,
                                      std::int32_t rangeSheet, std::int32_t top, std::int32_t left,
                                      std::int32_t bottom, std::int32_t right, std::int32_t optionFlags,
                                      std::u16string rangeFormula, std::u16string comment) {
  TXlsNamedRange n;
  n.Name = std::move(name);
  n.NameSheetIndex = nameSheetIndex;
  n.RangeSheet = rangeSheet;
  n.Top = top;
  n.Left = left;
  n.Bottom = bottom;
  n.Right = right;
  n.OptionFlags = optionFlags;
  n.RangeFormula = std::move(rangeFormula);
  n.Comment = std::move(comment);
  return n;
}

TXlsNamedRange TXlsNamedRange::Create(std::u16string name, std::int32_t nameSheetIndex,
                                      std::int32_t optionFlags, std::u16string rangeFormula) {
  // Bounds of 1 rather than 0 also keep IsNull false for a name created this way, even when the
  // name is empty and no flag is set.
  return Create(std::move(name), nameSheetIndex, 1, 1, 1, 1, 1, optionFlags, std::move(rangeFormula), u"");
}

// Only the bounds move; RangeSheet and NameSheetIndex keep their numbering.
TXlsNamedRange TXlsNamedRange::Dec() const {
  TXlsNamedRange n = *this;
  n.Top = rtl::CheckedSub(Top, 1);
  n.Left = rtl::CheckedSub(Left, 1);
  n.Bottom = rtl::CheckedSub(Bottom, 1);
  n.Right = rtl::CheckedSub(Right, 1);
  return n;
}

void TXlsNamedRange::GetFormulaData(TExcelFile* workbook, std::int32_t base,
                                    INameFormulaTokens& tokens) const {
  if (!RangeFormula.empty()) {
    // Text that trims to nothing adds no token at all; it does not fall back to the rectangle.
    const std::u16string text = rtl::Trim(RangeFormula);
    if (text.empty()) return;
    // Gives a 1-based sheet: NameSheetIndex 3 becomes 3 with base 1 and 4 with base 0. A
    // workbook-wide name takes the name of sheet 1 but is parsed with the workbook's active sheet.
    const std::int32_t sheet =
        NameSheetIndex <= 0 ? 1 : rtl::CheckedAdd(rtl::CheckedSub(NameSheetIndex, base), 1);
    // A sheet's own name reads its formula's names as that sheet's formulas do.
    tokens.AddParsedFormula(text, workbook, NameSheetIndex > 0 ? sheet : workbook->Get_ActiveSheet(),
                            workbook->GetSheetName(sheet));
    return;
  }
  // Turns RangeSheet into a 1-based number: 2 stays 2 with base 1 and becomes 3 with base 0.
  const std::int32_t externSheet =
      workbook->AddSheetRef(rtl::CheckedSub(rtl::CheckedAdd(RangeSheet, 1), base));
  // A rectangle of one cell becomes a cell reference, not an area. With base 1, Top 5 and Left 2
  // are passed as row 4, column 1.
  if (Left == Right && Top == Bottom) {
    tokens.AddRef3d(externSheet, rtl::CheckedSub(Top, base), rtl::CheckedSub(Left, base));
    return;
  }
  tokens.AddArea3d(externSheet, rtl::CheckedSub(Top, base), rtl::CheckedSub(Left, base),
                   rtl::CheckedSub(Bottom, base), rtl::CheckedSub(Right, base));
}

bool TXlsNamedRange::IsNameChar(char16_t c) { return !IsInvalidNameChar(c); }

bool TXlsNamedRange::IsValidRangeName(std::u16string_view name, bool& isInternal) {
  isInternal = false;
  if (name.empty() || name.size() >= 255) return false;
  // Has to come before the character loop, which would refuse codes 0 to 13 as control characters.
  if (name.size() == 1 && name[0] < kBuiltInCount) {
    isInternal = true;
    return true;
  }
  for (char16_t c : name) {
    if (IsInvalidNameChar(c)) return false;
  }
  // Not a digit, "." or "?" first; the Arabic question mark neither.
  if (name[0] < u'A' || name[0] == 0x061F) return false;
  return !TCellAddress::NameIsReserved(name);
}

std::u16string TXlsNamedRange::GetInternal(std::u16string_view name, bool& isInternal) {
  isInternal = true;
  const std::int32_t key = CoreSwitch::HashGetInternal(name);
  if (key >= CoreSwitch::Xlnm_Consolidate_Area && key <= CoreSwitch::Xlnm_FilterDatabase) {
    // The distance from the first constant is the built-in code, so Xlnm_Consolidate_Area gives
    // character 0.
    return GetInternalName(key - CoreSwitch::Xlnm_Consolidate_Area);
  }
  isInternal = false;
  return std::u16string(name);
}

std::u16string TXlsNamedRange::GetXlsxInternal(std::u16string_view name) {
  // An ordinary one-letter name such as "A" has code 65, beyond the table, and is returned as it
  // is.
  if (name.size() == 1 && name[0] < kBuiltInCount) return std::u16string(kXlsxBuiltIn[name[0]]);
  return std::u16string(name);
}

}  // namespace tabulon
