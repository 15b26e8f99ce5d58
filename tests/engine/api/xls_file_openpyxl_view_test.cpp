// What an independent reader sees of a sheet's settings, compared between a shared workbook and the
// workbook object's .xlsx copy of it: sheets, names, merges, links, validations, tab colours, zoom,
// panes, autofilter, page breaks, fit to page, page setup and margins. A binary original is compared
// through the office suite's own .xlsx conversion of it. What still differs is listed below with
// what it waits for; anything else that differs fails.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/xls/expected_workbooks.h"

namespace apitest {
namespace {

using namespace tabulon;

// Each name is looked up in the shared test folder, and one that is absent is passed over without
// a failure, so an entry has to match its file name exactly to take part.
const char* const kPackages[] = {
    "55640.xlsx",           "57893-many-merges.xlsx", "DataValidations-49244.xlsx",
    "DateFormatTests.xlsx", "RepeatingRowsCols.xlsx", "SheetTabColors.xlsx",
    "SimpleNormal.xlsx",    "WithTable.xlsx",         "HeaderFooterComplexFormats.xlsx",
    "Formatting.xlsx",      "SampleSS.xlsx",          "WidthsAndHeights.xlsx",
};
// These copies get a double extension: SimpleWithStyling.xls becomes
// copy_SimpleWithStyling.xls.xlsx. The script knows a binary original by the ending .xls.xlsx and
// cuts the last five characters to get back to the .xls name.
const char* const kBinaries[] = {
    "SimpleWithPageBreaks.xls",
    "SimpleWithAutofilter.xls",
    "SimpleWithPrintArea.xls",
    "SimpleWithStyling.xls",
};

// Each line: file, what differs, the original's value and the copy's.
constexpr char kViewScript[] = R"(import json, os
import openpyxl
def num(v, default):
    return default if v is None else float(v)
def view(path):
    wb = shared_load('openpyxl', path)
    v = {'sheets': [[ws.title, ws.sheet_state] for ws in wb.worksheets]}
    names = {}
    for dn in wb.defined_names.definedName:
        names['%s@%s' % (dn.name, dn.localSheetId)] = dn.attr_text
    v['names'] = names
    for ws in wb.worksheets:
        s = {}
        s['merges'] = sorted(str(r) for r in ws.merged_cells.ranges)
        links = []
        # The loaded cells only: walking the rows would add empty cells to the shared workbook.
        for c in list(ws._cells.values()):
            if c.hyperlink is not None:
                links.append('%s %s#%s' % (c.coordinate, c.hyperlink.target or '', c.hyperlink.location or ''))
        s['links'] = sorted(links)
        s['validations'] = sorted('%s %s %s %s %s' % (dv.sqref, dv.type, dv.operator, dv.formula1, dv.formula2)
                                  for dv in ws.data_validations.dataValidation)
        tab = ws.sheet_properties.tabColor
        s['tab'] = None if tab is None else (tab.rgb if tab.type == 'rgb' else '%s:%s' % (tab.type, tab.value))
        s['zoom'] = num(ws.sheet_view.zoomScale, 100)
        s['panes'] = ws.freeze_panes
        s['autofilter'] = ws.auto_filter.ref
        s['rowbreaks'] = sorted(b.id for b in ws.row_breaks.brk)
        s['colbreaks'] = sorted(b.id for b in ws.col_breaks.brk)
        pr = ws.sheet_properties.pageSetUpPr
        s['fit'] = bool(pr is not None and pr.fitToPage)
        ps = ws.page_setup
        s['setup'] = [ps.orientation or 'default', num(ps.paperSize, 1), num(ps.scale, 100),
                      num(ps.fitToWidth, 1), num(ps.fitToHeight, 1)]
        m = ws.page_margins
        s['margins'] = [m.left, m.right, m.top, m.bottom, m.header, m.footer]
        s['titles'] = [ws.print_title_rows, ws.print_title_cols]
        s['area'] = ws.print_area
        v[ws.title] = s
    return v
# The office suite's page styles round margins to its own unit, replace the header margin by a header
# height and give a sheet without printer settings its default paper: not the copy's doing.
SUITE_PAGE = ('margins', 'setup')
def compare(name, a, b, out):
    binary = name.endswith('.xls')
    for key in sorted(set(a) | set(b)):
        if isinstance(a.get(key), dict) and isinstance(b.get(key), dict) and key != 'names':
            for k in sorted(set(a[key]) | set(b[key])):
                if binary and k in SUITE_PAGE:
                    continue
                if a[key].get(k) != b[key].get(k):
                    out.write('%s\t%s/%s\t%s\t%s\n' % (name, key, k, json.dumps(a[key].get(k)), json.dumps(b[key].get(k))))
        elif a.get(key) != b.get(key):
            out.write('%s\t%s\t%s\t%s\n' % (name, key, json.dumps(a.get(key)), json.dumps(b.get(key))))
with open('diffs.txt', 'w') as out:
    for name in sorted(os.listdir('.')):
        if not name.startswith('copy_'):
            continue
        original = name[5:]
        if original.endswith('.xls.xlsx'):
            converted = 'office_' + original
            if not convert(original[:-5], converted, 'Calc MS Excel 2007 XML'):
                continue
            original_view = view(converted)
        else:
            original_view = view(original)
        compare(original[:-5] if original.endswith('.xls.xlsx') else original, original_view, view(name), out)
    out.write('done\n')
)";

// Leaves pairs in the batch folder, the original under its own name and the copy under copy_ plus
// that name. The script lists the names that start with copy_ and drops those five characters to
// find the original, so both have to lie in the same folder.
void ProduceViews(const fs::path& dir) {
  for (const char* name : kPackages) {
    const fs::path path = xlstest::kFolder / name;
    if (!fs::exists(path)) continue;
    fs::copy_file(path, dir / name);
    TXlsFile xls;
    xls.Open(U16(path));
    xls.Save(U16(dir / (std::string("copy_") + name)), TFileFormats::Xlsx);
  }
  for (const char* name : kBinaries) {
    const fs::path path = xlstest::kFolder / name;
    if (!fs::exists(path)) continue;
    // The .xls goes along because the script has the office suite convert it. When that conversion
    // fails, the script moves on without comparing this file.
    fs::copy_file(path, dir / name);
    TXlsFile xls;
    xls.Open(U16(path));
    xls.Save(U16(dir / (std::string("copy_") + name + ".xlsx")), TFileFormats::Xlsx);
  }
}

// The test fetches its results by this batch name, so the string here and the one passed to
// ReaderBatch have to stay equal.
const TReaderBatchProducer kViewsProducer("openpyxl_views", kViewScript, ProduceViews);

// file, what differs: what is left and what it waits for.
const std::map<std::pair<std::string, std::string>, std::string> kKnown = {};

// The copies and the script's output come from the batch; the test body just judges the result
// files. Missing test data, python3 or openpyxl skips it, while trouble in making the copies fails
// it.
TEST(XlsFileOpenpyxlView, CopiesShowTheSheetSettingsOfTheirOriginals) {
  if (!fs::exists(xlstest::kFolder / "55640.xlsx")) GTEST_SKIP() << "shared testdata not present";
  const TReaderBatchResult& r = ReaderBatch("openpyxl_views");
  ASSERT_TRUE(r.ProduceError.empty()) << r.ProduceError;
  if (!r.Ran) GTEST_SKIP() << "python3 could not be run";
  // The presence of reader.err is taken as a failed run. Its text is read whole to tell a Python
  // without openpyxl from other errors, which become the failure message.
  if (fs::exists(r.Dir / "reader.err")) {
    std::ifstream err(r.Dir / "reader.err");
    const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    if (text.find("No module named 'openpyxl'") != std::string::npos) GTEST_SKIP() << "no openpyxl";
    FAIL() << text;
  }
  std::ifstream in(r.Dir / "diffs.txt");
  // The script writes done after its last comparison. Without this flag, a diffs.txt that is
  // absent or cut off halfway could pass for a set of perfect copies.
  bool done = false;
  std::set<std::pair<std::string, std::string>> seen;
  for (std::string line; std::getline(in, line);) {
    if (line == "done") {
      done = true;
      continue;
    }
    // The first two tabs bound the key, and the values after them are left for the message. For a
    // line starting with 55640.xlsx and Sheet1/zoom, tab1 is 10 and tab2 is 22, so the second part
    // is the 11 characters from position 11.
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = line.find('\t', tab1 + 1);
    const auto key = std::make_pair(line.substr(0, tab1), line.substr(tab1 + 1, tab2 - tab1 - 1));
    seen.insert(key);
    // With kKnown empty, any difference fails, and the full line shows both values.
    if (!kKnown.contains(key)) ADD_FAILURE() << line;
  }
  EXPECT_TRUE(done);
  // The list is checked the other way too: an entry whose difference did not turn up fails, so it
  // has to be removed once the copy agrees with its original.
  for (const auto& [key, why] : kKnown)
    EXPECT_TRUE(seen.contains(key)) << key.first << " " << key.second << " no longer differs (" << why << ")";
}

}  // namespace
}  // namespace apitest
