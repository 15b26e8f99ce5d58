// The shared-strings part both ways: numbering and counts, the length limit, runs and phonetic
// readings, duplicate items sharing one entry, kept unknown children.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/rich_string.h"
#include "engine/core/tabulon_exception.h"
#include "engine/model/shared_string_table.h"
#include "engine/package/xlsx_rich_string_writer.h"
#include "engine/records/future_storage.h"
#include "engine/xlsx/xlsx_shared_strings.h"
#include "package_test_support.h"
#include "tests/engine/support/fake_excel_file.h"

using namespace tabulon;
using namespace tabulon::test;

namespace {

// Fonts by index, as the workbook keeps them for the runs of table entries.
class TFontBook final : public tabulon::testing::TFakeExcelFile {
 public:
  // An index no font was added for throws, so a wrong index in a run fails the test at once.
  TTbnFont GetFont(std::int32_t index) override { return fonts_.at(static_cast<std::size_t>(index)); }
  // An equal font gets the index it already has and only a new one is appended, so runs with the
  // same font share an index.
  std::int32_t AddFont(const TTbnFont& font) override {
    for (std::size_t i = 0; i < fonts_.size(); ++i)
      if (fonts_[i] == font) return static_cast<std::int32_t>(i);
    fonts_.push_back(font);
    return static_cast<std::int32_t>(fonts_.size() - 1);
  }

 private:
  // Starts with the default font at index 0; the first different font added gets index 1.
  std::vector<TTbnFont> fonts_{TTbnFont::Create()};
};

// Run fonts as a size only: <sz val="points"/>.
class TSizeFontWriter final : public TXlsxFontWriter {
 public:
  void WriteFont(TOpenXmlWriter& w, const TTbnFont& font) override {
    w.WriteStartElement(u"sz");
    // Size20 counts twentieths of a point, so 280 is written as 14.
    w.WriteAtt(u"val", font.Size20 / 20);
    w.WriteEndElement();
  }
};

class TSizeFontReader final : public TXlsxRunFontReader {
 public:
  // Changes only the size of the font passed in and leaves the rest as the caller set it. Returns
  // true only if a size was read; false tells the caller that the properties set nothing.
  bool ReadRunFont(TOpenXmlReader& r, TTbnFont& font) override {
    bool any = false;
    // The name is taken before moving on, because the loop below recognises the end of the element
    // by it.
    const std::u16string end = r.RecordRawName();
    // An empty <rPr/> has no end tag. Without this early return the loop would run on past the
    // element in search of one.
    if (r.Get_IsSimpleTag()) {
      r.NextTag();
      return false;
    }
    r.NextTag();
    while (!r.AtEndElement(end)) {
      if (r.RecordLocalName() == u"sz") {
        font.Size20 = r.GetAttributeAsInt(u"val", 0) * 20;
        any = true;
      }
      // Called for sz too: this is what moves the reader on, and without it the loop would stay on
      // the same child.
      r.FinishTagAndIgnoreChildren();
    }
    return any;
  }
};

// Returns the strings part and the workbook's relationships in one text, so a test can search
// both. The sheet count matters because the part's relationship number is one above it.
std::string WriteTable(TSST& sst, TExcelFile& book, std::int32_t sheets) {
  TSizeFontWriter fonts;
  TWrittenPackage p([&](TOpenXmlWriter& w) {
    w.FontWriter = &fonts;
    WriteSST(w, book, sst, sheets);
  });
  return p.Text(u"xl/sharedStrings.xml") + "\n--\n" + p.Text(u"xl/_rels/workbook.xml.rels");
}

// Wraps the given items in an sst element and links the part from the workbook, so reading takes
// the same route as for a real file.
TReadPackage SstPackage(const std::string& sstXml) {
  return TReadPackage(
      {MinimalWorkbook(),
       {u"/xl/sharedStrings.xml", kSharedStringsContentType,
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + sstXml + "</sst>"}},
      {WorkbookRel(),
       {u"/xl/workbook.xml", u"sharedStrings.xml", TransitionalRel(u"sharedStrings"), u"rId7"}});
}

}  // namespace

// Nothing else in this package is linked from the workbook, so without the strings there is no
// relationships part either.
TEST(XlsxSharedStrings, EmptyTableWritesNoPart) {
  TFontBook book;
  TSST sst;
  TWrittenPackage p([&](TOpenXmlWriter& w) { WriteSST(w, book, sst, 1); });
  EXPECT_FALSE(p.Has(u"xl/sharedStrings.xml"));
  EXPECT_FALSE(p.Has(u"xl/_rels/workbook.xml.rels"));
}

// The package has a workbook but no strings relationship. That is a normal file: the read ends
// quietly with an empty table.
TEST(XlsxSharedStrings, WorkbookWithoutThePartReadsNothing) {
  TFontBook book;
  TSST sst;
  TSizeFontReader fonts;
  TXlsxSharedStringsReader reader(fonts, TTbnFont::Create());
  TReadPackage p({MinimalWorkbook()}, {WorkbookRel()});
  reader.ReadSST(p.Reader(), sst, &book);
  EXPECT_EQ(sst.Get_Count(), 0);
}

TEST(XlsxSharedStrings, CountsReferencesAndNumbersAfterTheSheets) {
  TFontBook book;
  TSST sst;
  // Three references to one text and one to another make count 4 and uniqueCount 2. The spaces
  // around the first text also call for xml:space, without which a reader may drop them.
  for (int i = 0; i < 3; ++i) sst.AddString(&book, u" padded ", {});
  TSSTEntry* other = sst.AddString(&book, u"other", {});
  const std::string out = WriteTable(sst, book, 2);
  EXPECT_NE(out.find("count=\"4\" uniqueCount=\"2\""), std::string::npos) << out;
  EXPECT_NE(out.find("<si><t xml:space=\"preserve\"> padded </t></si>"), std::string::npos) << out;
  EXPECT_NE(out.find("Id=\"rId3\""), std::string::npos) << out;  // two sheets: N + 1
  EXPECT_NE(out.find("Target=\"sharedStrings.xml\""), std::string::npos) << out;
  // Positions count from 0 in the order of the items, so the second text is at 1.
  EXPECT_EQ(other->PosInTable, 1);

  TSST once;
  for (int i = 0; i < 3; ++i) once.AddString(&book, u"x", {});
  EXPECT_NE(WriteTable(once, book, 1).find("count=\"3\" uniqueCount=\"1\""), std::string::npos);
}

// The limit is inclusive: 32767 characters are written in full and 32768 raise an error. The long
// text is added outside the try block, so the table itself accepts it and only the writing refuses
// it.
TEST(XlsxSharedStrings, LongestTextIsWrittenOneMoreRaises) {
  TFontBook book;
  TSST ok;
  ok.AddString(&book, std::u16string(32767, u'a'), {});
  EXPECT_NE(WriteTable(ok, book, 1).find(std::string(32767, 'a') + "</t>"), std::string::npos);

  TSST tooLong;
  tooLong.AddString(&book, std::u16string(32768, u'a'), {});
  try {
    WriteTable(tooLong, book, 1);
    FAIL() << "no error";
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 60);
    EXPECT_NE(e.Message().find(u"(32767 characters)"), std::u16string::npos);
  }
}

TEST(XlsxSharedStrings, ItemsReadAsTextAndRuns) {
  // Runs lists where each formatted stretch begins in the joined text. Text before the first entry
  // has no run of its own.
  struct TCase {
    std::string Si;
    std::u16string Text;
    std::vector<std::pair<std::int32_t, std::int32_t>> Runs;  // start, size in points
  };
  // In the case with three runs, "ab" has no properties and adds no entry. "cd" then starts at
  // character 2 with size 14, and "e" at 4 with size 9.
  const std::vector<TCase> cases = {
      {"<si><t>abc</t></si>", u"abc", {}},
      {"<si><t xml:space=\"preserve\"> a </t></si>", u" a ", {}},
      {"<si/>", u"", {}},
      {"<si><r><t>ab</t></r><r><rPr><sz val=\"14\"/></rPr><t>cd</t></r><r><rPr><sz val=\"9\"/></rPr>"
       "<t>e</t></r></si>",
       u"abcde",
       {{2, 14}, {4, 9}}},
      // A run whose properties set nothing adds its text only.
      {"<si><r><rPr/><t>ab</t></r><r><t>c</t></r></si>", u"abc", {}},
      // Readings are not part of the text.
      {"<si><t>\xe6\xbc\xa2</t><rPh sb=\"0\" eb=\"1\"><t>kan</t></rPh><phoneticPr fontId=\"1\"/></si>",
       u"\u6f22",
       {}},
  };
  for (const TCase& c : cases) {
    TFontBook book;
    TSST sst;
    TSizeFontReader fonts;
    TXlsxSharedStringsReader reader(fonts, TTbnFont::Create());
    TReadPackage p = SstPackage(c.Si);
    reader.ReadSST(p.Reader(), sst, &book);
    ASSERT_EQ(sst.Get_Count(), 1) << c.Si;
    TSSTEntry* e = sst.AttachToSST(0);
    // A plain item has no run data, so it gets an empty array. Otherwise the stored bytes are
    // turned back into runs with the book's fonts, which is why the same book must be used for
    // reading and for this.
    const TRTFRunArray runArray =
        e->Value.RichRuns ? TRTFRun_ToRTFRunArray(book, std::span<const std::uint8_t>(
                                                            e->Value.RichRuns->data(), e->Value.RichRunsSize))
                          : TRTFRunArray{};
    TRichString text(e->Value.Data, runArray);
    EXPECT_EQ(text.Value(), c.Text) << c.Si;
    std::vector<std::pair<std::int32_t, std::int32_t>> runs;
    for (const TRTFRun& r : text.Runs()) runs.emplace_back(r.FirstChar, r.Font.Size20 / 20);
    EXPECT_EQ(runs, c.Runs) << c.Si;
  }
}

// Three items hold two different texts, so the table has two entries, yet positions still follow
// the file: 0 and 2 lead to the same entry and 1 to "b". Position 3 is past the last item and
// raises error 4.
TEST(XlsxSharedStrings, EqualItemsShareOneEntryAndKeepTheirPositions) {
  TFontBook book;
  TSST sst;
  TSizeFontReader fonts;
  TXlsxSharedStringsReader reader(fonts, TTbnFont::Create());
  TReadPackage p = SstPackage("<si><t>a</t></si><si><t>b</t></si><si><t>a</t></si>");
  reader.ReadSST(p.Reader(), sst, &book);
  EXPECT_EQ(sst.Get_Count(), 2);
  TSSTEntry* first = sst.AttachToSST(0);
  EXPECT_EQ(sst.AttachToSST(2), first);
  EXPECT_EQ(sst.AttachToSST(1)->Value.Data, u"b");
  EXPECT_EQ(first->Refs, 2);  // the two attached cells only
  EXPECT_EQ(XlsErrCode([&] { sst.AttachToSST(3); }), 4);
}

TEST(XlsxSharedStrings, RunsAndUnknownChildrenSurviveARoundTrip) {
  TFontBook book;
  TSST sst;
  TSizeFontReader fonts;
  TXlsxSharedStringsReader reader(fonts, TTbnFont::Create());
  TReadPackage p = SstPackage(
      "<si><r><t>ab</t></r><r><rPr><sz val=\"14\"/></rPr><t>cd</t></r></si><si><t>z</t></si>"
      "<extLst><ext uri=\"{0}\"><x:y xmlns:x=\"urn:y\"/></ext></extLst>");
  reader.ReadSST(p.Reader(), sst, &book);
  ASSERT_NE(sst.FutureStorage, nullptr);
  EXPECT_EQ(sst.FutureStorage->Get_Count(), 1);
  // Reading gives the entries no references; attaching does. Each item is attached once, as a cell
  // would do, before the table is written.
  sst.AttachToSST(0);
  sst.AttachToSST(1);
  const std::string out = WriteTable(sst, book, 1);
  // The elements written anew have a space before "/>", while the kept extension comes back
  // exactly as it was read.
  EXPECT_NE(out.find("<si><r><t>ab</t></r><r><rPr><sz val=\"14\" /></rPr><t>cd</t></r></si><si><t>z</t></si>"
                     "<extLst><ext uri=\"{0}\"><x:y xmlns:x=\"urn:y\"/></ext></extLst></sst>"),
            std::string::npos)
      << out;
}

TEST(XlsxSharedStrings, RunPropertiesReadThroughTheStylesFontReader) {
  TFontBook book;
  TSST sst;
  TXlsxStylesRunFontReader fonts;
  TTbnFont base = TTbnFont::Create();
  // The base font fills in what a run's properties leave out, which the last check shows with the
  // scheme.
  TXlsxSharedStringsReader reader(fonts, base);
  TReadPackage p = SstPackage(
      "<si><r><t>a</t></r><r><rPr><b/><sz val=\"14\"/><rFont val=\"Courier\"/></rPr><t>b</t></r>"
      "<r><rPr/><t>c</t></r></si>");
  reader.ReadSST(p.Reader(), sst, &book);
  TSSTEntry* e = sst.AttachToSST(0);
  ASSERT_NE(e->Value.RichRuns, nullptr);
  const TRTFRunArray runs = TRTFRun_ToRTFRunArray(
      book, std::span<const std::uint8_t>(e->Value.RichRuns->data(), e->Value.RichRunsSize));
  // Of three runs in the file only the middle one is kept: the first has no properties and those
  // of the last are empty. It starts at character 1, and its size is 14 * 20 = 280.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].FirstChar, 1);
  EXPECT_EQ(runs[0].Font.Size20, 280);
  EXPECT_EQ(runs[0].Font.Name, u"Courier");
  EXPECT_NE(runs[0].Font.Style & 1, 0);         // bold
  EXPECT_EQ(runs[0].Font.Scheme, base.Scheme);  // the rest from the default font
}
