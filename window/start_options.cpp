#include "window/start_options.h"

#include <QFileInfo>

namespace velmora::window {

StartRequest readStartArguments(const QStringList& arguments) {
    StartRequest request;
    QStringList files;
    bool optionsEnded = false;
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
           "The toolkit's own options, such as -platform or -style, are taken as well.\n"
           "\n"
           "Exit status: 0 when the window was closed or a question answered, 2 for bad usage.\n"
           "Use velmora-cli to work without the window.\n";
}

QString startVersionText(const QString& programDir) {
    QString stylesheet = programDir + "/pretty.xsl";
    QFileInfo info(stylesheet);
    QString found = info.isFile() && info.isReadable()
                        ? "pretty.xsl: " + stylesheet
                        : "pretty.xsl: not found in " + programDir +
                              "; the XML view will not be laid out for reading";
    return "velmora " VELMORA_VERSION "\n" + found + "\n";
}

}  // namespace velmora::window
