// The real-world statements of the shared test data: every file reads, and the OFX files agree
// with the independent ofxdump program on count, amounts, FITIDs and posting dates.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/rtl/date_time.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/exceptions.h"
#include "tests/app/statement/ofx_test_support.h"

namespace fs = std::filesystem;

namespace {

const fs::path kOfxFolder = fs::path(MORVANE_SHARED_TESTDATA) / "statements" / "ofx";
const char* const kOfxdump = "/usr/bin/ofxdump";

struct Tx {
  std::string fitid;
  double amount = 0;
  double date = 0;
  bool operator<(const Tx& o) const {
    return std::tie(fitid, amount, date) < std::tie(o.fitid, o.amount, o.date);
  }
};

std::vector<fs::path> SharedOfxFiles() {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(kOfxFolder))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::u16string> LoadLines(const fs::path& p) {
  const std::u16string name = rtl::Utf8ToUtf16(p.string());
  try {
    return rtl::LoadLinesFromFile(name);
  } catch (const rtl::EEncodingError&) {
    return rtl::LoadLinesFromFile(name, rtl::kCpAnsi);
  }
}

// Runs ofxdump on the file with an argument vector (no shell) in UTC; its standard output.
std::string RunOfxdump(const std::string& file) {
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string exe = kOfxdump, arg = file, tz = "TZ=UTC";
  char* argv[] = {exe.data(), arg.data(), nullptr};
  char* envp[] = {tz.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, kOfxdump, &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  if (rc == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
  }
  close(out[0]);
  return text;
}

// "Thu Mar 31 12:00:00 2011 UTC"
double ParseDumpDate(const std::string& s) {
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::istringstream in(s);
  std::string dow, mon, hms;
  int day = 0, year = 0;
  in >> dow >> mon >> day >> hms >> year;
  int m = 0;
  for (int i = 0; i < 12; ++i)
    if (mon == months[i]) m = i + 1;
  int h = 0, mi = 0, se = 0;
  std::sscanf(hms.c_str(), "%d:%d:%d", &h, &mi, &se);
  return rtl::EncodeDateTime(year, m, day, h, mi, se, 0);
}

struct DumpTx : Tx {
  bool hasPosted = false;
};

std::vector<DumpTx> ParseDump(const std::string& text) {
  std::vector<DumpTx> result;
  std::istringstream in(text);
  std::string line;
  bool inTx = false;
  double initiated = 0;
  auto value = [&](const std::string& label, std::string& out) {
    const std::size_t at = line.find(label);
    if (at == std::string::npos) return false;
    out = line.substr(at + label.size());
    return true;
  };
  auto finish = [&] {
    if (inTx && !result.back().hasPosted) result.back().date = initiated;
    inTx = false;
  };
  while (std::getline(in, line)) {
    if (line.rfind("ofx_proc_", 0) == 0) {
      finish();
      if (line == "ofx_proc_transaction():") {
        inTx = true;
        initiated = 0;
        result.emplace_back();
      }
      continue;
    }
    if (!inTx) continue;
    std::string v;
    if (value("Date posted: ", v)) {
      result.back().date = ParseDumpDate(v);
      result.back().hasPosted = true;
    } else if (value("Date initiated: ", v)) {
      initiated = ParseDumpDate(v);
    } else if (value("Total money amount: ", v)) {
      result.back().amount = std::strtod(v.c_str(), nullptr);
    } else if (value("Financial institution's ID for this transaction: ", v)) {
      result.back().fitid = v;
    }
  }
  finish();
  return result;
}

// Writes the file without its bracketed time-zone suffixes into the temporary folder.
std::string WithoutZones(const fs::path& p, const fs::path& folder) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text =
      std::regex_replace(ss.str(), std::regex(R"((<DT[A-Za-z]*>[^<\[\r\n]*)\[[^\]<\r\n]*\])"), "$1");
  const fs::path out = folder / p.filename();
  std::ofstream(out, std::ios::binary) << text;
  return out.string();
}

// Where our reader differs from ofxdump on purpose: the file, the FITID and ofxdump's date pick the
// transaction; then our amount and date, and the reason.
struct Known {
  const char* file;
  const char* fitid;
  double dumpDate;
  double amount;
  double date;
  const char* rule;
};
const Known kKnownDifferences[] = {
    {"fail_nice-date_missing.ofx", "2000957249", rtl::EncodeDateTime(2012, 3, 2, 10, 59, 0, 0), 200, 0,
     "31 February does not exist, so the transaction has no date; ofxdump rolls it into March"},
    {"fail_nice-decimal_error.ofx", "2000957249", rtl::EncodeDateTime(2012, 7, 31, 10, 59, 0, 0), 120, 0,
     "month 20 does not exist, so no date; ofxdump rolls it on. The amount recogniser reads \"$120\" as 120 "
     "where ofxdump gives 0"},
};

class OfxSharedFiles : public OfxTest {
 protected:
  void SetUp() override {
    if (!fs::is_directory(kOfxFolder)) GTEST_SKIP() << "shared test data absent";
  }
};

TEST_F(OfxSharedFiles, EveryFileReads) {
  int total = 0;
  for (const fs::path& p : SharedOfxFiles()) {
    SCOPED_TRACE(p.filename().string());
    int views = 0;
    const int n = TOFXParser::ParseStrings(
        LoadLines(p), rtl::Utf8ToUtf16(p.string()), [](std::int32_t, std::int32_t) { return true; },
        [&](TParsedTransaction*) { ++views; });
    EXPECT_EQ(n, views);
    total += n;
  }
  EXPECT_GT(total, 50);
}

TEST_F(OfxSharedFiles, AgreesWithOfxdump) {
  if (access(kOfxdump, X_OK) != 0) GTEST_SKIP() << "ofxdump is not installed";
  const fs::path tmp = fs::temp_directory_path() / ("ofx_cross_" + std::to_string(getpid()));
  fs::create_directories(tmp);
  for (const fs::path& p : SharedOfxFiles()) {
    SCOPED_TRACE(p.filename().string());
    const OfxRead ours = ReadOfxLines(LoadLines(p), rtl::Utf8ToUtf16(p.string()));
    // Our reader takes the clock time as written and ignores the zone; ofxdump converts to UTC.
    // Without the zone suffix ofxdump also keeps the written clock time.
    std::vector<DumpTx> theirs = ParseDump(RunOfxdump(WithoutZones(p, tmp)));
    ASSERT_EQ(ours.transactions.size(), theirs.size());

    std::vector<Tx> a;
    for (const TParsedTransaction* t : ours.transactions) {
      Tx x;
      x.fitid = rtl::Utf16ToUtf8(t->Reference());
      x.amount = t->Amount();
      x.date = t->Date();
      a.push_back(x);
    }
    std::vector<Tx> b(theirs.begin(), theirs.end());
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    for (std::size_t i = 0; i < a.size(); ++i) {
      SCOPED_TRACE(a[i].fitid);
      EXPECT_EQ(a[i].fitid, b[i].fitid);
      double expectedAmount = b[i].amount;
      double expected = b[i].date;
      for (const Known& k : kKnownDifferences) {
        if (p.filename() == k.file && a[i].fitid == k.fitid && b[i].date == k.dumpDate) {
          SCOPED_TRACE(k.rule);
          expectedAmount = k.amount;
          expected = k.date;
        }
      }
      // ofxdump prints amounts to the cent; a transaction without an amount is 0 for both.
      EXPECT_NEAR(a[i].amount, expectedAmount, 0.005 + 1e-9);
      // A transaction without a posting date text (the tag missing or empty) keeps the date 0
      // with us; ofxdump shows the start of 1970 for it.
      if (expected == rtl::EncodeDate(1970, 1, 1)) expected = 0;
      // A date without a time of day is midnight for us; ofxdump places it at 10:59.
      if (std::fabs((expected - std::floor(expected)) - (10 * 60 + 59) / 1440.0) < 1e-9 &&
          a[i].date == std::floor(expected))
        expected = std::floor(expected);
      EXPECT_DOUBLE_EQ(a[i].date, expected);
    }
  }
  fs::remove_all(tmp);
}

}  // namespace
