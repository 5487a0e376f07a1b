/*
 * Makes Ed25519 keys with OpenSSL, exports their public half in the forms the updater takes, and
 * signs messages with them. makeKeyPair() returns an owned key; the other functions borrow its
 * pointer. An OpenSSL failure ends the process through qFatal, so callers get no error to check.
 */
#pragma once

// Real Ed25519 key pairs and signatures for the updater's tests.

#include "Platform/OpenSslOwned.h"
#include "Platform/Updates/UpdatePublicKey.h"

#include <QByteArray>
#include <QString>

#include <openssl/evp.h>

namespace ZarnTest {

inline Platform::OpenSsl::Owned<EVP_PKEY> makeKeyPair()
{
    Platform::OpenSsl::Owned<EVP_PKEY> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key) qFatal("no Ed25519 key pair");
    return key;
}

inline QByteArray rawPublicKey(EVP_PKEY* key)
{
    // A raw Ed25519 public key is exactly 32 bytes.
    QByteArray bytes(32, '\0');
    size_t size = size_t(bytes.size());
    if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<uchar*>(bytes.data()), &size) != 1 || size != 32)
        qFatal("no raw public key");
    return bytes;
}

// The key setting's text: the base64 of the raw public key.
inline QString publicKeyText(EVP_PKEY* key) { return QString::fromLatin1(rawPublicKey(key).toBase64()); }

// Goes through the base64 text, so a test's key is parsed the way a setting's is.
inline Platform::UpdatePublicKey publicKey(EVP_PKEY* key) { return Platform::UpdatePublicKey::fromBase64(publicKeyText(key)); }

inline QByteArray sign(EVP_PKEY* key, const QByteArray& message)
{
    const Platform::OpenSsl::Owned<EVP_MD_CTX> context(EVP_MD_CTX_new());
    QByteArray signature(64, '\0');
    size_t size = size_t(signature.size());
    // No digest is named: Ed25519 does its own hashing and takes the whole message in one call.
    // The signature fills exactly 64 bytes.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<uchar*>(signature.data()), &size,
                       reinterpret_cast<const uchar*>(message.constData()), size_t(message.size())) != 1)
        qFatal("cannot sign");
    return signature;
}

// Bytes that are not all alike, the same in every run.
inline QByteArray releaseBytes(qsizetype size)
{
    QByteArray bytes(size, '\0');
    quint32 state = 2463534242u;
    for (char& byte : bytes) {
        // These steps never turn a nonzero state into zero, so the start value must not be zero.
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        byte = char(state);
    }
    return bytes;
}

inline QByteArray flipped(QByteArray bytes, qsizetype at)
{
    // Works on its own copy; `at` must lie inside it. 0x66 becomes 0x67, and a second flip
    // restores it.
    bytes[at] = char(bytes[at] ^ 0x01);
    return bytes;
}

}  // namespace ZarnTest
