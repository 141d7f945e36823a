/*
 * Parts the command line between Qt and the program, reads the program's share into one request,
 * and writes the help and version texts. splitStartArguments comes first: its toolkit half goes
 * into ToolkitArguments, which owns the storage behind argc and argv, and its other half to
 * readStartArguments. While a ToolkitStartGuard lives, a fatal Qt message ends the process with
 * status 2. The handler it replaced is kept in one variable for the whole file, so guards must not
 * be nested.
 */
#include "window/start_options.h"

#include <QFile>
#include <QFileInfo>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace velmora::window {

namespace {

// Options of the toolkit (gui, widgets, the X11 platform) that take a value, as "-name value"
// or "-name=value".
const QStringList kToolkitOptionsWithValue = {
    "platform",     "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon",  "qwindowtitle",       "session",       "style",   "stylesheet",
    "display",      "geometry",           "name",          "dialogs", "fontengine",
    "qmljsdebugger"};
const QStringList kToolkitFlags = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// The option's name without its dashes and any "=value"; empty for what is no option.
QString optionName(const QString& a) {
    // A lone "-" is no option either, and ends up as a file name.
    if (a.size() < 2 || !a.startsWith(u'-') || a == u"--")
        return {};
    QString name = a.mid(a.startsWith(u"--") ? 2 : 1);
    // Without "=" indexOf gives -1, for which left returns the whole name; "--style=fusion" gives
    // "style".
    return name.left(name.indexOf(u'='));
}

QtMessageHandler previousHandler = nullptr;

void endOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (previousHandler)
            previousHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "velmora: %s\n", qPrintable(message));
    std::fflush(stderr);
    // Qt aborts once a fatal message's handler returns, so the process ends here instead. _Exit
    // runs no destructors or exit handlers, which is why stderr is flushed by hand.
    std::_Exit(2);
}

}  // namespace

StartArguments splitStartArguments(const QStringList& arguments) {
    StartArguments parted;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == u"--") {
            // "--" itself goes along, so that readStartArguments knows where the options ended.
            parted.own += arguments.mid(i);
            break;
        }
        QString name = optionName(a);
        bool takesValue = kToolkitOptionsWithValue.contains(name) && !a.contains(u'=');
        // The next argument is taken as the value whatever it looks like: "-platform offscreen
        // a.ini" leaves only a.ini. An option at the very end, with no value to take, falls
        // through to own and is later reported as unrecognized.
        if (takesValue && i + 1 < arguments.size()) {
            parted.toolkit << a << arguments[i + 1];
            ++i;
        } else if (kToolkitFlags.contains(name) ||
                   (kToolkitOptionsWithValue.contains(name) && a.contains(u'='))) {
            parted.toolkit << a;
        } else {
            parted.own << a;
        }
    }
    return parted;
}

ToolkitArguments::ToolkitArguments(const char* program, const QStringList& options) {
    texts_.emplace_back(program);
    for (const QString& o : options) texts_.push_back(QFile::encodeName(o));
    // Pointers are taken once texts_ has stopped growing. data() gives each text a writable buffer
    // of its own, as argv is not const.
    for (QByteArray& t : texts_) pointers_.push_back(t.data());
    // The count leaves out the null that ends argv.
    argc_ = int(texts_.size());
    pointers_.push_back(nullptr);
}

ToolkitStartGuard::ToolkitStartGuard() {
    previousHandler = qInstallMessageHandler(endOnFatal);
}

ToolkitStartGuard::~ToolkitStartGuard() {
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
}

StartRequest readStartArguments(const QStringList& arguments) {
    StartRequest request;
    QStringList files;
    bool optionsEnded = false;
    // --help and --version return at once, even after a bad option. Otherwise the first
    // unrecognized option is the one reported. After "--" everything is a file name, "-a.ini" or a
    // second "--" included.
    for (const QString& a : arguments) {
        if (!optionsEnded && a == u"--help")
            return {StartRequest::Kind::ShowHelp, {}, {}};
        if (!optionsEnded && a == u"--version")
            return {StartRequest::Kind::ShowVersion, {}, {}};
        if (!optionsEnded && a == u"--") {
            optionsEnded = true;
        } else if (!optionsEnded && a.size() > 1 && a.startsWith(u'-')) {
            if (request.problem.isEmpty())
                request.problem = QString("unrecognized option '%1'").arg(a);
        } else {
            files.append(a);
        }
    }
    // An unrecognized option, found earlier, is reported in preference to too many files.
    if (request.problem.isEmpty() && files.size() > 1)
        request.problem = QString("one INI file at most, not %1").arg(files.size());
    if (!request.problem.isEmpty()) {
        request.kind = StartRequest::Kind::BadUsage;
        return request;
    }
    if (!files.isEmpty())
        request.file = files.front();
    return request;
}

QString startHelpText() {
    return "Usage: velmora [--] [INI-FILE]\n"
           "       velmora --help | --version\n"
           "Opens the Velmora window, with INI-FILE open in it when one is given.\n"
           "\n"
           "Options:\n"
           "  --help       show this help and exit\n"
           "  --version    show the version and where pretty.xsl is looked for, and exit\n"
           "  --           end of options: what follows is the INI file\n"
           "The toolkit's own options before --, such as -platform or -style, are taken as "
           "well.\n"
           "\n"
           "Exit status: 0 when the window was closed or a question answered, 2 for bad usage.\n"
           "Use velmora-cli to work without the window.\n";
}

QString startVersionText(const QString& programDir) {
    QString stylesheet = programDir + "/pretty.xsl";
    QFileInfo info(stylesheet);
    // A directory of that name, or a file that cannot be read, counts as not found.
    QString found = info.isFile() && info.isReadable()
                        ? "pretty.xsl: " + stylesheet
                        : "pretty.xsl: not found in " + programDir +
                              "; the XML view will not be laid out for reading";
    // The literals are joined at compile time, so VELMORA_VERSION has to be a string literal.
    return "velmora " VELMORA_VERSION "\n" + found + "\n";
}

}  // namespace velmora::window
