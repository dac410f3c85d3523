// Updates: version order, the feed's choice of a release, minisign signatures (keys and
// signatures made here with libsodium), installing a release over a copy of a program, and
// transfers from an HTTPS server on 127.0.0.1 that stalls, streams without end or serves two
// installations at once.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/https_test_server.h"
#include "support/test_env.h"
#include "updates/feed.h"
#include "updates/minisign.h"
#include "updates/staging.h"
#include "updates/transfer.h"
#include "updates/updater.h"
#include "updates/version.h"

namespace fs = std::filesystem;
using namespace yarvo::updates;
using yarvo::test::TempDir;

namespace {

// ---- versions --------------------------------------------------------------------------------

TEST(UpdateVersion, OrderFollowsSemanticVersionPrecedence) {
  // Numeric parts compare as numbers, so 1.10.0 is above 1.9.0 and beta.11 above beta.2. Within a
  // pre-release a number ranks below a word, a longer list ranks above its own beginning, and any
  // pre-release ranks below its release. A leading "v" does not count.
  struct Case {
    const char *lower, *higher;
  } cases[] = {
      {"1.24.6", "1.24.7"},          {"1.24.6", "1.25.0"},        {"1.24.6", "2.0.0"},
      {"1.9.0", "1.10.0"},           {"1.25.0-rc.1", "1.25.0"},   {"1.25.0-alpha", "1.25.0-alpha.1"},
      {"1.25.0-alpha.1", "1.25.0-alpha.beta"}, {"1.25.0-beta.2", "1.25.0-beta.11"},
      {"1.25.0-beta", "1.25.0-rc.1"}, {"1.24.6", "1.25.0-rc.1"},  {"1.24.6-rc.1", "1.24.6"},
      {"1.24.6", "v1.24.7"},         {"9.9.9", "10.0.0"},
  };
  for (const auto& c : cases) {
    auto lower = parse_version(c.lower), higher = parse_version(c.higher);
    ASSERT_TRUE(lower && higher) << c.lower << " / " << c.higher;
    EXPECT_LT(*lower, *higher) << c.lower << " < " << c.higher;
    // Both directions are checked, so a comparison that answers true either way round cannot pass.
    EXPECT_GT(*higher, *lower) << c.higher << " > " << c.lower;
  }
  // Build metadata takes no part in the order, so a release that differs only after the "+" is not
  // newer.
  EXPECT_EQ(*parse_version("1.24.6+build.5"), *parse_version("1.24.6"));
}

TEST(UpdateVersion, RejectsTextsThatAreNotVersions) {
  // Among these are leading zeros, empty identifiers, a character outside letters, digits and
  // hyphens, stray spaces and a second "v". The number of twenty nines does not fit 64 bits and
  // must be refused, not wrapped round to a smaller one.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3+",
                           "1.2.3-rc..1", "1.2.3-01", "a.b.c", "1.2.3 ", " 1.2.3", "1.2.-3",
                           "1.2.3-rc_1", "99999999999999999999.0.0", "vv1.2.3"})
    EXPECT_FALSE(parse_version(text)) << '"' << text << '"';
  auto v = parse_version("v2.0.1-rc.2+linux");
  ASSERT_TRUE(v);
  // The "v" is dropped when a version is written out, while the pre-release and build parts come
  // back unchanged.
  EXPECT_EQ(to_string(*v), "2.0.1-rc.2+linux");
}

// ---- the feed --------------------------------------------------------------------------------

std::string feed(const std::string& version, const std::string& platform_entry) {
  // `platform_entry` goes in as raw JSON, so a case can leave fields out or give them the wrong
  // type.
  return R"({"version": ")" + version + R"(", "date": "2026-12-01T10:00:00Z", "notes": "Faster.",)"
         R"( "platforms": {)" + platform_entry + "}}";
}

// "sig" is no real signature. Choosing a release does not look into it; it is read and verified
// when the release is installed.
const std::string kEntry =
    R"("linux-x86_64": {"url": "https://updates.example/yarvo-1.25.0", "signature": "sig"})";

TEST(UpdateFeed, ChoosesOnlyANewerReleaseForThisPlatform) {
  // The running version is 1.24.6 in every case. A release that is not newer is no failure: there
  // is neither an offer nor an error. The version is judged before the platforms, so version 1.0.0
  // without platforms passes quietly while the same gap at 1.25.0 is an error. A wrong "notes"
  // value is reported ahead of missing platforms.
  struct Case {
    const char* name;
    std::string text;
    bool offered;
    std::string error;  // part of the failure text; empty when there is none
  } cases[] = {
      {"newer", feed("1.25.0", kEntry), true, ""},
      {"newer patch with v", feed("v1.24.7", kEntry), true, ""},
      {"equal", feed("1.24.6", kEntry), false, ""},
      {"older", feed("1.23.9", kEntry), false, ""},
      {"older without platforms", R"({"version": "1.0.0"})", false, ""},
      {"pre-release of the next version", feed("1.25.0-rc.1", kEntry), true, ""},
      {"pre-release of this version", feed("1.24.6-rc.1", kEntry), false, ""},
      {"not JSON", "{\"version\": \"1.25.0\",", false, "not a JSON document"},
      {"empty", "", false, "not a JSON document"},
      {"not an object", "[\"1.25.0\"]", false, "not a JSON object"},
      {"no version", R"({"platforms": {}})", false, "\"version\" is missing"},
      {"version not text", R"({"version": 125})", false, "\"version\" is missing"},
      {"bad version", feed("1.25", kEntry), false, "is not a semantic version"},
      {"notes not text", R"({"version": "1.25.0", "notes": 5})", false, "\"notes\""},
      {"no platforms", R"({"version": "1.25.0"})", false, "\"platforms\" is missing"},
      {"missing platform",
       feed("1.25.0", R"("darwin-aarch64": {"url": "https://u.example/a", "signature": "s"})"),
       false, "no release for linux-x86_64"},
      {"http address",
       feed("1.25.0", R"("linux-x86_64": {"url": "http://u.example/a", "signature": "s"})"), false,
       "not an https address: http://u.example/a"},
      {"file address",
       feed("1.25.0", R"("linux-x86_64": {"url": "file:///tmp/a", "signature": "s"})"), false,
       "not an https address"},
      {"no url", feed("1.25.0", R"("linux-x86_64": {"signature": "s"})"), false, "no \"url\""},
      {"no signature", feed("1.25.0", R"("linux-x86_64": {"url": "https://u.example/a"})"), false,
       "no \"signature\""},
      {"entry not object", feed("1.25.0", R"("linux-x86_64": "https://u.example/a")"), false,
       "no release for linux-x86_64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FeedChoice choice = choose_update(c.text, "1.24.6");
    EXPECT_EQ(choice.offer.has_value(), c.offered);
    if (c.error.empty()) {
      EXPECT_EQ(choice.error, "");
    } else {
      EXPECT_NE(choice.error.find(c.error), std::string::npos) << choice.error;
      // Searching backwards from position 0 can only match at the very start, so this demands the
      // prefix and not just its presence.
      EXPECT_EQ(choice.error.rfind("Invalid update feed: ", 0), 0u) << choice.error;
    }
  }
}

TEST(UpdateFeed, OfferCarriesTheReleaseDetails) {
  FeedChoice choice = choose_update(feed("1.25.0", kEntry), "1.24.6");
  ASSERT_TRUE(choice.offer);
  EXPECT_EQ(choice.offer->version, "1.25.0");
  // The offer also carries the version passed in as the running one, so code that gets only the
  // offer can name both.
  EXPECT_EQ(choice.offer->current_version, "1.24.6");
  EXPECT_EQ(choice.offer->date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(choice.offer->notes, "Faster.");
  EXPECT_EQ(choice.offer->url, "https://updates.example/yarvo-1.25.0");
  EXPECT_EQ(choice.offer->signature, "sig");
}

// ---- minisign ----------------------------------------------------------------------------------

std::string base64(const std::vector<std::uint8_t>& bytes) {
  // The encoded length includes a closing NUL that sodium_bin2base64 writes: 3 bytes give 4
  // characters and need 5 here, cut back to 4 below.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A minisign key pair made for the test.
struct TestKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sk{};

  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure. The identifier comes from the seed alone (seed 1 gives 1, 18, 35 and so on), while
  // the key pair is random. Two keys with the same seed therefore share an identifier and nothing
  // else, which the verification test relies on.
  explicit TestKey(std::uint8_t id_seed) {
    EXPECT_GE(sodium_init(), 0);
    for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(id_seed + i * 17);
    crypto_sign_keypair(pk.data(), sk.data());
  }

  std::string key_line() const {
    // The line encodes 42 bytes: the two letters of the algorithm, the 8-byte identifier and the
    // 32-byte public key. As 42 divides by 3, its 56 characters need no padding.
    std::vector<std::uint8_t> raw = {'E', 'd'};
    raw.insert(raw.end(), id.begin(), id.end());
    raw.insert(raw.end(), pk.begin(), pk.end());
    return base64(raw);
  }
  std::string key_file() const {
    return "untrusted comment: minisign public key " + key_id_text(id) + "\n" + key_line() + "\n";
  }
  // The form the build setting takes: base64 of the key file, without padding.
  std::string setting() const {
    // Base64 is applied twice here: the key line inside the file text is already encoded, and the
    // whole text is encoded again.
    std::string b = base64(bytes_of(key_file()));
    while (!b.empty() && b.back() == '=') b.pop_back();
    return b;
  }

  std::array<std::uint8_t, 64> sign(const std::vector<std::uint8_t>& message) const {
    std::array<std::uint8_t, 64> sig{};
    // The length pointer may be null because an Ed25519 signature always has 64 bytes.
    crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), sk.data());
    return sig;
  }

  // The text of a signature file for `data`.
  std::string signature(const std::vector<std::uint8_t>& data, bool prehashed,
                        const std::string& trusted = "timestamp:1765000000\tfile:yarvo") const {
    // In the prehashed form the signed message is the 64-byte BLAKE2b hash of the file, otherwise
    // the file itself. The letters "ED" or "Ed" written into the line below tell the verifier
    // which of the two to rebuild.
    std::vector<std::uint8_t> message = data;
    if (prehashed) {
      message.assign(64, 0);
      crypto_generichash(message.data(), 64, data.data(), data.size(), nullptr, 0);
    }
    auto sig = sign(message);
    std::vector<std::uint8_t> line = {'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
    line.insert(line.end(), id.begin(), id.end());
    line.insert(line.end(), sig.begin(), sig.end());
    // The second signature covers the first one followed by the trusted comment. That ties the
    // comment to this very file: changing its text leaves the first signature good and breaks only
    // this one.
    std::vector<std::uint8_t> global_message(sig.begin(), sig.end());
    global_message.insert(global_message.end(), trusted.begin(), trusted.end());
    auto global = sign(global_message);
    return "untrusted comment: signature from minisign secret key\n" + base64(line) +
           "\ntrusted comment: " + trusted + "\n" +
           base64(std::vector<std::uint8_t>(global.begin(), global.end())) + "\n";
  }
};

// The `index`th line of a text (0-based), and the text with that line replaced.
std::string line_of(const std::string& text, int index) {
  std::size_t start = 0;
  // Each round moves `start` just past the next newline. `index` must name a line that exists:
  // when no newline is found, npos + 1 wraps to 0 and the count starts again from the first line.
  for (int i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}
std::string with_line(const std::string& text, int index, const std::string& line) {
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  // The kept tail begins with the old line's newline, so `line` is passed without one.
  return text.substr(0, start) + line + text.substr(text.find('\n', start));
}

TEST(Minisign, PublicKeyIsReadInEachOfItsForms) {
  TestKey key(1);
  std::string padded = base64(bytes_of(key.key_file()));
  // A key may come as the whole key file, as its key line alone, or as the file text encoded once
  // more with or without padding. The refused texts must give an error and no value, so an unset
  // key is never taken for a usable one.
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  } cases[] = {
      {"setting without padding", key.setting(), true},
      {"setting with padding", padded, true},
      {"key file text", key.key_file(), true},
      {"key line alone", key.key_line(), true},
      {"empty", "", false},
      {"not base64", "not a key at all!", false},
      {"short key line", key.key_line().substr(0, 40), false},
      {"comment only", "untrusted comment: minisign public key\n", false},
      {"wrong algorithm", with_line(key.key_file(), 1, [] {
         // Builds 42 bytes, the right length for a key line, so the wrong algorithm letters are
         // the only reason left to refuse it.
         std::vector<std::uint8_t> b = {'X', 'x'};
         b.resize(42, 7);
         return base64(b);
       }()), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_public_key(c.text);
    EXPECT_EQ(parsed.value.has_value(), c.ok) << parsed.error;
    if (c.ok) {
      EXPECT_EQ(parsed.value->key_id, key.id);
      EXPECT_TRUE(std::equal(key.pk.begin(), key.pk.end(), parsed.value->key.begin()));
    } else {
      EXPECT_FALSE(parsed.error.empty());
    }
  }
}

TEST(Minisign, VerifiesOnlyAnIntactSignatureByTheBuildsKey) {
  TestKey key(1), other(1), other_id(2);  // `other` shares the key identifier, not the key
  const auto data = bytes_of("#!/bin/sh\necho the new release\n");
  auto tampered = data;
  // Flips one bit and keeps the length, so nothing but the signature can notice the change.
  tampered[12] ^= 1;
  const std::string good_ed = key.signature(data, false), good_ed_hashed = key.signature(data, true);
  // The failure texts keep the reasons apart. A foreign identifier is reported as such, while a
  // foreign key under the same identifier gets as far as the signature and does not match.
  // Structural faults, such as a missing line or prefix, are found while parsing, before the data
  // is looked at.
  struct Case {
    const char* name;
    std::string signature;
    std::vector<std::uint8_t> data;
    std::string failure;  // part of the parse or verification failure; empty when it verifies
  } cases[] = {
      {"good Ed", good_ed, data, ""},
      {"good ED", good_ed_hashed, data, ""},
      {"good, as base64", base64(bytes_of(good_ed)), data, ""},
      {"good, CRLF line ends", [&] {
         // Rewrites each line end as CRLF. The added CR must not be counted as part of the trusted
         // comment, which is signed text, or the second signature would fail.
         std::string s;
         for (char ch : good_ed) s += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
         return s;
       }(), data, ""},
      {"empty file, ED", key.signature({}, true), {}, ""},
      {"wrong key id", other_id.signature(data, false), data, "made with key"},
      {"other key, same id", other.signature(data, true), data, "does not match"},
      {"tampered file, Ed", good_ed, tampered, "does not match"},
      {"tampered file, ED", good_ed_hashed, tampered, "does not match"},
      {"Ed signature presented as ED", with_line(good_ed, 1, [&] {
         // The second base64 character holds the low two bits of "E" and the high four bits of the
         // algorithm letter. With "d" (64 hex) that is 010110, a "W"; with "D" (44 hex) it is
         // 010100, a "U". Nothing else in the line changes. The failure column stays empty for
         // this case because the loop below picks it out by name.
         std::string l = line_of(good_ed, 1);
         l[1] = 'U';  // base64 of "ED" begins "RU", of "Ed" "RW"
         return l;
       }()), data, ""},
      {"tampered trusted comment",
       with_line(good_ed, 2, "trusted comment: timestamp:1765000000\tfile:other"), data,
       "trusted comment"},
      {"empty", "", data, "not a minisign signature"},
      {"three lines", good_ed.substr(0, good_ed.rfind('\n', good_ed.size() - 2)), data,
       "not a minisign signature"},
      {"no untrusted comment", with_line(good_ed, 0, "comment: x"), data, "not a minisign"},
      {"no trusted comment prefix", with_line(good_ed, 2, "timestamp:1"), data, "not a minisign"},
      {"signature line not base64", with_line(good_ed, 1, "@@@@"), data, "malformed"},
      {"signature line short", with_line(good_ed, 1, line_of(good_ed, 1).substr(0, 60)), data,
       "malformed"},
      {"unknown algorithm", with_line(good_ed, 1, [&] {
         // 74 bytes is the full length of a signature line, 2 + 8 + 64, so the refusal has to come
         // from the letters "Xd" and not from the size.
         std::vector<std::uint8_t> b = {'X', 'd'};
         b.resize(74, 1);
         return base64(b);
       }()), data, "unknown algorithm"},
      {"global signature short", with_line(good_ed, 3, "AAAA"), data, "global signature"},
      {"too long", std::string(20000, 'A'), data, "too long"},
  };
  auto pk = parse_public_key(key.setting());
  ASSERT_TRUE(pk.value) << pk.error;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sig = parse_signature(c.signature);
    // The first step that fails supplies the text: the parse error when the signature cannot be
    // read, otherwise the result of the verification. An empty text means that both went through.
    std::string failure = sig.value ? verify_signature(*pk.value, *sig.value, c.data).value_or("")
                                    : sig.error;
    if (std::string_view(c.name) == "Ed signature presented as ED") {
      // Claiming the other algorithm makes a good signature fail: the hash is not the data.
      EXPECT_NE(failure.find("does not match"), std::string::npos) << failure;
    } else if (c.failure.empty()) {
      EXPECT_EQ(failure, "");
    } else {
      EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
    }
  }
}

// ---- checking, downloading and installing ---------------------------------------------------------

TEST(UpdateCheck, FailsWithoutFeedOrKeyBeforeAnyTransfer) {
  TestKey key(3);
  // Each case lists the endpoints, the public key and the certificate file. The order of the
  // checks shows in the answers: with neither feed nor key the missing feed is named, and a bad
  // key is reported before any address is tried. The last two cases have a good key, so only the
  // address can stop them.
  struct Case {
    const char* name;
    UpdateSettings settings;
    std::string failure;
  } cases[] = {
      {"no feed", {{}, key.setting(), ""}, "No updater endpoints"},
      {"no feed, no key", {{}, "", ""}, "No updater endpoints"},
      {"no key", {{"https://updates.example/releases/latest.json"}, "", ""}, "Updates are refused"},
      {"bad key", {{"https://updates.example/releases/latest.json"}, "AAAA", ""}, "Updates are refused"},
      {"http feed", {{"http://updates.example/releases/latest.json"}, key.setting(), ""},
       "Cannot read the update feed: Refused a non-https address: "
       "http://updates.example/releases/latest.json"},
      {"file feed", {{"file:///etc/hostname"}, key.setting(), ""}, "Refused a non-https address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FeedChoice choice = check_for_update(c.settings, "1.24.6");
    EXPECT_FALSE(choice.offer);
    EXPECT_NE(choice.error.find(c.failure), std::string::npos) << choice.error;
  }
}

// A folder with a copy of an executable (this machine's `true`) standing for the installed
// program.
struct InstalledProgram {
  // `dir` has to stay declared before `program`: members are initialised in the order of
  // declaration, and the path of `program` is taken from `dir`.
  TempDir dir;
  fs::path program = dir / "yarvo-viewer";
  std::vector<unsigned char> original;

  InstalledProgram() {
    fs::copy_file("/bin/true", program);
    fs::permissions(program, fs::perms(0755));
    // Kept so that a test can compare the whole program byte for byte after an attempt that must
    // not change it.
    original = yarvo::test::read_bytes(program);
  }
  std::vector<std::string> folder() const {
    // The names come in whatever order the file system gives, so the test that expects a longer
    // list sorts both sides first.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
    return names;
  }
};

// Describes a release whose address is not fetched by the install tests, which write the bytes
// into the staged file directly. Tests that do download put their own address in.
Offer offer_for(const std::string& signature) {
  Offer offer;
  offer.version = "1.25.0";
  offer.current_version = "1.24.6";
  offer.url = "https://updates.example/yarvo-1.25.0";
  offer.signature = signature;
  return offer;
}

TEST(UpdateInstall, VerifiedReleaseReplacesTheProgramInOneStep) {
  TestKey key(4);
  InstalledProgram installed;
  const auto release = bytes_of("#!/bin/sh\necho 1.25.0\n");
  UpdateSettings settings{{"https://updates.example/releases/latest.json"}, key.setting(), ""};
  // The second round installs over the release that the first one put in place, so replacing is
  // also shown to work on a program that was itself an update.
  for (bool prehashed : {false, true}) {
    SCOPED_TRACE(prehashed ? "ED" : "Ed");
    std::string error;
    auto staged = StagedFile::create(installed.program, error);
    ASSERT_TRUE(staged) << error;
    // The new file must lie in the program's own folder. A rename replaces its target in one step
    // only within one file system, and a general temporary folder may be on another.
    EXPECT_EQ(staged->path().parent_path(), installed.dir.path());
    // `append` returns the failure, if there is one, so a false value means that the bytes were
    // written.
    ASSERT_FALSE(staged->append(release));
    auto failure = install_release(settings, offer_for(key.signature(release, prehashed)), *staged);
    ASSERT_FALSE(failure) << *failure;
    EXPECT_EQ(yarvo::test::read_bytes(installed.program),
              std::vector<unsigned char>(release.begin(), release.end()));
    // The replacement needs the program's mode as well as its bytes; without the execute bits it
    // could not be started.
    EXPECT_EQ(fs::status(installed.program).permissions(), fs::perms(0755));
    EXPECT_EQ(installed.folder(), std::vector<std::string>{"yarvo-viewer"});
  }
}

TEST(UpdateInstall, AnyFailureLeavesTheProgramByteIdenticalAndNoTemporaryFile) {
  TestKey key(5), stranger(6);
  const auto release = bytes_of("#!/bin/sh\necho 1.25.0\n");
  auto tampered = release;
  // Changes the last byte and keeps the length, so comparing sizes would not reveal it.
  tampered.back() = '!';
  const std::string feed_address = "https://updates.example/releases/latest.json";
  struct Case {
    const char* name;
    UpdateSettings settings;
    std::vector<std::uint8_t> staged;
    std::string signature;
    std::string failure;
  } cases[] = {
      {"tampered release", {{feed_address}, key.setting(), ""}, tampered,
       key.signature(release, true), "does not match"},
      {"signed by another key", {{feed_address}, key.setting(), ""}, release,
       stranger.signature(release, false), "made with key"},
      {"malformed signature", {{feed_address}, key.setting(), ""}, release, "untrusted comment: x\n",
       "not a minisign signature"},
      {"no key in the build", {{feed_address}, "", ""}, release, key.signature(release, false),
       "Updates are refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstalledProgram installed;
    {
      // The staged file lives only in this inner scope. Once it ends, the temporary file must be
      // gone, and the folder is checked after that.
      std::string error;
      auto staged = StagedFile::create(installed.program, error);
      ASSERT_TRUE(staged) << error;
      ASSERT_FALSE(staged->append(c.staged));
      auto failure = install_release(c.settings, offer_for(c.signature), *staged);
      ASSERT_TRUE(failure);
      // The text is checked as well, so a case cannot pass because something else went wrong
      // earlier.
      EXPECT_NE(failure->find(c.failure), std::string::npos) << *failure;
    }
    EXPECT_EQ(yarvo::test::read_bytes(installed.program), installed.original);
    EXPECT_EQ(installed.folder(), std::vector<std::string>{"yarvo-viewer"});
  }
}

TEST(UpdateInstall, ReplacingAFolderFailsAndRemovesTheTemporaryFile) {
  // The rename itself failing: the target is a folder with something in it.
  TempDir dir;
  fs::create_directory(dir / "yarvo-viewer");
  yarvo::test::write_text(dir / "yarvo-viewer" / "keep", "keep");
  std::string error;
  auto staged = StagedFile::create(dir / "yarvo-viewer", error);
  ASSERT_TRUE(staged) << error;
  ASSERT_FALSE(staged->append(bytes_of("new")));
  // Calls install() on the staged file directly, going round the signature check of
  // install_release, so that the replacement itself is the step that fails.
  auto failure = staged->install();
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->find("replacing the program"), std::string::npos) << *failure;
  EXPECT_EQ(yarvo::test::read_text(dir / "yarvo-viewer" / "keep"), "keep");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  // `staged` is still alive at this point, so the failed install() must have removed the temporary
  // file itself; waiting for the destructor would leave the name in this list.
  EXPECT_EQ(names, std::vector<std::string>{"yarvo-viewer"});
}

TEST(UpdateInstall, OnlyTheProgramsOwnLeftoversAreRemovedNextTime) {
  InstalledProgram installed;
  // A download cut short leaves ".yarvo-viewer.update-" + 8 letters or digits; nothing else
  // beside the program is ours to remove, however much it looks like a temporary file.
  const std::vector<std::string> leftovers = {".yarvo-viewer.update-ab12CD34",
                                              ".yarvo-viewer.update-00000000"};
  // Apart from the unrelated names, the near misses differ from the pattern in one respect: seven
  // or nine characters at the end, a hyphen among them, no leading dot, another program's name, or
  // another word in place of "update".
  const std::vector<std::string> kept = {
      ".ya~ab12cd34",  // another program's (or an editor's) temporary file
      ".ya~notes.txt", "ya~abcd1234", ".yarvo-viewer.yarvo-ab12cd34", ".yarvo-viewer.update-ab12cd3",
      ".yarvo-viewer.update-ab12cd345", ".yarvo-viewer.update-ab12-d34", ".other-app.update-ab12cd34",
      "yarvo-viewer.update-ab12cd34", "photo.jpg"};
  for (const auto& name : leftovers) yarvo::test::write_text(installed.dir / name, "left by a killed download");
  for (const auto& name : kept) yarvo::test::write_text(installed.dir / name, "keep");
  // "folder12" and "link1234" have eight characters each, so these two names fit the pattern and
  // only their file type keeps them from being removed.
  fs::create_directory(installed.dir / ".yarvo-viewer.update-folder12");  // not a regular file
  // The link leads to photo.jpg, a regular file created above. A check that followed it would take
  // it for a leftover, so the entry itself has to be examined.
  fs::create_symlink("photo.jpg", installed.dir / ".yarvo-viewer.update-link1234");
  std::string error;
  // Creating a staged file is the step that clears old leftovers, and it must not count the file
  // it has just made among them.
  auto staged = StagedFile::create(installed.program, error);
  ASSERT_TRUE(staged) << error;
  EXPECT_TRUE(is_staged_name("yarvo-viewer", staged->path().filename()));
  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), {"yarvo-viewer", ".yarvo-viewer.update-folder12",
                                   ".yarvo-viewer.update-link1234", staged->path().filename()});
  std::sort(expected.begin(), expected.end());
  auto names = installed.folder();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expected);
  for (const auto& name : kept) EXPECT_EQ(yarvo::test::read_text(installed.dir / name), "keep") << name;
}

// While it lives, this thread is held to the permission bits of files and folders even when it
// runs as root (which otherwise writes into read-only folders).
class PermissionBitsHold {
 public:
  // Saves the thread's capabilities and takes away the two that let root pass over permission
  // bits. Only the effective set is reduced; the permitted set stays as it was, and that is what
  // allows the destructor to raise them again. The raw calls act on the calling thread, so the
  // object must be destroyed on the thread that made it.
  PermissionBitsHold() {
    syscall(SYS_capget, &header_, saved_);
    __user_cap_data_struct held[2] = {saved_[0], saved_[1]};
    // Both capabilities have numbers below 32, so their bits lie in the first of the two 32-bit
    // words.
    held[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    syscall(SYS_capset, &header_, held);
  }
  ~PermissionBitsHold() { syscall(SYS_capset, &header_, saved_); }
  PermissionBitsHold(const PermissionBitsHold&) = delete;
  PermissionBitsHold& operator=(const PermissionBitsHold&) = delete;

 private:
  // Version 3 of the interface spreads its bits over two data structures, hence the arrays of two.
  // Process number 0 stands for the calling thread.
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
};

TEST(UpdateInstall, UnwritableFolderIsAClearFailure) {
  InstalledProgram installed;
  // Declared after `installed` and so destroyed before it: the capabilities are back by the time
  // the folder is deleted.
  PermissionBitsHold held;
  fs::permissions(installed.dir.path(), fs::perms(0555));
  std::string error;
  auto staged = StagedFile::create(installed.program, error);
  // Makes the folder writable again straight after the attempt, so that the files in it can be
  // deleted at the end of the test.
  fs::permissions(installed.dir.path(), fs::perms(0755));
  EXPECT_FALSE(staged);
  EXPECT_NE(error.find("Cannot write the update beside"), std::string::npos) << error;
  // 13 is EACCES on Linux. Without the reduced capabilities a run as root would create the file
  // and never see this error.
  EXPECT_NE(error.find("(os error 13)"), std::string::npos) << error;
}

TEST(UpdateDownload, NonHttpsReleaseAddressIsRefusedAndLeavesNothing) {
  TestKey key(7);
  InstalledProgram installed;
  UpdateSettings settings{{"https://updates.example/releases/latest.json"}, key.setting(), ""};
  for (const char* url : {"http://updates.example/yarvo", "file:///bin/true", "ftp://u.example/y"}) {
    SCOPED_TRACE(url);
    Offer offer = offer_for(key.signature(bytes_of("x"), false));
    offer.url = url;
    int events = 0;
    // All three callbacks raise the same counter, so a count of zero proves that the address was
    // refused before anything was reported to the caller.
    DownloadEvents counted{[&](auto) { ++events; }, [&](auto) { ++events; }, [&] { ++events; }};
    std::string error;
    auto staged = download_release(settings, offer, installed.program, counted, error);
    EXPECT_FALSE(staged);
    EXPECT_NE(error.find("Cannot download the update: Refused a non-https address"),
              std::string::npos)
        << error;
    EXPECT_EQ(events, 0);
    EXPECT_EQ(yarvo::test::read_bytes(installed.program), installed.original);
    EXPECT_EQ(installed.folder(), std::vector<std::string>{"yarvo-viewer"});
  }
}

// ---- transfers from a local server ------------------------------------------------------------

using yarvo::test::bounded;
using yarvo::test::Gate;
using yarvo::test::HttpsExchange;
using yarvo::test::HttpsTestServer;

constexpr auto kGateBound = std::chrono::seconds(30);  // only against a hang, never reached

// A feed and a signed release served from this machine, and the settings that point at them;
// transfers give up after 2 s without a byte (the program's own settings wait 30 s).
struct LocalRelease {
  TestKey key{9};
  HttpsTestServer server;
  // Large enough to come in many pieces.
  std::string release = "#!/bin/sh\necho 1.25.0\n" + std::string(300000, 'x');
  UpdateSettings settings;

  LocalRelease() {
    ::setenv("NO_PROXY", "127.0.0.1", 1);  // no proxy of the test machine's stands in between
    settings.endpoints = {server.url("/latest.json")};
    settings.pubkey = key.setting();
    // The server's certificate is checked against this authority, so the transfers keep normal
    // certificate checking and need no switch to turn it off.
    settings.ca_file = server.ca_file();
    settings.stall_seconds = 2;
  }
  Offer offer() const {
    // Signs the whole release again on each call. Ed25519 gives the same signature for the same
    // key and message, so separate calls make equal offers.
    Offer offer = offer_for(key.signature(bytes_of(release), true));
    offer.url = server.url("/release");
    return offer;
  }
  std::string feed_text() const {
    const Offer o = offer();
    return nlohmann::json{{"version", o.version},
                          {"platforms", {{"linux-x86_64", {{"url", o.url}, {"signature", o.signature}}}}}}
        .dump();
  }
  // Carries the staged file out of download() by move. The file and its lock last only as long as
  // this object, so a test must hold on to it until the release is installed.
  struct Download {
    std::optional<StagedFile> staged;
    std::string error;
  };
  Download download(const Offer& offer, const fs::path& target) {
    std::string error;
    // The empty events show that a download works without anyone listening to its progress.
    auto staged = download_release(settings, offer, target, {}, error);
    return Download{std::move(staged), error};
  }
};

// The ways a server stops answering: the first request at a path gets one of these, later
// ones the whole answer.
struct Stall {
  const char* name;
  std::function<void(HttpsExchange&, const std::string& body)> answer;  // empty: no handshake
};
// Each entry stops the exchange at a later point than the one before. The last two announce the
// full length first, so the client knows that bytes are still due. The first has no function
// because a connection without a handshake never reaches a route; the tests use silent_url for it.
const Stall kStalls[] = {
    {"no handshake", nullptr},
    {"no answer", [](HttpsExchange& x, const std::string&) { x.hold(); }},
    {"headers only",
     [](HttpsExchange& x, const std::string& body) {
       x.send_head(body.size());
       x.hold();
     }},
    {"part of the body",
     [](HttpsExchange& x, const std::string& body) {
       x.send_head(body.size());
       x.send(std::string_view(body).substr(0, body.size() / 4));
       x.hold();
     }},
};

// Serves `body` at `path`, stalling the first request the way `stall` says.
void serve_after_stall(HttpsTestServer& server, const std::string& path, const std::string& body,
                       const Stall& stall) {
  // The route outlives this call, so it holds copies of the body and the stall. The counter is
  // shared through a pointer so that copies of the handler still count together, and an atomic
  // cannot be copied anyway.
  auto requests = std::make_shared<std::atomic<int>>(0);
  server.route(path, [requests, body, stall](HttpsExchange& x) {
    // Only the first request is stalled. When there is no function to call, every request is
    // answered in full, so the retry after a silent connection succeeds too.
    if (stall.answer && (*requests)++ == 0) stall.answer(x, body);
    else x.answer(body);
  });
}

// What libcurl says when nothing arrives in time, while connecting or later.
bool is_stall_text(const std::string& text) {
  // Several phrases are accepted because the wording depends on the stage: a limit on connecting
  // and a limit on slow transfers are reported differently.
  return text.find("too slow") != std::string::npos || text.find("timed out") != std::string::npos ||
         text.find("timeout") != std::string::npos;
}

// Reads the defaults from untouched settings, since the tests that follow override them with
// smaller values and would not notice a change.
TEST(UpdateTransfer, ProgramWaitsHalfAMinuteForAByteAndTakesUpTo1GiB) {
  EXPECT_EQ(UpdateSettings{}.stall_seconds, 30);
  EXPECT_EQ(UpdateSettings{}.max_release_bytes, 1024ull * 1024 * 1024);
}

TEST(UpdateTransfer, StalledFeedFailsWithTheFeedsTextAndTheNextCheckSucceeds) {
  for (const auto& stall : kStalls) {
    SCOPED_TRACE(stall.name);
    LocalRelease local;
    serve_after_stall(local.server, "/latest.json", local.feed_text(), stall);
    UpdateSettings stalled = local.settings;
    // A silent connection needs its own address. local.settings keeps the real one, which the
    // retry below uses.
    if (!stall.answer) stalled.endpoints = {local.server.silent_url("/latest.json")};
    FeedChoice failed = bounded(local.server, [&] { return check_for_update(stalled, "1.24.6"); });
    EXPECT_FALSE(failed.offer);
    // The prefix tells a failed feed from a failed download, which may end in the same text from
    // libcurl.
    EXPECT_EQ(failed.error.rfind("Cannot read the update feed: ", 0), 0u) << failed.error;
    EXPECT_TRUE(is_stall_text(failed.error)) << failed.error;

    FeedChoice retried = bounded(local.server, [&] { return check_for_update(local.settings, "1.24.6"); });
    ASSERT_TRUE(retried.offer) << retried.error;
    EXPECT_EQ(retried.offer->version, "1.25.0");
  }
}

TEST(UpdateTransfer, StalledDownloadFailsLeavesNothingAndTheNextDownloadInstalls) {
  for (const auto& stall : kStalls) {
    SCOPED_TRACE(stall.name);
    LocalRelease local;
    InstalledProgram installed;
    // One route serves both attempts: the first request meets the stall and the next one gets the
    // whole release.
    serve_after_stall(local.server, "/release", local.release, stall);
    Offer stalled = local.offer();
    if (!stall.answer) stalled.url = local.server.silent_url("/release");
    auto failed = bounded(local.server, [&] { return local.download(stalled, installed.program); });
    EXPECT_FALSE(failed.staged);
    EXPECT_EQ(failed.error.rfind("Cannot download the update: ", 0), 0u) << failed.error;
    EXPECT_TRUE(is_stall_text(failed.error)) << failed.error;
    // Part of the release may already have been written when the stall began, so a failed download
    // has to remove its temporary file.
    EXPECT_EQ(installed.folder(), std::vector<std::string>{"yarvo-viewer"});

    auto retried = bounded(local.server, [&] { return local.download(local.offer(), installed.program); });
    ASSERT_TRUE(retried.staged) << retried.error;
    // Installing verifies the signature over all the bytes, so this also shows that nothing from
    // the broken attempt got into the second file.
    ASSERT_FALSE(install_release(local.settings, local.offer(), *retried.staged));
    EXPECT_EQ(yarvo::test::read_text(installed.program), local.release);
  }
}

TEST(UpdateDownload, ASecondInstallationIsRefusedWhileTheFirstDownloadsAndTheFirstInstalls) {
  LocalRelease local;
  local.settings.stall_seconds = 30;  // the first download waits at the gate meanwhile
  InstalledProgram installed;
  // The two gates make the overlap certain without any sleeping: one tells the test that the first
  // download is under way, the other holds back its second half until the refusal has been
  // checked.
  Gate first_half_sent, rest;
  std::atomic<int> requests{0};
  const std::string& body = local.release;
  local.server.route("/release", [&](HttpsExchange& x) {
    // A further request is answered at once and does not wait at the gate. If the second download
    // were let through, it would finish and fail the checks below instead of hanging.
    if (requests++ > 0) {
      x.answer(body);
      return;
    }
    x.send_head(body.size());
    x.send(std::string_view(body).substr(0, body.size() / 2));
    first_half_sent.open();
    rest.wait(kGateBound);
    x.send(std::string_view(body).substr(body.size() / 2));
  });
  // Forces a thread of its own. A deferred launch would not start until get() is called, and the
  // gate awaited next would never open.
  auto first = std::async(std::launch::async, [&] { return local.download(local.offer(), installed.program); });
  ASSERT_TRUE(first_half_sent.wait(kGateBound));
  const auto during_first = installed.folder();
  ASSERT_EQ(during_first.size(), 2u);  // the program and the first's download

  auto second = bounded(local.server, [&] { return local.download(local.offer(), installed.program); });
  EXPECT_FALSE(second.staged);
  EXPECT_EQ(second.error, kUpdateInProgressText);
  // The first download's temporary file has the very form of a leftover, so the refused attempt
  // must not sweep it away while it is still being written.
  EXPECT_EQ(installed.folder(), during_first);
  rest.open();

  auto done = first.get();
  ASSERT_TRUE(done.staged) << done.error;
  // The first download still holds its lock here, so installing has to work with the lock taken by
  // the same staged file.
  auto failure = install_release(local.settings, local.offer(), *done.staged);
  ASSERT_FALSE(failure) << *failure;
  EXPECT_EQ(yarvo::test::read_text(installed.program), local.release);
  EXPECT_EQ(installed.folder(), std::vector<std::string>{"yarvo-viewer"});
  done.staged.reset();  // its lock is gone with it: the next installation may start
  std::string error;
  EXPECT_TRUE(StagedFile::create(installed.program, error)) << error;
}

TEST(UpdateDownload, BodyGrowingPastTheLimitWithoutALengthIsRefused) {
  LocalRelease local;
  // 256 × 1024 is 262144, the number in the expected text.
  local.settings.max_release_bytes = 256 * 1024;
  InstalledProgram installed;
  std::atomic<std::size_t> sent{0};
  local.server.route("/release", [&](HttpsExchange& x) {
    const std::string piece(16 * 1024, 'x');
    // Sending no length leaves the client nothing to refuse in advance, so it has to count the
    // bytes as they arrive and break off by itself.
    if (!x.send_head(std::nullopt)) return;
    while (x.send(piece)) sent += piece.size();  // until the client goes away
  });
  auto refused = bounded(local.server, [&] { return local.download(local.offer(), installed.program); });
  EXPECT_FALSE(refused.staged);
  EXPECT_EQ(refused.error, "Cannot download the update: Refused a download larger than 262144 bytes");
  EXPECT_EQ(installed.folder(), std::vector<std::string>{"yarvo-viewer"});
  EXPECT_EQ(yarvo::test::read_bytes(installed.program), installed.original);
}

}  // namespace
