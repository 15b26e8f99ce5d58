// OFX 1.02 SGML writer of TOFXParser.
#include <algorithm>
#include <cmath>

#include "app/statement/ofx_reader.h"
#include "app/statement/parsed_account.h"
#include "app/statement/parsed_transaction.h"
#include "app/statement/security.h"
#include "app/statement/text_utils.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/float_format.h"
#include "platform/rtl/ustring.h"

namespace {

constexpr char16_t kDefaultAccountID[] = u"10000001";
constexpr char16_t kDefaultBankID[] = u"122000661";
// The quoted ".000" is literal text, so the time stamp ends in fixed zero milliseconds whatever
// the time is.
constexpr char16_t kDefaultDateFormat[] = u"yyyyMMDDHHNNSS\".000\"";
// The part after the semicolon formats negative numbers: 12.5 gives 12.50 and -12.5 gives -12.50.
constexpr char16_t kAmountPattern[] = u"0.00;-0.00";
constexpr char16_t kQuantityPattern[] = u"0.0000;-0.0000";

// Values are read as each line is written, so changing an option in the middle of a file affects
// only the lines added later. Set them all before AddOFXHeader.
struct OfxOptions {
  int memoLimit = 255;
  bool limitMemo = true;
  int ofxTarget = 0;
  // Differs from the -2 of an unfilled Targets slot on purpose: equal values would make IsYnab
  // true before any target was chosen.
  int qfxTarget = -3;
  bool addDescriptionToPayee = false;
  std::u16string encoding = u"Western";
  bool nonNumericChecks = true;
  bool closeAllTags = false;
  std::u16string defaultAccountID = kDefaultAccountID;
  std::u16string defaultBankID = kDefaultBankID;
  std::u16string defaultCurrency = u"USD";
  std::u16string branchID;
  std::u16string defaultAccountType = u"CHECKING";
  bool generateUniqueReference = false;
  bool switchPayeeDescription = false;
  bool keepAsInSource = false;
  bool forceCurrency = false;
  bool deterministicReference = false;
  bool payeeMemoDuplicate = true;
  bool splitSeparate = true;
};

// Positions the Fill operations gave the target programs; -2 until filled.
struct Targets {
  int regularOFX = -2, qbOnline = -2, ynab = -2, iBank = -2, ariett = -2, msMoney99 = -2, goDaddy = -2,
      peachTree = -2, dominio = -2, xero = -2, simplyAccounting = -2;
  int quicken2018 = -2, quicken2017 = -2, quicken2016 = -2, quicken2015 = -2, qfxYnab = -2, regularQFX = -2;
};

OfxOptions& Opt() {
  static OfxOptions o;
  return o;
}
Targets& Tgt() {
  static Targets t;
  return t;
}
// Kept apart from OfxOptions, so ResetWriterOptions does not restart the numbering and references
// made later in the same run still get new numbers.
int& Counter() {
  static int c = 0;
  return c;
}

// These tests compare positions, so they can hold only after the matching Fill operation has run.
// Before that the slot is -2 while the start value of ofxTarget is 0. ResetWriterOptions empties
// the slots again, so the lists must be refilled before target rules apply.
bool IsPeachTree() { return Opt().ofxTarget == Tgt().peachTree; }
bool IsMsMoney99() { return Opt().ofxTarget == Tgt().msMoney99; }
bool IsDominio() { return Opt().ofxTarget == Tgt().dominio; }
bool IsXero() { return Opt().ofxTarget == Tgt().xero; }
// YNAB appears in both lists, at position 2 for OFX and 4 for QFX; either choice turns on its
// rules.
bool IsYnab() { return Opt().ofxTarget == Tgt().ynab || Opt().qfxTarget == Tgt().qfxYnab; }

// Type 0 counts as the default account type text.
std::uint8_t EffectiveType(const TParsedAccount* a) {
  // A null account is treated as type 0, so a transaction without an account still gets the
  // default type.
  const std::uint8_t t = a != nullptr ? a->AccountType() : 0;
  return t != 0 ? t : TParsedAccount::GetAccountType(Opt().defaultAccountType);
}

// Counts UTF-16 units. A negative n is raised to 0 first; cast directly to size_t it would become
// huge and keep the whole text.
std::u16string OfxCut(std::u16string_view s, int n) {
  return std::u16string(
      s.substr(0, std::min<std::size_t>(s.size(), static_cast<std::size_t>(std::max(n, 0)))));
}

// "<br>" in any letter case, ">" and "<" removed.
std::u16string OfxCleanText(std::u16string_view s) {
  // The line breaks must go before the single brackets; in the other order "br" would stay behind
  // as text. "Shop<br>Main" becomes "ShopMain".
  std::u16string r = rtl::StringReplace(s, u"<br>", u"", true, true);
  r.erase(std::remove_if(r.begin(), r.end(), [](char16_t c) { return c == u'<' || c == u'>'; }), r.end());
  return r;
}

// Used to tell real check numbers from filler: "0012" passes as 12, while "000", "A12" and empty
// text fail.
bool IsNonZeroInteger(std::u16string_view s) {
  std::int64_t v = 0;
  return rtl::TryStrToInt64(s, v) && v != 0;
}

void StatusBlock(TOFXParser::TLines& lines) {
  lines.push_back(u"<STATUS>");
  TOFXParser::AddOFXTag(lines, u"<CODE>", u"0", false);
  TOFXParser::AddOFXTag(lines, u"<SEVERITY>", u"INFO", false);
  if (!IsDominio()) TOFXParser::AddOFXTag(lines, u"<MESSAGE>", u"OK", false);
  lines.push_back(u"</STATUS>");
}

// Names are stored without brackets so that Open and Close can build a matching pair from one
// entry. The pointers refer to string literals and own nothing.
struct AggregateNames {
  const char16_t* response;
  const char16_t* statement;
  const char16_t* account;
  const char16_t* list;
};

// Header and footer both take their names from here, which keeps the nesting balanced. Credit
// cards share the list name of bank accounts, and any type other than credit card or investment is
// written as a bank account.
AggregateNames NamesFor(std::uint8_t type) {
  if (type == atCreditCard) return {u"CCSTMTTRNRS", u"CCSTMTRS", u"CCACCTFROM", u"BANKTRANLIST"};
  if (type == atInvestment) return {u"INVSTMTTRNRS", u"INVSTMTRS", u"INVACCTFROM", u"INVTRANLIST"};
  return {u"STMTTRNRS", u"STMTRS", u"BANKACCTFROM", u"BANKTRANLIST"};
}

std::u16string Open(const char16_t* name) { return u"<" + std::u16string(name) + u">"; }
std::u16string Close(const char16_t* name) { return u"</" + std::u16string(name) + u">"; }

}  // namespace

void TOFXParser::SetLimitMemo(bool value, int limit) {
  Opt().limitMemo = value;
  Opt().memoLimit = limit;
}
void TOFXParser::SetOFXVersion(int value) { Opt().ofxTarget = value; }
void TOFXParser::SetQFXVersion(int value) { Opt().qfxTarget = value; }
void TOFXParser::SetAddDescriptionToPayee(bool value) { Opt().addDescriptionToPayee = value; }
void TOFXParser::SetEncoding(std::u16string_view value) { Opt().encoding = value; }
void TOFXParser::SetNonNumericChecks(bool value) { Opt().nonNumericChecks = value; }
void TOFXParser::SetCloseAllTags(bool value) { Opt().closeAllTags = value; }
void TOFXParser::SetDefaultAccountID(std::u16string_view value) {
  const std::u16string v = rtl::Trim(value);
  // Blank input restores the built-in number, so the last fallback in AddAccountHeader is never
  // empty.
  Opt().defaultAccountID = v.empty() ? std::u16string(kDefaultAccountID) : v;
}
void TOFXParser::SetDefaultBankID(std::u16string_view value) {
  const std::u16string v = rtl::Trim(value);
  Opt().defaultBankID = v.empty() ? std::u16string(kDefaultBankID) : v;
}
void TOFXParser::SetDefaultCurrency(std::u16string_view value) { Opt().defaultCurrency = value; }
// The currency replaces the default even when value is false, because one field serves both as the
// forced currency and as the fallback for accounts without one.
void TOFXParser::SetForceCurrency(bool value, std::u16string_view currency) {
  Opt().forceCurrency = value;
  Opt().defaultCurrency = currency;
}
void TOFXParser::SetBranchID(std::u16string_view value) { Opt().branchID = rtl::Trim(value); }
void TOFXParser::SetDefaultAccountType(std::u16string_view value) { Opt().defaultAccountType = value; }
void TOFXParser::SetGenerateUniqueReference(bool value) { Opt().generateUniqueReference = value; }
void TOFXParser::SetSwitchPayeeDescription(bool value) { Opt().switchPayeeDescription = value; }
void TOFXParser::SetKeepAsInSource(bool value) { Opt().keepAsInSource = value; }
void TOFXParser::SetDeterministicReference(bool value) { Opt().deterministicReference = value; }
void TOFXParser::SetPayeeMemoDuplicate(bool value) { Opt().payeeMemoDuplicate = value; }
void TOFXParser::MakeSplitTransactionsSeparate(bool value) { Opt().splitSeparate = value; }
std::u16string TOFXParser::GetDefaultCurrency() { return Opt().defaultCurrency; }
std::u16string TOFXParser::GetDefaultBankID() { return Opt().defaultBankID; }
std::u16string TOFXParser::GetDefaultAccountID() { return Opt().defaultAccountID; }
std::u16string TOFXParser::GetDefaultAccountType() { return Opt().defaultAccountType; }
// Not a plain getter: each call uses up a number, the first being 1. References rely on this to
// differ within the same moment.
int TOFXParser::RowCounter() { return ++Counter(); }
void TOFXParser::ResetWriterOptions() {
  Opt() = OfxOptions();
  Tgt() = Targets();
}

// The position in the list is what SetOFXVersion expects, so the slots and the texts must stay in
// the same order. PeachTree, for instance, is slot 7 and text 7. Inserting a program in one place
// only would shift the rules of all those after it. The old content of list is replaced.
void TOFXParser::FillOFXVersions(TLines& list) {
  Targets& t = Tgt();
  int i = 0;
  for (int* slot : {&t.regularOFX, &t.qbOnline, &t.ynab, &t.iBank, &t.ariett, &t.msMoney99, &t.goDaddy,
                    &t.peachTree, &t.dominio, &t.xero, &t.simplyAccounting})
    *slot = i++;
  list = {u"Regular OFX",
          u"QB Online",
          u"YNAB",
          u"iBank",
          u"Ariett",
          u"MS Money 99",
          u"GoDaddy Outright",
          u"PeachTree",
          u"Dom\u00EDnio Cont\u00E1bil",
          u"Xero",
          u"Simply Accounting"};
}

// Same contract as FillOFXVersions, with positions for SetQFXVersion. The numbers overlap with the
// OFX ones, so the two selections are held in separate options.
void TOFXParser::FillQFXVersions(TLines& list) {
  Targets& t = Tgt();
  list = {u"Quicken 2018", u"Quicken 2017", u"Quicken 2016", u"Quicken 2015", u"YNAB", u"As regular QFX"};
  int i = 0;
  for (int* slot :
       {&t.quicken2018, &t.quicken2017, &t.quicken2016, &t.quicken2015, &t.qfxYnab, &t.regularQFX})
    *slot = i++;
}

void TOFXParser::FillOFXEncoding(TLines& list) {
  // These texts double as keys: AddOFXHeader, NormalizeASCII and AddTransaction compare the
  // encoding option with them exactly, so renaming one here changes what is written.
  list = {u"Western", u"UTF8", u"Polish", u"Hebrew", u"Japanese"};
}

void TOFXParser::FillCurrencies(TLines& list) {
  // The first seven codes come up again in the alphabetical part, so entries are not unique and a
  // search by code finds the early one. The literals are joined before splitting, so each piece
  // but the last must end in a comma; without it "BND" and "BOB" would merge into one entry.
  list = rtl::SplitString(
      u"USD,GBP,EUR,AUD,CAD,NZD,BRL,AED,AFN,ALL,AMD,ANG,AOA,ARS,AUD,AWG,AZN,BAM,BBD,BDT,BGN,BHD,BIF,BMD,BND,"
      u"BOB,BRL,"
      u"BSD,BTN,BWP,BYR,BZD,CAD,CDF,CHF,CLP,CNY,COP,CRC,CUC,CUP,CVE,CZK,DJF,DKK,DOP,DZD,EGP,ERN,ETB,EUR,FJD,"
      u"FKP,GBP,"
      u"GEL,GGP,GHS,GIP,GMD,GNF,GTQ,GYD,HKD,HNL,HRK,HTG,HUF,IDR,ILS,IMP,INR,IQD,IRR,ISK,JAD,JEP,JMD,JOD,JPY,"
      u"KES,KGS,"
      u"KHR,KMF,KPW,KRW,KWD,KYD,KZT,LAK,LBP,LKR,LRD,LSL,LTL,LVL,LYD,MAD,MDL,MGA,MKD,MMK,MNT,MOP,MRO,MUR,MVR,"
      u"MWK,MXN,"
      u"MXP,MYR,MZN,NAD,NGN,NIO,NOK,NPR,NZD,OMR,PAB,PEN,PGK,PHP,PKR,PLN,PLZ,PYG,QAR,RON,RSD,RUB,RWF,SAR,SBD,"
      u"SCR,SDG,"
      u"SEK,SGD,SHP,SLL,SOS,SPL,SRD,STD,SVC,SYP,SZL,THB,TJS,TMT,TND,TOP,TRY,TTD,TVD,TWD,TZS,UAH,UGX,USD,UYU,"
      u"UZS,VEF,"
      u"VND,VUV,WST,XAF,XCD,XDR,XOF,XPF,YER,ZAR,ZMK,ZWD",
      u",");
}

// Works in one pass, so the ampersands it adds are not escaped again. Text that is already escaped
// would be escaped twice; call it once per value.
std::u16string TOFXParser::EscapeOFXString(std::u16string_view s) {
  std::u16string r;
  r.reserve(s.size());
  for (char16_t c : s) {
    if (c == u'&')
      r += u"&amp;";
    else if (c == u'<')
      r += u"&lt;";
    else if (c == u'>')
      r += u"&gt;";
    else
      r += c;
  }
  return r;
}

std::u16string TOFXParser::NormalizeASCII(std::u16string_view s) {
  std::u16string r(s);
  // Other encodings keep their letters, and their control characters too.
  if (Opt().encoding != u"Western") return r;
  // Replaces one unit by one, so the length stays the same and a cut made earlier still holds. A
  // character made of a surrogate pair becomes two question marks.
  for (char16_t& c : r) {
    if (c > 0x7F)
      c = u'?';
    else if (c < 32)
      c = u' ';
  }
  return r;
}

std::u16string TOFXParser::GetInvestmentAction(std::u16string_view raw) {
  const std::u16string u = rtl::UpperCase(rtl::Trim(raw));
  // Searching backwards from position 0 is a starts-with test, so "Buy to open" gives BUY.
  // Anything else comes back in upper case for the caller to settle, as AddInvestmentTransaction
  // does by the sign of the quantity.
  if (u.rfind(u"BUY", 0) == 0) return u"BUY";
  if (u.rfind(u"SELL", 0) == 0) return u"SELL";
  return u;
}

std::u16string TOFXParser::OFXDateToStr(TDate d, std::u16string_view format) {
  std::u16string fmt = format.empty() ? std::u16string(kDefaultDateFormat) : std::u16string(format);
  // The target wins over the caller's format. PeachTree gets the bare date, while the other two
  // get the time without milliseconds.
  if (IsPeachTree())
    fmt = u"yyyyMMDD";
  else if (IsMsMoney99() || IsDominio())
    fmt = u"YYYYMMDDHHNNSS";
  std::u16string suffix;
  // The zone suffix goes on every format for the remaining targets, including the short one: an
  // offset of -300 minutes turns 20240305 into 20240305[-5]. An offset of 780 minutes gives 13
  // hours, which is capped at 12. An offset that cannot be read counts as 0.
  if (!IsPeachTree() && !IsMsMoney99()) {
    int hours = 0;
    try {
      hours = std::min(rtl::LocalTimeZoneOffsetMinutes() / 60, 12);
    } catch (...) {
      hours = 0;
    }
    suffix = u"[" + rtl::IntToStr(hours) + u"]";
    // A missing date becomes the current moment here. For PeachTree and MS Money 99 this step is
    // skipped and the zero date is formatted as it is.
    if (d == 0) d = rtl::Now();
  }
  try {
    return rtl::FormatDateTime(fmt, d) + suffix;
  } catch (...) {
    // A date the formatter rejects is replaced by the current time, so one bad value does not stop
    // the export.
    return rtl::FormatDateTime(kDefaultDateFormat, rtl::Now()) + suffix;
  }
}

std::u16string TOFXParser::OFXDateToStrShort(TDate d) { return OFXDateToStr(d, u"YYYYMMDD"); }

void TOFXParser::AddOFXTag(TLines& lines, std::u16string_view tag, std::u16string_view value,
                           bool CloseThisTag) {
  const std::u16string v = rtl::Trim(value);
  // An empty value writes no line at all, so callers can pass optional fields without testing
  // them.
  if (v.empty()) return;
  std::u16string line = std::u16string(tag) + v;
  // SGML allows a value without an end tag, so closing is optional. The end tag is the opening one
  // with a slash put after its first bracket; the test for an empty tag keeps substr from
  // throwing. The value is not escaped here.
  if (Opt().closeAllTags || CloseThisTag) line += u"</" + std::u16string(tag.substr(tag.empty() ? 0 : 1));
  lines.push_back(std::move(line));
}

void TOFXParser::TransactionItemToOFX(TLines& lines, std::u16string_view tag, std::u16string_view value) {
  std::u16string v = rtl::Trim(value);
  // A bracket inside a value would be read as the start of a tag. AddOFXTag trims again, which
  // removes spaces laid bare at the ends and drops a value that held only brackets.
  v.erase(std::remove_if(v.begin(), v.end(), [](char16_t c) { return c == u'<' || c == u'>'; }), v.end());
  AddOFXTag(lines, tag, v, false);
}

// Expected order for a file: this header, then for each message set the type header, its accounts
// (header, transactions, footer) and the type footer, then AddOFXFooter. The OFX element opened
// here stays open until that last call.
void TOFXParser::AddOFXHeader(TLines& lines, std::u16string_view /*INTUBID*/) {
  lines.insert(lines.end(), {u"OFXHEADER:100", u"DATA:OFXSGML", u"VERSION:102", u"SECURITY:NONE"});
  const std::u16string& e = Opt().encoding;
  // This only declares the character set. The lines are still UTF-16, so whoever saves them must
  // encode them to match.
  if (e == u"Japanese")
    lines.insert(lines.end(), {u"ENCODING:USASCII", u"CHARSET:932"});
  else if (e == u"Hebrew")
    lines.insert(lines.end(), {u"ENCODING:USASCII", u"CHARSET:1255"});
  else if (e == u"Unicode" || e == u"UTF8")
    lines.insert(lines.end(), {u"ENCODING:UTF-8", u"CHARSET:CSUNICODE"});
  else
    lines.insert(lines.end(), {u"ENCODING:USASCII", u"CHARSET:1252"});
  // The empty line separates the key:value header from the SGML body and must stay between them.
  lines.insert(lines.end(), {u"COMPRESSION:NONE", u"OLDFILEUID:NONE", u"NEWFILEUID:NONE", u"", u"<OFX>",
                             u"<SIGNONMSGSRSV1>", u"<SONRS>"});
  StatusBlock(lines);
  AddOFXTag(lines, u"<DTSERVER>", OFXDateToStr(rtl::Now(), u""), false);
  AddOFXTag(lines, u"<LANGUAGE>", IsDominio() ? u"POR" : u"ENG", false);
  lines.insert(lines.end(), {u"</SONRS>", u"</SIGNONMSGSRSV1>"});
}

static const char16_t* MessageSet(const TParsedAccount& account) {
  // The type header and footer both come through here, so the default account type must not change
  // between them or an account of type 0 would be closed under another name.
  const std::uint8_t t = EffectiveType(&account);
  return t == atCreditCard ? u"CREDITCARDMSGSRSV1" : t == atInvestment ? u"INVSTMTMSGSRSV1" : u"BANKMSGSRSV1";
}

void TOFXParser::AddAccountTypeHeader(TLines& lines, const TParsedAccount& account) {
  lines.push_back(Open(MessageSet(account)));
}

void TOFXParser::AddAccountTypeFooter(TLines& lines, const TParsedAccount& account) {
  lines.push_back(Close(MessageSet(account)));
}

void TOFXParser::AddAccountHeader(TLines& lines, const TParsedAccount& account) {
  const std::uint8_t type = EffectiveType(&account);
  const AggregateNames n = NamesFor(type);
  const bool bank = type != atCreditCard && type != atInvestment;
  lines.push_back(Open(n.response));
  AddOFXTag(lines, u"<TRNUID>", u"0", false);
  StatusBlock(lines);
  lines.push_back(Open(n.statement));
  if (type == atInvestment) AddOFXTag(lines, u"<DTASOF>", OFXDateToStr(account.MaxDate(), u""), false);
  // A forced currency beats the account's own. With EUR on the account and USD forced, USD is
  // written; without forcing, "eur" is written as EUR. The default is used exactly as it was set.
  const std::u16string currency = account.Currency().empty() || Opt().forceCurrency
                                      ? Opt().defaultCurrency
                                      : rtl::UpperCase(account.Currency());
  AddOFXTag(lines, u"<CURDEF>", currency, false);
  lines.push_back(Open(n.account));
  if (bank) {
    // The bank number from the source is used only when keepAsInSource is on; otherwise the
    // default replaces it, even if the account has one.
    const std::u16string bankId =
        !account.BankID().empty() && Opt().keepAsInSource ? account.BankID() : Opt().defaultBankID;
    AddOFXTag(lines, u"<BANKID>", rtl::Trim(bankId), false);
    if (!Opt().branchID.empty()) AddOFXTag(lines, u"<BRANCHID>", Opt().branchID, false);
  }
  if (type == atInvestment) AddOFXTag(lines, u"<BROKERID>", u"1", false);
  // The target ID, if present, overrides the ID from the source. Hyphens are then dropped, so
  // 12-345-6 is written as 123456.
  std::u16string id = !account.TargetAccountID().empty() ? account.TargetAccountID()
                      : !account.AccountID().empty()     ? account.AccountID()
                                                         : Opt().defaultAccountID;
  id = rtl::Trim(id);
  id.erase(std::remove(id.begin(), id.end(), u'-'), id.end());
  AddOFXTag(lines, u"<ACCTID>", id, false);
  if (bank) {
    // Uses the stored type, not the effective one, so that for type 0 the default text is written
    // word for word instead of being reduced to one of the three names.
    const std::uint8_t raw = account.AccountType();
    const std::u16string acctType = raw == atCreditLine ? u"CREDITLINE"
                                    : raw == atSavings  ? u"SAVINGS"
                                    : raw != 0          ? u"CHECKING"
                                                        : Opt().defaultAccountType;
    AddOFXTag(lines, u"<ACCTTYPE>", acctType, false);
  }
  lines.push_back(Close(n.account));
  // The transaction list is left open for the transactions that follow; AddAccountFooter closes
  // it.
  lines.push_back(Open(n.list));
  AddOFXTag(lines, u"<DTSTART>", OFXDateToStr(account.MinDate(), u""), false);
  AddOFXTag(lines, u"<DTEND>", OFXDateToStr(account.MaxDate(), u""), false);
}

void TOFXParser::AddAccountFooter(TLines& lines, const TParsedAccount& account) {
  const std::uint8_t type = EffectiveType(&account);
  const AggregateNames n = NamesFor(type);
  // Closes in reverse order of AddAccountHeader. The balance belongs after the list and inside the
  // statement, and investment statements get none here.
  lines.push_back(Close(n.list));
  if (type != atInvestment) {
    lines.push_back(u"<LEDGERBAL>");
    AddOFXTag(lines, u"<BALAMT>", rtl::FormatFloat(kAmountPattern, account.Balance()), false);
    AddOFXTag(lines, u"<DTASOF>", OFXDateToStr(account.MaxDate(), u""), false);
    lines.push_back(u"</LEDGERBAL>");
  }
  lines.push_back(Close(n.statement));
  lines.push_back(Close(n.response));
}

void TOFXParser::AddTransaction(TLines& lines, TParsedTransaction& T) {
  OfxOptions& o = Opt();
  // A split parent writes no record of its own, only its parts; writing both would count the money
  // twice. With splitSeparate off, the parent is written as one record with its full amount.
  if (T.SplitParent() && o.splitSeparate) {
    // Copy the list: writing a part must not disturb the walk.
    const std::vector<TParsedTransaction*> parts = T.GetSplit();
    for (TParsedTransaction* part : parts) {
      // Skipping the parent itself prevents endless recursion if the list contains it.
      if (part == nullptr || part == &T) continue;
      // The parts themselves are changed, not copies: category "Food" and payee "Shop" give "Food-
      // Shop". The payee is built from the parent's and the memo is filled only when empty, so
      // writing the same split again gives the same texts.
      part->SetDate(T.Date());
      part->SetMappedPayee(std::u16string(part->RawCategory()) + u"- " + std::u16string(T.MappedPayee()));
      if (part->Memo().empty())
        part->SetMemo(part->RawCategory().empty()
                          ? std::u16string(T.Memo())
                          : std::u16string(part->RawCategory()) + u" - " + std::u16string(T.Memo()));
      if (part->GetSplitAmount() != 0) AddTransaction(lines, *part);
    }
    return;
  }
  const double amount = T.SplitPart() ? T.GetSplitAmount() : T.Amount();
  lines.push_back(u"<STMTTRN>");
  // Decided once, because the type, the filled-in texts and the CHECKNUM line all depend on it.
  // Credit card entries never count as checks. With nonNumericChecks off, a number such as "A12"
  // or "0" does not count either.
  const bool isCheck = !T.CheckNum().empty() && EffectiveType(T.Account()) != atCreditCard &&
                       (o.nonNumericChecks || IsNonZeroInteger(T.CheckNum()));
  TransactionItemToOFX(lines, u"<TRNTYPE>",
                       amount > 0               ? u"CREDIT"
                       : (isCheck && !IsXero()) ? u"CHECK"
                                                : u"DEBIT");
  const std::u16string dateText = OFXDateToStr(T.Date(), u"");
  const std::u16string amountText = rtl::FormatFloat(kAmountPattern, amount);
  TransactionItemToOFX(lines, u"<DTPOSTED>", dateText);
  TransactionItemToOFX(lines, u"<TRNAMT>", amountText);

  std::u16string payee = OfxCleanText(T.MappedPayee());
  std::u16string memo = OfxCleanText(T.Memo());
  // The cleaned number is stored back, so the caller's transaction changes.
  T.SetCheckNum(OfxCleanText(T.CheckNum()));
  const bool western = o.encoding == u"Western";
  if (western) {
    payee = NormalizeASCII(OfxCut(rtl::Trim(payee), 255));
    memo = NormalizeASCII(OfxCut(rtl::Trim(memo), 255));
  }
  // Swapping comes before joining and filling, so those steps work on the texts in their final
  // roles.
  if (o.switchPayeeDescription) std::swap(payee, memo);
  if (o.addDescriptionToPayee) payee = payee + u" " + memo;
  // Fills a blank text from the other one. When both are blank, check 1042 gets the payee "CHECK
  // 1042" and other entries get "No Payee". A check with just one of the texts keeps the other
  // blank.
  if (o.payeeMemoDuplicate) {
    if (payee.empty() && memo.empty())
      payee = isCheck ? u"CHECK " + std::u16string(T.CheckNum()) : std::u16string(u"No Payee");
    else if (!payee.empty() && memo.empty() && !isCheck)
      memo = payee;
    else if (payee.empty() && !memo.empty() && !isCheck)
      payee = CleanupMemoForPayee(memo);
  }
  // 32 is the length OFX allows for NAME; YNAB gets more. This final cut also covers text that
  // became longer by joining or swapping.
  payee = NormalizeASCII(OfxCut(rtl::Trim(payee), IsYnab() ? 255 : 32));
  memo = NormalizeASCII(OfxCut(rtl::Trim(memo), o.memoLimit));
  // Values are written without escaping, and a bare ampersand would start an entity in SGML, so it
  // becomes a space.
  std::replace(payee.begin(), payee.end(), u'&', u' ');
  std::replace(memo.begin(), memo.end(), u'&', u' ');
  // Joined after the cut so that a long memo cannot push the second reference out; the result may
  // therefore exceed memoLimit.
  memo = rtl::Trim(memo + u" " + T.Reference2());

  std::u16string fitid;
  // Importing programs use FITID to recognise entries they already have. The source's reference is
  // kept unless unique ones are requested. The hash repeats on the next export as long as date
  // text, amount and payee are equal; the date text includes the zone and depends on the target.
  // Otherwise the time in milliseconds plus the counter keeps entries of one moment apart. With
  // both options on, the hash is used.
  if (!T.Reference().empty() && !o.generateUniqueReference)
    fitid = T.Reference();
  else if (o.deterministicReference)
    fitid = u"R" + FNV1aHash(dateText + amountText + rtl::UpperCase(OfxCut(payee, 30)));
  else
    fitid = u"R" + rtl::FormatDateTime(u"YYYYMMDDHHNNSSZZZ", rtl::Now()) + rtl::IntToStr(RowCounter());
  TransactionItemToOFX(lines, u"<FITID>", fitid);
  // Dominio gets a number for every entry, check or not: 5 March 2024 in row 12 gives 2024030512.
  if (IsDominio())
    TransactionItemToOFX(lines, u"<CHECKNUM>",
                         rtl::FormatDateTime(u"yyyyMMDD", T.Date()) + rtl::IntToStr(T.Row()));
  else if (isCheck)
    TransactionItemToOFX(lines, u"<CHECKNUM>", OfxCut(T.CheckNum(), 12));
  // For Dominio the name is left out when the memo already begins with it, as it does when the
  // memo was filled from the payee.
  if (!(IsDominio() && !payee.empty() && memo.rfind(payee, 0) == 0))
    TransactionItemToOFX(lines, u"<NAME>", payee);
  TransactionItemToOFX(lines, u"<MEMO>", memo);
  lines.push_back(u"</STMTTRN>");
}

void TOFXParser::AddInvestmentTransaction(TLines& lines, TParsedTransaction& T) {
  std::u16string action = GetInvestmentAction(T.InvestmentAction());
  // An unknown action is settled by the sign of the quantity. With a quantity of zero the method
  // returns before adding any line, so no half-open element is left.
  if (action != u"BUY" && action != u"SELL") {
    if (T.Quantity() > 0)
      action = u"BUY";
    else if (T.Quantity() < 0)
      action = u"SELL";
    else
      return;
  }
  const bool buy = action == u"BUY";
  lines.push_back(buy ? u"<BUYMF>" : u"<SELLMF>");
  lines.push_back(buy ? u"<INVBUY>" : u"<INVSELL>");
  lines.push_back(u"<INVTRAN>");
  std::u16string fitid(T.Reference());
  // The counter keeps trades of the same date apart. Unlike AddTransaction, this does not look at
  // deterministicReference.
  if (Opt().generateUniqueReference)
    fitid = u"R" + rtl::FormatDateTime(u"YYYYMMDDHHNNSS", T.Date()) + rtl::IntToStr(RowCounter());
  TransactionItemToOFX(lines, u"<FITID>", fitid);
  TransactionItemToOFX(lines, u"<DTTRADE>", OFXDateToStr(T.TradeDate(), u""));
  TransactionItemToOFX(lines, u"<DTSETTLE>", OFXDateToStr(T.SettleDate(), u""));
  lines.push_back(u"</INVTRAN>");
  lines.push_back(u"<SECID>");
  TransactionItemToOFX(lines, u"<UNIQUEID>", T.SecurityID());
  TransactionItemToOFX(lines, u"<UNIQUEIDTYPE>", T.SecurityType());
  lines.push_back(u"</SECID>");
  // Signs are set from the action, whatever the source used: buying 10 units for 250 gives units
  // 10.0000 and total -250.00, and selling them gives -10.0000 and 250.00.
  const double total = buy ? -std::fabs(T.Amount()) : std::fabs(T.Amount());
  const double units = buy ? std::fabs(T.Quantity()) : -std::fabs(T.Quantity());
  TransactionItemToOFX(lines, u"<UNITS>", rtl::FormatFloat(kQuantityPattern, units));
  TransactionItemToOFX(lines, u"<UNITPRICE>", rtl::FormatFloat(kQuantityPattern, T.GetPrice()));
  TransactionItemToOFX(lines, u"<COMMISSION>", rtl::FormatFloat(kAmountPattern, T.Commission()));
  TransactionItemToOFX(lines, u"<TOTAL>", rtl::FormatFloat(kAmountPattern, total));
  TransactionItemToOFX(lines, u"<SUBACCTSEC>", u"CASH");
  TransactionItemToOFX(lines, u"<SUBACCTFUND>", u"CASH");
  if (buy)
    lines.insert(lines.end(), {u"</INVBUY>", u"<BUYTYPE>BUY</BUYTYPE>", u"</BUYMF>"});
  else
    lines.insert(lines.end(), {u"</INVSELL>", u"<SELLTYPE>SELL</SELLTYPE>", u"</SELLMF>"});
}

// Wraps a cash movement of an investment account. AddTransaction supplies the inner record, and
// the fund line must come after it, inside the wrapper.
void TOFXParser::AddInvestmentBankTransaction(TLines& lines, TParsedTransaction& T) {
  lines.push_back(u"<INVBANKTRAN>");
  AddTransaction(lines, T);
  lines.push_back(u"<SUBACCTFUND>CASH</SUBACCTFUND>");
  lines.push_back(u"</INVBANKTRAN>");
}

// The ID and type written here are what the SECID of a trade refers to, so they must match the
// values on the transactions. The lines are built directly, so closeAllTags has no effect and an
// empty ID still gives a line.
void TOFXParser::OFXSecurities(TLines& lines, const TSecurityList& securities) {
  lines.push_back(u"<SECLISTMSGSRSV1>");
  lines.push_back(u"<SECLIST>");
  for (int i = 0; i < securities.Count(); ++i) {
    const TSecurity* s = securities.Security(i);
    if (s == nullptr) continue;
    lines.insert(lines.end(),
                 {u"<MFINFO>", u"<SECINFO>", u"<SECID>", u"<UNIQUEID>" + s->ID, u"<UNIQUEIDTYPE>" + s->TypeID,
                  u"</SECID>", u"<SECNAME>" + EscapeOFXString(OfxCut(s->Name, 255))});
    if (!s->Ticker.empty()) lines.push_back(u"<TICKER>" + s->Ticker);
    lines.insert(lines.end(), {u"</SECINFO>", u"<MFTYPE>OTHER", u"</MFINFO>"});
  }
  lines.push_back(u"</SECLIST>");
  lines.push_back(u"</SECLISTMSGSRSV1>");
}

void TOFXParser::AddOFXFooter(TLines& lines) { lines.push_back(u"</OFX>"); }
