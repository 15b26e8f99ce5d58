#include "app/statement/ofx_reader.h"

#include <functional>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "app/statement/convert_amount.h"
#include "app/statement/parsed_account.h"
#include "app/statement/parsed_transaction.h"
#include "app/statement/security.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/files.h"
#include "platform/rtl/float_format.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/text_file.h"
#include "platform/rtl/ustring.h"

namespace {

constexpr std::u16string_view kInvestmentAggregates =
    u"BUYDEBT,BUYMF,BUYOPT,BUYOTHER,BUYSTOCK,CLOSUREOPT,INCOME,INVEXPENSE,JRNLFUND,JRNLSEC,"
    u"MARGININTEREST,REINVEST,RETOFCAP,SELLDEBT,SELLMF,SELLOPT,SELLOTHER,SELLSTOCK,SPLIT,TRANSFER";

// Substring test: "<BUY>" counts as an aggregate too, which keeps odd investment files readable.
bool InAggregateList(std::u16string_view name) {
  return !name.empty() && kInvestmentAggregates.find(name) != std::u16string_view::npos;
}

// The tags the reader acts on.
enum class Tag : std::uint8_t {
  Other,
  SecList,
  SecInfo,
  SecInfoEnd,
  SecListEnd,
  UniqueId,
  UniqueIdType,
  SecName,
  Ticker,
  CcStmtRs,
  StmtRs,
  InvStmtRs,
  BankTranList,
  CcStmtRsEnd,
  StmtRsEnd,
  InvStmtRsEnd,
  AcctId,
  CcAcctTo,
  CcAcctToEnd,
  BankId,
  BranchId,
  IntuBid,
  Org,
  Fid,
  AcctType,
  CurDef,
  LedgerBal,
  AvailBal,
  LedgerBalEnd,
  BalAmt,
  StmtTrn,
  StmtTrnEnd,
  TrnType,
  DtPosted,
  DtSettle,
  DtUser,
  DtTrade,
  TrnAmt,
  Total,
  FitId,
  Name,
  Memo,
  CheckNum,
  Units,
  UnitPrice,
  Markup,
  Commission,
  OptSellType,
  OptBuyType,
  Fees,
};

// What a tag text (upper-cased, brackets included) means to the rules.
struct TagInfo {
  Tag id = Tag::Other;
  bool opensAggregate = false;   // without its first and last character, in the aggregate list
  bool closesAggregate = false;  // without its first two and last character, in the aggregate list
};

TagInfo ClassifyTag(std::u16string_view tag) {
  static const std::unordered_map<std::u16string_view, Tag> kKnown = {
      {u"<SECLIST>", Tag::SecList},
      {u"<SECINFO>", Tag::SecInfo},
      {u"</SECINFO>", Tag::SecInfoEnd},
      {u"</SECLIST>", Tag::SecListEnd},
      {u"<UNIQUEID>", Tag::UniqueId},
      {u"<UNIQUEIDTYPE>", Tag::UniqueIdType},
      {u"<SECNAME>", Tag::SecName},
      {u"<TICKER>", Tag::Ticker},
      {u"<CCSTMTRS>", Tag::CcStmtRs},
      {u"<STMTRS>", Tag::StmtRs},
      {u"<INVSTMTRS>", Tag::InvStmtRs},
      {u"<BANKTRANLIST>", Tag::BankTranList},
      {u"</CCSTMTRS>", Tag::CcStmtRsEnd},
      {u"</STMTRS>", Tag::StmtRsEnd},
      {u"</INVSTMTRS>", Tag::InvStmtRsEnd},
      {u"<ACCTID>", Tag::AcctId},
      {u"<CCACCTTO>", Tag::CcAcctTo},
      {u"</CCACCTTO>", Tag::CcAcctToEnd},
      {u"<BANKID>", Tag::BankId},
      {u"<BRANCHID>", Tag::BranchId},
      {u"<INTU.BID>", Tag::IntuBid},
      {u"<ORG>", Tag::Org},
      {u"<FID>", Tag::Fid},
      {u"<ACCTTYPE>", Tag::AcctType},
      {u"<CURDEF>", Tag::CurDef},
      {u"<LEDGERBAL>", Tag::LedgerBal},
      {u"<AVAILBAL>", Tag::AvailBal},
      {u"</LEDGERBAL>", Tag::LedgerBalEnd},
      {u"<BALAMT>", Tag::BalAmt},
      {u"<STMTTRN>", Tag::StmtTrn},
      {u"</STMTTRN>", Tag::StmtTrnEnd},
      {u"<TRNTYPE>", Tag::TrnType},
      {u"<DTPOSTED>", Tag::DtPosted},
      {u"<DTSETTLE>", Tag::DtSettle},
      {u"<DTUSER>", Tag::DtUser},
      {u"<DTTRADE>", Tag::DtTrade},
      {u"<TRNAMT>", Tag::TrnAmt},
      {u"<TOTAL>", Tag::Total},
      {u"<FITID>", Tag::FitId},
      {u"<NAME>", Tag::Name},
      {u"<MEMO>", Tag::Memo},
      {u"<CHECKNUM>", Tag::CheckNum},
      {u"<UNITS>", Tag::Units},
      {u"<UNITPRICE>", Tag::UnitPrice},
      {u"<MARKUP>", Tag::Markup},
      {u"<COMMISSION>", Tag::Commission},
      {u"<OPTSELLTYPE>", Tag::OptSellType},
      {u"<OPTBUYTYPE>", Tag::OptBuyType},
      {u"<FEES>", Tag::Fees},
  };
  TagInfo info;
  if (auto it = kKnown.find(tag); it != kKnown.end()) info.id = it->second;
  info.opensAggregate = tag.size() > 2 && InAggregateList(tag.substr(1, tag.size() - 2));
  info.closesAggregate = tag.size() > 3 && InAggregateList(tag.substr(2, tag.size() - 3));
  return info;
}

// Digits only, else 0.
int FieldValue(std::u16string_view s, std::size_t from, std::size_t count) {
  if (from >= s.size()) return 0;
  std::u16string_view f = s.substr(from, count);
  int v = 0;
  for (char16_t c : f) {
    if (!rtl::IsAsciiDigit(c)) return 0;
    v = v * 10 + (c - u'0');
  }
  return v;
}

struct PendingTransaction {
  std::u16string TRNTYPE, TRNAMT, DTPOSTED, DTSETTLE, DTTRADE, DTUSER, FITID, NAME, MEMO, CHECKNUM, UNIQUEID,
      UNIQUEIDTYPE, UNITS, UNITPRICE, FEES, COMMISSION, MARKUP, OPTSELLTYPE, OPTBUYTYPE, Action;
  // Empties every value; the texts keep their storage for the next transaction.
  void Clear() {
    for (std::u16string* v :
         {&TRNTYPE, &TRNAMT,     &DTPOSTED, &DTSETTLE,    &DTTRADE,      &DTUSER, &FITID,
          &NAME,    &MEMO,       &CHECKNUM, &UNIQUEID,    &UNIQUEIDTYPE, &UNITS,  &UNITPRICE,
          &FEES,    &COMMISSION, &MARKUP,   &OPTSELLTYPE, &OPTBUYTYPE,   &Action})
      v->clear();
  }
  // The slot a tag stores into inside an open transaction; null for other tags.
  std::u16string* Slot(Tag tag) {
    switch (tag) {
      case Tag::TrnType:
        return &TRNTYPE;
      case Tag::DtPosted:
        return &DTPOSTED;
      case Tag::DtSettle:
        return &DTSETTLE;
      case Tag::DtUser:
        return &DTUSER;
      case Tag::DtTrade:
        return &DTTRADE;
      case Tag::TrnAmt:
      case Tag::Total:
        return &TRNAMT;
      case Tag::FitId:
        return &FITID;
      case Tag::Name:
        return &NAME;
      case Tag::Memo:
        return &MEMO;
      case Tag::CheckNum:
        return &CHECKNUM;
      case Tag::UniqueId:
        return &UNIQUEID;
      case Tag::UniqueIdType:
        return &UNIQUEIDTYPE;
      case Tag::Units:
        return &UNITS;
      case Tag::UnitPrice:
        return &UNITPRICE;
      case Tag::Markup:
        return &MARKUP;
      case Tag::Commission:
        return &COMMISSION;
      case Tag::OptSellType:
        return &OPTSELLTYPE;
      case Tag::OptBuyType:
        return &OPTBUYTYPE;
      case Tag::Fees:
        return &FEES;
      default:
        return nullptr;
    }
  }
};

struct PendingSecurity {
  std::u16string UNIQUEID, UNIQUEIDTYPE, SECNAME, TICKER;
  void Clear() { *this = PendingSecurity(); }
};

// One call of ParseStrings.
class OfxScan {
 public:
  // lineAt gives line i of lineCount; it stays valid for the scan.
  OfxScan(std::size_t lineCount, std::function<std::u16string_view(std::size_t)> lineAt,
          std::u16string_view filename, const TLoadCallback& load, const TImportItemCallback& view)
      : lineCount_(lineCount),
        lineAt_(std::move(lineAt)),
        fileName_(rtl::ExtractFileName(filename)),
        load_(load),
        view_(view) {}

  std::int32_t Run() {
    Load(lmStart, 0);
    try {
      Scan();
      HandOver();
    } catch (...) {
      Close();
      throw;
    }
    Close();
    return count_;
  }

 private:
  bool Load(std::int32_t mode, std::int32_t progress) {
    if (!load_) return true;
    return load_(mode, progress);
  }

  // The text scanned is the text after the header marker followed by every later line, each line
  // trimmed, joined without separators. It is read into the buffer as the scan needs it, and the
  // part already scanned is dropped from time to time, so the whole text is never held twice.
  // Positions (pos_, lt_, gt_) count from the start of that text; the buffer starts at base_.

  // Finds the header line and puts the text after its marker into the buffer.
  void StartText() {
    for (; next_ < lineCount_; ++next_) {
      const std::u16string_view line = lineAt_(next_);
      std::size_t at = line.find(u"<OFX>");
      if (at == std::u16string::npos) at = line.find(u"<OFC>");
      if (at == std::u16string::npos) continue;
      AppendTrimmed(std::u16string_view(line).substr(at + 5));
      ++next_;
      return;
    }
  }

  void AppendTrimmed(std::u16string_view l) {
    std::size_t b = 0, e = l.size();
    while (b < e && l[b] <= u' ') ++b;
    while (e > b && l[e - 1] <= u' ') --e;
    buf_.append(l.substr(b, e - b));
  }

  // Reads the next line into the buffer; false when none is left.
  bool ReadLine() {
    if (next_ >= lineCount_) return false;
    AppendTrimmed(lineAt_(next_++));
    return true;
  }

  std::size_t End() const { return base_ + buf_.size(); }

  // True when the text ends at pos (no character at or after it).
  bool AtEnd(std::size_t pos) {
    while (pos >= End())
      if (!ReadLine()) return true;
    return false;
  }

  // Position of the next ch at or after pos in the whole text, or npos.
  std::size_t Find(char16_t ch, std::size_t pos) {
    std::size_t from = std::max(pos, base_);
    for (;;) {
      const std::size_t at = buf_.find(ch, from - base_);
      if (at != std::u16string::npos) return base_ + at;
      from = End();
      if (!ReadLine()) return std::u16string::npos;
    }
  }

  // Positions of the next "<" and ">" at or after pos_, remembered so that a run of stray ">"
  // before a far "<" is not searched again on every step.
  std::size_t NextLt() {
    if (lt_ == kUnknown || (lt_ != std::u16string::npos && lt_ < pos_)) lt_ = Find(u'<', pos_);
    return lt_;
  }
  std::size_t NextGt() {
    if (gt_ == kUnknown || (gt_ != std::u16string::npos && gt_ < pos_)) gt_ = Find(u'>', pos_);
    return gt_;
  }

  std::u16string_view Text(std::size_t from, std::size_t to) const {
    return std::u16string_view(buf_).substr(from - base_, to - from);
  }

  // Drops the scanned part of the buffer once it is large enough to be worth the move.
  void Compact() {
    const std::size_t done = pos_ - base_;
    if (done < (std::size_t{1} << 16) || done < buf_.size() / 2) return;
    buf_.erase(0, done);
    base_ = pos_;
  }

  // The meaning of a tag text; remembered for the tags seen, up to a bound.
  const TagInfo& Classify(const std::u16string& tag) {
    auto it = tags_.find(tag);
    if (it != tags_.end()) return it->second;
    if (tags_.size() >= 4096 || tag.size() > 64) {
      scratchTag_ = ClassifyTag(tag);
      return scratchTag_;
    }
    return tags_.emplace(tag, ClassifyTag(tag)).first->second;
  }

  void Scan() {
    StartText();
    bool haveTag = false;
    std::u16string tag, value;
    for (;;) {
      if (!haveTag && AtEnd(pos_)) break;
      if (!Load(lmStep, count_)) break;
      if (!haveTag) {
        const std::size_t lt = NextLt();
        const std::size_t gt = NextGt();
        if (lt != std::u16string::npos && gt != std::u16string::npos && gt > lt) {
          tag.assign(Text(lt, gt + 1));
          for (char16_t& c : tag)
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
          haveTag = true;
          pos_ = gt + 1;
        } else {
          // Without a further ">" every line has been read: the text ends there.
          pos_ = gt != std::u16string::npos ? gt + 1 : End();
          Compact();
          continue;
        }
      }
      // Without a further "<" every line has been read: the value runs to the end of the text.
      const std::size_t lt = NextLt();
      const std::size_t end = lt == std::u16string::npos ? End() : lt;
      std::u16string_view v = Text(pos_, end);
      while (!v.empty() && v.front() <= u' ') v.remove_prefix(1);
      while (!v.empty() && v.back() <= u' ') v.remove_suffix(1);
      value.assign(v);
      pos_ = end;
      const TagInfo& info = Classify(tag);
      if (info.opensAggregate) currentTagName_.assign(std::u16string_view(tag).substr(1, tag.size() - 2));
      // A re-examined pair is applied again at once; the second pass never asks for a third.
      while (ApplyRules(info, value)) {
      }
      haveTag = false;
      Compact();
    }
    // The buffer is no longer needed during the hand-over.
    std::u16string().swap(buf_);
    base_ = 0;
  }

  TParsedAccount* NewAccount() {
    TParsedAccount* a = TParsedAccount::Create(fileName_);
    accounts_.push_back(a);
    current_ = a;
    return a;
  }

  void DropAccount(TParsedAccount* a) {
    // The dropped account is nearly always the newest, so look from the back: a file of many
    // statements must not make every drop walk all the kept ones.
    for (std::size_t i = accounts_.size(); i-- > 0;) {
      if (accounts_[i] == a) {
        accounts_.erase(accounts_.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    if (current_ == a) current_ = nullptr;
    TParsedAccount::Destroy(a);
  }

  void EndStatement() {
    if (inTransaction_) Complete();
    inStatement_ = false;
    inCCAcctTo_ = false;
    inLedger_ = false;
  }

  // Returns true when the pair is to be examined again.
  bool ApplyRules(const TagInfo& info, const std::u16string& value) {
    const Tag tag = info.id;
    // Security list.
    bool entryEnded = false;
    if (tag == Tag::SecList) {
      inSecList_ = true;
      sec_.Clear();
    } else if (tag == Tag::SecInfo) {
      entryEnded = false;
    } else if (tag == Tag::SecInfoEnd) {
      entryEnded = true;
    } else if (tag == Tag::SecListEnd) {
      inSecList_ = false;
      entryEnded = true;
    }
    if (inSecList_) {
      if (tag == Tag::UniqueId)
        sec_.UNIQUEID = value;
      else if (tag == Tag::UniqueIdType)
        sec_.UNIQUEIDTYPE = value;
      else if (tag == Tag::SecName)
        sec_.SECNAME = value;
      else if (tag == Tag::Ticker)
        sec_.TICKER = value;
    }
    if (entryEnded) {
      if (!sec_.UNIQUEID.empty())
        RegisterSecurityLookup(sec_.UNIQUEID, sec_.UNIQUEIDTYPE, sec_.SECNAME, sec_.TICKER);
      sec_.Clear();
    }

    // Statement start.
    const bool startTag = tag == Tag::CcStmtRs || tag == Tag::StmtRs || tag == Tag::InvStmtRs;
    bool reexamine = false;
    if (startTag || (tag == Tag::BankTranList && !inStatement_)) {
      if (inStatement_) {
        EndStatement();
        reexamine = true;
      } else {
        TParsedAccount* a = NewAccount();
        if (tag == Tag::CcStmtRs) {
          a->SetAccountType(atCreditCard);
          a->SetAccountRawType(u"Credit Card");
        } else if (tag == Tag::InvStmtRs) {
          a->SetAccountType(atInvestment);
          a->SetAccountRawType(u"Investment");
        } else {
          a->SetAccountType(atBank);
          a->SetAccountRawType(u"Bank");
        }
        inStatement_ = true;
        inLedger_ = false;
      }
    }
    // Statement end.
    if (inStatement_ && (tag == Tag::CcStmtRsEnd || tag == Tag::StmtRsEnd || tag == Tag::InvStmtRsEnd))
      EndStatement();
    // Outside a statement an account without transactions is not kept.
    if (!inStatement_) {
      if (current_ != nullptr && !current_->HasTransactions()) DropAccount(current_);
      return reexamine;
    }

    TParsedAccount* a = current_;
    if (a == nullptr) a = NewAccount();
    if (tag == Tag::AcctId) {
      if (!inCCAcctTo_) {
        a->SetAccountID(value);
      } else if (a->SubAccountID().empty()) {
        a->SetSubAccountID(value);
      } else if (a->SubAccountID() != value) {
        TParsedAccount* b = TParsedAccount::Create(fileName_);
        b->SetAccountID(a->AccountID());
        b->SetAccountName(a->AccountName());
        b->SetAccountRawType(a->AccountRawType());
        b->SetAccountType(a->AccountType());
        b->SetCurrency(a->Currency());
        b->SetBankID(a->BankID());
        b->SetBranchID(a->BranchID());
        b->SetIntuBID(a->IntuBID());
        b->SetSubAccountID(value);
        accounts_.push_back(b);
        current_ = b;
      }
    } else if (tag == Tag::CcAcctTo) {
      inCCAcctTo_ = true;
    } else if (tag == Tag::CcAcctToEnd) {
      inCCAcctTo_ = false;
    } else if (tag == Tag::BankId) {
      a->SetBankID(value);
    } else if (tag == Tag::BranchId) {
      a->SetBranchID(value);
    } else if (tag == Tag::IntuBid) {
      a->SetIntuBID(value);
    } else if (tag == Tag::Org) {
      a->SetFinancialOrganization(value);
    } else if (tag == Tag::Fid) {
      a->SetFinancialOrganizationID(value);
    } else if (tag == Tag::AcctType) {
      a->SetAccountName(value);
      a->SetAccountRawType(value);
      a->SetAccountType(TParsedAccount::GetAccountType(value));
    } else if (tag == Tag::CurDef) {
      a->SetCurrency(value);
    } else if (tag == Tag::LedgerBal) {
      inLedger_ = true;
    } else if (tag == Tag::AvailBal || tag == Tag::LedgerBalEnd) {
      inLedger_ = false;
    } else if (tag == Tag::BalAmt && inLedger_) {
      std::u16string raw = value;
      const char16_t sep = rtl::FormatSettings().DecimalSeparator;
      const std::size_t dot = raw.find(u'.');
      if (sep != u'.' && dot != std::u16string::npos) raw[dot] = sep;
      a->SetRawBalance(raw);
    } else if (tag == Tag::StmtTrn || info.opensAggregate) {
      if (inTransaction_) {
        Complete();
        reexamine = true;
      } else {
        pending_.Clear();
        if (tag != Tag::StmtTrn) pending_.Action = currentTagName_;
        inTransaction_ = true;
      }
    } else if (tag == Tag::StmtTrnEnd || info.closesAggregate) {
      if (inTransaction_) Complete();
    }

    if (inTransaction_) {
      if (std::u16string* slot = pending_.Slot(tag)) {
        if (slot == &pending_.NAME || slot == &pending_.MEMO)
          *slot = ConvertSpecialCharacters(value);
        else
          *slot = value;
      }
    }
    return reexamine;
  }

  void Complete() {
    inTransaction_ = false;
    if (current_ == nullptr) NewAccount();
    std::unique_ptr<TParsedTransaction> t = TParsedTransaction::Create();
    const PendingTransaction& p = pending_;
    const std::u16string* dateText = !p.DTPOSTED.empty()   ? &p.DTPOSTED
                                     : !p.DTUSER.empty()   ? &p.DTUSER
                                     : !p.DTSETTLE.empty() ? &p.DTSETTLE
                                     : !p.DTTRADE.empty()  ? &p.DTTRADE
                                                           : nullptr;
    // The three other dates are always assigned (0 without any date text), which marks even an
    // empty aggregate as read: every transaction aggregate of the file gives a transaction.
    const TDate d = dateText != nullptr ? TOFXParser::OFXStrToDate(*dateText) : 0;
    if (dateText != nullptr) t->SetDate(d);
    t->SetInitiatedDate(!p.DTUSER.empty() ? TOFXParser::OFXStrToDate(p.DTUSER) : d);
    t->SetSettleDate(!p.DTSETTLE.empty() ? TOFXParser::OFXStrToDate(p.DTSETTLE) : d);
    t->SetTradeDate(!p.DTTRADE.empty() ? TOFXParser::OFXStrToDate(p.DTTRADE) : d);
    if (!p.OPTSELLTYPE.empty()) t->SetOptionSellType(p.OPTSELLTYPE);
    if (!p.OPTBUYTYPE.empty()) t->SetOptionBuyType(p.OPTBUYTYPE);
    if (!p.TRNAMT.empty()) {
      const double v = ConvertAmount(p.TRNAMT);
      if (v > 0)
        t->SetAmountIn(v);
      else
        t->SetAmountOut(-v);
    }
    if (!p.MEMO.empty()) t->SetMemo(p.MEMO);
    if (!p.NAME.empty()) t->SetPayee(p.NAME);
    if (!p.CHECKNUM.empty()) t->SetCheckNum(p.CHECKNUM);
    if (!p.FITID.empty()) t->SetReference(p.FITID);
    if (!p.Action.empty()) t->SetInvestmentAction(p.Action);
    if (!p.TRNTYPE.empty()) t->SetTransType(p.TRNTYPE);
    if (!p.UNIQUEID.empty()) {
      t->SetSecurityID(p.UNIQUEID);
      t->SetSecurityType(p.UNIQUEIDTYPE);
    }
    if (!p.UNITPRICE.empty()) t->SetPrice(ConvertAmount(p.UNITPRICE));
    if (!p.COMMISSION.empty()) t->SetCommission(ConvertAmount(p.COMMISSION));
    if (!p.UNITS.empty()) t->SetQuantity(ConvertAmount(p.UNITS));
    if (!p.FEES.empty()) t->SetFees(ConvertAmount(p.FEES));
    if (!p.MARKUP.empty()) t->SetMarkup(ConvertAmount(p.MARKUP));
    if (t->isTouched()) {
      ++count_;
      t->SetRow(count_);
      current_->AddTransaction(std::move(t));
    }
    pending_.Clear();
  }

  static void Settle(TParsedAccount* a) {
    const int n = a->TransactionCount();
    if (n > 1) {
      const bool newestFirst = a->Transaction(0)->Date() > a->Transaction(n - 1)->Date();
      a->ApplyBalance(newestFirst, newestFirst);
    } else {
      a->ApplyBalance(false, false);
    }
    a->PopulateSecurities();
  }

  void HandOver() {
    for (TParsedAccount* a : accounts_) {
      Settle(a);
      const int n = a->TransactionCount();
      for (int i = 0; i < n; ++i) {
        TParsedTransaction* t = a->Transaction(i);
        t->EnhanceMemo();
        if (view_) view_(t);
        if (!Load(lmStep, i)) break;
      }
    }
  }

  void Close() {
    if (current_ != nullptr) {
      if (current_->HasTransactions())
        Settle(current_);
      else
        DropAccount(current_);
    }
    Load(lmEnd, 0);
  }

  static constexpr std::size_t kUnknown = std::u16string::npos - 1;

  const std::size_t lineCount_;
  const std::function<std::u16string_view(std::size_t)> lineAt_;
  const std::u16string fileName_;
  const TLoadCallback& load_;
  const TImportItemCallback& view_;

  std::size_t next_ = 0;  // the next line to read into the buffer
  std::u16string buf_;
  std::size_t base_ = 0;
  std::size_t pos_ = 0;
  std::unordered_map<std::u16string, TagInfo> tags_;
  TagInfo scratchTag_;
  std::u16string currentTagName_;
  std::size_t lt_ = kUnknown;
  std::size_t gt_ = kUnknown;

  bool inStatement_ = false;
  bool inTransaction_ = false;
  bool inLedger_ = false;
  bool inCCAcctTo_ = false;
  bool inSecList_ = false;
  PendingTransaction pending_;
  PendingSecurity sec_;
  std::vector<TParsedAccount*> accounts_;
  TParsedAccount* current_ = nullptr;
  std::int32_t count_ = 0;
};

}  // namespace

std::u16string ConvertSpecialCharacters(std::u16string_view s) {
  if (s.find(u'&') == std::u16string_view::npos) return std::u16string(s);
  return rtl::StringReplace(s, u"&amp;", u"&", true, true);
}

std::int32_t TOFXParser::ParseStrings(const TLines& list, std::u16string_view filename,
                                      const TLoadCallback& LoadCallback,
                                      const TImportItemCallback& ViewCallback) {
  OfxScan scan(
      list.size(), [&list](std::size_t i) { return std::u16string_view(list[i]); }, filename, LoadCallback,
      ViewCallback);
  return scan.Run();
}

std::int32_t TOFXParser::ParseLines(const rtl::TTextLines& list, std::u16string_view filename,
                                    const TLoadCallback& LoadCallback,
                                    const TImportItemCallback& ViewCallback) {
  OfxScan scan(
      list.size(), [&list](std::size_t i) { return list[i]; }, filename, LoadCallback, ViewCallback);
  return scan.Run();
}

std::int32_t TOFXParser::ParseFile(const std::u16string& filename, const TLoadCallback& LoadCallback,
                                   const TImportItemCallback& ViewCallback) {
  TLines lines;
  try {
    lines = rtl::LoadLinesFromFile(filename);
  } catch (const rtl::EEncodingError&) {
    lines.clear();
  }
  if (lines.empty()) lines = rtl::LoadLinesFromFile(filename, rtl::kCpAnsi);
  return ParseStrings(lines, filename, LoadCallback, ViewCallback);
}

TDate TOFXParser::OFXStrToDate(std::u16string_view s) {
  const std::size_t zone = s.find(u'[');
  if (zone != std::u16string_view::npos) s = s.substr(0, zone);
  int msec = 0;
  const std::size_t dot = s.find(u'.');
  if (dot != std::u16string_view::npos) {
    double fraction = 0;
    if (!rtl::TryStrToFloat(s.substr(dot), fraction)) fraction = 0;
    const double ms = std::trunc(fraction * 1000);
    // Out-of-range fractions make an invalid time rather than an overflowing integer.
    if (!(ms >= 0 && ms < 1000)) return 0;
    msec = static_cast<int>(ms);
    s = s.substr(0, dot);
  }
  const int year = FieldValue(s, 0, 4), month = FieldValue(s, 4, 2), day = FieldValue(s, 6, 2);
  const int hour = FieldValue(s, 8, 2), minute = FieldValue(s, 10, 2), second = FieldValue(s, 12, 2);
  rtl::TDateTime date = 0, time = 0;
  if (!rtl::TryEncodeDate(year, month, day, date) || !rtl::TryEncodeTime(hour, minute, second, msec, time))
    return 0;
  return date + time;
}
