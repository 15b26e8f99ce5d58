#pragma once
// The one process-wide slot for the provider of cryptographic primitives the engine does not carry
// itself (random bytes for RC4 writing; hashes, ciphers, HMAC, crypto streams and base-64 for
// encrypted Open XML packages). Errors here are plain run-time exceptions, not the engine's family.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace rtl {
class TStream;
}

namespace tabulon {

// The provider's objects, as the Open XML encryption layer uses them.

// One direction of a cipher with its key and IV; keeps the chaining state from call to call, so a
// message may be transformed in pieces of whole blocks.
class TCryptoTransform {
 public:
  virtual ~TCryptoTransform() = default;
  // The unit a message is padded to: 16 for ECB and CBC, 1 for 8-bit CFB.
  virtual std::int32_t BlockSize() const = 0;
  // count bytes, a multiple of BlockSize; in and out may be the same.
  virtual void Transform(const std::uint8_t* in, std::uint8_t* out, std::int32_t count) = 0;
};

// Chaining modes and the one padding mode of the cipher engine.
inline constexpr std::int32_t kChainingCBC = 1;
inline constexpr std::int32_t kChainingECB = 2;
inline constexpr std::int32_t kChainingCFB = 4;
inline constexpr std::int32_t kPaddingZeros = 3;

// AES.
class TEncryptionCipher {
 public:
  virtual ~TEncryptionCipher() = default;
  virtual void SetKeySizeInBits(std::int32_t bits) = 0;
  virtual void SetChainingMode(std::int32_t mode) = 0;
  virtual void SetPaddingMode(std::int32_t mode) = 0;
  virtual std::int32_t KeySizeInBits() const = 0;
  // The key must be as long as the key size; the IV one block (ignored by ECB).
  virtual std::shared_ptr<TCryptoTransform> CreateEncryptor(const std::vector<std::uint8_t>& key,
                                                            const std::vector<std::uint8_t>& iv) = 0;
  virtual std::shared_ptr<TCryptoTransform> CreateDecryptor(const std::vector<std::uint8_t>& key,
                                                            const std::vector<std::uint8_t>& iv) = 0;
};

class TEncryptionHasher {
 public:
  virtual ~TEncryptionHasher() = default;
  virtual std::int32_t HashSizeInBits() const = 0;
  virtual std::vector<std::uint8_t> ComputeHash(std::span<const std::uint8_t> data) = 0;
};

class TEncryptionHmac {
 public:
  virtual ~TEncryptionHmac() = default;
  // Over the stream from its position to its end.
  virtual std::vector<std::uint8_t> ComputeHash(rtl::TStream& stream) = 0;
};

// Decrypts what is read out of its stream, or encrypts what is written into it. Writing keeps a
// partial block until FlushFinalBlock pads it with zeros; freeing the stream flushes it too.
class TCryptoStream {
 public:
  virtual ~TCryptoStream() = default;
  virtual std::int32_t Read(void* buffer, std::int32_t count) = 0;
  virtual std::int32_t Write(const void* buffer, std::int32_t count) = 0;
  virtual void FlushFinalBlock() = 0;
};

// The text of every failure for want of a provider.
inline constexpr char16_t kNoEncryptionFactoryMessage[] =
    u"No encryption factory is assigned. Without it, Tabulon can't read encrypted files.";

class TEncryptionFactory {
 public:
  virtual ~TEncryptionFactory() = default;

  // HMAC-SHA1.
  virtual std::unique_ptr<TEncryptionHmac> NewHmac(const std::vector<std::uint8_t>& key) = 0;
  // mode 0 reads transformed bytes out of stream, 1 writes them into it.
  virtual std::unique_ptr<TCryptoStream> NewCryptoStream(rtl::TStream& stream,
                                                         std::shared_ptr<TCryptoTransform> transform,
                                                         std::int32_t mode) = 0;
  virtual std::unique_ptr<TEncryptionCipher> NewCipher() = 0;
  // 160, 256 or 512 (SHA-1, SHA-256, SHA-512).
  virtual std::unique_ptr<TEncryptionHasher> NewHasher(std::int32_t bits) = 0;
  // count cryptographically random bytes.
  virtual std::vector<std::uint8_t> RandomBytes(std::int32_t count) = 0;
  virtual std::vector<std::uint8_t> FromBase64(const std::u16string& text) = 0;

  // Puts a provider into the slot and gives back the one it held; null empties it.
  static std::unique_ptr<TEncryptionFactory> AssignFactory(std::unique_ptr<TEncryptionFactory> factory);
  static void ReleaseFactory() { AssignFactory(nullptr); }
};

// The registered provider; an empty slot raises rtl::Exception with kNoEncryptionFactoryMessage.
TEncryptionFactory& EncryptionFactory();

// The system's provider: random bytes from the kernel (getrandom), AES, the SHA hashes and HMAC
// from libcrypto. Its failures are plain run-time exceptions.
class TSystemEncryptionFactory : public TEncryptionFactory {
 public:
  std::unique_ptr<TEncryptionHmac> NewHmac(const std::vector<std::uint8_t>& key) override;
  std::unique_ptr<TCryptoStream> NewCryptoStream(rtl::TStream& stream,
                                                 std::shared_ptr<TCryptoTransform> transform,
                                                 std::int32_t mode) override;
  std::unique_ptr<TEncryptionCipher> NewCipher() override;
  std::unique_ptr<TEncryptionHasher> NewHasher(std::int32_t bits) override;
  std::vector<std::uint8_t> RandomBytes(std::int32_t count) override;
  std::vector<std::uint8_t> FromBase64(const std::u16string& text) override;
};

// Fills the slot with TSystemEncryptionFactory; start-up calls it.
void InstallEncryptionFactory();

}  // namespace tabulon
