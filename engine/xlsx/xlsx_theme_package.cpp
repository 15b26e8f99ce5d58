/*
 * Reads and writes a theme as a small Open XML package held in memory. Loading puts the bytes into
 * a stream, opens a package reader on it and hands over to the drawing loader; writing runs the
 * drawing writer over an empty stream and returns its bytes. The install function puts both into
 * their slots.
 */
#include "engine/xlsx/xlsx_theme_package.h"

#include <memory>

#include "engine/core/excel_file.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/records/encryption_data.h"
#include "engine/xlsx/xlsx_drawing.h"
#include "platform/rtl/stream.h"

namespace tabulon {

void TThemePackageLoader::LoadTheme(std::span<const std::uint8_t> package, TThemeRecord& record) {
  rtl::TMemoryStream stream;
  stream.Write(package.data(), static_cast<std::int32_t>(package.size()));
  stream.SetPosition(0);
  bool strict = false;
  // The theme manager is the package's main part; the theme is related from it.
  TOpenXmlReader reader(stream, true, nullptr, u"", 0, false, true, strict);
  // Bytes that are no package leave the record as it came in.
  if (reader.NotAPackage) return;
  TXlsxDrawingLoader(reader).ReadTheme(*record.Theme(), &record);
}

std::vector<std::uint8_t> TThemePackageWriter::WriteTheme(const ITheme& theme, const TThemeRecord& record,
                                                          TExcelFile* workbook) {
  rtl::TMemoryStream stream;
  {
    // The block ends the writer's life before the stream's bytes are copied out.
    TOpenXmlWriter writer(&stream, true, TOpenXmlNamespaces::GetNamespaces(false));
    TXlsxDrawingWriter drawing(writer);
    drawing.WriteThemeManager();
    drawing.WriteTheme(theme, &record, workbook != nullptr ? workbook->Get_SheetCount() : 0, true);
    writer.Close();
  }
  return {stream.Bytes().begin(), stream.Bytes().end()};
}

void InstallThemePackageHandlers() {
  IThemePackageLoader::AssignLoader(std::make_unique<TThemePackageLoader>());
  IThemePackageWriter::AssignWriter(std::make_unique<TThemePackageWriter>());
}

}  // namespace tabulon
