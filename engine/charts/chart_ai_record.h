#pragma once
// The data link of a chart (BRAI): what feeds a series' name, values, categories or bubble sizes,
// or a text. It keeps its chart formula parsed and writes its body again from the tokens, so the
// references follow edits of the workbook.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/cell_value.h"
#include "engine/records/chart_base_record.h"

namespace tabulon {

class TDeletedRanges;
class TExcelFile;
class TFormulaBounds;
class TFormulaValue;
class TFunctionCache;
class TParsedTokenList;
class TXlsCellRange;

inline constexpr std::int32_t kChartAIRecordId = 0x1051;

// What a data link evaluates to: one value per point, the number-format text of the cells they
// came from (when asked for), and whether the formula gave no cells at all.
struct TChartLinkValues {
  std::vector<TCellValue> Values;
  std::vector<std::u16string> Formats;
  bool Empty = false;
};

class TChartAIRecord : public TChartBaseRecord {
 public:
  // An empty link (type 0, no tokens).
  explicit TChartAIRecord(std::int32_t id);
  ~TChartAIRecord() override;

  // The reading constructor. xls and cache may be null (tokens then intern in a shared cache).
  static std::unique_ptr<TChartAIRecord> CreateFromBiff8(TExcelFile* xls, std::span<const std::uint8_t> body,
                                                         TFunctionCache* cache);

  // 0 name, 1 values, 2 categories, 3 bubble sizes.
  std::int32_t LinkId = 0;
  // 0 no data, 1 literal text (in a SERIESTEXT child), 2 formula.
  std::int32_t ReferenceType = 0;
  // Bit 0: the number format is the link's own, not the source's.
  std::int32_t Flags = 0;
  std::int32_t NumberFormat = 0;

  const TParsedTokenList& Tokens() const { return *tokens_; }
  const TFormulaBounds* Bounds() const { return bounds_.get(); }

  // Text starting with "=" becomes a formula (parsed against xls's active sheet), any other
  // text a SERIESTEXT child made over cache, empty text no data.
  void SetDefinition(TExcelFile* xls, const std::u16string& definition, TChartCache* cache,
                     std::int32_t numberFormat, bool linked);
  // Parses first and keeps the old tokens when the text is refused (the parser's error escapes).
  void SetFormulaDefinition(TExcelFile* xls, const std::u16string& text);
  // Takes tokens parsed elsewhere (Open XML chart formulas are parsed in the package's mode).
  void SetTokens(std::unique_ptr<TParsedTokenList> tokens);
  // The literal text, or the formula printed in A1 style; empty for no data.
  std::u16string GetDefinition(TExcelFile* xls) const;

  // The literal text as one value, the formula's values (CalcValues), or nothing.
  TChartLinkValues GetValues(TExcelFile* xls, std::int32_t sheet, bool& pointsAlongFirst,
                             bool keepOrientation, bool wantFormats) const;
  // Evaluates the formula on sheet (1-based). A grid of several rows and columns gives one point
  // per column (per row when pointsAlongFirst), its other dimension levels joined into one text:
  // the later level first, then two line feeds. pointsAlongFirst is set to the orientation used
  // unless keepOrientation.
  TChartLinkValues CalcValues(TExcelFile* xls, std::int32_t sheet, bool& pointsAlongFirst,
                              bool keepOrientation, bool wantFormats) const;
  // The visible number-format texts of the cells a reference value covers.
  static std::vector<std::u16string> GetCellFormats(TExcelFile* xls, const TFormulaValue& reference);

  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::unique_ptr<TBaseRecord> CopyTo(TChartCache* cache, TSheetInfo* sheetInfo) const override;
  std::int32_t Get_GetId() const override { return kChartAIRecordId; }
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  std::int32_t TotalSize() const override;
  std::int32_t TotalSizeNoHeaders() const override;
  // The body as it is written: the fields, then the token bytes with their extra data.
  std::vector<std::uint8_t> BuildBody(TExcelFile* xls) const;

  // Token errors of these become adapter error 28 naming the token.
  void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                          const TSheetInfo* sheetInfo);
  void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                        const TSheetInfo* sheetInfo);
  void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset, const TSheetInfo* sheetInfo);
  void ArrangeCopySheet(const TSheetInfo* sheetInfo);
  void UpdateDeletedRanges(TDeletedRanges& deleted);
  bool HasExternRefs() const;

 private:
  void ArrangeTokensInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                std::int32_t copyRowOffset, std::int32_t copyColOffset,
                                const TSheetInfo* sheetInfo);

  std::unique_ptr<TParsedTokenList> tokens_;
  std::unique_ptr<TFormulaBounds> bounds_;
};

}  // namespace tabulon
