#pragma once
// The steps of the encrypted-package fuzz target, shared with the test that replays its corpus: the
// input's first two bytes give the length of an "EncryptionInfo" stream, the rest is the
// "EncryptedPackage" stream; both go into the encrypted-package template, which is then opened and
// read to its end. A cheap fake provider stands in for the primitives, so that the descriptor and
// package checks, not the password rounds, get the time. No input may crash, hang or raise
// anything but the engine's and the readers' errors.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/package/encrypted_package.h"
#include "engine/records/encryption_data.h"
#include "engine/storage/encryption_factory.h"
#include "engine/storage/ole2_file.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"

namespace fuzz_encrypted {

// Leaves bytes as they are.
class TFakeTransform final : public tabulon::TCryptoTransform {
 public:
  explicit TFakeTransform(std::int32_t block) : block_(block) {}
  std::int32_t BlockSize() const override { return block_; }
  void Transform(const std::uint8_t* in, std::uint8_t* out, std::int32_t count) override {
    for (std::int32_t i = 0; i < count; ++i) out[i] = in[i];
  }

 private:
  std::int32_t block_;
};

class TFakeCipher final : public tabulon::TEncryptionCipher {
 public:
  void SetKeySizeInBits(std::int32_t bits) override { bits_ = bits; }
  void SetChainingMode(std::int32_t mode) override { mode_ = mode; }
  void SetPaddingMode(std::int32_t) override {}
  std::int32_t KeySizeInBits() const override { return bits_; }
  std::shared_ptr<tabulon::TCryptoTransform> CreateEncryptor(const std::vector<std::uint8_t>&,
                                                             const std::vector<std::uint8_t>&) override {
    return std::make_shared<TFakeTransform>(mode_ == tabulon::kChainingCFB ? 1 : 16);
  }
  std::shared_ptr<tabulon::TCryptoTransform> CreateDecryptor(const std::vector<std::uint8_t>& key,
                                                             const std::vector<std::uint8_t>& iv) override {
    return CreateEncryptor(key, iv);
  }

 private:
  std::int32_t bits_ = 128;
  std::int32_t mode_ = tabulon::kChainingCBC;
};

// A folding sum of the right length.
class TFakeHasher final : public tabulon::TEncryptionHasher {
 public:
  explicit TFakeHasher(std::int32_t bits) : bits_(bits) {}
  std::int32_t HashSizeInBits() const override { return bits_; }
  std::vector<std::uint8_t> ComputeHash(std::span<const std::uint8_t> data) override {
    std::vector<std::uint8_t> h(static_cast<std::size_t>(bits_ / 8), 0);
    for (std::size_t i = 0; i < data.size(); ++i) h[i % h.size()] += data[i];
    return h;
  }

 private:
  std::int32_t bits_;
};

class TFakeProvider final : public tabulon::TSystemEncryptionFactory {
 public:
  std::unique_ptr<tabulon::TEncryptionCipher> NewCipher() override { return std::make_unique<TFakeCipher>(); }
  std::unique_ptr<tabulon::TEncryptionHasher> NewHasher(std::int32_t bits) override {
    if (bits != 160 && bits != 256 && bits != 512) throw rtl::Exception(u"unknown hash size");
    return std::make_unique<TFakeHasher>(bits);
  }
};

// The template with one stream replaced by the bytes.
inline std::vector<std::uint8_t> WithStream(const std::vector<std::uint8_t>& file, const std::u16string& name,
                                            std::span<const std::uint8_t> bytes) {
  rtl::TMemoryStream in;
  in.Write(file.data(), static_cast<std::int32_t>(file.size()));
  in.SetPosition(0);
  rtl::TMemoryStream out;
  {
    tabulon::TOle2File ole(in);
    ole.PrepareForWrite(out, name, {});
    if (!bytes.empty()) ole.WriteRaw(bytes, static_cast<std::int32_t>(bytes.size()));
    ole.FinishStream();
  }
  return {out.Bytes().begin(), out.Bytes().end()};
}

inline void Steps(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 1 << 20) return;
  const std::size_t infoSize = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
  const std::span<const std::uint8_t> info(data + 2, infoSize);
  const std::span<const std::uint8_t> package(data + 2 + infoSize, size - 2 - infoSize);
  tabulon::TEncryptionFactory::AssignFactory(std::make_unique<TFakeProvider>());
  std::vector<std::uint8_t> file;
  {
    std::unique_ptr<rtl::TStream> empty = tabulon::TXlsxCryptoStreamWriter::GetEmptyEncryptedFile();
    file.resize(static_cast<std::size_t>(empty->Size()));
    empty->Read(file.data(), static_cast<std::int32_t>(file.size()));
  }
  file = WithStream(WithStream(file, u"EncryptionInfo", info), u"EncryptedPackage", package);
  rtl::TMemoryStream stream;
  stream.Write(file.data(), static_cast<std::int32_t>(file.size()));
  stream.SetPosition(0);
  try {
    tabulon::EncryptedDocReader reader;
    if (!reader.IsValidFile(stream)) return;
    stream.SetPosition(0);
    tabulon::TEncryptionData encryption;
    encryption.Password = u"x";
    std::unique_ptr<rtl::TStream> plain = reader.Decrypt(stream, encryption);
    std::uint8_t buffer[5000];
    while (plain->Read(buffer, sizeof buffer) > 0) {
    }
    plain->Seek(-22, rtl::TSeekOrigin::End);
    plain->Read(buffer, 22);
    plain->SetPosition(plain->Size() / 2);
    plain->Read(buffer, sizeof buffer);
  } catch (const rtl::Exception&) {
  }
}

inline void Steps(const std::string& bytes) {
  Steps(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace fuzz_encrypted
