/*
 * Checks the list that keeps XML fragments beside the binary records, and the clean-up a fragment
 * goes through when its record is constructed. Add creates the list on first use, and Clone copies
 * the list with its records, each in its own class. Equality compares the records by identity, so
 * a clone is not equal to its source. The fragments add nothing to binary output. The last tests
 * feed markup-compatibility blocks to the constructor and read the reduced text from Xml.
 */
#include "engine/records/future_storage.h"

#include <gtest/gtest.h>

#include "engine/core/tabulon_exception.h"
#include "tests/engine/records/support/record_test_support.h"

namespace tabulon {
namespace {

TEST(FutureStorageTest, AddCreatesOnFirstRecordAndIgnoresNone) {
  std::unique_ptr<TFutureStorage> storage;
  // Adding null must not create the list, so a null storage pointer keeps meaning that there are
  // no records.
  TFutureStorage::Add(storage, nullptr);
  EXPECT_EQ(storage, nullptr);
  TFutureStorage::Add(storage, std::make_unique<TFutureStorageRecord>(u"<a/>"));
  // A record with empty text still counts; only a null record is ignored.
  TFutureStorage::Add(storage, std::make_unique<TFutureStorageRecord>(u""));
  ASSERT_NE(storage, nullptr);
  EXPECT_EQ(storage->Get_Count(), 2);
  EXPECT_EQ(storage->Get_Item(0)->Xml, u"<a/>");
  EXPECT_EQ(storage->Get_Item(1)->Xml, u"");
  EXPECT_THROW(storage->Get_Item(2), rtl::Exception);
  EXPECT_EQ(TFutureStorage::Clone(nullptr), nullptr);
}

TEST(FutureStorageTest, ClonesAreIndependentAndKeepTheirClass) {
  std::unique_ptr<TFutureStorage> storage;
  TFutureStorage::Add(storage, std::make_unique<TFutureStorageRecord>(u"<x:a>1</x:a>"));
  TFutureStorage::Add(storage,
                      std::make_unique<TWorkbookOrSheetExtLstRecord>(
                          u"<b/>", u"ext", u"urn:main", u"x",
                          std::vector{TXlsxAttribute::Create(u"", u"{ABC}", u"uri", u"")}, u"{ABC}"));
  auto copy = storage->Clone();
  ASSERT_EQ(copy->Get_Count(), 2);
  EXPECT_NE(copy->Get_Item(0), storage->Get_Item(0));
  // Changing the clone's text shows that the records themselves were copied, not just the pointers
  // to them.
  copy->Get_Item(0)->Xml = u"changed";
  EXPECT_EQ(storage->Get_Item(0)->Xml, u"<x:a>1</x:a>");
  // The cast succeeds only if each record clones itself as its own class. A copy made as the base
  // class would lose the parent tag and the URI checked below.
  const auto* ext = dynamic_cast<const TWorkbookOrSheetExtLstRecord*>(copy->Get_Item(1));
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->ExtUri(), u"{ABC}");
  EXPECT_EQ(ext->ParentTag().LocalName, u"ext");
  EXPECT_EQ(ext->ParentTag().Prefix, u"x");
  EXPECT_EQ(ext->ParentTag().Namespace, u"urn:main");
  EXPECT_EQ(ext->ParentTag().Attributes.size(), 1u);
  EXPECT_TRUE(storage->Get_Item(0)->ParentTag().LocalName.empty());
}

TEST(FutureStorageTest, EqualityComparesTheRecordsPairwise) {
  std::unique_ptr<TFutureStorage> storage;
  TFutureStorage::Add(storage, std::make_unique<TFutureStorageRecord>(u"<a/>"));
  // The same list holds the same record objects, so comparing by identity gives true here.
  EXPECT_TRUE(storage->Equals(storage.get()));
  auto copy = storage->Clone();
  // Records compare by their own equality, which is identity.
  EXPECT_FALSE(storage->Equals(copy.get()));
  // This list holds one record with the same text, so the count matches and the result is false
  // only because the record is another object.
  std::unique_ptr<TFutureStorage> empty;
  TFutureStorage::Add(empty, std::make_unique<TFutureStorageRecord>(u"<a/>"));
  EXPECT_FALSE(storage->Equals(empty.get()));
  EXPECT_FALSE(storage->Equals(nullptr));
}

TEST(FutureStorageTest, RecordsTakeNoRoomInBinaryFiles) {
  // Identifier and both sizes are zero, and saving writes no header either, so these records leave
  // the size of a binary file unchanged.
  TFutureStorageRecord r(u"<a/>");
  EXPECT_EQ(r.Get_GetId(), 0);
  EXPECT_EQ(r.TotalSize(), 0);
  EXPECT_EQ(r.TotalSizeNoHeaders(), 0);
  EXPECT_TRUE(testing::Saved(r).empty());
}

TEST(FutureStorageTest, AlternateContentIsReducedToItsFallback) {
  const std::u16string mc = u"xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";
  struct Case {
    const char* what;
    std::u16string xml, expected;
  };
  // The first case puts a '>' inside a quoted attribute value, which must not end the tag. The
  // line break between the choice and the fallback disappears with the block, while the blank
  // between the fallback's own elements stays. Several later cases use the mc prefix without
  // declaring it, and their blocks are reduced all the same.
  const Case cases[] = {
      {"the fallback replaces the block, text around unchanged",
       u"<e " + mc +
           u">a <x a='1'/><mc:AlternateContent><mc:Choice Requires=\"x14\"><x14:new b=\">\"/>"
           u"</mc:Choice>\n <mc:Fallback><old>t</old> <o/></mc:Fallback></mc:AlternateContent> z</e>",
       u"<e " + mc + u">a <x a='1'/><old>t</old> <o/> z</e>"},
      {"no fallback removes the block",
       u"<e><mc:AlternateContent " + mc +
           u"><mc:Choice Requires=\"x\"><y><y/></y></mc:Choice>"
           u"</mc:AlternateContent><k/></e>",
       u"<e><k/></e>"},
      {"an empty block and an empty fallback leave nothing",
       u"<e><mc:AlternateContent/><mc:AlternateContent><mc:Fallback/></mc:AlternateContent></e>", u"<e></e>"},
      {"blocks inside a fallback are reduced too",
       u"<e><mc:AlternateContent><mc:Fallback><a><mc:AlternateContent><mc:Choice><n/></mc:Choice>"
       u"<mc:Fallback><b/></mc:Fallback></mc:AlternateContent></a></mc:Fallback></mc:AlternateContent></e>",
       u"<e><a><b/></a></e>"},
      {"comments and character data are kept as written",
       u"<e><!-- <mc:AlternateContent> "
       u"--><![CDATA[<x>]]><mc:AlternateContent><mc:Fallback><!--f--></mc:Fallback>"
       u"</mc:AlternateContent></e>",
       u"<e><!-- <mc:AlternateContent> --><![CDATA[<x>]]><!--f--></e>"},
      {"an empty fragment stays empty", u"", u""},
  };
  // The reduction happens in the constructor, so Xml already holds the final text when it is first
  // read.
  for (const Case& c : cases) EXPECT_EQ(TFutureStorageRecord(c.xml).Xml, c.expected) << c.what;
}

TEST(FutureStorageTest, AnUnfinishedBlockRaises) {
  // The three fragments stop at different points: with the fallback and its block still open,
  // inside a tag name, and inside a quoted value whose '>' does not close the tag.
  for (const std::u16string xml : {u"<e><mc:AlternateContent><mc:Fallback><a/></e>",
                                   u"<e><mc:AlternateContent", u"<e><mc:AlternateContent><mc:Choice a=\">"})
    EXPECT_THROW(TFutureStorageRecord{xml}, rtl::Exception);
}

}  // namespace
}  // namespace tabulon
