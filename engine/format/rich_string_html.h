#pragma once
// Rich text to and from HTML (the rich string itself lives in the core, below the cell formats).
#include <string>
#include <string_view>

#include "engine/format/html_entities.h"
#include "engine/format/html_writer.h"

namespace tabulon {

class TEncoding;
class TExcelFile;
class TRichString;
struct TTbnFormat;

struct TRichStringHtml {
  static TRichString FromHtml(std::u16string_view html, const TTbnFormat& format, TExcelFile* workbook);
  // Replaces text and runs. The font of format is the font of text without markup; the workbook
  // resolves palette and system colours. With sizesInTwentieths SIZE is in twentieths of a point,
  // else on the HTML scale 1 to 7.
  static void SetFromHtml(TRichString& rs, std::u16string_view html, const TTbnFormat& format,
                          TExcelFile* workbook, bool sizesInTwentieths = false);

  // Runs are written relative to the font of format. Sizes are on the HTML scale, line feeds as
  // BR elements, scale 1.
  static std::u16string ToHtml(const TRichString& rs, TExcelFile* workbook, const TTbnFormat& format,
                               THtmlVersion version, THtmlStyle style, const TEncoding* encoding,
                               const HtmlFontEventHandler& onFont = {});
  // scale multiplies every font size before it is compared or written. Sizes in twentieths that
  // do not fit 32 bits raise rtl::ERangeError.
  static std::u16string ToHtml(const TRichString& rs, TExcelFile* workbook, const TTbnFormat& format,
                               THtmlVersion version, THtmlStyle style, const TEncoding* encoding,
                               const HtmlFontEventHandler& onFont, bool sizesInTwentieths,
                               TEnterStyle enterStyle, double scale);
};

}  // namespace tabulon
