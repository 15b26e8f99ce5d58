#pragma once
// Workbook globals for the XF tests: the formatting lists over a palette workbook, a style format
// added as the workbook model does it (replacing the named style's XF or appending one), and the
// palette writes recorded.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/styles/font_records.h"
#include "engine/styles/format_records.h"
#include "engine/styles/style_records.h"
#include "engine/styles/xf_records.h"
#include "tests/engine/styles/palette_workbook.h"

namespace tabulon::testing {

class TTestStyleGlobals : public TStyleGlobals {
 public:
  TTestStyleGlobals() { Patterns.EnsureRequiredFills(); }

  TExcelFile* Get_Workbook() override { return &Workbook; }
  std::int32_t Get_XlsWriterVersion() override { return WriterVersion; }
  TFontRecordList& Get_Fonts() override { return Fonts; }
  TFormatRecordList& Get_Formats() override { return Formats; }
  TStyleRecordList& Get_Styles() override { return Styles; }
  TXFRecordList& Get_StyleXFs() override { return StyleXFs; }
  TXFRecordList& Get_CellXFs() override { return CellXFs; }
  TBorderList& Get_Borders() override { return Borders; }
  TPatternList& Get_Patterns() override { return Patterns; }
  std::int32_t AddStyleFormat(const TTbnFormat& format, const std::u16string& styleName) override {
    TTbnFormat f = format;
    f.IsStyle = true;
    const std::int32_t xf = Styles.GetStyle(styleName);
    std::unique_ptr<TXFRecord> r = TXFRecord::Create(f, *this, false, xf == 0);
    if (xf >= 0 && xf < StyleXFs.Get_Count()) {
      const TXFRecord* added = r.get();
      StyleXFs.SetThis(xf, std::move(r));
      CellXFs.UpdateChangedStyleInCellXF(xf, added, false);
      return xf;
    }
    StyleXFs.Add(std::move(r));
    return StyleXFs.Get_Count() - 1;
  }
  void SetColorPalette(std::int32_t position, TUIColor color) override {
    PaletteWrites.emplace_back(position, color);
    Workbook.SetColor(position + 1, color);
  }

  // The default format with an Arial font of the automatic colour: nothing in it needs XFEXT.
  static TTbnFormat Plain() {
    TTbnFormat f = TTbnFormat::CreateStandard2007();
    f.Font = TTbnFont::Create();
    return f;
  }

  // A Normal style on style XF 0 and the format as cell XF 0.
  void MakeStandard(const TTbnFormat& format = Plain()) {
    AddStyleFormat(format, u"Normal");
    Styles.SetStyle(u"Normal", 0);
    CellXFs.Add(TXFRecord::Create(format, *this, true, false));
  }

  TSaveData SaveData() {
    TSaveData s;
    s.ExcelFile = &Workbook;
    s.Borders = &Borders;
    s.XlsWriterVersion = WriterVersion;
    return s;
  }

  TPaletteWorkbook Workbook;
  std::int32_t WriterVersion = 0;
  TFontRecordList Fonts;
  TFormatRecordList Formats;
  TStyleRecordList Styles;
  TXFRecordList StyleXFs;
  TXFRecordList CellXFs;
  TBorderList Borders;
  TPatternList Patterns;
  std::vector<std::pair<std::int32_t, TUIColor>> PaletteWrites;
};

}  // namespace tabulon::testing
