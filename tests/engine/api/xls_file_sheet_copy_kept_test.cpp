// Sheets whose notes' legacy drawing is kept as read (it holds a shape the engine cannot build):
// a copy carries the notes with a legacy drawing and comments of its own whose shapes take ids no
// other shape of the package has, and a note added to such a sheet leaves the kept ones whole.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/shapes/object_properties.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/package_edit.h"
#include "tests/engine/api/reader_batch.h"

namespace apitest {
namespace {

using namespace tabulon;

// A picture-type shape without the parts of an embedded object: the engine cannot build it, so the
// legacy drawing that holds it stays as read, the notes' boxes with it.
constexpr char kUnbuiltShape[] =
    "<v:shape id=\"_x0000_s1030\" type=\"#_x0000_t75\" style=\"position:absolute;margin-left:96pt;"
    "margin-top:30pt;width:48pt;height:15pt;z-index:3\"><x:ClientData ObjectType=\"Pict\"><x:SizeWithCells/>"
    "<x:Anchor>3, 0, 3, 0, 4, 0, 4, 0</x:Anchor><x:CF>Pict</x:CF></x:ClientData></v:shape>";

struct TNote {
  std::int32_t Row, Col;
  const char16_t* Text;
};
constexpr TNote kNotes[] = {{2, 2, u"first"}, {4, 5, u"second"}};

// Sheet "Data" with the two notes, kept as read, by the authors given; sheet "Other" empty.
Bytes KeptNotesPackage(const std::array<std::u16string, 2>& authors = {u"Ann", u"Ann"}) {
  TXlsFile xls(true);
  xls.NewFile(2);
  xls.Set_ActiveSheet(1);
  xls.Set_SheetName(u"Data");
  xls.SetCellValue(1, 1, 7.0, -1);
  for (std::size_t i = 0; i < std::size(kNotes); ++i)
    xls.SetComment(kNotes[i].Row, kNotes[i].Col, TRichString(kNotes[i].Text), authors[i], nullptr);
  xls.Set_ActiveSheet(2);
  xls.Set_SheetName(u"Other");
  return PackageWithPartsChanged(SaveToBytes(xls, TFileFormats::Xlsx),
                                 [](const std::u16string& name, std::string& text) {
                                   if (name != u"xl/drawings/vmlDrawing1.vml") return;
                                   // The list of the shapes' id clusters other programs write.
                                   text.insert(text.find('>', text.find("<xml")) + 1,
                                               "<o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" "
                                               "data=\"1\"/></o:shapelayout>");
                                   text.insert(text.rfind("</xml>"), kUnbuiltShape);
                                 });
}

TXlsFile& Opened(TXlsFile& xls, const Bytes& package) {
  auto in = MemoryStream(package);
  xls.Open(*in);
  return xls;
}

// Every VML shape id of the package, with how many shapes have it.
std::map<std::string, int> VmlShapeIds(const Bytes& package) {
  std::map<std::string, int> ids;
  static const std::regex id("<v:shape [^>]*id=\"_x0000_s([0-9]+)\"");
  for (const std::u16string& name : PartNames(package)) {
    if (!name.ends_with(u".vml")) continue;
    const std::string text = PartText(package, name);
    for (std::sregex_iterator at(text.begin(), text.end(), id), end; at != end; ++at) ++ids[(*at)[1]];
  }
  return ids;
}

// The package with the shape the engine cannot build taken out of every legacy drawing, so that the
// engine reads the notes into its model.
Bytes WithoutUnbuiltShapes(const Bytes& package) {
  return PackageWithPartsChanged(package, [](const std::u16string& name, std::string& text) {
    if (!name.ends_with(u".vml")) return;
    static const std::regex shape("<v:shape id=\"_x0000_s[0-9]+\" type=\"#_x0000_t75\".*?</v:shape>");
    text = std::regex_replace(text, shape, "");
  });
}

void ExpectTheNotes(TXlsFile& xls, std::int32_t sheet, const std::string& trace) {
  SCOPED_TRACE(trace + ", sheet " + std::to_string(sheet));
  xls.Set_ActiveSheet(sheet);
  EXPECT_EQ(xls.CommentRowCount(), kNotes[1].Row);
  for (const TNote& n : kNotes) {
    EXPECT_EQ(xls.GetComment(n.Row, n.Col).Value(), n.Text);
    const TCommentPropertiesPtr props = xls.GetCommentProperties(n.Row, n.Col);
    ASSERT_TRUE(props != nullptr && props->Anchor.has_value());
    // The box the engine gave: right of the cell, from a row above it.
    EXPECT_EQ(props->Anchor->Row1, n.Row - 1);
    EXPECT_EQ(props->Anchor->Col1, n.Col + 1);
  }
}

// The workbook with Data copied behind Other (as Sheet3), and Data copied into a new workbook.
struct TCopies {
  Bytes SameBook;
  Bytes OtherBook;
};

TCopies CopiesOfTheKeptSheet() {
  const Bytes package = KeptNotesPackage();
  TXlsFile xls(true);
  Opened(xls, package);
  xls.InsertAndCopySheets(1, 3, 1);
  // A note made after the copy takes an id of its own too.
  xls.InsertAndCopySheets(0, 4, 1);
  xls.Set_ActiveSheet(4);
  xls.SetComment(1, 1, TRichString(u"later"), u"Bo", nullptr);
  TXlsFile source(true);
  Opened(source, package);
  TXlsFile other(true);
  other.NewFile(1);
  other.InsertAndCopySheets(1, 2, 1, &source);
  return {SaveToBytes(xls, TFileFormats::Xlsx), SaveToBytes(other, TFileFormats::Xlsx)};
}

TEST(XlsFileSheetCopyKept, ACopyCarriesNotesKeptAsReadWithPartsAndShapeIdsOfItsOwn) {
  {
    TXlsFile opened(true);
    Opened(opened, KeptNotesPackage());
    ASSERT_EQ(opened.CommentRowCount(), 0) << "the notes were read into the model";
  }
  const TCopies copies = CopiesOfTheKeptSheet();
  const std::map<std::string, int> ids = VmlShapeIds(copies.SameBook);
  // Two notes and the kept shape in each of Data and its copy, and the later note.
  EXPECT_EQ(ids.size(), 7u);
  for (const auto& [id, count] : ids) EXPECT_EQ(count, 1) << "shape id " << id;
  for (const char16_t* part : {u"xl/drawings/vmlDrawing1.vml", u"xl/drawings/vmlDrawing2.vml",
                               u"xl/comments1.xml", u"xl/comments2.xml"})
    EXPECT_NE(PartText(copies.SameBook, part), "") << rtl::Utf16ToUtf8(part);
  // The copy's legacy drawing lists the cluster of its shapes.
  const std::string copyVml = PartText(copies.SameBook, u"xl/drawings/vmlDrawing2.vml");
  std::smatch listed, first;
  ASSERT_TRUE(std::regex_search(copyVml, listed, std::regex("data=\"([0-9]+)\""))) << copyVml;
  ASSERT_TRUE(std::regex_search(copyVml, first, std::regex("_x0000_s([0-9]+)"))) << copyVml;
  EXPECT_EQ(std::stoi(first[1]) / 1024, std::stoi(listed[1]));
  EXPECT_NE(copyVml.find("_x0000_t75"), std::string::npos);

  const struct {
    const char* trace;
    const Bytes& package;
    std::vector<std::int32_t> sheets;
  } cases[] = {{"same workbook", copies.SameBook, {1, 3}}, {"another workbook", copies.OtherBook, {2}}};
  for (const auto& c : cases) {
    // Still kept as read once saved, each sheet's notes are read whole once the shape is gone.
    TXlsFile back(true);
    Opened(back, WithoutUnbuiltShapes(c.package));
    for (const std::int32_t sheet : c.sheets) ExpectTheNotes(back, sheet, c.trace);
  }
}

// ---- threaded comments kept as read

// The ids the threads part gives its comments and mention, and the people it names.
constexpr char kFirstThread[] = "{0A000000-0000-4000-8000-000000000001}";
constexpr char kReply[] = "{0A000000-0000-4000-8000-000000000002}";
constexpr char kSecondThread[] = "{0A000000-0000-4000-8000-000000000003}";
constexpr char kMention[] = "{0A000000-0000-4000-8000-000000000004}";
constexpr char kAnn[] = "{0B000000-0000-4000-8000-000000000001}";  // writes the threads
constexpr char kBo[] = "{0B000000-0000-4000-8000-000000000002}";   // replies
constexpr char kCy[] = "{0B000000-0000-4000-8000-000000000003}";   // is mentioned
constexpr char kDi[] = "{0B000000-0000-4000-8000-000000000004}";   // is named by no thread
constexpr char kEd[] = "{0B000000-0000-4000-8000-000000000005}";   // of the target workbook only

constexpr char kThreadsNamespaces[] =
    " xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments\""
    " xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";

// B2's thread with a reply, E4's with a mention: the notes on B2 and E4 pair with them.
std::string ThreadsXml() {
  const std::string comment = "<threadedComment dT=\"2024-05-01T10:00:00.00\" ";
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<ThreadedComments") +
         kThreadsNamespaces + ">" + comment + "ref=\"B2\" personId=\"" + kAnn + "\" id=\"" + kFirstThread +
         "\"><text>first</text></threadedComment>" + comment + "ref=\"B2\" personId=\"" + kBo + "\" id=\"" +
         kReply + "\" parentId=\"" + kFirstThread + "\"><text>a reply</text></threadedComment>" + comment +
         "ref=\"E4\" personId=\"" + kAnn + "\" id=\"" + kSecondThread +
         "\"><text>@Cy second</text><mentions><mention mentionpersonId=\"" + kCy + "\" mentionId=\"" +
         kMention + "\" startIndex=\"0\" length=\"3\"/></mentions></threadedComment></ThreadedComments>";
}

std::string PersonsXml(const std::vector<std::pair<const char*, const char*>>& people) {
  std::string xml =
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<personList") +
      kThreadsNamespaces + ">";
  for (const auto& [name, id] : people)
    xml += std::string("<person displayName=\"") + name + "\" id=\"" + id + "\" userId=\"" + name +
           "\" providerId=\"None\"/>";
  return xml + "</personList>";
}

std::string PersonsOfTheSource() {
  return PersonsXml({{"Ann", kAnn}, {"Bo", kBo}, {"Cy", kCy}, {"Di", kDi}});
}

// The package with the threads part related to its first sheet and the persons part to its
// workbook, each when given.
Bytes WithThreadParts(const Bytes& package, const std::string& threads, const std::string& persons,
                      std::vector<std::pair<std::u16string, std::string>> more = {}) {
  std::vector<std::pair<std::u16string, std::string>> added = std::move(more);
  if (!threads.empty()) added.emplace_back(u"xl/threadedComments/threadedComment1.xml", threads);
  if (!persons.empty()) added.emplace_back(u"xl/persons/person.xml", persons);
  return PackageWithPartsChanged(
      package,
      [&](const std::u16string& name, std::string& text) {
        const auto before = [&](const char* end, const std::string& element) {
          text.insert(text.rfind(end), element);
        };
        const std::string office = "http://schemas.microsoft.com/office/2017/10/relationships/";
        if (name == u"[Content_Types].xml") {
          if (!threads.empty())
            before("</Types>",
                   "<Override PartName=\"/xl/threadedComments/threadedComment1.xml\" "
                   "ContentType=\"application/vnd.ms-excel.threadedcomments+xml\"/>");
          if (!persons.empty())
            before("</Types>",
                   "<Override PartName=\"/xl/persons/person.xml\" "
                   "ContentType=\"application/vnd.ms-excel.person+xml\"/>");
        } else if (name == u"xl/worksheets/_rels/sheet1.xml.rels" && !threads.empty()) {
          before("</Relationships>",
                 "<Relationship Id=\"rId90\" Type=\"" + office +
                     "threadedComment\" Target=\"../threadedComments/threadedComment1.xml\"/>");
        } else if (name == u"xl/_rels/workbook.xml.rels" && !persons.empty()) {
          before("</Relationships>",
                 "<Relationship Id=\"rId90\" Type=\"" + office + "person\" Target=\"persons/person.xml\"/>");
        }
      },
      added);
}

// The two sources of the copies: notes read into the model (written by openpyxl, their authors
// naming their threads) and notes kept as read.
struct TThreadSource {
  const char* Trace;
  Bytes Package;
};

std::vector<TThreadSource> ThreadSources() {
  const Bytes read = ReadFile(std::filesystem::path(MORVANE_FIXTURES) / "xlsx" / "threaded_notes.xlsx");
  const std::u16string first = u"tc=" + rtl::Utf8ToUtf16(kFirstThread);
  const std::u16string second = u"tc=" + rtl::Utf8ToUtf16(kSecondThread);
  return {{"notes read", WithThreadParts(read, ThreadsXml(), PersonsOfTheSource())},
          {"notes kept as read",
           WithThreadParts(KeptNotesPackage({first, second}), ThreadsXml(), PersonsOfTheSource())}};
}

// The package as the engine writes it again once it has read it.
Bytes ReadAndSaved(const Bytes& package) {
  TXlsFile xls(true);
  Opened(xls, package);
  return SaveToBytes(xls, TFileFormats::Xlsx);
}

// Data copied behind Other, into a new workbook (no persons part), and into a workbook whose persons
// part holds Ann (by another name) and Ed; each read and saved again by the engine.
struct TThreadCopies {
  Bytes SameBook, NewBook, BookWithPersons;
};

TThreadCopies ThreadCopies(const Bytes& source) {
  TXlsFile xls(true);
  Opened(xls, source);
  xls.InsertAndCopySheets(1, 3, 1);
  TXlsFile bare(true);
  bare.NewFile(1);
  bare.InsertAndCopySheets(1, 2, 1, &xls);
  TXlsFile blank(true);
  blank.NewFile(1);
  TXlsFile withPersons(true);
  Opened(withPersons, WithThreadParts(SaveToBytes(blank, TFileFormats::Xlsx), "",
                                      PersonsXml({{"Ann here", kAnn}, {"Ed", kEd}})));
  withPersons.InsertAndCopySheets(1, 2, 1, &xls);
  return {ReadAndSaved(SaveToBytes(xls, TFileFormats::Xlsx)),
          ReadAndSaved(SaveToBytes(bare, TFileFormats::Xlsx)),
          ReadAndSaved(SaveToBytes(withPersons, TFileFormats::Xlsx))};
}

// ---- what a package's threads and notes say

std::string Attribute(const std::string& tag, const std::string& name) {
  std::smatch m;
  return std::regex_search(tag, m, std::regex("\\s" + name + "=\"([^\"]*)\"")) ? m[1].str() : std::string();
}

std::vector<std::string> Tags(const std::string& text, const std::string& name) {
  std::vector<std::string> tags;
  const std::regex tag("<(?:\\w+:)?" + name + "\\b[^>]*>");
  for (std::sregex_iterator at(text.begin(), text.end(), tag), end; at != end; ++at)
    tags.push_back(at->str());
  return tags;
}

// The part a relationship of the part in folder (its "xl/worksheets/", say) leads to.
std::u16string Resolved(std::string folder, std::string target) {
  if (target.starts_with('/')) return rtl::Utf8ToUtf16(target.substr(1));
  while (target.starts_with("../")) {
    target = target.substr(3);
    folder = folder.substr(0, folder.rfind('/', folder.size() - 2) + 1);
  }
  return rtl::Utf8ToUtf16(folder + target);
}

// The targets of a part's relationships by their type's last segment.
std::map<std::string, std::u16string> RelatedParts(const Bytes& package, const std::u16string& part) {
  const std::string name = rtl::Utf16ToUtf8(part);
  const std::string folder = name.substr(0, name.rfind('/') + 1);
  std::map<std::string, std::u16string> related;
  for (const std::string& rel :
       Tags(PartText(package, rtl::Utf8ToUtf16(folder + "_rels/" + name.substr(folder.size()) + ".rels")),
            "Relationship")) {
    const std::string type = Attribute(rel, "Type");
    related[type.substr(type.rfind('/') + 1)] = Resolved(folder, Attribute(rel, "Target"));
  }
  return related;
}

struct TSheetThreads {
  std::map<std::string, std::string> Threads;  // id -> the cell of the thread or reply
  std::map<std::string, std::string> Parents;  // reply id -> parent id
  std::vector<std::string> Mentions;
  std::set<std::string> Persons;
  std::map<std::string, std::string> NoteThreads;  // cell -> the id the note's author names
};

// Every sheet's threads and notes, by sheet name in the workbook's order.
std::vector<std::pair<std::string, TSheetThreads>> ThreadsBySheet(const Bytes& package) {
  std::vector<std::pair<std::string, TSheetThreads>> sheets;
  std::map<std::string, std::u16string> byId;
  for (const std::string& rel : Tags(PartText(package, u"xl/_rels/workbook.xml.rels"), "Relationship"))
    byId[Attribute(rel, "Id")] = Resolved("xl/", Attribute(rel, "Target"));
  for (const std::string& sheet : Tags(PartText(package, u"xl/workbook.xml"), "sheet")) {
    TSheetThreads found;
    const std::map<std::string, std::u16string> related =
        RelatedParts(package, byId[Attribute(sheet, "r:id")]);
    if (const auto threads = related.find("threadedComment"); threads != related.end()) {
      const std::string text = PartText(package, threads->second);
      for (const std::string& comment : Tags(text, "threadedComment")) {
        found.Threads[Attribute(comment, "id")] = Attribute(comment, "ref");
        if (const std::string parent = Attribute(comment, "parentId"); !parent.empty())
          found.Parents[Attribute(comment, "id")] = parent;
        found.Persons.insert(Attribute(comment, "personId"));
      }
      for (const std::string& mention : Tags(text, "mention")) {
        found.Mentions.push_back(Attribute(mention, "mentionId"));
        found.Persons.insert(Attribute(mention, "mentionpersonId"));
      }
    }
    if (const auto notes = related.find("comments"); notes != related.end()) {
      const std::string text = PartText(package, notes->second);
      std::vector<std::string> authors;
      static const std::regex author("<author>([^<]*)</author>");
      for (std::sregex_iterator at(text.begin(), text.end(), author), end; at != end; ++at)
        authors.push_back((*at)[1].str());
      for (const std::string& note : Tags(text, "comment")) {
        const std::string& by = authors.at(std::stoul(Attribute(note, "authorId")));
        if (by.starts_with("tc=")) found.NoteThreads[Attribute(note, "ref")] = by.substr(3);
      }
    }
    sheets.emplace_back(Attribute(sheet, "name"), std::move(found));
  }
  return sheets;
}

// The persons part's people: id -> their names, one a person written.
std::map<std::string, std::vector<std::string>> PersonsOf(const Bytes& package) {
  std::map<std::string, std::vector<std::string>> persons;
  for (const std::string& rel : Tags(PartText(package, u"xl/_rels/workbook.xml.rels"), "Relationship"))
    if (Attribute(rel, "Type").ends_with("/person"))
      for (const std::string& person :
           Tags(PartText(package, Resolved("xl/", Attribute(rel, "Target"))), "person"))
        persons[Attribute(person, "id")].push_back(Attribute(person, "displayName"));
  return persons;
}

// What every package with threads must hold: ids of GUID form that no other comment of the package
// has, replies and notes naming threads of their own sheet (a note the one of its cell), and every
// person named once in the persons part.
void ExpectThreadsWhole(const Bytes& package) {
  static const std::regex guid("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
  std::set<std::string> ids;
  const std::map<std::string, std::vector<std::string>> persons = PersonsOf(package);
  for (const auto& [name, sheet] : ThreadsBySheet(package)) {
    SCOPED_TRACE("sheet " + name);
    std::vector<std::string> own = sheet.Mentions;
    for (const auto& [id, cell] : sheet.Threads) own.push_back(id);
    for (const std::string& id : own) {
      EXPECT_TRUE(std::regex_match(id, guid)) << id;
      EXPECT_TRUE(ids.insert(id).second) << id << " is not the only comment of its id";
    }
    for (const auto& [reply, parent] : sheet.Parents) {
      ASSERT_EQ(sheet.Threads.count(parent), 1u) << reply << " answers " << parent;
      EXPECT_EQ(sheet.Threads.at(parent), sheet.Threads.at(reply));
    }
    for (const auto& [cell, thread] : sheet.NoteThreads) {
      ASSERT_EQ(sheet.Threads.count(thread), 1u) << "the note on " << cell << " names " << thread;
      EXPECT_EQ(sheet.Threads.at(thread), cell);
      EXPECT_EQ(sheet.Parents.count(thread), 0u) << "the note on " << cell << " names a reply";
    }
    if (!sheet.Threads.empty()) {
      EXPECT_EQ(sheet.NoteThreads.size(), sheet.Threads.size() - sheet.Parents.size());
    }
    for (const std::string& person : sheet.Persons) {
      const auto found = persons.find(person);
      ASSERT_NE(found, persons.end()) << person << " is not in the persons part";
      EXPECT_EQ(found->second.size(), 1u) << person;
    }
  }
}

std::vector<std::string> SheetsWithThreads(const Bytes& package) {
  std::vector<std::string> names;
  for (const auto& [name, sheet] : ThreadsBySheet(package))
    if (!sheet.Threads.empty()) names.push_back(name);
  return names;
}

TEST(XlsFileSheetCopyKept, ACopyOfThreadedCommentsGetsThreadsOfItsOwnWhoseNotesNameThem) {
  const std::set<std::string> original = {kFirstThread, kReply, kSecondThread};
  for (const TThreadSource& source : ThreadSources()) {
    SCOPED_TRACE(source.Trace);
    const TThreadCopies copies = ThreadCopies(source.Package);
    const struct {
      const char* trace;
      const Bytes& package;
      bool holdsTheSource;
      std::vector<std::string> sheets;
      std::map<std::string, std::vector<std::string>> persons;
    } cases[] = {
        {"same workbook",
         copies.SameBook,
         true,
         {"Data", "Sheet3"},
         {{kAnn, {"Ann"}}, {kBo, {"Bo"}}, {kCy, {"Cy"}}, {kDi, {"Di"}}}},
        {"new workbook", copies.NewBook, false, {"Data"}, {{kAnn, {"Ann"}}, {kBo, {"Bo"}}, {kCy, {"Cy"}}}},
        {"workbook with persons",
         copies.BookWithPersons,
         false,
         {"Data"},
         {{kAnn, {"Ann here"}}, {kEd, {"Ed"}}, {kBo, {"Bo"}}, {kCy, {"Cy"}}}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.trace);
      ExpectThreadsWhole(c.package);
      EXPECT_EQ(SheetsWithThreads(c.package), c.sheets);
      EXPECT_EQ(PersonsOf(c.package), c.persons);
      for (const auto& [name, sheet] : ThreadsBySheet(c.package)) {
        if (sheet.Threads.empty()) continue;
        std::set<std::string> ids;
        for (const auto& [id, cell] : sheet.Threads) ids.insert(id);
        // The source keeps its ids; every copy has ids of its own.
        if (c.holdsTheSource && name == "Data") {
          EXPECT_EQ(ids, original);
          EXPECT_EQ(sheet.Mentions, std::vector<std::string>{kMention});
        } else {
          EXPECT_EQ(ids.size(), 3u);
          for (const std::string& id : original) EXPECT_EQ(ids.count(id), 0u) << id;
          EXPECT_NE(sheet.Mentions, std::vector<std::string>{kMention});
        }
        EXPECT_EQ(sheet.NoteThreads.size(), 2u);
        EXPECT_EQ(sheet.Persons, (std::set<std::string>{kAnn, kBo, kCy}));
      }
    }
  }
}

TEST(XlsFileSheetCopyKept, ThreadedCommentsOfARealWorkbookCopyPairedWithTheirNotes) {
  const auto path = std::filesystem::path(MORVANE_SHARED_TESTDATA) / "workbooks" / "right-to-left.xlsx";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "shared testdata not present";
  const Bytes source = ReadFile(path);
  TXlsFile xls(true);
  Opened(xls, source);
  const std::int32_t sheets = xls.Get_SheetCount();
  xls.InsertAndCopySheets(1, sheets + 1, 1);
  TXlsFile other(true);
  other.NewFile(1);
  other.InsertAndCopySheets(1, 2, 1, &xls);
  for (const Bytes& package : {ReadAndSaved(SaveToBytes(xls, TFileFormats::Xlsx)),
                               ReadAndSaved(SaveToBytes(other, TFileFormats::Xlsx))}) {
    ExpectThreadsWhole(package);
    EXPECT_FALSE(PersonsOf(package).empty());
  }
  EXPECT_EQ(SheetsWithThreads(ReadAndSaved(SaveToBytes(xls, TFileFormats::Xlsx))).size(),
            static_cast<std::size_t>(sheets + 1));
}

// Threads a copy could not carry whole: refused before anything changes, in either workbook.
TEST(XlsFileSheetCopyKept, ThreadedCommentsACopyCannotCarryAreRefusedBeforeAnyChange) {
  const Bytes notes = ReadFile(std::filesystem::path(MORVANE_FIXTURES) / "xlsx" / "threaded_notes.xlsx");
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string threads = ThreadsXml();
  const std::string missing = "{0A000000-0000-4000-8000-000000000009}";
  const struct {
    const char* trace;
    const char* says;
    Bytes source;
    bool sameBook;
    Bytes target;
  } cases[] = {
      {"a reply to no comment of the sheet",
       "answer no comment",
       WithThreadParts(notes,
                       replaced(threads, std::string("parentId=\"") + kFirstThread, "parentId=\"" + missing),
                       PersonsOfTheSource()),
       true,
       {}},
      {"a comment without an id",
       "ids of their own",
       WithThreadParts(notes, replaced(threads, std::string(" id=\"") + kSecondThread + "\"", ""),
                       PersonsOfTheSource()),
       true,
       {}},
      {"two comments of one id",
       "ids of their own",
       WithThreadParts(
           notes, replaced(threads, std::string(" id=\"") + kSecondThread, std::string(" id=\"") + kReply),
           PersonsOfTheSource()),
       true,
       {}},
      {"threads relating another part",
       "relate other parts",
       WithThreadParts(
           notes, threads, PersonsOfTheSource(),
           {{u"xl/threadedComments/_rels/threadedComment1.xml.rels",
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Type=\"http://example.com/relationships/more\" "
             "Target=\"../persons/person.xml\"/></Relationships>"}}),
       true,
       {}},
      {"a mentioned person missing from the persons part",
       "is missing from",
       WithThreadParts(notes, threads, PersonsXml({{"Ann", kAnn}, {"Bo", kBo}})),
       false,
       {}},
      {"no persons part", "is missing from", WithThreadParts(notes, threads, ""), false, {}},
      {"a persons part of the target that cannot be read", "cannot be read",
       WithThreadParts(notes, threads, PersonsOfTheSource()), false,
       [&] {
         TXlsFile blank(true);
         blank.NewFile(1);
         return WithThreadParts(SaveToBytes(blank, TFileFormats::Xlsx), "",
                                replaced(PersonsXml({{"Ed", kEd}}), "</personList>", ""));
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace);
    TXlsFile source(true);
    Opened(source, c.source);
    TXlsFile target(true);
    if (c.target.empty())
      target.NewFile(1);
    else
      Opened(target, c.target);
    TXlsFile& into = c.sameBook ? source : target;
    const std::int32_t sheets = into.Get_SheetCount();
    try {
      into.InsertAndCopySheets(1, sheets + 1, 1, c.sameBook ? nullptr : &source);
      ADD_FAILURE() << "copied";
    } catch (const ETabulonException& e) {
      EXPECT_NE(rtl::Utf16ToUtf8(e.Message()).find(c.says), std::string::npos)
          << rtl::Utf16ToUtf8(e.Message());
    }
    EXPECT_EQ(into.Get_SheetCount(), sheets);
    // A sheet without threads still copies.
    if (!c.sameBook) into.InsertAndCopySheets(2, sheets + 1, 1, &source);
  }
}

// The kept notes are written back as read, and a note of the model would need a legacy drawing
// of its own: adding one is refused before anything changes, and the kept ones stay whole.
TEST(XlsFileSheetCopyKept, ANoteAddedBesideNotesKeptAsReadIsRefusedLeavingThemWhole) {
  TXlsFile xls(true);
  Opened(xls, KeptNotesPackage());
  xls.Set_ActiveSheet(1);
  EXPECT_THROW(xls.SetComment(7, 1, TRichString(u"third"), u"Cy", nullptr), ETabulonException);
  EXPECT_EQ(xls.CommentRowCount(), 0);
  // Deleting a note the cell does not have changes nothing either way.
  xls.SetComment(7, 1, TRichString(), u"", nullptr);
  const Bytes saved = SaveToBytes(xls, TFileFormats::Xlsx);
  std::size_t comments = 0;
  for (const std::u16string& name : PartNames(saved)) comments += name.starts_with(u"xl/comments") ? 1 : 0;
  EXPECT_EQ(comments, 1u);
  TXlsFile back(true);
  Opened(back, WithoutUnbuiltShapes(saved));
  ExpectTheNotes(back, 1, "saved after the refusal");
}

// ---- other programs

constexpr char kKeptCopyReaders[] = R"py(import os
g = convert.__globals__
out = open('kept.txt', 'w')
try:
    import openpyxl
    for path in sorted(f for f in os.listdir('.') if f.endswith('.xlsx')):
        book = shared_load('openpyxl', path)
        for sheet in book.worksheets:
            for row in sheet.iter_rows():
                for cell in row:
                    if cell.comment is not None:
                        out.write('openpyxl %s %s!%s %s\n' % (path, sheet.title, cell.coordinate, cell.comment.text))
except ImportError:
    pass
desktop = office_desktop()
if desktop is not None:
    import uno
    for path in sorted(f for f in os.listdir('.') if f.endswith('.xlsx')):
        doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(path)), '_blank', 0,
                                           (g['prop']('Hidden', True),))
        try:
            for s in range(doc.Sheets.Count):
                sheet = doc.Sheets.getByIndex(s)
                for a in range(sheet.Annotations.Count):
                    note = sheet.Annotations.getByIndex(a)
                    out.write('libreoffice %s %s!%d,%d %s\n' % (path, sheet.Name, note.Position.Row + 1,
                              note.Position.Column + 1, note.String))
        finally:
            doc.close(True)
out.close()
)py";

std::string& KeptCopyFailure() {
  static std::string failure;
  return failure;
}

void WriteCopies(const std::filesystem::path& dir,
                 const std::vector<std::pair<std::string, const Bytes*>>& files) {
  for (const auto& [name, bytes] : files)
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
}

void ProduceKeptCopies(const std::filesystem::path& dir) {
  try {
    const TCopies copies = CopiesOfTheKeptSheet();
    WriteCopies(dir, {{"same.xlsx", &copies.SameBook}, {"other.xlsx", &copies.OtherBook}});
  } catch (const rtl::Exception& e) {
    KeptCopyFailure() = rtl::Utf16ToUtf8(e.Message());
  }
}

const TReaderBatchProducer kKeptCopyProducer("kept note copies", kKeptCopyReaders, ProduceKeptCopies);

std::string& ThreadCopyFailure() {
  static std::string failure;
  return failure;
}

// Each source's copies: "<source>-same.xlsx", "-new.xlsx" and "-persons.xlsx".
void ProduceThreadCopies(const std::filesystem::path& dir) {
  try {
    const char* names[] = {"read", "kept"};
    const std::vector<TThreadSource> sources = ThreadSources();
    for (std::size_t i = 0; i < sources.size(); ++i) {
      const TThreadCopies copies = ThreadCopies(sources[i].Package);
      const std::string name = names[i];
      WriteCopies(dir, {{name + "-same.xlsx", &copies.SameBook},
                        {name + "-new.xlsx", &copies.NewBook},
                        {name + "-persons.xlsx", &copies.BookWithPersons}});
    }
  } catch (const rtl::Exception& e) {
    ThreadCopyFailure() = rtl::Utf16ToUtf8(e.Message());
  }
}

const TReaderBatchProducer kThreadCopyProducer("threaded note copies", kKeptCopyReaders, ProduceThreadCopies);

// What the readers saw: "reader file" -> "sheet!cell text" of every note; empty when neither is
// installed.
std::map<std::string, std::set<std::string>> NotesTheReadersSaw(const std::string& producer,
                                                                const std::string& failure) {
  const TReaderBatchResult& batch = ReaderBatch(producer);
  EXPECT_EQ(batch.ProduceError, "");
  EXPECT_EQ(failure, "");
  std::map<std::string, std::set<std::string>> seen;
  if (!batch.Ran || !batch.ProduceError.empty() || !failure.empty()) return seen;
  EXPECT_FALSE(std::filesystem::exists(batch.Dir / "reader.err"))
      << ReadFile(batch.Dir / "reader.err").data();
  std::ifstream in(batch.Dir / "kept.txt");
  for (std::string reader, file, rest; in >> reader >> file && std::getline(in, rest);)
    seen[reader + " " + file].insert(rest.substr(1));
  return seen;
}

TEST(XlsFileSheetCopyKept, OpenpyxlAndLibreOfficeReadTheNotesOfEveryCopy) {
  const std::map<std::string, std::set<std::string>> seen =
      NotesTheReadersSaw("kept note copies", KeptCopyFailure());
  if (seen.empty()) GTEST_SKIP() << "neither python3 nor openpyxl nor LibreOffice is at hand";
  const std::set<std::string> sameOpenpyxl = {"Data!B2 first", "Data!E4 second", "Sheet3!B2 first",
                                              "Sheet3!E4 second", "Sheet4!A1 later"};
  for (const auto& [key, notes] : seen) {
    SCOPED_TRACE(key);
    std::set<std::string> expected;
    const bool same = key.ends_with("same.xlsx");
    if (key.starts_with("openpyxl")) {
      expected = same ? sameOpenpyxl : std::set<std::string>{"Data!B2 first", "Data!E4 second"};
    } else {
      expected = same ? std::set<std::string>{"Data!2,2 first", "Data!4,5 second", "Sheet3!2,2 first",
                                              "Sheet3!4,5 second", "Sheet4!1,1 later"}
                      : std::set<std::string>{"Data!2,2 first", "Data!4,5 second"};
    }
    EXPECT_EQ(notes, expected);
  }
}

TEST(XlsFileSheetCopyKept, OpenpyxlAndLibreOfficeReadTheNotesOfEveryCopyOfThreads) {
  const std::map<std::string, std::set<std::string>> seen =
      NotesTheReadersSaw("threaded note copies", ThreadCopyFailure());
  if (seen.empty()) GTEST_SKIP() << "neither python3 nor openpyxl nor LibreOffice is at hand";
  // Every file of every reader that ran.
  EXPECT_EQ(seen.size() % 6, 0u);
  for (const auto& [key, notes] : seen) {
    SCOPED_TRACE(key);
    std::set<std::string> expected;
    const bool openpyxl = key.starts_with("openpyxl");
    for (const char* sheet : {"Data", "Sheet3"}) {
      if (std::string(sheet) == "Sheet3" && !key.ends_with("same.xlsx")) continue;
      expected.insert(std::string(sheet) + (openpyxl ? "!B2 first" : "!2,2 first"));
      expected.insert(std::string(sheet) + (openpyxl ? "!E4 second" : "!4,5 second"));
    }
    EXPECT_EQ(notes, expected);
  }
}

}  // namespace
}  // namespace apitest
