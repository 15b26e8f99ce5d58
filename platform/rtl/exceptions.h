#pragma once
// Run-time exception classes. Messages are UTF-16 like every text in the program; what()
// gives the UTF-8 form for diagnostics.
#include <stdexcept>
#include <string>

namespace rtl {

class Exception : public std::exception {
 public:
  explicit Exception(std::u16string message);
  const std::u16string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }
  // The class name as the original run-time reports it ("EConvertError", ...); callers match on it.
  virtual const char* ClassName() const noexcept { return "Exception"; }

 private:
  std::u16string message_;
  std::string utf8_;
};

#define RTL_EXCEPTION_CLASS(Name, Base)                               \
  class Name : public Base {                                          \
   public:                                                            \
    using Base::Base;                                                 \
    const char* ClassName() const noexcept override { return #Name; } \
  };

RTL_EXCEPTION_CLASS(EConvertError, Exception)
RTL_EXCEPTION_CLASS(EArgumentException, Exception)
RTL_EXCEPTION_CLASS(EArgumentOutOfRangeException, EArgumentException)
RTL_EXCEPTION_CLASS(EEncodingError, Exception)
RTL_EXCEPTION_CLASS(EIntOverflow, Exception)
RTL_EXCEPTION_CLASS(ERangeError, Exception)
RTL_EXCEPTION_CLASS(EListError, Exception)
RTL_EXCEPTION_CLASS(EInOutError, Exception)
RTL_EXCEPTION_CLASS(EFOpenError, EInOutError)
RTL_EXCEPTION_CLASS(EFCreateError, EInOutError)
RTL_EXCEPTION_CLASS(EIniFileException, Exception)

#undef RTL_EXCEPTION_CLASS

// Texts the run-time library raises with; callers and tests compare against them.
namespace msg {
inline constexpr char16_t kIndexOutOfBounds[] = u"Index out of bounds";
inline constexpr char16_t kIntOverflow[] = u"Integer overflow";
inline constexpr char16_t kRangeError[] = u"Range check error";
inline constexpr char16_t kArgumentOutOfRange[] = u"Argument out of range";
inline constexpr char16_t kNoMappingForUnicode[] =
    u"No mapping for the Unicode character exists in the target multi-byte code page";
}  // namespace msg

}  // namespace rtl
