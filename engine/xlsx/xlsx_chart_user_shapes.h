#pragma once
// The shapes drawn on a chart as the chart part reads and writes them: the chart drawing part's
// anchors turned into user shapes of the chart model, whose shapes live in the drawing of the sheet
// that shows the chart, and back.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/xlsx/xlsx_drawing_objects.h"

namespace tabulon {

class TChartShapeProps;
class TChartShapePropsList;
class TOpenXmlReader;
class TOpenXmlWriter;
class TSheet;
class TSheetDrawingObjects;
class TXlsxDrawingWriter;

// Where the shapes of a chart live.
class IChartUserShapesHost {
 public:
  virtual ~IChartUserShapesHost() = default;
  // 0 worksheet, 1 chart sheet: what decides which objects are saved.
  virtual std::int32_t SheetKind() const = 0;
  // A holder over the drawing's caches with the shape built inside; null when the drawing builds
  // no object of that description.
  virtual std::unique_ptr<TChartShapeProps> Import(TXlsxUserShape& shape) = 0;
  // The holder's place and shape for the chart drawing writer (no object for an empty holder).
  virtual TXlsxUserShape Export(const TChartShapeProps& holder) = 0;
};

// The host over a sheet's own drawing.
class TSheetChartUserShapes final : public IChartUserShapesHost {
 public:
  // The sheet (with a drawing) must outlive the host.
  explicit TSheetChartUserShapes(TSheet& sheet);
  ~TSheetChartUserShapes() override;

  std::int32_t SheetKind() const override;
  std::unique_ptr<TChartShapeProps> Import(TXlsxUserShape& shape) override;
  TXlsxUserShape Export(const TChartShapeProps& holder) override;

 private:
  TSheet& sheet_;
  std::unique_ptr<TSheetDrawingObjects> objects_;
};

// The chart drawing the current (chart) part relates under relId, read into a new list. Null, with
// the reader where it was, when a shape is one the host does not build: the part is then kept whole.
std::unique_ptr<TChartShapePropsList> ReadChartUserShapes(TOpenXmlReader& r, const std::u16string& relId,
                                                          IChartUserShapesHost& host);
// The chart drawing part of the list, related from chartUri under the id of number relNumber.
void WriteChartUserShapes(TOpenXmlWriter& w, TXlsxDrawingWriter* drawing, std::u16string_view chartUri,
                          std::int32_t relNumber, const TChartShapePropsList& shapes,
                          IChartUserShapesHost& host);

}  // namespace tabulon
