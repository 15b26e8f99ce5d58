#pragma once
// The spine of an Open XML save: the fixed order of the package's parts, the workbook's
// relationship numbers (sheet i at i + 1, shared strings N + 1, styles N + 2, theme N + 3, external
// links from N + 4), and
// what is left out with a report because nothing can write it yet.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/package/open_xml_writer.h"
#include "engine/xlsx/xlsx_doc_props.h"

namespace tabulon {

class TExcelFile;
class TFileProps;
class TKeptPackageParts;
class TSST;
class TXlsxLeftOutReporter;
struct TXlsxWorkbookPart;

// Sheet kinds as the save sees them.
enum class TXlsxSheetKind : std::int32_t {
  Worksheet = 0,
  Chartsheet = 1,
  Dialogsheet = 2,
  Macrosheet = 3,
  // A sheet the format cannot hold yet: not written, its number unused, reported.
  Unsupported = 4
};

// What a save needs of the workbook model.
class IXlsxSaveModel {
 public:
  virtual ~IXlsxSaveModel() = default;
  // The model's own preparation for a save (unused strings dropped among it).
  virtual void PrepareToSave() = 0;
  virtual TExcelFile& Workbook() = 0;
  virtual TSST& SST() = 0;
  virtual TFileProps& FileProps() = 0;
  // Null when nothing was kept.
  virtual const TKeptPackageParts* KeptPackageParts() = 0;
  virtual std::int32_t SheetCount() = 0;
  virtual TXlsxSheetKind SheetKind(std::int32_t sheet) = 0;
  virtual std::u16string SheetName(std::int32_t sheet) = 0;
  // What the report of an unsupported sheet calls what is left out.
  virtual std::u16string LeftOutSheetKind(std::int32_t /*sheet*/) {
    return u"the sheet, whose kind cannot be saved yet";
  }
  // What the workbook part says, sheets in order (Written is set by the save).
  virtual void DescribeWorkbookPart(TXlsxWorkbookPart& part) = 0;
  // Workbook content no writer saves yet (kept pivot caches, connections...), each kind named once.
  virtual std::vector<std::u16string> LeftOutWorkbookContent() = 0;
};

// The part writers of the styles, the theme and the sheets.
class IXlsxPartWriters {
 public:
  virtual ~IXlsxPartWriters() = default;
  // Each creates its part and the workbook relationship with the number given.
  virtual void WriteTheme(TOpenXmlWriter& writer, std::int32_t relationshipNumber) = 0;
  virtual void WriteStyles(TOpenXmlWriter& writer, std::int32_t relationshipNumber) = 0;
  // Creates the sheet's part (named through the writer's per-kind counter, GetSheetRelationship),
  // relates it from the workbook part with the number given, writes it, and reports what of the
  // sheet it leaves out.
  virtual void WriteSheet(TOpenXmlWriter& writer, std::int32_t sheet, std::int32_t relationshipNumber,
                          TXlsxLeftOutReporter& leftOut) = 0;
  // Custom XML item i related from the workbook part with firstNumber + i, then custom data part j
  // with firstNumber + C1 + j.
  virtual void WriteCustomParts(TOpenXmlWriter&, std::int32_t /*firstNumber*/) {}
  // Cache k related from the workbook part with number firstNumber + k; before the sheets, whose
  // pivot tables relate to the caches' parts.
  virtual void WritePivotCacheParts(TOpenXmlWriter&, std::int32_t /*firstNumber*/) {}
  // Book record j related from the workbook part with number firstNumber + j; after the sheets.
  virtual void WriteExternalLinks(TOpenXmlWriter&, std::int32_t /*firstNumber*/) {}
  virtual void WriteConnections(TOpenXmlWriter&, std::int32_t /*relationshipNumber*/) {}
  // After the sheets: the charts and web extensions their drawings met, and the pictures.
  virtual void WriteDrawingParts(TOpenXmlWriter&) {}
  // Only into a macro-enabled package.
  virtual void WriteMacros(TOpenXmlWriter&, std::int32_t /*relationshipNumber*/, bool /*macroEnabled*/) {}
  // The slicer-cache and timeline-cache parts, numbered as the workbook part references them.
  virtual void WriteSlicerCacheParts(TOpenXmlWriter&, const TXlsxWorkbookPart&) {}
};

class TXlsxRecordWriter {
 public:
  // None is owned.
  TXlsxRecordWriter(TOpenXmlWriter& writer, IXlsxSaveModel& model, IXlsxPartWriters& parts, TUtcClock clock);

  // The whole package.
  void Save(bool macroEnabled, bool isTemplate);

 private:
  // The sheet that cannot be written but stays as an empty worksheet so that one sheet is
  // visible, or -1; may show the first sheet written instead.
  static std::int32_t KeepOneSheetVisible(TXlsxWorkbookPart& part);
  void WriteEmptyWorksheet(std::int32_t relationshipNumber);

  TOpenXmlWriter& w_;
  IXlsxSaveModel& model_;
  IXlsxPartWriters& parts_;
  TUtcClock clock_;
};

}  // namespace tabulon
