#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

namespace ZarnTesting {

// An Ed25519 private key that signs the releases of the local update feed.
class ReleaseSigningKey {
public:
    // Reads a PEM file (openssl genpkey -algorithm ed25519). Throws
    // std::runtime_error when it is unreadable or not an Ed25519 key.
    static ReleaseSigningKey fromPemFile(const QString& path);

    // The 64-byte signature of `data`.
    QByteArray sign(const QByteArray& data) const;
    // The raw 32-byte public key in base64, as ZARN_UPDATE_PUBLIC_KEY takes it.
    QByteArray publicKeyBase64() const;

private:
    explicit ReleaseSigningKey(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}

    std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace ZarnTesting
