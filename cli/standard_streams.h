// "-" in place of a file name: standard input or standard output.
#pragma once

#include <string>

namespace velmora::cli {

// The path a command reads for its argument. For "-", standard input, which may be a pipe that
// can be neither locked nor read twice, is first taken whole into an unnamed file that then
// stands in for it, so that "/dev/stdin" opens it; the readers are those of regular files.
// Throws velmora::Error when it cannot be read.
std::string inputPath(const std::string& argument);

// The path a command writes for its argument: standard output for "-".
std::string outputPath(const std::string& argument);

}  // namespace velmora::cli
