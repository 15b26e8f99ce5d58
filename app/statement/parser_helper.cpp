/*
 * Chooses a reader from the file name's extension alone, without looking at the lines, and returns
 * that reader's count unchanged. The two overloads keep no state and differ in how the lines are
 * held; the OFX list is shared, but the QIF tests are written out in each, so a new QIF extension
 * has to go into both.
 */
#include "app/statement/parser_helper.h"

#include "app/statement/ofx_reader.h"
#include "app/statement/qif_reader.h"
#include "platform/rtl/files.h"
#include "platform/rtl/text_file.h"
#include "platform/rtl/ustring.h"

namespace {
// Searched as text: an extension that is the tail of a listed one, or none at all, matches too.
constexpr std::u16string_view kOFXExtensions = u"OFX,QFX,OFC,QBO,ASO,";
}  // namespace

std::int32_t TParserHelper::GetImportTransactions(
    const std::vector<std::u16string>& list, std::u16string_view filename, const TLoadCallback& LoadCallback,
    const TImportItemCallback& ViewCallback, const TImportCategoryItemCallback& ViewCategoryCallback,
    const TImportMemorizedItemCallback& ViewMemorizedCallback, const TImportResetCallback& ResetCallback,
    std::u16string_view aDateFormat, std::u16string_view aCurrency) {
  std::u16string ext = rtl::UpperCase(rtl::ExtractFileExt(filename));
  // Drops the leading dot, so "a.qfx" gives "QFX"; a name without an extension stays empty.
  if (!ext.empty()) ext.erase(0, 1);
  // The added comma makes a match end where a listed entry ends: "QFX," is found at index 4, while
  // "QF," is not found.
  if (kOFXExtensions.find(ext + u",") != std::u16string_view::npos)
    return TOFXParser::ParseStrings(list, filename, LoadCallback, ViewCallback);
  if (ext == u"QIF" || ext == u"QMTF")
    return TQIFParser::ParseStrings(list, filename, LoadCallback, ViewCallback, ViewCategoryCallback,
                                    ViewMemorizedCallback, ResetCallback, aDateFormat, aCurrency);
  // The QIF reader also returns 0 when it accepts no transaction, so the result alone does not
  // show an unknown extension.
  return 0;
}

std::int32_t TParserHelper::GetImportTransactions(
    const rtl::TTextLines& list, std::u16string_view filename, const TLoadCallback& LoadCallback,
    const TImportItemCallback& ViewCallback, const TImportCategoryItemCallback& ViewCategoryCallback,
    const TImportMemorizedItemCallback& ViewMemorizedCallback, const TImportResetCallback& ResetCallback,
    std::u16string_view aDateFormat, std::u16string_view aCurrency) {
  (void)ResetCallback;  // the QIF reader settles its date layout before handing anything over
  std::u16string ext = rtl::UpperCase(rtl::ExtractFileExt(filename));
  if (!ext.empty()) ext.erase(0, 1);
  if (kOFXExtensions.find(ext + u",") != std::u16string_view::npos)
    return TOFXParser::ParseLines(list, filename, LoadCallback, ViewCallback);
  // Compared whole, unlike the search above, so a mere tail such as "IF" does not match.
  if (ext == u"QIF" || ext == u"QMTF")
    return TQIFParser::ParseLines(list, filename, LoadCallback, ViewCallback, ViewCategoryCallback,
                                  ViewMemorizedCallback, aDateFormat, aCurrency);
  return 0;
}
