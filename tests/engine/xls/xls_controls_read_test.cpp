// The controls of a workbook another program wrote, read through the workbook object: their linked
// cells, input ranges and spin settings, and the option-button group a save completes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/drawing/escher_client_data.h"
#include "engine/drawing/ms_obj.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/model/row_col_size.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "platform/rtl/stream.h"
#include "tests/engine/xls/outside_readers.h"

using namespace tabulon;

namespace {

std::unique_ptr<rtl::TMemoryStream> ControlsStream(const std::string& bytes) {
  auto stream = std::make_unique<rtl::TMemoryStream>();
  stream->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  stream->SetPosition(0);
  return stream;
}

TMsObj* FirstOptionButton(TXlsFile& xls) {
  TDrawing& drawing = *xls.Workbook().Sheets().Get_Item(0)->ObjectDrawing;
  for (std::int32_t i = 0; i < drawing.ObjectCount(); ++i)
    if (auto* obj = dynamic_cast<TMsObj*>(drawing.GetDwg(i)->ClientData()); obj != nullptr && obj->Get_ObjType() == 12)
      return obj;
  return nullptr;
}

TEST(XlsControlsRead, ControlsOfAnotherProgramAnswerTheirLinksRangesAndSpinSettings) {
  ASSERT_EQ(xlsreaders::Status(), 0) << xlsreaders::DriverErrors();
  const auto written = xlsreaders::Output("objcontrols", "controls.xls");
  if (!written) GTEST_SKIP() << "gnumeric's ssconvert is not installed";
  TXlsFile xls(true);
  auto in = ControlsStream(*written);
  xls.Open(*in);
  ASSERT_EQ(xls.Get_ObjectCount(), 7);
  TDrawing& drawing = *xls.Workbook().Sheets().Get_Item(0)->ObjectDrawing;
  RowColSize sizes(100, 1, 1, *xls.Workbook().Sheets().Get_Item(0));
  std::vector<std::int32_t> linkedRows;
  std::int32_t ranges = 0;
  for (std::int32_t i = 0; i < 7; ++i) {
    const TCellAddress link = drawing.GetObjectLink(i, u"", &xls, sizes);
    if (link.HasValue()) {
      EXPECT_EQ(link.Col, 6);
      linkedRows.push_back(link.Row);
    }
    const TCellAddressRange range = drawing.GetObjectInputRange(i, u"", &xls);
    if (range.HasValue()) {
      ++ranges;
      EXPECT_EQ(range.TopLeft().Row, 2);
      EXPECT_EQ(range.BottomRight().Row, 4);
      EXPECT_EQ(range.TopLeft().Col, 1);
    }
    const std::int32_t type = dynamic_cast<TMsObj*>(drawing.GetDwg(i)->ClientData())->Get_ObjType();
    if (type == 16 || type == 17) {
      const TSpinProperties spin = xls.GetObjectSpinProperties(i + 1, u"");
      EXPECT_EQ(spin.Min, 0);
      EXPECT_EQ(spin.Max, 101);  // gnumeric stores its maximum plus one
      EXPECT_EQ(spin.Incr, 1);
      EXPECT_EQ(spin.Page, 10);
    }
  }
  EXPECT_EQ(linkedRows, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(ranges, 2);

  // A save places the lone option button in its group: it names itself as the next.
  rtl::TMemoryStream saved;
  xls.Save(saved, TFileFormats::Xls);
  TXlsFile again(true);
  auto copy = ControlsStream(std::string(saved.Bytes().begin(), saved.Bytes().end()));
  again.Open(*copy);
  TMsObj* button = FirstOptionButton(again);
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->GetRbFirstInGroup());
  EXPECT_EQ(button->GetRbNextId(), button->GetId());
}

}  // namespace
