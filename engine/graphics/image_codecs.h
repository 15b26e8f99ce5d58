#pragma once
// Picture decoding and encoding of the Linux binding, on cairo image surfaces (32-bit ARGB with
// premultiplied alpha). Only the binding's own sources include this header.
#include <cstdint>
#include <span>
#include <vector>

#include "engine/graphics/graphics_factory.h"

struct _cairo_surface;

namespace tabulon::image_codecs {

// A new surface with the picture's pixels (the caller owns it); raises EInvalidGraphic when the
// bytes are no picture the libraries can decode.
_cairo_surface* Decode(std::span<const std::uint8_t> data);
// The picture in the format asked for; false with nothing in out when there is no encoder for it
// or encoding failed.
bool Encode(_cairo_surface* surface, TImageType type, std::vector<std::uint8_t>& out);

}  // namespace tabulon::image_codecs
