#pragma once
// A sheet's printed page headers and footers: the texts with their embedded codes and the four
// options that say which of them are used.
#include <string>

namespace tabulon {

struct THeaderAndFooter {
  std::u16string DefaultHeader;
  std::u16string DefaultFooter;
  std::u16string EvenHeader;
  std::u16string EvenFooter;
  std::u16string FirstHeader;
  std::u16string FirstFooter;
  bool DifferentOddEven = false;
  bool DifferentFirst = false;
  bool ScaleWithDoc = false;
  bool AlignWithMargins = false;

  static THeaderAndFooter Create() { return {}; }

  const std::u16string& Get_DefaultHeader() const { return DefaultHeader; }
  const std::u16string& Get_DefaultFooter() const { return DefaultFooter; }
  const std::u16string& Get_EvenHeader() const { return EvenHeader; }
  const std::u16string& Get_EvenFooter() const { return EvenFooter; }
  const std::u16string& Get_FirstHeader() const { return FirstHeader; }
  const std::u16string& Get_FirstFooter() const { return FirstFooter; }

  // One header (footer) for every page.
  void SetAllHeaders(std::u16string text) {
    DefaultHeader = std::move(text);
    DifferentOddEven = false;
    DifferentFirst = false;
  }
  void SetAllFooters(std::u16string text) {
    DefaultFooter = std::move(text);
    DifferentOddEven = false;
    DifferentFirst = false;
  }
};

}  // namespace tabulon
