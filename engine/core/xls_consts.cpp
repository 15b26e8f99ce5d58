#include "engine/core/xls_consts.h"

#include "engine/core/tbn_consts.h"

namespace tabulon {

std::int32_t XlsConsts::Get_MaxRowHeight() { return TTbnConsts::MaxRowHeight(); }

std::int32_t XlsConsts::Get_MaxXFDefs() {
  return TTbnConsts::GridVersion() == TExcelVersion::Grid97_2003 ? 4000 : 65535;
}

bool XlsTokens::Is_tk_Operand(std::uint8_t token) {
  std::uint8_t t = token;
  if (t >= 0x60 && t <= 0x7D) {
    t = static_cast<std::uint8_t>(t - 0x40);
  } else if (t >= 0x40 && t <= 0x5D) {
    t = static_cast<std::uint8_t>(t - 0x20);
  }
  switch (t) {
    case 0x20:  // array constant
    case 0x23:  // defined name
    case 0x24:  // cell
    case 0x25:  // area
    case 0x2A:  // deleted cell
    case 0x2B:  // deleted area
    case 0x2C:  // relative cell
    case 0x2D:  // relative area
    case 0x39:  // external name
    case 0x3A:  // 3-D cell
    case 0x3B:  // 3-D area
    case 0x3C:  // 3-D deleted cell
    case 0x3D:  // 3-D deleted area
      return true;
    default:
      return false;
  }
}

double TTabulonConfig::Get_DpiForReadingImages() { return TTbnConsts::DpiForReadingImages(); }

}  // namespace tabulon
