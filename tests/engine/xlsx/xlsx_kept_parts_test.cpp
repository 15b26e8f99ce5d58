// Package-level parts the engine keeps: the user customization, task panes and unknown trees
// written back whole under their fixed ids, reported once each where a save leaves them out;
// thumbnails dropped.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/warning_listener.h"
#include "engine/model/kept_package_parts.h"
#include "engine/xlsx/xlsx_kept_parts.h"
#include "engine/xlsx/xlsx_left_out.h"
#include "package_test_support.h"
#include "platform/rtl/ustring.h"

#include "tests/support/process_slots.h"

using namespace tabulon;
using namespace tabulon::test;

namespace {

// Reads small in-memory packages into a TKeptPackageParts, writes that container into a fresh
// package, and compares relationship ids, targets and part contents as text. ReadAll and
// WrittenRootRels are the two halves of this round trip, and the container is all that passes
// between them. The last test feeds the same container to a left-out reporter instead of a writer.
const std::u16string kMadeUp = u"urn:tabulon-test:made-up-kind";
const std::u16string kMs = u"http://schemas.microsoft.com/office/";

// A workbook with two unknown package trees (the first with a child part), a thumbnail, a user
// customization and a task pane with its web extension.
TReadPackage KeptFixture() {
  // An empty source in a relationship means the package root; otherwise the source is the owning
  // part and the target is relative to its folder, so inner/b.bin under /extra/a.xml is
  // /extra/inner/b.bin. The first unknown tree arrives as rId5, the id the customization is
  // written under, so carrying source ids over would make the two collide.
  return TReadPackage(
      {MinimalWorkbook(),
       {u"/extra/a.xml", u"application/xml", "<a>first</a>"},
       {u"/extra/inner/b.bin", u"application/octet-stream", std::string("\x00\x01\x02", 3)},
       {u"/extra/c.xml", u"application/xml", "<c/>"},
       {u"/docProps/thumbnail.jpeg", u"image/jpeg", "JPEG"},
       {u"/userCustomization/customUI.xml", u"application/xml", "<customUI/>"},
       {u"/xl/webextensions/taskpanes.xml", u"application/xml", "<taskpanes/>"},
       {u"/xl/webextensions/webextension1.xml", u"application/xml", "<webextension/>"}},
      {WorkbookRel(),
       {u"", u"extra/a.xml", kMadeUp, u"rId5"},
       {u"/extra/a.xml", u"inner/b.bin", u"urn:tabulon-test:child", u"rId1"},
       {u"", u"extra/c.xml", kMadeUp, u"rId6"},
       {u"", u"docProps/thumbnail.jpeg",
        u"http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail", u"rId7"},
       {u"", u"userCustomization/customUI.xml", kMs + u"2006/relationships/ui/userCustomization", u"rId8"},
       {u"", u"xl/webextensions/taskpanes.xml", kMs + u"2011/relationships/webextensiontaskpanes", u"rId9"},
       {u"/xl/webextensions/taskpanes.xml", u"webextension1.xml", kMs + u"2011/relationships/webextension",
        u"rId1"}});
}

// All three readers fill the same container, each taking its own kind of root relationship. The
// caller owns the result.
std::unique_ptr<TKeptPackageParts> ReadAll(TReadPackage& p) {
  auto kept = std::make_unique<TKeptPackageParts>();
  ReadUserCustomization(p.Reader(), *kept);
  ReadWebAddinTaskPanes(p.Reader(), *kept);
  ReadUnknownParts(p.Reader(), *kept);
  return kept;
}

}  // namespace

namespace {

// As the workbook save writes them, last in the package.
std::string WrittenRootRels(const TKeptPackageParts& kept, std::unique_ptr<TWrittenPackage>& out) {
  out = std::make_unique<TWrittenPackage>([&](TOpenXmlWriter& w) {
    WriteUserCustomization(w, kept);
    WriteWebAddinTaskPanes(w, kept);
    WriteUnknownParts(w, kept);
  });
  return out->Text(u"_rels/.rels");
}

}  // namespace

TEST(XlsxKeptParts, KeptTreesAreWrittenBackWholeUnderTheirIds) {
  TReadPackage p = KeptFixture();
  const std::unique_ptr<TKeptPackageParts> read = ReadAll(p);
  TKeptPackageParts& kept = *read;
  // The count covers root trees: extra/a.xml and extra/c.xml. The binary part hangs below a.xml as
  // its child and is not counted.
  ASSERT_EQ(kept.UnknownParts.size(), 2u);  // no thumbnail, customization or task pane among them

  std::unique_ptr<TWrittenPackage> out;
  std::string rels = WrittenRootRels(kept, out);
  // Read as rId8, written as rId5. The string is built once because the same relationship must
  // reappear unchanged after the task panes are cleared.
  const std::string customization =
      "Id=\"rId5\" Type=\"" + rtl::Utf16ToUtf8(kMs) +
      "2006/relationships/ui/userCustomization\" Target=\"userCustomization/customUI.xml\"";
  EXPECT_NE(rels.find(customization), std::string::npos) << rels;
  EXPECT_EQ(out->Text(u"userCustomization/customUI.xml"), "<customUI/>");
  // The pane leaves its source id rId9 behind and is written as rId5000.
  EXPECT_NE(rels.find("Id=\"rId5000\" Type=\"" + rtl::Utf16ToUtf8(kMs) +
                      "2011/relationships/webextensiontaskpanes\" Target=\"xl/webextensions/taskpanes.xml\""),
            std::string::npos)
      << rels;
  EXPECT_EQ(out->Text(u"xl/webextensions/taskpanes.xml"), "<taskpanes/>");
  EXPECT_EQ(out->Text(u"xl/webextensions/webextension1.xml"), "<webextension/>");
  EXPECT_NE(out->Text(u"xl/webextensions/_rels/taskpanes.xml.rels").find("Target=\"webextension1.xml\""),
            std::string::npos);
  // The one task pane takes id 10000: the unknown trees follow it.
  EXPECT_NE(rels.find("Id=\"rId10001\" Type=\"urn:tabulon-test:made-up-kind\" Target=\"extra/a.xml\""),
            std::string::npos)
      << rels;
  // Unknown trees are numbered from 10000 plus the number of task panes, in reading order: with
  // one pane, a.xml gets 10000 + 1 + 0 and c.xml gets 10000 + 1 + 1.
  EXPECT_NE(rels.find("Id=\"rId10002\" Type=\"urn:tabulon-test:made-up-kind\" Target=\"extra/c.xml\""),
            std::string::npos)
      << rels;
  EXPECT_EQ(out->Text(u"extra/a.xml"), "<a>first</a>");
  // The explicit length matters: the data starts with a zero byte, so a plain literal would
  // convert to an empty string and the comparison would no longer cover the content.
  EXPECT_EQ(out->Text(u"extra/inner/b.bin"), std::string("\x00\x01\x02", 3));
  EXPECT_EQ(out->Text(u"extra/c.xml"), "<c/>");
  // The child relationship keeps its relative target, so it still resolves against the folder of
  // a.xml.
  EXPECT_NE(out->Text(u"extra/_rels/a.xml.rels").find("Target=\"inner/b.bin\""), std::string::npos);
  EXPECT_FALSE(out->Has(u"docProps/thumbnail.jpeg"));

  // Without task panes: the customization and two unknown parts take 5, 10000 and 10001.
  kept.WebAddinTaskPanes.clear();
  rels = WrittenRootRels(kept, out);
  EXPECT_NE(rels.find(customization), std::string::npos) << rels;
  EXPECT_NE(rels.find("Id=\"rId10000\" Type=\"urn:tabulon-test:made-up-kind\" Target=\"extra/a.xml\""),
            std::string::npos)
      << rels;
  EXPECT_NE(rels.find("Id=\"rId10001\" Type=\"urn:tabulon-test:made-up-kind\" Target=\"extra/c.xml\""),
            std::string::npos)
      << rels;
  EXPECT_FALSE(out->Has(u"xl/webextensions/taskpanes.xml"));
  // Nothing kept, nothing written.
  kept.UserCustomization.clear();
  rels = WrittenRootRels(kept, out);
  EXPECT_FALSE(out->Has(u"userCustomization/customUI.xml"));
  // The closing quote belongs to the pattern, so that longer ids starting with rId5, such as
  // rId5000, cannot match. The unknown trees are still in the container here; just the
  // customization and panes have been cleared.
  EXPECT_EQ(rels.find("rId5\""), std::string::npos) << rels;
}

TEST(XlsxKeptParts, PackageRelationshipsToOutsideTargetsAreWrittenBack) {
  // The trailing 1 marks a relationship as pointing outside the package, which comes back on
  // writing as TargetMode="External". The targets are absolute addresses with no part behind them.
  TReadPackage p({MinimalWorkbook()},
                 {WorkbookRel(),
                  {u"", u"http://x.test/pane", kMs + u"2011/relationships/webextensiontaskpanes", u"rId2", 1},
                  {u"", u"https://x.test/made-up", kMadeUp, u"rId3", 1}});
  const std::unique_ptr<TKeptPackageParts> kept = ReadAll(p);
  // These sizes are asserted, not merely expected, because the element access below would be out
  // of range on an empty list.
  ASSERT_EQ(kept->WebAddinTaskPanes.size(), 1u);
  ASSERT_EQ(kept->UnknownParts.size(), 1u);
  EXPECT_EQ(kept->UnknownParts[0]->Relationship.Target, u"https://x.test/made-up");
  std::unique_ptr<TWrittenPackage> out;
  const std::string rels = WrittenRootRels(*kept, out);
  EXPECT_NE(rels.find("Id=\"rId5000\" Type=\"" + rtl::Utf16ToUtf8(kMs) +
                      "2011/relationships/webextensiontaskpanes\" Target=\"http://x.test/pane\" "
                      "TargetMode=\"External\""),
            std::string::npos)
      << rels;
  // A pane without a part still counts in the numbering: the unknown relationship, read as rId3,
  // becomes 10000 + 1.
  EXPECT_NE(
      rels.find("Id=\"rId10001\" Type=\"urn:tabulon-test:made-up-kind\" Target=\"https://x.test/made-up\" "
                "TargetMode=\"External\""),
      std::string::npos)
      << rels;
  // Nothing but the relationships: no part stands for either target.
  EXPECT_EQ(Count(out->Text(u"[Content_Types].xml"), "<Override"), 0u) << out->Text(u"[Content_Types].xml");
}

TEST(XlsxKeptParts, CustomizationAndTaskPanesAreKeptAndReportedOnceEach) {
  // The fixture also holds two unknown trees and a thumbnail, yet the expected reports further
  // down name neither.
  TReadPackage p = KeptFixture();
  const std::unique_ptr<TKeptPackageParts> read = ReadAll(p);
  TKeptPackageParts& kept = *read;
  EXPECT_EQ(std::string(kept.UserCustomization.begin(), kept.UserCustomization.end()), "<customUI/>");
  ASSERT_EQ(kept.WebAddinTaskPanes.size(), 1u);
  ASSERT_EQ(kept.WebAddinTaskPanes[0]->Children->size(), 1u);
  EXPECT_EQ((*kept.WebAddinTaskPanes[0]->Children)[0]->PartName, u"/xl/webextensions/webextension1.xml");

  std::vector<std::u16string> reports;  // sheet/kind
  {
    // The handler is active until the end of this block and collects into reports by reference. A
    // failed ASSERT_EQ inside it returns from the lambda alone, which keeps the cast below from
    // running on an error of another kind but does not stop the test.
    const morvane::testing::TErrorHandlerScope listening([&](const TTabulonErrorInfo& e) {
      ASSERT_EQ(e.ErrorKind(), TabulonError::XlsxContentLeftOut);
      const auto& left = static_cast<const TXlsxContentLeftOutError&>(e);
      reports.push_back(left.SheetName + u"/" + left.Kind);
    });
    // One reporter stands for one save. It remembers what it has already reported, so a new save
    // needs a new reporter.
    TXlsxLeftOutReporter reporter;
    ReportLeftOutPackageParts(kept, reporter);
    ReportLeftOutPackageParts(kept, reporter);  // the same save: nothing new
    // Repeats are judged by sheet and kind together: drawings on Sheet2 is new, while the second
    // Sheet1 call adds nothing.
    reporter.Report(u"Sheet1", u"drawings");
    reporter.Report(u"Sheet2", u"drawings");
    reporter.Report(u"Sheet1", u"drawings");
  }
  // Package-level entries have an empty sheet name, hence the leading slash. Two calls for the
  // package and three for sheets leave four reports, in the order they were first raised.
  EXPECT_EQ(reports, (std::vector<std::u16string>{u"/the user customization", u"/the web add-in task panes",
                                                  u"Sheet1/drawings", u"Sheet2/drawings"}));

  // A package without them keeps nothing and reports nothing.
  TReadPackage plain({MinimalWorkbook()}, {WorkbookRel()});
  // The workbook's own root relationship must not be taken for an unknown tree, or even the
  // plainest package would count as having something to keep.
  EXPECT_TRUE(ReadAll(plain)->IsEmpty());
}
