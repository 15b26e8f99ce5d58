/*
 * Splits a number format at its ";" separators into at most four sections and picks the one that
 * renders a given number. Parsing runs once, in the constructor: it stores each section's text and
 * where its condition starts, then moves a text section into the last slot. Each later choice
 * evaluates the conditions again from format_, so the stored positions and that string must stay
 * in step. Sections without a condition go by sign.
 */
#include "engine/format/format_sections.h"

#include "engine/core/value_conversions.h"

namespace tabulon {

TFormatSections::TFormatSections(std::u16string format) : format_(std::move(format)) {
  // An empty format keeps Count at 0, and GetSection then answers not found with UseGeneral set.
  if (!format_.empty()) ParseSections();
}

void TFormatSections::ParseSections() {
  const std::int32_t n = static_cast<std::int32_t>(format_.size());
  std::int32_t i = 0, s = 0, k = 0;
  bool inQuote = false;
  bool full = false;
  while (i < n) {
    const char16_t c = format_[i];
    if (c == u'"') {
      inQuote = !inQuote;
      ++i;
      continue;
    }
    if (inQuote) {
      ++i;
      continue;
    }
    // These three take the next character with them, so the semicolon in "\;" splits nothing. At
    // the end of the format i passes n, which just ends the loop.
    if (c == u'*' || c == u'_' || c == u'\\') {
      i += 2;
      continue;
    }
    if (c == u'[') {
      bool met = false;
      TResultCondition r;
      // The 0 is a dummy value: only the form of the condition matters here. The stored position
      // is at least 1, which leaves 0 free to mean none.
      if (EvalCondition(i + 1, 0, met, r)) Sections[k].ConditionPos = i + 1;
      const std::size_t close = format_.find(u']', static_cast<std::size_t>(i));
      i = close == std::u16string::npos ? n : static_cast<std::int32_t>(close) + 1;
      continue;
    }
    if (c == u';') {
      if (i > s) Sections[k].Text = format_.substr(s, i - s);
      ++k;
      Count = k;
      if (k == 4) {
        full = true;
        break;
      }
      s = i + 1;
    }
    ++i;
  }
  if (!full) {
    if (n > s) Sections[k].Text = format_.substr(s);
    ++k;
    Count = k;
  }
  MakeAtSectionLast();
}

namespace {

// An "@" that is no literal: one in quotes or taken by "\", "_" or "*" is plain text.
bool HasTextPlaceholder(std::u16string_view t) {
  bool inQuote = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char16_t c = t[i];
    if (c == u'"')
      inQuote = !inQuote;
    else if (inQuote)
      continue;
    else if (c == u'\\' || c == u'_' || c == u'*')
      ++i;
    else if (c == u'@')
      return true;
  }
  return false;
}

}  // namespace

void TFormatSections::MakeAtSectionLast() {
  for (std::int32_t i = 0; i < 3 && i < Count; ++i) {
    const std::u16string& t = Sections[i].Text;
    if (HasTextPlaceholder(t)) {
      // ConditionPos counts from the start of format_, not of Text, so it stays valid in the new
      // slot. Later sections are dropped: "0;@;0" keeps slots 0 and 3.
      Sections[3] = Sections[i];
      Filled[3] = true;
      for (std::int32_t j = i; j < 3; ++j) {
        Sections[j] = TFormatSection::Create();
        Filled[j] = false;
      }
      Count = 4;
      return;
    }
    Filled[i] = true;
  }
}

bool TFormatSections::EvalCondition(std::int32_t pos, double value, bool& met,
                                    TResultCondition& result) const {
  const std::int32_t n = static_cast<std::int32_t>(format_.size());
  if (n <= pos + 2) return false;
  enum { LT, LE, NE, EQ, GT, GE } op;
  std::int32_t start = pos + 1;
  const char16_t c = format_[pos], c2 = format_[pos + 1];
  if (c == u'<' && c2 == u'=') {
    op = LE;
    ++start;
  } else if (c == u'<' && c2 == u'>') {
    op = NE;
    ++start;
  } else if (c == u'>' && c2 == u'=') {
    op = GE;
    ++start;
  } else if (c == u'<') {
    op = LT;
  } else if (c == u'=') {
    op = EQ;
  } else if (c == u'>') {
    op = GT;
  } else {
    return false;
  }
  const std::size_t close = format_.find(u']', static_cast<std::size_t>(start));
  if (close == std::u16string::npos) return false;
  double number = 0;
  if (!ConvertToNumber(std::u16string_view(format_).substr(start, close - start), false, number))
    return false;
  // Sign hiding follows from which values can pass. Under a limit of 0 or less a match is never
  // positive, so "[<0]" shows -5 as 5; failing "[>-5]" means -5 or lower, so there the unmet side
  // hides it.
  const bool nonPositive = number <= 0;
  switch (op) {
    case LT:
      met = value < number;
      result = TResultCondition::Create(nonPositive, true, !met);
      break;
    case LE:
      met = value <= number;
      result = TResultCondition::Create(nonPositive, true, !met);
      break;
    case NE:
      met = value != number;
      result = TResultCondition::Create(false, true, !met);
      break;
    case EQ:
      met = value == number;
      result = TResultCondition::Create(true, false, !met);
      break;
    case GT:
      met = value > number;
      result = TResultCondition::Create(false, nonPositive, !met);
      break;
    case GE:
      met = value >= number;
      result = TResultCondition::Create(false, nonPositive, !met);
      break;
  }
  return true;
}

// The first met condition wins, in slot order. Otherwise a slot whose own condition failed is
// passed over, and the sign and the section count decide.
std::int32_t TFormatSections::GetTargetedSection(double value, bool& hideSign) const {
  std::array<TResultCondition, 4> conds{};
  for (std::int32_t k = 0; k < Count; ++k) {
    if (Sections[k].ConditionPos <= 0) continue;
    bool met = false;
    if (!EvalCondition(Sections[k].ConditionPos, value, met, conds[k])) continue;
    if (met) {
      hideSign = conds[k].HidesSignWhenMet;
      return k;
    }
  }
  const std::int32_t n = Count;
  std::int32_t slot;
  hideSign = false;
  if (conds[0].IsNull() && (value > 0 || n <= 1 || (value == 0 && n <= 2))) {
    slot = 0;
  } else if (conds[1].IsNull() && (value < 0 || n <= 2) && Filled[1]) {
    slot = 1;
    // With "[>100]0;0", -50 keeps its minus because 50 lands here as well; with "0;0" this slot is
    // for negatives and the sign goes.
    hideSign = n == 2 && conds[0].HasValue() ? conds[0].HidesSignWhenUnmet : true;
  } else {
    slot = conds[2].IsNull() ? 2 : 3;
    // A slot not marked in Filled falls back to the first: "0;@" shows -5 through slot 0, minus
    // kept.
    if (!Filled[slot]) slot = 0;
  }
  if (conds[slot].HasValue()) {
    // A lone section whose condition fails leaves the value to General, sign and all.
    if (Count == 1) return kGeneralSlot;
    // GetSection reads any slot from Count up as not found.
    return Count + 1;
  }
  return slot;
}

TFormatSections::TSectionChoice TFormatSections::GetSection(double value) const {
  TSectionChoice choice;
  bool hide = false;
  const std::int32_t slot = GetTargetedSection(value, hide);
  if (slot == kGeneralSlot) {
    choice.Found = true;
    choice.UseGeneral = true;
    return choice;
  }
  choice.UseGeneral = slot >= 0 && slot < 4 ? !Filled[slot] : false;
  if (slot >= Count) return choice;
  choice.Found = true;
  choice.HideSign = hide;
  choice.Slot = slot;
  choice.Text = Sections[slot].Text;
  return choice;
}

}  // namespace tabulon
