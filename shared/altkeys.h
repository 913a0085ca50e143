#pragma once
// Alt keys for a group of captions that show together (a menu, a window's buttons), in any language.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace sweepfold {

// A caption and the English caption it translates.
struct CaptionPair {
    QString caption;
    QString english;
};

// Gives each caption of a group (the menu bar with the window's buttons, or one menu) an Alt key of its
// own, skipping letters in `taken`, which grows. The first letter of a word not yet taken, else any
// letter not yet taken. A caption with no letter that can be typed with Alt (Han, kana, hangul) gets
// the desktop's convention instead, a letter of its English caption in brackets: "ファイル(&F)". A
// caption's own "&" stays a character.
QStringList withAltKeys(const QList<CaptionPair>& group, QSet<QChar>* taken);

} // namespace sweepfold
