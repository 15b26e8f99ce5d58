#pragma once
// Small harnesses for the DrawingML tests: a writer without a package and a reader over a string.
#include <functional>
#include <memory>
#include <string>

#include "engine/core/tabulon_exception.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/xlsx/xlsx_drawing.h"
#include "engine/xlsx/xlsx_drawing_objects.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

#include "tests/support/process_slots.h"

namespace tabulon::test {

// What the drawing writer writes, unprefixed, as text.
inline std::u16string Write(const std::function<void(TXlsxDrawingWriter&)>& body) {
  rtl::TMemoryStream ms;
  {
    TOpenXmlWriter w(nullptr, true, TOpenXmlNamespaces::GetNamespaces(false));
    w.CreatePart(ms, false);
    w.WriteStartElement(u"root", u"", u"", false);
    TXlsxDrawingWriter d(w);
    body(d);
    w.WriteEndElement();
    w.Close();
  }
  const std::vector<std::uint8_t> b(ms.Bytes().begin(), ms.Bytes().end());
  std::u16string text = rtl::Utf8ToUtf16(std::string(b.begin(), b.end()));
  if (text == u"<root />") return u"";
  return text.substr(6, text.size() - 6 - 7);
}

// A reader standing on the first element of the XML.
class TXmlFixture {
 public:
  explicit TXmlFixture(const std::u16string& xml) : stream_(std::make_unique<rtl::TMemoryStream>()) {
    const std::string utf8 = "<doc>" + rtl::Utf16ToUtf8(xml) + "</doc>";
    stream_->Write(utf8.data(), static_cast<std::int32_t>(utf8.size()));
    stream_->SetPosition(0);
    reader_ = std::make_unique<TOpenXmlReader>(*stream_);
    reader_->NextTag();
    reader_->NextTag();
    loader_ = std::make_unique<TXlsxDrawingLoader>(*reader_);
  }
  TOpenXmlReader& Reader() { return *reader_; }
  TXlsxDrawingLoader& Loader() { return *loader_; }

 private:
  std::unique_ptr<rtl::TMemoryStream> stream_;
  std::unique_ptr<TOpenXmlReader> reader_;
  std::unique_ptr<TXlsxDrawingLoader> loader_;
};

inline std::int32_t CoreCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const ETabulonCoreException& e) {
    return e.ErrorCode();
  }
  return -1;
}

inline std::int32_t AdapterCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const ETabulonXlsAdapterException& e) {
    return e.ErrorCode();
  }
  return -1;
}

// The drawing layer a test reads and writes with, for the test's scope only: what was installed
// before comes back afterwards. The engine installs its own layer once per process, and every test
// of this program starts with it; a test of the package layer without it says so with a null layer.
using TDrawingLayerScope = morvane::testing::TDrawingLayerScope;

}  // namespace tabulon::test
