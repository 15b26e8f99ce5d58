#pragma once
// Picture stores as the media writer sees them, and the image part names.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/graphics/image_utils.h"

namespace tabulon {

// One of the workbook's two picture stores (the sheets' one and the header and footer one).
// Implemented by the drawing layer.
class IPictureStore {
 public:
  virtual ~IPictureStore() = default;
  virtual std::int32_t Count() const = 0;
  virtual std::int32_t References(std::int32_t index) const = 0;
  // Raises for an image type that has no content type.
  virtual std::u16string ContentType(std::int32_t index) const = 0;
  virtual std::vector<std::uint8_t> PictureData(std::int32_t index) const = 0;
};

// ".png" and so on; empty for a content type that is not an image type we write.
std::u16string GetDefaultExt(std::u16string_view contentType);
// "image" + number + extension.
std::u16string GetMediaFileName(std::int32_t number, std::u16string_view contentType);
// prefix + "media/" + the file-name part of fileName, resolved against the base part.
std::u16string GetMediaUri(std::u16string_view baseUri, std::u16string_view fileName,
                           std::u16string_view prefix);

}  // namespace tabulon
