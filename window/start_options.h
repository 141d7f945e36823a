// The window program's command line: an INI file to open at start, or a question answered
// without a window (help, version), or a mistake.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace velmora::window {

struct StartRequest {
    enum class Kind { OpenWindow, ShowHelp, ShowVersion, BadUsage };
    Kind kind = Kind::OpenWindow;
    QString file;     // OpenWindow: the INI file to open at start, as given; empty for none
    QString problem;  // BadUsage: what is wrong, for a message
};

// arguments: those after the program's name, the toolkit's own taken out (see below). --help
// and --version win over everything else before "--".
StartRequest readStartArguments(const QStringList& arguments);

// The command line parted: the toolkit's own options (with their values) from before "--", and
// everything else, "--" and all after it included, for readStartArguments. The toolkit never
// sees an INI file's name, which might read as one of its options.
struct StartArguments {
    QStringList toolkit;
    QStringList own;
};
StartArguments splitStartArguments(const QStringList& arguments);

// An argc and argv for the toolkit: the program's name and the options given, kept alive as
// long as this object, as the toolkit needs them.
class ToolkitArguments {
  public:
    ToolkitArguments(const char* program, const QStringList& options);
    int& argc() { return argc_; }
    char** argv() { return pointers_.data(); }

  private:
    std::vector<QByteArray> texts_;
    std::vector<char*> pointers_;
    int argc_ = 0;
};

// While it lives, a failure that would make the toolkit abort (a platform that cannot be
// loaded, a display that cannot be reached) is said on standard error and ends the program
// with status 2.
class ToolkitStartGuard {
  public:
    ToolkitStartGuard();
    ~ToolkitStartGuard();
    ToolkitStartGuard(const ToolkitStartGuard&) = delete;
    ToolkitStartGuard& operator=(const ToolkitStartGuard&) = delete;
};

QString startHelpText();

// The version, and where pretty.xsl was looked for and whether it is there.
QString startVersionText(const QString& programDir);

}  // namespace velmora::window
