#pragma once

#include <QTest>

// Skips the running test for want of a part that scripts/install-deps installs (Squid, a font,
// the virtual display), saying which. With CI=true the part must be there: the test fails
// instead, so that a machine set up wrongly cannot pass unnoticed. The Windows build runs under
// Wine, which sees none of the Debian packages installed for the Linux suite: there it skips.
#ifdef Q_OS_WIN
#define SKIP_FOR_MISSING_PART(reason) QSKIP(qPrintable(reason))
#else
#define SKIP_FOR_MISSING_PART(reason)                                                              \
    do {                                                                                           \
        if (qgetenv("CI") == "true")                                                               \
            QFAIL(qPrintable(QStringLiteral("CI=true, and a part is missing: ") + (reason)));      \
        QSKIP(qPrintable(reason));                                                                 \
    } while (false)
#endif
