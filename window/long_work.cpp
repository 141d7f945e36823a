/*
 * Runs one piece of work on its own thread while the calling thread waits in a local event loop,
 * first with user input held back, then, if the work is still going, with a progress dialog. A
 * timer carries the progress to the dialog and its Cancel back to the shared progress object. The
 * finished flag, set after the result or exception is stored, ends the wait, and the caller then
 * gets one or the other.
 */
#include "window/long_work.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <exception>
#include <memory>
#include <thread>

namespace velmora::window {

namespace {

ProgressShown shownOf(const platform::WorkProgress& shared) {
    return {shared.stage(), shared.done(), shared.total(), shared.unit()};
}

// The worker, asked to stop and waited for however the wait ends, so that its work never
// outlives what it uses.
class Worker {
  public:
    Worker(platform::WorkProgress& shared, std::function<void()> body)
        : shared_(shared), thread_(std::move(body)) {}
    ~Worker() {
        // Still joinable only when the wait was left by an exception; destroying a joinable
        // std::thread would end the program.
        if (thread_.joinable()) {
            shared_.requestStop();
            thread_.join();
        }
    }
    void join() { thread_.join(); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

  private:
    platform::WorkProgress& shared_;
    std::thread thread_;
};

}  // namespace

WorkEnd runLongWork(Dialogs& dialogs, const std::string& command, const Work& work,
                    const LongWorkTiming& timing) {
    platform::WorkProgress shared;
    std::atomic<bool> finished{false};
    WorkEnd end = WorkEnd::Stopped;
    std::exception_ptr failure;
    QEventLoop loop;
    std::unique_ptr<ProgressDialog> box;
    QElapsedTimer clock;
    clock.start();

    QTimer tick;
    tick.setInterval(timing.tick);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (finished.load(std::memory_order_acquire)) {
            loop.quit();
        } else if (!box) {
            // Ends the first wait with the work unfinished, by default at the first tick from 300
            // ms on; the code after that wait then opens the dialog.
            if (clock.elapsed() >= timing.dialogAfter.count())
                loop.quit();
        } else {
            box->show(shownOf(shared));
            if (box->cancelled())
                shared.requestStop();
        }
    });
    tick.start();

    // Declared after everything the thread refers to, so that it is destroyed, and the thread
    // joined, first.
    Worker worker(shared, [&] {
        try {
            end = work(platform::Progress(shared));
        } catch (...) {
            failure = std::current_exception();
        }
        finished.store(true, std::memory_order_release);
        // The wait ends at once, not at the next tick; posted to a loop gone, it is dropped.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });

    if (!finished.load(std::memory_order_acquire))
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished.load(std::memory_order_acquire)) {
        box = dialogs.openProgress(command);
        box->show(shownOf(shared));
        while (!finished.load(std::memory_order_acquire)) loop.exec();
    }
    tick.stop();
    // Once joined, the thread can no longer write end or failure, so both are read without a lock.
    worker.join();
    box.reset();
    if (failure)
        std::rethrow_exception(failure);
    return end;
}

}  // namespace velmora::window
