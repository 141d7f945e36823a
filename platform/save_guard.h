// What a save needs from the process while it runs: a signal that ends the program removes the
// files the save has made so far and then ends it as that signal would; a file-size limit or a
// closed pipe is a failed write (EFBIG, EPIPE), not a silent death.
#pragma once

#include <signal.h>

#include <string_view>

namespace velmora::platform {

class SaveGuard {
  public:
    SaveGuard();
    ~SaveGuard();
    SaveGuard(const SaveGuard&) = delete;
    SaveGuard& operator=(const SaveGuard&) = delete;

    // Files the save made: removed (unlinkat(dir, name)) when a signal ends the program. At
    // most kSlots at a time; the name must stay shorter than kNameSize.
    static constexpr int kSlots = 4;
    static constexpr size_t kNameSize = 256;  // NAME_MAX and the closing NUL
    void track(int slot, int dirFd, std::string_view name);
    void untrack(int slot);

    // While held, the ending signals wait: for the steps that must not stop halfway.
    class Deferred {
      public:
        Deferred();
        ~Deferred();
        Deferred(const Deferred&) = delete;
        Deferred& operator=(const Deferred&) = delete;

      private:
        sigset_t old_;
    };

  private:
    struct sigaction oldInt_ {
    }, oldTerm_{}, oldHup_{}, oldXfsz_{}, oldPipe_{};
};

}  // namespace velmora::platform
