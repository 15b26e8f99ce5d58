#pragma once
// Threaded comments kept as read: a sheet's threads part, the notes that pair with its threads (a
// note's author is "tc=" and its thread's id), and the workbook's persons part, which holds the
// people the threads name. A copy of the sheet gets threads of its own under fresh ids.
#include <map>
#include <memory>
#include <set>
#include <string>

namespace tabulon {

class TKeptPackageParts;
class TPartsAndRelationships;
class TXlsxSheetKeep;

bool IsKeptThreads(const TPartsAndRelationships& tree);
bool IsKeptPersons(const TPartsAndRelationships& tree);

// Why a copy of the sheet cannot carry its kept threads; empty when it can (or there are none).
// Into another workbook, the people they name must be in the persons part of theirs (parts).
std::u16string ThreadsCopyRefusal(const TXlsxSheetKeep& keep, const TKeptPackageParts* parts,
                                  bool intoAnotherWorkbook);
// Why the persons part of a workbook (parts) cannot take the people of another's (from); empty
// when it can.
std::u16string PersonsCarryRefusal(const TKeptPackageParts* parts, const TKeptPackageParts* from);

// The people the kept threads name, by their ids as written.
std::set<std::string> ThreadPersons(const TXlsxSheetKeep& keep);
// Every thread, reply and mention of the kept threads takes a fresh id, and the kept notes parts
// name the new ones: the ids given, old to new, in upper case between braces.
std::map<std::u16string, std::u16string> RenewThreadIds(TXlsxSheetKeep& keep);
// The people among ids that from's persons part holds and parts' lacks go to parts' persons part,
// made when it has none.
void CarryPersons(const TKeptPackageParts& from, std::unique_ptr<TKeptPackageParts>& parts,
                  const std::set<std::string>& ids);

}  // namespace tabulon
