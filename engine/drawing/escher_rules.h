#pragma once
// The rules a drawing may keep beside its shapes (connector, arc, callout and align rules in one
// solver container), and the drawing group's split-menu colours.
#include <array>
#include <cstdint>

#include "engine/drawing/escher_record.h"

namespace tabulon {

class TEscherSpRecord;
class TEscherSolverContainerRecord;

inline constexpr std::int32_t kEscherSolverContainerId = 0xF005;
inline constexpr std::int32_t kEscherSplitMenuId = 0xF11E;

class TRuleRecord : public TEscherDataRecord {
 public:
  using TEscherDataRecord::TEscherDataRecord;

  // Forgets every link to shape; true when the rule has become useless.
  virtual bool DeleteRef(const TEscherSpRecord& shape) = 0;
  // Resolves the stored shape ids after load.
  virtual void FixPointers() = 0;
  // Appends a copy of the rule for shapes copied in the current generation.
  virtual void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset, TSheetInfo& sheetInfo) = 0;

  std::int64_t Get_RuleId() const;
  void Set_RuleId(std::int64_t value);

 protected:
  TRuleRecord(const TRuleRecord& source) : TEscherDataRecord(source) {}
  std::int64_t IdAt(std::size_t pos) const;
  void SetIdAt(std::size_t pos, std::int64_t value);
  TEscherSolverContainerRecord* Solver() const;
  // The shape with that id in the drawing, or null.
  TEscherSpRecord* FindShape(std::int64_t shapeId) const;
};

class TEscherSolverContainerRecord : public TEscherContainerRecord {
 public:
  // A second solver container in one drawing raises XlsErr 24; the first stays.
  TEscherSolverContainerRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                               TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
  ~TEscherSolverContainerRecord() override;

  std::unique_ptr<TEscherRecord> DoCopyTo(std::int32_t rowOffset, std::int32_t colOffset,
                                          TCoreEscherDwgCache* newDwgCache,
                                          TEscherDwgGroupCache* newGroupCache,
                                          TSheetInfo& sheetInfo) override;
  std::unique_ptr<TEscherRecord> MemberwiseClone() const override;
  // The instance is written as the number of rules.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, TBreakList* breaks) override;

  std::int64_t IncMaxRuleId();
  void CheckMax(std::int64_t value);
  void DeleteRef(const TEscherSpRecord& shape);
  void FixPointers();
  void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset, TSheetInfo& sheetInfo);

  std::int64_t MaxRuleId = 0;

 private:
  TEscherSolverContainerRecord(const TEscherSolverContainerRecord& source)
      : TEscherContainerRecord(source), MaxRuleId(source.MaxRuleId) {}
  void Init();

  bool registered_ = false;
};

class TEscherConnectorRuleRecord : public TRuleRecord {
 public:
  using TRuleRecord::TRuleRecord;

  std::unique_ptr<TEscherRecord> DoCopyTo(std::int32_t rowOffset, std::int32_t colOffset,
                                          TCoreEscherDwgCache* newDwgCache,
                                          TEscherDwgGroupCache* newGroupCache,
                                          TSheetInfo& sheetInfo) override;
  std::unique_ptr<TEscherRecord> MemberwiseClone() const override;
  // A body under 16 bytes raises XlsErr 20.
  void LoadBiff8(std::span<const std::uint8_t> body) override;
  bool DeleteRef(const TEscherSpRecord& shape) override;
  void FixPointers() override;
  void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset, TSheetInfo& sheetInfo) override;

  // Shape A, shape B, the connector.
  std::int64_t SpIds(std::int32_t index) const { return IdAt(4 + 4 * static_cast<std::size_t>(index)); }
  void SetSpIds(std::int32_t index, std::int64_t value) {
    SetIdAt(4 + 4 * static_cast<std::size_t>(index), value);
  }

  std::array<TEscherSpRecord*, 3> SpRefs{};

 private:
  TEscherConnectorRuleRecord(const TEscherConnectorRuleRecord& source) : TRuleRecord(source) {}
};

// Arc and callout rules: one shape each.
class TEscherOneShapeRuleRecord : public TRuleRecord {
 public:
  using TRuleRecord::TRuleRecord;

  std::unique_ptr<TEscherRecord> DoCopyTo(std::int32_t rowOffset, std::int32_t colOffset,
                                          TCoreEscherDwgCache* newDwgCache,
                                          TEscherDwgGroupCache* newGroupCache,
                                          TSheetInfo& sheetInfo) override;
  // A body under 8 bytes raises XlsErr 20.
  void LoadBiff8(std::span<const std::uint8_t> body) override;
  bool DeleteRef(const TEscherSpRecord& shape) override;
  void FixPointers() override;
  void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset, TSheetInfo& sheetInfo) override;

  std::int64_t Get_SpId() const { return IdAt(4); }
  void Set_SpId(std::int64_t value) { SetIdAt(4, value); }

  TEscherSpRecord* SpRef = nullptr;

 protected:
  TEscherOneShapeRuleRecord(const TEscherOneShapeRuleRecord& source) : TRuleRecord(source) {}
};

class TEscherArcRuleRecord : public TEscherOneShapeRuleRecord {
 public:
  using TEscherOneShapeRuleRecord::TEscherOneShapeRuleRecord;
  std::unique_ptr<TEscherRecord> MemberwiseClone() const override;

 private:
  TEscherArcRuleRecord(const TEscherArcRuleRecord& source) : TEscherOneShapeRuleRecord(source) {}
};

class TEscherCallOutRuleRecord : public TEscherOneShapeRuleRecord {
 public:
  using TEscherOneShapeRuleRecord::TEscherOneShapeRuleRecord;
  std::unique_ptr<TEscherRecord> MemberwiseClone() const override;

 private:
  TEscherCallOutRuleRecord(const TEscherCallOutRuleRecord& source) : TEscherOneShapeRuleRecord(source) {}
};

// Align rules name no shape: kept as read, copied as they are, never dropped.
class TEscherAlignRuleRecord : public TRuleRecord {
 public:
  using TRuleRecord::TRuleRecord;

  std::unique_ptr<TEscherRecord> MemberwiseClone() const override;
  bool DeleteRef(const TEscherSpRecord& shape) override { return false; }
  void FixPointers() override;
  void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset, TSheetInfo& sheetInfo) override {}

 private:
  TEscherAlignRuleRecord(const TEscherAlignRuleRecord& source) : TRuleRecord(source) {}
};

class TEscherSplitMenuRecord : public TEscherDataRecord {
 public:
  using TEscherDataRecord::TEscherDataRecord;
  // The default colours: fill, line and shadow scheme colours 13, 12, 23; 3-D system colour 0xF7.
  TEscherSplitMenuRecord(TEscherDwgGroupCache* groupCache, TCoreEscherDwgCache* dwgCache,
                         TEscherContainerRecord* parent);
  std::unique_ptr<TEscherRecord> MemberwiseClone() const override;

 private:
  TEscherSplitMenuRecord(const TEscherSplitMenuRecord& source) : TEscherDataRecord(source) {}
};

}  // namespace tabulon
