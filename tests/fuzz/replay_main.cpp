// Replays fuzz inputs as an ordinary test: every file of the folders given goes once through the
// target's input function. A folder that does not exist is passed over (no finding kept yet).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        if (!fs::is_directory(argv[i]))
            continue;
        std::vector<fs::path> inputs;
        for (const fs::directory_entry& e : fs::directory_iterator(argv[i]))
            if (e.is_regular_file())
                inputs.push_back(e.path());
        std::sort(inputs.begin(), inputs.end());
        for (const fs::path& input : inputs) {
            std::printf("%s\n", input.filename().c_str());
            std::fflush(stdout);
            std::string bytes = velmora::fuzz::readFile(input);
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            ++replayed;
        }
    }
    std::printf("%zu inputs replayed\n", replayed);
    // A replay of nothing would prove nothing.
    return replayed > 0 ? 0 : 1;
}
