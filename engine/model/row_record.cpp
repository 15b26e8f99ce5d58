/*
 * Builds, copies and writes the settings of one row: height, option bits, XF and the thick and
 * phonetic flags. Create unpacks them from a BIFF record, and the SaveToStream overload with
 * column bounds packs them in the same layout. Set_Height holds heights within limits for the
 * constructors and Create. Collapse and IsModified work on the option bits.
 */
#include "engine/model/row_record.h"

#include <algorithm>

#include "engine/core/fixed_size_pool.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/xls_consts.h"
#include "engine/core/xls_messages.h"
#include "engine/records/data_stream.h"

namespace tabulon {

// Must stay paired with the operator delete below: memory from the pool has to go back to the same
// pool.
void* TRowRecord::operator new(std::size_t size) { return PooledNew<TRowRecord>(size); }

void TRowRecord::operator delete(void* p, std::size_t size) noexcept { PooledDelete<TRowRecord>(p, size); }

namespace {
constexpr std::int32_t kMaxHeight = 8192;
}

TRowRecord::TRowRecord(std::int32_t height) { Set_Height(height); }

TRowRecord::TRowRecord(std::int32_t xf, bool formatted, std::int32_t height, bool customHeight,
                       bool collapsed, bool hidden, std::int32_t outlineLevel, bool phonetic, bool thickTop,
                       bool thickBottom)
    : ThickTop(thickTop), ThickBottom(thickBottom), Phonetic(phonetic) {
  // XF is taken only for a formatted row and within the allowed range; otherwise it keeps its
  // initial value.
  if (formatted && xf >= 0 && xf <= XlsConsts::Get_MaxXFDefs()) XF = xf;
  Set_Height(height);
  SetBit(kFormatted, formatted);
  SetBit(kCustomHeight, customHeight);
  SetBit(kCollapsed, collapsed);
  SetBit(kHidden, hidden);
  SetRowOutlineLevel(outlineLevel);
}

std::unique_ptr<TRowRecord> TRowRecord::Create(const TxBaseRecord& data, const IBiff8XFMap* xfMap) {
  auto r = std::make_unique<TRowRecord>();
  // The low 12 bits are the XF and the bits above are flags: 0x300F means thick top, thick bottom
  // and XF 15.
  const std::int32_t xfWord = data.GetWord(14);
  r->Set_Height(data.GetWord(6) & 0x3FFF);
  r->KeptWord = static_cast<std::uint16_t>(data.GetWord(10));
  r->Options = data.Data[12];
  r->ThickTop = (xfWord & 0x1000) != 0;
  r->ThickBottom = (xfWord & 0x2000) != 0;
  r->Phonetic = (xfWord & 0x4000) != 0;
  if (xfMap == nullptr) {
    r->XF = xfWord & 0xFFF;
  } else {
    // IsFormatted reads Options, so that byte has to be set before this point.
    r->XF = r->IsFormatted() ? xfMap->GetCellXF2007(xfWord & 0xFFF) : 0;
  }
  return r;
}

// Copies field by field, so a new field has to be added here too or clones lose it. FutureStorage
// is cloned, giving each row its own.
std::unique_ptr<TBaseRecord> TRowRecord::MemberwiseClone() const {
  auto r = std::make_unique<TRowRecord>();
  r->ThickTop = ThickTop;
  r->ThickBottom = ThickBottom;
  r->Phonetic = Phonetic;
  r->MarkForAutofit = MarkForAutofit;
  r->HasMergedCell = HasMergedCell;
  r->Adjustment = Adjustment;
  r->AdjustmentFixed = AdjustmentFixed;
  r->MinHeight = MinHeight;
  r->MaxHeight = MaxHeight;
  r->KeepTogetherLevel = KeepTogetherLevel;
  r->Options = Options;
  r->XF = XF;
  r->Height = Height;
  r->KeptWord = KeptWord;
  r->FutureStorage = TFutureStorage::Clone(FutureStorage.get());
  return r;
}

// A row cannot be written without its column bounds, so this overload always throws.
void TRowRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const {
  TTbnMessages::ThrowException(TbnErr{0});
}

void TRowRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row,
                              std::int32_t firstCol, std::int32_t lastCol) const {
  stream.WriteHeader(0x0208, 16);
  stream.WriteRow(row);
  stream.Write16(static_cast<std::uint16_t>(firstCol));
  stream.Write16(static_cast<std::uint16_t>(lastCol));
  stream.Write16(static_cast<std::uint16_t>(std::min<std::int32_t>(Height, kMaxHeight)));
  stream.Write16(0);
  stream.Write16(KeptWord);
  stream.Write16(static_cast<std::uint16_t>(GetOptions()));
  const std::int32_t xf = IsFormatted() ? saveData.GetBiff8FromCellXF(XF) : 15;
  // The upper limit also keeps xf below 0x1000, so the flags added next cannot run into it.
  if (xf < 0 || xf > 4000) XlsMessages::ThrowException(XlsErr{72});
  stream.Write16(static_cast<std::uint16_t>(xf + (ThickTop ? 0x1000 : 0) + (ThickBottom ? 0x2000 : 0) +
                                            (Phonetic ? 0x4000 : 0)));
}

// lastCol is one past the last column. Cells 2 to 9 come in as 2 and 10; a range of 4 to 6 writes
// 4 and 7. If the two do not meet, firstCol is pulled down to lastCol and the span is empty.
void TRowRecord::SaveRangeToStream(IDataStream& stream, TSaveData& saveData, std::int32_t rangeLeft,
                                   std::int32_t rangeRight, std::int32_t row, std::int32_t firstCol,
                                   std::int32_t lastCol) const {
  firstCol = std::max(firstCol, rangeLeft);
  lastCol = std::min(lastCol, rangeRight + 1);
  if (lastCol < firstCol) firstCol = lastCol;
  SaveToStream(stream, saveData, row, firstCol, lastCol);
}

void TRowRecord::Set_Height(std::int32_t height) {
  Height = static_cast<std::uint16_t>(std::clamp(height, 0, kMaxHeight));
}

// Hides rows at or below the given outline level and shows the others. For level 2, rows of
// outline 2 and more are hidden, and a row of outline 1 is shown and, with apply, marked
// collapsed. Rows without an outline are left alone. When hiding, childMode 1 sets the collapsed
// mark, 2 removes it and other values keep it.
void TRowRecord::Collapse(std::int32_t level, std::int32_t childMode, bool apply) {
  const std::int32_t outline = GetRowOutlineLevel();
  if (outline == 0) return;
  if (outline >= level) {
    Hide(true);
    if (apply && childMode == 1) SetBit(kCollapsed, true);
    if (apply && childMode == 2) SetBit(kCollapsed, false);
  } else if (apply && outline == level - 1) {
    Hide(false);
    SetBit(kCollapsed, true);
  } else {
    Hide(false);
    SetBit(kCollapsed, false);
  }
}

bool TRowRecord::IsModified(std::int32_t defaultHeight, bool defaultHidden) const {
  if (IsHidden() != defaultHidden) return true;
  // The hidden bit is masked out because it was already compared with the default; a row hidden
  // like the rest does not count as modified for that.
  if ((Options & ~kHidden) != 0) return true;
  return Height != defaultHeight;
}

}  // namespace tabulon
