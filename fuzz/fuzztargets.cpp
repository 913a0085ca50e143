/*
 * Feeds raw bytes to one parser per target and returns an empty text when the checked property
 * held, or a message saying what did not. The checks write parsed data out and read it again,
 * compare an answer with a second computation, or test limits on what came out; versionRecord just
 * runs its parser. Input that a target cannot judge also returns the empty text. jobFile and
 * settings each reuse one file name in a directory kept for the whole process, so calls to the
 * same one must not overlap.
 */
#include "fuzztargets.h"
#include "filemask.h"
#include "jobfile.h"
#include "listfiles.h"
#include "settings.h"
#include "targetlist.h"
#include "textfile.h"
#include "translator.h"
#include "trashjournal.h"
#include "versioninfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace sweepfold::fuzz {

namespace {

QString decoded(QByteArrayView data) {
    return decodeUtf8(data);
}

// An empty answer from a check means it has no objection. The mask has to pass the path check too,
// unless it is empty.
bool usable(const Target& t) {
    return targetPathProblem(t.path).isEmpty() && (t.mask.isEmpty() || targetPathProblem(t.mask).isEmpty()) &&
           jobLineProblem(t).isEmpty();
}

// Targets from "path|mask" lines, only those the list would take.
QList<Target> targetsOf(QByteArrayView data) {
    QList<Target> targets;
    for (const QString& line : decoded(data).split(u'\n')) {
        // The first bar divides the line, so "/a|b|c" gives the path "/a" and the mask "b|c"; a
        // line without a bar is all path.
        const qsizetype bar = line.indexOf(u'|');
        Target t{bar < 0 ? line : line.left(bar), bar < 0 ? QString() : line.mid(bar + 1)};
        if (usable(t))
            targets.append(t);
    }
    return targets;
}

QList<JobEntry> jobEntries(QByteArrayView bytes) {
    JobReader reader(bytes);
    QList<JobEntry> entries;
    // The entry is moved from and then handed to next() again, so each round relies on next() to
    // fill it in completely.
    for (JobEntry e; reader.next(e);)
        entries.append(std::move(e));
    return entries;
}

QString describe(const QList<Target>& targets) {
    QStringList out;
    // A target without a mask keeps its bar, so two targets may read "/a|*.txt ; /b|".
    for (const Target& t : targets)
        out << t.path + u'|' + t.mask;
    return out.join(QStringLiteral(" ; "));
}

} // namespace

QString textReader(QByteArrayView data) {
    // Bytes that cannot be decoded become an empty text, and the checks below then run on that.
    const QString text = decodeText(data, TextDecoding::Detect).value_or(QString());
    const QStringList lines = splitLines(text);
    QStringList walked;
    forEachLine(text, [&](QStringView line) { walked.append(line.toString()); });
    // Comparing whole lists also catches a trailing empty line that only one of the two reports.
    if (lines != walked)
        return QStringLiteral("splitLines and forEachLine disagree");
    for (const QString& line : lines)
        if (line.contains(u'\r') || line.contains(u'\n'))
            return QStringLiteral("a line holds a line break");
    return {};
}

QString jobFile(QByteArrayView data) {
    const QList<JobEntry> first = jobEntries(data);
    QList<Target> kept;
    // Entries with unpaired surrogates are left out, because no valid Unicode encoding can hold
    // them and they could not come back equal.
    for (const JobEntry& e : first)
        if (e.decoded && QStringView(e.target.path).isValidUtf16() &&
            QStringView(e.target.mask).isValidUtf16())
            kept.append(e.target);
    // Whatever the reader gives, written by the program's own writer and read again, comes back the
    // same. On a memory file system where there is one: the writer makes sure each file is on disk.
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm/sweepfold-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/sweepfold-fuzz-XXXXXX"));
    // The directory is made on the first call and kept until the process ends, so each call writes
    // to this same path.
    const QString path = dir.filePath(QStringLiteral("delete.txt"));
    JobFileWriter writer(path);
    for (const Target& t : kept)
        if (!writer.add(t))
            return QStringLiteral("a target read from a job file cannot be written: ") + describe(kept);
    if (const QString error = writer.commit(); !error.isEmpty())
        return QStringLiteral("the job file could not be written: ") + error;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("the job file written cannot be read");
    const QByteArray bytes = file.readAll();
    QList<Target> again;
    for (const JobEntry& e : jobEntries(bytes)) {
        if (!e.decoded)
            return QStringLiteral("a written line does not decode");
        again.append(e.target);
    }
    // The lists compare element by element, so a lost duplicate or a swapped pair fails just as a
    // changed path does.
    if (again != kept)
        return QStringLiteral("job file round trip changed %1 into %2").arg(describe(kept), describe(again));
    return {};
}

QString settings(QByteArrayView data) {
    SettingsIni::parseInteger(decoded(data), 0);
    const QString text = decoded(data);
    const qsizetype eq = text.indexOf(u'=');
    // Here -1 means no equals sign and 0 an empty key. The first sign divides, so "a=b=c" gives
    // the key "a" and the value "b=c".
    if (eq <= 0)
        return {};
    const QString key = text.left(eq), value = text.mid(eq + 1);
    // Keys are names, values one line: what the store cannot hold is not the store's to keep.
    for (const QChar c : key)
        if (!(c.isLetterOrNumber() || c == u'_'))
            return {};
    // Other and Before are refused in any letter case because the check below writes these two
    // keys itself, and an input such as "BEFORE=x" could replace a value it expects to find
    // unchanged.
    if (value.contains(u'\n') || value.contains(u'\r') || value.contains(QChar(0)) || !value.isValidUtf16() ||
        value.size() > 2047 || key.compare(QLatin1String("Other"), Qt::CaseInsensitive) == 0 ||
        key.compare(QLatin1String("Before"), Qt::CaseInsensitive) == 0)
        return {};
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    // The directory outlives the call, so the file of the last input has to go before the store
    // opens it; otherwise old keys would take part in this check.
    QFile::remove(path);
    SettingsIni ini(path);
    ini.writeString(QStringLiteral("Before"), QStringLiteral("1"));
    ini.writeString(QStringLiteral("Other"), QStringLiteral("two words"));
    ini.writeString(key, value);
    // Only the two neighbours are read back; the value of the input key itself is not compared.
    if (ini.readString(QStringLiteral("Before")) != QLatin1String("1") ||
        ini.readString(QStringLiteral("Other")) != QLatin1String("two words"))
        return QStringLiteral("writing %1 changed another key").arg(key);
    return {};
}

QString listFiles(QByteArrayView data) {
    const QList<Target> targets = targetsOf(data);
    // The compact list gives back every target it was given.
    const TargetStore store(targets);
    if (store.toList() != targets)
        return QStringLiteral("the list changed %1 into %2").arg(describe(targets), describe(store.toList()));
    for (const QChar separator : {u',', u';'}) {
        // Operation files: what is written reads back as the same targets, or nothing is written.
        QString unwritable;
        const QStringList lines = operationFileLines(store, false, separator, &unwritable);
        if (unwritable.isEmpty()) {
            const QString text =
                decodeText(linesFileBytes(lines, true), TextDecoding::Detect).value_or(QString());
            // Read back line by line as loading reads a file.
            QList<Target> back;
            OperationFileReader reader;
            // read() decides which lines carry a target. Of those, a line with a quote is parsed
            // as separated fields, while any other is a bare path with an empty mask.
            for (const QString& line : splitLines(text))
                if (reader.read(line))
                    back.append(line.contains(u'"') ? readDelimitedTarget(line, separator)
                                                    : Target{line, QString()});
            if (back != targets)
                return QStringLiteral("operation file changed %1 into %2")
                    .arg(describe(targets), describe(back));
        }
        // CSV lists likewise.
        unwritable.clear();
        // The text is emptied first because the operation file check shares it; a leftover could
        // make the test below skip the CSV comparison.
        const QStringList csv = listFileLines(store, true, separator, &unwritable);
        if (unwritable.isEmpty()) {
            const QString text =
                decodeText(linesFileBytes(csv, false), TextDecoding::Detect).value_or(QString());
            QList<Target> back;
            // No line is skipped here, unlike in the operation file: a heading or blank line would
            // come back as an extra target and fail the comparison.
            for (const QString& line : splitLines(text))
                back.append(readDelimitedTarget(line, separator));
            if (back != targets)
                return QStringLiteral("CSV list changed %1 into %2").arg(describe(targets), describe(back));
        }
    }
    // Text lists keep the paths.
    QStringList paths;
    // Masks stay out of this comparison, so a target with a mask passes as long as its path comes
    // back in the same place.
    for (const Target& t : targets)
        paths << t.path;
    const QString text =
        decodeText(linesFileBytes(listFileLines(store, false, u',', nullptr), false), TextDecoding::Detect)
            .value_or(QString());
    if (splitLines(text) != paths)
        return QStringLiteral("text list changed its paths");
    return {};
}

QString translation(QByteArrayView data) {
    const QStringList lines = splitLines(decoded(data));
    Translator t;
    t.setLanguageLines(QStringLiteral("fuzz.lang.txt"), lines);
    // Every key a line offers, looked up, gives what the walk from the top gives.
    for (const QString& line : lines) {
        if (!line.startsWith(u'{'))
            continue;
        // A key may itself hold a closing brace, so each brace ends one candidate: "{a}b}c" offers
        // "a" and "a}b".
        for (qsizetype close = line.indexOf(u'}'); close >= 0; close = line.indexOf(u'}', close + 1)) {
            const QString text = line.mid(1, close - 1);
            QString expected = text;
            for (const QString& l : lines)
                if (l.startsWith(u'{' + text + u'}')) {
                    // The first line that begins with the braced key wins. Its translation starts
                    // after the line's first closing brace even for a longer key, so "{a}b}c"
                    // gives "b}c" for both of its keys; an empty rest gives the key back.
                    const QString found = l.mid(l.indexOf(u'}') + 1);
                    expected = found.isEmpty() ? text : found;
                    break;
                }
            if (t.translate(text) != expected)
                return QStringLiteral("lookup of %1 differs from the walk").arg(text);
            // This test comes after the lookup, so the first key that ends beyond position 64 is
            // still checked.
            if (close > 64)
                break; // the walk above is quadratic; a few keys a line are enough
        }
    }
    return {};
}

QString languageCodes(QByteArrayView data) {
    const QStringList files{QStringLiteral("German.lang.txt"), QStringLiteral("French.lang.txt")};
    // For each id, 0 and -1 included, the answer must be empty or one of the offered names,
    // whatever the bytes say.
    for (int id : {1031, 1036, 1033, 0, -1}) {
        const QString chosen = languageFileFor(decoded(data), id, files);
        if (!chosen.isEmpty() && !files.contains(chosen))
            return QStringLiteral("chose a file that is not there: ") + chosen;
    }
    return {};
}

namespace {

// The mask rule written out plainly: a table of which prefixes of the path each prefix of the mask
// matches. Slow and obvious on purpose.
bool referenceMatch(const std::u32string& mask, const std::u32string& path) {
    // Only literals use ch, and only sets use ranges and negated. Both ends of a range belong to
    // it.
    struct Token {
        int kind; // 0 literal, 1 any, 2 star, 3 set
        char32_t ch;
        std::vector<std::pair<char32_t, char32_t>> ranges;
        bool negated;
    };
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        const char32_t c = mask[i];
        if (c == U'*') {
            // A run of stars matches what a single star does, so it becomes one token.
            if (tokens.empty() || tokens.back().kind != 2)
                tokens.push_back({2, 0, {}, false});
        } else if (c == U'?') {
            if (i == 0 || mask[i - 1] != U'*')
                tokens.push_back({1, 0, {}, false});
        } else if (c == U'[') {
            // The scan for the closing bracket has no test for the end of the mask, so callers may
            // pass only masks whose sets are closed; fileMask gets here after isValid().
            Token t{3, 0, {}, false};
            std::size_t j = i + 1;
            if (mask[j] == U'!') {
                t.negated = true;
                ++j;
            }
            for (; mask[j] != U']'; ++j) {
                // A hyphen makes a range only when something other than the closing bracket
                // follows: "[a-c]" spans three letters, while "[a-]" holds the letter and the
                // hyphen. A reversed range such as "[c-a]" is stepped over whole and adds nothing.
                if (j + 2 < mask.size() && mask[j + 1] == U'-' && mask[j + 2] != U']') {
                    if (mask[j] <= mask[j + 2])
                        t.ranges.emplace_back(mask[j], mask[j + 2]);
                    j += 2;
                } else {
                    t.ranges.emplace_back(mask[j], mask[j]);
                }
            }
            tokens.push_back(t);
            // This leaves i on the closing bracket, and the loop's own step moves past it.
            i = j;
        } else {
            tokens.push_back({0, c, {}, false});
        }
    }
    // Case is folded for the 26 ASCII letters alone; other characters are compared as they are.
    auto lower = [](char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; };
    auto upper = [](char32_t c) { return c >= U'a' && c <= U'z' ? c - 32 : c; };
    auto one = [&](const Token& t, char32_t c) {
        if (t.kind == 1)
            return true;
        if (t.kind == 0)
            return lower(t.ch) == lower(c);
        bool in = false;
        // The character is tried in both cases before negation applies, so "[a-c]" takes B and
        // "[!a-c]" refuses it.
        for (const auto& [lo, hi] : t.ranges)
            for (const char32_t v : {char32_t(c), char32_t(lower(c)), char32_t(upper(c))})
                in = in || (v >= lo && v <= hi);
        return in != t.negated;
    };
    const std::size_t n = tokens.size(), m = path.size();
    // A cell tells whether the tokens from ti on match the path from pi on. The only cell known at
    // the start is the one with nothing left on either side.
    std::vector<std::vector<char>> can(n + 1, std::vector<char>(m + 1, 0));
    can[n][m] = 1;
    // Both loops run downward because a cell needs the next token's row and, for a star, the next
    // cell of its own row. For "a*" on "ab" the star's row becomes 1 at positions 2, 1 and 0; then
    // the letter matches at 0, finds the star's cell 1 set, and the answer is true.
    for (std::size_t ti = n; ti-- > 0;)
        for (std::size_t pi = m + 1; pi-- > 0;) {
            const Token& t = tokens[ti];
            // A star either takes nothing more here or takes one character and stays.
            if (t.kind == 2)
                can[ti][pi] = can[ti + 1][pi] || (pi < m && can[ti][pi + 1]);
            else
                can[ti][pi] = pi < m && one(t, path[pi]) && can[ti + 1][pi + 1];
        }
    return can[0][0];
}

} // namespace

QString fileMask(QByteArrayView data) {
    const qsizetype split = data.indexOf('\n');
    // The first line break ends the mask; the rest is the path, further line breaks included. The
    // size limit keeps the reference's table of tokens by path characters small.
    if (split < 0 || data.size() > 512)
        return {};
    const QByteArrayView maskBytes = data.first(split);
    const std::string path(data.sliced(split + 1).data(), std::size_t(data.size() - split - 1));
    const QString maskText = decoded(maskBytes);
    const FileMask mask(maskText);
    if (!mask.isValid())
        return {};
    const bool got = mask.matches(std::string_view(path));
    const bool want =
        referenceMatch(decodePathCharacters(maskText.toUtf8().toStdString()), decodePathCharacters(path));
    if (got != want)
        return QStringLiteral("mask %1 on %2: %3, the rule says %4")
            .arg(maskText, QString::fromUtf8(path.data(), qsizetype(path.size())), got ? "match" : "no match",
                 want ? "match" : "no match");
    return {};
}

QString versionRecord(QByteArrayView data) {
    parseVersionRecord(data.toByteArray(), QStringLiteral("fuzz"));
    return {};
}

// A journal's items as a restore reads them, from its bytes in a file in memory.
std::vector<platform::TrashedItem> journalItems(std::string_view bytes) {
    std::vector<platform::TrashedItem> items;
    const int fd = ::memfd_create("journal", MFD_CLOEXEC);
    // A failure here gives the same empty result as a journal without items.
    if (fd < 0)
        return items;
    // The write leaves the offset at the end, so it goes back to the start before the reader gets
    // the descriptor. A short write counts as a failure, since a cut journal would be a different
    // input.
    if (::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return items;
    }
    platform::TrashJournalReader(fd).forEachItem(
        [&](const platform::TrashedItem& item) { items.push_back(item); });
    return items;
}

QString trashJournal(QByteArrayView data) {
    using platform::TrashedItem;
    const std::vector<TrashedItem> items = journalItems(std::string_view(data.data(), data.size()));
    // The text is rebuilt from the items under a heading of its own, so it need not equal the
    // input bytes; only the items must be the same.
    std::string again = "Sweepfold trash journal 1\n";
    // The size test rules out both an empty original path and "/" alone. A name without a slash
    // that is neither "." nor ".." stays inside the folder it is joined to.
    for (const TrashedItem& item : items) {
        // Nothing that could move an item anywhere but back to an absolute path out of a trash folder.
        if (item.originalPath.size() < 2 || item.originalPath[0] != '/' || item.trashFolder.empty() ||
            item.trashFolder[0] != '/' || item.filesName.empty() || item.filesName == "." ||
            item.filesName == ".." || item.filesName.find('/') != std::string::npos)
            return QStringLiteral("unsafe item: ") +
                   QString::fromStdString(platform::encodeJournalLine(item));
        // System calls end a path at its first NUL, so a longer text would name another file than
        // it seems to.
        for (const std::string* s : {&item.originalPath, &item.trashFolder, &item.filesName})
            if (s->find('\0') != std::string::npos)
                return QStringLiteral("NUL in an item");
        again += platform::encodeJournalLine(item);
    }
    if (journalItems(again) != items)
        return QStringLiteral("the items written again do not read back the same");
    return {};
}

} // namespace sweepfold::fuzz
