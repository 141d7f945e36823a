// The folder of the running program, where pretty.xsl lies beside the executables.
#pragma once

#include <string>

namespace velmora::platform {

// The folder of the running executable; "." when the system does not tell it.
std::string programDirectory();

}  // namespace velmora::platform
