#pragma once
// The binary format's theme package: a theme-manager part and the theme part, read and written
// through the DrawingML theme layer.
#include <cstdint>
#include <span>
#include <vector>

#include "engine/styles/theme_record.h"

namespace tabulon {

class TThemePackageLoader : public IThemePackageLoader {
 public:
  // Reads into the record's theme, which should be the fresh one a read record starts from.
  void LoadTheme(std::span<const std::uint8_t> package, TThemeRecord& record) override;
};

class TThemePackageWriter : public IThemePackageWriter {
 public:
  std::vector<std::uint8_t> WriteTheme(const ITheme& theme, const TThemeRecord& record,
                                       TExcelFile* workbook) override;
};

// Puts the two into the THEME record's process-wide slots; called once at start-up (an explicit
// call, as a linker may leave out code that only registers itself).
void InstallThemePackageHandlers();

}  // namespace tabulon
