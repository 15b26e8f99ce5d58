#pragma once
// One fuzz input as an OfficeArt stream: the first byte picks the stream's kind (bit 0 a header
// drawing, bit 1 a chart sheet's drawing, bit 2 saved as header pictures with their prefix, bit 3
// freed record by record); the
// rest is loaded into record trees, each tree is sized and saved as records of the binary format
// (the size must be what was written), and every picture in a store is written out as a file.
// Bad bytes may only raise the engine's errors. Shared by the fuzz target and its corpus replay test.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "engine/drawing/drawing_record_split.h"
#include "engine/drawing/escher_bstore.h"
#include "engine/drawing/escher_caches.h"
#include "engine/drawing/escher_record_types.h"
#include "engine/drawing/escher_rules.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/records/base_record.h"
#include "engine/records/mem_ole2.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"

namespace fuzz_escher_tree {

class TDwgCache : public tabulon::TCoreEscherDwgCache {
 public:
  tabulon::TEscherContainerRecord* GetPatriarch() override { return patriarch_; }
  void SetPatriarch(tabulon::TEscherContainerRecord* p) override { patriarch_ = p; }
  tabulon::TEscherDgRecord* GetDg() override { return dg_; }
  void SetDg(tabulon::TEscherDgRecord* dg) override { dg_ = dg; }
  tabulon::TEscherSolverContainerRecord* GetSolver() override { return solver_; }
  void SetSolver(tabulon::TEscherSolverContainerRecord* s) override { solver_ = s; }
  void AddShape(tabulon::TEscherSpRecord* s) override { shapes_.push_back(s); }
  void RemoveShape(tabulon::TEscherSpRecord* s) override { std::erase(shapes_, s); }
  tabulon::TEscherSpRecord* FindShape(std::int64_t id) override {
    for (tabulon::TEscherSpRecord* s : shapes_)
      if (s->Get_ShapeId() == id) return s;
    return nullptr;
  }
  void AddAnchor(tabulon::TEscherBaseClientAnchorRecord*) override {}
  void RemoveAnchor(tabulon::TEscherBaseClientAnchorRecord*) override {}

 private:
  tabulon::TEscherContainerRecord* patriarch_ = nullptr;
  tabulon::TEscherDgRecord* dg_ = nullptr;
  tabulon::TEscherSolverContainerRecord* solver_ = nullptr;
  std::vector<tabulon::TEscherSpRecord*> shapes_;
};

inline void SaveTree(tabulon::TEscherRecord& root, bool headerPictures) {
  const std::vector<std::uint8_t> prefix =
      headerPictures ? tabulon::HeaderImagePrefix(2) : std::vector<std::uint8_t>();
  tabulon::MemOle2 out;
  tabulon::TSaveData saveData;
  tabulon::SaveDrawingRecords(out, saveData, root,
                              headerPictures ? tabulon::kHeaderImageRecordId : tabulon::kDrawingRecordId,
                              prefix, 0);
  if (tabulon::DrawingRecordsSize(root, static_cast<std::int32_t>(prefix.size()), 0) != out.Get_Size())
    std::abort();
}

inline void Steps(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::uint8_t mode = data[0];
  tabulon::TEscherDwgGroupCache group;
  TDwgCache dwg;
  tabulon::TEscherRecordList roots;
  try {
    tabulon::TEscherLoadContext context{&group, &dwg, (mode & 1) != 0, (mode & 2) != 0};
    tabulon::LoadEscherRecords(std::span(data + 1, size - 1), context, roots);
    if (dwg.GetSolver() != nullptr) dwg.GetSolver()->FixPointers();
    for (std::int32_t i = 0; i < roots.Count(); ++i) SaveTree(*roots[i], (mode & 4) != 0);
    if (group.BStore != nullptr) {
      for (std::int32_t i = 0; i < group.BStore->Get_Count(); ++i) {
        auto* entry = dynamic_cast<tabulon::TEscherBSERecord*>(group.BStore->ContainedRecords[i]);
        if (entry == nullptr) continue;
        rtl::TMemoryStream picture;
        try {
          entry->SaveGraphicToStream(&picture);
        } catch (const rtl::Exception&) {
        }
      }
    }
  } catch (const rtl::Exception&) {
  }
  // Bit 3: the records go one by one with their cache upkeep, else the drawing goes as a whole.
  dwg.Destroying = (mode & 8) == 0;
  roots.Clear();
}

inline void Steps(const std::string& bytes) {
  Steps(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace fuzz_escher_tree
