// objtext.h - Numbers and face indices in the text of Wavefront OBJ files, read the same way by
// the graphics layer's OBJ reader and by the model cache's own.
//
// Each function reads from the start of a piece of text and says how many characters it took, so
// a reader that wants whole words checks that the count is the word's length, and a reader that
// scans a line moves on by it. Numbers are read locale-free: a program's decimal-comma locale
// must not change a model.
#ifndef GFX_OBJTEXT_H
#define GFX_OBJTEXT_H

#include <cstddef>
#include <cstdint>
#include <string_view>

// The number at the start of s as std::from_chars reads one, after an optional '+' (a sign at
// most: "+-1" is no number). Returns the characters read, the '+' counted; 0 when no number starts
// s, when it is not finite, or when it is beyond the type's range (a float's for the float form,
// whose value is rounded once, straight from the text). *out is written only when a number was read.
size_t objtext_number(std::string_view s, double *out);
size_t objtext_number(std::string_view s, float *out);

// The decimal whole number at the start of s: an optional sign, then digits. Magnitudes past 2^40
// are held there instead of wrapping, so a number beyond 32 bits stays outside any count of
// elements. Returns the characters read, 0 (and *out untouched) when no digit follows the sign.
size_t objtext_integer(std::string_view s, int64_t *out);

// The zero-based element an OBJ index names among the count read so far: i > 0 is element i - 1,
// i < 0 counts back from the last one (-1 the last). -1 when it names none (0, or past either end).
int64_t objtext_element(int64_t i, size_t count);

#endif
