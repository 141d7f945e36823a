/*
 * Gives tests paths built from two compile-time folders, byte-exact file access that throws on
 * failure, and two scope objects whose destructors undo what their constructors did.
 */
#include "support/fixtures.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velmora::test {

std::string fixture(const std::string& relative) {
    return std::string(VELMORA_FIXTURES) + "/" + relative;
}
std::string programDir() {
    return VELMORA_PROGRAM_DIR;
}

std::string readBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeBytes(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + p.string());
}

ScratchDir::ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
    // Replaces the X's in tmpl itself, so tmpl names the new folder only after this call.
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // A test may have taken away its own rights to the folder, without which its entries could not
    // be removed. The error code keeps a failure from throwing out of the destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

EnvScope::EnvScope(const char* name, const char* value) : name_(name) {
    // Copied at once, since setenv may invalidate the pointer; had_ tells a variable that was
    // empty from one that was unset.
    if (const char* old = std::getenv(name)) {
        had_ = true;
        old_ = old;
    }
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
}

EnvScope::~EnvScope() {
    had_ ? ::setenv(name_.c_str(), old_.c_str(), 1) : ::unsetenv(name_.c_str());
}

bool runningAsRoot() {
    return ::geteuid() == 0;
}

}  // namespace velmora::test
