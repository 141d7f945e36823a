// The find bar of a text view: a line to search for, match case, next and previous, and a word
// on how the last search went. The view owns it and shows it under its text.
#pragma once

#include <QWidget>

#include "textview/buffer/text_lines.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace velmora::textview {

class PlainTextView;

class FindBar : public QWidget {
    Q_OBJECT

  public:
    explicit FindBar(PlainTextView* view);

    // Shows the bar with the focus in its line, which starts as `needle` when one is given.
    void open(const QString& needle);
    // Hides the bar and gives the focus back to the view.
    void dismiss();
    void find(FindDirection direction);

    QLineEdit* needleBox() const { return needle_; }
    QCheckBox* matchCaseBox() const { return matchCase_; }
    QString status() const;

    // The keys the bar answers, also while the focus is in its line.
    static bool isFindKey(const QKeyEvent* e);

  signals:
    void shownOrHidden();

  protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    bool handleKey(QKeyEvent* e);
    void search(FindDirection direction, bool fromSelectionStart);
    void say(const QString& status);

    PlainTextView* view_;
    QLineEdit* needle_;
    QCheckBox* matchCase_;
    QToolButton* previous_;
    QToolButton* next_;
    QToolButton* close_;
    QLabel* status_;
};

}  // namespace velmora::textview
