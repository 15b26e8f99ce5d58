#include "engine/functions/worksheet_functions.h"

#include <cstdint>

#include "engine/formula/function_tokens.h"
#include "engine/functions/date_functions.h"
#include "engine/functions/distribution_functions.h"
#include "engine/functions/logical_functions.h"
#include "engine/functions/math_functions.h"
#include "engine/functions/range_aggregates.h"
#include "engine/functions/statistics_aggregates.h"
#include "engine/functions/statistics_order.h"
#include "engine/functions/statistics_paired.h"
#include "engine/functions/subtotal.h"
#include "engine/functions/text_functions.h"

namespace tabulon {

namespace {

struct TFunctionClass {
  std::int32_t FunctionIndex;
  TFunctionTokenFactory Make;
};

template <class T>
constexpr TFunctionClass Entry(std::int32_t index) {
  return TFunctionClass{index, &TBaseFunctionToken::New<T>};
}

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
    // Statistics.
    Entry<TStDevToken>(12),
    Entry<TStDevToken>(548),
    Entry<TStDevPToken>(193),
    Entry<TStDevPToken>(547),
    Entry<TStDevAToken>(366),
    Entry<TStDevPAToken>(364),
    Entry<TVarSampleToken>(46),
    Entry<TVarSampleToken>(554),
    Entry<TVarPopulationToken>(194),
    Entry<TVarPopulationToken>(553),
    Entry<TVarSampleAToken>(367),
    Entry<TVarPopulationAToken>(365),
    Entry<TAveDevToken>(269),
    Entry<TDevSqToken>(318),
    Entry<TGeoMeanToken>(319),
    Entry<THarMeanToken>(320),
    Entry<TKurtToken>(322),
    Entry<TSkewToken>(323),
    Entry<TMedianToken>(227),
    Entry<TModeToken>(330),
    Entry<TModeToken>(536),
    Entry<TLargeToken>(325),
    Entry<TSmallToken>(326),
    Entry<TPercentileIncToken>(328),
    Entry<TPercentileIncToken>(542),
    Entry<TPercentileExcToken>(516),
    Entry<TQuartileIncToken>(327),
    Entry<TQuartileIncToken>(543),
    Entry<TQuartileExcToken>(517),
    Entry<TPercentRankToken>(329),
    Entry<TPercentRankToken>(544),
    Entry<TRankToken>(216),
    Entry<TRankToken>(546),
    Entry<TFrequencyToken>(252),
    Entry<TSumProductToken>(228),
    Entry<TSumXmY2Token>(303),
    Entry<TSumX2mY2Token>(304),
    Entry<TSumX2pY2Token>(305),
    Entry<TInterceptToken>(311),
    Entry<TPearsonToken>(312),
    Entry<TRsqToken>(313),
    Entry<TSteyxToken>(314),
    Entry<TSlopeToken>(315),
    Entry<TCorrelToken>(307),
    Entry<TCoVarToken>(308),
    Entry<TCoVarToken>(526),
    Entry<TMMultToken>(165),
    Entry<TChiTestToken>(306),
    Entry<TChiTestToken>(524),
    Entry<TNormDistToken>(293),
    Entry<TNormDistToken>(538),
    Entry<TNormsDistToken>(294),
    Entry<TNormInvToken>(295),
    Entry<TNormInvToken>(539),
    Entry<TNormsInvToken>(296),
    Entry<TNormsInvToken>(541),
    Entry<TLogNormDistToken>(290),
    Entry<TLogInvToken>(291),
    Entry<TLogInvToken>(535),
    Entry<TExponDistToken>(280),
    Entry<TExponDistToken>(527),
    Entry<TGammaDistFunctionToken>(286),
    Entry<TGammaDistFunctionToken>(531),
    Entry<TGammaInvFunctionToken>(287),
    Entry<TGammaInvFunctionToken>(532),
    Entry<TGammaLnToken>(271),
    Entry<TChiDistToken>(274),
    Entry<TChiDistToken>(522),
    Entry<TChiInvToken>(275),
    Entry<TChiInvToken>(523),
    Entry<TWeibullToken>(302),
    Entry<TWeibullToken>(555),
    Entry<TConfidenceToken>(277),
    Entry<TConfidenceToken>(525),
    Entry<TStandardizeToken>(297),
    Entry<TFisherToken>(283),
    Entry<TFisherInvToken>(284),
    Entry<TBinomDistToken>(273),
    Entry<TBinomDistToken>(520),
    Entry<TNegBinomDistToken>(292),
    Entry<THypGeomDistToken>(289),
    Entry<TPoissonToken>(300),
    Entry<TPoissonToken>(545),
    Entry<TZTestToken>(324),
    Entry<TZTestToken>(556),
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
};

}  // namespace

void InstallWorksheetFunctions() {
  for (const TFunctionClass& entry : kFunctionClasses)
    InstallFunctionTokenClass(entry.FunctionIndex, entry.Make);
}

}  // namespace tabulon
