/*
 * Checks the list of output targets that TCSVHelper keeps for the process. FillCSVTargets builds
 * it: the call sets the static position of each target and, when given a list, also replaces that
 * list's contents with the names. Target then turns a position into a record with name, separator,
 * extension, layout and output kind, so the tests fill first and look up afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/output_targets.h"
#include "platform/rtl/exceptions.h"

namespace {

const std::vector<std::u16string> kNames = {u"Regular CSV", u"XLSX Excel",
                                            u"XLS Excel",   u"CSV Quickbooks Online",
                                            u"CSV Xero",    u"Quicken Mac (CSV Mint)",
                                            u"POSH",        u"Clipboard"};

// Runs in a fresh process, so no other test has built the list yet.
TEST(OutputTargetsDeathTest, PositionsReadMinusOneUntilTheListIsBuilt) {
  // This style runs the test binary again for the child, so its statics start afresh. A plain fork
  // would inherit positions set by an earlier test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const bool before = TCSVHelper::TargetRegularCSV == -1 && TCSVHelper::TargetXero == -1 &&
                            TCSVHelper::TargetClipboard == -1;
        TCSVHelper::FillCSVTargets();
        const bool after = TCSVHelper::TargetXero == 4 && TCSVHelper::TargetClipboard == 7;
        std::exit(before && after ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(OutputTargets, FillingReplacesWhatTheListHeld) {
  std::vector<std::u16string> list{u"old", u"entries"};
  TCSVHelper::FillCSVTargets(&list);
  EXPECT_EQ(list, kNames);
  // The second fill goes into a list that already holds the eight names; appending would leave
  // sixteen.
  TCSVHelper::FillCSVTargets(&list);
  EXPECT_EQ(list, kNames);
  const int positions[] = {TCSVHelper::TargetRegularCSV, TCSVHelper::TargetXLSX,     TCSVHelper::TargetXLS,
                           TCSVHelper::TargetQBOnline,   TCSVHelper::TargetXero,     TCSVHelper::TargetMint,
                           TCSVHelper::TargetPOSH,       TCSVHelper::TargetClipboard};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(positions[i], i);
    EXPECT_EQ(TCSVHelper::Target(i).Name, kNames[static_cast<size_t>(i)]);
  }
}

TEST(OutputTargets, LayoutSeparatorAndOutputOfEachTarget) {
  TCSVHelper::FillCSVTargets();
  EXPECT_EQ(TCSVHelper::Target(TCSVHelper::TargetClipboard).Separator, u'\t');
  EXPECT_EQ(TCSVHelper::Target(TCSVHelper::TargetClipboard).Output, TOutputKind::Clipboard);
  EXPECT_EQ(TCSVHelper::Target(TCSVHelper::TargetXLS).Output, TOutputKind::Workbook);
  EXPECT_EQ(std::u16string(TCSVHelper::Target(TCSVHelper::TargetXLSX).Extension), u".xlsx");
  EXPECT_EQ(TCSVHelper::Target(TCSVHelper::TargetMint).Layout, TCSVLayout::Mint);
  EXPECT_EQ(std::u16string(TCSVHelper::Target(TCSVHelper::TargetPOSH).Extension), u".CSV");
  // The eight targets take positions 0 to 7, so 8 is the first one past the end. -1 is what a
  // position reads before the list is built, so a lookup made too early raises too.
  EXPECT_THROW(TCSVHelper::Target(8), rtl::ERangeError);
  EXPECT_THROW(TCSVHelper::Target(-1), rtl::ERangeError);
}

}  // namespace
