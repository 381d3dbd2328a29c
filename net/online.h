// online.h - The web-service client frame: base address, HTTP requests, JSON escapes, encodings, random bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// The web service's base address without trailing '/': the first line of vek_online.txt in the
// working directory (cut at CR, LF or space) when it can be read, else the built-in address,
// which is empty. Read on first use; empty means online features are off. Never null.
const char *online_url();
// Reads vek_online.txt again (tools and tests that change it while running).
void online_url_reload();

// One blocking request to an http:// or https:// address (other schemes are refused), redirects
// never followed, Content-Type application/json, body sent from memory (null: none). The answer
// is read to its end; at most cap-1 bytes are kept in out, which is always zero-terminated.
// Returns the HTTP status, 0 when no answer was had.
int online_http(const char *method, const char *url, const char *body, char *out, size_t cap);

// jescape writes src escaped for a JSON string (backslash before '"' and '\', control bytes
// dropped), always zero-terminated within cap. Answers are read with net/webjson.h.
void jescape(const char *src, char *dst, size_t cap);

// Standard base64 of n bytes into out (4 bytes per started group of 3, plus 1).
void base64(const uint8_t *data, size_t n, char *out);
// URL-encodes src into out (200 bytes): A-Z a-z 0-9 - . _ kept, every other byte as %XX.
void urlenc(const char *src, char *out);

// Fills n bytes from the system's secure random source. 0 (and a note on standard error) when
// it cannot: callers then make no secret.
int online_random(uint8_t *buf, size_t n);
