/*
 * Wraps OpenSSL's Ed25519 key: it is loaded once from PEM, then used to sign data and to export
 * its public half. Copies of the object share one key, and failures surface as std::runtime_error.
 */
#include "ReleaseSigningKey.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <stdexcept>

namespace ZarnTesting {

ReleaseSigningKey ReleaseSigningKey::fromPemFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the release key " + path.toStdString());
    const QByteArray pem = file.readAll();
    // The BIO reads straight from pem's memory without copying it, so pem has to stay alive and
    // unchanged until the key is parsed.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), &BIO_free);
    std::shared_ptr<EVP_PKEY> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        throw std::runtime_error(path.toStdString() + " is not an Ed25519 private key");
    return ReleaseSigningKey(std::move(key));
}

QByteArray ReleaseSigningKey::sign(const QByteArray& data) const
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    QByteArray signature(64, '\0');
    size_t size = size_t(signature.size());
    // Ed25519 hashes internally, so no digest is named and the data is signed in a single call.
    // size goes in as the buffer's capacity and comes back as the length written.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size())) != 1 ||
        size != size_t(signature.size()))
        throw std::runtime_error("cannot sign with the release key");
    return signature;
}

QByteArray ReleaseSigningKey::publicKeyBase64() const
{
    QByteArray raw(32, '\0');
    size_t size = size_t(raw.size());
    if (EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &size) != 1 || size != 32)
        throw std::runtime_error("cannot read the release key's public half");
    return raw.toBase64();
}

}  // namespace ZarnTesting
