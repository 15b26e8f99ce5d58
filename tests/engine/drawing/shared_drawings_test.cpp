// The drawings of the shared workbooks: every drawing-group, sheet and chart drawing is read from
// its records into a record tree (stand-in atoms carry the object records that follow them) and
// saved again as records of the binary format, which must be the records the file had; and the
// pictures of the stores are written out as the files they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/drawing/break_list.h"
#include "engine/drawing/drawing_record_split.h"
#include "engine/drawing/drawing_records.h"
#include "engine/drawing/escher_bstore.h"
#include "engine/drawing/escher_client_data.h"
#include "engine/drawing/escher_dwg_cache.h"
#include "engine/drawing/escher_graph_to_bse.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/escher_record_types.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/drawing/escher_xlsx_shape.h"
#include "engine/drawing/xls_metafiles.h"
#include "engine/records/base_record.h"
#include "engine/records/mem_ole2.h"
#include "engine/shapes/fill_styles.h"
#include "engine/shapes/line_styles.h"
#include "engine/storage/ole2_file.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/drawing/drawing_fakes.h"

using namespace tabulon;
using namespace drawing_test;

namespace {

namespace fs = std::filesystem;
// The root comes from a macro set at build time. Tests that use the folder skip themselves when it
// is missing.
const fs::path kSharedWorkbooks = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks";

// BOF and EOF nest, so the end of a substream is found by counting them. A CONTINUE has no owner
// of its own: what it carries on depends on the records before it, which is why the code below
// tracks its place in the sequence.
constexpr std::uint16_t kBof = 0x0809, kEof = 0x000A, kObj = 0x005D, kTxo = 0x01B6, kContinue = 0x003C;

struct TRec {
  std::uint16_t Id;
  std::vector<std::uint8_t> Body;
  // Stays 0 in records split from saved output. SameRecords compares id and body alone, so this
  // does not matter there.
  std::size_t Offset = 0;  // of the header in the Workbook stream
};

struct TWorkbookStream {
  // The name under which the stream was found, needed again to write into the same stream of a
  // copy.
  std::u16string Name;
  std::vector<std::uint8_t> Bytes;
};

TWorkbookStream StreamOf(const fs::path& file) {
  rtl::TMemoryStream in;
  std::ifstream f(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)),
                                        std::istreambuf_iterator<char>());
  in.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  // Writing left the position at the end, and the compound file has to be read from its start.
  in.SetPosition(0);
  TOle2File ole(in);
  TWorkbookStream out{u"Workbook", {}};
  // A false answer means that there is no stream of this name, and the older name is tried
  // instead.
  if (!ole.SelectStream(out.Name, true)) {
    out.Name = u"Book";
    ole.SelectStream(out.Name);
  }
  out.Bytes.resize(static_cast<std::size_t>(ole.Get_Length()));
  ole.Read(out.Bytes.data(), static_cast<std::int32_t>(out.Bytes.size()));
  return out;
}

// Walks the stream by its four-byte headers, id and length, both low byte first. The bytes 09 08
// 10 00 are record 0x0809 with 16 body bytes, so the next header stands 20 bytes on. The offset of
// each header is kept so that a record can be found again in the stream.
std::vector<TRec> RecordsOf(const fs::path& file) {
  const std::vector<std::uint8_t> data = StreamOf(file).Bytes;
  std::vector<TRec> out;
  for (std::size_t p = 0; p + 4 <= data.size();) {
    const std::uint16_t id = static_cast<std::uint16_t>(data[p] | (data[p + 1] << 8));
    const std::size_t len = static_cast<std::size_t>(data[p + 2] | (data[p + 3] << 8));
    // A length that passes the end of the stream stops the walk; the records read up to there are
    // still returned.
    if (p + 4 + len > data.size()) break;
    out.push_back({id,
                   std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(p + 4),
                                             data.begin() + static_cast<std::ptrdiff_t>(p + 4 + len)),
                   p});
    p += 4 + len;
  }
  return out;
}

// Client data standing in for an OBJ or TXO: carries the records that followed the atom in the file
// (the OBJ or TXO with their pieces, a chart's substream) and writes them back after the atom.
class TCarryingData : public TBaseClientData {
 public:
  // The payload is borrowed. Whoever holds the records, a TRun or the piece source, must outlive
  // the record tree that holds this object.
  explicit TCarryingData(std::vector<TRec>* payload) : payload_(payload) {}
  // The OBJ's id and type from its first subrecord (ftCmo).
  std::int32_t GetId() const override { return IsObj() ? Word(6) : 0; }
  std::int32_t ObjectType() const override { return IsObj() ? Word(4) : -1; }
  // An empty payload, or an OBJ body under eight bytes, also counts as Txo, as IsObj looks for
  // both words before they are read.
  TClientType ObjRecord() const override { return IsObj() ? TClientType::Obj : TClientType::Txo; }
  std::unique_ptr<TBaseClientData> DoCopyTo(TSheetInfo&) const override {
    // The copy points to the same payload, so both write the same records.
    return std::make_unique<TCarryingData>(payload_);
  }
  void Clear() override {}
  void LoadFromStream(TBaseRecordLoader&, TWorkbookGlobals&, std::unique_ptr<TBaseRecord>) override {}
  void SaveToStream(IDataStream& stream, TSaveData&) override {
    for (const TRec& r : *payload_) {
      stream.WriteHeader(r.Id, static_cast<std::uint16_t>(r.Body.size()));
      // A record without a body is written as its header alone.
      if (!r.Body.empty()) stream.Write(r.Body, 0, static_cast<std::int32_t>(r.Body.size()));
    }
  }
  // Has to agree with SaveToStream byte for byte, as the sizes reckoned before a save are compared
  // with the stream's length. An OBJ of 26 bytes and a CONTINUE of 10 count as 30 + 14 = 44.
  std::int64_t TotalSize() const override {
    std::int64_t n = 0;
    for (const TRec& r : *payload_) n += 4 + static_cast<std::int64_t>(r.Body.size());
    return n;
  }
  void ArrangeInsertRange(const TXlsCellRange&, std::int32_t, std::int32_t, TSheetInfo&) override {}
  void ArrangeMoveRange(const TXlsCellRange&, std::int32_t, std::int32_t, TSheetInfo&) override {}
  void ArrangeCopySheet(TSheetInfo&) override {}
  void UpdateDeletedRanges(TDeletedRanges&) override {}

 private:
  bool IsObj() const {
    // The order of the tests matters: front() must not be called on an empty payload.
    return !payload_->empty() && payload_->front().Id == 0x5D && payload_->front().Body.size() >= 8;
  }
  std::int32_t Word(std::size_t pos) const {
    const std::vector<std::uint8_t>& b = payload_->front().Body;
    return b[pos] | (b[pos + 1] << 8);
  }
  std::vector<TRec>* payload_;
};

// Makes the product's ClientData and ClientTextbox atoms and hands them the file's object records
// in order.
class TCarryingAtoms : public IEscherClientRecords {
 public:
  // Keeps a reference to the payloads and hands out pointers to their elements, so the outer
  // vector must not grow while a tree built from it is in use.
  explicit TCarryingAtoms(std::vector<std::vector<TRec>>& payloads) : payloads_(payloads) {}
  std::unique_ptr<TEscherRecord> Create(const TEscherRecordHeader& header, const TEscherLoadContext& context,
                                        TEscherContainerRecord* parent) override {
    // The failure is recorded but does not end the call, so the atom still gets client data, with
    // an empty payload.
    if (next_ >= payloads_.size()) ADD_FAILURE() << "more client atoms than object records";
    // Static because the atom keeps a pointer to it after this call has returned.
    static std::vector<TRec> none;
    std::unique_ptr<TEscherClientDataRecord> atom;
    // Both atom kinds draw on the same list: the object records stand in the file in the order of
    // their atoms, whether OBJ or TXO.
    if (header.Id == kEscherClientTextboxId) {
      ++TextBoxes;
      atom =
          std::make_unique<TEscherClientTextBoxRecord>(header, context.GroupCache, context.DwgCache, parent);
    } else {
      ++ClientData;
      atom = std::make_unique<TEscherClientDataRecord>(header, context.GroupCache, context.DwgCache, parent);
    }
    // next_ moves on only when a payload was taken, so Used() cannot pass the number of payloads,
    // even with too many atoms.
    atom->AssignClientData(
        std::make_unique<TCarryingData>(next_ < payloads_.size() ? &payloads_[next_++] : &none), false);
    return atom;
  }
  std::size_t Used() const { return next_; }
  std::int32_t ClientData = 0;
  std::int32_t TextBoxes = 0;

 private:
  std::vector<std::vector<TRec>>& payloads_;
  std::size_t next_ = 0;
};

// The two Header kinds come from record 0x0866 and have 14 bytes before the drawing data. Group
// comes from 0x00EB; Sheet and Chart both come from 0x00EC and differ in the substream that holds
// them.
enum class TRunKind { Group, HeaderGroup, Sheet, HeaderSheet, Chart };

// One drawing, seen in three ways: Expected has its records in file order, Drawing has the bodies
// joined without object records, and Payloads has those object records, one entry for each OBJ or
// TXO. Loading uses the last two, and the result is held against the first.
struct TRun {
  TRunKind Kind;
  std::vector<TRec> Expected;  // the records as the save must write them
  std::vector<std::uint8_t> Drawing;
  std::vector<std::vector<TRec>> Payloads;
};

// The index past the substream that starts at begin.
std::size_t SubstreamEnd(const std::vector<TRec>& recs, std::size_t begin) {
  // begin must stand at a BOF. For BOF BOF EOF EOF from index 5 the depth goes 1, 2, 1, 0, and the
  // answer is 9. A substream that is not closed runs to the last record.
  int depth = 0;
  for (std::size_t i = begin; i < recs.size(); ++i) {
    if (recs[i].Id == kBof) ++depth;
    if (recs[i].Id == kEof && --depth == 0) return i + 1;
  }
  return recs.size();
}

// The TXO's own CONTINUE records: text, then formatting runs.
std::size_t TxoPieces(const std::vector<TRec>& recs, std::size_t txo) {
  const std::vector<std::uint8_t>& b = recs[txo].Body;
  // The character count is at byte 10 and the size of the runs at byte 12, so a shorter body has
  // no pieces that could be counted.
  if (b.size() < 14) return 0;
  std::size_t chars = b[10] | (b[11] << 8);
  std::size_t runs = b[12] | (b[13] << 8);
  std::size_t i = txo + 1;
  std::size_t n = 0;
  while (chars > 0 && i < recs.size() && recs[i].Id == kContinue && !recs[i].Body.empty()) {
    // The first byte of a text piece is a flag: bit 0 set means two bytes for each character. A
    // piece of 21 bytes then holds (21 - 1) / 2 = 10 characters. The flag is read anew for each
    // piece, as the width may change between them.
    const std::size_t width = (recs[i].Body[0] & 1) ? 2 : 1;
    // The counts are unsigned, so the subtraction is capped: a piece with more text than is left
    // ends the loop at 0 and does not wrap around.
    chars -= std::min(chars, (recs[i].Body.size() - 1) / width);
    ++i, ++n;
  }
  // Runs are counted in bytes and their pieces have no flag byte, so the whole body is subtracted.
  // CONTINUE records left after this loop are not the TXO's own.
  while (runs > 0 && i < recs.size() && recs[i].Id == kContinue) {
    runs -= std::min(runs, recs[i].Body.size());
    ++i, ++n;
  }
  return n;
}

// Cuts the records from begin up to end into drawings and appends them to out. Substreams are
// handled by recursion, which tells a chart's drawing from a sheet's. A chart inside a sheet's
// drawing is appended before that drawing, as the sheet's run is pushed only once it is complete.
void CollectRuns(const std::vector<TRec>& recs, std::size_t begin, std::size_t end, bool inChart,
                 std::vector<TRun>& out) {
  // A BOF at begin is stepped over and its records are read by this loop; a BOF further on opens a
  // substream that gets a call of its own. The branches move i themselves.
  for (std::size_t i = begin; i < end;) {
    const std::uint16_t id = recs[i].Id;
    if (id == 0x00EB) {
      TRun run{TRunKind::Group, {}, {}, {}};
      while (i < end && (recs[i].Id == 0x00EB || recs[i].Id == kContinue)) {
        // A second group record is a continuation in all but name; the save writes it as one.
        run.Expected.push_back(
            {run.Expected.empty() ? std::uint16_t{0x00EB} : kContinue, recs[i].Body, recs[i].Offset});
        run.Drawing.insert(run.Drawing.end(), recs[i].Body.begin(), recs[i].Body.end());
        ++i;
      }
      out.push_back(std::move(run));
    } else if (id == 0x0866 && recs[i].Body.size() >= 14) {
      // The low two bits of byte 12 tell the kinds apart: 2 is the drawing group. Records of the
      // same kind in a row form one drawing, and a change of kind starts the next.
      const bool group = (recs[i].Body[12] & 3) == 2;
      TRun run{group ? TRunKind::HeaderGroup : TRunKind::HeaderSheet, {}, {}, {}};
      while (i < end && recs[i].Id == 0x0866 && recs[i].Body.size() >= 14 &&
             ((recs[i].Body[12] & 3) == 2) == group) {
        run.Expected.push_back(recs[i]);
        // The 14 bytes in front are dropped from the drawing data but kept in the expected record,
        // because the save puts them in again.
        run.Drawing.insert(run.Drawing.end(), recs[i].Body.begin() + 14, recs[i].Body.end());
        ++i;
      }
      out.push_back(std::move(run));
    } else if (id == 0x00EC) {
      TRun run{inChart ? TRunKind::Chart : TRunKind::Sheet, {}, {}, {}};
      // Tells whether the record just before was an object, which decides how a CONTINUE is
      // expected back. DRAWING, CONTINUE, OBJ, CONTINUE is expected as 0x00EC, 0x003C, OBJ,
      // 0x00EC.
      bool afterObject = false;
      while (i < end) {
        const std::uint16_t r = recs[i].Id;
        if (r == 0x00EC || r == kContinue) {
          // Drawing bytes that went on in a CONTINUE after an object record go into a drawing record.
          run.Expected.push_back({r == kContinue && !afterObject ? kContinue : std::uint16_t{0x00EC},
                                  recs[i].Body, recs[i].Offset});
          run.Drawing.insert(run.Drawing.end(), recs[i].Body.begin(), recs[i].Body.end());
          afterObject = false;
          ++i;
        } else if (r == kObj || r == kTxo) {
          // The index past the object and its own pieces. For a TXO at 10 with two pieces it is
          // 13, and a CONTINUE standing there is drawing data again.
          std::size_t last = i + 1 + (r == kTxo ? TxoPieces(recs, i) : 0);
          // An OBJ with a BOF right behind it is an embedded chart. Its substream is travelling
          // with the object as payload, yet the drawing inside it is also collected as a run of
          // its own, so that it gets loaded and saved too.
          if (r == kObj && last < end && recs[last].Id == kBof) {
            const std::size_t sub = SubstreamEnd(recs, last);
            CollectRuns(recs, last + 1, sub, true, out);
            last = sub;
          }
          std::vector<TRec> payload(recs.begin() + static_cast<std::ptrdiff_t>(i),
                                    recs.begin() + static_cast<std::ptrdiff_t>(last));
          run.Expected.insert(run.Expected.end(), payload.begin(), payload.end());
          run.Payloads.push_back(std::move(payload));
          afterObject = true;
          i = last;
        } else {
          // The record is not consumed: the outer loop looks at it next and may start another run
          // with it.
          break;
        }
      }
      out.push_back(std::move(run));
    } else if (id == kBof && i > begin) {
      // A chart sheet's substream holds a chart drawing.
      const bool chart = recs[i].Body.size() >= 4 && (recs[i].Body[2] | (recs[i].Body[3] << 8)) == 0x20;
      // The call starts behind the BOF, and i then jumps past the matching EOF, so nothing in the
      // substream is read twice.
      const std::size_t sub = SubstreamEnd(recs, i);
      CollectRuns(recs, i + 1, sub, chart, out);
      i = sub;
    } else {
      ++i;
    }
  }
}

// Counts containers as well as what they contain: a container with two plain records gives 3.
std::int32_t CountRecords(const TEscherRecordList& list) {
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    ++n;
    if (const auto* c = dynamic_cast<const TEscherContainerRecord*>(list[i]))
      n += CountRecords(c->ContainedRecords);
  }
  return n;
}

// Each property table adds at most one to each of the three counts, however many pictures or
// complex properties it has.
struct TOptCounts {
  std::int32_t Tables = 0;
  std::int32_t WithComplexData = 0;
  std::int32_t WithPictures = 0;
};

void CountTables(const TEscherRecordList& list, TOptCounts& counts) {
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    if (const auto* c = dynamic_cast<const TEscherContainerRecord*>(list[i]))
      CountTables(c->ContainedRecords, counts);
    const auto* opt = dynamic_cast<const TEscherOPTRecord*>(list[i]);
    if (opt == nullptr) continue;
    ++counts.Tables;
    if (!opt->BlipProperties().empty()) ++counts.WithPictures;
    for (std::int32_t id : opt->SortedIds())
      if (opt->Property(id).IsComplexData()) {
        ++counts.WithComplexData;
        // One complex property is enough; going on would count the table again.
        break;
      }
  }
}

// A workbook's drawing groups stay loaded while its sheets' drawings are: their property tables
// refer to the pictures of the stores.
struct TWorkbookGroups {
  TEscherDwgGroupCache Group;
  TEscherDwgGroupCache HeaderGroup;
  // Declared behind the caches, so the trees are destroyed first, while the caches they were
  // loaded with still exist.
  TEscherRecordList GroupRoots;
  TEscherRecordList HeaderGroupRoots;
};

// Loads a drawing, saves it again and answers the records written; records counts the OfficeArt
// records read.
// What the object caches of the sheet drawings found.
struct TObjCounts {
  std::int32_t ClientData = 0;
  std::int32_t TextBoxes = 0;
  // By workbook name: the atoms with an id other than 0 whose id the object cache can find again.
  std::map<std::string, std::int32_t> IdsFound;
  // By workbook name: the highest object id over the workbook's drawings.
  std::map<std::string, std::int32_t> MaxId;
};

// Takes one run through load, checks and save, and returns the records split from the output. The
// runs of a workbook have to come in file order with the same groups, as a sheet's drawing is
// loaded over the cache that the group run has filled. The counts are optional, and records is
// added to, not set.
std::vector<TRec> SaveRun(TRun& run, std::int32_t& records, TWorkbookGroups& groups,
                          TOptCounts* counts = nullptr, TObjCounts* objs = nullptr,
                          const std::string& name = std::string()) {
  TEscherDwgCache dwg;
  TCarryingAtoms atoms(run.Payloads);
  const bool header = run.Kind == TRunKind::HeaderGroup || run.Kind == TRunKind::HeaderSheet;
  const bool groupRun = run.Kind == TRunKind::Group || run.Kind == TRunKind::HeaderGroup;
  TEscherDwgGroupCache& group = header ? groups.HeaderGroup : groups.Group;
  TEscherRecordList sheetRoots;
  // A group's tree goes into groups and outlives this call; a sheet's tree is local and is cleared
  // before the return.
  TEscherRecordList& roots = groupRun ? (header ? groups.HeaderGroupRoots : groups.GroupRoots) : sheetRoots;
  if (groupRun) roots.Clear();
  // A group run gets no drawing cache, so dwg stays as it was built and adds nothing to the object
  // counts.
  TEscherLoadContext context{&group, groupRun ? nullptr : &dwg, run.Kind == TRunKind::HeaderSheet, false,
                             &atoms};
  LoadEscherRecords(run.Drawing, context, roots);
  // Catches object records that no atom asked for; the opposite case, too many atoms, is reported
  // by TCarryingAtoms.
  EXPECT_EQ(atoms.Used(), run.Payloads.size());
  if (counts != nullptr) CountTables(roots, *counts);
  if (objs != nullptr) {
    objs->ClientData += atoms.ClientData;
    objs->TextBoxes += atoms.TextBoxes;
    for (std::int32_t i = 0; i < dwg.Obj->Get_Count(); ++i) {
      TEscherClientDataRecord* atom = dwg.Obj->Get_Item(i);
      // Id 0 is what client data for a TXO answers, so those atoms are left out. For the others
      // the lookup by id has to lead to an atom.
      if (atom->Get_ObjId() != 0 && dwg.Obj->GetObj(atom->Get_ObjId()) != nullptr) ++objs->IdsFound[name];
    }
    // A workbook has several drawings, so the maximum is carried along. The first access makes an
    // entry of 0.
    objs->MaxId[name] = std::max(objs->MaxId[name], dwg.MaxObjId);
  }
  const std::int32_t recordId = header ? 0x0866 : (groupRun ? 0x00EB : 0x00EC);
  // The argument is the kind that CollectRuns reads from byte 12: 2 for a group, 1 for a sheet.
  const std::vector<std::uint8_t> prefix =
      header ? HeaderImagePrefix(groupRun ? 2 : 1) : std::vector<std::uint8_t>();
  MemOle2 out;
  TSaveData sd;
  std::int64_t sized = 0;
  for (std::int32_t i = 0; i < roots.Count(); ++i) {
    SaveDrawingRecords(out, sd, *roots[i], recordId, prefix, 0);
    // The size is reckoned apart from the writing, with the prefix length included, and the sum
    // must match the bytes that came out. This catches a size method that drifts from its save
    // method.
    sized += DrawingRecordsSize(*roots[i], static_cast<std::int32_t>(prefix.size()), 0);
  }
  EXPECT_EQ(sized, out.Get_Size());
  std::vector<TRec> written;
  for (const TBinRecord& r : SplitBinRecords(out.GetBytes())) written.push_back({r.Id, r.Body});
  records += CountRecords(roots);
  // The workbook's store keeps its counts for the other sheets: the drawing goes as a whole.
  dwg.Destroying = true;
  sheetRoots.Clear();
  return written;
}

// Stops at the first difference and describes it in where. If one list is longer, the difference
// is at the first index the other lacks: with 3 and 4 records and an equal start it is record 3,
// with a single id in the text.
bool SameRecords(const std::vector<TRec>& a, const std::vector<TRec>& b, std::string& where) {
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    if (i >= a.size() || i >= b.size() || a[i].Id != b[i].Id || a[i].Body != b[i].Body) {
      where = "record " + std::to_string(i) +
              (i < a.size() ? " id " + std::to_string(a[i].Id) : std::string()) +
              (i < b.size() ? " / " + std::to_string(b[i].Id) : std::string());
      return false;
    }
  }
  return true;
}

// The totals in the tests below are sums over this list, so adding or removing a workbook changes
// them.
const std::vector<std::string> kDrawingWorkbooks = {"45538_classic_Header.xls",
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
                                                    "WithExtendedStyles.xls",
                                                    "WithTwoCharts.xls",
                                                    "comments.xls",
                                                    "drawings.xls",
                                                    "empty.xls",
                                                    "unicodeNameRecord.xls"};

// The pictures of a workbook's store: format and bytes of each, in store order.
std::vector<std::pair<TXlsImgType, std::vector<std::uint8_t>>> PicturesOf(const std::string& name) {
  std::vector<TRun> runs;
  const std::vector<TRec> recs = RecordsOf(kSharedWorkbooks / name);
  CollectRuns(recs, 0, recs.size(), false, runs);
  std::vector<std::pair<TXlsImgType, std::vector<std::uint8_t>>> out;

  for (TRun& run : runs) {
    if (run.Kind != TRunKind::Group) continue;
    TEscherDwgGroupCache group;
    // Declared behind the cache and so destroyed before it.
    TEscherRecordList roots;
    LoadEscherRecords(run.Drawing, TEscherLoadContext{&group}, roots);
    // A drawing group without pictures need not have a store.
    if (group.BStore == nullptr) continue;
    for (std::int32_t i = 0; i < group.BStore->Get_Count(); ++i) {
      auto* bse = dynamic_cast<TEscherBSERecord*>(group.BStore->ContainedRecords[i]);
      if (bse == nullptr) continue;
      rtl::TMemoryStream file;
      // Caught for each picture, so that one that cannot be written is reported by its index while
      // the others still come out.
      try {
        const TXlsImgType kind = bse->SaveGraphicToStream(&file);
        out.emplace_back(kind, std::vector<std::uint8_t>(file.Bytes().begin(), file.Bytes().end()));
      } catch (const rtl::Exception& e) {
        ADD_FAILURE() << name << " picture " << i << ": " << rtl::Utf16ToUtf8(e.Message()) << " type "
                      << static_cast<int>(bse->Data[0]) << " size " << bse->Data.size();
      }
    }
  }
  return out;
}

}  // namespace

TEST(SharedDrawings, EveryDrawingSavesAsTheRecordsItWasReadFrom) {
  if (!fs::is_directory(kSharedWorkbooks)) GTEST_SKIP() << "no shared workbooks";
  std::map<TRunKind, int> kinds;
  std::int32_t records = 0;
  TOptCounts tables;
  TObjCounts objs;
  for (const std::string& name : kDrawingWorkbooks) {
    SCOPED_TRACE(name);
    const std::vector<TRec> recs = RecordsOf(kSharedWorkbooks / name);
    std::vector<TRun> runs;
    CollectRuns(recs, 0, recs.size(), false, runs);
    // One set of groups for the whole workbook, so that its sheets find the pictures of the group
    // run that came before them.
    TWorkbookGroups groups;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      ++kinds[runs[r].Kind];
      std::string where;
      // An exception fails its own drawing, and the loop goes on to the next, so one run of the
      // test shows the failing drawings together.
      try {
        const std::vector<TRec> written = SaveRun(runs[r], records, groups, &tables, &objs, name);
        EXPECT_TRUE(SameRecords(written, runs[r].Expected, where)) << "drawing " << r << ": " << where;
      } catch (const rtl::Exception& e) {
        ADD_FAILURE() << "drawing " << r << " kind " << static_cast<int>(runs[r].Kind) << ": "
                      << rtl::Utf16ToUtf8(e.Message());
      }
    }
  }
  // Fixed totals keep the test from passing on nothing: if CollectRuns missed a drawing, the
  // comparisons above would still hold.
  EXPECT_EQ(kinds[TRunKind::Group] + kinds[TRunKind::HeaderGroup], 19);
  EXPECT_EQ(kinds[TRunKind::Sheet] + kinds[TRunKind::HeaderSheet], 36);
  EXPECT_EQ(kinds[TRunKind::Chart], 4);
  EXPECT_EQ(records, 1512);
  EXPECT_EQ(tables.Tables, 242);
  EXPECT_EQ(tables.WithComplexData, 31);
  EXPECT_EQ(tables.WithPictures, 14);
  EXPECT_EQ(objs.ClientData, 226);
  EXPECT_EQ(objs.TextBoxes, 27);
  EXPECT_EQ(objs.IdsFound["ContinueRecordProblem.xls"], 139);
  // Higher than the 139 ids found, so the ids have gaps and the highest id cannot be replaced by a
  // count.
  EXPECT_EQ(objs.MaxId["ContinueRecordProblem.xls"], 154);
}

namespace {

// The order depends on the tree alone, so the same lists give the same order each time. The test
// below relies on that when it pairs positions by index.
void CollectTables(const TEscherRecordList& list, std::vector<TEscherOPTRecord*>& out) {
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    if (const auto* c = dynamic_cast<const TEscherContainerRecord*>(list[i]))
      CollectTables(c->ContainedRecords, out);
    if (auto* opt = dynamic_cast<TEscherOPTRecord*>(list[i])) out.push_back(opt);
  }
}

// The picture position each table with a picture writes, in the order the tables were read.
std::vector<std::uint32_t> SavedPicturePositions(const std::vector<TEscherOPTRecord*>& tables) {
  std::vector<std::uint32_t> out;
  for (TEscherOPTRecord* t : tables) {
    if (t->BlipProperties().empty()) continue;
    const std::vector<std::uint8_t> body = t->GetBiff8Data();
    // A property entry has six bytes, a two-byte id and a four-byte value. 0x4104 is property 260
    // (0x104) with bit 0x4000 set, and its value is the 1-based position of the picture in the
    // store. The low 16 bits are enough for these files.
    for (std::size_t pos = 0; pos + 6 <= body.size(); pos += 6)
      if ((body[pos] | (body[pos + 1] << 8)) == 0x4104) out.push_back(body[pos + 2] | (body[pos + 3] << 8));
  }
  return out;
}

}  // namespace

TEST(SharedDrawings, TablesWriteWherePicturesMoveInASortedStore) {
  if (!fs::is_directory(kSharedWorkbooks)) GTEST_SKIP() << "no shared workbooks";
  // Before has the positions in rising order. After[k] is where the picture from position k + 1
  // ends up: {3, 1, 4, 2} says that the first picture moves to third place and the second to
  // first.
  struct TCase {
    std::string File;
    std::vector<std::uint32_t> Before;
    std::vector<std::uint32_t> After;
  } cases[] = {
      {"SimpleWithImages.xls", {1, 2, 3, 4}, {3, 1, 4, 2}},
      {"SimpleWithImages-mac.xls", {1, 2, 3, 4, 5}, {3, 1, 5, 2, 4}},
      {"drawings.xls", {1, 2, 3}, {1, 3, 2}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    const std::vector<TRec> recs = RecordsOf(kSharedWorkbooks / c.File);
    std::vector<TRun> runs;
    CollectRuns(recs, 0, recs.size(), false, runs);
    // Declared ahead of the sheet caches and the lists, since all the runs of the workbook are
    // loaded over it.
    TEscherDwgGroupCache group;
    // Held by pointer, so a cache stays at its address when the vector grows; the drawings loaded
    // earlier still refer to it.
    std::vector<std::unique_ptr<TFakeDwgCache>> sheets;
    std::vector<std::unique_ptr<TEscherRecordList>> lists;
    std::vector<TEscherOPTRecord*> tables;
    for (TRun& run : runs) {
      if (run.Kind != TRunKind::Group && run.Kind != TRunKind::Sheet) continue;
      // Lives for one load only. The payloads it hands out belong to runs, which stays until the
      // end of this workbook.
      TCarryingAtoms atoms(run.Payloads);
      lists.push_back(std::make_unique<TEscherRecordList>());
      sheets.push_back(std::make_unique<TFakeDwgCache>());
      LoadEscherRecords(
          run.Drawing,
          TEscherLoadContext{&group, run.Kind == TRunKind::Group ? nullptr : sheets.back().get(), false,
                             false, &atoms},
          *lists.back());
      CollectTables(*lists.back(), tables);
    }
    ASSERT_NE(group.BStore, nullptr);
    std::vector<std::uint32_t> before = SavedPicturePositions(tables);
    // Tables come in drawing order, not store order, so the positions are sorted before they are
    // compared.
    std::sort(before.begin(), before.end());
    EXPECT_EQ(before, c.Before);
    // The position of each table's picture before the sort, in table order. It has to be taken
    // now, because IndexOf gives the new place once the store is sorted.
    std::vector<std::uint32_t> original;
    for (TEscherOPTRecord* t : tables)
      for (std::int32_t id : t->BlipProperties())
        if (id == 260)
          original.push_back(
              static_cast<std::uint32_t>(group.BStore->ContainedRecords.IndexOf(t->GetBlip(id)) + 1));
    // The tables are not touched here. They must find the new positions themselves when they are
    // written next.
    group.BStore->ContainedRecords.Sort();
    std::vector<std::uint32_t> lengths;
    for (std::int32_t i = 0; i < group.BStore->Get_Count(); ++i)
      lengths.push_back(static_cast<std::uint32_t>(group.BStore->ContainedRecords[i]->TotalDataSize));
    // Old position -> new position, in the order of the old positions.
    std::vector<std::uint32_t> moved(c.Before.size());
    const std::vector<std::uint32_t> now = SavedPicturePositions(tables);
    // The two lists are paired by index below, so a difference in length has to end the test
    // first.
    ASSERT_EQ(now.size(), original.size());
    // If table i had the picture at position 1 and now writes 3, moved[0] becomes 3.
    for (std::size_t i = 0; i < now.size(); ++i) moved[original[i] - 1] = now[i];
    EXPECT_EQ(moved, c.After);
    if (c.File == "SimpleWithImages.xls") {
      // The sizes rise, which shows that the sort orders the store by data size.
      EXPECT_EQ(lengths, (std::vector<std::uint32_t>{812, 3000, 12049, 19100}));
    }
    // Set before the trees are cleared, so the caches know that whole drawings are going and not
    // single shapes.
    for (auto& sheet : sheets) sheet->Destroying = true;
    // Last list first: the sheets come after the group in the file, so their tables are gone
    // before the store they refer to.
    for (auto it = lists.rbegin(); it != lists.rend(); ++it) (*it)->Clear();
  }
}

TEST(SharedDrawings, PicturesComeOutAsTheirFiles) {
  if (!fs::is_directory(kSharedWorkbooks)) GTEST_SKIP() << "no shared workbooks";
  // A picture is looked for by kind and exact size, wherever it stands in the store.
  struct Case {
    std::string file;
    TXlsImgType kind;
    std::size_t size;
  };
  const Case cases[] = {
      {"SimpleWithImages.xls", TXlsImgType::Png, 751},
      {"SimpleWithImages.xls", TXlsImgType::Emf, 6184},
      {"SimpleWithImages.xls", TXlsImgType::Wmf,
       22 + 28674},  // behind a new placeable header    {"SimpleWithImages-mac.xls", TXlsImgType::Pict,
                     // 25048},
      {"SimpleWithImages-mac.xls", TXlsImgType::Pict, 23028},
      {"SimpleWithImages-mac.xls", TXlsImgType::Pict, 41902},
  };
  std::map<std::string, std::vector<std::pair<TXlsImgType, std::vector<std::uint8_t>>>> pictures;
  for (const std::string& name : kDrawingWorkbooks) pictures[name] = PicturesOf(name);
  for (const Case& c : cases) {
    const auto& list = pictures[c.file];
    const bool found = std::any_of(list.begin(), list.end(), [&](const auto& p) {
      return p.first == c.kind && p.second.size() == c.size;
    });
    EXPECT_TRUE(found) << c.file << " kind " << static_cast<int>(c.kind) << " of " << c.size << " bytes";
  }
  std::size_t jpegs = 0;
  for (const auto& [name, list] : pictures) {
    for (const auto& [kind, bytes] : list) {
      if (kind == TXlsImgType::Wmf) {
        // Ends the test before the header bytes below are read from a file that is too short.
        ASSERT_GE(bytes.size(), 22u);
        // Bytes 14 and 15 of a placeable metafile header hold the units per inch.
        EXPECT_EQ(bytes[14] | (bytes[15] << 8), 96) << name;
        // The checksum is the last word of the 22-byte header, and must match the one computed
        // from the header's other words.
        EXPECT_EQ(bytes[20] | (bytes[21] << 8),
                  XlsMetafiles::ComputeAldusCheckSum(std::span(bytes).first(22)))
            << name;
      }
      // Picks out the photo by its size. The start and end markers of JPEG at both ends show that
      // the file was neither shifted nor cut.
      if (kind == TXlsImgType::Jpeg && bytes.size() == 11988) {
        ++jpegs;
        EXPECT_EQ(bytes[0], 0xFF);
        EXPECT_EQ(bytes[1], 0xD8);
        EXPECT_EQ(bytes[bytes.size() - 2], 0xFF);
        EXPECT_EQ(bytes[bytes.size() - 1], 0xD9);
      }
    }
  }
  EXPECT_EQ(jpegs, 2u);  // the same photo in both image workbooks
}

TEST(SharedDrawings, PicturesConvertedAgainHoldTheSameBytes) {
  if (!fs::is_directory(kSharedWorkbooks)) GTEST_SKIP() << "no shared workbooks";
  std::size_t converted = 0;
  for (const std::string& name : kDrawingWorkbooks) {
    for (const auto& [kind, bytes] : PicturesOf(name)) {
      // Other kinds, such as Pict, are passed over.
      if (kind != TXlsImgType::Jpeg && kind != TXlsImgType::Png && kind != TXlsImgType::Emf &&
          kind != TXlsImgType::Wmf)
        continue;
      // Builds a store entry from the plain file, the way back from SaveGraphicToStream. Saving it
      // again must give the kind and the bytes it was built from, so a header added or dropped on
      // one way has to be undone on the other.
      auto bse = EscherGraphToBSE::Convert(bytes, kind, nullptr, nullptr);
      rtl::TMemoryStream again;
      EXPECT_EQ(bse->SaveGraphicToStream(&again), kind) << name;
      EXPECT_TRUE(std::ranges::equal(again.Bytes(), bytes))
          << name << " kind " << static_cast<int>(kind) << " of " << bytes.size();
      ++converted;
    }
  }
  // Without this the test would pass if no picture had been read.
  EXPECT_GE(converted, 5u);
}

namespace {

// Copies of the shared workbooks whose drawing records are the ones the save wrote, with the
// script that reads originals and copies alike: xlrd's cells and notes, and the pictures LibreOffice
// puts into an .xlsx of each.
const char* const kSpliceCheck = R"PY(
import os, shutil, subprocess, sys, tempfile, zipfile
import olefile, xlrd
src, work = sys.argv[1], sys.argv[2]
names = sorted(n[:-len('.stream')] for n in os.listdir(work) if n.endswith('.stream'))
copies = os.path.join(work, 'copies'); os.makedirs(copies, exist_ok=True)
def cells(path):
    book = xlrd.open_workbook(path, formatting_info=True)
    out = []
    for sh in book.sheets():
        out.append([[c.value for c in sh.row(r)] for r in range(sh.nrows)])
        out.append(sorted((k, v.text) for k, v in sh.cell_note_map.items()))
    return out
for name in names:
    stream = open(os.path.join(work, name + '.stream'), 'rb').read()
    kind = open(os.path.join(work, name + '.name')).read()
    copy = os.path.join(copies, name)
    shutil.copy(os.path.join(src, name), copy)
    with olefile.OleFileIO(copy, write_mode=True) as ole:
        ole.write_stream(kind, stream)
    try:
        a, b = cells(os.path.join(src, name)), cells(copy)
        notes = sum(len(x) for x in b[1::2])
        print('cells', name, 'same' if a == b else 'differ', notes)
    except Exception as e:
        print('cells', name, 'error', repr(e)[:80])
soffice = shutil.which('soffice')
pictures = [n for n in names if n in ('SimpleWithImages.xls', 'SimpleWithImages-mac.xls', 'drawings.xls')]
if soffice and pictures:
    profile = tempfile.mkdtemp()
    # One start converts the originals and the copies: staged under names of their own, as an
    # original and its copy share a name.
    stage = os.path.join(work, 'stage'); os.makedirs(stage, exist_ok=True)
    staged = []
    for folder, base in (('orig', src), ('copy', copies)):
        for n in pictures:
            staged.append(os.path.join(stage, folder + '-' + n))
            shutil.copyfile(os.path.join(base, n), staged[-1])
    subprocess.run([soffice, '-env:UserInstallation=file://' + profile, '--headless', '--convert-to', 'xlsx',
                    '--outdir', stage] + staged, capture_output=True, timeout=300)
    for folder in ('orig', 'copy'):
        os.makedirs(os.path.join(work, folder), exist_ok=True)
        for n in pictures:
            made = os.path.join(stage, folder + '-' + n[:-4] + '.xlsx')
            if os.path.exists(made):
                os.replace(made, os.path.join(work, folder, n[:-4] + '.xlsx'))
    for n in pictures:
        x = n[:-4] + '.xlsx'
        def media(folder):
            try:
                with zipfile.ZipFile(os.path.join(work, folder, x)) as z:
                    return sorted(z.read(m) for m in z.namelist() if m.startswith('xl/media/'))
            except Exception:
                return None
        a, b = media('orig'), media('copy')
        print('media', n, 'same' if a is not None and a == b else 'differ', len(a or []))
)PY";

}  // namespace

TEST(SharedDrawings, CopiesWithTheSavedDrawingsReadAsTheOriginals) {
  if (!fs::is_directory(kSharedWorkbooks)) GTEST_SKIP() << "no shared workbooks";
  // Asks the same interpreter that runs the script later, so a machine without the two modules
  // skips the test instead of failing it.
  if (std::system("/usr/bin/python3 -c 'import olefile, xlrd' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no xlrd";
  // The process id gives each test process a folder of its own, so that runs side by side do not
  // overwrite each other's files.
  const fs::path work = fs::temp_directory_path() / ("drawing_splice_" + std::to_string(::getpid()));
  fs::create_directories(work);
  for (const std::string& name : kDrawingWorkbooks) {
    TWorkbookStream stream = StreamOf(kSharedWorkbooks / name);
    const std::vector<TRec> recs = RecordsOf(kSharedWorkbooks / name);
    std::vector<TRun> runs;
    CollectRuns(recs, 0, recs.size(), false, runs);
    std::int32_t records = 0;
    TWorkbookGroups groups;
    for (TRun& run : runs) {
      const std::vector<TRec> written = SaveRun(run, records, groups);
      // Records are paired by index in the loop, so the counts must agree before it starts.
      ASSERT_EQ(written.size(), run.Expected.size()) << name;
      for (std::size_t i = 0; i < written.size(); ++i) {
        ASSERT_EQ(written[i].Body.size(), run.Expected[i].Body.size()) << name;
        stream.Bytes[run.Expected[i].Offset] = static_cast<std::uint8_t>(written[i].Id);
        stream.Bytes[run.Expected[i].Offset + 1] = static_cast<std::uint8_t>(written[i].Id >> 8);
      }
    }
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the script opens it.
    std::ofstream(work / (name + ".stream"), std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.Bytes.data()),
               static_cast<std::streamsize>(stream.Bytes.size()));
    // The script reads this name to know which stream of the compound file to write.
    std::ofstream(work / (name + ".name")) << (stream.Name == u"Book" ? "Book" : "Workbook");
  }
  std::ofstream(work / "check.py") << kSpliceCheck;
  // Error output goes into the same file as the results, where a Python traceback can be read
  // after a failure.
  const std::string command = "/usr/bin/python3 " + (work / "check.py").string() + " " +
                              kSharedWorkbooks.string() + " " + work.string() + " > " +
                              (work / "out.txt").string() + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream results(work / "out.txt");
  std::map<std::string, std::string> cells, media;
  // A line such as "cells comments.xls same 3" gives three words and the rest " 3", which are
  // stored as "same 3" under the workbook's name.
  for (std::string kind, name, verdict; results >> kind >> name >> verdict;) {
    std::string rest;
    std::getline(results, rest);
    (kind == "cells" ? cells : media)[name] = verdict + rest;
  }
  // A workbook the script said nothing about gives an empty string here and fails like one that
  // differs.
  for (const std::string& name : kDrawingWorkbooks)
    EXPECT_EQ(cells[name].substr(0, 4), "same") << name << cells[name];
  // The number is the count of notes in the copy, so this also shows that there were notes to
  // compare.
  EXPECT_EQ(cells["comments.xls"], "same 3");
  // Empty when there is no soffice on the path: the script then prints no media lines, and the
  // picture checks are left out.
  if (!media.empty()) {
    for (const auto& [name, verdict] : media) EXPECT_EQ(verdict.substr(0, 4), "same") << name << verdict;
    // Two workbooks without pictures would also count as the same, so a count of 0 must be ruled
    // out.
    EXPECT_NE(media["SimpleWithImages.xls"], "same 0");
  }
  // Not reached when an ASSERT above fails, so the working files are then still there to look at.
  fs::remove_all(work);
}

namespace {

// Every sheet and chart drawing of a workbook loaded over its drawing group; the trees live as
// long as the value.
struct TLoadedSheets {
  // First member and so the last to be destroyed, behind the caches and trees that refer to it.
  TEscherDwgGroupCache Group;
  std::vector<std::unique_ptr<TFakeDwgCache>> Sheets;
  std::vector<std::unique_ptr<TEscherRecordList>> Lists;
  // Holds the payloads that the trees' client data points to. As the last member it would be
  // destroyed first, which is one more reason for the destructor to empty Lists before the members
  // go.
  std::vector<TRun> Runs;

  // Sheets first: their tables give back references on the group's store.
  ~TLoadedSheets() {
    while (!Lists.empty()) Lists.pop_back();
  }
  explicit TLoadedSheets(const std::string& name) {
    const std::vector<TRec> recs = RecordsOf(kSharedWorkbooks / name);
    CollectRuns(recs, 0, recs.size(), false, Runs);
    for (TRun& run : Runs) {
      // Header drawings are left out: they belong to a drawing group of their own, and there is a
      // single group cache here.
      if (run.Kind != TRunKind::Group && run.Kind != TRunKind::Sheet && run.Kind != TRunKind::Chart) continue;
      TCarryingAtoms atoms(run.Payloads);
      Lists.push_back(std::make_unique<TEscherRecordList>());
      Sheets.push_back(std::make_unique<TFakeDwgCache>());
      // A group run gets no drawing cache, and the flag before the atoms is set for charts alone.
      // A cache is pushed for a group too, which keeps Sheets and Lists the same length.
      LoadEscherRecords(
          run.Drawing,
          TEscherLoadContext{&Group, run.Kind == TRunKind::Group ? nullptr : Sheets.back().get(), false,
                             run.Kind == TRunKind::Chart, &atoms},
          *Lists.back());
    }
  }
};

// Finds the records of a type at any depth, derived types included. What a container holds comes
// before the container itself.
template <typename T>
void CollectOf(const TEscherRecordList& list, std::vector<T*>& out) {
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    if (const auto* c = dynamic_cast<const TEscherContainerRecord*>(list[i]))
      CollectOf(c->ContainedRecords, out);
    if (auto* r = dynamic_cast<T*>(list[i])) out.push_back(r);
  }
}

class TSharedShapeReader : public IXlsxShapeDefinitionReader {
 public:
  bool ReadShape(std::span<const std::uint8_t> xml, TXlsxShapeDefinition&) override {
    // The bytes are copied, because the test reads the texts after the workbook's trees are gone.
    Xml.emplace_back(xml.begin(), xml.end());
    return true;
  }
  std::vector<std::string> Xml;
};

std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // Moves on by one character after a hit, so overlapping hits count: "aa" is found three times in
  // "aaaa".
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

std::string HexOf(const TDrawingColor& c) {
  std::uint8_t r, g, b;
  c.GetComponents(nullptr, r, g, b);
  // Six digits and the closing zero need seven characters.
  char text[8];
  std::snprintf(text, sizeof text, "%02X%02X%02X", r, g, b);
  return text;
}

}  // namespace

TEST(SharedDrawings, XlsxShapeRecordsKeepTheirBytesAndHandOverTheirDefinitions) {
  if (!fs::is_directory(kSharedWorkbooks)) GTEST_SKIP() << "no shared workbooks";
  std::int32_t records = 0;
  // Declared outside the loop so that it gathers the definitions of all the workbooks.
  TSharedShapeReader reader;
  for (const std::string& name : kDrawingWorkbooks) {
    SCOPED_TRACE(name);
    TLoadedSheets loaded(name);
    for (const auto& list : loaded.Lists) {
      std::vector<TEscherXlsxShapeRecord*> shapes;
      CollectOf(*list, shapes);
      for (TEscherXlsxShapeRecord* s : shapes) {
        ++records;
        // Called for its effect and not for the title: to answer, the record has to give its
        // definition to the reader.
        s->Title(&reader);
      }
    }
  }
  EXPECT_EQ(records, 16);
  // Fewer than the 16 records, so not every record leads to a definition.
  ASSERT_EQ(reader.Xml.size(), 13u);
  std::map<std::string, int> roots;
  for (const std::string& xml : reader.Xml) {
    // Looks for the first element with this prefix and so passes over an XML declaration. From
    // "<xdr:anchor xmlns" the name taken is "xdr:anchor", from behind the bracket up to the space.
    const std::size_t open = xml.find("<xdr:");
    ASSERT_NE(open, std::string::npos) << xml.substr(0, 80);
    ++roots[xml.substr(open + 1, xml.find_first_of(" >", open) - open - 1)];
    // Two searches, with the closing bracket and with a space, because "<xdr:sp" alone would also
    // match longer names such as "<xdr:spPr".
    EXPECT_EQ(CountOf(xml, "<xdr:sp>") + CountOf(xml, "<xdr:sp "), 1u);
  }
  EXPECT_EQ(roots["xdr:anchor"], 8);
  EXPECT_EQ(roots["xdr:object"], 5);
}

TEST(SharedDrawings, NamedShapesOfDrawingsXlsReadTheirFillsAndLines) {
  if (!fs::is_directory(kSharedWorkbooks)) GTEST_SKIP() << "no shared workbooks";
  TLoadedSheets loaded("drawings.xls");
  std::map<std::string, int> seen;
  for (const auto& list : loaded.Lists) {
    std::vector<TEscherOPTRecord*> tables;
    CollectOf(*list, tables);
    for (TEscherOPTRecord* t : tables) {
      if (t->Get_ShapeName().empty()) continue;
      // A table's parent is the shape it belongs to. The first shape in a group container stands
      // for the group itself and has no look of its own to check.
      const auto* c = dynamic_cast<const TEscherSpContainerRecord*>(t->Parent);
      if (c != nullptr && c->Parent != nullptr && c->Parent->ContainedRecords[0] == c &&
          dynamic_cast<const TEscherSpgrContainerRecord*>(c->Parent) != nullptr)
        continue;  // a group's own shape
      std::string key;
      const TShapeFillPtr fill = t->GetFillColor(nullptr, true);
      // Null for a fill that is not a plain colour. Such a fill is counted under "no fill" along
      // with shapes that have none.
      const auto* solid = dynamic_cast<const ISolidFill*>(fill->FillStyle().get());
      key += fill->HasFill() && solid != nullptr ? "fill " + HexOf(solid->Color()) : "no fill";
      const TShapeLinePtr line = t->GetLine(nullptr);
      if (line != nullptr && line->HasLine()) {
        key += ", line " + HexOf(dynamic_cast<const ISolidFill*>(line->LineStyle()->Fill().get())->Color());
        // A solid line adds nothing to the key, so the dashing shows only where it differs.
        if (line->LineStyle()->Dashing().value != TLineDashing::Solid)
          key += " dashing " + std::to_string(static_cast<int>(line->LineStyle()->Dashing().value));
      } else {
        key += ", no line";
      }
      ++seen[key];
    }
  }
  // Eleven shapes in all. The whole maps are compared, so a look that is not listed fails the test
  // as well as a wrong count.
  const std::map<std::string, int> expected = {{"fill 4F81BD, line 385D8A", 7},
                                               {"fill 3DE02C, line 616161 dashing 8", 1},
                                               {"fill 43C95D, no line", 1},
                                               {"no fill, no line", 2}};
  EXPECT_EQ(seen, expected);
}

namespace {

// The records of a workbook stream from a position on, each with the CONTINUE records behind it
// attached, as the binary reader hands them over; client data carries the object records back.
class TSharedPieceSource : public IDrawingRecordSource {
 public:
  TSharedPieceSource(const std::vector<TRec>& recs, std::size_t next) : recs_(recs), Next(next) {}

  std::unique_ptr<TxBaseRecord> LoadxBaseRecord() override { return Take(); }
  std::unique_ptr<TBaseRecord> LoadDrawingRecord() override {
    // Must be noted before Take moves Next past the record and its CONTINUE records.
    // LoadClientData copies from this index.
    lastObject_ = Next;
    std::unique_ptr<TxBaseRecord> r = Take();
    if (r == nullptr || (r->Id != kObj && r->Id != kTxo)) return nullptr;
    return r;
  }
  // Answers 0 past the last record.
  std::int32_t NextRecordId() const override { return Next < recs_.size() ? recs_[Next].Id : 0; }
  std::unique_ptr<TBaseClientData> CreateClientData(std::int32_t) override {
    // One payload for each object. LoadClientData fills the last one, so it has to follow its
    // CreateClientData before another is made.
    Payloads.emplace_back();
    return std::make_unique<TCarryingData>(&Payloads.back());
  }
  // The object record with its own pieces (a TXO's text and runs) and a chart's substream; CONTINUE
  // records beyond them hold drawing bytes.
  void LoadClientData(TBaseClientData& clientData, std::unique_ptr<TBaseRecord> base) override {
    auto* record = static_cast<TxBaseRecord*>(base.get());
    std::vector<TRec>& payload = Payloads.back();
    // An OBJ has no pieces of its own, so a CONTINUE behind it is drawing data from the first one
    // on.
    const std::size_t own = record->Id == kTxo ? TxoPieces(recs_, lastObject_) : 0;
    for (std::size_t k = lastObject_; k <= lastObject_ + own; ++k) payload.push_back(recs_[k]);
    // Walks to the last piece that belongs to the object and takes off the chain behind it as
    // remaining data. For a TXO with two own pieces and three CONTINUE records, the third goes to
    // RemainingData. With no own pieces the chain is taken from the record itself.
    TxBaseRecord* last = record;
    for (std::size_t k = 0; k < own && last != nullptr; ++k) last = last->Continue.get();
    if (last != nullptr) clientData.RemainingData = std::move(last->Continue);
    if (clientData.RemainingData != nullptr) ++RemainingChains;
    // A chart's BOF stands right behind its OBJ, so this is tried only when no drawing bytes come
    // between them.
    if (record->Id == kObj && clientData.RemainingData == nullptr && Next < recs_.size() &&
        recs_[Next].Id == kBof) {
      const std::size_t end = SubstreamEnd(recs_, Next);
      payload.insert(payload.end(), recs_.begin() + static_cast<std::ptrdiff_t>(Next),
                     recs_.begin() + static_cast<std::ptrdiff_t>(end));
      // Skips the chart, so the loader goes on with the record behind its EOF.
      Next = end;
    }
  }

  // Takes the next record with the CONTINUE records behind it and leaves Next at the first record
  // of another kind, or past the end. Gives null when there are no more.
  std::unique_ptr<TxBaseRecord> Take() {
    if (Next >= recs_.size()) return nullptr;
    const TRec& r = recs_[Next++];
    std::vector<const TRec*> pieces;
    while (Next < recs_.size() && recs_[Next].Id == kContinue) pieces.push_back(&recs_[Next++]);
    std::unique_ptr<TContinueRecord> chain;
    // Built from the last piece to the first, because each piece owns the one behind it: for A, B,
    // C the chain is C, then B with C, then A with both.
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
      auto piece = std::make_unique<TContinueRecord>(kContinue, (*it)->Body);
      piece->Continue = std::move(chain);
      chain = std::move(piece);
    }
    return std::make_unique<TxBaseRecord>(r.Id, r.Body, chain);
  }

  // A deque, because adding at its end leaves the elements where they are. The client data keeps
  // pointers to them, which a growing vector would break.
  std::deque<std::vector<TRec>> Payloads;
  std::int32_t RemainingChains = 0;

 private:
  const std::vector<TRec>& recs_;
  std::size_t lastObject_ = 0;

 public:
  // Public, so that the test can see how far the loader has read and go on from there.
  std::size_t Next;
};

}  // namespace

TEST(SharedDrawings, ThePieceReaderReadsEveryStreamAsItWasWritten) {
  if (!fs::is_directory(kSharedWorkbooks)) GTEST_SKIP() << "no shared workbooks";
  std::map<TRunKind, int> kinds;
  std::map<std::string, std::int32_t> remainingChains;
  for (const std::string& name : kDrawingWorkbooks) {
    SCOPED_TRACE(name);
    const std::vector<TRec> recs = RecordsOf(kSharedWorkbooks / name);
    std::vector<TRun> runs;
    CollectRuns(recs, 0, recs.size(), false, runs);
    // Finds the run that starts at a record. The walk below uses the runs for what to expect,
    // while the loader reads from the records themselves.
    std::map<std::size_t, const TRun*> byOffset;
    for (const TRun& run : runs) byOffset[run.Expected.front().Offset] = &run;

    // Index 0 is for the drawings of sheets and index 1 for those of headers, here and in the two
    // arrays below.
    TEscherDwgGroupCache groups[2];
    // Declared ahead of the roots and so destroyed after them. The group trees stay loaded through
    // the whole workbook and need a cache that lasts as long.
    TFakeDwgCache groupOwn[2];
    std::unique_ptr<TEscherContainerRecord> groupRoots[2];
    for (std::size_t i = 0; i < recs.size();) {
      const auto found = byOffset.find(recs[i].Offset);
      if (found == byOffset.end()) {
        ++i;
        continue;
      }
      const TRun& run = *found->second;
      const bool header = run.Kind == TRunKind::HeaderGroup || run.Kind == TRunKind::HeaderSheet;
      const bool group = run.Kind == TRunKind::Group || run.Kind == TRunKind::HeaderGroup;
      const std::int32_t recordId = header ? 0x0866 : (group ? 0x00EB : 0x00EC);
      const std::int32_t prefix = header ? 14 : 0;
      TSharedPieceSource source(recs, i);
      TEscherDwgCache dwg;
      std::unique_ptr<TEscherContainerRecord> sheetRoot;
      // No atom maker is passed: with this reader the client data comes from the source.
      TEscherLoadContext context{&groups[header ? 1 : 0], group ? nullptr : &dwg, header,
                                 run.Kind == TRunKind::Chart, nullptr};
      try {
        if (group) {
          // Replaces the null set above. dwg would not do, as it ends with this pass while the
          // group's tree lives on.
          context.DwgCache = &groupOwn[header ? 1 : 0];
          std::unique_ptr<TxBaseRecord> first = source.Take();
          TEscherLoader::LoadGroupStream(groupRoots[header ? 1 : 0], *first, recordId, prefix, context,
                                         source);
        } else {
          TEscherLoader::LoadSheetStream(sheetRoot, source.Take(), recordId, prefix, context, source);
        }
        TEscherContainerRecord& root = group ? *groupRoots[header ? 1 : 0] : *sheetRoot;
        MemOle2 out;
        TSaveData sd;
        SaveDrawingRecords(out, sd, root, recordId,
                           header ? HeaderImagePrefix(group ? 2 : 1) : std::vector<std::uint8_t>(), 0);
        std::vector<TRec> written;
        for (const TBinRecord& r : SplitBinRecords(out.GetBytes())) written.push_back({r.Id, r.Body});
        std::string where;
        EXPECT_TRUE(SameRecords(written, run.Expected, where))
            << "drawing at " << recs[i].Offset << ": " << where;
        remainingChains[name] += source.RemainingChains;
        ++kinds[run.Kind];
      } catch (const rtl::Exception& e) {
        ADD_FAILURE() << "drawing at " << recs[i].Offset << ": " << rtl::Utf16ToUtf8(e.Message());
      }
      // Done after a failed load too. The tree has to go before dwg and before source, whose
      // payloads its client data points to.
      dwg.Destroying = true;
      sheetRoot.reset();
      // The loader may have read nothing before it threw, so the walk moves on by at least one
      // record and cannot get stuck.
      i = std::max(source.Next, i + 1);
    }
    // After the last sheet, since the sheets' tables refer to pictures in these trees.
    for (auto& root : groupRoots) root.reset();
  }
  // There is no total for charts here: one embedded behind an OBJ is taken whole as payload, so
  // the walk goes past its drawing.
  EXPECT_EQ(kinds[TRunKind::Group] + kinds[TRunKind::HeaderGroup], 19);
  EXPECT_EQ(kinds[TRunKind::Sheet] + kinds[TRunKind::HeaderSheet], 36);
  // Objects with drawing bytes in CONTINUE records behind them. The number shows that the path
  // through RemainingData was really used.
  EXPECT_EQ(remainingChains["ContinueRecordProblem.xls"], 49);
  EXPECT_EQ(remainingChains["drawings.xls"], 4);
}
