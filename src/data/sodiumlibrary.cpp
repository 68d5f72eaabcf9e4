// libsodium, loaded the first time a password is hashed or checked (data/password.h) or a
// random one made (orlevan-admin), so the program's start up to its login window does
// without it. Every libsodium function the program calls is defined here with libsodium's
// own declaration (sodium.h); one called anywhere without a line here fails to link.

#include "platform/lazylibrary.h"

#include <sodium.h>

namespace {

LazyLibrary& Sodium() {
    static LazyLibrary library("libsodium.so.23", "密码库", "libsodium23");
    return library;
}

} // namespace

#define ORLEVAN_SODIUM(Ret, Name, Params, Args)                                                    \
    ORLEVAN_LAZY_FUNCTION(Sodium, Ret, Name, Params, Args)

extern "C" {
ORLEVAN_SODIUM(int, sodium_init, (void), ())
ORLEVAN_SODIUM(void, sodium_memzero, (void* const pnt, const size_t len), (pnt, len))
ORLEVAN_SODIUM(int, crypto_pwhash_str_alg,
               (char out[crypto_pwhash_STRBYTES], const char* const passwd,
                unsigned long long passwdlen, unsigned long long opslimit, size_t memlimit,
                int alg),
               (out, passwd, passwdlen, opslimit, memlimit, alg))
ORLEVAN_SODIUM(int, crypto_pwhash_str_verify,
               (const char* str, const char* const passwd, unsigned long long passwdlen),
               (str, passwd, passwdlen))
ORLEVAN_SODIUM(uint32_t, randombytes_uniform, (const uint32_t upper_bound), (upper_bound))
}
