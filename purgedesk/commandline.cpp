/*
 * Turns the program's arguments into one CommandLine record and supplies the help and version
 * texts. parseCommandLine sorts the words in a single pass, then checks which options may stand
 * together. A mistake stops nothing here: it is only recorded in the error field, so that field
 * has to be read before the others are acted on. The file name is kept as raw bytes beside its
 * decoded text, because decoding can lose bytes; exactFilePath turns those bytes into a path that
 * Qt's file classes can open.
 */
#include "commandline.h"
#include "jobconfinement.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace sweepfold {

namespace {

// Qt's own options, which QApplication takes from the same command line (with one or two dashes,
// the value after a blank or an "="); the program leaves them to it.
int qtOptionWords(const QByteArray& word) {
    // Options that take a value. Each must be listed here, or its value would be read as a word of
    // the file name: with "-style fusion list.csv" the file would become "fusion list.csv".
    static const char* const kWithValue[] = {
        "style",         "stylesheet", "platform",        "platformpluginpath",
        "platformtheme", "plugin",     "qwindowgeometry", "qwindowtitle",
        "qwindowicon",   "display",    "geometry",        "title",
        "name",          "session",    "qmljsdebugger",   "fn",
        "font",          "bg",         "background",      "fg",
        "foreground",    "btn",        "button"};
    static const char* const kAlone[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
    // Only the first one or two dashes are cut off, so "---style" leaves "-style", which matches
    // nothing and ends up as an unknown option.
    QByteArray name = word.mid(word.startsWith("--") ? 2 : 1);
    const qsizetype equals = name.indexOf('=');
    const bool valueAttached = equals >= 0;
    if (valueAttached)
        name.truncate(equals);
    // The result counts words, the option itself included: "-style fusion" gives 2 and
    // "--style=fusion" gives 1. The caller subtracts one to learn how many more to pass over.
    for (const char* option : kWithValue)
        if (name == option)
            return valueAttached ? 1 : 2;
    // A switch takes no value, so "--reverse=1" does not match and falls through to 0.
    for (const char* option : kAlone)
        if (name == option && !valueAttached)
            return 1;
    // Zero means the word is not one of Qt's; the caller then reports it as unknown.
    return 0;
}

} // namespace

// Options and file words may be mixed until "--" appears: "my --json list.csv" sets json and names
// the file "my list.csv". Only the first mistake is kept, since every later check tests that error
// is still empty; the order of the checks therefore decides which message the user sees. Help and
// version do not cut the parsing short, so an error can be set together with them.
CommandLine parseCommandLine(const QList<QByteArray>& arguments) {
    CommandLine line;
    QList<QByteArray> file;
    bool options = true;
    bool trash = false, permanent = false;
    // Words still to be passed over as the value of a Qt option.
    int skip = 0;
    for (const QByteArray& a : arguments) {
        // Tested before anything else, so a value that looks like an option is still a value: in
        // "-title -- list.csv" the "--" is the title and does not end the options. If the value is
        // missing at the end of the line, the loop simply ends.
        if (skip > 0) {
            --skip;
        } else if (options && a == "--") {
            // From here on every word belongs to the file, a second "--" included.
            options = false;
        } else if (options && a.startsWith('-') && a.size() > 1) {
            // The size test above lets a lone "-" through as a file word. The program's own
            // options are compared first, and Qt's lists are asked only when none of them fits.
            if (a == "--help" || a == "-h")
                line.help = true;
            else if (a == "--version")
                line.version = true;
            else if (a == "--no-window")
                line.noWindow = true;
            else if (a == "--dry-run")
                line.dryRun = true;
            else if (a == "--null")
                line.nullSeparated = true;
            else if (a == "--restore-last")
                line.restoreLast = true;
            else if (a == "--trash-jobs")
                line.listTrashJobs = true;
            else if (a == "--json")
                line.json = true;
            else if (a == "--open")
                line.open = true;
            else if (a == "--trash")
                trash = true;
            else if (a == "--permanent")
                permanent = true;
            else if (const int words = qtOptionWords(a); words > 0)
                skip = words - 1;
            else if (line.error.isEmpty())
                line.error = QStringLiteral("unknown option '%1'").arg(QString::fromLocal8Bit(a));
        } else {
            file << a;
        }
    }
    // Which of the two was meant cannot be told: nothing runs rather than the wrong one.
    if (trash && permanent && line.error.isEmpty())
        line.error = QStringLiteral("--trash and --permanent cannot both be given");
    // The window shows the file for review: a job without one would run it unseen.
    if (line.open && (line.noWindow || line.dryRun) && line.error.isEmpty())
        line.error = QStringLiteral("--open shows the file in the window: not with --no-window or --dry-run");
    // Giving back and listing run no file: whatever would shape a job is a mistake the user should
    // hear of, not a word left unread (a dry run that really restores).
    if ((line.restoreLast || line.listTrashJobs) && line.error.isEmpty()) {
        // With both actions given, --restore-last is the one named first, and --trash-jobs becomes
        // the conflicting option below.
        const char* action = line.restoreLast ? "--restore-last" : "--trash-jobs";
        // The first match wins, so one conflict is reported at a time. --no-window and --json are
        // left out on purpose: both may accompany these actions.
        const char* other = line.restoreLast && line.listTrashJobs ? "--trash-jobs"
                            : line.dryRun                          ? "--dry-run"
                            : line.nullSeparated                   ? "--null"
                            : line.open                            ? "--open"
                            : trash                                ? "--trash"
                            : permanent                            ? "--permanent"
                                                                   : nullptr;
        // A conflicting option is reported before a stray file. The test looks at the list of
        // words, not at the joined name, so even an empty argument counts as a file here.
        if (other)
            line.error =
                QStringLiteral("%1 cannot be given with %2").arg(QLatin1String(action), QLatin1String(other));
        else if (!file.isEmpty())
            line.error = QStringLiteral("%1 takes no file").arg(QLatin1String(action));
    }
    // With --restore-last or --trash-jobs, --null has already been refused above under a more
    // exact message.
    if (line.nullSeparated && !line.dryRun && line.error.isEmpty())
        line.error = QStringLiteral("--null goes with --dry-run");
    // One form on standard output: records, or paths ended by NUL.
    if (line.json && (line.nullSeparated || line.open) && line.error.isEmpty())
        line.error = QStringLiteral("--json cannot be given with %1").arg(line.open ? "--open" : "--null");
    // Exactly one of the two was given. Otherwise mode stays empty, which lets the caller tell "no
    // choice made" from an explicit --trash.
    if (trash != permanent)
        line.mode = permanent ? DeletionMode::Permanent : DeletionMode::Trash;
    // One blank goes between words: "my" and "list.csv" give "my list.csv". A name with two blanks
    // in a row survives only if it was quoted as one argument.
    line.fileBytes = file.join(' ');
    line.file = QFile::decodeName(line.fileBytes);
    return line;
}

// A name that is valid text is returned without being opened, so a non-empty result does not prove
// that the file exists. Only the other way opens it, and then errno from open tells why an empty
// result came back.
QString exactFilePath(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        errno = ENOENT;
        return {};
    }
    // The round trip is the test for valid text. In UTF-8 a stray byte 0xFF decodes to the
    // replacement character, which encodes as three other bytes, so the comparison fails.
    const QString name = QFile::decodeName(bytes);
    if (QFile::encodeName(name) == bytes)
        return name;
    // Not valid text: no QString names it, but its descriptor does.
    const int fd = ::open(bytes.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    // The path leads to the file only inside this process and only while the descriptor is open,
    // which is why it is not closed here. It carries neither the file's name nor its ending; those
    // have to come from the original bytes.
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

// The rules on which options exclude each other are stated here and enforced in parseCommandLine;
// a change to one needs the same change in the other.
QString usageText() {
    return QStringLiteral(
        "Usage: purgedesk [OPTION]... [FILE]\n"
        "Keep a list of files and folders to delete, and delete them in one go.\n"
        "\n"
        "FILE is an operation file (.swpf) or a list file (CSV or text, one target a line); its job\n"
        "starts at once. Without a display, or with --no-window, the job runs without a window and\n"
        "prints one line per target; with --open the window shows the file's targets and nothing runs\n"
        "until DELETE ALL is pressed.\n"
        "\n"
        "  --no-window   run FILE's job without a window, even where a display is\n"
        "  --open        show FILE's targets and mode in the window; start nothing (the desktop\n"
        "                entry opens files so)\n"
        "  --dry-run     list every file and folder FILE's job would remove, with counts and the\n"
        "                space it frees; remove nothing; end as the job would\n"
        "  --null        with --dry-run: end each path with NUL instead of a line break (as\n"
        "                find -print0); the other lines then go to standard error\n"
        "  --trash       send the targets to the Trash (the default)\n"
        "  --permanent   delete the targets permanently (not together with --trash)\n"
        "  --restore-last  give back the newest Trash job that still has items in the Trash,\n"
        "                without a window; used again, the job before it (takes no FILE, and\n"
        "                none of --dry-run, --null, --open, --trash, --permanent)\n"
        "  --trash-jobs  list the Trash jobs that can be given back, newest first: when each ran,\n"
        "                how many of its items are still in the Trash, and its first target (takes\n"
        "                no FILE, and none of the options above)\n"
        "  --json        with --dry-run, --no-window, --restore-last or --trash-jobs (a FILE alone\n"
        "                runs without a window then): one JSON object a line on standard output,\n"
        "                each with \"version\": 1 and \"type\" (entry, target, summary, item, job)\n"
        "  --help        show this help and end\n"
        "  --version     show the program's name and version and end\n"
        "  --            end of the options: what follows is the file, whatever it begins with\n"
        "Qt's own options (-style, -platform, -reverse, ...) are left to Qt.\n"
        "\n"
        "Exit status without a window (--dry-run: as the job would end): 0 when every target was done\n"
        "(a target that is not there counts as done), 1 when some target could not be deleted, 2 when\n"
        "the file could not be read or held no target, a Trash job could not write its journal (then\n"
        "nothing is touched), or the command line was wrong, 3 when SIGTERM, SIGINT or SIGHUP, a\n"
        "closed output or a Trash job's journal that could no longer be written stopped the job (the\n"
        "last line says after how many targets, and why), 4 when another run of the same FILE was\n"
        "under way (this one did nothing).\n"
        "The first line says whether the job goes to the Trash or is permanent. Failures go to standard\n"
        "error, the rest to standard output; under systemd, every line reaches the journal with its\n"
        "priority (journalctl -p err lists the failures).\n"
        "--restore-last: 0 when every item came back, 1 when some could not, 2 when there was nothing\n"
        "to restore, 5 when a newer Trash job is still running (no older job is given back instead).\n");
}

// All four values go into one arg call, which fills the places in a single pass: a "%1" inside a
// value is not mistaken for a place. The confinement text of the kernel follows on a line of its
// own.
QString versionText(const AppIdentity& identity) {
    return QStringLiteral("purgedesk (%1 %2) %3\n%4\n")
        .arg(identity.company, identity.product, identity.version, kernelConfinementText());
}

} // namespace sweepfold
