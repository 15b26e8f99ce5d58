// OBJ and TXO records through the loader, and those of the shared workbooks: read into the object
// classes and written again, they are the records the files had (but for the bytes the format
// leaves unused), and other programs read the notes of the copies as those of the originals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/api/xls_file.h"
#include "engine/core/tbn_streams.h"
#include "engine/drawing/ms_obj.h"
#include "engine/drawing/txo.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/carried_records.h"
#include "engine/records/mem_ole2.h"
#include "engine/storage/ole2_file.h"
#include "engine/xls/xls_embedded_chart.h"
#include "platform/rtl/stream.h"
#include "tests/engine/drawing/drawing_fakes.h"
#include "tests/engine/drawing/obj_test_workbook.h"
#include "tests/engine/xls/outside_readers.h"
#include "tests/engine/xls/xls_test_support.h"
#include "tests/support/process_slots_chart_sheet.h"

using namespace tabulon;

namespace xlsobj {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path kObjWorkbooks = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks";
constexpr std::uint16_t kObjBof = 0x0809, kObjObj = 0x005D, kObjTxo = 0x01B6, kObjContinue = 0x003C,
                        kObjBoundSheet = 0x0085;

// Body excludes the four header bytes, so offsets into it count from the first byte of data.
struct TObjFileRecord {
  std::uint16_t Id;
  Bytes Body;
  bool Biff8 = false;  // inside a substream of the current format
};

// Gives the whole Workbook stream of a compound file, without splitting it into records. An empty
// stream comes back as an empty vector and is never read from.
Bytes ObjFileStream(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto stream = TMemoryStream_Create(bytes);
  TOle2File ole(*stream);
  ole.SelectStream(u"Workbook");
  Bytes out(static_cast<std::size_t>(ole.Get_Length()));
  if (!out.empty()) ole.Read(out.data(), static_cast<std::int32_t>(out.size()));
  return out;
}

// Splits a stream into records: a two-byte id, a two-byte length, both low byte first, then the
// body. A last record whose length runs past the end keeps the bytes that are there, and fewer
// than four bytes at the end are dropped, so the records put together again can be a little
// shorter than the stream.
std::vector<TObjFileRecord> ObjFileRecords(const Bytes& data) {
  std::vector<TObjFileRecord> out;
  std::size_t pos = 0;
  bool biff8 = false;
  while (pos + 4 <= data.size()) {
    const std::uint16_t id = static_cast<std::uint16_t>(data[pos] | (data[pos + 1] << 8));
    const std::size_t len = static_cast<std::size_t>(data[pos + 2] | (data[pos + 3] << 8));
    Bytes body(data.begin() + static_cast<std::ptrdiff_t>(pos + 4),
               data.begin() + static_cast<std::ptrdiff_t>(std::min(pos + 4 + len, data.size())));
    // The version is the first word of a BOF body, 0x0600 for the current format. The flag holds
    // from this BOF, itself included, up to the next one; an end-of-substream record doesn't reset
    // it.
    if (id == kObjBof) biff8 = body.size() >= 2 && (body[0] | (body[1] << 8)) == 0x0600;
    out.push_back({id, std::move(body), biff8});
    pos += 4 + len;
  }
  return out;
}

// The inverse of the split above: header and body as they stand in the stream. The length has 16
// bits, so the body must fit in them.
Bytes ObjRecordBytes(std::uint16_t id, const Bytes& body) {
  Bytes out = {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
               static_cast<std::uint8_t>(body.size()), static_cast<std::uint8_t>(body.size() >> 8)};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A word, low byte first, or 0 where it would pass the end. The walks over sub-records take type 0
// as the end, so a short body ends them as a proper end mark would.
std::int32_t ObjW(const Bytes& b, std::size_t at) { return at + 1 < b.size() ? b[at] | (b[at + 1] << 8) : 0; }

// Zeroes from "from" up to but not including "to", cut at the end of the body.
void ObjZero(Bytes& b, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to && i < b.size(); ++i) b[i] = 0;
}

// The body as it is written back: FtCmo's reserved bytes and the unused words of the formulas
// zeroed, the list data's length word 0x201C less its place. Tells which of them changed anything.
Bytes ObjExpected(const Bytes& body, bool& cmoChanged, bool& formulaChanged, bool& listChanged) {
  Bytes out = body;
  listChanged = false;
  std::size_t pos = 0;
  // The body is a chain of sub-records, each a type word, a length word and that many bytes of
  // data; a type of 0 ends it.
  while (pos + 4 <= out.size()) {
    const std::int32_t type = ObjW(out, pos), cb = ObjW(out, pos + 2);
    if (type == 0) break;
    // Type, id and flags take the first six data bytes and are kept. With the usual length of 18
    // the reserved bytes are those from pos + 10 to pos + 21.
    if (type == 0x15) ObjZero(out, pos + 10, pos + 4 + static_cast<std::size_t>(cb));
    // Here the expression's size is the word at pos + 4 and the four unused bytes follow it. Types
    // 0x09 and 0x13 have one more size word in front, which is why the next line zeroes two bytes
    // further on.
    if ((type == 0x04 || type == 0x0E || type == 0x14) && cb > 0) ObjZero(out, pos + 6, pos + 10);
    if ((type == 0x09 || type == 0x13) && ObjW(out, pos + 4) > 0) ObjZero(out, pos + 8, pos + 12);
    if (type == 0x13) {
      // This word isn't a true length, so the walk can't step over the list data and ends here.
      // With the list data at byte 64 the word becomes 0x201C - 0x40 = 0x1FDC, the value the
      // controls test further down expects.
      const std::int32_t word = 0x201C - static_cast<std::int32_t>(pos);
      listChanged = ObjW(out, pos + 2) != word;
      out[pos + 2] = static_cast<std::uint8_t>(word);
      out[pos + 3] = static_cast<std::uint8_t>(word >> 8);
      break;
    }
    pos += 4 + static_cast<std::size_t>(cb);
  }
  cmoChanged = formulaChanged = false;
  // The first sub-record takes 4 + 18 = 22 bytes, so a difference before byte 22 belongs to it and
  // a later one to a formula. If the list word changed, later differences aren't counted as
  // formula changes, as they can't be told from the list's own.
  for (std::size_t i = 0; i < out.size(); ++i)
    if (out[i] != body[i] && (i < 22 || !listChanged)) (i < 22 ? cmoChanged : formulaChanged) = true;
  return out;
}

// Rebuilds the TXO as a loader would hand it over, with all the CONTINUE records directly behind
// it linked into one chain. Some of them may belong to the drawing rather than to the text; the
// object leaves those in RemainingData, and callers subtract their number from pieces to learn how
// many the text used.
std::unique_ptr<TTXORecord> ObjTxoWithChain(const std::vector<TObjFileRecord>& recs, std::size_t at,
                                            std::size_t& pieces) {
  std::unique_ptr<TContinueRecord> chain;
  TContinueRecord* last = nullptr;
  pieces = 0;
  for (std::size_t i = at + 1; i < recs.size() && recs[i].Id == kObjContinue; ++i, ++pieces) {
    auto piece = std::make_unique<TContinueRecord>(kObjContinue, recs[i].Body);
    // The chain takes ownership of each piece, so the plain pointer for linking the next one is
    // taken before the move.
    TContinueRecord* raw = piece.get();
    if (last == nullptr)
      chain = std::move(piece);
    else
      last->AddContinue(std::move(piece));
    last = raw;
  }
  return std::make_unique<TTXORecord>(kObjTxo, recs[at].Body, chain);
}

// Counts the records from c to the end of its chain; null counts as 0.
std::size_t ObjChainLength(const TContinueRecord* c) {
  std::size_t n = 0;
  for (; c != nullptr; c = static_cast<const TContinueRecord*>(c->Continue.get())) ++n;
  return n;
}

// A compound file with the given Workbook stream, built on the file's own.
Bytes ObjFileWithStream(const fs::path& file, const Bytes& stream) {
  std::ifstream in(file, std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto source = TMemoryStream_Create(bytes);
  rtl::TMemoryStream out;
  {
    // The stream is opened for writing, filled and finished in that order, and the block ends the
    // life of ole before the result is taken from out.
    TOle2File ole(*source);
    ole.PrepareForWrite(out, u"Workbook", {});
    ole.WriteRaw(stream, static_cast<std::int32_t>(stream.size()));
    ole.FinishStream();
  }
  return {out.Bytes().begin(), out.Bytes().end()};
}

// The stream is a temporary and closes at the end of the statement, so the file is complete when
// the next step reads it.
void ObjWriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The Changed counts are numbers of records, not of bytes: a record adds at most one to each.
struct TObjFileResult {
  std::int32_t Objs = 0, Txos = 0, CmoChanged = 0, FormulaChanged = 0, ListChanged = 0;
  Bytes Copy;  // the Workbook stream with every OBJ and TXO written by the classes
};

// Every OBJ and TXO of a file through the classes; failures are reported against the file.
TObjFileResult ObjRoundTrip(const fs::path& file) {
  TObjFileResult result;
  const std::vector<TObjFileRecord> recs = ObjFileRecords(ObjFileStream(file));
  objtest::TObjWorkbook wb(1024);
  for (std::size_t i = 0; i < recs.size(); ++i) {
    const TObjFileRecord& r = recs[i];
    // Everything else, and all records of older substreams, goes into the copy byte for byte, so
    // the copy is a full stream and not only the records under test.
    if (!r.Biff8 || (r.Id != kObjObj && r.Id != kObjTxo)) {
      const Bytes raw = ObjRecordBytes(r.Id, r.Body);
      result.Copy.insert(result.Copy.end(), raw.begin(), raw.end());
      continue;
    }
    MemOle2 out;
    TSaveData sd;
    sd.ExcelFile = &wb;
    Bytes expected;
    if (r.Id == kObjObj) {
      ++result.Objs;
      std::unique_ptr<TContinueRecord> none;
      // The object record is built without a chain. A CONTINUE behind it is copied by the branch
      // above when the loop reaches it.
      TObjRecord obj(kObjObj, r.Body, TObjFormulaContext{nullptr, &wb.Cache}, none);
      obj.SaveToStream(out, sd, 0);
      bool cmo = false, formula = false, list = false;
      expected = ObjRecordBytes(kObjObj, ObjExpected(r.Body, cmo, formula, list));
      result.ListChanged += list ? 1 : 0;
      result.CmoChanged += cmo ? 1 : 0;
      result.FormulaChanged += formula ? 1 : 0;
    } else {
      ++result.Txos;
      std::size_t pieces = 0;
      auto record = ObjTxoWithChain(recs, i, pieces);
      TTXO txo;
      txo.Load(*record, {&wb, &wb.Cache});
      txo.SaveToStream(out, sd);
      // Pieces the text didn't take stay out of the comparison. They are met again by the loop and
      // copied unchanged.
      const std::size_t used = pieces - ObjChainLength(txo.RemainingData.get());
      expected = ObjRecordBytes(kObjTxo, r.Body);
      // The word at byte 12 is the size of the formatting runs. Divided by 8224, the most one
      // piece holds, and rounded up, it gives the number of run pieces at the end. For 16 bytes of
      // runs that is 1, so with two pieces used only k = 2 is treated as runs and the text piece
      // is expected unchanged.
      const std::int32_t cbRuns = ObjW(r.Body, 12);
      std::int32_t runBytesLeft = cbRuns;
      for (std::size_t k = 1; k <= used; ++k) {
        Bytes body = recs[i + k].Body;
        // The run pieces come last: entries keep their first character and the font index's low
        // ten bits; their last four bytes are written as zero.
        if (k + (static_cast<std::size_t>(cbRuns) + 8223) / 8224 > used) {
          // Each entry has eight bytes, and 8224 is a multiple of 8, so a full piece ends on a
          // whole entry. runBytesLeft carries over from piece to piece and stops the masking where
          // the runs end.
          for (std::size_t e = 0; e + 8 <= body.size() && runBytesLeft > 0; e += 8, runBytesLeft -= 8) {
            body[e + 3] &= 0x03;
            ObjZero(body, e + 4, e + 8);
          }
        }
        const Bytes raw = ObjRecordBytes(kObjContinue, body);
        expected.insert(expected.end(), raw.begin(), raw.end());
      }
      // Passes over the pieces already written with the TXO; without it they would be in the copy
      // twice.
      i += used;
    }
    const Bytes saved = out.GetBytes();
    // A mismatch is reported without ending the function, so the remaining records are still
    // compared and the copy is completed.
    EXPECT_EQ(saved, expected) << file.filename() << " record " << i;
    result.Copy.insert(result.Copy.end(), saved.begin(), saved.end());
  }
  return result;
}

// The totals in the next test are sums over exactly these files; a change to the list changes them
// too.
const char* const kObjFiles[] = {"45538_classic_Header.xls",
                                 "53972.xls",
                                 "ContinueRecordProblem.xls",
                                 "DrawingContinue.xls",
                                 "SimpleChart.xls",
                                 "SimpleWithAutofilter.xls",
                                 "SimpleWithComments.xls",
                                 "SimpleWithImages-mac.xls",
                                 "SimpleWithImages.xls",
                                 "StringContinueRecords.xls",
                                 "WithCheckBoxes.xls",
                                 "WithTwoCharts.xls",
                                 "comments.xls",
                                 "drawings.xls",
                                 "empty.xls"};

TEST(ObjSharedFiles, ObjAndTxoRecordsWriteBackAsRead) {
  if (!fs::exists(kObjWorkbooks / "comments.xls")) GTEST_SKIP() << "no shared workbooks";
  std::int32_t objs = 0, txos = 0, cmo = 0;
  std::map<std::string, std::int32_t> formulas;
  for (const char* name : kObjFiles) {
    const TObjFileResult r = ObjRoundTrip(kObjWorkbooks / name);
    objs += r.Objs;
    txos += r.Txos;
    cmo += r.CmoChanged;
    if (r.FormulaChanged > 0) formulas[name] = r.FormulaChanged;
    EXPECT_EQ(r.ListChanged, 0) << name;
    // A stream may end in a few bytes that make no record.
    EXPECT_LE(ObjFileStream(kObjWorkbooks / name).size() - r.Copy.size(), 3u) << name;
  }
  EXPECT_EQ(objs, 226);
  EXPECT_EQ(txos, 27);
  // All but one of the 226 objects had something in their reserved bytes, so the zeroing in the
  // expected bodies is really put to use.
  EXPECT_EQ(cmo, 225);
  // Files without a changed formula are not entered in the map, so this equality also says that
  // the other files had none.
  EXPECT_EQ(formulas, (std::map<std::string, std::int32_t>{
                          {"StringContinueRecords.xls", 6}, {"WithCheckBoxes.xls", 1}, {"drawings.xls", 1}}));
}

// ---- through the loader

Bytes ObjPictureBody() {
  // A first sub-record with object type 8, a picture, and id 4, filled up to 22 bytes with zeros.
  // Two sub-records of two data bytes each follow, then the end mark.
  Bytes body = {0x15, 0, 0x12, 0, 8, 0, 4, 0, 0x11, 0x60};
  body.resize(22, 0);
  body.insert(body.end(), {0x07, 0, 0x02, 0, 0x09, 0, 0x08, 0, 0x02, 0, 0x01, 0, 0, 0, 0, 0});
  return body;
}

TEST(ObjLoader, APictureKeepsItsImDataAndTheDrawingBytesBehind) {
  // IMDATA of 6 picture bytes, 2 of them in a continuation; then the drawing's next bytes.
  const Bytes imData = {0x09, 0, 0x01, 0, 6, 0, 0, 0, 1, 2, 3, 4};
  // The two CONTINUE records look alike in the stream. Only the length 6 in the picture record, of
  // which four bytes are already there, tells that the first belongs to the picture and the second
  // doesn't.
  const Bytes stream = xlstest::TStreamBuilder()
                           .Add(kObjObj, ObjPictureBody())
                           .Add(0x007F, imData)
                           .Add(kObjContinue, {5, 6})
                           .Add(kObjContinue, {0x0F, 0x00, 0x04, 0xF0})
                           .Add(0x000A, {})
                           .Get();
  xlstest::TLoaderFixture f(stream);
  TWorkbookGlobals globals(nullptr);
  std::unique_ptr<TBaseRecord> read = f.Loader.LoadDrawingRecord();
  ASSERT_NE(dynamic_cast<TObjRecord*>(read.get()), nullptr);
  TMsObj obj;
  obj.LoadFromStream(f.Loader, globals, std::move(read));
  EXPECT_EQ(obj.GetId(), 4);
  ASSERT_NE(obj.PictureData(), nullptr);
  ASSERT_NE(obj.RemainingData, nullptr);
  EXPECT_EQ(obj.RemainingData->Data, (Bytes{0x0F, 0x00, 0x04, 0xF0}));
  // Loading has also taken the drawing's CONTINUE, so the loader now stands at the record behind
  // it.
  EXPECT_EQ(f.Loader.NextRecordId(), 0x000A);
  MemOle2 out;
  TSaveData sd;
  obj.SaveToStream(out, sd);
  // The drawing's bytes are missing from the expected output: the object holds them in
  // RemainingData but doesn't write them itself.
  Bytes expected = ObjRecordBytes(kObjObj, ObjPictureBody());
  for (const Bytes& b : {ObjRecordBytes(0x007F, imData), ObjRecordBytes(kObjContinue, {5, 6})})
    expected.insert(expected.end(), b.begin(), b.end());
  EXPECT_EQ(out.GetBytes(), expected);
  // The size told in advance has to agree with what was written.
  EXPECT_EQ(obj.TotalSize(), static_cast<std::int64_t>(expected.size()));
}

TEST(ObjLoader, AChartKeepsItsSubstreamAndTheBytesBehindIt) {
  // Without the chart model installed (the fake dispatcher here reads no chart into one).
  const morvane::testing::TObjChartFactoryScope noChartModel(nullptr);
  // Object type 5 is a chart, and its substream must follow the record directly.
  Bytes body = {0x15, 0, 0x12, 0, 5, 0, 2, 0, 0x11, 0x40};
  body.resize(22, 0);
  body.insert(body.end(), {0, 0, 0, 0});
  const Bytes bof = {0, 6, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // A second BOF lies inside the chart's substream, so the first end record closes only the inner
  // one. A reader that stopped there would leave the second end record and the CONTINUE unread.
  const Bytes stream = xlstest::TStreamBuilder()
                           .Add(kObjObj, body)
                           .Add(kObjBof, bof)
                           .Add(0x1002, Bytes(16, 1))
                           .Add(kObjBof, bof)
                           .Add(0x000A, {})
                           .Add(0x000A, {})
                           .Add(kObjContinue, {0x0F, 0x00})
                           .Add(0x00EC, {1})
                           .Get();
  xlstest::TLoaderFixture f(stream);
  TWorkbookGlobals globals(nullptr);
  TMsObj obj;
  obj.LoadFromStream(f.Loader, globals, f.Loader.LoadDrawingRecord());
  ASSERT_NE(obj.Chart(), nullptr);
  EXPECT_FALSE(obj.IsXlsxChart());
  ASSERT_NE(obj.RemainingData, nullptr);
  EXPECT_EQ(obj.RemainingData->Data, (Bytes{0x0F, 0x00}));
  EXPECT_EQ(f.Loader.NextRecordId(), 0x00EC);
  MemOle2 out;
  TSaveData sd;
  obj.SaveToStream(out, sd);
  const Bytes saved = out.GetBytes();
  EXPECT_EQ(saved, Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(saved.size())));
  // The comparison above goes only as far as the saved bytes and would pass for a shorter output
  // too. This fixes the length: 30 for the object, 40 for the two BOFs, 20 for the record between
  // and 8 for the two ends, 98 in all.
  EXPECT_EQ(saved.size(), 4 + body.size() + 2 * (4 + bof.size()) + 4 + 16 + 8);
  EXPECT_EQ(obj.TotalSize(), static_cast<std::int64_t>(saved.size()));
}

// The record behind the chart object is no BOF, and the load is refused with code 4.
TEST(ObjLoader, AChartWithoutItsSubstreamIsInvalid) {
  Bytes body = {0x15, 0, 0x12, 0, 5, 0, 2, 0, 0x11, 0x40};
  body.resize(22, 0);
  const Bytes stream = xlstest::TStreamBuilder().Add(kObjObj, body).Add(0x00EC, {1}).Add(0x000A, {}).Get();
  xlstest::TLoaderFixture f(stream);
  TWorkbookGlobals globals(nullptr);
  TMsObj obj;
  EXPECT_EQ(
      drawing_test::XlsCode([&] { obj.LoadFromStream(f.Loader, globals, f.Loader.LoadDrawingRecord()); }), 4);
}

TEST(ObjLoader, ATxoComesWithItsContinueRecords) {
  // Byte 10 gives the text length, 2, and byte 12 the size of the runs, 16. The first CONTINUE
  // therefore is a flag byte for 8-bit characters and "OK", the second two run entries of eight
  // bytes.
  const Bytes body = {0x12, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 16, 0, 0, 0, 0, 0};
  const Bytes stream = xlstest::TStreamBuilder()
                           .Add(kObjTxo, body)
                           .Add(kObjContinue, {0, 'O', 'K'})
                           .Add(kObjContinue, {0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0})
                           .Add(0x00EC, {1})
                           .Get();
  xlstest::TLoaderFixture f(stream);
  TWorkbookGlobals globals(nullptr);
  std::unique_ptr<TBaseRecord> read = f.Loader.LoadDrawingRecord();
  ASSERT_NE(dynamic_cast<TTXORecord*>(read.get()), nullptr);
  TTXO txo;
  txo.LoadFromStream(f.Loader, globals, std::move(read));
  EXPECT_EQ(txo.StoredText().Value(), u"OK");
  EXPECT_EQ(txo.RemainingData, nullptr);
  // A TXO handed to an object in place of an OBJ record is refused with code 4.
  TMsObj obj;
  EXPECT_EQ(drawing_test::XlsCode(
                [&] { obj.LoadFromStream(f.Loader, globals, std::make_unique<TTXORecord>(kObjTxo, body)); }),
            4);
}

// ---- the copies in other programs

// The first TXO of comments.xls holds 10,000 characters beyond 8 bits.
std::u16string ObjLongNote() {
  std::u16string text;
  // At two bytes each the characters need 20,000 bytes, more than one CONTINUE of 8224 can hold,
  // so the text has to be split. The changing values make a lost or repeated stretch visible, and
  // 0x4E00 keeps them all out of the 8-bit form.
  for (std::int32_t i = 0; i < 10000; ++i) text.push_back(static_cast<char16_t>(0x4E00 + i % 700));
  return text;
}

// Copies the stream with the text of its first TXO replaced, then corrects the sheet list. The
// correction needs a pass of its own because the sheet list stands before the change, when the
// growth isn't known yet.
Bytes ObjStreamWithLongNote(const fs::path& file) {
  const std::vector<TObjFileRecord> recs = ObjFileRecords(ObjFileStream(file));
  objtest::TObjWorkbook wb(1024);
  Bytes out;
  std::size_t changeAt = 0;
  std::int64_t delta = 0;
  bool done = false;
  for (std::size_t i = 0; i < recs.size(); ++i) {
    if (!done && recs[i].Id == kObjTxo) {
      std::size_t pieces = 0;
      auto record = ObjTxoWithChain(recs, i, pieces);
      TTXO txo;
      txo.Load(*record, {&wb, &wb.Cache});
      const std::size_t used = pieces - ObjChainLength(txo.RemainingData.get());
      std::int64_t oldSize = 0;
      // Counts from k = 0, the TXO itself, and adds the four header bytes of each record, so that
      // the old size compares with the saved bytes.
      for (std::size_t k = 0; k <= used; ++k)
        oldSize += 4 + static_cast<std::int64_t>(recs[i + k].Body.size());
      txo.SetText(TRichString(ObjLongNote(),
                              std::vector<TRTFRun>{TRTFRun::Create(3, objtest::TObjWorkbook::FontNumber(0))}),
                  &wb);
      MemOle2 saved;
      TSaveData sd;
      sd.ExcelFile = &wb;
      txo.SaveToStream(saved, sd);
      const Bytes bytes = saved.GetBytes();
      // Everything before this point was copied unchanged, so the position is the same in the old
      // stream and in the new one and can be compared with the old sheet offsets.
      changeAt = out.size();
      delta = static_cast<std::int64_t>(bytes.size()) - oldSize;
      out.insert(out.end(), bytes.begin(), bytes.end());
      i += used;
      done = true;
      continue;
    }
    const Bytes raw = ObjRecordBytes(recs[i].Id, recs[i].Body);
    out.insert(out.end(), raw.begin(), raw.end());
  }
  // The sheets behind the change start later by the growth.
  std::size_t pos = 0;
  while (pos + 4 <= out.size()) {
    const std::int32_t id = ObjW(out, pos), len = ObjW(out, pos + 2);
    if (id == kObjBoundSheet) {
      std::uint32_t offset =
          static_cast<std::uint32_t>(out[pos + 4] | (out[pos + 5] << 8) | (out[pos + 6] << 16)) |
          (static_cast<std::uint32_t>(out[pos + 7]) << 24);
      // A BOUNDSHEET begins with the stream position of its sheet. The sheet with the note starts
      // before the change and keeps its position; later ones move. With a change at 3,000 and a
      // growth of 20,000, a sheet at 5,000 is then found at 25,000. delta is signed, so a shorter
      // text would move them back.
      if (offset > changeAt) offset = static_cast<std::uint32_t>(offset + delta);
      for (int k = 0; k < 4; ++k)
        out[pos + 4 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(offset >> (8 * k));
    }
    pos += 4 + static_cast<std::size_t>(len);
  }
  return out;
}

// Per file and sheet, each note's cell, text and runs as xlrd reads them.
constexpr char kObjCheckScript[] = R"(import os
try:
    import xlrd
except ImportError:
    xlrd = None
def notes(path):
    b = xlrd.open_workbook(path)
    out = []
    for s in b.sheets():
        for k, n in sorted(s.cell_note_map.items()):
            out.append('%s %r %r %r' % (s.name, k, n.text, n.rich_text_runlist))
    return out
if xlrd:
    for name in sorted(os.listdir('.')):
        if name.startswith('copy-'):
            same = notes(name) == notes(os.path.join(sys.argv[1], name[5:]))
            open(name + '.txt', 'w').write('same' if same else '\n'.join(notes(name)))
    long = notes('long.xls')
    b = xlrd.open_workbook('long.xls')
    n = b.sheet_by_index(0).cell_note_map[(0, 0)]
    open('long.txt', 'w').write('%d %d %d %r' % (len(long), len(n.text), ord(n.text[9999]), n.rich_text_runlist))
)";

// Writes the files the outside reader works on: copies made by the round trip, the long note and
// the script. Without the shared workbooks it writes nothing, and the test that uses the results
// skips on the same condition.
void ObjPrepareReaders(const fs::path& folder) {
  if (!fs::exists(kObjWorkbooks / "comments.xls")) return;
  for (const char* name :
       {"comments.xls", "SimpleWithComments.xls", "drawings.xls", "53972.xls", "StringContinueRecords.xls"}) {
    ::testing::ScopedTrace trace(__FILE__, __LINE__, name);
    const TObjFileResult r = ObjRoundTrip(kObjWorkbooks / name);
    ObjWriteFile(folder / (std::string("copy-") + name), ObjFileWithStream(kObjWorkbooks / name, r.Copy));
  }
  ObjWriteFile(folder / "long.xls", ObjFileWithStream(kObjWorkbooks / "comments.xls",
                                                      ObjStreamWithLongNote(kObjWorkbooks / "comments.xls")));
  // The script uses sys without importing it, so the import is put in front. It takes the folder
  // of the originals from its first argument.
  std::ofstream(folder / "check.py") << "import sys\n" << kObjCheckScript;
}
// The constant exists for its initializer, which registers the preparation before main starts.
const bool kObjReadersAdded = xlsreaders::AddShare("objrecords", &ObjPrepareReaders);

TEST(ObjSharedFiles, OtherProgramsReadTheNotesOfTheCopies) {
  if (!fs::exists(kObjWorkbooks / "comments.xls")) GTEST_SKIP() << "no shared workbooks";
  ASSERT_EQ(xlsreaders::Status(), 0) << xlsreaders::DriverErrors();
  // An err.txt would mean that the script failed, which is kept apart from the case below where it
  // ran without xlrd.
  EXPECT_EQ(xlsreaders::Output("objrecords", "err.txt"), std::nullopt);
  // The script writes this file only if xlrd could be imported, so its absence is a reason to skip
  // and not a failure.
  const auto longNote = xlsreaders::Output("objrecords", "long.txt");
  if (!longNote) GTEST_SKIP() << "python3-xlrd is not installed";
  for (const char* name :
       {"comments.xls", "SimpleWithComments.xls", "drawings.xls", "53972.xls", "StringContinueRecords.xls"})
    EXPECT_EQ(xlsreaders::Output("objrecords", std::string("copy-") + name + ".txt"), "same") << name;
  // Three notes, the first of 10,000 characters, its last one 0x4E00 + 9999 % 700.
  EXPECT_EQ(*longNote, "3 10000 " + std::to_string(0x4E00 + 9999 % 700) + " [(0, 0), (3, 0)]");
}

// ---- controls another program writes

constexpr char kObjControls[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<gnm:Workbook xmlns:gnm="http://www.gnumeric.org/v10.dtd">
  <gnm:SheetNameIndex><gnm:SheetName>Sheet1</gnm:SheetName></gnm:SheetNameIndex>
  <gnm:Sheets><gnm:Sheet><gnm:Name>Sheet1</gnm:Name><gnm:MaxCol>6</gnm:MaxCol><gnm:MaxRow>4</gnm:MaxRow>
    <gnm:Cells>
      <gnm:Cell Row="1" Col="0" ValueType="60">a</gnm:Cell>
      <gnm:Cell Row="2" Col="0" ValueType="60">b</gnm:Cell>
      <gnm:Cell Row="3" Col="0" ValueType="60">c</gnm:Cell>
    </gnm:Cells>
    <gnm:Objects>
      <gnm:SheetWidgetCheckbox ObjectBound="B1:C2" ObjectOffset="0 0 0 0" ObjectAnchorType="16 16 16 16" Direction="17" Label="Check" Value="0" Input="Sheet1!$F$1"/>
      <gnm:SheetWidgetRadioButton ObjectBound="B3:C4" ObjectOffset="0 0 0 0" ObjectAnchorType="16 16 16 16" Direction="17" Label="Radio" Value="1" Input="Sheet1!$F$2"/>
      <gnm:SheetWidgetList ObjectBound="B5:C9" ObjectOffset="0 0 0 0" ObjectAnchorType="16 16 16 16" Direction="17" OutputAsIndex="1" Content="Sheet1!$A$2:$A$4" Output="Sheet1!$F$3"/>
      <gnm:SheetWidgetCombo ObjectBound="B10:C11" ObjectOffset="0 0 0 0" ObjectAnchorType="16 16 16 16" Direction="17" OutputAsIndex="1" Content="Sheet1!$A$2:$A$4" Output="Sheet1!$F$4"/>
      <gnm:SheetWidgetSpinbutton ObjectBound="D1:D3" ObjectOffset="0 0 0 0" ObjectAnchorType="16 16 16 16" Direction="17" Min="0" Max="100" Inc="1" Page="10" Value="0" Input="Sheet1!$F$5"/>
      <gnm:SheetWidgetScrollbar ObjectBound="D4:D9" ObjectOffset="0 0 0 0" ObjectAnchorType="16 16 16 16" Direction="17" Min="0" Max="100" Inc="1" Page="10" Value="0" Horizontal="0" Input="Sheet1!$F$6"/>
      <gnm:SheetWidgetButton ObjectBound="E1:E2" ObjectOffset="0 0 0 0" ObjectAnchorType="16 16 16 16" Direction="17" Label="Button"/>
    </gnm:Objects>
  </gnm:Sheet></gnm:Sheets>
</gnm:Workbook>
)";

// gnumeric writes the controls as a workbook of the binary format and reads that back.
constexpr char kObjControlsScript[] = R"(import gzip, shutil, subprocess
if shutil.which('ssconvert'):
    subprocess.run(['ssconvert', 'controls.gnumeric', 'controls.xls'], capture_output=True, timeout=300)
    subprocess.run(['ssconvert', 'controls.xls', 'back.gnumeric'], capture_output=True, timeout=300)
)";

// The script runs the converter only where it is installed. A missing controls.xls is what tells
// the test below to skip.
void ObjPrepareControls(const fs::path& folder) {
  std::ofstream(folder / "controls.gnumeric") << kObjControls;
  std::ofstream(folder / "check.py") << kObjControlsScript;
}
const bool kObjControlsAdded = xlsreaders::AddShare("objcontrols", &ObjPrepareControls);

// The widget lines of a workbook gnumeric wrote, without their bounds.
std::vector<std::string> ObjWidgets(const fs::path& gnumeric) {
  // The -f option lets zcat pass plain text through as well as unpack, and grep -o puts each
  // widget element on a line of its own, so one line read is one widget.
  const std::string cmd = "zcat -f '" + gnumeric.string() + "' | grep -o '<gnm:SheetWidget[^>]*>'";
  std::vector<std::string> out;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return out;
  char line[4096];
  while (fgets(line, sizeof line, pipe) != nullptr) out.emplace_back(line);
  pclose(pipe);
  return out;
}

TEST(ObjSharedFiles, ControlsOfAnotherProgramWriteBackAndReadTheSame) {
  ASSERT_EQ(xlsreaders::Status(), 0) << xlsreaders::DriverErrors();
  EXPECT_EQ(xlsreaders::Output("objcontrols", "err.txt"), std::nullopt);
  // The process id keeps test runs at the same time out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("obj-controls-" + std::to_string(getpid()));
  const auto written = xlsreaders::Output("objcontrols", "controls.xls");
  if (!written) GTEST_SKIP() << "gnumeric's ssconvert is not installed";
  fs::create_directories(folder);
  ObjWriteFile(folder / "controls.xls", Bytes(written->begin(), written->end()));

  const std::vector<TObjFileRecord> recs = ObjFileRecords(ObjFileStream(folder / "controls.xls"));
  const TObjFileResult r = ObjRoundTrip(folder / "controls.xls");
  // Seven widgets give seven objects. The check box, the radio button and the button have labels
  // and so a TXO each, and the list and the combo box have the list data whose length word
  // changes.
  EXPECT_EQ(r.Objs, 7);
  EXPECT_EQ(r.Txos, 3);
  EXPECT_EQ(r.ListChanged, 2);
  EXPECT_EQ(r.CmoChanged + r.FormulaChanged, 0);
  // The list data's length word is the one thing written otherwise: 0x201C less its place.
  const std::vector<TObjFileRecord> copied = ObjFileRecords(r.Copy);
  ASSERT_EQ(copied.size(), recs.size());
  std::int32_t lists = 0;
  for (std::size_t i = 0; i < recs.size(); ++i) {
    if (recs[i].Body == copied[i].Body) continue;
    ASSERT_EQ(recs[i].Id, kObjObj);
    const Bytes& a = recs[i].Body;
    const Bytes& b = copied[i].Body;
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (a[k] == b[k]) continue;
      // k is rounded down to its word, as only one of the two bytes may differ. 0x1FDC is 0x201C -
      // 0x40, so the list data begins at byte 64, and the word in front must be its type, 0x13.
      EXPECT_EQ(ObjW(a, k & ~std::size_t{1}), 0x1FCC);
      EXPECT_EQ(ObjW(b, k & ~std::size_t{1}), 0x1FDC);
      EXPECT_EQ(ObjW(b, (k & ~std::size_t{1}) - 2), 0x13);
    }
    ++lists;
  }
  EXPECT_EQ(lists, 2);

  ObjWriteFile(folder / "copy.xls", ObjFileWithStream(folder / "controls.xls", r.Copy));
  const std::string cmd = "ssconvert '" + (folder / "copy.xls").string() + "' '" +
                          (folder / "copy.gnumeric").string() + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const auto back = xlsreaders::Output("objcontrols", "back.gnumeric");
  ASSERT_TRUE(back.has_value());
  ObjWriteFile(folder / "back.gnumeric", Bytes(back->begin(), back->end()));
  // The copy is compared with the converter's own reading of its workbook and not with the source
  // text above, so whatever the converter changes on its own way out and back doesn't count as a
  // difference.
  const std::vector<std::string> original = ObjWidgets(folder / "back.gnumeric");
  EXPECT_EQ(original.size(), 7u);
  EXPECT_EQ(ObjWidgets(folder / "copy.gnumeric"), original);

  // Through the workbook's sheet drawing the list box's scroll page follows its height: rows 5-8 of
  // 270 twips make 1,080, a page of 1,080 / 193 = 5 as gnumeric wrote it; at 540 twips the page is 11.
  // The other objects come back as the records alone write them.
  TXlsFile xls;
  auto in = TMemoryStream_Create(Bytes(written->begin(), written->end()));
  xls.Open(*in);
  // Twice the height for the four rows gives 2,160 twips, and 2,160 / 193 is 11 in whole numbers.
  for (std::int32_t row = 5; row <= 8; ++row) xls.SetRowHeight(row, 540);
  rtl::TMemoryStream saved;
  xls.Save(saved, TFileFormats::Xls);
  ObjWriteFile(folder / "model.xls", std::vector<std::uint8_t>(saved.Bytes().begin(), saved.Bytes().end()));
  std::vector<Bytes> objs, modelObjs;
  for (const TObjFileRecord& rec : copied)
    if (rec.Id == kObjObj) objs.push_back(rec.Body);
  for (const TObjFileRecord& rec : ObjFileRecords(ObjFileStream(folder / "model.xls")))
    if (rec.Id == kObjObj) modelObjs.push_back(rec.Body);
  ASSERT_EQ(modelObjs.size(), objs.size());
  std::int32_t pages = 0;
  for (std::size_t i = 0; i < objs.size(); ++i) {
    // Option buttons are linked into their groups before a save; a test of the controls checks that.
    if (ObjW(objs[i], 4) == 0x0C) continue;
    // The word at byte 4 is the object type, and 0x12 is the list box. Every other object compared
    // here must match in full, the combo box included.
    if (ObjW(objs[i], 4) != 0x12) {
      EXPECT_EQ(modelObjs[i], objs[i]) << i;
      continue;
    }
    ASSERT_EQ(modelObjs[i].size(), objs[i].size());
    // Starts behind the first sub-record and stops at the list data, whose length word can't be
    // used to go on. The scroll values are sub-record 0x0C, with the page at pos + 16.
    for (std::size_t pos = 22; pos + 4 <= objs[i].size();) {
      const std::int32_t type = ObjW(objs[i], pos), cb = ObjW(objs[i], pos + 2);
      if (type == 0 || type == 0x13) break;
      if (type == 0x0C) {
        EXPECT_EQ(ObjW(objs[i], pos + 16), 5);
        EXPECT_EQ(ObjW(modelObjs[i], pos + 16), 11);
        ++pages;
      }
      pos += 4 + static_cast<std::size_t>(cb);
    }
  }
  // Shows that the scroll values were found once; if the walk had met none, the checks inside it
  // would have passed unseen.
  EXPECT_EQ(pages, 1);
  fs::remove_all(folder);
}

}  // namespace xlsobj
