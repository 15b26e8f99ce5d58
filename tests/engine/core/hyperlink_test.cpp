// Hyperlink values, the shape-address form, and the process-wide factory slot.
#include "engine/core/hyperlink.h"

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"
#include "tests/support/process_slots.h"
#include "tests/support/u8.h"

namespace tabulon {
namespace {

// A screen tip alone does not make a link count as present, while a text mark does. So does the
// LocalFile type, even with all its texts empty.
TEST(HyperLink, Null) {
  EXPECT_TRUE(THyperLink::Null().IsNull());
  THyperLink tipOnly;
  tipOnly.ScreenTip = u"tip";
  EXPECT_TRUE(tipOnly.IsNull());
  EXPECT_FALSE(THyperLink::Create(THyperLinkType::LocalFile, u"", u"", u"", u"").IsNull());
  EXPECT_FALSE(THyperLink::Create(THyperLinkType::Url, u"", u"", u"", u"A1").IsNull());
  EXPECT_EQ(U8(THyperLink::Create(THyperLinkType::Url, u"x", u"d", u"f", u"m", u"tip").ScreenTip), "tip");
}

TEST(HyperLink, ShapeAddresses) {
  struct Case {
    const char16_t* address;
    THyperLinkType type;
    const char* text;
    const char* mark;
  };
  const Case cases[] = {
      {u"#Sheet1!A1", THyperLinkType::CurrentWorkbook, "", "Sheet1!A1"},
      {u"", THyperLinkType::CurrentWorkbook, "", ""},
      {u"file:///\\\\server\\share\\a.xlsx", THyperLinkType::Unc, "file:///\\\\server\\share\\a.xlsx", ""},
      {u"file:///C:/docs/a.xlsx#Sheet2!B2", THyperLinkType::LocalFile, "file:///C:/docs/a.xlsx", "Sheet2!B2"},
      {u"https://example.org/p?q=1#top#more", THyperLinkType::Url, "https://example.org/p?q=1", "top#more"},
      {u"mailto:someone@example.org", THyperLinkType::Url, "mailto:someone@example.org", ""},
  };
  for (const Case& c : cases) {
    const THyperLink link = THyperLink::FromShapeAddress(c.address, u"tip", u"_blank");
    EXPECT_EQ(link.LinkType, c.type) << U8(c.address);
    EXPECT_EQ(U8(link.Text), c.text) << U8(c.address);
    EXPECT_EQ(U8(link.TextMark), c.mark) << U8(c.address);
    EXPECT_EQ(U8(link.ScreenTip), "tip");
    EXPECT_EQ(U8(link.TargetFrame), "_blank");
    EXPECT_EQ(link.Description, u"");
    // Joining the parts must restore the input exactly, so no '#' may be written when the mark is
    // empty.
    EXPECT_EQ(link.ShapeAddress(), c.address) << U8(c.address);
  }
}

class TCountingFactory : public THLinkFactory {
 public:
  explicit TCountingFactory(int* freed) : freed_(freed) {}
  ~TCountingFactory() override { ++*freed_; }
  void GetHyperlinkProperties(std::span<const std::uint8_t>, THyperLink& link) override {
    link.Text = u"read";
  }
  std::int32_t CalcHash(std::u16string_view) override { return 0xCE4B; }

 private:
  int* freed_;
};

TEST(HLinkFactory, SlotOwnsOneFactory) {
  // Starts from an empty slot, in which case HLinkFactory raises instead of returning a reference.
  const morvane::testing::THLinkFactoryScope emptied(nullptr);
  try {
    HLinkFactory();
    ADD_FAILURE();
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(U8(e.Message()),
              "Tabulon has not been initialized for the current platform. Make sure you add \"uses "
              "Tabulon.XlsAdapter\" to your uses list");
  }
  int freedFirst = 0;
  int freedSecond = 0;
  THLinkFactory::AssignFactory(std::make_unique<TCountingFactory>(&freedFirst));
  EXPECT_EQ(HLinkFactory().CalcHash(u"abc"), 0xCE4B);
  // AssignFactory hands back the previous factory as a unique_ptr. The result is dropped here, so
  // the first factory dies at the end of this statement, and the counter reads 1.
  THLinkFactory::AssignFactory(std::make_unique<TCountingFactory>(&freedSecond));
  EXPECT_EQ(freedFirst, 1);
  EXPECT_EQ(freedSecond, 0);
  THyperLink link;
  HLinkFactory().GetHyperlinkProperties({}, link);
  EXPECT_EQ(U8(link.Text), "read");
  // Release destroys the installed factory and leaves the slot empty, so the next access raises
  // again.
  THLinkFactory::ReleaseFactory();
  EXPECT_EQ(freedSecond, 1);
  EXPECT_THROW(HLinkFactory(), rtl::Exception);
}

TEST(HLinkFactory, AssignGivesBackTheFactoryItReplaces) {
  int freed = 0;
  const morvane::testing::THLinkFactoryScope counting(std::make_unique<TCountingFactory>(&freed));
  THLinkFactory* installed = &HLinkFactory();
  // Here the returned pointer is kept, so the factory leaves the slot alive and its counter stays
  // at 0.
  std::unique_ptr<THLinkFactory> back = THLinkFactory::AssignFactory(nullptr);
  EXPECT_EQ(back.get(), installed);
  EXPECT_EQ(freed, 0);
  // The slot was empty, so nothing comes back; the same object is then installed again at its old
  // address.
  EXPECT_EQ(THLinkFactory::AssignFactory(std::move(back)), nullptr);
  EXPECT_EQ(&HLinkFactory(), installed);
}

}  // namespace
}  // namespace tabulon
