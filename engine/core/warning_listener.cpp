/*
 * Holds the process-wide flag and handler slot; a report reaches the handler only while both are
 * set, and the flag starts on while the slot starts empty.
 */
#include "engine/core/warning_listener.h"

#include <utility>

namespace tabulon {
namespace {

bool& EnabledFlag() {
  static bool enabled = true;
  return enabled;
}

TabulonErrorEventHandler& Handler() {
  static TabulonErrorEventHandler handler;
  return handler;
}

}  // namespace

bool TTabulonTrace::Enabled() { return EnabledFlag(); }
void TTabulonTrace::SetEnabled(bool value) { EnabledFlag() = value; }
TabulonErrorEventHandler TTabulonTrace::SetErrorHandler(TabulonErrorEventHandler handler) {
  // Passing an empty handler clears the slot, which makes HasListeners false.
  return std::exchange(Handler(), std::move(handler));
}
bool TTabulonTrace::HasListeners() { return EnabledFlag() && static_cast<bool>(Handler()); }

void TTabulonTrace::Write(std::unique_ptr<TTabulonErrorInfo> report) {
  if (report && HasListeners()) Handler()(*report);
}

}  // namespace tabulon
