#include "app/program.h"

#include <cstdio>
#include <exception>

#include "app/main_window.h"
#include "app/parsed_transaction_view.h"
#include "app/settings_store.h"
#include "app/statement/date_helper.h"
#include "app/statement/parsed_account.h"
#include "app/statement/parsed_columns.h"
#include "app/statement/security.h"
#include "engine/api/engine_install.h"
#include "platform/rtl/format_settings.h"
#include "platform/ui/application.h"

void InitializeUnits() {
  // The engine's process-wide slots, before any workbook is made.
  tabulon::InstallTabulon();
  rtl::LoadFormatSettingsFromLocale();
  // The recogniser reads the locale's short date format, so it starts after the
  // settings are loaded.
  TDateHelper::Initialize();
  TParsedTransactionView::Initialize();
  ResetColumnPositions();
}

void FinalizeUnits() {
  // Written here rather than by the store's static destructor, which would run after the file
  // helpers' own statics may be gone.
  Storage().ReleaseIni();
  FreeRegisteredAccounts();
  FreeSecurities();
}

int RunProgram(ui::Backend& backend) {
  int exitCode = 0;
  try {
    InitializeUnits();
    ui::Application app(backend);
    {
      TfmMain fmMain(app);
      app.Run(fmMain);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Morvane: %s\n", e.what());
    exitCode = 1;
  }
  FinalizeUnits();
  return exitCode;
}
