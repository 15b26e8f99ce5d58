/*
 * Finds embedded resources by name and serves their bytes as read-only streams. The engine's own
 * table is searched first, then the tables that TResourceTableLink objects chain together as they
 * are constructed. Uncompressed data is read in place, while compressed data is first inflated
 * whole into a buffer the stream owns.
 */
#include "engine/core/embedded_resources.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

// The engine's own table, generated at configure time from every tabulon_embed_resource call.
std::span<const TEmbeddedResource* const> EngineResourceTable();

namespace {

// Constant initialization sets this before any constructor of a static link runs, so links from
// different sources can register in any order.
constinit const TResourceTableLink* linkedTables = nullptr;

// Reads a resource's bytes in place; writing is refused.
class TResourceStream : public rtl::TStream {
 public:
  TResourceStream(const std::uint8_t* data, std::size_t size)
      : data_(data), size_(static_cast<std::int64_t>(size)) {}
  // Relies on owned_ being declared before data_: members initialize in declaration order, so
  // data_ and size_ see the filled vector.
  explicit TResourceStream(std::vector<std::uint8_t> owned)
      : owned_(std::move(owned)), data_(owned_.data()), size_(static_cast<std::int64_t>(owned_.size())) {}

  std::int32_t Read(void* buffer, std::int32_t count) override {
    if (count <= 0 || position_ >= size_) return 0;
    const std::int64_t n = std::min<std::int64_t>(count, size_ - position_);
    std::memcpy(buffer, data_ + position_, static_cast<std::size_t>(n));
    position_ += n;
    return static_cast<std::int32_t>(n);
  }
  std::int32_t Write(const void*, std::int32_t) override {
    throw rtl::EWriteError(u"Can't write to a read-only resource stream");
  }
  std::int64_t Seek(std::int64_t offset, rtl::TSeekOrigin origin) override {
    std::int64_t base = origin == rtl::TSeekOrigin::Beginning ? 0
                        : origin == rtl::TSeekOrigin::Current ? position_
                                                              : size_;
    // Clamped at the start but not at the end: with size 10, offset -20 from the end gives 0, and
    // +5 gives 15, where Read returns 0.
    position_ = std::max<std::int64_t>(0, base + offset);
    return position_;
  }
  std::int64_t GetSize() override { return size_; }

 private:
  std::vector<std::uint8_t> owned_;
  const std::uint8_t* data_;
  std::int64_t size_;
  std::int64_t position_ = 0;
};

const TEmbeddedResource* FindIn(std::span<const TEmbeddedResource* const> table, std::u16string_view name) {
  for (const TEmbeddedResource* r : table)
    if (r != nullptr && r->Name == name) return r;
  return nullptr;
}

}  // namespace

TResourceTableLink::TResourceTableLink(std::span<const TEmbeddedResource* const> table)
    : table_(table), next_(linkedTables) {
  // The newest link becomes the head. Nothing unlinks it, so the object has to outlive every
  // lookup.
  linkedTables = this;
}

const TEmbeddedResource* FindEmbeddedResource(std::u16string_view name) {
  // On equal names the engine's resource wins, then the link constructed last.
  if (const TEmbeddedResource* r = FindIn(EngineResourceTable(), name)) return r;
  for (const TResourceTableLink* link = linkedTables; link != nullptr; link = link->next_)
    if (const TEmbeddedResource* r = FindIn(link->table_, name)) return r;
  return nullptr;
}

std::unique_ptr<rtl::TStream> GetResourceStream(std::u16string_view name) {
  std::u16string key(name);
  std::replace(key.begin(), key.end(), u'.', u'_');
  const TEmbeddedResource* r = FindEmbeddedResource(key);
  if (r == nullptr) throw EResNotFound(u"Resource " + key + u" not found");
  if (!r->Compressed) return std::make_unique<TResourceStream>(r->Data, r->Size);
  // An empty vector may have a null data(), so zlib is not called for an empty resource.
  if (r->RawSize == 0) return std::make_unique<TResourceStream>(std::vector<std::uint8_t>());
  std::vector<std::uint8_t> bytes(r->RawSize);
  uLongf size = static_cast<uLongf>(bytes.size());
  // size goes in as the buffer's capacity and comes back as the bytes written. Data longer than
  // RawSize fails in uncompress, shorter data fails the size comparison.
  if (uncompress(bytes.data(), &size, r->Data, static_cast<uLong>(r->Size)) != Z_OK || size != bytes.size())
    throw rtl::EReadError(rtl::msg::kStreamReadError);
  return std::make_unique<TResourceStream>(std::move(bytes));
}

}  // namespace tabulon
