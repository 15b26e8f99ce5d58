#pragma once
// The engine's process-wide slots filled by one explicit call: the formula text readers, the
// encryption provider, the hyperlink factory, the theme package handlers, the worksheet
// functions and the formula adjuster. Start-up calls it, and so does every workbook object, so
// that no slot depends on what the linker kept of the static library. Calls after the first do
// nothing.
namespace tabulon {

void InstallTabulon();

}  // namespace tabulon
