#pragma once
// Picture kinds as the binary picture store codes them: the blip type of an entry, and the record
// type and instance of the picture record inside it. Kinds the store cannot hold get the generic codes.
#include <cstdint>

namespace tabulon {

enum class TXlsImgType : std::int32_t;

struct XlsEscherConsts {
  static std::int32_t XlsImgConv(TXlsImgType type) {
    switch (static_cast<std::int32_t>(type)) {
      case 0:
        return 2;
      case 1:
        return 3;
      case 2:
        return 5;
      case 3:
        return 6;
      case 4:
        return 7;
      default:
        return 1;
    }
  }
  static std::int32_t XlsBlipHeaderConv(TXlsImgType type) {
    switch (static_cast<std::int32_t>(type)) {
      case 0:
        return 0xF01A;
      case 1:
        return 0xF01B;
      case 2:
        return 0xF01D;
      case 3:
        return 0xF01E;
      case 4:
        return 0xF01F;
      default:
        return 0xF019;
    }
  }
  static std::int32_t XlsBlipSignConv(TXlsImgType type) {
    switch (static_cast<std::int32_t>(type)) {
      case 0:
        return 0x3D4;
      case 1:
        return 0x216;
      case 2:
        return 0x46A;
      case 3:
        return 0x6E0;
      case 4:
        return 0x7A8;
      default:
        return 0;
    }
  }
};

}  // namespace tabulon
