/*
 * Keeps one installed reader for each of the two sources of chart drawing properties, and turns an
 * OfficeArt property table into a fill and a border. Each slot owns its reader; Installed only
 * lends a pointer to it. The table reader builds a temporary OPT record, takes its look and lets
 * it go.
 */
#include "engine/charts/chart_shape_props.h"

#include <utility>
#include <vector>

#include "engine/core/xls_messages.h"
#include "engine/drawing/escher_bstore.h"
#include "engine/drawing/escher_opt.h"
#include "engine/shapes/object_properties.h"

namespace tabulon {

namespace {
std::unique_ptr<IChartShapePropsReader>& SpPrSlot() {
  // Created on first use, so a reader can be installed at any point of start-up, whatever the
  // order of static initialisation.
  static std::unique_ptr<IChartShapePropsReader> slot;
  return slot;
}
std::unique_ptr<IChartGelFrameReader>& GelFrameSlot() {
  static std::unique_ptr<IChartGelFrameReader> slot;
  return slot;
}
}  // namespace

std::unique_ptr<IChartShapePropsReader> IChartShapePropsReader::Install(
    std::unique_ptr<IChartShapePropsReader> reader) {
  // Dropping the returned reader destroys it, and pointers got earlier from Installed then dangle.
  return std::exchange(SpPrSlot(), std::move(reader));
}
IChartShapePropsReader* IChartShapePropsReader::Installed() { return SpPrSlot().get(); }

std::unique_ptr<IChartGelFrameReader> IChartGelFrameReader::Install(
    std::unique_ptr<IChartGelFrameReader> reader) {
  return std::exchange(GelFrameSlot(), std::move(reader));
}
IChartGelFrameReader* IChartGelFrameReader::Installed() { return GelFrameSlot().get(); }

std::shared_ptr<TTabulonObject> TChartGelFrameReader::ReadOpt(std::span<const std::uint8_t> opt,
                                                              TEscherDwgGroupCache* pictures) {
  if (opt.size() < 8) XlsMessages::ThrowException(XlsErr{20});
  const TEscherRecordHeader header = TEscherRecordHeader::Create(opt);
  // The stated size leaves out the 8-byte header: a size of 20 needs 28 bytes. Bytes beyond that
  // are ignored.
  if (header.Id != kEscherOptId || opt.size() - 8 < header.Size) XlsMessages::ThrowException(XlsErr{20});
  TEscherOPTRecord table(header, pictures, nullptr, nullptr);
  table.CreateEmpty(std::vector<std::uint8_t>(opt.begin() + 8, opt.begin() + 8 + header.Size));
  // The table is read for its look only: the store entries it names keep the counts they had,
  // which its end would otherwise lower (and an entry at its last count would leave the store).
  for (const std::int32_t id : table.BlipProperties())
    if (TEscherBSERecord* entry = table.GetBlip(id)) entry->AddRef();

  auto props = std::make_shared<TObjectProperties>();
  // A table without a fill leaves ShapeFill unset, while one that turns its fill off gets an
  // explicit no-fill.
  if (const TShapeFillPtr fill = table.GetFillColor(nullptr, true); fill != nullptr)
    props->ShapeFill = fill->HasFill() ? fill->FillStyle() : TNoFill_Create();
  if (const TShapeLinePtr line = table.GetLine(nullptr); line != nullptr && line->HasLine())
    props->ShapeBorder = line->LineStyle();
  return std::make_shared<TChartObjectProperties>(std::move(props));
}

}  // namespace tabulon
