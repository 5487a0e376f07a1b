#pragma once

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

namespace Platform::OpenSsl {

// Frees each libcrypto object with its own free function.
struct Deleters {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
    void operator()(BIGNUM* n) const { BN_free(n); }
    void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); }
};

// A libcrypto object this code owns.
template <typename T>
using Owned = std::unique_ptr<T, Deleters>;

}  // namespace Platform::OpenSsl
