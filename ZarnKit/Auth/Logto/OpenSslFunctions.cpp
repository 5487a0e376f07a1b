/*
 * Fills a table of libcrypto function pointers at run time, so that the program can start without
 * the library. A single table holder, made on first use, serves both resolved() and errorString(),
 * and resolveFrom() supplies the list of symbols to look up. Callers ask resolved() first and turn
 * to errorString() when it gives nullptr.
 */
#include "OpenSslFunctions.h"

#include "Platform/OnDemandFunctions.h"
#include "Platform/OnDemandLibraryNames.h"

namespace ZarnKit::LogtoCore {

namespace {

// Resolved silently: the identity client reports a missing library itself.
Platform::OnDemandFunctions<OpenSslFunctions>& functions()
{
    // A function-local static is initialised once even when several threads arrive together, and
    // not before the first call.
    static Platform::OnDemandFunctions<OpenSslFunctions> crypto(Platform::Soname::crypto);
    return crypto;
}

}  // namespace

// Inside the member function, the name finds the struct's field and not the global OpenSSL
// function, so this pairs the field's address with the symbol's text.
#define ZARN_OPENSSL_FUNCTION(name) std::pair{&name, #name}

bool OpenSslFunctions::resolveFrom(Platform::OnDemandLibrary& library)
{
    // A function added to the struct must be listed here as well; otherwise its field stays
    // nullptr although the table counts as resolved.
    return library.resolve(
        ZARN_OPENSSL_FUNCTION(BN_bin2bn), ZARN_OPENSSL_FUNCTION(BN_free), ZARN_OPENSSL_FUNCTION(BN_num_bits),
        ZARN_OPENSSL_FUNCTION(CRYPTO_free), ZARN_OPENSSL_FUNCTION(ECDSA_SIG_free), ZARN_OPENSSL_FUNCTION(ECDSA_SIG_new),
        ZARN_OPENSSL_FUNCTION(ECDSA_SIG_set0), ZARN_OPENSSL_FUNCTION(EVP_DigestVerify),
        ZARN_OPENSSL_FUNCTION(EVP_DigestVerifyInit), ZARN_OPENSSL_FUNCTION(EVP_MD_CTX_free),
        ZARN_OPENSSL_FUNCTION(EVP_MD_CTX_new), ZARN_OPENSSL_FUNCTION(EVP_PKEY_CTX_free),
        ZARN_OPENSSL_FUNCTION(EVP_PKEY_CTX_new_from_name), ZARN_OPENSSL_FUNCTION(EVP_PKEY_CTX_set_rsa_padding),
        ZARN_OPENSSL_FUNCTION(EVP_PKEY_CTX_set_rsa_pss_saltlen), ZARN_OPENSSL_FUNCTION(EVP_PKEY_free),
        ZARN_OPENSSL_FUNCTION(EVP_PKEY_fromdata), ZARN_OPENSSL_FUNCTION(EVP_PKEY_fromdata_init),
        ZARN_OPENSSL_FUNCTION(EVP_sha256), ZARN_OPENSSL_FUNCTION(EVP_sha384), ZARN_OPENSSL_FUNCTION(EVP_sha512),
        ZARN_OPENSSL_FUNCTION(OSSL_PARAM_BLD_free), ZARN_OPENSSL_FUNCTION(OSSL_PARAM_BLD_new),
        ZARN_OPENSSL_FUNCTION(OSSL_PARAM_BLD_push_BN), ZARN_OPENSSL_FUNCTION(OSSL_PARAM_BLD_push_octet_string),
        ZARN_OPENSSL_FUNCTION(OSSL_PARAM_BLD_push_utf8_string), ZARN_OPENSSL_FUNCTION(OSSL_PARAM_BLD_to_param),
        ZARN_OPENSSL_FUNCTION(OSSL_PARAM_free), ZARN_OPENSSL_FUNCTION(RAND_bytes),
        ZARN_OPENSSL_FUNCTION(i2d_ECDSA_SIG));
}

#undef ZARN_OPENSSL_FUNCTION

const OpenSslFunctions* OpenSslFunctions::resolved() { return functions().getSilently(); }

QString OpenSslFunctions::errorString() { return functions().errorString(); }

}  // namespace ZarnKit::LogtoCore
