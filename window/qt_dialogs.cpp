/*
 * Shows file choices, messages, questions and the progress of a command in Qt widgets, turning
 * toolkit-free requests into Qt's terms and the answers back. A file dialog is configured from its
 * settings, run until closed, and on acceptance writes the filter and name chosen into the same
 * settings; cancelling leaves them unchanged. Messages and questions block until answered. The
 * progress dialog does not: its Cancel merely sets a flag, which the running work has to ask for
 * through cancelled().
 */
#include "window/qt_dialogs.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <map>

namespace velmora::window {

namespace {

bool isPattern(const std::string& name) {
    return name.find_first_of("*?") != std::string::npos;
}

QString qt(const std::string& s) {
    return QString::fromStdString(s);
}

// A wildcard fileName is no name but a pattern: the dialog lists what it matches.
QString patternFilter(const std::string& pattern) {
    // Qt separates patterns by spaces, so "*.ini;*.txt" becomes "*.ini;*.txt (*.ini *.txt)".
    return qt(pattern) + " (" + qt(pattern).replace(';', ' ') + ")";
}

}  // namespace

// Parts are taken in pairs: "INI files|*.ini;*.cfg|All|*" gives "INI files (*.ini *.cfg)" and "All
// (*)". A last description without patterns is dropped, and an empty filter gives an empty list.
QStringList qtNameFilters(const std::string& filter) {
    QStringList parts = qt(filter).split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + " (" + parts[i + 1].replace(';', ' ') + ")";
    return filters;
}

// setOptions replaces the whole set of options, so it has to run before DontConfirmOverwrite is
// added. The pattern filter likewise goes in before the filters are handed over and one is
// selected.
void configureFileDialog(QFileDialog& dialog, const FileDialogSettings& s,
                         QFileDialog::AcceptMode mode) {
    // Only the descriptions show, as they were written.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(mode);
    // The flag counts for opening only; a save dialog accepts a new name whatever the flags say.
    bool mustExist = mode == QFileDialog::AcceptOpen && (s.flags & kFlagFileMustExist);
    dialog.setFileMode(mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // Qt asks before overwriting unless told not to, so the option is set when the flag is
    // missing.
    if (mode == QFileDialog::AcceptSave && !(s.flags & kFlagOverwritePrompt))
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!s.dialogTitle.empty())
        dialog.setWindowTitle(qt(s.dialogTitle));
    if (!s.initDir.empty())
        dialog.setDirectory(qt(s.initDir));
    dialog.setDefaultSuffix(qt(s.defaultExt));

    QStringList filters = qtNameFilters(s.filter);
    // filterIndex counts from 1, so 2 selects the list's second entry, and 0 or less is taken as
    // 1. An index past the end falls back to the first filter below.
    int index = std::max(s.filterIndex, 1) - 1;
    if (isPattern(s.fileName)) {
        filters.prepend(patternFilter(s.fileName));
        index = 0;
    }
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.value(index, filters.first()));
    }
    // A pattern already serves as the filter; only a real name goes into the name field.
    if (!s.fileName.empty() && !isPattern(s.fileName))
        dialog.selectFile(qt(s.fileName));
}

int filterIndexOf(const QFileDialog& dialog, const FileDialogSettings& settings) {
    // indexOf gives -1 for a filter that is not from the settings, such as the one prepended for a
    // pattern, and adding 1 makes that 0.
    return int(qtNameFilters(settings.filter).indexOf(dialog.selectedNameFilter())) + 1;
}

FileDialogResult QtDialogs::showOpen(FileDialogSettings& settings) {
    return showFileDialog(settings, QFileDialog::AcceptOpen);
}

FileDialogResult QtDialogs::showSave(FileDialogSettings& settings) {
    return showFileDialog(settings, QFileDialog::AcceptSave);
}

FileDialogResult QtDialogs::showFileDialog(FileDialogSettings& settings,
                                           QFileDialog::AcceptMode mode) {
    QFileDialog dialog(owner_);
    configureFileDialog(dialog, settings, mode);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return FileDialogResult::Cancelled;
    // When the pattern's own filter is still selected the index is 0, and the settings keep the
    // one they had.
    if (int index = filterIndexOf(dialog, settings))
        settings.filterIndex = index;
    acceptFileName(settings, dialog.selectedFiles().first().toStdString());
    return FileDialogResult::Chosen;
}

QString displayText(const std::string& text) {
    QString shown = qt(text);
    // CR LF goes first; with the lone CR first, each pair would turn into two line breaks.
    shown.replace("\r\n", "\n");
    shown.replace('\r', '\n');
    return shown;
}

void QtDialogs::showMessage(const MessageBoxRequest& box) {
    QMessageBox::Icon icon =
        box.icon == MessageIcon::Critical ? QMessageBox::Critical : QMessageBox::NoIcon;
    QMessageBox dialog(icon, qt(box.title), displayText(box.text), QMessageBox::Ok, owner_);
    // A path or a description is never markup.
    dialog.setTextFormat(Qt::PlainText);
    dialog.exec();
}

Choice QtDialogs::showQuestion(const QuestionRequest& question) {
    QMessageBox box(QMessageBox::Question, qt(question.title), displayText(question.text),
                    QMessageBox::NoButton, owner_);
    box.setTextFormat(Qt::PlainText);
    // The box reports the button pressed, not a choice, so each button is tied to its choice here.
    std::map<QAbstractButton*, Choice> choiceOf;
    for (Choice c : question.choices) {
        QMessageBox::ButtonRole role = c == Choice::Cancel         ? QMessageBox::RejectRole
                                       : c == Choice::Discard      ? QMessageBox::DestructiveRole
                                       : c == Choice::ConvertSaved ? QMessageBox::ActionRole
                                                                   : QMessageBox::AcceptRole;
        QPushButton* b = box.addButton(qt(buttonLabel(c)), role);
        b->setObjectName(qt(buttonLabel(c)));
        choiceOf[b] = c;
        if (c == question.byDefault)
            box.setDefaultButton(b);
        if (c == question.onEscape)
            box.setEscapeButton(b);
    }
    box.exec();
    auto chosen = choiceOf.find(box.clickedButton());
    // A box closed without one of these buttons counts as the escape choice.
    return chosen == choiceOf.end() ? question.onEscape : chosen->second;
}

// Cancel, Escape and closing the dialog all ask the stop; the dialog goes when the work has.
class QtProgressDialog::Box : public QDialog {
  public:
    Box(QWidget* owner, bool& cancelled) : QDialog(owner), cancelled_(cancelled) {}
    // The base method is not called, so the dialog stays visible and QDialog ignores the request
    // to close.
    void reject() override { cancelled_ = true; }

    QLabel* label = nullptr;
    QProgressBar* bar = nullptr;
    QPushButton* cancel = nullptr;

  private:
    bool& cancelled_;
};

// Box takes a reference to cancelled_, which is declared after dialog_ and so gets its false only
// once Box exists. Binding the reference does not read it, and no input can arrive before the body
// runs.
QtProgressDialog::QtProgressDialog(QWidget* owner, const std::string& command)
    : dialog_(std::make_unique<Box>(owner, cancelled_)) {
    Box& d = *dialog_;
    d.setObjectName("ProgressDialog");
    d.setWindowTitle(qt(command));
    d.setAccessibleName(qt(command));
    d.setAccessibleDescription("How far the command has come; Cancel stops it");
    // The window takes no input while its command runs.
    d.setWindowModality(Qt::ApplicationModal);
    d.setMinimumWidth(360);
    auto* layout = new QVBoxLayout(&d);
    d.label = new QLabel(&d);
    d.label->setObjectName("lblProgress");
    d.label->setTextFormat(Qt::PlainText);
    d.bar = new QProgressBar(&d);
    d.bar->setObjectName("barProgress");
    d.bar->setAccessibleName("Progress");
    // An empty range makes the bar show activity without an amount, until show is given a total.
    d.bar->setRange(0, 0);
    d.bar->setTextVisible(false);
    d.label->setBuddy(d.bar);
    auto* buttons = new QDialogButtonBox(&d);
    d.cancel = buttons->addButton(QDialogButtonBox::Cancel);
    d.cancel->setObjectName("cmdCancel");
    d.cancel->setAccessibleName("Cancel");
    d.cancel->setAccessibleDescription("Stops the command and leaves everything as it was");
    d.cancel->setDefault(true);
    QObject::connect(d.cancel, &QPushButton::clicked, &d, &QDialog::reject);
    layout->addWidget(d.label);
    layout->addWidget(d.bar);
    layout->addWidget(buttons);
    // Shown rather than executed, so the constructor returns and the command can go on.
    d.show();
    d.cancel->setFocus();
}

// Defined here because deleting Box needs the complete class, which the header only declares.
QtProgressDialog::~QtProgressDialog() = default;

QDialog& QtProgressDialog::dialog() {
    return *dialog_;
}

void QtProgressDialog::show(const ProgressShown& shown) {
    Box& d = *dialog_;
    QString text = qt(progressText(shown));
    if (cancelled_)
        text += QStringLiteral("\nStopping") + QChar(0x2026);
    // Repeated reports with the same text skip the repaint and the accessibility update.
    if (d.label->text() != text) {
        d.label->setText(text);
        d.bar->setAccessibleDescription(text);
    }
    if (shown.total == 0) {
        d.bar->setRange(0, 0);
    } else {
        d.bar->setRange(0, 1000);
        // The bar works in thousandths, as 64-bit counts may not fit its int range: 3 of 8 gives
        // 375. A done beyond the total is capped at a full bar.
        d.bar->setValue(int(std::min<uint64_t>(shown.done, shown.total) * 1000 / shown.total));
    }
}

std::unique_ptr<ProgressDialog> QtDialogs::openProgress(const std::string& command) {
    return std::make_unique<QtProgressDialog>(owner_, command);
}

}  // namespace velmora::window
