// Long work of the window's commands: done on a worker thread while the window goes on
// repainting and answering, with a modal progress dialog and Cancel once it takes a while.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/progress.h"
#include "window/dialogs.h"

namespace velmora::window {

enum class WorkEnd { Done, Stopped };

// The work, on the worker thread. It tells progress what it does and how far it came, and ends
// Stopped when a stop is asked, leaving nothing behind; it never touches a widget.
using Work = std::function<WorkEnd(platform::Progress)>;

// Called by the window's work between its steps, on the worker thread: tests slow a step there,
// or make it fail.
using WorkHook = std::function<void(const char* step, platform::Progress)>;

struct LongWorkTiming {
    std::chrono::milliseconds dialogAfter{300};  // small work is done before: no dialog at all
    std::chrono::milliseconds tick{20};          // how often the dialog follows the work
};

// Runs work on a worker thread and waits for it on this one in a local event loop. Until the
// progress dialog opens, the loop repaints and runs timers but holds user input back; the
// dialog, modal, then takes it. Cancel asks the stop. What the work threw is thrown here.
WorkEnd runLongWork(Dialogs& dialogs, const std::string& command, const Work& work,
                    const LongWorkTiming& timing = {});

}  // namespace velmora::window
