#include "cli/commands.h"
#include "document/refusal.h"
#include "platform/display_name.h"
#include "platform/error.h"

namespace velmora::cli {

void complainPassedOn(std::ostream& err, const Error& e) {
    std::string source = e.source().empty() ? std::string() : e.source() + ": ";
    complain(err, source + "error " + std::to_string(e.number()) + ": " + e.description());
}

void complainRefused(std::ostream& err, const std::string& source, const std::string& path,
                     const xml::Refusal& refusal) {
    std::string from = source.empty() ? std::string() : source + ": ";
    complain(err, from + "'" + platform::displayName(path) + "' is not a document Velmora reads: " +
                      platform::displayName(refusal.reason));
}

}  // namespace velmora::cli
