/*
 * Small conversions from numeric codes: a range test, a parameter's name and a zlib compression
 * level. None of them throws on an unknown number; each has a fallback result.
 */
#include "engine/core/tbn_consts.h"

#include <zlib.h>

namespace tabulon {

bool TInternalNameRangeRTTI(int32_t value) { return value >= 0 && value <= 13; }

// The value is the index into the table, so the order of the names is part of the contract:
// inserting one in the middle renames all that follow.
std::u16string TTbnParamRTTI(int32_t value) {
  static const char16_t* const kNames[] = {u"ActiveSheet",
                                           u"SheetFrom",
                                           u"SheetDest",
                                           u"SheetCount",
                                           u"CellMergedIndex",
                                           u"NamedRangeIndex",
                                           u"ImageIndex",
                                           u"ObjectIndex",
                                           u"CommentIndex",
                                           u"SourceSheet",
                                           u"HyperLinkIndex",
                                           u"OutlineLevel",
                                           u"IgnoreCase",
                                           u"AutoShapeIndex",
                                           u"ChartIndex",
                                           u"SeriesIndex",
                                           u"ConditionalFormatIndex",
                                           u"PercentOfUsedSheet",
                                           u"Level",
                                           u"PageScale",
                                           u"DataValidationIndex",
                                           u"FormatIndex",
                                           u"NumberOfThreads",
                                           u"Index",
                                           u"FirstSheetVisible",
                                           u"ScreenScaling",
                                           u"Position",
                                           u"Count",
                                           u"InsertMode",
                                           u"CopyMode"};
  // With 30 names, 29 gives "CopyMode" and 30 or a negative value gives an empty text. The cast
  // keeps the comparison signed.
  if (value < 0 || value >= static_cast<int32_t>(sizeof kNames / sizeof kNames[0])) return std::u16string();
  return kNames[value];
}

// The incoming numbers are not a rising scale: 1 is fastest, 2 stores without compressing and 3
// compresses hardest, so they cannot be passed to zlib directly.
int32_t TTbnConsts::ConvertZLibCompressionLevel(TCompressionLevel level) {
  switch (level) {
    case 1:
      return Z_BEST_SPEED;
    case 2:
      return Z_NO_COMPRESSION;
    case 3:
      return Z_BEST_COMPRESSION;
    // Any other level, 0 included, leaves the choice to zlib.
    default:
      return Z_DEFAULT_COMPRESSION;
  }
}

}  // namespace tabulon
