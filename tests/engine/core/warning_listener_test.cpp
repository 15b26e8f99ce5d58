/*
 * Checks how warning reports travel: Write takes ownership of a report, hands it to the handler if
 * one is set and the switch is on, and destroys it either way. Handler and switch are
 * process-wide, so the fixture puts both into a known state around each test, and nested scopes
 * may replace them for a while. A counting report class shows whether ownership ended.
 */
#include "engine/core/warning_listener.h"

#include "tests/support/process_slots.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tabulon {
namespace {

// Counts live reports so the tests see that Write frees them.
int liveReports = 0;
class TCountedReport : public TRecoveryInvalidFormat {
 public:
  TCountedReport() : TRecoveryInvalidFormat(u"msg", u"fmt", u"") { ++liveReports; }
  ~TCountedReport() override { --liveReports; }
};

class TraceTest : public ::testing::Test {
 protected:
  // Tests set the handler and the switch themselves; both come back afterwards.
  const morvane::testing::TSlotScope<morvane::testing::slots::TErrorHandler> handler_{nullptr};
  const morvane::testing::TSlotScope<morvane::testing::slots::TTraceEnabled> enabled_{true};
};

TEST_F(TraceTest, AHandlerScopeHearsWhileItLivesAndGivesBackWhatWasSetBefore) {
  std::vector<int> heard;
  TTabulonTrace::SetEnabled(false);
  TTabulonTrace::SetErrorHandler([&](const TTabulonErrorInfo&) { heard.push_back(1); });
  {
    // The scope installs its own handler and also turns the switch on, though it was off outside.
    const morvane::testing::TErrorHandlerScope inner([&](const TTabulonErrorInfo&) { heard.push_back(2); });
    EXPECT_TRUE(TTabulonTrace::Enabled());
    TTabulonTrace::Write(std::make_unique<TCountedReport>());
  }
  EXPECT_FALSE(TTabulonTrace::Enabled());
  // The switch came back as off with the first handler, so it must go on again before handler 1
  // can hear; hence 2, then 1.
  TTabulonTrace::SetEnabled(true);
  TTabulonTrace::Write(std::make_unique<TCountedReport>());
  EXPECT_EQ(heard, (std::vector<int>{2, 1}));
}

TEST_F(TraceTest, WithoutHandlerReportIsFreedAndNothingElse) {
  EXPECT_TRUE(TTabulonTrace::Enabled());
  // Enabled alone is not enough: a listener needs the switch and a handler.
  EXPECT_FALSE(TTabulonTrace::HasListeners());
  TTabulonTrace::Write(std::make_unique<TCountedReport>());
  EXPECT_EQ(liveReports, 0);
}

TEST_F(TraceTest, HandlerSeesKindAndFields) {
  std::vector<std::int32_t> kinds;
  std::vector<std::u16string> partNames;
  TTabulonTrace::SetErrorHandler([&](const TTabulonErrorInfo& r) {
    kinds.push_back(static_cast<std::int32_t>(r.ErrorKind()));
    if (auto* p = dynamic_cast<const TXlsxMissingPartError*>(&r)) partNames.push_back(p->PartName);
  });
  EXPECT_TRUE(TTabulonTrace::HasListeners());
  TTabulonTrace::Write(std::make_unique<TXlsTooManyPageBreaksError>(u"too many", u"Sheet1"));
  TTabulonTrace::Write(std::make_unique<TXlsxMissingPartError>(u"m", u"a.xlsx", u"xl/styles.xml"));
  TTabulonTrace::Write(std::make_unique<TRecoveryInvalidNameError>(u"m", u"a", 1, u"b"));
  EXPECT_EQ(kinds, (std::vector<std::int32_t>{0x100, 0x103, 0x600}));
  // The missing-part report reached the handler as its own class, with its field.
  EXPECT_EQ(partNames, (std::vector<std::u16string>{u"xl/styles.xml"}));

  // With the switch off the handler stays set but is not called, so the fourth report leaves the
  // count at 3.
  TTabulonTrace::SetEnabled(false);
  EXPECT_FALSE(TTabulonTrace::HasListeners());
  TTabulonTrace::Write(std::make_unique<TPdfFontNotFoundError>(u"m", u"Arial", u"Helvetica"));
  EXPECT_EQ(kinds.size(), 3u);
}

TEST_F(TraceTest, RaisingHandlerStillFreesTheReport) {
  TTabulonTrace::SetErrorHandler([](const TTabulonErrorInfo&) { throw std::runtime_error("stop"); });
  // The handler's exception passes out through Write, and the report must still be gone
  // afterwards.
  EXPECT_THROW(TTabulonTrace::Write(std::make_unique<TCountedReport>()), std::runtime_error);
  EXPECT_EQ(liveReports, 0);
}

}  // namespace
}  // namespace tabulon
