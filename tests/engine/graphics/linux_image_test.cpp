/*
 * Runs pictures through the registered platform factory and checks the images that come back.
 * Pictures are made with MakePicture, CreateBitmap or a graphics creator, then saved to a stream
 * or file, and the written bytes are identified by their content as well as by the type that Save
 * returns. Pixel checks cast to TLinuxUIImage by reference, so an image of another class ends the
 * test with std::bad_cast. The fixture has to exist before a test body runs, because MakePicture
 * asks the registered factory for its creator.
 */
#include "engine/graphics/linux_image.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/tbn_consts.h"
#include "engine/graphics/image_utils.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/graphics/platform_factory_scope.h"
#include "tests/support/process_slots.h"

namespace tabulon {
namespace {

using testing::Decode;
using testing::MakePicture;

class TLinuxUIImageTest : public ::testing::Test {
 protected:
  testing::TPlatformFactoryScope scope;
  // Takes the current reading resolution as its starting value;
  // SizeInPointsAt96OrTheReadingResolution changes that shared setting halfway through. Declared
  // after the factory scope, so it is destroyed first.
  const morvane::testing::TDpiForReadingImagesScope dpi_{TTbnConsts::DpiForReadingImages()};
};

TEST_F(TLinuxUIImageTest, SizeInPointsAt96OrTheReadingResolution) {
  // At 96 dots per inch, 960 pixels are 960 * 72 / 96 = 720 points, and 480 pixels are 360.
  auto image = Decode(MakePicture(960, 480, TUIColor::FromArgb(1, 2, 3), TImageType::Png));
  EXPECT_EQ(image->Get_RawFormat(), TImageType::Png);
  EXPECT_EQ(image->Get_Width(), 960);
  EXPECT_EQ(image->Get_Height(), 480);
  EXPECT_EQ(image->Get_WidthInPoints(), 720);
  EXPECT_EQ(image->Get_HeightInPoints(), 360);
  // The image is already decoded here, yet its point size follows the new value: 960 * 72 / 144 =
  // 480. Sizes in points therefore must not be cached at decoding time.
  TTbnConsts::SetDpiForReadingImages(144);
  EXPECT_EQ(image->Get_WidthInPoints(), 480);
  EXPECT_EQ(image->Get_HeightInPoints(), 240);
}

TEST_F(TLinuxUIImageTest, SaveWritesTheFormatAndAnswersIt) {
  const TUIColor color = TUIColor::FromArgb(200, 96, 48);  // kept exactly by the GIF quantiser too
  auto image = Decode(MakePicture(4, 3, color, TImageType::Png));
  // The answered type can differ from the asked one: Pict, and FromFileName on a stream that has
  // no name, both come out as PNG. Callers have to go by the answer to label the bytes.
  struct Case {
    TImageType asked;
    TImageType answered;
    TXlsImgType written;
  };
  for (const Case c : {Case{TImageType::Png, TImageType::Png, TXlsImgType::Png},
                       Case{TImageType::Pict, TImageType::Png, TXlsImgType::Png},
                       Case{TImageType::Bmp, TImageType::Bmp, TXlsImgType::Bmp},
                       Case{TImageType::Jpeg, TImageType::Jpeg, TXlsImgType::Jpeg},
                       Case{TImageType::Tiff, TImageType::Tiff, TXlsImgType::Tiff},
                       Case{TImageType::Gif, TImageType::Gif, TXlsImgType::Gif},
                       Case{TImageType::FromFileName, TImageType::Png, TXlsImgType::Png}}) {
    rtl::TMemoryStream out;
    EXPECT_EQ(image->Save(out, c.asked), c.answered) << static_cast<int>(c.asked);
    EXPECT_EQ(TImageUtils::GetImageType(out.Bytes()), c.written) << static_cast<int>(c.asked);
    // Every format reads back with the same size; the lossless ones with the same colour.
    auto back = Decode(std::vector<std::uint8_t>(out.Bytes().begin(), out.Bytes().end()));
    EXPECT_EQ(back->Get_Width(), 4);
    EXPECT_EQ(back->Get_Height(), 3);
    // The cast relies on both enums giving the same number to each format written here.
    EXPECT_EQ(back->Get_RawFormat(), static_cast<TImageType>(c.written));
    if (c.written != TXlsImgType::Jpeg) {
      // (3, 2) is the last pixel of the 4 by 3 picture, so a row or column lost on the way would
      // show. JPEG is left out because its compression may shift the colour.
      EXPECT_EQ(dynamic_cast<TLinuxUIImage&>(*back).GetPixel(3, 2), color) << static_cast<int>(c.asked);
    }
  }
}

TEST_F(TLinuxUIImageTest, NoEncoderWritesNothingAndSaysSo) {
  auto image = TLinuxUIImage::CreateBitmap(2, 2);
  for (TImageType type : {TImageType::Emf, TImageType::Wmf}) {
    rtl::TMemoryStream out;
    // None is the way Save reports that it has no encoder for the type; it does not throw, so a
    // caller that ignores the answer would miss the failure.
    EXPECT_EQ(image->Save(out, type), TImageType::None);
    EXPECT_EQ(out.Size(), 0);
  }
  // The process id keeps test processes running at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("tabulon_image_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::u16string wmf = rtl::Utf8ToUtf16((dir / "picture.wmf").string());
  // Here the unsupported type comes from the .wmf ending. The file must not even be created, as an
  // empty one would look like a saved picture.
  EXPECT_EQ(image->Save(wmf, TImageType::FromFileName), TImageType::None);
  EXPECT_FALSE(std::filesystem::exists(dir / "picture.wmf"));
  std::filesystem::remove_all(dir);
}

TEST_F(TLinuxUIImageTest, SaveToAFileTakesTheTypeFromItsName) {
  auto image = TLinuxUIImage::CreateBitmap(5, 5);
  const auto dir = std::filesystem::temp_directory_path() / ("tabulon_image_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The upper-case ending checks that the extension is matched without regard to case.
  const std::u16string name = rtl::Utf8ToUtf16((dir / "picture.GIF").string());
  EXPECT_EQ(image->Save(name, TImageType::FromFileName), TImageType::Gif);
  rtl::TFileStream file(name, rtl::TFileMode::OpenRead);
  EXPECT_EQ(TImageUtils::GetImageType(file), TXlsImgType::Gif);
  // The stream is still open at this point; Linux allows an open file to be unlinked.
  std::filesystem::remove_all(dir);
}

TEST_F(TLinuxUIImageTest, UndecodableBytesRaise) {
  // One input matches no picture format; the others begin like BMP, PNG, JPEG, GIF or TIFF data
  // but stop before there is a picture. Recognising the start is thus not enough, and each failure
  // has to surface as EInvalidGraphic.
  for (const std::vector<std::uint8_t>& bytes :
       {std::vector<std::uint8_t>{1, 2, 3, 4, 5},
        std::vector<std::uint8_t>{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        std::vector<std::uint8_t>{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0},
        std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0, 0},
        std::vector<std::uint8_t>{'G', 'I', 'F', '8', '9'},
        std::vector<std::uint8_t>{'I', 'I', 0x2A, 0, 8, 0, 0, 0}}) {
    EXPECT_THROW(Decode(bytes), EInvalidGraphic);
  }
}

TEST_F(TLinuxUIImageTest, CopiesAndCrops) {
  // A red 4 by 4 surface gets a white 2 by 2 square in its lower right quarter, so a pixel's
  // colour tells which part it came from.
  auto creator = TGraphicsFactory::GraphicsFactory().CreateGraphicsCreator(TUISize::Create(4, 4), 72,
                                                                           TUIColor::FromArgb(255, 0, 0), 0);
  auto canvas = creator->GetCanvas();
  canvas->CreateSFormat();
  canvas->FillRectangle(canvas->BrushesWhite(), 2, 2, 2, 2);
  canvas->DestroySFormat();
  auto image = creator->UnlockImage();
  EXPECT_EQ(image->Get_RawFormat(), TImageType::Png);
  EXPECT_FALSE(image->Get_IsMetafile());
  // The result is expected to equal the source pixel for pixel, so red stays red.
  auto gray = image->ConvertToGrayscale();
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(dynamic_cast<TLinuxUIImage&>(*gray).GetPixel(x, y),
                dynamic_cast<TLinuxUIImage&>(*image).GetPixel(x, y));
    }
  }
  auto part = image->GetImageWithAtts(TUIRectangle::Create(2, 2, 2, 2), nullptr);
  EXPECT_EQ(part->Get_Width(), 2);
  // Pixel (0, 0) of the crop is (2, 2) of the source, which is white; a crop that ignored its
  // origin would give red.
  EXPECT_EQ(dynamic_cast<TLinuxUIImage&>(*part).GetPixel(0, 0), TUIColor::FromArgb(255, 255, 255));
  EXPECT_THROW(image->SaveStart(*std::make_unique<rtl::TMemoryStream>()), rtl::Exception);
}

}  // namespace
}  // namespace tabulon
