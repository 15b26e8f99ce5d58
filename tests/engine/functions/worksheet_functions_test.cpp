// The install call makes the general function identifiers evaluate with their classes; the
// identifiers not built yet stay unsupported.
#include <gtest/gtest.h>

#include <set>
#include <typeinfo>

#include "engine/formula/function_catalogue.h"
#include "engine/formula/function_tokens.h"
#include "tests/engine/functions/function_test_support.h"

namespace tabulon::testing {
namespace {

// COUNT, IF, SUM ... SUBTOTAL, DATEDIF, HYPERLINK: the 98 identifiers of the general families.
const std::set<int> kBuilt = {
    0,   1,   4,   5,   6,   7,   13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,
    27,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  48,  63,  65,  66,  67,  68,  69,  70,  71,
    72,  73,  74,  82,  97,  98,  99,  109, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 124,
    130, 131, 140, 141, 162, 169, 183, 184, 197, 212, 213, 214, 220, 221, 229, 230, 231, 232, 233, 234,
    276, 279, 285, 288, 298, 299, 321, 336, 337, 342, 343, 344, 347, 351, 359, 361, 362, 363};

// A token is built for every number in kBuilt the way a formula would need it: catalogue entry,
// then factory, then token. The index streamed into each check names the identifier that failed.
TEST(WorksheetFunctions, InstallGivesEachIdentifierItsClass) {
  InstallWorksheetFunctions();
  // A set drops repeated values, so an index entered twice in the list above shows up here as a
  // size below 98.
  ASSERT_EQ(kBuilt.size(), 98u);
  for (const int index : kBuilt) {
    bool found = false;
    const TCellFunctionData* data = TXlsFunction::GetData(index, found);
    const TFunctionTokenFactory make = FunctionTokenClass(index);
    // Both pointers are used to build the token below, so these two checks end the test instead of
    // letting it go on with a null.
    ASSERT_NE(make, nullptr) << index;
    ASSERT_NE(data, nullptr) << index;
    // The smallest permitted argument count keeps the token legal for its function; 0x41 is an id
    // that the clone has to give back.
    TTokenPtr token = make(data->MinArgCount(), 0x41, TFunctionParams::Create(data, nullptr));
    EXPECT_EQ(dynamic_cast<TUnsupportedFunction*>(token.get()), nullptr) << index;
    EXPECT_EQ(token->MemberwiseClone()->GetId(), 0x41) << index;
    // typeid of the dereferenced pointers compares dynamic types, so a class that inherits its
    // parent's MemberwiseClone would hand back the parent and fail here.
    EXPECT_EQ(typeid(*token->MemberwiseClone()), typeid(*token)) << index;
  }
  // Functions the engine does not calculate keep no class.
  for (const int index : {49, 53, 106, 163, 270, 611}) EXPECT_EQ(FunctionTokenClass(index), nullptr) << index;
}

// References, lookups, information, IFS and SWITCH, numerals, the newer numeric functions,
// TEXTJOIN and CONCAT: 69 identifiers.
const std::set<int> kSecondHalf = {2,   3,   8,   9,   10,  28,  29,  64,  75,  76,  77,  78,  83,  86,
                                   100, 101, 102, 105, 125, 126, 127, 128, 129, 148, 190, 198, 219, 261,
                                   354, 480, 512, 513, 514, 515, 557, 558, 559, 560, 561, 562, 563, 566,
                                   567, 568, 569, 570, 571, 572, 573, 574, 575, 577, 578, 579, 580, 581,
                                   582, 584, 585, 589, 593, 594, 596, 597, 598, 599, 600, 609, 610};

TEST(WorksheetFunctions, TheSecondHalfBuildsItsClasses) {
  InstallWorksheetFunctions();
  ASSERT_EQ(kSecondHalf.size(), 69u);
  for (const int index : kSecondHalf) {
    bool found = false;
    const TCellFunctionData* data = TXlsFunction::GetData(index, found);
    const TFunctionTokenFactory make = FunctionTokenClass(index);
    ASSERT_NE(make, nullptr) << index;
    ASSERT_NE(data, nullptr) << index;
    TTokenPtr token = make(data->MinArgCount(), 0x41, TFunctionParams::Create(data, nullptr));
    // The cast also catches a class derived from TUnsupportedFunction, which comparing typeid
    // would let through.
    EXPECT_EQ(dynamic_cast<TUnsupportedFunction*>(token.get()), nullptr) << index;
    EXPECT_EQ(typeid(*token->MemberwiseClone()), typeid(*token)) << index;
  }
}

class Unbuilt : public FunctionTest {};

TEST_F(Unbuilt, FunctionsWithoutAClassStayUnsupported) {
  // The formula still evaluates, to #N/A, and the function is noted once in xls.Unsupported under
  // its name.
  EXPECT_EQ(Show("=1+LINEST(A1:A3)"), "#N/A");
  ASSERT_EQ(xls.Unsupported.size(), 1u);
  EXPECT_EQ(N(xls.Unsupported[0].second), "LINEST");
}

}  // namespace
}  // namespace tabulon::testing
