#pragma once
// The slot of the chart sheet factory, as the other process-wide slots in process_slots.h.
#include <cstdint>

#include "engine/drawing/ms_obj.h"
#include "tests/support/process_slots.h"

namespace morvane::testing {

namespace slots {

struct TObjChartFactory {
  using TValue = tabulon::IObjChartSheet::TFactory;
  static TValue Exchange(TValue value) { return tabulon::IObjChartSheet::InstallFactory(value); }
  static std::uintptr_t Identity() {
    const TValue held = Exchange(nullptr);
    (void)Exchange(held);
    return reinterpret_cast<std::uintptr_t>(held);
  }
};

}  // namespace slots

using TObjChartFactoryScope = TSlotScope<slots::TObjChartFactory>;

}  // namespace morvane::testing
