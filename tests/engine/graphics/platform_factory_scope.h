#pragma once
// Makes sure the platform's own graphics factory is the registered one for a test, as it is when
// the program runs; the factory registered before comes back afterwards.
#include <cstdint>
#include <vector>

#include "engine/graphics/graphics_factory.h"
#include "engine/graphics/linux_graphics_factory.h"
#include "platform/rtl/stream.h"

#include "tests/support/process_slots.h"

namespace tabulon::testing {

class TPlatformFactoryScope : public morvane::testing::TGraphicsFactoryScope {
 public:
  TPlatformFactoryScope() : morvane::testing::TGraphicsFactoryScope(CreatePlatformGraphicsFactory()) {}
};

// A picture of the given size, every pixel of one colour, encoded in the given format.
inline std::vector<std::uint8_t> MakePicture(std::int32_t width, std::int32_t height, TUIColor color,
                                             TImageType type) {
  auto& factory = TGraphicsFactory::GraphicsFactory();
  auto creator = factory.CreateGraphicsCreator(TUISize::Create(width, height), 72, color, 0);
  auto image = creator->UnlockImage();
  rtl::TMemoryStream out;
  image->Save(out, type);
  return {out.Bytes().begin(), out.Bytes().end()};
}

inline std::unique_ptr<TUIImage> Decode(const std::vector<std::uint8_t>& bytes) {
  rtl::TMemoryStream in;
  in.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  in.SetPosition(0);
  return TUIImage::FromStream(in);
}

}  // namespace tabulon::testing
