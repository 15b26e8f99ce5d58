#include "app/statement/statement_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/statement/parsed_transaction.h"

namespace {

using stmt::kStatementBlockSize;

std::uintptr_t AddressOf(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST(StatementBlocks, TextBlocksGoBackWhenTheirLastTextIsFreed) {
  stmt::TTextBlocks texts;
  // 64 KiB texts: a block takes 31 of them, the rest of the 2 MiB is the header and a gap.
  constexpr std::size_t kChars = 32 * 1024;
  std::vector<char16_t*> first;
  char16_t* p = texts.Allocate(kChars);
  const std::uintptr_t block = AddressOf(p) & ~(kStatementBlockSize - 1);
  while ((AddressOf(p) & ~(kStatementBlockSize - 1)) == block) {
    std::fill(p, p + kChars, static_cast<char16_t>(u'a' + first.size() % 26));
    first.push_back(p);
    p = texts.Allocate(kChars);
  }
  EXPECT_EQ(texts.BlockCount(), 2u);
  for (std::size_t i = 0; i < first.size(); ++i)
    ASSERT_EQ(first[i][kChars - 1], static_cast<char16_t>(u'a' + i % 26)) << i;
  // The full block goes once all its texts are freed; the block carved from stays and, emptied,
  // is carved again from its start.
  for (char16_t* t : first) texts.Free(t);
  EXPECT_EQ(texts.BlockCount(), 1u);
  texts.Free(p);
  EXPECT_EQ(texts.BlockCount(), 1u);
  EXPECT_EQ(texts.Allocate(kChars), p);
  texts.Free(p);
  EXPECT_EQ(texts.LiveTexts(), 0u);
}

TEST(StatementBlocks, ATextLongerThanABlockHasItsOwnMapping) {
  stmt::TTextBlocks texts;
  char16_t* small = texts.Allocate(3);
  const std::size_t chars = kStatementBlockSize;  // twice a block's bytes
  char16_t* large = texts.Allocate(chars);
  large[0] = u'x';
  large[chars - 1] = u'y';
  EXPECT_EQ(texts.BlockCount(), 2u);
  // The small text's block is still the one carved from.
  char16_t* next = texts.Allocate(3);
  EXPECT_EQ(AddressOf(next) & ~(kStatementBlockSize - 1), AddressOf(small) & ~(kStatementBlockSize - 1));
  texts.Free(large);
  EXPECT_EQ(texts.BlockCount(), 1u);
  texts.Free(small);
  texts.Free(next);
  EXPECT_EQ(texts.LiveTexts(), 0u);
}

TEST(StatementBlocks, BlockTextKeepsWhatItWasGiven) {
  struct Case {
    const char* name;
    std::u16string first;
    std::u16string second;
  };
  const Case cases[] = {
      {"empty to text", u"", u"Corner Grocery"},
      {"text to empty", u"Corner Grocery", u""},
      {"short", u"a", u"b"},
      {"long", std::u16string(100000, u'z'), u"after a long one"},
      {"non-ASCII", u"Caf\u00e9 \u20ac", u"\U0001F600 payee"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stmt::TBlockText t(c.first);
    EXPECT_EQ(t.View(), c.first);
    EXPECT_EQ(t.empty(), c.first.empty());
    t = c.second;
    EXPECT_EQ(t.View(), c.second);
    EXPECT_EQ(t.size(), c.second.size());
    t.Clear();
    EXPECT_TRUE(t.View().empty());
  }
}

// A setter given the field's own text, or a part of it, keeps that text.
TEST(StatementBlocks, ATextAssignedFromItselfSurvives) {
  stmt::TBlockText t(u"Card purchase number 12");
  t = t.View();
  EXPECT_EQ(t.View(), u"Card purchase number 12");
  t = t.View().substr(5, 8);
  EXPECT_EQ(t.View(), u"purchase");

  auto T = TParsedTransaction::Create();
  T->SetMemo(u"  DEBIT PURCHASE  ");
  T->SetMemo(T->Memo().substr(2, 14));
  EXPECT_EQ(T->Memo(), u"DEBIT PURCHASE");
  T->SetPayee(T->Memo());
  T->SetMemo(u"x");
  EXPECT_EQ(T->Payee(), u"DEBIT PURCHASE");
}

}  // namespace
