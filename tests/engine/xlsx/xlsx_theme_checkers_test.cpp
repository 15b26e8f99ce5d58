// Theme parts checked against independent readers: every theme of the shared workbooks read,
// written and read again and compared by Python's xml.etree; the default theme against openpyxl's;
// xmllint on every part written; LibreOffice resolving our theme colours. Each check skips when its
// tool or the shared files are absent.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/package/zip.h"
#include "engine/records/encryption_data.h"
#include "engine/records/future_storage.h"
#include "engine/shapes/theme.h"
#include "engine/styles/theme_record.h"
#include "platform/rtl/text_file.h"
#include "tests/engine/xlsx/drawing_test_support.h"
#include "tests/engine/xlsx/outside_tools.h"

using namespace tabulon;
namespace fs = std::filesystem;

namespace {

// The folder is fixed at build time by a macro; the workbook test skips if it does not exist.
const fs::path kShared = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks";

using xlsxtest::Python;
using xlsxtest::Shell;

// The theme part of a package written by our writer with the given namespace set.
std::string WriteThemePart(const ITheme& theme, const TThemeRecord* kept, bool strict) {
  // The theme goes through a complete in-memory package, so what comes back is the part as stored
  // in the zip. The inner block closes the writer before the stream is rewound and opened for
  // reading.
  rtl::TMemoryStream package;
  {
    TOpenXmlWriter w(&package, true, TOpenXmlNamespaces::GetNamespaces(strict));
    TXlsxDrawingWriter d(w);
    // A null record is allowed and means there are no kept fragments to write besides the theme
    // itself.
    d.WriteTheme(theme, kept, 1, false);
    w.Close();
  }
  package.SetPosition(0);
  TZippyReader zip;
  zip.Open(package, false);
  auto s = zip.GetFile(u"xl/theme/theme1.xml");
  std::string bytes(static_cast<std::size_t>(s->GetSize()), '\0');
  s->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return bytes;
}

// Reads a theme part's XML into the record's theme.
void ReadThemePart(const std::string& xml, TThemeRecord& record) {
  rtl::TMemoryStream ms;
  ms.Write(xml.data(), static_cast<std::int32_t>(xml.size()));
  ms.SetPosition(0);
  TOpenXmlReader r(ms);
  // Moves onto the root element, where ReadThemeElement starts. This reader has bare XML and no
  // package, so ReadTheme, which the workbook test uses, is not the call here.
  r.NextTag();
  TXlsxDrawingLoader(r).ReadThemeElement(*record.Theme(), &record);
}

std::string Unspaced(std::string s) {
  // Three characters of the four matched are replaced, leaving the opening quote: a = "b" becomes
  // a="b". The changed text no longer matches, so searching again from the same place moves on.
  for (std::size_t i = s.find(" = \""); i != std::string::npos; i = s.find(" = \"", i)) s.replace(i, 3, "=");
  return s;
}

// Returns what lies between an element's start and end tags, whatever its prefix. For "x" in
// <a:x><a:y/></a:x> it gives <a:y/>. A missing, unprefixed or self-closed element gives an empty
// string.
std::string Inner(const std::string& text, const std::string& localName) {
  const std::size_t start = text.find(":" + localName);
  const std::size_t a = text.find('>', start);
  // The last end tag is taken, and the search back for '<' below then drops the "</a" in front of
  // it.
  const std::size_t b = text.rfind(":" + localName + ">");
  if (start == std::string::npos || b == std::string::npos || b < a) return {};
  return text.substr(a + 1, text.rfind('<', b) - a - 1);
}

// Compares the fields Python reads from each pair of theme parts; prints one line per difference.
constexpr char kCompare[] = R"PY(
import sys, xml.etree.ElementTree as ET
A = '{http://schemas.openxmlformats.org/drawingml/2006/main}'
S = '{http://purl.oclc.org/ooxml/drawingml/main}'
def fields(path):
    root = ET.parse(path).getroot()
    a = S if root.tag.startswith(S) else A
    el = root.find(a + 'themeElements')
    cs = el.find(a + 'clrScheme')
    colours = []
    for slot in ['dk1','lt1','dk2','lt2','accent1','accent2','accent3','accent4','accent5','accent6','hlink','folHlink']:
        c = list(cs.find(a + slot))[-1]
        colours.append(c.tag.split('}')[1] + ':' + c.get('val', ''))
    fs = el.find(a + 'fontScheme')
    fonts = []
    for f in ['majorFont', 'minorFont']:
        font = fs.find(a + f)
        fonts += [font.find(a + 'latin').get('typeface'), len(font.findall(a + 'font'))]
    fm = el.find(a + 'fmtScheme')
    styles = [max(3, len(list(fm.find(a + l)))) for l in ['fillStyleLst', 'lnStyleLst', 'bgFillStyleLst']]
    return [root.get('name')] + colours + fonts + styles
checked = 0
args = sys.argv[1:]
for i in range(0, len(args), 2):
    x, y = fields(args[i]), fields(args[i + 1])
    if x != y: print(args[i], x, y)
    checked += 1
print('checked', checked)
)PY";

}  // namespace

// Outside the unnamed namespace: the test classes derive from it and have external linkage.
class ThemeCheckers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes running at the same time out of each other's files.
    dir_ = fs::temp_directory_path() / ("tabulon_theme_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static std::string Save(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is handed to a tool.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  static inline fs::path dir_;
};

TEST_F(ThemeCheckers, SharedWorkbookThemesComeBack) {
  if (!fs::exists(kShared)) GTEST_SKIP() << "shared test files absent";
  // Both strings grow into shell arguments: pairs holds source and rewritten file in turn, as the
  // Python script expects, and written holds just our files for xmllint.
  std::string pairs, written;
  int themes = 0, strictThemes = 0, keptAfterElements = 0;
  for (const auto& entry : fs::directory_iterator(kShared)) {
    if (entry.path().extension() != ".xlsx") continue;
    const std::string bytes = rtl::LoadBytesFromFile(rtl::Utf8ToUtf16(entry.path().string()));
    rtl::TMemoryStream ms;
    ms.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    ms.SetPosition(0);
    bool strict = false;
    // The reader sets strict from the package, and that value later picks the namespaces for
    // writing.
    TOpenXmlReader reader(ms, true, nullptr, u"x.xlsx", 0, false, true, strict);
    if (reader.NotAPackage || !reader.HasTheme()) continue;
    const std::string name = entry.path().stem().string();
    SCOPED_TRACE(name);
    // The source part, for the independent reader.
    std::string source;
    {
      TZippyReader zip;
      // The reader has already used this stream, so it is rewound before the zip reader opens it.
      ms.SetPosition(0);
      zip.Open(ms, false);
      bool macro = false, tmpl = false;
      // The theme relationship belongs to the workbook part, which has to be current before its
      // relationships are listed. The two flags are filled in but not needed here.
      reader.SelectWorkbook(macro, tmpl);
      const std::vector<std::u16string> uris =
          reader.GetUrisForCurrentPartRelationship(reader.Namespaces().ThemeRelType);
      ASSERT_FALSE(uris.empty());
      std::u16string themeUri = uris[0];
      // A rooted target such as "/xl/theme/theme1.xml" has to lose its slash to match the zip
      // entry name.
      if (!themeUri.empty() && themeUri[0] == u'/') themeUri.erase(0, 1);
      auto s = zip.GetFile(themeUri);
      source.assign(static_cast<std::size_t>(s->GetSize()), '\0');
      s->Read(source.data(), static_cast<std::int32_t>(source.size()));
    }
    TThemeRecord first;
    // The record is passed along with its own theme so that fragments the theme does not model are
    // kept and can be written again.
    TXlsxDrawingLoader(reader).ReadTheme(*first.Theme(), &first);
    const std::string once = WriteThemePart(*first.Theme(), &first, strict);
    TThemeRecord second;
    // The second pass starts from our own output. A loss that occurs on each pass would show in
    // the comparison of the two texts or in the later one with the source.
    ReadThemePart(once, second);
    const std::string twice = WriteThemePart(*second.Theme(), &second, strict);
    // Equal once the spacing that kept fragments take on being read again is set aside.
    EXPECT_EQ(Unspaced(twice), Unspaced(once));
    // The effect styles, as the file has them.
    EXPECT_EQ(Inner(once, "effectStyleLst"), Inner(source, "effectStyleLst"));
    if (strict) {
      ++strictThemes;
      EXPECT_NE(once.find("http://purl.oclc.org/ooxml/drawingml/main"), std::string::npos);
    }
    if (source.find("objectDefaults") != std::string::npos ||
        source.find("extraClrSchemeLst") != std::string::npos) {
      ++keptAfterElements;
      // Searching from the end of fmtScheme skips the opening themeElements tag and finds the
      // closing one.
      const std::size_t end = once.find(":themeElements>", once.find(":fmtScheme>"));
      // If only one of the two elements is present, find gives npos for the other, which is larger
      // than any position, so that check still holds.
      EXPECT_LT(end, once.find("objectDefaults"));
      EXPECT_LT(end, once.find("extraClrSchemeLst"));
    }
    // The source is paired with the text written after two passes, not one.
    pairs += " '" + Save(name + ".source.xml", source) + "' '" + Save(name + ".ours.xml", twice) + "'";
    written += " '" + (dir_ / (name + ".ours.xml")).string() + "'";
    ++themes;
  }
  // These counts guard against a loop that skips nearly everything and still passes. They depend
  // on the shared workbooks, so adding or removing files there can change them.
  EXPECT_GT(themes, 20);
  EXPECT_EQ(strictThemes, 2);
  EXPECT_GE(keptAfterElements, 10);

  if (xlsxtest::HasTool("xmllint")) {
    // With --noout xmllint prints nothing but its complaints, which become the failure message.
    const auto [out, status] = Shell("xmllint --noout" + written);
    EXPECT_EQ(status, 0) << out;
  }
  // The quoted 'EOF' stops the shell from expanding anything in the script. The script counts a
  // style list of fewer than three entries as three, so a source list of two matches our three.
  const auto [out, status] = Shell(Python() + " -c \"$(cat <<'EOF'\n" + kCompare + "\nEOF\n)\"" + pairs);
  ASSERT_EQ(status, 0) << out;
  // A difference prints a line of its own, so this exact text means that every pair agreed and
  // none was left out.
  EXPECT_EQ(out, "checked " + std::to_string(themes) + "\n");
}

TEST_F(ThemeCheckers, DefaultThemeMatchesOpenpyxls) {
  if (!xlsxtest::HasOpenpyxl()) GTEST_SKIP() << "python3-openpyxl not installed";
  // No record is passed, so the part holds nothing but what TTheme_Create sets up.
  const std::string ours = Save("default.xml", WriteThemePart(*TTheme_Create(), nullptr, false));
  // Colours and styles are compared in canonical XML with surrounding white space stripped, so
  // layout and attribute order do not matter. Script fonts beyond the length of openpyxl's list
  // are printed and then cut off before the comparison.
  constexpr char kScript[] = R"PY(
import sys, xml.etree.ElementTree as ET
from openpyxl.writer.theme import theme_xml
A = '{http://schemas.openxmlformats.org/drawingml/2006/main}'
def C(e):
    e.tail = None
    return ET.canonicalize(ET.tostring(e), strip_text=True)
def parts(root):
    el = root.find(A + 'themeElements')
    cs = el.find(A + 'clrScheme')
    out = {'colours': [C(c) for c in cs]}
    fs = el.find(A + 'fontScheme')
    for f in ['majorFont', 'minorFont']:
        font = fs.find(A + f)
        out[f] = font.find(A + 'latin').get('typeface')
        out[f + ' scripts'] = [(s.get('script'), s.get('typeface')) for s in font.findall(A + 'font')]
    fm = el.find(A + 'fmtScheme')
    for l in ['fillStyleLst', 'lnStyleLst', 'bgFillStyleLst']:
        out[l] = [C(c) for c in fm.find(A + l)]
    return out
theirs = parts(ET.fromstring(theme_xml.encode('utf-8') if isinstance(theme_xml, str) else theme_xml))
ours = parts(ET.parse(sys.argv[1]).getroot())
for f in ['majorFont', 'minorFont']:
    extra = ours[f + ' scripts'][len(theirs[f + ' scripts']):]
    print(f, ours[f], len(theirs[f + ' scripts']), [s for s, t in extra])
    ours[f + ' scripts'] = ours[f + ' scripts'][:len(theirs[f + ' scripts'])]
for k in theirs:
    if ours[k] != theirs[k]: print('differs', k, ours[k], theirs[k])
)PY";
  const auto [out, status] =
      Shell(Python() + " -c \"$(cat <<'EOF'\n" + kScript + "\nEOF\n)\" '" + ours + "'");
  ASSERT_EQ(status, 0) << out;
  // Both lists share 29 script fonts and ours adds Geor at the end. Any other mismatch would add a
  // "differs" line and break the equality.
  EXPECT_EQ(out, "majorFont Cambria 29 ['Geor']\nminorFont Calibri 29 ['Geor']\n");
}

namespace {

// An openpyxl workbook whose A1 font and B1 fill take theme colours 4 and 5, with our theme part
// holding two accents of our own; LibreOffice copies it in the program's conversion batch.
[[maybe_unused]] const bool kThemeAccentsConverted = xlsxtest::TConversionBatch::Get().Register(
    "theme_accents", {xlsxtest::TConverter::OfficeXlsx}, [](const fs::path& in) {
      // Registration happens when the constant is initialised, not inside a test, so the batch
      // knows this job before a result is asked for. False reports that no input workbook was
      // made.
      if (!xlsxtest::HasOpenpyxl()) return false;
      const TThemePtr theme = TTheme_Create();
      // Theme colour numbers in a workbook start with the four light and dark slots, so 4 is
      // Accent1 and 5 is Accent2.
      theme->Elements()->ColorScheme()->SetItem(TThemeColor::Accent1,
                                                TDrawingColor::FromRgb(0x11, 0x22, 0x33));
      theme->Elements()->ColorScheme()->SetItem(TThemeColor::Accent2,
                                                TDrawingColor::FromRgb(0x44, 0x55, 0x66));
      const fs::path part = in.parent_path() / "theme_accents_theme.xml";
      std::ofstream(part, std::ios::binary) << WriteThemePart(*theme, nullptr, false);
      // A zip entry cannot be replaced in place, so openpyxl saves to a .tmp file and the script
      // copies each entry into the final workbook, swapping in our theme part on the way.
      constexpr char kMake[] = R"PY(
import sys, zipfile, openpyxl
from openpyxl.styles import Font, PatternFill
from openpyxl.styles.colors import Color
wb = openpyxl.Workbook(); ws = wb.active
ws['A1'] = 'a'; ws['A1'].font = Font(color=Color(theme=4))
ws['B1'] = 'b'; ws['B1'].fill = PatternFill('solid', fgColor=Color(theme=5))
wb.save(sys.argv[1] + '.tmp')
with zipfile.ZipFile(sys.argv[1] + '.tmp') as src, zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as dst:
    for item in src.infolist():
        data = open(sys.argv[2], 'rb').read() if item.filename == 'xl/theme/theme1.xml' else src.read(item.filename)
        dst.writestr(item, data)
)PY";
      // The script takes the target workbook first and the theme part second; exit status 0
      // becomes true.
      return Shell(Python() + " -c \"$(cat <<'EOF'\n" + kMake + "\nEOF\n)\" '" + in.string() + "' '" +
                   part.string() + "'")
                 .second == 0;
    });

}  // namespace

TEST_F(ThemeCheckers, LibreOfficeResolvesOurThemeColours) {
  if (!xlsxtest::HasTool("soffice")) GTEST_SKIP() << "LibreOffice not installed";
  if (!xlsxtest::HasOpenpyxl()) GTEST_SKIP() << "python3-openpyxl not installed";
  xlsxtest::TConversionBatch& batch = xlsxtest::TConversionBatch::Get();
  // The name and converter must be the ones used at registration. An empty path means there is no
  // converted file, and the batch log then says more.
  const fs::path converted = batch.Result("theme_accents", xlsxtest::TConverter::OfficeXlsx);
  ASSERT_FALSE(converted.empty()) << batch.Log();
  // Reading rgb works here because the converted file is expected to hold plain colours in place
  // of theme numbers.
  constexpr char kRead[] = R"PY(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print(ws['A1'].font.color.rgb, ws['B1'].fill.fgColor.rgb)
)PY";
  const auto [read, readStatus] =
      Shell(Python() + " -c \"$(cat <<'EOF'\n" + kRead + "\nEOF\n)\" '" + converted.string() + "'");
  ASSERT_EQ(readStatus, 0) << read;
  // Each value is the opaque alpha FF followed by the accent: 0x11, 0x22, 0x33 on the font of A1
  // and 0x44, 0x55, 0x66 on the fill of B1.
  EXPECT_EQ(read, "FF112233 FF445566\n");
}
