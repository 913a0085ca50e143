#include "altkeys.h"

#include <algorithm>

namespace sweepfold {

namespace {

// A letter that can be typed with Alt: Han, kana and hangul come through an input method.
bool typable(QChar c) {
    return c.isLetterOrNumber() && c.unicode() < 0x2E80;
}

// Where the Alt key of caption goes, or -1: the first letter of a word, else any letter, not yet taken.
qsizetype altKeyAt(const QString& caption, const QSet<QChar>& taken) {
    for (int pass = 0; pass < 2; ++pass)
        for (qsizetype i = 0; i < caption.size(); ++i) {
            const bool wordStart = i == 0 || caption[i - 1].isSpace();
            if (typable(caption[i]) && (pass == 1 || wordStart) && !taken.contains(caption[i].toLower()))
                return i;
        }
    return -1;
}

} // namespace

QStringList withAltKeys(const QList<CaptionPair>& group, QSet<QChar>* taken) {
    QStringList out;
    for (const CaptionPair& pair : group) {
        QString caption = pair.caption;
        caption.replace(u'&', QLatin1String("&&"));
        const bool anyTypable = std::any_of(caption.cbegin(), caption.cend(), typable);
        if (const qsizetype at = altKeyAt(caption, *taken); at >= 0) {
            taken->insert(caption[at].toLower());
            caption.insert(at, u'&');
        } else if (!anyTypable) {
            // The English caption's letter, as desktops write it after a caption in Chinese or Japanese.
            const qsizetype english = altKeyAt(pair.english, *taken);
            if (english >= 0) {
                const QChar key = pair.english[english].toUpper();
                taken->insert(key.toLower());
                caption += QStringLiteral("(&") + key + u')';
            }
        }
        out << caption;
    }
    return out;
}

} // namespace sweepfold
