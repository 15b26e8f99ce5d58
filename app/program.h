#pragma once
// The program block: unit initialisation, the main window, the event loop, shutdown.
namespace ui {
class Backend;
}

// Runs the converter on a back end until its window closes; the process exit code.
int RunProgram(ui::Backend& backend);

// The start-up state of the units: the locale's format settings, the date recogniser, the view's
// formats and the column-position bytes.
void InitializeUnits();
// Shutdown of the units: every registered account (with its transactions) and the securities.
void FinalizeUnits();
