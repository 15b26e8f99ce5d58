/*
 * Converts a drawing object's text between a TXO record with its CONTINUE chain and rich text,
 * fonts and an optional cell link. Load reads the fixed 16 bytes, then the text and its runs from
 * the chained records, and last the link; SaveToStream writes that layout back and TotalSize must
 * agree with it. Fonts are held as values and become workbook indexes when saving. Changes to the
 * sheet's cells are passed on to the link, which may be null. Reading the text with a workbook
 * first refreshes it from the linked cell, so even const calls can change text_.
 */
#include "engine/drawing/txo.h"

#include <algorithm>

#include "engine/core/bit_ops.h"
#include "engine/core/core_errors.h"
#include "engine/core/excel_file.h"
#include "engine/core/model_bases.h"
#include "engine/core/str_ops.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/escher_bytes.h"
#include "engine/format/number_format.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/record_loader.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/carried_records.h"
#include "engine/records/data_stream.h"

namespace tabulon {

namespace {

constexpr std::int32_t kTxoContinueId = 0x003C;
// The most a CONTINUE record of the format may carry.
constexpr std::int32_t kTxoPieceBytes = 8224;

[[noreturn]] void TxoAssertion() { RaiseBaseException(u"Assertion failure"); }

std::int32_t TxoFontIndex(TExcelFile* workbook, const TTbnFont& font) {
  return workbook == nullptr ? 0 : workbook->AddFont(font);
}

// The runs the record writes: the text's runs inside it, opened at 0 and closed at its length.
struct TTxoRunEntry {
  std::int32_t FirstChar = 0;
  // Points into the runs of the TRichString the entries were made from, so it must not outlive
  // them. Null is written as font 0.
  const TTbnFont* Font = nullptr;
};

// The runs must be in ascending order, as just the two ends are looked at. Runs past the end are
// dropped, while one exactly at the end serves as the closing entry. A 5-character text with one
// run at 2 gives 0, 2 and 5; without runs it gives 0 and 5.
std::vector<TTxoRunEntry> TxoRunEntries(const TRichString& text) {
  const std::int32_t len = text.Get_Length();
  std::span<const TRTFRun> runs = text.Runs();
  while (!runs.empty() && runs.back().FirstChar > len) runs = runs.first(runs.size() - 1);
  std::vector<TTxoRunEntry> out;
  if (runs.empty() || runs.front().FirstChar != 0) out.push_back({0, nullptr});
  for (const TRTFRun& r : runs) out.push_back({r.FirstChar, &r.Font});
  if (runs.empty() || runs.back().FirstChar != len) out.push_back({len, nullptr});
  return out;
}

// The text's CONTINUE pieces: each opens with its option byte; no character is split.
std::vector<std::vector<std::uint8_t>> TxoTextPieces(const std::u16string& text) {
  const bool wide = StrOps::IsWide(text);
  // One byte of the 8224 goes to the option byte. That leaves 8223 narrow characters or 4111 wide
  // ones, so 5000 wide characters make pieces of 4111 and 889.
  const std::size_t perPiece = wide ? (kTxoPieceBytes - 1) / 2 : kTxoPieceBytes - 1;
  std::vector<std::vector<std::uint8_t>> pieces;
  for (std::size_t from = 0; from < text.size(); from += perPiece) {
    const std::size_t count = std::min(perPiece, text.size() - from);
    std::vector<std::uint8_t> piece(1 + count * (wide ? 2 : 1));
    piece[0] = wide ? 1 : 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char16_t c = text[from + i];
      if (wide) {
        piece[1 + 2 * i] = static_cast<std::uint8_t>(c);
        piece[2 + 2 * i] = static_cast<std::uint8_t>(c >> 8);
      } else {
        // IsWide promised one byte per character; casting a larger code would lose its high byte.
        if (c > 0xFF) TxoAssertion();
        piece[1 + i] = static_cast<std::uint8_t>(c);
      }
    }
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

void TxoWritePiece(IDataStream& stream, const std::vector<std::uint8_t>& piece) {
  stream.WriteHeader(static_cast<std::uint16_t>(kTxoContinueId), static_cast<std::uint16_t>(piece.size()));
  stream.Write(piece, static_cast<std::int32_t>(piece.size()));
}

}  // namespace

TTXO::TTXO() = default;

TTXO::~TTXO() = default;

void TTXO::Clear() {
  Options = kDefaultOptions;
  Rotation = 0;
  // SaveToStream insists on exactly 6 bytes, so they are zeroed and not emptied.
  Reserved.assign(6, 0);
  text_.Clear();
  EmptyTextFont.reset();
  // Pieces whose ownership moved on were moved out already; what is left goes.
  link_.reset();
  RemainingData.reset();
}

std::unique_ptr<TBaseClientData> TTXO::DoCopyTo(TSheetInfo& sheetInfo) const {
  auto copy = std::make_unique<TTXO>();
  copy->Options = Options;
  copy->Rotation = Rotation;
  copy->text_ = text_.Clone();
  // The runs' fonts join the font table of the workbook the copy goes to.
  if (auto* globals = dynamic_cast<TWorkbookGlobals*>(sheetInfo.DestGlobals); globals != nullptr)
    copy->UpdateFonts(globals->Get_Workbook());
  copy->EmptyTextFont = EmptyTextFont;
  if (link_ != nullptr) copy->link_ = link_->Clone(&sheetInfo);
  return copy;
}

void TTXO::LoadFromStream(TBaseRecordLoader& loader, TWorkbookGlobals& globals,
                          std::unique_ptr<TBaseRecord> first) {
  // A null first fails the cast too and raises the same error. The record stays owned by first
  // until Load returns; Load moves out what it keeps of the chain.
  auto* record = dynamic_cast<TTXORecord*>(first.get());
  if (record == nullptr) XlsMessages::ThrowException(XlsErr{4});
  TObjFormulaContext context{loader.Get_Context().Xls, loader.Get_Context().FunctionCache};
  if (context.Xls == nullptr) context.Xls = globals.Get_Workbook();
  if (context.Cache == nullptr) context.Cache = &globals.Get_FunctionCache();
  Load(*record, context);
}

void TTXO::Load(TTXORecord& record, const TObjFormulaContext& context) {
  // The reads up to byte 15 rely on this check: options, rotation, 6 reserved bytes, text length
  // at 10, run bytes at 12 and font index at 14.
  if (record.Get_DataSize() < 16) XlsMessages::ThrowException(XlsErr{4});
  TBaseClientData::RemainingData.reset();
  Options = record.GetWord(0);
  Rotation = record.GetWord(2);
  Reserved.assign(record.Data.begin() + 4, record.Data.begin() + 10);
  const std::int32_t cchText = record.GetWord(10);
  const std::int32_t cbRuns = record.GetWord(12);
  TExcelFile* workbook = context.Xls;
  // Without a font table there is no font to name; the empty text then writes font 0.
  if (workbook != nullptr)
    EmptyTextFont = workbook->GetFont(record.GetWord(14));
  else
    EmptyTextFont.reset();
  text_.Clear();
  if (record.Continue != nullptr) {
    if (cchText == 0) {
      // An empty text has no pieces of its own, so the whole chain is kept as remaining data.
      RemainingData = std::move(record.Continue);
    } else {
      TxBaseRecord* piece = record.Continue.get();
      if (piece->Data.empty()) XlsMessages::ThrowException(XlsErr{14});
      // Byte 0 is the option byte, so the characters start at 1. After ReadStr, piece must be the
      // last text record, because the runs are looked for in the one behind it.
      std::int32_t pos = 1;
      std::u16string chars;
      std::uint8_t actual = piece->Data[0];
      StrOps::ReadStr(piece, pos, chars, piece->Data[0], actual, cchText);
      TRTFRunArray runs;
      const std::int32_t runCount = cbRuns / 8;
      if (runCount > 0) {
        piece = piece->Continue.get();
        if (piece == nullptr) XlsMessages::ThrowException(XlsErr{14});
        pos = 0;
        std::uint8_t entry[8] = {};
        for (std::int32_t i = 0; i < runCount; ++i) {
          BitOps::ReadMem(piece, pos, entry, 0, 8, nullptr);
          // The low 10 bits name the font; the bits above are masked off, so 0x0405 gives font 5.
          const std::int32_t fontIndex = (entry[2] | (entry[3] << 8)) & 0x3FF;
          runs.push_back(TRTFRun::Create(entry[0] | (entry[1] << 8),
                                         workbook != nullptr ? workbook->GetFont(fontIndex) : TTbnFont()));
        }
      }
      // piece is now the last record used. What hangs behind it is moved out, so it outlives the
      // record.
      RemainingData = std::move(piece->Continue);
      text_ = TRichString(std::move(chars), std::span<const TRTFRun>(runs));
    }
  }
  link_.reset();
  // A zero word at 16 is what SaveToStream writes for no link; a record of just 16 bytes has none
  // either.
  if (record.Get_DataSize() >= 18 && record.GetWord(16) != 0) {
    std::int32_t pos = 16;
    link_ = std::make_unique<TObjFormula>(record.Data, pos, context);
  }
}

void TTXO::SaveToStream(IDataStream& stream, TSaveData& saveData) {
  if (Reserved.size() != 6) TxoAssertion();
  const std::int32_t len = text_.Get_Length();
  // Checked before the header goes out, so a text that is too long leaves the stream as it was.
  if (len > kMaxTextLength)
    XlsMessages::ThrowException(XlsErr{60}, {text_.Value().substr(0, 64), kMaxTextLength});
  TExcelFile* workbook = saveData.ExcelFile;
  const std::vector<TTxoRunEntry> entries = TxoRunEntries(text_);
  const std::int32_t linkSize = link_ != nullptr ? link_->TotalSize() : 2;
  stream.WriteHeader(std::uint16_t{0x01B6}, static_cast<std::uint16_t>(16 + linkSize));
  stream.Write16(static_cast<std::uint16_t>(Options));
  stream.Write16(static_cast<std::uint16_t>(Rotation));
  stream.Write(Reserved, 6);
  stream.Write16(static_cast<std::uint16_t>(len));
  stream.Write16(static_cast<std::uint16_t>(len == 0 ? 0 : 8 * entries.size()));
  stream.Write16(
      static_cast<std::uint16_t>(EmptyTextFont.has_value() ? TxoFontIndex(workbook, *EmptyTextFont) : 0));
  if (link_ != nullptr)
    link_->SaveToStream(stream, saveData);
  else
    stream.Write16(0);
  if (len == 0) return;
  for (const auto& piece : TxoTextPieces(text_.Value())) TxoWritePiece(stream, piece);
  // 8224 / 8 is 1028 with nothing left over, so no entry is split between two records.
  constexpr std::size_t kRunsPerPiece = kTxoPieceBytes / 8;
  for (std::size_t from = 0; from < entries.size(); from += kRunsPerPiece) {
    const std::size_t count = std::min(kRunsPerPiece, entries.size() - from);
    // Zeroed in advance: a null font leaves index 0, and the last 4 bytes of an entry stay 0.
    std::vector<std::uint8_t> piece(count * 8, 0);
    for (std::size_t i = 0; i < count; ++i) {
      const TTxoRunEntry& e = entries[from + i];
      escher::SetU16(piece, i * 8, static_cast<std::uint16_t>(e.FirstChar));
      if (e.Font != nullptr)
        escher::SetU16(piece, i * 8 + 2, static_cast<std::uint16_t>(TxoFontIndex(workbook, *e.Font)));
    }
    TxoWritePiece(stream, piece);
  }
}

// Follows SaveToStream record by record, with 4 bytes for each header. "Hi" stored narrow, without
// runs or link, takes 22 for the record, 4 + 3 for the text and 4 + 16 for the two run entries, 49
// in all.
std::int64_t TTXO::TotalSize() const {
  const std::int64_t linkSize = link_ != nullptr ? link_->TotalSize() : 2;
  std::int64_t size = 20 + linkSize;
  if (text_.Get_Length() == 0) return size;
  for (const auto& piece : TxoTextPieces(text_.Value())) size += 4 + static_cast<std::int64_t>(piece.size());
  const auto runBytes = static_cast<std::int64_t>(8 * TxoRunEntries(text_).size());
  const std::int64_t runPieces = (runBytes + kTxoPieceBytes - 1) / kTxoPieceBytes;
  return size + 4 * runPieces + runBytes;
}

// A text without a link holds no cell reference, so this and the calls below have nothing to
// adjust then.
void TTXO::ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset, TSheetInfo&) {
  if (link_ != nullptr) link_->ArrangeCopyRange(rowOffset, colOffset);
}

void TTXO::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                              TSheetInfo& sheetInfo) {
  if (link_ != nullptr) link_->ArrangeInsertRange(range, rowCount, colCount, &sheetInfo);
}

void TTXO::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t rowOffset, std::int32_t colOffset,
                            TSheetInfo& sheetInfo) {
  if (link_ != nullptr) link_->ArrangeMoveRange(range, rowOffset, colOffset, &sheetInfo);
}

void TTXO::ArrangeCopySheet(TSheetInfo& sheetInfo) {
  if (link_ != nullptr) link_->ArrangeCopySheet(&sheetInfo);
}

void TTXO::UpdateDeletedRanges(TDeletedRanges& deletedRanges) {
  if (link_ != nullptr) link_->UpdateDeletedRanges(deletedRanges);
}

// Works for a link of a single token that resolves to an address on a known sheet; otherwise the
// last text stays. An address without a sheet name is looked up on the active sheet.
void TTXO::Refresh(TExcelFile* workbook) const {
  if (workbook == nullptr || link_ == nullptr || link_->Tokens().Get_Count() != 1) return;
  const TCellAddress address = link_->Address(workbook);
  if (!address.HasValue()) return;
  const std::int32_t sheet =
      address.Sheet.empty() ? workbook->Get_ActiveSheet() : workbook->GetSheetIndex(address.Sheet, false);
  if (sheet <= 0) return;
  std::int32_t xf = 0;
  const TCellValue value = workbook->GetCellValue(sheet, address.Row, address.Col, xf);
  const std::u16string format = workbook->GetCellVisibleFormatDef(sheet, address.Row, address.Col);
  text_ = TRichString(TTbnNumberFormat::FormatValue(value, format, workbook), text_, 0);
}

TRichString TTXO::GetText(TExcelFile* workbook) const {
  Refresh(workbook);
  return text_;
}

// The link is left in place, so a linked text set here lasts until the next GetText that can read
// the cell.
void TTXO::SetText(const TRichString& text, TExcelFile* workbook) {
  text_ = text.Clone();
  UpdateFonts(workbook);
}

void TTXO::UpdateFonts(TExcelFile* workbook) const {
  if (workbook == nullptr) return;
  for (const TRTFRun& r : text_.Runs()) workbook->AddFont(r.Font);
}

// Gives the link's formula as text, not the value in the cell.
std::u16string TTXO::LinkedCellValue(TExcelFile* workbook) const {
  if (link_ == nullptr || link_->Tokens().Get_Count() == 0) return u"";
  return TFormulaConvertInternalToText::AsString(link_->Tokens(), 0, 0, workbook);
}

// Takes over the tokens and replaces an earlier link. With an empty list link_ is set, yet
// Get_IsLinkedText answers false.
void TTXO::SetLinkedCell(std::unique_ptr<TParsedTokenList> tokens) {
  link_ = std::make_unique<TObjFormula>(std::move(tokens));
}

bool TTXO::Get_IsLinkedText() const { return link_ != nullptr && link_->Tokens().Get_Count() > 0; }

TParsedTokenList* TTXO::Get_Tokens() const { return link_ != nullptr ? &link_->Tokens() : nullptr; }

// Codes not listed fall back to 1. The default option word gives (0x0212 >> 1) & 7 = 1 and so 1.
std::int32_t TTXO::GetHAlign() const {
  switch (GetTxoHAlign()) {
    case 2:
      return 2;
    case 3:
      return 3;
    case 4:
      return 5;
    case 7:
      return 7;
    default:
      return 1;
  }
}

TDrawingAlignment TTXO::GetHDAlign() const {
  return TDrawingRichString::DrawingHAlignFromAlign(static_cast<THTbnAlignment>(GetHAlign()));
}

std::int32_t TTXO::GetVAlign() const { return LegacyTextCodes::VAlign(GetTxoVAlign()); }

namespace LegacyTextCodes {

// Codes other than 4 pass through unchanged, while TTXO::GetHAlign turns unknown ones into 1.
std::int32_t HAlign(std::int32_t legacy) { return legacy == 4 ? 5 : legacy; }

// Moves the codes to a zero base: 2, 3 and 4 drop by one, 7 becomes 4, and 1 or an unknown code
// gives 0.
std::int32_t VAlign(std::int32_t legacy) {
  switch (legacy) {
    case 2:
      return 1;
    case 3:
      return 2;
    case 4:
      return 3;
    case 7:
      return 4;
    default:
      return 0;
  }
}

// 1 bottom to top is the same in both; vertical (stacked) and top to bottom (clockwise) swap.
std::int32_t Rotation(std::int32_t rotation) {
  if (rotation == 2) return 3;
  if (rotation == 3) return 2;
  return rotation;
}

}  // namespace LegacyTextCodes

}  // namespace tabulon
