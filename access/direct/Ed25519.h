#pragma once
// The client side of MariaDB's ed25519 login.
#include <string>
#include <string_view>

namespace db::direct {

inline constexpr std::string_view kEd25519 = "client_ed25519";

// https://mariadb.com/kb/en/authentication-plugin-ed25519/
// The Ed25519 signature (RFC 8032, 5.1.6) of message under the key that the password expands
// into: SHA-512 of the password, of any length, stands where the 32-byte seed's hash stands.
// Returns R || S, 64 bytes.
std::string Ed25519Sign(std::string_view password, std::string_view message);

}  // namespace db::direct
