/*
 * Stores exception text in UTF-16 and UTF-8 and counts constructions per thread.
 */
#include "platform/rtl/exceptions.h"

#include <utility>

#include "platform/rtl/exception_count.h"
#include "platform/rtl/ustring.h"

namespace rtl {

namespace {

thread_local std::int64_t madeCount = 0;

}  // namespace

// utf8_ is built from message_, so message_ must stay declared first.
Exception::Exception(std::u16string message) : message_(std::move(message)), utf8_(Utf16ToUtf8(message_)) {
  ++madeCount;
}

std::int64_t ExceptionsMade() noexcept { return madeCount; }

}  // namespace rtl
