#pragma once
// The drawing parts' view of the engine's models: a sheet's OfficeArt drawing as IDrawingObjects,
// a shape's property table and text object as IShapeTextSource, the chart part reader and writer
// as IXlsxChartParts, and the source a save and a load find them through.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/xlsx/xlsx_drawing_objects.h"
#include "engine/xlsx/xlsx_text_body.h"

namespace tabulon {

class RowColSize;
class TBaseClientData;
class TDrawing;
class TEscherContainerRecord;
class TEscherOPTRecord;
class TExcelFile;
class TSheet;
class TXlsxChartSpace;

// The text of a shape: its table's kept DrawingML text and its text object.
class TShapeTextSource final : public IShapeTextSource {
 public:
  // opt and textObject (its TXO, may be null) must outlive the source; workbook may be null.
  TShapeTextSource(const TEscherOPTRecord& opt, const TBaseClientData* textObject, TExcelFile* workbook);

  TDrawingRichString KeptText() const override;
  std::u16string KeptBodyPr() const override { return {}; }
  std::u16string KeptLstStyle() const override;
  std::int32_t TextAnchor() const override;
  bool OwnTextMargins() const override;
  std::int64_t TextMargin(std::int32_t side) const override;
  std::int32_t WrapText() const override;
  std::uint32_t TextBooleans() const override;

  bool HasTextObject() const override { return textObject_ != nullptr; }
  TDrawingAlignment TextObjectHAlign() const override;
  std::int32_t TextObjectVAlign() const override;
  TDrawingRichString TextObjectText(TDrawingAlignment alignment) const override;

 private:
  const TEscherOPTRecord& opt_;
  const TBaseClientData* textObject_;
  TExcelFile* workbook_;
};

// An Open XML chart as a drawing object holds it.
class TXlsxChartHandle final : public IXlsxChart {
 public:
  explicit TXlsxChartHandle(std::unique_ptr<TXlsxChartSpace> space);
  ~TXlsxChartHandle() override;
  TXlsxChartSpace& Space() const { return *space_; }

 private:
  std::unique_ptr<TXlsxChartSpace> space_;
};

// The chart parts over the chart part reader and writer. Formulas are read and written for the
// workbook of the sheet last handed out.
class TXlsxChartPartsAdapter final : public IXlsxChartParts {
 public:
  TXlsxChartPtr ReadChart(TOpenXmlReader& reader, const std::u16string& relId) override;
  const std::vector<TXlsxUserShape>* WriteChart(TOpenXmlWriter& writer, const IXlsxChart& chart,
                                                std::int32_t number) override;

  TExcelFile* Workbook = nullptr;
  // The sheet whose drawing holds the shapes of the charts read or written.
  TSheet* Sheet = nullptr;
};

// A worksheet's (or dialog or macro sheet's) OfficeArt drawing as the drawing parts see it.
// The 0-based position of a sheet in its workbook, -1 when not known.
using TSheetIndexOf = std::function<std::int32_t(const TSheet& sheet)>;

class TSheetDrawingObjects final : public IDrawingObjects {
 public:
  // The sheet must outlive this object; indexOf may be empty.
  TSheetDrawingObjects(TSheet& sheet, TSheetIndexOf indexOf);
  ~TSheetDrawingObjects() override;

  std::int32_t SheetKind() const override;
  std::u16string SheetName() const override;
  IRowColSize& RowColSize() override;

  std::int32_t ObjectCount() const override;
  const TXlsxDrawingObject& Object(std::int32_t index) const override;
  // The comment boxes of the drawing, which strict files also draw in the drawing part.
  std::int32_t NoteBoxCount() const override;
  const TXlsxDrawingObject& NoteBox(std::int32_t index) const override;

  // Pictures, shapes, connectors, groups, charts and kept graphic frames; controls, OLE objects
  // and ActiveX pictures stay with the legacy parts that also describe them.
  bool AddObject(TXlsxDrawingObjectPtr object) override;
  // Notes come with the comments and legacy drawing readers: nothing is added here.
  void AddNote(const TXlsxCommentInfo& comment, TXlsxDrawingObjectPtr box) override;
  void SetShapeLink(std::int64_t shapeId, const std::u16string& formula) override;

  // The shapes of a chart drawn by this sheet: built inside a holder's container, and read back.
  TEscherContainerRecord* ImportInto(TXlsxDrawingObject& object, TEscherContainerRecord& parent) {
    return Import(object, &parent, 1);
  }
  TXlsxDrawingObjectPtr ExportFrom(TEscherContainerRecord& container) const {
    return Export(container, false, 1);
  }

 private:
  void Collect() const;
  // Null for a container without shape or table.
  TXlsxDrawingObjectPtr Export(TEscherContainerRecord& container, bool topLevel, std::int32_t depth) const;
  // The container made, or null when the object is not one the drawing builds.
  TEscherContainerRecord* Import(TXlsxDrawingObject& object, TEscherContainerRecord* group,
                                 std::int32_t depth);

  TSheet& sheet_;
  TSheetIndexOf indexOf_;
  TDrawing& drawing_;
  TExcelFile* workbook_;
  std::unique_ptr<tabulon::RowColSize> sizes_;
  mutable bool collected_ = false;
  mutable std::vector<TXlsxDrawingObjectPtr> objects_;
  mutable std::vector<TXlsxDrawingObjectPtr> noteBoxes_;
  mutable std::vector<std::unique_ptr<TShapeTextSource>> texts_;
  // While Collect walks the drawing the sheet does not change: the place of each row and column
  // is summed once for all objects instead of from the first row for each.
  double RowTop(std::int32_t row) const;
  double ColLeft(std::int32_t col) const;
  mutable bool sizesFixed_ = false;
  mutable std::vector<double> rowTops_;
  mutable std::vector<double> colLefts_;
  // Containers made while reading, by the shape id the part gave them.
  std::map<std::int64_t, TEscherContainerRecord*> readIds_;
};

// Whether the sheet's drawing holds a chart object of the kind: one of the Open XML chart model
// (openXml) or one of binary chart records.
bool SheetDrawingHasChart(const TSheet& sheet, bool openXml);

// A chart frame described with its Open XML chart space becomes an embedded chart holding a copy
// of that space; start-up installs it as the drawing's chart builder.
void InstallXlsxObjectChartBuilder();

// What start-up installs: every worksheet's drawing, and the chart parts.
class TSheetDrawingObjectsSource final : public IDrawingObjectsSource {
 public:
  explicit TSheetDrawingObjectsSource(TSheetIndexOf indexOf = {}) : indexOf_(std::move(indexOf)) {}
  std::unique_ptr<IDrawingObjects> ForSheet(TSheet& sheet) override;
  IXlsxChartParts& ChartParts() override { return charts_; }

 private:
  TSheetIndexOf indexOf_;
  TXlsxChartPartsAdapter charts_;
};

}  // namespace tabulon
