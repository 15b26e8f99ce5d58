#pragma once
// An Open XML package read into the workbook model: the load order of the record loader, answered
// by the workbook, its globals and its sheets.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/xlsx/xlsx_record_loader.h"
#include "engine/xlsx/xlsx_table_names.h"

namespace rtl {
class TStream;
}

namespace tabulon {

class TFutureStorage;
class TProtection;
class TVirtualReader;
class TWorkbook;

struct TXlsxLoadOptions {
  // Names the file in warnings.
  std::u16string FileName;
  // The workbook's protection: its open password and password handler open an encrypted package,
  // and the password that did becomes its open password. Null: only the default password is tried.
  TProtection* Protection = nullptr;
  // Virtual mode: each cell goes to the workbook interface's virtual-cell events, none is stored.
  bool Virtual = false;
  // Takes the macro project's bytes (empty without one); null leaves the project unread.
  std::vector<std::uint8_t>* MacroProject = nullptr;
};

class TWorkbookXlsxLoadModel final : public IXlsxLoadModel {
 public:
  // The workbook's globals must belong to a workbook interface (formula texts are parsed through it).
  explicit TWorkbookXlsxLoadModel(TWorkbook& book);
  ~TWorkbookXlsxLoadModel() override;

  void SetWorkbookPart(const TXlsxWorkbookPart& part, bool isTemplate) override;
  TFileProps& FileProps() override;
  TKeptPackageParts& KeptPackageParts() override;
  TSST& SST() override;
  TExcelFile* Workbook() override;
  void SetNameFormula(std::int32_t name, const std::u16string& text, std::int32_t sheet) override;
  void SetNameFormulaToRefError(std::int32_t name) override;
  bool InvalidNamesRaise() override;
  void CompleteGlobals() override;
  void CreateSheets(std::int32_t count) override;

  IWorkbookVirtualReader* VirtualReader() override;
  bool MoveToNextSheet(std::int32_t& next) override;
  void AddUnreadSheets() override;
  // Virtual mode for this load; not owned.
  void SetVirtualReader(TVirtualReader* reader) { virtual_ = reader; }

 private:
  TWorkbook& book_;
  // For a workbook without a properties set of its own.
  std::unique_ptr<TFileProps> ownProps_;
  TVirtualReader* virtual_ = nullptr;
};

class TWorkbookXlsxPartReaders final : public IXlsxPartReaders {
 public:
  explicit TWorkbookXlsxPartReaders(TWorkbook& book);
  ~TWorkbookXlsxPartReaders() override;

  // The theme too: style colours refer to it.
  void ReadStyles(TOpenXmlReader& reader) override;
  void ReadSharedStrings(TOpenXmlReader& reader, TSST& sst) override;
  // This workbook's own book record first, so that link n of the formula texts ("[n]") is record n.
  void ReadExternalLinks(TOpenXmlReader& reader, const TXlsxWorkbookPart& part) override;
  void ReadPivotCachesAndConnections(TOpenXmlReader& reader, const TXlsxWorkbookPart& part) override;
  void ReadCustomParts(TOpenXmlReader& reader) override;
  void ReadSheet(TOpenXmlReader& reader, std::int32_t sheet, const std::u16string& relationshipId) override;
  // Reserves the names in the workbook's table cache until the part readers go.
  void ReadTableNames(TOpenXmlReader& reader, const TXlsxWorkbookPart& part) override;
  // Virtual mode: cells go to the reader; not owned.
  void SetVirtualReader(TVirtualReader* reader) { virtual_ = reader; }

 private:
  TWorkbook& book_;
  TVirtualReader* virtual_ = nullptr;
  // The differential formats of the styles part; the sheets' inline ones come after them.
  std::int32_t dxfsRead_ = -1;
  // The globals keep no mruColors of their own yet.
  std::unique_ptr<TFutureStorage> mruColors_;
  TXlsxTableNames tableNames_;
};

// Replaces the workbook's content with the package read from stream. The workbook's globals must
// belong to a workbook interface. An encrypted package is decrypted (adapter error 52 when no password
// opens it); a stream that is no package, adapter error 4. Answers whether the package is a strict one.
bool LoadWorkbookFromXlsx(TWorkbook& book, rtl::TStream& stream, const TXlsxLoadOptions& options = {});

}  // namespace tabulon
