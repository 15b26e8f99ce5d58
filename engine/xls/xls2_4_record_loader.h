#pragma once
// The loader of the worksheet files of Excel 2.x, 3.0 and 4.0: one bare record stream holding one
// sheet, its fonts, formats and names mixed in. Every record it understands is rebuilt in the
// layout of the 97-2003 format and handed on as that format's loader would; the records that
// belong to the workbook go to the globals, as there is no globals section.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/formula/biff5_formula_converter.h"
#include "engine/xls/old_file_support.h"
#include "engine/xls/xls_record_loader.h"

namespace tabulon {

class TEncoding;
class TFontRecord;
class TWindow2Record;
class TWorkbookGlobals;

class TXls2_4RecordLoader final : public TXlsRecordLoader {
 public:
  // stream, globals, borders, fills and objects are not owned. objects receives notes and
  // pictures; without it they are reported as left out.
  TXls2_4RecordLoader(IXlsRecordStream& stream, const TRecordLoaderContext& context,
                      TWorkbookGlobals* globals, TBorderList* borders, TPatternList* fills,
                      IOldFileObjects* objects);
  ~TXls2_4RecordLoader() override;

  // Reads the first record; true when it is the BOF of a worksheet of these formats. Called once,
  // before anything else; on false the loader is dropped unused.
  bool CheckHeader();
  // callerEncoding (not owned, may be null) overrides every CODEPAGE record.
  void Prepare(const TEncoding* callerEncoding);
  std::int32_t Get_Version() const { return version_; }
  // The name reports of content left out give; the file holds one sheet.
  void SetSheetName(std::u16string name) { sheetName_ = std::move(name); }

  std::int32_t Get_GridSize() const override { return 0; }
  void LoadRecord(TRCX* rcx, bool inGlobals) override;
  using TBaseRecordLoader::LoadRecord;
  void LoadUnsupportedRecord(TMiscRecordList& list, std::int32_t& depth) override {}
  void ReadHeader() override;
  bool HasMultipleSheets() const override { return false; }
  std::unique_ptr<TBaseRecord> LoadChartRecord(TRCX* rcx) override;
  bool ReadsCharts() const override { return false; }
  std::unique_ptr<TxBaseRecord> LoadxBaseRecord() override;
  std::unique_ptr<TBaseRecord> LoadDrawingRecord() override;
  std::unique_ptr<TBOFRecord> LoadBOFRecord() override;
  std::unique_ptr<TBaseRecord> LoadCellForChartRecord(TRCX& rcx) override;
  bool Get_Eof() override;
  void MoveToSheet(std::int32_t index, TWorkbookGlobals& globals) override;
  void FinishLoading(TWorkbookGlobals& globals) override;
  void AfterLoaded() override;

  const TExternSheetList& Get_ExternSheets() const { return externSheets_; }

  // The conversions of the old format and layout records into the current ones.
  // Colour indexes 24 and 25 of the old palette are the automatic ones.
  static std::int32_t ConvertColor(std::int32_t color);
  // 16-byte bodies of the Excel 5.0 XF layout.
  static std::vector<std::uint8_t> GetXF2(std::span<const std::uint8_t> body, bool style, bool plain);
  static std::vector<std::uint8_t> GetXF3(std::span<const std::uint8_t> body);
  static std::vector<std::uint8_t> GetXF4(std::span<const std::uint8_t> body);
  // A FONT body of the current layout whose name keeps its old form (8-bit count and bytes).
  static std::vector<std::uint8_t> GetFontDataBiff24(std::span<const std::uint8_t> body, bool isBiff2);
  static std::vector<std::uint8_t> GetRow2(std::span<const std::uint8_t> body);
  static std::vector<std::uint8_t> GetColWidth2(std::span<const std::uint8_t> body);
  static std::vector<std::uint8_t> ConvertBiff2DefRowHeight(std::span<const std::uint8_t> body);
  static std::vector<std::uint8_t> PageBreakToBiff8(std::span<const std::uint8_t> body);
  static std::vector<std::uint8_t> Biff4To8Windows1(std::span<const std::uint8_t> body);
  static std::vector<std::uint8_t> Biff4SetupToBiff8(std::span<const std::uint8_t> body);
  static std::unique_ptr<TWindow2Record> CreateWindow2RecordBiff2(std::span<const std::uint8_t> body);
  static std::unique_ptr<TWindow2Record> CreateWindow2Record(std::span<const std::uint8_t> body);
  // One entry per column from the first one: the cell format, or 0 for none.
  std::vector<std::int32_t> GetColumnDefaultXFs(std::span<const std::uint8_t> body) const;

 private:
  TReadRecord ReadRecord(TRCX* rcx);
  void LoadConverted(TReadRecord& r, TRCX* rcx, bool inGlobals);
  // The format index of a cell of Excel 2.x, before the format-index map, written where the
  // current layout keeps it (bytes 4 and 5).
  void SetBiff2CellXF(std::vector<std::uint8_t>& body) const;
  void ConvertTokens(TReadRecord& r, std::size_t tokensAt, std::size_t lengthAt, std::int32_t length,
                     std::int32_t version);
  void LoadFormula(TReadRecord& r, TRCX* rcx);
  void LoadArray(TReadRecord& r, TRCX* rcx);
  void LoadName(TReadRecord& r);
  void LoadNote(TReadRecord& r);
  void LoadXF2(TReadRecord& r);
  void LoadXF(std::vector<std::uint8_t> body);
  void FlushPendingXFs();
  void Dropped(const std::u16string& kind);
  std::int32_t FormulaVersion() const { return version_ >= 5 ? 5 : version_; }

  TWorkbookGlobals* globals_;
  TBorderList* borders24_;
  TPatternList* fills24_;
  IOldFileObjects* objects_;
  const TEncoding* callerEncoding_ = nullptr;
  std::unique_ptr<TEncoding> ownEncoding_;
  // Null once a BOF announced the current layout.
  const TEncoding* encoding_ = nullptr;
  std::int32_t version_ = 0;
  // The first record as the header check read it (header and body); it stands in for the stream
  // until the first record is read.
  std::vector<std::uint8_t> bofBuffer_;
  bool holdsBof_ = false;
  TExternSheetList externSheets_;
  TExternSheetInFileList inFileList_;
  std::vector<std::unique_ptr<TBiff5NoteRecord>> notes_;
  // The note the next NOTE record of row 0xFFFF goes on.
  bool noteOpen_ = false;
  std::unique_ptr<TReadRecord> pendingPicture_;
  // The font an Excel 2.x FONTCOLOR right after it colours; owned by the globals.
  TFontRecord* lastFont2_ = nullptr;
  std::int32_t ixfe_ = 0;
  std::int32_t formatCount_ = 0;
  std::vector<std::vector<std::uint8_t>> pendingXFs_;
  std::u16string sheetName_;
  TOldFileDroppedReporter reporter_;
};

}  // namespace tabulon
