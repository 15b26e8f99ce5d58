/*
 * Declares the classes behind the analysis add-in worksheet functions and the helpers they share.
 * Each concrete class hands its worksheet name to TUserDefinedFunction and answers a call through
 * Evaluate, which gets the arguments as a span of formula values. Families with common argument
 * handling keep Evaluate in a base class: the coupon functions then supply Calc, GCD and LCM
 * supply CreateAgg, and the number-base classes differ only in their constructor arguments.
 * Classes of one shape are produced by macros. The fields that the function classes declare here
 * are const, so running state belongs in objects made for one evaluation, such as TGcdLcmAgg.
 */
#pragma once
// The add-in classes, their shared argument rules and day counts. Private to engine/functions: the
// rest of the engine reaches the add-ins through the registry (addin_registry.h).
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/core/excel_file.h"

namespace tabulon {

using TAddinParams = std::span<const TFormulaValue>;

// A computed number, or #NUM! where it overflowed or is not a number.
inline TFormulaValue NumberResult(double value) {
  // For a finite number value - value is 0, while for an infinity or a NaN it is NaN, which
  // compares unequal to 0, so one test catches both. A product such as 1e308 * 10 arrives as
  // infinity and leaves as #NUM!. The test needs IEEE arithmetic: a build option that assumes
  // finite math would let the compiler drop it.
  return value - value == 0 ? TFormulaValue(value) : TFormulaValue(TTbnFormulaErrorValue::ErrNum);
}

// The numbers are the basis argument as typed in a formula, so they must not be renumbered. They
// run from 0 to 4 without a gap, which lets a range-checked integer be cast straight to the enum.
enum class TDayCountBasis : std::int32_t {
  UsNasd30_360 = 0,
  ActualActual = 1,
  Actual360 = 2,
  Actual365 = 3,
  European30_360 = 4
};

struct FinancialUtils {
  // The basis at index: 0 when absent; else the number rounded down, #NUM! outside 0 to 4.
  static bool TryGetBasis(TExcelFile* xls, TAddinParams params, std::size_t index, TDayCountBasis& basis,
                          TTbnFormulaErrorValue& error);
};

// A year, month and day that may name a day past the month's end (February 30).
struct UncheckedDate {
  // Nothing is checked on assignment, so a day count can hold 30 February while it subtracts. The
  // zero defaults are not a date: month and day have to be filled in before TryToDate can succeed.
  std::int32_t Year = 0;
  std::int32_t Month = 0;
  std::int32_t Day = 0;
  static UncheckedDate FromDate(double dateTime);
  // Through the date encoding, which refuses an impossible day.
  bool TryToDate(double& dateTime) const;
  // (this - other) counted in 30-day months and 360-day years.
  std::int32_t Diff360(const UncheckedDate& other) const;
};

// Date arithmetic of the add-ins; dates are whole-day date-times.
struct AddinDates {
  // The date plus months, its day clamped to the target month; false outside the calendar.
  static bool AddMonths(double date, std::int32_t months, double& result);
  static bool IsEOM(double date);
  // Gives a whole date, not a day number, so EOMONTH can pass it straight to ToSerial: 10 February
  // 2023 leads to 28 February 2023.
  static double LastDayOfMonth(double date);
  // target's year and month with reference's day, clamped to the month's length.
  static double LevelDayOfMonth(double target, double reference);
  // Year feeds rtl::EncodeDate in WEEKNUM to find 1 January, so these parts must follow the same
  // calendar as that encoding.
  static std::int32_t Year(double date);
  static std::int32_t Month(double date);
  static std::int32_t Day(double date);
  // 0 Sunday .. 6 Saturday.
  static std::int32_t WeekDay(double date);
  // A serial number of the workbook's date system, or #NUM! / the given error where there is none.
  static TFormulaValue ToSerial(TExcelFile* xls, double date, TTbnFormulaErrorValue failure);
};

// ---- Bonds, coupons and year fractions ----

class TBaseBondsImpl : public TUserDefinedFunction {
 public:
  using TUserDefinedFunction::TUserDefinedFunction;
  // The six coupon classes below inherit this and override only Calc, so a change to the argument
  // rules here reaches all of them.
  TFormulaValue Evaluate(const TUdfEventArgs& arguments, TAddinParams parameters) override;
  // Receives arguments already turned into typed values. A result that is itself a date needs xls,
  // because its serial number depends on the workbook's date system.
  virtual TFormulaValue Calc(TExcelFile* xls, TDayCountBasis basis, double settlement, double maturity,
                             std::int32_t frequency) = 0;

  // first - second in the basis's day count.
  static double DiffDate(TDayCountBasis basis, double first, double second);
  // The two 30/360 conventions need separate counts because they treat a 31st differently: the
  // European one takes it as the 30th on either date, while in the US one the second date's 31st
  // depends on the first date.
  static std::int32_t DiffDays360Eu(double first, double second);
  static std::int32_t DiffDays360Us(double first, double second);
  static bool AtFebEnd(const UncheckedDate& d);
  // Coupon dates are fixed by maturity and frequency, not by settlement: with frequency 2 and
  // maturity on 15 November the others fall on 15 May and 15 November.
  static double NextCoupon(double settlement, double maturity, std::int32_t frequency);
  // Takes the next coupon date where NextCoupon takes settlement, so NextCoupon has to run first
  // and its result be passed in.
  static double PrevCoupon(double nextCoupon, double maturity, std::int32_t frequency);
  static double CalcCoupDaysBS(TDayCountBasis basis, double settlement, double maturity,
                               std::int32_t frequency);
  static double CalcCoupDays(TDayCountBasis basis, double settlement, double maturity,
                             std::int32_t frequency);
  static double CalcCoupDaysNC(TDayCountBasis basis, double settlement, double maturity,
                               std::int32_t frequency);
  // There is no basis parameter, unlike the three above, since the number of coupons does not
  // depend on how days are counted.
  static double CalcCoupNum(double settlement, double maturity, std::int32_t frequency);
};

// Calc is only declared here and overrides a pure virtual, so each class named below needs its own
// definition or the program does not link.
#define TABULON_BOND_CLASS(Class, FunctionName)                                                   \
  class Class : public TBaseBondsImpl {                                                           \
   public:                                                                                        \
    Class() : TBaseBondsImpl(FunctionName) {}                                                     \
    TFormulaValue Calc(TExcelFile* xls, TDayCountBasis basis, double settlement, double maturity, \
                       std::int32_t frequency) override;                                          \
  };
TABULON_BOND_CLASS(TCoupDaysBSImpl, u"COUPDAYBS")
TABULON_BOND_CLASS(TCoupDaysImpl, u"COUPDAYS")
TABULON_BOND_CLASS(TCoupDaysNCImpl, u"COUPDAYSNC")
TABULON_BOND_CLASS(TCoupNCDImpl, u"COUPNCD")
TABULON_BOND_CLASS(TCoupNumImpl, u"COUPNUM")
TABULON_BOND_CLASS(TCoupPCDImpl, u"COUPPCD")
#undef TABULON_BOND_CLASS

class TDurationImpl : public TUserDefinedFunction {
 public:
  // One class serves two worksheet functions: the flag picks the registered name and is kept in
  // Modified for Evaluate to tell them apart.
  explicit TDurationImpl(bool modified)
      : TUserDefinedFunction(modified ? u"MDURATION" : u"DURATION"), Modified(modified) {}
  TFormulaValue Evaluate(const TUdfEventArgs& arguments, TAddinParams parameters) override;
  const bool Modified;
};

class TYearFracImpl : public TUserDefinedFunction {
 public:
  TYearFracImpl() : TUserDefinedFunction(u"YEARFRAC") {}
  TFormulaValue Evaluate(const TUdfEventArgs& arguments, TAddinParams parameters) override;
  // Static and free of argument parsing, so code that already has a basis and two dates can call
  // it without an object or a worksheet call.
  static double CalcYearFrac(TDayCountBasis basis, double start, double end);
  static double ActualYearLen(double start, double end);
  static bool AppearsLess1Year(double start, double end);
  static bool Feb29Between(double start, double end);
};

// ---- Number bases ----

class TBaseBinHexImpl : public TUserDefinedFunction {
 public:
  // These four settings and the name are all that tells the twelve conversions apart. hasPlaces
  // says whether the function takes a places argument, textInput whether its first argument is
  // read as text or as a number.
  TBaseBinHexImpl(const char16_t* name, std::int32_t fromBase, std::int32_t toBase, bool hasPlaces,
                  bool textInput)
      : TUserDefinedFunction(name),
        FromBase(fromBase),
        ToBase(toBase),
        HasPlaces(hasPlaces),
        TextInput(textInput) {}
  TFormulaValue Evaluate(const TUdfEventArgs& arguments, TAddinParams parameters) override;
  // places -1: none given.
  virtual TFormulaValue Calc(const std::u16string& text, double number, std::int32_t places);

  // Bases 2, 8 and 16 are powers of two, with digits of 1, 3 and 4 bits, which is what makes
  // shifting possible. Base 10 has no such shift.
  static std::int32_t GetShift(std::int32_t base);
  // The value is 64 bits wide because ten hexadecimal digits need 40, more than an int32_t holds.
  static bool TryFromString(const std::u16string& text, std::int32_t base, std::int64_t& value);
  static std::u16string IntToBase(std::int64_t value, std::int32_t base);
  static TFormulaValue Pad(const std::u16string& text, std::int32_t places);
  static TFormulaValue ConvertFromDec(double number, std::int32_t toBase, std::int32_t places);
  static TFormulaValue ConvertToDec(const std::u16string& text, std::int32_t fromBase);
  // places is passed by reference and may come back changed, so it should be read for padding
  // after this call, not before.
  static std::u16string ConvertBase(const std::u16string& text, std::int32_t fromBase, std::int32_t toBase,
                                    std::int32_t& places);

  const std::int32_t FromBase;
  const std::int32_t ToBase;
  const bool HasPlaces;
  const bool TextInput;
};

// Unlike the bond macro this leaves nothing to define elsewhere: Evaluate and Calc both come from
// the base.
#define TABULON_BINHEX_CLASS(Class, FunctionName, From, To, Places, Text) \
  class Class : public TBaseBinHexImpl {                                  \
   public:                                                                \
    Class() : TBaseBinHexImpl(FunctionName, From, To, Places, Text) {}    \
  };
// The three conversions to decimal take no places, and the three from decimal are the ones that
// read a number instead of text.
TABULON_BINHEX_CLASS(TBin2DecImpl, u"BIN2DEC", 2, 10, false, true)
TABULON_BINHEX_CLASS(TBin2OctImpl, u"BIN2OCT", 2, 8, true, true)
TABULON_BINHEX_CLASS(TBin2HexImpl, u"BIN2HEX", 2, 16, true, true)
TABULON_BINHEX_CLASS(TDec2BinImpl, u"DEC2BIN", 10, 2, true, false)
TABULON_BINHEX_CLASS(TDec2OctImpl, u"DEC2OCT", 10, 8, true, false)
TABULON_BINHEX_CLASS(TDec2HexImpl, u"DEC2HEX", 10, 16, true, false)
TABULON_BINHEX_CLASS(TOct2BinImpl, u"OCT2BIN", 8, 2, true, true)
TABULON_BINHEX_CLASS(TOct2DecImpl, u"OCT2DEC", 8, 10, false, true)
TABULON_BINHEX_CLASS(TOct2HexImpl, u"OCT2HEX", 8, 16, true, true)
TABULON_BINHEX_CLASS(THex2BinImpl, u"HEX2BIN", 16, 2, true, true)
TABULON_BINHEX_CLASS(THex2DecImpl, u"HEX2DEC", 16, 10, false, true)
TABULON_BINHEX_CLASS(THex2OctImpl, u"HEX2OCT", 16, 8, true, true)
#undef TABULON_BINHEX_CLASS

// ---- Working days, weeks and months ----

class TBaseWorkDaysImpl : public TUserDefinedFunction {
 public:
  // With name WEEKEND and international set, the names would be WEEKEND.INTL and
  // _xlfn.WEEKEND.INTL; otherwise both are the plain name. The prefix belongs to the name as
  // stored in files, so dropping it would break the match with saved formulas.
  TBaseWorkDaysImpl(const std::u16string& name, bool international)
      : TUserDefinedFunction(international ? name + u".INTL" : name,
                             international ? u"_xlfn." + name + u".INTL" : name),
        International(international) {}
  using TWeekendMask = std::array<bool, 7>;  // Sunday first
  static TWeekendMask StandardNonWorkingDays();
  // The mask is cleared before the number is judged, so it may be used only after a true result.
  static bool GetNonWorkingDays(std::int32_t number, TWeekendMask& mask);
  // Decides whether the third argument is a weekend or already a holiday list.
  const bool International;
};

class TNetWorkDaysImpl : public TBaseWorkDaysImpl {
 public:
  explicit TNetWorkDaysImpl(bool international) : TBaseWorkDaysImpl(u"NETWORKDAYS", international) {}
  TFormulaValue Evaluate(const TUdfEventArgs& arguments, TAddinParams parameters) override;
};

class TWorkDayImpl : public TBaseWorkDaysImpl {
 public:
  explicit TWorkDayImpl(bool international) : TBaseWorkDaysImpl(u"WORKDAY", international) {}
  TFormulaValue Evaluate(const TUdfEventArgs& arguments, TAddinParams parameters) override;
};

// Stays defined beyond the arithmetic section, since the classes at the end of the header use it
// too.
#define TABULON_ADDIN_CLASS(Class, FunctionName)                                              \
  class Class : public TUserDefinedFunction {                                                 \
   public:                                                                                    \
    Class() : TUserDefinedFunction(FunctionName) {}                                           \
    TFormulaValue Evaluate(const TUdfEventArgs& arguments, TAddinParams parameters) override; \
  };
TABULON_ADDIN_CLASS(TWeekNumImpl, u"WEEKNUM")
TABULON_ADDIN_CLASS(TEDateImpl, u"EDATE")
TABULON_ADDIN_CLASS(TEOMonthImpl, u"EOMONTH")

// ---- Arithmetic and interest rates ----

TABULON_ADDIN_CLASS(TIsOddImpl, u"ISODD")
TABULON_ADDIN_CLASS(TIsEvenImpl, u"ISEVEN")
TABULON_ADDIN_CLASS(TDeltaImpl, u"DELTA")
TABULON_ADDIN_CLASS(TGeStepImpl, u"GESTEP")
TABULON_ADDIN_CLASS(TDollarDeImpl, u"DOLLARDE")
TABULON_ADDIN_CLASS(TDollarFrImpl, u"DOLLARFR")
TABULON_ADDIN_CLASS(TEffectImpl, u"EFFECT")
TABULON_ADDIN_CLASS(TNominalImpl, u"NOMINAL")
TABULON_ADDIN_CLASS(TFactDoubleImpl, u"FACTDOUBLE")
TABULON_ADDIN_CLASS(TMRoundImpl, u"MROUND")
TABULON_ADDIN_CLASS(TMultinomialImpl, u"MULTINOMIAL")
TABULON_ADDIN_CLASS(TQuotientImpl, u"QUOTIENT")
TABULON_ADDIN_CLASS(TRandBetweenImpl, u"RANDBETWEEN")
TABULON_ADDIN_CLASS(TSeriesSumImpl, u"SERIESSUM")
TABULON_ADDIN_CLASS(TSqrtPiImpl, u"SQRTPI")

// GCD and LCM: one walk over every number, each folded into the value so far.
class TGcdLcmAgg : public IUserDefinedFunctionAggregator {
 public:
  // Called once for each number, with the running value kept in the fields, so numbers from
  // several arguments fold together: for GCD 12, 18 and 8 go from 12 to 6 to 2.
  bool Process(double value, TTbnFormulaErrorValue& error) override;
  TFormulaValue Get_Value() const;
  // Combines two values only. That is enough for a whole list because GCD and LCM are associative,
  // so the order of the numbers does not change the answer.
  virtual double Calc(double a, double b) const = 0;

 private:
  double value_ = 0;
  // Needed because value_ starts at 0 and 0 can also be a running value, so value_ alone cannot
  // tell whether a number has come in.
  bool hasValue_ = false;
  bool invalid_ = false;
};

class TBaseGCDLCM : public TUserDefinedFunction {
 public:
  using TUserDefinedFunction::TUserDefinedFunction;
  TFormulaValue Evaluate(const TUdfEventArgs& arguments, TAddinParams parameters) override;
  // The caller owns the result. Each evaluation needs a new one, since a shared aggregator would
  // carry the numbers of one formula into the next.
  virtual std::unique_ptr<TGcdLcmAgg> CreateAgg() const = 0;
};

class TGcdImpl : public TBaseGCDLCM {
 public:
  TGcdImpl() : TBaseGCDLCM(u"GCD") {}
  std::unique_ptr<TGcdLcmAgg> CreateAgg() const override;
};

class TLcmImpl : public TBaseGCDLCM {
 public:
  TLcmImpl() : TBaseGCDLCM(u"LCM") {}
  std::unique_ptr<TGcdLcmAgg> CreateAgg() const override;
};

// ---- Units and dated cash flows ----

TABULON_ADDIN_CLASS(TConvertImpl, u"CONVERT")
TABULON_ADDIN_CLASS(TXIRRImpl, u"XIRR")
TABULON_ADDIN_CLASS(TXNPVImpl, u"XNPV")
#undef TABULON_ADDIN_CLASS

}  // namespace tabulon
