// Apply to INI File: the working document's values put into the INI view's text, as one edit
// the user can undo, and saved by Save Changes like any other.
#include <algorithm>
#include <string_view>
#include <vector>

#include "conversion/apply.h"
#include "platform/text_codec.h"
#include "textview/view/plain_text_view.h"
#include "window/error_report.h"
#include "window/frmMain.h"
#include "window/value_place.h"

namespace velmora::window {

namespace {

constexpr const char* kAlreadyHeldMessage = "The INI file already holds the document's values.";
constexpr const char* kMismatchMessage =
    "The document does not match the INI file, so nothing was changed:";
constexpr const char* kRefusedMessage =
    "A value of the document cannot be written to the INI file, so nothing was changed:";
constexpr const char* kNotReadMessage =
    "The working document is not one Velmora reads, so nothing was changed:";

// A blank line parts the message from the reasons, one to a line: "M" with reasons "a" and "b"
// gives "M\n\na\nb".
std::string withReasons(const char* message, const std::vector<std::string>& reasons) {
    std::string text = std::string(message) + "\n";
    for (const std::string& reason : reasons) text += "\n" + reason;
    return text;
}

// Patch offsets count into the given text, so it must be the very string the patches were made
// for. A patch at offset 10 with length 3 replaces what lies between the places of 10 and 13; with
// length 0 both ends meet and the text is inserted.
std::vector<textview::Replacement> replacementsFor(
    std::string_view text, const std::vector<conversion::TextPatch>& patches) {
    PlaceFinder finder(text);
    std::vector<textview::Replacement> out;
    out.reserve(patches.size());
    for (const conversion::TextPatch& p : patches) {
        textview::TextPos from = finder.placeOf(p.offset);
        textview::TextPos to = finder.placeOf(p.offset + p.length);
        out.push_back({from, to, QString::fromStdString(p.text)});
    }
    return out;
}

}  // namespace

void frmMain::mnuApply_Click() {
    if (strXMLPath.empty())
        return;
    runReported(dialogs_, programDir_, "Apply to INI File", [this] {
        // The view's text is used, not the file on disk, so edits not yet saved take part. The
        // same string later turns offsets into places.
        const std::string text = iniViewText();
        conversion::TextApply applied =
            conversion::applyToIniText(strXMLPath, text, iniFile_.encoding());
        const conversion::ApplyOutcome& outcome = applied.outcome;
        // A refusal is answered before outcome.edit is looked at.
        if (outcome.refusal) {
            dialogs_.message(withReasons(kNotReadMessage, {outcome.refusal->reason}));
            return;
        }
        switch (outcome.edit.end) {
            case ini::EditEnd::Written:
                // The one case that changes the view. All places are worked out from the old text
                // before the ranges go in together, so no replacement shifts another's offsets.
                // The disk and iniFile_ stay as they were.
                txtINIFile->replaceRanges(replacementsFor(text, applied.patches));
                break;
            case ini::EditEnd::Unchanged:
                dialogs_.message(kAlreadyHeldMessage);
                break;
            case ini::EditEnd::Refused:
                dialogs_.message(withReasons(kRefusedMessage, outcome.edit.reasons));
                break;
            case ini::EditEnd::Mismatch:
            // A missing entry is told to the user as a mismatch, with its own reasons beneath.
            case ini::EditEnd::NotFound:
                dialogs_.message(withReasons(kMismatchMessage, outcome.edit.reasons));
                break;
        }
    });
}

}  // namespace velmora::window
