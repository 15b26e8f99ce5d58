/*
 * Keeps the one process-wide encryption provider behind a mutex and implements the system provider
 * on libcrypto and getrandom. A caller sets key size and chaining mode on a cipher, asks it for an
 * encryptor or decryptor, and hands that transform to a crypto stream, which cuts the data into
 * whole blocks for it. The transform holds the chaining state, so pieces must pass through it in
 * message order. Hashers, HMACs and base-64 decoding work independently of that path.
 */
#include "engine/storage/encryption_factory.h"

#include <sys/random.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"

namespace tabulon {

namespace {

// Function-local statics are built on first use, so the slot also works when another static
// initialiser reaches for it.
std::mutex& SlotLock() {
  static std::mutex lock;
  return lock;
}

// Touch the slot only while holding SlotLock; this function does no locking itself.
std::unique_ptr<TEncryptionFactory>& Slot() {
  static std::unique_ptr<TEncryptionFactory> slot;
  return slot;
}

[[noreturn]] void RaiseNoFactory() { throw rtl::Exception(kNoEncryptionFactoryMessage); }

}  // namespace

std::unique_ptr<TEncryptionFactory> TEncryptionFactory::AssignFactory(
    std::unique_ptr<TEncryptionFactory> factory) {
  // The caller frees the old provider, outside the lock.
  std::lock_guard<std::mutex> guard(SlotLock());
  return std::exchange(Slot(), std::move(factory));
}

// The lock covers the lookup and not the use of the result. The reference is good only as long as
// the provider lives, so whoever gets the old provider back from AssignFactory must not free it
// while others still work with it.
TEncryptionFactory& EncryptionFactory() {
  std::lock_guard<std::mutex> guard(SlotLock());
  if (!Slot()) RaiseNoFactory();
  return *Slot();
}

// ---------------------------------------------------------------- libcrypto objects

namespace {

// The argument is a fragment that completes the sentence: "hash" gives "The encryption provider
// failed: hash." Being noreturn, it can end a switch that has no value to give.
[[noreturn]] void RaiseCrypto(const char16_t* what) {
  throw rtl::Exception(std::u16string(u"The encryption provider failed: ") + what + u".");
}

// These deleters free the libcrypto handles when an exception leaves a function or constructor
// halfway, where a class's own destructor would not run.
struct TCipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct TMdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct TMacFree {
  void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
};
struct TMacCtxFree {
  void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};

// Any size other than 128 or 192 selects the 256-bit cipher, so this relies on SetKeySizeInBits
// having let through only the three AES sizes. CFB is the 8-bit variant, which works byte by byte.
const EVP_CIPHER* AesCipher(std::int32_t keyBits, std::int32_t mode) {
  switch (mode) {
    case kChainingCBC:
      return keyBits == 128 ? EVP_aes_128_cbc() : keyBits == 192 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
    case kChainingECB:
      return keyBits == 128 ? EVP_aes_128_ecb() : keyBits == 192 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    case kChainingCFB:
      return keyBits == 128 ? EVP_aes_128_cfb8() : keyBits == 192 ? EVP_aes_192_cfb8() : EVP_aes_256_cfb8();
    default:
      RaiseCrypto(u"unknown chaining mode");
  }
}

class TAesTransform final : public TCryptoTransform {
 public:
  TAesTransform(const EVP_CIPHER* cipher, const std::vector<std::uint8_t>& key,
                const std::vector<std::uint8_t>& iv, bool encrypt, std::int32_t blockSize)
      : ctx_(EVP_CIPHER_CTX_new()), blockSize_(blockSize) {
    if (!ctx_) RaiseCrypto(u"no cipher context");
    // EVP_CipherInit_ex gets a bare key pointer without a length and would read past the end of a
    // shorter key.
    if (key.size() != static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher)))
      RaiseCrypto(u"key of the wrong size");
    // The IV is brought to exactly one block: a shorter one is filled up with zeros, a longer one
    // is cut after 16 bytes.
    std::uint8_t block[16] = {};
    std::copy_n(iv.begin(), std::min<std::size_t>(iv.size(), 16), block);
    if (EVP_CipherInit_ex(ctx_.get(), cipher, nullptr, key.data(), block, encrypt ? 1 : 0) != 1)
      RaiseCrypto(u"cipher set-up");
    // With libcrypto's own padding on, decryption would hold back the last block until a final
    // call, and none is made here. Padding is left to the crypto stream.
    EVP_CIPHER_CTX_set_padding(ctx_.get(), 0);
  }
  std::int32_t BlockSize() const override { return blockSize_; }
  void Transform(const std::uint8_t* in, std::uint8_t* out, std::int32_t count) override {
    if (count <= 0) return;
    if (count % blockSize_ != 0) RaiseCrypto(u"a partial block");
    int written = 0;
    // With whole blocks and padding off, an update gives out as many bytes as it takes in, so any
    // other count is treated as a failure.
    if (EVP_CipherUpdate(ctx_.get(), out, &written, in, count) != 1 || written != count)
      RaiseCrypto(u"cipher");
  }

 private:
  std::unique_ptr<EVP_CIPHER_CTX, TCipherCtxFree> ctx_;
  std::int32_t blockSize_;
};

class TAesCipher final : public TEncryptionCipher {
 public:
  void SetKeySizeInBits(std::int32_t bits) override {
    if (bits != 128 && bits != 192 && bits != 256) RaiseCrypto(u"AES key size");
    keyBits_ = bits;
  }
  void SetChainingMode(std::int32_t mode) override {
    if (mode != kChainingCBC && mode != kChainingECB && mode != kChainingCFB)
      RaiseCrypto(u"unknown chaining mode");
    mode_ = mode;
  }
  // Nothing is stored, as zeros are the only choice; the filling itself happens in
  // TTransformStream::FlushFinalBlock.
  void SetPaddingMode(std::int32_t mode) override {
    if (mode != kPaddingZeros) RaiseCrypto(u"unknown padding mode");
  }
  std::int32_t KeySizeInBits() const override { return keyBits_; }
  std::shared_ptr<TCryptoTransform> CreateEncryptor(const std::vector<std::uint8_t>& key,
                                                    const std::vector<std::uint8_t>& iv) override {
    return Make(key, iv, true);
  }
  std::shared_ptr<TCryptoTransform> CreateDecryptor(const std::vector<std::uint8_t>& key,
                                                    const std::vector<std::uint8_t>& iv) override {
    return Make(key, iv, false);
  }

 private:
  // Each transform gets its own context and the settings of this moment. Changing the cipher's key
  // size or mode later does not affect transforms already handed out.
  std::shared_ptr<TCryptoTransform> Make(const std::vector<std::uint8_t>& key,
                                         const std::vector<std::uint8_t>& iv, bool encrypt) const {
    return std::make_shared<TAesTransform>(AesCipher(keyBits_, mode_), key, iv, encrypt,
                                           mode_ == kChainingCFB ? 1 : 16);
  }
  std::int32_t keyBits_ = 128;
  std::int32_t mode_ = kChainingCBC;
};

// Algorithm names as EVP_MD_fetch expects them. Another size raises before anything is fetched.
const char* ShaName(std::int32_t bits) {
  switch (bits) {
    case 160:
      return "SHA1";
    case 256:
      return "SHA256";
    case 512:
      return "SHA512";
    default:
      RaiseCrypto(u"unknown hash size");
  }
}

struct TMdFree {
  void operator()(EVP_MD* m) const { EVP_MD_free(m); }
};

// The digest is fetched once and one context reused: password keys hash up to ten million times,
// and a fetch by name on every call costs more than the hash itself.
class TShaHasher final : public TEncryptionHasher {
 public:
  explicit TShaHasher(std::int32_t bits)
      : md_(EVP_MD_fetch(nullptr, ShaName(bits), nullptr)), ctx_(EVP_MD_CTX_new()), bits_(bits) {
    if (!md_ || !ctx_) RaiseCrypto(u"no hash");
  }
  std::int32_t HashSizeInBits() const override { return bits_; }
  // The init call restarts the shared context, so each call hashes its own message from scratch.
  // Because that context is changed on every call, one hasher must not be used by two threads at
  // once. The result has bits / 8 bytes, for example 20 for 160.
  std::vector<std::uint8_t> ComputeHash(std::span<const std::uint8_t> data) override {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(bits_ / 8));
    unsigned int size = 0;
    if (EVP_DigestInit_ex2(ctx_.get(), md_.get(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx_.get(), data.data(), data.size()) != 1 ||
        EVP_DigestFinal_ex(ctx_.get(), out.data(), &size) != 1 || size != out.size())
      RaiseCrypto(u"hash");
    return out;
  }

 private:
  std::unique_ptr<EVP_MD, TMdFree> md_;
  std::unique_ptr<EVP_MD_CTX, TMdCtxFree> ctx_;
  std::int32_t bits_;
};

class TShaHmac final : public TEncryptionHmac {
 public:
  explicit TShaHmac(const std::vector<std::uint8_t>& key) : key_(key) {}
  // Each call sets up a new context from the stored key, so the object can be reused. The stream
  // is left at its end; a caller wanting to read it again has to reposition it.
  std::vector<std::uint8_t> ComputeHash(rtl::TStream& stream) override {
    std::unique_ptr<EVP_MAC, TMacFree> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!mac) RaiseCrypto(u"no HMAC");
    std::unique_ptr<EVP_MAC_CTX, TMacCtxFree> ctx(EVP_MAC_CTX_new(mac.get()));
    if (!ctx) RaiseCrypto(u"no HMAC context");
    // A writable array, because the parameter constructor takes a non-const char pointer; the
    // length 0 tells it to measure the string itself.
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0),
                                 OSSL_PARAM_construct_end()};
    const std::uint8_t none = 0;
    // A null key pointer would mean "keep the key set before" to EVP_MAC_init, so an empty key is
    // passed as a valid pointer with length 0.
    if (EVP_MAC_init(ctx.get(), key_.empty() ? &none : key_.data(), key_.size(), params) != 1)
      RaiseCrypto(u"HMAC set-up");
    std::vector<std::uint8_t> chunk(8192);
    for (;;) {
      const std::int32_t n = stream.Read(chunk.data(), static_cast<std::int32_t>(chunk.size()));
      if (n <= 0) break;
      if (EVP_MAC_update(ctx.get(), chunk.data(), static_cast<std::size_t>(n)) != 1) RaiseCrypto(u"HMAC");
    }
    // Sized for the largest digest, then cut to the length the MAC reports.
    std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
    std::size_t size = 0;
    if (EVP_MAC_final(ctx.get(), out.data(), &size, out.size()) != 1) RaiseCrypto(u"HMAC");
    out.resize(size);
    return out;
  }

 private:
  std::vector<std::uint8_t> key_;
};

// Reading decrypts whole blocks as they come and keeps what the caller did not take; a partial
// block at the end of the source is not a message and is left out.
class TTransformStream final : public TCryptoStream {
 public:
  // The stream is only referenced and must outlive this object, since the destructor may still
  // write to it. The transform is shared.
  TTransformStream(rtl::TStream& stream, std::shared_ptr<TCryptoTransform> transform, bool writing)
      : stream_(stream), transform_(std::move(transform)), writing_(writing) {
    if (!transform_) RaiseCrypto(u"no transform");
  }
  ~TTransformStream() override {
    // Into memory in every use; a failure here could not be reported anyway.
    try {
      // Does nothing after an explicit flush. Callers who need to know about a failed last write
      // must call FlushFinalBlock themselves.
      FlushFinalBlock();
    } catch (...) {
    }
  }

  // With 16-byte blocks, a request for 20 bytes fetches and transforms 32, hands out 20 and leaves
  // 12 in plain_ for the next call.
  std::int32_t Read(void* buffer, std::int32_t count) override {
    if (writing_) RaiseCrypto(u"reading a stream opened for writing");
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int32_t done = 0;
    const std::int32_t block = transform_->BlockSize();
    while (done < count) {
      if (kept_ < plain_.size()) {
        const auto n = static_cast<std::int32_t>(
            std::min<std::size_t>(plain_.size() - kept_, static_cast<std::size_t>(count - done)));
        std::copy_n(plain_.begin() + static_cast<std::ptrdiff_t>(kept_), n, out + done);
        kept_ += static_cast<std::size_t>(n);
        done += n;
        continue;
      }
      std::int32_t want = std::min<std::int32_t>(count - done, 64 * 1024);
      // Rounded up to whole blocks, as the transform refuses partial ones. The 64 KB cap is itself
      // a multiple of 16, so rounding never exceeds it.
      want = (want + block - 1) / block * block;
      plain_.resize(static_cast<std::size_t>(want));
      std::int32_t got = 0;
      // The source may deliver less than asked before its end; without this loop, a short read
      // would be mistaken for a partial last block.
      while (got < want) {
        const std::int32_t n = stream_.Read(plain_.data() + got, want - got);
        if (n <= 0) break;
        got += n;
      }
      got -= got % block;
      if (got == 0) break;
      plain_.resize(static_cast<std::size_t>(got));
      transform_->Transform(plain_.data(), plain_.data(), got);
      kept_ = 0;
    }
    return done;
  }

  // With 16-byte blocks, writing 20 bytes sends 16 on and keeps 4 in pending_. The return value
  // still counts all 20 as accepted. With 8-bit CFB, nothing stays pending.
  std::int32_t Write(const void* buffer, std::int32_t count) override {
    if (!writing_ || flushed_) RaiseCrypto(u"writing a stream not open for writing");
    if (count <= 0) return 0;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    pending_.insert(pending_.end(), in, in + count);
    const std::int32_t block = transform_->BlockSize();
    const auto whole = static_cast<std::int32_t>(pending_.size() / static_cast<std::size_t>(block)) * block;
    if (whole > 0) {
      transform_->Transform(pending_.data(), pending_.data(), whole);
      stream_.Write(pending_.data(), whole);
      pending_.erase(pending_.begin(), pending_.begin() + whole);
    }
    return count;
  }

  void FlushFinalBlock() override {
    if (!writing_ || flushed_) return;
    // Set before the work, so that the destructor does not try again after a failure and no
    // further Write is accepted.
    flushed_ = true;
    if (pending_.empty()) return;
    const auto block = static_cast<std::size_t>(transform_->BlockSize());
    // Four pending bytes become 16 with twelve zeros. The padding does not record its length, so a
    // reader must learn the true message size elsewhere. A message that ends on a block boundary
    // gets no extra block.
    pending_.resize((pending_.size() + block - 1) / block * block, 0);
    const auto n = static_cast<std::int32_t>(pending_.size());
    transform_->Transform(pending_.data(), pending_.data(), n);
    stream_.Write(pending_.data(), n);
    pending_.clear();
  }

 private:
  rtl::TStream& stream_;
  std::shared_ptr<TCryptoTransform> transform_;
  bool writing_;
  bool flushed_ = false;
  std::vector<std::uint8_t> pending_;
  std::vector<std::uint8_t> plain_;
  std::size_t kept_ = 0;
};

}  // namespace

std::unique_ptr<TEncryptionHmac> TSystemEncryptionFactory::NewHmac(const std::vector<std::uint8_t>& key) {
  return std::make_unique<TShaHmac>(key);
}

// The mode chooses reading or writing only; whether bytes are encrypted or decrypted depends on
// how the transform was created.
std::unique_ptr<TCryptoStream> TSystemEncryptionFactory::NewCryptoStream(
    rtl::TStream& stream, std::shared_ptr<TCryptoTransform> transform, std::int32_t mode) {
  if (mode != 0 && mode != 1) RaiseCrypto(u"unknown crypto stream mode");
  return std::make_unique<TTransformStream>(stream, std::move(transform), mode == 1);
}

std::unique_ptr<TEncryptionCipher> TSystemEncryptionFactory::NewCipher() {
  return std::make_unique<TAesCipher>();
}

std::unique_ptr<TEncryptionHasher> TSystemEncryptionFactory::NewHasher(std::int32_t bits) {
  return std::make_unique<TShaHasher>(bits);
}

// Line breaks and other white space between the groups are skipped, as MIME text has them.
std::vector<std::uint8_t> TSystemEncryptionFactory::FromBase64(const std::u16string& text) {
  std::string clean;
  clean.reserve(text.size());
  for (char16_t c : text) {
    if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') continue;
    // Checked before narrowing to char, which could otherwise turn a foreign character into a
    // valid one: U+0141 would become 0x41, the letter A.
    if (c > 0x7F) RaiseCrypto(u"invalid base-64 text");
    clean += static_cast<char>(c);
  }
  if (clean.size() % 4 != 0) RaiseCrypto(u"invalid base-64 text");
  std::size_t padding = 0;
  while (padding < 2 && padding < clean.size() && clean[clean.size() - 1 - padding] == '=') ++padding;
  // Three bytes for each group of four characters; the extra one keeps the buffer non-empty for
  // empty text.
  std::vector<std::uint8_t> out(clean.size() / 4 * 3 + 1);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()),
                                static_cast<int>(clean.size()));
  // EVP_DecodeBlock counts padding as decoded zero bytes. "TQ==" reports 3 bytes with a padding of
  // 2, which leaves the single byte 0x4D.
  if (n < 0 || static_cast<std::size_t>(n) < padding) RaiseCrypto(u"invalid base-64 text");
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

// A count of zero or less gives an empty vector.
std::vector<std::uint8_t> TSystemEncryptionFactory::RandomBytes(std::int32_t count) {
  std::vector<std::uint8_t> result(static_cast<std::size_t>(count > 0 ? count : 0));
  std::size_t done = 0;
  while (done < result.size()) {
    // The kernel may return fewer bytes than asked, so the loop goes on from where it stopped; a
    // call interrupted by a signal is simply repeated.
    const ssize_t n = getrandom(result.data() + done, result.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw rtl::Exception(u"The system's random source failed.");
    }
    done += static_cast<std::size_t>(n);
  }
  return result;
}

// The provider that was in the slot comes back as a temporary and is destroyed here, so nothing
// may still be using it.
void InstallEncryptionFactory() {
  TEncryptionFactory::AssignFactory(std::make_unique<TSystemEncryptionFactory>());
}

}  // namespace tabulon
