// Kept parts: trees of package parts gathered by the reader and written back by the writer, with
// repeated parts, cycles, deep chains and missing targets; and whole-part reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/parts_and_relationships.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/warning_listener.h"
#include "engine/package/kept_relationship_ids.h"
#include "engine/package/opc_package.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/records/encryption_data.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/text_file.h"
#include "platform/rtl/ustring.h"

#include "tests/support/process_slots.h"

using namespace tabulon;

namespace {

// Builds packages in memory from lists of parts and relationships, gathers their parts as trees
// with the reader, and compares the trees as short text. Many tests then write a tree into a new
// package and look at its entries, which shows whether names, ids and bytes survive the round
// trip. The trees own their nodes, while nodes for the same part share one copy of its bytes.
// Missing targets are checked with errors raised, reported to a listener or passed over, depending
// on how the tree is asked for. A last test filters XML text by the relationship ids that were
// written.
const std::u16string kType = u"urn:test:kept";
const std::u16string kT = u"http://schemas.openxmlformats.org";

// Mode comes before Type, so an external relationship needs just a fourth value, while another
// type needs the mode spelled out as 0 first. An empty Source stands for the package itself.
struct TRel {
  std::u16string Source, Target, Id;
  std::int32_t Mode = 0;
  std::u16string Type = kType;
};

// A package made of the given parts (name and bytes) and relationships.
std::unique_ptr<rtl::TMemoryStream> Package(const std::vector<std::pair<std::u16string, std::string>>& parts,
                                            const std::vector<TRel>& rels) {
  auto ms = std::make_unique<rtl::TMemoryStream>();
  {
    TPackageWriter w(*ms);
    for (const auto& [name, bytes] : parts)
      w.CreatePart(name, u"application/x-kept")
          ->GetStream()
          .Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    // Targets are not checked against the parts given, which is how the tests below make
    // relationships to parts that do not exist.
    for (const TRel& r : rels) w.CreateRelationship(r.Source, r.Target, r.Mode, r.Type, r.Id);
    w.Close();
  }
  // The block above has closed and destroyed the writer by now, so the stream can be rewound for a
  // reader.
  ms->SetPosition(0);
  return ms;
}

// Keeps a package's stream and its reader together. The order of the members matters: they are
// initialised in this order and destroyed in reverse, so the reader finds a live stream at both
// ends.
struct TOpened {
  explicit TOpened(std::unique_ptr<rtl::TStream> s, bool suppress = false, std::u16string file = u"k.xlsx")
      : stream(std::move(s)), reader(*stream, false, nullptr, std::move(file), 16, suppress, false, strict) {}
  std::unique_ptr<rtl::TStream> stream;
  // Declared before the reader, whose constructor takes it as an argument and would otherwise get
  // an uninitialised value.
  bool strict = false;
  TOpenXmlReader reader;
};

// Returns -1 when nothing is raised. Exceptions of other kinds pass through and fail the test.
std::int32_t AdapterCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const ETabulonXlsAdapterException& e) {
    return e.ErrorCode();
  }
  return -1;
}

// "name(child child...)"; a relationship kept alone shows as "->target".
std::u16string Shape(const TPartsAndRelationships& p) {
  // Calls itself for each level, so it suits the small trees here; the test with the deep chain
  // walks its tree with a loop instead.
  std::u16string s = p.IsEmpty() ? u"->" + p.Relationship.Target : p.PartName;
  if (p.Children == nullptr || p.Children->empty()) return s;
  s += u"(";
  // Comparing with the last element decides where the space goes, which leaves none before the
  // closing bracket.
  for (const auto& c : *p.Children) s += Shape(*c) + (c == p.Children->back() ? u"" : u" ");
  return s + u")";
}

std::string EntryBytes(rtl::TStream& package, const std::u16string& name) {
  package.SetPosition(0);
  // The package is rewound first, so several entries can be read from one stream in turn.
  TZippyReader zip;
  zip.Open(package, false);
  auto s = zip.GetFile(name);
  std::string bytes(static_cast<std::size_t>(s->GetSize()), '\0');
  // An empty entry needs no read, and its buffer has no bytes to fill.
  if (!bytes.empty()) s->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return bytes;
}

}  // namespace

TEST(OpenXmlKeptParts, RepeatedPartsAndCyclesAreKeptOnce) {
  const std::string big(200000, 'p');
  // Package -> a; a -> b, c, a (itself); b -> a (back), d; c -> d (a second path); d is most of the package.
  auto ms = Package({{u"/k/a.bin", "A"}, {u"/k/b.bin", "B"}, {u"/k/c.bin", "C"}, {u"/k/d.png", big}},
                    {{u"", u"k/a.bin", u"rId1"},
                     {u"/k/a.bin", u"b.bin", u"rId1"},
                     {u"/k/a.bin", u"c.bin", u"rId2"},
                     {u"/k/a.bin", u"a.bin", u"rId3"},
                     {u"/k/b.bin", u"a.bin", u"rId1"},
                     {u"/k/b.bin", u"d.png", u"rId2"},
                     {u"/k/c.bin", u"/k/d.png", u"rId1"},
                     {u"/k/c.bin", u"http://x.test/", u"rId2", 1}});
  TOpened o(std::move(ms));
  TOpenXmlReader::TKeptParts trees = o.reader.GetAllParts(u"", {});
  ASSERT_EQ(trees.size(), 1u);
  const TPartsAndRelationships& a = *trees[0];
  // The part a.bin appears three times, but just its first node has children. Under b and under
  // itself it is a leaf, which is what ends the cycles. The part d.png hangs under both b and c.
  EXPECT_EQ(Shape(a), u"/k/a.bin(/k/b.bin(/k/a.bin /k/d.png) /k/c.bin(/k/d.png ->http://x.test/) /k/a.bin)");
  // Child 0 of a is b, and child 1 of b is d; the next line reaches the same part as child 0 of c.
  const TPartsAndRelationships& viaB = *(*(*a.Children)[0]->Children)[1];
  const TPartsAndRelationships& viaC = *(*(*a.Children)[1]->Children)[0];
  EXPECT_EQ(viaB.Data, viaC.Data);  // one copy of the bytes
  EXPECT_EQ(viaB.Data->size(), big.size());
  // Each node keeps its own relationship even though the bytes are shared: c names d by an
  // absolute target, spelled as in the source package.
  EXPECT_EQ(viaC.Relationship.Target, u"/k/d.png");

  // A clone keeps one copy too, shares nothing with the source, and the source can go first.
  std::unique_ptr<TPartsAndRelationships> clone = a.Clone();
  // Destroys the nodes that a, viaB and viaC refer to. From here on, just the clone may be used.
  trees.clear();
  const TPartsAndRelationships& cb = *(*(*clone->Children)[0]->Children)[1];
  const TPartsAndRelationships& cc = *(*(*clone->Children)[1]->Children)[0];
  EXPECT_EQ(cb.Data, cc.Data);
  EXPECT_EQ(Shape(*clone),
            u"/k/a.bin(/k/b.bin(/k/a.bin /k/d.png) /k/c.bin(/k/d.png ->http://x.test/) /k/a.bin)");

  // Written back: each part once, every relationship kept.
  rtl::TMemoryStream out;
  {
    TOpenXmlWriter w(&out, true, TOpenXmlNamespaces::GetNamespaces(false));
    w.CreatePart(u"/k/a.bin", u"application/x-taken");  // the name is taken: a gets another
    // The id given here is used for the topmost relationship in place of the rId1 it was read
    // with.
    w.WriteAllParts(u"rId9", u"", *clone);
    w.Close();
  }
  out.SetPosition(0);
  TZippyReader zip;
  zip.Open(out, false);
  std::int32_t parts = 0;
  // Relationship entries are left out of the count, as their names contain "_rels".
  for (std::int32_t i = 0; i < zip.Files().Count(); ++i)
    if (zip.Files().Item(i).Name.find(u"_rels") == std::u16string::npos) ++parts;
  EXPECT_EQ(parts, 6);  // a.bin, a1.bin, b, c, d and the content types
  EXPECT_EQ(EntryBytes(out, u"k/d.png"), big);
  EXPECT_EQ(EntryBytes(out, u"k/a1.bin"), "A");
  const std::string rootRels = EntryBytes(out, u"_rels/.rels");
  EXPECT_NE(rootRels.find("Id=\"rId9\""), std::string::npos) << rootRels;
  // The renamed part must be followed by all that points to it: the package here, then its
  // relationship to itself, then the one coming back from b.
  EXPECT_NE(rootRels.find("Target=\"k/a1.bin\""), std::string::npos) << rootRels;
  const std::string aRels = EntryBytes(out, u"k/_rels/a1.bin.rels");
  EXPECT_NE(aRels.find("Id=\"rId3\" Type=\"urn:test:kept\" Target=\"a1.bin\""), std::string::npos) << aRels;
  EXPECT_NE(EntryBytes(out, u"k/_rels/b.bin.rels").find("Target=\"a1.bin\""), std::string::npos);
  const std::string cRels = EntryBytes(out, u"k/_rels/c.bin.rels");
  // The source used the absolute target /k/d.png; the writer puts out one relative to the folder
  // of c.
  EXPECT_NE(cRels.find("Target=\"d.png\""), std::string::npos) << cRels;
  // c names its outside target by rId2: the relationship comes back with it, though no part does.
  EXPECT_NE(
      cRels.find("Id=\"rId2\" Type=\"urn:test:kept\" Target=\"http://x.test/\" TargetMode=\"External\""),
      std::string::npos)
      << cRels;
}

TEST(OpenXmlKeptParts, ReadOtherPartsLeavesUnknownPartsToTheTreeReaders) {
  TOpened o(Package({{u"/k/a.bin", "A"}}, {{u"", u"k/a.bin", u"rId1"}}));
  // An unknown part is not returned by this call, and calling it must not hide the part from
  // GetAllParts on the next line.
  EXPECT_TRUE(o.reader.ReadOtherParts().empty());
  EXPECT_EQ(o.reader.GetAllParts(u"", {}).size(), 1u);
}

TEST(OpenXmlKeptParts, DeepChainIsGatheredClonedWrittenAndFreed) {
  // A walk that called itself for each level would need 10000 nested calls. Gathering, cloning,
  // writing and freeing each have to cope with such a tree.
  constexpr int kDepth = 10000;
  std::vector<std::pair<std::u16string, std::string>> parts;
  std::vector<TRel> rels{{u"", u"p0.bin", u"rId1"}};
  for (int i = 0; i < kDepth; ++i) {
    const std::u16string name = u"/p" + rtl::Utf8ToUtf16(std::to_string(i)) + u".bin";
    parts.push_back({name, std::to_string(i)});
    // The last part has no successor, so the chain ends in a node with an empty list of children.
    if (i + 1 < kDepth)
      rels.push_back({name, u"p" + rtl::Utf8ToUtf16(std::to_string(i + 1)) + u".bin", u"rId1"});
  }
  TOpened o(Package(parts, rels));
  // The tree is moved out of the temporary list before that list is destroyed at the end of the
  // statement.
  std::unique_ptr<TPartsAndRelationships> tree = std::move(o.reader.GetAllParts(u"", {})[0]);
  std::unique_ptr<TPartsAndRelationships> clone = tree->Clone();
  // Starts at 1 for the root and adds one per step down, so the chain of 10000 parts gives exactly
  // 10000.
  int depth = 1;
  for (const TPartsAndRelationships* p = clone.get(); !p->Children->empty(); p = (*p->Children)[0].get())
    ++depth;
  EXPECT_EQ(depth, kDepth);
  rtl::TMemoryStream out;
  {
    TOpenXmlWriter w(&out, true, TOpenXmlNamespaces::GetNamespaces(false));
    w.WriteAllParts(u"rId1", u"", *tree);
    w.Close();
  }
  // The deepest part is numbered from zero, so its name and its content are 9999.
  EXPECT_EQ(EntryBytes(out, u"p9999.bin"), "9999");
  // Freeing is part of the test: both trees must go without running out of stack.
  tree.reset();
  clone.reset();
}

TEST(OpenXmlKeptParts, TooManyEntriesAreRefused) {
  std::vector<TRel> rels{{u"", u"s.bin", u"rId1"}};
  // One part with 65536 relationships to itself, under the ids r0 to r65535. Together with the one
  // from the package that makes 65537 entries for a single part, so the refusal depends on the
  // number of entries and not of parts.
  for (int i = 0; i < 65536; ++i)
    rels.push_back({u"/s.bin", u"s.bin", u"r" + rtl::Utf8ToUtf16(std::to_string(i))});
  TOpened o(Package({{u"/s.bin", "s"}}, rels));
  EXPECT_EQ(AdapterCode([&] { o.reader.GetAllParts(u"", {}); }), 4);
}

TEST(OpenXmlKeptParts, MissingParts) {
  // Each block below builds its own copy, because an opened package takes over its stream. Three
  // targets are missing: nothing.bin at the top, gone.bin under src.xml and also-gone.bin under
  // k.bin.
  const auto package = [] {
    return Package({{u"/x/src.xml", "<src/>"}, {u"/x/k.bin", "K"}},
                   {{u"", u"x/src.xml", u"rId1"},
                    {u"", u"nothing.bin", u"rId2"},
                    {u"", u"x/k.bin", u"rId3", 0, u"urn:test:excluded"},
                    {u"/x/src.xml", u"k.bin", u"rIdK"},
                    {u"/x/src.xml", u"gone.bin", u"rIdG"},
                    {u"/x/k.bin", u"also-gone.bin", u"rId1"}});
  };
  {
    // Gathered from the package's own relationships: an empty entry for a missing target,
    // missing parts further down left out silently, excluded types left out.
    TOpened o(package());
    const std::u16string excluded[] = {u"urn:test:excluded"};
    TOpenXmlReader::TKeptParts trees = o.reader.GetAllParts(u"", excluded);
    // Of the three relationships at the top, the one with the excluded type is dropped; the
    // existing part and the missing one remain.
    ASSERT_EQ(trees.size(), 2u);
    // The part k.bin still appears here because src.xml names it with a type that is not excluded.
    // The exclusion removed just the relationship from the package.
    EXPECT_EQ(Shape(*trees[0]), u"/x/src.xml(/x/k.bin)");
    EXPECT_TRUE(trees[1]->IsEmpty());
    // The entry for a missing part does not keep the relationship's id, unlike an entry for a
    // target outside the package, which keeps its whole relationship.
    EXPECT_EQ(trees[1]->Relationship.Id, u"");
    // Asks for the one type instead of leaving it out, so k.bin is the single result.
    EXPECT_EQ(o.reader.GetAllPartsInclusive(u"", u"urn:test:excluded").size(), 1u);
    // The empty entry writes nothing.
    rtl::TMemoryStream out;
    TOpenXmlWriter w(&out, true, TOpenXmlNamespaces::GetNamespaces(false));
    w.WriteAllParts(u"rId5", u"", *trees[1]);
    w.Close();
    out.SetPosition(0);
    TZippyReader zip;
    zip.Open(out, false);
    // Not even a relationship part for the package is written, so id rId5 leaves no trace.
    EXPECT_EQ(zip.Files().Count(), 1);  // the content types alone
  }
  {
    // Read from a part: missing targets raise with the default error actions.
    TOpened o(package());
    // ReadAllParts looks up its id among the relationships of the selected part, so a part has to
    // be selected first.
    o.reader.SelectMasterPartFromUri(u"/x/src.xml", u"");
    try {
      o.reader.ReadAllParts(u"rIdG");
      // Reached when nothing is raised, which would otherwise let the test pass without a check.
      ADD_FAILURE() << "a missing part was not reported";
    } catch (const ETabulonXlsAdapterException& e) {
      EXPECT_EQ(e.ErrorCode(), 86);
      // The target "gone.bin" is resolved against /x/src.xml before it is reported, so the message
      // carries the full part name.
      EXPECT_EQ(e.Message(), u"The file \"k.xlsx\" doesn't contain the part \"/x/gone.bin\".");
    }
    // A missing part further down is told, with the part that names it, and the tree goes without it.
    std::vector<std::u16string> told;
    // Held in an optional so that the handler can be removed before the messages are compared, and
    // before the list it writes to goes away.
    std::optional<morvane::testing::TErrorHandlerScope> listening(
        std::in_place, [&](const TTabulonErrorInfo& info) { told.push_back(info.Message()); });
    EXPECT_EQ(Shape(*o.reader.ReadAllParts(u"rIdK")), u"/x/k.bin");
    listening.reset();
    EXPECT_EQ(told, (std::vector<std::u16string>{
                        u"The file \"k.xlsx\" doesn't contain the part "
                        u"\"/x/also-gone.bin\". The part \"/x/k.bin\" names it as \"rId1\"."}));
  }
  {
    // Suppressed: reported to the listener, and the tree comes back.
    std::vector<std::u16string> reported;
    std::optional<morvane::testing::TErrorHandlerScope> listening(
        std::in_place, [&](const TTabulonErrorInfo& info) {
          // The cast gives null for another kind of report, and the assertion then leaves the
          // lambda before the pointer is used.
          const auto* missing = dynamic_cast<const TXlsxMissingPartError*>(&info);
          ASSERT_NE(missing, nullptr);
          reported.push_back(missing->PartName);
        });
    // The second argument suppresses errors: the missing part that raised in the block above now
    // goes to the listener, and the call returns an empty tree.
    TOpened o(package(), true);
    o.reader.SelectMasterPartFromUri(u"/x/src.xml", u"");
    EXPECT_TRUE(o.reader.ReadAllParts(u"rIdG")->IsEmpty());
    EXPECT_EQ(Shape(*o.reader.ReadAllParts(u"rIdK")), u"/x/k.bin");
    listening.reset();
    // One report for each call, in the order of the calls: the part asked for itself, then the one
    // missing below k.bin.
    EXPECT_EQ(reported, (std::vector<std::u16string>{u"/x/gone.bin", u"/x/also-gone.bin"}));
  }
}

TEST(OpenXmlKeptParts, OutsideTargetsAtTheTopAreKeptAsTheirRelationships) {
  // Of the package and of a part, beside a part that is there.
  TOpened o(Package({{u"/k/a.bin", "A"}}, {{u"", u"http://x.test/root", u"rId1", 1},
                                           {u"", u"k/a.bin", u"rId2"},
                                           {u"/k/a.bin", u"file:///c:/outside.bin", u"rId1", 1}}));
  // The lists own their trees and cannot be copied, so they are moved in one by one rather than
  // given in braces, which would need copies.
  const std::vector<TOpenXmlReader::TKeptParts> gathered = [&] {
    std::vector<TOpenXmlReader::TKeptParts> all;
    all.push_back(o.reader.GetAllParts(u"", {}));
    all.push_back(o.reader.GetAllPartsInclusive(u"", kType));
    all.push_back(o.reader.GetAllParts(u"/k/a.bin", {}));
    return all;
  }();
  // One row for each of the three calls above. The third starts from a.bin itself, so the outside
  // target that was its child is now at the top.
  const std::vector<std::u16string> shapes[] = {
      {u"->http://x.test/root", u"/k/a.bin(->file:///c:/outside.bin)"},
      {u"->http://x.test/root", u"/k/a.bin(->file:///c:/outside.bin)"},
      {u"->file:///c:/outside.bin"}};
  for (std::size_t i = 0; i < gathered.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<std::u16string> got;
    for (const auto& tree : gathered[i]) got.push_back(Shape(*tree));
    EXPECT_EQ(got, shapes[i]);
  }
  const TPartsAndRelationships& root = *gathered[0][0];
  EXPECT_TRUE(root.LeadsOutside());
  EXPECT_EQ(root.Relationship, (TRelationship{u"rId1", u"http://x.test/root", kType, 1}));
  // The part a.bin has a child that leads outside but is a part itself, so the answer concerns the
  // node alone and not what hangs below it.
  EXPECT_FALSE(gathered[0][1]->LeadsOutside());

  // Written back as the relationship alone: no part.
  rtl::TMemoryStream out;
  {
    TOpenXmlWriter w(&out, true, TOpenXmlNamespaces::GetNamespaces(false));
    w.WriteAllParts(u"rId7", u"", root);
    w.Close();
  }
  out.SetPosition(0);
  TZippyReader zip;
  zip.Open(out, false);
  EXPECT_EQ(zip.Files().Count(), 2);  // the content types and the package's relationships
  const std::string rels = EntryBytes(out, u"_rels/.rels");
  EXPECT_NE(
      rels.find("Id=\"rId7\" Type=\"urn:test:kept\" Target=\"http://x.test/root\" TargetMode=\"External\""),
      std::string::npos)
      << rels;
}

TEST(OpenXmlKeptParts, WholePartReads) {
  // The three elements cover three cases in turn: an id that leads to a part, an id whose target
  // is the text "NULL", and no id at all.
  auto ms = Package(
      {{u"/x/src.xml",
        "<src xmlns:r=\"" + rtl::Utf16ToUtf8(kT) +
            "/officeDocument/2006/relationships\"><a r:embed=\"rId1\"/><b r:embed=\"rId2\"/><c/></src>"},
       {u"/x/media/p.bin", "0123456789"}},
      {{u"/x/src.xml", u"media/p.bin", u"rId1"}, {u"/x/src.xml", u"NULL", u"rId2"}});
  TOpened o(std::move(ms));
  o.reader.SelectMasterPartFromUri(u"/x/src.xml", u"");
  std::u16string contentType, target;
  std::vector<std::uint8_t> data;
  // The first step reaches src and the second reaches a, the first element with an id.
  ASSERT_TRUE(o.reader.NextTag() && o.reader.NextTag());
  // Asks for 8 bytes more than the part holds and for the part to start at offset 4. With 10 bytes
  // of content the buffer is 18 long: content at 4 to 13, and 4 bytes on each side of it.
  o.reader.GetRelationshipData(u"embed", 8, 4, contentType, target, data);
  EXPECT_EQ(contentType, u"application/x-kept");
  EXPECT_EQ(target, u"media/p.bin");
  ASSERT_EQ(data.size(), 18u);
  EXPECT_EQ(std::string(data.begin() + 4, data.begin() + 14), "0123456789");
  // The room before the content comes back as zeros, ready for the caller to fill in.
  EXPECT_EQ(std::string(data.begin(), data.begin() + 4), std::string(4, '\0'));
  // The part must fit after the offset.
  EXPECT_THROW(o.reader.GetRelationshipData(u"embed", 2, 4, contentType, target, data), rtl::Exception);
  for (int i = 0; i < 2; ++i) {  // the target "NULL", then no id attribute
    o.reader.FinishTag();
    o.reader.GetRelationshipData(u"embed", 8, 4, contentType, target, data);
    // Both results must be emptied, so that a caller reusing its variables does not take an
    // earlier part for this one.
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(contentType, u"");
  }
  std::vector<std::uint8_t> whole;
  // Takes a full part name instead of an attribute and adds no extra bytes, so the size is that of
  // the content.
  o.reader.GetPart(u"/x/media/p.bin", contentType, whole);
  EXPECT_EQ(whole.size(), 10u);
}

TEST(OpenXmlKeptParts, SharedWorkbookThumbnailsSurviveAWriteBack) {
  const std::filesystem::path dir = std::filesystem::path(MORVANE_SHARED_TESTDATA) / "workbooks";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no shared workbooks";
  // These types are excluded when gathering, which leaves the thumbnail as the single tree
  // expected from each file.
  const std::u16string known[] = {kT + u"/package/2006/relationships/metadata/core-properties",
                                  kT + u"/officeDocument/2006/relationships/extended-properties",
                                  kT + u"/officeDocument/2006/relationships/custom-properties",
                                  kT + u"/officeDocument/2006/relationships/officeDocument"};
  const std::u16string thumbnailType = kT + u"/package/2006/relationships/metadata/thumbnail";
  for (const char* file :
       {"commentTest.xlsx", "GeneralFormatTests.xlsx", "ElapsedFormatTests.xlsx", "TextFormatTests.xlsx"}) {
    SCOPED_TRACE(file);
    const std::string bytes = rtl::LoadBytesFromFile(rtl::Utf8ToUtf16((dir / file).string()));
    auto ms = std::make_unique<rtl::TMemoryStream>();
    ms->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    ms->SetPosition(0);
    TOpened o(std::move(ms));
    TOpenXmlReader::TKeptParts trees = o.reader.GetAllParts(u"", known);
    // Stops the test here on a different count, as the next line uses the first tree.
    ASSERT_EQ(trees.size(), 1u);
    const TPartsAndRelationships& thumb = *trees[0];
    EXPECT_EQ(thumb.PartName, u"/docProps/thumbnail.jpeg");
    EXPECT_EQ(thumb.ContentType, u"image/jpeg");
    EXPECT_EQ(thumb.Relationship.Type, thumbnailType);
    if (std::string(file) == "commentTest.xlsx") {
      EXPECT_EQ(thumb.Data->size(), 26088u);
    }

    // Created on the heap because the second TOpened takes ownership of it.
    auto out = std::make_unique<rtl::TMemoryStream>();
    {
      TOpenXmlWriter w(out.get(), true, TOpenXmlNamespaces::GetNamespaces(false));
      w.WriteAllParts(thumb.Relationship.Id, u"", thumb);
      w.Close();
    }
    out->SetPosition(0);
    TOpened back(std::move(out));
    // No exclusions are needed this time: the new package holds the thumbnail and nothing else at
    // the top.
    TOpenXmlReader::TKeptParts again = back.reader.GetAllParts(u"", {});
    ASSERT_EQ(again.size(), 1u);
    // Compares the bytes themselves and not the pointers, since the two packages were read
    // separately.
    EXPECT_EQ(*again[0]->Data, *thumb.Data);
    EXPECT_EQ(again[0]->Relationship.Type, thumbnailType);
    EXPECT_EQ(again[0]->ContentType, u"image/jpeg");
  }
}

// Kept objects each stand alone: a child naming an id whose part is not written goes whole (with
// its choice block), the others stay; with none left, or with the id on the element itself, the
// element goes.
TEST(KeptRelationshipIds, ChildrenNamingUnwrittenIdsGoEachOnItsOwn) {
  const std::u16string r =
      u" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
  const std::u16string mc = u" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";
  // The id appears twice, in the choice and in its fallback, so removing one element alone would
  // leave the other pointing at nothing. The inner id rIdP counts as written below, so it does not
  // cause a removal.
  const auto block = [](const std::u16string& id) {
    return u"<mc:AlternateContent><mc:Choice Requires=\"x14\"><oleObject r:id=\"" + id +
           u"\"><objectPr r:id=\"rIdP\"/></oleObject></mc:Choice><mc:Fallback><oleObject r:id=\"" + id +
           u"\"/></mc:Fallback></mc:AlternateContent>";
  };
  struct Case {
    std::u16string xml;
    std::u16string expected;
    bool leftOut;
  };
  // The first row loses its second block whole, fallback included. In the second, the space
  // between the two controls stays after the first is taken out. The third needs no change and
  // must come back as it was. The last two give an empty string: one has no child left, and the
  // other has the unwritten id on the outer element, although its child is fine.
  const Case cases[] = {
      {u"<oleObjects" + r + mc + u">" + block(u"rId1") + block(u"rId2") + u"</oleObjects>",
       u"<oleObjects" + r + mc + u">" + block(u"rId1") + u"</oleObjects>", true},
      {u"<controls" + r + u"><control r:id=\"rId2\"/> <control r:id=\"rId1\"/></controls>",
       u"<controls" + r + u"> <control r:id=\"rId1\"/></controls>", true},
      {u"<controls" + r + u"><control r:id=\"rId1\"/></controls>",
       u"<controls" + r + u"><control r:id=\"rId1\"/></controls>", false},
      {u"<oleObjects" + r + mc + u">" + block(u"rId2") + u"</oleObjects>", u"", true},
      {u"<controls" + r + u" r:id=\"rId2\"><control r:id=\"rId1\"/></controls>", u"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.xml));
    bool leftOut = false;
    // The function asks this predicate which ids were written: rId1 and rIdP are, rId2 is not.
    const std::u16string out = WithoutChildrenNamingUnwrittenIds(
        c.xml, [](const std::u16string& id) { return id == u"rId1" || id == u"rIdP"; }, leftOut);
    // Both sides are turned into UTF-8 so that a failure prints readable text.
    EXPECT_EQ(rtl::Utf16ToUtf8(out), rtl::Utf16ToUtf8(c.expected));
    EXPECT_EQ(leftOut, c.leftOut);
  }
}
