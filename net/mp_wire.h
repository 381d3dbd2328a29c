// mp_wire.h - The fixed constants of the game connection and the record sealing they govern.
#pragma once

#include <cstddef>
#include <cstdint>

// Both ends of a link must agree on every constant here: changing one is a new protocol version.
enum {
  MP_VERSION = 9,           // game message protocol version
  MP_KEY_BYTES = 32,
  MP_TAG_BYTES = 16,
  MP_RECORD_HEAD = 18,      // u16 length + tag
  MP_RECORD_MAX = 16384,    // plaintext bytes per record
  MP_MSG_MAX = 32832,       // largest message length field (type byte included)
  MP_OPENING_BYTES = 36,    // magic + public key
  MP_PORT_FIRST = 47800,
  MP_PORT_LAST = 47819,
  MP_LAN_PORT = 47799,
};

inline constexpr char MP_MAGIC[4] = {'V', 'K', 'E', '1'};
// Direction labels hashed into the two record keys (three letters and a zero byte each).
inline constexpr uint8_t MP_LABEL_C2H[4] = {'V', 'C', 'H', 0};
inline constexpr uint8_t MP_LABEL_H2C[4] = {'V', 'H', 'C', 0};
// The label hashed after the device secret to make the 16-byte device id.
inline constexpr char MP_DEVICE_LABEL[16] = {'v', 'e', 'k', '-', 'd', 'e', 'v', 'i',
                                             'c', 'e', '-', 'i', 'd', '-', 'v', '1'};

// Starts the crypto library once; stops the program with a message when it cannot start.
void mp_crypto_init();

// Fills buf with n bytes from the system's random source (/dev/urandom). A link must never run
// on a weak key, so when the source fails the program stops.
void mp_random(uint8_t *buf, size_t n);

// X25519 public key of a secret.
void mp_public_key(uint8_t pub[32], const uint8_t secret[32]);

// Derives the client-to-host and host-to-client record keys from own secret and the other
// side's public key. The client's public key always comes first in the hashed input. Returns 0
// (keys zeroed) when the other key is of low order.
int mp_derive_keys(const uint8_t own_secret[32], const uint8_t client_pub[32], const uint8_t host_pub[32],
                   const uint8_t their_pub[32], uint8_t c2h[32], uint8_t h2c[32]);

// Seals n (0..16384) plaintext bytes as one record with the given key and counter into out
// (n + 18 bytes).
void mp_seal_record(const uint8_t key[32], uint64_t counter, const uint8_t *plain, size_t n, uint8_t *out);

// Opens one whole record (rec holds at least 18 + its length bytes) into plain (length from the
// record's first two bytes). Returns 1 when the tag checks out, else 0.
int mp_open_record(const uint8_t key[32], uint64_t counter, const uint8_t *rec, uint8_t *plain);

// The 16-byte device id of a 32-byte device secret.
void mp_device_id(const uint8_t secret[32], uint8_t id[16]);
