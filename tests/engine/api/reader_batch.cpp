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
constexpr char kDriver[] = R"(import hashlib, os, shutil, subprocess, sys, time, traceback
root = sys.argv[1]
office = None
desktop = None
def start_office():
    global office, desktop
    if shutil.which('soffice') is None:
        return False
    try:
        import uno
    except ImportError:
        return False
    pipe = 'morvane_api_%d' % os.getpid()
    office = subprocess.Popen(['soffice', '--headless', '--invisible', '--norestore',
                               '-env:UserInstallation=file://' + root + '/profile',
                               '--accept=pipe,name=' + pipe + ';urp;'],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext('com.sun.star.bridge.UnoUrlResolver', local)
    for _ in range(600):
        try:
            ctx = resolver.resolve('uno:pipe,name=' + pipe + ';urp;StarOffice.ComponentContext')
            desktop = ctx.ServiceManager.createInstanceWithContext('com.sun.star.frame.Desktop', ctx)
            return True
        except Exception:
            if office.poll() is not None:
                return False
            time.sleep(0.2)
    return False
def prop(name, value):
    from com.sun.star.beans import PropertyValue
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p
def office_desktop():
    if desktop is None and (office is not None or not start_office()):
        return None
    return desktop
def convert(source, target, filter_name, options='', password=None):
    if office_desktop() is None:
        return False
    import uno
    load = [prop('Hidden', True)]
    if password is not None:
        load.append(prop('Password', password))
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(source)), '_blank', 0,
                                       tuple(load))
    try:
        args = [prop('FilterName', filter_name)]
        if options:
            args.append(prop('FilterOptions', options))
        doc.storeToURL(uno.systemPathToFileUrl(os.path.abspath(target)), tuple(args))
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
              '__name__': 'reader'})
    except Exception:
        open('reader.err', 'w', encoding='utf-8').write(traceback.format_exc())
if desktop is not None:
    try:
        desktop.terminate()
    except Exception:
        pass
if office is not None:
    try:
        office.wait(timeout=60)
    except Exception:
        office.kill()
)";

struct TProducer {
  std::string Script;
  std::function<void(const fs::path&)> Produce;
};

std::map<std::string, TProducer>& Producers() {
  static std::map<std::string, TProducer> producers;
  return producers;
}

// Removes the batch's folder when the program ends.
struct TBatchFolder {
  fs::path Path = fs::temp_directory_path() / ("test_engine_api_readers_" + std::to_string(::getpid()));
  ~TBatchFolder() {
    std::error_code ignored;
    fs::remove_all(Path, ignored);
  }
};

std::map<std::string, TReaderBatchResult> RunBatch() {
  static TBatchFolder folder;
  fs::remove_all(folder.Path);
  fs::create_directories(folder.Path);
  std::map<std::string, TReaderBatchResult> results;
  for (const auto& [name, producer] : Producers()) {
    TReaderBatchResult& r = results[name];
    r.Dir = folder.Path / name;
    fs::create_directories(r.Dir);
    try {
      producer.Produce(r.Dir);
      std::ofstream(r.Dir / "reader.py") << producer.Script;
    } catch (const std::exception& e) {
      r.ProduceError = e.what();
    }
  }
  std::ofstream(folder.Path / "driver.py") << kDriver;
  const std::string command = "/usr/bin/python3 '" + (folder.Path / "driver.py").string() + "' '" +
                              folder.Path.string() + "' >'" + (folder.Path / "driver.out").string() +
                              "' 2>&1";
  const bool ran = std::system(command.c_str()) == 0;
  for (auto& [name, r] : results) r.Ran = ran;
  return results;
}

}  // namespace

TReaderBatchProducer::TReaderBatchProducer(std::string name, std::string script,
                                           std::function<void(const fs::path&)> produce) {
  Producers()[std::move(name)] = TProducer{std::move(script), std::move(produce)};
}

const TReaderBatchResult& ReaderBatch(const std::string& name) {
  static const std::map<std::string, TReaderBatchResult> results = RunBatch();
  return results.at(name);
}

}  // namespace apitest
