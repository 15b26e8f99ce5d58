// The binary format's password verifier and obfuscation key, MD5, RC4 with its block keys, the two
// engines and FILEPASS: published vectors, round trips and the checks on reading a password.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/records/encryption_data.h"
#include "engine/storage/encryption_factory.h"
#include "engine/storage/file_pass_record.h"
#include "engine/storage/md5_stream.h"
#include "engine/storage/protection.h"
#include "engine/storage/standard_encryption.h"
#include "engine/storage/xor_encryption.h"
#include "platform/rtl/stream.h"
#include "tests/engine/storage/storage_test_support.h"
#include "tests/support/process_slots.h"

using namespace tabulon;
using cfbtest::Outcome;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Pins the byte-level results of workbook password protection to known answers. The usual path
// starts with a writing engine built from a password. Its FILEPASS record, less the four header
// bytes, goes into a TFilePassRecord, which creates the reading engine, and that engine must
// accept the password through CheckHash before it decodes. Random bytes, hashes and AES come from
// one shared encryption factory, which tests install or replace. Outcome turns a call into a
// number: -1 when nothing is raised, -2 for an error without an engine code, otherwise the code.
std::string Hex(std::span<const std::uint8_t> bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

// Seed 3 gives 3 + 140 + 2 = 145 at index 20. The i >> 3 term stops the pattern from repeating
// every 256 bytes: bytes 1024 apart differ by 128, so data from a neighbouring cipher block cannot
// pass as the right one.
Bytes SeededBytes(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 3));
  return b;
}

// Hands out 00..0F, then 10..1F, and so on.
class TCountingFactory : public TSystemEncryptionFactory {
 public:
  Bytes RandomBytes(std::int32_t count) override {
    Bytes b(static_cast<std::size_t>(count));
    // The counter runs on between calls and wraps after 255, so two draws of 16 bytes are distinct
    // and known in advance.
    for (auto& x : b) x = next_++;
    return b;
  }

 private:
  std::uint8_t next_ = 0;
};

using TFactoryScope = morvane::testing::TEncryptionFactoryScope;

// The hash rotates each unit left within 15 bits by its one-based place, xors the results, then
// xors in the length and 0xCE4B. For abc: 0xC2 ^ 0x188 ^ 0x318 = 0x252, the length 3 makes it
// 0x251, and 0x251 ^ 0xCE4B = 0xCC1A. The empty password leaves the constant alone.
TEST(BinaryPassword, HashAndKeyVectors) {
  struct Case {
    std::u16string password;
    std::uint16_t hash;
  } cases[] = {{u"", 0xCE4B}, {u"a", 0xCE88}, {u"abc", 0xCC1A}, {u"password", 0x83AF}};
  for (const Case& c : cases)
    EXPECT_EQ(TXorEncryption::CalcHash(c.password), c.hash)
        << std::string(c.password.begin(), c.password.end());
  EXPECT_EQ(TXorEncryption::CalcKey(u"abc"), 0x514A);
  // A unit above 0x7FFF still hashes into 16 bits.
  const std::uint32_t c = 0xFFFF;
  // 0xFFFF << 1 is 0x1FFFE: the low 15 bits are 0x7FFE and the overflow is 3, together 0x7FFF.
  // Xored with the length 1 and 0xCE4B this gives 0xB1B5.
  EXPECT_EQ(TXorEncryption::CalcHash(std::u16string(1, u'\xFFFF')),
            static_cast<std::uint16_t>((((c << 1) & 0x7FFF) | ((c << 1) >> 15)) ^ 1 ^ 0xCE4B));
}

TEST(BinaryPassword, FifteenUnitsPassSixteenRaiseEverywhere) {
  // RC4 writing draws its salt from the provider.
  InstallEncryptionFactory();
  const std::u16string ok(15, u'x');
  const std::u16string tooLong(16, u'x');
  // Each step is a separate way for a password to enter the engines, so the limit has to hold in
  // each one. The keys and salts for reading are made up, which is enough because a password that
  // does not match raises nothing here.
  struct Step {
    const char* name;
    std::function<void(const std::u16string&)> run;
  } steps[] = {
      {"CalcHash", [](const std::u16string& p) { TXorEncryption::CalcHash(p); }},
      {"CalcKey", [](const std::u16string& p) { TXorEncryption::CalcKey(p); }},
      {"CalcKeySeq", [](const std::u16string& p) { TXorEncryption::CalcKeySeq(0, p); }},
      {"xor writing", [](const std::u16string& p) { TXorEncryption e(p); }},
      {"xor reading", [](const std::u16string& p) { TXorEncryption e(1, 2, p); }},
      {"xor CheckHash", [](const std::u16string& p) { TXorEncryption(1, 2, u"a").CheckHash(p); }},
      {"rc4 password block", [](const std::u16string& p) { TStandardEncryption::GetPassword(p); }},
      {"rc4 writing", [](const std::u16string& p) { TStandardEncryption e(p); }},
      {"rc4 CheckHash", [](const std::u16string& p) { TStandardEncryption({}, {}, {}).CheckHash(p); }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(Outcome([&] { s.run(ok); }), -1);
    // Code 53 refuses an overlong password; silently cutting it to 15 units would show up as -1.
    EXPECT_EQ(Outcome([&] { s.run(tooLong); }), 53);
  }
}

TEST(Md5, PublishedVectorsAndRestart) {
  // 55 bytes plus the 0x80 marker and the 8-byte length fill exactly 64; 56 bytes come to 65 and
  // force a second block.
  struct Case {
    std::string text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      // 55 and 56 bytes: the padding fits the block or needs another.
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
  };
  for (const Case& c : cases) {
    TMd5Stream md5;
    // Written in two pieces: blocks are assembled across writes.
    const std::size_t half = c.text.size() / 2;
    // The 80-byte text is written as 40 and 40: the second write completes a block with 24 bytes
    // and leaves 16 buffered. The empty text makes two writes of length zero, which must change
    // nothing.
    md5.Write(c.text.data(), static_cast<std::int32_t>(half));
    md5.Write(c.text.data() + half, static_cast<std::int32_t>(c.text.size() - half));
    EXPECT_EQ(md5.Position(), static_cast<std::int64_t>(c.text.size()));
    EXPECT_EQ(Hex(md5.GetDigest()), c.digest) << c.text;
  }
  // A piece that ends mid-block, then one of many whole blocks and a tail (digest from hashlib).
  std::string long1000;
  for (int i = 0; i < 1000; ++i) long1000.push_back(static_cast<char>((i * 31 + 7) % 256));
  TMd5Stream pieces;
  pieces.Write(long1000.data(), 3);
  // The three buffered bytes need 61 more to fill a block; the other 936 are 14 whole blocks and a
  // tail of 40.
  pieces.Write(long1000.data() + 3, 997);
  EXPECT_EQ(Hex(pieces.GetDigest()), "2b1e78d5765de9e10495a01412a1cf22");
  TMd5Stream md5;
  // The digest must be repeatable: padding left behind in the state by the first call would change
  // the second.
  EXPECT_EQ(Hex(md5.GetDigest()), Hex(md5.GetDigest()));
  std::uint8_t b;
  // A read yields no bytes instead of raising, so b stays unset and is not looked at.
  EXPECT_EQ(md5.Read(&b, 1), 0);
}

// PrepareKey takes the RC4 key as it is, with no password or block number mixed in, so the output
// can be held against plain RC4 answers.
TEST(Rc4, RawKeyStreamAtZeroAnd1024WithoutRekeying) {
  struct Case {
    Bytes key;
    const char* at0;
    const char* at1024;
  } cases[] = {
      {{1, 2, 3, 4, 5}, "b2396305", "30abbcc7"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, "9ac7cc9a", "bdf0324e"},
  };
  for (const Case& c : cases) {
    TStandardEncryption e({}, {}, {});
    e.PrepareKey(c.key);
    // Rc4 xors the key stream into the buffer, so a zeroed buffer ends up holding the key stream
    // itself.
    std::array<std::uint8_t, 4> out{};
    e.Rc4(out.data(), 4);
    EXPECT_EQ(Hex(out), c.at0);
    // A null buffer throws the output away but still advances the state: 4 + 1020 puts the next
    // byte at 1024. Rekeying at that boundary is not done at this level.
    e.Rc4(nullptr, 1020);
    out = {};
    e.Rc4(out.data(), 4);
    EXPECT_EQ(Hex(out), c.at1024);
  }
}

TEST(Rc4, FilePassOfAKnownSaltAndVerifier) {
  TFactoryScope scope(std::make_unique<TCountingFactory>());
  // The constructor draws the salt first and the verifier bytes second; swapping the draws would
  // change the record.
  TStandardEncryption e(u"password");
  const Bytes record = e.GetFilePassRecord();
  ASSERT_EQ(record.size(), 58u);
  EXPECT_EQ(e.GetFilePassRecordLen(), 58);
  // Little-endian words: id 0x2F, body length 0x36 = 54, then type 1, major version 1 and minor
  // version 1. Four header bytes and 54 of body make the 58 above.
  EXPECT_EQ(Hex(std::span(record).first(10)), "2f003600010001000100");
  EXPECT_EQ(Hex(std::span(record).subspan(10, 16)), "000102030405060708090a0b0c0d0e0f");
  // The second draw appears in the record unchanged.
  EXPECT_EQ(Hex(std::span(record).subspan(26, 16)), "101112131415161718191a1b1c1d1e1f");
  // The last 16 bytes depend on the password as well as on both draws, so this line checks the key
  // derivation.
  EXPECT_EQ(Hex(std::span(record).subspan(42)), "bf78200a005908e50173e765e4fa26a0");
}

// The key stream of the whole stream, block by block, as a reference.
Bytes KeyStream(TStandardEncryption& e, std::size_t n) {
  Bytes ks(n, 0);
  // MakeKey restarts RC4 with a key for the block number, so each 1024 bytes begin a new key
  // stream. For n = 5000 there are four full blocks and one of 904, and the engine is left in
  // block 4.
  for (std::size_t block = 0; block * 1024 < n; ++block) {
    e.MakeKey(static_cast<std::int32_t>(block));
    e.Rc4(ks.data() + block * 1024, static_cast<std::int32_t>(std::min<std::size_t>(1024, n - block * 1024)));
  }
  return ks;
}

TEST(Rc4, PiecesInStreamOrderRekeyAtEveryBlock) {
  TFactoryScope scope(std::make_unique<TCountingFactory>());
  TStandardEncryption writer(u"secret");
  const Bytes record = writer.GetFilePassRecord();
  // The record object takes the id separately and wants the body alone, so the four bytes of id
  // and length are dropped.
  TFilePassRecord filePass(kFilePassId, Bytes(record.begin() + 4, record.end()));
  auto reader = filePass.CreateEncryptionEngine(u"secret");
  // The last check keys the engine, as the loader's last check is the one that succeeded.
  EXPECT_FALSE(reader->CheckHash(u"Secret"));
  ASSERT_TRUE(reader->CheckHash(u"secret"));
  // This leaves writer in block 4, so the first piece, at position 10, also needs a step back to
  // block 0.
  const Bytes ks = KeyStream(writer, 5000);

  // (position, length): a body across 1024, two in one block with a gap, one two blocks later.
  const std::pair<std::int64_t, std::int32_t> pieces[] = {
      {10, 100}, {1000, 60}, {1070, 20}, {1095, 5}, {3500, 700}};
  const Bytes plain = SeededBytes(5000, 3);
  for (auto [pos, len] : pieces) {
    // After the data come the offset in the array, the stream position, the count and the record
    // size. The piece at 1000 takes 24 bytes from block 0 and 36 from block 1; the one at 1070
    // must first skip ten key bytes.
    const Bytes cipher =
        writer.Encode(std::span(plain).subspan(static_cast<std::size_t>(pos), static_cast<std::size_t>(len)),
                      0, pos, len, len);
    for (std::int32_t k = 0; k < len; ++k)
      ASSERT_EQ(cipher[k], plain[pos + k] ^ ks[pos + k]) << "at " << pos + k;
    const Bytes back = reader->Decode(cipher, 0, pos, len, len);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), plain.begin() + pos));
  }
  // A position behind the key stream within a block is answered from the block's start again.
  std::uint8_t b = plain[20];
  // The pointer form changes the byte in place, which is why the expected value starts from
  // plain[20].
  writer.Encode(&b, 1, 20, 1);
  EXPECT_EQ(b, plain[20] ^ ks[20]);
}

TEST(Rc4, EmptyPasswordChecksAsTheDefault) {
  // The writer names the default password outright while the reader gets an empty one, so the two
  // agree only if the reading side substitutes it.
  TStandardEncryption writer(kDefaultWorkbookPassword);
  const Bytes record = writer.GetFilePassRecord();
  TFilePassRecord filePass(kFilePassId, Bytes(record.begin() + 4, record.end()));
  auto reader = filePass.CreateEncryptionEngine(u"");
  EXPECT_FALSE(reader->CheckHash(u"other"));
  EXPECT_TRUE(reader->CheckHash(u""));
  const Bytes plain = SeededBytes(300, 4);
  // Bytes 900 to 1199 cross 1024, so the key found by the last CheckHash has to serve two blocks,
  // with 124 and 176 bytes.
  EXPECT_EQ(reader->Decode(writer.Encode(plain, 0, 900, 300, 300), 0, 900, 300, 300), plain);
}

TEST(Rc4, WritingWithoutAProviderRaisesItsMessage) {
  TFactoryScope scope(nullptr);
  std::u16string message;
  EXPECT_EQ(Outcome([] { TStandardEncryption e(u"x"); }, &message), -2);
  EXPECT_EQ(message, kNoEncryptionFactoryMessage);
  // The accessor itself raises instead of handing back null.
  EXPECT_EQ(Outcome([] { EncryptionFactory(); }), -2);
}

Bytes FromHex(std::string_view hex) {
  Bytes b;
  // Takes two digits at a time, so 7f becomes 127; a single digit left at the end is ignored.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    b.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return b;
}

Bytes AsciiBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A whole message through a crypto stream of the system's provider.
Bytes ThroughCryptoStream(std::shared_ptr<TCryptoTransform> transform, const Bytes& data, bool encrypt) {
  rtl::TMemoryStream memory;
  if (encrypt) {
    // The last argument is 1 for writing through the transform and 0, further down, for reading.
    auto crypto = EncryptionFactory().NewCryptoStream(memory, std::move(transform), 1);
    // In two pieces, so that a block is carried from one write to the next.
    crypto->Write(data.data(), 7);
    // The write above takes 7 bytes, so data must hold at least that many; the first 16-byte block
    // is completed by 9 bytes of this one.
    crypto->Write(data.data() + 7, static_cast<std::int32_t>(data.size()) - 7);
    // The last block can be padded only once the data is known to have ended, so without this call
    // a partial block would be missing.
    crypto->FlushFinalBlock();
    return {memory.Bytes().begin(), memory.Bytes().end()};
  }
  memory.Write(data.data(), static_cast<std::int32_t>(data.size()));
  // Writing left the position at the end, and decryption has to start at the first byte.
  memory.SetPosition(0);
  auto crypto = EncryptionFactory().NewCryptoStream(memory, std::move(transform), 0);
  // One block more than the input; a single Read is expected to return the whole message, and its
  // count gives the final size.
  Bytes out(data.size() + 16);
  out.resize(static_cast<std::size_t>(crypto->Read(out.data(), static_cast<std::int32_t>(out.size()))));
  return out;
}

std::shared_ptr<TCryptoTransform> AesTransform(std::int32_t bits, std::int32_t mode, const Bytes& key,
                                               const Bytes& iv, bool encrypt) {
  auto cipher = EncryptionFactory().NewCipher();
  // The settings come first because the transform is created from them. Zero padding adds nothing
  // to a message that already fills its blocks, so the known answers keep their length.
  cipher->SetKeySizeInBits(bits);
  cipher->SetChainingMode(mode);
  cipher->SetPaddingMode(kPaddingZeros);
  return encrypt ? cipher->CreateEncryptor(key, iv) : cipher->CreateDecryptor(key, iv);
}

TEST(SystemProvider, RandomBytesDiffer) {
  InstallEncryptionFactory();
  const Bytes a = EncryptionFactory().RandomBytes(32);
  const Bytes b = EncryptionFactory().RandomBytes(32);
  EXPECT_EQ(a.size(), 32u);
  // Two honest draws of 32 bytes are equal with a chance of 1 in 2^256, so equality would mean a
  // fixed sequence.
  EXPECT_NE(a, b);
}

TEST(SystemProvider, HashesOfAbcAndHmacKnownAnswers) {
  InstallEncryptionFactory();
  const Bytes abc = AsciiBytes("abc");
  struct Case {
    std::int32_t bits;
    std::string_view hex;
  };
  const Case cases[] = {
      {160, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {512,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
       "454d4423643ce80e2a9ac94fa54ca49f"},
  };
  for (const Case& c : cases) {
    auto hasher = EncryptionFactory().NewHasher(c.bits);
    EXPECT_EQ(hasher->HashSizeInBits(), c.bits);
    EXPECT_EQ(Hex(hasher->ComputeHash(abc)), c.hex) << c.bits;
  }
  // An unsupported size is refused instead of being mapped to a neighbouring one.
  EXPECT_EQ(Outcome([] { EncryptionFactory().NewHasher(384); }), -2);

  // RFC 2202, case 1, from a stream positioned after a prefix that must not count.
  rtl::TMemoryStream message;
  message.Write("xxHi There", 10);
  // Hashing begins at the stream's position, so from 2 on the eight bytes of the message remain.
  message.SetPosition(2);
  auto hmac = EncryptionFactory().NewHmac(Bytes(20, 0x0B));
  EXPECT_EQ(Hex(hmac->ComputeHash(message)), "b617318655057264e28bc0b6fb378c8ef146be00");
}

TEST(SystemProvider, AesKnownAnswersInEveryChainingMode) {
  InstallEncryptionFactory();
  // FIPS-197 C.1.
  const Bytes key128 = FromHex("000102030405060708090a0b0c0d0e0f");
  const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
  EXPECT_EQ(Hex(ThroughCryptoStream(AesTransform(128, kChainingECB, key128, {}, true), plain, true)),
            "69c4e0d86a7b0430d8cdb78070b4c55a");
  // SP 800-38A F.2.1 (CBC-AES128) and F.3.7 (CFB8-AES128), both ways.
  const Bytes key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  const Bytes iv = FromHex("000102030405060708090a0b0c0d0e0f");
  // Two blocks, because the initialization vector enters at the first and the second shows the
  // chaining.
  const Bytes cbcPlain = FromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  const std::string cbcCipher = "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2";
  EXPECT_EQ(Hex(ThroughCryptoStream(AesTransform(128, kChainingCBC, key, iv, true), cbcPlain, true)),
            cbcCipher);
  EXPECT_EQ(
      Hex(ThroughCryptoStream(AesTransform(128, kChainingCBC, key, iv, false), FromHex(cbcCipher), false)),
      Hex(cbcPlain));
  // 18 bytes are no multiple of 16: with 8-bit feedback each byte is finished by itself, so the
  // output is as long as the input.
  const Bytes cfbPlain = FromHex("6bc1bee22e409f96e93d7e117393172aae2d");
  const std::string cfbCipher = "3b79424c9c0dd436bace9e0ed4586a4f32b9";
  EXPECT_EQ(Hex(ThroughCryptoStream(AesTransform(128, kChainingCFB, key, iv, true), cfbPlain, true)),
            cfbCipher);
  EXPECT_EQ(
      Hex(ThroughCryptoStream(AesTransform(128, kChainingCFB, key, iv, false), FromHex(cfbCipher), false)),
      Hex(cfbPlain));
}

TEST(SystemProvider, ZeroPaddingAndPartialBlocks) {
  InstallEncryptionFactory();
  // 32 bytes fit the 256-bit size; for 192 bits, which take 24, the same key is refused further
  // down.
  const Bytes key(32, 0x11);
  // 17 bytes become two blocks, the second padded with zeros, and decrypt to the bytes and the zeros.
  const Bytes plain = SeededBytes(17, 3);
  const Bytes sealed =
      ThroughCryptoStream(AesTransform(256, kChainingCBC, key, Bytes(16, 1), true), plain, true);
  ASSERT_EQ(sealed.size(), 32u);
  // The 15 added zeros come back, because zero padding does not record how many there were.
  Bytes padded = plain;
  padded.resize(32, 0);
  EXPECT_EQ(ThroughCryptoStream(AesTransform(256, kChainingCBC, key, Bytes(16, 1), false), sealed, false),
            padded);
  // A trailing partial block is no message: reading stops before it.
  Bytes cut(sealed.begin(), sealed.begin() + 20);
  // The 20 bytes hold one full block and 4 bytes of the next.
  EXPECT_EQ(ThroughCryptoStream(AesTransform(256, kChainingCBC, key, Bytes(16, 1), false), cut, false).size(),
            16u);
  // Keys of the wrong length and unknown modes are refused by the provider.
  EXPECT_EQ(Outcome([&] { AesTransform(192, kChainingCBC, key, {}, true); }), -2);
  // The mode is judged when it is set, before any key is given.
  EXPECT_EQ(Outcome([] { EncryptionFactory().NewCipher()->SetChainingMode(3); }), -2);
}

TEST(SystemProvider, Base64KnownAnswers) {
  InstallEncryptionFactory();
  // RFC 4648 section 10.
  const std::pair<std::u16string, std::string> cases[] = {
      {u"", ""},
      {u"Zg==", "f"},
      {u"Zm8=", "fo"},
      {u"Zm9v", "foo"},
      {u"Zm9vYg==", "foob"},
      {u"Zm9vYmE=", "fooba"},
      {u"Zm9vYmFy", "foobar"},
      {u"Zm9v\r\nYmFy", "foobar"},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(EncryptionFactory().FromBase64(text), AsciiBytes(bytes));
  // Three kinds of bad input: a length that is no multiple of four, a character outside the
  // alphabet and a unit beyond ASCII.
  for (const std::u16string bad : {u"Zm9", u"Zm9*", u"Zm9\u00e9"})
    EXPECT_EQ(Outcome([&] { EncryptionFactory().FromBase64(bad); }), -2);
}

TEST(Xor, RoundTripsAndPositionRules) {
  TXorEncryption e(u"abc");
  EXPECT_EQ(e.Key(), 0x514A);
  EXPECT_EQ(e.Verifier(), 0xCC1A);
  const Bytes plain = SeededBytes(40, 9);
  const Bytes cipher = e.Encode(plain, 0, 100, 40, 40);
  // Position and record size must be those used for encoding, since both select the key bytes.
  const Bytes back = e.Decode(cipher, 0, 100, 40, 40);
  EXPECT_EQ(back, plain);
  // Positions 16 apart within records of one size encode alike; the record size moves the index.
  EXPECT_EQ(e.Encode(plain, 0, 116, 40, 40), cipher);
  EXPECT_NE(e.Encode(plain, 0, 100, 40, 41), cipher);
  // The value forms agree with the array form, bytes in little-endian order.
  const Bytes four = {0x11, 0x22, 0x33, 0x44};
  // Only four bytes are encoded, but the record size is 9: it describes the record, not the piece.
  const Bytes enc = e.Encode(four, 0, 7, 4, 9);
  // The value forms take the record size before the position, the reverse of the array form.
  // 0x44332211 is stored as 11 22 33 44, the same bytes as four.
  EXPECT_EQ(e.Encode(std::uint32_t{0x44332211}, 9, 7),
            static_cast<std::uint32_t>(enc[0] | enc[1] << 8 | enc[2] << 16 | enc[3] << 24));
  EXPECT_EQ(e.Encode(std::uint16_t{0x2211}, 9, 7), static_cast<std::uint16_t>(enc[0] | enc[1] << 8));
  // Decode leaves the input alone and zeroes what lies outside the range.
  const Bytes part = e.Decode(cipher, 5, 105, 10, 40);
  // Offset 5 goes with position 105 because byte 5 was encoded at 100 + 5. The decoded range is 5
  // to 14.
  EXPECT_EQ(std::count(part.begin(), part.begin() + 5, 0), 5);
  EXPECT_TRUE(std::equal(part.begin() + 5, part.begin() + 15, plain.begin() + 5));
  EXPECT_EQ(e.Decode(plain, 0, 0, 40, 40).size(), 40u);
  // 30 + 11 reaches one byte past the 40 there are and gives code 4; the range above ends exactly
  // at the array's end and is accepted.
  EXPECT_EQ(Outcome([&] { e.Decode(plain, 30, 0, 11, 40); }), 4);
}

TEST(Xor, FilePassRecordAndEmptyPasswordStandsForTheDefault) {
  TXorEncryption writer(kDefaultWorkbookPassword);
  const Bytes record = writer.GetFilePassRecord();
  ASSERT_EQ(record.size(), 10u);
  // Id 0x2F, body length 6 and type 0; the other four bytes are left for the 16-bit key and
  // verifier.
  EXPECT_EQ(Hex(std::span(record).first(6)), "2f0006000000");
  TFilePassRecord filePass(kFilePassId, Bytes(record.begin() + 4, record.end()));
  EXPECT_EQ(filePass.Get_EncryptionType(), 0);
  auto reader = filePass.CreateEncryptionEngine(u"");
  EXPECT_TRUE(reader->CheckHash(u""));
  EXPECT_FALSE(reader->CheckHash(u"other"));
  const Bytes plain = SeededBytes(30, 1);
  EXPECT_EQ(reader->Decode(writer.Encode(plain, 0, 64, 30, 30), 0, 64, 30, 30), plain);
}

TEST(Xor, KeySequenceUsesEveryPadByte) {
  // A one-letter password leaves 15 places for the pad; key 0 leaves the bytes only rotated.
  const std::array<std::uint8_t, 16> seq = TXorEncryption::CalcKeySeq(0, u"x");
  const std::uint8_t pad[15] = {0xBB, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0xB9, 0x80,
                                0x00, 0xBE, 0x0F, 0x00, 0xBF, 0x0F, 0x00};
  // The password comes first: x is 0x78, and rotated two places it is 0xE1. Pad byte i follows at
  // i + 1, so 0xBB becomes 0xEE at place 1.
  EXPECT_EQ(seq[0], std::rotl(std::uint8_t{'x'}, 2));
  for (int i = 0; i < 15; ++i) EXPECT_EQ(seq[static_cast<std::size_t>(i + 1)], std::rotl(pad[i], 2)) << i;
  // The longest password leaves room for a single pad byte, the opposite end from the case above.
  const TXorEncryption fifteen(u"abcdefghijklmno");
  EXPECT_EQ(fifteen.Key(), 0x5A05);
  EXPECT_EQ(fifteen.Verifier(), 0xC6BC);
}

// ---------------------------------------------------------------------------------------------
// FILEPASS on reading

Bytes XorBody(std::u16string_view password) {
  const Bytes r = TXorEncryption(password).GetFilePassRecord();
  return Bytes(r.begin() + 4, r.end());
}

TEST(FilePass, BodiesAndMethods) {
  // The xor body needs 6 bytes and the RC4 body 54; one byte less gives code 4. An unsupported
  // major version gives code 54 even in a body of 6 bytes, so the version is judged before the
  // full length, but a body that ends before the version is still code 4.
  struct Case {
    const char* name;
    Bytes body;
    int outcome;
  } cases[] = {
      {"xor", {0, 0, 1, 2, 3, 4}, -1},
      {"xor short", {0, 0, 1, 2, 3}, 4},
      {"rc4 short",
       [] {
         Bytes b(53, 0);
         b[0] = 1;
         b[2] = 1;
         return b;
       }(),
       4},
      {"rc4 type only", {1, 0}, 4},
      {"empty", {}, 4},
      {"rc4 major 2", {1, 0, 2, 0, 2, 0}, 54},
      {"rc4 major 3",
       [] {
         Bytes b(200, 0);
         b[0] = 1;
         b[2] = 3;
         return b;
       }(),
       54},
      {"rc4 major 4", {1, 0, 4, 0, 2, 0}, 54},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFilePassRecord r(kFilePassId, c.body);
    // Creating the engine does not test the password: x hashes to 0xCEBA, which the xor body does
    // not hold, and still nothing is raised. The test is left to CheckHash.
    EXPECT_EQ(Outcome([&] { r.CreateEncryptionEngine(u"x"); }), c.outcome);
  }
  Bytes rc4(54, 0);
  rc4[0] = 1;
  rc4[2] = 1;
  EXPECT_EQ(TFilePassRecord(kFilePassId, rc4).Get_EncryptionType(), 1);
}

TEST(FilePass, PasswordHandlerIsAskedOnceAndItsAnswerTried) {
  // The handler is reached only after OpenPassword fails, and one wrong answer ends in code 52
  // without a second question.
  struct Case {
    const char* name;
    std::u16string open;
    bool handler;
    std::u16string answer;
    int outcome;
    int calls;
  } cases[] = {
      {"right password", u"abc", true, u"no", -1, 0},
      {"handler gives the right one", u"wrong", true, u"abc", -1, 1},
      {"handler gives a wrong one", u"wrong", true, u"wrong too", 52, 1},
      {"no handler", u"wrong", false, u"", 52, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TProtection protection(nullptr);
    protection.OpenPassword = c.open;
    int calls = 0;
    if (c.handler) {
      protection.OnPassword = [&](TOnPasswordEventArgs& args) {
        ++calls;
        // The handler starts from an empty password, not from the one that has just failed.
        EXPECT_TRUE(args.Password.empty());
        args.Password = c.answer;
      };
    }
    TEncryptionData data(&protection);
    EXPECT_EQ(data.Password, c.open);
    EXPECT_EQ(Outcome([&] { OpenFilePass(data, TFilePassRecord(kFilePassId, XorBody(u"abc"))); }), c.outcome);
    EXPECT_EQ(calls, c.calls);
    if (c.outcome == -1) {
      // The whole xor record: 4 header bytes and 6 of body.
      EXPECT_EQ(data.TotalSize(), 10);
    }
  }
}

TEST(FilePass, UnsupportedMethodFailsBeforeAnyPassword) {
  TProtection protection(nullptr);
  int calls = 0;
  protection.OnPassword = [&](TOnPasswordEventArgs&) { ++calls; };
  TEncryptionData data(&protection);
  // This body is RC4 with major version 2. No password could open it, so the method has to be
  // judged before the handler is asked.
  EXPECT_EQ(Outcome([&] { OpenFilePass(data, TFilePassRecord(kFilePassId, {1, 0, 2, 0, 2, 0})); }), 54);
  EXPECT_EQ(calls, 0);
}

}  // namespace
