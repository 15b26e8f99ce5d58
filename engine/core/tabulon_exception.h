#pragma once
// The engine's exception family. Included nearly everywhere: keep it light.
#include <cstdint>
#include <string>
#include <utility>

#include "platform/rtl/exceptions.h"

namespace tabulon {

// Root of every error the engine raises; message only.
class ETabulonException : public rtl::Exception {
 public:
  explicit ETabulonException(std::u16string message) : rtl::Exception(std::move(message)) {}
  const char* ClassName() const noexcept override { return "ETabulonException"; }
};

// An error of the core error table (TbnErr); code 0 when raised without a code.
class ETabulonCoreException : public ETabulonException {
 public:
  explicit ETabulonCoreException(std::u16string message) : ETabulonException(std::move(message)) {
    InitState(0);
  }
  ETabulonCoreException(std::u16string message, std::int32_t code) : ETabulonException(std::move(message)) {
    InitState(code);
  }
  std::int32_t ErrorCode() const noexcept { return errorCode_; }
  const char* ClassName() const noexcept override { return "ETabulonCoreException"; }

 private:
  void InitState(std::int32_t code) noexcept { errorCode_ = code; }
  std::int32_t errorCode_ = 0;
};

// An error of the file-adapter table (XlsErr).
class ETabulonXlsAdapterException : public ETabulonException {
 public:
  ETabulonXlsAdapterException(std::u16string message, std::int32_t code)
      : ETabulonException(std::move(message)) {
    InitState(code);
  }
  std::int32_t ErrorCode() const noexcept { return errorCode_; }
  const char* ClassName() const noexcept override { return "ETabulonXlsAdapterException"; }

 private:
  void InitState(std::int32_t code) noexcept { errorCode_ = code; }
  std::int32_t errorCode_ = 0;
};

// A formula token that could not be handled; formula holders turn it into an adapter error
// of their own that names the token.
class ETokenException : public ETabulonXlsAdapterException {
 public:
  ETokenException(std::u16string message, std::int32_t code, std::int32_t tokenId)
      : ETabulonXlsAdapterException(std::move(message), code), tokenId_(tokenId) {}
  std::int32_t TokenId() const noexcept { return tokenId_; }
  const char* ClassName() const noexcept override { return "ETokenException"; }

 private:
  std::int32_t tokenId_;
};

}  // namespace tabulon
