#pragma once
// The THEME record: the workbook's theme as a packed theme package, continued over CONTINUEFRT12
// records. A read body is kept and written back unchanged while the theme is not changed; the
// package itself is read and written by the DrawingML theme layer behind the interfaces below.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/records/base_record.h"
#include "engine/records/future_storage.h"

namespace tabulon {

class ITheme;
class TThemeFont;
class TThemeRecord;

inline constexpr std::int32_t kThemeRecordId = 0x0896;
inline constexpr std::int32_t kContinueFrt12RecordId = 0x087F;

// Reads a theme package into the record's theme model and its kept-XML storages.
// The DrawingML layer installs one of each at start-up (InstallThemePackageHandlers) and the slot
// owns it; without one a read package stays unread and a changed theme cannot be written.
class IThemePackageLoader {
 public:
  virtual ~IThemePackageLoader() = default;
  virtual void LoadTheme(std::span<const std::uint8_t> package, TThemeRecord& record) = 0;

  // Gives back the loader installed before, if any.
  static std::unique_ptr<IThemePackageLoader> AssignLoader(std::unique_ptr<IThemePackageLoader> loader);
  // Null when none is installed.
  static IThemePackageLoader* Loader();
};

// Writes the theme model as a theme package, with the record's kept XML back at its levels.
class IThemePackageWriter {
 public:
  virtual ~IThemePackageWriter() = default;
  virtual std::vector<std::uint8_t> WriteTheme(const ITheme& theme, const TThemeRecord& record,
                                               TExcelFile* workbook) = 0;

  // Gives back the writer installed before, if any.
  static std::unique_ptr<IThemePackageWriter> AssignWriter(std::unique_ptr<IThemePackageWriter> writer);
  // Null when none is installed.
  static IThemePackageWriter* Writer();
};

class TThemeRecord : public TBaseRecord {
 public:
  static constexpr std::int32_t kMaxFirstPiece = 8223;
  static constexpr std::int32_t kMaxContinuePiece = 8211;

  // A new workbook's record: the default theme and no body.
  TThemeRecord();
  // As read: keeps the body, joins the pieces (the chain is consumed) and hands the package to
  // the loader. Without a loader the package is kept unread: the body still goes back unchanged.
  TThemeRecord(std::vector<std::uint8_t> body, IThemePackageLoader* loader,
               std::unique_ptr<TContinueRecord> chain);
  ~TThemeRecord() override;

  const std::shared_ptr<ITheme>& Theme() const { return theme_; }
  const std::vector<std::uint8_t>* Body() const { return hasBody_ ? &body_ : nullptr; }

  void LoadFromBiff8(std::unique_ptr<TContinueRecord> chain, IThemePackageLoader* loader);
  // A piece shorter than its 12-byte header: adapter message 4.
  void JoinContinues(const TContinueRecord* chain);
  // Builds the body from a changed, non-standard theme. Building needs the package writer; without
  // one that is the not-supported error, never a silent drop of the theme.
  void CalcData(TExcelFile* workbook, IThemePackageWriter* writer);
  void InvalidateData();
  // Replaces the theme (null: the default one); its stored bytes and kept XML go with the old theme.
  void SetTheme(std::shared_ptr<ITheme> theme);
  std::int32_t CalcContinues() const;

  std::unique_ptr<TFutureStorage> FutureStorage, ElementsFutureStorage, ColorFutureStorage, FontFutureStorage,
      MajorFontFutureStorage, MinorFontFutureStorage;
  void AddFutureStorage(std::unique_ptr<TFutureStorageRecord> r);
  void AddElementsFutureStorage(std::unique_ptr<TFutureStorageRecord> r);
  void AddColorFutureStorage(std::unique_ptr<TFutureStorageRecord> r);
  void AddFontFutureStorage(std::unique_ptr<TFutureStorageRecord> r);
  // Adapter message 0 for a font that is neither the major nor the minor font of the theme.
  void AddMajorMinorFontFutureStorage(const TThemeFont* font, std::unique_ptr<TFutureStorageRecord> r);

  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::int32_t Get_GetId() const override { return kThemeRecordId; }
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  std::int32_t TotalSize() const override;
  std::int32_t TotalSizeNoHeaders() const override;

 private:
  std::shared_ptr<ITheme> theme_;
  std::vector<std::uint8_t> body_;
  bool hasBody_ = false;
};

}  // namespace tabulon
