// The records that follow a FORMULA record (ARRAY and TABLE), shared formulas expanded into a cell,
// and the questions a formula answers about the array or data table it belongs to.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/address.h"
#include "engine/core/cell_range.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_consts.h"
#include "engine/formula/array_record.h"
#include "engine/formula/biff8_to_tokens.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_record.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/table_record.h"
#include "engine/formula/token_manipulator.h"
#include "engine/model/cell_list_interface.h"
#include "engine/package/open_xml_writer.h"
#include "engine/records/base_record.h"
#include "engine/records/mem_ole2.h"
#include "platform/rtl/stream.h"
#include "tests/engine/formula/parser_workbook.h"
#include "tests/support/test_text.h"

namespace tabulon::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each UTF-16 unit is cut to one char, so only ASCII text comes through unchanged; the texts
// compared in these tests stay within that range.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// The workbook acts as its own name list, which its base class makes possible. A name added to it,
// such as Rate, is therefore in the list that the code under test is given.
class TRecordWorkbook : public TParserWorkbook {
 public:
  INameRecordList* GetNameRecordList() override { return this; }
};

// The store as a formula asks it: which cell owns which ARRAY or TABLE record.
class TFakeCells : public ICellList {
 public:
  // The fake holds neither a workbook nor globals, so whatever asks the store for them gets null.
  TExcelFile* Get_Workbook() const override { return nullptr; }
  TWorkbookGlobals* Get_Globals() const override { return nullptr; }
  // Finds a record only for the exact cell that was entered, not for the cells its range covers. A
  // member of an array must therefore pass the position its pointer token names, not its own. The
  // record still belongs to the formula.
  TArrayRecord* FoundArrayFormula(std::int32_t row, std::int32_t col) const override {
    const auto it = formulas.find({row, col});
    return it != formulas.end() ? it->second->Get_ArrayRecord() : nullptr;
  }
  TTableRecord* FoundTableFormula(std::int32_t row, std::int32_t col) const override {
    const auto it = formulas.find({row, col});
    return it != formulas.end() ? it->second->Get_TableRecord() : nullptr;
  }
  // Keys are zero-based (row, column). The pointers do not own the formulas, so the records a test
  // enters here must live as long as the lookups. Tests enter only the cells that own an ARRAY or
  // TABLE record.
  std::map<std::pair<std::int32_t, std::int32_t>, TFormulaRecord*> formulas;
};

class FormulaFollowersTest : public ::testing::Test {
 protected:
  TRecordWorkbook xls;

  // A FORMULA body at (row, col): result 1.0, the flags, reserved 11 22 33 44, then tokens.
  static Bytes FormulaBody(std::int32_t row, std::int32_t col, const std::string& tokens,
                           const std::string& flags = "00 00") {
    // Builds the body without a record header: 2 bytes each for row, column and format index, 8
    // for the result, 2 for flags, 4 reserved, 2 for the token length, then the tokens. That is 22
    // bytes before the first token.
    const Bytes t = Hex(tokens);
    // Numbers are little-endian, so cell (10, 4) starts 0A 00 04 00. The column's high byte is
    // fixed at 0, which limits the helper to columns 0 to 255.
    Bytes b{static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(row >> 8),
            static_cast<std::uint8_t>(col), 0};
    const Bytes rest = Hex("0F 00 00 00 00 00 00 00 F0 3F " + flags + " 11 22 33 44");
    b.insert(b.end(), rest.begin(), rest.end());
    // Only the low byte of the token length is filled in, so the tokens must be shorter than 256
    // bytes.
    b.push_back(static_cast<std::uint8_t>(t.size()));
    b.push_back(0);
    b.insert(b.end(), t.begin(), t.end());
    return b;
  }
  // tExp and tTbl pointing to (row, col).
  static std::string Pointer(int id, std::int32_t row, std::int32_t col) {
    // Yields five hex bytes: the token id, then row and column with the low byte first. Pointer(1,
    // 10, 4) gives "01 0A 00 04 00", which is 14 characters and fits the buffer easily.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02X %02X %02X %02X %02X", id, row & 0xFF, row >> 8, col & 0xFF,
                  col >> 8);
    return buf;
  }
  std::unique_ptr<TFormulaRecord> LoadFormula(const Bytes& body) {
    return TFormulaRecord::CreateFromBiff8(&xls, body, &xls.Cache);
  }
  Bytes Save(const TFormulaRecord& r) {
    MemOle2 stream;
    TSaveData sd;
    sd.ExcelFile = &xls;
    // The record is saved at its own row, so the bytes are those of an unmoved cell.
    r.SaveToStream(stream, sd, r.Get_Row());
    return stream.GetBytes();
  }
  std::string Text(const TFormulaRecord& r) {
    // The text is made from a clone, so a cell that shares its tokens still shares them
    // afterwards; GetData would make it take its own. The cell's row and column are needed to
    // resolve relative references.
    auto tokens = r.CloneData();
    return Narrow(TFormulaConvertInternalToText::AsString(*tokens, r.Get_Row(), r.Get_Col(), &xls));
  }
};

// The ARRAY record, from the file and typed, is written from the anchor's cell with its size.
TEST_F(FormulaFollowersTest, ArrayRecordIsWrittenFromItsAnchorCell) {
  // Read at rows 0-2, columns 0-1: only the 3 x 2 size survives the move to (10, 4).
  const Bytes arrayBody = Hex("00 00 02 00 00 01 03 00 AA BB CC DD 03 00 1E 07 00");
  // The tExp token points at the cell's own position, which is what makes this cell the anchor of
  // the array.
  auto loaded = LoadFormula(FormulaBody(10, 4, Pointer(1, 10, 4)));
  loaded->Set_ArrayRecord(TArrayRecord::CreateFromBiff8(&xls, TArrayRecord::kId, arrayBody, &xls.Cache));
  // What the record writes starts at the result. The record header, row, column and format index
  // do not appear in these bytes.
  const std::string formula = "00 00 00 00 00 00 F0 3F 00 00 11 22 33 44 05 00 01 0A 00 04 00";
  const Bytes saved = Save(*loaded);
  // Rows 10 and 12, column word 0x0504, flags 0x0003 kept, reserved bytes kept until recalculated.
  EXPECT_EQ(ToHex(saved), formula + " 21 02 11 00 0A 00 0C 00 04 05 03 00 AA BB CC DD 03 00 1E 07 00");
  // TotalSize counts the whole FORMULA record, including the 10 bytes not written here: a 4-byte
  // header and 2 bytes each for row, column and format index. Here 42 bytes are saved and the
  // total is 52.
  EXPECT_EQ(loaded->TotalSize(), static_cast<std::int32_t>(saved.size()) + 10);
  // Recalculation clears only the ARRAY record's reserved bytes, AA BB CC DD. The FORMULA record's
  // own 11 22 33 44 must stay as they were.
  loaded->Get_ArrayRecord()->Set_Recalculated(true);
  EXPECT_EQ(ToHex(Save(*loaded)),
            formula + " 21 02 11 00 0A 00 0C 00 04 05 03 00 00 00 00 00 03 00 1E 07 00");

  // Typed: the array record is made from the range and has no reserved bytes of its own.
  auto typed = TFormulaRecord::Create(
      3, 1, TXlsCellRange::Create(3, 1, 3, 3), ParseFormulaText(&xls, 1, u"=1", false),
      ParseFormulaText(&xls, 1, u"=2", false), TSingleFormulaValue(1.0), 0, 0x0001, false);
  const Bytes typedBytes = Save(*typed);
  // The comparison starts at the ARRAY header, so the FORMULA part is left out. The range (3, 1)
  // to (3, 3) becomes rows 03 00 03 00 and columns 01 03, and =2 becomes the integer token 1E 02
  // 00.
  EXPECT_EQ(ToHex(typedBytes).substr(ToHex(typedBytes).find("21 02")),
            "21 02 11 00 03 00 03 00 01 03 01 00 00 00 00 00 03 00 1E 02 00");
  EXPECT_EQ(typed->TotalSize(), static_cast<std::int32_t>(typedBytes.size()) + 10);

  // Without the anchor's position there is nothing to write.
  MemOle2 stream;
  TSaveData sd;
  EXPECT_THROW(typed->Get_ArrayRecord()->SaveToStream(stream, sd, 0), ETabulonCoreException);
  EXPECT_THROW(
      TArrayRecord::CreateFromBiff8(&xls, TArrayRecord::kId, Hex("00 00 02 00 00 01 03 00"), &xls.Cache),
      ETabulonXlsAdapterException);
}

// The 16-byte body holds first and last row as words, first and last column as bytes, then flags
// and the row and column of both inputs as words. Bit 0x0002 is the one dropped on load, and
// 0x0010 marks the first input as deleted. In the second case the column word 00 01 is 256, one
// past the last column, 255.
TEST_F(FormulaFollowersTest, TableRecordLoadsAndSavesItsFlagsAndInputs) {
  struct TCase {
    const char* body;
    std::int32_t flags;
    std::int32_t input1Row, input1Col;
    const char* saved;
  };
  const TCase cases[] = {
      // The calculate-on-load bit is dropped on load.
      {"01 00 03 00 07 07 03 00 00 00 06 00 00 00 00 00", 0x0001, 0, 6,
       "01 00 03 00 07 07 01 00 00 00 06 00 00 00 00 00"},
      // A column past the format's last one: the input is deleted.
      {"01 00 03 00 07 07 00 00 04 00 00 01 00 00 00 00", 0x0010, -1, -1,
       "01 00 03 00 07 07 10 00 FF FF FF FF 00 00 00 00"},
      // Marked deleted in the file: its coordinates no longer count.
      {"01 00 03 00 07 07 10 00 04 00 02 00 00 00 00 00", 0x0010, -1, -1,
       "01 00 03 00 07 07 10 00 FF FF FF FF 00 00 00 00"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.body);
    auto t = TTableRecord::CreateFromBiff8(TTableRecord::kId, Hex(c.body));
    EXPECT_EQ(t->F.Flags, c.flags);
    EXPECT_EQ(t->F.Input1Row, c.input1Row);
    EXPECT_EQ(t->F.Input1Col, c.input1Col);
    // A deleted first input has -1 for both coordinates, which are written as FF FF. In these
    // cases the flag and the negative column must agree.
    EXPECT_EQ(t->IsDeleted1(), c.input1Col < 0);
    MemOle2 stream;
    t->SaveToStream(stream);
    EXPECT_EQ(ToHex(stream.GetBytes()), std::string("36 02 10 00 ") + c.saved);
    // A TABLE record writes its own header, so its total equals the bytes in the stream, with no
    // 10 bytes to add as for a FORMULA record.
    EXPECT_EQ(t->TotalSize(), static_cast<std::int32_t>(stream.GetBytes().size()));
  }
  // An input row the format cannot hold is written as deleted; the record keeps its own values.
  auto big = TTableRecord::Create(TTableRecord::kId, 0x0004, 0, 1, 2, 1, 70000, 0, 0, 0);
  MemOle2 stream;
  big->SaveToStream(stream);
  // Row 70000 does not fit in 16 bits, so the input is written as FF FF FF FF and the flags become
  // 0x0004 | 0x0010 = 0x0014.
  EXPECT_EQ(ToHex(stream.GetBytes()), "36 02 10 00 00 00 02 00 01 01 14 00 FF FF FF FF 00 00 00 00");
  // The deleted mark exists only in the written bytes. If saving changed the record itself, the
  // input would be lost for every later use.
  EXPECT_EQ(big->F.Flags, 0x0004);
  EXPECT_EQ(big->F.Input1Row, 70000);
  // Four bytes hold only the two rows, so the body is rejected instead of being read past its end.
  EXPECT_THROW(TTableRecord::CreateFromBiff8(TTableRecord::kId, Hex("01 00 03 00")),
               ETabulonXlsAdapterException);
}

// These bodies are longer than 16 bytes because input rows take 4 bytes. With one input, only its
// row is wide: 8 + 4 + 2 + 4 = 18 bytes. With two inputs both rows are wide: 8 + 6 + 6 = 20 bytes.
// The row 00 00 10 00 is 1048576, one past the last row of the largest sheet, so the second input
// gets the deleted bit 0x0020.
TEST_F(FormulaFollowersTest, TableRecordReadsInputRowsOfThirtyTwoBits) {
  using F = TTableRecord::TFields;
  struct TCase {
    const char* what;
    const char* body;
    F expected;
    const char* saved;
  };
  const TCase cases[] = {
      {"one input in 18 bytes",
       "02 00 04 00 04 04 03 00 2B 01 00 00 02 00 00 00 00 00",
       {0x0001, 2, 4, 4, 4, 299, 2, 0, 0},
       "02 00 04 00 04 04 01 00 2B 01 02 00 00 00 00 00"},
      {"two inputs in 20 bytes",
       "0C 00 0D 00 0C 0D 0B 00 03 00 00 00 01 00 2B 01 00 00 02 00",
       {0x0009, 12, 13, 12, 13, 3, 1, 299, 2},
       "0C 00 0D 00 0C 0D 09 00 03 00 01 00 2B 01 02 00"},
      {"a second input row no sheet holds",
       "0C 00 0D 00 0C 0D 08 00 03 00 00 00 01 00 00 00 10 00 02 00",
       {0x0028, 12, 13, 12, 13, 3, 1, -1, -1},
       "0C 00 0D 00 0C 0D 28 00 03 00 01 00 FF FF FF FF"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = TTableRecord::CreateFromBiff8(TTableRecord::kId, Hex(c.body));
    const F& f = t->F;
    // Comparing all nine fields as one vector makes a failure print them together, which shows at
    // once whether the fields were read at the wrong offset.
    EXPECT_EQ(std::vector<std::int32_t>({f.Flags, f.FirstRow, f.LastRow, f.FirstCol, f.LastCol, f.Input1Row,
                                         f.Input1Col, f.Input2Row, f.Input2Col}),
              std::vector<std::int32_t>({c.expected.Flags, c.expected.FirstRow, c.expected.LastRow,
                                         c.expected.FirstCol, c.expected.LastCol, c.expected.Input1Row,
                                         c.expected.Input1Col, c.expected.Input2Row, c.expected.Input2Col}));
    // Written back in the 16 bytes every reader knows.
    MemOle2 stream;
    // Row 299 is 0x012B and fits in 16 bits, so it goes out as 2B 01 and the longer body shrinks
    // back to 16 bytes.
    t->SaveToStream(stream);
    EXPECT_EQ(ToHex(stream.GetBytes()), std::string("36 02 10 00 ") + c.saved);
  }
}

TEST_F(FormulaFollowersTest, TableRecordFollowsInsertedMovedAndCopiedCells) {
  using F = TTableRecord::TFields;
  // Results B6:C8 (rows 5-7, columns 1-2), inputs at (9, 1) and (2, 5).
  const F base{0x0008, 5, 7, 1, 2, 9, 1, 2, 5};
  // Every case starts from a fresh record with the values of base. Create takes the range as two
  // corners (row, column, row, column), while the fields list both rows before both columns.
  auto make = [&] { return TTableRecord::Create(TTableRecord::kId, 0x0008, 5, 1, 7, 2, 9, 1, 2, 5); };
  auto same = [](const F& a, const F& b) {
    return a.Flags == b.Flags && a.FirstRow == b.FirstRow && a.LastRow == b.LastRow &&
           a.FirstCol == b.FirstCol && a.LastCol == b.LastCol && a.Input1Row == b.Input1Row &&
           a.Input1Col == b.Input1Col && a.Input2Row == b.Input2Row && a.Input2Col == b.Input2Col;
  };
  // The last column as a zero-based index, so moving column 1 or higher right by this amount
  // leaves the sheet.
  const std::int32_t maxCol = TTbnConsts::Max_Columns();
  struct TCase {
    const char* what;
    std::function<void(TTableRecord&)> change;
    F expected;
    // The code carried by the exception. When it is not 0, the expected fields are those of base,
    // because a refused change must leave the record as it was.
    std::int32_t error;  // 0: none
  };
  // Inserting 3 rows twice above moves everything down by 6: rows 5 to 7 become 11 to 13, and the
  // inputs go from 9 to 15 and from 2 to 8. Inserting two columns in rows 0 to 3 only moves the
  // input at (2, 5) to (2, 7). The move from (5, 1) to (20, 3) adds 15 rows and 2 columns to what
  // lies inside the moved range, so the input at (2, 5) stays. A copy shifts the results and both
  // inputs alike.
  const TCase cases[] = {
      {"2 copies of a 3-row range above",
       [](TTableRecord& t) { t.ArrangeInsertRange(TXlsCellRange::Create(1, 0, 3, 20), 2, 0); },
       {0x0008, 11, 13, 1, 2, 15, 1, 8, 5},
       0},
      {"columns left of the second input, in its rows",
       [](TTableRecord& t) { t.ArrangeInsertRange(TXlsCellRange::Create(0, 3, 3, 4), 0, 1); },
       {0x0008, 5, 7, 1, 2, 9, 1, 2, 7},
       0},
      {"an input pushed off the sheet becomes deleted",
       [=](TTableRecord& t) { t.ArrangeInsertRange(TXlsCellRange::Create(2, 5, 2, maxCol), 0, 1); },
       {0x0028, 5, 7, 1, 2, 9, 1, -1, -1},
       0},
      {"results pushed off the sheet", [=](TTableRecord& t) { t.ArrangeCopyRange(0, maxCol); }, base, 50},
      {"a move through the first column only",
       [](TTableRecord& t) { t.ArrangeMoveRange(TXlsCellRange::Create(5, 1, 7, 1), 20, 1); }, base, 68},
      {"a move of the whole table and an input",
       [](TTableRecord& t) { t.ArrangeMoveRange(TXlsCellRange::Create(5, 1, 9, 2), 20, 3); },
       {0x0008, 20, 22, 3, 4, 24, 3, 2, 5},
       0},
      // Cells of the table's columns that lie elsewhere do not touch it.
      {"a move below the table in its first column",
       [](TTableRecord& t) { t.ArrangeMoveRange(TXlsCellRange::Create(30, 1, 40, 1), 50, 1); }, base, 0},
      {"a copy", [](TTableRecord& t) { t.ArrangeCopyRange(1, 2); }, {0x0008, 6, 8, 3, 4, 10, 3, 3, 7}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = make();
    std::int32_t error = 0;
    try {
      c.change(*t);
    } catch (const ETabulonXlsAdapterException& e) {
      // The exception is caught here instead of being expected by a macro, so that the fields can
      // still be compared after a refused change.
      error = e.ErrorCode();
    }
    EXPECT_EQ(error, c.error);
    // Off-sheet results and a split table are errors, while an off-sheet input is only marked
    // deleted. This check also proves that nothing was half changed before the throw.
    EXPECT_TRUE(same(t->F, c.expected));
  }
}

TEST_F(FormulaFollowersTest, FormulaWithTableWritesItAfterItselfAndSizesMatch) {
  // The tTbl token points to the formula's own cell, so this is the cell that owns the table.
  auto f = LoadFormula(FormulaBody(1, 7, Pointer(2, 1, 7)));
  f->Set_TableRecord(TTableRecord::CreateFromBiff8(TTableRecord::kId,
                                                   Hex("01 00 03 00 07 07 00 00 00 00 00 00 00 00 00 00")));
  f->SetFormulaValue(u"x");
  const Bytes saved = Save(*f);
  // A text result adds a STRING record, which must come after the TABLE record: length 4, one
  // character, a zero byte for 8-bit characters, then 78 for x.
  EXPECT_EQ(ToHex(saved).substr(ToHex(saved).find("36 02")),
            "36 02 10 00 01 00 03 00 07 07 00 00 00 00 00 00 00 00 00 00 07 02 04 00 01 00 00 78");
  EXPECT_EQ(f->TotalSize(), static_cast<std::int32_t>(saved.size()) + 10);
  // DoCopyTo returns a pointer to the base type, so ownership is released and taken up again under
  // the formula type.
  auto copy = std::unique_ptr<TFormulaRecord>(static_cast<TFormulaRecord*>(f->DoCopyTo(nullptr).release()));
  ASSERT_NE(copy->Get_TableRecord(), nullptr);
  // The copy has a TABLE record of its own, so moving one formula's table cannot change the
  // other's.
  EXPECT_NE(copy->Get_TableRecord(), f->Get_TableRecord());
}

// Both groups cover 3 rows by 2 columns: rows 10 to 12 with columns 4 and 5, and rows 1 to 3 with
// columns 7 and 8. The last argument of a span is true only for the cell that owns the record.
TEST_F(FormulaFollowersTest, ArrayAndTableMembershipAndSpans) {
  TFakeCells cells;
  auto anchor = LoadFormula(FormulaBody(10, 4, Pointer(1, 10, 4)));
  anchor->Set_ArrayRecord(TArrayRecord::CreateFromBiff8(
      &xls, TArrayRecord::kId, Hex("0A 00 0C 00 04 05 00 00 00 00 00 00 03 00 1E 07 00"), &xls.Cache));
  auto member = LoadFormula(FormulaBody(12, 5, Pointer(1, 10, 4)));
  // Its token points to (0, 0), where the store has no entry, so the formula must be treated as
  // belonging to no array.
  auto stray = LoadFormula(FormulaBody(2, 2, Pointer(1, 0, 0)));
  auto tableFirst = LoadFormula(FormulaBody(1, 7, Pointer(2, 1, 7)));
  tableFirst->Set_TableRecord(TTableRecord::Create(TTableRecord::kId, 0, 1, 7, 3, 8, 0, 6, 0, 0));
  auto tableCell = LoadFormula(FormulaBody(3, 8, Pointer(2, 1, 7)));
  auto plain = LoadFormula(FormulaBody(0, 0, "1E 01 00"));
  // Only the two owners are entered. A member has to be resolved through its pointer token and
  // this map.
  cells.formulas = {{{10, 4}, anchor.get()}, {{1, 7}, tableFirst.get()}};

  struct TCase {
    const char* what;
    const TFormulaRecord* formula;
    TFormulaSpan span;
  };
  const TCase cases[] = {
      {"array anchor", anchor.get(), TFormulaSpan::Create(3, 2, true)},
      {"array member", member.get(), TFormulaSpan::Create(3, 2, false)},
      {"pointer to a cell without an array", stray.get(), TFormulaSpan::Create()},
      {"table owner", tableFirst.get(), TFormulaSpan::Create(3, 2, true)},
      {"table cell", tableCell.get(), TFormulaSpan::Create(3, 2, false)},
      {"plain formula", plain.get(), TFormulaSpan::Create()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.formula->GetSpan(cells), c.span);
  }
  TArrayRecord* array = nullptr;
  std::int32_t row = -1, col = -1, rows = -1, cols = -1;
  EXPECT_TRUE(member->HasArrayFormula(cells, array, row, col, rows, cols));
  EXPECT_EQ(array, anchor->Get_ArrayRecord());
  EXPECT_EQ(std::vector<std::int32_t>({row, col, rows, cols}), std::vector<std::int32_t>({10, 4, 3, 2}));
  EXPECT_FALSE(stray->HasArrayFormula(cells, array, row, col, rows, cols));
  // The previous call left a valid record and size in these variables. A failed lookup must clear
  // them all, or the caller would go on with the old array.
  EXPECT_EQ(array, nullptr);
  EXPECT_EQ(std::vector<std::int32_t>({row, col, rows, cols}), std::vector<std::int32_t>({0, 0, 0, 0}));
  TTableRecord* table = nullptr;
  // The member's token is a tExp, so it does not count as part of a table although it does belong
  // to an array.
  EXPECT_FALSE(member->HasTableFormula(cells, table, row, col, rows, cols));
  EXPECT_TRUE(tableCell->HasTableFormula(cells, table, row, col, rows, cols));
  EXPECT_EQ(table, tableFirst->Get_TableRecord());
}

TEST_F(FormulaFollowersTest, SharedFormulaIsExpandedIntoEachCell) {
  // A shared formula's tokens as a SHRFMLA record holds them: one row down, same column, both
  // relative.
  bool subtotal = false, aggregate = false;
  // The token is a relative reference: row offset 01 00, then the column word C000, whose two top
  // bits mark row and column as relative and whose low byte is offset 0.
  const Bytes shared = Hex("2C 01 00 00 C0");
  auto tokens =
      TTokenManipulator::CreateFromBiff8(&xls, 5, 2, shared, 0, 5, true, subtotal, aggregate, &xls.Cache);
  // Both rows use the same token list. Expanding it for row 5 must leave it unchanged, or row 9
  // would get a wrong reference.
  for (std::int32_t row : {5, 9}) {
    SCOPED_TRACE(row);
    auto f = LoadFormula(FormulaBody(row, 2, Pointer(1, 5, 2), "0F 00"));
    f->MixShared(*tokens, row, TGridSize::Rows64K);
    // One row is added for the offset and one because the text counts from 1, so row 5 gives C7
    // and row 9 gives C11.
    EXPECT_EQ(Text(*f), "=C" + std::to_string(row + 2));
    // Bit 0x0008 marks a cell of a shared formula. It goes once the cell has its own tokens,
    // turning 0x000F into 0x0007, and the other flags stay.
    EXPECT_EQ(f->Get_OptionFlags(), 0x0007);
    EXPECT_FALSE(f->IsArrayFormula());
  }
  // The subtotal marks follow the new tokens.
  auto f = LoadFormula(FormulaBody(0, 0, "1E 01 00"));
  f->MixShared(*ParseFormulaText(&xls, 1, u"=SUBTOTAL(9,A1)", false), 0, TGridSize::Rows64K);
  EXPECT_TRUE(f->Get_HasSubtotal());
  // Replacing the tokens again must also take the mark away, not only set it.
  f->MixShared(*ParseFormulaText(&xls, 1, u"=1", false), 0, TGridSize::Rows64K);
  EXPECT_FALSE(f->Get_HasSubtotal());
}

// A cell that keeps the shared tokens reads, saves and copies as a cell given its own expanded
// copy does; asking for its own tokens hands it that copy.
TEST_F(FormulaFollowersTest, CellsSharingTheTokensMatchTheirExpandedCopies) {
  struct TCase {
    const char* what;
    const char* tokens;  // as a SHRFMLA record holds them, read for the formula's first cell (5, 2)
    std::int32_t row;
    bool shares;
    const char* text;
  };
  // In the area, row 5 is absolute and stays 6 in the text, while the last row is 9 + 2 = 11,
  // shown as 12, and the last column is 2 + 1 = 3, shown as D. In the subtotal, FF FF is -1, so
  // row 9 refers to row 8, shown as 9. From row 65535 an offset of 1 wraps to row 0, which gives
  // C1.
  const TCase cases[] = {
      {"one row down", "2C 01 00 00 C0", 9, true, "=C11"},
      {"an area, its first row absolute", "2D 05 00 02 00 00 40 01 C0", 9, true, "=C$6:D12"},
      {"subtotal of the row above", "1E 09 00 2C FF FF 00 C0 42 02 58 01", 9, true, "=SUBTOTAL(9,C9)"},
      {"a 3-D reference", "3A 00 00 01 00 FF C0", 9, true, "=Sheet2!B11"},
      // The expanded copy wraps at the file's grid; the shared tokens would not.
      {"past the last row", "2C 01 00 00 C0", 65535, false, "=C1"},
  };
  // Entry 0 stands for the sheet with index 1 in this workbook, which the 3-D reference needs to
  // read as Sheet2.
  xls.Entries = {TParserWorkbook::TEntry{u"", false, 1, 1, u"", u"", {}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    bool subtotal = false, aggregate = false;
    const Bytes bytes = Hex(c.tokens);
    auto tokens = TTokenManipulator::CreateFromBiff8(
        &xls, 5, 2, bytes, 0, static_cast<std::int32_t>(bytes.size()), true, subtotal, aggregate, &xls.Cache);
    // The holder gets a clone, so the original list stays available for the expanded copies it is
    // compared with.
    auto shared = std::make_shared<TSharedTokens>(tokens->Clone(false, nullptr), TGridSize::Rows64K);
    auto own = LoadFormula(FormulaBody(c.row, 2, Pointer(1, 5, 2), "08 00"));
    own->MixShared(*tokens, c.row, TGridSize::Rows64K);
    auto cell = LoadFormula(FormulaBody(c.row, 2, Pointer(1, 5, 2), "08 00"));
    cell->ShareTokens(shared, c.row);
    // When the shared tokens do not fit the row, ShareTokens gives the cell an expanded copy
    // instead, so the cell is valid either way.
    EXPECT_EQ(cell->Get_SharesTokens(), c.shares);
    // Read straight from the body without its own token, where the tokens fit the cell.
    auto read =
        TFormulaRecord::CreateSharingFromBiff8(FormulaBody(c.row, 2, Pointer(1, 5, 2), "09 00"), shared);
    // Unlike ShareTokens, this way of reading has no fallback: it returns null when the tokens do
    // not fit, and the caller must load the cell in the ordinary way.
    ASSERT_EQ(read != nullptr, c.shares);
    if (read != nullptr) {
      EXPECT_TRUE(read->Get_SharesTokens());
      EXPECT_EQ(Text(*read), c.text);
      EXPECT_EQ(read->Get_OptionFlags(), 0x0001);
      EXPECT_EQ(read->Get_HasSubtotal(), own->Get_HasSubtotal());
      // Result, flags and reserved bytes as read; the shared bit is not written.
      auto kept = LoadFormula(FormulaBody(c.row, 2, Pointer(1, 5, 2), "01 00"));
      kept->MixShared(*tokens, c.row, TGridSize::Rows64K);
      EXPECT_EQ(ToHex(Save(*read)), ToHex(Save(*kept)));
      // A cell that alone keeps the shared tokens, given them again as a formula of its own: it
      // copies them before it lets them go.
      auto alone = TFormulaRecord::CreateSharingFromBiff8(
          FormulaBody(c.row, 2, Pointer(1, 5, 2), "09 00"),
          std::make_shared<TSharedTokens>(tokens->Clone(false, nullptr), TGridSize::Rows64K));
      ASSERT_NE(alone, nullptr);
      alone->MixShared(alone->Get_HeldTokens(), c.row, TGridSize::Rows64K);
      EXPECT_FALSE(alone->Get_SharesTokens());
      EXPECT_EQ(Text(*alone), c.text);
      EXPECT_EQ(ToHex(Save(*alone)), ToHex(Save(*kept)));
    }
    EXPECT_EQ(Text(*cell), c.text);
    EXPECT_EQ(Narrow(cell->GetValue(nullptr, nullptr).Text.Value()),
              Narrow(own->GetValue(nullptr, nullptr).Text.Value()));
    EXPECT_EQ(cell->Get_OptionFlags(), own->Get_OptionFlags());
    EXPECT_EQ(cell->Get_HasSubtotal(), own->Get_HasSubtotal());
    EXPECT_EQ(cell->HasExternRefs(), own->HasExternRefs());
    EXPECT_FALSE(cell->IsArrayFormula());
    // Saved before the cell takes its own tokens, so the same bytes can be compared once more
    // after that change.
    const Bytes saved = Save(*own);
    EXPECT_EQ(ToHex(Save(*cell)), ToHex(saved));
    EXPECT_EQ(cell->TotalSize(), own->TotalSize());
    auto copy = cell->MemberwiseClone();
    const auto& copied = static_cast<const TFormulaRecord&>(*copy);
    // A clone of a sharing cell goes on sharing, without expanding the tokens.
    EXPECT_EQ(copied.Get_SharesTokens(), c.shares);
    EXPECT_EQ(Text(copied), c.text);
    // Its own tokens, once asked for, are the expanded copy's.
    EXPECT_TRUE(cell->GetData().SameTokens(&own->GetData()));
    EXPECT_FALSE(cell->Get_SharesTokens());
    EXPECT_EQ(ToHex(Save(*cell)), ToHex(saved));
  }
}

// Only a body whose one token is tExp can be read as a cell of a shared formula.
TEST_F(FormulaFollowersTest, OnlyALoneExpTokenMarksACellOfASharedFormula) {
  struct TCase {
    const char* what;
    std::string tokens;
    bool lone;
  };
  // The last case is as long as a lone tExp, five bytes, so length alone cannot decide; the token
  // id has to be checked too.
  const TCase cases[] = {
      {"tExp", Pointer(1, 5, 2), true},
      {"tTbl", Pointer(2, 5, 2), false},
      {"tExp and another token", Pointer(1, 5, 2) + " 1E 01 00", false},
      {"one cell reference", "24 05 00 02 C0", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::int64_t key = -1;
    EXPECT_EQ(TFormulaRecord::IsLoneExp(FormulaBody(9, 2, c.tokens), key), c.lone);
    // The same answer and key as the parsed record gives.
    std::int64_t parsedKey = -1;
    EXPECT_EQ(LoadFormula(FormulaBody(9, 2, c.tokens))->IsExp(parsedKey), c.lone);
    // The key is compared only for a lone tExp; for the other bodies the test demands nothing of
    // it.
    if (c.lone) {
      EXPECT_EQ(key, parsedKey);
    }
  }
  // A body cut short is no lone tExp.
  Bytes cut = FormulaBody(9, 2, Pointer(1, 5, 2));
  // The length field still announces five token bytes, but only four follow.
  cut.pop_back();
  std::int64_t key = 0;
  EXPECT_FALSE(TFormulaRecord::IsLoneExp(cut, key));
}

// Only entry 0 counts as a sheet of this workbook; entry 1 is the one that names Other.xls.
class TLocalSheets : public ILocalSheets {
 public:
  bool IsLocalSheet(std::int32_t externSheet) override { return externSheet == 0; }
};

TEST_F(FormulaFollowersTest, ExternalReferencesAndLinks) {
  xls.Entries = {TParserWorkbook::TEntry{u"", false, 1, 1, u"", u"", {}},
                 TParserWorkbook::TEntry{u"Other.xls", false, -1, -1, u"S", u"S", {}}};
  xls.AddNameText(u"Rate");
  struct TCase {
    const char16_t* text;
    bool externRefs;
    bool countingNames;
    bool links;
  };
  // A defined name counts as an external reference only when the caller asks for names to be
  // included. A sheet of the same workbook is an external reference but not a link; only the
  // reference to Other.xls is both.
  const TCase cases[] = {
      {u"=A1+1", false, false, false},         {u"=Rate", false, true, false},
      {u"=Sheet2!A1", true, true, false},      {u"=SUM(Sheet2!A1:B2)", true, true, false},
      {u"=[Other.xls]S!A1", true, true, true},
  };
  TLocalSheets local;
  for (const TCase& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    auto f = TFormulaRecord::Create(0, 0, ParseFormulaText(&xls, 1, c.text, false), TSingleFormulaValue(), 0,
                                    false);
    EXPECT_EQ(f->HasExternRefs(), c.externRefs);
    auto tokens = f->CloneData();
    EXPECT_EQ(TTokenManipulator::HasExternRefs(*tokens, true), c.countingNames);
    EXPECT_EQ(TTokenManipulator::HasExternLinks(*tokens, &local), c.links);
    // Without an ILocalSheets to ask, no link is reported, even for the formula that refers to
    // Other.xls.
    EXPECT_FALSE(TTokenManipulator::HasExternLinks(*tokens, nullptr));
  }
}

TEST_F(FormulaFollowersTest, OpenXmlFormOfEachKindOfFormulaCell) {
  TFakeCells cells;
  auto anchor = LoadFormula(FormulaBody(10, 4, Pointer(1, 10, 4)));
  // The range (10, 4) to (12, 5) appears in the XML as E11:F13, and flag 0x0001 as aca="1".
  anchor->Set_ArrayRecord(TArrayRecord::Create(TArrayRecord::kId, TXlsCellRange::Create(10, 4, 12, 5),
                                               ParseFormulaText(&xls, 1, u"=A1:B3*2", false), 0x0001));
  auto member = LoadFormula(FormulaBody(12, 5, Pointer(1, 10, 4)));
  auto tableFirst = LoadFormula(FormulaBody(1, 7, Pointer(2, 1, 7)));
  // Flag 0x0008 marks two inputs and gives dt2D="1". The inputs (0, 0) and (0, 1) are written as
  // A1 and B1.
  tableFirst->Set_TableRecord(TTableRecord::Create(TTableRecord::kId, 0x0008, 1, 7, 3, 8, 0, 0, 0, 1));
  auto tableCell = LoadFormula(FormulaBody(3, 8, Pointer(2, 1, 7)));
  cells.formulas = {{{10, 4}, anchor.get()}, {{1, 7}, tableFirst.get()}};
  // Results are handed in, not calculated, so each case chooses the value type that decides the
  // cell's t attribute.
  auto typed = [&](const std::u16string& text, const TSingleFormulaValue& result, std::uint16_t flags = 0) {
    return TFormulaRecord::Create(0, 0, ParseFormulaText(&xls, 1, text, false), result, flags, false);
  };
  auto sum = typed(u"=SUM(A2:A4)+\"x\"", TSingleFormulaValue(u"a<b"), 0x0001);
  auto error = typed(u"=1/0", TSingleFormulaValue(TTbnFormulaErrorValue::ErrDiv0));
  auto empty = typed(u"=TRUE", TSingleFormulaValue());
  auto boolean = typed(u"=TRUE", TSingleFormulaValue(true));

  struct TCase {
    const char* what;
    const TFormulaRecord* formula;
    const char* xml;
  };
  // Only the owning cell writes the f element of an array or table. The other cells write just
  // their value, which is the 1.0 from FormulaBody. The text case also shows that quotes and the
  // less-than sign are escaped.
  const TCase cases[] = {
      {"array anchor", anchor.get(), "<c><f t=\"array\" ref=\"E11:F13\" aca=\"1\">A1:B3*2</f><v>1</v></c>"},
      {"array member", member.get(), "<c><v>1</v></c>"},
      {"table owner", tableFirst.get(),
       "<c><f t=\"dataTable\" ref=\"H2:I4\" dt2D=\"1\" r1=\"A1\" r2=\"B1\" /><v>1</v></c>"},
      {"table cell", tableCell.get(), "<c><v>1</v></c>"},
      {"text result, always calculated", sum.get(),
       "<c t=\"str\"><f ca=\"1\">SUM(A2:A4)+&quot;x&quot;</f><v>a&lt;b</v></c>"},
      {"error", error.get(), "<c t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"},
      // Entered formulas store Empty as 0.
      {"entered without a result", empty.get(), "<c><f>TRUE</f><v>0</v></c>"},
      {"boolean", boolean.get(), "<c t=\"b\"><f>TRUE</f><v>1</v></c>"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    rtl::TMemoryStream ms;
    TOpenXmlWriter w(nullptr, true, TOpenXmlNamespaces::GetNamespaces(false));
    w.CreatePart(ms, false);
    w.WriteStartElement(u"c", u"", u"", false);
    // The c element must be open with nothing in it yet, because SaveToXlsx adds the t attribute
    // to it before writing f and v.
    c.formula->SaveToXlsx(w, c.formula->Get_Row(), cells, &xls, false);
    w.WriteEndElement();
    // The bytes are compared only after Close, when the writer has finished the document.
    w.Close();
    EXPECT_EQ(std::string(ms.Bytes().begin(), ms.Bytes().end()), c.xml);
  }
}

}  // namespace
}  // namespace tabulon::testing
