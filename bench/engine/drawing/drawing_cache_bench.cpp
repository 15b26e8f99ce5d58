// The sheet drawing's caches at scale: N shapes (pictures sharing one stored entry, names each
// used by ten shapes, 200 option buttons in 20 group boxes) registered by loading, then sorted,
// looked up by shape id, name, object path and OBJ id, grouped into radio groups, and deleted one by
// one. Each phase is a counter in seconds, for N = 50,000 and 100,000. And a picture made into a
// picture-store entry: a 20 MB metafile hashed and deflated.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/compressor.h"
#include "engine/drawing/escher_anchors.h"
#include "engine/drawing/escher_bstore.h"
#include "engine/drawing/escher_client_data.h"
#include "engine/drawing/escher_dwg_cache.h"
#include "engine/drawing/escher_graph_to_bse.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/escher_record_types.h"
#include "engine/storage/md5_stream.h"
#include "platform/rtl/stream.h"

namespace {

using namespace tabulon;
using TCacheBytes = std::vector<std::uint8_t>;

void CachePut(TCacheBytes& b, std::uint32_t v, int width) {
  for (int i = 0; i < width; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void CacheRecord(TCacheBytes& out, std::uint16_t pre, std::uint16_t id, const TCacheBytes& body) {
  CachePut(out, pre, 2);
  CachePut(out, id, 2);
  CachePut(out, static_cast<std::uint32_t>(body.size()), 4);
  out.insert(out.end(), body.begin(), body.end());
}

std::u16string CacheName(std::int32_t i) {
  return u"Shape " + std::u16string(1, u'A' + i % 26) + [&] {
    std::u16string digits;
    for (char c : std::to_string(i / 26)) digits.push_back(static_cast<char16_t>(c));
    return digits;
  }();
}

// One shape container: shape record, a table with a picture and a name, an anchor and a ClientData atom.
void CacheShape(TCacheBytes& out, std::uint32_t id, const std::u16string& name, std::uint16_t row1,
                std::uint16_t row2, std::uint16_t col2) {
  TCacheBytes body;
  TCacheBytes sp;
  CachePut(sp, id, 4);
  CachePut(sp, 0xA00, 4);
  CacheRecord(body, 0x4B2, 0xF00A, sp);
  TCacheBytes text;
  for (char16_t c : name + u'\0') CachePut(text, c, 2);
  TCacheBytes opt;
  CachePut(opt, 0x4104, 2);
  CachePut(opt, 1, 4);
  CachePut(opt, 0xC380, 2);
  CachePut(opt, static_cast<std::uint32_t>(text.size()), 4);
  opt.insert(opt.end(), text.begin(), text.end());
  CacheRecord(body, 0x23, 0xF00B, opt);
  TCacheBytes anchor;
  for (std::uint16_t v : {std::uint16_t{2}, std::uint16_t{0}, std::uint16_t{0}, row1, std::uint16_t{0}, col2,
                          std::uint16_t{0}, row2, std::uint16_t{0}})
    CachePut(anchor, v, 2);
  CacheRecord(body, 0x0, 0xF010, anchor);
  CacheRecord(body, 0x0, 0xF011, {});
  CacheRecord(out, 0xF, 0xF004, body);
}

TCacheBytes CacheDrawing(std::int32_t n) {
  TCacheBytes patriarch;
  TCacheBytes own;
  CacheRecord(own, 0x1, 0xF009, TCacheBytes(16, 0));
  TCacheBytes sp;
  CachePut(sp, 1024, 4);
  CachePut(sp, 5, 4);
  CacheRecord(own, 0x2, 0xF00A, sp);
  CacheRecord(patriarch, 0xF, 0xF004, own);
  for (std::int32_t i = 0; i < n; ++i) {
    // The first 220 objects are 20 boxes, each followed by ten buttons inside it.
    const std::int32_t box = i / 11;
    const bool radio = i < 220;
    const auto row =
        static_cast<std::uint16_t>(radio ? box * 20 + (i % 11 == 0 ? 0 : i % 11) : 1000 + i % 60000);
    const auto row2 = static_cast<std::uint16_t>(radio && i % 11 == 0 ? row + 15 : row + 1);
    CacheShape(patriarch, static_cast<std::uint32_t>(1025 + 2 * i), CacheName(i % (n / 10)), row, row2,
               static_cast<std::uint16_t>(radio && i % 11 == 0 ? 10 : 3));
  }
  TCacheBytes out;
  TCacheBytes dg;
  CacheRecord(dg, 0xF, 0xF003, patriarch);
  CacheRecord(out, 0xF, 0xF002, dg);
  return out;
}

class TBenchObj : public TBaseClientData {
 public:
  TBenchObj(std::int32_t id, std::int32_t type) : id_(id), type_(type) {}
  std::int32_t GetId() const override { return id_; }
  std::unique_ptr<TBaseClientData> DoCopyTo(TSheetInfo&) const override {
    return std::make_unique<TBenchObj>(id_, type_);
  }
  void Clear() override {}
  void LoadFromStream(TBaseRecordLoader&, TWorkbookGlobals&, std::unique_ptr<TBaseRecord>) override {}
  void SaveToStream(IDataStream&, TSaveData&) override {}
  std::int64_t TotalSize() const override { return 0; }
  void ArrangeInsertRange(const TXlsCellRange&, std::int32_t, std::int32_t, TSheetInfo&) override {}
  void ArrangeMoveRange(const TXlsCellRange&, std::int32_t, std::int32_t, TSheetInfo&) override {}
  void ArrangeCopySheet(TSheetInfo&) override {}
  void UpdateDeletedRanges(TDeletedRanges&) override {}
  TClientType ObjRecord() const override { return TClientType::Obj; }
  std::int32_t ObjectType() const override { return type_; }
  bool GetRbFirstInGroup() const override { return first_; }
  void SetRbFirstInGroup(bool v) override { first_ = v; }
  std::int32_t GetRbNextId() const override { return next_; }
  void SetRbNextId(std::int32_t v) override { next_ = v; }

 private:
  std::int32_t id_, type_, next_ = 0;
  bool first_ = false;
};

class TBenchAtoms : public IEscherClientRecords {
 public:
  std::unique_ptr<TEscherRecord> Create(const TEscherRecordHeader& header, const TEscherLoadContext& context,
                                        TEscherContainerRecord* parent) override {
    auto atom =
        std::make_unique<TEscherClientDataRecord>(header, context.GroupCache, context.DwgCache, parent);
    const std::int32_t i = count_++;
    const std::int32_t type = i < 220 ? (i % 11 == 0 ? kObjTypeGroupBox : kObjTypeOptionButton) : 8;
    atom->AssignClientData(std::make_unique<TBenchObj>(i + 1, type), false);
    return atom;
  }

 private:
  std::int32_t count_ = 0;
};

class TBenchAnchors : public IRadioButtonAnchors {
 public:
  TClientAnchor GetObjectAnchorAbsolute(TEscherClientDataRecord& record) override {
    return static_cast<TEscherImageAnchorRecord*>(
               static_cast<TEscherSpContainerRecord*>(record.Parent)->ClientAnchor)
        ->GetAnchor();
  }
};

// The thread's own processor time: on a shared machine, time spent waiting for a core is not the
// phase's.
double CacheNow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

constexpr const char* kCachePhases[] = {"load_bare", "load_registering", "sort",       "by_id", "by_name",
                                        "by_path",   "by_obj_id",        "build_tree", "delete"};
constexpr std::size_t kCachePhaseCount = std::size(kCachePhases);
using TCachePhaseTimes = std::array<double, kCachePhaseCount>;
using TCachePhaseFaults = std::array<long, kCachePhaseCount>;

// Fresh pages are dear on some virtual machines: a phase that faults them at one size and reuses
// memory at the other scales badly for that alone.
long CacheFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// One run on fresh objects: each phase's seconds, in the order of kCachePhases. False when a
// look-up missed.
bool CacheRun(const TCacheBytes& bytes, std::int32_t n, TCachePhaseTimes& times, TCachePhaseFaults& faults) {
  TEscherDwgGroupCache group;
  TEscherBStoreRecord store(TEscherRecordHeader{0xF, 0xF001, 0}, &group, nullptr, nullptr);
  std::vector<std::uint8_t> picture(100, 7);
  auto entry = EscherGraphToBSE::Convert(picture, TXlsImgType::Png, &group, nullptr);
  // Both loads' tables hold the picture, and each releases it as it is freed: with references for
  // one load only, the bare load's tables freed the entry the second load's still used.
  for (std::int32_t i = 0; i < 2 * n + 1; ++i) entry->AddRef();
  store.AddOrFind(std::move(entry));
  auto cache = std::make_unique<TEscherDwgCache>();
  TBenchAtoms atoms;
  TEscherRecordList roots;
  TEscherLoadContext context;
  context.GroupCache = &group;
  context.DwgCache = cache.get();
  context.ClientRecords = &atoms;
  // The keys looked up are made before any timing: building strings is not the look-ups' work. The
  // names lie end to end in one block, copied into one string per look-up, so that the keys do not
  // crowd the index they are looked up in out of the cache.
  std::u16string nameChars;
  std::vector<std::size_t> nameEnds;
  nameEnds.reserve(static_cast<std::size_t>(n / 10));
  for (std::int32_t i = 0; i < n / 10; ++i) {
    nameChars += CacheName(i);
    nameEnds.push_back(nameChars.size());
  }
  std::u16string name;
  name.reserve(64);
  std::vector<std::u16string> paths;
  paths.reserve(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    std::u16string path = u"|";
    for (char c : std::to_string(1025 + 2 * i)) path.push_back(static_cast<char16_t>(c));
    paths.push_back(std::move(path));
  }
  const std::u16string noPath;
  std::size_t phase = 0;
  double t = CacheNow();
  long f = CacheFaults();
  const auto lap = [&] {
    const double now = CacheNow();
    times[phase] = now - t;
    faults[phase++] = CacheFaults() - f;
    f = CacheFaults();
    t = CacheNow();
  };

  // The same load into no caches: what registering adds is the difference.
  {
    TBenchAtoms bareAtoms;
    TEscherRecordList bare;
    TEscherLoadContext bareContext;
    bareContext.GroupCache = &group;
    bareContext.ClientRecords = &bareAtoms;
    f = CacheFaults();
    t = CacheNow();
    LoadEscherRecords(bytes, bareContext, bare);
    lap();
  }
  // Freeing the bare load's records is neither load's work.
  f = CacheFaults();
  t = CacheNow();
  LoadEscherRecords(bytes, context, roots);
  lap();
  cache->Shape->Sort();
  lap();
  std::int64_t found = 0;
  for (std::int32_t i = 0; i < n; ++i) found += cache->FindShape(1025 + 2 * i) != nullptr;
  lap();
  for (std::int32_t i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i % (n / 10));
    const std::size_t from = k == 0 ? 0 : nameEnds[k - 1];
    name.assign(nameChars, from, nameEnds[k] - from);
    found += cache->OptByName->FindObj(name) == nullptr;
  }
  lap();
  for (std::int32_t i = 0; i < n; ++i) {
    found += TEscherNavigator::Navigate(*cache, 0, paths[static_cast<std::size_t>(i)]) != nullptr;
    found += TEscherNavigator::Navigate(*cache, i, noPath) != nullptr;
  }
  lap();
  for (std::int32_t i = 0; i < n; ++i) found += cache->Obj->GetObj(i + 1) != nullptr;
  lap();
  TBenchAnchors sizes;
  cache->RadioButtons->BuildTree(sizes);
  lap();
  auto* patriarch = cache->Patriarch;
  // From the last: the record list's own vector erase is not what is measured.
  while (patriarch->ContainedRecords.Count() > 1)
    patriarch->ContainedRecords.Delete(patriarch->ContainedRecords.Count() - 1);
  lap();
  const bool whole = found == 5 * static_cast<std::int64_t>(n) && cache->RadioButtons->GroupCount() == 1;
  roots.Clear();
  return whole;
}

// Both sizes, each run afresh several times with the sizes taking turns; each phase's best run per
// size counts, so one cold or interrupted run does not make a figure. Counters: each phase's
// seconds at 50,000 and 100,000 and their ratio; "worst_x" is the largest ratio (goal: at most 2.2).
void BM_DrawingCaches(benchmark::State& state) {
  constexpr std::int32_t kSmall = 50000;
  constexpr std::int32_t kLarge = 100000;
  constexpr int kRuns = 7;
  const TCacheBytes smallBytes = CacheDrawing(kSmall);
  const TCacheBytes largeBytes = CacheDrawing(kLarge);
  for (auto _ : state) {
    TCachePhaseTimes small;
    TCachePhaseTimes large;
    small.fill(1e9);
    large.fill(1e9);
    // The most fresh pages a phase faulted in any run but the first, which meets memory the
    // process never used.
    TCachePhaseFaults smallFaults{};
    TCachePhaseFaults largeFaults{};
    for (int run = 0; run < kRuns; ++run) {
      TCachePhaseTimes times;
      TCachePhaseFaults faults;
      for (const bool isLarge : {true, false}) {
        if (!CacheRun(isLarge ? largeBytes : smallBytes, isLarge ? kLarge : kSmall, times, faults))
          state.SkipWithError("lookups missed");
        TCachePhaseTimes& best = isLarge ? large : small;
        TCachePhaseFaults& most = isLarge ? largeFaults : smallFaults;
        for (std::size_t p = 0; p < kCachePhaseCount; ++p) {
          best[p] = std::min(best[p], times[p]);
          if (run > 0) most[p] = std::max(most[p], faults[p]);
        }
      }
    }
    double worst = 0;
    for (std::size_t p = 0; p < kCachePhaseCount; ++p) {
      const std::string name = kCachePhases[p];
      state.counters[name + "_50k_s"] = small[p];
      state.counters[name + "_100k_s"] = large[p];
      state.counters[name + "_x"] = large[p] / small[p];
      state.counters[name + "_faults_50k"] = static_cast<double>(smallFaults[p]);
      state.counters[name + "_faults_100k"] = static_cast<double>(largeFaults[p]);
      if (name != "load_bare") worst = std::max(worst, large[p] / small[p]);
    }
    state.counters["worst_x"] = worst;
  }
}
BENCHMARK(BM_DrawingCaches)->Iterations(1)->Unit(benchmark::kMillisecond);

// One run of one size, for a profiler's counts.
void BM_DrawingCachesOnce(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const TCacheBytes bytes = CacheDrawing(n);
  for (auto _ : state) {
    TCachePhaseTimes times;
    TCachePhaseFaults faults;
    if (!CacheRun(bytes, n, times, faults)) state.SkipWithError("lookups missed");
    for (std::size_t p = 0; p < kCachePhaseCount; ++p) {
      state.counters[std::string(kCachePhases[p]) + "_s"] = times[p];
      state.counters[std::string(kCachePhases[p]) + "_faults"] = static_cast<double>(faults[p]);
    }
  }
}
BENCHMARK(BM_DrawingCachesOnce)->Arg(50000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

std::vector<std::uint8_t> CacheEmf20MB() {
  std::vector<std::uint8_t> emf(20 * 1024 * 1024);
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < emf.size(); ++i) {
    x = x * 1103515245u + 12345u;
    // Metafile-like: runs of records with repeated fields.
    emf[i] = static_cast<std::uint8_t>((i % 64 < 40) ? (i % 7) : (x >> 24));
  }
  emf[0] = 1;
  emf[40] = 0x20;
  return emf;
}

// The two halves of making the entry, each alone.
void BM_Md5Of20MB(benchmark::State& state) {
  const std::vector<std::uint8_t> emf = CacheEmf20MB();
  for (auto _ : state) benchmark::DoNotOptimize(TMd5Stream::Hash(emf));
}
BENCHMARK(BM_Md5Of20MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DeflateOf20MB(benchmark::State& state) {
  const std::vector<std::uint8_t> emf = CacheEmf20MB();
  for (auto _ : state) {
    rtl::TMemoryStream out;
    TCompressor().Deflate(emf, 0, out);
    benchmark::DoNotOptimize(out.GetSize());
  }
}
BENCHMARK(BM_DeflateOf20MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ConvertEmf20MB(benchmark::State& state) {
  const std::vector<std::uint8_t> emf = CacheEmf20MB();
  for (auto _ : state) {
    auto entry = EscherGraphToBSE::Convert(emf, TXlsImgType::Emf, nullptr, nullptr);
    benchmark::DoNotOptimize(entry->TotalDataSize);
  }
}
BENCHMARK(BM_ConvertEmf20MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
