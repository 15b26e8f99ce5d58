#pragma once
// What the record tests stand in for: the sheet drawing's cache bundle, a sheet context, and
// helpers that build OfficeArt bytes and read back the records of the binary format a save wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/model_bases.h"
#include "engine/core/tabulon_exception.h"
#include "engine/drawing/escher_caches.h"
#include "engine/drawing/escher_record.h"
#include "engine/drawing/escher_shapes.h"

namespace drawing_test {

inline std::int64_t ShapeIdOf(tabulon::TEscherSpRecord* s) { return s->Get_ShapeId(); }

class TFakeDwgCache : public tabulon::TCoreEscherDwgCache {
 public:
  tabulon::TEscherContainerRecord* GetPatriarch() override { return Patriarch; }
  void SetPatriarch(tabulon::TEscherContainerRecord* patriarch) override { Patriarch = patriarch; }
  tabulon::TEscherDgRecord* GetDg() override { return Dg; }
  void SetDg(tabulon::TEscherDgRecord* dg) override { Dg = dg; }
  tabulon::TEscherSolverContainerRecord* GetSolver() override { return Solver; }
  void SetSolver(tabulon::TEscherSolverContainerRecord* solver) override { Solver = solver; }
  void AddShape(tabulon::TEscherSpRecord* shape) override { Shapes.push_back(shape); }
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
  for (tabulon::TEscherSpRecord* s : Shapes)
    if (ShapeIdOf(s) == shapeId) return s;
  return nullptr;
}

// Globals that carry only the copy stamp: a sheet context over them copies records.
class TFakeGlobals : public tabulon::TCoreWorkbookGlobals {
 public:
  tabulon::TCopiedGen& CopiedGenStamp() override { return stamp_; }
  tabulon::TReferences* References() override { return nullptr; }
  tabulon::TNameRecordList* Names() override { return nullptr; }
  std::int32_t AddDXFCopyFrom(tabulon::TCoreWorkbookGlobals&, std::int32_t index) override { return index; }

 private:
  tabulon::TCopiedGen stamp_ = tabulon::TCopiedGen::Create(1);
};

struct TCopyContext {
  TFakeGlobals Globals;
  tabulon::TSheetInfo Info{0, 0, 0, &Globals, &Globals, nullptr, nullptr, false};
};

// An 8-byte OfficeArt header followed by body.
inline std::vector<std::uint8_t> EscherBytes(std::uint16_t pre, std::uint16_t id,
                                             const std::vector<std::uint8_t>& body,
                                             std::uint32_t size = 0xFFFFFFFF) {
  if (size == 0xFFFFFFFF) size = static_cast<std::uint32_t>(body.size());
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
  while (pos + 4 <= bytes.size()) {
    const std::uint16_t id = static_cast<std::uint16_t>(bytes[pos] | (bytes[pos + 1] << 8));
    const std::size_t len = static_cast<std::size_t>(bytes[pos + 2] | (bytes[pos + 3] << 8));
    pos += 4;
    EXPECT_LE(pos + len, bytes.size());
    if (pos + len > bytes.size()) break;
    out.push_back({id, std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                                                 bytes.begin() + static_cast<std::ptrdiff_t>(pos + len))});
    pos += len;
  }
  EXPECT_EQ(pos, bytes.size());
  return out;
}

}  // namespace drawing_test
