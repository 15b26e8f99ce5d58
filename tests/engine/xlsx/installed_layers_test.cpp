// The process-wide layers every test of this program runs with. The engine fills its slots once per
// process (start-up, or the first workbook object), so a test that swaps a layer and leaves another
// behind changes what every later test reads and writes, and the program's results come to depend
// on the order its tests run in. The layers are installed before the first test, as start-up does,
// and a test that does not leave them as it found them fails.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/api/engine_install.h"
#include "engine/charts/chart_shape_props.h"
#include "engine/model/formula_adjuster.h"
#include "engine/xlsx/xlsx_drawing_objects.h"

namespace {

struct TInstalledLayers {
  const void* Drawing = nullptr;
  const void* FormulaAdjuster = nullptr;
  const void* ChartShapeProps = nullptr;
  const void* ChartGelFrame = nullptr;

  static TInstalledLayers Now() {
    return {tabulon::IDrawingObjectsSource::Installed(), tabulon::IFormulaAdjuster::Installed(),
            tabulon::IChartShapePropsReader::Installed(), tabulon::IChartGelFrameReader::Installed()};
  }
};

class TInstalledLayersCheck final : public ::testing::EmptyTestEventListener {
 public:
  void OnTestProgramStart(const ::testing::UnitTest&) override { tabulon::InstallTabulon(); }
  void OnTestStart(const ::testing::TestInfo&) override { before_ = TInstalledLayers::Now(); }
  // Runs before the result is printed (end events go to the listeners in reverse order).
  void OnTestEnd(const ::testing::TestInfo&) override {
    const TInstalledLayers after = TInstalledLayers::Now();
    std::string changed;
    if (after.Drawing != before_.Drawing) changed += " drawing objects source;";
    if (after.FormulaAdjuster != before_.FormulaAdjuster) changed += " formula adjuster;";
    if (after.ChartShapeProps != before_.ChartShapeProps) changed += " chart shape properties reader;";
    if (after.ChartGelFrame != before_.ChartGelFrame) changed += " chart frame reader;";
    if (!changed.empty()) ADD_FAILURE() << "The test left process-wide layers changed:" << changed;
  }

 private:
  TInstalledLayers before_;
};

[[maybe_unused]] const bool kInstalledLayersChecked = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(std::make_unique<TInstalledLayersCheck>().release());
  return true;
}();

}  // namespace
