#include "window/frmMain.h"

#include <algorithm>
#include <limits>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include "textview/view/plain_text_view.h"
#include "window/app_title.h"
#include "window/error_report.h"
#include "window/highlight_spans.h"

namespace velmora::window {

namespace {

constexpr int kClientWidth = 688;
constexpr int kClientHeight = 542;

template <typename W>
W* place(W* widget, const char* name, QRect geometry) {
    widget->setObjectName(name);
    widget->setGeometry(geometry);
    return widget;
}

QLabel* label(QWidget* parent, const char* name, const char* caption, QRect geometry) {
    return place(new QLabel(caption, parent), name, geometry);
}

// Named by the label beside it, which a screen reader reads with it, and described by what it is
// for.
QLineEdit* textBox(QLabel* label, const char* name, QRect geometry, const char* purpose) {
    auto* box = place(new QLineEdit(label->parentWidget()), name, geometry);
    box->setAccessibleName(label->text());
    box->setAccessibleDescription(purpose);
    label->setBuddy(box);
    // Qt's default limit would cut a long value short.
    box->setMaxLength(std::numeric_limits<int>::max());
    return box;
}

// Named by its frame's caption.
PlainTextView* textView(QGroupBox* frame, const char* name, QRect geometry,
                        PlainTextView::Scanner scan, const char* purpose) {
    // Unwrapped, as the view always is.
    auto* view = place(new PlainTextView(frame), name, geometry);
    view->setAccessibleName(frame->title());
    view->setAccessibleDescription(purpose);
    view->setHighlighter(scan);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on along the focus order instead of typing a tab.
    view->setTabChangesFocus(true);
    return view;
}

QPushButton* button(QWidget* parent, const char* name, const char* caption, QRect geometry,
                    const char* purpose) {
    auto* b = place(new QPushButton(caption, parent), name, geometry);
    b->setAccessibleDescription(purpose);
    // Enter and Escape press no button.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

QGroupBox* frame(QWidget* parent, const char* name, const char* caption, QRect geometry,
                 const char* purpose) {
    auto* f = place(new QGroupBox(caption, parent), name, geometry);
    f->setAccessibleDescription(purpose);
    return f;
}

QString captionOf(const QWidget* c) {
    if (auto* l = qobject_cast<const QLabel*>(c))
        return l->text();
    if (auto* b = qobject_cast<const QPushButton*>(c))
        return b->text();
    if (auto* f = qobject_cast<const QGroupBox*>(c))
        return f->title();
    return {};
}

// The width a caption may take; a button keeps some room for its frame.
int captionRoom(const QWidget* c) {
    return qobject_cast<const QPushButton*>(c) ? c->width() - 8 : c->width();
}

// The font, made smaller by half points until every caption fits its fixed place: the places
// were laid out for a smaller font than many desktops use.
QFont fittingFont(QFont font, const QList<QWidget*>& captioned) {
    auto fits = [&] {
        QFontMetrics metrics(font);
        return std::all_of(captioned.begin(), captioned.end(), [&](const QWidget* c) {
            return metrics.horizontalAdvance(captionOf(c)) <= captionRoom(c);
        });
    };
    while (font.pointSizeF() > 6 && !fits()) font.setPointSizeF(font.pointSizeF() - 0.5);
    return font;
}

}  // namespace

frmMain::frmMain(Dialogs& dialogs, std::string programDir, QWidget* parent)
    : QMainWindow(parent), dialogs_(dialogs), programDir_(std::move(programDir)) {
    setObjectName("frmMain");
    setWindowTitle(kApplicationTitle);
    setWindowIcon(QIcon(":/velmora.svg"));
    buildControls();
    buildMenu();
    setFocusOrder();
    connectCommands();
    setAcceptDrops(true);
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    txtINI->setFocus();
}

void frmMain::buildControls() {
    // No layout: the controls keep their places and sizes whatever the window's size.
    auto* client = new QWidget(this);
    client->setObjectName("client");
    client->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(client);

    // Each control's description tells a screen reader's user what it is for; labels name the
    // boxes beside them and need none.
    Label1 = label(client, "Label1", "INI Source File:", {16, 16, 81, 17});
    txtINI = textBox(Label1, "txtINI", {104, 16, 241, 19}, "The INI file to open and convert");
    cmdOpen = button(client, "cmdOpen", "...", {352, 16, 33, 17}, "Opens an INI file");
    // "..." says nothing when read out.
    cmdOpen->setAccessibleName("Open INI File");
    cmdConvert = button(client, "cmdConvert", "Convert", {584, 8, 97, 25},
                        "Converts the opened INI file into an XML document");

    frmINI = frame(client, "frmINI", "INI File", {8, 56, 329, 481}, "The opened INI file's text");
    cmdSave = button(frmINI, "cmdSave", "Save Changes", {240, 16, 81, 25},
                     "Saves the edited text to the INI file");
    txtINIFile = textView(frmINI, "txtINIFile", {8, 48, 313, 425}, iniSpans,
                          "The INI file's text, to read and edit");

    frmXML = frame(client, "frmXML", "XML File", {352, 56, 329, 481},
                   "The converted XML document and its values");
    cmdGet = button(frmXML, "cmdGet", "Get", {216, 16, 49, 25},
                    "Shows the value of the key in the section");
    cmdSet = button(frmXML, "cmdSet", "Set", {272, 16, 49, 25},
                    "Writes the value to the key in the section of the XML document");
    lblSection = label(frmXML, "lblSection", "Section Name", {16, 48, 81, 17});
    txtSection = textBox(lblSection, "txtSection", {120, 48, 201, 19},
                         "The name of the section that Get and Set look in");
    lblKey = label(frmXML, "lblKey", "Key", {16, 72, 89, 17});
    txtKey = textBox(lblKey, "txtKey", {120, 72, 201, 19},
                     "The name of the key that Get and Set look for");
    lblValue = label(frmXML, "lblValue", "Value", {16, 96, 89, 17});
    txtValue = textBox(lblValue, "txtValue", {120, 96, 201, 19},
                       "The value that Get shows and Set writes");
    txtXMLFile = textView(frmXML, "txtXMLFile", {8, 128, 313, 345}, xmlSpans,
                          "The XML document's text, to read, edit and save");

    client->setFont(fittingFont(QApplication::font(), client->findChildren<QWidget*>()));
    // The views hold text to read, not captions: an editor's font and colours.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    txtINIFile->setFont(fixed);
    txtXMLFile->setFont(fixed);
}

void frmMain::buildMenu() {
    mnuFile = menuBar()->addMenu("File");
    mnuFile->setObjectName("mnuFile");
    mnuOpen = mnuFile->addAction("&Open INI File");
    mnuOpen->setObjectName("mnuOpen");
    mnuSave = mnuFile->addAction("&Save XML File");
    mnuSave->setObjectName("mnuSave");
    mnuApply = mnuFile->addAction("&Apply to INI File");
    mnuApply->setObjectName("mnuApply");
    mnuExit = mnuFile->addAction("E&xit");
    mnuExit->setObjectName("mnuExit");
    enableDocumentCommands(false);
}

void frmMain::enableDocumentCommands(bool enabled) {
    cmdGet->setEnabled(enabled);
    cmdSet->setEnabled(enabled);
    mnuApply->setEnabled(enabled);
}

void frmMain::setFocusOrder() {
    QWidget* order[] = {txtINI, cmdConvert, cmdOpen, txtINIFile, txtXMLFile, txtSection,
                        txtKey, txtValue,   cmdGet,  cmdSet,     cmdSave};
    for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
}

void frmMain::connectCommands() {
    connect(mnuOpen, &QAction::triggered, this, &frmMain::mnuOpen_Click);
    connect(cmdOpen, &QPushButton::clicked, this, &frmMain::mnuOpen_Click);
    connect(mnuSave, &QAction::triggered, this, &frmMain::mnuSave_Click);
    connect(mnuApply, &QAction::triggered, this, &frmMain::mnuApply_Click);
    connect(mnuExit, &QAction::triggered, this, &frmMain::mnuExit_Click);
    connect(cmdSave, &QPushButton::clicked, this, &frmMain::cmdSave_Click);
    connect(cmdConvert, &QPushButton::clicked, this, &frmMain::cmdConvert_Click);
    connect(cmdGet, &QPushButton::clicked, this, &frmMain::cmdGet_Click);
    connect(cmdSet, &QPushButton::clicked, this, &frmMain::cmdSet_Click);
    connect(txtINIFile, &PlainTextView::textChanged, this, [this] { iniTouched_ = true; });
    connect(txtXMLFile, &PlainTextView::textChanged, this, [this] { xmlTouched_ = true; });
}

bool frmMain::run(const char* command, const std::function<void()>& work) {
    // One command at a time: while one waits for its work, timers and drops start none.
    if (working_)
        return false;
    return runReported(dialogs_, programDir_, command, work);
}

WorkEnd frmMain::runLong(const char* command, const Work& work) {
    working_ = true;
    struct Done {
        bool& working;
        ~Done() { working = false; }
    } done{working_};
    return runLongWork(dialogs_, command, work);
}

bool frmMain::stopsAt(const char* step, platform::Progress progress) const {
    if (workHook_)
        workHook_(step, progress);
    return progress.stopRequested();
}

void frmMain::mnuExit_Click() {
    close();
}

bool frmMain::mayLeave() {
    return mayDropIniEdits() && mayDropXmlEdits();
}

void frmMain::closeEvent(QCloseEvent* e) {
    // While a command's work runs the window stays: its dialog's Cancel stops it first.
    if (working_)
        return e->ignore();
    // A failure while asking keeps the window and what it holds.
    bool leave = false;
    run("Exit", [&] { leave = mayLeave(); });
    if (leave)
        e->accept();
    else
        e->ignore();
}

namespace {

// The first local file among the dropped links, in the file system's own bytes; empty for none.
std::string droppedFile(const QMimeData* data) {
    if (!data || !data->hasUrls())
        return {};
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            return QFile::encodeName(url.toLocalFile()).toStdString();
    return {};
}

}  // namespace

void frmMain::dragEnterEvent(QDragEnterEvent* e) {
    if (!droppedFile(e->mimeData()).empty())
        e->acceptProposedAction();
}

void frmMain::dragMoveEvent(QDragMoveEvent* e) {
    if (!droppedFile(e->mimeData()).empty())
        e->acceptProposedAction();
}

void frmMain::dropEvent(QDropEvent* e) {
    std::string path = droppedFile(e->mimeData());
    if (path.empty())
        return;
    e->acceptProposedAction();
    // Not inside the drop: the source waits for it to end, and a question box may follow.
    QMetaObject::invokeMethod(
        this, [this, path] { openDroppedFile(path); }, Qt::QueuedConnection);
}

}  // namespace velmora::window
