#pragma once
// A queued answer to one file dialog, for back ends that run without a person (tests, scripts).
#include <string>
#include <utility>
#include <vector>

namespace ui {

struct DialogAnswer {
  bool ok = false;
  // Full paths, or names taken relative to the dialog's initial folder.
  std::vector<std::u16string> files;
  // Answer to the save dialog's question when the chosen file exists.
  bool confirmOverwrite = true;
  static DialogAnswer Cancel() { return {}; }
  static DialogAnswer Choose(std::vector<std::u16string> files, bool confirmOverwrite = true) {
    return {true, std::move(files), confirmOverwrite};
  }
};

}  // namespace ui
