#pragma once
// The loader of Excel 5.0/95 workbook streams ("Book"): every record it understands is rebuilt
// in the layout of the 97-2003 format and handed on as that format's loader would; 8-bit texts are
// decoded with the workbook's code page or the cell font's character set, formulas are converted
// token by token. Charts and drawing objects other than pictures are left out and reported.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/formula/biff5_formula_converter.h"
#include "engine/xls/old_file_support.h"
#include "engine/xls/xls_record_loader.h"

namespace tabulon {

class TEncoding;
class TWorkbookGlobals;

class TXls95RecordLoader final : public TXlsRecordLoader {
 public:
  // callerEncoding (not owned, may be null) overrides every CODEPAGE record. objects (not owned)
  // receives notes and pictures; without it they are reported as left out.
  TXls95RecordLoader(IXlsRecordStream& stream, const TRecordLoaderContext& context, TBorderList* borders,
                     TPatternList* fills, const TEncoding* callerEncoding, IOldFileObjects* objects);
  ~TXls95RecordLoader() override;

  std::int32_t Get_GridSize() const override { return 0; }
  void LoadRecord(TRCX* rcx, bool inGlobals) override;
  using TBaseRecordLoader::LoadRecord;
  void LoadUnsupportedRecord(TMiscRecordList& list, std::int32_t& depth) override;
  std::unique_ptr<TBaseRecord> LoadChartRecord(TRCX* rcx) override;
  bool ReadsCharts() const override { return false; }
  // A sheet kept whole (a chart sheet): its BOF and EOF, what lies between is left out.
  std::unique_ptr<TxBaseRecord> LoadxBaseRecord() override;
  std::unique_ptr<TBaseRecord> LoadDrawingRecord() override;
  std::unique_ptr<TBOFRecord> LoadBOFRecord() override;
  std::unique_ptr<TBaseRecord> LoadCellForChartRecord(TRCX& rcx) override;
  void FinishLoading(TWorkbookGlobals& globals) override;
  void AfterLoaded() override;

  const TExternSheetList& Get_ExternSheets() const { return externSheets_; }

 private:
  const TEncoding* WorkbookEncoding() const { return encoding_; }
  const TEncoding* FontEncoding(std::span<const std::uint8_t> body, std::size_t xfOffset);
  void LoadConverted(TReadRecord& r, TRCX* rcx, bool inGlobals);
  void ConvertTokens(TReadRecord& r, std::size_t lengthOffset, const TEncoding* encoding);
  void LoadName(TReadRecord& r);
  void LoadNote(TReadRecord& r);
  void SkipSubstream();
  void Dropped(const std::u16string& kind);
  std::u16string SheetName() const;

  const TEncoding* callerEncoding_;
  IOldFileObjects* objects_;
  TBorderList* borders95_;
  TPatternList* fills95_;
  std::unique_ptr<TEncoding> ownEncoding_;
  // Null once a BOF of the current format announced its layout.
  const TEncoding* encoding_ = nullptr;
  TExternSheetList externSheets_;
  TBiff5ExternTexts externTexts_;
  std::vector<std::u16string> nameTexts_;
  std::vector<std::u16string> sheetNames_;
  // The character set of each FONT and the font of each XF, in file order, for the texts of cells.
  std::vector<std::uint8_t> fontCharSets_;
  std::vector<std::int32_t> xfFonts_;
  std::int32_t cachedCharSet_ = -1;
  std::unique_ptr<TEncoding> cachedEncoding_;
  std::unique_ptr<TReadRecord> pendingPicture_;
  std::int32_t pictureSheet_ = -1;
  std::map<std::int32_t, std::vector<std::unique_ptr<TBiff5NoteRecord>>> notes_;
  // The note the next continuation record of row 0xFFFF goes on.
  TBiff5NoteRecord* openNote_ = nullptr;
  // CODEPAGE 1200: writers that store it keep note texts in UTF-16, their length in bytes.
  bool utf16Notes_ = false;
  TOldFileDroppedReporter reporter_;
};

}  // namespace tabulon
