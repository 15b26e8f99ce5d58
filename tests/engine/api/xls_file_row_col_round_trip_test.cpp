// Real workbooks with merges, outlines, panes, names and print settings saved in both formats: what
// xlrd and openpyxl read from the saves is what they read from the source.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/api/xls_file.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/xls/expected_workbooks.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;

// The script and the saves are named from these file names. A save keeps only the stem, so two
// sources must not share one: a.xls and a.xlsx would both be saved as saved-a.xls and
// saved-a.xlsx.
constexpr const char* kRoundTripSources[] = {"57893-many-merges.xlsx",  "55640.xlsx",
                                             "DateFormatTests.xlsx",    "testNames.xls",
                                             "SimpleWithPrintArea.xls", "HeaderFooterComplexFormats.xlsx"};

// Each reader's view of a file, as JSON. The views of a source and of its saves must match where both
// readers can say: merges, outline levels and hidden rows, frozen panes and user names with their
// scope; openpyxl also headers, footers and margins.
const char kRoundTripReader[] = R"(
import json, os
def view_openpyxl(path):
    from openpyxl.utils.cell import coordinate_to_tuple
    b = shared_load('openpyxl', path)
    sheets = []
    for s in b.worksheets:
        rows = {str(r - 1): [d.outline_level or 0, 1 if d.hidden else 0]
                for r, d in s.row_dimensions.items() if (d.outline_level or 0) or d.hidden}
        fp = s.freeze_panes
        frozen = [x - 1 for x in coordinate_to_tuple(fp)] if fp else [0, 0]
        hf = [str(p.text) for h in (s.oddHeader, s.oddFooter) for p in (h.left, h.center, h.right)]
        m = s.page_margins
        sheets.append({'merged': sorted([r.min_row - 1, r.min_col - 1, r.max_row - 1, r.max_col - 1]
                                        for r in s.merged_cells.ranges),
                       'rows': rows, 'frozen': frozen, 'headers': hf,
                       'margins': [round(x, 3) for x in (m.left, m.right, m.top, m.bottom, m.header, m.footer)]})
    names = []
    if hasattr(b.defined_names, 'keys'):
        names = [[n, -1] for n in b.defined_names.keys()]
        for i, s in enumerate(b.worksheets):
            names += [[n, i] for n in s.defined_names.keys()]
    else:
        names = [[n.name, -1 if n.localSheetId is None else int(n.localSheetId)]
                 for n in b.defined_names.definedName]
    names = sorted(n for n in names if not n[0].startswith('_xlnm.'))
    return {'sheets': sheets, 'names': names}
def view_xlrd(path):
    b = shared_load('xlrd', path, formatting_info=True)
    sheets = []
    for s in b.sheets():
        rows = {str(r): [i.outline_level, i.hidden] for r, i in s.rowinfo_map.items() if i.outline_level or i.hidden}
        frozen = [s.horz_split_pos, s.vert_split_pos] if s.panes_are_frozen else [0, 0]
        sheets.append({'merged': sorted([a, c, b2 - 1, d - 1] for a, b2, c, d in s.merged_cells),
                       'rows': rows, 'frozen': frozen})
    # A name without a formula has no Open XML form.
    names = sorted([n.name, n.scope] for n in b.name_obj_list if not n.builtin and n.raw_formula)
    return {'sheets': sheets, 'names': names}
out = {}
for f in sorted(os.listdir('.')):
    if not (f.endswith('.xls') or f.endswith('.xlsx')):
        continue
    for reader, view in (('xlrd', view_xlrd), ('openpyxl', view_openpyxl)):
        if f.endswith('.xls') != (reader == 'xlrd'):
            continue
        try:
            out[reader + ' ' + f] = view(f)
        except ImportError:
            pass
        except Exception as e:
            out[reader + ' ' + f] = {'error': repr(e)}
json.dump(out, open('views.json', 'w'), sort_keys=True)
)";

// Fills the folder the reader script runs in with three files for a source: testNames.xls gives
// source-testNames.xls, saved-testNames.xls and saved-testNames.xlsx. A source that is not on disk
// adds no files, so it later has no view and the test passes over it.
void ProduceRowColRoundTrips(const fs::path& dir) {
  for (const char* name : kRoundTripSources) {
    const fs::path source = xlstest::kFolder / name;
    if (!fs::exists(source)) continue;
    const std::string stem = fs::path(name).stem().string();
    // The script lists only its working directory, so the source has to lie beside its saves, and
    // the prefix keeps the two apart in the JSON keys.
    fs::copy_file(source, dir / ("source-" + std::string(name)));
    TXlsFile xls;
    xls.Open(rtl::Utf8ToUtf16(source.string()));
    // Both saves come from one opened workbook, so the second also depends on the first leaving
    // the content as it was. The extension picks the format.
    xls.Save(rtl::Utf8ToUtf16((dir / ("saved-" + stem + ".xls")).string()));
    xls.Save(rtl::Utf8ToUtf16((dir / ("saved-" + stem + ".xlsx")).string()));
  }
}

// The batch name is the link to the test, which asks ReaderBatch for the same string.
const apitest::TReaderBatchProducer kRowColRoundTrips("rowcol_round_trips", kRoundTripReader,
                                                      ProduceRowColRoundTrips);

// A file that cannot be opened gives an empty string rather than an error.
std::string ReadRoundTripText(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The part of a reader's JSON view that follows the key, up to its matching close.
std::string JsonMember(const std::string& json, const std::string& key) {
  // The search relies on the layout json.dump writes by default: the quoted key, a colon and one
  // space. The first match wins, so in a view with several sheets "merged" gives the first sheet's
  // list.
  const std::size_t at = json.find("\"" + key + "\": ");
  if (at == std::string::npos) return {};
  // The 4 covers the two quotes, the colon and the space, so p lands on the first character of the
  // value.
  std::size_t p = at + key.size() + 4;
  int depth = 0;
  const std::size_t start = p;
  // The value must be an object or a list, since depth has to leave zero on its first character.
  // For [[0, 0, 1, 1]] it goes 1, 2, 1, 0 and the loop stops on the last bracket.
  for (; p < json.size(); ++p) {
    if (json[p] == '{' || json[p] == '[') ++depth;
    if (json[p] == '}' || json[p] == ']') --depth;
    if (depth == 0) break;
  }
  return json.substr(start, p - start + 1);
}

// Views are compared as text, which works because the script sorts keys and lists before writing
// them. The same-format save must match in the whole view, the other format only in the members
// both readers report.
TEST(XlsFileRowColRoundTrips, SavesKeepWhatTheSourceHeldForOtherReaders) {
  if (!fs::exists(xlstest::kFolder / kRoundTripSources[0])) GTEST_SKIP() << "shared testdata not present";
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("rowcol_round_trips");
  ASSERT_EQ(batch.ProduceError, "");
  EXPECT_EQ(ReadRoundTripText(batch.Dir / "reader.err"), "");
  const std::string views = ReadRoundTripText(batch.Dir / "views.json");
  for (const char* name : kRoundTripSources) {
    const std::string stem = fs::path(name).stem().string();
    const bool binary = fs::path(name).extension() == ".xls";
    // The source as the reader of its own format sees it, beside the same-format save.
    const std::string reader = binary ? "xlrd" : "openpyxl";
    const std::string source = JsonMember(views, reader + " source-" + name);
    // An empty view means the source was not there or the reader's Python package could not be
    // imported, as the script leaves the key out in both cases.
    if (source.empty()) continue;
    const std::string same = JsonMember(views, reader + " saved-" + stem + (binary ? ".xls" : ".xlsx"));
    EXPECT_EQ(same, source) << name;
    // The other format keeps the merges, rows, panes and names.
    const std::string otherReader = binary ? "openpyxl" : "xlrd";
    const std::string other = JsonMember(views, otherReader + " saved-" + stem + (binary ? ".xlsx" : ".xls"));
    // The two Python packages can be installed independently, so the same-format check may run
    // where this one cannot.
    if (other.empty()) continue;
    // Members are compared one by one because the openpyxl view also holds headers and margins,
    // which the xlrd view lacks. If the reader failed on the save, its entry holds only an error,
    // and these members come back empty and differ from the source's.
    EXPECT_EQ(JsonMember(other, "names"), JsonMember(source, "names")) << name;
    EXPECT_EQ(JsonMember(other, "merged"), JsonMember(source, "merged")) << name;
    EXPECT_EQ(JsonMember(other, "rows"), JsonMember(source, "rows")) << name;
    EXPECT_EQ(JsonMember(other, "frozen"), JsonMember(source, "frozen")) << name;
  }
}

}  // namespace
}  // namespace tabulon
