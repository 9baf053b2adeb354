#include "platform/AppPaths.h"

#include <cstdlib>

#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <vector>

#include "platform/TextEncoding.h"
#else
#include <filesystem>
#include <system_error>
#endif

namespace platform {

namespace {

std::string FolderOf(const std::string& file)
{
#ifdef _WIN32
    const auto cut = file.find_last_of("\\/");
#else
    const auto cut = file.find_last_of('/');
#endif
    return cut == std::string::npos ? std::string() : file.substr(0, cut + 1);
}

std::string RealExecutablePath()
{
#ifdef _WIN32
    // The path can exceed MAX_PATH; the call reports truncation only by filling the buffer.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD written = GetModuleFileNameW(nullptr, buffer.data(), size);
        if (written == 0)
            return {};
        if (written < size)
            return Utf16ToUtf8(
                std::u16string_view(reinterpret_cast<const char16_t*>(buffer.data()), written));
        buffer.resize(buffer.size() * 2);
    }
#else
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
#endif
}


} // namespace

char PathDelimiter()
{
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

std::string ExecutableFolder()
{
    // The executable does not move while it runs.
    static const std::string realFolder = FolderOf(RealExecutablePath());
    return realFolder;
}

std::string AdminIniPath(std::string_view folder)
{
    std::string path(folder);
    if (!path.empty() && !EndsWithPathDelimiter(path))
        path += PathDelimiter();
    return path + "Admin.ini";
}

bool EndsWithPathDelimiter(std::string_view path)
{
    if (path.empty())
        return false;
    const char last = path.back();
#ifdef _WIN32
    return last == '\\' || last == '/';
#else
    return last == '/';
#endif
}

std::vector<std::string> AdminIniPlaces(std::string_view executableFolder, const char* xdgConfigHome,
                                        const char* home, std::string_view systemFolder)
{
    std::vector<std::string> places{AdminIniPath(executableFolder)};
    // These places follow the Linux desktop's layout, so their delimiter is '/' everywhere.
    if (xdgConfigHome && *xdgConfigHome)
        places.push_back(AdminIniPath(std::string(xdgConfigHome) + "/tarvix/"));
    else if (home && *home)
        places.push_back(AdminIniPath(std::string(home) + "/.config/tarvix/"));
    places.push_back(AdminIniPath(systemFolder));
    return places;
}

std::vector<std::string> AdminIniPlacesOfThisUser(std::string_view executableFolder)
{
#ifdef _WIN32
    return {AdminIniPath(executableFolder)};
#else
    return AdminIniPlaces(executableFolder, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
#endif
}

} // namespace platform
