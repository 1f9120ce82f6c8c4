#include "WindowEntry.h"

#include "platform/TerminationSignals.h"
#include "ui/frmDLTest.h"

#include <QApplication>

extern "C" Q_DECL_EXPORT int norvelRunWindow(int *argc, char **argv, const AppConfig *config)
{
    QApplication app(*argc, argv);
    frmDLTest window(*config);
    // A logout, Ctrl-C or kill ends the program as the exit link does: the window closes, the
    // event loop returns 0, and destroying the window discards a running download's temporary.
    TerminationSignals termination;
#ifdef NORVEL_DEMO_SCREENSHOT
    // The demo's build alone: when asked, the window saves a picture of itself as it is told to
    // end, before it closes (scripts/demo ends it so after a few seconds on a virtual display).
    const QString screenshot = qEnvironmentVariable("NORVEL_DEMO_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        QObject::connect(&termination, &TerminationSignals::received, &window,
                         [&window, screenshot] {
                             if (!window.grab().save(screenshot))
                                 qWarning("norvel-dl: the screenshot could not be saved");
                         });
    }
#endif
    QObject::connect(&termination, &TerminationSignals::received, &window, &QWidget::close);
    window.show();
    return app.exec();
}

// The loader finds the function by name; this keeps its type in step with the declaration.
[[maybe_unused]] static constexpr RunWindowFunction CheckedSignature = &norvelRunWindow;
