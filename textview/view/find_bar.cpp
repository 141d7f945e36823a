/*
 * A bar inside a text view that takes a needle, has the view look for it and reports the outcome
 * in words. Buttons, keys and typing all end in one search routine, which calls the view and
 * passes the result on to the status label. Keys arrive by two routes, an event filter on the line
 * edit and the bar's own key handler, and both share one key table. The bar keeps no match or
 * position itself; it holds only the needle, the case option and the last message.
 */
#include "textview/view/find_bar.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "textview/view/plain_text_view.h"

namespace velmora::textview {

namespace {

QToolButton* toolButton(QWidget* parent, const QString& name, const QString& tip) {
    auto* b = new QToolButton(parent);
    b->setAccessibleName(name);
    b->setToolTip(tip);
    // Reached by Tab but not by a click, so clicking a button leaves the focus in the needle and
    // typing can go on.
    b->setFocusPolicy(Qt::TabFocus);
    b->setAutoRaise(true);
    return b;
}

}  // namespace

FindBar::FindBar(PlainTextView* view) : QWidget(view), view_(view) {
    setObjectName("findBar");
    setAccessibleName(tr("Find"));
    setAutoFillBackground(true);
    needle_ = new QLineEdit(this);
    needle_->setObjectName("findText");
    needle_->setAccessibleName(tr("Find"));
    needle_->setPlaceholderText(tr("Find"));
    needle_->setClearButtonEnabled(true);
    // The line's own button, which Qt leaves without a name.
    for (QToolButton* clear : needle_->findChildren<QToolButton*>())
        clear->setAccessibleName(tr("Clear the find text"));
    // The filter lets the bar see the needle's keys before the line edit acts on them.
    needle_->installEventFilter(this);
    previous_ = toolButton(this, tr("Previous"), tr("Find the previous match (Shift+F3)"));
    previous_->setArrowType(Qt::UpArrow);
    next_ = toolButton(this, tr("Next"), tr("Find the next match (F3)"));
    next_->setArrowType(Qt::DownArrow);
    close_ = toolButton(this, tr("Close the find bar"), tr("Close (Escape)"));
    close_->setText(QStringLiteral("\u00D7"));
    matchCase_ = new QCheckBox(tr("Match case"), this);
    matchCase_->setObjectName("findMatchCase");
    matchCase_->setAccessibleName(tr("Match case"));
    status_ = new QLabel(this);
    status_->setObjectName("findStatus");
    status_->setAccessibleName(tr("Find status"));

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(2);
    grid->addWidget(needle_, 0, 0);
    grid->addWidget(previous_, 0, 1);
    grid->addWidget(next_, 0, 2);
    grid->addWidget(close_, 0, 3);
    grid->addWidget(matchCase_, 1, 0);
    grid->addWidget(status_, 1, 1, 1, 3);
    grid->setColumnStretch(0, 1);

    connect(previous_, &QToolButton::clicked, this, [this] { find(FindDirection::Backward); });
    connect(next_, &QToolButton::clicked, this, [this] { find(FindDirection::Forward); });
    connect(close_, &QToolButton::clicked, this, &FindBar::dismiss);
    // As the needle is typed, the match grows in place instead of moving on.
    connect(needle_, &QLineEdit::textEdited, this,
            [this] { search(FindDirection::Forward, true); });
    // Toggling runs no search; it only clears a message that belonged to the old setting. The new
    // one is read at the next search.
    connect(matchCase_, &QCheckBox::toggled, this, [this] { say({}); });
    // Without an explicit hide, a child widget would appear together with its parent.
    hide();
}

// An empty needle keeps the text of the last search. Setting the text here starts no search, since
// textEdited is emitted for the user's edits only; selecting it all lets typing replace it.
void FindBar::open(const QString& needle) {
    if (!needle.isEmpty())
        needle_->setText(needle);
    say({});
    show();
    needle_->setFocus(Qt::ShortcutFocusReason);
    needle_->selectAll();
}

void FindBar::dismiss() {
    hide();
    view_->setFocus(Qt::OtherFocusReason);
}

// Qt also sends show and hide events when a parent is shown or hidden, so the signal is not
// limited to open and dismiss. The base class goes first in both handlers.
void FindBar::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    emit shownOrHidden();
}

void FindBar::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    emit shownOrHidden();
}

QString FindBar::status() const {
    return status_->text();
}

void FindBar::find(FindDirection direction) {
    search(direction, false);
}

void FindBar::search(FindDirection direction, bool fromSelectionStart) {
    const QString needle = needle_->text();
    // An empty needle never reaches the view; deleting the last character just clears the message.
    if (needle.isEmpty()) {
        say({});
        return;
    }
    const auto cs = matchCase_->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    switch (view_->findText(needle, direction, cs, fromSelectionStart)) {
        case FindOutcome::Found:
            say({});
            break;
        case FindOutcome::Wrapped:
            say(direction == FindDirection::Forward ? tr("Passed the end, continued from the top")
                                                    : tr("Passed the top, continued from the end"));
            break;
        case FindOutcome::NotFound:
            say(tr("Not found"));
            break;
    }
}

void FindBar::say(const QString& status) {
    status_->setText(status);
    // What a screen reader says of the label is its name: the word itself, once there is one.
    status_->setAccessibleName(status.isEmpty() ? tr("Find status") : status);
    // Read out where the user is, in the line they type in.
    needle_->setAccessibleDescription(status);
}

bool FindBar::isFindKey(const QKeyEvent* e) {
    return e->matches(QKeySequence::Find) || e->matches(QKeySequence::FindNext) ||
           e->matches(QKeySequence::FindPrevious);
}

// Returns false for a key the bar has no use for, leaving the caller to pass it on. Backward is
// tested first because the forward branch takes Enter whatever its modifiers: Shift+Enter would
// otherwise search forward.
bool FindBar::handleKey(QKeyEvent* e) {
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (e->matches(QKeySequence::FindPrevious) || (enter && (e->modifiers() & Qt::ShiftModifier)))
        find(FindDirection::Backward);
    else if (e->matches(QKeySequence::FindNext) || enter)
        find(FindDirection::Forward);
    else if (e->matches(QKeySequence::Find))
        open({});
    else if (e->key() == Qt::Key_Escape && !e->modifiers())
        dismiss();
    else
        return false;
    return true;
}

bool FindBar::event(QEvent* e) {
    // The bar's keys are not taken from it by shortcuts of the window.
    if (e->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (isFindKey(k) || k->key() == Qt::Key_Escape) {
            // Accepting the override makes Qt deliver the key as an ordinary key press instead of
            // firing a shortcut; that press then comes to handleKey.
            e->accept();
            return true;
        }
    }
    return QWidget::event(e);
}

// Does for the needle what event and keyPressEvent do for the rest of the bar. Returning true
// keeps the event from the line edit; keys that handleKey declines go on to it as normal typing.
bool FindBar::eventFilter(QObject* watched, QEvent* e) {
    if (watched == needle_ && (e->type() == QEvent::ShortcutOverride)) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (isFindKey(k) || k->key() == Qt::Key_Escape) {
            e->accept();
            return true;
        }
    }
    if (watched == needle_ && e->type() == QEvent::KeyPress &&
        handleKey(static_cast<QKeyEvent*>(e)))
        return true;
    return QWidget::eventFilter(watched, e);
}

void FindBar::keyPressEvent(QKeyEvent* e) {
    if (handleKey(e))
        e->accept();
    else
        QWidget::keyPressEvent(e);
}

}  // namespace velmora::textview
