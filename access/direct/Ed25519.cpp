// Ed25519 signing from libsodium's group and scalar operations: its own signing functions take
// a 32-byte seed, while the password here may be of any length.
#include "access/direct/Ed25519.h"

#include <sodium.h>

#include <algorithm>
#include <array>

#include "access/MySQLError.h"

namespace db::direct {
namespace {

using Hash = std::array<unsigned char, crypto_hash_sha512_BYTES>;
using Scalar = std::array<unsigned char, crypto_core_ed25519_SCALARBYTES>;
using Point = std::array<unsigned char, crypto_core_ed25519_BYTES>;

void Update(crypto_hash_sha512_state& state, std::string_view bytes) {
  crypto_hash_sha512_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}
void Update(crypto_hash_sha512_state& state, const Point& point) {
  crypto_hash_sha512_update(&state, point.data(), point.size());
}

// SHA-512 of the parts one after the other.
template <class... Parts>
Hash Sha512(const Parts&... parts) {
  crypto_hash_sha512_state state;
  crypto_hash_sha512_init(&state);
  (Update(state, parts), ...);
  Hash out;
  crypto_hash_sha512_final(&state, out.data());
  return out;
}

Scalar Reduce(const Hash& wide) {
  Scalar s;
  crypto_core_ed25519_scalar_reduce(s.data(), wide.data());
  return s;
}

Point BaseTimes(const Scalar& s) {
  Point p;
  if (crypto_scalarmult_ed25519_base_noclamp(p.data(), s.data()) != 0)
    throw MySQLError(CR_UNKNOWN_ERROR, "ed25519 signing failed (a zero scalar)");
  return p;
}

}  // namespace

std::string Ed25519Sign(std::string_view password, std::string_view message) {
  if (sodium_init() < 0) throw MySQLError(CR_UNKNOWN_ERROR, "ed25519 signing failed: libsodium cannot start");
  // The secret scalar from the first half of the hash, clamped; the second half seeds r.
  const Hash expanded = Sha512(password);
  Hash clamped{};
  std::copy(expanded.begin(), expanded.begin() + 32, clamped.begin());
  clamped[0] &= 248;
  clamped[31] &= 127;
  clamped[31] |= 64;
  const Scalar a = Reduce(clamped);
  const Point publicKey = BaseTimes(a);

  const Scalar r = Reduce(Sha512(std::string_view(reinterpret_cast<const char*>(expanded.data()) + 32, 32), message));
  const Point R = BaseTimes(r);
  const Scalar k = Reduce(Sha512(R, publicKey, message));
  Scalar ka, S;
  crypto_core_ed25519_scalar_mul(ka.data(), k.data(), a.data());
  crypto_core_ed25519_scalar_add(S.data(), r.data(), ka.data());

  std::string signature(reinterpret_cast<const char*>(R.data()), R.size());
  signature.append(reinterpret_cast<const char*>(S.data()), S.size());
  return signature;
}

}  // namespace db::direct
