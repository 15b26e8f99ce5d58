// Every record of the kinds these classes handle, in every binary workbook among the shared test
// files, is read into its class and written back: byte for byte, apart from the rewrites listed in
// Expected() below, each of which the save is meant to make.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "engine/core/bit_ops.h"
#include "engine/core/str_ops.h"
#include "engine/core/tbn_streams.h"
#include "engine/records/calc_option_records.h"
#include "engine/records/carried_records.h"
#include "engine/records/filter_records.h"
#include "engine/records/header_footer_records.h"
#include "engine/records/page_setup_records.h"
#include "engine/records/record_bytes.h"
#include "engine/records/stream_records.h"
#include "engine/records/string_records.h"
#include "engine/records/window_records.h"
#include "engine/storage/ole2_file.h"
#include "platform/rtl/stream.h"
#include "tests/engine/records/support/record_fuzz_driver.h"
#include "tests/engine/records/support/record_test_support.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;

const fs::path kFolder = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks";

// Binary mode keeps line-end bytes untouched on platforms that translate them. A file that cannot
// be opened gives an empty buffer rather than an error.
Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The workbook stream of a BIFF8 file; empty for anything else.
Bytes WorkbookStream(const fs::path& path) {
  // The OLE2 reader works on this memory stream, so the stream is declared first and outlives it.
  auto mem = TMemoryStream_Create(ReadAll(path));
  TOle2File f(*mem, true);
  // BIFF5 files keep their records in a stream named Book, so a file with only that stream ends
  // here with an empty result. The test checks the version word as well.
  if (f.NotOle2() || !f.SelectStream(u"Workbook", true)) return {};
  Bytes bytes(static_cast<std::size_t>(f.Get_Length()));
  f.Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return bytes;
}

// A record as the file holds it: header and body, then each continuation piece.
Bytes AsInFile(const TxBaseRecord& r) {
  Bytes all;
  // Every piece gets its own id and size, low byte first, so the result has the same framing as
  // the stream the chain was cut from. Kinds that expect no change are compared with this.
  for (const TxBaseRecord* p = &r; p != nullptr; p = p->Continue.get()) {
    const Bytes piece = testing::Concat(
        {{static_cast<std::uint8_t>(p->Id), static_cast<std::uint8_t>(p->Id >> 8),
          static_cast<std::uint8_t>(p->Data.size()), static_cast<std::uint8_t>(p->Data.size() >> 8)},
         p->Data});
    all.insert(all.end(), piece.begin(), piece.end());
  }
  return all;
}

// The typed constructors take the chain by reference to its owner and may empty it. Handing them a
// copy leaves the record as read, which is needed because the expected bytes are worked out from
// the same record after the save.
std::unique_ptr<TContinueRecord> CopyChain(const TxBaseRecord& r) {
  if (r.Continue == nullptr) return nullptr;
  auto copy = TBaseRecord::Clone(r.Continue.get(), nullptr);
  // Ownership moves from the base pointer to the derived one. The cast holds because the source is
  // a continuation piece and Clone keeps the type of what it copies.
  return std::unique_ptr<TContinueRecord>(static_cast<TContinueRecord*>(copy.release()));
}

template <class T>
Bytes SaveAs(const TxBaseRecord& r) {
  // For the classes whose constructor accepts continuation pieces. The save runs with a default
  // TSaveData, which the expected bytes must match.
  auto chain = CopyChain(r);
  T typed(r.Id, r.Data, chain);
  TSaveData sd;
  return testing::Saved(typed, sd);
}

template <class T>
Bytes SaveParsed(const TxBaseRecord& r) {
  // For the classes built from id and body alone. Continuation pieces are not passed on, so a kind
  // that expects no change would fail here on a record that has some.
  T typed(r.Id, r.Data);
  TSaveData sd;
  return testing::Saved(typed, sd);
}

Bytes Header(std::int32_t id, std::size_t size) {
  return {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(size),
          static_cast<std::uint8_t>(size >> 8)};
}

// Writes one header and does not split, so the body has to fit into a single record. The size
// field holds 16 bits.
Bytes WithHeader(std::int32_t id, const Bytes& body) {
  return testing::Concat({Header(id, body.size()), body});
}

// One kind of record with two ways to its bytes: one through the classes, the other mostly by
// editing the raw body. Both are given the same record and must leave it unchanged. An empty
// expected result normally means that the save writes nothing at all.
struct TKind {
  const char* name;
  // What the classes write for the record as read.
  std::function<Bytes(const TxBaseRecord&)> save;
  // What the save is meant to write: the record as read, with the rewrites the format's writer makes.
  std::function<Bytes(const TxBaseRecord&)> expected;
};

Bytes Unchanged(const TxBaseRecord& r) { return AsInFile(r); }

Bytes OneWord(const TxBaseRecord& r, std::int32_t value) {
  return WithHeader(r.Id, {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
}

// Builds the table from record id to kind that the test looks up. The table outlives this
// function, so the lambdas stored in it capture what they need by value.
std::map<std::int32_t, TKind> Kinds() {
  std::map<std::int32_t, TKind> k;
  // BOF: bytes 4-13 name this writer.
  k[kBofId] = {"BOF", SaveAs<TBOFRecord>, [](const TxBaseRecord& r) {
                 Bytes b = r.Data;
                 // Version 0 has to give the same identification as the default save context that
                 // SaveAs uses. The ten bytes land on 4 to 13, while the version and type before
                 // them and the rest after them stay as read.
                 const auto& ident = TBOFRecord::WriterIdentification(0);
                 std::copy(ident.begin(), ident.end(), b.begin() + 4);
                 return WithHeader(r.Id, b);
               }};
  k[kEofId] = {"EOF", SaveAs<TEOFRecord>, Unchanged};
  k[kBoundSheetId] = {"BOUNDSHEET", SaveAs<TBoundSheetRecord>, Unchanged};
  k[kInterfaceHdrId] = {"INTERFACEHDR", SaveAs<TInterfaceHdrRecord>, Unchanged};
  k[kCodeNameId] = {"CODENAME", SaveAs<TCodeNameRecord>, Unchanged};
  // Not kept: written fresh.
  k[kTemplateId] = {"TEMPLATE",
                    [](const TxBaseRecord&) { return testing::Written(TTemplateRecord::SaveNewRecord); },
                    [](const TxBaseRecord&) { return Header(kTemplateId, 0); }};
  k[kDsfId] = {"DSF", [](const TxBaseRecord&) { return testing::Written(TDSFRecord::SaveDSF); },
               [](const TxBaseRecord&) {
                 return WithHeader(kDsfId, {0, 0});
               }};
  k[kIntlId] = {"INTL",
                [](const TxBaseRecord&) { return testing::Written(TInternationalRecord::SaveRecord); },
                [](const TxBaseRecord&) {
                  return WithHeader(kIntlId, {0, 0});
                }};

  // WINDOW1: zero sizes as 1, high option byte cleared.
  k[kWindow1Id] = {"WINDOW1", SaveAs<TWindow1Record>, [](const TxBaseRecord& r) {
                     Bytes b = r.Data;
                     // When the word is zero both its bytes are, so setting the low byte is
                     // enough: 00 00 becomes 01 00.
                     for (int pos : {4, 6})
                       if (BitOps::GetWord(b, pos) == 0) b[static_cast<std::size_t>(pos)] = 1;
                     b[9] = 0;
                     return WithHeader(r.Id, b);
                   }};
  // WINDOW2: reserved bytes 8-9 and 16-17 as 0, the automatic gridline colour as 0x40.
  k[kWindow2Id] = {"WINDOW2", SaveParsed<TWindow2Record>, [](const TxBaseRecord& r) {
                     Bytes b = r.Data;
                     // With flag 0x20 clear the colour at byte 6 was chosen by the user and must
                     // come back as read.
                     if ((b[0] & 0x20) != 0) BitOps::SetWord(b, 6, 0x40);
                     b[8] = b[9] = 0;
                     // Chart sheets have a shorter body of 10 bytes, where bytes 16 and 17 do not
                     // exist.
                     if (b.size() == 18) b[16] = b[17] = 0;
                     return WithHeader(r.Id, b);
                   }};
  k[kSclId] = {"SCL", SaveAs<TSCLRecord>, Unchanged};
  k[kPlvId] = {"PLV", SaveAs<TPlvRecord>, Unchanged};
  k[kPaneId] = {"PANE", SaveParsed<TPaneRecord>, Unchanged};
  k[kSyncId] = {"SYNC", SaveParsed<TSyncRecord>, Unchanged};
  // SHEETEXT: always the 40-byte body.
  k[kSheetExtId] = {"SHEETEXT", SaveParsed<TSheetExtRecord>, [](const TxBaseRecord& r) {
                      Bytes b = r.Data;
                      if (b.size() < 40) {
                        // A short body holds just the colour index in the low seven bits of byte
                        // 16, and the longer part is derived from it. Index 0x0A gives 0x8A at
                        // byte 20, 1 at byte 24 and 0x0A at byte 28. Index 0x7F gives 0xFF at byte
                        // 20 and 0 at the other two.
                        const std::uint8_t index = b[16] & 0x7F;
                        b.resize(40, 0);
                        b[20] = static_cast<std::uint8_t>(index | 0x80);
                        b[21] = 0;
                        b[24] = index == 0x7F ? 0 : 1;
                        b[28] = index == 0x7F ? 0 : index;
                      }
                      // The body states its own length at byte 12, so this has to follow the
                      // growth to 40 bytes.
                      BitOps::SetCardinal(b, 12, 40);
                      return WithHeader(r.Id, b);
                    }};
  k[0x01AA] = {"USERSVIEWBEGIN", SaveAs<TUserSViewBeginRecord>, Unchanged};

  // One-value records rebuilt from the model's value.
  auto word = [&k](std::int32_t id, const char* name, std::function<void(IDataStream&, std::int32_t)> save,
                   std::function<std::int32_t(std::int32_t)> rewrite) {
    // Both sides start from the same value read out of the body. The save side passes it to the
    // real writer and the expected side applies the rewrite rule to it, so a limit or a
    // normalisation in the writer has to be mirrored in that rule.
    k[id] = {name,
             [save](const TxBaseRecord& r) {
               return testing::Written([&](IDataStream& s) { save(s, TWordRecord::Value(r.Data)); });
             },
             [rewrite](const TxBaseRecord& r) { return OneWord(r, rewrite(TWordRecord::Value(r.Data))); }};
  };
  auto same = [](std::int32_t v) { return v; };
  // Anything but 1 counts as false, so a stored 2 is expected back as 0. This matches the
  // comparison with 1 in boolRecord below.
  auto boolean = [](std::int32_t v) { return v == 1 ? 1 : 0; };
  auto wordRecord = [](std::int32_t id) {
    return [id](IDataStream& s, std::int32_t v) { TOneValueRecordWriter::SaveWord(s, id, v); };
  };
  auto boolRecord = [](std::int32_t id) {
    return [id](IDataStream& s, std::int32_t v) { TOneValueRecordWriter::SaveBool(s, id, v == 1); };
  };
  word(kCalcModeId, "CALCMODE", wordRecord(kCalcModeId), same);
  word(kCalcCountId, "CALCCOUNT", wordRecord(kCalcCountId), same);
  word(kHideObjId, "HIDEOBJ", wordRecord(kHideObjId), same);
  word(kPrintSizeId, "PRINTSIZE", wordRecord(kPrintSizeId), same);
  word(kAutoFilterInfoId, "AUTOFILTERINFO", wordRecord(kAutoFilterInfoId), same);
  // Widths above 255 are limited by the writer: 300 is expected back as 255.
  word(kDefColWidthId, "DEFCOLWIDTH", TDefColWidthRecord::SaveRecord,
       [](std::int32_t v) { return v > 255 ? 255 : v; });
  // Only the first entry names std::pair, which fixes the element type for the plain braces after
  // it. Its deduction also turns the names into pointers to literals, which stay valid in the
  // table.
  for (auto [id, name] : {std::pair{kRefModeId, "REFMODE"},
                          {kIterationId, "ITERATION"},
                          {kSaveRecalcId, "SAVERECALC"},
                          {k1904Id, "1904"},
                          {kBackupId, "BACKUP"},
                          {kRefreshAllId, "REFRESHALL"},
                          {kUsesELFsId, "USESELFS"},
                          {kGridSetId, "GRIDSET"},
                          {kHCenterId, "HCENTER"},
                          {kVCenterId, "VCENTER"},
                          {kPrintHeadersId, "PRINTHEADERS"},
                          {kPrintGridLinesId, "PRINTGRIDLINES"}})
    word(id, name, boolRecord(id), boolean);
  // PRECISION holds the inverse; any value but 0 reads as "not as displayed" and is written as 1.
  word(
      kPrecisionId, "PRECISION",
      [](IDataStream& s, std::int32_t v) {
        // The helper hands over a number while Value takes a body, so the two bytes are put
        // together again, low byte first.
        TPrecisionRecord::SaveRecord(s, TPrecisionRecord::Value(Bytes{static_cast<std::uint8_t>(v),
                                                                      static_cast<std::uint8_t>(v >> 8)}));
      },
      [](std::int32_t v) { return v == 1 ? 1 : 0; });
  // WSBOOL: bits 1-3, 9 and 11 dropped, bit 11 carried to bit 10.
  word(
      kWsBoolId, "WSBOOL",
      [](IDataStream& s, std::int32_t v) {
        // For a stored 0x0800 the mask clears bit 11 and the second term adds 0x0400, so 0x0400 is
        // expected. A bit 10 that is already set passes through the mask.
        TWsBoolRecord::SaveWsBool(s, TWsBoolRecord::GetData(Bytes{static_cast<std::uint8_t>(v),
                                                                  static_cast<std::uint8_t>(v >> 8)}));
      },
      [](std::int32_t v) { return (v & ~0x0A0E) | ((v & 0x0800) != 0 ? 0x0400 : 0); });
  k[kFilterModeId] = {"FILTERMODE",
                      [](const TxBaseRecord&) { return testing::Written(TFilterModeRecord::SaveRecord); },
                      [](const TxBaseRecord&) { return Header(kFilterModeId, 0); }};
  k[kDeltaId] = {"DELTA",
                 [](const TxBaseRecord& r) {
                   // The number goes through a double and back, so expecting no change requires
                   // all eight bytes to survive, not merely a close value.
                   return testing::Written(
                       [&](IDataStream& s) { TDeltaRecord::SaveRecord(s, TDoubleRecord::Value(r.Data)); });
                 },
                 Unchanged};
  for (auto [id, name] : {std::pair{kLeftMarginId, "LEFTMARGIN"},
                          {kRightMarginId, "RIGHTMARGIN"},
                          {kTopMarginId, "TOPMARGIN"},
                          {kBottomMarginId, "BOTTOMMARGIN"}})
    k[id] = {name,
             [id](const TxBaseRecord& r) {
               // The margin writers leave out negative values and limit large ones, so expecting
               // no change holds for files whose margins lie within those bounds.
               return testing::Written(
                   [&](IDataStream& s) { TMarginRecord::SaveMargins(id, s, TDoubleRecord::Value(r.Data)); });
             },
             Unchanged};

  // Option records kept as read.
  k[kBookBoolId] = {"BOOKBOOL", SaveAs<TBookBoolRecord>, Unchanged};
  k[kRecalcIdId] = {"RECALCID", SaveAs<TRecalcIdRecord>, Unchanged};
  k[kBookExtId] = {"BOOKEXT", SaveAs<TBookExtRecord>, Unchanged};
  // MTRSETTINGS: a thread count of 0 is read as 1.
  k[kMTRSettingsId] = {"MTRSETTINGS", SaveAs<TMTRSettingsRecord>, [](const TxBaseRecord& r) {
                         Bytes all = AsInFile(r);
                         // The offset 4 skips the record header, as the bytes here include it
                         // while the check reads the bare body. The field is zero, so setting its
                         // low byte makes it 1.
                         if (BitOps::GetCardinal(r.Data, 20) == 0) all[4 + 20] = 1;
                         return all;
                       }};
  k[kForceFullCalculationId] = {"FORCEFULLCALCULATION", SaveAs<TForceFullCalculationRecord>, Unchanged};
  k[kCompat12Id] = {"COMPAT12", SaveAs<TCompat12Record>, Unchanged};
  k[kCompressPicturesId] = {"COMPRESSPICTURES", SaveAs<TCompressPicturesRecord>, Unchanged};

  // STRING: rewritten by its formula from the text it carries: one piece when the text fits, else
  // the split pieces, which read back as the same text.
  auto stringSave = [](const TxBaseRecord& r) {
    // The text is collected across the continuation pieces first and then written afresh, so the
    // new pieces may be cut at other places than the old ones.
    auto chain = CopyChain(r);
    const TStringRecord read(r.Id, r.Data, chain);
    MemOle2 out;
    TStringRecordData(read.Value()).SaveToStream(out);
    return out.GetBytes();
  };
  k[kStringId] = {"STRING", stringSave, [stringSave](const TxBaseRecord& r) {
                    auto chain = CopyChain(r);
                    const std::u16string text = TStringRecord(r.Id, r.Data, chain).Value();
                    const Bytes one = StringBytes(text, 2);
                    // Up to 8219 bytes the body fits in one piece and can be stated exactly: a
                    // two-byte character count followed by the string.
                    if (one.size() <= 8219) return WithHeader(r.Id, one);
                    const Bytes saved = stringSave(r);
                    auto pieces = fuzzing::CutRecords(saved);
                    // A longer text has no fixed expected bytes, so the saved ones are examined
                    // instead. They must form a single record with continuations, and the total
                    // size must account for every byte. Testing the count first keeps pieces[0]
                    // from being used when there is none.
                    if (pieces.size() != 1 || pieces[0]->Continue == nullptr ||
                        pieces[0]->TotalSize() != static_cast<std::int32_t>(saved.size()))
                      return Bytes{};
                    // No piece may exceed the limit. The empty result stands for a failed check,
                    // as it cannot equal the bytes of a written record, which has at least its
                    // header.
                    for (const TxBaseRecord* p = pieces[0].get(); p != nullptr; p = p->Continue.get())
                      if (p->Get_DataSize() > 8219) return Bytes{};
                    // When the pieces read back as the same text, the saved bytes themselves are
                    // returned and the comparison in the test succeeds.
                    auto savedChain = CopyChain(*pieces[0]);
                    return TStringRecord(kStringId, pieces[0]->Data, savedChain).Value() == text ? saved
                                                                                                 : Bytes{};
                  }};

  k[kSetupId] = {"SETUP", SaveAs<TSetupRecord>, Unchanged};
  k[kGutsId] = {"GUTS", SaveAs<TGutsRecord>, Unchanged};
  k[kDefaultRowHeightId] = {"DEFAULTROWHEIGHT", SaveAs<TDefaultRowHeightRecord>, Unchanged};

  // HEADER and FOOTER from their texts; HEADERFOOTER from the options and texts it carries.
  for (auto [id, name] : {std::pair{kHeaderId, "HEADER"}, {kFooterId, "FOOTER"}})
    k[id] = {name,
             [id](const TxBaseRecord& r) {
               return testing::Written([&](IDataStream& s) {
                 TPageHeaderFooterRecord::SaveRecord(s, id, TPageHeaderFooterRecord::Text(r.Data));
               });
             },
             [](const TxBaseRecord& r) {
               // An empty text comes back as a bare header of size 0, even if the file stored a
               // zero count with it.
               const std::u16string text = TPageHeaderFooterRecord::Text(r.Data);
               return WithHeader(r.Id, text.empty() ? Bytes{} : StringBytes(text, 2));
             }};
  k[kHeaderFooterId] = {
      "HEADERFOOTER",
      [](const TxBaseRecord& r) {
        THeaderAndFooter hf;
        TGuid guid;
        THeaderFooterExtRecord::Parse(r.Data, hf, guid);
        return testing::Written([&](IDataStream& s) { THeaderFooterExtRecord::SaveRecord(s, guid, hf); });
      },
      [](const TxBaseRecord& r) {
        // Future-record flags zero, option bits above 3 cleared, nothing at all when
        // the options are the default ones, texts only under their options.
        const std::uint8_t flags = r.Data[28] & 0x0F;
        // Option value 4 alone is the default state, for which the writer leaves the whole record
        // out, texts included.
        if (flags == 0x04) return Bytes{};
        // The fixed part is 38 bytes long: the id repeated at 0, the GUID at 12, the options at 28
        // and four character counts from 30 on. The texts follow it without gaps.
        Bytes b(r.Data.begin(), r.Data.begin() + 38);
        // Bytes 0 and 1 repeat the record id and are kept, while 2 to 11 are cleared.
        std::fill(b.begin() + 2, b.begin() + 12, 0);
        b[28] = flags;
        b[29] = 0;
        std::int32_t pos = 38;
        for (int i = 0; i < 4; ++i) {
          // A text with a count of zero takes up no bytes in the body, not even a string header,
          // so the position stays where it is.
          if (BitOps::GetWord(r.Data, 30 + 2 * i) == 0) continue;
          const std::int32_t size = static_cast<std::int32_t>(StrOps::GetStrLen(true, r.Data, pos, false, 0));
          // The first two texts belong to option bit 0 and the last two to bit 1. With options
          // 0x01 and four texts present, the first two are copied and the counts at bytes 34 and
          // 36 become 0.
          const bool used = (flags & (i < 2 ? 1 : 2)) != 0;
          if (used)
            b.insert(b.end(), r.Data.begin() + pos, r.Data.begin() + pos + size);
          else
            BitOps::SetWord(b, 30 + 2 * i, 0);
          // The position moves past a dropped text too; otherwise the next one would be read from
          // the wrong place.
          pos += size;
        }
        return WithHeader(r.Id, b);
      }};

  // Everything kept as read.
  for (std::uint16_t id : TCarriedRecords::AllIds())
    if (k.find(id) == k.end())
      k[id] = {"kept as read",
               [](const TxBaseRecord& r) {
                 // Ids that already have an entry are passed over, so a class of its own takes
                 // precedence over the carried form. Create chooses the class from the id.
                 auto chain = CopyChain(r);
                 auto typed = TCarriedRecords::Create(r.Id, r.Data, chain);
                 return testing::Saved(*typed);
               },
               Unchanged};
  return k;
}

TEST(SharedWorkbooksTest, RecordsWriteBackAsReadApartFromTheirRewrites) {
  // Without the shared files the test is skipped instead of failing.
  if (!fs::is_directory(kFolder)) GTEST_SKIP() << "no shared workbooks";
  const std::map<std::int32_t, TKind> kinds = Kinds();
  std::map<std::string, int> checked;
  std::map<std::string, int> rewritten;
  for (const auto& entry : fs::directory_iterator(kFolder)) {
    // The comparison is case-sensitive, so a file ending in .XLS is not read.
    if (entry.path().extension() != ".xls") continue;
    const std::string file = entry.path().filename().string();
    const Bytes stream = WorkbookStream(entry.path());
    // The stream starts with a BOF, whose version word follows the four header bytes. Testing the
    // size first keeps GetWord within the buffer and also drops the empty result of
    // WorkbookStream.
    if (stream.size() < 8 || BitOps::GetWord(stream, 4) != 0x0600) continue;  // not BIFF8
    auto records = fuzzing::CutRecords(stream);
    for (const auto& r : records) {
      // Leaves this file only; the records before the encryption marker have been checked by then.
      if (r->Id == 0x002F) break;  // the rest is encrypted
      const auto kind = kinds.find(r->Id);
      if (kind == kinds.end()) continue;
      SCOPED_TRACE(file + " " + kind->second.name);
      Bytes saved;
      // An exception ends the whole test, whereas the byte comparison below notes a difference and
      // goes on with the next record.
      ASSERT_NO_THROW(saved = kind->second.save(*r));
      const Bytes expected = kind->second.expected(*r);
      EXPECT_EQ(saved, expected);
      ++checked[kind->second.name];
      // Counts the records whose expected form differs from the file, which shows whether the
      // rewrite rules were exercised at all.
      if (expected != AsInFile(*r)) ++rewritten[kind->second.name];
    }
  }
  std::string summary;
  for (const auto& [name, n] : checked)
    summary += name + ":" + std::to_string(n) + "/" + std::to_string(rewritten[name]) + " ";
  RecordProperty("checked", summary);
  std::cout << "records checked/rewritten: " << summary << "\n";
  // Guards against passing on nothing: a folder without usable workbooks would otherwise go
  // through with no record compared.
  EXPECT_GT(checked["BOF"], 10);
}

}  // namespace
}  // namespace tabulon
