#pragma once
// The picture records of the older binary formats: their own OBJ layout, which places a picture,
// and the IMDATA record that holds its bytes (a metafile, or a bitmap turned into PNG here). The
// readers of those formats make both; the dispatcher turns the pair into an image of the sheet.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/client_anchor.h"
#include "engine/records/base_record.h"

namespace rtl {
class TMemoryStream;
}

namespace tabulon {

enum class TXlsImgType : std::int32_t;
class TImageProperties;

inline constexpr std::int32_t kImDataRecordId95 = 0x007F;

class TMsObj95 : public TxBaseRecord {
 public:
  // context: the reader's, kept for the dispatcher; the record does not use it.
  TMsObj95(std::vector<std::uint8_t> data, std::unique_ptr<TContinueRecord>& continueChain, void* context);

  // 0-9 and 11-20 as stored; 10 and anything above 20: -1.
  std::int32_t ObjType() const;
  std::int32_t Get_Col1() const { return GetWord(10); }
  std::int32_t Get_Dx1() const { return GetWord(12); }
  std::int32_t Get_Row1() const { return GetWord(14); }
  std::int32_t Get_Dy1() const { return GetWord(16); }
  std::int32_t Get_Col2() const { return GetWord(18); }
  std::int32_t Get_Dx2() const { return GetWord(20); }
  std::int32_t Get_Row2() const { return GetWord(22); }
  std::int32_t Get_Dy2() const { return GetWord(24); }
  TTbnAnchorType Get_AnchorType() const;
  // Rows, columns and offsets as stored.
  TClientAnchor Anchor() const;
  void* Context() const { return context_; }

  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;

 private:
  void* context_;
};

class TImDataRecord : public TxBaseRecord {
 public:
  // Takes over the picture object (may be null).
  TImDataRecord(std::vector<std::uint8_t> data, std::unique_ptr<TContinueRecord>& continueChain,
                std::unique_ptr<TMsObj95> pictureObject);
  ~TImDataRecord() override;

  // 1 a Windows metafile, 3 PNG (what a bitmap becomes), 8 anything else.
  TXlsImgType ImgType() const;
  // Empty for another type or a bitmap the platform decoder cannot read.
  std::vector<std::uint8_t> ImgData() const;
  // The picture object's anchor, no file name. Only with a picture object.
  std::unique_ptr<TImageProperties> GetImgProps() const;
  // The picture bytes from the body and its continuations; a bitmap gets a file header whose data
  // offset points past the information header and the palette.
  std::unique_ptr<rtl::TMemoryStream> GetDataStream(bool bitmap) const;
  TMsObj95* PictureObject() const { return pictureObject_.get(); }

  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;

 private:
  std::unique_ptr<TMsObj95> pictureObject_;
};

}  // namespace tabulon
