// Sealed payloads: what opens, and what is refused with which text.
#include "crypto/payload.h"

#include <gtest/gtest.h>

#include "crypto/base64.h"

namespace dorvane {
namespace {

WorkspaceKey key_of(uint8_t fill) {
  WorkspaceKey k{};
  k.fill(fill);
  return k;
}

const std::string kDecryptionFailed = "Decryption failed: aead error";

TEST(Payload, RoundTripsAndUsesAFreshNonceEachTime) {
  const WorkspaceKey key = key_of(7);
  for (std::string plain : {std::string(), std::string("{\"entity_type\":\"contact\"}"), std::string(5000, 'x')}) {
    auto a = seal_payload(key, as_bytes(plain), as_bytes(kPayloadLabel));
    auto b = seal_payload(key, as_bytes(plain), as_bytes(kPayloadLabel));
    ASSERT_TRUE(a && b);
    // The 28 extra bytes are a 12-byte nonce and a 16-byte tag, so an empty text seals to 28 bytes
    // and the 5000-byte one to 5028.
    EXPECT_EQ(a->size(), plain.size() + 28);
    // Key, text and label are equal in both calls, so only the nonce can make the results differ.
    EXPECT_NE(*a, *b);
    auto opened = open_payload(key, *a, as_bytes(kPayloadLabel));
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(std::string(opened->begin(), opened->end()), plain);
  }
}

TEST(Payload, EveryFlippedBitIsRefused) {
  const WorkspaceKey key = key_of(1);
  auto sealed = seal_payload(key, as_bytes("hello"), as_bytes(kPayloadLabel));
  ASSERT_TRUE(sealed);
  // Covers the nonce (bytes 0-11), the ciphertext (12-16) and the tag (17-32).
  for (std::size_t byte = 0; byte < sealed->size(); ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      // A new copy for each bit keeps exactly one bit different from the sealed bytes. "hello"
      // seals to 5 + 28 = 33 bytes, which makes 264 altered inputs.
      Bytes altered = *sealed;
      altered[byte] ^= static_cast<uint8_t>(1 << bit);
      auto opened = open_payload(key, altered, as_bytes(kPayloadLabel));
      ASSERT_FALSE(opened) << "byte " << byte << " bit " << bit;
      EXPECT_EQ(opened.error(), kDecryptionFailed);
    }
  }
}

TEST(Payload, RefusalsAndTheirTexts) {
  const WorkspaceKey key = key_of(3);
  auto sealed = seal_payload(key, as_bytes("secret"), as_bytes(kPayloadLabel));
  ASSERT_TRUE(sealed);
  // The cases fix where one error text gives way to the other: 0 and 11 bytes cannot hold a nonce
  // and are "too short", while 12 and 27 bytes hold one and fail as a decryption, although 27 is
  // still one byte less than nonce and tag need.
  struct Case {
    const char* what;
    WorkspaceKey key;
    Bytes input;
    std::string label;
    std::string error;
  } cases[] = {
      {"wrong key", key_of(4), *sealed, std::string(kPayloadLabel), kDecryptionFailed},
      {"wrong label", key, *sealed, "dorvanf", kDecryptionFailed},
      {"no label", key, *sealed, "", kDecryptionFailed},
      {"11 bytes", key, Bytes(sealed->begin(), sealed->begin() + 11), std::string(kPayloadLabel),
       "Ciphertext too short"},
      {"empty", key, Bytes(), std::string(kPayloadLabel), "Ciphertext too short"},
      {"12 bytes", key, Bytes(sealed->begin(), sealed->begin() + 12), std::string(kPayloadLabel), kDecryptionFailed},
      {"27 bytes", key, Bytes(sealed->begin(), sealed->begin() + 27), std::string(kPayloadLabel), kDecryptionFailed},
      {"cut tag", key, Bytes(sealed->begin(), sealed->end() - 1), std::string(kPayloadLabel), kDecryptionFailed},
  };
  for (const auto& c : cases) {
    auto opened = open_payload(c.key, c.input, as_bytes(c.label));
    ASSERT_FALSE(opened) << c.what;
    EXPECT_EQ(opened.error(), c.error) << c.what;
  }
}

TEST(Payload, TextFormIsCanonicalBase64Only) {
  const WorkspaceKey key = key_of(9);
  auto text = seal_payload_text(key, "abcd");  // 32 bytes: the text ends in exactly one "="
  ASSERT_TRUE(text);
  // 32 bytes leave a remainder of 2 when split into groups of 3, so the 44-character text has a
  // single "=" and a data character before it. The changes below rely on that layout.
  ASSERT_EQ(text->substr(text->size() - 2, 1).find('='), std::string::npos);
  ASSERT_EQ(text->back(), '=');
  auto opened = open_payload_text(key, *text);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, "abcd");

  std::string unpadded = text->substr(0, text->size() - 1);
  // The last data character carries two bits beyond the 32 bytes; setting one is non-canonical.
  const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string padding_bits = *text;
  char& last = padding_bits[padding_bits.size() - 2];
  // Flipping the lowest bit of the character's index sets one of the two spare bits, which are
  // zero in canonical text: index 0, 'A', becomes index 1, 'B'. A lenient decoder would still get
  // the same 32 bytes from it. The write goes into padding_bits through the reference.
  last = alphabet[alphabet.find(last) ^ 1];
  for (const std::string& bad : {unpadded, padding_bits, " " + *text, *text + "\n", std::string("@@@@")}) {
    auto r = open_payload_text(key, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "Payload is not valid base64");
  }
}

TEST(Payload, WorkspaceKeyTextMustBeExactly32Bytes) {
  WorkspaceKey key = key_of(0xAB);
  std::string text = encode_workspace_key(key);
  EXPECT_EQ(text.size(), 44u);
  EXPECT_EQ(text.back(), '=');
  ASSERT_TRUE(decode_workspace_key(text));
  EXPECT_EQ(*decode_workspace_key(text), key);
  EXPECT_FALSE(decode_workspace_key(text.substr(0, 43)));
  // Valid base64 of the wrong length. Keys of 31 and 33 bytes also encode to 44 characters, just
  // as 32 bytes do, so the length of the text alone cannot tell them apart; the decoded bytes have
  // to be counted.
  EXPECT_FALSE(decode_workspace_key(base64_encode(Bytes(31, 1))));
  EXPECT_FALSE(decode_workspace_key(base64_encode(Bytes(33, 1))));
  EXPECT_FALSE(decode_workspace_key(base64_encode(Bytes(16, 1))));
}

}  // namespace
}  // namespace dorvane
