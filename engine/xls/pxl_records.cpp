/*
 * Turns the fixed bodies of Pocket Excel records into the bodies of their BIFF8 equivalents. One
 * table gives, for a record id, the BIFF8 id and the body length in both file versions, so a
 * reader can find where a body ends before passing it to the matching conversion. The conversions
 * start from a zero-filled buffer of the BIFF8 size, copy or convert the fields the source has and
 * leave the others at zero or a fixed default. No state is kept between calls. A body too short
 * for a read ends in a range error.
 */
#include "engine/xls/pxl_records.h"

#include <cmath>

#include "engine/core/core_errors.h"
#include "engine/core/xls_messages.h"

namespace tabulon::pxl {

namespace {

// Length1 is the body length in file version 1 and Length2 in version 2, both without the id byte.
// Id 0x7D takes 6 bytes in version 1, which names one column, and 9 in version 2, which has a
// first and a last column.
struct TRecordForm {
  std::uint8_t Id;
  std::uint16_t Biff8Id;
  std::int32_t Length1;
  std::int32_t Length2;
};

// The lengths cover the fixed part. A label (0x04) counts 7: row 2, column 1, cell format 2 and
// character count 2; its characters come after those 7 bytes.
constexpr TRecordForm kForms[] = {
    {0x01, 0x0201, 5, 5},   {0x03, 0x0203, 13, 13}, {0x04, 0x0204, 7, 7},   {0x05, 0x0205, 7, 7},
    {0x06, 0x0006, 16, 16}, {0x07, 0x0207, 2, 2},   {0x08, 0x0208, 8, 8},   {0x09, 0x0809, 4, 4},
    {0x0A, 0x000A, 0, 0},   {0x18, 0x0018, 5, 7},   {0x1D, 0x001D, 9, 9},   {0x1E, 0x041E, 1, 1},
    {0x25, 0x0225, 4, 4},   {0x2F, 0x002F, 14, 14}, {0x31, 0x0031, 15, 15}, {0x3D, 0x003D, 4, 4},
    {0x3E, 0x023E, 3, 5},   {0x41, 0x0041, 9, 9},   {0x42, 0x0042, 2, 2},   {0x55, 0x0055, 6, 6},
    {0x7D, 0x007D, 6, 9},   {0x85, 0x0085, 2, 2},   {0x8C, 0x008C, 4, 4},   {0xE0, 0x00E0, 22, 22},
};

// An unknown id has to raise, since without a length the start of the next record cannot be found.
const TRecordForm& Form(std::uint8_t id) {
  for (const TRecordForm& f : kForms)
    if (f.Id == id) return f;
  XlsMessages::ThrowException(XlsErr{59}, {static_cast<std::int32_t>(id)});
}

// The body is the record's full fixed length, so reads inside it are checked once by the caller;
// these still refuse to read past it.
std::uint8_t At(std::span<const std::uint8_t> b, std::size_t i) {
  if (i >= b.size()) RaiseRangeError();
  return b[i];
}
std::uint16_t Word(std::span<const std::uint8_t> b, std::size_t i) {
  return static_cast<std::uint16_t>(At(b, i) | At(b, i + 1) << 8);
}
// Does not check the position, so callers must stay inside the buffer size they allocated. Bits of
// v above the low 16 are dropped.
void Put16(Bytes& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Bytes& out, std::size_t at, std::uint32_t v) {
  Put16(out, at, v & 0xFFFF);
  Put16(out, at + 2, v >> 16);
}

}  // namespace

std::int32_t GetLength(std::uint8_t id, std::int32_t version) {
  const TRecordForm& f = Form(id);
  return version == kVersion1 ? f.Length1 : f.Length2;
}

std::uint16_t GetId(std::uint8_t id) { return Form(id).Biff8Id; }

std::int32_t VersionOf(std::uint16_t versionWord) {
  if (versionWord == 9) return kVersion1;
  if (versionWord == 0x010E || versionWord == 0x010F) return kVersion2;
  XlsMessages::ThrowException(XlsErr{58});
}

// Answers without raising, where VersionOf raises for an unknown word; both must accept the same
// three version words. The size test comes first so that the Word calls cannot run past the end.
bool CheckHeader(std::span<const std::uint8_t> first) {
  if (first.size() < 5 || first[0] != 0x09) return false;
  const std::uint16_t version = Word(first, 1);
  return (version == 9 || version == 0x010E || version == 0x010F) && Word(first, 3) == 5;
}

// Stored 0 gives 8, 119 gives 127 and 120 wraps round to 0.
std::uint16_t GetColor(std::uint8_t stored) {
  return stored < 128 ? static_cast<std::uint16_t>((stored + 8) & 127) : std::uint16_t{64};
}

// The version word becomes 0x0600, which marks BIFF8, while the substream type (workbook or
// worksheet) is taken over from the source.
Bytes GetBofData(std::span<const std::uint8_t> body) {
  Bytes out(16, 0);
  Put16(out, 0, 0x0600);
  Put16(out, 2, Word(body, 2));
  Put16(out, 4, 0x18D3);
  Put16(out, 6, 0x07CD);
  Put32(out, 12, 0x0306);
  return out;
}

Bytes GetRowData(std::span<const std::uint8_t> body, std::int32_t version, std::uint16_t mappedXF) {
  Bytes out(20, 0);
  Put16(out, 0, Word(body, 0));
  // A version 1 height of 20 pixels becomes 300 twips; a version 2 height is copied unchanged.
  const std::uint16_t stored = Word(body, 2);
  // Version 1 heights are pixels; 15 twips each.
  Put16(out, 6, version == kVersion1 ? static_cast<std::uint32_t>(stored) * 15 : stored);
  // Bit 0x80 says that the row has a cell format of its own, without which the index at offset 14
  // would not count; 0x40 marks the height as set by hand and 0x20 hides the row.
  out[12] = static_cast<std::uint8_t>(0xC0 | ((At(body, 4) & 1) != 0 ? 0x60 : 0));
  Put16(out, 14, mappedXF);
  return out;
}

Bytes GetColInfoData(std::span<const std::uint8_t> body, std::int32_t version, double colMult,
                     std::uint16_t mappedXF) {
  Bytes out(12, 0);
  bool hidden = false;
  if (version == kVersion1) {
    const std::uint16_t column = Word(body, 0);
    const std::uint16_t width = Word(body, 2);
    Put16(out, 0, column);
    Put16(out, 2, column);
    // The small addend keeps a product that lands just under a whole number from losing a unit to
    // the truncation. The result is then held to 0..0xFFFF because the field has 16 bits.
    const double w = std::trunc((width & 0x3FFF) * colMult + 0.00001);
    Put16(out, 4, w < 0 ? 0 : w > 0xFFFF ? 0xFFFF : static_cast<std::uint32_t>(w));
    // In version 1 the hidden flag shares the width word: the low 14 bits are pixels and 0x4000
    // hides the column.
    hidden = (width & 0x4000) != 0;
  } else {
    Put16(out, 0, Word(body, 0));
    Put16(out, 2, Word(body, 2));
    Put16(out, 4, Word(body, 4));
    hidden = (At(body, 8) & 1) != 0;
  }
  Put16(out, 6, mappedXF);
  out[8] = hidden ? 1 : 0;
  return out;
}

Bytes GetSelectionData(std::span<const std::uint8_t> body) {
  Bytes out(15, 0);
  // Pane 3 is the upper-left one. The source puts the range first and the active cell after it;
  // BIFF8 wants the active cell first, then a count of one range.
  out[0] = 3;
  Put16(out, 1, Word(body, 6));
  Put16(out, 3, At(body, 8));
  Put16(out, 7, 1);
  Put16(out, 9, Word(body, 0));
  Put16(out, 11, Word(body, 3));
  out[13] = At(body, 2);
  out[14] = At(body, 5);
  return out;
}

Bytes GetWindow1Data(std::span<const std::uint8_t> body) {
  Bytes out(18, 0);
  out[8] = 0x38;
  Put16(out, 10, Word(body, 2));
  Put16(out, 16, 600);
  return out;
}

Bytes GetWindow2Data(std::span<const std::uint8_t> body, std::int32_t version) {
  Bytes out(18, 0);
  std::uint16_t options = 0x00B6;
  // A version 1 body ends after three bytes, so reading the two freeze flags there would raise.
  if (version == kVersion2) {
    if ((At(body, 3) & 0x08) != 0) options |= 0x0008;
    if ((At(body, 4) & 0x01) != 0) options |= 0x0100;
  }
  Put16(out, 0, options);
  Put16(out, 2, Word(body, 0));
  Put16(out, 4, At(body, 2));
  Put16(out, 6, 64);
  return out;
}

Bytes GetDefaultRowHeightData(std::span<const std::uint8_t> body) {
  Bytes out(4, 0);
  Put16(out, 0, (At(body, 0) & 1) != 0 ? 2 : 0);
  Put16(out, 2, Word(body, 2));
  return out;
}

Bytes GetDefColWidthData(std::span<const std::uint8_t> body) {
  Bytes out(2, 0);
  Put16(out, 0, At(body, 3));
  return out;
}

Bytes GetPaneData(std::span<const std::uint8_t> body) {
  Bytes out(10, 0);
  for (std::size_t i = 0; i < 9; ++i) out[i] = At(body, i);
  return out;
}

// The width must be settled before the first character is stored: one character above 0xFF makes
// the whole name two bytes a character.
Bytes NameBytes(const std::u16string& name, bool& twoByte) {
  twoByte = false;
  for (const char16_t c : name) twoByte = twoByte || c > 0xFF;
  Bytes out;
  for (const char16_t c : name) {
    out.push_back(static_cast<std::uint8_t>(c));
    if (twoByte) out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return out;
}

Bytes GetFontData(std::span<const std::uint8_t> body, const std::u16string& name) {
  Bytes out(16, 0);
  for (std::size_t i = 0; i < 14; ++i) out[i] = At(body, i);
  // The first 14 bytes match BIFF8 except for the colour, which is renumbered here over the copied
  // word.
  Put16(out, 4, GetColor(At(body, 4)));
  bool twoByte = false;
  const Bytes chars = NameBytes(name, twoByte);
  if (name.size() > 0xFF) RaiseRangeError();
  out[14] = static_cast<std::uint8_t>(name.size());
  out[15] = twoByte ? 1 : 0;
  out.insert(out.end(), chars.begin(), chars.end());
  return out;
}

Bytes GetXFData(std::span<const std::uint8_t> body, std::int32_t version) {
  // Version 1 has two more bytes after the font index.
  const std::size_t o = version == kVersion1 ? 2 : 0;
  Bytes out(20, 0);
  Put16(out, 0, Word(body, 0));
  Put16(out, 2, Word(body, o + 2));
  Put16(out, 4, 0x0001);  // a locked cell format
  const std::uint8_t a = At(body, o + 10);
  // The vertical alignment is stored one higher than in BIFF8, modulo 4. For 0x32 the low half
  // stays 2 and the upper 3 becomes 2, giving 0x22.
  out[6] = static_cast<std::uint8_t>((a & 0x0F) | ((((a >> 4) & 3) - 1) & 3) << 4);
  out[9] = 0xFC;
  const std::uint8_t sides = At(body, o + 11);
  const std::uint32_t thin = 1;
  // The stored bits are 1 top, 2 left, 4 bottom, 8 right, while BIFF8 has four bits a side in the
  // order left, right, top, bottom. Stored 3 (top and left) gives 0x0101.
  Put16(out, 10,
        ((sides & 2) != 0 ? thin : 0) | ((sides & 8) != 0 ? thin << 4 : 0) |
            ((sides & 1) != 0 ? thin << 8 : 0) | ((sides & 4) != 0 ? thin << 12 : 0));
  std::uint32_t top = 64, bottom = 64, left = 64, right = 64;
  if (version == kVersion2) {
    top = GetColor(At(body, 16));
    left = GetColor(At(body, 17));
    bottom = GetColor(At(body, 18));
    right = GetColor(At(body, 19));
  }
  Put16(out, 12, left | right << 7);
  // 0xFF means no fill. Otherwise the pattern is solid (1, from bit 26 on) and the byte is its
  // foreground colour.
  const bool solid = At(body, 14) != 0xFF;
  Put32(out, 14, top | bottom << 7 | (solid ? 1u << 26 : 0));
  Put16(out, 18, (solid ? GetColor(At(body, 14)) : 64u) | 65u << 7);
  return out;
}

}  // namespace tabulon::pxl
