#pragma once
// A workbook picture store as the media writer reads it.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/xlsx/xlsx_media.h"

namespace tabulon {

class TEscherBStoreRecord;
class TEscherBSERecord;

class TBStorePictureStore : public IPictureStore {
 public:
  // A null store holds no pictures. The store stays its owner's.
  explicit TBStorePictureStore(const TEscherBStoreRecord* store) : store_(store) {}

  std::int32_t Count() const override;
  std::int32_t References(std::int32_t index) const override;
  std::u16string ContentType(std::int32_t index) const override;
  // The picture as a file of its own format.
  std::vector<std::uint8_t> PictureData(std::int32_t index) const override;

 private:
  // The entry at index; XlsErr 25 for a child that is not one.
  const TEscherBSERecord& Entry(std::int32_t index) const;
  const TEscherBStoreRecord* store_;
};

}  // namespace tabulon
