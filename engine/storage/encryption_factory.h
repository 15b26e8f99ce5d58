#pragma once
// The one process-wide slot for the provider of cryptographic primitives the engine does not carry
// itself (random bytes for RC4 writing; hashes, ciphers, HMAC, crypto streams and base-64 for
// encrypted Open XML packages). Errors here are plain run-time exceptions, not the engine's family.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rtl {
class TStream;
}

namespace tabulon {

// What the Open XML encryption layer asks of a provider; that layer gives them their operations.
class TEncryptionHmac {
 public:
  virtual ~TEncryptionHmac() = default;
};
class TEncryptionCipher {
 public:
  virtual ~TEncryptionCipher() = default;
};
class TEncryptionHasher {
 public:
  virtual ~TEncryptionHasher() = default;
};
class TCryptoTransform {
 public:
  virtual ~TCryptoTransform() = default;
};

// The text of every failure for want of a provider.
inline constexpr char16_t kNoEncryptionFactoryMessage[] =
    u"No encryption factory is assigned. Without it, Tabulon can't read encrypted files.";

class TEncryptionFactory {
 public:
  virtual ~TEncryptionFactory() = default;

  virtual std::unique_ptr<TEncryptionHmac> NewHmac(const std::vector<std::uint8_t>& key) = 0;
  // mode 0 reads transformed bytes out of stream, 1 writes them into it.
  virtual std::unique_ptr<rtl::TStream> NewCryptoStream(rtl::TStream& stream, TCryptoTransform& transform,
                                                        std::int32_t mode) = 0;
  virtual std::unique_ptr<TEncryptionCipher> NewCipher() = 0;
  // 160, 256 or 512.
  virtual std::unique_ptr<TEncryptionHasher> NewHasher(std::int32_t bits) = 0;
  // count cryptographically random bytes.
  virtual std::vector<std::uint8_t> RandomBytes(std::int32_t count) = 0;
  virtual std::vector<std::uint8_t> FromBase64(const std::u16string& text) = 0;

  // Puts a provider into the slot, freeing the one it held; null empties it.
  static void AssignFactory(std::unique_ptr<TEncryptionFactory> factory);
  static void ReleaseFactory() { AssignFactory(nullptr); }
};

// The registered provider; an empty slot raises rtl::Exception with kNoEncryptionFactoryMessage.
TEncryptionFactory& EncryptionFactory();

// The system's provider: random bytes from the kernel (getrandom), every other operation raises the
// provider message until the Open XML encryption brings its primitives.
class TSystemEncryptionFactory : public TEncryptionFactory {
 public:
  std::unique_ptr<TEncryptionHmac> NewHmac(const std::vector<std::uint8_t>& key) override;
  std::unique_ptr<rtl::TStream> NewCryptoStream(rtl::TStream& stream, TCryptoTransform& transform,
                                                std::int32_t mode) override;
  std::unique_ptr<TEncryptionCipher> NewCipher() override;
  std::unique_ptr<TEncryptionHasher> NewHasher(std::int32_t bits) override;
  std::vector<std::uint8_t> RandomBytes(std::int32_t count) override;
  std::vector<std::uint8_t> FromBase64(const std::u16string& text) override;
};

// Fills the slot with TSystemEncryptionFactory (also done once at start-up when this file is
// linked in).
void InstallEncryptionFactory();

}  // namespace tabulon
