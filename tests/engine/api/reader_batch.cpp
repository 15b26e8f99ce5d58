// One outside-reader run for test_engine_api: the producers' files, one python3 process, at most
// one LibreOffice process.
#include "tests/engine/api/reader_batch.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace apitest {

namespace fs = std::filesystem;

namespace {

// Runs each producer's reader.py in its folder. LibreOffice is started on the first conversion
// and ended after the last script.
constexpr char kDriver[] = R"(import hashlib, os, sys, traceback
sys.path.insert(0, ')" MORVANE_FIXTURES R"(/../support')
from office_bridge import Office, prop, url
root = sys.argv[1]
office = None
def office_desktop():
    global office
    if office is None:
        office = Office(os.path.join(root, 'profile'), 'morvane_api')
    return office.desktop()
def convert(source, target, filter_name, options='', password=None):
    desktop = office_desktop()
    if desktop is None:
        return False
    load = [prop('Hidden', True)]
    if password is not None:
        load.append(prop('Password', password))
    doc = desktop.loadComponentFromURL(url(source), '_blank', 0, tuple(load))
    try:
        args = [prop('FilterName', filter_name)]
        if options:
            args.append(prop('FilterOptions', options))
        doc.storeToURL(url(target), tuple(args))
    finally:
        doc.close(True)
    return True
# Scripts that only read a workbook share one load of each identical file: a large workbook costs
# seconds per load. Two saves of one workbook differ only in the times the save took from the clock,
# so a package is known by its parts with those two times left out.
loaded = {}
def content_key(path):
    import re, zipfile
    digest = hashlib.sha256()
    try:
        with zipfile.ZipFile(path) as z:
            for entry in sorted(z.namelist()):
                part = z.read(entry)
                if entry == 'docProps/core.xml':
                    part = re.sub(rb'(<dcterms:(?:created|modified)\b[^>]*>)[^<]*', rb'\1', part)
                digest.update(b'%d %s %d\n' % (len(entry), entry.encode(), len(part)) + part)
    except Exception:
        with open(path, 'rb') as f:
            return 'file ' + hashlib.sha256(f.read()).hexdigest()
    return 'package ' + digest.hexdigest()
def shared_load(kind, path, **options):
    key = (kind, content_key(path), tuple(sorted(options.items())))
    if key not in loaded:
        if kind == 'openpyxl':
            import openpyxl
            loaded[key] = openpyxl.load_workbook(path, **options)
        else:
            import xlrd
            loaded[key] = xlrd.open_workbook(path, **options)
    return loaded[key]
for name in sorted(os.listdir(root)):
    folder = os.path.join(root, name)
    script = os.path.join(folder, 'reader.py')
    if not os.path.isfile(script):
        continue
    os.chdir(folder)
    try:
        exec(compile(open(script, encoding='utf-8').read(), script, 'exec'),
             {'convert': convert, 'office_desktop': office_desktop, 'shared_load': shared_load,
              'prop': prop, 'url': url, '__name__': 'reader'})
    except Exception:
        open('reader.err', 'w', encoding='utf-8').write(traceback.format_exc())
if office is not None:
    office.close()
)";

// What a test hands in for the shared run: the text saved as its reader.py, and the function that
// writes the files that script reads into the folder it is given.
struct TProducer {
  std::string Script;
  std::function<void(const fs::path&)> Produce;
};

// The map is built on first use, so a producer registered while static objects are still being set
// up finds it ready, whichever source file is initialized first.
std::map<std::string, TProducer>& Producers() {
  static std::map<std::string, TProducer> producers;
  return producers;
}

// Removes the batch's folder when the program ends.
struct TBatchFolder {
  // The process id keeps test programs that run at the same time out of each other's folders.
  fs::path Path = fs::temp_directory_path() / ("test_engine_api_readers_" + std::to_string(::getpid()));
  ~TBatchFolder() {
    // Taking the error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(Path, ignored);
  }
};

// Lets every producer write its files, then starts the driver once for all of them. One producer's
// failure is kept in its own result and does not stop the others.
std::map<std::string, TReaderBatchResult> RunBatch() {
  // Static, so the folder outlives this call and tests can read the scripts' output until the
  // program ends.
  static TBatchFolder folder;
  // An earlier process with the same id may have left its folder behind, and the driver would run
  // any reader.py still in it.
  fs::remove_all(folder.Path);
  fs::create_directories(folder.Path);
  std::map<std::string, TReaderBatchResult> results;
  for (const auto& [name, producer] : Producers()) {
    TReaderBatchResult& r = results[name];
    r.Dir = folder.Path / name;
    fs::create_directories(r.Dir);
    try {
      producer.Produce(r.Dir);
      // Written only after Produce has returned. A producer that throws leaves no reader.py, and
      // the driver passes over a folder without one.
      std::ofstream(r.Dir / "reader.py") << producer.Script;
    } catch (const std::exception& e) {
      r.ProduceError = e.what();
    }
  }
  // The temporary stream is closed at the end of this statement, so the whole script is on disk
  // before python3 starts.
  std::ofstream(folder.Path / "driver.py") << kDriver;
  const std::string command = "/usr/bin/python3 '" + (folder.Path / "driver.py").string() + "' '" +
                              folder.Path.string() + "' >'" + (folder.Path / "driver.out").string() +
                              "' 2>&1";
  // This one flag goes to every result. The driver catches an exception from a single script and
  // writes it to reader.err in that script's folder, so such a failure does not turn the flag
  // false.
  const bool ran = std::system(command.c_str()) == 0;
  for (auto& [name, r] : results) r.Ran = ran;
  return results;
}

}  // namespace

TReaderBatchProducer::TReaderBatchProducer(std::string name, std::string script,
                                           std::function<void(const fs::path&)> produce) {
  // A second producer under the same name replaces the first, so names must be unique. They also
  // serve as folder names.
  Producers()[std::move(name)] = TProducer{std::move(script), std::move(produce)};
}

const TReaderBatchResult& ReaderBatch(const std::string& name) {
  // The first call runs the batch with the producers registered by then, and later calls return
  // the stored results. A producer added after that is never run.
  static const std::map<std::string, TReaderBatchResult> results = RunBatch();
  // Throws std::out_of_range for a name that was not registered when the batch ran. The reference
  // stays valid because the map is static and never changes.
  return results.at(name);
}

}  // namespace apitest
