#pragma once
// Picture files (JPEG, PNG, BMP, EMF, WMF) made into picture-store entries: the entry header with
// the picture's MD5 as its id, then the picture record; metafiles are deflated behind a header of
// their own.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/graphics/image_utils.h"

namespace rtl {
class TStream;
}

namespace tabulon {

class TEscherBSERecord;
class TEscherDwgGroupCache;
class TCoreEscherDwgCache;

class EscherGraphToBSE {
 public:
  // A new entry, in no store and with no reference. Bytes too short for the header fields their
  // kind reads raise core error 47.
  static std::unique_ptr<TEscherBSERecord> Convert(std::span<const std::uint8_t> data, TXlsImgType kind,
                                                   TEscherDwgGroupCache* groupCache,
                                                   TCoreEscherDwgCache* dwgCache);
  // headerLength zero bytes with the MD5 of data at uidOffset.
  static std::vector<std::uint8_t> GetBSEHeader(std::span<const std::uint8_t> data, std::int32_t headerLength,
                                                std::int32_t uidOffset);
  // The picture record body after its uid.
  static void LoadDataBitmap(std::span<const std::uint8_t> data, TXlsImgType kind, rtl::TStream& stream);
  static void LoadDataBmp(std::span<const std::uint8_t> data, TXlsImgType kind, rtl::TStream& stream);
  static void LoadDataWMF(std::span<const std::uint8_t> data, TXlsImgType kind, rtl::TStream& stream);
};

}  // namespace tabulon
