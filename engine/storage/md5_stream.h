#pragma once
// The engine's own MD5 as a write-only stream: what is written is hashed; GetDigest pads, answers
// the 16 bytes and starts over. ComputeHashEncryption hashes blocks that already carry their
// padding, as the binary format's key derivation builds them.
#include <array>
#include <cstdint>
#include <span>

#include "platform/rtl/stream.h"

namespace tabulon {

class TMd5Stream : public rtl::TStream {
 public:
  TMd5Stream() { Initialize(); }

  void Initialize();
  // Nothing can be read back.
  std::int32_t Read(void*, std::int32_t) override { return 0; }
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  // Only the position (bytes written since the last start) can be asked; the stream never moves.
  std::int64_t Seek(std::int64_t offset, rtl::TSeekOrigin origin) override;
  std::int64_t GetSize() override { return BytesWritten(); }

  std::array<std::uint8_t, 16> GetDigest();
  // The state after the blocks given, with no padding added; data is a whole number of blocks.
  std::array<std::uint8_t, 16> ComputeHashEncryption(std::span<const std::uint8_t> data);

  // MD5 of a whole message.
  static std::array<std::uint8_t, 16> Hash(std::span<const std::uint8_t> data);

 private:
  std::int64_t BytesWritten() const { return blocks_ * 64 + inBlock_; }
  void AddByte(std::uint8_t b);
  void UpdateDigest();
  std::array<std::uint8_t, 16> State() const;

  std::int64_t blocks_ = 0;
  std::int32_t inBlock_ = 0;
  std::array<std::uint8_t, 64> block_{};
  std::uint32_t a_ = 0, b_ = 0, c_ = 0, d_ = 0;
};

}  // namespace tabulon
