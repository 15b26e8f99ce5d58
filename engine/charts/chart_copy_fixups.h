#pragma once
// What a copied chart record must re-index: number formats and fonts are the workbook's, so a copy
// into another workbook refers to equal entries of the target workbook, and the fonts a chart owns
// are copied for the chart's copy in any workbook.
#include <cstdint>
#include <vector>

#include "engine/graphics/ui_color.h"

namespace tabulon {

class TSheetInfo;
class TWorkbookGlobals;

struct TChartCopyFixups {
  // Both null when the copy stays in its workbook (or no context is given).
  static TWorkbookGlobals* SourceGlobals(const TSheetInfo* sheetInfo);
  static TWorkbookGlobals* TargetGlobals(const TSheetInfo* sheetInfo);

  // The target's index of the source's number format; the index as it is within one workbook.
  static std::int32_t CopyNumberFormat(std::int32_t index, const TSheetInfo* sheetInfo);
  // The target's index (binary numbering, no font 4) of the source's font: the same index within
  // one workbook and an equal font in another for a shared font; a chart's own font gets a copy of
  // its own (one per source font and copy, kept as the font's CopiedIndex).
  static std::int32_t CopyFontIndex(std::int32_t fontIndex, const TSheetInfo* sheetInfo);
  // Re-indexes the font word of every run, from byte first + 2 on, step bytes apart.
  static void AdaptRTF(std::int32_t first, std::int32_t step, const TSheetInfo* sheetInfo,
                       const std::vector<std::uint8_t>& body, std::vector<std::uint8_t>& newBody);

  // The binary format's LongRGB: red in the lowest byte.
  static TUIColor ColorFromLong(std::uint32_t value) {
    return TUIColor::FromArgb(static_cast<std::int32_t>(value & 0xFF),
                              static_cast<std::int32_t>((value >> 8) & 0xFF),
                              static_cast<std::int32_t>((value >> 16) & 0xFF));
  }
};

}  // namespace tabulon
