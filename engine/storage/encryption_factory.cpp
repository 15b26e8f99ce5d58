#include "engine/storage/encryption_factory.h"

#include <sys/random.h>

#include <cerrno>
#include <mutex>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"

namespace tabulon {

namespace {

std::mutex& SlotLock() {
  static std::mutex lock;
  return lock;
}

std::unique_ptr<TEncryptionFactory>& Slot() {
  static std::unique_ptr<TEncryptionFactory> slot;
  return slot;
}

[[noreturn]] void RaiseNoFactory() { throw rtl::Exception(kNoEncryptionFactoryMessage); }

}  // namespace

void TEncryptionFactory::AssignFactory(std::unique_ptr<TEncryptionFactory> factory) {
  std::unique_ptr<TEncryptionFactory> old;
  {
    std::lock_guard<std::mutex> guard(SlotLock());
    old = std::move(Slot());
    Slot() = std::move(factory);
  }
}

TEncryptionFactory& EncryptionFactory() {
  std::lock_guard<std::mutex> guard(SlotLock());
  if (!Slot()) RaiseNoFactory();
  return *Slot();
}

std::unique_ptr<TEncryptionHmac> TSystemEncryptionFactory::NewHmac(const std::vector<std::uint8_t>&) {
  RaiseNoFactory();
}

std::unique_ptr<rtl::TStream> TSystemEncryptionFactory::NewCryptoStream(rtl::TStream&, TCryptoTransform&,
                                                                        std::int32_t) {
  RaiseNoFactory();
}

std::unique_ptr<TEncryptionCipher> TSystemEncryptionFactory::NewCipher() { RaiseNoFactory(); }

std::unique_ptr<TEncryptionHasher> TSystemEncryptionFactory::NewHasher(std::int32_t) { RaiseNoFactory(); }

std::vector<std::uint8_t> TSystemEncryptionFactory::FromBase64(const std::u16string&) { RaiseNoFactory(); }

std::vector<std::uint8_t> TSystemEncryptionFactory::RandomBytes(std::int32_t count) {
  std::vector<std::uint8_t> result(static_cast<std::size_t>(count > 0 ? count : 0));
  std::size_t done = 0;
  while (done < result.size()) {
    const ssize_t n = getrandom(result.data() + done, result.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw rtl::Exception(u"The system's random source failed.");
    }
    done += static_cast<std::size_t>(n);
  }
  return result;
}

void InstallEncryptionFactory() {
  TEncryptionFactory::AssignFactory(std::make_unique<TSystemEncryptionFactory>());
}

namespace {

const bool kInstalled = [] {
  InstallEncryptionFactory();
  return true;
}();

}  // namespace

}  // namespace tabulon
