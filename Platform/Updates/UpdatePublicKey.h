#pragma once

#include "Platform/Error.h"

#include <QByteArray>
#include <QString>

#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

namespace Platform {

// A key setting that is not the base64 of a raw 32-byte Ed25519 public key.
class UpdateKeyError : public Error {
public:
    explicit UpdateKeyError(QString reason) : reason_(std::move(reason)) {}
    const QString& reason() const { return reason_; }
    QString describe() const override;

private:
    QString reason_;
};

// The Ed25519 public key that verifies updates ("ZarnUpdatePublicKey").
// Copies share one key; verifying may run on any thread.
class UpdatePublicKey {
public:
    static constexpr qsizetype kRawSize = 32;
    static constexpr qsizetype kSignatureSize = 64;

    // From the base64 of the raw key; blanks around it are ignored. Throws
    // UpdateKeyError.
    static UpdatePublicKey fromBase64(QStringView text);

    // Whether `signature` is this key's Ed25519 signature of the bytes.
    bool verifies(const uchar* data, qsizetype size, const QByteArray& signature) const;

private:
    explicit UpdatePublicKey(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}

    std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace Platform
