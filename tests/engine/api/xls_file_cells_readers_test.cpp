// Typed text saved by the workbook object as .xls and .xlsx and read back by other programs:
// python3-xlrd, -openpyxl and -olefile, LibreOffice's text export of the shown values and gnumeric's
// ssconvert, all within the program's one reader batch. Each reader that is missing is skipped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/shapes/theme_fonts.h"
#include "engine/styles/apply_format.h"
#include "engine/styles/drawing_color.h"
#include "engine/styles/format_records.h"
#include "engine/styles/tbn_format.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/from_text_table.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/api/xls_file_test_support.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened gives an empty string, because the closed stream puts
// nothing into the buffer. Callers that must tell a missing file from an empty one check
// fs::exists first.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splits on one character. An empty line gives no parts at all, and a text that ends in the
// separator gives an empty last part.
std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(line);
  while (std::getline(in, part, separator)) parts.push_back(part);
  // getline reports no field after a trailing separator, so it is added here: "a<TAB>" gives "a"
  // and "", not just "a". An empty last column thus still counts towards the field totals the
  // tests assert.
  if (!line.empty() && line.back() == separator) parts.emplace_back();
  return parts;
}

// Lines of a reader's output file keyed by their first field.
std::map<std::string, std::vector<std::string>> Rows(const fs::path& p) {
  // A later line with the same first field replaces the earlier one. Blank lines split into
  // nothing and are left out, which also keeps fields[0] valid.
  std::map<std::string, std::vector<std::string>> rows;
  std::istringstream in(ReadText(p));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields = Split(line, '\t');
    if (!fields.empty()) rows[fields[0]] = fields;
  }
  return rows;
}

// Column B holds the texts, so that the formula's range A1:A2 is empty.
constexpr char kCheckScript[] = R"(import sys, datetime
out = []
try:
    import xlrd
    b = xlrd.open_workbook('book.xls', formatting_info=True)
    s = b.sheet_by_index(0)
    for r in range(s.nrows):
        c = s.cell(r, 1)
        f = b.format_map[b.xf_list[c.xf_index].format_key]
        out.append('%d\t%d\t%r\t%d\t%s' % (r + 1, c.ctype, c.value, f.format_key, f.format_str))
    open('xlrd.txt', 'w', encoding='utf-8').write('\n'.join(out) + '\n')
except ImportError:
    pass
out = []
try:
    import openpyxl
    s = openpyxl.load_workbook('bookx.xlsx').worksheets[0]
    for r in range(1, s.max_row + 1):
        c = s.cell(r, 2)
        out.append('%d\t%s\t%r\t%d\t%s' % (r, c.data_type, c.value, c._style.numFmtId, c.number_format))
    open('openpyxl.txt', 'w', encoding='utf-8').write('\n'.join(out) + '\n')
except ImportError:
    pass
# Sheet 2: exterior borders round B2:D4, the named style "Mine" on C3, a changed theme.
def tell(name, lines):
    open(name, 'w', encoding='utf-8').write('\n'.join(lines) + '\n')
try:
    import xlrd
    b = xlrd.open_workbook('book.xls', formatting_info=True)
    s = b.sheet_by_index(1)
    def sides(r, c):
        x = b.xf_list[s.cell_xf_index(r, c)].border
        return ''.join(str(min(v, 1)) for v in (x.left_line_style, x.right_line_style, x.top_line_style,
                                                   x.bottom_line_style))
    c3 = b.xf_list[s.cell_xf_index(2, 2)]
    tell('xlrd_styles.txt', ['named\t%d' % ('Mine' in b.style_name_map),
                             'c3parent\t%s' % ({x: n for n, (bi, x) in b.style_name_map.items()}.get(c3.parent_style_index)),
                             'B2\t' + sides(1, 1), 'C2\t' + sides(1, 2), 'D4\t' + sides(3, 3),
                             'C3\t' + sides(2, 2)])
except ImportError:
    pass
try:
    import openpyxl
    w = openpyxl.load_workbook('bookx.xlsx')
    s = w.worksheets[1]
    def sides(ref):
        x = s[ref].border
        return ''.join('1' if getattr(x, k).style == 'thin' else '0' for k in ('left', 'right', 'top', 'bottom'))
    tell('openpyxl_styles.txt', ['named\t%d' % ('Mine' in w.named_styles), 'c3parent\t' + s['C3'].style,
                                 'B2\t' + sides('B2'), 'C2\t' + sides('C2'), 'D4\t' + sides('D4'),
                                 'C3\t' + sides('C3'),
                                 'theme\t%d%d' % (b'Georgia' in w.loaded_theme, b'208060' in w.loaded_theme.upper())])
except ImportError:
    pass
try:
    import olefile
    o = olefile.OleFileIO('book.xls')
    m = o.get_metadata()
    open('olefile.txt', 'w').write('%s\n%s\n' % (m.create_time.isoformat(), m.last_saved_time.isoformat()))
except ImportError:
    pass
import os, shutil, subprocess
if shutil.which('ssconvert'):
    # Its CSV export writes numbers and dates in the locale's way: pinned.
    env = dict(os.environ, LC_ALL='C.UTF-8')
    with open('g.err', 'w') as err:
        for source, target in (('book.xls', 'g_xls.csv'), ('bookx.xlsx', 'g_xlsx.csv')):
            subprocess.run(['ssconvert', source, target], stdout=subprocess.DEVNULL, stderr=err, env=env)
import os
os.makedirs('lo', exist_ok=True)
for source in ('book.xls', 'bookx.xlsx'):
    if not convert(source, 'lo/' + os.path.splitext(source)[0] + '.csv', 'Text - txt - csv (StarCalc)',
                   '44,34,76,1,,1033,false,true,true'):
        os.rmdir('lo')
        break
else:
    # LibreOffice's own binary save of the package, shown the same way: how it shows Booleans of
    # binary files in general.
    convert('bookx.xlsx', 'lo/control.xls', 'MS Excel 97')
    convert('lo/control.xls', 'lo/control.csv', 'Text - txt - csv (StarCalc)', '44,34,76,1,,1033,false,true,true')
)";

// The typed table saved both ways, with the time span of the saves (seconds since the epoch).
void ProduceTypedTextFiles(const fs::path& dir) {
  // The typed texts are read by the culture in force, so the US settings must be in place before
  // the first cell is set. They last until the function returns.
  rtl::FormatSettingsScope culture{apitest::EnUs()};
  TXlsFile xls;
  xls.NewFile(2);
  std::int32_t row = 0;
  // Case number n of the table goes to row n of column B. The test counts its rows in the same
  // way, so both sides must walk FromTextCases in the same order.
  for (const apitest::TFromTextCase& c : apitest::FromTextCases()) xls.SetCellFromString(++row, 2, c.Text);
  // Formats other programs must see: borders, a named style, theme font and colour.
  xls.Set_ActiveSheet(2);
  TTbnFormat thin = xls.GetFormat(0);
  // Thin is the style name openpyxl is asked for later; xlrd only tells whether a side has a line
  // or none.
  thin.Borders.SetAllBorders(TTbnBorderStyle::Thin, TExcelColor::FromIndex(8));
  TTbnApplyFormat borders;
  borders.Borders = TTbnApplyBorders::Create(true);
  // With the last argument true the block B2:D4 gets lines on its outline only. The readers are
  // expected to find B2 with left and top, D4 with right and bottom, and C3 with none.
  xls.SetCellFormat(2, 2, 4, 4, thin, borders, true);
  TTbnFormat mine = xls.GetFormat(0);
  mine.Font.Style = TTbnFontStyles::Bold;
  xls.SetStyle(u"Mine", mine);
  // C3 takes a cell format made from the named style. The readers follow the cell's parent style
  // and must arrive at the name Mine.
  xls.SetCellValue(3, 3, u"styled", xls.AddFormat(xls.GetStyle(u"Mine", true)));
  // The font name Georgia and the accent colour, whose parts 0x20, 0x80 and 0x60 are written as
  // 208060, are what the script looks for in the raw bytes of the theme.
  xls.SetThemeFont(TFontScheme::Minor, TThemeFont(TThemeTextFont::Create(u"Georgia", u"", 0, 1),
                                                  TThemeTextFont(), TThemeTextFont()));
  xls.SetColorTheme(TThemeColor::Accent1, TDrawingColor::FromRgb(0x20, 0x80, 0x60));
  // The workbook is saved with the first sheet active. The text exports are compared with the
  // typed table, which is on that sheet.
  xls.Set_ActiveSheet(1);

  // Taken right before and after the two saves, in whole seconds. The creation and last-saved
  // times inside book.xls must lie between them.
  const std::time_t before = std::time(nullptr);
  xls.Save(rtl::Utf8ToUtf16((dir / "book.xls").string()));
  xls.Save(rtl::Utf8ToUtf16((dir / "bookx.xlsx").string()));
  const std::time_t after = std::time(nullptr);
  std::ofstream(dir / "saved.txt") << before << " " << after << "\n";
}

// Ties the script and the function that makes its input files to the key "cells", the one the test
// passes to ReaderBatch. As a namespace-scope object it is built before the tests run.
const apitest::TReaderBatchProducer kTypedTextProducer("cells", kCheckScript, ProduceTypedTextFiles);

// What openpyxl makes of the typed dates and times.
const std::map<std::string, std::string> kOpenpyxlDates = {
    {"2/3/2024", "datetime.datetime(2024, 2, 3, 0, 0)"},
    {"2/2024", "datetime.datetime(2024, 2, 1, 0, 0)"},
    {"2/3/2024 10:30", "datetime.datetime(2024, 2, 3, 10, 30)"},
    {"10:30", "datetime.time(10, 30)"},
    {"10:30 PM", "datetime.time(22, 30)"},
    {"10:30:15", "datetime.time(10, 30, 15)"},
    {"10:30:15 AM", "datetime.time(10, 30, 15)"},
};

// Each reader leaves an output file only if it could be used, so every block below starts from the
// presence of its file. The test is skipped only when no block found one.
TEST(XlsFileReaders, TypedTextSavedAsXlsAndXlsxReadsBackInOtherPrograms) {
  const std::span<const apitest::TFromTextCase> cases = apitest::FromTextCases();
  std::int32_t row = 0;
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("cells");
  // Without the saved files no comparison below means anything, so a failure to produce them ends
  // the test here.
  ASSERT_EQ(batch.ProduceError, "");
  const fs::path dir = batch.Dir;
  std::time_t before = 0, after = 0;
  // Both times stay 0 when saved.txt cannot be read; the upper bound of the time check further
  // down then fails.
  std::ifstream(dir / "saved.txt") >> before >> after;
  bool anyReader = false;
  // Python's error output has to be empty. ReadText gives "" for an absent file as well, so no
  // output file at all also passes.
  EXPECT_EQ(ReadText(dir / "reader.err"), "");

  if (fs::exists(dir / "xlrd.txt")) {
    anyReader = true;
    auto rows = Rows(dir / "xlrd.txt");
    row = 0;
    for (const apitest::TFromTextCase& c : cases) {
      // A row the reader did not report is created empty by operator[], and the size check two
      // lines down then stops the test before any field is touched.
      const std::vector<std::string>& r = rows[std::to_string(++row)];
      SCOPED_TRACE("xlrd " + rtl::Utf16ToUtf8(c.Text));
      ASSERT_EQ(r.size(), 5u);
      // xlrd numbers its cell types: 1 is text, 2 a number, 3 a date and 4 a Boolean.
      const int ctype = std::stoi(r[1]);
      switch (c.Kind) {
        case apitest::TFromTextKind::Text:
          EXPECT_EQ(ctype, 1);
          break;
        case apitest::TFromTextKind::Formula:
          EXPECT_EQ(ctype, 2);  // the formula's cached result
          break;
        case apitest::TFromTextKind::Boolean:
          EXPECT_EQ(ctype, 4);
          EXPECT_EQ(r[2], c.Number != 0 ? "1" : "0");
          break;
        case apitest::TFromTextKind::Number: {
          // Built-in formats 14 to 22 are the date and time ones. Id 14, the short date, gives
          // true; id 9, 0%, gives false, and so does a negative id, which stands for a format
          // given by its text.
          const bool isDate = c.FormatId >= 14 && c.FormatId <= 22;
          EXPECT_EQ(ctype, isDate ? 3 : 2);
          EXPECT_NEAR(std::stod(r[2]), c.Number, 1e-9);
          break;
        }
      }
      if (c.FormatId >= 0) {
        EXPECT_EQ(std::stoi(r[3]), c.FormatId);
      } else {
        // Formats a workbook defines itself are numbered from 164 on. Which number this one got
        // does not matter, so the format is compared by its text.
        EXPECT_GE(std::stoi(r[3]), 164);
        EXPECT_EQ(r[4], rtl::Utf16ToUtf8(c.FormatText));
      }
    }
  }

  if (fs::exists(dir / "openpyxl.txt")) {
    anyReader = true;
    auto rows = Rows(dir / "openpyxl.txt");
    row = 0;
    for (const apitest::TFromTextCase& c : cases) {
      const std::vector<std::string>& r = rows[std::to_string(++row)];
      SCOPED_TRACE("openpyxl " + rtl::Utf16ToUtf8(c.Text));
      ASSERT_EQ(r.size(), 5u);
      switch (c.Kind) {
        case apitest::TFromTextKind::Text:
          EXPECT_EQ(r[1], "s");
          // The script writes Python's repr, which puts the text in single quotes: yes arrives as
          // 'yes'. This holds as long as no text in the table has an apostrophe or a backslash.
          EXPECT_EQ(r[2], std::string("'").append(rtl::Utf16ToUtf8(c.Text)).append("'"));
          break;
        case apitest::TFromTextKind::Formula:
          // The script loads the package without asking for cached results, so openpyxl hands over
          // the formula's text here, where xlrd gave the cached number.
          EXPECT_EQ(r[1], "f");
          EXPECT_EQ(r[2], std::string("'").append(rtl::Utf16ToUtf8(c.Text)).append("'"));
          break;
        case apitest::TFromTextKind::Boolean:
          EXPECT_EQ(r[1], "b");
          EXPECT_EQ(r[2], c.Number != 0 ? "True" : "False");
          break;
        case apitest::TFromTextKind::Number: {
          const bool isDate = c.FormatId >= 14 && c.FormatId <= 22;
          // A date reads as a date or time of day, a number as the number.
          EXPECT_EQ(r[1], isDate ? "d" : "n");
          if (isDate) {
            // A date or time added to the typed table needs its entry in kOpenpyxlDates too, since
            // at() throws for a text it does not find.
            EXPECT_EQ(r[2], kOpenpyxlDates.at(rtl::Utf16ToUtf8(c.Text)));
          } else {
            EXPECT_NEAR(std::stod(r[2]), c.Number, 1e-9);
          }
          break;
        }
      }
      if (c.FormatId >= 0) {
        EXPECT_EQ(std::stoi(r[3]), c.FormatId);
      } else {
        EXPECT_EQ(r[4], rtl::Utf16ToUtf8(c.FormatText));
      }
    }
  }

  // Sides are left, right, top, bottom; only the outline of B2:D4 has them.
  const std::map<std::string, std::string> styled = {{"named", "1"}, {"c3parent", "Mine"}, {"B2", "1010"},
                                                     {"C2", "0010"}, {"D4", "0101"},       {"C3", "0000"}};
  // Both scripts write the same keys, so one table of expected values serves the two. These files
  // do not set anyReader: each is written by a library that has a cell file as well.
  for (const char* name : {"xlrd_styles.txt", "openpyxl_styles.txt"}) {
    if (!fs::exists(dir / name)) continue;
    SCOPED_TRACE(name);
    auto rows = Rows(dir / name);
    for (const auto& [key, value] : styled) {
      ASSERT_EQ(rows[key].size(), 2u) << key;
      EXPECT_EQ(rows[key][1], value) << key;
    }
    // xlrd does not read themes.
    if (std::string(name) == "openpyxl_styles.txt") {
      // One digit per search in the theme: the first for the font name, the second for the colour.
      // Both must be found.
      EXPECT_EQ(rows["theme"].at(1), "11");
    }
  }

  if (fs::exists(dir / "olefile.txt")) {
    anyReader = true;
    // Both times of the new file are the save's, in UTC.
    const std::vector<std::string> times = Split(ReadText(dir / "olefile.txt"), '\n');
    // The file ends in a line break, so Split gives the two times and an empty third part; hence
    // at least two, not exactly two.
    ASSERT_GE(times.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      std::tm tm{};
      std::istringstream in(times[i]);
      in >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%S");
      ASSERT_FALSE(in.fail()) << times[i];
      // The time text has no zone and is in UTC. timegm takes it as such, where mktime would shift
      // it by the machine's own zone. A fraction after the seconds is simply left unread.
      const std::time_t t = timegm(&tm);
      // One second of leeway on either side allows for fractions being cut or rounded when the
      // time is stored.
      EXPECT_GE(t, before - 1) << times[i];
      EXPECT_LE(t, after + 1) << times[i];
    }
  }

  // The script makes this directory and removes it when the very first conversion does not work,
  // so finding it means LibreOffice could be used.
  if (fs::exists(dir / "lo")) {
    anyReader = true;
    // LibreOffice's values as shown, row by row in the order of the table. From the binary file it
    // shows a Boolean as its number, as it does for any Boolean without a Boolean number format, in
    // a binary file it wrote itself too (the control).
    const std::string shown =
        ",=\n,0\n,=SUM(\n,1.50E+03\n,12%\n,12.50%\n,\"$1,234.50 \"\n,TRUE\n,FALSE\n,yes\n,2/3/2024\n"
        ",Feb-24\n,2/3/2024 10:30\n,10:30\n,10:30 PM\n,10:30:15\n,10:30:15 AM\n";
    const std::string booleans = ",TRUE\n,FALSE\n";
    std::string shownXls = shown;
    // Only the two adjoining Boolean rows differ between the files: ",TRUE" and ",FALSE" become
    // ",1" and ",0". If the table changes so that the pair is no longer found, replace throws.
    shownXls.replace(shownXls.find(booleans), booleans.size(), ",1\n,0\n");
    EXPECT_EQ(ReadText(dir / "lo" / "book.csv"), shownXls);
    EXPECT_EQ(ReadText(dir / "lo" / "bookx.csv"), shown);
    // The row with yes is part of the search so that the 1 and 0 are surely the Boolean rows. If
    // LibreOffice ever shows these as words, this line fails together with the comparison of
    // book.csv.
    EXPECT_NE(ReadText(dir / "lo" / "control.csv").find(",1\n,0\n,yes\n"), std::string::npos);
  }

  if (fs::exists(dir / "g_xls.csv")) {
    anyReader = true;
    EXPECT_EQ(ReadText(dir / "g.err"), "");
    // gnumeric's values of the used columns (B only): Booleans as Booleans, dates and times as dates
    // and times, the formula's cached result.
    const std::string values =
        "=\n0\n=SUM(\n1500\n0.12\n0.125\n1234.5\nTRUE\nFALSE\nyes\n2024/02/03\n2024/02/01\n"
        "\"2024/02/03 10:30:00\"\n10:30:00\n22:30:00\n10:30:15\n10:30:15\n";
    // gnumeric reads both files alike, so a single text serves for the two.
    EXPECT_EQ(ReadText(dir / "g_xls.csv"), values);
    EXPECT_EQ(ReadText(dir / "g_xlsx.csv"), values);
  }
  if (!anyReader)
    GTEST_SKIP() << "none of python3-xlrd, -openpyxl, -olefile, ssconvert or soffice is installed";
}

}  // namespace
}  // namespace tabulon
