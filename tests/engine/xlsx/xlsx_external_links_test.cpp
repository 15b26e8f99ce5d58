// Paths of other workbooks as external-link relationship targets, and back.
#include <gtest/gtest.h>

#include <string>

#include "engine/xlsx/xlsx_external_links.h"
#include "platform/rtl/ustring.h"

using namespace tabulon;

// Checks both directions of the conversion between a workbook's path and its link target, with one
// table for each. In the first table Path is the input; in the second Target is, and Path is the
// expected result.
TEST(XlsxExternalLinks, BookPathsBecomeTargetsAndTargetsPaths) {
  struct Case {
    std::u16string Path;
    std::string Target;
  };
  const Case toTarget[] = {
      {u"C:\\Data\\Book 1.xlsx", "file:///C:\\Data\\Book%201.xlsx"},
      {u"..\\Other.xlsx", "../Other.xlsx"},
      {u"\\\\server\\share\\a#b.xlsx", "file:///\\\\server\\share\\a%23b.xlsx"},
      {u"dir\\{x}^`100%.xls", "dir/%7bx%7d%5e%60100%25.xls"},
      {u"https://host/Book.xlsx", "https://host/Book.xlsx"},
  };
  for (const Case& c : toTarget)
    EXPECT_EQ(rtl::Utf16ToUtf8(ExternalLinkTarget(c.Path)), c.Target) << rtl::Utf16ToUtf8(c.Path);
  const Case toPath[] = {
      {u"C:/Data/Book 1.xlsx", "file:///C:/Data/Book%201.xlsx"},
      {u"\u00e9t\u00e9 #2.xlsx", "%C3%A9t%C3%A9%20%232.xlsx"},
      // An escape cut short stays as written.
      {u"a%2", "a%2"},
      {u"../Other.xlsx", "../Other.xlsx"},
  };
  for (const Case& c : toPath)
    EXPECT_EQ(rtl::Utf16ToUtf8(ExternalLinkFileName(rtl::Utf8ToUtf16(c.Target))), rtl::Utf16ToUtf8(c.Path))
        << c.Target;
}
