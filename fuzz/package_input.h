#pragma once
// The package a fuzz input of the package targets stands for. The first byte picks the form: with bit
// 0 set, the bytes after it are the archive as it is; else they are the target's own packed form, which
// pack turns into an archive, so that the mutations reach the parts rather than the archive's checksums.
// The other bits of the first byte are the target's.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/rtl/stream.h"

namespace fuzz_support {

// size > 0; returns the first byte.
template <typename TPack>
std::uint8_t PackageOfInput(const std::uint8_t* data, std::size_t size, rtl::TMemoryStream& package,
                            TPack pack) {
  const std::uint8_t mode = data[0];
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((mode & 1) != 0)
    package.Write(body.data(), static_cast<std::int32_t>(body.size()));
  else
    pack(body, package);
  return mode;
}

}  // namespace fuzz_support
