#pragma once
// One fuzz input as a package opened through the workbook object, with everything start-up installs,
// so that drawings, pictures, charts, notes' VML, controls, tables, pivot caches and external links are
// read, then saved again as a package and as a binary file. The first byte picks the form and the saves:
// bit 0 a raw ZIP archive, else the package's entries as name NUL contents NUL ... (rebuilt into an
// archive, so that the mutations reach the parts rather than the archive's checksums); bit 1 saves as a
// package, bit 2 as a binary file; bit 3 takes one entry out of the package before the open (the
// byte after the first picks which, by its index modulo the count), so that whole packages of the
// seeds reach the readers missing each of their parts in turn; bit 4 takes out one relationship
// instead (of all the relationships parts hold, in entry order, picked the same way), so that they
// reach them with a part that nothing leads to or an id that names nothing. Only the engine's errors
// may come out. Shared by the fuzz target and its corpus replay test.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/api/engine_install.h"
#include "engine/api/xls_file.h"
#include "engine/package/zip.h"
#include "fuzz/package_input.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"

namespace fuzz_xlsx_file {

// Past this many entries a packed input is cut: a package of more parts finds nothing new.
constexpr int MaxEntries = 64;

inline void Pack(std::string_view body, rtl::TMemoryStream& archive) {
  tabulon::TZippyWriter zip;
  zip.CreateZip(archive, false);
  std::size_t start = 0;
  for (int i = 0; i < MaxEntries && start < body.size(); ++i) {
    const std::size_t nameEnd = std::min(body.find('\0', start), body.size());
    const std::string_view name = body.substr(start, nameEnd - start);
    const std::size_t dataStart = std::min(nameEnd + 1, body.size());
    const std::size_t dataEnd = std::min(body.find('\0', dataStart), body.size());
    const std::string_view contents = body.substr(dataStart, dataEnd - dataStart);
    start = dataEnd + 1;
    if (name.empty()) continue;
    // Names are bytes: each one a character, as the ASCII names of real packages are.
    const std::u16string wide(name.begin(), name.end());
    zip.Add(wide, 0).Write(contents.data(), static_cast<std::int32_t>(contents.size()));
  }
  zip.Close();
}

// The package without its entry number pick (modulo the count); as it was when it is no archive.
inline void DropEntry(rtl::TMemoryStream& package, std::uint8_t pick) {
  package.SetPosition(0);
  rtl::TMemoryStream without;
  {
    tabulon::TZippyReader zip;
    if (!zip.TryOpen(package, false) || zip.Files().Count() == 0) return;
    const std::int32_t dropped = pick % zip.Files().Count();
    tabulon::TZippyWriter writer;
    writer.CreateZip(without, false);
    for (std::int32_t i = 0; i < zip.Files().Count() && i < MaxEntries; ++i) {
      if (i == dropped) continue;
      const tabulon::TZipFileInfo& entry = zip.Files().Item(i);
      std::unique_ptr<rtl::TStream> from = zip.GetFile(entry);
      rtl::TStream& to = writer.Add(entry.Name, 0);
      std::uint8_t buffer[4096];
      for (std::int32_t n; (n = from->Read(buffer, sizeof buffer)) > 0;) to.Write(buffer, n);
    }
    writer.Close();
  }
  package.Clear();
  package.Write(without.Bytes().data(), static_cast<std::int32_t>(without.Bytes().size()));
}

// Where each relationship element of a relationships entry's text starts and ends.
inline std::vector<std::pair<std::size_t, std::size_t>> Relationships(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> found;
  for (std::size_t at = text.find("<Relationship"); at != std::string_view::npos;
       at = text.find("<Relationship", at + 1)) {
    const char next = at + 13 < text.size() ? text[at + 13] : '>';
    if (next != ' ' && next != '/' && next != '>' && next != '\t' && next != '\n' && next != '\r') continue;
    const std::size_t close = text.find('>', at);
    if (close == std::string_view::npos) break;
    std::size_t end = close + 1;
    if (text[close - 1] != '/') {
      const std::size_t closing = text.find("</Relationship>", close);
      if (closing != std::string_view::npos) end = closing + 15;
    }
    found.emplace_back(at, end);
  }
  return found;
}

// The package without its relationship number pick (modulo the count of them all); as it was when
// it is no archive or holds no relationship.
inline void DropRelationship(rtl::TMemoryStream& package, std::uint8_t pick) {
  package.SetPosition(0);
  rtl::TMemoryStream without;
  {
    tabulon::TZippyReader zip;
    if (!zip.TryOpen(package, false)) return;
    std::vector<std::string> texts;
    std::size_t count = 0;
    for (std::int32_t i = 0; i < zip.Files().Count() && i < MaxEntries; ++i) {
      std::unique_ptr<rtl::TStream> from = zip.GetFile(zip.Files().Item(i));
      std::string text;
      char buffer[4096];
      for (std::int32_t n; (n = from->Read(buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
      if (zip.Files().Item(i).Name.ends_with(u".rels")) count += Relationships(text).size();
      texts.push_back(std::move(text));
    }
    if (count == 0) return;
    std::size_t dropped = pick % count;
    bool done = false;
    tabulon::TZippyWriter writer;
    writer.CreateZip(without, false);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::u16string& name = zip.Files().Item(static_cast<std::int32_t>(i)).Name;
      std::string& text = texts[i];
      if (name.ends_with(u".rels") && !done) {
        const auto found = Relationships(text);
        done = dropped < found.size();
        if (done)
          text.erase(found[dropped].first, found[dropped].second - found[dropped].first);
        else
          dropped -= found.size();
      }
      writer.Add(name, 0).Write(text.data(), static_cast<std::int32_t>(text.size()));
    }
    writer.Close();
  }
  package.Clear();
  package.Write(without.Bytes().data(), static_cast<std::int32_t>(without.Bytes().size()));
}

inline void Run(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  tabulon::InstallTabulon();
  const std::uint8_t mode = data[0];
  const bool drop = (mode & 24) != 0 && size >= 2;
  tabulon::TXlsFile xls;
  try {
    // The archive writer refuses what no archive may hold (an entry name over 65,535 bytes).
    rtl::TMemoryStream package;
    if (drop) {
      // The pick byte is no part of the package.
      std::string input(1, static_cast<char>(mode));
      input.append(reinterpret_cast<const char*>(data) + 2, size - 2);
      fuzz_support::PackageOfInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size(), package,
                                   Pack);
      if ((mode & 16) != 0)
        DropRelationship(package, data[1]);
      else
        DropEntry(package, data[1]);
    } else {
      fuzz_support::PackageOfInput(data, size, package, Pack);
    }
    package.SetPosition(0);
    xls.Open(package, tabulon::TFileFormats::Xlsx, u',', 1, 1, {});
  } catch (const rtl::Exception&) {
    return;
  }
  // A save may refuse what a file may hold; the other save still runs.
  if ((mode & 2) != 0) {
    try {
      rtl::TMemoryStream out;
      xls.Save(out, tabulon::TFileFormats::Xlsx);
    } catch (const rtl::Exception&) {
    }
  }
  if ((mode & 4) != 0) {
    try {
      rtl::TMemoryStream out;
      xls.Save(out, tabulon::TFileFormats::Xls);
    } catch (const rtl::Exception&) {
    }
  }
}

inline void Run(const std::string& bytes) {
  Run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace fuzz_xlsx_file
