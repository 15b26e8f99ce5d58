// The XML writer and reader on a worksheet of 100,000 rows x 10 cells, and the ZIP layer's deflate
// against bare zlib at the same level.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/tbn_consts.h"
#include "engine/package/xml_reader.h"
#include "engine/package/xml_writer.h"
#include "engine/package/zip.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

using namespace tabulon;

namespace {

// Measures the layers a worksheet part passes through: XML writing, XML reading and compression.
// WriteSheet produces the test part; the writer benchmark sends it to a stream that merely counts,
// while the others share one copy kept by SheetBytes. The ZIP and zlib benchmarks compress those
// same bytes, so their ratios and throughputs can be set side by side.
constexpr int kRows = 100000;
constexpr int kCols = 10;
constexpr char16_t kMain[] = u"http://schemas.openxmlformats.org/spreadsheetml/2006/main";

void WriteSheet(rtl::TStream& out) {
  TXmlWriter w(out, true);
  w.WriteStartDocument(true, u"utf-8");
  w.WriteStartElement(u"worksheet", kMain);
  w.WriteStartElement(u"sheetData", kMain);
  std::u16string ref;
  for (int r = 1; r <= kRows; ++r) {
    const std::u16string row = rtl::IntToStr(r);
    w.WriteStartElement(u"row", kMain);
    w.WriteAttributeString(u"r", row);
    for (int c = 0; c < kCols; ++c) {
      ref.assign(1, static_cast<char16_t>(u'A' + c));
      ref += row;
      w.WriteStartElement(u"c", kMain);
      w.WriteAttributeString(u"r", ref);
      if (c % 3 == 2) w.WriteAttributeString(u"t", u"s");
      w.WriteStartElement(u"v", kMain);
      w.WriteString(c % 3 == 2 ? rtl::IntToStr(r % 977) : rtl::IntToStr(r * 31 + c) + u".25", false);
      w.WriteEndElement();
      w.WriteEndElement();
    }
    w.WriteEndElement();
  }
  w.WriteEndElement();
  w.WriteEndElement();
  w.WriteEndDocument();
  // Callers take the size or the bytes as soon as this returns, so buffered output has to reach
  // the stream first.
  w.Flush();
}

// The part is built on the first call and kept for the rest of the program. The benchmarks call
// this before their timed loops, so building it is not measured.
const std::vector<std::uint8_t>& SheetBytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    rtl::TMemoryStream ms;
    WriteSheet(ms);
    return std::vector<std::uint8_t>(ms.Bytes().begin(), ms.Bytes().end());
  }();
  return bytes;
}

// Counts what it is given, so the writer's own cost is measured.
class TCountingStream : public rtl::TStream {
 public:
  std::int32_t Read(void*, std::int32_t) override { return 0; }
  std::int32_t Write(const void*, std::int32_t count) override {
    size_ += count;
    return count;
  }
  // Ignores the requested position and reports the end, which is enough for output that is only
  // appended.
  std::int64_t Seek(std::int64_t, rtl::TSeekOrigin) override { return size_; }
  std::int64_t size_ = 0;
};

void BM_XmlWriterSheet(benchmark::State& state) {
  std::int64_t bytes = 0;
  for (auto _ : state) {
    TCountingStream out;
    WriteSheet(out);
    bytes += out.size_;
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_XmlWriterSheet)->Unit(benchmark::kMillisecond);

void BM_XmlReaderSheet(benchmark::State& state) {
  const std::vector<std::uint8_t>& data = SheetBytes();
  rtl::TMemoryStream in;
  in.Write(data.data(), static_cast<std::int32_t>(data.size()));
  std::int64_t cells = 0;
  for (auto _ : state) {
    // The stream stands at its end after the write above and after each pass, so it must be
    // rewound before a new reader starts.
    in.SetPosition(0);
    TXmlReader r(in);
    while (r.Read()) {
      // Without this, the end tags of c and v would be handled as if they were further cells.
      if (r.IsEndTag) continue;
      if (r.GetLocalNameChar() == u'c') {
        benchmark::DoNotOptimize(r.GetAttribute(u"r"));
      } else if (r.GetLocalNameChar() == u'v') {
        benchmark::DoNotOptimize(r.ReadElementContentAsString());
        ++cells;
      }
    }
  }
  // Each pass must find 1,000,000 values; a reader that skipped some would otherwise just look
  // faster.
  if (cells != static_cast<std::int64_t>(state.iterations()) * kRows * kCols)
    state.SkipWithError("cells lost");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_XmlReaderSheet)->Unit(benchmark::kMillisecond);

// The part as the XML writer hands it over: in 4,096-byte pieces.
void BM_ZipDeflateSheet(benchmark::State& state) {
  const std::vector<std::uint8_t>& data = SheetBytes();
  std::int64_t compressed = 0;
  for (auto _ : state) {
    TCountingStream out;
    TZippyWriter zip;
    zip.CreateZip(out, false);
    rtl::TStream& entry = zip.Add(u"xl/worksheets/sheet1.xml", -1);
    for (std::size_t at = 0; at < data.size(); at += 4096)
      entry.Write(data.data() + at, static_cast<std::int32_t>(std::min<std::size_t>(4096, data.size() - at)));
    // Closing completes the entry and writes the ZIP directory, so the size is read afterwards. It
    // includes the ZIP headers, which the zlib figure does not.
    zip.Close();
    compressed = out.size_;
  }
  state.counters["ratio"] = static_cast<double>(data.size()) / static_cast<double>(compressed);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_ZipDeflateSheet)->Unit(benchmark::kMillisecond);

void BM_ZlibDeflateSheet(benchmark::State& state) {
  const std::vector<std::uint8_t>& data = SheetBytes();
  std::vector<std::uint8_t> out(64 * 1024);
  std::int64_t compressed = 0;
  for (auto _ : state) {
    z_stream z;
    // Null allocator fields make deflateInit2 use zlib's default allocation.
    std::memset(&z, 0, sizeof z);
    // The negative window bits select raw deflate with a 32 KiB window and no zlib header or
    // trailer, the form a ZIP entry holds.
    deflateInit2(&z, TTbnConsts::XlsxCompressionLevelZLib(), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    compressed = 0;
    int rc = Z_OK;
    // All input is available at once, so Z_FINISH is passed from the first call. Deflate returns
    // Z_OK while the 64 KiB buffer fills up and Z_STREAM_END after the last piece; the buffer is
    // overwritten each time and just its used length is added.
    while (rc != Z_STREAM_END) {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = deflate(&z, Z_FINISH);
      compressed += static_cast<std::int64_t>(out.size() - z.avail_out);
    }
    // A ZIP entry also stores a CRC-32 of its uncompressed data, so the bare zlib run computes one
    // too.
    benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
    deflateEnd(&z);
  }
  state.counters["ratio"] = static_cast<double>(data.size()) / static_cast<double>(compressed);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_ZlibDeflateSheet)->Unit(benchmark::kMillisecond);

}  // namespace
