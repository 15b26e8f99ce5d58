#pragma once
// Packages for the workbook-part tests: one written through the part writer and read back entry by
// entry, and one assembled from text parts and opened through the part reader.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/package/opc_package.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/package/zip.h"
#include "engine/records/encryption_data.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

namespace tabulon::test {

// A package written by body; entries are read back as text.
class TWrittenPackage {
 public:
  explicit TWrittenPackage(const std::function<void(TOpenXmlWriter&)>& body, bool strict = false)
      : stream_(std::make_unique<rtl::TMemoryStream>()) {
    TOpenXmlWriter w(stream_.get(), true, TOpenXmlNamespaces::GetNamespaces(strict));
    body(w);
    w.Close();
  }
  bool Has(std::u16string_view name) const {
    TZippyReader zip;
    zip.Open(*stream_, false);
    return zip.FileExists(name);
  }
  // The entry's bytes as text ("" when absent).
  std::string Text(std::u16string_view name) const {
    TZippyReader zip;
    zip.Open(*stream_, false);
    if (!zip.FileExists(name)) return {};
    auto s = zip.GetFile(name);
    std::string bytes(static_cast<std::size_t>(s->GetSize()), '\0');
    if (!bytes.empty()) s->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return bytes;
  }
  rtl::TMemoryStream& Stream() { return *stream_; }
  // The bytes, for a file of their own.
  std::vector<std::uint8_t> Bytes() const { return {stream_->Bytes().begin(), stream_->Bytes().end()}; }

 private:
  std::unique_ptr<rtl::TMemoryStream> stream_;
};

struct TFixturePart {
  std::u16string Name;
  std::u16string ContentType;
  std::string Content;
};

struct TFixtureRel {
  std::u16string Source;  // "" for the package
  std::u16string Target;
  std::u16string Type;
  std::u16string Id;
  std::int32_t TargetMode = 0;  // 1 for a target outside the package
};

inline constexpr char16_t kWorkbookContentType[] =
    u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
inline std::u16string TransitionalRel(std::u16string_view name) {
  return u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + std::u16string(name);
}

// A package of text parts opened through the part reader (the workbook located by its relationship).
class TReadPackage {
 public:
  TReadPackage(const std::vector<TFixturePart>& parts, const std::vector<TFixtureRel>& rels)
      : stream_(std::make_unique<rtl::TMemoryStream>()) {
    {
      TPackageWriter w(*stream_);
      for (const TFixturePart& p : parts)
        w.CreatePart(p.Name, p.ContentType)
            ->GetStream()
            .Write(p.Content.data(), static_cast<std::int32_t>(p.Content.size()));
      for (const TFixtureRel& r : rels) w.CreateRelationship(r.Source, r.Target, r.TargetMode, r.Type, r.Id);
      w.Close();
    }
    Open();
  }
  // An existing package.
  explicit TReadPackage(std::unique_ptr<rtl::TStream> stream) : stream_(std::move(stream)) { Open(); }
  TOpenXmlReader& Reader() { return *reader_; }

 private:
  void Open() {
    stream_->SetPosition(0);
    bool strict = false;
    reader_ = std::make_unique<TOpenXmlReader>(*stream_, false, nullptr, u"t.xlsx", 16, false, true, strict);
  }
  std::unique_ptr<rtl::TStream> stream_;
  std::unique_ptr<TOpenXmlReader> reader_;
};

// A workbook part with one sheet relationship, for packages that need one.
inline TFixturePart MinimalWorkbook() {
  return {u"/xl/workbook.xml", kWorkbookContentType,
          "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>"};
}
inline TFixtureRel WorkbookRel() {
  return {u"", u"xl/workbook.xml", TransitionalRel(u"officeDocument"), u"rId1"};
}

inline std::int32_t XlsErrCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const ETabulonXlsAdapterException& e) {
    return e.ErrorCode();
  }
  return -1;
}

inline std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace tabulon::test
