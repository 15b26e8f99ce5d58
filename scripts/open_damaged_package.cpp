// open_damaged_package FILE...: opens each package as the program does (everything start-up installs),
// saves it as a package and as a binary file and opens each save again, and prints one line a file:
//   FILE <tab> OUTCOME <tab> what was said
// OUTCOME is "report" (opened and said what it could not read), "silent" (opened and said nothing),
// "refused" (the open raised an engine error) or "save-failed" (a save, or the open of a save, raised
// one). A crash or a hang prints nothing for its file: scripts/damaged-packages.sh tells those.
// open_damaged_package --write DIR FILE...: saves each workbook as a package DIR/<file name>.xlsx, the
// packages the project writes that the sweep damages next to its own fixtures.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/api/engine_install.h"
#include "engine/api/xls_file.h"
#include "engine/core/warning_listener.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

namespace {

using namespace tabulon;

std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

void Check(const char* file) {
  std::vector<std::string> heard;
  TTabulonTrace::SetErrorHandler([&](const TTabulonErrorInfo& e) {
    // The saves' own words on what they leave out are not what the open said.
    if (e.ErrorKind() != TabulonError::XlsxContentLeftOut) heard.push_back(rtl::Utf16ToUtf8(e.Message()));
  });
  TXlsFile xls;
  try {
    xls.Open(std::filesystem::path(file).u16string());
  } catch (const rtl::Exception& e) {
    std::printf("%s\trefused\t%s\n", file, OneLine(e.what()).c_str());
    return;
  }
  const std::vector<std::string> opened = heard;
  std::string said;
  for (const std::string& h : opened) said += (said.empty() ? "" : " | ") + h;
  for (const TFileFormats format : {TFileFormats::Xlsx, TFileFormats::Xls}) {
    const char* kind = format == TFileFormats::Xlsx ? "package" : "binary file";
    try {
      rtl::TMemoryStream saved;
      xls.Save(saved, format);
      saved.SetPosition(0);
      TXlsFile again;
      again.Open(saved, format, u',', 1, 1, {});
    } catch (const rtl::Exception& e) {
      std::printf("%s\tsave-failed\t%s save: %s\n", file, kind, OneLine(e.what()).c_str());
      return;
    }
  }
  std::printf("%s\t%s\t%s\n", file, opened.empty() ? "silent" : "report", OneLine(said).c_str());
}

void Write(const std::filesystem::path& dir, const char* file) {
  try {
    TXlsFile xls;
    xls.Open(std::filesystem::path(file).u16string());
    xls.Save((dir / std::filesystem::path(file).filename()).u16string() + u".xlsx", TFileFormats::Xlsx);
  } catch (const rtl::Exception& e) {
    std::fprintf(stderr, "%s: %s\n", file, e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || (std::strcmp(argv[1], "--write") == 0 && argc < 3)) {
    std::fprintf(stderr,
                 "usage: open_damaged_package FILE...\n       open_damaged_package --write DIR FILE...\n");
    return 2;
  }
  InstallTabulon();
  TTabulonTrace::SetEnabled(true);
  if (std::strcmp(argv[1], "--write") == 0) {
    for (int i = 3; i < argc; ++i) Write(argv[2], argv[i]);
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    Check(argv[i]);
    std::fflush(stdout);
  }
  return 0;
}
