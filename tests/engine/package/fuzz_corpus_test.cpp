// Replays the fuzzers' corpora through the same steps as fuzz/zip_reader_fuzz.cpp and
// fuzz/xml_reader_fuzz.cpp: no input may crash, hang or raise anything but the readers' errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/package/open_xml_reader.h"
#include "engine/package/xml_reader.h"
#include "engine/package/zip.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/text_file.h"
#include "platform/rtl/ustring.h"

using namespace tabulon;

namespace {

void ZipSteps(const std::string& bytes) {
  rtl::TMemoryStream archive;
  archive.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  TZippyReader zip;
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

void XmlSteps(const std::string& bytes) {
  if (bytes.empty()) return;
  const auto mode = static_cast<std::uint8_t>(bytes[0]);
  rtl::TMemoryStream stream;
  stream.Write(bytes.data() + 1, static_cast<std::int32_t>(bytes.size() - 1));
  stream.SetPosition(0);
  try {
    if (mode & 0x80) {
      TOpenXmlReader reader(stream);
      if (mode & 0x40) reader.PushAlternateContent(TExcelFileFormat::v2013);
      std::u16string value;
      for (int steps = 0; steps < 100000 && reader.NextTagOrValue(value); ++steps) {
        if (reader.AtEndElement()) continue;
        reader.RecordName();
        if (steps % 4 == 1) reader.FinishTagAndIgnoreChildren();
        if (steps % 4 == 2 && !reader.Get_IsSimpleTag()) reader.GetXml();
      }
      return;
    }
    TXmlReader reader(stream);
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

void Replay(const char* name, void (*steps)(const std::string&)) {
  const std::filesystem::path dir = std::filesystem::path(MORVANE_FIXTURES) / "fuzz" / name;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    steps(rtl::LoadBytesFromFile(rtl::Utf8ToUtf16(entry.path().string())));
    ++files;
  }
  EXPECT_GT(files, 0);
}

}  // namespace

TEST(PackageFuzzCorpus, ZipReader) { Replay("zip_reader", ZipSteps); }

TEST(PackageFuzzCorpus, XmlReader) { Replay("xml_reader", XmlSteps); }
