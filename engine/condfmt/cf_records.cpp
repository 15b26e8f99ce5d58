/*
 * Translates conditional-format rules to and from the bodies of the BIFF8 records CONDFMT, CF,
 * CF12 and CFEX. When reading, a bounds-checked cursor walks the body, a differential format is
 * added to the workbook's list where the rule uses one, and the rule refers to it by index. A CFEX
 * body then refines a rule already built from its CF record. When writing, the same fields are
 * appended in the same order, with formula and format sizes placed ahead of the data they
 * describe. Readers, writers and size calculations are therefore matched pairs that have to change
 * together.
 */
#include "engine/condfmt/cf_records.h"

#include <cstring>
#include <typeinfo>

#include "engine/core/excel_file.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/biff8_to_tokens.h"
#include "engine/formula/constant_tokens.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/function_cache.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/reference_tokens.h"
#include "engine/formula/tokens_to_biff8.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/mem_ole2.h"
#include "engine/styles/dxf_records.h"
#include "engine/styles/font_records.h"
#include "engine/styles/format_records.h"
#include "engine/styles/xf_records.h"

namespace tabulon {
namespace {

// Bad lengths and positions met by the readers end in this one exception; being noreturn, it lets
// callers carry on without a fallback value.
[[noreturn]] void RaiseInvalidCF() { XlsMessages::ThrowException(XlsErr{33}); }

// Flags for a rule without a format: the not-included bits are set and the block bits 25 to 30 are
// clear, so a reader expects nothing after the flag words.
constexpr std::uint32_t kNothingIncluded = 0x803F3FFF;
// The font block has a fixed length whatever it contains; reading, writing and DxfnSize all depend
// on this number.
constexpr std::int32_t kFontBlockSize = 118;

// The shift is done on an unsigned value, as bit 31 is used too.
std::uint32_t Bit(std::int32_t n) { return std::uint32_t{1} << n; }

void SetStyle(std::uint16_t& style, std::uint16_t bit, bool on) {
  style = static_cast<std::uint16_t>(on ? (style | bit) : (style & ~bit));
}

// This and the next three tests decide whether a block exists. The flags, the size and the writer
// all ask them, which keeps the three in agreement.
bool HasFontBlock(const TDXFRecord* dxf) {
  return dxf != nullptr && dxf->ApplyFont.HasValue() && !dxf->ApplyFont.Get_IsEmpty();
}
bool HasBorderBlock(const TDXFRecord* dxf) {
  return dxf != nullptr && dxf->ApplyBorders.HasValue() && !dxf->ApplyBorders.Get_IsEmpty();
}
bool HasPatternBlock(const TDXFRecord* dxf) { return dxf != nullptr && !dxf->ApplyFill.Get_IsEmpty(); }
bool HasNumberBlock(const TDXFRecord* dxf, bool include) {
  return include && dxf != nullptr && dxf->NumberFormat != nullptr;
}

// A built-in format takes two bytes. Any other takes a two-byte length, a two-byte character
// count, an options byte and two bytes per character: "0.00" needs 2 + 3 + 8 = 13. NumberFormat
// must not be null.
std::int32_t NumberBlockSize(const TDXFRecord& dxf) {
  if (TCFRecord::IsBuiltInFormatID(dxf)) return 2;
  return 2 + 3 + 2 * static_cast<std::int32_t>(dxf.NumberFormat->FormatString.size());
}

std::uint32_t ColorIndex(const TCFContext& context, const TExcelColor& color, TAutomaticColor kind) {
  return static_cast<std::uint32_t>(color.GetBiff8ColorIndex(context.Xls, kind));
}

// Picks fields at fixed offsets from the block's start while the main reader stays put, then steps
// over the whole block at the end.
void ReadFontBlock(TCFBodyReader& r, TDXFRecord& dxf) {
  // Checking the full block first also covers the direct byte access for the underline.
  r.Need(kFontBlockSize);
  const std::int32_t at = r.Pos();
  const auto u32 = [&](std::int32_t off) {
    TCFBodyReader f(r.Body(), at + off);
    return f.U32();
  };
  const auto u16 = [&](std::int32_t off) {
    TCFBodyReader f(r.Body(), at + off);
    return f.U16();
  };
  dxf.EnsureFont();
  const std::uint32_t height = u32(0x40);
  const std::uint32_t style = u32(0x44);
  const std::uint32_t weight = u16(0x48);
  const std::uint32_t escapement = u16(0x4A);
  const std::uint32_t underline = r.Body()[static_cast<std::size_t>(at + 0x4C)];
  const std::uint32_t color = u32(0x50);
  const std::uint32_t styleNotIncluded = u32(0x58);
  const std::uint32_t escNotIncluded = u32(0x5C);
  const std::uint32_t underlineNotIncluded = u32(0x60);
  // All bits set means that the height is not part of the format; the colour uses the same
  // convention.
  if (height != 0xFFFFFFFFu) {
    dxf.Font.Size20 = static_cast<std::int32_t>(height);
    dxf.ApplyFont.Size20 = true;
  }
  // Italic and bold share one not-included bit, so they are applied or ignored together.
  if ((styleNotIncluded & 0x02) == 0) {
    SetStyle(dxf.Font.Style, TTbnFontStyles::Italic, (style & 0x02) != 0);
    // Bold is stored as a weight. The writer uses 700 and 400, and the limit of 600 tells them
    // apart.
    SetStyle(dxf.Font.Style, TTbnFontStyles::Bold, weight > 600);
    dxf.ApplyFont.Style |= TTbnFontStyles::Bold | TTbnFontStyles::Italic;
  }
  if ((styleNotIncluded & 0x80) == 0) {
    SetStyle(dxf.Font.Style, TTbnFontStyles::StrikeOut, (style & 0x80) != 0);
    dxf.ApplyFont.Style |= TTbnFontStyles::StrikeOut;
  }
  // Superscript and subscript exclude each other in the file: 1 and 2 select them and another
  // value clears both.
  if (escNotIncluded == 0) {
    SetStyle(dxf.Font.Style, TTbnFontStyles::Superscript, escapement == 1);
    SetStyle(dxf.Font.Style, TTbnFontStyles::Subscript, escapement == 2);
    dxf.ApplyFont.Style |= TTbnFontStyles::Superscript | TTbnFontStyles::Subscript;
  }
  if (underlineNotIncluded == 0) {
    dxf.Font.Underline = UnderlineFromByte(underline);
    dxf.ApplyFont.Underline = true;
  }
  if (color != 0xFFFFFFFFu) {
    dxf.Font.Color = TExcelColor::FromBiff8ColorIndex(color);
    dxf.ApplyFont.Color = true;
  }
  r.Skip(kFontBlockSize);
}

// A set bit in flags means that the property is not included, so each one is taken over when its
// bit is clear. The block is eight bytes long and is read in full whatever the flags say.
void ReadAlignmentBlock(TCFBodyReader& r, TDXFRecord& dxf, std::uint32_t flags, std::uint32_t flags2) {
  const std::uint32_t b0 = r.U8();
  const std::uint32_t rotation = r.U8();
  const std::uint32_t b2 = r.U8();
  r.U8();
  const std::uint32_t indent = r.U32();
  TTbnCellAlignment& a = dxf.Alignment;
  TTbnApplyCellAlignment& apply = dxf.ApplyAlignment;
  if ((flags & Bit(0)) == 0) {
    a.HAlignment = static_cast<THTbnAlignment>(b0 & 7);
    apply.HAlignment = true;
  }
  if ((flags & Bit(2)) == 0) {
    a.WrapText = (b0 & 8) != 0;
    apply.WrapText = true;
  }
  if ((flags & Bit(1)) == 0) {
    // The three-bit field can hold 5 to 7, which are brought down to 4 before the cast.
    a.VAlignment = static_cast<TVTbnAlignment>(std::min<std::uint32_t>((b0 >> 4) & 7, 4));
    apply.VAlignment = true;
  }
  if ((flags & Bit(4)) == 0) {
    a.JustifyLastLine = (b0 & 0x80) != 0;
    apply.JustifyLastLine = true;
  }
  if ((flags & Bit(3)) == 0) {
    a.Rotation = static_cast<std::uint8_t>(rotation);
    apply.Rotation = true;
  }
  if ((flags & Bit(6)) == 0) {
    a.ShrinkToFit = (b2 & 0x10) != 0;
    apply.ShrinkToFit = true;
  }
  // Reading order needs two signals: bit 31 clear in the first word and the top bit set in the
  // second.
  if ((flags & Bit(31)) == 0 && (flags2 & 0x8000) != 0) {
    a.ReadingOrder = static_cast<std::uint8_t>((b2 >> 6) & 3);
    apply.ReadingOrder = true;
  }
  if ((flags & Bit(5)) == 0) {
    apply.Indent = true;
    // Up to 250 the word is the indent itself. 255 refers to the low four bits of b2, so b2 = 0x12
    // gives 2. Other values leave the stored indent as it was.
    if (indent <= 250)
      a.Indent = static_cast<std::uint8_t>(indent);
    else if (indent == 255)
      a.Indent = static_cast<std::uint8_t>(b2 & 0x0F);
  }
}

// Four line styles of four bits each come first, then four seven-bit colour indexes starting at
// bits 0, 7, 16 and 23.
void ReadBorderBlock(TCFBodyReader& r, TDXFRecord& dxf, std::uint32_t flags) {
  const std::uint32_t styles = r.U16();
  const std::uint32_t colors = r.U32();
  // Unused word, read to complete the eight-byte block; the writer fills it with zero.
  r.U16();
  // Has to run before the sides are filled, since those lambdas write into the border and apply
  // parts directly.
  dxf.EnsureAllBorders();
  const auto side = [&](TTbnOneBorder& b, bool& apply, std::int32_t bit, std::uint32_t style,
                        std::uint32_t color) {
    if ((flags & Bit(bit)) != 0) return;
    b.Style = static_cast<TTbnBorderStyle>(style & 0x0F);
    b.Color = TExcelColor::FromBiff8ColorIndex(color & 0x7F);
    apply = true;
  };
  side(dxf.Borders.Left, dxf.ApplyBorders.Left, 10, styles, colors);
  side(dxf.Borders.Right, dxf.ApplyBorders.Right, 11, styles >> 4, colors >> 7);
  side(dxf.Borders.Top, dxf.ApplyBorders.Top, 12, styles >> 8, colors >> 16);
  side(dxf.Borders.Bottom, dxf.ApplyBorders.Bottom, 13, styles >> 12, colors >> 23);
}

void ReadPatternBlock(TCFBodyReader& r, TDXFRecord& dxf, std::uint32_t flags) {
  const std::uint32_t w1 = r.U16();
  const std::uint32_t w2 = r.U16();
  if ((flags & Bit(16)) == 0) {
    // The stored pattern number is one less than the enum value, so w1 = 0x0400 holds 1 and
    // becomes 2. SaveBiff8Format subtracts the one again.
    dxf.FillPattern.Pattern = static_cast<TTbnPatternStyle>(((w1 >> 10) & 0x3F) + 1);
    dxf.ApplyFill.Pattern = true;
  }
  if ((flags & Bit(17)) == 0) {
    // Both colours are packed in one word: w2 = 0x2041 holds 65 in the low seven bits for the
    // foreground and 64 in the next seven for the background.
    dxf.FillPattern.FgColor = TExcelColor::FromBiff8ColorIndex(w2 & 0x7F);
    dxf.ApplyFill.FgColor = true;
  }
  if ((flags & Bit(18)) == 0) {
    dxf.FillPattern.BgColor = TExcelColor::FromBiff8ColorIndex((w2 >> 7) & 0x7F);
    dxf.ApplyFill.BgColor = true;
  }
}

// The low bit of flags2 selects between a two-byte form with a built-in id and a form with its own
// text. Either is consumed in full even when the format is marked as not included, because further
// blocks follow.
void ReadNumberBlock(TCFBodyReader& r, TDXFRecord& dxf, std::uint32_t flags, std::uint32_t flags2,
                     const TCFContext& context) {
  const bool included = (flags & Bit(19)) == 0;
  if ((flags2 & 1) == 0) {
    r.U8();
    const std::int32_t id = r.U8();
    const std::u16string text = TFormatRecordList::DxfFormat(id);
    // An id without a known text leaves the format unset.
    if (!text.empty() && included)
      dxf.SetFormat(std::make_unique<TFormatRecord>(TFormatRecord::TKeep{}, id, text));
    return;
  }
  // The length counts from its own first byte, which is why it cannot be below 2 and why the final
  // seek starts here.
  const std::int32_t start = r.Pos();
  const std::int32_t length = r.U16();
  if (length < 2) RaiseInvalidCF();
  const std::int32_t count = r.U16();
  const std::int32_t options = r.U8();
  std::u16string text;
  // Bit 0 of the options says whether characters take two bytes or one.
  for (std::int32_t i = 0; i < count; ++i)
    text.push_back(static_cast<char16_t>((options & 1) != 0 ? r.U16() : r.U8()));
  // Without workbook globals there is no list to register the text in, so it is read and dropped.
  // Otherwise the rule's format carries the id that the list assigned.
  if (included && context.Globals != nullptr) {
    const std::int32_t id = context.Globals->Get_Formats().AddFormat(text);
    dxf.SetFormat(std::make_unique<TFormatRecord>(TFormatRecord::TKeep{}, id, text));
  }
  // Jumps by the declared length, passing over any bytes after the text.
  r.Seek(start + length);
}

// ---- threshold objects and colours of CF12 payloads

TCfvoType CfvoFromBiff(std::int32_t type) {
  // Type 1 and unknown numbers both become plain numbers.
  switch (type) {
    case 2:
      return TCfvoType::Min;
    case 3:
      return TCfvoType::Max;
    case 4:
      return TCfvoType::Percent;
    case 5:
      return TCfvoType::Percentile;
    case 7:
      return TCfvoType::Formula;
    default:
      return TCfvoType::Number;
  }
}

// The automatic ends have no number of their own here. AutoMax is written as a maximum and
// AutoMin, through the default, as a minimum, so they read back as Max and Min.
std::int32_t CfvoToBiff(TCfvoType type) {
  switch (type) {
    case TCfvoType::Number:
      return 1;
    case TCfvoType::Max:
    case TCfvoType::AutoMax:
      return 3;
    case TCfvoType::Percent:
      return 4;
    case TCfvoType::Percentile:
      return 5;
    case TCfvoType::Formula:
      return 7;
    default:
      return 2;
  }
}

// Wraps a bare number as a one-token formula, so that a threshold has the same shape whether the
// file held a constant or an expression.
std::unique_ptr<TParsedTokenList> NumberTokens(double value) {
  std::vector<TTokenPtr> tokens;
  tokens.push_back(MakeToken<TNumDataToken>(value));
  return std::make_unique<TParsedTokenList>(std::move(tokens));
}

// A formula length of zero means that a plain double follows, except for minimum and maximum,
// which carry no value. Type 4 with length 0 and the double 50 becomes Percent with the formula
// 50.
std::unique_ptr<TConditionalFormatValueObjectDXF> ReadCFVO(TCFBodyReader& r, const TCFContext& context) {
  const std::int32_t type = r.U8();
  const std::int32_t cce = r.U16();
  std::unique_ptr<TParsedTokenList> value;
  if (cce > 0) {
    value = TCFRecord::ReadFormula(context, r, cce);
  } else if (type != 2 && type != 3) {
    value = NumberTokens(r.Double());
  }
  return std::make_unique<TConditionalFormatValueObjectDXF>(false, CfvoFromBiff(type), std::move(value),
                                                            false);
}

// A single number constant, as CFVOs store them without tokens.
bool SingleNumber(const TParsedTokenList* tokens, double& value) {
  if (tokens == nullptr || tokens->Get_Count() != 1) return false;
  // Integer and floating-point constants are different token types; both are widened to double.
  if (auto* i = dynamic_cast<const TIntDataToken*>(tokens->GetToken(0))) {
    value = i->GetData();
    return true;
  }
  if (auto* n = dynamic_cast<const TNumDataToken*>(tokens->GetToken(0))) {
    value = n->GetData();
    return true;
  }
  return false;
}

// Mirrors ReadCFVO. A sole constant goes out as a double and other formulas as tokens, and a
// missing value is written as the number 0.
void WriteCFVO(TCFBodyWriter& out, const TCFContext& context, const TConditionalFormatValueObjectDXF& v) {
  const std::int32_t type = CfvoToBiff(v.CfvoType);
  out.U8(static_cast<std::uint32_t>(type));
  double number = 0;
  if (type == 2 || type == 3) {
    out.U16(0);
  } else if (v.Value == nullptr || SingleNumber(v.Value.get(), number)) {
    out.U16(0);
    out.Double(number);
  } else {
    const std::vector<std::uint8_t> bytes = TCFRecord::FormulaBytes(context.Xls, v.Value.get());
    out.U16(static_cast<std::uint32_t>(bytes.size()));
    out.Bytes(bytes);
  }
}

// Consumes sixteen bytes, matching the two words of four bytes and the eight-byte tint that
// WriteCFColor produces.
TExcelColor ReadCFColor(TCFBodyReader& r) {
  r.Need(16);
  const std::span<const std::uint8_t> data = r.Body().subspan(static_cast<std::size_t>(r.Pos()), 16);
  r.Skip(16);
  return TExcelColor::FromBiff8(data, 0, 8, -1, false, 4, 4);
}

void WriteCFColor(TCFBodyWriter& out, const TExcelColor& color) {
  switch (color.ColorType()) {
    case TColorType::Indexed: {
      // Palette entries count from 1 in the model and from 8 in the file: 1 becomes 8 and 56
      // becomes 63. Anything outside that range is written as 0x7F.
      const std::int32_t index = color.Get_Index() + 7;
      out.U32(1);
      out.U32(index >= 8 && index <= 63 ? static_cast<std::uint32_t>(index) : 0x7Fu);
      break;
    }
    case TColorType::RGB: {
      const auto rgb = static_cast<std::uint32_t>(color.Get_RGB());
      out.U32(2);
      // The file wants red in the lowest byte, so red and blue change places and the top byte is
      // set: 0x112233 becomes 0xFF332211.
      out.U32(0xFF000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
      break;
    }
    case TColorType::Theme:
      out.U32(3);
      out.U32(static_cast<std::uint32_t>(color.Get_Theme()));
      break;
    default:
      out.U32(0);
      out.U32(0);
      break;
  }
  // The tint follows every colour type, which keeps the structure at sixteen bytes.
  out.Double(color.Tint());
}

// Reads the data particular to a rule kind, which ends a CF12 body. The matching definition object
// must already exist in the rule; without it the payload is left unread.
void ReadRgbCT(TCFBodyReader& r, std::int32_t ct, TConditionalFormatRuleDXF& rule,
               const TCFContext& context) {
  switch (ct) {
    case 3: {
      if (!rule.ColorScale) return;
      r.Skip(3);
      // The threshold count governs both loops. The two bytes skipped next are those where
      // WriteRgbCT puts the colour count and a constant 3.
      const std::int32_t n = r.U8();
      r.Skip(2);
      auto& vc = *rule.ColorScale->ValuesAndColors;
      // Thresholds come first, each followed by its position on the scale, then the colours, each
      // preceded by the same position. The positions are not kept, since the writer derives them
      // from the index.
      for (std::int32_t i = 0; i < n; ++i) {
        vc.Values->Add(ReadCFVO(r, context));
        r.Double();
      }
      for (std::int32_t i = 0; i < n; ++i) {
        r.Double();
        vc.Colors->Add(ReadCFColor(r));
      }
      return;
    }
    case 4: {
      if (!rule.DataBar) return;
      auto& bar = *rule.DataBar;
      r.Skip(3);
      const std::int32_t flags = r.U8();
      // One bit is all there is for the direction, so a rule written with any direction but
      // RightToLeft comes back as Context.
      bar.Direction = (flags & 1) != 0 ? TDataBarDirection::RightToLeft : TDataBarDirection::Context;
      bar.ShowValue = (flags & 2) == 0;
      bar.MinLength = r.U8();
      bar.MaxLength = r.U8();
      bar.Colors->FillColor = ReadCFColor(r);
      bar.Values->Add(ReadCFVO(r, context));
      bar.Values->Add(ReadCFVO(r, context));
      // This payload has no fields for gradient, negative colours, axis or border, so they get
      // fixed settings: gradient fill, one colour for both signs, no axis and no border.
      bar.Gradient = true;
      bar.NegativeBarColorSameAsPositive = true;
      bar.NegativeBarBorderColorSameAsPositive = true;
      bar.AxisPosition = TDataBarAxisPosition::None;
      bar.Border = false;
      return;
    }
    case 5: {
      // The length counts from the byte after itself, and the closing seek uses it to pass over
      // anything not read here.
      const std::int32_t length = r.U16();
      const std::int32_t start = r.Pos();
      r.U8();
      const std::int32_t flags = r.U8();
      rule.Bottom = (flags & 1) == 0;
      rule.Percent = (flags & 2) != 0;
      rule.Rank = r.U16();
      r.Seek(start + length);
      return;
    }
    case 6: {
      if (!rule.IconSet) return;
      auto& icons = *rule.IconSet;
      r.Skip(3);
      const std::int32_t n = r.U8();
      // The enum lies one above the stored set number; WriteRgbCT takes the one off again.
      icons.IconSet = static_cast<TCondFmtIconSet>(r.U8() + 1);
      const std::int32_t flags = r.U8();
      icons.ShowValue = (flags & 1) == 0;
      icons.Reverse = (flags & 4) != 0;
      for (std::int32_t i = 0; i < n; ++i) {
        // After each threshold come a byte telling whether the comparison is inclusive and four
        // bytes without use here.
        auto v = ReadCFVO(r, context);
        v->GreaterOrEqual = r.U8() != 0;
        r.Skip(4);
        icons.Values->Add(std::move(v));
      }
      return;
    }
    default:
      return;
  }
}

// Counterpart of ReadRgbCT, chosen by the rule's kind instead of the stored type number. Kinds
// outside these four write no payload.
void WriteRgbCT(TCFBodyWriter& out, const TConditionalFormatRuleDXF& rule, const TCFContext& context) {
  switch (rule.RuleType) {
    case TConditionalFormatKind::ColorScale: {
      if (!rule.ColorScale) return;
      const auto& vc = *rule.ColorScale->ValuesAndColors;
      const std::int32_t n = vc.Values->Get_Count();
      out.Zeros(3);
      out.U8(static_cast<std::uint32_t>(n));
      out.U8(static_cast<std::uint32_t>(n));
      out.U8(3);
      // Spreads the stops evenly from 0 to 1: three stops get 0, 0.5 and 1. A single stop gets 0,
      // which also avoids dividing by zero.
      const auto position = [n](std::int32_t i) { return n > 1 ? static_cast<double>(i) / (n - 1) : 0.0; };
      for (std::int32_t i = 0; i < n; ++i) {
        WriteCFVO(out, context, vc.Values->Get_Item(i));
        out.Double(position(i));
      }
      for (std::int32_t i = 0; i < n; ++i) {
        out.Double(position(i));
        // Missing colours are filled in as automatic, because the reader expects as many colours
        // as thresholds.
        WriteCFColor(out, i < vc.Colors->Get_Count() ? vc.Colors->Get_Item(i) : TExcelColor::Automatic());
      }
      return;
    }
    case TConditionalFormatKind::DataBar: {
      if (!rule.DataBar) return;
      const auto& bar = *rule.DataBar;
      out.Zeros(3);
      out.U8((bar.Direction == TDataBarDirection::RightToLeft ? 1u : 0u) | (bar.ShowValue ? 0u : 2u));
      out.U8(static_cast<std::uint32_t>(bar.MinLength));
      out.U8(static_cast<std::uint32_t>(bar.MaxLength));
      WriteCFColor(out, bar.Colors->FillColor);
      TConditionalFormatValueObjectDXF automatic;
      // Exactly two thresholds must be written, as the reader takes two without a count. Absent
      // ones become Min for the first and Max for the second.
      for (std::int32_t i = 0; i < 2; ++i) {
        if (i < bar.Values->Get_Count()) {
          WriteCFVO(out, context, bar.Values->Get_Item(i));
        } else {
          automatic.CfvoType = i == 0 ? TCfvoType::Min : TCfvoType::Max;
          WriteCFVO(out, context, automatic);
        }
      }
      return;
    }
    case TConditionalFormatKind::IconSet: {
      if (!rule.IconSet) return;
      const auto& icons = *rule.IconSet;
      const std::int32_t n = icons.Values->Get_Count();
      out.Zeros(3);
      out.U8(static_cast<std::uint32_t>(n));
      out.U8(static_cast<std::uint32_t>(std::max(0, static_cast<std::int32_t>(icons.IconSet) - 1)));
      // Bit 0 hides the cell values and bit 2 reverses the icons; ReadRgbCT tests the same two.
      out.U8((icons.ShowValue ? 0u : 1u) | (icons.Reverse ? 4u : 0u));
      for (std::int32_t i = 0; i < n; ++i) {
        const auto& v = icons.Values->Get_Item(i);
        WriteCFVO(out, context, v);
        out.U8(v.GreaterOrEqual ? 1 : 0);
        out.Zeros(4);
      }
      return;
    }
    case TConditionalFormatKind::TopN:
      // The length of 4 covers what follows it: an unused byte, the flag byte and the two-byte
      // rank.
      out.U16(4);
      out.U8(0);
      out.U8((rule.Bottom ? 0u : 1u) | (rule.Percent ? 2u : 0u));
      out.U16(static_cast<std::uint32_t>(rule.Rank));
      return;
    default:
      return;
  }
}

// ---- the XFExtNoFRT of a DXFN12

void ReadXFExtNoFRT(TCFBodyReader& r, std::int32_t end, TDXFRecord& dxf) {
  // Three reserved words precede the number of entries.
  r.Skip(6);
  const std::int32_t count = r.U16();
  // The loop also stops at the end of the enclosing structure, so an overlarge count does no harm
  // beyond that point.
  for (std::int32_t i = 0; i < count && r.Pos() < end; ++i) {
    const std::int32_t start = r.Pos();
    const std::int32_t type = r.U16();
    const std::int32_t size = r.U16();
    // The size includes the four bytes of type and size. A smaller one would make the data length
    // negative and keep the loop from moving forward.
    if (size < 4) RaiseInvalidCF();
    r.Need(size - 4);
    const std::span<const std::uint8_t> data =
        r.Body().subspan(static_cast<std::size_t>(r.Pos()), static_cast<std::size_t>(size - 4));
    // An entry refines the classic blocks read before it. Border and font values are taken over
    // when those parts already exist, and no part is created here.
    const bool hasBorders = dxf.ApplyBorders.HasValue();
    const bool hasFont = dxf.ApplyFont.HasValue();
    switch (type) {
      case 4:
        dxf.FillPattern.FgColor = TExcelColor::FromBiff8(data);
        break;
      case 5:
        dxf.FillPattern.BgColor = TExcelColor::FromBiff8(data);
        break;
      case 7:
        if (hasBorders) dxf.Borders.Top.Color = TExcelColor::FromBiff8(data);
        break;
      case 8:
        if (hasBorders) dxf.Borders.Bottom.Color = TExcelColor::FromBiff8(data);
        break;
      case 9:
        if (hasBorders) dxf.Borders.Left.Color = TExcelColor::FromBiff8(data);
        break;
      case 10:
        if (hasBorders) dxf.Borders.Right.Color = TExcelColor::FromBiff8(data);
        break;
      case 11:
        if (hasBorders) dxf.Borders.Diagonal.Color = TExcelColor::FromBiff8(data);
        break;
      case 13:
        if (hasFont) dxf.Font.Color = TExcelColor::FromBiff8(data);
        break;
      case 14:
        if (hasFont && !data.empty())
          dxf.Font.Scheme = static_cast<TFontScheme>(std::min<std::uint8_t>(data[0], 2));
        break;
      case 15:
        if (data.size() >= 2) {
          // A little-endian word. Above 250 it is ignored and the indent from the classic block
          // stays.
          const std::int32_t indent = data[0] | (data[1] << 8);
          if (indent <= 250) {
            dxf.Alignment.Indent = static_cast<std::uint8_t>(indent);
            dxf.ApplyAlignment.Indent = true;
          }
        }
        break;
      default:
        break;
    }
    // Continues from the declared size, which also steps over unknown types and bytes left unread.
    r.Seek(start + size);
  }
}

// Builds the extension holding what the classic blocks cannot express, by reusing the writer for
// cell formats. An empty result means there is nothing to add, and no header is produced either.
std::vector<std::uint8_t> XFExtBytes(const TDXFRecord& dxf) {
  // Font scheme and colour are offered to the writer when the font part exists; otherwise both are
  // reported as not applied.
  const bool font = HasFontBlock(&dxf);
  MemOle2 stream;
  TXFRecord::SaveXFExt(0, stream, dxf.FillPattern, false, font && dxf.ApplyFont.Scheme,
                       font && dxf.ApplyFont.Color, dxf.ApplyBorders, dxf.ApplyFill, false,
                       dxf.Alignment.Indent, dxf.Font.Scheme, dxf.Font.Color, dxf.Borders);
  std::vector<std::uint8_t> bytes = stream.GetBytes();
  if (bytes.empty()) return bytes;
  // The cell-format writer leaves out the first of the three reserved words.
  bytes.insert(bytes.begin(), 2, 0);
  return bytes;
}

// Asks about exactly the four blocks that SaveBiff8Format can write. Alignment and protection
// alone do not count, since that writer does not emit them.
bool HasAnyPart(const TDXFRecord* dxf) {
  return HasFontBlock(dxf) || HasBorderBlock(dxf) || HasPatternBlock(dxf) || HasNumberBlock(dxf, true);
}

// Numbers stored as a template parameter. They follow another order than the template ids below:
// Tomorrow is 6 here but template 16 there.
std::int32_t TimePeriodParam(TTimePeriod p) {
  switch (p) {
    case TTimePeriod::Today:
      return 0;
    case TTimePeriod::Yesterday:
      return 1;
    case TTimePeriod::Last7Days:
      return 2;
    case TTimePeriod::ThisWeek:
      return 3;
    case TTimePeriod::LastWeek:
      return 4;
    case TTimePeriod::LastMonth:
      return 5;
    case TTimePeriod::Tomorrow:
      return 6;
    case TTimePeriod::NextWeek:
      return 7;
    case TTimePeriod::NextMonth:
      return 8;
    case TTimePeriod::ThisMonth:
      return 9;
  }
  return 0;
}

// Template ids 15 to 24. The periods table in ReadTemplateParams inverts this mapping by position,
// so both must change together.
std::int32_t TemplateForPeriod(TTimePeriod p) {
  switch (p) {
    case TTimePeriod::Today:
      return 15;
    case TTimePeriod::Tomorrow:
      return 16;
    case TTimePeriod::Yesterday:
      return 17;
    case TTimePeriod::Last7Days:
      return 18;
    case TTimePeriod::LastMonth:
      return 19;
    case TTimePeriod::NextMonth:
      return 20;
    case TTimePeriod::ThisWeek:
      return 21;
    case TTimePeriod::NextWeek:
      return 22;
    case TTimePeriod::LastWeek:
      return 23;
    case TTimePeriod::ThisMonth:
      return 24;
  }
  return 15;
}

// The text rule whose standard formula the rule's formula is, with its string constant.
void CalcTextTemplate(TConditionalFormatRuleDXF& rule, const TCFContext& context) {
  if (rule.Formula1 == nullptr) return;
  const TStrDataToken* found = nullptr;
  // The first string constant is the candidate for the searched text. A formula without one cannot
  // be a text rule and stays as it is.
  for (std::int32_t i = 0; i < rule.Formula1->Get_Count() && found == nullptr; ++i)
    found = dynamic_cast<const TStrDataToken*>(rule.Formula1->GetToken(i));
  if (found == nullptr) return;
  const std::u16string s = found->GetData();
  // Formulas are compared as text relative to the first cell, and the probe's formula is built for
  // that same cell, so relative references match.
  const std::u16string have = TFormulaConvertInternalToText::AsString(*rule.Formula1, 0, 0, context.Xls);
  static constexpr TConditionalFormatKind kinds[] = {
      TConditionalFormatKind::ContainsText, TConditionalFormatKind::NotContainsText,
      TConditionalFormatKind::BeginsWith, TConditionalFormatKind::EndsWith};
  // Each text kind is tried in turn: a probe rule holding the candidate text produces its standard
  // formula, and an exact match decides the kind.
  for (const TConditionalFormatKind kind : kinds) {
    TConditionalFormatRuleDXF probe(kind, u"", -1, 0, false);
    std::vector<TTokenPtr> tokens;
    tokens.push_back(MakeToken<TStrDataToken>(s, s, false));
    probe.Formula1 = std::make_unique<TParsedTokenList>(std::move(tokens));
    std::unique_ptr<TParsedTokenList> owned;
    const TParsedTokenList* standard =
        TCFRecord::GetStandardFormula(probe, context.Xls, TXlsCellRange::Create(0, 0, 0, 0), owned);
    if (standard == nullptr) continue;
    if (TFormulaConvertInternalToText::AsString(*owned, 0, 0, context.Xls) != have) continue;
    rule.RuleType = kind;
    // From here on the rule keeps the text alone instead of the full formula. CalcTemplate
    // recognises this form, and GetStandardFormula rebuilds the formula when the rule is written.
    // Without a match the rule stays unchanged.
    rule.Formula1 = std::move(probe.Formula1);
    return;
  }
}

}  // namespace

// ---- body reading and writing

void TCFBodyReader::Need(std::int32_t count) const {
  // Comparing with what remains, instead of adding to the position, avoids integer overflow for
  // huge counts. Negative counts arise from unsigned sizes cast to signed and are refused.
  if (count < 0 || pos_ < 0 || count > Remaining()) RaiseInvalidCF();
}
void TCFBodyReader::Skip(std::int32_t count) {
  Need(count);
  pos_ += count;
}
void TCFBodyReader::Seek(std::int32_t pos) {
  // The position just past the last byte is allowed, so a structure may end exactly where the body
  // ends.
  if (pos < 0 || pos > static_cast<std::int32_t>(body_.size())) RaiseInvalidCF();
  pos_ = pos;
}
std::uint8_t TCFBodyReader::U8() {
  Need(1);
  return body_[static_cast<std::size_t>(pos_++)];
}
std::uint16_t TCFBodyReader::U16() {
  Need(2);
  const auto v = static_cast<std::uint16_t>(body_[static_cast<std::size_t>(pos_)] |
                                            (body_[static_cast<std::size_t>(pos_ + 1)] << 8));
  pos_ += 2;
  return v;
}
std::uint32_t TCFBodyReader::U32() {
  // The low half is read in a statement of its own, since both calls move the position and their
  // order within one expression would not be fixed.
  const std::uint32_t low = U16();
  return low | (static_cast<std::uint32_t>(U16()) << 16);
}
double TCFBodyReader::Double() {
  Need(8);
  double v = 0;
  // memcpy works for unaligned positions. It takes the bytes in the machine's own order, so the
  // file's little-endian doubles need a little-endian machine.
  std::memcpy(&v, body_.data() + pos_, 8);
  pos_ += 8;
  return v;
}

// Low byte first; the wider writers are built on this one and so share its byte order.
void TCFBodyWriter::U16(std::uint32_t v) {
  U8(v);
  U8(v >> 8);
}
void TCFBodyWriter::U32(std::uint32_t v) {
  U16(v);
  U16(v >> 16);
}
void TCFBodyWriter::Double(double v) {
  std::uint8_t b[8];
  std::memcpy(b, &v, 8);
  Data.insert(Data.end(), b, b + 8);
}
// Overwrites bytes already appended and does not extend Data. The caller must have reserved the
// place, as the font block does with Zeros.
void TCFBodyWriter::PutU16(std::int32_t at, std::uint32_t v) {
  Data[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(v);
  Data[static_cast<std::size_t>(at + 1)] = static_cast<std::uint8_t>(v >> 8);
}
void TCFBodyWriter::PutU32(std::int32_t at, std::uint32_t v) {
  PutU16(at, v);
  PutU16(at + 2, v >> 16);
}

// ---- CONDFMT

std::unique_ptr<TRangeValuesList> TCondFmtRecord::GetRanges(std::int32_t id,
                                                            std::span<const std::uint8_t> body) {
  auto ranges = std::make_unique<TRangeValuesList>(512, true, true, false, false);
  // Twelve bytes come before the range count: the number of rules, the id word and the eight-byte
  // bounding box, as Head writes them.
  TCFBodyReader r(body, StructureOffset(id) + 12);
  const std::int32_t count = r.U16();
  // Checks all ranges at once, eight bytes each, before the first is loaded. The count comes from
  // a 16-bit word, so the product cannot overflow.
  r.Need(count * 8);
  for (std::int32_t i = 0; i < count; ++i) {
    auto range = std::make_unique<TExcelRange>();
    range->LoadFromBiff8(body.subspan(static_cast<std::size_t>(r.Pos()), 8), true);
    r.Skip(8);
    ranges->AddForced(std::move(range));
  }
  return ranges;
}

std::int32_t TCondFmtRecord::Get_NID(std::int32_t id, std::span<const std::uint8_t> body) {
  TCFBodyReader r(body, StructureOffset(id) + 2);
  // The id occupies the upper fifteen bits: a stored 10 means id 5. The lowest bit is a separate
  // flag and is dropped.
  return r.U16() >> 1;
}

// Produces the fixed part before the range list. The CF12 variant is preceded by twelve extra
// bytes with record id, flags and the bounding box, so the box appears twice there.
std::vector<std::uint8_t> TCondFmtRecord::Head(bool is12, std::int32_t ccf, std::int32_t nID,
                                               const TXlsCellRange& bounds) {
  TCFBodyWriter out;
  const TExcelRange box(bounds.Top, bounds.Left, bounds.Bottom, bounds.Right);
  const auto boxBytes = box.Data(true);
  if (is12) {
    out.U16(kCondFmt12RecordId);
    out.U16(1);
    out.Bytes(boxBytes);
  }
  out.U16(static_cast<std::uint32_t>(ccf));
  // The shift leaves the flag in the lowest bit at zero; Get_NID undoes it.
  out.U16(static_cast<std::uint32_t>(nID << 1));
  out.Bytes(boxBytes);
  return out.Data;
}

// ---- formulas

namespace {

// Conditional-format records keep 3-D areas but not 3-D cell references, so a cell on another
// sheet is written as the area of that one cell, and such an area reads back as the cell.
bool IsCell3dRef(const TBaseParsedToken& token) {
  // The exact types are compared, so a class derived from these would not match.
  return typeid(token) == typeid(TRef3dToken) || typeid(token) == typeid(TRef3dNToken);
}

bool IsOneCell3dArea(const TBaseParsedToken& token) {
  if (typeid(token) != typeid(TArea3dToken) && typeid(token) != typeid(TArea3dNToken)) return false;
  const auto& a = static_cast<const TArea3dToken&>(token);
  // The absolute markers must agree as well: if one corner were fixed and the other relative, the
  // area would grow as the formula moves and would not be a single cell.
  return a.Row1 == a.Row2 && a.Col1 == a.Col2 && a.Row1Abs == a.Row2Abs && a.Col1Abs == a.Col2Abs;
}

// Ids of a 3-D reference and of the 3-D area of the same class and validity differ by one; the
// relative-offset forms stay such.
void ReplaceOtherSheetRefs(TParsedTokenList& tokens, bool toAreas) {
  for (std::int32_t i = 0; i < tokens.Get_Count(); ++i) {
    const TBaseParsedToken& token = *tokens.GetToken(i);
    // Puts the list on the token to be replaced; ReplaceToken takes no index.
    tokens.MoveTo(i);
    if (toAreas && IsCell3dRef(token)) {
      const auto& r = static_cast<const TRef3dToken&>(token);
      if (r.Get_CanHaveRelativeOffsets()) {
        // The new token is built completely from the old one's fields before the replacement
        // happens. Both corners of the area receive the same cell.
        tokens.ReplaceToken(MakeToken<TArea3dNToken>(r.GetId() + 1, r.ExternSheet, r.Row, r.Col, r.RowAbs,
                                                     r.ColAbs, r.Row, r.Col, r.RowAbs, r.ColAbs,
                                                     TGridSize::Current));
      } else {
        tokens.ReplaceToken(MakeToken<TArea3dToken>(r.GetId() + 1, r.ExternSheet, r.Row, r.Col, r.RowAbs,
                                                    r.ColAbs, r.Row, r.Col, r.RowAbs, r.ColAbs));
      }
    } else if (!toAreas && IsOneCell3dArea(token)) {
      const auto& a = static_cast<const TArea3dToken&>(token);
      if (a.Get_CanHaveRelativeOffsets()) {
        tokens.ReplaceToken(MakeToken<TRef3dNToken>(a.GetId() - 1, a.ExternSheet, a.Row1, a.Col1, a.Row1Abs,
                                                    a.Col1Abs, TGridSize::Current));
      } else {
        tokens.ReplaceToken(
            MakeToken<TRef3dToken>(a.GetId() - 1, a.ExternSheet, a.Row1, a.Col1, a.Row1Abs, a.Col1Abs));
      }
    }
  }
}

}  // namespace

// Null or empty formulas give no bytes, which callers write as a length of zero.
std::vector<std::uint8_t> TCFRecord::FormulaBytes(TExcelFile* xls, const TParsedTokenList* tokens) {
  std::vector<std::uint8_t> data;
  if (tokens == nullptr || tokens->Get_IsEmpty()) return data;
  std::unique_ptr<TParsedTokenList> areas;
  for (std::int32_t i = 0; i < tokens->Get_Count() && areas == nullptr; ++i) {
    if (IsCell3dRef(*tokens->GetToken(i))) {
      // The rule's own tokens stay as they are: the conversion works on a clone, made at the first
      // 3-D cell reference. One pass converts all of them, so the loop then ends.
      areas = tokens->Clone(false, nullptr);
      ReplaceOtherSheetRefs(*areas, true);
    }
  }
  std::int32_t len = 0;
  TFormulaConvertInternalToBiff8::GetTokenData(
      xls != nullptr ? xls->GetNameRecordList() : nullptr,
      areas != nullptr ? *areas : const_cast<TParsedTokenList&>(*tokens), TFormulaType::CondFmt, data, len);
  // The buffer is cut to the reported length, because callers use its size as the stored formula
  // length.
  data.resize(static_cast<std::size_t>(len));
  return data;
}

std::unique_ptr<TParsedTokenList> TCFRecord::ReadFormula(const TCFContext& context, TCFBodyReader& reader,
                                                         std::int32_t len) {
  // A length of zero means no formula; nothing is consumed and null is returned.
  if (len == 0) return nullptr;
  reader.Need(len);
  static TFunctionCache shared;
  // The cache comes from the context, else from the workbook, else from the static one that serves
  // calls without either.
  TFunctionCache* cache = context.Cache;
  if (cache == nullptr && context.Xls != nullptr) cache = context.Xls->Get_FunctionCache();
  TFormulaConvertBiff8ToInternal conv;
  // Relative parts of 3-D references are written as offsets, as those of plain ones are, so that
  // they follow the tested cell.
  auto tokens = conv.ParseRPN(context.Xls, 0, 0, reader.Body(), reader.Pos(), len, true,
                              cache != nullptr ? cache : &shared);
  // Moves on by the declared length, so the next field is found whatever the parser used.
  reader.Skip(len);
  // Undoes the area form that FormulaBytes gives to single cells on other sheets.
  if (tokens != nullptr) ReplaceOtherSheetRefs(*tokens, false);
  return tokens;
}

// ---- CF

const TDXFRecord* TCFRecord::RuleFormat(const TCFContext& context, const TConditionalFormatRuleDXF& rule) {
  // Returns null when nothing has to be written. An index outside the list also counts as no
  // format, which covers the -1 of rules without one.
  if (context.Globals == nullptr) return nullptr;
  const TDXFRecordList& dxfs = context.Globals->Get_DXFs();
  if (rule.DxfId < 0 || rule.DxfId >= dxfs.Get_Count()) return nullptr;
  const TDXFRecord* dxf = dxfs.Get_Item(rule.DxfId);
  // A format that changes nothing is written as none, so that what was read so comes back so.
  if (dxf == nullptr || (!HasFontBlock(dxf) && !HasBorderBlock(dxf) && !HasPatternBlock(dxf) &&
                         dxf->NumberFormat == nullptr && dxf->ApplyAlignment == TTbnApplyCellAlignment() &&
                         !dxf->ApplyProtection.Locked && !dxf->ApplyProtection.Hidden))
    return nullptr;
  return dxf;
}

bool TCFRecord::IsBuiltInFormatID(const TDXFRecord& dxf) {
  if (dxf.NumberFormat == nullptr) return false;
  const std::int32_t id = dxf.NumberFormat->FormatId;
  // The id alone is not enough: the text must also be the built-in one, or writing the bare id
  // would change the format.
  return id >= 0 && id < 32 && TFormatRecordList::DxfFormat(id) == dxf.NumberFormat->FormatString;
}

// Bits 25 to 30 announce which blocks follow, and the blocks always come in this order: number,
// font, alignment, borders, pattern, protection. The lower bits mark single properties as not
// included.
void TCFRecord::ModifyDXF(TCFBodyReader& r, TDXFRecord& dxf, const TCFContext& context) {
  const std::uint32_t flags = r.U32();
  const std::uint32_t flags2 = r.U16();
  if ((flags & Bit(25)) != 0) ReadNumberBlock(r, dxf, flags, flags2, context);
  if ((flags & Bit(26)) != 0) ReadFontBlock(r, dxf);
  if ((flags & Bit(27)) != 0) ReadAlignmentBlock(r, dxf, flags, flags2);
  if ((flags & Bit(28)) != 0) ReadBorderBlock(r, dxf, flags);
  if ((flags & Bit(29)) != 0) ReadPatternBlock(r, dxf, flags);
  if ((flags & Bit(30)) != 0) {
    const std::uint32_t p = r.U16();
    // As with the other properties, a set bit means not included, so locked and hidden are taken
    // over one by one.
    if ((flags & Bit(8)) == 0) {
      dxf.Protection.Locked = (p & 1) != 0;
      dxf.ApplyProtection.Locked = true;
    }
    if ((flags & Bit(9)) == 0) {
      dxf.Protection.Hidden = (p & 2) != 0;
      dxf.ApplyProtection.Hidden = true;
    }
  }
}

std::uint32_t TCFRecord::GetOptionFlags(const TDXFRecord* dxf, bool includeNumberFormat) {
  if (dxf == nullptr) return kNothingIncluded;
  // Alignment and protection, bits 0 to 9, are marked as not included because SaveBiff8Format
  // writes no blocks for them.
  std::uint32_t flags = 0x3FF;
  const bool borders = dxf->ApplyBorders.HasValue();
  if (!borders || !dxf->ApplyBorders.Left) flags |= Bit(10);
  if (!borders || !dxf->ApplyBorders.Right) flags |= Bit(11);
  if (!borders || !dxf->ApplyBorders.Top) flags |= Bit(12);
  if (!borders || !dxf->ApplyBorders.Bottom) flags |= Bit(13);
  flags |= 0xC000;
  if (!dxf->ApplyFill.Pattern) flags |= Bit(16);
  if (!dxf->ApplyFill.FgColor) flags |= Bit(17);
  if (!dxf->ApplyFill.BgColor) flags |= Bit(18);
  flags |= 0x80300000u;
  // Exactly one of two bits is set: 25 announces the number block and 19 marks the format as
  // absent. A format with just a background colour ends up as 0xA03BFFFF.
  flags |= HasNumberBlock(dxf, includeNumberFormat) ? Bit(25) : Bit(19);
  if (HasFontBlock(dxf)) flags |= Bit(26);
  if (HasBorderBlock(dxf)) flags |= Bit(28);
  if (HasPatternBlock(dxf)) flags |= Bit(29);
  return flags;
}

// Must match SaveBiff8Format byte for byte, since WriteDXFN12 stores this size ahead of the data.
// The six bytes are the two flag words; adding a font and a pattern gives 6 + 118 + 4 = 128.
std::int32_t TCFRecord::DxfnSize(const TDXFRecord* dxf, bool includeNumberFormat) {
  std::int32_t size = 6;
  if (HasNumberBlock(dxf, includeNumberFormat)) size += NumberBlockSize(*dxf);
  if (HasFontBlock(dxf)) size += kFontBlockSize;
  if (HasBorderBlock(dxf)) size += 8;
  if (HasPatternBlock(dxf)) size += 4;
  return size;
}

// Writes the flag words and then the blocks in the order ModifyDXF reads them. A null format ends
// after the flags.
void TCFRecord::SaveBiff8Format(TCFBodyWriter& out, const TCFContext& context, const TDXFRecord* dxf,
                                bool includeNumberFormat) {
  out.U32(GetOptionFlags(dxf, includeNumberFormat));
  const bool custom = HasNumberBlock(dxf, includeNumberFormat) && !IsBuiltInFormatID(*dxf);
  // The lowest bit tells the reader that the number block holds its own text instead of a built-in
  // id.
  out.U16(0x8000u | (custom ? 1u : 0u));
  if (dxf == nullptr) return;
  if (HasNumberBlock(dxf, includeNumberFormat)) {
    if (!custom) {
      out.U8(0);
      out.U8(static_cast<std::uint32_t>(dxf->NumberFormat->FormatId));
    } else {
      const std::u16string& text = dxf->NumberFormat->FormatString;
      out.U16(static_cast<std::uint32_t>(NumberBlockSize(*dxf)));
      out.U16(static_cast<std::uint32_t>(text.size()));
      // Marks the characters as two bytes wide, which is also what NumberBlockSize assumes.
      out.U8(1);
      for (const char16_t c : text) out.U16(c);
    }
  }
  if (HasFontBlock(dxf)) {
    const std::int32_t at = out.Size();
    // The block starts as zeros and single fields are then patched by offset, so whatever is not
    // mentioned below stays zero.
    out.Zeros(kFontBlockSize);
    const TTbnApplyFont& apply = dxf->ApplyFont;
    const TTbnFont& font = dxf->Font;
    out.PutU32(at + 0x40, apply.Size20 ? static_cast<std::uint32_t>(font.Size20) : 0xFFFFFFFFu);
    std::uint32_t style = 0;
    std::uint32_t notIncluded = 0x18;
    // One bit covers bold and italic, so either both are written or both are marked as not
    // included.
    if (apply.HasStyleBoldAndItalic()) {
      if ((font.Style & TTbnFontStyles::Italic) != 0) style |= 0x02;
      out.PutU16(at + 0x48, (font.Style & TTbnFontStyles::Bold) != 0 ? 700 : 400);
    } else {
      notIncluded |= 0x02;
    }
    if (apply.HasStyleStrikeout()) {
      if ((font.Style & TTbnFontStyles::StrikeOut) != 0) style |= 0x80;
    } else {
      notIncluded |= 0x80;
    }
    out.PutU32(at + 0x44, style);
    if (apply.HasStyleSubSuperscript()) {
      if ((font.Style & TTbnFontStyles::Superscript) != 0)
        out.PutU16(at + 0x4A, 1);
      else if ((font.Style & TTbnFontStyles::Subscript) != 0)
        out.PutU16(at + 0x4A, 2);
    } else {
      // For escapement and underline a non-zero word stands for not included, while a zero left in
      // place means that the value counts.
      out.PutU32(at + 0x5C, 1);
    }
    if (apply.Underline)
      out.Data[static_cast<std::size_t>(at + 0x4C)] = UnderlineToByte(font.Underline);
    else
      out.PutU32(at + 0x60, 1);
    out.PutU32(at + 0x50, apply.Color ? ColorIndex(context, font.Color, TAutomaticColor::Font) : 0xFFFFFFFFu);
    out.PutU32(at + 0x58, notIncluded);
    out.PutU16(at + 0x74, 1);
  }
  if (HasBorderBlock(dxf)) {
    const TTbnApplyBorders& a = dxf->ApplyBorders;
    const TTbnBorders& b = dxf->Borders;
    const auto style = [](bool on, const TTbnOneBorder& side) {
      return on ? static_cast<std::uint32_t>(side.Style) & 0x0F : 0u;
    };
    const auto color = [&](bool on, const TTbnOneBorder& side) {
      return on ? ColorIndex(context, side.Color, TAutomaticColor::DefaultForeground) & 0x7F : 0u;
    };
    // Two styles share a byte, the first in the low half: left 1 and right 2 give 0x21.
    out.U8(style(a.Left, b.Left) | (style(a.Right, b.Right) << 4));
    out.U8(style(a.Top, b.Top) | (style(a.Bottom, b.Bottom) << 4));
    // Each word packs two seven-bit colours. Read together as one 32-bit value, they put left,
    // right, top and bottom at bits 0, 7, 16 and 23.
    out.U16(color(a.Left, b.Left) | (color(a.Right, b.Right) << 7));
    out.U16(color(a.Top, b.Top) | (color(a.Bottom, b.Bottom) << 7));
    out.U16(0);
  }
  if (HasPatternBlock(dxf)) {
    TTbnPatternStyle pattern = dxf->FillPattern.Pattern;
    TExcelColor fg = dxf->FillPattern.FgColor;
    TExcelColor bg = dxf->FillPattern.BgColor;
    if (pattern == TTbnPatternStyle::Gradient) {
      // The classic record has no gradients: the nearest is a solid fill of the first colour.
      pattern = TTbnPatternStyle::Solid;
      bg = TExcelColor::Automatic();
      // A gradient without stops keeps the foreground colour already taken from the fill pattern.
      if (const auto g = dxf->FillPattern.Get_Gradient(); g && g->Get_Stops() && !g->Get_Stops()->empty())
        fg = g->Get_Stops()->front().Color;
    }
    const TCondFmtApplyFill& a = dxf->ApplyFill;
    const std::uint32_t p =
        static_cast<std::uint32_t>(std::max(0, static_cast<std::int32_t>(pattern) - 1)) & 0x3F;
    out.U16(a.Pattern ? p << 10 : 0u);
    out.U16((a.FgColor ? ColorIndex(context, fg, TAutomaticColor::DefaultForeground) & 0x7F : 0u) |
            (a.BgColor ? (ColorIndex(context, bg, TAutomaticColor::DefaultBackground) & 0x7F) << 7 : 0u));
  }
}

// Builds a rule from a CF body. The formula sizes stand in the header, but the formulas themselves
// come after the format, so the format must be read first.
std::unique_ptr<TConditionalFormatRuleDXF> TCFRecord::GetConditionalRule(std::span<const std::uint8_t> body,
                                                                         TDXFRecordList& dxfs,
                                                                         const TCFContext& context) {
  TCFBodyReader r(body, 0);
  const std::int32_t ct = r.U8();
  const std::int32_t cp = r.U8();
  const std::int32_t cce1 = r.U16();
  const std::int32_t cce2 = r.U16();
  auto dxf = std::make_unique<TDXFRecord>();
  ModifyDXF(r, *dxf, context);
  // Taken before the format is added, so the count is the new entry's index. The list then owns
  // the format.
  const std::int32_t index = dxfs.Get_Count();
  dxfs.Add(std::move(dxf));
  auto rule =
      std::make_unique<TConditionalFormatRuleDXF>(TConditionalFormatKind::Expression, u"", index, 0, true);
  rule->Formula1 = ReadFormula(context, r, cce1);
  // Type 1 compares the cell with one or two formulas. Other types are treated as expressions, and
  // their second formula is not read.
  if (ct == 1) {
    rule->Formula2 = ReadFormula(context, r, cce2);
    rule->Operator = static_cast<TConditionType>(cp);
    rule->RuleType = TConditionalFormatKind::CellIs;
  }
  return rule;
}

// A CF body knows comparisons and formulas, so other kinds of rule are written as their standard
// formula. Their real kind travels in the CFEX record.
std::vector<std::uint8_t> TCFRecord::ToBiff8(const TCFContext& context, const TConditionalFormatRuleDXF& rule,
                                             std::span<const TXlsCellRange> ranges) {
  std::vector<std::uint8_t> f1, f2;
  const bool cellIs = rule.RuleType == TConditionalFormatKind::CellIs;
  if (cellIs) {
    f1 = FormulaBytes(context.Xls, rule.Formula1.get());
    f2 = FormulaBytes(context.Xls, rule.Formula2.get());
  } else {
    // GetStandardFormula may place a generated formula here, so this owner has to outlive the use
    // of the returned pointer.
    std::unique_ptr<TParsedTokenList> owned;
    f1 = FormulaBytes(context.Xls, GetStandardFormula(rule, context.Xls, ranges, owned));
  }
  TCFBodyWriter out;
  out.U8(cellIs ? 1 : 2);
  out.U8(cellIs ? static_cast<std::uint32_t>(rule.Operator) : 0);
  // Both formulas were converted beforehand because their sizes come before the format and the
  // formula bytes.
  out.U16(static_cast<std::uint32_t>(f1.size()));
  out.U16(static_cast<std::uint32_t>(f2.size()));
  SaveBiff8Format(out, context, RuleFormat(context, rule), true);
  out.Bytes(f1);
  out.Bytes(f2);
  return out.Data;
}

// ---- CF12

std::int32_t TCF12Record::GetBiff12RuleKind(TConditionalFormatKind kind) {
  // Text, date, average, duplicate, blank and error rules share number 2 with plain formulas; the
  // template id written later in the body tells them apart.
  switch (kind) {
    case TConditionalFormatKind::CellIs:
      return 1;
    case TConditionalFormatKind::ColorScale:
      return 3;
    case TConditionalFormatKind::DataBar:
      return 4;
    case TConditionalFormatKind::TopN:
      return 5;
    case TConditionalFormatKind::IconSet:
      return 6;
    default:
      return 2;
  }
}

// Reads an optional format with a size in front. With a null dxf the bytes are passed over, which
// keeps the reader in step for rules that have no format.
void TCF12Record::ReadDXF(TCFBodyReader& r, TDXFRecord* dxf, const TCFContext& context) {
  const std::int32_t cbdxf = static_cast<std::int32_t>(r.U32());
  // An empty format still occupies two more bytes, the same six in all that WriteDXFN12 emits.
  if (cbdxf == 0) {
    r.Skip(2);
    return;
  }
  // Sizes too large for a signed number have become negative by now and are refused here.
  r.Need(cbdxf);
  const std::int32_t end = r.Pos() + cbdxf;
  if (dxf != nullptr) {
    // The inner reader sees the body only up to the end of this format, so a damaged block raises
    // an error instead of running into the formulas.
    TCFBodyReader inner(r.Body().first(static_cast<std::size_t>(end)), r.Pos());
    TCFRecord::ModifyDXF(inner, *dxf, context);
    // The extension needs at least its six reserved bytes and a two-byte count.
    if (inner.Pos() + 8 <= end) ReadXFExtNoFRT(inner, end, *dxf);
  }
  // Continues at the declared end, whatever the blocks and the extension consumed.
  r.Seek(end);
}

// Has to agree with WriteDXFN12: six bytes for no format, otherwise the four-byte size field, the
// classic blocks and the extension.
std::int32_t TCF12Record::CalcDXFN12Size(const TCFContext& context, const TDXFRecord* dxf) {
  static_cast<void>(context);
  if (!HasAnyPart(dxf)) return 6;
  return 4 + TCFRecord::DxfnSize(dxf, true) + static_cast<std::int32_t>(XFExtBytes(*dxf).size());
}

void TCF12Record::WriteDXFN12(TCFBodyWriter& out, const TCFContext& context, const TDXFRecord* dxf) {
  if (!HasAnyPart(dxf)) {
    out.Zeros(6);
    return;
  }
  const std::vector<std::uint8_t> ext = XFExtBytes(*dxf);
  // The stored size leaves out its own four bytes.
  out.U32(static_cast<std::uint32_t>(TCFRecord::DxfnSize(dxf, true) + static_cast<std::int32_t>(ext.size())));
  TCFRecord::SaveBiff8Format(out, context, dxf, true);
  out.Bytes(ext);
}

// Returns null for an unknown rule type, before anything is added to the format list, so callers
// must check the result.
std::unique_ptr<TConditionalFormatRuleDXF> TCF12Record::GetConditionalRule(std::span<const std::uint8_t> body,
                                                                           TDXFRecordList& dxfs,
                                                                           const TCFContext& context) {
  // The twelve skipped bytes are the repeated record id, the flags and eight reserved bytes that
  // ToBiff8 writes.
  TCFBodyReader r(body, 12);
  const std::int32_t ct = r.U8();
  const std::int32_t cp = r.U8();
  const std::int32_t cce1 = r.U16();
  const std::int32_t cce2 = r.U16();
  TConditionalFormatKind kind;
  switch (ct) {
    case 1:
      kind = TConditionalFormatKind::CellIs;
      break;
    case 2:
      kind = TConditionalFormatKind::Expression;
      break;
    case 3:
      kind = TConditionalFormatKind::ColorScale;
      break;
    case 4:
      kind = TConditionalFormatKind::DataBar;
      break;
    case 5:
      kind = TConditionalFormatKind::TopN;
      break;
    case 6:
      kind = TConditionalFormatKind::IconSet;
      break;
    default:
      return nullptr;
  }
  auto rule = std::make_unique<TConditionalFormatRuleDXF>(kind, u"", -1, 0, true);
  TDXFRecord* dxf = nullptr;
  // Range formats get an empty definition object, which ReadRgbCT requires and fills, and keep
  // format index -1. The other kinds get a fresh entry in the shared list.
  if (TConditionalFormatRuleDXF::IsRangeFormat(kind)) {
    if (kind == TConditionalFormatKind::ColorScale)
      rule->ColorScale = std::make_unique<TConditionalFormatDefColorScaleDXF>();
    if (kind == TConditionalFormatKind::DataBar)
      rule->DataBar = std::make_unique<TConditionalFormatDefDataBarDXF>();
    if (kind == TConditionalFormatKind::IconSet)
      rule->IconSet = std::make_unique<TConditionalFormatDefIconSetDXF>();
  } else {
    auto fresh = std::make_unique<TDXFRecord>();
    // The raw pointer is taken before ownership moves to the list, so ReadDXF can still fill the
    // format.
    dxf = fresh.get();
    rule->DxfId = dxfs.Get_Count();
    dxfs.Add(std::move(fresh));
  }
  if (kind == TConditionalFormatKind::CellIs) rule->Operator = static_cast<TConditionType>(cp);
  ReadDXF(r, dxf, context);
  rule->Formula1 = TCFRecord::ReadFormula(context, r, cce1);
  rule->Formula2 = TCFRecord::ReadFormula(context, r, cce2);
  const std::int32_t active = r.U16();
  // If an activity formula is present, it takes the place of the first formula.
  if (active != 0) rule->Formula1 = TCFRecord::ReadFormula(context, r, active);
  rule->StopIfTrue = (r.U8() & 2) != 0;
  rule->Priority = r.U16();
  const std::int32_t templateId = r.U16();
  const std::int32_t paramLength = r.U8();
  // Just the sixteen-byte parameter block is understood; any other length is stepped over.
  if (paramLength == 16)
    TCFExRecord::ReadTemplateParams(r, templateId, *rule);
  else
    r.Skip(paramLength);
  // Template 8 covers all four text rules, and the parameters are not consulted for the kind. It
  // is worked out from the formula, which therefore has to be read by now.
  if (templateId == 8) CalcTextTemplate(*rule, context);
  if (r.Remaining() > 0) ReadRgbCT(r, ct, *rule, context);
  return rule;
}

// Writes what GetConditionalRule reads, in the same order. Comparisons keep their own formulas,
// top-N rules have none, and the other kinds go through GetStandardFormula.
std::vector<std::uint8_t> TCF12Record::ToBiff8(const TCFContext& context,
                                               const TConditionalFormatRuleDXF& rule,
                                               const TXlsCellRange& firstRange) {
  std::vector<std::uint8_t> f1, f2;
  if (rule.RuleType == TConditionalFormatKind::CellIs) {
    f1 = TCFRecord::FormulaBytes(context.Xls, rule.Formula1.get());
    f2 = TCFRecord::FormulaBytes(context.Xls, rule.Formula2.get());
  } else if (rule.RuleType != TConditionalFormatKind::TopN) {
    std::unique_ptr<TParsedTokenList> owned;
    f1 = TCFRecord::FormulaBytes(context.Xls,
                                 TCFRecord::GetStandardFormula(rule, context.Xls, firstRange, owned));
  }
  TCFBodyWriter out;
  out.U16(kCF12RecordId);
  out.U16(0);
  out.Zeros(8);
  out.U8(static_cast<std::uint32_t>(GetBiff12RuleKind(rule.RuleType)));
  out.U8(rule.RuleType == TConditionalFormatKind::CellIs ? static_cast<std::uint32_t>(rule.Operator) : 0u);
  out.U16(static_cast<std::uint32_t>(f1.size()));
  out.U16(static_cast<std::uint32_t>(f2.size()));
  // Range formats write the empty format, because their appearance is in the payload at the end.
  WriteDXFN12(out, context, rule.IsRangeFormat() ? nullptr : TCFRecord::RuleFormat(context, rule));
  out.Bytes(f1);
  out.Bytes(f2);
  // No activity formula: its length is zero and no bytes follow.
  out.U16(0);
  // Bit 1 carries the stop flag, which is left out for range formats even if the rule has it set.
  out.U8(1u | (rule.StopIfTrue && !rule.IsRangeFormat() ? 2u : 0u));
  out.U16(static_cast<std::uint32_t>(rule.Priority));
  out.U16(static_cast<std::uint32_t>(TCFExRecord::CalcTemplate(rule)));
  out.U8(16);
  TCFExRecord::WriteTemplateParams(out, rule);
  WriteRgbCT(out, rule, context);
  return out.Data;
}

// ---- CFEX

bool TCFExRecord::Get_IsCF12(std::span<const std::uint8_t> body) {
  // The body starts with twelve bytes of id, flags and bounding box. The marker word follows at
  // 12, the block id at 16 and the rule's position at 18.
  TCFBodyReader r(body, 12);
  return r.U32() != 0;
}

std::int32_t TCFExRecord::Get_NID(std::span<const std::uint8_t> body) {
  TCFBodyReader r(body, 16);
  return r.U16();
}

std::int32_t TCFExRecord::Get_CFPos(std::span<const std::uint8_t> body) {
  // Bodies that accompany a CF12 rule end after the block id, so there is no position to read and
  // -1 is returned.
  if (Get_IsCF12(body)) return -1;
  TCFBodyReader r(body, 18);
  return r.U16();
}

// Adds to a rule built from a CF record what that record cannot hold: priority, stop flag, finer
// format details and the real kind.
void TCFExRecord::UpdateDXF(std::span<const std::uint8_t> body, TConditionalFormatRuleDXF& rule,
                            TDXFRecordList& dxfs, const TCFContext& context) {
  TCFBodyReader r(body, 20);
  const std::int32_t cp = r.U8();
  const std::int32_t templateId = r.U8();
  const std::int32_t priority = r.U16();
  const std::int32_t flags = r.U8();
  const std::int32_t hasDxf = r.U8();
  if (rule.RuleType == TConditionalFormatKind::CellIs) rule.Operator = static_cast<TConditionType>(cp);
  rule.Priority = priority;
  rule.StopIfTrue = (flags & 2) != 0;
  if (hasDxf == 1) {
    // The extension is merged into the format that the CF record already created. With no valid
    // index, ReadDXF gets null and passes over the bytes.
    TDXFRecord* dxf = rule.DxfId >= 0 && rule.DxfId < dxfs.Get_Count() ? dxfs.Get_Item(rule.DxfId) : nullptr;
    TCF12Record::ReadDXF(r, dxf, context);
  }
  // A body may end here; the template is then not applied and the rule keeps its kind.
  if (r.Remaining() < 1) return;
  const std::int32_t paramLength = r.U8();
  if (paramLength == 16) ReadTemplateParams(r, templateId, rule);
  // Needs the formula from the CF record, as the text and its kind are recovered from it.
  if (templateId == 8) CalcTextTemplate(rule, context);
}

std::vector<std::uint8_t> TCFExRecord::ToBiff8(const TCFContext& context,
                                               const TConditionalFormatRuleDXF* rule, std::int32_t icf,
                                               std::int32_t nID, bool isCF12, const TXlsCellRange& bounds) {
  TCFBodyWriter out;
  out.U16(kCFExRecordId);
  out.U16(1);
  const TExcelRange box(bounds.Top, bounds.Left, bounds.Bottom, bounds.Right);
  out.Bytes(box.Data(true));
  out.U32(isCF12 ? 1 : 0);
  out.U16(static_cast<std::uint32_t>(nID));
  // The short form stops here, and Get_CFPos relies on that. A null rule yields the same short
  // form.
  if (isCF12 || rule == nullptr) return out.Data;
  out.U16(static_cast<std::uint32_t>(icf));
  out.U8(rule->RuleType == TConditionalFormatKind::CellIs ? static_cast<std::uint32_t>(rule->Operator) : 0u);
  // The template takes one byte here but two in a CF12 body.
  out.U8(static_cast<std::uint32_t>(CalcTemplate(*rule)));
  out.U16(static_cast<std::uint32_t>(rule->Priority));
  out.U8(1u | (rule->StopIfTrue && !rule->IsRangeFormat() ? 2u : 0u));
  const TDXFRecord* dxf = TCFRecord::RuleFormat(context, *rule);
  const bool hasDxf = HasAnyPart(dxf);
  // A format without any part is announced as absent and not written, unlike in CF12, where an
  // empty one takes six bytes.
  out.U8(hasDxf ? 1 : 0);
  if (hasDxf) TCF12Record::WriteDXFN12(out, context, dxf);
  out.U8(16);
  WriteTemplateParams(out, *rule);
  return out.Data;
}

// Chooses the number that tells a reader which kind a formula rule stands for. ReadTemplateParams
// is the inverse, so a new number has to be added to both.
std::int32_t TCFExRecord::CalcTemplate(const TConditionalFormatRuleDXF& rule) {
  switch (rule.RuleType) {
    case TConditionalFormatKind::CellIs:
      return 0;
    case TConditionalFormatKind::Expression:
      return 1;
    case TConditionalFormatKind::ColorScale:
      return 2;
    case TConditionalFormatKind::DataBar:
      return 3;
    case TConditionalFormatKind::IconSet:
      return 4;
    case TConditionalFormatKind::TopN:
      return 5;
    case TConditionalFormatKind::UniqueValues:
      return 7;
    case TConditionalFormatKind::DuplicateValues:
      return 27;
    case TConditionalFormatKind::ContainsText:
    case TConditionalFormatKind::NotContainsText:
    case TConditionalFormatKind::BeginsWith:
    case TConditionalFormatKind::EndsWith: {
      std::u16string text;
      // A text rule can be named as such when its formula is a single string constant. Otherwise
      // it is declared a plain formula.
      return TStrDataToken::SoleText(rule.Formula1.get(), text) ? 8 : 1;
    }
    case TConditionalFormatKind::ContainsBlanks:
      return 9;
    case TConditionalFormatKind::NotContainsBlanks:
      return 10;
    case TConditionalFormatKind::ContainsErrors:
      return 11;
    case TConditionalFormatKind::NotContainsErrors:
      return 12;
    case TConditionalFormatKind::TimePeriod:
      return TemplateForPeriod(rule.TimePeriod);
    case TConditionalFormatKind::AboveAverage:
      // With a standard deviation the equal flag plays no part. Without one, the four combinations
      // map to 25, 26, 29 and 30: below or equal to the average gives 30.
      if (rule.StdDevCount != 0) return rule.BelowAverage ? 26 : 25;
      if (rule.BelowAverage) return rule.EqualAverage ? 30 : 26;
      return rule.EqualAverage ? 29 : 25;
  }
  return 1;
}

void TCFExRecord::WriteTemplateParams(TCFBodyWriter& out, const TConditionalFormatRuleDXF& rule) {
  const std::int32_t at = out.Size();
  // All sixteen bytes are appended at once and then patched, so the block has its full length for
  // templates without parameters too.
  out.Zeros(16);
  auto& d = out.Data;
  const auto put = [&](std::int32_t i, std::uint32_t v) {
    d[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(v);
  };
  switch (CalcTemplate(rule)) {
    case 5:
      put(0, (rule.Bottom ? 0u : 1u) | (rule.Percent ? 2u : 0u));
      // The rank is split with the low byte first: 300 becomes 0x2C and 0x01.
      put(1, static_cast<std::uint32_t>(rule.Rank));
      put(2, static_cast<std::uint32_t>(rule.Rank) >> 8);
      break;
    case 8: {
      std::uint32_t op = 0;
      if (rule.RuleType == TConditionalFormatKind::NotContainsText) op = 1;
      if (rule.RuleType == TConditionalFormatKind::BeginsWith) op = 2;
      if (rule.RuleType == TConditionalFormatKind::EndsWith) op = 3;
      put(0, op);
      break;
    }
    case 25:
    case 26:
    case 29:
    case 30:
      put(0, static_cast<std::uint32_t>(rule.StdDevCount));
      put(1, static_cast<std::uint32_t>(rule.StdDevCount) >> 8);
      break;
    default:
      // Date rules use ten template ids, so they are recognised by their kind here and not by case
      // labels.
      if (rule.RuleType == TConditionalFormatKind::TimePeriod)
        put(0, static_cast<std::uint32_t>(TimePeriodParam(rule.TimePeriod)));
      break;
  }
}

// Turns a template id back into the rule's kind and settings. Ids without a case, such as 0, 1 and
// 8, leave the rule as it is.
void TCFExRecord::ReadTemplateParams(TCFBodyReader& r, std::int32_t templateId,
                                     TConditionalFormatRuleDXF& rule) {
  r.Need(16);
  std::uint8_t p[16];
  for (auto& b : p) b = r.U8();
  bool clearFormulas = false;
  switch (templateId) {
    case 2:
      // The kind changes when the matching definition exists, so a rule is never marked as a
      // colour scale, bar or icon set without its data. The next two cases do the same.
      if (rule.ColorScale) rule.RuleType = TConditionalFormatKind::ColorScale;
      break;
    case 3:
      if (rule.DataBar) rule.RuleType = TConditionalFormatKind::DataBar;
      break;
    case 4:
      if (rule.IconSet) rule.RuleType = TConditionalFormatKind::IconSet;
      break;
    case 5:
      rule.RuleType = TConditionalFormatKind::TopN;
      // Bit 0 means top, so it is inverted, the same way as in the CF12 payload.
      rule.Bottom = (p[0] & 1) == 0;
      rule.Percent = (p[0] & 2) != 0;
      rule.Rank = p[1] | (p[2] << 8);
      break;
    case 7:
      rule.RuleType = TConditionalFormatKind::UniqueValues;
      clearFormulas = true;
      break;
    case 27:
      rule.RuleType = TConditionalFormatKind::DuplicateValues;
      clearFormulas = true;
      break;
    case 9:
    case 10:
    case 11:
    case 12: {
      static constexpr TConditionalFormatKind kinds[] = {
          TConditionalFormatKind::ContainsBlanks, TConditionalFormatKind::NotContainsBlanks,
          TConditionalFormatKind::ContainsErrors, TConditionalFormatKind::NotContainsErrors};
      // The table follows the order of ids 9 to 12, so id 10 picks entry 1, cells that are not
      // blank.
      rule.RuleType = kinds[templateId - 9];
      clearFormulas = true;
      break;
    }
    case 25:
    case 26:
    case 29:
    case 30:
      rule.RuleType = TConditionalFormatKind::AboveAverage;
      // The id encodes two flags: 26 and 30 mean below, 29 and 30 include the average itself. The
      // deviation count comes from the first two bytes.
      rule.BelowAverage = templateId == 26 || templateId == 30;
      rule.EqualAverage = templateId == 29 || templateId == 30;
      rule.StdDevCount = p[0] | (p[1] << 8);
      break;
    default:
      // The range check keeps the index inside the ten entries; id 17 picks entry 2, yesterday.
      if (templateId >= 15 && templateId <= 24) {
        static constexpr TTimePeriod periods[] = {
            TTimePeriod::Today,     TTimePeriod::Tomorrow,  TTimePeriod::Yesterday, TTimePeriod::Last7Days,
            TTimePeriod::LastMonth, TTimePeriod::NextMonth, TTimePeriod::ThisWeek,  TTimePeriod::NextWeek,
            TTimePeriod::LastWeek,  TTimePeriod::ThisMonth};
        rule.RuleType = TConditionalFormatKind::TimePeriod;
        rule.TimePeriod = periods[templateId - 15];
        clearFormulas = true;
      }
      break;
  }
  // For these kinds the stored formula was just the standard one, which GetStandardFormula is
  // asked for again on writing, so the rule does not carry a copy.
  if (clearFormulas) {
    rule.Formula1.reset();
    rule.Formula2.reset();
  }
}

}  // namespace tabulon
