/*
 * Builds the new content front to back: replace copies the old bytes up to a patch, adds the
 * patch's bytes and steps over the old ones it covers. Patches must therefore come in ascending
 * order without overlap, since copied_ only moves forward. Bytes gather in pending_ and go to the
 * scratch file from there; encodingChange and save both finish the content before it is read back.
 */
#include "ini/file_patcher.h"

#include <algorithm>
#include <cerrno>

#include "ini/byte_source.h"
#include "ini/ini_source.h"
#include "platform/error.h"
#include "platform/file_writer.h"
#include "platform/text_units.h"
#include "platform/write_all.h"

namespace velmora::ini {

void FilePatcher::replace(size_t offset, size_t length, std::string_view bytes) {
    if (!changed())
        scratch_ = platform::scratchFileFor(path_);
    copyUpTo(offset);
    put(bytes);
    // With copied_ at 10, replace(14, 3, "ab") copies bytes 10 to 13, adds "ab" and goes on from
    // 17; a length of 0 inserts.
    copied_ = offset + length;
}

void FilePatcher::copyUpTo(size_t offset) {
    while (copied_ < offset) {
        // pending_ doubles as the read buffer, so what waits in it must go out first or the read
        // would overwrite it.
        flush();
        pending_.resize(std::min(kBlockSize, offset - copied_));
        pending_.resize(source_.read(copied_, pending_.data(), pending_.size()));
        // Without this throw, a file that ends before offset would keep the loop running forever.
        if (pending_.empty())
            throw Error(EIO, "Cannot read the INI file to the end");
        copied_ += pending_.size();
    }
}

void FilePatcher::put(std::string_view bytes) {
    if (pending_.size() + bytes.size() > kBlockSize)
        flush();
    pending_.append(bytes);
}

void FilePatcher::flush() {
    if (!pending_.empty() && !platform::writeAll(scratch_.get(), pending_))
        throw systemError(errno, "Cannot write the new content of", path_);
    pending_.clear();
}

void FilePatcher::finish() {
    if (finished_)
        return;
    copyUpTo(source_.size());
    flush();
    finished_ = true;
}

std::optional<std::string> FilePatcher::encodingChange(const TextLayout& before) {
    finish();
    const FileEncoding after = encodingOfFile(FileBytes(scratch_.get(), path_));
    if (after.encoding == before.encoding ||
        (after.ascii && !platform::isUnitEncoding(before.encoding)))
        return std::nullopt;
    return std::string("the new values would make the file read as ") +
           platform::encodingName(after.encoding) + ", not as " +
           platform::encodingName(before.encoding) + ", so that its text would read otherwise";
}

void FilePatcher::save(const platform::FileLock& lock, const EditWrite& write) {
    finish();
    if (write.preview) {
        write.preview(source_, FileBytes(scratch_.get(), path_));
        return;
    }
    platform::SaveOptions options(lock);
    options.backup = write.backup;
    platform::saveFileFrom(path_, scratch_.get(), options);
}

}  // namespace velmora::ini
