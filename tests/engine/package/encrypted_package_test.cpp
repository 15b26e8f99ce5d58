// Encrypted packages below the workbook: which descriptors are read and which refused, the keys a
// password gives, and the decrypting stream's segments, seeks and bounds.
#include "engine/package/encrypted_package.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/core/xls_messages.h"
#include "engine/records/encryption_data.h"
#include "engine/storage/encryption_factory.h"
#include "engine/storage/ole2_file.h"
#include "engine/storage/protection.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"
#include "tests/engine/storage/cfb_builder.h"

using namespace tabulon;

namespace {

using Bytes = std::vector<std::uint8_t>;

// -1: nothing raised; -2: a plain run-time exception (its text in message); else the adapter code.
int CryptoOutcome(const std::function<void()>& action, std::u16string* message = nullptr) {
  // The adapter exception is caught before rtl::Exception because handlers are tried in order;
  // with the general one first, an adapter exception derived from it would lose its code and come
  // back as -2. The message is written only when something is raised, so a caller's string stays
  // as it was after -1.
  try {
    action();
  } catch (const ETabulonXlsAdapterException& e) {
    if (message) *message = e.Message();
    return e.ErrorCode();
  } catch (const rtl::Exception& e) {
    if (message) *message = e.Message();
    return -2;
  }
  return -1;
}

Bytes PatternBytes(std::size_t n) {
  Bytes b(n);
  // Multiplying by 7 alone repeats after 256 bytes; adding i >> 8 sets each 256-byte run apart.
  // Byte 0 is 0, byte 256 is 1 and byte 4096 is 16, so data taken from the wrong segment does not
  // compare equal.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
  return b;
}

Bytes StreamBytesOf(const Bytes& compound, const std::u16string& name) {
  rtl::TMemoryStream in;
  in.Write(compound.data(), static_cast<std::int32_t>(compound.size()));
  // Writing leaves the position at the end, so the stream is rewound before the compound file is
  // read from it.
  in.SetPosition(0);
  TOle2File file(in);
  file.SelectStream(name);
  Bytes data(static_cast<std::size_t>(file.Get_Length()));
  if (!data.empty()) file.Read(data.data(), static_cast<std::int32_t>(data.size()));
  return data;
}

// A compound file of the two streams (either may be left out).
Bytes EncryptedFile(const Bytes* info, const Bytes* package) {
  // The first stream given becomes the root's child, and a second one its right sibling. At least
  // one stream must be given, since the child index is set to 1 without a check.
  std::vector<cfbtest::Entry> entries{{u"Root Entry", 5, -1, -1, -1, {}}};
  if (info != nullptr) entries.push_back({u"EncryptionInfo", 2, -1, -1, -1, *info});
  if (package != nullptr) entries.push_back({u"EncryptedPackage", 2, -1, -1, -1, *package});
  entries[0].child = 1;
  if (entries.size() == 3) entries[1].right = 2;
  return cfbtest::Build(entries).bytes;
}

// The payload saved as an Agile package with the password.
Bytes AgileFile(const Bytes& payload, const std::u16string& password,
                TEncryptionAlgorithm algorithm = TEncryptionAlgorithm::AES_128) {
  // Runs the product's own writer, so tests built on this check writer and reader against each
  // other. The bytes are taken from out only after FinishEncryption, when the package is complete.
  TProtection protection(nullptr);
  protection.OpenPassword = password;
  protection.EncryptionAlgorithm = algorithm;
  rtl::TMemoryStream out;
  TXlsxCryptoStreamWriter writer(out, protection);
  writer.SetPosition(0);
  writer.Write(payload.data(), static_cast<std::int32_t>(payload.size()));
  writer.FinishEncryption();
  return {out.Bytes().begin(), out.Bytes().end()};
}

// The payload as a Standard package (ECB, 16-byte salt) with the descriptor's version, flags,
// algorithm id and verifier hash size as given.
struct TStandardShape {
  std::uint16_t major = 4, minor = 2;
  std::uint32_t flags = 0x24;
  std::uint32_t algorithmId = 0x660E;
  std::uint32_t keyBits = 128;
  std::uint32_t saltSize = 16;
  // The length of a SHA-1 digest. Only the number written to the descriptor changes with this; the
  // encrypted hash itself stays the same.
  std::uint32_t verifierHashSize = 20;
  // 4 for the salt size, 16 for the salt, 16 for the encrypted verifier, 4 for the hash size and
  // 32 for the 20-byte hash in two cipher blocks: 72.
  std::size_t verifierBytes = 72;
};

// Appends the value low byte first: 0x660E becomes 0E 66 00 00.
void Put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Builds the descriptor and package by hand, with no product writer involved, so that a single
// field can be wrong while the rest stays consistent. sizeField is the plain length the package
// claims, and is independent of the payload's real length.
Bytes StandardFile(const Bytes& payload, const std::u16string& password, const TStandardShape& shape,
                   std::uint32_t sizeField) {
  // The salt is 16 bytes whatever shape.saltSize says; a different saltSize mislabels it without
  // moving the fields behind it.
  const Bytes salt = PatternBytes(16);
  TStandardEncryptionKey key(salt, static_cast<std::int32_t>(shape.keyBits / 8));
  key.Password.clear();
  // The password is hashed as UTF-16 with the low byte first: "pw" gives 70 00 77 00.
  for (char16_t c : password) {
    key.Password.push_back(static_cast<std::uint8_t>(c));
    key.Password.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  // The password must be set before this call, and CalcKey must follow it, because Key and IV are
  // used for every encryption below.
  key.PreCalcKey();
  key.CalcKey(TStandardEncryptionKey::BlockKey(), nullptr);
  TEncryptionParameters p =
      TEncryptionParameters::CreateStandard(shape.keyBits == 256   ? TEncryptionAlgorithm::AES_256
                                            : shape.keyBits == 192 ? TEncryptionAlgorithm::AES_192
                                                                   : TEncryptionAlgorithm::AES_128);
  auto engine = TEncryptionUtils::CreateEngine(p);
  const Bytes verifier = PatternBytes(16);
  // The verifier and its SHA-1 hash are encrypted under the same key. A reader can decrypt both
  // and hash the first again: a wrong password then shows as a mismatch, without touching the
  // package.
  const Bytes verifierHash = EncryptionFactory().NewHasher(160)->ComputeHash(verifier);

  Bytes info;
  info.push_back(static_cast<std::uint8_t>(shape.major));
  info.push_back(0);
  info.push_back(static_cast<std::uint8_t>(shape.minor));
  info.push_back(0);
  Put32(info, shape.flags);
  // Counts the eight 4-byte fields that follow, from the repeated flags to the two closing zeros.
  // Adding or dropping one means changing this number.
  Put32(info, 32);  // header size
  Put32(info, shape.flags);
  Put32(info, 0);
  Put32(info, shape.algorithmId);
  Put32(info, 0x8004);
  Put32(info, shape.keyBits);
  Put32(info, 0x18);
  Put32(info, 0);
  Put32(info, 0);
  Bytes v;
  Put32(v, shape.saltSize);
  v.insert(v.end(), salt.begin(), salt.end());
  const Bytes ev = TEncryptionVerifier::EncryptBytes(verifier, engine->CreateEncryptor(key.Key, key.IV));
  v.insert(v.end(), ev.begin(), ev.end());
  Put32(v, shape.verifierHashSize);
  const Bytes eh = TEncryptionVerifier::EncryptBytes(verifierHash, engine->CreateEncryptor(key.Key, key.IV));
  v.insert(v.end(), eh.begin(), eh.end());
  // Cuts or zero-fills the verifier to the length asked for; 71 drops the last byte of the
  // encrypted hash.
  v.resize(shape.verifierBytes, 0);
  info.insert(info.end(), v.begin(), v.end());

  Bytes package;
  // The size field is 8 bytes, low half first, and stands unencrypted before the data. The cipher
  // works in whole 16-byte blocks, so this field tells the reader where the payload ends.
  Put32(package, sizeField);
  Put32(package, 0);
  const Bytes sealed = TEncryptionVerifier::EncryptBytes(payload, engine->CreateEncryptor(key.Key, key.IV));
  package.insert(package.end(), sealed.begin(), sealed.end());
  return EncryptedFile(&info, &package);
}

// Opens the file with the password and reads the whole package.
Bytes DecryptAll(const Bytes& file, const std::u16string& password) {
  // Declared before the decrypting stream and so destroyed after it; the source stays alive for as
  // long as plain may read from it.
  rtl::TMemoryStream in;
  in.Write(file.data(), static_cast<std::int32_t>(file.size()));
  in.SetPosition(0);
  TEncryptionData data;
  data.Password = password;
  std::unique_ptr<rtl::TStream> plain = EncryptedDocReader().Decrypt(in, data);
  Bytes out(static_cast<std::size_t>(plain->Size()));
  if (!out.empty()) {
    EXPECT_EQ(plain->Read(out.data(), static_cast<std::int32_t>(out.size())), plain->Size());
  }
  return out;
}

// Copies byte for byte with no change of encoding, so zero bytes and binary parts survive the trip
// through std::string and back.
std::string Latin(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes FromLatin(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The Agile file with one text of its descriptor replaced.
Bytes EditedAgile(const Bytes& file, const std::string& from, const std::string& to,
                  bool everywhere = false) {
  // The text searched is the whole stream, including the version bytes ahead of the XML, so a case
  // can edit the version in the same way as an attribute.
  std::string info = Latin(StreamBytesOf(file, u"EncryptionInfo"));
  std::size_t at = 0;
  while ((at = info.find(from, at)) != std::string::npos) {
    info.replace(at, from.size(), to);
    // Going on behind the replacement keeps a new text that contains the old one from being
    // matched again without end.
    at += to.size();
    if (!everywhere) break;
  }
  const Bytes infoBytes = FromLatin(info);
  const Bytes package = StreamBytesOf(file, u"EncryptedPackage");
  return EncryptedFile(&infoBytes, &package);
}

struct TProviderInstalled : ::testing::Test {
  // Runs before each test body; StandardFile and the tests take their hashers from
  // EncryptionFactory().
  void SetUp() override { InstallEncryptionFactory(); }
};

using EncryptedPackage = TProviderInstalled;

TEST_F(EncryptedPackage, DescriptorVersionsAndStandardFields) {
  const Bytes payload = PatternBytes(100);
  struct Case {
    const char* name;
    TStandardShape shape;
    int outcome;
  };
  TStandardShape v32;
  v32.major = 3;
  TStandardShape agileFlags0;
  // 4.4 is the version an Agile descriptor carries, so these two shapes put a Standard body under
  // an Agile version; they are refused with either flags value.
  agileFlags0.minor = 4;
  agileFlags0.flags = 0;
  TStandardShape agileFlags24 = agileFlags0;
  agileFlags24.flags = 0x24;
  TStandardShape flags10;
  flags10.flags = 0x10;
  TStandardShape rc4;
  rc4.algorithmId = 0x660D;
  TStandardShape salt20;
  salt20.saltSize = 20;
  TStandardShape hash0;
  hash0.verifierHashSize = 0;
  TStandardShape hash21;
  // One more than the 20 bytes a SHA-1 digest has.
  hash21.verifierHashSize = 21;
  TStandardShape shortVerifier;
  shortVerifier.verifierBytes = 71;
  const Case cases[] = {
      {"4.2 flags 0x24", TStandardShape{}, -1},
      {"3.2 flags 0x24", v32, -1},
      {"4.4 flags 0x00", agileFlags0, 54},
      {"4.4 flags 0x24", agileFlags24, 54},
      {"4.2 flags 0x10", flags10, 54},
      {"algorithm 0x660D", rc4, 63},
      // A verifier the fixed offsets would misread, or a hash size that would accept any password.
      {"salt size 20", salt20, 54},
      {"hash size 0", hash0, 54},
      {"hash size 21", hash21, 54},
      {"71 verifier bytes", shortVerifier, 54},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = StandardFile(payload, u"pw", c.shape, 100);
    // Stays empty when DecryptAll raises, so it is compared only where the case expects success.
    Bytes plain;
    EXPECT_EQ(CryptoOutcome([&] { plain = DecryptAll(file, u"pw"); }), c.outcome);
    if (c.outcome == -1) {
      EXPECT_EQ(plain, payload);
    }
  }
}

TEST_F(EncryptedPackage, StandardKeysOfEveryLengthAndTheirPasswords) {
  // 5,000 is not a multiple of 16 (312 blocks and 8 bytes), so the last block is partly padding
  // that must not reach the result.
  const Bytes payload = PatternBytes(5000);
  for (std::uint32_t bits : {128u, 192u, 256u}) {
    SCOPED_TRACE(bits);
    TStandardShape shape;
    // The algorithm id and the key length are changed together, so that the descriptor agrees with
    // itself.
    shape.algorithmId = bits == 128 ? 0x660E : bits == 192 ? 0x660F : 0x6610;
    shape.keyBits = bits;
    const Bytes file = StandardFile(payload, u"pw", shape, 5000);
    EXPECT_EQ(DecryptAll(file, u"pw"), payload);
    EXPECT_EQ(CryptoOutcome([&] { DecryptAll(file, u"px"); }), 52);
  }
  // The key is the first bytes of X1 followed by X2, so 24 and 32 bytes reach into X2.
  TStandardEncryptionKey key(PatternBytes(16), 32);
  key.Password = {'p', 0, 'w', 0};
  key.PreCalcKey();
  key.CalcKey(TStandardEncryptionKey::BlockKey(), nullptr);
  auto sha1 = EncryptionFactory().NewHasher(160);
  // Works the key out a second time, step by step: the password hash with four zero bytes appended
  // is hashed again, and that digest feeds both X1 and X2.
  Bytes final = key.PasswordHash;
  final.insert(final.end(), 4, 0);
  final = sha1->ComputeHash(final);
  // 64 bytes is SHA-1's block size. The 20-byte digest is XORed into the front of each buffer, and
  // the other 44 bytes keep their fill value.
  Bytes x1(64, 0x36), x2(64, 0x5C);
  for (std::size_t i = 0; i < final.size(); ++i) {
    x1[i] ^= final[i];
    x2[i] ^= final[i];
  }
  Bytes expected = sha1->ComputeHash(x1);
  const Bytes second = sha1->ComputeHash(x2);
  expected.insert(expected.end(), second.begin(), second.end());
  // Two digests give 40 bytes. A 32-byte key takes all 20 of the first and 12 of the second, a
  // 24-byte key takes 4 of the second, and a 16-byte key lies wholly in the first.
  EXPECT_EQ(key.Key, Bytes(expected.begin(), expected.begin() + 32));
  EXPECT_EQ(key.IV, Bytes(16, 0));
}

TEST_F(EncryptedPackage, AgileDescriptorValuesReadAndRefused) {
  const Bytes payload = PatternBytes(300);
  const Bytes file = AgileFile(payload, u"abc");
  // The unedited file must open first; otherwise a refusal below could not be put down to the
  // edit.
  ASSERT_EQ(DecryptAll(file, u"abc"), payload);
  struct Case {
    const char* name;
    // These are std::string because the version texts contain zero bytes. Their length is passed
    // explicitly; built from the bare literal, they would end after the first byte.
    std::string from, to;
    // When false, only the first match changes. The hyphenated SHA-1 row changes every match, so
    // the descriptor still names one hash throughout.
    bool everywhere;
    int outcome;
    const char16_t* message;
  };
  const Case cases[] = {
      {"SHA-1 spelled with a hyphen", "hashAlgorithm=\"SHA1\"", "hashAlgorithm=\"SHA-1\"", true, -1, nullptr},
      {"sha1", "hashAlgorithm=\"SHA1\"", "hashAlgorithm=\"sha1\"", false, 54, nullptr},
      {"cipher aes", "cipherAlgorithm=\"AES\"", "cipherAlgorithm=\"aes\"", false, 54, nullptr},
      {"16-byte salt with saltSize 20", "saltSize=\"16\"", "saltSize=\"20\"", false, 54, nullptr},
      {"block size 8", "blockSize=\"16\"", "blockSize=\"8\" ", false, 54, nullptr},
      {"64-bit keys", "keyBits=\"128\"", "keyBits=\"64\" ", false, 54, nullptr},
      {"unknown chaining", "ChainingModeCBC", "ChainingModeECB", false, 54, nullptr},
      // Bounded before a single round is hashed.
      {"spin count 10,000,001", "spinCount=\"100000\"", "spinCount=\"10000001\"", false, 54, nullptr},
      {"no data integrity", "<dataIntegrity ", "<dataIntegrityX ", false, -2, u"Invalid XML file."},
      {"version 4.3", std::string("\x04\x00\x04\x00", 4), std::string("\x04\x00\x03\x00", 4), false, 54,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes edited = EditedAgile(file, c.from, c.to, c.everywhere);
    ASSERT_NE(edited, file);
    std::u16string message;
    Bytes plain;
    EXPECT_EQ(CryptoOutcome([&] { plain = DecryptAll(edited, u"abc"); }, &message), c.outcome);
    if (c.message != nullptr) {
      EXPECT_EQ(message, c.message);
    }
    if (c.outcome == -1) {
      EXPECT_EQ(plain, payload);
    }
  }
}

TEST_F(EncryptedPackage, PasswordsTriedInOrder) {
  const Bytes payload = PatternBytes(40);
  const Bytes file = AgileFile(payload, u"abc");
  struct Case {
    std::u16string password;
    int outcome;
  };
  // An empty password is no match for a file made with "abc". 255 characters are still tried and
  // fail as a wrong password (52), while 256 are refused for their length (53).
  const Case cases[] = {
      {u"", 52}, {u"abd", 52}, {std::u16string(255, u'x'), 52}, {std::u16string(256, u'x'), 53}, {u"abc", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password.size());
    EXPECT_EQ(CryptoOutcome([&] { DecryptAll(file, c.password); }), c.outcome);
  }
  // Made with the default password: opens with none, and the data keeps that password.
  const Bytes open =
      AgileFile(payload, std::u16string(kDefaultWorkbookPassword), TEncryptionAlgorithm::AES_256);
  EXPECT_EQ(DecryptAll(open, u""), payload);
}

TEST_F(EncryptedPackage, SegmentsSizesAndSeeks) {
  struct Case {
    std::size_t size;
    // Size field plus data in whole 16-byte blocks: 4,097 bytes need a 4,096-byte segment and one
    // more block. 10,000 is exactly 625 blocks and gets no padding. An empty payload leaves just
    // the size field, which the compound file fills up to 4,096.
    std::size_t stored;
  };
  // A stream written into a compound file takes at least 4,096 bytes, zeros after the package.
  for (const Case c :
       {Case{4096, 8 + 4096}, Case{4097, 8 + 4096 + 16}, Case{0, 4096}, Case{10000, 8 + 10000 + 0}}) {
    SCOPED_TRACE(c.size);
    const Bytes payload = PatternBytes(c.size);
    const Bytes file = AgileFile(payload, u"abc");
    const Bytes package = StreamBytesOf(file, u"EncryptedPackage");
    EXPECT_EQ(package.size(), c.stored);
    // The low half of the size field holds the plain length, not the padded one; the check below
    // covers the high half.
    EXPECT_EQ(package[0] | (package[1] << 8) | (package[2] << 16) | (package[3] << 24),
              static_cast<int>(c.size));
    EXPECT_EQ(Bytes(package.begin() + 4, package.begin() + 8), Bytes(4, 0));
    EXPECT_EQ(DecryptAll(file, u"abc"), payload);
  }

  // 9,000 bytes make two full 4,096-byte segments and a third of 808, so the seek to 8,978 lands
  // in the last one.
  const Bytes payload = PatternBytes(9000);
  const Bytes file = AgileFile(payload, u"abc");
  rtl::TMemoryStream in;
  in.Write(file.data(), static_cast<std::int32_t>(file.size()));
  in.SetPosition(0);
  TEncryptionData data;
  data.Password = u"abc";
  std::unique_ptr<rtl::TStream> plain = EncryptedDocReader().Decrypt(in, data);
  EXPECT_EQ(data.Password, u"abc");
  // Backwards across segments, as a ZIP reader goes.
  EXPECT_EQ(plain->Seek(-22, rtl::TSeekOrigin::End), 9000 - 22);
  std::uint8_t tail[22];
  EXPECT_EQ(plain->Read(tail, 22), 22);
  EXPECT_EQ(Bytes(tail, tail + 22), Bytes(payload.end() - 22, payload.end()));
  // Twelve bytes from 4,090 take six from the end of the first segment and six from the start of
  // the second, so one read has to join two decrypted segments.
  plain->SetPosition(4090);
  std::uint8_t across[12];
  EXPECT_EQ(plain->Read(across, 12), 12);
  EXPECT_EQ(Bytes(across, across + 12), Bytes(payload.begin() + 4090, payload.begin() + 4102));
  // The position just behind the last byte is allowed, and reading there returns 0 instead of
  // raising.
  plain->SetPosition(9000);
  EXPECT_EQ(plain->Read(across, 12), 0);
  std::u16string message;
  // One byte further is refused. Both bad seeks raise plain run-time exceptions, which carry no
  // code here, so the message text tells them apart.
  EXPECT_EQ(CryptoOutcome([&] { plain->SetPosition(9001); }, &message), -2);
  EXPECT_EQ(message, XlsMessages::GetString(XlsErr{13}, {1}));
  EXPECT_EQ(CryptoOutcome([&] { plain->Seek(-1, rtl::TSeekOrigin::Beginning); }, &message), -2);
  EXPECT_EQ(message, XlsMessages::GetString(XlsErr{4}));
  // Here 0 is the code of a raised adapter exception, not success; a write that went through would
  // give -1.
  EXPECT_EQ(CryptoOutcome([&] { plain->Write(across, 1); }), 0);
}

TEST_F(EncryptedPackage, RecognitionAndASizeFieldPastTheStream) {
  const Bytes payload = PatternBytes(5000);
  const Bytes file = AgileFile(payload, u"abc");
  const Bytes info = StreamBytesOf(file, u"EncryptionInfo");
  Bytes package = StreamBytesOf(file, u"EncryptedPackage");
  auto valid = [](const Bytes& bytes) {
    rtl::TMemoryStream in;
    if (!bytes.empty()) in.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    in.SetPosition(0);
    return EncryptedDocReader().IsValidFile(in);
  };
  EXPECT_TRUE(valid(file));
  // Both streams are needed: a compound file with just one of them is not recognised as an
  // encrypted package.
  EXPECT_FALSE(valid(EncryptedFile(&info, nullptr)));
  EXPECT_FALSE(valid(EncryptedFile(nullptr, &package)));
  EXPECT_FALSE(valid(FromLatin("PK\x03\x04 not a compound file")));
  // 5,000 bytes are 5,008 stored; a size of 5,009 would read past the last whole block.
  ASSERT_EQ(package.size(), 8u + 5008u);
  // 5,008 opens although it counts 8 padding bytes as data, because the bound is the stored data
  // and not the original length. Only the two low bytes of the field need rewriting: 5,008 is
  // 0x1390, stored as 90 13, and the upper bytes are already zero.
  for (std::uint32_t size : {5008u, 5009u}) {
    SCOPED_TRACE(size);
    package[0] = static_cast<std::uint8_t>(size & 0xFF);
    package[1] = static_cast<std::uint8_t>(size >> 8);
    const Bytes edited = EncryptedFile(&info, &package);
    EXPECT_EQ(CryptoOutcome([&] { DecryptAll(edited, u"abc"); }), size == 5008 ? -1 : 4);
  }
}

}  // namespace
