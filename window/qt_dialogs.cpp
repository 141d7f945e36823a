#include "window/qt_dialogs.h"

#include <QMessageBox>
#include <QPushButton>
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
    return qt(pattern) + " (" + qt(pattern).replace(';', ' ') + ")";
}

}  // namespace

QStringList qtNameFilters(const std::string& filter) {
    QStringList parts = qt(filter).split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + " (" + parts[i + 1].replace(';', ' ') + ")";
    return filters;
}

void configureFileDialog(QFileDialog& dialog, const FileDialogSettings& s,
                         QFileDialog::AcceptMode mode) {
    // Only the descriptions show, as they were written.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(mode);
    bool mustExist = mode == QFileDialog::AcceptOpen && (s.flags & kFlagFileMustExist);
    dialog.setFileMode(mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (mode == QFileDialog::AcceptSave && !(s.flags & kFlagOverwritePrompt))
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!s.dialogTitle.empty())
        dialog.setWindowTitle(qt(s.dialogTitle));
    if (!s.initDir.empty())
        dialog.setDirectory(qt(s.initDir));
    dialog.setDefaultSuffix(qt(s.defaultExt));

    QStringList filters = qtNameFilters(s.filter);
    int index = std::max(s.filterIndex, 1) - 1;
    if (isPattern(s.fileName)) {
        filters.prepend(patternFilter(s.fileName));
        index = 0;
    }
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.value(index, filters.first()));
    }
    if (!s.fileName.empty() && !isPattern(s.fileName))
        dialog.selectFile(qt(s.fileName));
}

int filterIndexOf(const QFileDialog& dialog, const FileDialogSettings& settings) {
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
    if (int index = filterIndexOf(dialog, settings))
        settings.filterIndex = index;
    acceptFileName(settings, dialog.selectedFiles().first().toStdString());
    return FileDialogResult::Chosen;
}

QString displayText(const std::string& text) {
    QString shown = qt(text);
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
    return chosen == choiceOf.end() ? question.onEscape : chosen->second;
}

}  // namespace velmora::window
