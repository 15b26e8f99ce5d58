#pragma once
// A count of the run-time exceptions made, kept apart from the exception classes, which nearly
// every file includes.
#include <cstdint>

namespace rtl {

// How many rtl::Exception objects (any class of the family) have been made on this thread: an
// edit that succeeds should raise none on its way.
std::int64_t ExceptionsMade() noexcept;

}  // namespace rtl
