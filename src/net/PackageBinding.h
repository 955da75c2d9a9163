#pragma once
#include <cstdint>
#include <string>

#include "base/SList.h"
#include "base/SString.h"

// What the update answer says of the package it names: its SHA-256 and its
// size ("sha256" and "size" lines). A signature says only that a package is
// some package of the publisher; these say it is the one meant, so that a
// host, a cache or a mirror cannot hand out an older signed package in its
// place.
struct PackageBinding {
    std::string sha256;  // 64 lower-case hex digits; empty when not given
    int64_t size = -1;   // -1 when not given

    bool Given() const { return !sha256.empty(); }
};

// Reads the "sha256" and "size" lines of an answer (names ignoring case, the
// first one counts). Both or neither: one without the other, a hash that is
// not 64 hex digits or a size that is not a decimal number makes the answer
// unusable (false, with the reason in problem).
bool ReadPackageBinding(const SList& answer, PackageBinding& binding, SString& problem);

// Whether an answer may lead to a download: one that names a package must
// bind it when required (a release build's setting).
bool AnswerBindsEnough(const char* url, const PackageBinding& binding, bool required, SString& problem);

// Checks the downloaded file at path against the binding: its size, then its
// SHA-256. False with both values in error.
bool MatchesBinding(const char* path, const PackageBinding& binding, SString& error);
