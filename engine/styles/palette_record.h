#pragma once
// The PALETTE record with the lookup tables derived from its body, the process-wide default
// palette, and the CLRTCLIENT record that is kept as read.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/dictionary.h"
#include "engine/graphics/color_spaces.h"
#include "engine/graphics/ui_color.h"
#include "engine/records/base_record.h"

namespace tabulon {

inline constexpr std::int32_t kPaletteRecordId = 0x92;
inline constexpr std::int32_t kClrtClientRecordId = 0x105C;

class TPaletteRecord : public TxBaseRecord {
 public:
  // A body shorter than 226 bytes or counting fewer than 56 colours is completed from the
  // default palette; a longer one is kept whole.
  TPaletteRecord(std::int32_t id, std::vector<std::uint8_t> body,
                 std::unique_ptr<TContinueRecord>& continueChain);
  TPaletteRecord(std::int32_t id, std::vector<std::uint8_t> body);
  static std::unique_ptr<TPaletteRecord> CreateStandard();
  // The one default palette of the process; never changed.
  static const TPaletteRecord& DefaultPalette();

  static constexpr std::int32_t Get_Count() { return 56; }
  // The stored value (red in the low byte), reserved byte included.
  std::int64_t GetColor(std::int32_t position) const;
  TUIColor GetRgbColor(std::int32_t position) const;
  const TLabColor& GetLabColor(std::int32_t position) const;
  // Position outside 0..55: adapter message 1.
  void SetColor(std::int32_t position, TUIColor color);
  bool ContainsColor(TUIColor color) const;
  bool IsStandard() const;
  std::int32_t Version() const { return version_; }

  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;

 private:
  void BuildDerived();
  static void CheckPosition(std::int32_t position);

  // How many entries hold each colour, so that changing one of two equal entries keeps the other.
  TuDictionary<std::int32_t, std::int32_t> colorSet_;
  std::array<TUIColor, 56> colors_{};
  std::array<TLabColor, 56> labColors_{};
  std::int32_t version_ = 0;
};

// Read, kept, copied and written back unchanged.
class TClrtClientRecord : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
};

}  // namespace tabulon
