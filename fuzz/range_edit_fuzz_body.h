#pragma once
// One fuzz input as a workbook opened through the workbook object, a few range edits made on its
// sheets (cells, rows or columns inserted, copied in or deleted with either shift, blocks moved),
// then saved as a package and as a binary file, and each copy opened again. The edits land mostly
// among the first rows and columns, where small workbooks keep their cells, merged blocks, tables,
// conditional formats and validations, so that an edit often covers a rule in part and splits it.
// Only the engine's errors may come out of the open, an edit or a save; a file the writer made must
// open again; an edit refused must leave the workbook's repeatable save as it was. Shared by the
// fuzz target and its corpus replay test.
//
// The input: a byte that picks the form of the workbook and how many edits are made, MaxEdits edits
// of EditSize bytes (all there, used or not, so that the workbook's bytes keep their place), then
// the workbook. Bit 7 of the first byte: the workbook is the workbook stream of a binary file; else,
// as the package target reads it, bit 0 a raw ZIP archive and clear the package's entries as name
// NUL contents NUL ... Bits 1-2: the edits made, less one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api/engine_install.h"
#include "engine/api/xls_file.h"
#include "engine/core/cell_range.h"
#include "engine/core/tbn_consts.h"
#include "engine/model/range_list.h"
#include "engine/package/zip.h"
#include "fuzz/workbook_stream_file.h"
#include "fuzz/xlsx_file_fuzz_body.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"

namespace fuzz_range_edit {

constexpr std::size_t MaxEdits = 4;
constexpr std::size_t EditSize = 7;
constexpr std::size_t HeaderSize = 1 + MaxEdits * EditSize;

enum class TKind : std::uint8_t { Insert, Copy, Delete, Move };

// 1-based, as the workbook object takes them.
struct TRangeEdit {
  TKind Kind = TKind::Insert;
  tabulon::TTbnInsertMode Mode = tabulon::TTbnInsertMode::ShiftRangeDown;
  std::int32_t CopyMode = 0;
  // Taken modulo the sheet count.
  std::int32_t Sheet = 0;
  // A copy's source sheet, taken modulo the sheet count; 0 copies from the sheet edited.
  std::int32_t SourceSheet = 0;
  // Whether a move makes the other sheets' references follow.
  bool ArrangeAll = false;
  tabulon::TXlsCellRange Range;
  std::int32_t DestRow = 1;
  std::int32_t DestCol = 1;
  std::int32_t Count = 1;
};

// Most rows fall among the first 40; one byte in 16 picks one of the grid's last rows.
inline std::int32_t RowOf(std::uint8_t b) {
  if (b >= 0xF0) return tabulon::TTbnConsts::Max_Rows() + 1 - (b & 0x0F);
  return b % 40 + 1;
}

inline std::int32_t ColOf(std::uint8_t b) {
  if (b >= 0xF0) return tabulon::TTbnConsts::Max_Columns() + 1 - (b & 0x0F);
  return b % 16 + 1;
}

// Byte 0: the kind (bits 0-1), the insert mode (bits 2-4) and the copy mode (bits 5-7; an even one
// clears the formats of cells a deletion empties); byte 1: the sheet (bits 0-3) and the source
// sheet or, for a move, whether all references follow (bits 4-7); bytes 2-3: the first row and
// column; byte 4: the rows (bits 0-2) and columns (bits 3-5) less one, and the count of copies
// less one (bits 6-7); bytes 5-6: the destination.
inline TRangeEdit DecodeEdit(const std::uint8_t* e) {
  TRangeEdit edit;
  edit.Kind = static_cast<TKind>(e[0] & 3);
  const std::int32_t mode = (e[0] >> 2) & 7;
  // Cells inserted in place shift something; copies, deletions and moves take every mode.
  edit.Mode = static_cast<tabulon::TTbnInsertMode>(edit.Kind == TKind::Insert ? 2 + mode % 4 : mode % 6);
  edit.CopyMode = (e[0] >> 5) % 6;
  edit.Sheet = e[1] & 0x0F;
  edit.SourceSheet = e[1] >> 4;
  edit.ArrangeAll = (e[1] & 0x10) != 0;
  const std::int32_t top = RowOf(e[2]);
  const std::int32_t left = ColOf(e[3]);
  edit.Range = tabulon::TXlsCellRange::Create(top, left, top + (e[4] & 7), left + ((e[4] >> 3) & 7));
  edit.Count = (e[4] >> 6) + 1;
  edit.DestRow = RowOf(e[5]);
  edit.DestCol = ColOf(e[6]);
  return edit;
}

inline std::vector<TRangeEdit> DecodeEdits(std::span<const std::uint8_t> input) {
  std::vector<TRangeEdit> edits;
  if (input.size() < HeaderSize) return edits;
  const std::size_t count = ((input[0] >> 1) & 3) + 1;
  for (std::size_t i = 0; i < count; ++i) edits.push_back(DecodeEdit(input.data() + 1 + i * EditSize));
  return edits;
}

// Modulo the workbook's sheets (at least one), 1-based.
inline std::int32_t SheetOf(tabulon::TXlsFile& xls, std::int32_t n) { return n % xls.Get_SheetCount() + 1; }

inline void Apply(tabulon::TXlsFile& xls, const TRangeEdit& edit) {
  xls.Set_ActiveSheet(SheetOf(xls, edit.Sheet));
  switch (edit.Kind) {
    case TKind::Insert:
      xls.InsertAndCopyRange(edit.Range, edit.Range.Top, edit.Range.Left, edit.Count, edit.Mode,
                             tabulon::kCopyModeNoContents);
      break;
    case TKind::Copy:
      if (edit.SourceSheet == 0) {
        xls.InsertAndCopyRange(edit.Range, edit.DestRow, edit.DestCol, edit.Count, edit.Mode, edit.CopyMode);
      } else {
        xls.InsertAndCopyRange(edit.Range, edit.DestRow, edit.DestCol, edit.Count, edit.Mode, edit.CopyMode,
                               &xls, SheetOf(xls, edit.SourceSheet - 1));
      }
      break;
    case TKind::Delete:
      xls.DeleteRange(xls.Get_ActiveSheet(), xls.Get_ActiveSheet(), edit.Range, edit.Mode,
                      edit.CopyMode % 2 == 0);
      break;
    case TKind::Move:
      xls.MoveRange(edit.Range, edit.DestRow, edit.DestCol, edit.Mode, edit.ArrangeAll);
      break;
  }
}

// Opens the workbook part of the input; false when there is none or the engine refuses it.
inline bool Open(tabulon::TXlsFile& xls, std::span<const std::uint8_t> input) {
  if (input.size() <= HeaderSize) return false;
  const std::uint8_t mode = input[0];
  const std::span<const std::uint8_t> body = input.subspan(HeaderSize);
  try {
    rtl::TMemoryStream file;
    if ((mode & 0x80) != 0) {
      fuzz_support::WorkbookStreamFile(body, file);
    } else if ((mode & 1) != 0) {
      file.Write(body.data(), static_cast<std::int32_t>(body.size()));
    } else {
      fuzz_xlsx_file::Pack(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), file);
    }
    file.SetPosition(0);
    xls.Open(file, (mode & 0x80) != 0 ? tabulon::TFileFormats::Xls : tabulon::TFileFormats::Xlsx, u',', 1, 1,
             {});
  } catch (const rtl::Exception&) {
    return false;
  }
  return true;
}

// How a book's refused edits were compared: by the repeatable save, by the package's parts, or not at
// all (no save the engine makes, or saves that differ each time, as volatile functions make them).
enum class TSaveKind : std::uint8_t { Binary, Parts };

struct TRepeatable {
  std::vector<std::uint8_t> Bytes;
  TSaveKind Kind = TSaveKind::Binary;
};

// The books of the process: those whose refused edits were all compared, by the kind of save, those
// it could not compare, and the refused edits compared.
struct TTally {
  std::uint64_t Binary = 0;
  std::uint64_t Parts = 0;
  std::uint64_t NotCompared = 0;
  std::uint64_t Refused = 0;
};

inline TTally& Tally() {
  static TTally tally;
  return tally;
}

// Sets aside what a package save writes anew each time: the ids of the newer conditional-format rules
// (id="{...}" and x14:id) and the document's times. The bytes keep their length.
inline void MaskChangingIds(std::vector<std::uint8_t>& part) {
  const auto at = [&part](std::size_t i, std::string_view text) {
    return i + text.size() <= part.size() && std::equal(text.begin(), text.end(), part.begin() + i);
  };
  constexpr std::size_t kGuid = 38;  // {8-4-4-4-12}
  for (std::size_t i = 0; i < part.size(); ++i) {
    std::size_t from = std::string_view::npos;
    if (at(i, " id=\"{"))
      from = i + 5;
    else if (at(i, "<x14:id>{"))
      from = i + 8;
    if (from != std::string_view::npos && from + kGuid <= part.size() && part[from + kGuid - 1] == '}') {
      std::fill(part.begin() + static_cast<std::ptrdiff_t>(from + 1),
                part.begin() + static_cast<std::ptrdiff_t>(from + kGuid - 1), '0');
      i = from + kGuid - 1;
      continue;
    }
    for (const std::string_view time : {"<dcterms:created", "<dcterms:modified"}) {
      if (!at(i, time)) continue;
      std::size_t j = i + time.size();
      while (j < part.size() && part[j] != '>') ++j;
      for (++j; j < part.size() && part[j] != '<'; ++j) part[j] = '0';
      i = j - 1;
      break;
    }
  }
}

// The repeatable save once the workbook is recalculated, so that a recalculation alone makes no
// difference. It is a binary file's image: a workbook with rows or columns past that grid has the
// names and contents of its package's parts instead, with the ids and times that each save writes
// anew set aside. None when the engine refuses them.
inline std::optional<TRepeatable> RepeatableSave(tabulon::TXlsFile& xls) {
  try {
    xls.Recalc();
  } catch (const rtl::Exception&) {
    return std::nullopt;
  }
  try {
    rtl::TMemoryStream saved;
    xls.SaveForHashing(saved, 0);
    return TRepeatable{std::vector<std::uint8_t>(saved.Bytes().begin(), saved.Bytes().end()),
                       TSaveKind::Binary};
  } catch (const rtl::Exception&) {
  }
  try {
    rtl::TMemoryStream package;
    xls.Save(package, tabulon::TFileFormats::Xlsx);
    package.SetPosition(0);
    tabulon::TZippyReader zip;
    zip.Open(package, false);
    std::vector<std::uint8_t> bytes;
    for (std::int32_t i = 0; i < zip.Files().Count(); ++i) {
      const std::u16string& name = zip.Files().Item(i).Name;
      for (const char16_t c : name) bytes.push_back(static_cast<std::uint8_t>(c));
      bytes.push_back(0);
      std::unique_ptr<rtl::TStream> stream = zip.GetFile(name);
      std::vector<std::uint8_t> part(static_cast<std::size_t>(stream->Size()));
      stream->SetPosition(0);
      if (!part.empty()) stream->Read(part.data(), static_cast<std::int32_t>(part.size()));
      MaskChangingIds(part);
      bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return TRepeatable{std::move(bytes), TSaveKind::Parts};
  } catch (const rtl::Exception&) {
    return std::nullopt;
  }
}

inline std::optional<std::vector<std::uint8_t>> RepeatableBytes(tabulon::TXlsFile& xls) {
  std::optional<TRepeatable> saved = RepeatableSave(xls);
  if (!saved) return std::nullopt;
  return std::move(saved->Bytes);
}

// One book's refused edits held against its repeatable save. The reference is taken before an edit
// when none is held, the first time after one save that lets the first recalculation settle what
// later ones keep; a refused edit must leave it as it was, and a made one, or one on another sheet
// than the last, drops it.
class TBookCheck {
 public:
  explicit TBookCheck(tabulon::TXlsFile& xls) : xls_(xls) {}
  ~TBookCheck() {
    if (!refusals_) return;
    if (!comparable_)
      ++Tally().NotCompared;
    else if (kind_ == TSaveKind::Parts)
      ++Tally().Parts;
    else
      ++Tally().Binary;
  }
  TBookCheck(const TBookCheck&) = delete;
  TBookCheck& operator=(const TBookCheck&) = delete;

  // Raises std::logic_error, the target's finding, when a refused edit changed the workbook.
  void ApplyOrKeep(const TRangeEdit& edit) {
    // Choosing the sheet is no part of the edit; but the save records the active sheet, so a
    // reference taken with another one active no longer stands.
    const std::int32_t sheet = SheetOf(xls_, edit.Sheet);
    xls_.Set_ActiveSheet(sheet);
    if (sheet != referenceSheet_) reference_.reset();
    if (comparable_ && !reference_) {
      if (!settled_) static_cast<void>(RepeatableSave(xls_));
      settled_ = true;
      reference_ = RepeatableSave(xls_);
      referenceSheet_ = sheet;
      if (reference_) kind_ = std::max(kind_, reference_->Kind);
    }
    try {
      Apply(xls_, edit);
      reference_.reset();
      return;
    } catch (const rtl::Exception&) {
    }
    refusals_ = true;
    if (!comparable_) return;
    if (!reference_) {
      comparable_ = false;
      return;
    }
    const std::optional<TRepeatable> after = RepeatableSave(xls_);
    if (after && after->Bytes == reference_->Bytes) {
      ++Tally().Refused;
      return;
    }
    // Saves that differ each time (volatile functions) cannot tell.
    const std::optional<TRepeatable> again = RepeatableSave(xls_);
    if (after && again && again->Bytes == after->Bytes)
      throw std::logic_error("a refused range edit changed the workbook");
    comparable_ = false;
  }

 private:
  tabulon::TXlsFile& xls_;
  std::optional<TRepeatable> reference_;
  std::int32_t referenceSheet_ = 0;
  TSaveKind kind_ = TSaveKind::Binary;
  bool settled_ = false;
  bool comparable_ = true;
  bool refusals_ = false;
};

inline void Run(std::span<const std::uint8_t> input) {
  tabulon::InstallTabulon();
  tabulon::TXlsFile xls;
  if (!Open(xls, input)) return;
  // A refused edit leaves the workbook as the program would find it after catching the error. A
  // workbook may open without sheets: nothing to edit then, but it is saved.
  {
    TBookCheck check(xls);
    for (const TRangeEdit& edit : DecodeEdits(input)) {
      if (xls.Get_SheetCount() == 0) break;
      check.ApplyOrKeep(edit);
    }
  }
  for (const tabulon::TFileFormats format : {tabulon::TFileFormats::Xlsx, tabulon::TFileFormats::Xls}) {
    rtl::TMemoryStream saved;
    try {
      xls.Save(saved, format);
    } catch (const rtl::Exception&) {
      // What a file may hold but a format refuses (too many rows for the binary one, say).
      continue;
    }
    saved.SetPosition(0);
    tabulon::TXlsFile again;
    again.Open(saved, format, u',', 1, 1, {});
  }
}

inline void Run(const std::string& bytes) {
  Run(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace fuzz_range_edit
