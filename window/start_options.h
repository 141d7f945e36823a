// The window program's command line: an INI file to open at start, or a question answered
// without a window (help, version), or a mistake.
#pragma once

#include <QString>
#include <QStringList>

namespace velmora::window {

struct StartRequest {
    enum class Kind { OpenWindow, ShowHelp, ShowVersion, BadUsage };
    Kind kind = Kind::OpenWindow;
    QString file;     // OpenWindow: the INI file to open at start, as given; empty for none
    QString problem;  // BadUsage: what is wrong, for a message
};

// arguments: those after the program's name. --help and --version win over everything else
// before "--", so that they are answered even among options the toolkit would take.
StartRequest readStartArguments(const QStringList& arguments);

QString startHelpText();

// The version, and where pretty.xsl was looked for and whether it is there.
QString startVersionText(const QString& programDir);

}  // namespace velmora::window
