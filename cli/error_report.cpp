#include "cli/commands.h"
#include "platform/error.h"

namespace velmora::cli {

void complainPassedOn(std::ostream& err, const Error& e) {
    std::string source = e.source().empty() ? std::string() : e.source() + ": ";
    complain(err, source + "error " + std::to_string(e.number()) + ": " + e.description());
}

}  // namespace velmora::cli
