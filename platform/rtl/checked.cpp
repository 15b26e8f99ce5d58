/*
 * Keeps the throws behind the inline checks out of line, each raising its exception with a fixed
 * message.
 */
#include "platform/rtl/checked.h"

#include "platform/rtl/exceptions.h"

namespace rtl {

void RaiseIntOverflow() { throw EIntOverflow(msg::kIntOverflow); }
void RaiseRangeError() { throw ERangeError(msg::kRangeError); }
void RaiseIndexOutOfBounds() { throw EArgumentOutOfRangeException(msg::kIndexOutOfBounds); }

}  // namespace rtl
