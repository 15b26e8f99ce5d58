// The controls of a workbook another program wrote, read through the workbook object: their linked
// cells, input ranges and spin settings, and the option-button group a save completes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/drawing/escher_client_data.h"
#include "engine/drawing/ms_obj.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/row_col_size.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "platform/rtl/stream.h"
#include "tests/engine/xls/outside_readers.h"

using namespace tabulon;

namespace {

// Checks form controls in both directions between the engine and other programs. One test opens a
// workbook written by gnumeric, reads links, ranges and spin settings through the drawing, then
// saves and reopens it. For the other direction a prepare function writes ours.xls and a
// conversion script into a shared folder, and xlsreaders hands back the converted files by share
// and file name. The last two tests search those files for the tags and attributes of each
// control. A converted file that is absent skips its test, while an error file of the share fails
// it.
std::unique_ptr<rtl::TMemoryStream> ControlsStream(const std::string& bytes) {
  auto stream = std::make_unique<rtl::TMemoryStream>();
  stream->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  stream->SetPosition(0);
  return stream;
}

// Looks through the first sheet's objects in order and skips those whose client data is not a
// TMsObj. Type 12 is an option button. The result is null if there is none; otherwise it points
// into the workbook, so the workbook has to outlive it.
TMsObj* FirstOptionButton(TXlsFile& xls) {
  TDrawing& drawing = *xls.Workbook().Sheets().Get_Item(0)->ObjectDrawing;
  for (std::int32_t i = 0; i < drawing.ObjectCount(); ++i)
    if (auto* obj = dynamic_cast<TMsObj*>(drawing.GetDwg(i)->ClientData());
        obj != nullptr && obj->Get_ObjType() == 12)
      return obj;
  return nullptr;
}

TEST(XlsControlsRead, ControlsOfAnotherProgramAnswerTheirLinksRangesAndSpinSettings) {
  ASSERT_EQ(xlsreaders::Status(), 0) << xlsreaders::DriverErrors();
  const auto written = xlsreaders::Output("objcontrols", "controls.xls");
  if (!written) GTEST_SKIP() << "gnumeric's ssconvert is not installed";
  TXlsFile xls(true);
  auto in = ControlsStream(*written);
  xls.Open(*in);
  // The loop below runs to a fixed 7, so a different count has to stop the test here.
  ASSERT_EQ(xls.Get_ObjectCount(), 7);
  TDrawing& drawing = *xls.Workbook().Sheets().Get_Item(0)->ObjectDrawing;
  RowColSize sizes(100, 1, 1, *xls.Workbook().Sheets().Get_Item(0));
  std::vector<std::int32_t> linkedRows;
  std::int32_t ranges = 0;
  for (std::int32_t i = 0; i < 7; ++i) {
    const TCellAddress link = drawing.GetObjectLink(i, u"", &xls, sizes);
    // Not every object has a link: seven objects give six linked cells. The rows are collected in
    // object order, so the comparison after the loop checks the order as well as the values.
    if (link.HasValue()) {
      EXPECT_EQ(link.Col, 6);
      linkedRows.push_back(link.Row);
    }
    const TCellAddressRange range = drawing.GetObjectInputRange(i, u"", &xls);
    if (range.HasValue()) {
      ++ranges;
      EXPECT_EQ(range.TopLeft().Row, 2);
      EXPECT_EQ(range.BottomRight().Row, 4);
      EXPECT_EQ(range.TopLeft().Col, 1);
    }
    const std::int32_t type = dynamic_cast<TMsObj*>(drawing.GetDwg(i)->ClientData())->Get_ObjType();
    if (type == 16 || type == 17) {
      // This call counts objects from 1, while the drawing's own methods above count from 0; hence
      // i + 1.
      const TSpinProperties spin = xls.GetObjectSpinProperties(i + 1, u"");
      EXPECT_EQ(spin.Min, 0);
      EXPECT_EQ(spin.Max, 101);  // gnumeric stores its maximum plus one
      EXPECT_EQ(spin.Incr, 1);
      EXPECT_EQ(spin.Page, 10);
    }
  }
  EXPECT_EQ(linkedRows, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(ranges, 2);

  // A save places the lone option button in its group: it names itself as the next.
  rtl::TMemoryStream saved;
  // The button is checked after a save and a second load, so the group data must really have
  // reached the file and not just the objects in memory.
  xls.Save(saved, TFileFormats::Xls);
  TXlsFile again(true);
  auto copy = ControlsStream(std::string(saved.Bytes().begin(), saved.Bytes().end()));
  again.Open(*copy);
  TMsObj* button = FirstOptionButton(again);
  ASSERT_NE(button, nullptr);
  // A group is a ring in which each button names the next. With one member that ring closes on
  // itself: the button is first and its next id is its own.
  EXPECT_TRUE(button->GetRbFirstInGroup());
  EXPECT_EQ(button->GetRbNextId(), button->GetId());
}

// ---- controls this program writes, read by another program

TClientAnchor WrittenAnchor(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2) {
  // The zeros are the offsets inside the cells, so both corners lie exactly on cell borders.
  return TClientAnchor::Create(TTbnAnchorType::MoveAndSize, row1, 0, col1, 0, row2, 0, col2, 0);
}

TCellAddress WrittenCell(std::int32_t row, std::int32_t col) {
  // Both flags make the address absolute, which is why the readers below are expected to show $F$1
  // and not F1.
  return TCellAddress::Create(row, col, true, true);
}

// Each linked control gets its own row of column F, 1 to 6, so a link that ends up on the wrong
// control shows as a wrong row. The script runs gnumeric's converter and LibreOffice
// independently: if one is not installed, only its output file is absent.
void ControlsPrepareWritten(const std::filesystem::path& folder) {
  TXlsFile xls(true);
  xls.NewFile(1);
  for (std::int32_t row = 2; row <= 4; ++row) xls.SetCellValue(1, row, 1, TCellValue(u"item"), -1);
  const TCellAddressRange items = TCellAddressRange::Create(WrittenCell(2, 1), WrittenCell(4, 1));
  xls.AddCheckbox(WrittenAnchor(1, 2, 2, 3), TRichString(u"Check"), 0, WrittenCell(1, 6), u"");
  xls.AddGroupBox(WrittenAnchor(3, 2, 12, 4), TRichString(u"Group"), u"");
  // The buttons take rows 4 to 5, 7 to 8 and 10 to 11, all inside the group box from row 3 to 12.
  for (std::int32_t i = 0; i < 3; ++i)
    xls.AddRadioButton(WrittenAnchor(4 + 3 * i, 2, 5 + 3 * i, 3), TRichString(u"Option"), u"");
  // Index 2, counted from 0, is the first option button: the checkbox is 0 and the group box 1.
  // The button must exist by now, so this follows the loop.
  xls.Workbook().Sheets().Get_Item(0)->ObjectDrawing->SetObjectLink(nullptr, 2, u"", WrittenCell(2, 6),
                                                                    nullptr, &xls, nullptr);
  xls.AddListBox(WrittenAnchor(14, 2, 18, 3), u"", WrittenCell(3, 6), items, 0, 1);
  xls.AddComboBox(WrittenAnchor(20, 2, 21, 3), u"", WrittenCell(4, 6), items, 1);
  // A column wide: LibreOffice leaves out objects without width.
  xls.AddSpinner(WrittenAnchor(1, 8, 3, 9), u"", TSpinProperties::Create(0, 100, 1, 16, 10),
                 WrittenCell(5, 6));
  xls.AddScrollBar(WrittenAnchor(5, 8, 12, 9), u"", TSpinProperties::Create(0, 100, 1, 16, 10),
                   WrittenCell(6, 6));
  xls.AddLabel(WrittenAnchor(23, 2, 24, 3), TRichString(u"Label"), u"");
  xls.AddButton(WrittenAnchor(26, 2, 27, 3), TRichString(u"Run"), u"", u"RunIt");
  rtl::TMemoryStream out;
  xls.Save(out, TFileFormats::Xls);
  std::ofstream(folder / "ours.xls", std::ios::binary)
      .write(reinterpret_cast<const char*>(out.Bytes().data()),
             static_cast<std::streamsize>(out.Bytes().size()));
  // LibreOffice's form controls: the start tag of each, one a line.
  std::ofstream(folder / "check.py") << R"(import re, shutil, subprocess, zipfile
if shutil.which('ssconvert'):
    subprocess.run(['ssconvert', 'ours.xls', 'ours.gnumeric'], capture_output=True, timeout=300)
desktop = office()
if desktop is not None:
    doc = desktop.loadComponentFromURL(url('ours.xls'), '_blank', 0, (prop('Hidden', True),))
    try:
        doc.storeToURL(url('ours.ods'), (prop('FilterName', 'calc8'),))
    finally:
        doc.close(True)
    content = zipfile.ZipFile('ours.ods').read('content.xml').decode('utf-8')
    tags = re.findall(r'<form:(?!form |propert|list-propert)[a-z-]+ [^>]*>', content)
    open('ours.ods.forms', 'w', encoding='utf-8').write(''.join(t + '\n' for t in tags))
)";
}
// The variable exists for its initialiser: the share is registered while the program starts,
// before the tests ask for its files.
const bool kControlsWrittenAdded = xlsreaders::AddShare("controlswritten", &ControlsPrepareWritten);

TEST(XlsControlsRead, AnotherProgramReadsTheControlsThisOneWrites) {
  ASSERT_EQ(xlsreaders::Status(), 0) << xlsreaders::DriverErrors();
  // The share leaves err.txt only when something went wrong, so there must be no such file.
  EXPECT_EQ(xlsreaders::Output("controlswritten", "err.txt"), std::nullopt);
  const auto read = xlsreaders::Output("controlswritten", "ours.gnumeric");
  if (!read) GTEST_SKIP() << "gnumeric's ssconvert is not installed";
  // The process id in the name keeps test processes running side by side from overwriting each
  // other's file.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("controls-written-" + std::to_string(getpid()) + ".gnumeric");
  // The unnamed stream is closed at the end of this statement, so the file is complete before the
  // shell command reads it.
  std::ofstream(file, std::ios::binary) << *read;
  // With -f, zcat also passes on a file that is not compressed. With -o, grep prints each matching
  // tag on a line of its own, so one line read below is one control.
  const std::string cmd =
      "zcat -f '" + file.string() + "' | grep -o '<gnm:SheetWidget[^>]*>\\|<gnm:SheetObjectFilled[^>]*>'";
  std::vector<std::string> widgets;
  if (FILE* pipe = popen(cmd.c_str(), "r")) {
    char line[4096];
    while (fgets(line, sizeof line, pipe) != nullptr) widgets.emplace_back(line);
    pclose(pipe);
  }
  // Removed before the checks, so the file is gone whether they pass or fail.
  std::filesystem::remove(file);
  // Returns the first tag of that name. The space after the name keeps a longer name with the same
  // beginning from matching. A missing tag gives an empty string, in which no attribute is found,
  // so the check on it fails.
  const auto element = [&](const std::string& name) {
    for (const std::string& w : widgets)
      if (w.find("<gnm:" + name + " ") != std::string::npos) return w;
    return std::string();
  };
  const auto find = [&](const std::string& kind) { return element("SheetWidget" + kind); };
  const auto has = [](const std::string& widget, const std::string& part) {
    return widget.find(part) != std::string::npos;
  };
  EXPECT_TRUE(has(find("Checkbox"), "Input=\"$F$1\"")) << find("Checkbox");
  // The first option button is the one found, and it is the one that was linked to F2.
  EXPECT_TRUE(has(find("RadioButton"), "Input=\"$F$2\"")) << find("RadioButton");
  EXPECT_TRUE(has(find("List"), "Content=\"$A$2:$A$4\"")) << find("List");
  EXPECT_TRUE(has(find("List"), "Output=\"$F$3\"")) << find("List");
  EXPECT_TRUE(has(find("Combo"), "Content=\"$A$2:$A$4\"")) << find("Combo");
  EXPECT_TRUE(has(find("Combo"), "Output=\"$F$4\"")) << find("Combo");
  for (const char* kind : {"Spinbutton", "Scrollbar"}) {
    const std::string w = find(kind);
    // The maximum written was 100. Gnumeric shows one less, the counterpart of the one it adds
    // when it writes.
    EXPECT_TRUE(has(w, "Max=\"99\"") && has(w, "Inc=\"1\"") && has(w, "Page=\"10\"")) << w;
  }
  EXPECT_TRUE(has(find("Spinbutton"), "Input=\"$F$5\"")) << find("Spinbutton");
  EXPECT_TRUE(has(find("Scrollbar"), "Input=\"$F$6\"")) << find("Scrollbar");
  // The button with its macro is there too.
  EXPECT_TRUE(has(find("Button"), "Label=\"Run\"")) << find("Button");
  // gnumeric has no label widget: a label comes in as a text box (its type 101) with the caption.
  const std::string label = element("SheetObjectFilled");
  EXPECT_TRUE(has(label, "ObjectBound=\"B23:C24\"") && has(label, "Type=\"101\"") &&
              has(label, "Label=\"Label\""))
      << label;
}

TEST(XlsControlsRead, LibreOfficeReadsTheControlsThisOneWritesWithTheirCellsAndRanges) {
  ASSERT_EQ(xlsreaders::Status(), 0) << xlsreaders::DriverErrors();
  EXPECT_EQ(xlsreaders::Output("controlswritten", "err.txt"), std::nullopt);
  const auto read = xlsreaders::Output("controlswritten", "ours.ods.forms");
  if (!read) GTEST_SKIP() << "LibreOffice with python3-uno is not installed";
  // The script wrote one start tag a line, so each string here is one control.
  std::vector<std::string> controls;
  std::istringstream lines(*read);
  for (std::string line; std::getline(lines, line);) controls.push_back(line);
  // The control of that kind whose tag holds every given attribute.
  const auto has = [&](const std::string& kind, const std::vector<std::string>& attributes) {
    for (const std::string& c : controls) {
      // Searching backwards from position 0 can only match at the very start, so this tests
      // whether the tag begins with that kind.
      if (c.rfind("<form:" + kind + " ", 0) != 0) continue;
      // All attributes must be found in the same tag. Matches spread over two controls do not
      // count.
      bool all = true;
      for (const std::string& a : attributes) all = all && c.find(a) != std::string::npos;
      if (all) return true;
    }
    return false;
  };
  const std::string items = "form:source-cell-range=\"Sheet1.A2:Sheet1.A4\"";
  EXPECT_TRUE(has("checkbox", {"form:linked-cell=\"Sheet1.F1\""})) << *read;
  EXPECT_TRUE(has("radio", {"form:linked-cell=\"Sheet1.F2\""})) << *read;
  EXPECT_TRUE(has("listbox", {"form:linked-cell=\"Sheet1.F3\"", items})) << *read;
  // A combo box is a listbox tag with the dropdown attribute; its link F4 tells it from the list
  // box at F3.
  EXPECT_TRUE(has("listbox", {"form:dropdown=\"true\"", "form:linked-cell=\"Sheet1.F4\"", items})) << *read;
  // Both controls come out as value-range tags, so the component name tells them apart; the quote
  // added after it pins down the end of the name. The maximum is the 100 that was written, with no
  // shift by one as in gnumeric.
  for (const auto& [control, cell] : {std::pair{"SpinButton", "F5"}, {"ScrollBar", "F6"}})
    EXPECT_TRUE(has("value-range", {std::string("component.") + control + "\"",
                                    std::string("form:linked-cell=\"Sheet1.") + cell + "\"",
                                    "form:min-value=\"0\"", "form:max-value=\"100\""}))
        << control << "\n"
        << *read;
}

}  // namespace
