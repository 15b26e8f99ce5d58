#pragma once
// The model of one Open XML chart part: a few chart-space settings as fields and the whole
// c:chart element kept as a tree of nodes written back as it was read. Series references keep
// their formulas parsed, so they follow sheet edits, and rebuild their value caches from the
// cells on every save; pictures inside the tree are held as picture objects.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/charts/chart_ai_record.h"
#include "engine/charts/chart_def.h"
#include "engine/charts/chart_user_shapes.h"
#include "engine/core/parts_and_relationships.h"
#include "engine/records/future_storage.h"
#include "engine/shapes/fill_styles.h"
#include "engine/shapes/object_extension.h"

namespace tabulon {

class TOpenXmlReader;
class TOpenXmlWriter;
class TPageSetup;
class TXlsxChartFormulaRecord;

// What one load (or clone) of a chart tree needs: the workbook formulas are parsed for, the
// DrawingML picture reader (the package layer above the charts reads pictures), and the list that
// collects every formula node met.
struct TXChartLoadData {
  TExcelFile* Workbook = nullptr;
  std::function<TBlipPtr(TOpenXmlReader&)> ReadBlip;
  std::vector<TXlsxChartFormulaRecord*>* Formulas = nullptr;
  // A clone made for a sheet copy: formulas are copied the way cell formulas of the copy are
  // (into another workbook they become that workbook's). Null: a plain clone.
  TSheetInfo* CopyInfo = nullptr;
};

// What one save of a chart tree needs: the workbook the caches are computed from and the
// DrawingML picture writer, which adds the image parts.
struct TXChartSaveData {
  TExcelFile* Workbook = nullptr;
  std::function<void(TOpenXmlWriter&, const IBlip&)> WriteBlip;
};

// One kept element of the chart tree.
class TXlsxChartRecord : public TTabulonObject {
 public:
  TXlsxChartRecord() = default;
  ~TXlsxChartRecord() override;

  std::vector<std::unique_ptr<TXlsxChartRecord>> Children;
  std::u16string LocalName;
  std::u16string Text;
  std::u16string Namespace;
  std::u16string Prefix;
  // As read, namespace declarations included (the writer makes its own).
  std::vector<TXlsxAttribute> Attributes;

  // The node for the child element the reader stands on, loaded; null when the child is consumed
  // without a node. The reader is left past the child.
  virtual std::unique_ptr<TXlsxChartRecord> LoadRecord(TOpenXmlReader& r, TXChartLoadData& data);
  // The reader stands on the element; it is left past the element's end.
  virtual void LoadFromStream(TOpenXmlReader& r, TXChartLoadData& data);
  virtual void SaveToStream(TOpenXmlWriter& w, TXChartSaveData& data) const;
  // What comes after the text and before the children.
  virtual void SaveExtra(TOpenXmlWriter&, TXChartSaveData&) const {}
  // Formula nodes of the copy go to data's list.
  virtual std::unique_ptr<TXlsxChartRecord> Clone(TXChartLoadData& data) const;

  // The first child of that local name, or null.
  TXlsxChartRecord* Find(std::u16string_view localName) const;

 protected:
  virtual std::unique_ptr<TXlsxChartRecord> NewSame() const { return std::make_unique<TXlsxChartRecord>(); }
  void CopyInto(TXlsxChartRecord& target, TXChartLoadData& data) const;
  void SaveAttributes(TOpenXmlWriter& w) const;
};

// c:f: a chart formula, parsed on load and written from its tokens. A text the parser refuses
// (a reference into another workbook, a construct it lacks) is kept as text, written back as read
// and never adjusted.
class TXlsxChartFormulaRecord : public TXlsxChartRecord {
 public:
  TXlsxChartFormulaRecord();
  ~TXlsxChartFormulaRecord() override;

  void LoadFromStream(TOpenXmlReader& r, TXChartLoadData& data) override;
  void SaveToStream(TOpenXmlWriter& w, TXChartSaveData& data) const override;
  std::unique_ptr<TXlsxChartRecord> Clone(TXChartLoadData& data) const override;

  // The formula as it is written (no "="); the kept text when the parser refused it.
  std::u16string FormulaText(TExcelFile* workbook) const;
  bool IsKeptText() const { return !keptText_.empty(); }
  // Whether the formula as read named another workbook ("[1]Data!A1", "'[Book.xlsx]Data'!A1"),
  // whose cells this workbook does not hold.
  bool RefersToOtherWorkbook() const { return otherWorkbook_; }
  bool HasTokens() const;
  // A definition as the chart interface gives it ("=" and a formula in this engine's notation),
  // parsed for the workbook's active sheet; the parser's error escapes and nothing changes.
  void SetDefinition(TExcelFile* workbook, const std::u16string& definition);
  // The values the references hold now; with firstFormat, Formats holds the number format of the
  // first cell (when the formula is a reference).
  TChartLinkValues CalcValues(TExcelFile* workbook, bool firstFormat) const;

  // Token errors raise adapter error 28 naming the token.
  void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                          const TSheetInfo* sheetInfo);
  void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                        const TSheetInfo* sheetInfo);
  void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset, const TSheetInfo* sheetInfo);
  void ArrangeCopySheet(const TSheetInfo* sheetInfo);
  void UpdateDeletedRanges(TDeletedRanges& deleted);
  bool HasExternRefs() const;

 protected:
  std::unique_ptr<TXlsxChartRecord> NewSame() const override {
    return std::make_unique<TXlsxChartFormulaRecord>();
  }

 private:
  // The tokens, their bounds and the value computation of the binary data links.
  std::unique_ptr<TChartAIRecord> link_;
  std::u16string keptText_;
  bool otherWorkbook_ = false;
};

// c:numRef (numeric) and c:strRef: the formula is the node's own (not a child); the cache read
// from the file is dropped and written fresh from the cells.
class TXlsxChartStrNumRefRecord : public TXlsxChartRecord {
 public:
  explicit TXlsxChartStrNumRefRecord(bool numeric) : numeric_(numeric) {}
  ~TXlsxChartStrNumRefRecord() override;

  std::unique_ptr<TXlsxChartRecord> LoadRecord(TOpenXmlReader& r, TXChartLoadData& data) override;
  void SaveExtra(TOpenXmlWriter& w, TXChartSaveData& data) const override;
  std::unique_ptr<TXlsxChartRecord> Clone(TXChartLoadData& data) const override;

  bool Numeric() const { return numeric_; }
  TXlsxChartFormulaRecord* Formula() const { return formula_.get(); }
  void SetFormula(std::unique_ptr<TXlsxChartFormulaRecord> formula) { formula_ = std::move(formula); }

 protected:
  std::unique_ptr<TXlsxChartRecord> NewSame() const override {
    return std::make_unique<TXlsxChartStrNumRefRecord>(numeric_);
  }

 private:
  bool KeepsReadCache() const;

  bool numeric_;
  std::unique_ptr<TXlsxChartFormulaRecord> formula_;
};

// The DrawingML blip: only the picture object is kept.
class TXlsxChartBlipRecord : public TXlsxChartRecord {
 public:
  void LoadFromStream(TOpenXmlReader& r, TXChartLoadData& data) override;
  void SaveToStream(TOpenXmlWriter& w, TXChartSaveData& data) const override;
  std::unique_ptr<TXlsxChartRecord> Clone(TXChartLoadData& data) const override;

  TBlipPtr Picture;

 protected:
  std::unique_ptr<TXlsxChartRecord> NewSame() const override {
    return std::make_unique<TXlsxChartBlipRecord>();
  }
};

// The kept c:chart element with an index of its formula nodes.
class TXlsxChart {
 public:
  TXlsxChart();
  ~TXlsxChart();

  // The reader stands on c:chart.
  void LoadFromStream(TOpenXmlReader& r, TXChartLoadData data);
  void SaveToStream(TOpenXmlWriter& w, TXChartSaveData& data) const;
  // copyInfo: the sheet copy the clone is made for (see TXChartLoadData), or null.
  std::unique_ptr<TXlsxChart> Clone(TSheetInfo* copyInfo = nullptr) const;

  TXlsxChartRecord* Root() const { return root_.get(); }
  // Every formula node of the tree in document order (not owned).
  const std::vector<TXlsxChartFormulaRecord*>& Formulas() const { return formulas_; }
  // Takes parent's child at index out of the tree, and its formulas out of the index; the node is freed.
  void RemoveChild(TXlsxChartRecord& parent, std::size_t index);
  // After nodes were added to the tree or replaced in it: the index is built again from the tree.
  void Reindex();

  void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                          const TSheetInfo* sheetInfo);
  void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                        const TSheetInfo* sheetInfo);
  void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset, const TSheetInfo* sheetInfo);
  void ArrangeCopySheet(const TSheetInfo* sheetInfo);
  void UpdateDeletedRanges(TDeletedRanges& deleted);
  bool HasExternRefs() const;

 private:
  std::unique_ptr<TXlsxChartRecord> root_;
  std::vector<TXlsxChartFormulaRecord*> formulas_;
};

// The theme-colour slots of c:clrMapOvr: bg1, tx1, bg2, tx2, accent1..accent6, hlink, folHlink.
struct TColorMapOvr {
  std::array<std::int32_t, 12> Colors{};
  std::unique_ptr<TFutureStorage> ExtLst;
  std::unique_ptr<TColorMapOvr> Clone() const;
};

struct TPivotSource {
  std::u16string Name;
  std::int32_t FmtId = 0;
  std::unique_ptr<TFutureStorage> ExtLst;
  std::unique_ptr<TPivotSource> Clone() const;
};

struct TChartProtection {
  bool ChartObject = false;
  bool Data = false;
  bool Formatting = false;
  bool Selection = false;
  bool UserInterface = false;
};

// IXlsxChartSpace and TXlsxObjectExtension both clone through Clone(): this step gives the chart
// model's its own name so that one class can be both.
class TXlsxChartSpaceModel : public IXlsxChartSpace {
 public:
  std::unique_ptr<IXlsxChartSpace> Clone() const final;

 protected:
  virtual std::unique_ptr<IXlsxChartSpace> CloneModel() const = 0;
};

class TXlsxChartSpace : public TXlsxObjectExtension, public TXlsxChartSpaceModel {
 public:
  // Booleans false, strings empty, style 0, no objects: the reader sets the style to 2 first.
  TXlsxChartSpace();
  ~TXlsxChartSpace() override;

  // copyInfo: the sheet copy the clone is made for (see TXChartLoadData), or null.
  std::unique_ptr<TXlsxChartSpace> CloneSpace(TSheetInfo* copyInfo = nullptr) const;
  std::unique_ptr<TXlsxObjectExtension> MemberwiseClone() const override;
  std::unique_ptr<IXlsxChartSpace> CloneForCopy(TSheetInfo* sheetInfo) const override {
    return CloneSpace(sheetInfo);
  }

  void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                          const TSheetInfo* sheetInfo) override;
  void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                        const TSheetInfo* sheetInfo) override;
  void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset, const TSheetInfo* sheetInfo) override;
  void ArrangeCopySheet(const TSheetInfo* sheetInfo) override;
  void UpdateDeletedRanges(TDeletedRanges& deleted) override;
  bool HasExternRefs() const override;

  bool Date1904 = false;
  std::u16string Lang;
  bool RoundedCorners = false;
  std::int32_t Style = 0;
  std::unique_ptr<TColorMapOvr> ColorMapOvr;
  std::unique_ptr<TPivotSource> PivotSource;
  std::unique_ptr<TChartProtection> Protection;
  std::unique_ptr<TXlsxChart> Chart;
  // Complete XML texts of c:spPr and c:txPr, written back raw.
  std::u16string ShapeProperties;
  std::u16string TextProperties;
  // c:printSettings: header and footer, margins and page setup; none when the part had none.
  std::unique_ptr<TPageSetup> PrintSettings;
  // The chart drawing part of c:userShapes with what it relates to, kept whole.
  std::unique_ptr<TPartsAndRelationships> UserShapes;
  // The shapes of the chart drawing as a model, read when a drawing could take them; they are
  // written instead of the kept part.
  std::unique_ptr<TChartShapePropsList> UserShapeList;
  std::unique_ptr<TFutureStorage> ExtLst;
  // The part had c:externalData, which is not written back: the save reports it.
  bool HadExternalData = false;
  // The print settings named header and footer pictures, which are not written back: the save
  // reports them.
  bool HadHeaderFooterPictures = false;

 protected:
  std::unique_ptr<IXlsxChartSpace> CloneModel() const override { return CloneSpace(); }
};

}  // namespace tabulon
