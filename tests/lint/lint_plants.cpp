// Lines planted for the linter (.clang-tidy, scripts/lint.sh --self-check):
// each line marked "// finding" must be reported, and no other line. The
// file is compiled with the flags of app/domain/bounds.cpp; it is no part of
// any build.
#include "domain/bounds.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tavo::lint_plants {

std::int64_t starOfAReading(const QString& s) {
    return *readTypedKobo(s).number();  // finding
}

std::int64_t valueOfAReading(const QString& s) {
    return readTypedKobo(s).number().value();  // finding
}

std::int64_t keptThenTaken(const QString& s) {
    const std::optional<std::int64_t> kobo = readTypedKobo(s).number();
    return *kobo;  // finding
}

// Fine: asked first, or read through checked() after asking.
std::int64_t askedFirst(const QString& s) {
    const std::optional<std::int64_t> kobo = readTypedKobo(s).number();
    if (!kobo) return -1;
    return *kobo;
}

std::int64_t checkedAfterAsking(const QString& s) {
    const TypedNumber typed = readTypedKobo(s);
    return typed.isValue() ? typed.checked() : -1;
}

}  // namespace tavo::lint_plants
