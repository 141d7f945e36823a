/*
 * Drops the last component of the path that /proc/self/exe links to, taking errors through ec, not
 * exceptions.
 */
#include "platform/program_dir.h"

#include <filesystem>
#include <system_error>

namespace velmora::platform {

std::string programDirectory() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

}  // namespace velmora::platform
