/*
 * Writes a rich string as HTML by walking its runs and giving, for each, the markup by which its
 * font differs from the cell's. TRichStringHtml::ToHtml encodes the text between run starts and
 * calls THtmlTagCreator::DiffFont at each start, which returns the closing text of the run before
 * and then the new opening tags. The closing text is passed by reference through these calls and
 * grows at its front, so that tags close in the reverse order of opening. The style picks between
 * HTML elements and one SPAN with CSS.
 */
#include "engine/format/html_writer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/numeric_helpers.h"
#include "engine/core/rich_string.h"
#include "engine/core/string_format.h"
#include "engine/format/html_entities.h"
#include "engine/format/rich_string_html.h"
#include "engine/graphics/ui_color.h"
#include "engine/styles/tbn_format.h"
#include "platform/rtl/checked.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

bool Has(const TTbnFont& font, TTbnFontStyles style) { return (font.Style & style) != 0; }

bool IsDoubleUnderline(const TTbnFont& font) {
  return font.Underline == TTbnUnderline::Double || font.Underline == TTbnUnderline::DoubleAccounting;
}

bool SizeDiffers(const TTbnFont& baseFont, const TTbnFont& runFont, double scale) {
  return baseFont.Size20 * scale != runFont.Size20 * scale;
}

// The step of the HTML scale (8, 9, 12, 14, 18, 24, 34 points) nearest to a size; a size at a
// midpoint takes the upper step.
int HtmlSizeStep(double points) {
  // For 11 points the loop passes 8.5 and 10.5 and stops at 13 with step 3. HtmlStepOf in the
  // reader takes the lower step at a midpoint instead: 10.5 gives 3 here and 2 there.
  static constexpr double kMidpoints[] = {8.5, 10.5, 13, 16, 21, 29};
  int step = 1;
  for (double m : kMidpoints) {
    if (points < m) return step;
    ++step;
  }
  return 7;
}

std::u16string HtmlColorOf(TExcelFile* workbook, const TTbnFont& font) {
  return THtmlColors::GetColor(font.Color.ToColor(workbook, TUIColor::FromArgb(0, 0, 0)));
}

void OpenTag(std::u16string& output, std::u16string& closing, std::u16string_view open,
             std::u16string_view close) {
  output += open;
  closing.insert(0, close);
}

}  // namespace

std::u16string THtmlTagCreator::DiffFont(TExcelFile* workbook, const TTbnFont& baseFont,
                                         const TTbnFont& runFont, THtmlStyle style, std::u16string& closing,
                                         const HtmlFontEventHandler& onFont, bool sizesInTwentieths,
                                         double scale) {
  // Ends the previous run first. Each run is compared with the cell's font and not with the run
  // before it, so nothing may stay open.
  std::u16string output = CloseDiffFont(closing);
  closing.clear();
  if (style == THtmlStyle::Tags) {
    DoFont(workbook, baseFont, runFont, closing, sizesInTwentieths, output, scale);
    // Elements can add a style but not take one away, so a run that lacks the cell's bold gets no
    // tag for it; the CSS branch writes font-weight:normal instead.
    if (Has(runFont, Bold) && !Has(baseFont, Bold)) OpenTag(output, closing, u"<b>", u"</b>");
    if (Has(runFont, Italic) && !Has(baseFont, Italic)) OpenTag(output, closing, u"<i>", u"</i>");
    if (Has(runFont, StrikeOut) && !Has(baseFont, StrikeOut))
      OpenTag(output, closing, u"<strike>", u"</strike>");
    if (runFont.Underline != TTbnUnderline::None && baseFont.Underline == TTbnUnderline::None)
      OpenTag(output, closing, u"<u>", u"</u>");
  } else {
    std::u16string css;
    DiffFontCss(workbook, baseFont, runFont, onFont, css, scale);
    if (!css.empty()) {
      // The family may hold double quotes and the attribute is delimited by single ones, hence the
      // encoding of the CSS.
      output += u"<span style ='" + THtmlEntities::EncodeAttribute(css) + u"'>";
      closing = u"</span>";
    }
  }
  // Looks at the run's font alone: the sub or superscript of leading text is in the closing text
  // written above, so it has to be opened again here.
  DoSubAndSuperscript(runFont, closing, output);
  return output;
}

void THtmlTagCreator::DoFont(TExcelFile* workbook, const TTbnFont& baseFont, const TTbnFont& runFont,
                             std::u16string& closing, bool sizesInTwentieths, std::u16string& output,
                             double scale) {
  const bool sizeDiffers = SizeDiffers(baseFont, runFont, scale);
  const bool nameDiffers = baseFont.Name != runFont.Name;
  const bool colorDiffers = !(baseFont.Color == runFont.Color);
  if (!sizeDiffers && !nameDiffers && !colorDiffers) return;
  output += u"<font";
  if (sizeDiffers) {
    std::int64_t size;
    if (sizesInTwentieths) {
      const double v = TbnMath::Round(runFont.Size20 * scale);
      // The negated test also refuses NaN, for which both comparisons are false, before the cast.
      if (!(v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()))
        rtl::RaiseRangeError();
      size = static_cast<std::int64_t>(v);
    } else {
      size = HtmlSizeStep(runFont.Size20 / 20.0 * scale);
    }
    output += u" size = '" + rtl::IntToStr(size) + u"'";
  }
  if (nameDiffers) output += u" face = '" + THtmlEntities::EncodeAttribute(runFont.Name) + u"'";
  if (colorDiffers) output += u" color = '" + HtmlColorOf(workbook, runFont) + u"'";
  output += u">";
  closing.insert(0, u"</font>");
}

void THtmlTagCreator::DoSubAndSuperscript(const TTbnFont& runFont, std::u16string& closing,
                                          std::u16string& output) {
  if (Has(runFont, Subscript)) OpenTag(output, closing, u"<sub>", u"</sub>");
  if (Has(runFont, Superscript)) OpenTag(output, closing, u"<sup>", u"</sup>");
}

void THtmlTagCreator::DiffFontCss(TExcelFile* workbook, const TTbnFont& baseFont, const TTbnFont& runFont,
                                  const HtmlFontEventHandler& onFont, std::u16string& css, double scale) {
  const bool bold = Has(runFont, Bold);
  if (bold != Has(baseFont, Bold)) css += bold ? u"font-weight:bold;" : u"font-weight:normal;";
  const bool italic = Has(runFont, Italic);
  if (italic != Has(baseFont, Italic)) css += italic ? u"font-style:italic;" : u"font-style:normal;";
  const bool underlined = runFont.Underline != TTbnUnderline::None;
  const bool struck = Has(runFont, StrikeOut);
  // Decoration is written whole and not as a difference, because the span that decorates leading
  // text has been closed by the first run.
  if (underlined || struck) {
    css += u"text-decoration:";
    if (struck) css += u"line-through";
    if (underlined) css += u" underline";
    css += u";";
    // Left out for struck text, since text-decoration-line would replace the line-through set just
    // before.
    if (IsDoubleUnderline(runFont) && !struck)
      css += u"text-decoration-line: underline;text-decoration-style: double;";
  }
  // The picture has no decimals, so 220 twentieths at scale 1 become 11pt.
  if (SizeDiffers(baseFont, runFont, scale))
    css += StringFormatInvariant(u"font-size:{0:##}pt;", {runFont.Size20 / 20.0 * scale});
  if (baseFont.Name != runFont.Name)
    css += u"font-family:" + FontFamily(workbook, runFont, runFont.Name, onFont) + u";";
  if (!(baseFont.Color == runFont.Color)) css += u"color:" + HtmlColorOf(workbook, runFont) + u";";
}

std::u16string THtmlTagCreator::FontFamily(TExcelFile* workbook, const TTbnFont& font, std::u16string name,
                                           const HtmlFontEventHandler& onFont) {
  THtmlFontEventArgs args{workbook, font, std::move(name)};
  // Quoted before the handler is called, so the handler sees the quotes and may drop them.
  if (args.FontFamily.find(u' ') != std::u16string::npos) args.FontFamily = u"\"" + args.FontFamily + u"\"";
  if (onFont) onFont(args);
  return std::move(args.FontFamily);
}

std::u16string THtmlTagCreator::StartFontColor(std::u16string_view color, THtmlStyle style) {
  if (style == THtmlStyle::Tags) return u"<font color = '" + std::u16string(color) + u"'>";
  return u"<span style = 'color:" + std::u16string(color) + u";'>";
}

std::u16string THtmlTagCreator::EndFontColor(THtmlStyle style) {
  return style == THtmlStyle::Tags ? u"</font>" : u"</span>";
}

std::u16string TRichStringHtml::ToHtml(const TRichString& rs, TExcelFile* workbook, const TTbnFormat& format,
                                       THtmlVersion version, THtmlStyle style, const TEncoding* encoding,
                                       const HtmlFontEventHandler& onFont) {
  return ToHtml(rs, workbook, format, version, style, encoding, onFont, false, TEnterStyle::Br, 1.0);
}

std::u16string TRichStringHtml::ToHtml(const TRichString& rs, TExcelFile* workbook, const TTbnFormat& format,
                                       THtmlVersion version, THtmlStyle style, const TEncoding* encoding,
                                       const HtmlFontEventHandler& onFont, bool sizesInTwentieths,
                                       TEnterStyle enterStyle, double scale) {
  if (rs.IsEmpty()) return {};
  const std::u16string& text = rs.Value();
  // With no runs there is nothing to compare, so the result is the encoded text alone, whatever
  // the cell's font.
  if (rs.Get_RTFRunCount() == 0) return THtmlEntities::EncodeAsHtml(text, version, encoding, enterStyle);

  const TTbnFont& base = format.Font;
  const std::span<const TRTFRun> runs = rs.Runs();
  std::u16string result, closing;
  if (runs[0].FirstChar != 0) {
    const bool underlined = base.Underline != TTbnUnderline::None;
    const bool struck = Has(base, StrikeOut);
    // An inner element cannot remove a text-decoration of an outer one, so the cell's decoration
    // goes on the leading text alone and ends with the first run.
    if (style == THtmlStyle::Css && (underlined || struck)) {
      result += u"<span style = 'text-decoration: ";
      if (underlined) result += u"underline";
      if (struck) result += u" line-through";
      if (IsDoubleUnderline(base) && !struck)
        result += u";text-decoration-line: underline;text-decoration-style: double";
      result += u";'>";
      closing.insert(0, u"</span>");
    }
    THtmlTagCreator::DoSubAndSuperscript(base, closing, result);
  }

  const std::int64_t length = static_cast<std::int64_t>(text.size());
  // Text from p up to a position; runs past the end have no text before their tags.
  const auto textUpTo = [&](std::int64_t p, std::int64_t end) {
    end = std::min(end, length);
    if (p >= end) return std::u16string();
    return THtmlEntities::EncodeAsHtml(
        std::u16string_view(text).substr(static_cast<std::size_t>(p), static_cast<std::size_t>(end - p)),
        version, encoding, enterStyle);
  };
  std::int64_t p = 0;
  for (const TRTFRun& run : runs) {
    // Runs must go forward: one that starts before the text already written is skipped, while one
    // at the same place still writes its tags.
    if (run.FirstChar < p) continue;
    result += textUpTo(p, run.FirstChar);
    // For "abc" with bold from 1 and the cell's font from 2, the run at 2 adds just the closing of
    // B, giving a, bold b, plain c.
    result +=
        THtmlTagCreator::DiffFont(workbook, base, run.Font, style, closing, onFont, sizesInTwentieths, scale);
    p = run.FirstChar;
  }
  result += textUpTo(p, length);
  result += THtmlTagCreator::CloseDiffFont(closing);
  return result;
}

}  // namespace tabulon
