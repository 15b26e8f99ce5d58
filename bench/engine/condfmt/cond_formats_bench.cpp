// Conditional formats over 100,000 rows of 5 numbers with ten blocks of mixed kinds: the time to
// ask the displayed format of every cell, beside the time to read every value through the same
// interface in the same run. No other program evaluates rules, so the read is the yardstick.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/resource.h>

#include "engine/api/xls_file.h"
#include "engine/styles/tbn_format.h"

using namespace tabulon;

namespace {

// Fills a sheet with numbers, lays ten single-rule blocks over its columns, and makes three passes
// over the cells: one reads the values, one asks for the displayed formats, and one asks again and
// folds the answers into a check. Only the first two are timed, and their ratio is the result. The
// check lets two builds be compared: the same data and rules must print the same number. The
// program judges nothing itself and returns 0 whatever the ratio.
constexpr int kRows = 100000;
constexpr int kCols = 5;

TConditionalFormat Block(int col, TConditionalFormatRulePtr rule) {
  return TConditionalFormat::Create({TXlsCellRange::Create(1, col, kRows, col)}, {std::move(rule)}, false);
}

// Each of the five columns gets two rules: 1 a colour scale and an expression, 2 a data bar and a
// text search, 3 icons and a time period, 4 top ten and above average, 5 duplicates and a between
// test.
std::vector<TConditionalFormat> Blocks() {
  std::vector<TConditionalFormat> blocks;
  auto scale = TConditionalColorScaleRule::Create(1);
  scale->Get_FormatDef().ValuesAndColors->Values->Add(
      TConditionalFormatValueObject::Create(false, TCfvoType::Min, u""));
  scale->Get_FormatDef().ValuesAndColors->Values->Add(
      TConditionalFormatValueObject::Create(false, TCfvoType::Percentile, u"=50"));
  scale->Get_FormatDef().ValuesAndColors->Values->Add(
      TConditionalFormatValueObject::Create(false, TCfvoType::Max, u""));
  // Colours pair with the values above by position: red for the minimum, yellow for the 50th
  // percentile, green for the maximum.
  for (int rgb : {0xFF0000, 0xFFFF00, 0x00FF00})
    scale->Get_FormatDef().ValuesAndColors->Colors->Add(TExcelColor::FromArgb(rgb));
  blocks.push_back(Block(1, scale));
  blocks.push_back(Block(2, TConditionalDataBarRule::Create(2)));
  auto icons = TConditionalIconSetRule::Create(3);
  icons->Get_FormatDef().IconSet = TCondFmtIconSet::Arrows3;
  icons->Get_FormatDef().Values->Add(TConditionalFormatValueObject::Create(true, TCfvoType::Percent, u"=33"));
  icons->Get_FormatDef().Values->Add(TConditionalFormatValueObject::Create(true, TCfvoType::Percent, u"=67"));
  blocks.push_back(Block(3, icons));
  // Takes only rules derived from the standard definition class, as the cast result is used at
  // once. The number format it sets is what lets main see that a rule applied.
  auto fill = [](TConditionalFormatRulePtr rule) {
    auto* standard = dynamic_cast<TConditionalFormatStandardDefRule*>(rule.get());
    standard->Get_FormatDef().ApplyNumberFormat = true;
    standard->Get_FormatDef().NumberFormat = u"0.00";
    return rule;
  };
  blocks.push_back(Block(4, fill(TConditionalTopNRule::Create(4, false, 10, false, true))));
  blocks.push_back(Block(4, fill(TConditionalAboveAverageRule::Create(5, false, false, false, 1))));
  blocks.push_back(Block(5, fill(TConditionalDuplicateValuesRule::Create(6, false))));
  blocks.push_back(
      Block(5, fill(TConditionalCellIsRule::Create(7, false, TConditionType::Between, u"=100", u"=200"))));
  blocks.push_back(Block(1, fill(TConditionalExpressionRule::Create(8, false, u"=MOD(A1,7)=0"))));
  blocks.push_back(Block(2, fill(TConditionalContainsTextRule::Create(9, false, u"5"))));
  blocks.push_back(Block(3, fill(TConditionalTimePeriodRule::Create(10, false, TTimePeriod::ThisMonth))));
  return blocks;
}

// Folds what a renderer would be handed for one cell into a running check, so a faster answer
// can be shown to be the same answer.
class TShownCheck {
 public:
  void Add(const TTbnFormat& shown, const TDrawingConditionalFormatPtr& drawing) {
    for (const char16_t c : shown.Format) Mix(c);
    // The cast through 32 bits stops a negative hash code from being sign-extended: -1 goes in as
    // 0xFFFFFFFF.
    Mix(static_cast<std::uint64_t>(static_cast<std::uint32_t>(shown.FillPattern.GetHashCode())));
    if (!drawing) {
      // A cell without a drawing still mixes one zero, so it leaves its mark on the check.
      Mix(0);
      return;
    }
    const TDrawingConditionalFormatDataBar bar = drawing->DataBar();
    Mix(bar.HasBar);
    Mix(bar.HideValue);
    Mix(Bits(bar.Rect.Left));
    Mix(Bits(bar.Rect.Width));
    for (const TUIColor color : {bar.FillColor, bar.BorderColor, bar.AxisColor})
      Mix(static_cast<std::uint32_t>(color.ToArgb()));
    Mix(bar.Gradient);
    Mix(bar.RightToLeft);
    const TDrawingConditionalFormatIconSet icon = drawing->IconSet();
    Mix(icon.HasIcon);
    Mix(icon.HideValue);
    Mix(static_cast<std::uint64_t>(icon.Icon.IconSet));
    Mix(static_cast<std::uint64_t>(icon.Icon.IconIndex));
  }
  std::uint64_t Value() const { return hash_; }

 private:
  static std::uint64_t Bits(double v) {
    // Takes the exact bit pattern, so a bar that differs only in its last bit changes the check.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
  }
  // Each step depends on the one before, so the order of the cells and of the Mix calls is part of
  // the result; changing either makes old checks useless for comparison. The product wraps at 64
  // bits by design of unsigned arithmetic.
  void Mix(std::uint64_t v) { hash_ = (hash_ ^ v) * 0x100000001B3ULL; }
  std::uint64_t hash_ = 0xCBF29CE484222325ULL;
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Pages the process touched for the first time: on a busy machine their count says more about
// memory traffic than the time does.
long MinorFaults() {
  // The count runs from the start of the process, so callers must take a difference.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

}  // namespace

int main() {
  TXlsFile xls;
  xls.NewFile(1);
  // Cell A1 gets (7919 + 104729) % 50000 = 12648. As 7919 shares no factor with 50000, every value
  // occurs exactly twice in a column.
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c)
      xls.SetCellValue(r, c, static_cast<double>((r * 7919 + c * 104729) % 50000), -1);
  for (const TConditionalFormat& block : Blocks()) xls.AddConditionalFormat(block);

  auto start = std::chrono::steady_clock::now();
  double sum = 0;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      std::int32_t xf = -1;
      sum += xls.GetCellValue(1, r, c, xf).NumberValue;
    }
  const double read = Seconds(start);

  // One base format serves all cells, fetched before the clock starts.
  const TTbnFormat base = xls.GetFormat(0);
  std::int64_t changed = 0;
  const long faults = MinorFaults();
  start = std::chrono::steady_clock::now();
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      TDrawingConditionalFormatPtr drawing;
      const TTbnFormat shown = xls.ConditionallyModifyFormat(base, r, c, drawing);
      // Counts a cell once, however many of its rules applied.
      if (drawing || shown.Format != base.Format || !(shown.FillPattern == base.FillPattern)) ++changed;
    }
  const double formats = Seconds(start);
  const long formatFaults = MinorFaults() - faults;

  // Outside the timing: every answer folded into one check.
  TShownCheck check;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      TDrawingConditionalFormatPtr drawing;
      // Add takes the drawing by reference, so it sees what the call stored whichever argument is
      // evaluated first. By value, it could be copied while still null.
      check.Add(xls.ConditionallyModifyFormat(base, r, c, drawing), drawing);
    }
  std::printf(
      "cells %d, read %.3f s, formats %.3f s, ratio %.2f (goal <= 8), new pages while formatting %ld, "
      "changed %lld, sum %.0f, check %016llx\n",
      kRows * kCols, read, formats, formats / read, formatFaults, static_cast<long long>(changed), sum,
      static_cast<unsigned long long>(check.Value()));
  return 0;
}
