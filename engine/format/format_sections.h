#pragma once
// A number-format string split into its (up to four) sections, and the choice of the section that
// renders a given number, with the conditions in brackets that replace the default choice.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/root_object.h"

namespace tabulon {

struct TFormatSection {
  // The section's characters as written, without the ";" separators.
  std::u16string Text;
  // Index in the format of the character right after the "[" of the last valid condition; 0: none.
  std::int32_t ConditionPos = 0;

  static TFormatSection Create() { return {}; }
};

// What a section's condition says for one value. The zero record is the null condition.
struct TResultCondition {
  bool HidesSignWhenMet = false;
  bool HidesSignWhenUnmet = false;
  bool IsComplement = false;

  static TResultCondition Create(bool hidesSignWhenMet, bool hidesSignWhenUnmet, bool isComplement) {
    return {hidesSignWhenMet, hidesSignWhenUnmet, isComplement, true};
  }
  static TResultCondition Null() { return {}; }
  bool IsNull() const { return !set_; }
  bool HasValue() const { return set_; }

  bool set_ = false;
};

class TFormatSections : public TTabulonObject {
 public:
  explicit TFormatSections(std::u16string format);

  struct TSectionChoice {
    std::u16string_view Text;
    bool Found = false;
    bool HideSign = false;
    bool UseGeneral = false;
    std::int32_t Slot = -1;
  };
  // The section that renders value. Not found when no section applies.
  TSectionChoice GetSection(double value) const;
  // A string with formatting runs must be rendered as plain text through the format.
  bool ConvertRichToString() const { return Count == 4 && Sections[3].Text != u"@"; }

  const std::u16string& Format() const { return format_; }
  std::array<TFormatSection, 4> Sections;
  std::int32_t Count = 0;
  std::array<bool, 4> Filled{};

 private:
  void ParseSections();
  void MakeAtSectionLast();
  // False when the bracket at pos is no well-formed condition.
  bool EvalCondition(std::int32_t pos, double value, bool& met, TResultCondition& result) const;
  // The section for value; kGeneralSlot when the value shows in General.
  std::int32_t GetTargetedSection(double value, bool& hideSign) const;
  static constexpr std::int32_t kGeneralSlot = -2;

  std::u16string format_;
};

}  // namespace tabulon
