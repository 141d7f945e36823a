// How far a long piece of work has come, and whether whoever watches it asks it to stop. The
// work runs on one thread and the watcher reads from another; a stop is asked for, never forced,
// and the work then ends with a result that says it stopped (a return value, not an error).
#pragma once

#include <atomic>
#include <cstdint>

namespace velmora::platform {

enum class ProgressUnit { Bytes, Lines };

// What the watcher shares with the work.
class WorkProgress {
  public:
    // A new stage of the work: what it does (a text of static storage, such as "Converting"),
    // and how much of it there is, 0 when that is not known.
    void begin(const char* stage, uint64_t total, ProgressUnit unit = ProgressUnit::Bytes) {
        done_.store(0, std::memory_order_relaxed);
        total_.store(total, std::memory_order_relaxed);
        unit_.store(unit, std::memory_order_relaxed);
        stage_.store(stage, std::memory_order_release);
    }
    void add(uint64_t amount) { done_.fetch_add(amount, std::memory_order_relaxed); }
    void requestStop() { stop_.store(true, std::memory_order_relaxed); }

    bool stopRequested() const { return stop_.load(std::memory_order_relaxed); }
    const char* stage() const { return stage_.load(std::memory_order_acquire); }
    uint64_t done() const { return done_.load(std::memory_order_relaxed); }
    uint64_t total() const { return total_.load(std::memory_order_relaxed); }
    ProgressUnit unit() const { return unit_.load(std::memory_order_relaxed); }

  private:
    std::atomic<const char*> stage_{""};
    std::atomic<uint64_t> done_{0};
    std::atomic<uint64_t> total_{0};
    std::atomic<ProgressUnit> unit_{ProgressUnit::Bytes};
    std::atomic<bool> stop_{false};
};

// The work's end of it, passed by value: by default nobody watches, and nothing asks a stop.
class Progress {
  public:
    Progress() = default;
    explicit Progress(WorkProgress& shared) : shared_(&shared) {}

    void begin(const char* stage, uint64_t total, ProgressUnit unit = ProgressUnit::Bytes) const {
        if (shared_)
            shared_->begin(stage, total, unit);
    }
    void add(uint64_t amount) const {
        if (shared_)
            shared_->add(amount);
    }
    bool stopRequested() const { return shared_ && shared_->stopRequested(); }

  private:
    WorkProgress* shared_ = nullptr;
};

}  // namespace velmora::platform
