/*
 * Checks calls of user-defined functions from the token list to the registered handler and back. A
 * call is a name token, the arguments and a function token whose operand count includes the name.
 * The fixture registers a handler that records the calling cell, the parameters and the depth of
 * the state stack, and can also switch sheets or raise. The tests then compare those records with
 * the result and with what is left in the workbook.
 */
#include <gtest/gtest.h>

#include "engine/formula/reference_operators.h"
#include "engine/formula/user_defined_token.h"
#include "tests/engine/formula/formula_workbook.h"

namespace tabulon::testing {
namespace {

using E = TTbnFormulaErrorValue;

class UserDefinedToken : public ::testing::Test {
 protected:
  UserDefinedToken() {
    myFunc = xls.AddAddinName(u"MYFUNC");
    // The handler reads the fixture's flags when it is called, so a test can set ChangeSheet or
    // Raise after construction.
    xls.Udfs[u"MYFUNC"] = [this](const TUdfEventArgs& args, std::span<const TFormulaValue> parameters) {
      Calls.push_back({args.Xls, args.Sheet, args.Row, args.Col});
      // A span does not own its elements, so the parameters are copied for checks made after the
      // call.
      Parameters.assign(parameters.begin(), parameters.end());
      StatesDuringCall = xls.CalcStates.size();
      // The sheet changes before the exception is raised, so with both flags set the failing call
      // also has a sheet to restore.
      if (ChangeSheet) xls.Set_ActiveSheet(3);
      if (Raise) throw ETabulonException(u"failed");
      return TFormulaValue(u"done");
    };
  }

  // =MYFUNC(args...) in cell (row, col), 0-based; arguments as tokens, one token each unless given.
  TFormulaValue Call(std::vector<TTok> args, int argCount = -1, int row = 1, int col = 2) {
    // One is added for the name operand. argCount has to be given when an argument takes several
    // tokens: a union of two references is three tokens but one argument.
    const auto count =
        static_cast<std::uint8_t>((argCount < 0 ? static_cast<int>(args.size()) : argCount) + 1);
    std::vector<TTok> tokens;
    tokens.emplace_back(Name(myFunc));
    for (TTok& a : args) tokens.push_back(std::move(a));
    tokens.emplace_back(
        TParsedTokenListBuilder::GetParsedFormula(0x42, TXlsFunction::GetData(255), count, &xls.Cache));
    auto list = List(std::move(tokens));
    return EvalIn(xls, *list, row, col, 2);
  }

  struct TCall {
    TExcelFile* Xls;
    int Sheet, Row, Col;
    friend bool operator==(const TCall&, const TCall&) = default;
  };
  TFormulaWorkbook xls;
  int myFunc = 0;
  std::vector<TCall> Calls;
  std::vector<TFormulaValue> Parameters;
  std::size_t StatesDuringCall = 0;
  bool ChangeSheet = false;
  bool Raise = false;
};

TEST_F(UserDefinedToken, AReferenceArgumentArrivesAsARange) {
  EXPECT_EQ(Call({Area(0, 0, 1, 1)}), TFormulaValue(u"done"));
  ASSERT_EQ(Parameters.size(), 1u);
  ASSERT_TRUE(Parameters[0].IsRange3D());
  // The area uses 0-based corners 0,0 to 1,1, which arrive as rows and columns 1 to 2 on sheet 2,
  // where Call evaluates.
  EXPECT_EQ(Parameters[0].AsRange3D(), TXls3DRange::Create(2, 2, 1, 1, 2, 2));
  // The calling cell, 1-based, of the calling sheet.
  EXPECT_EQ(Calls, (std::vector<TCall>{{&xls, 2, 2, 3}}));
  // One state is on the stack while the handler runs and none once the call is over.
  EXPECT_EQ(StatesDuringCall, 1u);
  EXPECT_TRUE(xls.CalcStates.empty());
}

TEST_F(UserDefinedToken, ArgumentsInOrderAndAUnionIsNA) {
  // An error argument does not end the call; it reaches the handler as a value.
  EXPECT_EQ(Call({5, u"x", MakeToken<TErrDataToken>(E::ErrDiv0)}), TFormulaValue(u"done"));
  EXPECT_EQ(Parameters,
            (std::vector<TFormulaValue>{TFormulaValue(5.0), TFormulaValue(u"x"), Err(E::ErrDiv0)}));
  Call({Ref(0, 0), Ref(0, 1), TUnionToken::Instance()}, 1);
  EXPECT_EQ(Parameters, (std::vector<TFormulaValue>{Err(E::ErrNA)}));
  // With no arguments the count is 1, for the name alone. The empty list also shows that the
  // handler ran again, since the previous call left one parameter.
  Call({});
  EXPECT_TRUE(Parameters.empty());
}

TEST_F(UserDefinedToken, UnknownFunctionsAndNameErrors) {
  const int other = xls.AddAddinName(u"NOTREGISTERED");
  auto unknown =
      List({Name(other), 1,
            TParsedTokenListBuilder::GetParsedFormula(0x42, TXlsFunction::GetData(255), 2, &xls.Cache)});
  // The name exists but no handler is registered under it, which gives ErrName.
  EXPECT_EQ(EvalIn(xls, *unknown, 0, 0), Err(E::ErrName));
  // An ordinary defined name is no function.
  const int ordinary = xls.AddName(List({3}));
  auto notAFunction = List({Name(ordinary), TParsedTokenListBuilder::GetParsedFormula(
                                                0x42, TXlsFunction::GetData(255), 1, &xls.Cache)});
  EXPECT_EQ(EvalIn(xls, *notAFunction, 0, 0), Err(E::ErrRef));
  // A call without even a name operand.
  auto empty =
      List({TParsedTokenListBuilder::GetParsedFormula(0x42, TXlsFunction::GetData(255), 0, &xls.Cache)});
  // With a count of 0 there is no name to look up, and the result is ErrNA.
  EXPECT_EQ(EvalIn(xls, *empty, 0, 0), Err(E::ErrNA));
  // None of the three failures got as far as the handler.
  EXPECT_TRUE(Calls.empty());
}

TEST_F(UserDefinedToken, AnalysisAddinsComeBeforeTheWorkbooksOwnFunctions) {
  // This handler would answer with text, so the result true for 3 proves that the add-in function
  // was chosen.
  xls.Udfs[u"ISODD"] = [](const TUdfEventArgs&, std::span<const TFormulaValue>) {
    return TFormulaValue(u"own");
  };
  const int isOdd = xls.AddAddinName(u"ISODD");
  auto call =
      List({Name(isOdd), 3,
            TParsedTokenListBuilder::GetParsedFormula(0x42, TXlsFunction::GetData(255), 2, &xls.Cache)});
  EXPECT_EQ(EvalIn(xls, *call, 0, 0), TFormulaValue(true));
  // The lookup takes the name as displayed, while the function found carries the prefixed internal
  // name.
  ASSERT_NE(xls.GetUserDefinedFunctionFromDisplayName(u"WORKDAY.INTL"), nullptr);
  EXPECT_EQ(xls.GetUserDefinedFunctionFromDisplayName(u"WORKDAY.INTL")->Function->InternalName,
            u"_xlfn.WORKDAY.INTL");
}

TEST_F(UserDefinedToken, TheActiveSheetAndTheStateStackAreRestored) {
  xls.ActiveSheet = 1;
  ChangeSheet = true;
  EXPECT_EQ(Call({1}), TFormulaValue(u"done"));
  EXPECT_EQ(xls.ActiveSheet, 1);
  Raise = true;
  // The exception becomes ErrNA instead of leaving the evaluation. ChangeSheet is still on, so the
  // checks below cover the restoring after a failure as well.
  EXPECT_EQ(Call({1}), Err(E::ErrNA));
  EXPECT_EQ(xls.ActiveSheet, 1);
  EXPECT_TRUE(xls.CalcStates.empty());
}

}  // namespace
}  // namespace tabulon::testing
