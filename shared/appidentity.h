#pragma once
// Who the running program is and where it lives; set once at start and only read afterwards.

#include <QString>

namespace sweepfold {

struct AppIdentity {
    QString company; // AppCompany
    QString product; // AppProduct
    QString title;   // AppTitle: company, " - ", product
    QString version; // AppVersion: "%d.%d"
};

// The application title the platform shows for both programs, whatever their records say.
inline constexpr char kApplicationTitle[] = "Sweepfold";

// The running program file (/proc/self/exe) and the folder holding it, without a trailing "/".
QString programFilePath();
QString programFolder();

// The identity in the record the running program was built with. Without a record the built-in
// company and product names are used, so that both programs still agree on the settings folder.
AppIdentity ownAppIdentity();

const AppIdentity& appIdentity();
void setAppIdentity(const AppIdentity& identity);

} // namespace sweepfold
