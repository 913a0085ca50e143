#pragma once
// The entry points of the fuzz targets. Each takes any bytes, exercises one parser of the programs and
// checks what must hold for every input; it returns what did not hold, or an empty text. libFuzzer
// drives them (fuzz/fuzzmain.cpp), and the test suites replay the kept corpus through them.

#include <QByteArrayView>
#include <QString>

namespace sweepfold::fuzz {

QString textReader(QByteArrayView data);    // decoding and line splitting
QString jobFile(QByteArrayView data);       // delete.txt: read, write what was read, read again
QString settings(QByteArrayView data);      // "key=value": write it, no other key changes
QString listFiles(QByteArrayView data);     // "path|mask" lines: saved as list and operation files, loaded
QString translation(QByteArrayView data);   // a language file: the index answers as the line walk does
QString languageCodes(QByteArrayView data); // LanguageCodes.csv
QString fileMask(QByteArrayView data);      // "mask\npath": the matcher against a plain reference
QString versionRecord(QByteArrayView data); // a program file's version record
QString trashJournal(QByteArrayView data);  // the journal of a Trash job: only safe items, read back whole

struct FuzzTarget {
    const char* name;
    QString (*run)(QByteArrayView);
};
inline constexpr FuzzTarget kTargets[] = {
    {"textreader", textReader},     {"jobfile", jobFile},
    {"settings", settings},         {"listfiles", listFiles},
    {"translation", translation},   {"languagecodes", languageCodes},
    {"filemask", fileMask},         {"versionrecord", versionRecord},
    {"trashjournal", trashJournal},
};

} // namespace sweepfold::fuzz
