// Dated cash flows: their internal rate of return and their net present value.
#include <cmath>
#include <vector>

#include "engine/functions/addin_functions.h"
#include "engine/functions/irr_solver.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;

// Keeps each number in the order it arrives, zeros and duplicates included, because values and
// dates are later paired by index.
class TXIRRAgg : public IUserDefinedFunctionAggregator {
 public:
  bool Process(double value, TErr&) override {
    values_.push_back(value);
    return true;
  }
  const std::vector<double>& GetValues() const { return values_; }

 private:
  std::vector<double> values_;
};

// The numbers of exactly one argument.
bool TryGetDoubleArray(TExcelFile* xls, TAddinParams params, std::size_t index, std::vector<double>& values,
                       TErr& error) {
  TXIRRAgg agg;
  const auto i = static_cast<std::int32_t>(index);
  if (!TUserDefinedFunction::TryGetDoubleList(xls, params, i, i + 1, error, agg)) return false;
  // A copy is needed, since GetValues refers to storage that ends with agg.
  values = agg.GetValues();
  return true;
}

TFormulaValue CalcNVP(double rate, const std::vector<double>& values, const std::vector<double>& dates) {
  if (values.size() != dates.size() || rate <= 0) return TFormulaValue(TErr::ErrNum);
  // Leading zero flows are skipped, so discounting starts at the date of the first flow that is
  // not zero. With no such flow the result is 0.
  std::size_t first = 0;
  while (first < values.size() && values[first] == 0) ++first;
  if (first == values.size()) return TFormulaValue(0.0);
  const double day0 = std::trunc(dates[first]);
  double sum = 0;
  for (std::size_t k = first; k < values.size(); ++k) {
    const double days = std::trunc(dates[k]) - day0;
    // Later flows may come in any order, but none may precede day0.
    if (days < 0) return TFormulaValue(TErr::ErrNum);
    // At rate 0.1, a flow of 110 that falls 365 days after day0 adds 110 / 1.1 = 100.
    sum += values[k] / std::pow(1 + rate, days / 365);
  }
  return NumberResult(sum);
}

}  // namespace

TFormulaValue TXIRRImpl::Evaluate(const TUdfEventArgs& arguments, TAddinParams params) {
  TErr error;
  if (!CheckParameters(params, -1, error)) return TFormulaValue(error);
  if (params.size() < 2 || params.size() > 3) return TFormulaValue(TErr::ErrValue);
  TExcelFile* xls = arguments.Xls;
  std::vector<double> values, dates;
  if (!TryGetDoubleArray(xls, params, 0, values, error) || !TryGetDoubleArray(xls, params, 1, dates, error))
    return TFormulaValue(error);
  // The starting point of the search when the third argument is left out.
  double guess = 0.1;
  if (params.size() == 3 && !TryGetDouble(xls, params[2], guess, error)) return TFormulaValue(error);
  // CalcIRR takes dates before values, the reverse of the order in which the arguments are read.
  return CalcIRR(dates, values, guess);
}

TFormulaValue TXNPVImpl::Evaluate(const TUdfEventArgs& arguments, TAddinParams params) {
  TErr error;
  // Three parameters are indexed below with no size test here, so this call must vouch for their
  // number.
  if (!CheckParameters(params, 3, error)) return TFormulaValue(error);
  TExcelFile* xls = arguments.Xls;
  double rate = 0;
  std::vector<double> values, dates;
  if (!TryGetDouble(xls, params[0], rate, error) || !TryGetDoubleArray(xls, params, 1, values, error) ||
      !TryGetDoubleArray(xls, params, 2, dates, error))
    return TFormulaValue(error);
  return CalcNVP(rate, values, dates);
}

}  // namespace tabulon
