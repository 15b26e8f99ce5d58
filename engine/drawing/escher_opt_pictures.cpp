// The picture references of a property table: storing, replacing and reading back its picture.
#include "engine/core/messages.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/escher_bstore.h"
#include "engine/drawing/escher_caches.h"
#include "engine/drawing/escher_graph_to_bse.h"
#include "engine/drawing/escher_opt.h"

namespace tabulon {

namespace {

[[noreturn]] void OptPictureError() { XlsMessages::ThrowException(XlsErr{25}); }

}  // namespace

std::int32_t TEscherOPTRecord::AddImg(TEscherDwgGroupCache* groupCache, TCoreEscherDwgCache* dwgCache,
                                      std::span<const std::uint8_t> data, TXlsImgType dataType) {
  if (groupCache == nullptr || groupCache->BStore == nullptr) RaiseBaseException(u"BStore can't be null");
  return AddImgEntry(groupCache, EscherGraphToBSE::Convert(data, dataType, groupCache, dwgCache));
}

std::int32_t TEscherOPTRecord::BStorePos() const {
  if (BlipProperties.empty()) return -1;
  if (BlipProperties.size() > 1) OptPictureError();
  return GetBlip(BlipProperties.front())->BStorePos;
}

TXlsImgType TEscherOPTRecord::ImageType() const {
  if (BlipProperties.empty()) return TXlsImgType::Unknown;
  if (BlipProperties.size() > 1) OptPictureError();
  return GetBlip(BlipProperties.front())->ImageType();
}

void TEscherOPTRecord::GetImageFromStream(rtl::TStream* stream, TXlsImgType& imageType) const {
  if (BlipProperties.empty()) return;
  if (BlipProperties.size() > 1) OptPictureError();
  imageType = GetBlip(BlipProperties.front())->SaveGraphicToStream(stream);
}

void TEscherOPTRecord::ReplaceImg(std::span<const std::uint8_t> data, TXlsImgType dataType) {
  TEscherBStoreRecord* store = DwgGroupCache == nullptr ? nullptr : DwgGroupCache->BStore;
  if (store == nullptr) RaiseBaseException(u"BStore can't be null");
  // Checked first: a table with nothing to repoint must not leave an unreferenced entry behind.
  if (BlipProperties.empty()) OptPictureError();
  ChangeRef(store->AddOrFind(EscherGraphToBSE::Convert(data, dataType, DwgGroupCache, DwgCache)));
}

void TEscherOPTRecord::ChangeRef(TEscherBSERecord* entry) {
  if (BlipProperties.empty()) OptPictureError();
  for (std::int32_t id : BlipProperties) {
    TEscherBSERecord* current = Properties.GetItem(id).BSE;
    if (current == entry) continue;
    entry->AddRef();
    Properties.SetItem(id, TEscherSubRecordValue(entry));
    if (current != nullptr) current->Release();
  }
}

}  // namespace tabulon
