/*
 * Hands out memory for many small texts by carving them one after another from large aligned
 * blocks. Each block starts with a header that counts its live texts, and because blocks are
 * aligned to their size, Free finds that header from the text's address alone. One mutex guards
 * the counters and the block being carved. TBlockText owns one such text and replaces or frees it
 * through NewText and DeleteText, which must use the same kind of memory.
 */
#include "app/statement/statement_blocks.h"

#include <cstring>
#include <limits>
#include <new>

#include "platform/rtl/large_blocks.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define STMT_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define STMT_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define STMT_POISON(p, n) ((void)(p), (void)(n))
#define STMT_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace stmt {

namespace {

// Rounds up to a multiple of align: 10 with align 8 gives 16.
std::size_t RoundUpTo(std::size_t n, std::size_t align) { return (n + align - 1) / align * align; }

template <class Block>
Block* BlockOf(const void* p) {
  // Clearing the low bits gives the start of the block. This also works for a text with its own
  // larger mapping, since the text begins right after the header and so within the first
  // kStatementBlockSize bytes.
  return reinterpret_cast<Block*>(reinterpret_cast<std::uintptr_t>(p) & ~(kStatementBlockSize - 1));
}

}  // namespace

// ---- TTextBlocks

struct TTextBlocks::TBlock {
  std::size_t length = 0;  // of the mapping
  std::size_t used = 0;    // bytes carved, the header's included
  std::size_t live = 0;
};

TTextBlocks::~TTextBlocks() {
  if (current_ != nullptr && current_->live == 0) Release(current_);
}

void TTextBlocks::Release(TBlock* b) noexcept {
  // The length has to be read before the header is destroyed, because it lies in the memory being
  // returned.
  const std::size_t length = b->length;
  STMT_UNPOISON(b, length);
  b->~TBlock();
  rtl::UnmapAligned(b, length, kStatementBlockSize);
  --blocks_;
}

char16_t* TTextBlocks::Allocate(std::size_t chars) {
  // An empty request still gets room of its own, so each result is a distinct address.
  if (chars == 0) chars = 1;
  // Keeps the byte count and the rounding below from overflowing.
  if (chars > std::numeric_limits<std::size_t>::max() / 4) throw std::bad_alloc();
  const std::size_t bytes = RoundUpTo(chars * sizeof(char16_t), 8);
  const std::size_t header = RoundUpTo(sizeof(TBlock), 16);
  std::lock_guard<std::mutex> lock(mutex_);
  TBlock* b = current_;
  // When the rest of the block is too small it is given up, not kept for shorter texts. With a
  // 24-byte header the first text starts at offset 32; 5 characters take 10 bytes, rounded to 16,
  // so the next starts at 48.
  if (b == nullptr || b->length - b->used < bytes) {
    if (bytes > kStatementBlockSize - header) {
      // A text of its own mapping; never the block carved from.
      const std::size_t length = RoundUpTo(header + bytes, kStatementBlockSize);
      b = new (rtl::MapAligned(length, kStatementBlockSize, rtl::TPageAdvice::HugeOnceReturned)) TBlock();
      b->length = length;
      b->used = length;
      ++b->live;
      ++blocks_;
      ++live_;
      return reinterpret_cast<char16_t*>(reinterpret_cast<char*>(b) + header);
    }
    b = new (rtl::MapAligned(kStatementBlockSize, kStatementBlockSize, rtl::TPageAdvice::HugeOnceReturned))
        TBlock();
    b->length = kStatementBlockSize;
    b->used = header;
    ++blocks_;
    STMT_POISON(reinterpret_cast<char*>(b) + header, kStatementBlockSize - header);
    if (current_ != nullptr && current_->live == 0) Release(current_);
    // The block replaced here is no longer carved from; Free returns it when its last text goes.
    current_ = b;
  }
  char* p = reinterpret_cast<char*>(b) + b->used;
  b->used += bytes;
  ++b->live;
  ++live_;
  STMT_UNPOISON(p, bytes);
  return reinterpret_cast<char16_t*>(p);
}

void TTextBlocks::Free(const char16_t* p) noexcept {
  if (p == nullptr) return;
  TBlock* b = BlockOf<TBlock>(p);
  std::lock_guard<std::mutex> lock(mutex_);
  --live_;
  if (--b->live > 0) return;
  // The current block stays mapped when it becomes empty, ready for the next text.
  if (b == current_) {
    // Carved again from its start.
    b->used = RoundUpTo(sizeof(TBlock), 16);
    STMT_POISON(reinterpret_cast<char*>(b) + b->used, b->length - b->used);
    return;
  }
  Release(b);
}

std::size_t TTextBlocks::LiveTexts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return live_;
}

std::size_t TTextBlocks::BlockCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return blocks_;
}

TTextBlocks& StatementTexts() {
  union TImmortal {
    TTextBlocks texts;
    TImmortal() : texts() {}
    ~TImmortal() {}
  };
  // A union does not destroy its members by itself, so the empty destructor leaves the store
  // usable until the process ends.
  static TImmortal holder;
  return holder.texts;
}

// ---- TBlockText

namespace {

// Under the address sanitizer every text is a heap block of its own, so each keeps its checks.
char16_t* NewText(std::size_t chars) {
#if defined(__SANITIZE_ADDRESS__)
  return new char16_t[chars];
#else
  return StatementTexts().Allocate(chars);
#endif
}

void DeleteText(const char16_t* p) noexcept {
#if defined(__SANITIZE_ADDRESS__)
  delete[] p;
#else
  StatementTexts().Free(p);
#endif
}

}  // namespace

void TBlockText::Assign(std::u16string_view v) {
  // The length is kept in 32 bits, so a longer text is refused before anything changes.
  if (v.size() > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  const char16_t* old = data_;
  char16_t* fresh = nullptr;
  if (!v.empty()) {
    // The new text is complete before the old one is freed. That allows v to be a view of this
    // text, and if the allocation throws, the old text is still in place.
    fresh = NewText(v.size());
    std::memcpy(fresh, v.data(), v.size() * sizeof(char16_t));
  }
  data_ = fresh;
  size_ = static_cast<std::uint32_t>(v.size());
  DeleteText(old);
}

void TBlockText::Clear() noexcept { Release(); }

void TBlockText::Release() noexcept {
  const char16_t* old = data_;
  data_ = nullptr;
  size_ = 0;
  DeleteText(old);
}

}  // namespace stmt
