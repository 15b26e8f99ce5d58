#pragma once
// An Open XML save of the workbook model: what the save spine asks of the model and of the part
// writers, answered from the workbook, its globals and its sheets.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/xlsx/xlsx_record_writer.h"

namespace rtl {
class TStream;
}

namespace tabulon {

class TFutureStorage;
class TKeptPackageParts;
class TWorkbook;
class TWorkbookGlobals;
class TXlsxDrawingWriter;

class TWorkbookXlsxSaveModel final : public IXlsxSaveModel {
 public:
  // The workbook's globals must belong to a workbook interface (they give it to formula texts).
  explicit TWorkbookXlsxSaveModel(TWorkbook& book);
  ~TWorkbookXlsxSaveModel() override;

  void PrepareToSave() override;
  TExcelFile& Workbook() override;
  TSST& SST() override;
  TFileProps& FileProps() override;
  const TKeptPackageParts* KeptPackageParts() override;
  std::int32_t SheetCount() override;
  TXlsxSheetKind SheetKind(std::int32_t sheet) override;
  std::u16string SheetName(std::int32_t sheet) override;
  std::u16string LeftOutSheetKind(std::int32_t sheet) override;
  void DescribeWorkbookPart(TXlsxWorkbookPart& part) override;
  std::vector<std::u16string> LeftOutWorkbookContent() override;

 private:
  // Raises what would refuse the save later (adapter errors 36, 41, 42, 94, 95, 97); changes nothing.
  void CheckSaveRefusals();
  void RenameInvalidSheets();
  // Another writer may give two tables one id, and readers then drop one of them: the first keeps
  // its id, the others (and a table without one) take ids no table has.
  void GiveTablesUniqueIds();

  TWorkbook& book_;
  // For a workbook without a properties set of its own.
  std::unique_ptr<TFileProps> ownProps_;
  // The user customization bytes the globals hold, so that the save reports them.
  std::unique_ptr<TKeptPackageParts> kept_;
};

class TWorkbookXlsxPartWriters final : public IXlsxPartWriters {
 public:
  explicit TWorkbookXlsxPartWriters(TWorkbook& book);
  ~TWorkbookXlsxPartWriters() override;

  void WriteTheme(TOpenXmlWriter& writer, std::int32_t relationshipNumber) override;
  void WriteStyles(TOpenXmlWriter& writer, std::int32_t relationshipNumber) override;
  void WriteSheet(TOpenXmlWriter& writer, std::int32_t sheet, std::int32_t relationshipNumber,
                  TXlsxLeftOutReporter& leftOut) override;
  void WriteCustomParts(TOpenXmlWriter& writer, std::int32_t firstNumber) override;
  void WritePivotCacheParts(TOpenXmlWriter& writer, std::int32_t firstNumber) override;
  void WriteExternalLinks(TOpenXmlWriter& writer, std::int32_t firstNumber) override;
  void WriteConnections(TOpenXmlWriter& writer, std::int32_t relationshipNumber) override;
  void WriteMacros(TOpenXmlWriter& writer, std::int32_t relationshipNumber, bool macroEnabled) override;
  void WriteDrawingParts(TOpenXmlWriter& writer) override;
  void WriteSlicerCacheParts(TOpenXmlWriter& writer, const TXlsxWorkbookPart& part) override;
  // Not owned; null for none.
  const std::vector<std::uint8_t>* MacroProject = nullptr;

 private:
  TWorkbook& book_;
  // The globals keep no mruColors of their own yet.
  std::unique_ptr<TFutureStorage> mruColors_;
  // Numbers the loose pictures (background pictures) across the sheets of the save.
  std::unique_ptr<TXlsxDrawingWriter> drawing_;
  TXlsxDrawingWriter& Drawing(TOpenXmlWriter& writer);
};

struct TXlsxSaveOptions {
  bool MacroEnabled = false;
  bool Template = false;
  bool Strict = false;
  // The creation and modification time of the core properties.
  TUtcClock Clock = SystemUtcClock();
  // The macro project written into a macro-enabled package; null or empty for none.
  const std::vector<std::uint8_t>* MacroProject = nullptr;
};

// The whole workbook as a package written into stream.
void SaveWorkbookAsXlsx(TWorkbook& book, rtl::TStream& stream, const TXlsxSaveOptions& options = {});

}  // namespace tabulon
