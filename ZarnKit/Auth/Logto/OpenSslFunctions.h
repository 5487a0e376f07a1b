#pragma once

#include <QString>

namespace Platform {
class OnDemandLibrary;
}

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

namespace ZarnKit::LogtoCore {

// The functions of libcrypto that the identity client calls. The program does
// not link the library: it is opened when a sign-in first draws its random
// values or an ID token is first verified.
struct OpenSslFunctions {
    decltype(&::BN_bin2bn) BN_bin2bn = nullptr;
    decltype(&::BN_free) BN_free = nullptr;
    decltype(&::BN_num_bits) BN_num_bits = nullptr;
    decltype(&::CRYPTO_free) CRYPTO_free = nullptr;  // behind OPENSSL_free
    decltype(&::ECDSA_SIG_free) ECDSA_SIG_free = nullptr;
    decltype(&::ECDSA_SIG_new) ECDSA_SIG_new = nullptr;
    decltype(&::ECDSA_SIG_set0) ECDSA_SIG_set0 = nullptr;
    decltype(&::EVP_DigestVerify) EVP_DigestVerify = nullptr;
    decltype(&::EVP_DigestVerifyInit) EVP_DigestVerifyInit = nullptr;
    decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free = nullptr;
    decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new = nullptr;
    decltype(&::EVP_PKEY_CTX_free) EVP_PKEY_CTX_free = nullptr;
    decltype(&::EVP_PKEY_CTX_new_from_name) EVP_PKEY_CTX_new_from_name = nullptr;
    decltype(&::EVP_PKEY_CTX_set_rsa_padding) EVP_PKEY_CTX_set_rsa_padding = nullptr;
    decltype(&::EVP_PKEY_CTX_set_rsa_pss_saltlen) EVP_PKEY_CTX_set_rsa_pss_saltlen = nullptr;
    decltype(&::EVP_PKEY_free) EVP_PKEY_free = nullptr;
    decltype(&::EVP_PKEY_fromdata) EVP_PKEY_fromdata = nullptr;
    decltype(&::EVP_PKEY_fromdata_init) EVP_PKEY_fromdata_init = nullptr;
    decltype(&::EVP_sha256) EVP_sha256 = nullptr;
    decltype(&::EVP_sha384) EVP_sha384 = nullptr;
    decltype(&::EVP_sha512) EVP_sha512 = nullptr;
    decltype(&::OSSL_PARAM_BLD_free) OSSL_PARAM_BLD_free = nullptr;
    decltype(&::OSSL_PARAM_BLD_new) OSSL_PARAM_BLD_new = nullptr;
    decltype(&::OSSL_PARAM_BLD_push_BN) OSSL_PARAM_BLD_push_BN = nullptr;
    decltype(&::OSSL_PARAM_BLD_push_octet_string) OSSL_PARAM_BLD_push_octet_string = nullptr;
    decltype(&::OSSL_PARAM_BLD_push_utf8_string) OSSL_PARAM_BLD_push_utf8_string = nullptr;
    decltype(&::OSSL_PARAM_BLD_to_param) OSSL_PARAM_BLD_to_param = nullptr;
    decltype(&::OSSL_PARAM_free) OSSL_PARAM_free = nullptr;
    decltype(&::RAND_bytes) RAND_bytes = nullptr;
    decltype(&::i2d_ECDSA_SIG) i2d_ECDSA_SIG = nullptr;

    // The table, resolved on the first call from any thread; nullptr when the
    // library or one of its functions is missing, and errorString() says why.
    static const OpenSslFunctions* resolved();
    static QString errorString();

    bool resolveFrom(Platform::OnDemandLibrary& library);
};

}  // namespace ZarnKit::LogtoCore
