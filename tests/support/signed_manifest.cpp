/*
 * Builds manifest JSON by plain string concatenation and signs it with a libsodium Ed25519 key
 * pair. The document and a detached signature, each as standard base64, are wrapped into the
 * served envelope. The TestSigner constructor starts libsodium and creates the keys that
 * publicKeyText and both envelope methods then use.
 */
#include "support/signed_manifest.h"

#include <sodium.h>
#include <stdexcept>

namespace baulotse::testing {

namespace {

std::string base64(const unsigned char* data, std::size_t size) {
    // sodium_base64_ENCODED_LEN counts the zero that sodium_bin2base64 writes at the end; 32 key
    // bytes give 45, then 44 characters after the resize.
    std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // the terminating zero
    return out;
}

std::string base64(std::string_view text) {
    return base64(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// No escaping is done, so values containing quotes or backslashes would not give valid JSON.
std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

} // namespace

std::string manifestDocument(const ManifestFields& f) {
    std::string doc =
        "{\"schema\":1,\"published\":" + quoted(f.published) + ",\"domain\":" + quoted(f.domain);
    // An empty operator field leaves its key out of the document entirely.
    if (!f.operatorGitHub.empty()) {
        doc += ",\"operator_github\":" + quoted(f.operatorGitHub);
    }
    if (!f.operatorEmail.empty()) {
        doc += ",\"operator_email\":" + quoted(f.operatorEmail);
    }
    // Sizes are written as bare JSON numbers, and every other field as a string.
    doc += ",\"template\":{\"version\":" + quoted(f.templateVersion) +
           ",\"file\":" + quoted(f.templateFile) + ",\"sha256\":" + quoted(f.templateSHA256) +
           ",\"size\":" + std::to_string(f.templateSize) + "}";
    doc += ",\"app\":{\"version\":" + quoted(f.appVersion) + ",\"file\":" + quoted(f.appFile) +
           ",\"sha256\":" + quoted(f.appSHA256) + ",\"size\":" + std::to_string(f.appSize) + "}}";
    return doc;
}

std::string sha256Hex(std::string_view data) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // Each byte becomes two digits, high half first: 0xA7 gives "a7".
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : digest) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

TestSigner::TestSigner() {
    // libsodium must be started before any key generation; it reports failure with a negative
    // result.
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium cannot start");
    }
    crypto_sign_keypair(public_.data(), secret_.data());
}

std::string TestSigner::publicKeyText() const {
    return base64(public_.data(), public_.size());
}

std::string TestSigner::envelope(std::string_view document) const {
    // An honest envelope is the foreign case with the signed bytes equal to the payload.
    return envelopeWithForeignSignature(document, document);
}

std::string TestSigner::envelopeWithForeignSignature(std::string_view document,
                                                     std::string_view signedBytes) const {
    unsigned char signature[crypto_sign_BYTES];
    // The signature covers signedBytes while the payload carries document, so checking the payload
    // against it fails whenever the two differ.
    crypto_sign_detached(signature, nullptr,
                         reinterpret_cast<const unsigned char*>(signedBytes.data()),
                         signedBytes.size(), secret_.data());
    return "{\"payload\":" + quoted(base64(document)) +
           ",\"signature\":" + quoted(base64(signature, sizeof signature)) + "}";
}

} // namespace baulotse::testing
