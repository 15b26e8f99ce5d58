/*
 * Exercises the process-wide slots through which pens, brushes, fonts and render engines are made,
 * with a test factory in place of the platform's. The tests follow a factory from installing to
 * release, check the messages raised when a slot is empty, and trace a font request through the
 * creating event, the factory, the created event and the substitution report. Scope objects hold
 * the slots for the length of a test, so they must be declared before the code that fills them.
 */
#include "engine/graphics/graphics_factory.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/warning_listener.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/graphics/test_graphics_factory.h"
#include "tests/support/process_slots.h"
#include "tests/support/u8.h"

namespace tabulon {
namespace {

using testing::TTestFactoryCounters;
using testing::TTestFactoryScope;
using testing::TTestGraphicsFactory;

// Installs a trace handler that collects the reports and removes every handler afterwards.
class FontEventsTest : public ::testing::Test {
 protected:
  // The trace switched on; every handler a test sets goes when it ends.
  const morvane::testing::TErrorHandlerScope trace_{nullptr};
  // Both event slots start without a handler, so a test sees only the handlers it sets itself.
  const morvane::testing::TFontCreatingScope creating_{nullptr};
  const morvane::testing::TFontCreatedScope created_{nullptr};
  // Call this after nothing else has set an error handler in the test, since it takes the one
  // slot. A report of another kind fails the cast; ASSERT_NE then returns from the lambda before f
  // is dereferenced.
  void CollectReports() {
    TTabulonTrace::SetErrorHandler([this](const TTabulonErrorInfo& info) {
      const auto* f = dynamic_cast<const TPdfFontNotFoundError*>(&info);
      ASSERT_NE(f, nullptr);
      reports.push_back({f->FontName, f->SubstituteName, info.Message()});
    });
  }
  // Holds copies of the texts, because the handler gets the error only by reference.
  struct Report {
    std::u16string font, substitute, message;
  };
  std::vector<Report> reports;
  // Filled only in tests that pass its address to TTestFactoryScope; it counts the fonts the test
  // factory makes.
  TTestFactoryCounters counters;
};

TEST(TGraphicsFactory, EmptyRegistryRaisesThePlatformError) {
  const morvane::testing::TGraphicsFactoryScope kept(nullptr);
  TGraphicsFactory::ReleaseFactory();
  try {
    TGraphicsFactory::GraphicsFactory();
    // Reached only when nothing was thrown. FAIL returns from the test and is not an exception, so
    // the catch below cannot swallow it.
    FAIL();
  } catch (const rtl::Exception& e) {
    // The catch would also accept a derived class, so the class name is compared to pin the base
    // Exception itself.
    EXPECT_EQ(std::string(e.ClassName()), "Exception");
    EXPECT_EQ(
        U8(e.Message()),
        "Tabulon has not been initialized for the current platform. Make sure you add \"uses "
        "VCL.Tabulon.Core\", \"uses FMX.Tabulon.Core\" or \"uses SKIA.Tabulon.Core\" to your uses list");
  }
  // CreateNew asks the registry for its factory and so raises as well, instead of returning a null
  // pen.
  EXPECT_THROW(TUIPen::CreateNew(TUIColor::FromArgb(1, 2, 3)), rtl::Exception);
  TGraphicsFactory::ReleaseFactory();  // releasing an empty registry does nothing
}

TEST(TGraphicsFactory, AssignFreesTheFactoryBefore) {
  const morvane::testing::TGraphicsFactoryScope kept(nullptr);
  // The counters are declared ahead of the factories that write to them on destruction, so they
  // are still there when the second one is released.
  TTestFactoryCounters first, second;
  TGraphicsFactory::AssignFactory(std::make_unique<TTestGraphicsFactory>(&first));
  TGraphicsFactory::AssignFactory(std::make_unique<TTestGraphicsFactory>(&second));
  // Assigning frees the factory it replaces at once, and the new one stays alive until
  // ReleaseFactory.
  EXPECT_EQ(first.destroyed, 1);
  EXPECT_EQ(second.destroyed, 0);
  TGraphicsFactory::ReleaseFactory();
  EXPECT_EQ(second.destroyed, 1);
}

// A graphics factory is installed here but no render factory, so the first message must speak of
// the render engine and not of the platform.
TEST(TGraphicsFactory, RenderFactoryWithoutOneAndPrinterRaise) {
  TTestFactoryScope scope;
  try {
    RenderFactory();
    FAIL();
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(U8(e.Message()),
              "Tabulon render engine has not been initialized for the current platform. Make sure you add "
              "\"uses Tabulon.Render\" to your uses list");
  }
  try {
    TGraphicsFactory::GraphicsFactory().CreatePrinter();
    FAIL();
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(U8(e.Message()), "Printing in firemonkey is not supported yet.");
  }
}

// The least that satisfies the interface. Its null results are never used: the test compares only
// the address of the installed factory.
class EmptyRenderFactory final : public TRenderFactory {
 public:
  std::unique_ptr<TRenderEngine> CreateRenderEngine() override { return nullptr; }
  std::unique_ptr<TTextLines> CreateTextLines() override { return nullptr; }
  double GetTextRotation(std::uint8_t, bool& vertical, bool) override {
    vertical = false;
    return 0;
  }
  void SplitTextInLines(TRenderEngine&, TTextAndUnicodeInfo&, double, TRenderFont&, double, TTextLines&,
                        TUISize&, bool, std::vector<double>&) override {}
};

TEST(TGraphicsFactory, OnlyAnInstalledRenderFactoryAnswers) {
  const morvane::testing::TRenderFactoryScope kept(nullptr);
  auto factory = std::make_unique<EmptyRenderFactory>();
  // The address is taken before the move, which leaves the unique_ptr empty.
  TRenderFactory* installed = factory.get();
  InstallRenderFactory(std::move(factory));
  EXPECT_EQ(&RenderFactory(), installed);
  // Installing null empties the slot, and RenderFactory raises again instead of returning a
  // reference to nothing.
  InstallRenderFactory(nullptr);
  EXPECT_THROW(RenderFactory(), rtl::Exception);
}

TEST(TGraphicsFactory, PensAndBrushesComeFromTheFactory) {
  TTestFactoryScope scope;
  const TUIColor red = TUIColor::FromArgb(255, 0, 0);
  // Without a width argument the pen is 1 wide.
  EXPECT_EQ(TUIPen::CreateNew(red)->Get_Width(), 1.0);
  EXPECT_EQ(TUIPen::CreateNew(red, 2.5)->Get_Width(), 2.5);
  EXPECT_EQ(TUISolidBrush::CreateNew(red)->Get_Color(), red);
}

TEST(TUIImage, ImageTypeFromExtension) {
  struct Case {
    const char16_t* name;
    TImageType type;
  };
  // Letter case does not matter and only the last extension counts, so x.jpeg.txt is not a JPEG.
  // An unknown or absent extension gives Png, and in dir.gif/name the dot belongs to the
  // directory, so that is Png too.
  const Case cases[] = {
      {u"a.emf", TImageType::Emf},        {u"a.WMF", TImageType::Wmf},       {u"PIC.JPEG", TImageType::Jpeg},
      {u"photo.jpg", TImageType::Jpeg},   {u"scan.TIF", TImageType::Tiff},   {u"scan.tiff", TImageType::Tiff},
      {u"x.bmp", TImageType::Bmp},        {u"x.pict", TImageType::Pict},     {u"x.gif", TImageType::Gif},
      {u"x.png", TImageType::Png},        {u"noextension", TImageType::Png}, {u"x.jpeg.txt", TImageType::Png},
      {u"dir.gif/name", TImageType::Png},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TUIImage::ImageTypeFromExtension(c.name), c.type) << U8(c.name);
  }
}

TEST_F(FontEventsTest, SubstitutedFontIsReportedOnceWithBothNames) {
  TTestFactoryScope scope(&counters);
  CollectReports();
  auto font = TUIFont::CreateNew(u"Missing Sans", kUIFontBold, 10);
  // Get_Name tells the font in use while RequestedName keeps what was asked for; the report
  // carries both.
  EXPECT_EQ(U8(font->Get_Name()), "Fallback");
  EXPECT_EQ(U8(font->RequestedName()), "Missing Sans");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(U8(reports[0].font), "Missing Sans");
  EXPECT_EQ(U8(reports[0].substitute), "Fallback");
  EXPECT_EQ(U8(reports[0].message),
            "Can't find font \"Missing Sans\". We will use font \"Fallback\" as a substitute font.");
  // A name that differs only in case and blanks is the same family.
  auto same = TUIFont::CreateNew(u" arial ", 0, 10);
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(FontEventsTest, SubstitutionWithoutListenerIsSilent) {
  // No CollectReports here: the substitution still takes place and nothing fails for want of a
  // listener.
  TTestFactoryScope scope(&counters);
  auto font = TUIFont::CreateNew(u"Missing", 0, 10);
  EXPECT_EQ(U8(font->Get_Name()), "Fallback");
  EXPECT_TRUE(reports.empty());
}

// The first font is made at 10 points, the handler sets 14, and a second font is made at that
// size: two fonts from the factory. The created event is not raised for the second one, otherwise
// a handler that changes something each time would never come to an end.
TEST_F(FontEventsTest, CreatedHandlerChangingTheSizeMakesOneMoreFont) {
  TTestFactoryScope scope(&counters);
  int creating = 0, created = 0;
  TFontEvents::SetOnFontCreating([&](TFontCreatingEventArgs&) { ++creating; });
  TFontEvents::SetOnFontCreated([&](TFontCreatedEventArgs& e) {
    ++created;
    EXPECT_EQ(U8(e.RequestedName()), "Arial");
    // IsModified turns true through the assignment to SizeInPoints alone; no separate call marks
    // the change.
    EXPECT_FALSE(e.IsModified());
    e.SizeInPoints = 14;
    EXPECT_TRUE(e.IsModified());
  });
  auto font = TUIFont::CreateNew(u"Arial", 0, 10);
  EXPECT_EQ(font->Get_SizeInPoints(), 14);
  EXPECT_EQ(creating, 1);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(counters.fonts, 2);
}

// The creating event comes before the factory is asked, so the new name also becomes the requested
// one and does not count as a substitution.
TEST_F(FontEventsTest, CreatingHandlerChangesWhatIsAskedFor) {
  TTestFactoryScope scope(&counters);
  TFontEvents::SetOnFontCreating([](TFontCreatingEventArgs& e) {
    e.Name = u"Courier";
    e.Style = kUIFontItalic;
  });
  auto font = TUIFont::CreateNew(u"Arial", 0, 10);
  EXPECT_EQ(U8(font->Get_Name()), "Courier");
  EXPECT_EQ(U8(font->RequestedName()), "Courier");
  EXPECT_EQ(font->Get_Style(), kUIFontItalic);
  // CreateSimilarFont passes through the same creating handler but ends in a factory method of its
  // own, as the counter shows.
  auto similar = TUIFont::CreateSimilarFont(u"Arial", 0, 10);
  EXPECT_EQ(U8(similar->Get_Name()), "Similar Courier");
  EXPECT_EQ(counters.similarFonts, 1);
}

}  // namespace
}  // namespace tabulon
