#include "pathrecognition.h"
#include "textfile.h"

#include <QFileInfo>
#include <algorithm>

extern char** environ;

namespace sweepfold {

EnvironmentFolders findEnvironmentFolders(const QStringList& environment) {
    EnvironmentFolders env;
    for (const QString& entry : environment) {
        const qsizetype eq = entry.indexOf(u'=');
        const QString name = eq < 0 ? entry : entry.left(eq);
        QString value = eq < 0 ? QString() : entry.mid(eq + 1);
        if (name.isEmpty() || value.isEmpty() || !QFileInfo(value).isDir())
            continue;
        if (value.size() > 1 && value.endsWith(u'/'))
            value.chop(1);
        env.names.append(name);
        env.values.append(value);
    }
    return env;
}

EnvironmentFolders menuEnvironmentFolders(const EnvironmentFolders& env) {
    QList<qsizetype> order;
    for (qsizetype i = 0; i < env.names.size(); ++i)
        if (env.names[i] != QLatin1String("PWD") && env.names[i] != QLatin1String("OLDPWD"))
            order.append(i);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return env.names[a].compare(env.names[b], Qt::CaseInsensitive) < 0;
    });
    EnvironmentFolders menu;
    for (qsizetype i : order) {
        menu.names.append(env.names[i]);
        menu.values.append(env.values[i]);
    }
    return menu;
}

QString expandVariablesInPath(QString path, const EnvironmentFolders& env) {
    for (qsizetype k = 0; k < env.names.size(); ++k) {
        const QString token = u'%' + env.names[k] + u'%';
        // Left to right, never searching what a replacement put in for the same name.
        for (qsizetype at = path.indexOf(token, 0, Qt::CaseInsensitive); at >= 0;
             at = path.indexOf(token, at, Qt::CaseInsensitive)) {
            path.replace(at, token.size(), env.values[k]);
            at += env.values[k].size();
        }
    }
    return path;
}

QString resolveNetworkDrive(const QString& path) {
    return path;
}

EnvironmentFolders processEnvironmentFolders() {
    QStringList environment;
    for (char** e = environ; e && *e; ++e)
        environment.append(QString::fromLocal8Bit(*e));
    return findEnvironmentFolders(environment);
}

bool addJobTargets(JobFileWriter& job, const TargetStore& rows, const PathRewrites& rewrites,
                   QString* unusable, QStringList* skipped) {
    for (qsizetype row = 0; row < rows.size(); ++row) {
        // What the list holds is a target already: only "|" can keep it from the job file.
        if (!rewrites.environment && !rewrites.network && job.add(rows.pathBytes(row), rows.maskAt(row)))
            continue;
        Target t = rows.at(row);
        if (rewrites.environment)
            t.path = expandVariablesInPath(t.path, rewrites.folders);
        if (rewrites.network)
            t.path = resolveNetworkDrive(t.path);
        // A "|" or a line break would let the worker split a line where the user never did, and a NUL
        // would let it read a shorter path. (A path that is still not absolute, such as a variable that
        // is not set, goes over: the worker refuses it on its own result line and the other targets are
        // not held up.)
        QString problem = targetPathProblem(t.path);
        if (problem.isEmpty())
            problem = jobLineProblem(t);
        if (problem.isEmpty() && job.add(t))
            continue;
        if (!skipped) {
            *unusable = t.path;
            return false;
        }
        skipped->append(QStringLiteral("target %1: %2 (%3)").arg(row + 1).arg(escapedText(t.path), problem));
    }
    return true;
}

} // namespace sweepfold
