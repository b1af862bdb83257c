// keygen: the operator's Ed25519 key pair, and reading the secret key back.

#include "tool.h"

#include <iostream>
#include <sodium.h>
#include <sys/stat.h>

namespace baulotse::optool {

// The secret bytes are wiped when the key goes away, so they do not stay in freed memory.
SecretKey::~SecretKey() {
    sodium_memzero(bytes.data(), bytes.size());
}

release::PublicKey SecretKey::publicKey() const {
    release::PublicKey pk{};
    // A libsodium Ed25519 secret key holds its public key, which is read out of it here.
    crypto_sign_ed25519_sk_to_pk(pk.data(), bytes.data());
    return pk;
}

Status readSecretKey(const fs::path& file, SecretKey& key) {
    auto text = readFile(file);
    if (!text)
        return std::unexpected(text.error());
    // Trim like the public key: the file ends in a line feed.
    std::string_view body = *text;
    // Only trailing line feeds, carriage returns and spaces are dropped.
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r' || body.back() == ' '))
        body.remove_suffix(1);
    auto bytes = release::DecodeBase64(body);
    // The file's text is wiped as soon as it is decoded, whether decoding worked or not.
    sodium_memzero(text->data(), text->size());
    // Anything that does not decode, or decodes to a different length than a secret key, is
    // refused, and decoded bytes are wiped first.
    if (!bytes || bytes->size() != key.bytes.size()) {
        if (bytes)
            sodium_memzero(bytes->data(), bytes->size());
        return std::unexpected(file.string() + " is not a secret key made by keygen");
    }
    std::copy(bytes->begin(), bytes->end(), key.bytes.begin());
    sodium_memzero(bytes->data(), bytes->size());

    struct stat st {};
    // Only a warning: any group or other permission bit set triggers it, and a failing stat gives
    // none.
    if (::stat(file.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
        complain("warning: other users may read the secret key " + file.string() +
                 " (chmod 600 it)");
    return {};
}

int keygen(Args args) {
    if (args.size() != 1) {
        complain("usage: baulotse-operator keygen OUT-PREFIX");
        return usage;
    }
    // libsodium must be initialised before a key pair is made.
    if (sodium_init() < 0) {
        complain("libsodium could not be initialised");
        return failed;
    }
    const fs::path pubFile = args[0] + ".pub";
    const fs::path keyFile = args[0] + ".key";
    std::error_code ec;
    // Never overwrite a key: a lost secret key cannot sign again for the built-in public key.
    for (const fs::path& f : {pubFile, keyFile}) {
        // symlink_status makes even a dangling link count as existing.
        if (fs::exists(fs::symlink_status(f, ec))) {
            complain(f.string() + " exists already; choose another prefix");
            return failed;
        }
    }

    release::PublicKey pk{};
    SecretKey sk;
    crypto_sign_keypair(pk.data(), sk.bytes.data());

    std::string secretText = release::EncodeBase64(sk.bytes) + "\n";
    // The secret key is written first with mode 0600, which writeExclusive sets exactly despite
    // the umask.
    Status st = writeExclusive(keyFile, secretText, 0600);
    sodium_memzero(secretText.data(), secretText.size());
    if (!st) {
        complain(st.error());
        return failed;
    }
    const std::string publicText = release::EncodeBase64(pk) + "\n";
    if (Status pst = writeExclusive(pubFile, publicText, 0644); !pst) {
        // If the public key cannot be written the secret key is removed too, so a failed run
        // leaves neither file.
        fs::remove(keyFile, ec);
        complain(pst.error());
        return failed;
    }

    std::cout << "secret key: " << keyFile.string() << " (keep it safe; never share it)\n"
              << "public key: " << pubFile.string() << "\n"
              << "build Baulotse with: -DBAULOTSE_PUBLIC_KEY=" << release::EncodeBase64(pk) << "\n";
    return ok;
}

} // namespace baulotse::optool
