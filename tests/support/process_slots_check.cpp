// Every test of an engine program starts with the process-wide slots the engine fills at start-up,
// and a test that does not leave them as it found them fails: otherwise what a test runs with
// depends on the tests run before it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/api/engine_install.h"
#include "tests/support/process_slots_chart_sheet.h"

namespace {

// Identity is a plain function pointer, so slots holding unrelated types fit in one table.
struct TProcessSlot {
  const char* Name;
  std::uintptr_t (*Identity)();
};

namespace process_slots = morvane::testing::slots;

// A row's position here is also its index in before_, whose size follows from this array, so
// adding a slot takes one new row.
constexpr std::array kProcessSlots{
    TProcessSlot{"formula adjuster", &process_slots::TFormulaAdjuster::Identity},
    TProcessSlot{"chart shape properties reader", &process_slots::TChartShapeProps::Identity},
    TProcessSlot{"chart frame reader", &process_slots::TChartGelFrame::Identity},
    TProcessSlot{"render factory", &process_slots::TRenderFactory::Identity},
    TProcessSlot{"graphics factory", &process_slots::TGraphicsFactory::Identity},
    TProcessSlot{"hyperlink factory", &process_slots::THLinkFactory::Identity},
    TProcessSlot{"encryption factory", &process_slots::TEncryptionFactory::Identity},
    TProcessSlot{"R1C1 reference reader", &process_slots::TR1C1Reader::Identity},
    TProcessSlot{"theme loader", &process_slots::TThemeLoader::Identity},
    TProcessSlot{"theme writer", &process_slots::TThemeWriter::Identity},
    TProcessSlot{"object chart builder", &process_slots::TObjectChartBuilder::Identity},
    TProcessSlot{"chart sheet factory", &process_slots::TObjChartFactory::Identity},
    TProcessSlot{"drawing objects source", &process_slots::TDrawingLayer::Identity},
    TProcessSlot{"shape definition reader", &process_slots::TShapeDefinitionReader::Identity},
    TProcessSlot{"shape geometry writer", &process_slots::TShapeGeomXmlWriter::Identity},
    TProcessSlot{"error handler", &process_slots::TErrorHandler::Identity},
    TProcessSlot{"warning listener switch", &process_slots::TTraceEnabled::Identity},
    TProcessSlot{"font creating handler", &process_slots::TFontCreating::Identity},
    TProcessSlot{"font created handler", &process_slots::TFontCreated::Identity},
    TProcessSlot{"grid version", &process_slots::TGridVersion::Identity},
    TProcessSlot{"dpi for reading images", &process_slots::TDpiForReadingImages::Identity},
    TProcessSlot{"function token classes", &process_slots::TFunctionTokenClasses::Identity},
};

// Compares each slot's identity at the end of a test with the one taken at its start, not with the
// start-up state. A leftover is therefore blamed on the test that caused it and not on those after
// it. The check reports a change but does not undo it.
class TProcessSlotsCheck final : public ::testing::EmptyTestEventListener {
 public:
  // As start-up does.
  void OnTestProgramStart(const ::testing::UnitTest&) override { tabulon::InstallTabulon(); }
  // GoogleTest sends this event before it constructs the fixture, and the end event after it
  // destroys it. A slot swapped in SetUp and put back in TearDown therefore passes, while a change
  // made in SetUpTestSuite is already part of the starting state.
  void OnTestStart(const ::testing::TestInfo&) override {
    for (std::size_t i = 0; i < kProcessSlots.size(); ++i) before_[i] = kProcessSlots[i].Identity();
  }
  // Runs before the result is printed (end events go to the listeners in reverse order).
  void OnTestEnd(const ::testing::TestInfo& test) override {
    // Collects names in table order, so a test that changes the grid version and the error handler
    // ends its message with "changed: error handler; grid version;".
    std::string changed;
    for (std::size_t i = 0; i < kProcessSlots.size(); ++i)
      if (kProcessSlots[i].Identity() != before_[i]) {
        changed += ' ';
        changed += kProcessSlots[i].Name;
        changed += ';';
      }
    if (!changed.empty())
      ADD_FAILURE() << test.test_suite_name() << '.' << test.name()
                    << " left process-wide slots changed:" << changed;
  }

 private:
  std::array<std::uintptr_t, kProcessSlots.size()> before_{};
};

// The initialiser runs before main, so the listener is in place when RUN_ALL_TESTS sends the
// program start event. Append takes ownership, hence release().
[[maybe_unused]] const bool kProcessSlotsChecked = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(std::make_unique<TProcessSlotsCheck>().release());
  return true;
}();

}  // namespace
