#pragma once
// Paper codes of a sheet's page setup (the printer paper-size codes of the device-mode structure)
// and their sizes for callers that lay out printed pages.
#include <cstdint>
#include <string>

namespace tabulon {

enum class TPaperSize : std::int32_t {
  Undefined = 0,
  Letter = 1,
  Lettersmall = 2,
  Tabloid = 3,
  Ledger = 4,
  Legal = 5,
  Statement = 6,
  Executive = 7,
  A3 = 8,
  A4 = 9,
  A4small = 10,
  A5 = 11,
  B4_JIS = 12,
  B5_JIS = 13,
  Folio = 14,
  Quarto = 15,
  s10x14 = 16,
  s11x17 = 17,
  Note = 18,
  Envelope9 = 19,
  Envelope10 = 20,
  Envelope11 = 21,
  Envelope12 = 22,
  Envelope14 = 23,
  C = 24,
  D = 25,
  E = 26,
  EnvelopeDL = 27,
  EnvelopeC5 = 28,
  EnvelopeC3 = 29,
  EnvelopeC4 = 30,
  EnvelopeC6 = 31,
  EnvelopeC6_C5 = 32,
  B4_ISO = 33,
  B5_ISO = 34,
  B6_ISO = 35,
  EnvelopeItaly = 36,
  EnvelopeMonarch = 37,
  s63_4Envelope = 38,
  USStandardFanfold = 39,
  GermanStdFanfold = 40,
  GermanLegalFanfold = 41,
  B4_ISO_2 = 42,
  JapanesePostcard = 43,
  s9x11 = 44,
  s10x11 = 45,
  s15x11 = 46,
  EnvelopeInvite = 47,
  LetterExtra = 50,
  LegalExtra = 51,
  TabloidExtra = 52,
  A4Extra = 53,
  LetterTransverse = 54,
  A4Transverse = 55,
  LetterExtraTransv = 56,
  SuperA_A4 = 57,
  SuperB_A3 = 58,
  LetterPlus = 59,
  A4Plus = 60,
  A5Transverse = 61,
  B5_JIS_Transverse = 62,
  A3Extra = 63,
  A5Extra = 64,
  B5_ISO_Extra = 65,
  A2 = 66,
  A3Transverse = 67,
  A3ExtraTransverse = 68,
  DblJapanesePostcard = 69,
  A6 = 70,
  LetterRotated = 75,
  A3Rotated = 76,
  A4Rotated = 77,
  A5Rotated = 78,
  B4_JIS_Rotated = 79,
  B5_JIS_Rotated = 80,
  JapanesePostcardRot = 81,
  DblJapPostcardRot = 82,
  A6Rotated = 83,
  B6_JIS = 88,
  B6_JIS_Rotated = 89,
  s12x11 = 90,
};

// The code's name; empty for the gaps and for codes outside 0..90.
std::u16string TPaperSizeRTTI(std::int32_t code);

// Width and height in hundredths of an inch.
struct TPaperDimensions {
  std::u16string PaperName;
  double Width = 0;
  double Height = 0;

  static TPaperDimensions Create(std::u16string paperName, double width, double height) {
    return {std::move(paperName), width, height};
  }
  // "Undefined" and 0 x 0 for a code without a size.
  static TPaperDimensions Create(TPaperSize paperSize);
  // Millimetres in hundredths of an inch.
  static double mm(double millimetres) { return millimetres * 100 / 25.4; }
};

}  // namespace tabulon
