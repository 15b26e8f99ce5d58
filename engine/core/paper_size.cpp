/*
 * Looks up a printer paper code in one constant table and hands out its name or its size. The name
 * lookup and the size lookup both go through FindPaper, which gives null for a code without a row,
 * and each turns that null into its own fallback: an empty name, or an "Undefined" record of 0 by
 * 0. A row holds its size in inches or millimetres, and the conversion to hundredths of an inch
 * happens only when the dimensions are created.
 */
#include "engine/core/paper_size.h"

#include <string_view>

namespace tabulon {
namespace {

// The code is stored in the row because it cannot be derived from the position: after 47 comes 50,
// so the row at index 48 already holds code 50. The unit flag covers width and height together, so
// both must be entered in the same unit.
struct TPaperRow {
  std::int32_t code;
  std::u16string_view name;
  double width;
  double height;
  bool inMillimetres;  // else inches
};

// "LetterPlus" has no published width; it is taken as the letter width its name starts from.
constexpr TPaperRow kPapers[] = {
    {0, u"Undefined", 0, 0, false},
    {1, u"Letter", 8.5, 11, false},
    {2, u"Lettersmall", 8.5, 11, false},
    {3, u"Tabloid", 11, 17, false},
    {4, u"Ledger", 17, 11, false},
    {5, u"Legal", 8.5, 14, false},
    {6, u"Statement", 5.5, 8.5, false},
    {7, u"Executive", 7.25, 10.5, false},
    {8, u"A3", 297, 420, true},
    {9, u"A4", 210, 297, true},
    {10, u"A4small", 210, 297, true},
    {11, u"A5", 148, 210, true},
    {12, u"B4_JIS", 257, 364, true},
    {13, u"B5_JIS", 182, 257, true},
    {14, u"Folio", 8.5, 13, false},
    {15, u"Quarto", 215, 275, true},
    {16, u"s10x14", 10, 14, false},
    {17, u"s11x17", 10, 17, false},
    {18, u"Note", 8.5, 11, false},
    {19, u"Envelope9", 3.875, 8.875, false},
    {20, u"Envelope10", 4.125, 9.5, false},
    {21, u"Envelope11", 4.5, 10.375, false},
    {22, u"Envelope12", 4.75, 11, false},
    {23, u"Envelope14", 5, 11.5, false},
    {24, u"C", 17, 22, false},
    {25, u"D", 22, 34, false},
    {26, u"E", 34, 44, false},
    {27, u"EnvelopeDL", 110, 220, true},
    {28, u"EnvelopeC5", 162, 229, true},
    {29, u"EnvelopeC3", 324, 458, true},
    {30, u"EnvelopeC4", 229, 324, true},
    {31, u"EnvelopeC6", 114, 162, true},
    {32, u"EnvelopeC6_C5", 114, 229, true},
    {33, u"B4_ISO", 250, 353, true},
    {34, u"B5_ISO", 176, 250, true},
    {35, u"B6_ISO", 125, 176, true},
    {36, u"EnvelopeItaly", 110, 230, true},
    {37, u"EnvelopeMonarch", 3.875, 7.5, false},
    {38, u"s63_4Envelope", 4.375, 6.5, false},
    {39, u"USStandardFanfold", 14.875, 11, false},
    {40, u"GermanStdFanfold", 8.5, 12, false},
    {41, u"GermanLegalFanfold", 8.5, 13, false},
    {42, u"B4_ISO_2", 250, 353, true},
    {43, u"JapanesePostcard", 100, 148, true},
    {44, u"s9x11", 9, 11, false},
    {45, u"s10x11", 10, 11, false},
    {46, u"s15x11", 15, 11, false},
    {47, u"EnvelopeInvite", 220, 220, true},
    {50, u"LetterExtra", 9.5, 12, false},
    {51, u"LegalExtra", 9.5, 15, false},
    {52, u"TabloidExtra", 11.6875, 18, false},
    {53, u"A4Extra", 235, 322, true},
    {54, u"LetterTransverse", 8.5, 11, false},
    {55, u"A4Transverse", 210, 297, true},
    {56, u"LetterExtraTransv", 9.5, 12, false},
    {57, u"SuperA_A4", 227, 356, true},
    {58, u"SuperB_A3", 305, 487, true},
    {59, u"LetterPlus", 8.5, 12.6875, false},
    {60, u"A4Plus", 210, 230, true},
    {61, u"A5Transverse", 148, 210, true},
    {62, u"B5_JIS_Transverse", 182, 257, true},
    {63, u"A3Extra", 322, 445, true},
    {64, u"A5Extra", 174, 235, true},
    {65, u"B5_ISO_Extra", 201, 276, true},
    {66, u"A2", 420, 594, true},
    {67, u"A3Transverse", 297, 420, true},
    {68, u"A3ExtraTransverse", 322, 445, true},
    {69, u"DblJapanesePostcard", 200, 148, true},
    {70, u"A6", 105, 148, true},
    {75, u"LetterRotated", 11, 8.5, false},
    {76, u"A3Rotated", 420, 297, true},
    {77, u"A4Rotated", 297, 210, true},
    {78, u"A5Rotated", 210, 148, true},
    {79, u"B4_JIS_Rotated", 364, 257, true},
    {80, u"B5_JIS_Rotated", 257, 182, true},
    {81, u"JapanesePostcardRot", 148, 100, true},
    {82, u"DblJapPostcardRot", 148, 200, true},
    {83, u"A6Rotated", 148, 105, true},
    {88, u"B6_JIS", 128, 182, true},
    {89, u"B6_JIS_Rotated", 182, 128, true},
    {90, u"s12x11", 12, 11, false},
};

// Compares the stored codes one by one, so a new row may go anywhere in the table; if a code were
// entered twice, the first row would win. The result points into the constant table, stays valid
// for the whole run and must not be freed.
const TPaperRow* FindPaper(std::int32_t code) {
  for (const TPaperRow& row : kPapers) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

}  // namespace

// Code 0 has a row and gives "Undefined", while a gap such as 48 gives an empty string, so a
// caller can tell the two apart.
std::u16string TPaperSizeRTTI(std::int32_t code) {
  const TPaperRow* row = FindPaper(code);
  return row == nullptr ? std::u16string() : std::u16string(row->name);
}

// An enum value may hold a number without an enumerator, for example one cast from a raw code; the
// lookup then fails and the fallback below applies.
TPaperDimensions TPaperDimensions::Create(TPaperSize paperSize) {
  const TPaperRow* row = FindPaper(static_cast<std::int32_t>(paperSize));
  // The same record that code 0 gives, so a caller of this function cannot tell an unknown code
  // from an undefined size.
  if (row == nullptr) return Create(u"Undefined", 0, 0);
  // A4 is 210 by 297 mm, which becomes about 826.77 by 1169.29.
  if (row->inMillimetres) return Create(std::u16string(row->name), mm(row->width), mm(row->height));
  // Letter is 8.5 by 11 inches, which becomes 850 by 1100.
  return Create(std::u16string(row->name), row->width * 100, row->height * 100);
}

}  // namespace tabulon
