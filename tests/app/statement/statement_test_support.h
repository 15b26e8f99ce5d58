/*
 * Fixtures that hold global state still for a test. The culture is held by a member, the date
 * state by SetUp and TearDown, so a class derived from PinnedDates that overrides either must call
 * the base version.
 */
#pragma once
// Pins the culture (English names, "." decimals, "/" dates) and the date recogniser's state.
#include <gtest/gtest.h>

#include "app/statement/date_helper.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/ustring.h"

class PinnedCulture : public ::testing::Test {
 protected:
  rtl::FormatSettingsScope culture_{rtl::TFormatSettings::Invariant()};
};

class PinnedDates : public PinnedCulture {
 protected:
  void SetUp() override {
    savedYear_ = DefaultYearToUse;
    TDateHelper::SetCurrentYear(2026);
    DefaultYearToUse = 2026;
    TDateHelper::SetPreferredDateFormat(u"m/d/y");
    TDateHelper::ConsiderDotAsSeparator(true);
  }
  void TearDown() override {
    // Only the year is restored to its earlier value; the other settings go to fixed defaults.
    DefaultYearToUse = savedYear_;
    TDateHelper::InitCurrentYear();
    TDateHelper::SetPreferredDateFormat(u"m/d/y");
    TDateHelper::ConsiderDotAsSeparator(true);
  }
  static double At13(int y, int m, int d) { return rtl::EncodeDate(y, m, d) + 13.0 / 24.0; }

 private:
  int savedYear_ = 0;
};

inline std::string U8(std::u16string_view s) { return rtl::Utf16ToUtf8(s); }
