/*
 * Gives cell values, numeric values and copies for text cells, whether the text still sits in a
 * record body as read or is held as a string. The body-backed records decode their text through
 * ReadText at each request and cache nothing. ReadText also reports where the characters end, and
 * the rich text record continues from there to read its formatting runs.
 */
#include "engine/model/label_records.h"

#include "engine/core/bit_ops.h"
#include "engine/core/cell_value.h"
#include "engine/core/excel_file.h"
#include "engine/core/rich_string.h"
#include "engine/core/tbn_messages.h"
#include "engine/model/cell_list_interface.h"
#include "engine/records/data_stream.h"
#include "engine/records/excel_string.h"

namespace tabulon {

namespace {

double TextNumericValue(const std::u16string& text, TCellValueKind& kind, std::uint8_t& errorCode) {
  kind = TCellValueKind::StringValue;
  errorCode = 0xFF;
  return text.empty() ? 0 : 1;
}

}  // namespace

std::unique_ptr<TBaseRecord> TLabelRecord::MemberwiseClone() const {
  return std::make_unique<TLabelRecord>(Body);
}

// Body must hold at least six bytes, as the length written is its size less six.
void TLabelRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const {
  stream.Write(Body, 6, static_cast<std::int32_t>(Body.size()) - 6);
}

std::u16string TLabelRecord::ReadText(std::int32_t& pos) const {
  // The common case, a plain text wholly inside the body, is read in place: loading converts
  // every label through here.
  const std::size_t size = Body.size();
  // The character count is at 6, low byte first, the flags are at 8 and the characters start at 9.
  // Three wide characters need 6 bytes, so the body must reach 15, and pos ends there.
  if (size >= 8) {
    const std::size_t count = static_cast<std::size_t>(Body[6] | Body[7] << 8);
    // An empty text may come without its flags byte, so a body of exactly 8 bytes is complete.
    if (count == 0 && size == 8) {
      pos = 8;
      return {};
    }
    // Flags other than the wide bit mean more than plain characters and are left to the string
    // reader.
    if (size >= 9 && (Body[8] & ~1) == 0) {
      const bool wide = Body[8] == 1;
      if (size - 9 >= (wide ? 2 * count : count)) {
        std::u16string text(count, u'\0');
        const std::uint8_t* chars = Body.data() + 9;
        // A narrow byte becomes the character of the same value; a wide one is put together low
        // byte first.
        for (std::size_t i = 0; i < count; ++i)
          text[i] = wide ? static_cast<char16_t>(chars[2 * i] | chars[2 * i + 1] << 8) : chars[i];
        pos = static_cast<std::int32_t>(9 + (wide ? 2 * count : count));
        return text;
      }
    }
  }
  // A transient record of the same id wraps the body for the string reader.
  TxBaseRecord wrapper(Get_GetId(), Body);
  TxBaseRecord* record = &wrapper;
  pos = 6;
  return TExcelString::Create(2, record, pos, false).Data;
}

TCellValue TLabelRecord::GetValue(ICellList* cellList, const TWState* options) const {
  std::int32_t pos;
  return TCellValue(ReadText(pos));
}

double TLabelRecord::GetNumericValue(TCellValueKind& kind, std::uint8_t& errorCode) const {
  std::int32_t pos;
  return TextNumericValue(ReadText(pos), kind, errorCode);
}

// Needs its own override, as the inherited one would return a TLabelRecord, which has another
// record id and drops the runs.
std::unique_ptr<TBaseRecord> TRStringRecord::MemberwiseClone() const {
  return std::make_unique<TRStringRecord>(Body);
}

TCellValue TRStringRecord::GetValue(ICellList* cellList, const TWState* options) const {
  std::int32_t pos;
  std::u16string text = ReadText(pos);
  TExcelFile* workbook = cellList != nullptr ? cellList->Get_Workbook() : nullptr;
  if (workbook == nullptr) return TCellValue(std::move(text));
  // A two-byte run count follows the text, then four bytes a run: first character, then font
  // index. If the text ends at 12, the count is at 12 and the runs start at 14 and 18.
  const std::int32_t runCount = BitOps::GetWord(Body, pos);
  pos += 2;
  TRTFRunArray runs;
  for (std::int32_t i = 0; i < runCount; ++i, pos += 4)
    runs.push_back(
        TRTFRun::Create(BitOps::GetWord(Body, pos), workbook->GetFont(BitOps::GetWord(Body, pos + 2))));
  return TCellValue(TRichString(std::move(text), runs));
}

std::unique_ptr<TBaseRecord> TxLabelRecord::MemberwiseClone() const {
  return std::make_unique<TxLabelRecord>(Text);
}

void TxLabelRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const {
  TTbnMessages::ThrowException(TbnErr{0});
}

TCellValue TxLabelRecord::GetValue(ICellList* cellList, const TWState* options) const {
  return TCellValue(Text);
}

double TxLabelRecord::GetNumericValue(TCellValueKind& kind, std::uint8_t& errorCode) const {
  return TextNumericValue(Text, kind, errorCode);
}

}  // namespace tabulon
