#pragma once
// Data compiled into the program (template workbooks, preset shapes, table styles), found by the
// resource name the engine uses ("PresetShapes_xml"). The bytes are turned into sources at build
// time by tabulon_embed_resource (engine/core/area.cmake).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/rtl/exceptions.h"

namespace rtl {
class TStream;
}

namespace tabulon {

// One resource as the build step writes it.
struct TEmbeddedResource {
  std::u16string_view Name;
  const std::uint8_t* Data;
  std::size_t Size;
  // The size of the resource itself; Data holds zlib data of it when Compressed.
  std::size_t RawSize;
  bool Compressed;
};

// A program that embeds resources of its own (a test program) adds its table to the lookup with
// one static object of this class; the build step generates it.
class TResourceTableLink {
 public:
  explicit TResourceTableLink(std::span<const TEmbeddedResource* const> table);
  TResourceTableLink(const TResourceTableLink&) = delete;
  TResourceTableLink& operator=(const TResourceTableLink&) = delete;

 private:
  friend const TEmbeddedResource* FindEmbeddedResource(std::u16string_view name);
  std::span<const TEmbeddedResource* const> table_;
  const TResourceTableLink* next_;
};

// The resource-not-found error of the run-time layer.
class EResNotFound : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
  const char* ClassName() const noexcept override { return "EResNotFound"; }
};

// The resource of that exact name, or nullptr.
const TEmbeddedResource* FindEmbeddedResource(std::u16string_view name);

// A read-only stream over the resource's bytes, owned by the caller. Every "." in the name is read
// as "_" ("EmptyFiles.zip" finds "EmptyFiles_zip"). A missing name raises EResNotFound.
std::unique_ptr<rtl::TStream> GetResourceStream(std::u16string_view name);

}  // namespace tabulon
