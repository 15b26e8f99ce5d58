// Saving OfficeArt trees as records of the binary format: a picture store of 64 pictures of 1 MiB
// and a sheet drawing of 20,000 shapes each followed by an object record, sized and then written,
// against writing the same bytes as plain 8,224-byte records. The peak counter is how far the
// process's peak grew past the tree and the output while saving.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/support/cell_workload.h"
#include "engine/drawing/break_list.h"
#include "engine/drawing/drawing_record_split.h"
#include "engine/drawing/escher_record.h"
#include "engine/records/base_record.h"
#include "engine/records/data_stream.h"
#include "engine/records/mem_ole2.h"

namespace {

using namespace tabulon;

// Builds two synthetic record trees in memory, one of a few huge leaves and one of very many tiny
// ones, and times saving each against writing equally many bytes without a tree. Leaves hold one
// repeated byte; containers are filled first and then given their lengths from the inside out.
// Saving a tree asks for its split size and then writes it, both inside the timed loop, while the
// plain runs use that size only as a byte count.
std::unique_ptr<TEscherDataRecord> Raw(std::uint16_t pre, std::uint16_t id, std::size_t size,
                                       std::uint8_t fill) {
  auto r = std::make_unique<TEscherDataRecord>(TEscherRecordHeader{pre, id, static_cast<std::uint32_t>(size)},
                                               nullptr, nullptr, nullptr);
  r->Data.assign(size, fill);
  r->LoadedDataSize = r->TotalDataSize;
  return r;
}

// A ClientData atom followed by a 26-byte object record.
class TObjAtom : public TEscherDataRecord {
 public:
  // The atom itself has no data; its object record exists only in the two overrides below, which
  // must agree on its length.
  TObjAtom() : TEscherDataRecord(TEscherRecordHeader{0, 0xF011, 0}, nullptr, nullptr, nullptr) {}
  std::unique_ptr<TEscherRecord> MemberwiseClone() const override { return std::make_unique<TObjAtom>(); }
  void SplitRecords(std::int32_t context, std::int32_t& nextPos, std::int32_t extraLen,
                    std::int32_t continueId, TBreakList* breaks, std::int32_t& pendingId,
                    std::int64_t& realPos) override {
    TEscherDataRecord::SplitRecords(context, nextPos, extraLen, continueId, breaks, pendingId, realPos);
    // The object record interrupts the drawing bytes, so whatever drawing data follows has to
    // start in a new record with this id.
    pendingId = 0x00EC;
    // 4 bytes of header and 26 of body, the same 30 that SaveToStream writes and passes to the
    // break list. If the two differed, the planned positions after this atom would not match the
    // output.
    realPos += 4 + 26;
  }
  void SaveToStream(IDataStream& stream, TSaveData& saveData, TBreakList* breaks) override {
    TEscherDataRecord::SaveToStream(stream, saveData, breaks);
    // Shared by all the atoms, so saving 20,000 of them does not allocate a buffer each time.
    static const std::vector<std::uint8_t> obj(26, 0x15);
    stream.WriteHeader(0x005D, 26);
    stream.Write(obj, 0, 26);
    if (breaks != nullptr) breaks->AddToZeroPos(30);
  }
};

std::unique_ptr<TEscherContainerRecord> Container(std::uint16_t id) {
  return std::make_unique<TEscherContainerRecord>(TEscherRecordHeader{0x000F, id, 0}, nullptr, nullptr,
                                                  nullptr);
}

// Containers are created with length 0 and get their real one here, from the children present at
// the time of the call. Call it after the last child is added, and on inner containers before
// outer ones.
void Close(TEscherContainerRecord& c) {
  c.TotalDataSize = c.LoadedDataSize = static_cast<std::int32_t>(c.ContainedRecords.TotalSizeNoSplit());
}

std::unique_ptr<TEscherContainerRecord> PictureGroup() {
  auto group = Container(0xF000);
  auto store = Container(0xF001);
  for (int i = 0; i < 64; ++i)
    store->ContainedRecords.Add(Raw(0x0062, 0xF007, (1 << 20) + 61, static_cast<std::uint8_t>(i)));
  Close(*store);
  group->ContainedRecords.Add(std::move(store));
  Close(*group);
  return group;
}

std::unique_ptr<TEscherContainerRecord> ShapeDrawing() {
  auto drawing = Container(0xF002);
  drawing->ContainedRecords.Add(Raw(0x0010, 0xF008, 8, 1));
  auto patriarch = Container(0xF003);
  for (int i = 0; i < 20000; ++i) {
    auto shape = Container(0xF004);
    shape->ContainedRecords.Add(Raw(0x0C92, 0xF00A, 8, 2));
    shape->ContainedRecords.Add(Raw(0x0053, 0xF00B, 30, 3));
    shape->ContainedRecords.Add(Raw(0x0000, 0xF010, 18, 4));
    // Comes last in its shape, so each shape's drawing bytes end at an object record and the next
    // shape begins in a new record.
    shape->ContainedRecords.Add(std::make_unique<TObjAtom>());
    Close(*shape);
    patriarch->ContainedRecords.Add(std::move(shape));
  }
  Close(*patriarch);
  drawing->ContainedRecords.Add(std::move(patriarch));
  Close(*drawing);
  return drawing;
}

// The caller builds the tree before this reads the peak, so the tree's own memory is in the
// baseline. The tree is reused by each iteration, while the output and save data are made anew.
void SaveTree(benchmark::State& state, TEscherContainerRecord& root, std::int32_t recordId) {
  const double before = bench::PeakMiB();
  std::int64_t size = 0;
  for (auto _ : state) {
    size = DrawingRecordsSize(root, 0, 0);
    MemOle2 out;
    TSaveData sd;
    SaveDrawingRecords(out, sd, root, recordId, {}, 0);
    benchmark::DoNotOptimize(out.Get_Size());
  }
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["output_MiB"] = static_cast<double>(size) / (1 << 20);
  state.counters["peak_growth_MiB"] = bench::PeakMiB() - before;
}

// The same number of bytes written as full records, with no tree to walk.
void WritePlain(benchmark::State& state, std::int64_t bytes) {
  const std::vector<std::uint8_t> chunk(8224, 0x5A);
  for (auto _ : state) {
    MemOle2 out;
    // Each full record takes 8,228 bytes, a 4-byte header and 8,224 of body, and the last one
    // takes what is left. For 20,000 bytes the bodies are 8,224, 8,224 and 3,540, which with three
    // headers make 20,000 again.
    for (std::int64_t left = bytes; left > 0; left -= 8228) {
      const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(left - 4, 8224));
      out.WriteHeader(0x003C, static_cast<std::uint16_t>(n));
      out.Write(chunk, 0, n);
    }
    benchmark::DoNotOptimize(out.Get_Size());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_SavePictureStore(benchmark::State& state) {
  // Static because the library may call this function several times while it settles on an
  // iteration count; the 64 MiB tree is then built only once.
  static std::unique_ptr<TEscherContainerRecord> group = PictureGroup();
  SaveTree(state, *group, kDrawingGroupRecordId);
}
BENCHMARK(BM_SavePictureStore)->Unit(benchmark::kMillisecond);

void BM_PlainPictureStoreBytes(benchmark::State& state) {
  static std::unique_ptr<TEscherContainerRecord> group = PictureGroup();
  // The tree serves only to give the byte count, worked out before the timed loop starts.
  WritePlain(state, DrawingRecordsSize(*group, 0, 0));
}
BENCHMARK(BM_PlainPictureStoreBytes)->Unit(benchmark::kMillisecond);

void BM_SaveShapes(benchmark::State& state) {
  static std::unique_ptr<TEscherContainerRecord> drawing = ShapeDrawing();
  SaveTree(state, *drawing, kDrawingRecordId);
}
BENCHMARK(BM_SaveShapes)->Unit(benchmark::kMillisecond);

void BM_PlainShapeBytes(benchmark::State& state) {
  static std::unique_ptr<TEscherContainerRecord> drawing = ShapeDrawing();
  // This count includes the 30 bytes of object record per shape, 600,000 in all, so both shape
  // benchmarks write equally much.
  WritePlain(state, DrawingRecordsSize(*drawing, 0, 0));
}
BENCHMARK(BM_PlainShapeBytes)->Unit(benchmark::kMillisecond);

}  // namespace
