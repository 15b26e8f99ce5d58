/*
 * Keeps a workbook's theme in two forms, the parsed model and the raw record body, with hasBody_
 * telling whether the bytes are valid. Reading joins the continuation pieces onto the body before
 * the package goes to the loader. Saving and both size methods look only at the body, so after a
 * theme change CalcData has to run before them to rebuild it. A theme changed in place needs
 * InvalidateData first, because CalcData leaves an existing body alone. The loader and writer
 * slots are shared by the whole process.
 */
#include "engine/styles/theme_record.h"

#include <algorithm>
#include <utility>

#include "engine/core/tabulon_exception.h"
#include "engine/core/xls_messages.h"
#include "engine/records/data_stream.h"
#include "engine/shapes/theme.h"
#include "engine/shapes/theme_fonts.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {
// Bytes at the front of a continuation piece that are not part of the package: a 2-byte id and 10
// zeros when written here.
constexpr std::int32_t kFrtHeader = 12;

std::unique_ptr<IThemePackageLoader>& LoaderSlot() {
  // A function-local static is built on first use, so a handler can be installed during static
  // initialisation of another source file without depending on the order.
  static std::unique_ptr<IThemePackageLoader> slot;
  return slot;
}

std::unique_ptr<IThemePackageWriter>& WriterSlot() {
  static std::unique_ptr<IThemePackageWriter> slot;
  return slot;
}

}  // namespace

std::unique_ptr<IThemePackageLoader> IThemePackageLoader::AssignLoader(
    std::unique_ptr<IThemePackageLoader> loader) {
  // Ownership moves both ways: the slot takes the new loader and the caller gets the old one.
  // Passing null empties the slot.
  return std::exchange(LoaderSlot(), std::move(loader));
}
IThemePackageLoader* IThemePackageLoader::Loader() { return LoaderSlot().get(); }
std::unique_ptr<IThemePackageWriter> IThemePackageWriter::AssignWriter(
    std::unique_ptr<IThemePackageWriter> writer) {
  return std::exchange(WriterSlot(), std::move(writer));
}
IThemePackageWriter* IThemePackageWriter::Writer() { return WriterSlot().get(); }

TThemeRecord::TThemeRecord() : theme_(TTheme_Create()) {}

TThemeRecord::TThemeRecord(std::vector<std::uint8_t> body, IThemePackageLoader* loader,
                           std::unique_ptr<TContinueRecord> chain)
    : body_(std::move(body)), hasBody_(true) {
  LoadFromBiff8(std::move(chain), loader);
}

TThemeRecord::~TThemeRecord() = default;

void TThemeRecord::LoadFromBiff8(std::unique_ptr<TContinueRecord> chain, IThemePackageLoader* loader) {
  theme_ = TTheme_Create();
  // The version is the little-endian number in bytes 12 to 15: 01 02 00 00 reads as 513. The top
  // byte is widened to unsigned before its shift, since a value from 0x80 up would otherwise reach
  // the sign bit. A shorter body leaves the default theme's version as it is.
  if (body_.size() >= 16) {
    theme_->SetThemeVersion(static_cast<std::int32_t>(body_[12] | (body_[13] << 8) | (body_[14] << 16) |
                                                      (static_cast<std::uint32_t>(body_[15]) << 24)));
  }
  // Joined before loading, because the package can be split at any byte and the loader expects one
  // contiguous span.
  JoinContinues(chain.get());
  chain.reset();
  // The package starts after the 16 bytes of header and version. The span points into body_, so a
  // loader that called SetTheme or InvalidateData on this record would lose the bytes it is
  // reading.
  if (body_.size() > 16 && loader != nullptr)
    loader->LoadTheme(std::span<const std::uint8_t>(body_).subspan(16), *this);
}

void TThemeRecord::JoinContinues(const TContinueRecord* chain) {
  // The first pass checks each piece and adds up the sizes, so a short piece throws before body_
  // has been touched.
  std::int64_t total = 0;
  for (const TContinueRecord* p = chain; p != nullptr; p = p->Continue.get()) {
    if (p->Get_DataSize() < kFrtHeader) XlsMessages::ThrowException(XlsErr{4});
    total += p->Get_DataSize() - kFrtHeader;
  }
  if (total <= 0) return;
  body_.reserve(body_.size() + static_cast<std::size_t>(total));
  for (const TContinueRecord* p = chain; p != nullptr; p = p->Continue.get())
    body_.insert(body_.end(), p->Data.begin() + kFrtHeader, p->Data.end());
  hasBody_ = true;
}

void TThemeRecord::CalcData(TExcelFile* workbook, IThemePackageWriter* writer) {
  // A standard theme without a body stays that way, and SaveToStream then writes no record for it.
  if (hasBody_ || theme_->IsStandard()) return;
  if (writer == nullptr)
    throw ETabulonException(u"Writing a changed theme to a binary file is not supported.");
  const std::vector<std::uint8_t> package = writer->WriteTheme(*theme_, *this, workbook);
  // The id goes in low byte first, 0x96 then 0x08. Bytes 12 to 15 stay zero, which LoadFromBiff8
  // reads as version 0, the value InvalidateData gives the model.
  body_.assign(16, 0);
  body_[0] = static_cast<std::uint8_t>(kThemeRecordId);
  body_[1] = static_cast<std::uint8_t>(kThemeRecordId >> 8);
  body_.insert(body_.end(), package.begin(), package.end());
  hasBody_ = true;
}

void TThemeRecord::InvalidateData() {
  theme_->SetThemeVersion(0);
  body_.clear();
  hasBody_ = false;
}

void TThemeRecord::SetTheme(std::shared_ptr<ITheme> theme) {
  theme_ = theme ? std::move(theme) : TTheme_Create();
  // Runs after the assignment so that the version is reset on the new theme; that object is shared
  // with the caller, who sees the reset too.
  InvalidateData();
  // What was kept unread belonged to the theme read with the file, not to this one.
  for (std::unique_ptr<TFutureStorage>* kept :
       {&FutureStorage, &ElementsFutureStorage, &ColorFutureStorage, &FontFutureStorage,
        &MajorFontFutureStorage, &MinorFontFutureStorage})
    kept->reset();
}

std::int32_t TThemeRecord::CalcContinues() const {
  const auto n = static_cast<std::int64_t>(body_.size());
  if (!hasBody_ || n <= kMaxFirstPiece) return 0;
  // Division rounded up over what the first piece cannot hold. A body of 8224 bytes gives 0 / 8211
  // + 1 = 1, 16434 still gives 1, and 16435 gives 2.
  return static_cast<std::int32_t>((n - kMaxFirstPiece - 1) / kMaxContinuePiece + 1);
}

void TThemeRecord::SaveToStream(IDataStream& stream, TSaveData&, std::int32_t) const {
  if (!hasBody_) return;
  const auto n = static_cast<std::int32_t>(body_.size());
  std::int32_t pos = std::min(n, kMaxFirstPiece);
  stream.WriteHeader(static_cast<std::uint16_t>(kThemeRecordId), static_cast<std::uint16_t>(pos));
  stream.Write(body_, 0, pos);
  static constexpr std::uint8_t zero[10] = {};
  while (pos < n) {
    // A full continuation carries 8211 bytes plus its 12-byte header, which makes 8223, the same
    // limit as the first record.
    const std::int32_t piece = std::min(n - pos, kMaxContinuePiece);
    stream.WriteHeader(static_cast<std::uint16_t>(kContinueFrt12RecordId),
                       static_cast<std::uint16_t>(piece + kFrtHeader));
    stream.Write16(static_cast<std::uint16_t>(kContinueFrt12RecordId));
    stream.WriteMem(zero, 10);
    stream.Write(body_, pos, piece);
    pos += piece;
  }
}

std::int32_t TThemeRecord::TotalSize() const {
  if (!hasBody_) return 0;
  // Four bytes for the first record header, and 4 + 12 for each continuation. A body of 20000
  // bytes needs two continuations, so the total is 20000 + 4 + 32 = 20036.
  return rtl::CheckedAdd(static_cast<std::int32_t>(body_.size()), 4 + 16 * CalcContinues());
}

std::int32_t TThemeRecord::TotalSizeNoHeaders() const {
  return hasBody_ ? static_cast<std::int32_t>(body_.size()) : 0;
}

std::unique_ptr<TBaseRecord> TThemeRecord::DoCopyTo(TSheetInfo*) const {
  auto r = std::make_unique<TThemeRecord>();
  // The constructor's default theme is replaced by a clone, so changing the copy's theme does not
  // reach this record.
  r->theme_ = theme_->Clone();
  r->body_ = body_;
  r->hasBody_ = hasBody_;
  r->FutureStorage = TFutureStorage::Clone(FutureStorage.get());
  r->ElementsFutureStorage = TFutureStorage::Clone(ElementsFutureStorage.get());
  r->ColorFutureStorage = TFutureStorage::Clone(ColorFutureStorage.get());
  r->FontFutureStorage = TFutureStorage::Clone(FontFutureStorage.get());
  r->MajorFontFutureStorage = TFutureStorage::Clone(MajorFontFutureStorage.get());
  r->MinorFontFutureStorage = TFutureStorage::Clone(MinorFontFutureStorage.get());
  return r;
}

// The storages are owned, so a shallow copy cannot share them; it copies as DoCopyTo does but
// keeps sharing the theme model.
std::unique_ptr<TBaseRecord> TThemeRecord::MemberwiseClone() const {
  std::unique_ptr<TBaseRecord> copy = DoCopyTo(nullptr);
  static_cast<TThemeRecord*>(copy.get())->theme_ = theme_;
  return copy;
}

void TThemeRecord::AddFutureStorage(std::unique_ptr<TFutureStorageRecord> r) {
  TFutureStorage::Add(FutureStorage, std::move(r));
}
void TThemeRecord::AddElementsFutureStorage(std::unique_ptr<TFutureStorageRecord> r) {
  TFutureStorage::Add(ElementsFutureStorage, std::move(r));
}
void TThemeRecord::AddColorFutureStorage(std::unique_ptr<TFutureStorageRecord> r) {
  TFutureStorage::Add(ColorFutureStorage, std::move(r));
}
void TThemeRecord::AddFontFutureStorage(std::unique_ptr<TFutureStorageRecord> r) {
  TFutureStorage::Add(FontFutureStorage, std::move(r));
}
void TThemeRecord::AddMajorMinorFontFutureStorage(const TThemeFont* font,
                                                  std::unique_ptr<TFutureStorageRecord> r) {
  // Fonts are matched by address, so the argument has to come from the theme this record holds
  // now; an equal font from a cloned theme is rejected.
  const TThemeFontSchemePtr& fonts = theme_->Elements()->FontScheme();
  if (font != nullptr && font == fonts->MajorFont()) {
    TFutureStorage::Add(MajorFontFutureStorage, std::move(r));
  } else if (font != nullptr && font == fonts->MinorFont()) {
    TFutureStorage::Add(MinorFontFutureStorage, std::move(r));
  } else {
    XlsMessages::ThrowException(XlsErr{0});
  }
}

}  // namespace tabulon
