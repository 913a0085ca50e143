// libFuzzer driver: one executable per target, chosen at build time by SWEEPFOLD_FUZZ_TARGET.
#include "fuzztargets.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Feeds each libFuzzer input to the table entry whose name equals the build's target name, and
// turns a non-empty problem text into a crash.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    for (const auto& t : sweepfold::fuzz::kTargets) {
        if (std::strcmp(t.name, SWEEPFOLD_FUZZ_TARGET) != 0)
            continue;
        // The view borrows libFuzzer's buffer without copying, so it is valid only during this
        // call.
        const QString problem = t.run(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", t.name, problem.toUtf8().constData());
            // Aborting makes libFuzzer keep the input as a crash; returning would count it as
            // passed.
            std::abort();
        }
    }
    return 0;
}
