#pragma once
// The one start-up call that makes the worksheet-function classes evaluate their identifiers.

namespace tabulon {

// Installs every function class of this folder into the function-token table; calling it again
// changes nothing.
void InstallWorksheetFunctions();

}  // namespace tabulon
