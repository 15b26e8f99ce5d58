/*
 * Lets drawing code be tested without a real sheet or workbook behind it. The fake cache keeps the
 * pointers registered with it, the fake client record owns canned client data, and the copy
 * context ties fake globals to a sheet context so that records can be copied. On the byte side,
 * EscherBytes and Concat build OfficeArt trees from the inside out, a container's body being the
 * joined bytes of its children. SplitBinRecords goes the other way over saved output, but it reads
 * the outer binary format, whose headers take 4 bytes where OfficeArt's take 8.
 */
#pragma once
// What the record tests stand in for: the sheet drawing's cache bundle, a sheet context, and
// helpers that build OfficeArt bytes and read back the records of the binary format a save wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/model_bases.h"
#include "engine/core/tabulon_exception.h"
#include "engine/drawing/escher_caches.h"
#include "engine/drawing/escher_record.h"
#include "engine/drawing/escher_shapes.h"

namespace drawing_test {

inline std::int64_t ShapeIdOf(tabulon::TEscherSpRecord* s) { return s->Get_ShapeId(); }

// Holds plain pointers and owns none of them, so whoever owns the records must keep them alive
// while the cache is in use. The fields are public so that a test can read what was registered
// without going through the interface.
class TFakeDwgCache : public tabulon::TCoreEscherDwgCache {
 public:
  tabulon::TEscherContainerRecord* GetPatriarch() override { return Patriarch; }
  void SetPatriarch(tabulon::TEscherContainerRecord* patriarch) override { Patriarch = patriarch; }
  tabulon::TEscherDgRecord* GetDg() override { return Dg; }
  void SetDg(tabulon::TEscherDgRecord* dg) override { Dg = dg; }
  tabulon::TEscherSolverContainerRecord* GetSolver() override { return Solver; }
  void SetSolver(tabulon::TEscherSolverContainerRecord* solver) override { Solver = solver; }
  void AddShape(tabulon::TEscherSpRecord* shape) override { Shapes.push_back(shape); }
  // Drops every entry equal to the pointer and does nothing if there is none. AddShape does not
  // look for duplicates, so a shape added twice is gone after one removal.
  void RemoveShape(tabulon::TEscherSpRecord* shape) override { std::erase(Shapes, shape); }
  tabulon::TEscherSpRecord* FindShape(std::int64_t shapeId) override;
  void AddAnchor(tabulon::TEscherBaseClientAnchorRecord* anchor) override { Anchors.push_back(anchor); }
  void RemoveAnchor(tabulon::TEscherBaseClientAnchorRecord* anchor) override { std::erase(Anchors, anchor); }

  tabulon::TEscherContainerRecord* Patriarch = nullptr;
  tabulon::TEscherDgRecord* Dg = nullptr;
  tabulon::TEscherSolverContainerRecord* Solver = nullptr;
  std::vector<tabulon::TEscherSpRecord*> Shapes;
  std::vector<tabulon::TEscherBaseClientAnchorRecord*> Anchors;
};

// Defined where the shape record is known.
inline tabulon::TEscherSpRecord* TFakeDwgCache::FindShape(std::int64_t shapeId) {
  // A linear search in the order of registration: with two shapes of the same id, the one added
  // first is returned.
  for (tabulon::TEscherSpRecord* s : Shapes)
    if (ShapeIdOf(s) == shapeId) return s;
  return nullptr;
}

// Client data that answers only its object type and whether it is an Open XML-only chart.
class TFakeClientData : public tabulon::TBaseClientData {
 public:
  TFakeClientData(std::int32_t objectType, bool xlsxChart) : objectType_(objectType), xlsxChart_(xlsxChart) {}
  // The copy takes over both canned answers and ignores the target sheet, so a copied record still
  // reports the same object type and chart flag.
  std::unique_ptr<tabulon::TBaseClientData> DoCopyTo(tabulon::TSheetInfo&) const override {
    return std::make_unique<TFakeClientData>(objectType_, xlsxChart_);
  }
  void Clear() override {}
  void LoadFromStream(tabulon::TBaseRecordLoader&, tabulon::TWorkbookGlobals&,
                      std::unique_ptr<tabulon::TBaseRecord>) override {}
  void SaveToStream(tabulon::IDataStream&, tabulon::TSaveData&) override {}
  // Zero agrees with SaveToStream, which writes no bytes; a size that differed from the written
  // bytes would upset any length computed from it.
  std::int64_t TotalSize() const override { return 0; }
  void ArrangeInsertRange(const tabulon::TXlsCellRange&, std::int32_t, std::int32_t,
                          tabulon::TSheetInfo&) override {}
  void ArrangeMoveRange(const tabulon::TXlsCellRange&, std::int32_t, std::int32_t,
                        tabulon::TSheetInfo&) override {}
  void ArrangeCopySheet(tabulon::TSheetInfo&) override {}
  void UpdateDeletedRanges(tabulon::TDeletedRanges&) override {}
  bool IsXlsxChart() const override { return xlsxChart_; }
  std::int32_t ObjectType() const override { return objectType_; }

 private:
  std::int32_t objectType_;
  bool xlsxChart_;
};

// A ClientData (0xF011) or ClientTextbox (0xF00D) atom holding fake client data.
class TFakeClientRecord : public tabulon::TEscherClientRecord {
 public:
  // The id picks which kind of atom this stands for. It goes into the record header with zero for
  // the other two values, so the header announces no body of its own.
  TFakeClientRecord(std::uint16_t id, tabulon::TEscherContainerRecord* parent, std::int32_t objectType,
                    bool xlsxChart = false)
      : tabulon::TEscherClientRecord(tabulon::TEscherRecordHeader{0, id, 0}, nullptr, nullptr, parent),
        data_(std::make_unique<TFakeClientData>(objectType, xlsxChart)) {}
  // The record keeps ownership; the pointer is good only as long as the record lives.
  tabulon::TBaseClientData* ClientData() const override { return data_.get(); }
  std::unique_ptr<tabulon::TEscherRecord> MemberwiseClone() const override { return nullptr; }

 private:
  std::unique_ptr<TFakeClientData> data_;
};

// Globals that carry only the copy stamp: a sheet context over them copies records.
class TFakeGlobals : public tabulon::TCoreWorkbookGlobals {
 public:
  tabulon::TCopiedGen& CopiedGenStamp() override { return stamp_; }
  tabulon::TReferences* References() override { return nullptr; }
  tabulon::TNameRecordList* Names() override { return nullptr; }
  // Hands the index back unchanged, so a format reference keeps its number when it is copied
  // between globals.
  std::int32_t AddDXFCopyFrom(tabulon::TCoreWorkbookGlobals&, std::int32_t index) override { return index; }

 private:
  tabulon::TCopiedGen stamp_ = tabulon::TCopiedGen::Create(1);
};

// Globals is declared before Info because members are built in that order and Info is given its
// address. The same globals serve as both source and destination, and the two sheet pointers are
// null, so code run over this context must not need a sheet.
struct TCopyContext {
  TFakeGlobals Globals;
  tabulon::TSheetInfo Info{0, 0, 0, &Globals, &Globals, nullptr, nullptr, false};
};

// An 8-byte OfficeArt header followed by body.
inline std::vector<std::uint8_t> EscherBytes(std::uint16_t pre, std::uint16_t id,
                                             const std::vector<std::uint8_t>& body,
                                             std::uint32_t size = 0xFFFFFFFF) {
  // The default value means "use the real body length". Passing another size makes a header that
  // disagrees with its body, for tests of truncated or overlong records.
  if (size == 0xFFFFFFFF) size = static_cast<std::uint32_t>(body.size());
  // All header fields are little-endian. With pre 0xF, id 0xF000 and a body of 35 bytes the header
  // is 0F 00 00 F0 23 00 00 00.
  std::vector<std::uint8_t> out = {
      static_cast<std::uint8_t>(pre),        static_cast<std::uint8_t>(pre >> 8),
      static_cast<std::uint8_t>(id),         static_cast<std::uint8_t>(id >> 8),
      static_cast<std::uint8_t>(size),       static_cast<std::uint8_t>(size >> 8),
      static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The adapter error code f raises, or -1.
inline std::int32_t XlsCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const tabulon::ETabulonXlsAdapterException& e) {
    return e.ErrorCode();
  }
  return -1;
}

struct TBinRecord {
  std::uint16_t Id;
  std::vector<std::uint8_t> Body;
};

// The records of the binary format in bytes; a length past the end fails the test.
inline std::vector<TBinRecord> SplitBinRecords(const std::vector<std::uint8_t>& bytes) {
  std::vector<TBinRecord> out;
  std::size_t pos = 0;
  // Each header is a 16-bit id and a 16-bit body length, both little-endian. EB 00 02 00 AA BB
  // gives one record with id 0x00EB and body AA BB, and pos ends at 6. Empty input gives an empty
  // list.
  while (pos + 4 <= bytes.size()) {
    const std::uint16_t id = static_cast<std::uint16_t>(bytes[pos] | (bytes[pos + 1] << 8));
    const std::size_t len = static_cast<std::size_t>(bytes[pos + 2] | (bytes[pos + 3] << 8));
    pos += 4;
    EXPECT_LE(pos + len, bytes.size());
    // EXPECT_LE reports the failure but does not stop the function, so this break is what keeps
    // the copy below from reading past the end.
    if (pos + len > bytes.size()) break;
    out.push_back({id, std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                                                 bytes.begin() + static_cast<std::ptrdiff_t>(pos + len))});
    pos += len;
  }
  // Catches one to three stray bytes at the end, too few for a header, which the loop leaves
  // unread.
  EXPECT_EQ(pos, bytes.size());
  return out;
}

}  // namespace drawing_test
