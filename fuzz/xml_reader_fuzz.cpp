// Feeds arbitrary bytes to the XML reader: the first byte picks which reading operations run on
// each start tag, so raw XML, element text and the part reader's cursor all see the input.
#include <cstddef>
#include <cstdint>

#include "engine/package/open_xml_reader.h"
#include "engine/package/xml_reader.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  rtl::TMemoryStream stream;
  stream.Write(data + 1, static_cast<std::int32_t>(size - 1));
  stream.SetPosition(0);
  try {
    if (mode & 0x80) {
      tabulon::TOpenXmlReader reader(stream);
      if (mode & 0x40) reader.PushAlternateContent(tabulon::TExcelFileFormat::v2013);
      std::u16string value;
      for (int steps = 0; steps < 100000 && reader.NextTagOrValue(value); ++steps) {
        if (reader.AtEndElement()) continue;
        reader.RecordName();
        switch (steps % 4) {
          case 1:
            reader.FinishTagAndIgnoreChildren();
            break;
          case 2:
            if (!reader.Get_IsSimpleTag()) reader.GetXml();
            break;
          default:
            break;
        }
      }
      return 0;
    }
    tabulon::TXmlReader reader(stream);
    for (int steps = 0; steps < 100000 && reader.Read(); ++steps) {
      if (reader.IsEndTag) continue;
      reader.GetAttributes();
      reader.GetAttribute(u"a", u"u");
      reader.GetNamespace();
      std::u16string text;
      switch ((mode + steps) % 5) {
        case 0:
          reader.ReadOuterXml();
          break;
        case 1:
          reader.TryReadElementContentAsString(text);
          break;
        case 2:
          reader.Skip();
          break;
        case 3:
          reader.ReadUntilTag(u"b", (mode & 1) != 0, text);
          break;
        default:
          break;
      }
    }
  } catch (const rtl::Exception&) {
  }
  return 0;
}
