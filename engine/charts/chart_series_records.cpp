/*
 * Builds and decodes the raw bodies of a chart's series record and the small records around it,
 * reading fields at fixed offsets on each call. A series finds its parent through a child record,
 * but its related series are plain pointers kept outside the body, so cloning and copying deal
 * with them separately.
 */
#include "engine/charts/chart_series_records.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/checked.h"

namespace tabulon {

// A stored 3 gives 2; a stored 0 gives -1, the same answer as having no parent record.
std::int32_t TChartSeriesRecord::ParentSeries() const {
  const TChartSerParentRecord* parent = FindRec<TChartSerParentRecord>();
  return parent != nullptr ? parent->ParentSeries() - 1 : -1;
}

std::unique_ptr<TBaseRecord> TChartSeriesRecord::MemberwiseClone() const {
  auto copy = std::make_unique<TChartSeriesRecord>(Id, Data);
  copy->related_ = related_;
  return copy;
}

std::unique_ptr<TBaseRecord> TChartSeriesRecord::CopyTo(TChartCache* cache, TSheetInfo* sheetInfo) const {
  std::unique_ptr<TBaseRecord> copy = TxChartBaseRecord::CopyTo(cache, sheetInfo);
  // Pointers carried over would name series of the source chart, and grouping the copy would
  // append to them.
  static_cast<TChartSeriesRecord&>(*copy).related_.clear();
  return copy;
}

std::unique_ptr<TChartSeriesTextRecord> TChartSeriesTextRecord::CreateFromData(const std::u16string& text) {
  const std::size_t n = std::min<std::size_t>(text.size(), 255);
  // Only the characters that are kept decide the width: a wide one at position 280 does not count.
  const bool wide = std::any_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n),
                                [](char16_t c) { return c > 0xFF; });
  std::vector<std::uint8_t> body{0, 0, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(wide ? 1 : 0)};
  for (std::size_t i = 0; i < n; ++i) {
    body.push_back(static_cast<std::uint8_t>(text[i]));
    if (wide) body.push_back(static_cast<std::uint8_t>(text[i] >> 8));
  }
  return std::make_unique<TChartSeriesTextRecord>(kChartSeriesTextRecordId, std::move(body));
}

std::u16string TChartSeriesTextRecord::Get_Text() const {
  rtl::CheckSpan(Data.size(), 2, 2);
  const std::size_t count = Data[2];
  const bool wide = (Data[3] & 1) != 0;
  // The size needed is known only now: 5 wide characters take 10 bytes, so the body must reach 14.
  rtl::CheckSpan(Data.size(), 4, count * (wide ? 2 : 1));
  std::u16string text(count, u'\0');
  for (std::size_t i = 0; i < count; ++i)
    text[i] = wide ? static_cast<char16_t>(Data[4 + 2 * i] | (Data[5 + 2 * i] << 8)) : Data[4 + i];
  return text;
}

std::int32_t TChartSerAuxErrBarRecord::Byte(std::int32_t pos) const {
  rtl::CheckSpan(Data.size(), pos, 1);
  return Data[static_cast<std::size_t>(pos)];
}

std::int32_t TChartSerAuxErrBarRecord::Get_Direction() const {
  const std::int32_t kind = Byte(0);
  return kind == 1 || kind == 2 ? 1 : 0;
}

// One byte holds both direction and sign: 1 is X plus, 2 X minus, 3 Y plus, 4 Y minus.
std::int32_t TChartSerAuxErrBarRecord::Get_BarType() const {
  const std::int32_t kind = Byte(0);
  if (kind == 1 || kind == 3) return 2;
  if (kind == 2 || kind == 4) return 3;
  return 0;
}

double TChartSerAuxErrBarRecord::Get_NumValue() const {
  rtl::CheckSpan(Data.size(), 4, 8);
  double value = 0;
  std::memcpy(&value, Data.data() + 4, 8);
  return value;
}

}  // namespace tabulon
