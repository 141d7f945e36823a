#include "platform/save_guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace velmora::platform {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What a signal handler may read: written only with the ending signals blocked.
struct Slot {
    volatile sig_atomic_t armed = 0;
    int dirFd = -1;
    char name[SaveGuard::kNameSize] = {};
};
Slot slots[SaveGuard::kSlots];
struct sigaction previous[NSIG];

void removeAndEnd(int sig) {
    for (Slot& s : slots)
        if (s.armed)
            ::unlinkat(s.dirFd, s.name, 0);
    // Ended the way the signal would have ended it, so the exit status tells what happened.
    ::sigaction(sig, &previous[sig], nullptr);
    ::raise(sig);
}

sigset_t endingSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kEndingSignals) sigaddset(&set, sig);
    return set;
}

// Installs the handler unless the signal is ignored (nohup, a background job), which it stays.
void catchSignal(int sig, struct sigaction& old) {
    ::sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN)
        return;
    previous[sig] = old;
    struct sigaction sa {};
    sa.sa_handler = removeAndEnd;
    sa.sa_mask = endingSet();
    ::sigaction(sig, &sa, nullptr);
}

void ignoreSignal(int sig, struct sigaction& old) {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    ::sigaction(sig, &sa, &old);
}

}  // namespace

SaveGuard::SaveGuard() {
    catchSignal(SIGINT, oldInt_);
    catchSignal(SIGTERM, oldTerm_);
    catchSignal(SIGHUP, oldHup_);
    ignoreSignal(SIGXFSZ, oldXfsz_);
    ignoreSignal(SIGPIPE, oldPipe_);
}

SaveGuard::~SaveGuard() {
    Deferred quiet;
    for (int i = 0; i < kSlots; ++i) untrack(i);
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    ::sigaction(SIGHUP, &oldHup_, nullptr);
    ::sigaction(SIGXFSZ, &oldXfsz_, nullptr);
    ::sigaction(SIGPIPE, &oldPipe_, nullptr);
}

void SaveGuard::track(int slot, int dirFd, std::string_view name) {
    Deferred quiet;
    Slot& s = slots[slot];
    size_t n = name.copy(s.name, kNameSize - 1);
    s.name[n] = '\0';
    s.dirFd = dirFd;
    s.armed = 1;
}

void SaveGuard::untrack(int slot) {
    slots[slot].armed = 0;
}

SaveGuard::Deferred::Deferred() {
    sigset_t set = endingSet();
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
}

SaveGuard::Deferred::~Deferred() {
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace velmora::platform
