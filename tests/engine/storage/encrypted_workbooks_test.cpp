// The shared encrypted workbooks decoded by the loader's rules (checked with python3-xlrd) and their
// records written again through the compound file with the other method (checked by opening them in
// LibreOffice with and without passwords); a sheet LibreOffice protects loads as the records say.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/records/encryption_data.h"
#include "engine/storage/encryption_factory.h"
#include "engine/storage/file_pass_record.h"
#include "engine/storage/ole2_file.h"
#include "engine/storage/protection.h"
#include "engine/storage/protection_records.h"
#include "engine/storage/standard_encryption.h"
#include "engine/storage/xor_encryption.h"
#include "tests/engine/storage/storage_test_support.h"

using namespace tabulon;
using cfbtest::MemStream;
using cfbtest::ReadFile;

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

const fs::path kWorkbookFolder = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks";
constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kInterfaceHdr = 0x00E1;
constexpr std::uint16_t kBoundSheet = 0x0085;
// Stands in for FILEPASS between Decrypt and Write. Without an engine the record is written back
// under this id at its old length, so the sheet offsets stay right.
constexpr std::uint16_t kUnknownId = 0x01C0;

struct Record {
  std::uint16_t id;
  Bytes body;
};

// Returns the Workbook stream as stored, still encrypted, since no engine is set on the file. The
// memory stream is declared before f and so outlives it.
Bytes ReadWorkbook(const Bytes& file) {
  auto s = MemStream(file);
  TOle2File f(*s);
  f.SelectStream(u"Workbook");
  Bytes data(static_cast<std::size_t>(f.Get_Length()));
  f.Read(data.data(), static_cast<std::int32_t>(data.size()));
  return data;
}

std::uint32_t Get32(const Bytes& b, std::size_t p) {
  // Little-endian. The top byte is widened to unsigned before its shift, because a value of 0x80
  // or more shifted by 24 would not fit in an int.
  return static_cast<std::uint32_t>(b[p] | b[p + 1] << 8 | b[p + 2] << 16) |
         static_cast<std::uint32_t>(b[p + 3]) << 24;
}

// Every body after FILEPASS decoded as the loader decodes it; FILEPASS itself kept under an id no
// reader knows.
std::vector<Record> Decrypt(const Bytes& stream, const std::u16string& password) {
  std::vector<Record> out;
  TEncryptionData data;
  data.Password = password;
  std::size_t p = 0;
  // Walks the records by their four-byte headers, id then body size, and stops when less than a
  // header is left.
  while (p + 4 <= stream.size()) {
    const std::uint16_t id = static_cast<std::uint16_t>(stream[p] | stream[p + 1] << 8);
    const std::uint16_t size = static_cast<std::uint16_t>(stream[p + 2] | stream[p + 3] << 8);
    // Absolute position of the body in the stream, which the decoding depends on: a record at 20
    // has its body at 24. It has to be taken before p moves on.
    const std::int64_t bodyPos = static_cast<std::int64_t>(p) + 4;
    Bytes body(stream.begin() + bodyPos, stream.begin() + bodyPos + size);
    p += 4 + size;
    if (id == kFilePassId) {
      // Sets up the engine from the password and the FILEPASS body. Records ahead of this point
      // are copied unchanged because there is no engine yet.
      OpenFilePass(data, TFilePassRecord(id, body));
      out.push_back({kUnknownId, body});
      continue;
    }
    // BOF and INTERFACEHDR bodies are stored in clear even in an encrypted workbook, so decoding
    // them would spoil them. An empty body has nothing to decode.
    if (data.Engine() != nullptr && id != kBof && id != kInterfaceHdr && size > 0) {
      Bytes plain = data.Engine()->Decode(body, 0, bodyPos, size, size);
      // The first four bytes of BOUNDSHEET, the sheet's stream offset, are stored in clear. The
      // whole body is decoded so that the later bytes keep their place in the key sequence, then
      // these four are put back from the source.
      if (id == kBoundSheet) std::copy_n(body.begin(), 4, plain.begin());
      body = std::move(plain);
    }
    out.push_back({id, std::move(body)});
  }
  return out;
}

// The records into a copy of source's compound file. With an engine, FILEPASS becomes the engine's
// and the bodies after it are encoded by the file's writes; sheet offsets move by the change of its
// length.
Bytes Write(const Bytes& source, const std::vector<Record>& records,
            std::unique_ptr<TEncryptionEngine> engine, std::int32_t oldFilePassLength,
            std::int64_t* shift = nullptr) {
  auto in = MemStream(source);
  rtl::TMemoryStream out;
  // Both lengths include the four-byte record header. Replacing a 58-byte FILEPASS by a 10-byte
  // one gives -48. Without an engine the placeholder keeps its size and nothing moves.
  const std::int64_t delta = engine ? engine->GetFilePassRecordLen() - oldFilePassLength : 0;
  if (shift) *shift = delta;
  {
    TOle2File f(*in);
    f.PrepareForWrite(out, u"Workbook", {});
    for (const Record& r : records) {
      const auto size = static_cast<std::int32_t>(r.body.size());
      if (r.id == kUnknownId && engine) {
        // FILEPASS must stay readable without the password, so it is written raw, and before the
        // engine is handed to the file. After the move the local pointer is null, so this branch
        // runs at most once.
        f.WriteRaw(engine->GetFilePassRecord(), engine->GetFilePassRecordLen());
        f.Get_Encryption().SetEngine(std::move(engine));
        continue;
      }
      f.WriteHeader(r.id, static_cast<std::uint16_t>(size));
      // Mirrors the exceptions in Decrypt: what was left undecoded there must be written unencoded
      // here.
      if (r.id == kBof || r.id == kInterfaceHdr) {
        f.WriteRaw(r.body, size);
      } else if (r.id == kBoundSheet) {
        Bytes offset(r.body.begin(), r.body.begin() + 4);
        // The offset is absolute and the sheets follow FILEPASS, so each one moves by the same
        // delta: 2000 becomes 1952 for a delta of -48. The sum is done in 64 bits, so a negative
        // delta works.
        const auto moved = static_cast<std::uint32_t>(Get32(r.body, 0) + delta);
        for (int k = 0; k < 4; ++k)
          offset[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(moved >> (8 * k));
        // The offset goes out in clear and the rest of the body is encoded from its fifth byte on,
        // the counterpart of the copy in Decrypt.
        f.WriteRaw(offset, 4);
        f.Write(r.body, 4, size - 4);
      } else {
        f.Write(r.body, size);
      }
    }
    // Completes the compound file. The block then ends and destroys f before the bytes are taken
    // from out.
    f.FinishStream();
  }
  return {out.Bytes().begin(), out.Bytes().end()};
}

void WriteFileBytes(const fs::path& path, const Bytes& bytes) {
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // script opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool Have(const char* check) { return std::system(check) == 0; }

// Runs a Python script in dir and turns its output into a map, one "key, tab, value" line per
// entry. A repeated key keeps its last value, and a further run in the same folder overwrites
// check.py, out.txt and err.txt.
std::map<std::string, std::string> RunScript(const fs::path& dir, const char* script,
                                             const std::string& args) {
  const fs::path py = dir / "check.py";
  std::ofstream(py) << script;
  const std::string cmd = "/usr/bin/python3 '" + py.string() + "' " + args + " > '" +
                          (dir / "out.txt").string() + "' 2>'" + (dir / "err.txt").string() + "'";
  // A failing script marks the test as failed but does not stop it: the lines printed so far are
  // still returned.
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::map<std::string, std::string> lines;
  std::ifstream in(dir / "out.txt");
  for (std::string line; std::getline(in, line);) {
    // A line without a tab becomes a key with an empty value, since substr(0, npos) takes the
    // whole line.
    const std::size_t tab = line.find('\t');
    lines[line.substr(0, tab)] = tab == std::string::npos ? "" : line.substr(tab + 1);
  }
  return lines;
}

struct TScratchDir {
  // The process id keeps test processes running side by side out of each other's folder.
  fs::path path = fs::temp_directory_path() / ("encrypted_" + std::to_string(::getpid()));
  TScratchDir() { fs::create_directories(path); }
  ~TScratchDir() { fs::remove_all(path); }
};

// Prints, for each file, the first sheet's name, the length of the text in D5 (row 4, column 3
// from zero) and the numbers in A1 to A3. A sheet too small to have D5 gives length 0.
const char* kXlrdScript = R"PY(
import sys, xlrd
for path in sys.argv[1:]:
    b = xlrd.open_workbook(path)
    s = b.sheet_by_index(0)
    d5 = s.cell_value(4, 3) if s.nrows > 4 and s.ncols > 3 else ''
    a = [s.cell_value(r, 0) for r in range(min(3, s.nrows))]
    print(path.split('/')[-1] + '\t' + s.name + '|' + str(len(d5)) + '|' + ','.join('%g' % v for v in a if isinstance(v, float)))
)PY";

TEST(EncryptedWorkbooks, DecodedStreamsReadInXlrd) {
  if (!fs::is_directory(kWorkbookFolder)) GTEST_SKIP() << "no shared workbooks";
  if (!Have("/usr/bin/python3 -c 'import xlrd' 2>/dev/null")) GTEST_SKIP() << "python3-xlrd is not installed";
  TScratchDir dir;
  for (const auto& [file, password] :
       {std::pair{"password.xls", u"password"}, std::pair{"xor-encryption-abc.xls", u"abc"}}) {
    const Bytes source = ReadFile((kWorkbookFolder / file).string());
    // No engine is passed, so plain records are written and the old FILEPASS length of 0 is not
    // used.
    WriteFileBytes(dir.path / file, Write(source, Decrypt(ReadWorkbook(source), password), nullptr, 0));
  }
  const auto lines = RunScript(dir.path, kXlrdScript,
                               "'" + (dir.path / "password.xls").string() + "' '" +
                                   (dir.path / "xor-encryption-abc.xls").string() + "'");
  // UTF-8 for the Russian word for sheet, followed by 1. The literal is split because a hex escape
  // takes in as many hex digits as follow, so the 1 would join \x82.
  EXPECT_EQ(lines.at("password.xls").substr(0, lines.at("password.xls").find('|')),
            "\xD0\x9B\xD0\xB8\xD1\x81\xD1\x82"
            "1");
  // RC4 in this format changes its key every 1024 stream bytes, so a text of 1040 characters also
  // tests the step from one block to the next.
  EXPECT_NE(lines.at("password.xls").find("|1040|"), std::string::npos) << lines.at("password.xls");
  EXPECT_EQ(lines.at("xor-encryption-abc.xls"), "Sheet1|0|1,2,3");
}

TEST(EncryptedWorkbooks, WrongPasswordsAreRefused) {
  if (!fs::is_directory(kWorkbookFolder)) GTEST_SKIP() << "no shared workbooks";
  for (const char* file : {"password.xls", "xor-encryption-abc.xls"}) {
    SCOPED_TRACE(file);
    const Bytes stream = ReadWorkbook(ReadFile((kWorkbookFolder / file).string()));
    // A wrong password has to end in outcome 52 for both methods, not in a list of garbled
    // records.
    EXPECT_EQ(cfbtest::Outcome([&] { Decrypt(stream, u"wrong"); }), 52);
  }
}

// ---------------------------------------------------------------------------------------------
// LibreOffice

const char* kLibreOfficeScript = R"PY(
import os, sys
sys.path.insert(0, ')PY" MORVANE_FIXTURES R"PY(/../support')
from office_bridge import Office, prop as pv, url
work = sys.argv[1]
office = Office(os.path.join(work, 'profile'), 'morvane_storage')
desktop = office.desktop()
try:
    doc = desktop.loadComponentFromURL('private:factory/scalc', '_blank', 0, (pv('Hidden', True),))
    sheet = doc.Sheets.getByIndex(0)
    sheet.getCellByPosition(0, 0).setValue(1)
    sheet.protect('abc')
    doc.storeToURL(url(os.path.join(work, 'protected.xls')), (pv('FilterName', 'MS Excel 97'),))
    doc.close(True)
    print('protected.xls\tOK')
except Exception as e:
    print('protected.xls\tFAIL ' + type(e).__name__)
for arg in sys.argv[2:]:
    name, password = arg.split('|', 1)
    props = [pv('Hidden', True)]
    if password != '-':
        props.append(pv('Password', password))
    key = name + '|' + password
    try:
        doc = desktop.loadComponentFromURL(url(os.path.join(work, name)), '_blank', 0, tuple(props))
        if doc is None:
            print(key + '\tFAIL')
            continue
        s = doc.Sheets.getByIndex(0)
        a = ','.join('%g' % s.getCellByPosition(0, r).getValue() for r in range(3))
        print(key + '\tOK ' + s.Name + '|' + str(len(s.getCellByPosition(3, 4).getString())) + '|' + a)
        doc.close(True)
    except Exception as e:
        print(key + '\tFAIL')
office.close()
)PY";

// Writes the files and runs LibreOffice once for the suite; the tests then read the shared
// results. When something needed is not installed, available stays false and each test skips
// itself.
class LibreOfficeChecks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    available = fs::is_directory(kWorkbookFolder) && Have("command -v soffice >/dev/null 2>&1") &&
                Have("/usr/bin/python3 -c 'import uno' 2>/dev/null");
    if (!available) return;
    // RC4 writing draws its salts from the provider.
    InstallEncryptionFactory();
    dir = std::make_unique<TScratchDir>();
    const Bytes password = ReadFile((kWorkbookFolder / "password.xls").string());
    const Bytes xorAbc = ReadFile((kWorkbookFolder / "xor-encryption-abc.xls").string());
    const std::vector<Record> passwordRecords = Decrypt(ReadWorkbook(password), u"password");
    const std::vector<Record> abcRecords = Decrypt(ReadWorkbook(xorAbc), u"abc");
    std::int64_t shift = 0;
    // 58 is the length of the FILEPASS being replaced in password.xls, header included. The same
    // RC4 source gives both XOR files.
    WriteFileBytes(dir->path / "xor_x.xls",
                   Write(password, passwordRecords, std::make_unique<TXorEncryption>(u"x"), 58, &shift));
    shifts["xor"] = shift;
    // Fifteen characters is the longest password the XOR method takes. The wrong one tried below
    // differs in its last character, so that character must count too.
    WriteFileBytes(dir->path / "xor_15.xls", Write(password, passwordRecords,
                                                   std::make_unique<TXorEncryption>(u"abcdefghijklmno"), 58));
    // The opposite direction: a workbook with a 10-byte XOR FILEPASS is written with RC4.
    WriteFileBytes(dir->path / "rc4_secret.xls",
                   Write(xorAbc, abcRecords, std::make_unique<TStandardEncryption>(u"secret"), 10, &shift));
    shifts["rc4"] = shift;
    // Encrypted with the default password, which readers try by themselves, so this file should
    // open with no password or with an unrelated one.
    WriteFileBytes(
        dir->path / "rc4_default.xls",
        Write(xorAbc, abcRecords, std::make_unique<TStandardEncryption>(kDefaultWorkbookPassword), 10));
    std::string args = "'" + dir->path.string() + "'";
    for (const char* a : {"xor_x.xls|x", "xor_x.xls|y", "xor_15.xls|abcdefghijklmno",
                          "xor_15.xls|abcdefghijklmnp", "rc4_secret.xls|secret", "rc4_secret.xls|Secret",
                          "rc4_secret.xls|-", "rc4_default.xls|-", "rc4_default.xls|anything"})
      args += std::string(" '") + a + "'";
    results = RunScript(dir->path, kLibreOfficeScript, args);
  }
  // The folder has to last until here because the sheet protection test still reads protected.xls
  // from it.
  static void TearDownTestSuite() { dir.reset(); }

  static inline bool available = false;
  static inline std::unique_ptr<TScratchDir> dir;
  static inline std::map<std::string, std::string> results;
  static inline std::map<std::string, std::int64_t> shifts;
};

TEST_F(LibreOfficeChecks, EncryptedWritesOpenWithTheirPasswordsOnly) {
  if (!available) GTEST_SKIP() << "LibreOffice with python3-uno is not installed";
  // XOR in place of RC4 is 10 - 58, and the other way round 58 - 10.
  EXPECT_EQ(shifts["xor"], -48);
  EXPECT_EQ(shifts["rc4"], 48);
  const std::string russian =
      "OK \xD0\x9B\xD0\xB8\xD1\x81\xD1\x82"
      "1|1040|";
  struct Case {
    const char* key;
    std::string expected;
  } cases[] = {
      {"xor_x.xls|x", russian},
      {"xor_x.xls|y", "FAIL"},
      {"xor_15.xls|abcdefghijklmno", russian},
      {"xor_15.xls|abcdefghijklmnp", "FAIL"},
      {"rc4_secret.xls|secret", "OK Sheet1|0|1,2,3"},
      {"rc4_secret.xls|Secret", "FAIL"},
      {"rc4_secret.xls|-", "FAIL"},
      {"rc4_default.xls|-", "OK Sheet1|0|1,2,3"},
      {"rc4_default.xls|anything", "OK Sheet1|0|1,2,3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Checked first because operator[] would insert an empty result for a missing key.
    ASSERT_TRUE(results.count(c.key));
    // Compares a prefix, so the Russian cases leave the column A numbers open.
    EXPECT_EQ(results[c.key].substr(0, c.expected.size()), c.expected) << results[c.key];
  }
}

// The records of the first sheet's substream, as the dispatcher would hand them to the sheet's
// protection group.
TEST_F(LibreOfficeChecks, SheetProtectedThereLoadsItsRecords) {
  if (!available) GTEST_SKIP() << "LibreOffice with python3-uno is not installed";
  ASSERT_EQ(results["protected.xls"], "OK");
  const Bytes stream = ReadWorkbook(ReadFile((dir->path / "protected.xls").string()));
  TSheetProtection sheet;
  std::size_t p = 0;
  int bofs = 0;
  // The first BOF opens the workbook globals, the second the first sheet. A third would belong to
  // a later substream and ends the walk.
  while (p + 4 <= stream.size() && bofs < 3) {
    const std::uint16_t id = static_cast<std::uint16_t>(stream[p] | stream[p + 1] << 8);
    const std::uint16_t size = static_cast<std::uint16_t>(stream[p + 2] | stream[p + 3] << 8);
    Bytes body(stream.begin() + static_cast<long>(p) + 4, stream.begin() + static_cast<long>(p) + 4 + size);
    p += 4 + size;
    if (id == kBof) ++bofs;
    if (bofs != 2) continue;
    std::unique_ptr<TContinueRecord> none;
    switch (id) {
      case kProtectId:
        sheet.Protect = std::make_unique<TProtectRecord>(id, body);
        break;
      case kScenProtectId:
        sheet.ScenProtect = std::make_unique<TScenProtectRecord>(id, body);
        break;
      case kObjProtectId:
        sheet.ObjProtect = std::make_unique<TObjProtectRecord>(id, body);
        break;
      case kPasswordId:
        sheet.Password = std::make_unique<TPasswordRecord>(id, body);
        break;
      case kFeatHdrId: {
        std::unique_ptr<TxBaseRecord> r = TFeatHdrRecord::CreateAndCheck(id, body, none);
        ASSERT_EQ(r->Get_DataSize(), 23);
        // Checked while r still owns the record, so a failed assertion returns without leaking it.
        // It also makes the static_cast after release valid.
        ASSERT_NE(dynamic_cast<TSheetProtectRecord*>(r.get()), nullptr);
        sheet.SheetProtect.reset(static_cast<TSheetProtectRecord*>(r.release()));
        break;
      }
      default:
        break;
    }
  }
  // ObjProtect is left out here because its absence is expected below.
  ASSERT_TRUE(sheet.Protect && sheet.ScenProtect && sheet.Password && sheet.SheetProtect);
  EXPECT_TRUE(sheet.Protect->Get_Protected());
  EXPECT_FALSE(sheet.ScenProtect->Get_Protected());
  EXPECT_EQ(sheet.ObjProtect, nullptr);
  // The 16-bit hash of "abc": the characters shifted left by 1, 2 and 3 are 0xC2, 0x188 and 0x318,
  // which XOR to 0x252; with the length 3 and the constant 0xCE4B that gives 0xCC1A.
  EXPECT_EQ(sheet.Password->GetHash(), 0xCC1A);
  // The option bits near the end of the 23-byte body. 0x4400 sets bits 10 and 14, the rights to
  // select locked and unlocked cells, which is why just those two are expected among the rights
  // checked below.
  EXPECT_EQ(sheet.SheetProtect->GetWord(19), 0x4400);
  const TSheetProtectionOptions o = sheet.GetOptions();
  EXPECT_TRUE(o.Contents);
  EXPECT_TRUE(o.SelectLockedCells && o.SelectUnlockedCells);
  EXPECT_FALSE(o.FormatCells || o.DeleteRows || o.SortCellRange);
}

}  // namespace
