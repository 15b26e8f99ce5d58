/*
 * Turns parsed transactions and accounts into lines of QIF text, one string per line, adjusted to
 * the program that will import them. The importing program is given as a position in a
 * process-wide target list; the qt variables hold those positions and are filled in when the list
 * is built during static initialisation. Process-wide options set through the static setters steer
 * text limits, check numbers and the fallback date format, so they must be set before a
 * transaction is written. A transaction becomes a run of lines, each a code followed by its value,
 * closed by "^", while account headers and account lists are built separately.
 */
#include "app/statement/qif_writer.h"

#include <algorithm>
#include <cmath>

#include "app/statement/convert_amount.h"
#include "app/statement/parsed_account.h"
#include "app/statement/parsed_transaction.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/float_format.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/ustring.h"

// These start from a constant, so they hold 255 before any start-up code runs. The positions
// stored by AddQIFTargets during static initialisation are therefore not overwritten afterwards.
std::uint8_t qtQuicken2018PC = 255;
std::uint8_t qtQuicken2017PC = 255;
std::uint8_t qtQuicken2015PC = 255;
std::uint8_t qtQuicken2014 = 255;
std::uint8_t qtMSMoney = 255;
std::uint8_t qtNetSuite = 255;
std::uint8_t qtMYOB = 255;
std::uint8_t qtReckon = 255;
std::uint8_t qtYNAB = 255;
std::uint8_t qtQuickenMac2007 = 255;
std::uint8_t qtAccountEdge = 255;
std::uint8_t qtOldMSMoneyNonUS = 255;
std::uint8_t qtQuickenFrench2015 = 255;
std::uint8_t qtQuickenFrenchBefore2015 = 255;

namespace {

// One set of options for the whole process: a setter call affects every later record, whatever its
// target. DateFormat is used only for targets that OutputDateFormatForTarget has no pattern for.
struct WriterOptions {
  bool LimitMemo = false;
  bool LimitCategory = false;
  bool PassTransactionID = false;
  bool DuplicatePayeeMemo = false;
  bool UseMemoForPayee = false;
  bool BuyChangeToReinvDiv = false;
  std::u16string DateFormat = u"MM/DD'YYYY";
};
WriterOptions& Options() {
  static WriterOptions options;
  return options;
}

// A function-local static exists from its first use, so AddQIFTargets can fill it during static
// initialisation without depending on the order of definitions.
std::vector<std::u16string>& TargetList() {
  static std::vector<std::u16string> targets;
  return targets;
}

// The comma expression exists for its call: initialising this constant builds the target list.
// Start-up code in another source file may run earlier and still see 255 in the qt variables.
[[maybe_unused]] const bool kTargetsBuilt = (AddQIFTargets(), true);

// Counts UTF-16 units. A text shorter than n comes back whole.
std::u16string Cut(std::u16string_view s, std::size_t n) {
  return std::u16string(s.substr(0, std::min(n, s.size())));
}

// chars is a set, not a phrase: each character found in it is dropped wherever it stands, so
// "a,b.c" without ",." gives "abc".
std::u16string Without(std::u16string_view s, std::u16string_view chars) {
  std::u16string r;
  r.reserve(s.size());
  for (char16_t c : s)
    if (chars.find(c) == std::u16string_view::npos) r.push_back(c);
  return r;
}

// The pattern with its separators quoted, so the run-time formatter prints them as written
// instead of the system's date separator.
std::u16string LiteralSeparators(std::u16string_view format) {
  // MM/DD'YYYY becomes MM"/"DD"'"YYYY. Quotes already in the pattern are dropped first, since they
  // would pair up wrongly with the added ones.
  std::u16string r;
  for (char16_t c : format) {
    if (c == u'"') continue;
    if (c == u'-' || c == u'.' || c == u'/' || c == u'\'') {
      r += u'"';
      r += c;
      r += u'"';
    } else {
      r += c;
    }
  }
  return r;
}

// Keeps the number of decimals within 0 to 13, so a negative count gives 0 and 20 gives 13.
std::uint8_t Decimals(int n) { return static_cast<std::uint8_t>(std::clamp(n, 0, 13)); }

// The account a transfer goes to, from a payee such as "Transfer to Savings".
std::u16string TransferAccount(std::u16string_view payee) {
  // The search runs on an upper-cased copy but the name is cut from the original, which keeps its
  // case; this relies on upper-casing leaving positions unchanged. For "Transfer to Savings" the
  // lead is found at 0 and is 12 long, so the result is "Savings". A payee with neither lead gives
  // an empty text.
  const std::u16string upper = rtl::UpperCase(payee);
  for (std::u16string_view lead :
       {std::u16string_view(u"TRANSFER FROM "), std::u16string_view(u"TRANSFER TO ")}) {
    const std::size_t p = upper.find(lead);
    if (p != std::u16string::npos) return rtl::Trim(payee.substr(p + lead.size()));
  }
  return {};
}

// The target account name wins over the account's own name, and the default serves when both are
// empty or there is no account.
std::u16string AccountLabelFor(const TParsedAccount* A, std::u16string_view DefaultAccountLabel) {
  if (A && !A->TargetAccountName().empty()) return A->TargetAccountName();
  if (A && !A->AccountName().empty()) return A->AccountName();
  return std::u16string(DefaultAccountLabel);
}

}  // namespace

// The order of kTargets defines the positions, so moving or inserting an entry changes the numbers
// of those after it. The table is copied into the shared list only while that is empty, but a
// caller's list gets the names appended on every call, after whatever it already holds.
void AddQIFTargets(std::vector<std::u16string>* list) {
  static constexpr std::pair<const char16_t*, std::uint8_t*> kTargets[] = {
      {u"Quicken 2018 for PC", &qtQuicken2018PC},
      {u"Quicken 2017 for PC", &qtQuicken2017PC},
      {u"Quicken 2015-16 for PC", &qtQuicken2015PC},
      {u"Quicken 2014 or earlier", &qtQuicken2014},
      {u"MS Money or other", &qtMSMoney},
      {u"NetSuite", &qtNetSuite},
      {u"MYOB", &qtMYOB},
      {u"Reckon", &qtReckon},
      {u"YNAB", &qtYNAB},
      {u"Quicken 2007 for Mac", &qtQuickenMac2007},
      {u"AccountEdge", &qtAccountEdge},
      {u"old MS Money non US", &qtOldMSMoneyNonUS},
      {u"Quicken French 2015-16", &qtQuickenFrench2015},
      {u"Quicken French before 2015-16", &qtQuickenFrenchBefore2015},
  };
  std::vector<std::u16string>& targets = TargetList();
  if (targets.empty()) {
    for (const auto& [name, position] : kTargets) {
      *position = static_cast<std::uint8_t>(targets.size());
      targets.emplace_back(name);
    }
  }
  if (list) list->insert(list->end(), targets.begin(), targets.end());
}

const std::vector<std::u16string>& QIFTargets() {
  // Covers a call from other start-up code that runs before this file's own initialisation.
  if (TargetList().empty()) AddQIFTargets();
  return TargetList();
}

void TQIFParser::SetLimitMemo(bool v) { Options().LimitMemo = v; }
void TQIFParser::SetLimitCategory(bool v) { Options().LimitCategory = v; }
void TQIFParser::SetPassTransactionID(bool v) { Options().PassTransactionID = v; }
void TQIFParser::SetDuplicatePayeeMemo(bool v) { Options().DuplicatePayeeMemo = v; }
void TQIFParser::SetUseMemoForPayee(bool v) { Options().UseMemoForPayee = v; }
void TQIFParser::SetBuyChangeToReinvDiv(bool v) { Options().BuyChangeToReinvDiv = v; }
void TQIFParser::SetDateFormat(std::u16string_view v) { Options().DateFormat = v; }
bool TQIFParser::LimitMemo() { return Options().LimitMemo; }
bool TQIFParser::LimitCategory() { return Options().LimitCategory; }
bool TQIFParser::PassTransactionID() { return Options().PassTransactionID; }
bool TQIFParser::DuplicatePayeeMemo() { return Options().DuplicatePayeeMemo; }
bool TQIFParser::UseMemoForPayee() { return Options().UseMemoForPayee; }
bool TQIFParser::BuyChangeToReinvDiv() { return Options().BuyChangeToReinvDiv; }
std::u16string TQIFParser::DateFormat() { return Options().DateFormat; }

std::u16string TQIFParser::OutputDateFormatForTarget(std::uint8_t QIFTarget) {
  // The qt variables are set at run time, so they cannot be case labels; the target is compared
  // with each in turn.
  for (std::uint8_t t : {qtQuicken2018PC, qtQuicken2017PC, qtQuicken2015PC, qtQuicken2014, qtQuickenMac2007,
                         qtQuickenFrench2015, qtQuickenFrenchBefore2015})
    if (QIFTarget == t) return u"MM/DD'YYYY";
  for (std::uint8_t t : {qtOldMSMoneyNonUS, qtNetSuite, qtAccountEdge, qtReckon})
    if (QIFTarget == t) return u"DD/MM/YYYY";
  if (QIFTarget == qtMYOB) return u"DD/MM/YY";
  // An empty result tells TransactionToQIF to use the DateFormat option, as happens for qtMSMoney
  // and qtYNAB.
  return {};
}

std::u16string TQIFParser::QIFAccountType(std::u16string_view RawAccountType,
                                          std::u16string_view DefaultAccountType) {
  // The default replaces only an empty type. A type made of spaces counts as given and goes
  // through the rules below.
  const std::u16string_view raw = RawAccountType.empty() ? DefaultAccountType : RawAccountType;
  const std::u16string upper = rtl::UpperCase(rtl::Trim(raw));
  // The QIF names of the other-asset and other-liability types come back as they were read; the
  // general account type rules know neither.
  if (upper == u"OTH A") return u"Oth A";
  if (upper == u"OTH L") return u"Oth L";
  switch (TParsedAccount::GetAccountType(raw)) {
    case atCreditCard:
      return u"CCard";
    case atCash:
      return u"Cash";
    case atInvestment:
      return u"Invst";
    case atOtherAsset:
      return u"Oth A";
    case atOtherLiability:
      return u"Oth L";
    // Bank is the catch-all: besides bank accounts it takes savings, credit lines and unknown
    // types.
    default:
      return u"Bank";
  }
}

std::u16string TQIFParser::GetInvestmentAction(std::u16string_view RawAction) {
  const std::u16string a = rtl::UpperCase(rtl::Trim(RawAction));
  // Variants fold into the plain action, so "Buy to open" becomes BUY, while exactly BUYX stays as
  // it is. SELL and SELLX follow the same rule, and other actions come back trimmed and
  // upper-cased.
  if (a.starts_with(u"BUY") && a != u"BUYX") return u"BUY";
  if (a.starts_with(u"SELL") && a != u"SELLX") return u"SELL";
  return a;
}

// Replaces one character by one, so the length stays the same and a text cut to a limit beforehand
// still fits it.
std::u16string TQIFParser::Cleanup(std::u16string_view s) {
  std::u16string r(s);
  for (char16_t& c : r) {
    if (c == u'*')
      c = u'-';
    else if (c == u'!')
      c = u'.';
    else if (c == u'\'')
      c = u' ';
  }
  return r;
}

void TQIFParser::TransactionItemToQIF(std::vector<std::u16string>& QIFLines, std::u16string_view QIFType,
                                      std::u16string_view QIFValue) {
  // Leaving out empty values here lets callers pass optional fields unchecked: a record without an
  // address simply has no A line.
  if (QIFValue.empty()) return;
  std::u16string line(QIFType);
  line += QIFValue;
  QIFLines.push_back(std::move(line));
}

// Replaces the content of QIFLines with one record and returns the same vector. A null T leaves it
// empty, without even the closing "^". T itself can change, because plus signs are removed from
// its reference.
std::vector<std::u16string>& TQIFParser::TransactionToQIF(TParsedTransaction* T,
                                                          std::vector<std::u16string>& QIFLines,
                                                          bool QIFDecimalComma, int AmountDecimals,
                                                          int SharesDecimals, bool AlwaysMarkCleared,
                                                          std::uint8_t QIFTarget) {
  QIFLines.clear();
  if (!T) return QIFLines;
  const WriterOptions& o = Options();

  // The decimal separator is changed in a copy of the settings, which is put in force by the scope
  // object. That object has to live until the last number is formatted, so it is declared at
  // function level.
  rtl::TFormatSettings fs = rtl::FormatSettings();
  fs.DecimalSeparator = QIFDecimalComma ? u',' : u'.';
  const rtl::FormatSettingsScope decimals(fs);
  const std::u16string amountFormat = PrepareAmountFormat(Decimals(AmountDecimals));
  const std::u16string shareFormat = PrepareAmountFormat(Decimals(SharesDecimals));
  auto amountText = [&](double v) { return rtl::FormatFloat(amountFormat, v); };
  // Zero becomes an empty text, so price, quantity and commission lines are left out when they are
  // zero. Amounts go through amountText and have no such rule.
  auto shareText = [&](double v) { return v == 0 ? std::u16string() : rtl::FormatFloat(shareFormat, v); };
  const std::size_t textLimit = o.LimitMemo ? 64 : 255;

  // A record without a date gets no D line rather than the day the date count starts from.
  if (T->Date() != 0) {
    std::u16string format = OutputDateFormatForTarget(QIFTarget);
    if (format.empty()) format = o.DateFormat;
    TransactionItemToQIF(QIFLines, u"D", rtl::FormatDateTime(LiteralSeparators(format), T->Date()));
  }

  // This alters the caller's record, not just the output, and must come before the reference may
  // be used as the check number below.
  if (T->Reference().find(u'+') != std::u16string::npos) T->SetReference(Without(T->Reference(), u"+"));
  const bool security = !T->SecurityName().empty();
  // A security with a quantity uses the N line for its action further down, so the check number is
  // held back for it.
  const bool investment = security && T->Quantity() != 0;
  if (!investment) {
    std::u16string check(T->CheckNum());
    if (check.empty() && o.PassTransactionID) check = T->Reference();
    TransactionItemToQIF(QIFLines, u"N", check);
  }

  const std::u16string action = GetInvestmentAction(T->InvestmentAction());
  const double amount = T->GetAmount();
  // Purchases of a security are written without sign: -250 goes out as 250. Other amounts, sales
  // included, keep the sign they have.
  TransactionItemToQIF(QIFLines, u"T", amountText(security && action == u"BUY" ? std::fabs(amount) : amount));
  TransactionItemToQIF(QIFLines, u"A", T->Address());

  std::u16string category;
  if (rtl::SameText(rtl::Trim(T->RawCategory()), u"TRANSFER")) {
    // The raw category only says that this is a transfer, so the other account is read from the
    // payee. If the payee names none, category stays empty and no L line is written.
    category = TransferAccount(T->Payee());
  } else {
    // Commas and dots are removed before the cut, so they do not use up the limit. The tag is
    // added after it and is not counted: with LimitCategory a 40-character category gives 32
    // characters plus "/" and the tag.
    category = Cut(Without(T->RawJustCategory(), u",."), o.LimitCategory ? 32 : 255);
    if (!T->RawTag().empty()) category += u"/" + T->RawTag();
  }
  TransactionItemToQIF(QIFLines, u"L", category);

  // These four targets get no cleared status at all, even when AlwaysMarkCleared is set.
  if (QIFTarget != qtOldMSMoneyNonUS && QIFTarget != qtNetSuite && QIFTarget != qtMYOB &&
      QIFTarget != qtAccountEdge)
    TransactionItemToQIF(QIFLines, u"C", AlwaysMarkCleared ? std::u16string(u"*") : T->Cleared());
  TransactionItemToQIF(QIFLines, u"F", T->Reimbursed());

  const std::u16string memo = Cleanup(Cut(T->Memo(), textLimit));
  const std::u16string payee = Cleanup(Cut(T->Payee(), textLimit));
  if (security) {
    TransactionItemToQIF(QIFLines, u"Y", T->SecurityName());
    // Only the written action changes here. The amount above was chosen by the original BUY, so a
    // purchase renamed to ReinvDiv or INTINC is still written without sign. The whole memo has to
    // match, apart from case and outer spaces.
    std::u16string n = action;
    if (action == u"BUY") {
      const std::u16string upperMemo = rtl::UpperCase(rtl::Trim(T->Memo()));
      if (upperMemo == u"CHANGE IN MARKET VALUE")
        n = u"ReinvDiv";
      else if (upperMemo == u"INTEREST INCOME")
        n = u"INTINC";
    }
    TransactionItemToQIF(QIFLines, u"N", n);
    TransactionItemToQIF(QIFLines, u"I", shareText(T->GetPrice()));
    TransactionItemToQIF(QIFLines, u"Q", shareText(T->Quantity()));
    TransactionItemToQIF(QIFLines, u"O", shareText(T->Commission()));
    // The full texts are compared, before cutting and cleaning, so a memo that merely repeats the
    // payee is not written twice.
    if (T->Memo() != T->Payee()) TransactionItemToQIF(QIFLines, u"M", memo);
    TransactionItemToQIF(QIFLines, u"P", payee);
  } else {
    if (action == u"REMINDER") TransactionItemToQIF(QIFLines, u"N", u"REMINDER");
    TransactionItemToQIF(QIFLines, u"M", memo);
    TransactionItemToQIF(QIFLines, u"P", payee);
  }

  const std::vector<TParsedTransaction*>& parts = T->Split();
  // Parts are written only when at least two carry an amount, but then every non-null part is,
  // zero ones too. Amounts 30, 0 and 70 count as two and give three parts; a single part of 100
  // gives none.
  const auto withAmount = std::count_if(
      parts.begin(), parts.end(), [](const TParsedTransaction* p) { return p && p->SplitAmount() != 0; });
  if (withAmount > 1) {
    for (const TParsedTransaction* p : parts) {
      if (!p) continue;
      // Parts have fixed limits of 64 and 40 characters, whatever LimitMemo and LimitCategory say.
      TransactionItemToQIF(QIFLines, u"E", Cleanup(Cut(p->Memo(), 64)));
      TransactionItemToQIF(QIFLines, u"S", Cleanup(Cut(p->RawCategory(), 40)));
      TransactionItemToQIF(QIFLines, u"$", amountText(p->SplitAmount()));
    }
  }
  QIFLines.emplace_back(u"^");
  return QIFLines;
}

// Fills AccountLines afresh with the header that precedes an account's transactions. A null A is
// described by the default label and type.
std::vector<std::u16string>& TQIFParser::QIFAccountInfo(
    const TParsedAccount* A, std::vector<std::u16string>& QIFLines, std::vector<std::u16string>& AccountLines,
    std::u16string_view DefaultAccountType, std::u16string_view DefaultAccountLabel, std::uint8_t QIFTarget) {
  (void)QIFLines;
  AccountLines.clear();
  const std::u16string label = AccountLabelFor(A, DefaultAccountLabel);
  const std::u16string type =
      QIFAccountType(A ? A->FinalAccountType() : std::u16string(), DefaultAccountType);
  // Some targets get the account block for every type, others only for investment accounts, and
  // the rest just the type line. For qtQuicken2018PC a "Bank" account gives "!Type:Bank" alone,
  // while "Invst" gives the four block lines first.
  const bool block = QIFTarget == qtQuicken2014 || QIFTarget == qtQuicken2017PC ||
                     QIFTarget == qtQuickenMac2007 || QIFTarget == qtQuickenFrenchBefore2015 ||
                     (type == u"Invst" && (QIFTarget == qtQuicken2015PC || QIFTarget == qtQuickenFrench2015 ||
                                           QIFTarget == qtQuicken2018PC));
  if (block) {
    AccountLines.emplace_back(u"!ACCOUNT");
    AccountLines.push_back(u"N" + label);
    AccountLines.push_back(u"T" + type);
    AccountLines.emplace_back(u"^");
  }
  AccountLines.push_back(u"!Type:" + type);
  return AccountLines;
}

// Appends to QIFLines without clearing it, unlike the functions above, so earlier lines stay in
// front. A null entry is not skipped but written with the default label and type, and an empty
// list still gives the opening and closing lines.
std::vector<std::u16string>& TQIFParser::QIFAccountListInfo(const std::vector<const TParsedAccount*>& AccList,
                                                            std::vector<std::u16string>& QIFLines,
                                                            std::u16string_view DefaultAccountType,
                                                            std::u16string_view DefaultAccountLabel) {
  QIFLines.emplace_back(u"!OPTION:AUTOSWITCH");
  for (const TParsedAccount* A : AccList) {
    QIFLines.push_back(u"N" + AccountLabelFor(A, DefaultAccountLabel));
    QIFLines.push_back(u"T" +
                       QIFAccountType(A ? A->FinalAccountType() : std::u16string(), DefaultAccountType));
    QIFLines.emplace_back(u"^");
  }
  QIFLines.emplace_back(u"!CLEAR:AUTOSWITCH");
  return QIFLines;
}
