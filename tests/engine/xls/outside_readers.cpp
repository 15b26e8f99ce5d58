#include "tests/engine/xls/outside_readers.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "tests/engine/xls/expected_workbooks.h"

namespace xlsreaders {
namespace {

namespace fs = std::filesystem;

constexpr char kDriver[] = R"(import os, runpy, sys, traceback
sys.path.insert(0, ')" MORVANE_FIXTURES R"(/../support')
from office_bridge import Office, prop, url
root = os.getcwd()
folder = sys.argv[1]
# LibreOffice starts at once, so that it comes up while the first shares run.
suite = Office(os.path.join(root, 'profile'), 'xlsreaders')
office = suite.desktop
try:
    for share in sorted(os.listdir(root)):
        if not os.path.isfile(os.path.join(root, share, 'check.py')):
            continue
        os.chdir(os.path.join(root, share))
        sys.argv = ['check.py', folder]
        try:
            # Not as __main__: the UNO bridge keeps its state in that module.
            runpy.run_path('check.py', init_globals={'office': office, 'prop': prop, 'url': url},
                           run_name='check')
        except SystemExit as e:
            if e.code not in (None, 0):
                open('err.txt', 'w').write('exit %r\n' % e.code)
        except BaseException:
            open('err.txt', 'w').write(traceback.format_exc())
        os.chdir(root)
finally:
    suite.close()
)";

struct TShare {
  std::string Name;
  TPrepare Prepare;
};

std::vector<TShare>& Shares() {
  static std::vector<TShare> shares;
  return shares;
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Made on first use; the folder goes when the program ends.
struct TBatch {
  fs::path Dir;
  int Status = 0;
  TBatch() : Dir(fs::temp_directory_path() / ("xls_outside_readers_" + std::to_string(::getpid()))) {
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    for (const TShare& share : Shares()) {
      fs::create_directories(Dir / share.Name);
      share.Prepare(Dir / share.Name);
    }
    std::ofstream(Dir / "batch.py") << kDriver;
    const std::string d = "'" + Dir.string() + "'";
    const std::string command = "cd " + d + " && HOME=" + d + " /usr/bin/python3 batch.py '" +
                                xlstest::kFolder.string() + "' >batch.err 2>&1";
    Status = std::system(command.c_str());
  }
  ~TBatch() {
    std::error_code ignored;
    fs::remove_all(Dir, ignored);
  }
  TBatch(const TBatch&) = delete;
  TBatch& operator=(const TBatch&) = delete;
};

const TBatch& Batch() {
  static const TBatch batch;
  return batch;
}

}  // namespace

bool AddShare(const char* name, TPrepare prepare) {
  Shares().push_back({name, prepare});
  return true;
}

int Status() { return Batch().Status; }

std::string DriverErrors() { return ReadText(Batch().Dir / "batch.err"); }

std::optional<std::string> Output(const std::string& share, const std::string& file) {
  const fs::path path = Batch().Dir / share / file;
  if (!fs::exists(path)) return std::nullopt;
  return ReadText(path);
}

}  // namespace xlsreaders
