#include "runfiles/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fstream>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "runfiles/NativePath.h"

namespace runfiles {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, const std::error_code& error)
{
    throw std::runtime_error(what + " \"" + path + "\": " + error.message());
}

std::error_code LastError()
{
#ifdef _WIN32
    return std::error_code(static_cast<int>(GetLastError()), std::system_category());
#else
    return std::error_code(errno, std::generic_category());
#endif
}

#ifdef _WIN32
void WriteAndSync(const std::string& path, std::string_view content)
{
    std::ofstream file(detail::NativePath(path), std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    file.close();
    if (!file)
        Fail("Cannot write", path, std::make_error_code(std::errc::io_error));
}

void Replace(const std::string& from, const std::string& to)
{
    if (!MoveFileExW(detail::NativePath(from).c_str(), detail::NativePath(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        Fail("Cannot rename \"" + from + "\" to", to, LastError());
}
#else
void WriteAndSync(const std::string& path, std::string_view content)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        Fail("Cannot create", path, LastError());
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const std::error_code error = n < 0 ? LastError() : std::make_error_code(std::errc::io_error);
            ::close(fd);
            Fail("Cannot write", path, error);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const std::error_code error = LastError();
        ::close(fd);
        Fail("Cannot write", path, error);
    }
    if (::close(fd) != 0)
        Fail("Cannot write", path, LastError());
}

void Replace(const std::string& from, const std::string& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        Fail("Cannot rename \"" + from + "\" to", to, LastError());
}
#endif

} // namespace

void WriteFileAtomically(const std::string& path, std::string_view content)
{
    const std::string temporary = path + ".tmp";
    try {
        WriteAndSync(temporary, content);
        Replace(temporary, path);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(detail::NativePath(temporary), ignored);
        throw;
    }
}

} // namespace runfiles
