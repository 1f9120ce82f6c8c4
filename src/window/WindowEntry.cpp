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
    QObject::connect(&termination, &TerminationSignals::received, &window, &QWidget::close);
    window.show();
    return app.exec();
}

// The loader finds the function by name; this keeps its type in step with the declaration.
[[maybe_unused]] static constexpr RunWindowFunction CheckedSignature = &norvelRunWindow;
