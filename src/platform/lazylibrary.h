#pragma once

#include <mutex>

// A shared library the program loads the first time it calls one of its functions, so
// that a start that does not need it never maps it (nor what it brings). The program
// defines each function it calls under the library's own name with the library's own
// declaration (ORLEVAN_LAZY_FUNCTION below, in one file per library), so a wrong
// signature does not compile and a function called without a definition there fails to
// link. A library that cannot be loaded, or lacks a function, throws DbError with a
// message for the user naming the library and the package that brings it; the program
// goes on, and the next call tries again.
class LazyLibrary {
public:
    // soname: the name the loader finds the library by ("libpq.so.5"); what: how the user
    // knows it ("PostgreSQL 客户端库"); package: the Debian package that installs it.
    LazyLibrary(const char* soname, const char* what, const char* package)
        : m_soname(soname), m_what(what), m_package(package) {}
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // The address of the library's function name, loading the library first if need be.
    // Throws DbError when the library or the function is not there.
    void* function(const char* name);

private:
    void* handle();

    const char* m_soname;
    const char* m_what;
    const char* m_package;
    std::mutex m_mutex;
    void* m_handle = nullptr;
};

// Defines the function Name of the library that library() returns (a LazyLibrary&): its
// return type, name, parameters and the call's arguments. The function is looked up once.
#define ORLEVAN_LAZY_FUNCTION(library, Ret, Name, Params, Args)                                    \
    Ret Name Params {                                                                              \
        static auto* const real = reinterpret_cast<decltype(&Name)>(library().function(#Name));    \
        return real Args;                                                                          \
    }
