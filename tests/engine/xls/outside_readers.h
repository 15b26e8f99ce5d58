#pragma once
// The outside readers this test program calls (python3-xlrd, gnumeric's ssconvert, LibreOffice
// through python3-uno), run once for the whole program: every share writes its inputs and its
// check.py into a folder of its own, then one driver runs each check.py there, in one process
// that starts LibreOffice at most once.
#include <filesystem>
#include <optional>
#include <string>

namespace xlsreaders {

// Writes a share's inputs and its check.py into the given folder. The script finds the shared
// workbooks' folder in sys.argv[1] and, as globals, office() (the one LibreOffice desktop, started
// on first use; None without python3-uno or soffice), prop(name, value) (a property value) and
// url(path) (a file URL). An exception or a non-zero exit leaves its text in the share's err.txt.
using TPrepare = void (*)(const std::filesystem::path& folder);

// For a namespace-scope initialiser of each test file; names must differ.
bool AddShare(const char* name, TPrepare prepare);

// The driver's exit status; the first call prepares every share and runs the batch.
int Status();
// What the driver itself wrote to its error output.
std::string DriverErrors();
// A file a share's script left in its folder, or nothing when it wrote none.
std::optional<std::string> Output(const std::string& share, const std::string& file);

}  // namespace xlsreaders
