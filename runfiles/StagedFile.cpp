#include "runfiles/StagedFile.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include "platform/FileFailure.h"
#include "runfiles/NativePath.h"

namespace runfiles {

namespace {

[[noreturn]] void ThrowRenameError(const std::string& from, const std::string& to,
                                   const std::error_code& error)
{
    throw platform::FileError("Cannot rename \"" + from + "\" to \"" + to + "\": " + error.message(),
                              {platform::FileAction::Rename, from, error.message(), to});
}

void RenameReplacing(const std::string& from, const std::string& to)
{
#ifdef _WIN32
    // rename() on Windows refuses to replace an existing file.
    if (!MoveFileExW(detail::NativePath(from).c_str(), detail::NativePath(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING))
        ThrowRenameError(from, to,
                         std::error_code(static_cast<int>(GetLastError()), std::system_category()));
#else
    std::error_code error;
    std::filesystem::rename(detail::NativePath(from), detail::NativePath(to), error);
    if (error)
        ThrowRenameError(from, to, error);
#endif
}

} // namespace

StagedFile::StagedFile(std::string finalPath)
    : finalPath_(std::move(finalPath)), temporaryPath_(finalPath_ + ".tmp")
{
}

void StagedFile::Commit() const
{
    RenameReplacing(temporaryPath_, finalPath_);
}

std::string StagedFile::MarkIncomplete() const
{
    std::string incompletePath = finalPath_ + ".incompleto";
    std::error_code error;
    const bool exists = std::filesystem::exists(detail::NativePath(temporaryPath_), error);
    if (error)
        ThrowRenameError(temporaryPath_, incompletePath, error);
    if (!exists)
        return {};
    RenameReplacing(temporaryPath_, incompletePath);
    return incompletePath;
}

} // namespace runfiles
