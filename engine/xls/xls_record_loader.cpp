/*
 * Turns a workbook stream into record objects and hands them to a dispatcher or back to the
 * caller. The loader stays one header ahead: header_ describes the next record, ReadBody fetches
 * and decrypts its bytes, and ProcessHeader then reads the following header and gathers
 * continuations into a chain. LoadRecord sends the result through a switch generated from
 * record_ids.def; plain classes are built straight from the table, the others in LoadCell and
 * LoadOwn. The chart, drawing and BOF readers share ProcessHeader but return their record. A first
 * header must be in header_ before any of them runs.
 */
#include "engine/xls/xls_record_loader.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "engine/charts/chart_ai_record.h"
#include "engine/charts/chart_format_records.h"
#include "engine/charts/chart_series_records.h"
#include "engine/charts/chart_text_records.h"
#include "engine/charts/chart_type_records.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/obj_record.h"
#include "engine/formula/array_record.h"
#include "engine/formula/formula_record.h"
#include "engine/formula/name_record.h"
#include "engine/formula/table_record.h"
#include "engine/model/bound_sheets.h"
#include "engine/model/cell_value_records.h"
#include "engine/model/col_info.h"
#include "engine/model/extern_name_record.h"
#include "engine/model/label_records.h"
#include "engine/model/page_breaks.h"
#include "engine/model/row_record.h"
#include "engine/model/shared_string_table.h"
#include "engine/model/sheet_window.h"
#include "engine/model/supbook_record.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/bg_pic_record.h"
#include "engine/records/calc_option_records.h"
#include "engine/records/carried_records.h"
#include "engine/records/encryption_data.h"
#include "engine/records/filter_records.h"
#include "engine/records/page_setup_records.h"
#include "engine/records/stream_records.h"
#include "engine/records/string_records.h"
#include "engine/records/window_records.h"
#include "engine/storage/file_pass_record.h"
#include "engine/storage/ole2_file.h"
#include "engine/storage/protection_records.h"
#include "engine/styles/dxf_records.h"
#include "engine/styles/font_records.h"
#include "engine/styles/format_records.h"
#include "engine/styles/palette_record.h"
#include "engine/styles/style_records.h"
#include "engine/styles/table_styles.h"
#include "engine/styles/theme_record.h"
#include "engine/styles/xf_ext_records.h"
#include "engine/styles/xf_records.h"

namespace tabulon {

namespace {

constexpr XlsErr kFileInvalid{4};
constexpr std::int32_t kBof = 0x0809;
constexpr std::int32_t kLoaderEof = 0x000A;
constexpr std::int32_t kInterfaceHdr = 0x00E1;
constexpr std::int32_t kBoundSheet = 0x0085;
constexpr std::int32_t kMsoDrawing = 0x00EC;
constexpr std::int32_t kObj = 0x005D;
constexpr std::int32_t kTxo = 0x01B6;
constexpr std::int32_t kLoaderFeat = 0x0868;
constexpr std::int32_t kChartRecordId = 0x1002;

// Identifiers whose body goes on from the record before them. ProcessHeader tests the next header
// with this, and LoadContinues reads on until the test fails.
bool IsContinuation(std::int32_t id) {
  return id == 0x003C || id == 0x043C || id == 0x0812 || id == 0x0875 || id == 0x087F || id == 0x089F;
}

// The loading constructors of the record classes come in a few shapes; the table names only the
// class, so the shape is picked here.
template <class T>
std::unique_ptr<TBaseRecord> BuildTyped(TXlsRecordLoader::TReadRecord& r) {
  using Data = std::vector<std::uint8_t>;
  using Chain = std::unique_ptr<TContinueRecord>;
  // The richest shape is tried first: a class that takes the chain must not be matched by a shape
  // without it, or its continuation data would be lost.
  if constexpr (std::is_constructible_v<T, std::int32_t, Data, Chain&>) {
    return std::make_unique<T>(r.Id, std::move(r.Data), r.Chain);
  } else if constexpr (std::is_constructible_v<T, std::int32_t, Data>) {
    return std::make_unique<T>(r.Id, std::move(r.Data));
  } else if constexpr (std::is_constructible_v<T, std::int32_t, std::span<const std::uint8_t>>) {
    return std::make_unique<T>(r.Id, std::span<const std::uint8_t>(r.Data));
  } else {
    // Left for classes that take the body alone. A class that fits no shape at all stops the build
    // here instead of failing during a load.
    static_assert(std::is_constructible_v<T, std::span<const std::uint8_t>>, "no loading constructor");
    return std::make_unique<T>(std::span<const std::uint8_t>(r.Data));
  }
}

// Where a record goes: kW to the workbook, kS to a sheet, and kWS to whichever of the two is being
// read, which Dispatch settles from inGlobals.
constexpr char kW = 'W';
constexpr char kS = 'S';
constexpr char kWS = 'B';

}  // namespace

// The workbook's XF map as the cell records take it.
class TXlsRecordLoader::TXFMapView final : public IBiff8XFMap {
 public:
  explicit TXFMapView(const TBiff8XFMap& map) : map_(map) {}
  std::int32_t GetCellXF2007(std::int32_t fileXF) const override { return map_.GetCellXF2007(fileXF); }

 private:
  // Borrowed from the loading context, so the map must outlive the view.
  const TBiff8XFMap& map_;
};

// ---- streams

void TOle2RecordStream::Read(std::uint8_t* buffer, std::int32_t count) {
  // Zero and negative counts are ignored. A null buffer skips: the bytes are still read ahead and
  // passed over, so the position moves as in a real read.
  if (count <= 0) return;
  const auto n = static_cast<std::size_t>(count);
  if (end_ - at_ < n) ReadAhead(n);
  if (buffer != nullptr) std::memcpy(buffer, ahead_.get() + at_, n);
  at_ += n;
}

// Refills the buffer so that at least count bytes lie ahead of at_. Unread bytes move to the front
// and the file is read in behind them. With count 100, 40 bytes kept and 200000 left in the file,
// 60 are missing, so a whole piece of 65536 is read and needed becomes 65576.
void TOle2RecordStream::ReadAhead(std::size_t count) {
  constexpr std::int64_t kPiece = 64 * 1024;
  const std::size_t kept = end_ - at_;
  const auto missing = static_cast<std::int64_t>(count - kept);
  const std::int64_t left = file_.Get_Length() - file_.Get_Position();
  // Reading past the end raises the file's own error for exactly the bytes asked.
  const std::int64_t more = std::max(missing, std::min(kPiece, left));
  const std::size_t needed = kept + static_cast<std::size_t>(more);
  // The buffer only grows. A new one needs no clearing, as the kept bytes and the file read fill
  // it up to end_.
  if (needed > capacity_) {
    auto next = std::make_unique_for_overwrite<std::uint8_t[]>(needed);
    if (kept > 0) std::memcpy(next.get(), ahead_.get() + at_, kept);
    ahead_ = std::move(next);
    capacity_ = needed;
  } else if (kept > 0) {
    // Source and target can overlap within the one buffer, which memcpy does not allow.
    std::memmove(ahead_.get(), ahead_.get() + at_, kept);
  }
  at_ = 0;
  end_ = kept;
  // A failed read leaves the bytes read before it readable.
  file_.Read(ahead_.get() + kept, static_cast<std::int32_t>(more));
  end_ = needed;
}

// The file runs ahead of the reader by the bytes still unread: with the file at 65536 and 65000
// bytes unread, the reader stands at 536.
std::int64_t TOle2RecordStream::Get_Position() {
  return file_.Get_Position() - static_cast<std::int64_t>(end_ - at_);
}

std::int64_t TOle2RecordStream::Get_Length() { return file_.Get_Length(); }

// A target inside the buffered bytes only moves at_. For one beyond them the buffer is emptied, or
// Get_Position would go on subtracting bytes that no longer lead up to the file's position.
void TOle2RecordStream::SeekForward(std::int64_t position) {
  const std::int64_t here = Get_Position();
  if (position >= here && position <= file_.Get_Position()) {
    at_ += static_cast<std::size_t>(position - here);
    return;
  }
  // Backwards is refused, as the file refuses it.
  if (position < here) XlsMessages::ThrowException(kFileInvalid);
  end_ = 0;
  at_ = 0;
  file_.SeekForward(position);
}

void TMemoryRecordStream::Read(std::uint8_t* buffer, std::int32_t count) {
  if (count <= 0) return;
  // Checked before anything is copied, so a failed read leaves position_ where it was. The error
  // carries the number of bytes lacking: at position 8 of 10, a read of 5 reports 3.
  if (position_ + count > Get_Length())
    XlsMessages::ThrowException(XlsErr{13}, {position_ + count - Get_Length()});
  if (buffer != nullptr) std::copy_n(bytes_.begin() + position_, count, buffer);
  position_ += count;
}

void TMemoryRecordStream::SeekForward(std::int64_t position) {
  // The end itself is a valid target; positions past it or behind the reader are refused.
  if (position < position_ || position > Get_Length()) XlsMessages::ThrowException(kFileInvalid);
  position_ = position;
}

// ---- loader

TXlsRecordLoader::TXlsRecordLoader(IXlsRecordStream& stream, const TRecordLoaderContext& context,
                                   std::unique_ptr<TEncryptionData> encryption, TBorderList* borders,
                                   TPatternList* fills)
    : TBinRecordLoader(context, std::move(encryption)), stream_(stream), borders_(borders), fills_(fills) {
  // Without a map the view stays null, and the records LoadOwn builds with it receive a null map.
  if (context.XFMap != nullptr) xfMapView_ = std::make_unique<TXFMapView>(*context.XFMap);
}

// Defined here because TXFMapView is complete only in this file, and destroying the pointer to it
// needs the whole type.
TXlsRecordLoader::~TXlsRecordLoader() = default;

// True as soon as fewer than four bytes remain, too few for a header. In a stream of 100 bytes,
// position 96 still allows one and position 97 does not, so up to three stray bytes at the end are
// ignored.
bool TXlsRecordLoader::Get_Eof() { return stream_.Get_Position() + 3 >= stream_.Get_Length(); }

// Both fields are little-endian words: bytes 09 08 10 00 give identifier 0x0809 and size 16.
// Headers are taken as stored, even where bodies are decrypted.
void TXlsRecordLoader::ReadHeader() {
  std::uint8_t bytes[kRecordHeaderSize];
  stream_.Read(bytes, kRecordHeaderSize);
  header_.Id = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
  header_.Size = static_cast<std::uint16_t>(bytes[2] | (bytes[3] << 8));
}

// Runs after each body so that header_ describes the record to come; without this lookahead a
// continuation could not be recognised before its owner is built.
void TXlsRecordLoader::NextHeader() {
  if (!Get_Eof()) {
    ReadHeader();
    return;
  }
  // A stream cut short ends every section as if an EOF followed.
  header_.Id = kLoaderEof;
  header_.Size = 0;
}

// Must run while header_ still describes this record and the stream stands right behind that
// header, since the size and the decryption position come from there.
std::vector<std::uint8_t> TXlsRecordLoader::ReadBody(std::int32_t id, bool keepBoundSheetOffset) {
  const std::int32_t size = header_.Get_Size();
  // Fetched anew for each body, because LoadOwn may open the encryption in the middle of a load.
  TEncryptionEngine* engine = encryption_->Engine();
  // Only decryption needs the body's place in the stream.
  const std::int64_t position = engine != nullptr ? stream_.Get_Position() : 0;
  std::vector<std::uint8_t> body;
  // Formula bodies reuse the buffer LoadOwn gave back, which can save an allocation per formula.
  // The read below overwrites what the last formula left in it.
  if (id == 0x0006 || id == 0x0406) body = std::move(formulaBody_);
  body.resize(static_cast<std::size_t>(size));
  stream_.Read(body.data(), size);
  // The two identifiers named here mark records stored unencrypted; decoding them would garble
  // them.
  if (engine == nullptr || id == kBof || id == kInterfaceHdr || size == 0) return body;
  std::uint8_t kept[4] = {};
  const bool keep = keepBoundSheetOffset && id == kBoundSheet && size >= 4;
  // The body is decoded as one piece, so the four plain bytes are set aside here and put back
  // afterwards.
  if (keep) std::copy_n(body.begin(), 4, kept);
  body = engine->Decode(body, 0, position, size, size);
  // The stream offset of a sheet's BOF is stored in plain text.
  if (keep) std::copy_n(kept, 4, body.begin());
  return body;
}

// Begins with header_ on the first piece and ends with it on the next ordinary record; null if
// there is no piece. last points at the tail, so each piece hangs from the one before it and head
// owns them all.
std::unique_ptr<TContinueRecord> TXlsRecordLoader::LoadContinues() {
  std::unique_ptr<TContinueRecord> head;
  TContinueRecord* last = nullptr;
  while (IsContinuation(header_.Id)) {
    const std::int32_t id = header_.Id;
    auto piece = std::make_unique<TContinueRecord>(id, ReadBody(id, false));
    TContinueRecord* added = piece.get();
    if (last == nullptr) {
      head = std::move(piece);
    } else {
      last->AddContinue(std::move(piece));
    }
    last = added;
    NextHeader();
  }
  return head;
}

// Reads one record with its continuations. The body has to come before NextHeader, which
// overwrites header_. The row is taken from the first two bytes whatever the record is: bytes 05
// 01 give row 261, and a body of two bytes or fewer gives row 0. Column and format stay 0 until
// LoadRCX fills them.
TXlsRecordLoader::TReadRecord TXlsRecordLoader::ProcessHeader(TRCX* rcx) {
  TReadRecord r;
  r.Id = header_.Id;
  r.Data = ReadBody(r.Id, true);
  if (rcx != nullptr) {
    rcx->Row = r.Data.size() > 2 ? (r.Data[0] | (r.Data[1] << 8)) : 0;
    rcx->Col = 0;
    rcx->XF = 0;
  }
  NextHeader();
  if (IsContinuation(header_.Id)) r.Chain = LoadContinues();
  return r;
}

// Completes the position ProcessHeader began, so the row is left alone. The file's format index is
// translated where a map exists. A null rcx returns before the length test, so a caller that reads
// the body further must check it itself.
void TXlsRecordLoader::LoadRCX(TRCX* rcx, std::span<const std::uint8_t> body) const {
  if (rcx == nullptr) return;
  if (body.size() < 6) XlsMessages::ThrowException(kFileInvalid);
  rcx->Col = body[2] | (body[3] << 8);
  rcx->XF = body[4] | (body[5] << 8);
  if (context_.XFMap != nullptr) rcx->XF = context_.XFMap->GetCellXF2007(rcx->XF);
}

// Called once the record has been dealt with, so the loader does not replace the last identifier
// while the dispatcher is still taking the record in.
void TXlsRecordLoader::Finish(std::int32_t id) {
  if (HasDispatcher()) Get_Dispatcher().SetLastId(id);
}

// Keeps bytes and chain unparsed. Identifiers above 0x1000 get the chart class; 0x1000 itself
// still gets the plain one.
std::unique_ptr<TxBaseRecord> TXlsRecordLoader::CreateUnknownRecord(std::int32_t id,
                                                                    std::vector<std::uint8_t> data,
                                                                    std::unique_ptr<TContinueRecord>& chain) {
  if (id > 0x1000) return std::make_unique<TxChartBaseRecord>(id, std::move(data), chain);
  return std::make_unique<TxBaseRecord>(id, std::move(data), chain);
}

void TXlsRecordLoader::Dispatch(char side, bool inGlobals, std::unique_ptr<TBaseRecord> record, TRCX* rcx) {
  if (side == kW || (side == kWS && inGlobals)) {
    Get_Dispatcher().LoadIntoWorkbook(std::move(record));
  } else {
    Get_Dispatcher().LoadIntoSheet(std::move(record), rcx);
  }
}

// The switch over the identifier table: each row becomes the case labels of its identifiers.
#define TBN_XLS_CASE1(a) case a:
// Each macro writes one label and leaves the rest to the next smaller one, down to TBN_XLS_CASE1.
// A table row with more than 19 identifiers needs a further step here and longer lists in the two
// counting macros below.
#define TBN_XLS_CASE2(a, ...) \
  case a:                     \
    TBN_XLS_CASE1(__VA_ARGS__)
#define TBN_XLS_CASE3(a, ...) \
  case a:                     \
    TBN_XLS_CASE2(__VA_ARGS__)
#define TBN_XLS_CASE4(a, ...) \
  case a:                     \
    TBN_XLS_CASE3(__VA_ARGS__)
#define TBN_XLS_CASE5(a, ...) \
  case a:                     \
    TBN_XLS_CASE4(__VA_ARGS__)
#define TBN_XLS_CASE6(a, ...) \
  case a:                     \
    TBN_XLS_CASE5(__VA_ARGS__)
#define TBN_XLS_CASE7(a, ...) \
  case a:                     \
    TBN_XLS_CASE6(__VA_ARGS__)
#define TBN_XLS_CASE8(a, ...) \
  case a:                     \
    TBN_XLS_CASE7(__VA_ARGS__)
#define TBN_XLS_CASE9(a, ...) \
  case a:                     \
    TBN_XLS_CASE8(__VA_ARGS__)
#define TBN_XLS_CASE10(a, ...) \
  case a:                      \
    TBN_XLS_CASE9(__VA_ARGS__)
#define TBN_XLS_CASE11(a, ...) \
  case a:                      \
    TBN_XLS_CASE10(__VA_ARGS__)
#define TBN_XLS_CASE12(a, ...) \
  case a:                      \
    TBN_XLS_CASE11(__VA_ARGS__)
#define TBN_XLS_CASE13(a, ...) \
  case a:                      \
    TBN_XLS_CASE12(__VA_ARGS__)
#define TBN_XLS_CASE14(a, ...) \
  case a:                      \
    TBN_XLS_CASE13(__VA_ARGS__)
#define TBN_XLS_CASE15(a, ...) \
  case a:                      \
    TBN_XLS_CASE14(__VA_ARGS__)
#define TBN_XLS_CASE16(a, ...) \
  case a:                      \
    TBN_XLS_CASE15(__VA_ARGS__)
#define TBN_XLS_CASE17(a, ...) \
  case a:                      \
    TBN_XLS_CASE16(__VA_ARGS__)
#define TBN_XLS_CASE18(a, ...) \
  case a:                      \
    TBN_XLS_CASE17(__VA_ARGS__)
#define TBN_XLS_CASE19(a, ...) \
  case a:                      \
    TBN_XLS_CASE18(__VA_ARGS__)
// Picks its twentieth argument. The identifiers push the falling numbers to the right: three of
// them take places 1 to 3, so place 20 holds the 17th number of the list, which is 3.
#define TBN_XLS_NARGS_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, \
                       N, ...)                                                                               \
  N
#define TBN_XLS_NARGS(...) \
  TBN_XLS_NARGS_(__VA_ARGS__, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
// Pasting goes through a second macro because ## does not expand its operands; a direct paste
// would join the name TBN_XLS_NARGS instead of the count.
#define TBN_XLS_CAT_(a, b) a##b
#define TBN_XLS_CAT(a, b) TBN_XLS_CAT_(a, b)
// For 0x0021, 0x0221 the count is 2, so TBN_XLS_CASE2 is called and writes the labels of both
// identifiers.
#define TBN_XLS_CASES(...) TBN_XLS_CAT(TBN_XLS_CASE, TBN_XLS_NARGS(__VA_ARGS__))(__VA_ARGS__)

#define TBN_XLS_SIDE_W kW
#define TBN_XLS_SIDE_S kS
#define TBN_XLS_SIDE_WS kWS
// None must name a value too, because the Typed and Raw arms paste the side into their call; such
// a row goes to the sheet.
#define TBN_XLS_SIDE_None kS

// One arm for each way a table row can be handled. They expand inside LoadBiff8Record and rely on
// its names r, rcx and inGlobals.
#define TBN_XLS_ARM_Typed(cls, side) Dispatch(TBN_XLS_SIDE_##side, inGlobals, BuildTyped<cls>(r), rcx);
#define TBN_XLS_ARM_Cell(cls, side) LoadCell(r, rcx);
#define TBN_XLS_ARM_Own(cls, side) LoadOwn(r, rcx, inGlobals);
#define TBN_XLS_ARM_Raw(cls, side) \
  Dispatch(TBN_XLS_SIDE_##side, inGlobals, CreateUnknownRecord(r.Id, std::move(r.Data), r.Chain), rcx);
#define TBN_XLS_ARM_Kept(cls, side) TBN_XLS_ARM_Raw(cls, side)
#define TBN_XLS_ARM_Refused(cls, side) XlsMessages::ThrowException(kFileInvalid);

void TXlsRecordLoader::LoadRecord(TRCX* rcx, bool inGlobals) {
  TReadRecord r = ProcessHeader(rcx);
  LoadBiff8Record(r, rcx, inGlobals);
  Finish(r.Id);
}

// Starts from a record already read, so a body rebuilt in this layout elsewhere can pass through
// the same switch.
void TXlsRecordLoader::LoadBiff8Record(TReadRecord& r, TRCX* rcx, bool inGlobals) {
  switch (r.Id) {
#define TABULON_XLS_RECORD(name, how, cls, side, notes, ...)  \
  TBN_XLS_CASES(__VA_ARGS__) { TBN_XLS_ARM_##how(cls, side) } \
  break;
// Value rows hand the raw bytes over without building a record object; their chain is not passed
// on.
#define TABULON_XLS_VALUE(id, name, side)                     \
  case id:                                                    \
    if (TBN_XLS_SIDE_##side == kW) {                          \
      Get_Dispatcher().LoadValueIntoWorkbook(r.Id, r.Data);   \
    } else {                                                  \
      Get_Dispatcher().LoadValueIntoSheet(r.Id, r.Data, rcx); \
    }                                                         \
    break;
// A dropped row is a bare label and falls into whatever follows it. It reaches the break below the
// include only if no record or value row comes after it in the table.
#define TABULON_XLS_DROPPED(id, name) case id:
#define TABULON_XLS_CHART(id, name, how, cls)
#include "engine/xls/record_ids.def"
#undef TABULON_XLS_RECORD
#undef TABULON_XLS_VALUE
#undef TABULON_XLS_DROPPED
#undef TABULON_XLS_CHART
    break;
    // An unlisted record is kept with its bytes and chain rather than refused, so unfamiliar
    // identifiers do not stop a load.
    default: {
      std::unique_ptr<TxBaseRecord> record = CreateUnknownRecord(r.Id, std::move(r.Data), r.Chain);
      if (inGlobals) {
        Get_Dispatcher().LoadBaseRecordIntoWorkbook(std::move(record));
      } else {
        Get_Dispatcher().LoadBaseRecordIntoSheet(std::move(record));
      }
    }
  }
}

// Includes the same table as LoadBiff8Record but lets only the chart rows produce code. The
// identifiers of the other rows reach the default and are kept raw. The record is returned, not
// dispatched.
std::unique_ptr<TBaseRecord> TXlsRecordLoader::LoadChartRecord(TRCX* rcx) {
  TReadRecord r = ProcessHeader(rcx);
  std::unique_ptr<TBaseRecord> result;
  switch (r.Id) {
#define TBN_XLS_CHART_Typed(cls) result = BuildTyped<cls>(r);
#define TBN_XLS_CHART_Own(cls) result = LoadChartLink(r);
#define TABULON_XLS_RECORD(name, how, cls, side, notes, ...)
#define TABULON_XLS_VALUE(id, name, side)
#define TABULON_XLS_DROPPED(id, name)
#define TABULON_XLS_CHART(id, name, how, cls) \
  case id:                                    \
    TBN_XLS_CHART_##how(cls) break;
#include "engine/xls/record_ids.def"
#undef TABULON_XLS_RECORD
#undef TABULON_XLS_VALUE
#undef TABULON_XLS_DROPPED
#undef TABULON_XLS_CHART
#undef TBN_XLS_CHART_Typed
#undef TBN_XLS_CHART_Own
    // Handled outside the table; a chart row with this identifier would make a duplicate label and
    // stop the build.
    case kChartRecordId:
      result = BuildTyped<TChartChartRecord>(r);
      break;
    default:
      result = CreateUnknownRecord(r.Id, std::move(r.Data), r.Chain);
  }
  Finish(r.Id);
  return result;
}

// Joins the body and its pieces in file order before parsing, as the parser gets a single run of
// bytes: 100 bytes with pieces of 20 and 8 are parsed as 128.
std::unique_ptr<TBaseRecord> TXlsRecordLoader::LoadChartLink(TReadRecord& r) {
  // Array constants may carry their data on into continuation pieces.
  for (const TContinueRecord* p = r.Chain.get(); p != nullptr; p = p->Continue.get())
    r.Data.insert(r.Data.end(), p->Data.begin(), p->Data.end());
  return TChartAIRecord::CreateFromBiff8(context_.Xls, r.Data, context_.FunctionCache);
}

#undef TBN_XLS_ARM_Typed
#undef TBN_XLS_ARM_Cell
#undef TBN_XLS_ARM_Own
#undef TBN_XLS_ARM_Raw
#undef TBN_XLS_ARM_Kept
#undef TBN_XLS_ARM_Refused

void TXlsRecordLoader::LoadCell(TReadRecord& r, TRCX* rcx) {
  IRecordDispatcher& dispatcher = Get_Dispatcher();
  // Has to come before the switch, whose arms move the body out of r.
  LoadRCX(rcx, r.Data);
  std::unique_ptr<TBaseRowColRecord> value;
  switch (r.Id) {
    case 0x0201:
      value.reset(TBlankRecord::Instance());
      break;
    case 0x0203:
      value = TNumberRecord::Create(TxBaseRecord(r.Id, std::move(r.Data)));
      break;
    case 0x027E:
      value = TRKRecord::Create(TxBaseRecord(r.Id, std::move(r.Data)));
      break;
    case 0x0205:
      value = TBoolErrRecord::Create(TxBaseRecord(r.Id, std::move(r.Data)));
      break;
    case 0x0204:
      value = std::make_unique<TLabelRecord>(std::move(r.Data));
      break;
    // Takes every identifier not named above, so a new Cell row in the table needs its own case
    // here unless it is built like this one.
    default:
      value = std::make_unique<TRStringRecord>(std::move(r.Data));
      break;
  }
  TRCX none;
  dispatcher.LoadCellIntoSheet(rcx != nullptr ? *rcx : none, std::move(value));
}

void TXlsRecordLoader::LoadOwn(TReadRecord& r, TRCX* rcx, bool inGlobals) {
  IRecordDispatcher& dispatcher = Get_Dispatcher();
  const std::span<const std::uint8_t> body(r.Data);
  const IBiff8XFMap* xfMap = xfMapView_.get();
  switch (r.Id) {
    case 0x0006:
    case 0x0406:
      LoadRCX(rcx, body);
      dispatcher.LoadFormulaIntoSheet(body, rcx, context_.Xls, context_.FunctionCache);
      // Gives the buffer back to ReadBody for the next formula, and only if it is larger than the
      // one held. body must not be used after this.
      if (formulaBody_.capacity() < r.Data.capacity()) formulaBody_ = std::move(r.Data);
      break;
    case 0x0018:
      dispatcher.LoadIntoWorkbook(
          TNameRecord::CreateFromBiff8(context_.Xls, r.Id, body, context_.FunctionCache));
      break;
    case 0x001C: {
      // LoadRCX would not do here: it would also take bytes 4 and 5 for a cell format, so only the
      // column is read.
      if (rcx != nullptr && body.size() >= 4) rcx->Col = body[2] | (body[3] << 8);
      dispatcher.LoadIntoSheet(CreateUnknownRecord(r.Id, std::move(r.Data), r.Chain), rcx);
      break;
    }
    case 0x0021:
    case 0x0221:
      dispatcher.LoadIntoSheet(
          TArrayRecord::CreateFromBiff8(context_.Xls, r.Id, body, context_.FunctionCache), rcx);
      break;
    case 0x0236:
      dispatcher.LoadIntoSheet(TTableRecord::CreateFromBiff8(r.Id, body), rcx);
      break;
    case 0x002F: {
      // Opened at once, so the bodies that follow can be decoded. The next header has been read by
      // now, which does not matter because headers are not decoded.
      TFilePassRecord filePass(r.Id, std::move(r.Data));
      OpenFilePass(*encryption_, filePass);
      break;
    }
    case 0x0031:
      dispatcher.LoadIntoWorkbook(std::make_unique<TFontRecord>(r.Id, body, nullptr));
      break;
    case 0x0041:
      dispatcher.LoadIntoSheet(std::make_unique<TPaneRecord>(r.Id, r.Data), rcx);
      break;
    case 0x0060:
      dispatcher.LoadValueIntoWorkbook(r.Id, body);
      break;
    case 0x007D:
      dispatcher.LoadIntoSheet(std::make_unique<TColInfoRecord>(std::move(r.Data), xfMap), rcx);
      break;
    case 0x0080:
      dispatcher.LoadIntoSheet(std::make_unique<TGutsRecord>(r.Id, std::move(r.Data)), rcx);
      break;
    case 0x0085:
      dispatcher.LoadIntoWorkbook(std::make_unique<TBoundSheetRecord>(r.Id, std::move(r.Data)));
      break;
    case 0x00BD: {
      // Sets rcx to the first cell of the run; the other cells are described inside the record
      // itself.
      LoadRCX(rcx, body);
      TRCX none;
      dispatcher.LoadMulCellIntoSheet(rcx != nullptr ? *rcx : none,
                                      std::make_unique<TMulRKRecord>(xfMap, std::move(r.Data)));
      break;
    }
    case 0x00BE: {
      LoadRCX(rcx, body);
      TRCX none;
      dispatcher.LoadMulCellIntoSheet(rcx != nullptr ? *rcx : none,
                                      std::make_unique<TMulBlankRecord>(xfMap, std::move(r.Data)));
      break;
    }
    case 0x00E0: {
      // XF records are resolved against both lists, so a loader created without them cannot take
      // any.
      if (borders_ == nullptr || fills_ == nullptr) XlsMessages::ThrowException(XlsErr{0});
      // The checksum covers the body as read, after decryption.
      std::vector<std::uint8_t> raw = r.Data;
      dispatcher.LoadIntoWorkbook(TXFRecord::CreateFromBiff8(r.Id, body, *borders_, *fills_, context_.XFMap));
      // Checksum and count run on over the XF records in file order, so skipping one or taking one
      // twice would change both.
      TXFCRCRecord::UpdateCRC(raw, xfCrc_);
      ++xfCount_;
      break;
    }
    case 0x00E9:
      dispatcher.LoadIntoSheet(std::make_unique<TBgPicRecord>(r.Id, body, r.Chain.get()), rcx);
      break;
    case kMsoDrawing:
    case kObj:
    case kTxo:
      // Only a drawing record can open a modelled drawing; an object or text record that turns up
      // here by itself goes to the run below.
      if (r.Id == kMsoDrawing && dispatcher.SheetDrawingModelled()) {
        dispatcher.LoadSheetDrawing(CreateUnknownRecord(r.Id, std::move(r.Data), r.Chain), false);
        break;
      }
      // Kept as read (a chart sheet's drawing, or an object whose drawing record a writer left out):
      // the run from here.
      dispatcher.LoadDrawingIntoSheet(LoadDrawingRun(CreateUnknownRecord(r.Id, std::move(r.Data), r.Chain)));
      break;
    case 0x00FD: {
      LoadRCX(rcx, body);
      // LoadRCX vouches for six bytes at most, and the index lies in bytes 6 to 9.
      if (body.size() < 10) XlsMessages::ThrowException(kFileInvalid);
      if (context_.SST == nullptr) XlsMessages::ThrowException(XlsErr{0});
      // Little-endian, so bytes 02 01 00 00 give index 258. The 64-bit type keeps an index
      // positive when its top byte is 0x80 or more.
      const std::int64_t index =
          static_cast<std::int64_t>(body[6]) | (static_cast<std::int64_t>(body[7]) << 8) |
          (static_cast<std::int64_t>(body[8]) << 16) | (static_cast<std::int64_t>(body[9]) << 24);
      std::unique_ptr<TBaseRowColRecord> value(context_.SST->AttachToSST(index));
      TRCX none;
      dispatcher.LoadCellIntoSheet(rcx != nullptr ? *rcx : none, std::move(value));
      break;
    }
    case 0x01AB:
      dispatcher.LoadIntoSheet(std::make_unique<TUserSViewEndRecord>(r.Id, r.Data), rcx);
      break;
    case 0x0208:
      dispatcher.LoadIntoSheet(TRowRecord::Create(TxBaseRecord(r.Id, std::move(r.Data)), xfMap), rcx);
      break;
    case 0x0293:
      dispatcher.LoadIntoWorkbook(std::make_unique<TStyleRecord>(body, context_.XFMap, nullptr));
      break;
    case 0x041E:
      dispatcher.LoadIntoWorkbook(std::make_unique<TFormatRecord>(body));
      break;
    case 0x0867:
      Dispatch(kWS, inGlobals, TFeatHdrRecord::CreateAndCheck(r.Id, std::move(r.Data), r.Chain), rcx);
      break;
    case kLoaderFeat:
      // A protected range with continuations cannot be read as one body: kept whole instead.
      if (r.Chain == nullptr && TSheetProtectUserRangesRecord::IsProtectUserRangeRecord(body)) {
        dispatcher.LoadValueIntoSheet(r.Id, body, rcx);
      } else {
        dispatcher.LoadIntoSheet(std::make_unique<TFeatRecord>(r.Id, std::move(r.Data), r.Chain), rcx);
      }
      break;
    case 0x087C:
      dispatcher.LoadIntoWorkbook(std::make_unique<TXFCRCRecord>(body));
      break;
    case 0x088D:
      dispatcher.LoadIntoWorkbook(std::make_unique<TDXFRecord>(r.Id, body));
      break;
    case 0x088E:
      dispatcher.LoadIntoWorkbook(BuildTyped<TTableStylesRecord>(r));
      break;
    case 0x088F:
      dispatcher.LoadIntoWorkbook(BuildTyped<TTableStyleRecord>(r));
      break;
    case 0x0890:
      dispatcher.LoadIntoWorkbook(BuildTyped<TTableStyleElementRecord>(r));
      break;
    case 0x0892:
      dispatcher.LoadIntoWorkbook(BuildTyped<TStyleExRecord>(r));
      break;
    case 0x0894:
      dispatcher.LoadIntoWorkbook(std::make_unique<TNameCmtRecord>(body));
      break;
    case 0x0896:
      dispatcher.LoadIntoWorkbook(std::make_unique<TThemeRecord>(
          std::move(r.Data), IThemePackageLoader::Loader(), std::move(r.Chain)));
      break;
    // Reached when the table marks a row as Own and no case above builds it.
    default:
      XlsMessages::ThrowException(XlsErr{0});
  }
}

// Collects records as long as header_ shows a drawing, object or text record or a nested section,
// and leaves the first other record unread for the caller.
std::vector<std::unique_ptr<TxBaseRecord>> TXlsRecordLoader::LoadDrawingRun(
    std::unique_ptr<TxBaseRecord> first) {
  std::vector<std::unique_ptr<TxBaseRecord>> run;
  run.push_back(std::move(first));
  for (;;) {
    const std::int32_t id = header_.Id;
    if (id == kBof) {
      std::int32_t depth = 0;
      // header_ stands on a BOF, so the first pass raises depth to 1; an inner BOF makes it 2, and
      // the loop ends with the outer EOF. In a stream cut short NextHeader supplies empty EOF
      // records, which bring depth back to 0.
      do {
        std::unique_ptr<TxBaseRecord> record = LoadxBaseRecord();
        if (record->Id == kBof) ++depth;
        if (record->Id == kLoaderEof) --depth;
        run.push_back(std::move(record));
      } while (depth > 0);
    } else if (id == kMsoDrawing || id == kObj || id == kTxo) {
      run.push_back(LoadxBaseRecord());
    } else {
      break;
    }
  }
  return run;
}

// Continuations are not chained here: each one becomes an entry of its own in list, in file order.
// depth belongs to the caller, who can tell from it when the section has closed.
void TXlsRecordLoader::LoadUnsupportedRecord(TMiscRecordList& list, std::int32_t& depth) {
  const std::int32_t id = header_.Id;
  std::vector<std::uint8_t> body = ReadBody(id, false);
  if (id == kBof) {
    list.Add(std::make_unique<TBOFRecord>(id, std::move(body)));
    ++depth;
  } else if (id == kLoaderEof) {
    list.Add(std::make_unique<TEOFRecord>(id, std::move(body)));
    --depth;
  } else {
    list.Add(std::make_unique<TxBaseRecord>(id, std::move(body)));
  }
  NextHeader();
}

std::unique_ptr<TxBaseRecord> TXlsRecordLoader::LoadxBaseRecord() {
  TReadRecord r = ProcessHeader(nullptr);
  auto result = std::make_unique<TxBaseRecord>(r.Id, std::move(r.Data), r.Chain);
  Finish(result->Id);
  return result;
}

// Null for any other identifier, yet the record has been read by then and cannot be asked for
// again.
std::unique_ptr<TBaseRecord> TXlsRecordLoader::LoadDrawingRecord() {
  TReadRecord r = ProcessHeader(nullptr);
  std::unique_ptr<TBaseRecord> result;
  if (r.Id == kObj)
    result = std::make_unique<TObjRecord>(r.Id, r.Data,
                                          TObjFormulaContext{context_.Xls, context_.FunctionCache}, r.Chain);
  else if (r.Id == kTxo)
    result = std::make_unique<TTXORecord>(r.Id, std::move(r.Data), r.Chain);
  Finish(r.Id);
  return result;
}

// A record other than a BOF gives null but is consumed all the same.
std::unique_ptr<TBOFRecord> TXlsRecordLoader::LoadBOFRecord() {
  TReadRecord r = ProcessHeader(nullptr);
  std::unique_ptr<TBOFRecord> result;
  if (r.Id == kBof) result = std::make_unique<TBOFRecord>(r.Id, std::move(r.Data), r.Chain);
  Finish(r.Id);
  return result;
}

// Returns the cell instead of dispatching it. Any other record is read past and gives null, with
// rcx holding just the row and zeros for column and format.
std::unique_ptr<TBaseRecord> TXlsRecordLoader::LoadCellForChartRecord(TRCX& rcx) {
  TReadRecord r = ProcessHeader(&rcx);
  std::unique_ptr<TBaseRecord> result;
  switch (r.Id) {
    case 0x0201:
      LoadRCX(&rcx, r.Data);
      result.reset(TBlankRecord::Instance());
      break;
    case 0x0203:
      LoadRCX(&rcx, r.Data);
      result = TNumberRecord::Create(TxBaseRecord(r.Id, std::move(r.Data)));
      break;
    case 0x0204:
      LoadRCX(&rcx, r.Data);
      result = std::make_unique<TLabelRecord>(std::move(r.Data));
      break;
    case 0x0205:
      LoadRCX(&rcx, r.Data);
      result = TBoolErrRecord::Create(TxBaseRecord(r.Id, std::move(r.Data)));
      break;
    default:
      break;
  }
  Finish(r.Id);
  return result;
}

// Sheets can be reached only forwards, since the streams refuse to go back. header_ is not
// refreshed, so a header must be read before the next body.
void TXlsRecordLoader::MoveToSheet(std::int32_t index, TWorkbookGlobals& globals) {
  const TBoundSheetRecordList& sheets = globals.Get_BoundSheets().Get_Records();
  if (index < 0 || index >= sheets.Get_Count()) XlsMessages::ThrowException(kFileInvalid);
  stream_.SeekForward(sheets.Get_Item(index)->GetOffset());
}

}  // namespace tabulon
