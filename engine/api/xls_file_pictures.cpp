// TXlsFile: pictures.
#include "engine/api/xls_file.h"
#include "engine/drawing/escher_bstore.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"

namespace tabulon {

// Writes the picture held in a blip record to a stream, first refusing with ERangeError a
// pictureKind outside Emf to Unknown, so a refused call leaves the stream untouched.
void TXlsFile::SaveGraphicToStream(std::span<const std::uint8_t> blipRecord, std::int32_t pictureKind,
                                   rtl::TStream& stream) {
  if (pictureKind < static_cast<std::int32_t>(TXlsImgType::Emf) ||
      pictureKind > static_cast<std::int32_t>(TXlsImgType::Unknown))
    throw rtl::ERangeError(u"Range check error");
  TEscherBSERecord::SaveGraphicToStream(blipRecord, 0, &stream, static_cast<TXlsImgType>(pictureKind));
}

}  // namespace tabulon
