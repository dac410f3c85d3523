// Minisign public keys and signatures, verified with libsodium.
//
// Public key file: "untrusted comment: ..." and a base64 line of 42 bytes: the algorithm "Ed",
// an 8-byte key identifier and a 32-byte Ed25519 key.
// Signature file: "untrusted comment: ...", a base64 line of 74 bytes (algorithm "Ed" for a
// signature of the data itself or "ED" for a signature of its BLAKE2b-512 hash, the key
// identifier, the 64-byte signature), "trusted comment: <text>", and a base64 line of the
// 64-byte global signature of (signature bytes + <text>).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace yarvo::updates {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the data
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// A parse result: the value, or the reason why there is none.
template <class T>
struct Parsed {
  std::optional<T> value;
  std::string error;
};

// Accepts the base64 text of a whole public-key file (with or without "=" padding), the text of
// the file itself, or its key line alone.
Parsed<PublicKey> parse_public_key(std::string_view text);

// Accepts the text of a signature file, or the base64 text of one.
Parsed<Signature> parse_signature(std::string_view text);

// nullopt when `signature` is a valid signature of `data` by `key` (key identifier, data
// signature and global signature all check out), else the reason for refusing it.
std::optional<std::string> verify_signature(const PublicKey& key, const Signature& signature,
                                            std::span<const std::uint8_t> data);

// The key identifier as minisign prints it (16 upper-case hex digits, most significant first).
std::string key_id_text(const KeyId& id);

}  // namespace yarvo::updates
