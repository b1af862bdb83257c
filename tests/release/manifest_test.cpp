// Decoding, signature check and validation of the signed manifest.

#include "internal/release/release.h"

#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <sodium.h>

namespace baulotse::release {
namespace {

struct KeyPair {
    PublicKey pub{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret{};
};

KeyPair makeKeyPair() {
    EXPECT_GE(sodium_init(), 0);
    KeyPair k;
    crypto_sign_keypair(k.pub.data(), k.secret.data());
    return k;
}

const std::string digestA(64, 'a');
const std::string digestB = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

/// A valid document as a publisher might write it: white space, its own key order.
std::string document(std::string_view schema = "1",
                     std::string_view published = R"("2024-05-01T10:30:00+02:00")",
                     std::string_view templateExtra = "", bool withApp = true) {
    std::string doc = "{\n  \"schema\": " + std::string(schema) + ",\n";
    if (!published.empty())
        doc += "  \"published\": " + std::string(published) + ",\n";
    doc += R"(  "domain": "apps.example.com",
  "operator_github": "example-ops",
  "operator_email": "ops@example.com",
  "template": {"version": "1.2.0", "file": "vorlage-1.2.0.zip", "sha256": ")" +
           digestA + R"(", "size": 1234)" + std::string(templateExtra) + "}";
    if (withApp)
        doc += R"(,
  "app": {"version": "1.0.1", "file": "Baulotse-1.0.1.exe", "sha256": ")" +
               digestB + R"(", "size": 5000000})";
    doc += "\n}\n";
    return doc;
}

/// The envelope text with a signature made directly with libsodium over `signedBytes`,
/// carrying `payloadText` as its payload.
std::string envelopeOf(std::string_view payloadText, std::string_view signedBytes,
                       const KeyPair& keys) {
    std::array<std::uint8_t, crypto_sign_BYTES> sig{};
    crypto_sign_detached(sig.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(signedBytes.data()),
                         signedBytes.size(), keys.secret.data());
    return R"({"payload":")" + std::string(payloadText) + R"(","signature":")" + EncodeBase64(sig) +
           "\"}";
}

std::string sealed(std::string_view doc, const KeyPair& keys) {
    return envelopeOf(EncodeBase64(doc), doc, keys);
}

class VerifyTest : public ::testing::Test {
protected:
    KeyPair keys = makeKeyPair();

    std::string errorOf(std::string_view data) {
        auto m = Verify(data, keys.pub);
        EXPECT_FALSE(m.has_value()) << data;
        return m ? std::string() : m.error();
    }
};

TEST_F(VerifyTest, AcceptsASignedManifest) {
    auto m = Verify(sealed(document(), keys), keys.pub);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->Schema, 1);
    EXPECT_EQ(m->Published.Text(), "2024-05-01T10:30:00+02:00");
    EXPECT_EQ(m->Published.Format(), "2024-05-01T10:30:00+02:00");
    EXPECT_EQ(m->Domain, "apps.example.com");
    EXPECT_EQ(m->OperatorGitHub, "example-ops");
    EXPECT_EQ(m->OperatorEmail, "ops@example.com");
    EXPECT_EQ(m->Template.Version, "1.2.0");
    EXPECT_EQ(m->Template.File, "vorlage-1.2.0.zip");
    EXPECT_EQ(m->Template.SHA256, digestA);
    EXPECT_EQ(m->Template.Size, 1234);
    EXPECT_EQ(m->App.Version, "1.0.1");
    EXPECT_EQ(m->App.Size, 5000000);
}

TEST_F(VerifyTest, PublishedTimeWithALongFractionIsKeptAsWritten) {
    const std::string_view published = "2024-05-01T10:30:00.123456789012+02:00";
    auto m = Verify(sealed(document("1", "\"" + std::string(published) + "\""), keys), keys.pub);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->Published.Text(), published);
    EXPECT_EQ(m->Published.Nanoseconds(), 123456789u);
    EXPECT_NE(Marshal(*m).find(published), std::string::npos) << Marshal(*m);
}

TEST_F(VerifyTest, KeyIsCheckedFirst) {
    const std::array<std::uint8_t, 31> shortKey{};
    const std::array<std::uint8_t, 33> longKey{};
    EXPECT_EQ(Verify("not even json", shortKey).error(), "invalid public key");
    EXPECT_EQ(Verify(sealed(document(), keys), longKey).error(), "invalid public key");
}

TEST_F(VerifyTest, SizeLimitComesBeforeDecoding) {
    std::string data = sealed(document(), keys);
    ASSERT_LT(data.size(), maxManifestSize);
    data.resize(maxManifestSize, ' '); // trailing white space is allowed
    auto m = Verify(data, keys.pub);
    EXPECT_TRUE(m) << m.error();

    data += ' ';
    EXPECT_EQ(errorOf(data), "manifest too large");
    EXPECT_EQ(errorOf(std::string(maxManifestSize + 1, '!')), "manifest too large");
}

TEST_F(VerifyTest, EnvelopeMustBeOneObjectOfTheTwoKeys) {
    const std::string good = sealed(document(), keys);
    const std::string prefix = "invalid manifest envelope: ";

    EXPECT_EQ(errorOf(good + good), prefix + "unexpected trailing data");
    EXPECT_EQ(errorOf(good + " x"), prefix + "unexpected trailing data");
    EXPECT_TRUE(Verify(good + " \r\n\t\n", keys.pub));

    std::string withComment = good;
    withComment.insert(1, R"("comment":"hi",)");
    EXPECT_EQ(errorOf(withComment), prefix + R"(unknown key "comment")");

    const std::array<std::string_view, 7> malformed{"",
                                                    "null",
                                                    "[]",
                                                    "\"payload\"",
                                                    R"({"payload":"", )",
                                                    R"({"payload":1,"signature":""})",
                                                    R"({"Payload":"","signature":""})"};
    for (std::string_view data : malformed) {
        const std::string error = errorOf(data);
        EXPECT_TRUE(error.starts_with(prefix) && error.size() > prefix.size()) << error;
    }
}

TEST_F(VerifyTest, PayloadMustBeStrictStandardBase64) {
    const std::string doc = document();
    std::string unpadded = EncodeBase64(doc);
    ASSERT_TRUE(unpadded.ends_with("="));
    unpadded.erase(unpadded.find('='));
    EXPECT_EQ(errorOf(envelopeOf(unpadded, doc, keys)), "invalid manifest payload");

    // "???~~~" encodes to "Pz8/fn5+"; the URL-safe form uses "_" and "-".
    EXPECT_EQ(errorOf(envelopeOf("Pz8_fn5-", "???~~~", keys)), "invalid manifest payload");
    EXPECT_EQ(errorOf(envelopeOf("Pz8/fn5+ ", "???~~~", keys)), "invalid manifest payload");

    // Line feeds (written escaped in JSON) may wrap the payload.
    std::string wrapped = EncodeBase64(doc);
    for (std::size_t at = 60; at < wrapped.size(); at += 62)
        wrapped.insert(at, "\\n");
    auto m = Verify(envelopeOf(wrapped, doc, keys), keys.pub);
    EXPECT_TRUE(m) << m.error();
}

TEST_F(VerifyTest, SignatureMustCoverTheExactBytes) {
    const std::string doc = document();
    const KeyPair other = makeKeyPair();

    EXPECT_EQ(errorOf(sealed(doc, other)), "invalid manifest signature");

    // The same document re-serialised compactly: same meaning, other bytes.
    std::string compact = Marshal(*Verify(sealed(doc, keys), keys.pub));
    ASSERT_NE(compact, doc);
    EXPECT_EQ(errorOf(envelopeOf(EncodeBase64(doc), compact, keys)), "invalid manifest signature");

    std::array<std::uint8_t, crypto_sign_BYTES> sig{};
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(doc.data()),
                         doc.size(), keys.secret.data());
    const std::string payload = EncodeBase64(doc);
    const auto withSignature = [&](std::string_view signature) {
        return R"({"payload":")" + payload + R"(","signature":")" + std::string(signature) + "\"}";
    };
    EXPECT_TRUE(Verify(withSignature(EncodeBase64(sig)), keys.pub));
    EXPECT_EQ(errorOf(withSignature(EncodeBase64(std::span(sig).first(63)))),
              "invalid manifest signature");
    std::string unpadded = EncodeBase64(sig);
    unpadded.erase(unpadded.find('='));
    EXPECT_EQ(errorOf(withSignature(unpadded)), "invalid manifest signature");
    EXPECT_EQ(errorOf(withSignature("")), "invalid manifest signature");
    sig[10] ^= 1;
    EXPECT_EQ(errorOf(withSignature(EncodeBase64(sig))), "invalid manifest signature");
}

TEST_F(VerifyTest, ContentErrorsCarryTheReaderMessage) {
    const std::string prefix = "invalid manifest content: ";
    const std::array<std::pair<std::string, std::string>, 10> cases{{
        {document("1.0"), R"("schema")"},
        {document("1e0"), R"("schema")"},
        {document("\"1\""), R"("schema")"},
        {document("1", R"("2024-05-01 10:30:00Z")"), R"("published")"},
        {document("1", "1714552200"), R"("published")"},
        {document("1", R"("2024-05-01T10:30:00+02:00")", R"(, "extra": 1)"), "template.extra"},
        {document("1", R"("2024-05-01T10:30:00+02:00")", R"(, "size": 9223372036854775808)"),
         "template.size"},
        {document("1", R"("2024-05-01T10:30:00+02:00")", R"(, "version": 1)"), "template.version"},
        {document() + "{}", "unexpected trailing data"},
        {"[" + document() + "]", "object"},
    }};
    for (const auto& [doc, mention] : cases) {
        const std::string error = errorOf(sealed(doc, keys));
        EXPECT_TRUE(error.starts_with(prefix)) << error;
        EXPECT_NE(error.find(mention), std::string::npos) << error;
    }
    EXPECT_EQ(errorOf(sealed(document() + "{}", keys)), prefix + "unexpected trailing data");
}

TEST_F(VerifyTest, ValidationErrorsAreReturnedUnchanged) {
    EXPECT_EQ(errorOf(sealed(document("2"), keys)), "unsupported manifest schema");
    EXPECT_EQ(errorOf(sealed(document("1", ""), keys)), "missing publication time");
    EXPECT_EQ(errorOf(sealed(document("1", "null"), keys)), "missing publication time");
    EXPECT_EQ(errorOf(sealed(document("1", R"("0001-01-01T00:00:00Z")"), keys)),
              "missing publication time");
    EXPECT_EQ(errorOf(sealed(document("1", R"("2024-05-01T10:30:00Z")", "", false), keys)),
              "app: invalid version");
}

// ---- Validate ---------------------------------------------------------------------------

Manifest validManifest() {
    Manifest m;
    m.Schema = 1;
    m.Published = *Timestamp::Parse("2024-05-01T10:30:00Z");
    m.Domain = "apps.example.com";
    m.Template = {.Version = "1.2.0", .File = "vorlage-1.2.0.zip", .SHA256 = digestA, .Size = 1};
    m.App = {.Version = "1.0.1", .File = "Baulotse.exe", .SHA256 = digestB, .Size = 1};
    return m;
}

TEST(Validate, RulesInOrder) {
    const std::string domain200 = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                  std::string(63, 'c') + "." + std::string(4, 'd') + ".com";
    ASSERT_EQ(domain200.size(), 200u);
    using Change = std::function<void(Manifest&)>;
    const std::array<std::pair<Change, std::string_view>, 44> cases{{
        {[](Manifest&) {}, ""},
        {[](Manifest& m) { m.Schema = 2; }, "unsupported manifest schema"},
        {[](Manifest& m) { m.Schema = 0; }, "unsupported manifest schema"},
        {[](Manifest& m) { m = Manifest{}; }, "unsupported manifest schema"},
        {[](Manifest& m) { m.Published = {}; }, "missing publication time"},
        {[](Manifest& m) { m.Published = {}, m.Domain = ""; }, "missing publication time"},
        {[](Manifest& m) { m.Domain = ""; }, "invalid domain"},
        {[](Manifest& m) { m.Domain = "Apps.example.com"; }, "invalid domain"},
        {[](Manifest& m) { m.Domain = "localhost"; }, "invalid domain"},
        {[](Manifest& m) { m.Domain = "apps-.example.com"; }, "invalid domain"},
        {[](Manifest& m) { m.Domain = "-apps.example.com"; }, "invalid domain"},
        {[](Manifest& m) { m.Domain = "example.c"; }, "invalid domain"},
        {[](Manifest& m) { m.Domain = "example.c0m"; }, "invalid domain"},
        {[](Manifest& m) { m.Domain = "ex_ample.com"; }, "invalid domain"},
        {[](Manifest& m) { m.Domain = "example.com\n"; }, "invalid domain"},
        {[](Manifest& m) { m.Domain = "b\xc3\xa4r.example.com"; }, "invalid domain"},
        {[&](Manifest& m) { m.Domain = domain200; }, ""},
        {[&](Manifest& m) { m.Domain = "e" + domain200; }, "invalid domain"},
        {[](Manifest& m) { m.Domain = "x.io"; }, ""},
        {[](Manifest& m) { m.OperatorGitHub = "-ops"; }, "invalid operator GitHub account"},
        {[](Manifest& m) { m.OperatorGitHub = "ops"; }, ""},
        {[](Manifest& m) { m.OperatorEmail = "ops@localhost"; }, "invalid operator email"},
        {[](Manifest& m) { m.OperatorEmail = "ops@example.com"; }, ""},
        {[](Manifest& m) { m.Template.Version = ""; }, "template: invalid version"},
        {[](Manifest& m) { m.Template.Version = "1.2"; }, "template: invalid version"},
        {[](Manifest& m) { m.Template.Version = "", m.Template.Size = 0; },
         "template: invalid version"},
        {[](Manifest& m) { m.Template.File = "Vorlage.ZIP"; }, ""},
        {[](Manifest& m) { m.Template.File = "vorlage..zip"; }, "template: invalid file name"},
        {[](Manifest& m) { m.Template.File = ".vorlage.zip"; }, "template: invalid file name"},
        {[](Manifest& m) { m.Template.File = "vorlage.zip.exe"; }, "template: invalid file name"},
        {[](Manifest& m) { m.Template.File = "ordner/vorlage.zip"; },
         "template: invalid file name"},
        {[](Manifest& m) { m.Template.File = std::string(97, 'v') + ".zip"; },
         "template: invalid file name"},
        {[](Manifest& m) { m.Template.File = std::string(96, 'v') + ".zip"; }, ""},
        {[](Manifest& m) { m.Template.SHA256 = std::string(64, 'A'); },
         "template: invalid checksum"},
        {[](Manifest& m) { m.Template.SHA256 = std::string(63, 'a'); },
         "template: invalid checksum"},
        {[](Manifest& m) { m.Template.Size = 0; }, "template: invalid size"},
        {[](Manifest& m) { m.Template.Size = -1; }, "template: invalid size"},
        {[](Manifest& m) { m.Template.Size = maxTemplateSize; }, ""},
        {[](Manifest& m) { m.Template.Size = maxTemplateSize + 1; }, "template: invalid size"},
        {[](Manifest& m) { m.App = {}; }, "app: invalid version"},
        {[](Manifest& m) { m.App.File = "Baulotse.zip"; }, "app: invalid file name"},
        {[](Manifest& m) { m.App.SHA256 = ""; }, "app: invalid checksum"},
        {[](Manifest& m) { m.App.Size = maxAppSize; }, ""},
        {[](Manifest& m) { m.App.Size = maxAppSize + 1; }, "app: invalid size"},
    }};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [change, expected] = cases[i];
        Manifest m = validManifest();
        change(m);
        const Status st = m.Validate();
        EXPECT_EQ(st ? std::string() : st.error(), expected) << "case " << i;
    }
}

// ---- decoding and writing ---------------------------------------------------------------

TEST(StrictDecode, NullAndAbsentKeysLeaveFieldsEmpty) {
    envelope env{.Payload = "x", .Signature = "y"};
    ASSERT_TRUE(strictDecode(R"({"payload":null})", env));
    EXPECT_EQ(env.Payload, "x");
    EXPECT_EQ(env.Signature, "y");

    Manifest m;
    ASSERT_TRUE(strictDecode(R"({"template":{"size":-5},"app":null})", m));
    EXPECT_EQ(m.Template.Size, -5);
    EXPECT_TRUE(m.Published.IsZero());
    EXPECT_EQ(m.App.Version, "");
}

TEST(StrictDecode, RefusesWhatDoesNotFitTheField) {
    const std::array<std::string_view, 9> refused{
        R"({"schema":true})",
        R"({"schema":-9223372036854775809})",
        R"({"schema":18446744073709551615})",
        R"({"template":[]})",
        R"({"template":{"file":{}}})",
        R"({"domain":"\ud800"})",
        "{\"domain\":\"\xff\"}",
        R"({"schema":1,})",
        R"({"schema":1})"
        "\x01",
    };
    for (std::string_view text : refused) {
        Manifest m;
        EXPECT_FALSE(strictDecode(text, m)) << text;
    }
    Manifest m;
    EXPECT_TRUE(strictDecode(R"({"schema":-9223372036854775808})", m));
    EXPECT_EQ(m.Schema, std::numeric_limits<std::int64_t>::min());
}

TEST(Marshal, WritesKeysInOrderAndKeepsThePublishedText) {
    Manifest m = validManifest();
    m.Published = *Timestamp::Parse("2024-05-01T10:30:00.50+02:00");
    m.OperatorEmail = "ops@example.com";
    const std::string text = Marshal(m);
    EXPECT_EQ(text, R"({"schema":1,"published":"2024-05-01T10:30:00.50+02:00",)"
                    R"("domain":"apps.example.com","operator_email":"ops@example.com",)"
                    R"("template":{"version":"1.2.0","file":"vorlage-1.2.0.zip","sha256":")" +
                        digestA +
                        R"(","size":1},"app":{"version":"1.0.1","file":"Baulotse.exe",)"
                        R"("sha256":")" +
                        digestB + R"(","size":1}})");

    Manifest back;
    ASSERT_TRUE(strictDecode(text, back));
    EXPECT_EQ(Marshal(back), text);
    EXPECT_EQ(back.Published.OffsetMinutes(), 120);
}

TEST(Sign, MakesAnEnvelopeThatVerifies) {
    const KeyPair keys = makeKeyPair();
    Manifest m = validManifest();
    m.OperatorGitHub = "example-ops";
    auto env = Sign(Marshal(m), keys.secret);
    ASSERT_TRUE(env);
    auto back = Verify(Marshal(*env), keys.pub);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(Marshal(*back), Marshal(m));

    EXPECT_EQ(Sign("{}", std::span(keys.secret).first(32)).error(), "invalid secret key");
}

} // namespace
} // namespace baulotse::release
