#include "engine/charts/chart_shape_props.h"

namespace tabulon {

namespace {
std::unique_ptr<IChartShapePropsReader>& SpPrSlot() {
  static std::unique_ptr<IChartShapePropsReader> slot;
  return slot;
}
std::unique_ptr<IChartGelFrameReader>& GelFrameSlot() {
  static std::unique_ptr<IChartGelFrameReader> slot;
  return slot;
}
}  // namespace

void IChartShapePropsReader::Install(std::unique_ptr<IChartShapePropsReader> reader) {
  SpPrSlot() = std::move(reader);
}
IChartShapePropsReader* IChartShapePropsReader::Installed() { return SpPrSlot().get(); }

void IChartGelFrameReader::Install(std::unique_ptr<IChartGelFrameReader> reader) {
  GelFrameSlot() = std::move(reader);
}
IChartGelFrameReader* IChartGelFrameReader::Installed() { return GelFrameSlot().get(); }

}  // namespace tabulon
