#pragma once
// The engine's hyperlink factory: lower layers read hyperlink records and password verifiers
// through it without depending on the model and storage code that implement them.
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/core/hyperlink.h"

namespace tabulon {

class THLinkFactoryImpl : public THLinkFactory {
 public:
  void GetHyperlinkProperties(std::span<const std::uint8_t> data, THyperLink& link) override;
  std::int32_t CalcHash(std::u16string_view password) override;
};

// Puts a THLinkFactoryImpl into the process-wide slot; start-up calls it (InstallTabulon).
void InitTabulonHLink();
// Empties the slot.
void ShutdownTabulonHLink();

}  // namespace tabulon
