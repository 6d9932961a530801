#pragma once

#include <QLibrary>
#include <QMutex>

// A shared library opened on its first use instead of at start-up. Every library the program
// links is loaded and relocated before the first frame; the ones only a rare action needs
// (ciphers, archives) are cheaper opened when that action first runs. Safe across threads.
class LazyLibrary {
public:
    // The library of that name and major version: ("crypto", 3) is libcrypto.so.3.
    LazyLibrary(const QString &name, int version);

    // The function `name` as the type F. Throws NimbrelError when the library cannot be opened
    // or lacks the function.
    template <typename F> F *function(const char *name) { return reinterpret_cast<F *>(_resolve(name)); }

private:
    QFunctionPointer _resolve(const char *name);

    QMutex _mutex;
    QLibrary _library;
};

// The C function `fn` of the header already included, taken from `library` on the first call
// and kept: NIMBREL_LAZY(libcrypto(), EVP_CIPHER_CTX_new)(). The header's declaration gives the
// type, so a call is checked as if the function were linked.
#define NIMBREL_LAZY(library, fn)                                                                                      \
    ([]() -> decltype(&fn) {                                                                                           \
        static decltype(&fn) const resolved = (library).function<decltype(fn)>(#fn);                                   \
        return resolved;                                                                                               \
    }())
