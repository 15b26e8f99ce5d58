#pragma once
// Memory for the texts a statement reader makes by the hundred thousand (its records come from
// rtl::PooledNew, platform/rtl/fixed_size_pool.h). A heap allocation each (a dozen texts a transaction
// with two split parts) spent much of a large read in the allocator and a malloc header on every text;
// here they are carved from 2 MiB blocks advised for huge pages, and a block goes back to the system
// once nothing carved from it is live. Under the address sanitizer every text is a heap object of its
// own, so each keeps its checks.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace stmt {

inline constexpr std::size_t kStatementBlockSize = std::size_t{2} << 20;

// Texts carved one after the other; a freed text's room is not reused, but its block is returned
// when the last text in it is freed. A text longer than a block gets a mapping of its own.
// Thread-safe.
class TTextBlocks {
 public:
  TTextBlocks() = default;
  ~TTextBlocks();
  TTextBlocks(const TTextBlocks&) = delete;
  TTextBlocks& operator=(const TTextBlocks&) = delete;

  // Room for chars (at least 1) UTF-16 units.
  char16_t* Allocate(std::size_t chars);
  // p as Allocate gave it.
  void Free(const char16_t* p) noexcept;

  std::size_t LiveTexts() const;
  std::size_t BlockCount() const;

 private:
  struct TBlock;
  void Release(TBlock* b) noexcept;

  mutable std::mutex mutex_;
  TBlock* current_ = nullptr;  // the block carved from
  std::size_t blocks_ = 0;
  std::size_t live_ = 0;
};

// The process-wide stores. Never destroyed: a record held by a static may be freed after other
// statics are gone.
TTextBlocks& StatementTexts();

// A text of a statement record, kept in StatementTexts(): 16 bytes instead of a string's 32 and a
// heap block.
class TBlockText {
 public:
  TBlockText() = default;
  explicit TBlockText(std::u16string_view v) { Assign(v); }
  ~TBlockText() { Release(); }
  TBlockText(const TBlockText&) = delete;
  TBlockText& operator=(const TBlockText&) = delete;

  // v may be a view of this text.
  void Assign(std::u16string_view v);
  TBlockText& operator=(std::u16string_view v) {
    Assign(v);
    return *this;
  }
  void Clear() noexcept;
  std::u16string_view View() const { return {data_ != nullptr ? data_ : u"", size_}; }
  operator std::u16string_view() const { return View(); }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }

 private:
  void Release() noexcept;

  const char16_t* data_ = nullptr;
  std::uint32_t size_ = 0;
};

}  // namespace stmt
