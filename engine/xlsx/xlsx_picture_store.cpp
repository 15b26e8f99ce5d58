/*
 * Presents a store of BSE records as an IPictureStore. Count accepts a null store and gives 0,
 * while the other methods go through Entry, which raises for a null store, an index out of range
 * or a child of another type.
 */
#include "engine/xlsx/xlsx_picture_store.h"

#include <algorithm>

#include "engine/core/messages.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/escher_bstore.h"
#include "platform/rtl/stream.h"

namespace tabulon {

std::int32_t TBStorePictureStore::Count() const { return store_ == nullptr ? 0 : store_->Get_Count(); }

const TEscherBSERecord& TBStorePictureStore::Entry(std::int32_t index) const {
  if (store_ == nullptr || index < 0 || index >= store_->Get_Count())
    throw rtl::ERangeError(u"List index out of bounds");
  const auto* entry = dynamic_cast<const TEscherBSERecord*>(store_->ContainedRecords[index]);
  if (entry == nullptr) XlsMessages::ThrowException(XlsErr{25});
  return *entry;
}

std::int32_t TBStorePictureStore::References(std::int32_t index) const {
  // Clamped before narrowing: a count of 0x80000000 would otherwise turn negative and the writer's
  // References > 0 test would drop the picture.
  return static_cast<std::int32_t>(std::min<std::int64_t>(Entry(index).Get_References(), 0x7FFFFFFF));
}

std::u16string TBStorePictureStore::ContentType(std::int32_t index) const {
  return GetContentType(Entry(index).ImageType());
}

std::vector<std::uint8_t> TBStorePictureStore::PictureData(std::int32_t index) const {
  rtl::TMemoryStream out;
  Entry(index).SaveGraphicToStream(&out);
  return {out.Bytes().begin(), out.Bytes().end()};
}

}  // namespace tabulon
