#pragma once
// The binary format's own limits and token classes, and the engine configuration read when
// images are sized.
#include <cstdint>

namespace tabulon {

struct XlsConsts {
  XlsConsts() = delete;
  // Twentieths of a point.
  static std::int32_t Get_MaxRowHeight();
  // 4,000 in the 97-2003 grid, else 65,535.
  static std::int32_t Get_MaxXFDefs();
};

struct XlsTokens {
  XlsTokens() = delete;
  // True for the operand tokens (names, references, array constants) in any token class.
  static bool Is_tk_Operand(std::uint8_t token);
};

// Kinds of sub-records inside the binary object record, as the sub-record type field numbers them.
enum class ft : std::uint16_t {
  ftEnd = 0x00,
  ftMacro = 0x04,
  ftButton = 0x05,
  ftGmo = 0x06,
  ftCf = 0x07,
  ftPioGrbit = 0x08,
  ftPictFmla = 0x09,
  ftCbls = 0x0A,
  ftRbo = 0x0B,
  ftSbs = 0x0C,
  ftNts = 0x0D,
  ftSbsFmla = 0x0E,
  ftGboData = 0x0F,
  ftEdoData = 0x10,
  ftRboData = 0x11,
  ftCblsData = 0x12,
  ftLbsData = 0x13,
  ftCblsFmla = 0x14,
  ftCmo = 0x15
};

struct TTabulonConfig {
  TTabulonConfig() = delete;
  // 0: use the image's own resolution.
  static double Get_DpiForReadingImages();
};

}  // namespace tabulon
