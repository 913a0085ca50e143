/*
 * Translates between locale names and numeric language identifiers, with one constant table
 * serving both directions. Name to number goes through two hashes derived from that table, first
 * by full name and then by language alone, while number to name scans the table itself. The
 * environment lookup only picks a variable and leaves its reading to the name lookup, so both fall
 * back to 1033.
 */
#include "languageid.h"

#include <QByteArray>
#include <QHash>

namespace sweepfold {

namespace {

struct LocaleId {
    const char* name;
    int id;
};

// The first entry of each language doubles as that language's identifier when no region is given.
constexpr LocaleId kLocaleIds[] = {
    {"en_US", 1033}, {"en_GB", 2057},  {"en_AU", 3081}, {"en_CA", 4105},  {"en_NZ", 5129},  {"en_IE", 6153},
    {"en_ZA", 7177}, {"en_IN", 16393}, {"de_DE", 1031}, {"de_CH", 2055},  {"de_AT", 3079},  {"de_LU", 4103},
    {"fr_FR", 1036}, {"fr_BE", 2060},  {"fr_CA", 3084}, {"fr_CH", 4108},  {"fr_LU", 5132},  {"es_ES", 3082},
    {"es_MX", 2058}, {"es_AR", 11274}, {"es_CO", 9226}, {"es_CL", 13322}, {"es_US", 21514}, {"it_IT", 1040},
    {"it_CH", 2064}, {"pt_BR", 1046},  {"pt_PT", 2070}, {"nl_NL", 1043},  {"nl_BE", 2067},  {"tr_TR", 1055},
    {"ru_RU", 1049}, {"uk_UA", 1058},  {"be_BY", 1059}, {"pl_PL", 1045},  {"cs_CZ", 1029},  {"sk_SK", 1051},
    {"sl_SI", 1060}, {"hr_HR", 1050},  {"sr_RS", 9242}, {"bs_BA", 5146},  {"bg_BG", 1026},  {"mk_MK", 1071},
    {"ro_RO", 1048}, {"hu_HU", 1038},  {"el_GR", 1032}, {"sv_SE", 1053},  {"sv_FI", 2077},  {"da_DK", 1030},
    {"nb_NO", 1044}, {"nn_NO", 2068},  {"fi_FI", 1035}, {"is_IS", 1039},  {"et_EE", 1061},  {"lv_LV", 1062},
    {"lt_LT", 1063}, {"sq_AL", 1052},  {"hy_AM", 1067}, {"ka_GE", 1079},  {"az_AZ", 1068},  {"kk_KZ", 1087},
    {"uz_UZ", 1091}, {"ar_SA", 1025},  {"ar_EG", 3073}, {"he_IL", 1037},  {"fa_IR", 1065},  {"ur_PK", 1056},
    {"hi_IN", 1081}, {"bn_IN", 1093},  {"ta_IN", 1097}, {"te_IN", 1098},  {"mr_IN", 1102},  {"th_TH", 1054},
    {"vi_VN", 1066}, {"id_ID", 1057},  {"ms_MY", 1086}, {"fil_PH", 1124}, {"ja_JP", 1041},  {"ko_KR", 1042},
    {"zh_CN", 2052}, {"zh_TW", 1028},  {"zh_HK", 3076}, {"zh_SG", 4100},  {"ca_ES", 1027},  {"eu_ES", 1069},
    {"gl_ES", 1110}, {"cy_GB", 1106},  {"ga_IE", 2108}, {"af_ZA", 1078},  {"sw_KE", 1089},  {"eo", 143},
    {"la", 1142},
};

} // namespace

int languageIdForLocale(const QString& localeName) {
    // Built on the first call and only read afterwards; initialisation of a function's static is
    // thread-safe.
    static const auto tables = [] {
        std::pair<QHash<QString, int>, QHash<QString, int>> t; // full names, languages alone
        for (const auto& e : kLocaleIds) {
            const QString name = QString::fromLatin1(e.name);
            t.first.insert(name.toLower(), e.id);
            const QString language = name.section(u'_', 0, 0).toLower();
            // QHash::insert would replace an earlier entry, so this check makes the first one win:
            // "zh" keeps 2052 from zh_CN although zh_TW, zh_HK and zh_SG follow.
            if (!t.second.contains(language))
                t.second.insert(language, e.id);
        }
        return t;
    }();
    // Brings the name to the form of the hash keys: "de_DE.UTF-8@euro" becomes "de_de", and
    // "pt-BR" becomes "pt_br" after the next line.
    QString name = localeName.section(u'.', 0, 0).section(u'@', 0, 0).trimmed().toLower();
    name.replace(u'-', u'_');
    if (auto it = tables.first.constFind(name); it != tables.first.constEnd())
        return *it;
    // A region the table lacks falls back to its language: "de_LI" is looked up as "de" and gives
    // 1031.
    if (auto it = tables.second.constFind(name.section(u'_', 0, 0)); it != tables.second.constEnd())
        return *it;
    return 1033;
}

QString localeNameForLanguageId(int id) {
    for (const auto& e : kLocaleIds)
        if (e.id == id)
            return QString::fromLatin1(e.name);
    return {};
}

int userDefaultUiLanguage() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QByteArray value = qgetenv(var);
        // The first non-empty variable decides even if its value is unknown: LC_ALL=C gives 1033
        // whatever LANG says.
        if (!value.isEmpty())
            return languageIdForLocale(QString::fromLocal8Bit(value));
    }
    return 1033;
}

} // namespace sweepfold
