/*
 * Pairs function identifiers with factories for their token classes and hands each pair to the
 * function-token table. The pairs sit in one compile-time array built by a small template helper,
 * so the choice of class for an identifier is data rather than code. Control enters through the
 * single public function, which walks the array once and keeps no state of its own. The classes
 * come from the included headers, so a new row also needs the header that declares its class.
 */
#include "engine/functions/worksheet_functions.h"

#include <cstdint>

#include "engine/formula/function_tokens.h"
#include "engine/functions/criteria_aggregates.h"
#include "engine/functions/date_functions.h"
#include "engine/functions/finance_functions.h"
#include "engine/functions/logical_functions.h"
#include "engine/functions/math_functions.h"
#include "engine/functions/range_aggregates.h"
#include "engine/functions/subtotal.h"
#include "engine/functions/text_functions.h"

namespace tabulon {

namespace {

// One row of the table. It carries a factory rather than a token because a formula needs its own
// token objects, built later with their own arguments.
struct TFunctionClass {
  std::int32_t FunctionIndex;
  // Refers to one instantiation of TBaseFunctionToken::New. Storing it creates no token; that
  // happens only when the factory is called.
  TFunctionTokenFactory Make;
};

// T appears in no parameter, so it cannot be deduced and each row has to name its class. The class
// is thereby fixed at compile time, with no lookup by name.
template <class T>
constexpr TFunctionClass Entry(std::int32_t index) {
  // Entry<TSumToken>(4), for example, gives the row {4, &TBaseFunctionToken::New<TSumToken>}.
  return TFunctionClass{index, &TBaseFunctionToken::New<T>};
}

// Rows are grouped by kind of function, not sorted by index, and nothing here searches them, so
// their order carries no meaning. Each index occurs once; keep it so, because two rows with one
// index would install two classes for the same identifier. Being constexpr, the array is complete
// before any run-time initialiser starts.
constexpr TFunctionClass kFunctionClasses[] = {
    // Range aggregates.
    Entry<TCountToken>(0),
    Entry<TSumToken>(4),
    Entry<TAverageToken>(5),
    Entry<TMinToken>(6),
    Entry<TMaxToken>(7),
    Entry<TCountAToken>(169),
    Entry<TProductToken>(183),
    Entry<TSumSqToken>(321),
    Entry<TCountBlankToken>(347),
    Entry<TAverageAToken>(361),
    Entry<TMaxAToken>(362),
    Entry<TMinAToken>(363),
    Entry<TSubTotalToken>(344),
    // Logical functions.
    Entry<TIFToken>(1),
    Entry<TTrueToken>(34),
    Entry<TFalseToken>(35),
    Entry<TAndToken>(36),
    Entry<TOrToken>(37),
    Entry<TNotToken>(38),
    // Mathematical and trigonometric functions.
    Entry<TSinToken>(15),
    Entry<TCosToken>(16),
    Entry<TTanToken>(17),
    Entry<TAtanToken>(18),
    Entry<TPiToken>(19),
    Entry<TSqrtToken>(20),
    Entry<TExpToken>(21),
    Entry<TLnToken>(22),
    Entry<TLog10Token>(23),
    Entry<TAbsToken>(24),
    Entry<TIntToken>(25),
    Entry<TSignToken>(26),
    Entry<TRoundToken>(27),
    Entry<TModToken>(39),
    Entry<TRandToken>(63),
    Entry<TAtan2Token>(97),
    Entry<TAsinToken>(98),
    Entry<TAcosToken>(99),
    Entry<TLogToken>(109),
    Entry<TFactToken>(184),
    Entry<TTruncToken>(197),
    Entry<TRoundUpToken>(212),
    Entry<TRoundDownToken>(213),
    Entry<TSinhToken>(229),
    Entry<TCoshToken>(230),
    Entry<TTanhToken>(231),
    Entry<TAsinhToken>(232),
    Entry<TAcoshToken>(233),
    Entry<TAtanhToken>(234),
    Entry<TCombinToken>(276),
    Entry<TEvenToken>(279),
    Entry<TFloorToken>(285),
    Entry<TCeilingToken>(288),
    Entry<TOddToken>(298),
    Entry<TPermutToken>(299),
    Entry<TPowerFuncToken>(337),
    Entry<TRadiansToken>(342),
    Entry<TDegreesToken>(343),
    // Text functions.
    Entry<TDollarToken>(13),
    Entry<TFixedToken>(14),
    Entry<TReptToken>(30),
    Entry<TMidToken>(31),
    Entry<TLengthToken>(32),
    Entry<TValueToken>(33),
    Entry<TTextToken>(48),
    Entry<TSearchToken>(82),
    Entry<TCharToken>(111),
    Entry<TLowerToken>(112),
    Entry<TUpperToken>(113),
    Entry<TProperToken>(114),
    Entry<TLeftToken>(115),
    Entry<TRightToken>(116),
    Entry<TExactToken>(117),
    Entry<TTrimToken>(118),
    Entry<TReplaceToken>(119),
    Entry<TSubstituteToken>(120),
    Entry<TCodeToken>(121),
    Entry<TFindToken>(124),
    Entry<TTToken>(130),
    Entry<TNToken>(131),
    Entry<TCleanToken>(162),
    Entry<TAscToken>(214),
    Entry<TConcatenateToken>(336),
    Entry<THyperlinkToken>(359),
    // Date and time functions.
    Entry<TDateToken>(65),
    Entry<TTimeToken>(66),
    Entry<TDayToken>(67),
    Entry<TMonthToken>(68),
    Entry<TYearToken>(69),
    Entry<TWeekDayToken>(70),
    Entry<THourToken>(71),
    Entry<TMinuteToken>(72),
    Entry<TSecondToken>(73),
    Entry<TNowToken>(74),
    Entry<TDateValueToken>(140),
    Entry<TTimeValueToken>(141),
    Entry<TDays360Token>(220),
    Entry<TTodayToken>(221),
    Entry<TDateDifToken>(351),
    // Conditional aggregates.
    Entry<TSumIfToken>(345),
    Entry<TCountIfToken>(346),
    Entry<TCountIfsToken>(481),
    Entry<TSumIfsToken>(482),
    Entry<TAverageIfToken>(483),
    Entry<TAverageIfsToken>(484),
    Entry<TMinIfsToken>(601),
    Entry<TMaxIfsToken>(608),
    // Depreciation and time value of money.
    Entry<TNPVToken>(11),
    Entry<TPVToken>(56),
    Entry<TFVToken>(57),
    Entry<TNPerToken>(58),
    Entry<TPMTToken>(59),
    Entry<TRateToken>(60),
    Entry<TMIRRToken>(61),
    Entry<TIRRToken>(62),
    Entry<TSlnToken>(142),
    Entry<TSydToken>(143),
    Entry<TDDBToken>(144),
    Entry<TIPMTToken>(167),
    Entry<TPPMTToken>(168),
    Entry<TDBToken>(247),
    Entry<TPDurationToken>(564),
    Entry<TRRIToken>(565),
};

}  // namespace

// There is no "already done" flag: a second call passes the same pairs again. Formulas that use
// these identifiers depend on this call having been made first.
void InstallWorksheetFunctions() {
  // The loop takes its bounds from the array, so a new row is installed without changing a count.
  for (const TFunctionClass& entry : kFunctionClasses)
    InstallFunctionTokenClass(entry.FunctionIndex, entry.Make);
}

}  // namespace tabulon
