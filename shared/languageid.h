#pragma once
// The user's interface language as a Windows language identifier (1033, 1031, ...), the key that
// LanguageCodes.csv is written in.

#include <QString>

namespace sweepfold {

// Maps a POSIX locale name ("de_DE.UTF-8@euro", "pt_BR", "fr") to its identifier; a language without
// its region gets the identifier of its main region; unknown names, "C" and "POSIX" give 1033.
int languageIdForLocale(const QString& localeName);

// From LC_ALL, LC_MESSAGES, then LANG: the first that is set and not empty.
int userDefaultUiLanguage();
// The locale name ("de_DE") of a language identifier; empty for one the table does not know.
QString localeNameForLanguageId(int id);

} // namespace sweepfold
