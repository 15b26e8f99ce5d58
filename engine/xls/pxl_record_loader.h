#pragma once
// The loader of Pocket Excel files. A Pocket Excel record has no length field and its texts and
// formula tokens follow the fixed body, so the file is rebuilt record by record, once, into the
// record stream of the 97-2003 format, which the binary loader then reads as it reads any workbook
// stream. Sheets get the stream offsets a Pocket Excel file does not store, so a virtual-mode read
// can move on to a later sheet.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/formula/biff5_formula_converter.h"
#include "engine/xls/xls_record_loader.h"

namespace tabulon {

class TWorkbookGlobals;

// The rebuilt stream, made before the loader that reads it, with what rebuilding it found.
struct TPxlRebuiltStream {
  TPxlRebuiltStream(std::span<const std::uint8_t> file, std::int32_t xfOffset, double colMult,
                    const std::u16string& fileName);
  // Another rebuilt stream's bytes, read again; its extern-sheet list stays with it.
  TPxlRebuiltStream(std::vector<std::uint8_t> bytes, std::int32_t version);
  std::vector<std::uint8_t> Bytes;
  std::unique_ptr<TMemoryRecordStream> Stream;
  // 1 or 2.
  std::int32_t Version = 0;
  TExternSheetList ExternSheets;
};

class TPxlRecordLoader final : private TPxlRebuiltStream, public TXlsRecordLoader {
 public:
  // The first five bytes are a workbook BOF of a known version.
  static bool CheckHeader(std::span<const std::uint8_t> file);

  // file: the whole Pocket Excel file. Cell formats are written as the file's number plus xfOffset
  // (the cell formats the workbook has before the file's are merged after them); the context's
  // format map should be null. colMult turns version 1 column widths from pixels into the format's
  // unit. Errors of the file (adapter errors 5, 58, 59, 10, and 13 for a file cut short) raise here.
  TPxlRecordLoader(std::span<const std::uint8_t> file, const TRecordLoaderContext& context,
                   TBorderList* borders, TPatternList* fills, std::int32_t xfOffset, double colMult,
                   const std::u16string& fileName);
  // Reads the stream another loader rebuilt from its start, without converting the file again: a
  // virtual-mode open reads the globals first, then the cells.
  TPxlRecordLoader(const TPxlRecordLoader& rebuilt, const TRecordLoaderContext& context, TBorderList* borders,
                   TPatternList* fills);
  ~TPxlRecordLoader() override;

  std::int32_t Get_GridSize() const override { return 0; }
  bool ReadsCharts() const override { return false; }
  // 1 or 2.
  std::int32_t Get_FileVersion() const { return Version; }
  TExternSheetList& Get_ExternSheets() { return ExternSheets; }
  const std::vector<std::uint8_t>& Get_RebuiltStream() const { return Bytes; }
};

}  // namespace tabulon
