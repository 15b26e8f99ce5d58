/*
 * Turns one header or footer text with its "&" codes into HTML in a single pass. AsHtml cuts the
 * text at each "&" and line feed, and the codes change a shared state record or add a field's
 * text. Spans are opened late: the writer turns the state into CSS only when text is added, and
 * starts a new span only if that CSS differs from the open one. FinishText must run last to close
 * the span still open.
 */
#include "engine/format/header_footer_html.h"

#include <limits>

#include "engine/core/excel_file.h"
#include "engine/core/tbn_strings.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/files.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

class THeaderFooterHtmlWriter {
 public:
  THeaderFooterHtmlWriter(TExcelFile* workbook, THtmlVersion version, const TEncoding* encoding)
      : workbook_(workbook), version_(version), encoding_(encoding) {
    state_.Init();
  }

  TPageHeaderFooterState& State() { return state_; }
  std::u16string& Result() { return result_; }

  void AddText(std::u16string_view text) {
    // Empty text must not open a span: the pieces between adjacent codes, as in "&B&I", are empty.
    if (text.empty()) return;
    AddAttributes();
    // Spaces stay plain spaces, as the header text shows them; line feeds never reach here.
    result_ += THtmlEntities::EncodeAsHtml(text, version_, encoding_, TEnterStyle::Space);
  }

  void FinishText() {
    if (!lastStyle_.empty()) result_ += u"</span>";
  }

 private:
  void AddAttributes() {
    const TPageHeaderFooterState& s = state_;
    std::u16string style;
    std::u16string decoration;
    if (s.Underline || s.DoubleUnderline) decoration = u"underline";
    if (s.StrikeOut) decoration += u" line-through";
    if (!decoration.empty()) style += u"text-decoration:" + decoration + u";";
    // These longhands come after the shorthand, since text-decoration would reset them. With
    // strikeout they are left out, because text-decoration-line:underline would cancel the
    // line-through, so the double line becomes a single one.
    if (s.DoubleUnderline && !s.StrikeOut)
      style += u"text-decoration-line:underline;text-decoration-style:double;";
    if (s.Bold) style += u"font-weight:bold;";
    if (s.Italic) style += u"font-style: italic;";
    if (s.Subscript) style += u"vertical-align:sub;";
    if (s.Superscript) style += u"vertical-align:super;";
    if (s.FontSize != 10) style += u"font-size:" + rtl::IntToStr(s.FontSize) + u"pt;";
    if (!s.FontColor.IsAutomatic())
      style += u"color:" + THtmlColors::WriteHeaderColor(workbook_, s.FontColor) + u";";
    if (!s.FontName.empty()) style += u"font-family:" + s.FontName + u";";
    if (style == lastStyle_) return;
    // Spans follow one another and never nest, so an attribute switched off needs no undoing in
    // CSS.
    if (!lastStyle_.empty()) result_ += u"</span>";
    // The attribute stands in single quotes, so a quote in a font name has to be encoded to stay
    // inside it.
    if (!style.empty()) result_ += u"<span style = '" + THtmlEntities::EncodeAttribute(style) + u"'>";
    lastStyle_ = std::move(style);
  }

  TExcelFile* workbook_;
  THtmlVersion version_;
  const TEncoding* encoding_;
  TPageHeaderFooterState state_;
  std::u16string result_;
  // CSS of the span now open in result_; empty means that no span is open.
  std::u16string lastStyle_;
};

std::u16string_view TrimSpaces(std::u16string_view s) {
  while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
  return s;
}

}  // namespace

std::u16string TPageHeaderFooterHtml::AsHtml(TExcelFile* workbook, std::u16string_view text,
                                             std::u16string_view imageTag, std::int32_t pageNumber,
                                             std::int32_t pageCount, THtmlVersion version,
                                             const TEncoding* encoding, const HtmlFontEventHandler& onFont) {
  THeaderFooterHtmlWriter writer(workbook, version, encoding);
  TPageHeaderFooterState& state = writer.State();
  // The "&" added at the end ends the last piece of text; a lone "&" at the end of the text
  // meets it and is dropped.
  const std::u16string work = std::u16string(text) + u"&";
  const std::size_t n = work.size();
  std::size_t p = 0;
  std::size_t skip = 0;
  while (p < n) {
    // p is the start of the next text piece, and skip keeps the search off its first character. In
    // "A&&B" the second "&" thus starts the piece "&B" instead of a code.
    const std::size_t found = work.find_first_of(u"&\n", p + skip);
    if (found == std::u16string::npos) break;
    skip = 0;
    writer.AddText(std::u16string_view(work).substr(p, found - p));
    p = found + 1;
    if (work[found] == u'\n') {
      // Written without AddText, so the break falls inside whatever span is open.
      writer.Result() += u"<br";
      writer.Result() += THtmlEntities::EndOfTag(version);
      continue;
    }
    if (p >= n) break;
    const char16_t code = work[p];
    switch (code) {
      case u'U':
        state.Underline = !state.Underline;
        // The two underlines exclude each other, as do subscript and superscript below.
        state.DoubleUnderline = false;
        ++p;
        break;
      case u'E':
        state.DoubleUnderline = !state.DoubleUnderline;
        state.Underline = false;
        ++p;
        break;
      case u'S':
        state.StrikeOut = !state.StrikeOut;
        ++p;
        break;
      case u'B':
      case u'b':
        state.Bold = !state.Bold;
        ++p;
        break;
      case u'I':
      case u'i':
        state.Italic = !state.Italic;
        ++p;
        break;
      case u'Y':
        state.Subscript = !state.Subscript;
        state.Superscript = false;
        ++p;
        break;
      case u'X':
        state.Superscript = !state.Superscript;
        state.Subscript = false;
        ++p;
        break;
      case u'G':
        // Goes out without AddAttributes, so attributes changed just before it wait for the next
        // text.
        writer.Result() += imageTag;
        ++p;
        break;
      case u'"': {
        ++p;
        const std::size_t close = work.find(u'"', p);
        // Without a closing quote the rest is ordinary text.
        if (close == std::u16string::npos) break;
        const std::u16string_view font = std::u16string_view(work).substr(p, close - p);
        const std::size_t comma = font.find(u',');
        const std::u16string_view name = font.substr(0, comma);
        const std::u16string_view style =
            comma == std::u16string_view::npos ? std::u16string_view() : font.substr(comma + 1);
        // "-" keeps the font in force.
        if (TrimSpaces(name) != u"-")
          state.FontName =
              THtmlTagCreator::FontFamily(workbook, TTbnFont::Create(), std::u16string(name), onFont);
        // The style part replaces bold and italic even if "&B" or "&I" set them: "Arial,Bold"
        // turns italic off, and a name without a comma turns off both. The match is
        // case-sensitive.
        state.Bold = style.find(u"Bold") != std::u16string_view::npos;
        state.Italic = style.find(u"Italic") != std::u16string_view::npos;
        p = close + 1;
        break;
      }
      case u'K': {
        std::int32_t position = static_cast<std::int32_t>(p);
        // Takes the position of the "K" and gives back the one past the colour. The reader wants
        // one character beyond the six digits, which the added "&" supplies for a colour at the
        // very end.
        THtmlColors::ReadHeaderColor(work, position, state.FontColor);
        p = static_cast<std::size_t>(position);
        break;
      }
      case u'&':
        // The next piece of text starts with this "&".
        skip = 1;
        break;
      case u'A':
        ++p;
        if (workbook != nullptr) writer.AddText(workbook->Get_SheetName());
        break;
      case u'D':
        ++p;
        writer.AddText(ToShortDateString(rtl::Today()));
        break;
      case u'T':
        ++p;
        writer.AddText(ToShortTimeString(rtl::Now()));
        break;
      case u'P':
        ++p;
        writer.AddText(rtl::IntToStr(pageNumber));
        break;
      case u'N':
        ++p;
        writer.AddText(rtl::IntToStr(pageCount));
        break;
      case u'F':
        ++p;
        if (workbook != nullptr) writer.AddText(rtl::ExtractFileName(workbook->Get_ActiveFileName()));
        break;
      case u'Z':
        ++p;
        if (workbook != nullptr) {
          const std::u16string fileName = workbook->Get_ActiveFileName();
          if (!fileName.empty()) writer.AddText(rtl::ExpandFileName(fileName));
        }
        break;
      default:
        if (code >= u'0' && code <= u'9') {
          // Sizes beyond 32 bits are held at the largest.
          std::int64_t size = 0;
          while (p < n && work[p] >= u'0' && work[p] <= u'9') {
            // The digits run on as far as they can: "&123" is size 123, not 12 and a "3". Capping
            // at every step keeps size * 10 within 64 bits.
            size = std::min<std::int64_t>(size * 10 + (work[p] - u'0'),
                                          std::numeric_limits<std::int32_t>::max());
            ++p;
          }
          state.FontSize = static_cast<std::int32_t>(size);
          break;
        }
        // Section codes, size steps and unknown codes.
        ++p;
        break;
    }
  }
  writer.FinishText();
  return std::move(writer.Result());
}

}  // namespace tabulon
