/*
 * Translates the font and number format indexes of a chart record being copied, from the tables of
 * the source workbook to those of the target. Number formats change only between two workbooks.
 * Fonts also change within one when the chart owns them, since its copy must not share them. Rich
 * text runs go through the same font translation, run by run.
 */
#include "engine/charts/chart_copy_fixups.h"

#include "engine/core/model_bases.h"
#include "engine/core/xls_messages.h"
#include "engine/model/workbook_globals.h"
#include "engine/styles/font_records.h"
#include "engine/styles/format_records.h"

namespace tabulon {

TWorkbookGlobals* TChartCopyFixups::SourceGlobals(const TSheetInfo* sheetInfo) {
  if (sheetInfo == nullptr || !sheetInfo->DiffWorkbook()) return nullptr;
  return dynamic_cast<TWorkbookGlobals*>(sheetInfo->SourceGlobals);
}

TWorkbookGlobals* TChartCopyFixups::TargetGlobals(const TSheetInfo* sheetInfo) {
  if (sheetInfo == nullptr || !sheetInfo->DiffWorkbook()) return nullptr;
  return dynamic_cast<TWorkbookGlobals*>(sheetInfo->DestGlobals);
}

std::int32_t TChartCopyFixups::CopyNumberFormat(std::int32_t index, const TSheetInfo* sheetInfo) {
  TWorkbookGlobals* source = SourceGlobals(sheetInfo);
  TWorkbookGlobals* target = TargetGlobals(sheetInfo);
  if (source == nullptr || target == nullptr) return index;
  // The format travels as its text, because the same index can stand for another format in the
  // target.
  return target->Get_Formats().AddFormat(source->Get_Formats().Format(index));
}

std::int32_t TChartCopyFixups::CopyFontIndex(std::int32_t fontIndex, const TSheetInfo* sheetInfo) {
  auto* source = sheetInfo != nullptr ? dynamic_cast<TWorkbookGlobals*>(sheetInfo->SourceGlobals) : nullptr;
  if (source == nullptr || source->Get_Fonts().Get_Count() == 0) return fontIndex;
  auto* target = dynamic_cast<TWorkbookGlobals*>(sheetInfo->DestGlobals);
  // Without a target the copy stays in the source workbook, where a chart's own font is still
  // duplicated.
  if (target == nullptr) target = source;
  TFontRecord& font = *source->Get_Fonts().GetFontRecord(fontIndex);
  TFontRecordList& targetFonts = target->Get_Fonts();
  if (font.Reusable) return target == source ? fontIndex : targetFonts.AddFont(font.TbnFont());
  // A chart owns its fonts: its copy gets fonts of its own, one for each font of the source, which
  // the font remembers for the other references of the same copy.
  if (font.CopiedIndex > 0 && font.CopiedIndex != fontIndex) {
    const std::int32_t count = targetFonts.Get_Count();
    // Binary numbering skips 4, so index 7 is the font at position 6. The remembered index counts
    // only if it lies in the target's list and still names an equal font that is not shared.
    const std::int32_t position = font.CopiedIndex > 4 ? font.CopiedIndex - 1 : font.CopiedIndex;
    if (font.CopiedIndex != 4 && position < count) {
      const TFontRecord& copied = *targetFonts.GetFontRecord(font.CopiedIndex);
      if (!copied.Reusable && copied.SameFont(font)) return font.CopiedIndex;
    }
  }
  auto copy = std::unique_ptr<TFontRecord>(static_cast<TFontRecord*>(font.MemberwiseClone().release()));
  // The clone also takes over CopiedIndex, which describes copies of the source font and not of
  // the new one.
  copy->CopiedIndex = -1;
  font.CopiedIndex = targetFonts.AddNotReusableFont(std::move(copy));
  return font.CopiedIndex;
}

void TChartCopyFixups::AdaptRTF(std::int32_t first, std::int32_t step, const TSheetInfo* sheetInfo,
                                const std::vector<std::uint8_t>& body, std::vector<std::uint8_t>& newBody) {
  if (sheetInfo == nullptr || sheetInfo->SourceGlobals == nullptr) return;
  // Indexes are written back at the offsets they were read from, so both bodies must have the same
  // layout.
  if (body.size() != newBody.size()) XlsMessages::ThrowException(XlsErr{0});
  // With first 2, step 4 and 10 bytes, the font words at 4 and 8 are mapped. The test on pos + 1
  // keeps a cut-off word from being read.
  for (std::size_t pos = static_cast<std::size_t>(first) + 2; pos + 1 < body.size();
       pos += static_cast<std::size_t>(step)) {
    const std::int32_t font = body[pos] | (body[pos + 1] << 8);
    const std::int32_t mapped = CopyFontIndex(font, sheetInfo);
    // The low byte goes first: 0x0105 is written as 05 01.
    newBody[pos] = static_cast<std::uint8_t>(mapped);
    newBody[pos + 1] = static_cast<std::uint8_t>(mapped >> 8);
  }
}

}  // namespace tabulon
