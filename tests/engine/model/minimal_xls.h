#pragma once
// The smallest workbook other programs read: globals with four fonts, the fifteen style XFs, the
// default cell XF and further cell XFs, the Normal style, one BOUNDSHEET and the shared strings,
// then one sheet whose middle records the test writes, all in a compound file.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/model/shared_string_table.h"
#include "engine/records/mem_ole2.h"
#include "tests/engine/storage/cfb_builder.h"

namespace modeltest {

class TMinimalXls {
 public:
  // Cell XF n (n >= 1) of the sheet writes as file XF 15 + n; extraCellXFs of them exist, XF 1 with
  // the number format "0.00".
  static std::vector<std::uint8_t> Build(
      const tabulon::TSST& sst, const std::function<void(tabulon::IDataStream&, tabulon::TSaveData&)>& sheet,
      int extraCellXFs = 2) {
    return BuildWholeSheet(
        sst,
        [&](tabulon::IDataStream& stream, tabulon::TSaveData& saveData) {
          Bof(stream, 0x0010);
          sheet(stream, saveData);
          // WINDOW2: gridlines, headers, zeros, outline symbols, the sheet selected and shown.
          Raw(stream, 0x023E, {0xB6, 0x06, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
          Raw(stream, 0x000A, {});
        },
        extraCellXFs);
  }

  // The same globals; wholeSheet writes the sheet substream from its BOF to its EOF.
  static std::vector<std::uint8_t> BuildWholeSheet(
      const tabulon::TSST& sst,
      const std::function<void(tabulon::IDataStream&, tabulon::TSaveData&)>& wholeSheet,
      int extraCellXFs = 2) {
    tabulon::TSaveData saveData;
    saveData.StyleXFMap.assign(15, 0);
    tabulon::MemOle2 globals;
    WriteGlobals(globals, saveData, sst, extraCellXFs, 0);
    const auto sheetOffset = static_cast<std::uint32_t>(globals.GetBytes().size());
    tabulon::MemOle2 stream;
    WriteGlobals(stream, saveData, sst, extraCellXFs, sheetOffset);
    wholeSheet(stream, saveData);
    // Some readers take a stream below 4,096 bytes from the mini stream whatever the header says:
    // the workbook stream is padded past it.
    std::vector<std::uint8_t> workbook = stream.GetBytes();
    if (workbook.size() < 4096) workbook.resize(4096, 0);
    std::vector<cfbtest::Entry> entries(2);
    entries[0] = {u"Root Entry", 5, -1, -1, 1, {}};
    entries[1] = {u"Workbook", 2, -1, -1, -1, workbook};
    return cfbtest::Build(entries).bytes;
  }

 private:
  static void Raw(tabulon::IDataStream& s, std::uint16_t id, const std::vector<std::uint8_t>& body) {
    s.WriteHeader(id, static_cast<std::uint16_t>(body.size()));
    if (!body.empty()) s.WriteRaw(body, static_cast<std::int32_t>(body.size()));
  }
  static void Bof(tabulon::IDataStream& s, std::uint8_t type) {
    Raw(s, 0x0809, {0x00, 0x06, type, 0x00, 0xBB, 0x0D, 0xCC, 0x07, 0, 0, 0, 0, 0x06, 0, 0, 0});
  }
  static void WriteGlobals(tabulon::IDataStream& s, tabulon::TSaveData& saveData, const tabulon::TSST& sst,
                           int extraCellXFs, std::uint32_t sheetOffset) {
    Bof(s, 0x05);
    Raw(s, 0x0042, {0xB0, 0x04});
    Raw(s, 0x003D, {0, 0, 0, 0, 0x00, 0x40, 0x00, 0x20, 0x38, 0, 0, 0, 0, 0, 1, 0, 0x58, 0x02});
    for (int i = 0; i < 4; ++i)
      Raw(s, 0x0031,
          {0xC8, 0, 0, 0, 0xFF, 0x7F, 0x90, 0x01, 0, 0, 0, 0, 0, 0, 5, 0, 'A', 'r', 'i', 'a', 'l'});
    const std::vector<std::uint8_t> styleXF = {0, 0, 0, 0, 0xF5, 0xFF, 0x20, 0, 0,    0,
                                               0, 0, 0, 0, 0,    0,    0,    0, 0xC0, 0x20};
    for (int i = 0; i < 15; ++i) Raw(s, 0x00E0, styleXF);
    std::vector<std::uint8_t> cellXF = {0, 0, 0, 0, 0x01, 0x00, 0x20, 0, 0,    0,
                                        0, 0, 0, 0, 0,    0,    0,    0, 0xC0, 0x20};
    Raw(s, 0x00E0, cellXF);
    for (int i = 0; i < extraCellXFs; ++i) {
      cellXF[2] = i == 0 ? 2 : 0;
      Raw(s, 0x00E0, cellXF);
    }
    Raw(s, 0x0293, {0x00, 0x80, 0x00, 0xFF});
    std::vector<std::uint8_t> sheet = {0, 0, 0, 0, 0, 0, 6, 0, 'S', 'h', 'e', 'e', 't', '1'};
    for (int k = 0; k < 4; ++k)
      sheet[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(sheetOffset >> (8 * k));
    Raw(s, 0x0085, sheet);
    sst.SaveToStream(s, saveData);
    Raw(s, 0x000A, {});
  }
};

}  // namespace modeltest
