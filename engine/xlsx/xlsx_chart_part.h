#pragma once
// Open XML chart parts (c:chartSpace) read into the chart model and written back from it, and the
// chart sheets of packages: a chartsheet part whose drawing holds one chart frame.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tabulon {

class IChartUserShapesHost;
class TExcelFile;
class TOpenXmlReader;
class TOpenXmlWriter;
class TPageSetup;
class TSheet;
class TXlsxChartSpace;
class TXlsxDrawingWriter;

inline constexpr char16_t kChartPartContentType[] =
    u"application/vnd.openxmlformats-officedocument.drawingml.chart+xml";
inline constexpr char16_t kDrawingPartContentType[] =
    u"application/vnd.openxmlformats-officedocument.drawing+xml";
// What a save reports when a chart part had links to external data, which are not written.
inline constexpr char16_t kChartExternalDataKind[] = u"the external data of charts";
// What a save reports when a chart's print settings named header and footer pictures.
inline constexpr char16_t kChartHeaderFooterPicturesKind[] = u"the header and footer pictures of charts";

class TXlsxChartReader {
 public:
  // Formulas are parsed for workbook (may be null for charts without formulas).
  TXlsxChartReader(TOpenXmlReader& reader, TExcelFile* workbook) : r_(reader), workbook_(workbook) {}

  // Reads the part that relId of the current part names into space; the current part is the
  // same afterwards, also when reading fails.
  void ReadChart(const std::u16string& relId, TXlsxChartSpace& space);
  // The reader stands on c:chartSpace; it is left past its end.
  void ReadChartSpace(TXlsxChartSpace& space);

  // Where user shapes are read into; without one the chart drawing part is kept whole.
  IChartUserShapesHost* UserShapesHost = nullptr;

 private:
  TOpenXmlReader& r_;
  TExcelFile* workbook_;
};

class TXlsxChartWriter {
 public:
  // drawing writes the pictures of the chart tree (may be null for charts without any); leftOut
  // is told the kinds of content the part cannot hold.
  TXlsxChartWriter(TOpenXmlWriter& writer, TExcelFile* workbook, TXlsxDrawingWriter* drawing,
                   std::function<void(std::u16string_view kind)> leftOut)
      : w_(writer), workbook_(workbook), drawing_(drawing), leftOut_(std::move(leftOut)) {}

  // Writes the whole part into the part the caller has just created, then the kept chart
  // drawing part of its user shapes (which ends the chart part).
  void WriteChartPart(const TXlsxChartSpace& space);

  // Where the shapes of a chart's user-shape list are written from; one is needed for such a list.
  IChartUserShapesHost* UserShapesHost = nullptr;

 private:
  void WriteChartSpace(const TXlsxChartSpace& space, std::u16string_view userShapesId);

  TOpenXmlWriter& w_;
  TExcelFile* workbook_;
  TXlsxDrawingWriter* drawing_;
  std::function<void(std::u16string_view kind)> leftOut_;
};

// The reader stands on c:printSettings; it is left past its end. Header and footer, margins and page
// setup are read in the chart schema's names; hadPictures is set when header and footer pictures
// were named (they are not read).
std::unique_ptr<TPageSetup> ReadChartPrintSettings(TOpenXmlReader& r, bool& hadPictures);
// c:printSettings of settings; parts left at their defaults are not stated.
void WriteChartPrintSettings(TOpenXmlWriter& w, const TPageSetup& settings);

// The reader stands on a chart sheet's drawing element. When the drawing holds just one chart
// frame, its chart part becomes the sheet's chart definition, the element is read and true comes
// back; otherwise the reader is where it was and false comes back.
bool ReadChartSheetDrawing(TOpenXmlReader& r, TSheet& sheet, TExcelFile* workbook);
// A chart sheet whose chart definition holds an Open XML chart model.
const TXlsxChartSpace* ChartSheetSpace(const TSheet& sheet);
// The drawing part of a chart sheet (related from sheetUri as relationship number relNumber)
// with its one chart frame, and the chart part behind it; the chart's user shapes are written from
// userShapes.
void WriteChartSheetParts(TOpenXmlWriter& w, const TXlsxChartSpace& space, std::u16string_view sheetUri,
                          std::int32_t relNumber, TExcelFile* workbook, TXlsxDrawingWriter* drawing,
                          std::function<void(std::u16string_view kind)> leftOut,
                          IChartUserShapesHost* userShapes = nullptr);

}  // namespace tabulon
