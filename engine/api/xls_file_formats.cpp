// Cell formats, fonts, the colour palette and the theme colours of the workbook object.
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/messages.h"
#include "engine/core/tbn_messages.h"
#include "engine/graphics/color_spaces.h"
#include "engine/model/cell_list.h"
#include "engine/model/sheet.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/shapes/theme.h"
#include "engine/shapes/theme_fonts.h"
#include "engine/styles/apply_format.h"
#include "engine/styles/drawing_color.h"
#include "engine/styles/font_records.h"
#include "engine/styles/format_records.h"
#include "engine/styles/palette_record.h"
#include "engine/styles/tbn_format.h"
#include "engine/styles/theme_record.h"
#include "engine/styles/xf_records.h"

namespace tabulon {

namespace {

// Reads and changes the cell formats, fonts, palette and theme held in the workbook globals. Cells
// store only an index into the list of cell formats: AddFormat turns a format into such an index,
// and the range form of SetCellFormat reads the format of a cell, applies the change and stores
// the index that comes back. Rows, columns and palette entries count from 1 here and from 0 in the
// model, so they are lowered by one on the way in. A theme edited in place must be followed by
// InvalidateData on its record.
constexpr std::int32_t kPaletteSize = 56;

// Every automatic colour of the format becomes the automatic colour of its own kind.
const TTbnFormat& FixColors(const TTbnFormat& format, TTbnFormat& own) {
  // The returned reference is either the caller's format or own, so both must outlive its use.
  const TTbnFormat* result = &format;
  // Reads go through result and writes through own, so the member pickers have to work on const
  // and non-const formats alike. A colour that is not automatic, or already has the right kind,
  // causes no copy.
  const auto one = [&](auto member, TAutomaticColor kind) {
    const TExcelColor& color = member(*result);
    if (!color.IsAutomatic() || color == TExcelColor::FromAutomatic(kind)) return;
    if (result != &own) {
      // The caller's format stays as it was: the first change works on a copy.
      format.CloneTo(own);
      result = &own;
    }
    member(own) = TExcelColor::FromAutomatic(kind);
  };
  one(
      [](auto& f) -> auto& { return f.Font.Color; }, TAutomaticColor::Font);
  one(
      [](auto& f) -> auto& { return f.Borders.Left.Color; }, TAutomaticColor::DefaultForeground);
  one(
      [](auto& f) -> auto& { return f.Borders.Right.Color; }, TAutomaticColor::DefaultForeground);
  one(
      [](auto& f) -> auto& { return f.Borders.Top.Color; }, TAutomaticColor::DefaultForeground);
  one(
      [](auto& f) -> auto& { return f.Borders.Bottom.Color; }, TAutomaticColor::DefaultForeground);
  one(
      [](auto& f) -> auto& { return f.Borders.Diagonal.Color; }, TAutomaticColor::DefaultForeground);
  // The automatic fill colours depend on the pattern, and foreground and background each have
  // their own default for it.
  const TTbnPatternStyle pattern = result->FillPattern.Pattern;
  one(
      [](auto& f) -> auto& { return f.FillPattern.FgColor; }, TXFRecord::GetDefaultFgAutoColor(pattern));
  one(
      [](auto& f) -> auto& { return f.FillPattern.BgColor; }, TXFRecord::GetDefaultBgAutoColor(pattern));
  return *result;
}

}  // namespace

// --- formats ---

TTbnFormat TXlsFile::GetFormat(std::int32_t XF) {
  CheckWorkbook();
  return workbook_->Globals().GetCellFormat(XF);
}

std::u16string TXlsFile::GetFormatString(std::int32_t XF) {
  TWorkbookGlobals& globals = workbook_->Globals();
  // An index outside the list reads as format 0 instead of raising an error.
  if (XF < 0 || XF >= globals.Get_CellXFs().Get_Count()) XF = 0;
  return globals.Get_Formats().Format(globals.Get_CellXFs().Get_Item(XF)->FormatIndex);
}

std::int32_t TXlsFile::AddFormat(const TTbnFormat& format) {
  CheckWorkbook();
  if (format.IsStyle) TTbnMessages::ThrowException(TbnErr{159});
  TTbnFormat own;
  const TTbnFormat& fixed = FixColors(format, own);
  TWorkbookGlobals& globals = workbook_->Globals();
  std::unique_ptr<TXFRecord> record = TXFRecord::Create(fixed, globals, true, false);
  TXFRecordList& xfs = globals.Get_CellXFs();
  // An equal entry is reused, so adding the same format twice gives the same index. A new one goes
  // to the end, which leaves the indexes already stored in cells valid.
  std::int32_t existing = -1;
  if (xfs.FindFormat(record.get(), existing)) return existing;
  xfs.Add(std::move(record));
  return xfs.Get_Count() - 1;
}

void TXlsFile::SetFormat(std::int32_t XF, const TTbnFormat& format) {
  CheckWorkbook();
  TWorkbookGlobals& globals = workbook_->Globals();
  TXFRecordList& xfs = globals.Get_CellXFs();
  CheckRange(XF, 0, xfs.Get_Count() - 1, TbnParam::FormatIndex);
  // The list addressed here holds cell formats only; styles change through their names.
  if (format.IsStyle) TTbnMessages::ThrowException(TbnErr{160});
  TTbnFormat own;
  const TTbnFormat& fixed = FixColors(format, own);
  // The entry is replaced in place, so cells holding this index take on the new format without
  // being visited. The last argument is true for entry 0 alone.
  xfs.SetThis(XF, TXFRecord::Create(fixed, globals, true, XF == 0));
}

// --- cells ---

std::int32_t TXlsFile::GetCellFormat(std::int32_t row, std::int32_t col) {
  CheckWorkbook();
  return GetCellFormat(activeSheet_, row, col);
}

std::int32_t TXlsFile::GetCellFormat(std::int32_t sheet, std::int32_t row, std::int32_t col) {
  CheckWorkbook();
  CheckSheet(sheet);
  CheckRowAndCol(row, col);
  return SheetModel(sheet).Cells->GetXFFormat(row - 1, col - 1, -1);
}

void TXlsFile::SetCellFormat(std::int32_t row, std::int32_t col, std::int32_t XF) {
  CheckWorkbook();
  SetCellFormat(activeSheet_, row, col, XF);
}

void TXlsFile::SetCellFormat(std::int32_t sheet, std::int32_t row, std::int32_t col, std::int32_t XF) {
  CheckWorkbook();
  CheckSheet(sheet);
  CheckRowAndCol(row, col);
  // A format index past the list would be saved pointing at no format.
  if (XF >= 0) CheckRange(XF, 0, Get_FormatCount() - 1, TbnParam::FormatIndex);
  // A negative XF skips the range check and reaches the cell list as it is.
  SheetModel(sheet).Cells->SetFormat(row - 1, col - 1, XF);
}

THTbnAlignment TXlsFile::GetFormatHorizontalAlign(std::int32_t sheet, std::int32_t row, std::int32_t col) {
  CheckWorkbook();
  const TXFRecordList& xfs = workbook_->Globals().Get_CellXFs();
  std::int32_t XF = GetCellVisibleFormat(sheet, row, col);
  // The list is read directly, so an index outside it has to be turned into 0 first.
  if (XF < 0 || XF >= xfs.Get_Count()) XF = 0;
  return xfs.Get_Item(XF)->Alignment.HAlignment;
}

bool TXlsFile::GetFormatWraps(std::int32_t sheet, std::int32_t row, std::int32_t col) {
  CheckWorkbook();
  const TXFRecordList& xfs = workbook_->Globals().Get_CellXFs();
  std::int32_t XF = GetCellVisibleFormat(sheet, row, col);
  if (XF < 0 || XF >= xfs.Get_Count()) XF = 0;
  return xfs.Get_Item(XF)->Alignment.WrapText;
}

void TXlsFile::SetCellFormat(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2,
                             const TTbnFormat& format, const TTbnApplyFormat& apply, bool exteriorBorders) {
  CheckWorkbook();
  CheckActiveSheet();
  CheckRowAndCol(row1, col1);
  CheckRowAndCol(row2, col2);
  // Corners given the other way round name the same range.
  if (row1 > row2) std::swap(row1, row2);
  // The loops below run upwards from the first corner and would visit nothing if the corners
  // stayed reversed.
  if (col1 > col2) std::swap(col1, col2);
  TCellList& cells = *ActiveSheetModel().Cells;

  // Runs of cells with one XF (and, with exterior borders, the same outline sides) share the
  // result instead of building the format again.
  std::int32_t lastOld = -2;
  // The sides value runs from 0 to 15, so -1 matches none and the first cell is sure to build its
  // format.
  std::int32_t lastSides = -1;
  std::int32_t lastNew = -1;
  const auto formatOneCell = [&](std::int32_t row, std::int32_t col) {
    TTbnApplyFormat own;
    const TTbnApplyFormat* selection = &apply;
    std::int32_t sides = 0;
    if (exteriorBorders) {
      // Each outline side stays selected only for cells on that edge: for rows 2 to 5, Top is kept
      // in row 2 and Bottom in row 5. The caller's selection is left alone.
      own = apply;
      own.Borders.Left = apply.Borders.Left && col == col1;
      own.Borders.Right = apply.Borders.Right && col == col2;
      own.Borders.Top = apply.Borders.Top && row == row1;
      own.Borders.Bottom = apply.Borders.Bottom && row == row2;
      // Packs the four sides into one number to compare with the previous cell. With all sides
      // selected, the top left corner of a larger range gives 1 + 4 = 5 and an inner cell gives 0.
      sides = (own.Borders.Left ? 1 : 0) | (own.Borders.Right ? 2 : 0) | (own.Borders.Top ? 4 : 0) |
              (own.Borders.Bottom ? 8 : 0);
      selection = &own;
    }
    const std::int32_t old = cells.GetXFFormat(row - 1, col - 1, -1);
    if (old != lastOld || sides != lastSides) {
      TTbnFormat changed = GetFormat(old);
      // When Apply reports no change, the cell keeps its index and no format is looked up or
      // added.
      lastNew = selection->Apply(changed, format) ? AddFormat(changed) : old;
      lastOld = old;
      lastSides = sides;
    }
    // A cell whose index stays the same is not written.
    if (lastNew != old) cells.SetFormat(row - 1, col - 1, lastNew);
  };

  if (exteriorBorders && apply.Get_HasOnlyBorders()) {
    // Inner cells would get nothing: only the outline is visited.
    for (const std::int32_t row : {row1, row2}) {
      for (std::int32_t col = col1; col <= col2; ++col) formatOneCell(row, col);
      // In a range of one row, top and bottom are the same cells, so the second round is skipped.
      if (row1 == row2) break;
    }
    for (const std::int32_t col : {col1, col2}) {
      // The corners were done with the rows, so only the rows between are left: for rows 2 to 5
      // these are 3 and 4.
      for (std::int32_t row = row1 + 1; row < row2; ++row) formatOneCell(row, col);
      if (col1 == col2) break;
    }
    return;
  }
  for (std::int32_t row = row1; row <= row2; ++row)
    for (std::int32_t col = col1; col <= col2; ++col) formatOneCell(row, col);
}

// --- fonts ---

TTbnFont TXlsFile::GetFont(std::int32_t fontIndex) {
  return workbook_->Globals().Get_Fonts().GetFont(fontIndex);
}

void TXlsFile::SetFont(std::int32_t fontIndex, const TTbnFont& font) {
  CheckWorkbook();
  workbook_->Globals().Get_Fonts().SetThis(fontIndex, std::make_unique<TFontRecord>(font));
}

std::int32_t TXlsFile::AddFont(const TTbnFont& font) {
  return workbook_->Globals().Get_Fonts().AddFont(font);
}

// --- palette ---

TUIColor TXlsFile::GetColorPalette(std::int32_t index) {
  return workbook_->Globals().GetRgbColorPalette(index - 1);
}

void TXlsFile::SetColorPalette(std::int32_t index, TUIColor color) {
  CheckWorkbook();
  workbook_->Globals().SetColorPalette(index - 1, color);
}

bool TXlsFile::PaletteContainsColor(TUIColor color) {
  return workbook_->Globals().PaletteContainsColor(color);
}

std::int32_t TXlsFile::GetColorPaletteVersion() {
  // The palette record may be absent; that counts as version 0.
  const TPaletteRecord* palette = workbook_->Globals().Palette.get();
  return palette == nullptr ? 0 : palette->Version();
}

std::int32_t TXlsFile::NearestColorIndex(TUIColor color) {
  // With an empty list the other overload returns the closest entry and leaves the palette alone.
  std::vector<bool> none;
  return NearestColorIndex(color, none);
}

// Finds the entry for a colour and may change the palette to make room for it. An exact match is
// returned first; otherwise, with a list in used, the closest unmarked entry is overwritten with
// the colour. The list is indexed by entry number from 1, so it needs 57 slots to cover all 56
// entries, and the entry returned is marked in it where it has a slot.
std::int32_t TXlsFile::NearestColorIndex(TUIColor color, std::vector<bool>& used) {
  const TWorkbookGlobals& globals = workbook_->Globals();
  const TLabColor lab = TLabColor::Create(color);
  std::int32_t best = 1;
  double bestDistance = -1;
  for (std::int32_t i = 1; i <= kPaletteSize; ++i) {
    const double d = lab.DistanceSquared(globals.GetLabColorPalette(i - 1));
    // A negative distance means nothing has been compared yet. The strict comparison keeps the
    // lowest entry when two are equally close.
    if (bestDistance < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
    if (d == 0) break;
  }
  const std::size_t length = used.size();
  // Entries past the end of the list are not marked, so a short list is never written out of
  // bounds.
  const auto mark = [&](std::int32_t entry) {
    if (static_cast<std::size_t>(entry) < length) used[static_cast<std::size_t>(entry)] = true;
  };
  if (bestDistance == 0) {
    mark(best);
    return best;
  }
  if (length == 0) return best;

  // Entries 1 and 2 (and the unused slot 0) are never given away.
  for (std::size_t i = 0; i < 3 && i < length; ++i) used[i] = true;
  std::int32_t free = -1;
  double freeDistance = -1;
  // Only entries with a slot in the list can be given away: a list of 10 slots offers entries 3 to
  // 9 at most.
  for (std::int32_t i = 1; i <= kPaletteSize && static_cast<std::size_t>(i) < length; ++i) {
    if (used[static_cast<std::size_t>(i)]) continue;
    const double d = lab.DistanceSquared(globals.GetLabColorPalette(i - 1));
    if (freeDistance < 0 || d < freeDistance) {
      free = i;
      freeDistance = d;
    }
  }
  // Every entry the list covers is taken, or it has three slots or fewer, so the closest existing
  // colour has to do.
  if (free < 0) {
    mark(best);
    return best;
  }
  // This changes the palette of the workbook, so a lookup with a list in used is not a plain read.
  SetColorPalette(free, color);
  mark(free);
  return free;
}

void TXlsFile::OptimizeColorPalette() {
  CheckWorkbook();
  TWorkbookGlobals& globals = workbook_->Globals();
  globals.Get_CellXFs().OptimizeColorPalette(kPaletteSize, globals, this);
}

// --- theme ---

TDrawingColor TXlsFile::GetColorTheme(TThemeColor themeColor) {
  return workbook_->Globals().Get_Theme()->Elements()->ColorScheme()->Item(themeColor);
}

// Shares the theme object of the workbook itself, whereas GetTheme returns a clone. A change made
// through this pointer does not come with the InvalidateData call the setters below make.
std::shared_ptr<ITheme> TXlsFile::GetThemeNoClone() { return workbook_->Globals().Get_Theme(); }

std::shared_ptr<ITheme> TXlsFile::GetTheme() { return workbook_->Globals().Get_Theme()->Clone(); }

void TXlsFile::SetTheme(const ITheme& theme) {
  CheckWorkbook();
  // A clone is stored, so the workbook does not share the caller's theme object.
  workbook_->Globals().Get_ThemeRecord().SetTheme(theme.Clone());
}

void TXlsFile::SetColorTheme(TThemeColor themeColor, const TDrawingColor& color) {
  CheckWorkbook();
  TThemeRecord& record = workbook_->Globals().Get_ThemeRecord();
  record.Theme()->Elements()->ColorScheme()->SetItem(themeColor, color);
  // The colour was set inside the theme, past the record, so the record must be told that its data
  // is out of date.
  record.InvalidateData();
}

const TThemeFont* TXlsFile::GetThemeFont(TFontScheme scheme) {
  const IThemeFontScheme& fonts = *workbook_->Globals().Get_Theme()->Elements()->FontScheme();
  switch (scheme) {
    case TFontScheme::Major:
      return fonts.MajorFont();
    case TFontScheme::Minor:
      return fonts.MinorFont();
    // A scheme other than Major or Minor has no font in the theme, so callers must expect null.
    default:
      return nullptr;
  }
}

void TXlsFile::SetThemeFont(TFontScheme scheme, const TThemeFont& font) {
  CheckWorkbook();
  // The theme holds only these two fonts: any other scheme would be dropped in silence.
  CheckRange(static_cast<std::int32_t>(scheme), static_cast<std::int32_t>(TFontScheme::Minor),
             static_cast<std::int32_t>(TFontScheme::Major), TbnParam::Index);
  TThemeRecord& record = workbook_->Globals().Get_ThemeRecord();
  IThemeFontScheme& fonts = *record.Theme()->Elements()->FontScheme();
  if (scheme == TFontScheme::Major)
    fonts.SetMajorFont(font.Clone());
  else
    fonts.SetMinorFont(font.Clone());
  record.InvalidateData();
}

TThemeColor TXlsFile::NearestColorTheme(TUIColor color, double& tint) {
  CheckWorkbook();
  tint = 0;
  TThemeColor result = TThemeColor::Dark1;
  const THSLColor wanted = THSLColor::Create(color);
  double bestDistance = -1;
  double bestTint = 2.0;
  for (std::int32_t i = 0; i <= 11; ++i) {
    const TThemeColor slot = static_cast<TThemeColor>(i);
    // Theme colours are resolved against this workbook before they are compared.
    const THSLColor theme = THSLColor::Create(GetColorTheme(slot).ToColor(this));
    const double d = THSLColor::DistanceSquared(theme.Hue, theme.Sat, wanted.Hue, wanted.Sat);
    const double t = THSLColor::GetTint(theme.Lum, wanted.Lum);
    if (bestDistance < 0 || d < bestDistance || (d == bestDistance && std::fabs(t) < std::fabs(bestTint))) {
      result = slot;
      bestDistance = d;
      bestTint = t;
      tint = t;
      // Nothing can beat a slot that matches without a tint, so the search ends here.
      if (d == 0 && t == 0) break;
    }
  }
  return result;
}

}  // namespace tabulon
