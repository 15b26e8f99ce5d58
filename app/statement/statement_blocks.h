#pragma once
// Memory for what a statement reader makes by the hundred thousand: transaction records and their
// texts. A heap allocation each (three records and a dozen texts a transaction with two split
// parts) spent most of a large read in the allocator and a malloc header on every text; here they
// are carved from 2 MiB blocks advised for huge pages, and a block goes back to the system once
// nothing carved from it is live. Under the address sanitizer every record and text is a heap
// object of its own, so each keeps its checks.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace stmt {

inline constexpr std::size_t kStatementBlockSize = std::size_t{2} << 20;

// Equal-sized slots; freed slots are reused first. Thread-safe.
class TRecordBlocks {
 public:
  TRecordBlocks(std::size_t slotSize, std::size_t slotAlign);
  // Returns the blocks when nothing is live; otherwise they are leaked, not freed under their owners.
  ~TRecordBlocks();
  TRecordBlocks(const TRecordBlocks&) = delete;
  TRecordBlocks& operator=(const TRecordBlocks&) = delete;

  void* Allocate();
  void Free(void* p) noexcept;

  std::size_t LiveSlots() const;
  std::size_t BlockCount() const;

 private:
  struct TBlock;
  void Unlink(TBlock* b);
  void PushAvailable(TBlock* b);

  mutable std::mutex mutex_;
  std::size_t slotSize_;
  std::size_t firstSlot_;
  std::size_t slotsPerBlock_;
  TBlock* available_ = nullptr;  // blocks with a free slot
  std::size_t blocks_ = 0;
  std::size_t live_ = 0;
};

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

// For the class-level operator new and delete of a record type made by the hundred thousand, called
// from the product's own source files (test code is built without the sanitizer).
template <typename T>
TRecordBlocks& RecordBlocksOf() {
  union TImmortal {
    TRecordBlocks blocks;
    TImmortal() : blocks(sizeof(T), alignof(T)) {}
    ~TImmortal() {}
  };
  static TImmortal holder;
  return holder.blocks;
}

template <typename T>
void* NewRecord(std::size_t size) {
#if defined(__SANITIZE_ADDRESS__)
  return ::operator new(size);
#else
  return size == sizeof(T) ? RecordBlocksOf<T>().Allocate() : ::operator new(size);
#endif
}

template <typename T>
void DeleteRecord(void* p, std::size_t size) noexcept {
#if defined(__SANITIZE_ADDRESS__)
  ::operator delete(p, size);
#else
  if (size == sizeof(T))
    RecordBlocksOf<T>().Free(p);
  else
    ::operator delete(p, size);
#endif
}

}  // namespace stmt
