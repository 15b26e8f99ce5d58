// Formula bytes of the binary format read into tokens and written back: byte tables of the
// reader, the writer's cases per formula type, its limits, and the mends of both directions.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/excel_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/warning_listener.h"
#include "engine/formula/attribute_tokens.h"
#include "engine/formula/biff8_to_tokens.h"
#include "engine/formula/constant_tokens.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/function_tokens.h"
#include "engine/formula/reference_tokens.h"
#include "engine/formula/struct_ref_token.h"
#include "engine/formula/token_manipulator.h"
#include "engine/functions/attr_sum_token.h"
#include "engine/records/data_stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/formula/parser_workbook.h"
#include "tests/support/process_slots.h"
#include "tests/support/test_text.h"

namespace tabulon::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string N(const std::u16string& s) { return rtl::Utf16ToUtf8(s); }

// Collects the warnings of one test.
struct TWarnings {
  std::vector<std::u16string> Messages;
  const morvane::testing::TErrorHandlerScope Listening{
      [this](const TTabulonErrorInfo& e) { Messages.push_back(e.Message()); }};
};

class Biff8FormulaTest : public ::testing::Test {
 protected:
  std::unique_ptr<TParsedTokenList> Read(const Bytes& bytes, std::int32_t len = -1, bool relative = false,
                                         std::int32_t row = 0, std::int32_t col = 0) {
    auto reader = TFormulaConvertBiff8ToInternal::Create();
    return reader.ParseRPN(&xls, row, col, bytes, 0, len < 0 ? static_cast<std::int32_t>(bytes.size()) : len,
                           relative, &xls.Cache);
  }
  Bytes Write(TParsedTokenList& list, TFormulaType type = TFormulaType::Normal,
              std::int32_t* lenOut = nullptr) {
    Bytes data;
    std::int32_t len = 0;
    TFormulaConvertInternalToBiff8::GetTokenData(&xls, list, type, data, len);
    if (lenOut != nullptr) *lenOut = len;
    return data;
  }
  std::string Text(TParsedTokenList& list) {
    return N(TFormulaConvertInternalToText::AsString(list, 0, 0, &xls));
  }
  std::unique_ptr<TParsedTokenList> Parse(const std::u16string& text) {
    return ParseFormulaText(&xls, 1, text, false);
  }
  template <class E>
  int ErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const E& e) {
      return e.ErrorCode();
    }
    return -1;
  }

  TParserWorkbook xls;
};

// ---------------------------------------------------------------------------------------------
// Reading, and writing back what was read

TEST_F(Biff8FormulaTest, ByteStringsReadAsTheirTokensAndWriteBack) {
  xls.AddNameText(u"Rate");
  struct TCase {
    const char* Bytes;
    const char* Text;
    const char* WrittenBack;  // null: the same bytes
  };
  const TCase cases[] = {
      {"1E 05 00 1E 03 00 03", "=5+3", nullptr},
      // Attribute option 0 is a jump; 0x20 makes no token at all.
      {"24 00 00 00 C0 19 02 07 00 1E 01 00 19 00 0A 00 1E 02 00 19 00 03 00 42 03 01 00", "=IF(A1,1,2)",
       "24 00 00 00 C0 19 02 07 00 1E 01 00 19 08 0A 00 1E 02 00 19 08 03 00 42 03 01 00"},
      {"1E 01 00 19 20 00 00", "=1", "1E 01 00"},
      // IF(A1,1,2) with its optimisation and two jumps to the end.
      {"24 00 00 00 C0 19 02 07 00 1E 01 00 19 08 0A 00 1E 02 00 19 08 03 00 42 03 01 00", "=IF(A1,1,2)",
       nullptr},
      // CHOOSE(1,2,3): the attribute takes 1 + 3 + 6 bytes.
      {"1E 01 00 19 04 02 00 06 00 0D 00 14 00 1E 02 00 19 08 0A 00 1E 03 00 19 08 03 00 42 03 64 00",
       "=CHOOSE(1,2,3)", nullptr},
      // A Boolean byte 2 is FALSE, written as 0.
      {"1D 02", "=FALSE", "1D 00"},
      {"1D 01", "=TRUE", nullptr},
      // Row 65535 and column 255 are the grid's last row and column, absolute or not.
      {"24 FF FF FF 00", "=$XFD$1048576", nullptr},
      {"24 FF FF FF C0", "=XFD1048576", nullptr},
      {"25 00 00 FF FF 00 00 FF 00", "=$1:$1048576", nullptr},
      // Error codes that are no error read as #N/A.
      {"1C 05", "=#N/A", "1C 2A"},
      {"1C 07", "=#DIV/0!", nullptr},
      // Variable index 400 is the catalogue's unknown function 400, its count as stored.
      {"1E 01 00 42 01 90 01", nullptr, nullptr},
      {"23 01 00 00 00 1E 02 00 05", "=Rate*2", nullptr},
      {"17 03 00 61 62 63 17 02 01 E9 00 3B 04 08", "=\"abc\"&\"\xC3\xA9\xD0\xBB\"", nullptr},
      {"1F 00 00 00 00 00 00 F8 3F 15", "=(1.5)", nullptr},
      {"1E 02 00 19 10 00 00", "=SUM(2)", nullptr},
      {"19 40 00 02 1E 02 00 19 01 00 00", "=  2", nullptr},
      {"1E 01 00 16 42 02 04 00", "=SUM(1,)", nullptr},
      {"24 00 00 00 C0 24 01 00 01 C0 11", "=A1:B2", nullptr},
      // The memory-error token keeps its error code.
      {"27 17 00 00 00 05 00 24 00 00 00 C0", "=A1", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Bytes);
    const Bytes bytes = Hex(c.Bytes);
    auto list = Read(bytes);
    if (c.Text != nullptr) {
      EXPECT_EQ(Text(*list), c.Text);
    }
    EXPECT_EQ(ToHex(Write(*list)), c.WrittenBack == nullptr ? c.Bytes : c.WrittenBack);
  }
}

TEST_F(Biff8FormulaTest, TheTokensOfABinaryFormula) {
  auto sum = Read(Hex("1E 05 00 1E 03 00 03"));
  ASSERT_EQ(sum->Get_Count(), 3);
  EXPECT_EQ(static_cast<TIntDataToken*>(sum->GetToken(0))->GetData(), 5);
  EXPECT_EQ(static_cast<TIntDataToken*>(sum->GetToken(1))->GetData(), 3);
  EXPECT_EQ(sum->GetToken(2), TAddToken::Instance());

  auto jumps = Read(Hex("24 00 00 00 C0 19 02 07 00 1E 01 00 19 08 0A 00 1E 02 00 19 08 03 00 42 03 01 00"));
  ASSERT_EQ(jumps->Get_Count(), 7);
  EXPECT_EQ(dynamic_cast<TAttrOptIfToken*>(jumps->GetToken(1))->Target, 4);
  EXPECT_EQ(dynamic_cast<TAttrGotoToken*>(jumps->GetToken(3))->Target, 7);
  EXPECT_EQ(dynamic_cast<TAttrGotoToken*>(jumps->GetToken(5))->Target, 7);

  auto choose =
      Read(Hex("1E 01 00 19 04 02 00 06 00 0D 00 14 00 1E 02 00 19 08 0A 00 1E 03 00 19 08 03 00 42 03 "
               "64 00"));
  ASSERT_EQ(choose->Get_Count(), 7);
  EXPECT_EQ(dynamic_cast<TAttrOptChooseToken*>(choose->GetToken(1))->Targets,
            (std::vector<std::int32_t>{2, 4, 6}));

  EXPECT_EQ(Read(Hex("1E 02 00 19 10 00 00"))->GetToken(1), TAttrSumToken::Instance());

  auto unknown = Read(Hex("1E 01 00 42 01 90 01"));
  auto* fn = dynamic_cast<TBaseFunctionToken*>(unknown->GetToken(1));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn->GetFunctionData(), TXlsFunction::GetUnknownFunction(400));
  EXPECT_EQ(fn->ArgCount, 1);
}

TEST_F(Biff8FormulaTest, SharedFormulasKeepTheirOffsets) {
  // Row word FFFF and column byte FF in the relative form are -1; the absolute parts stay plain.
  const Bytes bytes = Hex("2C FF FF FF C0 2C 02 00 05 00 03 3B 00 00 FF FF 02 00 FF C0 03 80 03");
  auto list = Read(bytes, -1, true);
  auto* ref = dynamic_cast<TRefNToken*>(list->GetToken(0));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->Row, -1);
  EXPECT_EQ(ref->Col, -1);
  auto* fixed = dynamic_cast<TRefNToken*>(list->GetToken(1));
  EXPECT_EQ(fixed->Row, 2);
  EXPECT_EQ(fixed->Col, 5);
  auto* area = dynamic_cast<TArea3dNToken*>(list->GetToken(3));
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->Row1, -1);
  EXPECT_EQ(area->Col1, -1);
  EXPECT_EQ(area->Row2, 2);
  EXPECT_FALSE(area->Row2Abs);
  EXPECT_TRUE(area->Col2Abs);
  EXPECT_EQ(area->Col2, 3);
  EXPECT_EQ(ToHex(Write(*list)), ToHex(bytes));
  // Outside relative mode a 3-D area is plain: 65535 and 255 expand.
  auto plain = Read(bytes, -1, false);
  auto* plainArea = dynamic_cast<TArea3dToken*>(plain->GetToken(3));
  ASSERT_NE(plainArea, nullptr);
  EXPECT_EQ(dynamic_cast<TArea3dNToken*>(plain->GetToken(3)), nullptr);
  EXPECT_EQ(plainArea->Row1, 1048575);
  EXPECT_EQ(plainArea->Col1, 16383);
}

// The local-sheet table of a workbook whose entry 0 is its own first sheet.
struct TLocalEntryZero : ILocalSheets {
  bool IsLocalSheet(std::int32_t externSheet) override { return externSheet == 0; }
};

TEST_F(Biff8FormulaTest, LocalThreeDReferencesBecomePlainOnRequest) {
  TLocalEntryZero local;
  auto reader = TFormulaConvertBiff8ToInternal::Create();
  reader.ConvertLocal3dRefsToRefs(&local);
  // Value-class 3-D reference and area, entry 0, and an error area of entry 1.
  const Bytes bytes =
      Hex("5A 00 00 01 00 02 C0 5B 00 00 00 00 01 00 00 00 01 00 3D 01 00 00 00 00 00 00 00 00 00");
  auto list =
      reader.ParseRPN(&xls, 0, 0, bytes, 0, static_cast<std::int32_t>(bytes.size()), false, &xls.Cache);
  EXPECT_EQ(list->GetToken(0)->GetId(), 0x44);
  EXPECT_EQ(typeid(*list->GetToken(0)), typeid(TRefToken));
  EXPECT_EQ(list->GetToken(1)->GetId(), 0x45);
  EXPECT_EQ(typeid(*list->GetToken(1)), typeid(TAreaToken));
  EXPECT_EQ(list->GetToken(2)->GetId(), 0x3D);
  EXPECT_EQ(list->GetToken(2)->Get_ExternSheet(), 1);
}

TEST_F(Biff8FormulaTest, NewerFunctionsStoredThroughAnAddinName) {
  xls.AddNameText(u"_xlfn.IFERROR");
  xls.Names.back().Addin = true;
  const char* call = "23 01 00 00 00 1E 01 00 1E 00 00 06 1E 02 00 42 03 FF 00";
  auto list = Read(Hex(call));
  ASSERT_EQ(list->Get_Count(), 5);
  auto* fn = dynamic_cast<TBaseFunctionToken*>(list->GetToken(4));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn->GetFunctionData()->Name(), u"IFERROR");
  EXPECT_EQ(fn->ArgCount, 2);
  EXPECT_EQ(Text(*list), "=IFERROR(1/0,2)");
  EXPECT_EQ(ToHex(Write(*list)), call);

  // The call as the condition of an IF: the jumps behind it still reach the right tokens.
  const std::string inIf =
      std::string(call) + " 19 02 07 00 1E 01 00 19 08 0A 00 1E 02 00 19 08 03 00 42 03 01 00";
  auto withIf = Read(Hex(inIf));
  ASSERT_EQ(withIf->Get_Count(), 11);
  EXPECT_EQ(dynamic_cast<TAttrOptIfToken*>(withIf->GetToken(5))->Target, 8);
  EXPECT_EQ(dynamic_cast<TAttrGotoToken*>(withIf->GetToken(7))->Target, 11);
  EXPECT_EQ(Text(*withIf), "=IF(IFERROR(1/0,2),1,2)");
  EXPECT_EQ(ToHex(Write(*withIf)), inIf);

  // Without such a name the call stays a call of the user-defined slot.
  xls.Names.back().Text = u"IFERROR";
  auto plain = Read(Hex(call));
  EXPECT_EQ(plain->Get_Count(), 6);
}

TEST_F(Biff8FormulaTest, SubtotalAndAggregateAreReported) {
  xls.AddNameText(u"_xlfn.AGGREGATE");
  xls.Names.back().Addin = true;
  struct TCase {
    const char* Bytes;
    bool Subtotal, Aggregate;
  };
  const TCase cases[] = {
      {"1E 09 00 25 00 00 05 00 00 C0 00 C0 42 02 58 01", true, false},
      {"23 01 00 00 00 1E 09 00 1E 06 00 25 00 00 05 00 00 C0 00 C0 42 04 FF 00", false, true},
      {"1E 01 00", false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Bytes);
    const Bytes bytes = Hex(c.Bytes);
    bool subtotal = !c.Subtotal;
    bool aggregate = !c.Aggregate;
    auto reader = TFormulaConvertBiff8ToInternal::Create();
    reader.ParseRPN(&xls, 0, 0, bytes, 0, static_cast<std::int32_t>(bytes.size()), false, subtotal, aggregate,
                    false, &xls.Cache);
    EXPECT_EQ(subtotal, c.Subtotal);
    EXPECT_EQ(aggregate, c.Aggregate);
  }
}

TEST_F(Biff8FormulaTest, ArrayConstantsComeFromTheExtraData) {
  // {1,"ab";TRUE,#DIV/0!} followed by a Boolean byte 2 (TRUE in an array) and a stray error code.
  const Bytes bytes =
      Hex("60 00 00 00 00 00 00 00 01 01 00 01 00 00 00 00 00 00 F0 3F 02 02 00 00 61 62 04 02 00 00 00 00 "
          "00 00 00 "
          "10 05 00 00 00 00 00 00 00");
  auto list = Read(bytes, 8);
  EXPECT_EQ(Text(*list), "={1,\"ab\";TRUE,#N/A}");
  std::int32_t len = 0;
  const Bytes written = Write(*list, TFormulaType::Normal, &len);
  EXPECT_EQ(len, 8);
  EXPECT_EQ(ToHex(written),
            "60 00 00 00 00 00 00 00 01 01 00 01 00 00 00 00 00 00 F0 3F 02 02 00 00 61 62 04 01 00 00 "
            "00 00 00 00 00 10 2A 00 00 00 00 00 00 00");
}

TEST_F(Biff8FormulaTest, UnreadableTokens) {
  // Alone 0x18 fails: adapter error 8 with the cell one-based, 0 and 0 for a shared formula.
  try {
    Read(Hex("18"), -1, false, 4, 2);
    FAIL();
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 8);
    EXPECT_EQ(N(e.Message()), "Formula at Row 5, column 3  is not supported. Token Id: 0x18");
  }
  try {
    Read(Hex("1E 01 00 41 FF 7F"), -1, true, -1, -1);
    FAIL();
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(N(e.Message()), "Formula at Row 0, column 0  is not supported. Token Id: 0x41");
  }
  // Recovering: an empty formula and one warning.
  xls.ErrorActions |= kErrorActionRecoverInvalidFormulaTokens;
  TWarnings warnings;
  auto list = Read(Hex("18"));
  EXPECT_EQ(list->Get_Count(), 0);
  ASSERT_EQ(warnings.Messages.size(), 1u);
  EXPECT_EQ(N(warnings.Messages[0]), "The file has an invalid formula.");
}

TEST_F(Biff8FormulaTest, BadJumpsAndCutBytesAreErrorsEvenWhenRecovering) {
  xls.ErrorActions |= kErrorActionRecoverInvalidFormulaTokens;
  TWarnings warnings;
  // The IF jump lands inside the operands of "1E 02 00".
  EXPECT_EQ(ErrorOf<ETabulonXlsAdapterException>([&] {
              Read(Hex("24 00 00 00 C0 19 02 08 00 1E 01 00 19 08 0A 00 1E 02 00 19 08 03 00 42 03 01 00"));
            }),
            4);
  // A memory token whose size goes past the end of the formula.
  EXPECT_EQ(ErrorOf<ETabulonXlsAdapterException>([&] { Read(Hex("29 09 00 24 00 00 00 C0")); }), 4);
  // An unknown array item type.
  EXPECT_EQ(ErrorOf<ETabulonXlsAdapterException>(
                [&] { Read(Hex("60 00 00 00 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00 00"), 8); }),
            10);
  // Bytes cut short: operands, numbers, texts, jump tables; never more than the bytes hold.
  const char* cut[] = {"1E 01",       "1F 00 00 00 00 00 00 F0",      "17 05 00 61 62", "19 04 05 00 00 00",
                       "24 00 00 00", "3B 00 00 00 00 00 00 00 00 00"};
  for (const char* c : cut) {
    SCOPED_TRACE(c);
    EXPECT_THROW(Read(Hex(c)), rtl::ERangeError);
  }
  EXPECT_TRUE(warnings.Messages.empty());
}

TEST_F(Biff8FormulaTest, ExtraDataSizesAreCheckedBeforeAnythingIsAllocated) {
  // 256 x 65,536 items announced, 9 bytes present; 65,535 memory areas announced, none present.
  EXPECT_THROW(Read(Hex("60 00 00 00 00 00 00 00 FF FF FF 01 00 00 00 00 00 00 F0 3F"), 8), rtl::ERangeError);
  EXPECT_THROW(Read(Hex("26 00 00 00 00 05 00 24 00 00 00 C0 FF FF"), 12), rtl::ERangeError);
  // The same tokens with their data read.
  auto mem = Read(Hex("26 00 00 00 00 05 00 24 00 00 00 C0 01 00 00 00 02 00 00 00 03 00"), 12);
  auto* area = dynamic_cast<TMemAreaToken*>(mem->GetToken(0));
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(area->Areas.size(), 1u);
  EXPECT_EQ(area->Areas[0], (TRefRange{0, 2, 0, 3}));
  EXPECT_EQ(area->EndPosition, 2);
  EXPECT_EQ(ToHex(Write(*mem)), "26 00 00 00 00 05 00 24 00 00 00 C0 01 00 00 00 02 00 00 00 03 00");
}

// ---------------------------------------------------------------------------------------------
// Writing

// Collects what a formula writes to a record.
class TByteStream : public IDataStream {
 public:
  Bytes Data;
  void WriteHeader(std::uint16_t, std::uint16_t) override { Unexpected(); }
  void WriteRow(std::int32_t) override { Unexpected(); }
  void WriteCol(std::int32_t) override { Unexpected(); }
  void WriteColByte(std::int32_t) override { Unexpected(); }
  void Write16(std::uint16_t value) override {
    Data.push_back(static_cast<std::uint8_t>(value & 0xFF));
    Data.push_back(static_cast<std::uint8_t>(value >> 8));
  }
  void Write32(std::uint32_t) override { Unexpected(); }
  void Write32(std::int32_t) override { Unexpected(); }
  void WriteMem(const void*, std::int32_t) override { Unexpected(); }
  void Write(std::span<const std::uint8_t> data, std::int32_t count) override {
    Data.insert(Data.end(), data.begin(), data.begin() + count);
  }
  void Write(std::span<const std::uint8_t>, std::int32_t, std::int32_t) override { Unexpected(); }
  void WriteRaw(std::span<const std::uint8_t>, std::int32_t) override { Unexpected(); }
  void WriteRaw(std::span<const std::uint8_t>, std::int32_t, std::int32_t) override { Unexpected(); }
  std::int64_t Get_Position() override { return static_cast<std::int64_t>(Data.size()); }
  std::u16string Get_FileName() override { return u""; }
  TEncryptionData& Get_Encryption() override { throw std::logic_error("no encryption"); }

 private:
  [[noreturn]] static void Unexpected() { throw std::logic_error("unexpected write"); }
};

class Biff8WriterTest : public Biff8FormulaTest {
 protected:
  Biff8WriterTest() {
    xls.Entries.push_back(TParserWorkbook::TEntry{u"", false, 1, 1, u"", u"", {}});
    xls.AddTable(u"Table1", 1, 10, 1, 20, 3, {u"Col1", u"Col2"});
  }
  std::string WriteText(const std::u16string& text, TFormulaType type = TFormulaType::Normal) {
    auto list = Parse(text);
    return ToHex(Write(*list, type));
  }
  static std::unique_ptr<TParsedTokenList> One(TTokenPtr token) {
    std::vector<TTokenPtr> tokens;
    tokens.push_back(std::move(token));
    return std::make_unique<TParsedTokenList>(std::move(tokens));
  }
  int CoreError(TParsedTokenList& list) {
    return ErrorOf<ETabulonCoreException>([&] { Write(list); });
  }
  int AdapterError(TParsedTokenList& list) {
    return ErrorOf<ETabulonXlsAdapterException>([&] { Write(list); });
  }
};

TEST_F(Biff8WriterTest, WhatEachFormulaTypeMayHold) {
  struct TCase {
    const char16_t* Text;
    TFormulaType Type;
    const char* Bytes;
  };
  const TCase cases[] = {
      // Names: a reference without a sheet is #N/A, one with a sheet stays.
      {u"=A1", TFormulaType::Name, "1C 2A"},
      {u"=Sheet2!A1", TFormulaType::Name, "5A 00 00 00 00 00 C0"},
      // Conditional formats keep 3-D areas only; validations both.
      {u"=Sheet2!A1:B2", TFormulaType::CondFmt, "5B 00 00 00 00 01 00 00 C0 01 C0"},
      {u"=Sheet2!A1", TFormulaType::CondFmt, "1C 2A"},
      {u"=Sheet2!A1:B2", TFormulaType::DataValidation, "5B 00 00 00 00 01 00 00 C0 01 C0"},
      {u"=Sheet2!A1", TFormulaType::DataValidation, "5A 00 00 00 00 00 C0"},
      {u"=A1:B2", TFormulaType::DataValidation, "45 00 00 01 00 00 C0 01 C0"},
      // Array constants: a validation keeps them with their extra data, a conditional format cannot.
      {u"={1,2}", TFormulaType::DataValidation,
       "40 00 00 00 00 00 00 00 01 00 00 01 00 00 00 00 00 00 F0 3F 01 00 00 00 00 00 00 00 40"},
      {u"={1,2}", TFormulaType::CondFmt, "1C 2A"},
      // Charts: a 3-D area in parentheses whole, a constant #N/A.
      {u"=(Sheet2!$A$1:$B$2)", TFormulaType::Chart, "5B 00 00 00 00 01 00 00 00 01 00 15"},
      {u"=1", TFormulaType::Chart, "1C 2A"},
      // Structured references have no binary form.
      {u"=Table1[Col1]", TFormulaType::Normal, "1C 17"},
      {u"=Table1[Col1]", TFormulaType::CondFmt, "1C 17"},
      {u"=Table1[Col1]", TFormulaType::Chart, "1C 2A"},
      // The last row of the grid narrows to the format's.
      {u"=A1048576", TFormulaType::Normal, "44 FF FF 00 C0"},
      {u"=$XFD$1", TFormulaType::Normal, "44 00 00 FF 00"},
      // Nested newer functions: both names before the first argument, the outer one first.
      {u"=IFERROR(AVERAGEIF(A1:A2,1),2)", TFormulaType::Normal,
       "23 01 00 00 00 23 02 00 00 00 25 00 00 01 00 00 C0 00 C0 1E 01 00 42 03 FF 00 1E 02 00 42 03 FF 00"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(N(c.Text));
    EXPECT_EQ(WriteText(c.Text, c.Type), c.Bytes);
  }
}

TEST_F(Biff8WriterTest, AJumpToANewerFunctionCountsItsInsertedName) {
  xls.AddNameText(u"_xlfn.IFERROR");
  xls.Names.back().Addin = true;
  // IF(A1,1,IFERROR(1,2)): the IF jumps to the name that opens the false branch.
  const char* bytes =
      "24 00 00 00 C0 19 02 07 00 1E 01 00 19 08 16 00 23 01 00 00 00 1E 01 00 1E 02 00 42 03 FF 00 19 08 03 "
      "00 "
      "42 03 01 00";
  auto list = Read(Hex(bytes));
  EXPECT_EQ(Text(*list), "=IF(A1,1,IFERROR(1,2))");
  EXPECT_EQ(ToHex(Write(*list)), bytes);
}

TEST_F(Biff8WriterTest, Limits) {
  // Offsets of the relative forms: 32767 does not fit, -32768 does.
  auto far = One(MakeToken<TRefNToken>(0x2C, 32767, 0, false, true, TGridSize::Current));
  EXPECT_EQ(AdapterError(*far), 49);
  auto back = One(MakeToken<TRefNToken>(0x2C, -32768, -128, false, false, TGridSize::Current));
  EXPECT_EQ(ToHex(Write(*back)), "2C 00 80 80 C0");
  // Plain rows above the format's and below the engine's last one.
  EXPECT_EQ(ErrorOf<ETabulonXlsAdapterException>([&] { WriteText(u"=A65537"); }), 49);
  EXPECT_EQ(WriteText(u"=A65536"), "44 FF FF 00 C0");

  // Array columns.
  auto grid = [](int rows, int cols) {
    auto g = FormulaValueArrayCreate(rows, cols);
    for (auto& row : *g)
      for (auto& v : row) v = TSingleFormulaValue(1.0);
    return g;
  };
  TArrayDataToken wide(0x60, grid(1, 256));
  auto wideList = One(TTokenPtr(&wide));
  std::int32_t len = 0;
  const Bytes wideBytes = Write(*wideList, TFormulaType::Normal, &len);
  EXPECT_EQ(len, 8);
  EXPECT_EQ(wideBytes[8], 255);
  EXPECT_EQ(wideBytes.size(), 8u + 3u + 256u * 9u);
  TArrayDataToken tooWide(0x60, grid(1, 257));
  auto tooWideList = One(TTokenPtr(&tooWide));
  try {
    Write(*tooWideList);
    FAIL();
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 101);
    EXPECT_NE(N(e.Message()).find("\"257\""), std::string::npos);
  }

  // Text constants.
  auto text255 = One(MakeToken<TStrDataToken>(std::u16string(255, u'x'), u"", false));
  EXPECT_EQ(Write(*text255).size(), 2u + 1u + 255u);
  auto text256 = One(MakeToken<TStrDataToken>(std::u16string(256, u'x'), u"", false));
  EXPECT_EQ(CoreError(*text256), 164);

  // Argument counts: bit 7 of the count byte is not a count.
  std::vector<TTokenPtr> args;
  for (int i = 0; i < 128; ++i) args.push_back(MakeToken<TIntDataToken>(1));
  args.push_back(TParsedTokenListBuilder::GetParsedFormula(0x42, TXlsFunction::GetData(4), 128, &xls.Cache));
  TParsedTokenList many(std::move(args));
  EXPECT_EQ(CoreError(many), 32);
  std::vector<TTokenPtr> futureArgs;
  for (int i = 0; i < 127; ++i) futureArgs.push_back(MakeToken<TIntDataToken>(1));
  futureArgs.push_back(
      TParsedTokenListBuilder::GetParsedFormula(0x42, TXlsFunction::GetData(u"IFERROR"), 127, &xls.Cache));
  TParsedTokenList manyFuture(std::move(futureArgs));
  EXPECT_EQ(CoreError(manyFuture), 32);
}

TEST_F(Biff8WriterTest, SizesAndWritesAgreeAndShareTheLengthChecks) {
  TByteStream stream;
  auto list = Parse(u"=IFERROR(SUM(A1:B2,{1,2;3,4}),\"x\")");
  const std::int32_t size = TTokenManipulator::TotalSizeWithArray(*list, TFormulaType::Normal);
  TTokenManipulator::SaveToStream(&xls, stream, TFormulaType::Normal, *list, true);
  ASSERT_GE(stream.Data.size(), 2u);
  EXPECT_EQ(static_cast<std::int32_t>(stream.Data.size()) - 2, size);
  std::int32_t len = 0;
  Write(*list, TFormulaType::Normal, &len);
  EXPECT_EQ(stream.Data[0] | (stream.Data[1] << 8), len);

  auto tooLong = [&](TParsedTokenList& l) {
    TByteStream out;
    const int size = ErrorOf<ETabulonCoreException>(
        [&] { TTokenManipulator::TotalSizeWithArray(l, TFormulaType::Normal); });
    const int save = ErrorOf<ETabulonCoreException>(
        [&] { TTokenManipulator::SaveToStream(&xls, out, TFormulaType::Normal, l, true); });
    EXPECT_TRUE(out.Data.empty());
    return std::make_pair(size, save);
  };
  // A typed formula of 1,025 characters; the same tokens loaded from a file carry no text length.
  // Four text constants joined: 1,025 characters, far fewer token bytes than the format's cap.
  std::u16string text = u"=\"" + std::u16string(254, u'x') + u"\"";
  for (int i = 0; i < 3; ++i) text += u"&\"" + std::u16string(253, u'x') + u"\"";
  ASSERT_EQ(text.size(), 1025u);
  auto typed = Parse(text);
  EXPECT_EQ(tooLong(*typed), std::make_pair(10, 10));
  typed->TextLength = 0;
  EXPECT_GT(TTokenManipulator::TotalSizeWithArray(*typed, TFormulaType::Normal), 0);

  // 1,801 token bytes read from a file.
  std::string bytes;
  for (int i = 0; i < 600; ++i) bytes += "1E 01 00 ";
  bytes += "15";
  auto read = Read(Hex(bytes));
  EXPECT_EQ(tooLong(*read), std::make_pair(10, 10));
  auto fits = Read(Hex(bytes.substr(0, bytes.size() - 3)));
  EXPECT_EQ(TTokenManipulator::TotalSizeWithArray(*fits, TFormulaType::Normal), 1800);
  // A 256 x 4 number array: 9,219 bytes of extra data.
  Bytes array = Hex("60 00 00 00 00 00 00 00 FF 03 00");
  for (int i = 0; i < 1024; ++i) {
    const Bytes item = Hex("01 00 00 00 00 00 00 F0 3F");
    array.insert(array.end(), item.begin(), item.end());
  }
  auto big = Read(array, 8);
  EXPECT_EQ(tooLong(*big), std::make_pair(10, 10));
}

}  // namespace
}  // namespace tabulon::testing
