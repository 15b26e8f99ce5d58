// Encrypted Open XML workbooks through the workbook object: opening with the stored password, the
// handler or the default one, saving with an open password, and what another implementation of the
// encryption (officecrypto-tool) and openpyxl make of these saves.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/xls_messages.h"
#include "engine/package/encrypted_package.h"
#include "engine/package/zip.h"
#include "engine/storage/encryption_factory.h"
#include "engine/storage/protection.h"
#include "platform/rtl/exceptions.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/xls/expected_workbooks.h"
#include "tests/support/process_slots.h"

namespace apitest {
namespace {

using namespace tabulon;

// Path in the shared workbook folder, which may be absent: the tests that need the file skip, and
// the batch producer leaves its part out.
const fs::path kPasstika = xlstest::kFolder / "protected_passtika.xlsx";
constexpr char kPasstikaText[] = "This is an Encrypted Excel spreadsheet.";

// Converts to UTF-8 so that the tests can compare a cell with narrow literals and with what the
// Python script reports.
std::string A1(TXlsFile& xls) { return rtl::Utf16ToUtf8(xls.GetStringFromCell(1, 1, 1).Value()); }

// Copies byte for byte with no decoding, zeros included, so a stream with a binary header before
// its XML can still be searched with find.
std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// One workbook object and one stream go through all three attempts: no password, a wrong one, the
// right one. A failed open must therefore leave the object fit for another try, and no password
// and a wrong one must give the same error.
TEST(XlsFileEncrypted, ThePasstikaWorkbookOpensWithItsPasswordAlone) {
  if (!fs::exists(kPasstika)) GTEST_SKIP() << "shared workbooks absent";
  // The encrypted file is a compound file on the outside, as a binary .xls is, so Automatic cannot
  // settle the format from the outer container alone.
  for (TFileFormats format : {TFileFormats::Xlsx, TFileFormats::Automatic}) {
    SCOPED_TRACE(static_cast<int>(format));
    const Bytes file = ReadFile(kPasstika);
    TXlsFile xls;
    auto in = MemoryStream(file);
    EXPECT_EQ(XlsErrorOf([&] { xls.Open(*in, format, u'\t', 1, 1, {}); }), 52);
    xls.Protection().OpenPassword = u"tikb";
    // The failed open has already read from the stream, so it goes back to the start before each
    // new attempt.
    in->SetPosition(0);
    EXPECT_EQ(XlsErrorOf([&] { xls.Open(*in, format, u'\t', 1, 1, {}); }), 52);
    xls.Protection().OpenPassword = u"tika";
    in->SetPosition(0);
    xls.Open(*in, format, u'\t', 1, 1, {});
    EXPECT_EQ(A1(xls), kPasstikaText);
    EXPECT_EQ(xls.GetSheetName(1), u"Sheet1");
    // The format reported is that of the decrypted package, not of the compound file around it,
    // and it is the same when the caller asked for Automatic.
    EXPECT_EQ(xls.Get_FileFormatWhenOpened(), TFileFormats::Xlsx);
  }
}

// The stored password is the right one in all three cases, so a fallback from the handler's answer
// to it would show up as an open that succeeds where 52 is expected.
TEST(XlsFileEncrypted, AHandlerIsAskedOnceAndTheStoredPasswordNotTried) {
  if (!fs::exists(kPasstika)) GTEST_SKIP() << "shared workbooks absent";
  struct Case {
    const char16_t* answer;
    int error;
  };
  // An empty answer counts as a wrong password, not as a request to use the stored one. The -1
  // stands for an open that raised no error.
  for (const Case c : {Case{u"", 52}, Case{u"tikb", 52}, Case{u"tika", -1}}) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.answer));
    TXlsFile xls;
    xls.Protection().OpenPassword = u"tika";
    int asked = 0;
    xls.Protection().OnPassword = [&](TOnPasswordEventArgs& args) {
      // Counted by reference from inside the handler: a wrong answer must end the open with an
      // error, not bring a second question.
      ++asked;
      EXPECT_EQ(args.Get_Xls(), &xls);
      args.Password = c.answer;
    };
    EXPECT_EQ(XlsErrorOf([&] { xls.Open(U16(kPasstika)); }), c.error);
    EXPECT_EQ(asked, 1);
    // The password that opened the package is kept for the next save.
    if (c.error < 0) {
      EXPECT_EQ(A1(xls), kPasstikaText);
      EXPECT_EQ(xls.Protection().OpenPassword, u"tika");
    }
  }
}

// The password travels from the handler into the workbook's protection, and from there into the
// next save. A reader with no handler then shows that the copy is really encrypted, and with the
// same password.
TEST(XlsFileEncrypted, ThePasswordAnEventGaveEncryptsTheNextBinarySave) {
  TXlsFile made;
  made.NewFile(1);
  made.SetCellValue(1, 1, u"kept", -1);
  made.Protection().OpenPassword = u"secret";
  const Bytes rc4 = SaveToBytes(made, TFileFormats::Xls);

  TXlsFile xls;
  // OpenPassword is never assigned on this object, so the value checked after the open can only
  // have come from the handler.
  xls.Protection().OnPassword = [](TOnPasswordEventArgs& args) { args.Password = u"secret"; };
  auto in = MemoryStream(rc4);
  xls.Open(*in);
  EXPECT_EQ(xls.Protection().OpenPassword, u"secret");
  const Bytes copy = SaveToBytes(xls, TFileFormats::Xls);
  TXlsFile reader;
  auto again = MemoryStream(copy);
  // Without this refusal a copy saved in plain form would pass as well, since the text alone does
  // not show that a password was needed.
  EXPECT_EQ(XlsErrorOf([&] { reader.Open(*again); }), 52);
  reader.Protection().OpenPassword = u"secret";
  again->SetPosition(0);
  reader.Open(*again);
  EXPECT_EQ(A1(reader), "kept");
}

// A note's object and text records are record bodies like any other: both ciphers of a binary save
// encode them, so the copy opens with its password and keeps the note.
TEST(XlsFileEncrypted, ANoteSurvivesABinarySaveWithEitherCipher) {
  // Each type is set on the writing side only. The reader gets just the password and must learn
  // from the file which cipher was used.
  for (TEncryptionType type : {TEncryptionType::Standard, TEncryptionType::Xor}) {
    SCOPED_TRACE(static_cast<int>(type));
    TXlsFile made;
    made.NewFile(1);
    made.SetCellValue(1, 1, u"kept", -1);
    // The note sits at row 2, column 3, away from the cell with text, so the cell and the note are
    // checked independently of each other.
    made.SetComment(2, 3, TRichString(u"a note that must stay"), u"Ann", nullptr);
    made.Protection().OpenPassword = u"secret";
    made.Protection().EncryptionType = type;
    const Bytes saved = SaveToBytes(made, TFileFormats::Xls);

    TXlsFile reader;
    reader.Protection().OpenPassword = u"secret";
    auto in = MemoryStream(saved);
    reader.Open(*in);
    EXPECT_EQ(A1(reader), "kept");
    EXPECT_EQ(reader.GetComment(2, 3).Value(), u"a note that must stay");
  }
}

// The two streams of an encrypted package in a compound file of their own.
Bytes EncryptedFileWith(const Bytes& info, const Bytes& package) {
  // Entries refer to each other by index: the root's child is 1, and entry 1 has entry 2 as its
  // right sibling. Compound files order siblings by name length first, so EncryptionInfo with 14
  // characters comes before EncryptedPackage with 16. A renamed or added stream has to keep to
  // that order.
  std::vector<cfbtest::Entry> entries(3);
  entries[0].name = u"Root Entry";
  entries[0].type = 5;
  entries[0].child = 1;
  entries[1].name = u"EncryptionInfo";
  entries[1].data = info;
  entries[1].right = 2;
  entries[2].name = u"EncryptedPackage";
  entries[2].data = package;
  return cfbtest::Build(entries).bytes;
}

// One message serves both causes, and the damage cases compare against its full text, so any
// change of wording in the engine has to be made here too.
constexpr char kDamagedOrWrong[] = "The encrypted file is damaged, or the password to open it is wrong.";

// A good save is split into its two streams, one of them is damaged, and both are put into a new
// compound file. The password given is right each time, so only the damage can cause the error.
TEST(XlsFileEncrypted, ADamagedPackageSaysItIsDamagedOrThePasswordWrong) {
  TXlsFile made;
  made.NewFile(1);
  // Enough cells that compress badly for the package to span several 4096-byte segments.
  std::uint32_t seed = 1;
  for (std::int32_t row = 1; row <= 3000; ++row) {
    // The unsigned arithmetic wraps at 32 bits, which is well defined, so each run produces the
    // same digits. Row 1 gets the fixed number 1 instead of the seed, which lets the last check
    // expect \"row text 1\".
    seed = seed * 1103515245u + 12345u;
    made.SetCellValue(row, 1, u"row text " + rtl::IntToStr(row == 1 ? 1 : seed), -1);
  }
  made.Protection().OpenPassword = u"abc";
  const Bytes saved = SaveToBytes(made, TFileFormats::Xlsx);
  const Bytes info = StreamOf(saved, u"EncryptionInfo");
  const Bytes package = StreamOf(saved, u"EncryptedPackage");
  // The cases below rely on this size. The middle segment ends at byte 8 + 2 * 4096 = 8200, and
  // with more than 12288 bytes the last 600 start beyond it, so the two cases damage different
  // places.
  ASSERT_GT(package.size(), 3u * 4096);
  struct Case {
    const char* What;
    std::function<void(Bytes& info, Bytes& package)> Damage;
  };
  // XOR with a nonzero value changes every byte in the range and leaves the length alone, so these
  // cases test altered content and not a short stream. The range is cut off at the end of the
  // data.
  const auto flip = [](Bytes& b, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < b.size(); ++i) b[i] ^= 0x5A;
  };
  // The first 8 bytes of the package are its size field, so the offsets start after it. Cutting to
  // 8 + 4096 keeps one segment while the size field still states the full length. In the
  // descriptor, 8 + 60 ends inside the XML and 6 ends inside the binary header before it.
  const Case cases[] = {
      {"the package cut short", [](Bytes&, Bytes& p) { p.resize(8 + 4096); }},
      {"the first segment", [&](Bytes&, Bytes& p) { flip(p, 8, 8 + 4096); }},
      {"the last segment", [&](Bytes&, Bytes& p) { flip(p, p.size() - 600, p.size()); }},
      {"a middle segment", [&](Bytes&, Bytes& p) { flip(p, 8 + 4096, 8 + 2 * 4096); }},
      {"the descriptor cut short", [](Bytes& i, Bytes&) { i.resize(8 + 60); }},
      {"the descriptor's version", [](Bytes& i, Bytes&) { i.resize(6); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Fresh copies for each case, as Damage changes its arguments in place and the damage would
    // otherwise add up from case to case.
    Bytes i = info, p = package;
    c.Damage(i, p);
    TXlsFile reader;
    reader.Protection().OpenPassword = u"abc";
    auto in = MemoryStream(EncryptedFileWith(i, p));
    EXPECT_EQ(MessageOf([&] { reader.Open(*in); }), kDamagedOrWrong);
  }
  // Undamaged, the same compound file opens.
  TXlsFile reader;
  // This is the control for the cases above: it shows that the hand-built container is accepted,
  // so their errors come from the damage. It also shows that an open needs no streams beyond these
  // two.
  reader.Protection().OpenPassword = u"abc";
  auto in = MemoryStream(EncryptedFileWith(info, package));
  reader.Open(*in);
  EXPECT_EQ(A1(reader), "row text 1");
}

// A minimal package that declares a binary workbook is opened plain and then encrypted, and both
// must be refused with the same message. That keeps the encrypted route from reporting a damaged
// file or a wrong password instead.
TEST(XlsFileEncrypted, AnEncryptedBinaryWorkbookIsNotSupportedAsAPlainOneIsNot) {
  rtl::TMemoryStream zip;
  {
    // The inner block ends the writer's life, after Close, before the zip bytes are read for
    // encryption and for the plain open.
    TZippyWriter writer;
    writer.CreateZip(zip, false);
    const std::pair<const char16_t*, std::string> parts[] = {
        {u"[Content_Types].xml",
         R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Override PartName="/xl/workbook.bin" ContentType="application/vnd.ms-excel.sheet.binary.macroEnabled.main"/>)"
         R"(</Types>)"},
        {u"_rels/.rels",
         R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.bin"/>)"
         R"(</Relationships>)"},
        {u"xl/workbook.bin", std::string(16, '\x83')},
    };
    for (const auto& [name, text] : parts)
      writer.Add(name, 0).Write(text.data(), static_cast<std::int32_t>(text.size()));
    writer.Close();
  }
  TXlsFile owner;
  owner.Protection().OpenPassword = u"abc";
  rtl::TMemoryStream encrypted;
  {
    // The encrypting writer is used directly, so that ready-made package bytes can be encrypted.
    // The owner workbook has no content of its own here and only lends its protection settings,
    // the password among them.
    TXlsxCryptoStreamWriter writer(encrypted, owner.Protection());
    writer.Write(zip.Bytes().data(), static_cast<std::int32_t>(zip.Bytes().size()));
    // Must come before the encrypted bytes are copied out below, as it completes the output.
    writer.FinishEncryption();
  }
  const Bytes file(encrypted.Bytes().begin(), encrypted.Bytes().end());
  TXlsFile plain;
  auto zipIn = MemoryStream(Bytes(zip.Bytes().begin(), zip.Bytes().end()));
  const std::string refused = MessageOf([&] { plain.Open(*zipIn); });
  EXPECT_EQ(refused, "Opening binary workbooks (.xlsb) is not supported yet.");
  TXlsFile reader;
  reader.Protection().OpenPassword = u"abc";
  auto in = MemoryStream(file);
  // To arrive at this message the reader has to decrypt the package first and then look at what
  // kind of workbook is inside.
  EXPECT_EQ(MessageOf([&] { reader.Open(*in); }), refused);
}

// Looks at the raw descriptor and package first and then reopens the file, because a writer and
// reader that shared the same mistake would still agree with each other.
TEST(XlsFileEncrypted, AnOpenPasswordSavesAnAgilePackageThatReopensWithItAlone) {
  for (TEncryptionAlgorithm algorithm : {TEncryptionAlgorithm::AES_128, TEncryptionAlgorithm::AES_256}) {
    const bool wide = algorithm == TEncryptionAlgorithm::AES_256;
    SCOPED_TRACE(wide ? "AES-256" : "AES-128");
    TXlsFile xls;
    xls.NewFile(2);
    xls.SetCellValue(1, 1, u"secret text", -1);
    xls.Protection().OpenPassword = u"abc";
    xls.Protection().EncryptionAlgorithm = algorithm;
    const Bytes saved = SaveToBytes(xls, TFileFormats::Xlsx);

    const Bytes info = StreamOf(saved, u"EncryptionInfo");
    // An 8-byte binary header and an XML part of fixed length, 4106 bytes together. The XML is
    // filled up with spaces, which is why the check further down wants nothing but spaces after
    // the last closing bracket.
    ASSERT_EQ(info.size(), 8u + 4098u);
    // The eight header bytes are followed by EF BB BF, the UTF-8 byte order mark that opens the
    // XML.
    EXPECT_EQ(Bytes(info.begin(), info.begin() + 11),
              (Bytes{0x04, 0x00, 0x04, 0x00, 0x40, 0x00, 0x00, 0x00, 0xEF, 0xBB, 0xBF}));
    const std::string xml = Text(info);
    const std::string bits = wide ? "keyBits=\"256\"" : "keyBits=\"128\"";
    // The space at the end of the search text closes the element name, so a longer name with the
    // same beginning does not match.
    const std::size_t keyData = xml.find("<keyData ");
    const std::size_t encryptedKey = xml.find("<p:encryptedKey ");
    ASSERT_NE(keyData, std::string::npos);
    ASSERT_NE(encryptedKey, std::string::npos);
    // One element describes the encryption of the package and the other that of its key under the
    // password. Both must state the chosen key length, so a setting applied to only one of them is
    // caught.
    for (std::size_t at : {keyData, encryptedKey}) {
      const std::string element = xml.substr(at, xml.find('>', at) - at);
      EXPECT_NE(element.find(bits), std::string::npos) << element;
      EXPECT_NE(element.find("hashSize=\"20\""), std::string::npos) << element;
      EXPECT_NE(element.find("hashAlgorithm=\"SHA1\""), std::string::npos) << element;
    }
    // The search starts at the encryptedKey element, since the spin count belongs to the
    // password's key derivation and not to keyData.
    EXPECT_NE(xml.find("spinCount=\"100000\"", encryptedKey), std::string::npos);
    EXPECT_EQ(xml.find_last_not_of(' '), xml.rfind('>'));

    // The package's size field holds the plain length; the stream is the padded length after it.
    const Bytes package = StreamOf(saved, u"EncryptedPackage");
    // Reads the low four of the field's eight bytes, little-endian, which is enough for a workbook
    // this small.
    const std::size_t size = package[0] | (package[1] << 8) | (package[2] << 16) | (package[3] << 24);
    // Rounds up to whole 16-byte cipher blocks: a plain length of 5000 gives 5015 / 16 = 313
    // blocks, or 5008 bytes, and 5016 with the size field. A length that is already a multiple of
    // 16 gets no extra block.
    EXPECT_EQ(package.size(), 8 + (size + 15) / 16 * 16);

    TXlsFile reader;
    auto in = MemoryStream(saved);
    EXPECT_EQ(XlsErrorOf([&] { reader.Open(*in); }), 52);
    reader.Protection().OpenPassword = u"abd";
    in->SetPosition(0);
    EXPECT_EQ(XlsErrorOf([&] { reader.Open(*in); }), 52);
    reader.Protection().OpenPassword = u"abc";
    in->SetPosition(0);
    reader.Open(*in);
    EXPECT_EQ(reader.Get_SheetCount(), 2);
    EXPECT_EQ(A1(reader), "secret text");
  }
}

// The two files have different passwords, yet these four streams must be equal byte for byte: they
// describe how the package is transformed and carry nothing that depends on the password or key.
TEST(XlsFileEncrypted, TheDataSpaceStreamsAreThoseOfThePasstikaWorkbook) {
  if (!fs::exists(kPasstika)) GTEST_SKIP() << "shared workbooks absent";
  TXlsFile xls;
  xls.NewFile(1);
  xls.Protection().OpenPassword = u"abc";
  const Bytes saved = SaveToBytes(xls, TFileFormats::Xlsx);
  const Bytes passtika = ReadFile(kPasstika);
  // Storage names in a path are separated by a zero character, which is added as a char because a
  // literal holding one would end there when converted to a string. The \\x06 stands in a literal
  // of its own since a hex escape takes all hex digits that follow, and the D and a of DataSpaces
  // would be read as part of it.
  const std::u16string dataSpaces = std::u16string(1, u'\0') + u"Root Entry" + u'\0' +
                                    u"\x06"
                                    u"DataSpaces" +
                                    u'\0';
  for (const std::u16string& path :
       {dataSpaces + u"Version", dataSpaces + u"DataSpaceMap",
        dataSpaces + u"DataSpaceInfo" + u'\0' + u"StrongEncryptionDataSpace",
        dataSpaces + u"TransformInfo" + u'\0' + u"StrongEncryptionTransform" + u'\0' +
            u"\x06"
            u"Primary"}) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(path));
    EXPECT_EQ(StreamOf(saved, path), StreamOf(passtika, path));
  }
}

// A provider whose cipher fails, as a broken library would.
class TFailingCipherFactory : public TSystemEncryptionFactory {
 public:
  // Only the cipher is replaced and the rest comes from the system factory, so a save gets as far
  // as asking for a cipher before it fails.
  std::unique_ptr<TEncryptionCipher> NewCipher() override { throw rtl::Exception(u"no cipher today"); }
};

// The cipher's error must reach the caller unchanged and leave no trace in the target, be it a
// stream or a file.
TEST(XlsFileEncrypted, ASaveFailingAtTheCipherWritesNothing) {
  const morvane::testing::TEncryptionFactoryScope failing(std::make_unique<TFailingCipherFactory>());
  TScratch dir;
  TXlsFile xls;
  xls.NewFile(1);
  xls.Protection().OpenPassword = u"abc";
  rtl::TMemoryStream out;
  EXPECT_EQ(MessageOf([&] { xls.Save(out, TFileFormats::Xlsx); }), "no cipher today");
  // No byte may reach the caller's stream before the cipher is available, or a failed save would
  // leave a partial file behind.
  EXPECT_EQ(out.Size(), 0);
  EXPECT_EQ(MessageOf([&] { xls.Save(U16(dir / "book.xlsx")); }), "no cipher today");
  // The whole folder is checked and not just book.xlsx, so a temporary file left behind would fail
  // the test too.
  EXPECT_TRUE(dir.Files().empty());
  InstallEncryptionFactory();
  // Without a password the package is written plain, the provider untouched.
  TEncryptionFactory::AssignFactory(nullptr);
  // Clearing the password is what turns the next save into a plain one. The null factory is in
  // place by then, so that save has no provider to draw on.
  xls.Protection().OpenPassword.clear();
  const Bytes plain = SaveToBytes(xls, TFileFormats::Xlsx);
  // Puts a factory back, as the assignment is global and the null one would otherwise remain after
  // this save.
  InstallEncryptionFactory();
  // A zip file starts with the letters PK, which an encrypted save, being a compound file, does
  // not.
  EXPECT_EQ(Text(Bytes(plain.begin(), plain.begin() + 2)), "PK");
}

// ---------------------------------------------------------------- another implementation

// Requests, one per line:
//   decrypt=<file>|<password>|<wrong password>: officecrypto-tool decrypts with each; the plain
//     package is tested by unzip -t and read by openpyxl (A1 of the first sheet);
//   encrypt=<plain file>|<password>|<output>: officecrypto-tool encrypts a package;
//   hmac=<file>|<password>: the data-integrity HMAC recomputed with python3-cryptography.
// Output lines: path TAB key TAB value.
constexpr char kCryptoReaders[] = R"py(import base64, hashlib, hmac, os, subprocess, zipfile
import xml.etree.ElementTree as ET
out = open("seen.txt", "w", encoding="utf-8")
def emit(*fields):
    print(*fields, sep="\t", file=out)
def npm_root():
    try:
        return subprocess.run(["npm", "root", "-g"], capture_output=True, text=True).stdout.strip()
    except OSError:
        return ""
env = dict(os.environ, NODE_PATH=npm_root())
# One node start does every job (mode, source, target, password; a line each) and answers ok or
# failed for each in order, or exits with 3 when the tool is missing: a start costs about a second.
open("oc.js", "w").write("""
let oc;
try { oc = require('officecrypto-tool'); } catch (e) { process.exit(3); }
const fs = require('fs');
(async () => {
  const answers = [];
  for (const line of fs.readFileSync(process.argv[2], 'utf8').split('\\n')) {
    if (!line) continue;
    const [mode, src, dst, password] = line.split('\\t');
    try {
      const input = fs.readFileSync(src);
      const output = mode === 'decrypt' ? await oc.decrypt(input, {password}) : await oc.encrypt(input, {password});
      fs.writeFileSync(dst, output); answers.push('ok');
    } catch (e) { answers.push('failed'); }
  }
  console.log(answers.join('\\n'));
})();
""")
requests = [line.split("=", 1) for line in open("requests.txt", encoding="utf-8").read().splitlines()]
jobs = []
for kind, rest in requests:
    fields = rest.split("|")
    if kind == "decrypt":
        jobs += [("decrypt", fields[0], fields[0] + ".plain.xlsx", fields[1]),
                 ("decrypt", fields[0], fields[0] + ".wrong.xlsx", fields[2])]
    elif kind == "encrypt":
        jobs.append(("encrypt", fields[0], fields[2], fields[1]))
open("jobs.txt", "w", encoding="utf-8").write("".join("\t".join(job) + "\n" for job in jobs))
try:
    r = subprocess.run(["node", "oc.js", "jobs.txt"], capture_output=True, text=True, env=env)
    have = r.returncode != 3
    answers = dict(zip(((job[0], job[2]) for job in jobs), r.stdout.split("\n")))
except OSError:
    have = False
emit("tool", "officecrypto", "yes" if have else "no")
def oc(mode, src, dst, password):
    return answers.get((mode, dst)) or "failed"
def read_plain(path, plain):
    try:
        ok = subprocess.run(["unzip", "-tq", plain], capture_output=True).returncode == 0
    except OSError:
        with zipfile.ZipFile(plain) as z:
            ok = z.testzip() is None
    emit(path, "zip", "ok" if ok else "bad")
    try:
        import openpyxl
        emit(path, "a1", str(openpyxl.load_workbook(plain).worksheets[0]["A1"].value))
    except ImportError:
        pass
def agile_hmac(path, password):
    import olefile
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    ole = olefile.OleFileIO(path)
    info = ole.openstream("EncryptionInfo").read()
    package = ole.openstream("EncryptedPackage").read()
    root = ET.fromstring(info[8:].decode("utf-8-sig").rstrip(" "))
    ns = {"e": "http://schemas.microsoft.com/office/2006/encryption",
          "p": "http://schemas.microsoft.com/office/2006/keyEncryptor/password"}
    kd = root.find("e:keyData", ns)
    di = root.find("e:dataIntegrity", ns)
    ek = root.find("e:keyEncryptors/e:keyEncryptor/p:encryptedKey", ns)
    def b64(e, a):
        return base64.b64decode(e.get(a))
    def dec(key, iv, data):
        d = Cipher(algorithms.AES(key), modes.CBC(iv)).decryptor()
        return d.update(data) + d.finalize()
    salt = b64(ek, "saltValue")
    h = hashlib.sha1(salt + password.encode("utf-16-le")).digest()
    for i in range(int(ek.get("spinCount"))):
        h = hashlib.sha1(i.to_bytes(4, "little") + h).digest()
    bits = int(ek.get("keyBits")) // 8
    key = hashlib.sha1(h + bytes.fromhex("146e0be7abacd0d6")).digest()[:bits].ljust(bits, b"\x36")
    package_key = dec(key, salt[:16], b64(ek, "encryptedKeyValue"))[:int(kd.get("keyBits")) // 8]
    ksalt = b64(kd, "saltValue")
    iv1 = hashlib.sha1(ksalt + bytes.fromhex("5fb2ad010cb9e1f6")).digest()[:16]
    iv2 = hashlib.sha1(ksalt + bytes.fromhex("a0677f02b22c8433")).digest()[:16]
    hmac_key = dec(package_key, iv1, b64(di, "encryptedHmacKey"))[:20]
    stored = dec(package_key, iv2, b64(di, "encryptedHmacValue"))[:20]
    computed = hmac.new(hmac_key, package, hashlib.sha1).digest()
    emit(path, "hmac", "match" if computed == stored else "differs")
for kind, rest in requests:
    fields = rest.split("|")
    path = fields[0]
    try:
        if kind == "decrypt" and have:
            plain = path + ".plain.xlsx"
            emit(path, "decrypt", oc("decrypt", path, plain, fields[1]))
            if os.path.exists(plain):
                read_plain(path, plain)
            emit(path, "wrong", oc("decrypt", path, path + ".wrong.xlsx", fields[2]))
        elif kind == "encrypt" and have:
            emit(path, "encrypt", oc("encrypt", path, fields[2], fields[1]))
        elif kind == "hmac":
            agile_hmac(path, fields[1])
    except Exception as e:
        emit(path, "error", type(e).__name__ + ": " + str(e))
out.close()
)py";

// Writes the workbooks and the request list that the Python script works through. The script
// splits a request at its first equals sign and then at every vertical bar, so no path or password
// may contain a bar.
void ProduceEncryptedFiles(const fs::path& dir) {
  std::ofstream requests(dir / "requests.txt");
  TXlsFile made;
  made.NewFile(1);
  made.SetCellValue(1, 1, u"made here", -1);
  // Saved before a password is set, since this file has to be plain: it is the input that
  // officecrypto-tool encrypts in the requests below.
  made.Save(U16(dir / "plain.xlsx"));
  made.Protection().OpenPassword = u"abc";
  made.Save(U16(dir / "abc.xlsx"));
  made.Protection().EncryptionAlgorithm = TEncryptionAlgorithm::AES_256;
  made.Save(U16(dir / "abc256.xlsx"));
  for (const char* file : {"abc.xlsx", "abc256.xlsx"}) {
    // The wrong password differs from the right one in its last letter only. The script writes the
    // two results to separate files, so a failed attempt cannot be mistaken for the good one.
    requests << "decrypt=" << (dir / file).string() << "|abc|abd\n";
    requests << "hmac=" << (dir / file).string() << "|abc\n";
  }
  requests << "encrypt=" << (dir / "plain.xlsx").string() << "|secret|" << (dir / "oc-secret.xlsx").string()
           << "\n";
  // Encrypted with the default password, so the test can open this package without setting one.
  requests << "encrypt=" << (dir / "plain.xlsx").string() << "|" << rtl::Utf16ToUtf8(kDefaultWorkbookPassword)
           << "|" << (dir / "oc-default.xlsx").string() << "\n";
  // The requests written so far stand on their own, and the stream is flushed when it goes out of
  // scope. The test checks for the same file before it expects a result for it.
  if (!fs::exists(kPasstika)) return;
  // The shared Standard package opened and saved again: Agile now, with the password that opened it.
  TXlsFile passtika;
  passtika.Protection().OpenPassword = u"tika";
  passtika.Open(U16(kPasstika));
  passtika.Save(U16(dir / "passtika.xlsx"));
  requests << "decrypt=" << (dir / "passtika.xlsx").string() << "|tika|tikb\n";
}

// Registers the producer and its script during static initialization, under the name by which the
// test asks for the batch.
const TReaderBatchProducer kEncryptedProducer("encrypted", kCryptoReaders, ProduceEncryptedFiles);

using TCryptoSeen = std::map<std::string, std::map<std::string, std::string>>;

// Sorts the script's output by path and then by key. The line \"tool TAB officecrypto TAB yes\"
// has its tabs at 4 and 17, which gives the 12-letter key officecrypto. If seen.txt is missing,
// the map stays empty.
TCryptoSeen ReadCryptoSeen(const fs::path& dir) {
  TCryptoSeen seen;
  std::ifstream in(dir / "seen.txt");
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t a = line.find('\t');
    const std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    // Covers lines with no tab and with just one, such as the later lines of an error text that
    // contains line breaks.
    if (b == std::string::npos) continue;
    // Everything after the second tab is the value, further tabs included. A repeated path and key
    // keeps the last value: both encrypt requests are filed under plain.xlsx, so the answer for
    // the default password is the one that remains.
    seen[line.substr(0, a)][line.substr(a + 1, b - a - 1)] = line.substr(b + 1);
  }
  return seen;
}

TEST(XlsFileEncrypted, OfficecryptoToolDecryptsTheseSavesAndTheseOpenItsPackages) {
  const TReaderBatchResult& batch = ReaderBatch("encrypted");
  // A workbook that could not be saved is a failure of the engine and is checked before any skip
  // for missing tools.
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 is needed";
  const TCryptoSeen seen = ReadCryptoSeen(batch.Dir);
  const fs::path dir = batch.Dir;
  // The HMAC needs no outside encryption tool, only python3-cryptography and olefile.
  for (const char* file : {"abc.xlsx", "abc256.xlsx"}) {
    SCOPED_TRACE(file);
    // The script repeats the path just as it stood in the request, so the lookup has to build the
    // same full string.
    const auto it = seen.find((dir / file).string());
    ASSERT_NE(it, seen.end());
    // The script catches exceptions and reports them under this key, so a missing Python library
    // for the HMAC is a failure here and not a skip.
    EXPECT_EQ(it->second.count("error"), 0u) << it->second.begin()->second;
    EXPECT_EQ(it->second.at("hmac"), "match");
  }
  // Placed after the HMAC checks so that they still count on a machine without the tool. The
  // script writes the tool line before it handles any request, so its absence means that the
  // script stopped early.
  if (!seen.count("tool") || seen.at("tool").at("officecrypto") != "yes")
    GTEST_SKIP() << "officecrypto-tool absent";
  std::map<std::string, std::string> decrypted = {{"abc.xlsx", "made here"}, {"abc256.xlsx", "made here"}};
  if (fs::exists(kPasstika)) decrypted["passtika.xlsx"] = kPasstikaText;
  for (const auto& [file, text] : decrypted) {
    SCOPED_TRACE(file);
    const auto& s = seen.at((dir / file).string());
    EXPECT_EQ(s.at("decrypt"), "ok");
    // Shows that the password is really verified: a save that any password could open would pass
    // the check before this one.
    EXPECT_EQ(s.at("wrong"), "failed");
    EXPECT_EQ(s.at("zip"), "ok");
    // The script leaves this key out when openpyxl is not installed, and then the zip test alone
    // vouches for the content.
    if (s.count("a1")) {
      EXPECT_EQ(s.at("a1"), text);
    }
  }
  // Its own packages (Agile, AES-256, SHA-512) open here: with their password, or with none when
  // made with the default one.
  ASSERT_EQ(seen.at((dir / "plain.xlsx").string()).at("encrypt"), "ok");
  TXlsFile secret;
  // The refusal shows that the tool did encrypt the file and that its password is not the default
  // one, which the reader tries unasked.
  EXPECT_EQ(XlsErrorOf([&] { secret.Open(U16(dir / "oc-secret.xlsx")); }), 52);
  secret.Protection().OpenPassword = u"secret";
  secret.Open(U16(dir / "oc-secret.xlsx"));
  EXPECT_EQ(A1(secret), "made here");
  // These saves name SHA1 in their descriptor. Finding SHA512 here confirms that the open above
  // went through a different hash than the round trips in the other tests.
  const std::string info = Text(StreamOf(ReadFile(dir / "oc-secret.xlsx"), u"EncryptionInfo"));
  EXPECT_NE(info.find("SHA512"), std::string::npos);
  TXlsFile open;
  // No password is set and no handler is installed, so the reader has to come up with the default
  // password by itself.
  open.Open(U16(dir / "oc-default.xlsx"));
  EXPECT_EQ(A1(open), "made here");
}

}  // namespace
}  // namespace apitest
