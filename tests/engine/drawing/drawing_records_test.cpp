// The piece reader: OfficeArt streams cut into records of the binary format, with CONTINUE
// records, header-picture prefixes and the object records that follow ClientData and ClientTextbox
// atoms, read into the record tree; and its bounds.
#include "engine/drawing/drawing_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

#include "engine/drawing/drawing_record_split.h"
#include "engine/drawing/escher_bstore.h"
#include "engine/drawing/escher_caches.h"
#include "engine/drawing/escher_client_data.h"
#include "engine/drawing/escher_dwg_cache.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/records/mem_ole2.h"
#include "tests/engine/drawing/drawing_fakes.h"
#include "tests/engine/drawing/escher_dwg_fixtures.h"

using namespace tabulon;
using namespace drawing_test;

namespace {

using TPieceBytes = std::vector<std::uint8_t>;

// The range is half-open and unchecked, so callers must keep from <= to <= bytes.size(). Equal
// bounds give an empty piece.
TPieceBytes PieceSlice(const TPieceBytes& bytes, std::size_t from, std::size_t to) {
  return TPieceBytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                     bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// A record of the binary format with the given CONTINUE records attached.
std::unique_ptr<TxBaseRecord> PieceRecord(std::int32_t id, TPieceBytes body,
                                          std::vector<TPieceBytes> continues = {}) {
  // The chain is built from the last piece to the first, so each new node can take ownership of
  // the ones after it. With pieces {a, b} it makes b, then a holding b, and a ends up at the head.
  // With no pieces the chain stays null.
  std::unique_ptr<TContinueRecord> chain;
  for (auto it = continues.rbegin(); it != continues.rend(); ++it) {
    auto piece = std::make_unique<TContinueRecord>(0x003C, *it);
    piece->Continue = std::move(chain);
    chain = std::move(piece);
  }
  return std::make_unique<TxBaseRecord>(id, std::move(body), chain);
}

// Puts a 14-byte prefix before the body: the id 0x0866 in little-endian order, ten zero bytes, the
// flags at offset 12 and a closing zero. The tests pass 14 as the prefix length to the loader, so
// the two must stay in step.
TPieceBytes HeaderPiece(std::uint8_t flags, const TPieceBytes& body) {
  TPieceBytes out = {0x66, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, flags, 0};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The records that follow the first one; client data made for OBJ and TXO records is numbered in
// the order made and takes the record's CONTINUE records as drawing bytes that remain.
class TPieceSource : public IDrawingRecordSource {
 public:
  // The front is the next record to hand out. Tests fill the queue before they call Load, since a
  // load reads the stream to its end in one go.
  std::deque<std::unique_ptr<TxBaseRecord>> Records;
  // Counts calls of LoadxBaseRecord only, even those that find the queue empty. Object records
  // taken through LoadDrawingRecord don't show here.
  std::int32_t Fetched = 0;

  std::unique_ptr<TxBaseRecord> LoadxBaseRecord() override {
    ++Fetched;
    return Next();
  }
  std::unique_ptr<TBaseRecord> LoadDrawingRecord() override {
    // The record is popped before its id is looked at, so one that is neither OBJ nor TXO is lost
    // and the caller gets null. A reader that must leave a foreign record in place has to ask
    // NextRecordId first.
    std::unique_ptr<TxBaseRecord> r = Next();
    if (r == nullptr || (r->Id != kObjRecordId && r->Id != kTxoRecordId)) return nullptr;
    return r;
  }
  // Peeks without popping. 0 stands for the end of the input, so no queued record should use that
  // id.
  std::int32_t NextRecordId() const override { return Records.empty() ? 0 : Records.front()->Id; }
  std::unique_ptr<TBaseClientData> CreateClientData(std::int32_t kind) override {
    // Ids start at 1 and follow the order of creation, which lets a test tell from GetId alone
    // whether client data reached the right atom.
    return std::make_unique<TFakeObj>(++made_, 0, static_cast<TClientType>(kind));
  }
  void LoadClientData(TBaseClientData& clientData, std::unique_ptr<TBaseRecord> record) override {
    // Only the CONTINUE chain is kept. The body of the record is dropped, so the numbers that
    // tests put in OBJ and TXO bodies have no effect on the ids. The cast needs a TxBaseRecord,
    // which is what LoadDrawingRecord returns.
    clientData.RemainingData = std::move(static_cast<TxBaseRecord&>(*record).Continue);
  }

 private:
  std::unique_ptr<TxBaseRecord> Next() {
    if (Records.empty()) return nullptr;
    std::unique_ptr<TxBaseRecord> r = std::move(Records.front());
    Records.pop_front();
    return r;
  }
  std::int32_t made_ = 0;
};

// Where each record's header starts, containers' children included.
void HeaderStarts(const TPieceBytes& bytes, std::size_t from, std::size_t to, std::vector<std::size_t>& out) {
  // A header takes 8 bytes, so a shorter tail is ignored.
  while (from + 8 <= to) {
    out.push_back(from);
    // Bytes 4 to 7 hold the body size in little-endian order, without the header itself.
    const std::size_t size = bytes[from + 4] | (bytes[from + 5] << 8) | (bytes[from + 6] << 16) |
                             (static_cast<std::size_t>(bytes[from + 7]) << 24);
    // A low nibble of 0xF in the first byte marks a container, whose body is itself a run of
    // records. The parent is pushed before its children, so the offsets come out in ascending
    // order.
    if ((bytes[from] & 0xF) == 0xF) HeaderStarts(bytes, from + 8, from + 8 + size, out);
    from += 8 + size;
  }
}

// Saves the tree to memory so that it can be compared byte for byte with the stream it was read
// from.
TPieceBytes TreeBytes(TEscherRecord& root) {
  MemOle2 out;
  TSaveData sd;
  root.SaveToStream(out, sd, nullptr);
  return out.GetBytes();
}

// Walks depth first, so the atoms come out in stream order, the order in which their object
// records are due. Text box atoms match the cast too, so the list mixes OBJ and TXO owners. The
// pointers belong to the tree and die with it.
void CollectClientAtoms(TEscherRecordList& list, std::vector<TEscherClientDataRecord*>& out) {
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    if (auto* c = dynamic_cast<TEscherContainerRecord*>(list[i]))
      CollectClientAtoms(c->ContainedRecords, out);
    if (auto* a = dynamic_cast<TEscherClientDataRecord*>(list[i])) out.push_back(a);
  }
}

// One sheet drawing being read: caches that outlive the tree.
struct TSheetLoad {
  TEscherDwgGroupCache Group;
  TEscherDwgCache Cache;
  TPieceSource Source;
  std::unique_ptr<TEscherContainerRecord> Root;

  // The tree goes first, while the caches it was loaded with still exist. Root is also declared
  // after them, so moving the members around must not undo that order.
  ~TSheetLoad() { Root.reset(); }
  // The context lives only for this call, while the caches and Root stay. A second Load on the
  // same object therefore meets a Root that is already filled, which the malformed stream test
  // uses.
  void Load(std::unique_ptr<TxBaseRecord> first, std::int32_t recordId = 0x00EC, std::int32_t prefix = 0) {
    TEscherLoadContext context;
    context.GroupCache = &Group;
    context.DwgCache = &Cache;
    context.HeaderDrawing = prefix > 0;
    TEscherLoader::LoadSheetStream(Root, std::move(first), recordId, prefix, context, Source);
  }
};

// A picture-store entry: a PNG blip of n bytes behind its 36-byte entry header.
TPieceBytes BseBytes(std::size_t n) {
  // The blip body is 16 identical bytes, one 0xFF and then n bytes of picture data. The i * 13
  // pattern changes from byte to byte, so pieces joined in the wrong order or with a gap would
  // show in a comparison.
  TPieceBytes blip(16, 0x11);
  blip.push_back(0xFF);
  for (std::size_t i = 0; i < n; ++i) blip.push_back(static_cast<std::uint8_t>(i * 13));
  const TPieceBytes blipRecord = EscherBytes(0x6E00, 0xF01E, blip);
  // The entry header adds up as 2 + 16 + 2 + 4 + 12 = 36 bytes. The 4-byte field holds the size of
  // the whole blip record with its own header: for n = 25000 that is 8 + 17 + 25000 = 25025.
  TPieceBytes entry = {6, 6};
  entry.insert(entry.end(), 16, 0x11);
  entry.insert(entry.end(), {0xFF, 0});
  const TPieceBytes size = DwgLe(static_cast<std::uint32_t>(blipRecord.size()), 4);
  entry.insert(entry.end(), size.begin(), size.end());
  entry.insert(entry.end(), {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  entry.insert(entry.end(), blipRecord.begin(), blipRecord.end());
  return EscherBytes(0x0062, 0xF007, entry);
}

}  // namespace

TEST(DrawingPieceReader, OneRecordHoldsTheWholeStream) {
  const TPieceBytes drawing = DwgDrawing({DwgShape(1025, u"A", true), DwgShape(1026, u"B", true)});
  TSheetLoad load;
  load.Load(PieceRecord(0x00EC, drawing));
  // Nothing was asked of the source: the end of the stream comes from the sizes in the root, not
  // from a failed fetch.
  EXPECT_EQ(load.Source.Fetched, 0);
  ASSERT_TRUE(load.Root->Loaded());
  EXPECT_EQ(TreeBytes(*load.Root), drawing);
  // The count is one above the two shapes passed in, because DwgDrawing brings a shape of its own.
  EXPECT_EQ(load.Cache.Shape->Get_Count(), 3);
}

TEST(DrawingPieceReader, HeadersAndBodiesStraddlePieces) {
  const TPieceBytes drawing = DwgDrawing({DwgShape(1025, u"Shape", true)});
  // 16 is where the first shape container's header starts: 3 bytes in one piece, 5 in the next.
  struct TCase {
    const char* name;
    std::size_t cut;
    bool asContinue;
  };
  const TCase cases[] = {{"header in a CONTINUE", 19, true},
                         {"header in the next drawing record", 19, false},
                         {"body in the next drawing record", 40, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TSheetLoad load;
    if (c.asContinue) {
      load.Load(
          PieceRecord(0x00EC, PieceSlice(drawing, 0, c.cut), {PieceSlice(drawing, c.cut, drawing.size())}));
    } else {
      // The tail must be queued before the load starts, since the loader fetches it as soon as the
      // first piece runs out.
      load.Source.Records.push_back(PieceRecord(0x00EC, PieceSlice(drawing, c.cut, drawing.size())));
      load.Load(PieceRecord(0x00EC, PieceSlice(drawing, 0, c.cut)));
    }
    ASSERT_TRUE(load.Root->Loaded());
    EXPECT_EQ(TreeBytes(*load.Root), drawing);
    EXPECT_TRUE(load.Source.Records.empty());
  }
}

TEST(DrawingPieceReader, PictureEntryOverThreeContinueRecords) {
  // The group comes to 25085 bytes: the 25025-byte blip record, 36 for the entry header and 8 for
  // each of the three record headers around it. Pieces of 8224 bytes cover 24672 in three, so the
  // fourth, the third CONTINUE, holds the last 413.
  const TPieceBytes bse = BseBytes(25000);
  const TPieceBytes group = EscherBytes(0xF, 0xF000, EscherBytes(0x1F, 0xF001, bse));
  std::vector<TPieceBytes> continues;
  for (std::size_t at = 8224; at < group.size(); at += 8224)
    continues.push_back(PieceSlice(group, at, std::min(group.size(), at + 8224)));
  ASSERT_EQ(continues.size(), 3u);
  std::unique_ptr<TxBaseRecord> first = PieceRecord(0x00EB, PieceSlice(group, 0, 8224), continues);

  TEscherDwgGroupCache groupCache;
  TFakeDwgCache own;
  TPieceSource source;
  std::unique_ptr<TEscherContainerRecord> root;
  TEscherLoadContext context;
  context.GroupCache = &groupCache;
  context.DwgCache = &own;
  // The group loader gets the first record by reference and the caller keeps it, whereas
  // LoadSheetStream takes ownership of its first record.
  TEscherLoader::LoadGroupStream(root, *first, 0x00EB, 0, context, source);
  EXPECT_EQ(source.Fetched, 0);
  ASSERT_NE(groupCache.BStore, nullptr);
  EXPECT_EQ(TreeBytes(*root), group);
  root.reset();
}

TEST(DrawingPieceReader, HeaderPictureStreamsSkipEachPrefix) {
  const TPieceBytes drawing = DwgDrawing({});
  // The cut falls inside the group record's body.
  const std::size_t cut = 40;
  for (const bool groupStream : {false, true}) {
    SCOPED_TRACE(groupStream ? "group" : "sheet");
    // The low bits tell the two kinds of stream apart, 1 for a sheet and 2 for a group. The piece
    // that follows also has bit 4 set, which makes 5 and 6.
    const std::uint8_t flags = groupStream ? 2 : 1;
    std::unique_ptr<TxBaseRecord> first =
        PieceRecord(0x0866, HeaderPiece(flags, PieceSlice(drawing, 0, cut)));
    TPieceSource source;
    source.Records.push_back(
        PieceRecord(0x0866, HeaderPiece(flags | 4, PieceSlice(drawing, cut, drawing.size()))));
    TEscherDwgGroupCache groupCache;
    TEscherDwgCache cache;
    TEscherLoadContext context;
    context.GroupCache = &groupCache;
    context.DwgCache = &cache;
    context.HeaderDrawing = true;
    std::unique_ptr<TEscherContainerRecord> root;
    if (groupStream) {
      TEscherLoader::LoadGroupStream(root, *first, 0x0866, 14, context, source);
    } else {
      TEscherLoader::LoadSheetStream(root, std::move(first), 0x0866, 14, context, source);
    }
    EXPECT_EQ(source.Fetched, 1);
    // Equality here shows that both 14-byte prefixes were left out. If the second one were read as
    // drawing data, it would land in the middle of the group's body.
    EXPECT_EQ(TreeBytes(*root), drawing);
    root.reset();
  }
}

TEST(DrawingPieceReader, ObjectRecordsReachTheirShapesInOrder) {
  const TPieceBytes s1 = DwgShape(1025, u"A", true, DwgClientData());
  const TPieceBytes s2 = DwgShape(1026, u"B", true, Concat({DwgClientData(), DwgClientTextbox()}));
  const TPieceBytes s3 = DwgShape(1027, u"C", true, DwgClientData());
  const TPieceBytes drawing = DwgDrawing({s1, s2, s3});
  // The shapes are the last bytes of the drawing, so their ends can be found by counting back from
  // its size. The enclosing containers have no trailer.
  const std::size_t end1 = drawing.size() - s2.size() - s3.size();
  const std::size_t end2 = end1 + s2.size();

  TSheetLoad load;
  auto& r = load.Source.Records;
  r.push_back(PieceRecord(kObjRecordId, {1}));
  // An empty text box atom is just its 8-byte header, so end2 - 8 is the point behind the client
  // data atom of the second shape. The second OBJ is due there, and the TXO only after those last
  // 8 bytes.
  r.push_back(PieceRecord(0x00EC, PieceSlice(drawing, end1, end2 - 8)));
  r.push_back(PieceRecord(kObjRecordId, {2}));
  r.push_back(PieceRecord(0x00EC, PieceSlice(drawing, end2 - 8, end2)));
  r.push_back(PieceRecord(kTxoRecordId, {3}));
  r.push_back(PieceRecord(0x00EC, PieceSlice(drawing, end2, drawing.size())));
  r.push_back(PieceRecord(kObjRecordId, {4}));
  load.Load(PieceRecord(0x00EC, PieceSlice(drawing, 0, end1)));

  EXPECT_TRUE(r.empty());
  std::vector<TEscherClientDataRecord*> atoms;
  CollectClientAtoms(load.Root->ContainedRecords, atoms);
  ASSERT_EQ(atoms.size(), 4u);
  const TClientType kinds[] = {TClientType::Obj, TClientType::Obj, TClientType::Txo, TClientType::Obj};
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    ASSERT_NE(atoms[i]->ClientData(), nullptr);
    // The source numbers client data as it is made, so atom i having id i + 1 means that no object
    // record was skipped, swapped or attached twice.
    EXPECT_EQ(atoms[i]->ClientData()->GetId(), static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(atoms[i]->ClientData()->ObjRecord(), kinds[i]);
  }
  EXPECT_EQ(load.Cache.MaxObjId, 4);
}

// The reader goes on where it stopped: inside a group within a group, after an atom that closes
// two groups at once, in the bytes behind an object record, and in the next drawing record.
TEST(DrawingPieceReader, NestedGroupsReadTheSameWhereverThePiecesAreCut) {
  const TPieceBytes drawing =
      DwgDrawing({DwgGroup(1025, true,
                           {DwgShape(1026, u"A", false, DwgClientData()),
                            DwgGroup(1027, false, {DwgShape(1028, u"B", false, DwgClientTextbox())})}),
                  DwgShape(1029, u"C", true, DwgClientData())});
  // Each object record is due where its atom ends.
  std::vector<std::size_t> ends;
  // Looks for the headers of empty client data (0xF011) and client text box (0xF00D) atoms by
  // their bytes. Other data could match by chance, so the asserts below pin the count to 3 and the
  // last end to the end of the drawing.
  for (std::size_t i = 0; i + 8 <= drawing.size(); ++i)
    if (drawing[i] == 0 && drawing[i + 1] == 0 && (drawing[i + 2] == 0x11 || drawing[i + 2] == 0x0D) &&
        drawing[i + 3] == 0xF0 && drawing[i + 4] == 0 && drawing[i + 5] == 0 && drawing[i + 6] == 0 &&
        drawing[i + 7] == 0)
      ends.push_back(i + 8);
  ASSERT_EQ(ends.size(), 3u);
  ASSERT_EQ(ends.back(), drawing.size());
  // In stream order: the shape in the outer group has client data, the one in the inner group has
  // a text box, and the last shape has client data.
  const std::int32_t kinds[] = {kObjRecordId, kTxoRecordId, kObjRecordId};
  std::vector<std::size_t> headers;
  HeaderStarts(drawing, 0, drawing.size(), headers);
  const auto inHeader = [&](std::size_t cut) {
    // Both bounds are strict, as a cut on either edge leaves the header whole. A header at 100 is
    // split by the cuts 101 to 107.
    return std::any_of(headers.begin(), headers.end(), [&](std::size_t h) { return h < cut && cut < h + 8; });
  };
  // Every cut of the second and third stretch: into two drawing records, or into the bytes behind
  // the object record before them and a drawing record; headers too are read across either cut.
  std::int32_t headerCuts = 0;
  for (const bool behind : {false, true}) {
    for (std::size_t stretch = 1; stretch < ends.size(); ++stretch) {
      // The cut stays off both ends of the stretch, so neither of the two pieces is ever empty.
      for (std::size_t cut = ends[stretch - 1] + 1; cut < ends[stretch]; ++cut) {
        if (behind && inHeader(cut)) ++headerCuts;
        SCOPED_TRACE(::testing::Message() << (behind ? "behind, " : "") << "cut at " << cut);
        TSheetLoad load;
        auto& r = load.Source.Records;
        // Stretch k runs from ends[k - 1] to ends[k], and the object record due at its start has
        // to be queued before its bytes. Only the chosen stretch is cut in two; the other goes in
        // as one drawing record.
        for (std::size_t k = 1; k < ends.size(); ++k) {
          const std::size_t from = ends[k - 1];
          if (k != stretch) {
            r.push_back(PieceRecord(kinds[k - 1], {0}));
            r.push_back(PieceRecord(0x00EC, PieceSlice(drawing, from, ends[k])));
          } else if (behind) {
            r.push_back(PieceRecord(kinds[k - 1], {0}, {PieceSlice(drawing, from, cut)}));
            r.push_back(PieceRecord(0x00EC, PieceSlice(drawing, cut, ends[k])));
          } else {
            r.push_back(PieceRecord(kinds[k - 1], {0}));
            r.push_back(PieceRecord(0x00EC, PieceSlice(drawing, from, cut)));
            r.push_back(PieceRecord(0x00EC, PieceSlice(drawing, cut, ends[k])));
          }
        }
        // The last atom ends the drawing, but its object record is still due. Without this one the
        // load would fail.
        r.push_back(PieceRecord(kinds[ends.size() - 1], {0}));
        load.Load(PieceRecord(0x00EC, PieceSlice(drawing, 0, ends[0])));
        EXPECT_TRUE(r.empty());
        ASSERT_TRUE(load.Root->Loaded());
        EXPECT_EQ(TreeBytes(*load.Root), drawing);
        std::vector<TEscherClientDataRecord*> atoms;
        CollectClientAtoms(load.Root->ContainedRecords, atoms);
        ASSERT_EQ(atoms.size(), 3u);
        for (std::size_t i = 0; i < atoms.size(); ++i) {
          ASSERT_NE(atoms[i]->ClientData(), nullptr);
          EXPECT_EQ(atoms[i]->ClientData()->GetId(), static_cast<std::int32_t>(i + 1));
        }
        // Two groups and three plain shapes make five, plus the one from DwgDrawing.
        EXPECT_EQ(load.Cache.Shape->Get_Count(), 6);
      }
    }
  }
  // Keeps the sweep honest: a header split gives at most 7 cuts, so more than 20 needs at least
  // three headers crossed. If a change to the fixtures left the cuts in bodies only, this would
  // fail.
  EXPECT_GT(headerCuts, 20);
}

TEST(DrawingPieceReader, DrawingBytesBehindAnObjectRecord) {
  for (const bool textBox : {false, true}) {
    SCOPED_TRACE(textBox ? "TXO" : "OBJ");
    const TPieceBytes s1 = DwgShape(1025, u"A", true, textBox ? DwgClientTextbox() : DwgClientData());
    const TPieceBytes s2 = DwgShape(1026, u"B", true);
    const TPieceBytes drawing = DwgDrawing({s1, s2});
    const std::size_t end1 = drawing.size() - s2.size();
    TSheetLoad load;
    // The whole second shape travels in the two CONTINUE records of the object record, and no
    // further drawing record follows. The break after 10 bytes falls two bytes past the shape's
    // own 8-byte header.
    load.Source.Records.push_back(
        PieceRecord(textBox ? kTxoRecordId : kObjRecordId, {0},
                    {PieceSlice(drawing, end1, end1 + 10), PieceSlice(drawing, end1 + 10, drawing.size())}));
    load.Load(PieceRecord(0x00EC, PieceSlice(drawing, 0, end1)));
    ASSERT_TRUE(load.Root->Loaded());
    EXPECT_EQ(TreeBytes(*load.Root), drawing);
    EXPECT_EQ(load.Cache.Shape->Get_Count(), 3);
  }
}

// A header-picture drawing whose shapes have object records: each record of the drawing behind an
// object record is another 0x0866 with its prefix, and the sizing counts that prefix.
TEST(DrawingPieceReader, AHeaderPictureDrawingWithObjectRecordsSavesAsItReads) {
  // Header pictures are anchored by their width and height.
  const auto shape = [](std::uint32_t id, const std::u16string& name) {
    return EscherBytes(
        0xF, 0xF004,
        Concat({DwgSp(id, 0x800), DwgNamedOpt(name),
                EscherBytes(0x0, 0xF010, Concat({DwgLe(100, 4), DwgLe(50, 4)})), DwgClientData()}));
  };
  const TPieceBytes s2 = shape(1026, u"B");
  const TPieceBytes drawing = DwgDrawing({shape(1025, u"A"), s2});
  const std::size_t end1 = drawing.size() - s2.size();
  // A complete OBJ record as it stands in a file: id 0x005D, body size 2, then the two body bytes
  // {id, 0}.
  const auto objBytes = [](std::uint8_t id) { return TPieceBytes{0x5D, 0x00, 0x02, 0x00, id, 0}; };
  // Loads a list of records as a header-picture drawing: the first starts the load and the rest
  // are queued. An ASSERT in a lambda leaves only the lambda, so the test itself goes on after one
  // fails.
  const auto readWithObjects = [&](TSheetLoad& load, const std::vector<TBinRecord>& records) {
    ASSERT_FALSE(records.empty());
    for (std::size_t i = 1; i < records.size(); ++i)
      load.Source.Records.push_back(PieceRecord(records[i].Id, records[i].Body));
    load.Load(PieceRecord(records[0].Id, records[0].Body), 0x0866, 14);
    ASSERT_TRUE(load.Root->Loaded());
    EXPECT_TRUE(load.Source.Records.empty());
    std::vector<TEscherClientDataRecord*> atoms;
    CollectClientAtoms(load.Root->ContainedRecords, atoms);
    ASSERT_EQ(atoms.size(), 2u);
    // LoadClientData keeps nothing of the record's body, so the bytes the fake object is to save
    // are set by hand, numbered in atom order.
    for (std::uint8_t i = 0; i < 2; ++i)
      static_cast<TFakeObj*>(atoms[i]->ClientData())->Bytes = objBytes(i + 1);
  };

  TSheetLoad load;
  readWithObjects(load, {{0x0866, HeaderPiece(1, PieceSlice(drawing, 0, end1))},
                         {kObjRecordId, {1, 0}},
                         {0x0866, HeaderPiece(5, PieceSlice(drawing, end1, drawing.size()))},
                         {kObjRecordId, {2, 0}}});

  const std::vector<std::uint8_t> prefix = HeaderImagePrefix(1);
  const auto save = [&](TEscherRecord& root) {
    TEscherSavePass pass;
    TDrawingRecordsPlan plan;
    // The sizing call fills the plan that SaveDrawingRecords then works from, so it must come
    // first, with the same root, prefix and start. The overload without a plan needs only the
    // length of the prefix and must reach the same total.
    const std::int64_t sized = DrawingRecordsSize(root, 0x0866, prefix, 0, plan);
    MemOle2 out;
    TSaveData sd;
    SaveDrawingRecords(out, sd, root, 0x0866, prefix, 0, plan);
    EXPECT_EQ(sized, static_cast<std::int64_t>(out.GetBytes().size()));
    EXPECT_EQ(DrawingRecordsSize(root, static_cast<std::int32_t>(prefix.size()), 0), sized);
    return out.GetBytes();
  };
  const std::vector<std::uint8_t> saved = save(*load.Root);
  const std::vector<TBinRecord> records = SplitBinRecords(saved);
  ASSERT_EQ(records.size(), 4u);
  TPieceBytes joined;
  // Drawing and object records alternate, so the drawing pieces are 0 and 2. The first has flags 1
  // and the later one 5. Once their prefixes are cut off, the joined bodies must give back the
  // drawing.
  for (std::size_t i : {0, 2}) {
    EXPECT_EQ(records[i].Id, 0x0866);
    ASSERT_GE(records[i].Body.size(), 14u);
    EXPECT_EQ(PieceSlice(records[i].Body, 0, 14), HeaderPiece(i == 0 ? 1 : 5, {}));
    joined.insert(joined.end(), records[i].Body.begin() + 14, records[i].Body.end());
  }
  for (std::uint8_t k = 1; k <= 2; ++k) {
    EXPECT_EQ(records[2 * k - 1].Id, kObjRecordId);
    // For k = 1 and 2 this looks at records 1 and 3, the object records behind each drawing piece.
    EXPECT_EQ(records[2 * k - 1].Body, (TPieceBytes{k, 0}));
  }
  EXPECT_EQ(joined, drawing);

  // Reading the saved records and saving again must change nothing, which also shows that the
  // output is a valid input for the loader.
  TSheetLoad again;
  readWithObjects(again, records);
  EXPECT_EQ(save(*again.Root), saved);
}

// Other writers leave the TXO of a text box with no text out: the box is kept, with empty client
// data, whatever stands where its TXO was due.
TEST(DrawingPieceReader, ATextBoxWithoutItsTxoIsKeptWithNoText) {
  const TPieceBytes s1 = DwgShape(1025, u"A", true, DwgClientData());
  const TPieceBytes s2 = DwgShape(1026, u"B", true, Concat({DwgClientData(), DwgClientTextbox()}));
  const TPieceBytes s3 = DwgShape(1027, u"C", true, DwgClientData());
  // A record: its id and the stretch of the drawing it holds (behind its body for an OBJ).
  struct TPiece {
    std::int32_t id;
    // Both are indexes into the ends array below, not byte offsets. For an OBJ, equal values mean
    // that no drawing bytes follow it.
    std::size_t from, to;
  };
  struct TCase {
    const char* name;
    bool boxLast;
    std::vector<TPiece> rest;  // Stretch ends: 1 the first shape, 2 the box's OBJ, 3 the box, 4 all.
  };
  const TCase cases[] = {
      {"the next drawing record",
       false,
       {{kObjRecordId, 0, 0}, {0xEC, 1, 2}, {kObjRecordId, 0, 0}, {0xEC, 2, 3}, {0xEC, 3, 4}}},
      {"the drawing in the same record",
       false,
       {{kObjRecordId, 0, 0}, {0xEC, 1, 2}, {kObjRecordId, 0, 0}, {0xEC, 2, 4}}},
      {"the drawing behind the OBJ", false, {{kObjRecordId, 0, 0}, {0xEC, 1, 2}, {kObjRecordId, 2, 4}}},
      {"another record", true, {{kObjRecordId, 0, 0}, {0xEC, 1, 2}, {kObjRecordId, 0, 0}, {0xEC, 2, 3}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TPieceBytes drawing = c.boxLast ? DwgDrawing({s1, s2}) : DwgDrawing({s1, s2, s3});
    const std::size_t end1 = drawing.size() - s2.size() - (c.boxLast ? 0 : s3.size());
    // The entry at index 2 is 8 bytes short of the second shape's end, just before the header of
    // its empty text box atom. When the box comes last, entries 3 and 4 are equal.
    const std::size_t ends[] = {0, end1, end1 + s2.size() - 8, end1 + s2.size(), drawing.size()};
    TSheetLoad load;
    auto& r = load.Source.Records;
    for (const TPiece& p : c.rest) {
      const TPieceBytes stretch = PieceSlice(drawing, ends[p.from], ends[p.to]);
      if (p.id != kObjRecordId)
        r.push_back(PieceRecord(p.id, stretch));
      else if (p.from < p.to)
        r.push_back(PieceRecord(p.id, {0}, {stretch}));
      else
        r.push_back(PieceRecord(p.id, {0}));
    }
    // In the first three cases this is the OBJ of the third shape. In the last case it is an
    // unrelated record, standing where the TXO would be.
    r.push_back(PieceRecord(c.boxLast ? 0x023E : kObjRecordId, {0}));
    ASSERT_NO_THROW(load.Load(PieceRecord(0x00EC, PieceSlice(drawing, 0, end1))));
    ASSERT_TRUE(load.Root->Loaded());
    EXPECT_EQ(TreeBytes(*load.Root), drawing);
    // The record after a box that ends the drawing is the sheet's, not the drawing's.
    ASSERT_EQ(r.size(), c.boxLast ? 1u : 0u);
    std::vector<TEscherClientDataRecord*> atoms;
    CollectClientAtoms(load.Root->ContainedRecords, atoms);
    ASSERT_EQ(atoms.size(), c.boxLast ? 3u : 4u);
    // The atoms in order are the first shape's OBJ, the second shape's OBJ and then its text box,
    // so index 2 is the box that never had a TXO.
    ASSERT_NE(atoms[2]->ClientData(), nullptr);
    EXPECT_EQ(atoms[2]->ClientData()->ObjRecord(), TClientType::Txo);
    for (TEscherClientDataRecord* atom : atoms) EXPECT_NE(atom->ClientData(), nullptr);
  }
}

TEST(DrawingPieceReader, AnObjectRecordDueWhileBytesBehindTheLastOneAreLeft) {
  const TPieceBytes s1 = DwgShape(1025, u"A", true, DwgClientData());
  const TPieceBytes s2 = DwgShape(1026, u"B", true, DwgClientData());
  const TPieceBytes s3 = DwgShape(1027, u"C", true);
  const TPieceBytes drawing = DwgDrawing({s1, s2, s3});
  const std::size_t end1 = drawing.size() - s2.size() - s3.size();
  TSheetLoad load;
  // The first OBJ carries the second shape and the third: the second OBJ would come between them.
  load.Source.Records.push_back(PieceRecord(kObjRecordId, {0}, {PieceSlice(drawing, end1, drawing.size())}));
  // The OBJ that is due is next in the queue, so the error comes from the third shape's bytes
  // still waiting behind the first OBJ and not from a missing record.
  load.Source.Records.push_back(PieceRecord(kObjRecordId, {0}));
  load.Source.Records.push_back(PieceRecord(0x00EC, s3));
  EXPECT_EQ(XlsCode([&] { load.Load(PieceRecord(0x00EC, PieceSlice(drawing, 0, end1))); }), 4);
}

TEST(DrawingPieceReader, MalformedStreams) {
  const TPieceBytes s1 = DwgShape(1025, u"A", true, DwgClientData());
  const TPieceBytes s2 = DwgShape(1026, u"B", true);
  const TPieceBytes drawing = DwgDrawing({s1, s2});
  const std::size_t end1 = drawing.size() - s2.size();
  TPieceBytes deep = EscherBytes(0x0, 0xF00E, {});
  // Wraps one empty atom in 65 containers. All sizes are consistent, so only the depth can be at
  // fault.
  for (int i = 0; i < 65; ++i) deep = EscherBytes(0xF, 0xF004, deep);
  // The child states 100 bytes where its parent holds 8.
  const TPieceBytes oversized =
      EscherBytes(0xF, 0xF002, Concat({TPieceBytes{0, 0, 0x0E, 0xF0, 100, 0, 0, 0}, TPieceBytes(8, 0)}));

  struct TCase {
    const char* name;
    TPieceBytes first;
    std::vector<std::pair<std::int32_t, TPieceBytes>> rest;
    bool secondStream;
    std::int32_t code;
  };
  // The cases differ in code as well as in input: 30 for an object record of the wrong kind, 4 for
  // a stream whose records don't fit together, and 20 for a bad structure inside the drawing. A
  // missing OBJ is an error, unlike a missing TXO.
  const std::vector<TCase> cases = {
      {"TXO where an OBJ is due", PieceSlice(drawing, 0, end1), {{kTxoRecordId, {}}}, false, 30},
      {"OBJ while drawing bytes are left", drawing, {{kObjRecordId, {}}}, false, 4},
      {"nothing where an OBJ is due", PieceSlice(drawing, 0, end1), {}, false, 4},
      {"a piece of another id",
       PieceSlice(drawing, 0, 40),
       {{0x00EB, PieceSlice(drawing, 40, drawing.size())}},
       false,
       4},
      {"a second stream", DwgDrawing({s2}), {}, true, 4},
      {"a child larger than its parent", oversized, {}, false, 20},
      {"nesting past the limit", deep, {}, false, 20},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TSheetLoad load;
    for (const auto& [id, body] : c.rest) load.Source.Records.push_back(PieceRecord(id, body));
    // This first load stands outside XlsCode and must succeed. The checked load then runs into the
    // Root it left behind.
    if (c.secondStream) load.Load(PieceRecord(0x00EC, c.first));
    EXPECT_EQ(XlsCode([&] { load.Load(PieceRecord(0x00EC, c.first)); }), c.code);
  }
}

// A header the bytes behind an object record end in is finished by the next drawing record only.
TEST(DrawingPieceReader, AHeaderCutBehindAnObjectRecordWantsTheNextDrawingRecord) {
  const TPieceBytes s1 = DwgShape(1025, u"A", true, DwgClientData());
  const TPieceBytes s2 = DwgShape(1026, u"B", true);
  const TPieceBytes drawing = DwgDrawing({s1, s2});
  const std::size_t end1 = drawing.size() - s2.size();
  // The tries are a record of the other drawing id, an object record, and 0 for an empty queue,
  // the value NextRecordId gives at the end of the input.
  for (const std::int32_t nextId : {0x00EB, kObjRecordId, 0}) {
    SCOPED_TRACE(nextId);
    TSheetLoad load;
    // Three of the 8 header bytes are behind the OBJ, so the size of the record isn't known yet
    // and five more bytes are needed.
    load.Source.Records.push_back(PieceRecord(kObjRecordId, {0}, {PieceSlice(drawing, end1, end1 + 3)}));
    if (nextId != 0)
      load.Source.Records.push_back(PieceRecord(nextId, PieceSlice(drawing, end1 + 3, drawing.size())));
    EXPECT_EQ(XlsCode([&] { load.Load(PieceRecord(0x00EC, PieceSlice(drawing, 0, end1))); }), 4);
  }
}

TEST(DrawingPieceReader, StatedSizesAreNotAllocatedAheadOfTheBytes) {
  // A root and an atom that state nearly 2 GB, followed by ten bytes and the end of the input.
  const TPieceBytes bytes =
      Concat({TPieceBytes{0x0F, 0, 0x02, 0xF0, 0x00, 0xFF, 0xFF, 0x7F},
              TPieceBytes{0, 0, 0x0E, 0xF0, 0x00, 0xF0, 0xFF, 0x7F}, TPieceBytes(10, 7)});
  // The root states 0x7FFFFF00 bytes and the atom 0x7FFFF000, so the atom with its header fits its
  // parent and the size check has nothing to object to. The load fails only when the bytes run
  // out, hence code 4 and not 20.
  TSheetLoad load;
  EXPECT_EQ(XlsCode([&] { load.Load(PieceRecord(0x00EC, bytes)); }), 4);
  // A failed load leaves the part of the tree read so far in Root, which lets the test look at the
  // unfinished atom.
  ASSERT_NE(load.Root, nullptr);
  ASSERT_EQ(load.Root->ContainedRecords.Count(), 1);
  auto* atom = dynamic_cast<TEscherDataRecord*>(load.Root->ContainedRecords[0]);
  ASSERT_NE(atom, nullptr);
  // Ten bytes arrived, so the buffer may have grown a little past that, but it must not have been
  // reserved from the stated size.
  EXPECT_LE(atom->Data.capacity(), 64u);
}
