/*
 * Builds the tables of function descriptors on the first look-up and answers look-ups by name, by
 * identifier and by macro slot. The name dictionary owns the built-in descriptors and the
 * identifier array points at those same objects, so the dictionary has to be filled first. Macro
 * descriptors have an owner of their own and are reached through identifiers that carry the macro
 * flag. An identifier without a descriptor can be given one through GetUnknownFunction, whose
 * registry is the one part that changes after construction and is therefore locked.
 */
#include "engine/formula/function_catalogue.h"

#include <array>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/core/dictionary.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"
#include "engine/formula/function_table.h"

namespace tabulon {

namespace {

constexpr TbnErr kInternalError{0};
constexpr TbnErr kParamOutOfRange{5};
constexpr TbnErr kFunctionNotDefined{38};

}  // namespace

TCellFunctionData::TCellFunctionData(int32_t index, std::u16string name, int32_t minArgCount,
                                     int32_t maxArgCount, bool notVolatile, TFmReturnType returnType,
                                     std::u16string paramTypes)
    : index_(index),
      name_(std::move(name)),
      minArgCount_(minArgCount),
      maxArgCount_(maxArgCount),
      volatile_(!notVolatile),
      returnType_(returnType),
      paramTypes_(std::move(paramTypes)) {}

// Delegates to the first form, so that notVolatile is negated in one place, and then sets its own
// flag.
TCellFunctionData::TCellFunctionData(int32_t index, std::u16string name, int32_t minArgCount,
                                     int32_t maxArgCount, bool notVolatile, TFmReturnType returnType,
                                     std::u16string paramTypes, bool keepArrayOperands)
    : TCellFunctionData(index, std::move(name), minArgCount, maxArgCount, notVolatile, returnType,
                        std::move(paramTypes)) {
  keepArrayOperands_ = keepArrayOperands;
}

TCellFunctionData::TCellFunctionData(int32_t index, std::u16string name, int32_t minArgCount,
                                     int32_t maxArgCount, bool notVolatile, TFmReturnType returnType,
                                     std::u16string paramTypes, bool futureFunction, bool futureInXlsx)
    : TCellFunctionData(index, std::move(name), minArgCount, maxArgCount, notVolatile, returnType,
                        std::move(paramTypes)) {
  futureFunction_ = futureFunction;
  futureInXlsx_ = futureInXlsx;
}

// The cap is worked out at each call and not stored, so an immutable descriptor still follows the
// grid in use.
int32_t TCellFunctionData::MaxArgCount() const { return TTbnConsts::CapMaxArgCount(maxArgCount_); }

// futureInXlsx_ plays no part here: a descriptor with that flag alone has no prefixed name.
std::u16string TCellFunctionData::FutureName() const {
  if (!futureFunction_) return {};
  std::u16string result(kFuturePrefix);
  result += name_;
  return result;
}

// Reads the letters as a fixed part and an optional group, which must end the string. With V(RA),
// positions 0, 1 and 2 give V, R and A, and position 3 starts the group again with R. With RV,
// which has no group, position 5 gives the last letter, V.
TFmReturnType TCellFunctionData::ParamType(int32_t position) const {
  const auto length = static_cast<int32_t>(paramTypes_.size());
  const auto open = paramTypes_.find(u'(');
  const int32_t group = open == std::u16string::npos ? -1 : static_cast<int32_t>(open);
  int32_t k = position;
  int32_t last = length - 1;
  // Steps over the opening parenthesis and keeps the closing one out of the directly readable
  // letters: in V(RA), position 1 becomes index 2 and the last direct index is 3.
  if (group >= 0 && k >= group) {
    ++k;
    --last;
  }
  if (k > last) {
    if (group < 0) {
      k = length - 1;
    } else {
      const int32_t groupLength = length - group - 2;
      // An empty group has nothing to repeat; no table holds one.
      if (groupLength <= 0) TTbnMessages::ThrowException(kInternalError);
      // The remainder is counted from the first letter inside the group: for position 3 in V(RA),
      // k is 4 by now, and (4 - 1 - 1) % 2 + 1 + 1 gives 2, the R.
      k = (k - group - 1) % groupLength + group + 1;
    }
  }
  // Catches a negative position and also an empty class string, for which the repeat rule above
  // sets k to -1.
  if (k < 0 || k >= length) TTbnMessages::ThrowException(kInternalError);
  switch (paramTypes_[static_cast<std::size_t>(k)]) {
    case u'V':
    case u'-':
      return TFmReturnType::Value;
    case u'R':
      return TFmReturnType::Reference;
    case u'A':
      return TFmReturnType::Array;
    default:
      TTbnMessages::ThrowException(kInternalError);
  }
}

namespace {

using TCellFunctionDataDictionary = TFVDictionary<std::u16string, TCellFunctionData>;
using TDescriptorSlots = std::vector<const TCellFunctionData*>;

// Owns the macro-command descriptors; the slot array only points at them.
class TMacroFuncContainer {
 public:
  explicit TMacroFuncContainer(std::vector<std::unique_ptr<TCellFunctionData>> items)
      : items_(std::move(items)) {}

 private:
  std::vector<std::unique_ptr<TCellFunctionData>> items_;
};

void Add(TCellFunctionDataDictionary& dictionary, std::unique_ptr<TCellFunctionData> data) {
  // The key is copied out first because the descriptor is moved away in the same call that passes
  // the key.
  std::u16string key = data->Name();
  dictionary.Add(std::move(key), std::move(data));
}

std::unique_ptr<TCellFunctionData> CreateDescriptor(const TBuiltInFunctionRow& row) {
  // The future flags are tested first, and the constructor they select leaves KeepArrayOperands
  // false.
  if (row.FutureFunction || row.FutureInXlsx) {
    return std::make_unique<TCellFunctionData>(row.Index, row.Name, row.MinArgCount, row.MaxArgCount,
                                               row.NotVolatile, row.ReturnType, row.ParamTypes,
                                               row.FutureFunction, row.FutureInXlsx);
  }
  if (row.KeepArrayOperands) {
    return std::make_unique<TCellFunctionData>(row.Index, row.Name, row.MinArgCount, row.MaxArgCount,
                                               row.NotVolatile, row.ReturnType, row.ParamTypes, true);
  }
  return std::make_unique<TCellFunctionData>(row.Index, row.Name, row.MinArgCount, row.MaxArgCount,
                                             row.NotVolatile, row.ReturnType, row.ParamTypes);
}

std::unique_ptr<TCellFunctionDataDictionary> CreateFuncsByName() {
  auto result = std::make_unique<TCellFunctionDataDictionary>();
  for (const TBuiltInFunctionRow& row : BuiltInFunctionRows()) Add(*result, CreateDescriptor(row));
  // An unnamed row would sit under the empty key, so the filled dictionary is searched for one,
  // and its index goes into the error that stops the build.
  for (const auto& entry : *result) {
    if (entry.Value->Name().empty()) {
      TTbnMessages::ThrowException(kFunctionNotDefined, {entry.Value->Index()});
    }
  }
  return result;
}

TDescriptorSlots CreateIndexFunc(const TCellFunctionDataDictionary& funcsByName) {
  // Identifiers without a row keep a null slot, which GetData reports as not found. The row
  // indexes are used unchecked and must lie between 0 and 623.
  TDescriptorSlots result(TXlsFunction::kIndexSlots, nullptr);
  for (const auto& entry : funcsByName)
    result[static_cast<std::size_t>(entry.Value->Index())] = entry.Value.get();
  return result;
}

std::vector<std::unique_ptr<TCellFunctionData>> CreateMacroFunc() {
  std::vector<std::unique_ptr<TCellFunctionData>> result(TXlsFunction::kMacroSlots);
  for (const TMacroCommandRow& row : MacroCommandRows()) {
    // The stored index carries the macro flag: slot 5 becomes 0x8005, the identifier under which
    // GetData finds it.
    result[static_cast<std::size_t>(row.Slot)] = std::make_unique<TCellFunctionData>(
        TXlsFunction::kMacroFlag + row.Slot, row.Name, 0, 255, true, TFmReturnType::Value, u"V");
  }
  return result;
}

struct TCatalogue {
  TCatalogue() : FuncsByName(CreateFuncsByName()) {
    auto macros = CreateMacroFunc();
    MacroFuncs.reserve(macros.size());
    // Gaps are copied as null so that positions stay equal to slots. The pointers remain valid
    // after the move below, because moving the vector does not move the descriptors it owns.
    for (const auto& m : macros) MacroFuncs.push_back(m.get());
    MacroFuncContainer = std::make_unique<TMacroFuncContainer>(std::move(macros));
    IndexFuncs = CreateIndexFunc(*FuncsByName);
  }

  std::unique_ptr<TCellFunctionDataDictionary> FuncsByName;
  TFVDictionary<int32_t, TCellFunctionData> UnknownFuncs;
  std::mutex UnknownFuncsLock;
  TDescriptorSlots MacroFuncs;
  std::unique_ptr<TMacroFuncContainer> MacroFuncContainer;
  TDescriptorSlots IndexFuncs;
};

// A local static is built once even when several threads arrive together. If building it throws,
// it stays unbuilt and the next call tries again.
TCatalogue& Catalogue() {
  static TCatalogue catalogue;
  return catalogue;
}

}  // namespace

const TCellFunctionData* TXlsFunction::GetData(std::u16string_view name) {
  TCellFunctionData* result = nullptr;
  Catalogue().FuncsByName->TryGetValue(std::u16string(name), result);
  return result;
}

const TCellFunctionData* TXlsFunction::GetData(int32_t index, bool& found) {
  // The flag has to be tested before the range, since 0x8005 is far above the last index slot. A
  // negative index with bit 15 set, such as -1, also goes this way; it is still negative without
  // the bit, so GetDataMacro rejects it.
  if ((index & kMacroFlag) != 0) return GetDataMacro(index & ~kMacroFlag, found);
  found = false;
  if (index < 0 || index >= kIndexSlots) return nullptr;
  const TCellFunctionData* result = Catalogue().IndexFuncs[static_cast<std::size_t>(index)];
  found = result != nullptr;
  return result;
}

const TCellFunctionData* TXlsFunction::GetData(int32_t index) {
  bool found = false;
  const TCellFunctionData* result = GetData(index, found);
  // Empty slots end here too, so the number in the message may itself lie within 0 to 623.
  if (!found) TTbnMessages::ThrowException(kParamOutOfRange, {u"Function id", index, 0, kIndexSlots - 1});
  return result;
}

const TCellFunctionData* TXlsFunction::GetDataMacro(int32_t slot, bool& found) {
  found = false;
  if (slot < 0 || slot >= kMacroSlots) return nullptr;
  const TCellFunctionData* result = Catalogue().MacroFuncs[static_cast<std::size_t>(slot)];
  found = result != nullptr;
  return result;
}

// Makes no check that the identifier is really unknown; that is left to the caller. Identifier 700
// gets the name Unknown700 and accepts any argument count up to 255, subject to the cap in
// MaxArgCount.
const TCellFunctionData* TXlsFunction::GetUnknownFunction(int32_t index) {
  TCatalogue& catalogue = Catalogue();
  // Held from the look-up to the insertion, so two threads asking for the same new identifier get
  // one descriptor.
  std::lock_guard<std::mutex> lock(catalogue.UnknownFuncsLock);
  TCellFunctionData* result = nullptr;
  if (catalogue.UnknownFuncs.TryGetValue(index, result)) return result;
  auto made = std::make_unique<TCellFunctionData>(index, u"Unknown" + IntToString(index), 0, 255, true,
                                                  TFmReturnType::Value, u"V");
  result = made.get();
  catalogue.UnknownFuncs.Add(index, std::move(made));
  return result;
}

}  // namespace tabulon
