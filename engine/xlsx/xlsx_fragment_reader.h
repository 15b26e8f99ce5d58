#pragma once
// A reader over an XML fragment held as text (an element kept as read), standing on its first
// element: for elements parsed whole before the model takes any of them.
#include <cstdint>
#include <string>

#include "engine/package/open_xml_reader.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

class TXmlFragmentReader {
 public:
  explicit TXmlFragmentReader(const std::u16string& xml) : reader_(Filled(stream_, xml)) {
    reader_.NextTag();
  }
  TOpenXmlReader& Reader() { return reader_; }

 private:
  static rtl::TStream& Filled(rtl::TMemoryStream& stream, const std::u16string& xml) {
    const std::string bytes = rtl::Utf16ToUtf8(xml);
    stream.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    stream.SetPosition(0);
    return stream;
  }

  rtl::TMemoryStream stream_;
  TOpenXmlReader reader_;
};

}  // namespace tabulon
