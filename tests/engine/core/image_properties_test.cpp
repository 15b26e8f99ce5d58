// Picture display settings: defaults, crop areas, comparison, copies and anchor shifts; and the
// picture-store codes of each picture format.
#include "engine/core/image_properties.h"

#include <gtest/gtest.h>

#include "engine/core/xls_escher_consts.h"
#include "engine/graphics/image_utils.h"

using namespace tabulon;

TEST(ImageProperties, DefaultsAndCropAreas) {
  TImageProperties p;
  EXPECT_EQ(p.Contrast, 65536);
  EXPECT_EQ(p.TransparentColor, -1);
  EXPECT_TRUE(p.Lock && p.Print && p.AutoPic && p.PreferRelativeSize && p.LockAspectRatio);
  EXPECT_FALSE(p.Published || p.Disabled || p.DefaultSize || p.AutoFill || p.AutoLine || p.Grayscale ||
               p.BiLevel);
  // A default-made object does not default to a locked aspect ratio, whereas one built with an
  // anchor and a file name does.
  EXPECT_FALSE(p.DefaultsToLockedAspectRatio());
  EXPECT_TRUE(TImageProperties(TClientAnchor(), u"a.png").DefaultsToLockedAspectRatio());
  // Storing a null crop area reads back with the values of a default one.
  p.SetCropArea(TCropArea::Null());
  EXPECT_TRUE(TCropArea::EqualValues(p.Get_CropArea(), TCropArea::Create()));
  // A crop area is null only when all four sides are negative; a single side of 0 is enough to
  // make it a real one.
  EXPECT_TRUE(TCropArea::Create(-1, -2, -3, -4).IsNull());
  EXPECT_FALSE(TCropArea::Create(-1, -2, -3, 0).IsNull());
}

TEST(ImageProperties, EqualityCopiesAndShifts) {
  const TClientAnchor anchor = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 0, 0, 0, 0, 3, 0, 2, 0);
  TImageProperties a(anchor, u"a.png", u"Picture 1");
  auto b = a.Clone();
  b->AutoFill = true;
  // AutoFill differs at this point, yet the objects compare equal; a differing Title does break
  // equality.
  EXPECT_TRUE(a.Equals(b.get()));
  b->Title = u"other";
  EXPECT_FALSE(a.Equals(b.get()));
  THeaderOrFooterImageProperties header;
  EXPECT_FALSE(a.Equals(&header));

  // Inc returns a moved copy: both corners shift by one row and one column, so rows 0 to 3 become
  // 1 to 4, and the original keeps its anchor. Dec takes the copy back to equal values.
  auto shifted = a.Inc();
  EXPECT_EQ(shifted->Anchor->Row1, 1);
  EXPECT_EQ(shifted->Anchor->Row2, 4);
  EXPECT_EQ(shifted->Anchor->Col2, 3);
  EXPECT_EQ(a.Anchor->Row1, 0);
  EXPECT_EQ(a.Anchor->Row2, 3);
  EXPECT_TRUE(a.Equals(shifted->Dec().get()));
}

// In every row the header code is 0xF018 plus the blip code, for example 0xF018 + 6 = 0xF01E for
// Png. Gif, Tiff and Unknown share the fallback row with blip code 1 and sign 0.
TEST(ImageProperties, PictureStoreCodes) {
  struct TCase {
    TXlsImgType type;
    std::int32_t blip, header, sign;
  };
  const TCase cases[] = {{TXlsImgType::Emf, 2, 0xF01A, 0x3D4},  {TXlsImgType::Wmf, 3, 0xF01B, 0x216},
                         {TXlsImgType::Jpeg, 5, 0xF01D, 0x46A}, {TXlsImgType::Png, 6, 0xF01E, 0x6E0},
                         {TXlsImgType::Bmp, 7, 0xF01F, 0x7A8},  {TXlsImgType::Gif, 1, 0xF019, 0},
                         {TXlsImgType::Tiff, 1, 0xF019, 0},     {TXlsImgType::Unknown, 1, 0xF019, 0}};
  for (const TCase& c : cases) {
    EXPECT_EQ(XlsEscherConsts::XlsImgConv(c.type), c.blip);
    EXPECT_EQ(XlsEscherConsts::XlsBlipHeaderConv(c.type), c.header);
    EXPECT_EQ(XlsEscherConsts::XlsBlipSignConv(c.type), c.sign);
  }
}
