#pragma once
// The load order of an Open XML package: the workbook part, the document properties, the kept
// package parts, the external links, the defined names (parsed once every sheet name is known), the styles,
// the shared strings and then each sheet.
#include <cstdint>
#include <string>

namespace tabulon {

class IWorkbookVirtualReader;
class TExcelFile;
class TFileProps;
class TKeptPackageParts;
class TOpenXmlReader;
class TSST;
struct TXlsxWorkbookPart;

// What a load fills in the workbook model.
class IXlsxLoadModel {
 public:
  virtual ~IXlsxLoadModel() = default;
  // The globals take what the workbook part says; names come in with empty formulas.
  virtual void SetWorkbookPart(const TXlsxWorkbookPart& part, bool isTemplate) = 0;
  virtual TFileProps& FileProps() = 0;
  virtual TKeptPackageParts& KeptPackageParts() = 0;
  virtual TSST& SST() = 0;
  virtual TExcelFile* Workbook() = 0;
  // Parses the formula text of name i for the sheet given (0-based); raises when it cannot.
  virtual void SetNameFormula(std::int32_t name, const std::u16string& text, std::int32_t sheet) = 0;
  virtual void SetNameFormulaToRefError(std::int32_t name) = 0;
  // The error-action setting that makes names that cannot be read raise.
  virtual bool InvalidNamesRaise() = 0;
  // Required records completed, formats made unique.
  virtual void CompleteGlobals() = 0;
  virtual void CreateSheets(std::int32_t count) = 0;
  // Virtual mode: the reader the cells go to instead of the sheets; none outside it.
  virtual IWorkbookVirtualReader* VirtualReader() { return nullptr; }
  // Virtual mode: the 0-based sheet to read next, those skipped added empty; false when reading ends.
  virtual bool MoveToNextSheet(std::int32_t& /*next*/) { return true; }
  // Virtual mode: reading has finished; the sheets not read are added empty.
  virtual void AddUnreadSheets() {}
};

// The readers of the styles, the shared strings and the sheets.
class IXlsxPartReaders {
 public:
  virtual ~IXlsxPartReaders() = default;
  virtual void ReadStyles(TOpenXmlReader& reader) = 0;
  virtual void ReadSharedStrings(TOpenXmlReader& reader, TSST& sst) = 0;
  // Custom XML items and custom data parts, after the document properties.
  virtual void ReadCustomParts(TOpenXmlReader&) {}
  // The workbook part's external references, in order, before the defined names that reach them.
  virtual void ReadExternalLinks(TOpenXmlReader&, const TXlsxWorkbookPart&) {}
  // The workbook's pivot caches and connections, before the sheets that use them.
  virtual void ReadPivotCachesAndConnections(TOpenXmlReader&, const TXlsxWorkbookPart&) {}
  // Every table's name, read before the sheets (and before the defined names' formulas, which may
  // name tables).
  virtual void ReadTableNames(TOpenXmlReader&, const TXlsxWorkbookPart&) {}
  // The model has moved to the sheet; relationshipId names its part.
  virtual void ReadSheet(TOpenXmlReader& reader, std::int32_t sheet,
                         const std::u16string& relationshipId) = 0;
};

class TXlsxRecordLoader {
 public:
  // None is owned; fileName names the file in warnings.
  TXlsxRecordLoader(TOpenXmlReader& reader, IXlsxLoadModel& model, IXlsxPartReaders& parts,
                    std::u16string fileName);

  // The whole package in load order; returns whether it is macro enabled. No sheet: adapter error 4.
  bool Load();

  // Name i's text parsed for its sheet (the first for a global name). Text that cannot be parsed
  // gives #REF! and a warning (adapter error 9's message), or raises when the model says so.
  void LoadNameDefinitions(const TXlsxWorkbookPart& part);

 private:
  TOpenXmlReader& r_;
  IXlsxLoadModel& model_;
  IXlsxPartReaders& parts_;
  std::u16string file_name_;
};

}  // namespace tabulon
