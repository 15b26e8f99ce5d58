#pragma once
// The client data of a ClientTextbox atom: the text of a text box, comment, button or label with
// its runs, alignment, rotation, lock flag and optional cell link, as the TXO record and its
// CONTINUE records carry them.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/rich_string.h"
#include "engine/core/tbn_font.h"
#include "engine/drawing/escher_caches.h"
#include "engine/drawing/obj_formula.h"
#include "engine/shapes/drawing_text.h"

namespace tabulon {

class TTXORecord;

// Stored text-box alignment and rotation codes (those of a legacy object too) as the engine's; the
// rotation code maps back the same way.
namespace LegacyTextCodes {
std::int32_t HAlign(std::int32_t legacy);
std::int32_t VAlign(std::int32_t legacy);
std::int32_t Rotation(std::int32_t rotation);
}  // namespace LegacyTextCodes

class TTXO : public TBaseClientData {
 public:
  static constexpr std::int32_t kDefaultOptions = 0x0212;
  // The longest text the record's character count is allowed to hold.
  static constexpr std::int32_t kMaxTextLength = 32767;

  // Empty, left and top aligned, locked, not rotated.
  TTXO();
  ~TTXO() override;

  std::unique_ptr<TBaseClientData> DoCopyTo(TSheetInfo& sheetInfo) const override;
  void Clear() override;
  // first must be a TTXORecord (else XlsErr 4); it is consumed.
  void LoadFromStream(TBaseRecordLoader& loader, TWorkbookGlobals& globals,
                      std::unique_ptr<TBaseRecord> first) override;
  // The record with its chain read with the workbook's fonts and formula tables.
  void Load(TTXORecord& record, const TObjFormulaContext& context);
  // Fonts are registered in saveData's workbook. A text over 32,767 characters: XlsErr 60.
  void SaveToStream(IDataStream& stream, TSaveData& saveData) override;
  std::int64_t TotalSize() const override;
  void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset, TSheetInfo& sheetInfo) override;
  void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                          TSheetInfo& sheetInfo) override;
  void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t rowOffset, std::int32_t colOffset,
                        TSheetInfo& sheetInfo) override;
  void ArrangeCopySheet(TSheetInfo& sheetInfo) override;
  void UpdateDeletedRanges(TDeletedRanges& deletedRanges) override;
  TClientType ObjRecord() const override { return TClientType::Txo; }

  // A linked text is first refreshed from its cell when a workbook is given.
  TRichString GetText(TExcelFile* workbook) const override;
  void SetText(const TRichString& text, TExcelFile* workbook) override;
  void UpdateFonts(TExcelFile* workbook) const;
  std::u16string LinkedCellValue(TExcelFile* workbook) const;
  void SetLinkedCell(std::unique_ptr<TParsedTokenList> tokens);
  bool Get_IsLinkedText() const;
  TParsedTokenList* Get_Tokens() const;

  // Engine cell alignments of the option word.
  std::int32_t GetHAlign() const;
  std::int32_t GetVAlign() const;
  TDrawingAlignment GetHDAlign() const;
  bool GetLockText() const override { return (Options & 0x0200) != 0; }
  void SetLockText(bool value) override { Options = value ? (Options | 0x0200) : (Options & ~0x0200); }
  std::int32_t GetTxoHAlign() const override { return (Options >> 1) & 7; }
  void SetTxoHAlign(std::int32_t value) override { Options = (Options & ~0x000E) | ((value & 7) << 1); }
  std::int32_t GetTxoVAlign() const override { return (Options >> 4) & 7; }
  void SetTxoVAlign(std::int32_t value) override { Options = (Options & ~0x0070) | ((value & 7) << 4); }
  std::int32_t GetTxoRotation() const override { return Rotation; }
  void SetTxoRotation(std::int32_t value) override { Rotation = value; }

  const TRichString& StoredText() const { return text_; }
  TObjFormula* CellLink() const { return link_.get(); }

  std::int32_t Options = kDefaultOptions;
  std::int32_t Rotation = 0;
  std::vector<std::uint8_t> Reserved = std::vector<std::uint8_t>(6, 0);
  std::optional<TTbnFont> EmptyTextFont;

 private:
  void Refresh(TExcelFile* workbook) const;

  // A linked text changes when it is read with a workbook.
  mutable TRichString text_;
  std::unique_ptr<TObjFormula> link_;
};

}  // namespace tabulon
