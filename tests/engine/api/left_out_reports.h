#pragma once
// The kinds of content a save says it leaves out, heard through the warning listener.
#include <functional>
#include <string>
#include <vector>

#include "engine/core/warning_listener.h"

#include "tests/support/process_slots.h"

namespace apitest {

inline std::vector<std::u16string> LeftOutKinds(const std::function<void()>& save) {
  using namespace tabulon;
  std::vector<std::u16string> kinds;
  {
    const morvane::testing::TErrorHandlerScope listening([&](const TTabulonErrorInfo& e) {
      if (const auto* left = dynamic_cast<const TXlsxContentLeftOutError*>(&e)) kinds.push_back(left->Kind);
    });
    save();
  }
  return kinds;
}

}  // namespace apitest
