#pragma once
// Small shared types of the statement model.
#include <cstdint>

// Days since 30 December 1899 with the time of day as fraction; 0 means no date.
using TDate = double;

class TParsedAccount;
class TParsedTransaction;
class TParsedCategory;
class TSecurity;

// Account type codes.
enum : std::uint8_t {
  atUnknown = 0,
  atBank = 1,
  atCreditCard = 2,
  atCash = 3,
  atInvestment = 4,
  atOtherAsset = 5,
  atOtherLiability = 6,
  atCreditLine = 7,
  atSavings = 8,
};
