#include "platform/rtl/exceptions.h"

#include "platform/rtl/ustring.h"

namespace rtl {

Exception::Exception(std::u16string message) : message_(std::move(message)), utf8_(Utf16ToUtf8(message_)) {}

}  // namespace rtl
