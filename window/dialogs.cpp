/*
 * Fills request structures for the virtual showMessage and showQuestion, and holds the rules and
 * wording that don't depend on how a dialog is drawn. acceptFileName works on the caller's
 * FileDialogSettings and changes them only once the name has passed its length check. Nothing here
 * keeps state between calls.
 */
#include "window/dialogs.h"

#include <algorithm>
#include <cctype>

#include "platform/display_name.h"
#include "platform/text_codec.h"
#include "window/app_title.h"

namespace velmora::window {

namespace {

constexpr const char* kDialogSource = "File dialog";

// The extension of the name's last path element, without its dot; empty when it has none.
std::string extensionOf(const std::string& name) {
    // A dot before the last slash belongs to a directory: in "a.b/c" base is 4 and the dot is at
    // 1, so there is no extension.
    size_t slash = name.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot < base)
        return {};
    return name.substr(dot + 1);
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    // With both ends given, strings of different length compare unequal. The unsigned char
    // parameters matter, as std::tolower is undefined for negative values other than EOF.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

}  // namespace

void Dialogs::message(const std::string& text, const std::string& title, MessageIcon icon) {
    showMessage(MessageBoxRequest{text, title.empty() ? kApplicationTitle : title, icon});
}

Choice Dialogs::ask(const std::string& text, std::vector<Choice> choices, Choice byDefault,
                    Choice onEscape) {
    return showQuestion(
        QuestionRequest{text, kApplicationTitle, std::move(choices), byDefault, onEscape});
}

std::string buttonLabel(Choice choice) {
    switch (choice) {
        case Choice::Save:
            return "Save";
        case Choice::Discard:
            return "Discard";
        case Choice::Cancel:
            return "Cancel";
        case Choice::Overwrite:
            return "Overwrite";
        case Choice::ConvertSaved:
            return "Convert the saved file";
        case Choice::SaveAsUtf8:
            return "Save as UTF-8";
    }
    return {};
}

std::string isolatedName(std::string_view name) {
    // FIRST STRONG ISOLATE ... POP DIRECTIONAL ISOLATE.
    return "\xE2\x81\xA8" + platform::displayName(name) + "\xE2\x81\xA9";
}

void acceptFileName(FileDialogSettings& settings, std::string chosen) {
    const std::string& ext = settings.defaultExt;
    if (!ext.empty() && extensionOf(chosen).empty())
        chosen += "." + ext;
    // Counted in UTF-16 units with any added extension, one unit being left for the terminator:
    // 260 takes at most 259. Sizes below 1 are refused first, since a negative one cast to size_t
    // would let long names through.
    if (settings.maxFileSize < 1 || platform::utf16Length(chosen) >= size_t(settings.maxFileSize))
        throw Error(kErrFileNameTooLong,
                    "The file name is longer than the " +
                        std::to_string(std::max(settings.maxFileSize - 1, 0)) +
                        " characters this dialog takes.",
                    kDialogSource);
    // The settings outlive one use, so the bit is cleared as well as set; otherwise an earlier
    // choice's result would remain.
    bool differs = !ext.empty() && !equalsIgnoringCase(extensionOf(chosen), ext);
    settings.flags = differs ? (settings.flags | kFlagExtensionDifferent)
                             : (settings.flags & ~kFlagExtensionDifferent);
    settings.fileName = std::move(chosen);
}

namespace {

// Bytes round to the nearest tenth in integers: 100000 gives (1000000 + 524288) >> 20 = 1, shown
// as "0.1".
std::string amountText(uint64_t n, platform::ProgressUnit unit) {
    if (unit == platform::ProgressUnit::Lines)
        return std::to_string(n);
    // Tenths of a megabyte: enough to see it move on a large file.
    const uint64_t tenths = (n * 10 + (1 << 19)) >> 20;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

std::string progressText(const ProgressShown& shown) {
    std::string text = shown.stage;
    if (shown.done == 0 && shown.total == 0)
        return text;
    const char* unit = shown.unit == platform::ProgressUnit::Lines ? " lines" : " MB";
    text += text.empty() ? "" : ": ";
    text += amountText(shown.done, shown.unit);
    // An unknown total leaves just the amount done, as in "Reading: 12.5 MB".
    if (shown.total != 0)
        text += " of " + amountText(shown.total, shown.unit);
    return text + unit;
}

}  // namespace velmora::window
