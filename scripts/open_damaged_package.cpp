// open_damaged_package [--saves DIR] FILE...: opens each package as the program does (everything
// start-up installs), saves it as a package and as a binary file and opens each save again, and prints
// one line a file:
//   FILE <tab> OUTCOME <tab> what was said <tab> census of the open <tab> census of the package save
//   <tab> the reports of damage
// OUTCOME is "report" (opened and said what it could not read), "silent" (opened and said nothing),
// "refused" (the open raised an engine error) or "save-failed" (a save, or the open of a save, raised
// one). What was said is each report, " | " between them; the reports of damage are those of them
// that tell a part or relationship missing or left out. With --saves, the saves of FILE go into DIR
// as <file name>.xlsx and <file name>.xls, for the checks of other readers. A census counts, per sheet, the
// cells, objects, header pictures, notes, merged ranges, validations, conditional formats, tables, pivot
// tables and links, and for the workbook its cell formats and the files it links to;
// scripts/damaged-packages.sh compares those of a damaged package with its whole one's. A crash or a hang
// prints nothing for its file: the script tells those. open_damaged_package --write DIR FILE...: saves each
// workbook as a package DIR/<file name>.xlsx, the packages the project writes that the sweep damages next to
// its own fixtures.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/api/engine_install.h"
#include "engine/api/xls_file.h"
#include "engine/core/warning_listener.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/tables/xlsx_pivot.h"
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

std::string Census(TXlsFile& xls) {
  std::string census = "formats " + std::to_string(xls.Get_FormatCount()) + " linked";
  for (std::int32_t i = 1; i <= xls.Get_LinkCount(); ++i)
    census += " " + OneLine(rtl::Utf16ToUtf8(xls.GetLink(i)));
  const std::int32_t active = xls.Get_ActiveSheet();
  for (std::int32_t sheet = 1; sheet <= xls.Get_SheetCount(); ++sheet) {
    xls.Set_ActiveSheet(sheet);
    std::int64_t cells = 0;
    for (std::int32_t row = 1; row <= xls.GetRowCount(sheet); ++row) cells += xls.ColCountInRow(sheet, row);
    std::int32_t notes = 0;
    for (std::int32_t row = 1; row <= xls.CommentRowCount(); ++row) notes += xls.CommentCountRow(row);
    const TSheet* model = xls.Workbook().Sheets().Get_Item(sheet - 1);
    const TXlsxPivotTableList* pivots = model->PivotTables.get();
    census += "; " + OneLine(rtl::Utf16ToUtf8(xls.Get_SheetName())) + ": cells " + std::to_string(cells) +
              " objects " + std::to_string(xls.Get_ObjectCount()) + " header pictures " +
              std::to_string(model->HeaderDrawing == nullptr ? 0 : model->HeaderDrawing->ImageCount()) +
              " notes " + std::to_string(notes) + " merged " + std::to_string(xls.Get_CellMergedListCount()) +
              " validations " + std::to_string(xls.Get_DataValidationCount()) + " conditional " +
              std::to_string(xls.Get_ConditionalFormatCount()) + " tables " +
              std::to_string(xls.Get_TableCountInSheet()) + " pivots " +
              std::to_string(pivots == nullptr ? 0 : pivots->Get_Count()) + " links " +
              std::to_string(xls.Get_HyperLinkCount());
  }
  xls.Set_ActiveSheet(active);
  return census;
}

void Check(const char* file, const char* saves) {
  std::vector<std::string> heard, damage;
  TTabulonTrace::SetErrorHandler([&](const TTabulonErrorInfo& e) {
    // The saves' own words on what they leave out are not what the open said.
    if (e.ErrorKind() == TabulonError::XlsxContentLeftOut) return;
    heard.push_back(rtl::Utf16ToUtf8(e.Message()));
    if (e.ErrorKind() == TabulonError::XlsxMissingPart) damage.push_back(heard.back());
  });
  TXlsFile xls;
  try {
    xls.Open(std::filesystem::path(file).u16string());
  } catch (const rtl::Exception& e) {
    std::printf("%s\trefused\t%s\n", file, OneLine(e.what()).c_str());
    return;
  }
  const std::vector<std::string> opened = heard;
  const auto joined = [](const std::vector<std::string>& reports) {
    std::string text;
    for (const std::string& r : reports) text += (text.empty() ? "" : " | ") + r;
    return text;
  };
  const std::string said = joined(opened), damaged = joined(damage);
  std::string census, savedCensus;
  try {
    census = Census(xls);
  } catch (const rtl::Exception& e) {
    census = std::string("census failed: ") + e.what();
  }
  for (const TFileFormats format : {TFileFormats::Xlsx, TFileFormats::Xls}) {
    const char* kind = format == TFileFormats::Xlsx ? "package" : "binary file";
    try {
      rtl::TMemoryStream saved;
      xls.Save(saved, format);
      if (saves != nullptr) {
        const std::filesystem::path to =
            std::filesystem::path(saves) / std::filesystem::path(file).filename();
        std::filesystem::create_directories(saves);
        std::FILE* out =
            std::fopen((to.string() + (format == TFileFormats::Xlsx ? ".xlsx" : ".xls")).c_str(), "wb");
        if (out != nullptr) {
          std::fwrite(saved.Bytes().data(), 1, saved.Bytes().size(), out);
          std::fclose(out);
        }
      }
      saved.SetPosition(0);
      TXlsFile again;
      again.Open(saved, format, u',', 1, 1, {});
      if (format == TFileFormats::Xlsx) savedCensus = Census(again);
    } catch (const rtl::Exception& e) {
      std::printf("%s\tsave-failed\t%s save: %s\n", file, kind, OneLine(e.what()).c_str());
      return;
    }
  }
  std::printf("%s\t%s\t%s\t%s\t%s\t%s\n", file, opened.empty() ? "silent" : "report", OneLine(said).c_str(),
              OneLine(census).c_str(), OneLine(savedCensus).c_str(), OneLine(damaged).c_str());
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
  const bool keep = argc > 1 && std::strcmp(argv[1], "--saves") == 0;
  if (argc < 2 || ((std::strcmp(argv[1], "--write") == 0 || keep) && argc < 3)) {
    std::fprintf(stderr,
                 "usage: open_damaged_package [--saves DIR] FILE...\n       open_damaged_package --write DIR "
                 "FILE...\n");
    return 2;
  }
  InstallTabulon();
  TTabulonTrace::SetEnabled(true);
  if (std::strcmp(argv[1], "--write") == 0) {
    for (int i = 3; i < argc; ++i) Write(argv[2], argv[i]);
    return 0;
  }
  for (int i = keep ? 3 : 1; i < argc; ++i) {
    Check(argv[i], keep ? argv[2] : nullptr);
    std::fflush(stdout);
  }
  return 0;
}
