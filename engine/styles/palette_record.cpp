/*
 * Keeps a 56-entry colour palette in its record form and, beside it, tables of ready-made RGB and
 * Lab colours and a count per colour. A constructor first completes the body, then derives the
 * tables from it, so reading a colour needs no conversion. SetColor updates body, tables and
 * counts together; code that changes the body in another way must rebuild them.
 */
#include "engine/styles/palette_record.h"

#include "engine/core/bit_ops.h"
#include "engine/core/xls_messages.h"
#include "engine/styles/default_palette.h"

namespace tabulon {

namespace {

constexpr std::size_t kFullBody = 2 + 4 * 56;

std::vector<std::uint8_t> StandardBody() {
  std::vector<std::uint8_t> body(kFullBody, 0);
  BitOps::SetWord(body, 0, 56);
  for (int i = 0; i < kDefaultPaletteCount; ++i) BitOps::SetCardinal(body, 2 + 4 * i, kDefaultPalette[i]);
  return body;
}

// Lays the supplied bytes over the standard body from offset 2 on, so the count word stays 56. A
// body of 34 bytes replaces the first (34 - 2) / 4 = 8 colours and leaves the other 48 at their
// defaults.
std::vector<std::uint8_t> Completed(std::vector<std::uint8_t> body) {
  const std::int32_t count = body.size() >= 2 ? BitOps::GetWord(body, 0) : 0;
  if (body.size() >= kFullBody && count >= 56) return body;
  std::vector<std::uint8_t> full = StandardBody();
  for (std::size_t i = 2; i < body.size() && i < kFullBody; ++i) full[i] = body[i];
  return full;
}

}  // namespace

TPaletteRecord::TPaletteRecord(std::int32_t id, std::vector<std::uint8_t> body,
                               std::unique_ptr<TContinueRecord>& continueChain)
    : TxBaseRecord(id, Completed(std::move(body)), continueChain) {
  BuildDerived();
}

TPaletteRecord::TPaletteRecord(std::int32_t id, std::vector<std::uint8_t> body)
    : TxBaseRecord(id, Completed(std::move(body))) {
  BuildDerived();
}

std::unique_ptr<TPaletteRecord> TPaletteRecord::CreateStandard() {
  return std::make_unique<TPaletteRecord>(kPaletteRecordId, StandardBody());
}

const TPaletteRecord& TPaletteRecord::DefaultPalette() {
  static const std::unique_ptr<TPaletteRecord> standard = CreateStandard();
  return *standard;
}

void TPaletteRecord::BuildDerived() {
  colorSet_.Clear();
  for (std::int32_t i = 0; i < 56; ++i) {
    // The body holds red in the low byte, so a stored 0x0000FF becomes 0xFFFF0000; alpha is forced
    // to FF whatever the reserved byte holds.
    const TUIColor c = TUIColor::Create(0xFF000000 | TUIColor::BgrToRgb(GetCardinal(2 + 4 * i)));
    colors_[static_cast<std::size_t>(i)] = c;
    labColors_[static_cast<std::size_t>(i)] = TLabColor::Create(c);
    std::int32_t n = 0;
    colorSet_.TryGetValue(c.ToArgb(), n);
    colorSet_.SetItem(c.ToArgb(), n + 1);
  }
  version_ = 0;
}

void TPaletteRecord::CheckPosition(std::int32_t position) {
  if (position < 0 || position > 55) {
    XlsMessages::ThrowException(XlsErr{31}, {position, u"Palette Color Index", 0, 55});
  }
}

std::int64_t TPaletteRecord::GetColor(std::int32_t position) const {
  CheckPosition(position);
  return GetCardinal(2 + 4 * position);
}

TUIColor TPaletteRecord::GetRgbColor(std::int32_t position) const {
  CheckPosition(position);
  return colors_[static_cast<std::size_t>(position)];
}

const TLabColor& TPaletteRecord::GetLabColor(std::int32_t position) const {
  CheckPosition(position);
  return labColors_[static_cast<std::size_t>(position)];
}

void TPaletteRecord::SetColor(std::int32_t position, TUIColor color) {
  if (position < 0 || position > 55) XlsMessages::ThrowException(XlsErr{1}, {position, 55});
  SetCardinal(2 + 4 * position, TUIColor::BgrToRgb(color.ToArgb()));
  TUIColor& slot = colors_[static_cast<std::size_t>(position)];
  std::int32_t n = 0;
  // The old colour gives up one count before the new one gains one, so setting an entry to the
  // colour it already has leaves the counts as they were.
  if (colorSet_.TryGetValue(slot.ToArgb(), n)) {
    if (n <= 1) {
      colorSet_.Remove(slot.ToArgb());
    } else {
      colorSet_.SetItem(slot.ToArgb(), n - 1);
    }
  }
  slot = color;
  labColors_[static_cast<std::size_t>(position)] = TLabColor::Create(color);
  n = 0;
  colorSet_.TryGetValue(color.ToArgb(), n);
  colorSet_.SetItem(color.ToArgb(), n + 1);
  // Steps round to the lowest value by hand, because overflow of a signed integer is undefined.
  version_ = version_ == INT32_MAX ? INT32_MIN : version_ + 1;
}

bool TPaletteRecord::ContainsColor(TUIColor color) const { return colorSet_.ContainsKey(color.ToArgb()); }

// Compares stored values, so a difference in the reserved byte alone makes a palette non-standard.
bool TPaletteRecord::IsStandard() const {
  const TPaletteRecord& standard = DefaultPalette();
  for (std::int32_t i = 0; i < 56; ++i) {
    if (GetColor(i) != standard.GetColor(i)) return false;
  }
  return true;
}

std::unique_ptr<TBaseRecord> TPaletteRecord::MemberwiseClone() const {
  auto c = std::make_unique<TPaletteRecord>(Id, Data);
  // The constructor has already derived these from Data with alpha FF; copying them over keeps a
  // colour that was set with another alpha.
  c->colors_ = colors_;
  c->labColors_ = labColors_;
  c->colorSet_.Clear();
  for (const TUIColor& color : colors_) {
    std::int32_t n = 0;
    c->colorSet_.TryGetValue(color.ToArgb(), n);
    c->colorSet_.SetItem(color.ToArgb(), n + 1);
  }
  c->version_ = version_;
  return c;
}

std::unique_ptr<TBaseRecord> TClrtClientRecord::MemberwiseClone() const {
  return std::make_unique<TClrtClientRecord>(Id, Data);
}

}  // namespace tabulon
