// The program: the converter's window on the desktop back end.
#include "app/program.h"
#include "platform/ui_qt/qt_backend.h"

int main(int argc, char** argv) {
  ui::QtBackend backend(argc, argv);
  return RunProgram(backend);
}
