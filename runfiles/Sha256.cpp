#include "runfiles/Sha256.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "runfiles/NativePath.h"

namespace runfiles {

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
};

namespace {

[[noreturn]] void Fail(const char* what)
{
    throw std::runtime_error(std::string("SHA-256: ") + what + " failed");
}

void Start(EVP_MD_CTX* context)
{
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1)
        Fail("EVP_DigestInit_ex");
}

} // namespace

Sha256::Sha256() : state_(std::make_unique<State>())
{
    state_->context = EVP_MD_CTX_new();
    if (!state_->context)
        Fail("EVP_MD_CTX_new");
    Start(state_->context);
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(state_->context);
}

void Sha256::Update(std::string_view bytes)
{
    if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1)
        Fail("EVP_DigestUpdate");
}

std::string Sha256::FinishHex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->context, digest, &length) != 1)
        Fail("EVP_DigestFinal_ex");
    Start(state_->context);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 15];
    }
    return hex;
}

std::string Sha256OfFile(const std::string& path)
{
    std::ifstream file(detail::NativePath(path), std::ios::binary);
    if (!file)
        throw std::runtime_error("Cannot open \"" + path + "\": " + std::strerror(errno));
    constexpr size_t kBlock = 1 << 20;
    std::vector<char> block(kBlock);
    Sha256 sha;
    while (file) {
        file.read(block.data(), static_cast<std::streamsize>(block.size()));
        const std::streamsize got = file.gcount();
        if (got > 0)
            sha.Update({block.data(), static_cast<size_t>(got)});
    }
    if (file.bad())
        throw std::runtime_error("Cannot read \"" + path + "\": " + std::strerror(errno));
    return sha.FinishHex();
}

} // namespace runfiles
