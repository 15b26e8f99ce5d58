#pragma once
// Shared helpers of the compound-file tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_streams.h"
#include "platform/rtl/stream.h"

namespace cfbtest {

inline std::unique_ptr<rtl::TMemoryStream> MemStream(const std::vector<std::uint8_t>& bytes) {
  return tabulon::TMemoryStream_Create(bytes);
}

// -1: no exception; -2: an exception outside the adapter family; else the adapter error code.
inline int Outcome(const std::function<void()>& action, std::u16string* message = nullptr) {
  try {
    action();
  } catch (const tabulon::ETabulonXlsAdapterException& e) {
    if (message) *message = e.Message();
    return e.ErrorCode();
  } catch (const rtl::Exception& e) {
    if (message) *message = e.Message();
    return -2;
  }
  return -1;
}

std::vector<std::uint8_t> ReadFile(const std::string& path);

}  // namespace cfbtest
