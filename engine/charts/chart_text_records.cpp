/*
 * Reads the fields of chart texts, fonts, formatting runs, data labels and legends straight from
 * the raw bodies, by fixed offset on each call. Some answers come from child records instead, such
 * as a text's series or a legend's size, with a fallback when the child is absent. The CopyTo
 * overrides let the base make the copy first and then rewrite the font indexes in it.
 */
#include "engine/charts/chart_text_records.h"

#include <algorithm>
#include <span>

#include "engine/charts/chart_copy_fixups.h"
#include "engine/charts/chart_series_records.h"
#include "engine/charts/chart_type_records.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {
constexpr std::int32_t kChartUnits = 4000;

std::int32_t ClampUnits(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, kChartUnits));
}
}  // namespace

// ---- TEXT

std::int32_t TChartTextRecord::Get_HAlign() const {
  rtl::CheckSpan(Data.size(), 0, 1);
  switch (Data[0]) {
    case 2:
      return 2;
    case 3:
      return 3;
    case 4:
      return 5;
    default:
      return 1;
  }
}

std::int32_t TChartTextRecord::Get_VAlign() const {
  rtl::CheckSpan(Data.size(), 1, 1);
  const std::int32_t v = Data[1];
  return v >= 2 && v <= 4 ? v - 1 : 0;
}

TUIColor TChartTextRecord::Get_TextColor() const {
  // The mask drops the top byte, so only the low 24 bits reach the colour conversion.
  return TChartCopyFixups::ColorFromLong(static_cast<std::uint32_t>(GetCardinal(4)) & 0xFFFFFF);
}

// The cast makes the stored value signed before clamping: 0xFFFFFFFF becomes -1 and gives 0, not
// 4000.
std::int32_t TChartTextRecord::Get_X() const { return ClampUnits(static_cast<std::int32_t>(GetCardinal(8))); }
std::int32_t TChartTextRecord::Get_Y() const {
  return ClampUnits(static_cast<std::int32_t>(GetCardinal(12)));
}
// Only the low halves of the 4-byte fields count, unsigned: 0x8000 and above clamp to the top.
std::int32_t TChartTextRecord::Get_Width() const { return ClampUnits(GetWord(16)); }
std::int32_t TChartTextRecord::Get_Height() const { return ClampUnits(GetWord(20)); }

std::int32_t TChartTextRecord::SeriesIndex() const {
  const TChartObjectLinkRecord* link = FindRec<TChartObjectLinkRecord>();
  return link != nullptr ? link->Get_SeriesIndex() : -1;
}

// ---- FONTX, ALRUNS

std::unique_ptr<TBaseRecord> TChartFontXRecord::CopyTo(TChartCache* cache, TSheetInfo* sheetInfo) const {
  std::unique_ptr<TBaseRecord> copy = TxChartBaseRecord::CopyTo(cache, sheetInfo);
  auto& font = static_cast<TChartFontXRecord&>(*copy);
  // The index is read from this record and written only to the copy, so the source keeps its own.
  font.SetWord(0, TChartCopyFixups::CopyFontIndex(Get_FontIndex(), sheetInfo));
  return copy;
}

std::vector<TChartALRunsRecord::TRun> TChartALRunsRecord::Runs() const {
  std::vector<TRun> runs;
  const std::int32_t count = GetWord(0);
  // Each run takes 4 bytes after the 2-byte count: the second run has its first character at 6 and
  // its font at 8.
  for (std::int32_t i = 0; i < count; ++i) runs.push_back({GetWord(2 + 4 * i), GetWord(4 + 4 * i)});
  return runs;
}

TRTFRunArray TChartALRunsRecord::Runs(TExcelFile& xls) const {
  const std::size_t stated = 4 * static_cast<std::size_t>(GetWord(0));
  const std::size_t available = Data.size() < 2 ? 0 : Data.size() - 2;
  // The stated count is cut to what the body holds: 5 runs state 20 bytes, but a 14-byte body
  // passes on 12, which is 3 runs.
  return TRTFRun_ToRTFRunArray(xls,
                               std::span<const std::uint8_t>(Data).subspan(2, std::min(stated, available)));
}

std::unique_ptr<TBaseRecord> TChartALRunsRecord::CopyTo(TChartCache* cache, TSheetInfo* sheetInfo) const {
  std::unique_ptr<TBaseRecord> copy = TxChartBaseRecord::CopyTo(cache, sheetInfo);
  auto& runs = static_cast<TChartALRunsRecord&>(*copy);
  TChartCopyFixups::AdaptRTF(2, 4, sheetInfo, Data, runs.Data);
  return copy;
}

// ---- DATALABEXTCONTENTS

bool TChartDataLabExtContentsRecord::Flag(std::int32_t bit) const {
  if (Data.size() <= 12) return false;
  // Each flag is one bit of the word at 12: a value of 5 shows the series name and the values.
  return (GetWord(12) & (1 << bit)) != 0;
}

std::u16string TChartDataLabExtContentsRecord::Get_Separator() const {
  if (Data.size() <= 16) return std::u16string();
  const std::size_t count = static_cast<std::size_t>(GetWord(14));
  const bool wide = (Data[16] & 1) != 0;
  // Characters start at 17, after the count at 14 and the width byte at 16. A 21-byte wide body
  // holds 2 characters, so a count of 4 yields 2; an odd last byte is dropped.
  const std::size_t available = (Data.size() - 17) / (wide ? 2 : 1);
  const std::size_t n = std::min(count, available);
  std::u16string text(n, u'\0');
  for (std::size_t i = 0; i < n; ++i)
    text[i] = wide ? static_cast<char16_t>(Data[17 + 2 * i] | (Data[18 + 2 * i] << 8)) : Data[17 + i];
  return text;
}

// ---- LEGEND

std::int32_t TChartLegendRecord::Get_xSizeInPoints() const {
  const TChartPosRecord* pos = FindRec<TChartPosRecord>();
  return pos != nullptr ? pos->Get_X2() : 0;
}

std::int32_t TChartLegendRecord::Get_ySizeInPoints() const {
  const TChartPosRecord* pos = FindRec<TChartPosRecord>();
  return pos != nullptr ? pos->Get_Y2() : 0;
}

std::int32_t TChartLegendRecord::Get_LegendType() const {
  const TCrtLayout12Record* layout = FindRec<TCrtLayout12Record>();
  // A layout child whose checksum does not match is passed over, and the legend's own byte
  // decides.
  if (layout != nullptr && layout->CheckCRC()) return layout->LegendType();
  rtl::CheckSpan(Data.size(), 16, 1);
  return Data[16];
}

bool TChartLegendRecord::Get_CanOverlap() const {
  for (const TCrtMlFrtRecord* r : FindAllRec<TCrtMlFrtRecord>()) {
    // The size test must come first: the reads below go up to byte 24.
    if (r->Data.size() < 25 || r->Get_ChainSize() < 10 || r->Get_ChainType() != 15) continue;
    if (r->Data[20] != 2 || r->GetWord(22) != 0x2F) continue;
    // The first matching record settles the answer even when it says no; the legend type is asked
    // only if none matches.
    return r->Data[24] == 1;
  }
  return Get_LegendType() == 7;
}

}  // namespace tabulon
