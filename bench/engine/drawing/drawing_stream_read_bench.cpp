// A workbook of 10,000 notes and 500 PNG pictures (openpyxl, then LibreOffice to .xls), its drawing
// streams read record by record through the piece reader, with client data that carries each OBJ and
// TXO record (and a TXO's text pieces) back, and written again as records of the binary format.
// "xlrd" times the independent Python reader's open_workbook(formatting_info=True) of the same file
// instead. One reader per run, so the printed peak is that reader's alone.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/drawing/drawing_record_split.h"
#include "engine/drawing/drawing_records.h"
#include "engine/drawing/escher_caches.h"
#include "engine/drawing/escher_dwg_cache.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/records/base_record.h"
#include "engine/records/data_stream.h"
#include "engine/records/mem_ole2.h"
#include "engine/storage/ole2_file.h"
#include "platform/rtl/stream.h"

// Under valgrind --tool=callgrind --instr-atstart=no, only the timed part is counted.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

namespace {

namespace fs = std::filesystem;
using namespace tabulon;

constexpr char kXlrdScript[] = R"(import resource, sys, time
import xlrd
t = time.time()
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
u = resource.getrusage(resource.RUSAGE_SELF)
print('xlrd: %.3f s, peak %d KiB, %d sheets' % (time.time() - t, u.ru_maxrss, b.nsheets))
)";

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Fresh pages are dear on some virtual machines: the count shows how much of the time they take.
long PageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

struct TBenchRec {
  std::uint16_t Id;
  std::vector<std::uint8_t> Body;
};

std::vector<TBenchRec> WorkbookRecords(const fs::path& file) {
  std::ifstream f(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)),
                                        std::istreambuf_iterator<char>());
  rtl::TMemoryStream in;
  in.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  in.SetPosition(0);
  TOle2File ole(in);
  ole.SelectStream(u"Workbook");
  std::vector<std::uint8_t> data(static_cast<std::size_t>(ole.Get_Length()));
  ole.Read(data.data(), static_cast<std::int32_t>(data.size()));
  std::vector<TBenchRec> out;
  for (std::size_t p = 0; p + 4 <= data.size();) {
    const std::size_t len = data[p + 2] | (data[p + 3] << 8);
    if (p + 4 + len > data.size()) break;
    out.push_back({static_cast<std::uint16_t>(data[p] | (data[p + 1] << 8)),
                   std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(p + 4),
                                             data.begin() + static_cast<std::ptrdiff_t>(p + 4 + len))});
    p += 4 + len;
  }
  return out;
}

// An OBJ or TXO record as the piece reader sees it: its id, and where it and its CONTINUE records lie
// in the file's records, which outlive the reading. Nothing is copied: the product's object
// records are another benchmark's, and a copy per record here would be most of what is timed.
class TBenchObjRecord : public TBaseRecord {
 public:
  TBenchObjRecord(std::int32_t id, std::size_t first, std::size_t continues)
      : Id(id), First(first), Continues(continues) {}
  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo*) const override { return MemberwiseClone(); }
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override {
    return std::make_unique<TBenchObjRecord>(Id, First, Continues);
  }
  std::int32_t Get_GetId() const override { return Id; }
  void SaveToStream(IDataStream&, TSaveData&, std::int32_t) const override {}
  std::int32_t TotalSize() const override { return 0; }
  std::int32_t TotalSizeNoHeaders() const override { return 0; }

  std::int32_t Id;
  std::size_t First;
  std::size_t Continues;
};

// Writes the records it was made from (the object record and the pieces that belong to it) back
// after its atom.
class TBenchClientData : public TBaseClientData {
 public:
  explicit TBenchClientData(const std::vector<TBenchRec>& recs) : recs_(recs) {}
  std::size_t First = 0;
  std::size_t Count = 0;
  std::unique_ptr<TBaseClientData> DoCopyTo(TSheetInfo&) const override { return nullptr; }
  void Clear() override {}
  void LoadFromStream(TBaseRecordLoader&, TWorkbookGlobals&, std::unique_ptr<TBaseRecord>) override {}
  void SaveToStream(IDataStream& stream, TSaveData&) override {
    for (std::size_t k = First; k < First + Count; ++k) {
      const TBenchRec& r = recs_[k];
      stream.WriteHeader(r.Id, static_cast<std::uint16_t>(r.Body.size()));
      if (!r.Body.empty()) stream.Write(r.Body, 0, static_cast<std::int32_t>(r.Body.size()));
    }
  }
  std::int64_t TotalSize() const override {
    std::int64_t n = 0;
    for (std::size_t k = First; k < First + Count; ++k)
      n += 4 + static_cast<std::int64_t>(recs_[k].Body.size());
    return n;
  }
  void ArrangeInsertRange(const TXlsCellRange&, std::int32_t, std::int32_t, TSheetInfo&) override {}
  void ArrangeMoveRange(const TXlsCellRange&, std::int32_t, std::int32_t, TSheetInfo&) override {}
  void ArrangeCopySheet(TSheetInfo&) override {}
  void UpdateDeletedRanges(TDeletedRanges&) override {}

 private:
  const std::vector<TBenchRec>& recs_;
};

class TBenchSource : public IDrawingRecordSource {
 public:
  TBenchSource(const std::vector<TBenchRec>& recs, std::size_t next) : recs_(recs), Next(next) {}
  std::unique_ptr<TxBaseRecord> LoadxBaseRecord() override {
    if (Next >= recs_.size()) return nullptr;
    const TBenchRec& r = recs_[Next++];
    std::unique_ptr<TContinueRecord> none;
    auto record = std::make_unique<TxBaseRecord>(r.Id, r.Body, none);
    std::unique_ptr<TContinueRecord>* tail = &record->Continue;
    while (Next < recs_.size() && recs_[Next].Id == 0x003C) {
      *tail = std::make_unique<TContinueRecord>(0x003C, recs_[Next++].Body);
      tail = &(*tail)->Continue;
    }
    return record;
  }
  std::unique_ptr<TBaseRecord> LoadDrawingRecord() override {
    if (Next >= recs_.size()) return nullptr;
    const std::size_t first = Next++;
    while (Next < recs_.size() && recs_[Next].Id == 0x003C) ++Next;
    const std::uint16_t id = recs_[first].Id;
    if (id != 0x005D && id != 0x01B6) return nullptr;
    return std::make_unique<TBenchObjRecord>(id, first, Next - first - 1);
  }
  std::int32_t NextRecordId() const override { return Next < recs_.size() ? recs_[Next].Id : -1; }
  std::unique_ptr<TBaseClientData> CreateClientData(std::int32_t) override {
    return std::make_unique<TBenchClientData>(recs_);
  }
  // A TXO keeps the pieces of its text and runs; further CONTINUE records are drawing bytes, handed
  // back as a chain of their own.
  void LoadClientData(TBaseClientData& clientData, std::unique_ptr<TBaseRecord> base) override {
    const auto& record = static_cast<const TBenchObjRecord&>(*base);
    const std::vector<std::uint8_t>& body = recs_[record.First].Body;
    std::size_t own = 0;
    if (record.Id == 0x01B6 && body.size() >= 14) {
      std::size_t chars = body[10] | (body[11] << 8);
      std::size_t runs = body[12] | (body[13] << 8);
      for (; own < record.Continues && (chars > 0 || runs > 0); ++own) {
        const std::vector<std::uint8_t>& piece = recs_[record.First + 1 + own].Body;
        if (chars > 0 && !piece.empty()) {
          chars -= std::min(chars, (piece.size() - 1) / ((piece[0] & 1) ? 2 : 1));
        } else {
          runs -= std::min(runs, piece.size());
        }
      }
    }
    auto& data = static_cast<TBenchClientData&>(clientData);
    data.First = record.First;
    data.Count = 1 + own;
    std::unique_ptr<TContinueRecord>* tail = &clientData.RemainingData;
    for (std::size_t k = record.First + 1 + own; k <= record.First + record.Continues; ++k) {
      *tail = std::make_unique<TContinueRecord>(0x003C, recs_[k].Body);
      tail = &(*tail)->Continue;
    }
  }

 private:
  const std::vector<TBenchRec>& recs_;

 public:
  std::size_t Next;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s work-folder [xlrd|digest]\n", argv[0]);
    return 2;
  }
  const fs::path dir = fs::absolute(argv[1]);
  fs::create_directories(dir);
  const fs::path xls = dir / "notes_pictures.xls";
  if (!fs::exists(xls)) {
    const fs::path script = fs::path(MORVANE_BENCH_SOURCE_DIR) / "drawing_stream_workload.py";
    const std::string make = "/usr/bin/python3 '" + script.string() + "' '" + dir.string() + "' >/dev/null";
    if (std::system(make.c_str()) != 0 || !fs::exists(xls)) {
      std::fprintf(stderr, "could not make %s (openpyxl, PIL and LibreOffice are needed)\n", xls.c_str());
      return 1;
    }
  }
  if (argc == 3 && std::string(argv[2]) == "xlrd") {
    std::ofstream(dir / "xlrd_open.py") << kXlrdScript;
    const std::string run =
        "/usr/bin/python3 '" + (dir / "xlrd_open.py").string() + "' '" + xls.string() + "'";
    return std::system(run.c_str()) == 0 ? 0 : 1;
  }

  const bool wantDigest = argc == 3 && std::string(argv[2]) == "digest";
  const std::vector<TBenchRec> recs = WorkbookRecords(xls);
  std::int64_t drawingBytes = 0;
  std::int32_t drawingRecords = 0;
  for (const TBenchRec& r : recs)
    if (r.Id == 0x00EB || r.Id == 0x00EC) {
      drawingBytes += static_cast<std::int64_t>(r.Body.size());
      ++drawingRecords;
    }
  const long peakBefore = PeakKiB();
  const long faultsBefore = PageFaults();
  CALLGRIND_START_INSTRUMENTATION;
  const auto t0 = std::chrono::steady_clock::now();
  TEscherDwgGroupCache group;
  TEscherDwgCache groupOwn;
  std::unique_ptr<TEscherContainerRecord> groupRoot;
  std::int64_t written = 0;
  std::uint64_t digest = 0xCBF29CE484222325ULL;
  for (std::size_t i = 0; i < recs.size();) {
    if (recs[i].Id != 0x00EB && recs[i].Id != 0x00EC) {
      ++i;
      continue;
    }
    const bool isGroup = recs[i].Id == 0x00EB;
    TBenchSource source(recs, i);
    TEscherDwgCache dwg;
    std::unique_ptr<TEscherContainerRecord> sheetRoot;
    TEscherLoadContext context{&group, isGroup ? static_cast<TCoreEscherDwgCache*>(&groupOwn) : &dwg, false,
                               false, nullptr};
    if (isGroup) {
      std::unique_ptr<TxBaseRecord> first = source.LoadxBaseRecord();
      TEscherLoader::LoadGroupStream(groupRoot, *first, 0x00EB, 0, context, source);
    } else {
      TEscherLoader::LoadSheetStream(sheetRoot, source.LoadxBaseRecord(), 0x00EC, 0, context, source);
    }
    // The output is sized from the plan before it is written: no doubling of a growing buffer, and
    // no zero-filling of bytes that are written over at once. As in a workbook's save, the sizing
    // and the writing share one save pass, so the writing uses the sizing's plan.
    TEscherRecord& root = isGroup ? *groupRoot : *sheetRoot;
    const TEscherSavePass pass;
    TDrawingRecordsPlan plan;
    const std::int64_t planned = DrawingRecordsSize(root, recs[i].Id, {}, 0, plan);
    rtl::TMemoryStream outBytes;
    outBytes.Reserve(planned);
    MemOle2 out(outBytes);
    TSaveData sd;
    SaveDrawingRecords(out, sd, root, recs[i].Id, {}, 0, plan);
    if (out.Get_Position() != planned) {
      std::fprintf(stderr, "planned %lld bytes, wrote %lld\n", static_cast<long long>(planned),
                   static_cast<long long>(out.Get_Position()));
      return 1;
    }
    written += out.Get_Position();
    // A digest of every byte written, so that a faster reader can be seen to write the same; it
    // copies the output, so it is taken only when asked for.
    if (wantDigest)
      for (std::uint8_t b : out.GetBytes()) digest = (digest ^ b) * 0x100000001B3ULL;
    dwg.Destroying = true;
    sheetRoot.reset();
    i = source.Next;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  CALLGRIND_STOP_INSTRUMENTATION;
  const long faults = PageFaults() - faultsBefore;
  std::printf(
      "ours: %.3f s, %d drawing records of %lld bytes read and %lld bytes written, peak %ld KiB "
      "(%ld KiB before), %ld page faults\n",
      seconds, drawingRecords, static_cast<long long>(drawingBytes), static_cast<long long>(written),
      PeakKiB(), peakBefore, faults);
  if (wantDigest)
    std::printf("digest of the bytes written: %016llx\n", static_cast<unsigned long long>(digest));
  groupRoot.reset();
  return 0;
}
