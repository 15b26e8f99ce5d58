// Drawing ids and shape-id clusters handed out by the drawing-group record, and the drawing record
// of a sheet that asks for them.
#include "engine/drawing/escher_dgg.h"

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <vector>

#include "engine/drawing/escher_caches.h"
#include "engine/drawing/escher_record_types.h"
#include "tests/engine/drawing/drawing_fakes.h"

using namespace tabulon;
using namespace drawing_test;

namespace {

struct TNewDrawing {
  std::unique_ptr<TFakeDwgCache> Cache = std::make_unique<TFakeDwgCache>();
  std::unique_ptr<TEscherDgRecord> Dg;
};

TNewDrawing NewDrawing(TEscherDwgGroupCache& group) {
  TNewDrawing d;
  std::int32_t id = 0;
  std::int64_t first = 0;
  group.Dgg->GetNewDgIdAndCluster(id, first);
  d.Dg = std::make_unique<TEscherDgRecord>(id, 0, first, &group, d.Cache.get(), nullptr);
  return d;
}

std::uint32_t U32At(std::span<const std::uint8_t> d, std::size_t pos) {
  return d[pos] | (d[pos + 1] << 8) | (d[pos + 2] << 16) | (static_cast<std::uint32_t>(d[pos + 3]) << 24);
}

}  // namespace

TEST(EscherDgg, NewRecordBody) {
  TEscherDwgGroupCache group;
  TEscherDggRecord dgg(&group, nullptr, nullptr);
  EXPECT_EQ(group.Dgg, &dgg);
  EXPECT_EQ(std::vector<std::uint8_t>(dgg.Data.begin(), dgg.Data.end()),
            (std::vector<std::uint8_t>{2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(dgg.Pre, 0);
  EXPECT_TRUE(dgg.Loaded());
  EXPECT_TRUE(dgg.IsEmpty());
}

TEST(EscherDgg, DrawingIdsAndClusters) {
  TEscherDwgGroupCache group;
  TEscherDggRecord dgg(&group, nullptr, nullptr);
  TNewDrawing d1 = NewDrawing(group);
  TNewDrawing d2 = NewDrawing(group);
  EXPECT_EQ(d1.Dg->DrawingId(), 1);
  EXPECT_EQ(d2.Dg->DrawingId(), 2);
  EXPECT_EQ(d1.Dg->IncMaxShapeId(), 1024);
  EXPECT_EQ(d1.Dg->IncMaxShapeId(), 1025);
  EXPECT_EQ(d2.Dg->IncMaxShapeId(), 2048);
  EXPECT_EQ(dgg.Get_DwgSaved(), 2);
  EXPECT_EQ(U32At(dgg.Data, 8), 3u);     // shapes
  EXPECT_EQ(U32At(dgg.Data, 0), 2049u);  // one past the largest id
  // Drawing 1 goes: its cluster is free, the next drawing gets id 3 and reuses it.
  d1.Dg.reset();
  EXPECT_EQ(dgg.Get_DwgSaved(), 1);
  std::int32_t id = 0;
  std::int64_t first = 0;
  dgg.GetNewDgIdAndCluster(id, first);
  EXPECT_EQ(id, 3);
  EXPECT_EQ(first, 1024);
  EXPECT_EQ(dgg.ClusterCount(), 2);
  EXPECT_EQ(U32At(dgg.Data, 0), 2049u);  // never lowered
}

TEST(EscherDgg, TheShapeAfterAFullClusterOpensAnother) {
  TEscherDwgGroupCache group;
  TEscherDggRecord dgg(&group, nullptr, nullptr);
  TNewDrawing d = NewDrawing(group);
  std::int64_t last = 0;
  for (int i = 0; i < 1024; ++i) last = d.Dg->IncMaxShapeId();
  EXPECT_EQ(last, 2047);
  EXPECT_EQ(dgg.ClusterCount(), 1);
  EXPECT_EQ(d.Dg->IncMaxShapeId(), 2048);
  EXPECT_EQ(dgg.ClusterCount(), 2);
  EXPECT_EQ(dgg.TotalDataSize, 32);
  EXPECT_EQ(U32At(dgg.Data, 4), 3u);
  EXPECT_EQ(d.Dg->ShapeCount(), 1025);
  // A last shape id below the first cluster always opens a new one.
  EXPECT_EQ(dgg.AddImage(d.Dg->DrawingId(), 5), 3072);
}

TEST(EscherDgg, CountersStopAtZero) {
  TEscherDwgGroupCache group;
  TEscherDggRecord dgg(&group, nullptr, nullptr);
  TNewDrawing d = NewDrawing(group);
  d.Dg->DecShapeCount();
  EXPECT_EQ(d.Dg->ShapeCount(), 0);
  EXPECT_EQ(U32At(dgg.Data, 8), 0u);
  dgg.DestroyClusters(7);
  dgg.DestroyClusters(7);
  EXPECT_EQ(dgg.Get_DwgSaved(), 0);
}

TEST(EscherDgg, LoadedBodiesAndDuplicates) {
  const std::vector<std::uint8_t> oneCluster = {2, 4, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0,
                                                1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::int32_t code;
  };
  const std::vector<std::uint8_t> goodDgg = EscherBytes(0, 0xF006, oneCluster);
  const std::vector<std::uint8_t> dg = EscherBytes(0x0010, 0xF008, {1, 0, 0, 0, 1, 4, 0, 0});
  const Case cases[] = {
      {"one cluster", goodDgg, -1},
      {"body under 16 bytes", EscherBytes(0, 0xF006, std::vector<std::uint8_t>(12, 0)), 20},
      {"short of its clusters",
       EscherBytes(0, 0xF006, std::vector<std::uint8_t>(oneCluster.begin(), oneCluster.end() - 1)), 20},
      {"second Dgg", Concat({goodDgg, goodDgg}), 23},
      {"second Dg", EscherBytes(0x000F, 0xF002, Concat({dg, dg})), 22},
      {"Dg body under 8 bytes", EscherBytes(0x0010, 0xF008, {1, 0, 0, 0}), 20},
  };
  for (const Case& c : cases) {
    TEscherDwgGroupCache group;
    TFakeDwgCache dwg;
    TEscherRecordList roots;
    EXPECT_EQ(XlsCode([&] {
                LoadEscherRecords(c.bytes, TEscherLoadContext{&group, &dwg}, roots);
              }),
              c.code)
        << c.name;
  }
}

TEST(EscherDgg, ACopiedDrawingRecordTakesANewDrawing) {
  TCopyContext ctx;
  TEscherDwgGroupCache group;
  TEscherDggRecord dgg(&group, nullptr, nullptr);
  TNewDrawing d = NewDrawing(group);
  d.Dg->IncMaxShapeId();
  TFakeDwgCache other;
  std::unique_ptr<TEscherRecord> copy = TEscherRecord::Clone(d.Dg.get(), 0, 0, &other, &group, ctx.Info);
  auto& dg = static_cast<TEscherDgRecord&>(*copy);
  EXPECT_EQ(other.Dg, &dg);
  EXPECT_EQ(dg.DrawingId(), 2);
  EXPECT_EQ(dg.ShapeCount(), 0);
  EXPECT_EQ(dg.LastShapeId(), 2049);
  EXPECT_EQ(dg.IncMaxShapeId(), 2048);
  EXPECT_EQ(XlsCode([&] { TEscherRecord::Clone(d.Dg.get(), 0, 0, &other, &group, ctx.Info); }), 22);
}

TEST(EscherDgg, AnExistingDrawingTakesTheLastFreeClusterAfterItsOwn) {
  TEscherDwgGroupCache group;
  TEscherDggRecord dgg(&group, nullptr, nullptr);
  TNewDrawing d1 = NewDrawing(group);
  TNewDrawing d2 = NewDrawing(group);
  TNewDrawing d3 = NewDrawing(group);
  // Clusters 1 and 2 come free behind drawing 1's cluster 0.
  d2.Dg.reset();
  d3.Dg.reset();
  std::int64_t first = 0;
  dgg.AddNewCluster(1, 1, first);
  EXPECT_EQ(first, 3072);
  EXPECT_EQ(U32At(dgg.Data, 16 + 8 * 2), 1u);
  EXPECT_EQ(U32At(dgg.Data, 16 + 8 * 1), 0u);
  // A free cluster before the drawing's own is never taken: the body grows.
  dgg.AddNewCluster(1, 1, first);
  EXPECT_EQ(first, 4096);
  EXPECT_EQ(dgg.ClusterCount(), 4);
}

// Ids that shapes kept as read carry: a drawing's next ids and a new drawing's cluster go past them.
TEST(EscherDgg, ReservedIdsAreHandedToNoDrawing) {
  TEscherDwgGroupCache group;
  TEscherDggRecord dgg(&group, nullptr, nullptr);
  TNewDrawing d = NewDrawing(group);
  EXPECT_EQ(d.Dg->IncMaxShapeId(), 1024);
  // In the drawing's own cluster, in a cluster not made yet, below the first cluster, past the bound.
  dgg.ReserveShapeIds({1030, 3074, 12, std::int64_t{TEscherDggRecord::kMaxReservedCluster + 1} * 1024});
  EXPECT_EQ(d.Dg->IncMaxShapeId(), 1031);
  EXPECT_EQ(dgg.ClusterCount(), 3);
  // Cluster 1 stays free; cluster 2 belongs to a drawing id of its own, past the drawings in use.
  EXPECT_EQ(U32At(dgg.Data, 16 + 8), 0u);
  EXPECT_EQ(U32At(dgg.Data, 16 + 16), 2u);
  EXPECT_EQ(U32At(dgg.Data, 16 + 20), 3u);
  EXPECT_EQ(U32At(dgg.Data, 0), 3075u);
  TNewDrawing next = NewDrawing(group);
  EXPECT_EQ(next.Dg->DrawingId(), 3);
  EXPECT_EQ(next.Dg->IncMaxShapeId(), 2048);
  TNewDrawing third = NewDrawing(group);
  EXPECT_EQ(third.Dg->IncMaxShapeId(), 4096);
  EXPECT_EQ(dgg.Get_DwgSaved(), 3);
}
