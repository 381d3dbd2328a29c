// rmodels_objtext.cpp - Numbers and face indices in OBJ text (see objtext.h).
#include "objtext.h"

#include <charconv>
#include <cmath>

namespace {

// Indices are kept in 64 bits and capped here (see objtext_integer).
constexpr int64_t kIndexCap = (int64_t)1 << 40;

bool objtext_digit(char c) { return c >= '0' && c <= '9'; }

template <typename T>
size_t objtext_read(std::string_view s, T *out) {
    // from_chars takes a '-' but no '+'; the '+' is passed over only before the digits themselves.
    size_t plus = !s.empty() && s[0] == '+' && s.substr(1, 1) != "-" ? 1 : 0;
    const char *begin = s.data() + plus;
    T v = 0;
    auto [end, ec] = std::from_chars(begin, s.data() + s.size(), v);
    if (ec != std::errc() || end == begin || !std::isfinite(v)) return 0;
    *out = v;
    return (size_t)(end - s.data());
}

}  // namespace

size_t objtext_number(std::string_view s, double *out) { return objtext_read(s, out); }

size_t objtext_number(std::string_view s, float *out) { return objtext_read(s, out); }

size_t objtext_integer(std::string_view s, int64_t *out) {
    size_t i = 0;
    bool neg = false;
    if (s.size() >= 2 && (s[0] == '-' || s[0] == '+') && objtext_digit(s[1])) neg = s[i++] == '-';
    if (i >= s.size() || !objtext_digit(s[i])) return 0;
    int64_t v = 0;
    for (; i < s.size() && objtext_digit(s[i]); i++) v = v < kIndexCap ? v * 10 + (s[i] - '0') : kIndexCap;
    *out = neg ? -v : v;
    return i;
}

int64_t objtext_element(int64_t i, size_t count) {
    int64_t n = (int64_t)count;
    int64_t e = i > 0 ? i - 1 : i < 0 ? n + i : -1;
    return e >= 0 && e < n ? e : -1;
}
