#pragma once
// Raising helpers for the engine's containers and numeric code. Kept out of line so that the
// template headers need no exception classes.
#include <string_view>

namespace tabulon {

// Argument-out-of-range "Index out of bounds": every index check of lists, stacks and sorted lists.
[[noreturn]] void RaiseArgEx();
// The run-time integer-overflow error.
[[noreturn]] void RaiseIntOverflow();
// The run-time range-check error.
[[noreturn]] void RaiseRangeError();
// The run-time base exception with the given text.
[[noreturn]] void RaiseBaseException(std::u16string_view message);
// The run-time conversion error with the given text.
[[noreturn]] void RaiseConvertError(std::u16string_view message);

}  // namespace tabulon
