// Picture fills, blips and the image parts of the picture stores.
#include <gtest/gtest.h>

#include <map>

#include "engine/package/zip.h"
#include "engine/xlsx/xlsx_media.h"
#include "tests/engine/xlsx/drawing_test_support.h"

using namespace tabulon;
using namespace tabulon::test;

namespace {

// Entries as (references, content type); each picture's bytes are its 1-based position.
class TFakeStore : public IPictureStore {
 public:
  // Takes the list by value and moves it in, so a test can pass a braced list and the store keeps
  // its own copy.
  explicit TFakeStore(std::vector<std::pair<std::int32_t, std::u16string>> entries)
      : entries_(std::move(entries)) {}
  std::int32_t Count() const override { return static_cast<std::int32_t>(entries_.size()); }
  std::int32_t References(std::int32_t i) const override { return entries_[i].first; }
  std::u16string ContentType(std::int32_t i) const override { return entries_[i].second; }
  std::vector<std::uint8_t> PictureData(std::int32_t i) const override {
    // Counting restarts at 1 in each store, so a part's content tells which store it came from:
    // the first header picture holds 1 although its file is image4.
    return {static_cast<std::uint8_t>(i + 1)};
  }

 private:
  std::vector<std::pair<std::int32_t, std::u16string>> entries_;
};

// The entries of a written package, by name.
std::map<std::string, std::string> Entries(rtl::TMemoryStream& package) {
  package.SetPosition(0);
  TZippyReader zip;
  zip.Open(package, false);
  std::map<std::string, std::string> out;
  for (std::int32_t i = 0; i < zip.Files().Count(); ++i) {
    const std::u16string name = zip.Files().Item(i).Name;
    auto s = zip.GetFile(name);
    // The buffer is sized from the stream before the read, which then fills it in one call. Part
    // contents are binary, so the string may hold any byte.
    std::string bytes(static_cast<std::size_t>(s->GetSize()), '\0');
    s->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    out[rtl::Utf16ToUtf8(name)] = bytes;
  }
  return out;
}

// Starts a drawing part that declares the DrawingML and relationship prefixes.
void StartDrawing(TOpenXmlWriter& w, const std::u16string& uri) {
  // The part has to exist before its root element is started. The caller ends the document itself,
  // after adding what the test needs.
  w.CreatePart(uri, u"application/vnd.openxmlformats-officedocument.drawing+xml");
  w.WriteStartDocument(u"root", u"a", w.Namespaces().DrawingMainNamespace);
  // Blips refer to their picture with an r:embed attribute, so the r prefix must be declared on
  // the root for the part to be well formed.
  w.WriteAtt(u"xmlns", u"r", {}, w.Namespaces().RelationshipsNamespace);
  // From here on elements written without a prefix of their own come out as a:blip and so on. It
  // is set after the root, which stays a plain root element.
  w.DefaultElementPrefix = u"a";
}

}  // namespace

TEST(Media, StoresAreNumberedAcrossBothAndUnusedEntriesKeepTheirPlace) {
  // The second entry has no references. It gets no part but still uses up number 2, so the jpeg
  // after it becomes image3 and the header store starts at 3 + 1 = 4.
  const TFakeStore sheets({{1, u"image/png"}, {0, u"image/png"}, {2, u"image/jpeg"}});
  const TFakeStore headers({{1, u"image/x-emf"}, {1, u"application/unknown"}});
  rtl::TMemoryStream package;
  {
    TOpenXmlWriter w(&package, true, TOpenXmlNamespaces::GetNamespaces(false));
    TXlsxDrawingWriter d(w, sheets.Count() + headers.Count());
    d.WriteMedia(&sheets, &headers);
    // All five entries count here, the unreferenced one included: 3 + 2 = 5.
    EXPECT_EQ(d.RelationshipNumber(), 5);
    w.Close();
  }
  const auto entries = Entries(package);
  EXPECT_EQ(entries.at("xl/media/image1.png"), "\x01");
  EXPECT_EQ(entries.count("xl/media/image2.png"), 0u);
  EXPECT_EQ(entries.at("xl/media/image3.jpeg"), "\x03");
  EXPECT_EQ(entries.at("xl/media/image4.emf"), "\x01");
  // A content type without a known extension still gives its part, typed by an override.
  EXPECT_EQ(entries.at("xl/media/image5"), "\x02");
  const std::string& types = entries.at("[Content_Types].xml");
  EXPECT_NE(types.find("image/x-emf"), std::string::npos);
  EXPECT_NE(types.find("<Override PartName=\"/xl/media/image5\" ContentType=\"application/unknown\""),
            std::string::npos)
      << types;
  // A part name without a dot must not be mistaken for an extension and declared as a default
  // type.
  EXPECT_EQ(types.find("Extension=\"/"), std::string::npos) << types;

  // Without the sheets' store the header pictures number from 1.
  rtl::TMemoryStream alone;
  {
    TOpenXmlWriter w(&alone, true, TOpenXmlNamespaces::GetNamespaces(false));
    // No picture count is passed and the sheets' store is null, so the first header entry takes
    // number 1 instead of 4.
    TXlsxDrawingWriter(w).WriteMedia(nullptr, &headers);
    w.Close();
  }
  EXPECT_EQ(Entries(alone).count("xl/media/image1.emf"), 1u);
}

TEST(Media, BlipsRelateTheirPictureOncePerPart) {
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G'};
  // Raw XML that the blip carries along; it is expected back unchanged inside the blip element.
  const std::u16string keptExt = u"<a:extLst><a:ext uri=\"{X}\"/></a:extLst>";
  const TBlipPtr loose = TBlip_Create(TBlipCompression::None, png, u"", u"image/png",
                                      std::span<const std::u16string>(&keptExt, 1));
  // The last argument is the picture's 1-based number, which gives both rId2 and image2.png below.
  // The loose blip is made without one and gets its number from the writer.
  const TBlipPtr stored = TBlip_Create(TBlipCompression::Print, png, u"", u"image/png", {}, 2);
  rtl::TMemoryStream package;
  {
    TOpenXmlWriter w(&package, true, TOpenXmlNamespaces::GetNamespaces(false));
    // Numbers 1 to 3 count as taken by stored pictures, so the loose blip gets the next one, 4.
    TXlsxDrawingWriter d(w, 3);
    StartDrawing(w, u"/xl/drawings/drawing1.xml");
    d.WriteBlip(*loose);
    d.WriteBlip(*stored);
    // The same stored blip again: the markup repeats, but the relationship must not.
    d.WriteBlip(*stored);
    w.WriteEndDocument();
    // Relationships belong to one part. The record of related images is emptied between the
    // drawings so that drawing2.xml gets its own relationship to image2.png.
    d.ClearRelatedImages();
    StartDrawing(w, u"/xl/drawings/drawing2.xml");
    d.WriteBlip(*stored);
    w.WriteEndDocument();
    w.Close();
  }
  const auto entries = Entries(package);
  const std::string& first = entries.at("xl/drawings/drawing1.xml");
  EXPECT_NE(
      first.find("<a:blip r:embed=\"rId4\"><a:extLst><a:ext uri=\"{X}\"/></a:extLst></a:blip>"
                 "<a:blip cstate=\"print\" r:embed=\"rId2\" /><a:blip cstate=\"print\" r:embed=\"rId2\" />"),
      std::string::npos)
      << first;
  const std::string& rels = entries.at("xl/drawings/_rels/drawing1.xml.rels");
  EXPECT_NE(rels.find("Target=\"../media/image4.png\""), std::string::npos) << rels;
  EXPECT_EQ(rels.find("rId2", rels.find("rId2") + 1), std::string::npos);  // related once
  EXPECT_NE(entries.at("xl/drawings/_rels/drawing2.xml.rels").find("../media/image2.png"), std::string::npos);
  // The loose picture's part is written with the drawing; the stored one is left to the media step.
  EXPECT_EQ(entries.at("xl/media/image4.png"), std::string(png.begin(), png.end()));
  // WriteMedia is not called in this test, so the picture that is only referred to by number has
  // no part here.
  EXPECT_EQ(entries.count("xl/media/image2.png"), 0u);
}

TEST(Media, BlipFillWrittenAndRead) {
  // A blip with neither bytes nor a picture number above 0. The fill that uses it is expected to
  // be written as noFill, while the fill without a blip keeps its blipFill element.
  const TBlipPtr blip = TBlip_Create(TBlipCompression::None, {}, u"", u"image/png", {}, 0);
  const TFillStylePtr tiled = TBlipFill_Create(
      96, false, blip, TDrawingRelativeRect::Create(0.1, 0, 0, 0),
      std::make_unique<TBlipFillTile>(TDrawingRectAlign{12}, TFlipMode{7}, TDrawingCoordinate::Create(5),
                                      TDrawingCoordinate::Create(0), 0.5, 1));
  const TFillStylePtr stretched = TBlipFill_Create(
      0, true, nullptr, {}, std::make_unique<TBlipFillStretch>(TDrawingRelativeRect::Create()));
  // The dpi of 0 and the default rectangles leave no attribute or srcRect element behind.
  EXPECT_EQ(Write([&](TXlsxDrawingWriter& d) { d.WriteFill(stretched.get(), true); }),
            u"<blipFill rotWithShape=\"1\"><stretch><fillRect /></stretch></blipFill>");
  const std::u16string xml = Write([&](TXlsxDrawingWriter& d) { d.WriteFill(tiled.get(), false); });
  EXPECT_EQ(xml, u"<noFill />");

  // Two fills in a row and a closing marker show that reading one fill stops exactly at its next
  // sibling. The first leaves out rotWithShape and the tile's attributes to bring out the
  // defaults.
  TXmlFixture f(
      u"<blipFill dpi=\"96\"><blip cstate=\"odd\"><alphaModFix amt=\"5\"/></blip><srcRect l=\"10000\"/>"
      u"<tile/><extLst/></blipFill><blipFill/><after/>");
  TFillStylePtr read, empty;
  ASSERT_TRUE(f.Loader().ReadEG_Fill(read));
  ASSERT_TRUE(f.Loader().ReadEG_Fill(empty));
  EXPECT_EQ(f.Reader().RecordLocalName(), u"after");
  // The cast to a reference throws when the fill is of another kind, so it also checks the type
  // that was read.
  const auto& fill = dynamic_cast<const IBlipFill&>(*read);
  EXPECT_EQ(fill.Dpi(), 96);
  EXPECT_TRUE(fill.RotateWithShape());
  ASSERT_NE(fill.Blip(), nullptr);
  // An unknown cstate value reads as no compression instead of failing.
  EXPECT_EQ(fill.Blip()->CompressionState(), TBlipCompression::None);
  // The transform is kept as text rebuilt from the parsed element, hence the spaces around the
  // equals sign that the input does not have.
  EXPECT_EQ(fill.Blip()->Transforms(), (std::vector<std::u16string>{u"<alphaModFix amt = \"5\" />"}));
  // Rectangle sides are stored in 1/100000 parts: 10000 reads as 0.1.
  EXPECT_DOUBLE_EQ(fill.SourceRect().GetValue().Left, 0.1);
  const auto* tile = dynamic_cast<const TBlipFillTile*>(fill.FillMode());
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->Sx, 1);
  EXPECT_EQ(tile->Sy, 1);
  EXPECT_EQ(tile->Align, TDrawingRectAlign::TL);
  const auto& bare = dynamic_cast<const IBlipFill&>(*empty);
  // An empty blipFill is still a blip fill, with null for both its picture and its mode, so
  // callers have to test both.
  EXPECT_EQ(bare.Blip(), nullptr);
  EXPECT_EQ(bare.FillMode(), nullptr);
}

TEST(Media, Names) {
  EXPECT_EQ(GetMediaFileName(7, u"image/png"), u"image7.png");
  // A content type without a known extension gives a name with no dot at all.
  EXPECT_EQ(GetMediaFileName(1, u"image/webp"), u"image1");
  // The folder of the given name is dropped. The prefix is applied to the folder of the referring
  // part: /xl/drawings/ with ../ gives /xl/, and media/image3.gif follows.
  EXPECT_EQ(GetMediaUri(u"/xl/drawings/drawing1.xml", u"x/image3.gif", u"../"), u"/xl/media/image3.gif");
  EXPECT_EQ(GetMediaUri(u"/xl/workbook.xml", u"image3.gif", u""), u"/xl/media/image3.gif");
}
