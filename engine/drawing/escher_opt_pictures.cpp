// The picture references of a property table: storing, replacing and reading back its picture.
#include <optional>
#include <vector>

#include "engine/core/core_errors.h"
#include "engine/core/messages.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/escher_anchors.h"
#include "engine/drawing/escher_bstore.h"
#include "engine/drawing/escher_caches.h"
#include "engine/drawing/escher_graph_to_bse.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/escher_shapes.h"

namespace tabulon {

namespace {

// Ties a property table to the pictures in the drawing group's BStore. Adding or replacing
// converts the bytes with EscherGraphToBSE and puts the result in the store, while reading follows
// the table's single blip property back to its entry. The factories all go through PictureOpt,
// which stores the picture first, builds the property bytes around its position, parses them and
// then applies the image settings. Adding and replacing need a group cache with a BStore.
[[noreturn]] void OptPictureError() { XlsMessages::ThrowException(XlsErr{25}); }

}  // namespace

// The store is checked before the conversion, so a missing one is reported before any work is done
// on the data. The result is a position counted from zero, which PictureOpt turns into a property
// value.
std::int32_t TEscherOPTRecord::AddImg(TEscherDwgGroupCache* groupCache, TCoreEscherDwgCache* dwgCache,
                                      std::span<const std::uint8_t> data, TXlsImgType dataType) {
  if (groupCache == nullptr || groupCache->BStore == nullptr) RaiseBaseException(u"BStore can't be null");
  return AddImgEntry(groupCache, EscherGraphToBSE::Convert(data, dataType, groupCache, dwgCache));
}

// Gives -1 for a table without a picture. Several blip properties raise an error, because a single
// position could not speak for all of them; ImageType and GetImageFromStream keep the same rule.
std::int32_t TEscherOPTRecord::BStorePos() const {
  if (BlipProperties().empty()) return -1;
  if (BlipProperties().size() > 1) OptPictureError();
  return GetBlip(BlipProperties().front())->BStorePos;
}

TXlsImgType TEscherOPTRecord::ImageType() const {
  if (BlipProperties().empty()) return TXlsImgType::Unknown;
  if (BlipProperties().size() > 1) OptPictureError();
  return GetBlip(BlipProperties().front())->ImageType();
}

// With no picture nothing is written to the stream and imageType keeps the value the caller gave
// it, so callers should set it beforehand.
void TEscherOPTRecord::GetImageFromStream(rtl::TStream* stream, TXlsImgType& imageType) const {
  if (BlipProperties().empty()) return;
  if (BlipProperties().size() > 1) OptPictureError();
  imageType = GetBlip(BlipProperties().front())->SaveGraphicToStream(stream);
}

void TEscherOPTRecord::ReplaceImg(std::span<const std::uint8_t> data, TXlsImgType dataType) {
  TEscherBStoreRecord* store = DwgGroupCache == nullptr ? nullptr : DwgGroupCache->BStore;
  if (store == nullptr) RaiseBaseException(u"BStore can't be null");
  // Checked first: a table with nothing to repoint must not leave an unreferenced entry behind.
  if (BlipProperties().empty()) OptPictureError();
  // AddOrFind can return an entry that is already in the store, even the one in use now; ChangeRef
  // then leaves that reference alone.
  ChangeRef(store->AddOrFind(EscherGraphToBSE::Convert(data, dataType, DwgGroupCache, DwgCache)));
}

// Repoints each blip property and moves one reference count with it: two properties that both hold
// entry A and change to B give B two references and take two from A.
void TEscherOPTRecord::ChangeRef(TEscherBSERecord* entry) {
  if (BlipProperties().empty()) OptPictureError();
  for (std::int32_t id : BlipProperties()) {
    TEscherBSERecord* current = Props().GetItem(id).BSE;
    // Skipping an unchanged property keeps its count as it is.
    if (current == entry) continue;
    // The new entry is counted and stored before the old one is released, so the table does not
    // point at an entry whose reference it has already given up.
    entry->AddRef();
    Props().SetItem(id, TEscherSubRecordValue(entry));
    if (current != nullptr) current->Release();
  }
}

namespace {

struct TPictureOptEntry {
  std::uint16_t Word;
  std::uint32_t Value;
};

// Rows are matched against this whole word, so an entry written as plain 260, its low part, would
// neither receive the position nor be dropped for a linked picture.
constexpr std::uint16_t kPibWord = 0x4104;

// Stores the picture, then parses the row with the picture's position in its pib entry and gives
// the table props' picture settings. Without data (a linked picture) nothing is stored and the row
// has no pib entry.
TEscherOPTRecord::TCreated PictureOpt(std::initializer_list<TPictureOptEntry> row,
                                      std::optional<std::span<const std::uint8_t>> data, TXlsImgType dataType,
                                      const TBaseImageProperties& props, const std::u16string& shapeName,
                                      TEscherDwgGroupCache* g, TCoreEscherDwgCache* d,
                                      TEscherContainerRecord* p) {
  // Only an absent value means a linked picture; an empty span still counts as data and goes to
  // AddImg.
  const std::int32_t position = data.has_value() ? TEscherOPTRecord::AddImg(g, d, *data, dataType) : -1;
  std::vector<TPictureOptEntry> entries;
  for (const TPictureOptEntry& e : row)
    if (data.has_value() || e.Word != kPibWord) entries.push_back(e);
  const auto n = static_cast<std::int32_t>(entries.size());
  // The entry count sits above the low four bits and each entry takes six bytes, two for the word
  // and four for the value. Three entries give 0x33 and 18 bytes; a linked picture, left with two,
  // gives 0x23 and 12. The count must therefore be taken after the filtering.
  auto r = std::make_unique<TEscherOPTRecord>(TEscherRecordHeader::Create(0x03 + 16 * n, kEscherOptId, 6 * n),
                                              g, d, p);
  std::vector<std::uint8_t> body;
  for (const TPictureOptEntry& e : entries) {
    // The property counts pictures from one, so the first store entry, position 0, is written as
    // 1. The -1 of a linked picture never gets here, since its pib entry was dropped.
    const std::uint32_t value = e.Word == kPibWord ? static_cast<std::uint32_t>(position + 1) : e.Value;
    // Word and value go out low byte first: 0x4104 becomes 04 41, and 0x00010000 becomes 00 00 01
    // 00.
    body.push_back(static_cast<std::uint8_t>(e.Word));
    body.push_back(static_cast<std::uint8_t>(e.Word >> 8));
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  r->CreateEmpty(std::move(body));
  r->PictureFlagDefault = true;
  r->Set_FileName(props.FileName);
  r->Set_ShapeName(shapeName);
  r->Set_TransparentColor(props.TransparentColor);
  r->Set_Brightness(props.Brightness);
  r->Set_Contrast(props.Contrast);
  r->Set_Gamma(props.Gamma);
  // These four flags are passed on only when they differ from the usual picture: relative size
  // preferred, aspect ratio locked, neither bilevel nor grayscale.
  if (!props.PreferRelativeSize) r->Set_PreferRelativeSize(false);
  if (!props.LockAspectRatio) r->Set_LockAspectRatio(false);
  if (props.BiLevel) r->Set_BiLevel(true);
  if (props.Grayscale) r->Set_Grayscale(true);
  r->Set_CropArea(props.Get_CropArea());
  // Taken last, so that the size covers what the setters above have changed.
  r->LoadedDataSize = r->TotalDataSize;
  return r;
}

}  // namespace

TEscherOPTRecord::TCreated TEscherOPTRecord::CreateFromDataImg(
    std::span<const std::uint8_t> data, TXlsImgType dataType, const TBaseImageProperties& props,
    const std::u16string& shapeName, TEscherDwgGroupCache* g, TCoreEscherDwgCache* d,
    TEscherContainerRecord* p) {
  return PictureOpt({{kPibWord, 0}, {447, 0x00010000}, {959, 0x00080000}}, data, dataType, props, shapeName,
                    g, d, p);
}

// Passes the same row as CreateFromDataImg and relies on PictureOpt to drop the pib entry; the
// picture is then known only by props.FileName.
TEscherOPTRecord::TCreated TEscherOPTRecord::CreateFromLinkImg(const TBaseImageProperties& props,
                                                               const std::u16string& shapeName,
                                                               TEscherDwgGroupCache* g,
                                                               TCoreEscherDwgCache* d,
                                                               TEscherContainerRecord* p) {
  return PictureOpt({{kPibWord, 0}, {447, 0x00010000}, {959, 0x00080000}}, std::nullopt, TXlsImgType::Unknown,
                    props, shapeName, g, d, p);
}

TEscherOPTRecord::TCreated TEscherOPTRecord::CreateFromDataActiveX(
    std::span<const std::uint8_t> data, TXlsImgType dataType, const TImageProperties& props,
    const std::u16string& shapeName, TEscherDwgGroupCache* g, TCoreEscherDwgCache* d,
    TEscherContainerRecord* p) {
  return PictureOpt(
      {{191, 0x00080008}, {kPibWord, 0}, {267, 1}, {385, 0x08000009}, {387, 0x08000009}, {511, 0x00080000}},
      data, dataType, props, shapeName, g, d, p);
}

// preferRelativeResize only picks the value of entry 831, which stays in the row either way, so
// the count is eight in both cases. It is separate from props.PreferRelativeSize, which PictureOpt
// applies after parsing the row.
TEscherOPTRecord::TCreated TEscherOPTRecord::CreateFromDataOleObject(
    std::span<const std::uint8_t> data, TXlsImgType dataType, const TImageProperties& props,
    const std::u16string& shapeName, bool preferRelativeResize, TEscherDwgGroupCache* g,
    TCoreEscherDwgCache* d, TEscherContainerRecord* p) {
  return PictureOpt({{191, 0x00080008},
                     {kPibWord, 0},
                     {267, 1},
                     {385, 0x08000041},
                     {387, 0x08000041},
                     {511, 0x00080008},
                     {448, 0x08000040},
                     {831, preferRelativeResize ? 0x00100010u : 0u}},
                    data, dataType, props, shapeName, g, d, p);
}

}  // namespace tabulon
