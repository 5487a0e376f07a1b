#include "UpdatePublicKey.h"

#include "Platform/OpenSslOwned.h"

#include <openssl/err.h>

namespace Platform {

using OpenSsl::Owned;

QString UpdateKeyError::describe() const
{
    return QStringLiteral("The update public key is malformed: %1.").arg(reason_);
}

UpdatePublicKey UpdatePublicKey::fromBase64(QStringView text)
{
    const QString trimmed = text.trimmed().toString();
    const auto decoded = QByteArray::fromBase64Encoding(trimmed.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1() turns any other character into '?', which is not base64.
    if (trimmed.isEmpty() || !decoded) throw UpdateKeyError(QStringLiteral("it is not base64"));
    if (decoded.decoded.size() != kRawSize)
        throw UpdateKeyError(QStringLiteral("it holds %1 bytes, not the %2 of a raw Ed25519 public key")
                                 .arg(decoded.decoded.size())
                                 .arg(kRawSize));
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const uchar*>(decoded.decoded.constData()),
                                                size_t(decoded.decoded.size()));
    if (!key) {
        ERR_clear_error();
        throw UpdateKeyError(QStringLiteral("it is not an Ed25519 public key"));
    }
    return UpdatePublicKey(std::shared_ptr<EVP_PKEY>(key, OpenSsl::Deleters()));
}

bool UpdatePublicKey::verifies(const uchar* data, qsizetype size, const QByteArray& signature) const
{
    if (signature.size() != kSignatureSize || size < 0) return false;
    const Owned<EVP_MD_CTX> context(EVP_MD_CTX_new());
    // Ed25519 hashes the message itself: no digest is named, and the whole
    // message goes in one call.
    const bool verified =
        context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key_.get()) == 1 &&
        EVP_DigestVerify(context.get(), reinterpret_cast<const uchar*>(signature.constData()), size_t(signature.size()),
                         data, size_t(size)) == 1;
    // A failed check may leave its reason on the thread's
    // error queue, where later libcrypto users would find it.
    if (!verified) ERR_clear_error();
    return verified;
}

}  // namespace Platform
