#include "commandline.h"

namespace sweepfold {

CommandLine parseCommandLine(const QStringList& arguments) {
    CommandLine line;
    QStringList file;
    bool options = true;
    for (const QString& a : arguments) {
        if (options && a == QLatin1String("--")) {
            options = false;
        } else if (options && a.startsWith(u'-') && a.size() > 1) {
            if (a == QLatin1String("--help") || a == QLatin1String("-h"))
                line.help = true;
            else if (a == QLatin1String("--version"))
                line.version = true;
            else if (a == QLatin1String("--no-window"))
                line.noWindow = true;
            else if (a == QLatin1String("--dry-run"))
                line.dryRun = true;
            else if (a == QLatin1String("--null"))
                line.nullSeparated = true;
            else if (a == QLatin1String("--restore-last"))
                line.restoreLast = true;
            else if (a == QLatin1String("--trash-jobs"))
                line.listTrashJobs = true;
            else if (a == QLatin1String("--trash"))
                line.mode = DeletionMode::Trash;
            else if (a == QLatin1String("--permanent"))
                line.mode = DeletionMode::Permanent;
            else if (line.error.isEmpty())
                line.error = QStringLiteral("unknown option '%1'").arg(a);
        } else {
            file << a;
        }
    }
    line.file = commandLineFile(file);
    return line;
}

QString commandLineFile(const QStringList& arguments) {
    QString file;
    for (const QString& a : arguments)
        file += u' ' + a;
    while (!file.isEmpty() && (file.front().isSpace() || file.front().category() == QChar::Other_Control))
        file.remove(0, 1);
    while (!file.isEmpty() && (file.back().isSpace() || file.back().category() == QChar::Other_Control))
        file.chop(1);
    return file;
}

QString usageText() {
    return QStringLiteral(
        "Usage: purgedesk [OPTION]... [FILE]\n"
        "Keep a list of files and folders to delete, and delete them in one go.\n"
        "\n"
        "FILE is an operation file (.swpf) or a list file (CSV or text, one target a line); its job\n"
        "starts at once. Without a display, or with --no-window, the job runs without a window and\n"
        "prints one line per target.\n"
        "\n"
        "  --no-window   run FILE's job without a window, even where a display is\n"
        "  --dry-run     list every file and folder FILE's job would remove, with counts and the\n"
        "                space it frees; remove nothing; end as the job would\n"
        "  --null        with --dry-run: end each path with NUL instead of a line break (as\n"
        "                find -print0); the other lines then go to standard error\n"
        "  --trash       send the targets to the Trash (the default)\n"
        "  --permanent   delete the targets permanently\n"
        "  --restore-last  give back the newest Trash job that still has items in the Trash,\n"
        "                without a window; used again, the job before it\n"
        "  --trash-jobs  list the Trash jobs that can be given back, newest first: when each ran,\n"
        "                how many of its items are still in the Trash, and its first target\n"
        "  --help        show this help and end\n"
        "  --version     show the program's name and version and end\n"
        "  --            end of the options: what follows is the file, whatever it begins with\n"
        "\n"
        "Exit status without a window (--dry-run: as the job would end): 0 when every target was done\n"
        "(a target that is not there counts as done), 1 when some target could not be deleted, 2 when\n"
        "the file could not be read or held no target, a Trash job could not write its journal (then\n"
        "nothing is touched), or the command line was wrong, 3 when SIGTERM, SIGINT or SIGHUP or a\n"
        "closed output stopped the job (the last line says after how many targets).\n"
        "--restore-last: 0 when every item came back, 1 when some could not, 2 when there was nothing\n"
        "to restore.\n");
}

QString versionText(const AppIdentity& identity) {
    return QStringLiteral("purgedesk (%1 %2) %3\n").arg(identity.company, identity.product, identity.version);
}

bool hasDisplay() {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(variable))
            return true;
    return false;
}

} // namespace sweepfold
