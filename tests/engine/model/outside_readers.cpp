#include "tests/engine/model/outside_readers.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <utility>

namespace modeltest {

namespace fs = std::filesystem;

namespace {

std::vector<TReaderJob>& RegisteredJobs() {
  static std::vector<TReaderJob> jobs;
  return jobs;
}

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The file name of a conversion's result: the input's stem, the target's extension.
std::string ConvertedName(const TReaderConversion& c) {
  return fs::path(c.File).stem().string() + "." + c.Target.substr(0, c.Target.find(':'));
}

// Every conversion of the batch through one LibreOffice start (a start costs seconds of CPU, and
// --convert-to takes one target a start): lines of source, result, target as --convert-to names it.
// Nothing is converted when LibreOffice's python bridge is missing; what cannot be converted is said
// on the error output.
constexpr char kConvert[] = R"(import os, subprocess, sys, time, traceback
try:
    import uno
    from com.sun.star.beans import PropertyValue
except ImportError:
    sys.exit(0)
FILTERS = {'csv': 'Text - txt - csv (StarCalc)', 'xlsx': 'Calc MS Excel 2007 XML', 'xls': 'MS Excel 97',
           'ods': 'calc8', 'pdf': 'calc_pdf_Export'}
def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p
conversions = [line.split('\t') for line in open(sys.argv[1], encoding='utf-8').read().splitlines()]
# The result folders are there whenever LibreOffice is, so that a conversion that fails is missed.
for source, result, target in conversions:
    os.makedirs(os.path.dirname(result), exist_ok=True)
pipe = 'modelreaders%d' % os.getpid()
office = subprocess.Popen(['soffice', '--headless', '--invisible', '--norestore', '--nologo',
                           '-env:UserInstallation=' + uno.systemPathToFileUrl(os.path.abspath('profile')),
                           '--accept=pipe,name=%s;urp;' % pipe], stdout=subprocess.DEVNULL)
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext('com.sun.star.bridge.UnoUrlResolver', local)
desktop = None
for _ in range(600):
    try:
        remote = resolver.resolve('uno:pipe,name=%s;urp;StarOffice.ComponentContext' % pipe)
        desktop = remote.ServiceManager.createInstanceWithContext('com.sun.star.frame.Desktop', remote)
        break
    except Exception:
        if office.poll() is not None:
            break
        time.sleep(0.2)
try:
    if desktop is None:
        sys.exit('LibreOffice did not start')
    for source, result, target in conversions:
        extension, _, rest = target.partition(':')
        filter_name, _, options = rest.partition(':')
        args = [prop('FilterName', filter_name or FILTERS.get(extension, extension))]
        if options:
            args.append(prop('FilterOptions', options))
        try:
            doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(source)), '_blank', 0,
                                               (prop('Hidden', True),))
            try:
                doc.storeToURL(uno.systemPathToFileUrl(os.path.abspath(result)), tuple(args))
            finally:
                doc.close(True)
        except Exception:
            sys.stderr.write('%s to %s: %s' % (source, target, traceback.format_exc()))
finally:
    if desktop is not None:
        try:
            desktop.terminate()
        except Exception:
            pass
    try:
        office.wait(timeout=60)
    except Exception:
        office.kill()
)";

class TReaderBatch {
 public:
  TReaderBatch() : dir_(fs::temp_directory_path() / ("model_readers_" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::string conversions;
    for (const TReaderJob& job : RegisteredJobs()) {
      fs::create_directories(dir_ / job.Name);
      job.Write(dir_ / job.Name);
      for (const TReaderConversion& c : job.LibreOffice) {
        conversions += (dir_ / job.Name / c.File).string() + "\t" +
                       (dir_ / job.Name / c.OutDir / ConvertedName(c)).string() + "\t" + c.Target + "\n";
      }
    }
    std::string script = "cd " + Quoted(dir_.string()) + " && (";
    if (!conversions.empty()) {
      std::ofstream(dir_ / "convert.py") << kConvert;
      std::ofstream(dir_ / "conversions.txt") << conversions;
      script +=
          "if command -v soffice >/dev/null; then /usr/bin/python3 convert.py conversions.txt 2>lo_err.txt; "
          "fi; ";
    }
    for (const TReaderJob& job : RegisteredJobs())
      script += "(cd " + Quoted(job.Name) + " && " + job.Commands + "); ";
    script += "true) >/dev/null 2>&1";
    if (std::system(script.c_str()) != 0) throw std::runtime_error("the outside readers' batch did not run");
    std::ifstream in(dir_ / "lo_err.txt");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("Warning: failed to launch javaldx", 0) != 0) libreOfficeMessages_ += line + "\n";
  }
  ~TReaderBatch() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  TReaderBatch(const TReaderBatch&) = delete;
  TReaderBatch& operator=(const TReaderBatch&) = delete;

  const fs::path& Dir() const { return dir_; }
  const std::string& LibreOfficeMessages() const { return libreOfficeMessages_; }

 private:
  fs::path dir_;
  std::string libreOfficeMessages_;
};

const TReaderBatch& Batch() {
  static const TReaderBatch batch;
  return batch;
}

}  // namespace

bool RegisterReaderJob(TReaderJob job) {
  RegisteredJobs().push_back(std::move(job));
  return true;
}

const fs::path& ReaderJobDir(const std::string& name) {
  const TReaderBatch& batch = Batch();
  static std::map<std::string, fs::path> dirs;
  auto it = dirs.find(name);
  if (it == dirs.end()) {
    bool known = false;
    for (const TReaderJob& job : RegisteredJobs()) known = known || job.Name == name;
    if (!known) throw std::invalid_argument("no outside-reader job named " + name);
    it = dirs.emplace(name, batch.Dir() / name).first;
  }
  return it->second;
}

std::string LibreOfficeMessages() { return Batch().LibreOfficeMessages(); }

}  // namespace modeltest
