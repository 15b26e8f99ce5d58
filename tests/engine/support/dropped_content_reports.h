#pragma once
// The content an open reports as left out while this lives, as "sheet/kind", through the warning
// listener (which it switches on).
#include <string>
#include <utility>
#include <vector>

#include "engine/core/warning_listener.h"
#include "platform/rtl/ustring.h"

#include "tests/support/process_slots.h"

namespace tabulon::testing {

class TDroppedContentReports {
 public:
  std::vector<std::string> Seen;

 private:
  const morvane::testing::TErrorHandlerScope listening_{[this](const TTabulonErrorInfo& e) {
    if (e.ErrorKind() == TabulonError::XlsContentDropped) {
      const auto& d = static_cast<const TXlsContentDroppedError&>(e);
      std::string seen = rtl::Utf16ToUtf8(d.SheetName);
      seen += '/';
      seen += rtl::Utf16ToUtf8(d.Kind);
      Seen.push_back(std::move(seen));
    }
  }};
};

}  // namespace tabulon::testing
