/*
 * Turns minisign key and signature texts into fixed-size byte arrays and checks a signature
 * against data. Both parsers accept either the plain file text or a base64 wrapping of it, unwrap
 * the latter, split the result into lines and check each decoded length before copying fields out.
 * Verification then works on the parsed values alone: key identifier first, then the data
 * signature, then the global signature over the comment. Failures are returned as texts, not
 * thrown.
 */
#include "updates/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace yarvo::updates {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
// Limit on the input text, tested before any splitting or decoding is done.
constexpr std::size_t kMaxText = 16 * 1024;

bool sodium_ready() {
  // The static makes initialisation run once, even with concurrent callers. sodium_init gives 1
  // when the library was already initialised, so only a negative result is a failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Decodes standard base64, padded or not; nullopt on any other character.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // Empty text, or text made of "=" alone, counts as undecodable and not as zero bytes.
  if (text.empty()) return std::nullopt;
  // Room for the decoded bytes with a little to spare: the 56 characters of a key line give 56 * 3
  // / 4 + 3 = 45 for 42 bytes.
  std::vector<std::uint8_t> out(text.size() * 3 / 4 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Because an end pointer is passed, libsodium can stop at a foreign character and still report
  // success; comparing `end` with the end of the text turns that into a refusal.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

// The lines of a text, without line ends ("\n" or "\r\n"); trailing empty lines dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into the caller's text, which must outlive them.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    // Without a line feed `end` is npos, and substr then takes the whole remainder as the last
    // line.
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

Parsed<PublicKey> key_from_line(std::string_view line) {
  auto bytes = decode_base64(line);
  // The length is fixed before any indexing: 2 algorithm bytes, 8 of identifier and 32 of key make
  // 42, the offsets used by the copies below.
  if (!bytes || bytes->size() != 42) return {std::nullopt, "the public key is not a minisign key"};
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return {std::nullopt, "the public key is not an Ed25519 minisign key"};
  PublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return {key, {}};
}

Parsed<PublicKey> key_from_file_text(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() != 2 || !starts_with(lines[0], kUntrusted))
    return {std::nullopt, "the public key is not a minisign public-key file"};
  return key_from_line(lines[1]);
}

}  // namespace

std::string key_id_text(const KeyId& id) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Testing before decrementing lets the unsigned index reach 0 without wrapping. Going from the
  // last byte down, bytes 01 02 03 04 05 06 07 08 print as "0807060504030201".
  for (std::size_t i = id.size(); i-- > 0;) {
    out += digits[id[i] >> 4];
    out += digits[id[i] & 15];
  }
  return out;
}

Parsed<PublicKey> parse_public_key(std::string_view text) {
  if (text.empty()) return {std::nullopt, "no public key is set"};
  if (text.size() > kMaxText) return {std::nullopt, "the public key is too long"};
  // The plain file text is recognised first, because its comment line would not decode as base64.
  if (starts_with(text, kUntrusted)) return key_from_file_text(text);
  auto lines = lines_of(text);
  if (lines.size() != 1) return {std::nullopt, "the public key is not a minisign key"};
  auto bytes = decode_base64(lines[0]);
  if (!bytes) return {std::nullopt, "the public key is not valid base64"};
  // A decoded length of 42 means the line was the key itself; any other length is read as a
  // wrapped key file, which then has to show the two expected lines.
  if (bytes->size() == 42) return key_from_line(lines[0]);
  return key_from_file_text(std::string_view(reinterpret_cast<const char*>(bytes->data()),
                                             bytes->size()));
}

Parsed<Signature> parse_signature(std::string_view text) {
  if (text.size() > kMaxText) return {std::nullopt, "the signature is too long"};
  std::string decoded;
  if (!starts_with(text, kUntrusted)) {
    auto trimmed = lines_of(text);
    auto bytes = trimmed.size() == 1 ? decode_base64(trimmed[0]) : std::nullopt;
    if (!bytes) return {std::nullopt, "the signature is not a minisign signature"};
    decoded.assign(bytes->begin(), bytes->end());
    // `decoded` is declared outside this block because `text`, and the line views taken from it
    // below, refer to its storage until the function returns.
    text = decoded;
  }
  auto lines = lines_of(text);
  if (lines.size() != 4 || !starts_with(lines[0], kUntrusted) || !starts_with(lines[2], kTrusted))
    return {std::nullopt, "the signature is not a minisign signature"};
  auto sig = decode_base64(lines[1]);
  // 2 algorithm bytes, 8 of identifier and 64 of signature make 74.
  if (!sig || sig->size() != 74) return {std::nullopt, "the signature line is malformed"};
  Signature out;
  if ((*sig)[0] == 'E' && (*sig)[1] == 'd') out.prehashed = false;
  else if ((*sig)[0] == 'E' && (*sig)[1] == 'D') out.prehashed = true;
  else return {std::nullopt, "the signature uses an unknown algorithm"};
  std::memcpy(out.key_id.data(), sig->data() + 2, 8);
  std::memcpy(out.signature.data(), sig->data() + 10, 64);
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return {std::nullopt, "the global signature is malformed"};
  std::memcpy(out.global_signature.data(), global->data(), 64);
  return {out, {}};
}

std::optional<std::string> verify_signature(const PublicKey& key, const Signature& signature,
                                            std::span<const std::uint8_t> data) {
  if (!sodium_ready()) return "the signature library could not start";
  // Comparing identifiers first lets the refusal name both keys, where the signature check could
  // only report a mismatch.
  if (signature.key_id != key.key_id)
    return "the signature was made with key " + key_id_text(signature.key_id) +
           ", not with this program's key " + key_id_text(key.key_id);
  // An empty span may carry no pointer; libsodium wants a valid one.
  static const std::uint8_t kNothing = 0;
  const std::uint8_t* bytes = data.empty() ? &kNothing : data.data();
  int verified;
  if (signature.prehashed) {
    std::array<std::uint8_t, 64> hash{};
    // A null key of length 0 selects the unkeyed hash, and the 64-byte output size is part of what
    // was signed: another size would give a different hash.
    crypto_generichash(hash.data(), hash.size(), bytes, data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                           key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature.signature.data(), bytes, data.size(),
                                           key.key.data());
  }
  if (verified != 0) return "the signature does not match the downloaded file";
  // Rebuilds the message of the global signature: the 64 signature bytes directly followed by the
  // comment text, so a 10-character comment gives 74 bytes. This ties the comment to this one
  // signature.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0)
    return "the trusted comment of the signature does not verify";
  return std::nullopt;
}

}  // namespace yarvo::updates
