#pragma once
// Small pictures for the background picture tests, in the forms a sheet can hold them: a PNG file,
// a BMP file and the bitmap of a binary file's BGPIC record, all of the same 2 x 2 pixels; and
// the pixels of a picture read back.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/graphics_factory.h"
#include "platform/rtl/stream.h"

namespace tabulon::test {

// Red, green on the top row; blue, white below; as R, G, B.
using TPixels = std::vector<std::array<std::uint8_t, 3>>;
inline const TPixels kPicturePixels = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// Those pixels as a PNG file (8-bit RGB, made outside this program).
inline const std::vector<std::uint8_t> kPicturePng = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd,
    0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x12, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
    0xcf, 0xc0, 0xc0, 0x00, 0xc2, 0x0c, 0xff, 0x81, 0x00, 0x00, 0x1f, 0xee, 0x05, 0xfb, 0x0b,
    0xd9, 0x68, 0x8b, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

inline void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The 24-bit rows, bottom row first, each padded to 4 bytes.
inline std::vector<std::uint8_t> BitmapRows() {
  std::vector<std::uint8_t> rows;
  for (int y = 1; y >= 0; --y) {
    for (int x = 0; x < 2; ++x) {
      const auto& p = kPicturePixels[static_cast<std::size_t>(y * 2 + x)];
      rows.insert(rows.end(), {p[2], p[1], p[0]});
    }
    rows.insert(rows.end(), {0, 0});
  }
  return rows;
}

// A BMP file with the usual 40-byte header.
inline std::vector<std::uint8_t> PictureBmp() {
  const std::vector<std::uint8_t> rows = BitmapRows();
  std::vector<std::uint8_t> bmp = {'B', 'M'};
  PutLe(bmp, static_cast<std::uint32_t>(54 + rows.size()), 4);
  PutLe(bmp, 0, 4);
  PutLe(bmp, 54, 4);
  for (std::uint32_t v : {40u, 2u, 2u}) PutLe(bmp, v, 4);
  PutLe(bmp, 1, 2);
  PutLe(bmp, 24, 2);
  for (std::uint32_t v : {0u, static_cast<std::uint32_t>(rows.size()), 2835u, 2835u, 0u, 0u})
    PutLe(bmp, v, 4);
  bmp.insert(bmp.end(), rows.begin(), rows.end());
  return bmp;
}

// The body of a BGPIC record: the 8-byte header, then a bitmap with a 12-byte core header.
inline std::vector<std::uint8_t> PictureBgPicBody() {
  const std::vector<std::uint8_t> rows = BitmapRows();
  std::vector<std::uint8_t> body = {0x09, 0x00, 0x01, 0x00};
  PutLe(body, static_cast<std::uint32_t>(12 + rows.size()), 4);
  PutLe(body, 12, 4);
  for (std::uint32_t v : {2u, 2u, 1u, 24u}) PutLe(body, v, 2);
  body.insert(body.end(), rows.begin(), rows.end());
  return body;
}

// The pixels of a picture file, read with the platform image and written again as BMP; empty when
// it cannot be read.
inline TPixels PixelsOf(const std::vector<std::uint8_t>& picture) {
  rtl::TMemoryStream in;
  in.Write(picture.data(), static_cast<std::int32_t>(picture.size()));
  in.SetPosition(0);
  std::unique_ptr<TUIImage> image;
  try {
    image = TUIImage::FromStream(in);
  } catch (const EInvalidGraphic&) {
    return {};
  }
  rtl::TMemoryStream out;
  if (image->Save(out, TImageType::Bmp) != TImageType::Bmp) return {};
  const std::vector<std::uint8_t> b(out.Bytes().begin(), out.Bytes().end());
  const auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24));
  };
  if (b.size() < 54) return {};
  const std::uint32_t offset = u32(10);
  const auto width = static_cast<std::int32_t>(u32(18));
  auto height = static_cast<std::int32_t>(u32(22));
  const std::uint32_t bpp = b[28] | (b[29] << 8);
  const bool topDown = height < 0;
  if (topDown) height = -height;
  const std::size_t rowSize = (static_cast<std::size_t>(width) * bpp + 31) / 32 * 4;
  TPixels pixels;
  for (std::int32_t y = 0; y < height; ++y) {
    const std::size_t row = offset + rowSize * static_cast<std::size_t>(topDown ? y : height - 1 - y);
    for (std::int32_t x = 0; x < width; ++x) {
      const std::size_t at = row + static_cast<std::size_t>(x) * (bpp / 8);
      if (at + 3 > b.size()) return {};
      pixels.push_back({b[at + 2], b[at + 1], b[at]});
    }
  }
  return pixels;
}

}  // namespace tabulon::test
