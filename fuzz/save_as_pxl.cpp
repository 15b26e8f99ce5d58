// save_as_pxl OUTDIR FILE...: opens each workbook and saves it through the Pocket Excel writer as
// OUTDIR/<file name>.pxl (sample.xls.pxl), so that the Pocket mode of the binary-file fuzz target starts from
// files of real content; a file that does not open or save is named on stderr and left out.
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/api/xls_file.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: save_as_pxl OUTDIR FILE...\n");
    return 2;
  }
  const std::filesystem::path out(argv[1]);
  int saved = 0;
  for (int i = 2; i < argc; ++i) {
    const std::filesystem::path in(argv[i]);
    try {
      tabulon::TXlsFile xls;
      xls.Open(in.u16string());
      xls.Save((out / in.filename()).u16string() + u".pxl", tabulon::TFileFormats::Pxl);
      ++saved;
    } catch (const rtl::Exception& e) {
      std::fprintf(stderr, "%s: %s\n", argv[i], e.what());
    }
  }
  std::printf("%d of %d saved as Pocket Excel files\n", saved, argc - 2);
  return 0;
}
