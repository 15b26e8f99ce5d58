// The dispatcher's rule for the IMDATA records of older workbooks.
#include "engine/xls/old_picture_dispatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/drawing/old_object_records.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/model/workbook_globals.h"
#include "tests/engine/graphics/platform_factory_scope.h"

using namespace tabulon;

namespace {

std::unique_ptr<TImDataRecord> DispatchedImData(std::int32_t format, std::vector<std::uint8_t> picture,
                                                bool withObject) {
  std::vector<std::uint8_t> body(8, 0);
  body[0] = static_cast<std::uint8_t>(format);
  body[2] = 1;
  body[4] = static_cast<std::uint8_t>(picture.size());
  body[5] = static_cast<std::uint8_t>(picture.size() >> 8);
  body.insert(body.end(), picture.begin(), picture.end());
  std::unique_ptr<TContinueRecord> none;
  std::unique_ptr<TMsObj95> object;
  if (withObject) {
    std::vector<std::uint8_t> obj(26, 0);
    obj[4] = 8;
    object = std::make_unique<TMsObj95>(obj, none, nullptr);
  }
  return std::make_unique<TImDataRecord>(std::move(body), none, std::move(object));
}

TEST(OldPictureDispatch, RecordsWithoutAPictureAreDroppedOthersAddTheirPictureToTheDrawing) {
  tabulon::testing::TPlatformFactoryScope factory;
  TWorkbookGlobals globals{nullptr};
  TDrawing drawing(globals.DrawingGroup.get(), 0x00EC, 0);
  const std::vector<std::uint8_t> metafile(30, 7);
  EXPECT_FALSE(DispatchImDataRecord(DispatchedImData(2, metafile, false), drawing, nullptr, 1, nullptr));
  EXPECT_FALSE(DispatchImDataRecord(DispatchedImData(0x0E, metafile, true), drawing, nullptr, 1, nullptr));
  EXPECT_FALSE(DispatchImDataRecord(DispatchedImData(2, std::vector<std::uint8_t>(8, 7), true), drawing,
                                    nullptr, 1, nullptr));  // nothing past the skipped bytes
  EXPECT_FALSE(DispatchImDataRecord(DispatchedImData(9, std::vector<std::uint8_t>(12, 0), true), drawing,
                                    nullptr, 1, nullptr));  // a bitmap the decoder refuses
  EXPECT_EQ(drawing.ObjectCount(), 0);
  EXPECT_TRUE(DispatchImDataRecord(DispatchedImData(2, metafile, true), drawing, nullptr, 1, nullptr));
  EXPECT_EQ(drawing.ObjectCount(), 1);
  EXPECT_EQ(drawing.ImageCount(), 1);
}

}  // namespace
