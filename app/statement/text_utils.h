#pragma once
// Small shared text operations of the converter: hashing, joining, field remapping and the memo
// clean-up that makes a payee out of bank boilerplate.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TParsedTransaction;

// 32-bit FNV-1a over the UTF-8 bytes of s, as unsigned decimal text.
void FNV1aHash(std::u16string_view s, std::u16string& result);
std::u16string FNV1aHash(std::u16string_view s);
int mymaxint(int a, int b);
std::u16string iif(bool condition, std::u16string_view a, std::u16string_view b);

using TTextConverter = std::u16string (*)(std::u16string_view);
// Items passed through converter (when given), separated by separator.
void join(std::u16string_view separator, const std::vector<std::u16string>& list, TTextConverter converter,
          std::u16string& result);
std::u16string join(std::u16string_view separator, const std::vector<std::u16string>& list,
                    TTextConverter converter = nullptr);

// Selectors: 0 unchanged, 1 check number, 2 memo, 3 payee, 4 category, 5 empty, 6+ unchanged; all
// values come from a copy taken first, so two fields can be swapped.
void RemapTransaction(TParsedTransaction* T, std::uint8_t PayeeAs, std::uint8_t MemoAs, std::uint8_t CheckAs,
                      std::uint8_t CategoryAs);
std::u16string CleanupMemoForPayee(std::u16string_view memo);
