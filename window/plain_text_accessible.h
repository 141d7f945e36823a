// What assistive tools see of a PlainTextView: its text, cursor and selection, by offsets into
// the text joined by LF, and editing through the same steps as the keyboard.
#pragma once

namespace velmora::window {

// Makes Qt's accessibility use the view's interface; safe to call again.
void installPlainTextAccessibility();

}  // namespace velmora::window
