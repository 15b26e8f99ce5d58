/*
 * Each helper throws one run-time exception; where the caller passes a text view, it is copied
 * into an owned string, so the exception can outlive the caller's buffer.
 */
#include "engine/core/core_errors.h"

#include <string>

#include "platform/rtl/exceptions.h"

namespace tabulon {

void RaiseArgEx() { throw rtl::EArgumentOutOfRangeException(rtl::msg::kIndexOutOfBounds); }

void RaiseIntOverflow() { throw rtl::EIntOverflow(rtl::msg::kIntOverflow); }

void RaiseRangeError() { throw rtl::ERangeError(rtl::msg::kRangeError); }

void RaiseBaseException(std::u16string_view message) { throw rtl::Exception(std::u16string(message)); }

void RaiseConvertError(std::u16string_view message) { throw rtl::EConvertError(std::u16string(message)); }

}  // namespace tabulon
