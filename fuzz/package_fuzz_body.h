#pragma once
// The steps of the ZIP and XML reader fuzz targets, shared with the tests that replay their corpora:
// no input may crash, hang or raise anything but the readers' errors.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/package/open_xml_reader.h"
#include "engine/package/xml_reader.h"
#include "engine/package/zip.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"

namespace fuzz_package {

// Opens the bytes as an archive and reads every entry to its end.
inline void ZipSteps(const std::uint8_t* data, std::size_t size) {
  rtl::TMemoryStream archive;
  archive.Write(data, static_cast<std::int32_t>(size));
  tabulon::TZippyReader zip;
  if (!zip.TryOpen(archive, false)) return;
  for (std::int32_t i = 0; i < zip.Files().Count() && i < 64; ++i) {
    try {
      auto entry = zip.GetFile(zip.Files().Item(i));
      std::uint8_t buffer[4096];
      while (entry->Read(buffer, sizeof buffer) > 0) {
      }
    } catch (const rtl::Exception&) {
    }
  }
}

// The first byte picks which reading operations run on each start tag, so raw XML, element text
// and the part reader's cursor all see the input.
inline void XmlSteps(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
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
        if (steps % 4 == 1) reader.FinishTagAndIgnoreChildren();
        if (steps % 4 == 2 && !reader.Get_IsSimpleTag()) reader.GetXml();
      }
      return;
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
}

inline void ZipSteps(const std::string& bytes) {
  ZipSteps(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}
inline void XmlSteps(const std::string& bytes) {
  XmlSteps(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace fuzz_package
