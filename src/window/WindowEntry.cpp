#include "WindowEntry.h"

#include "ui/frmDLTest.h"

#include <QApplication>

extern "C" Q_DECL_EXPORT int norvelRunWindow(int *argc, char **argv, const AppConfig *config)
{
    QApplication app(*argc, argv);
    frmDLTest window(*config);
    window.show();
    return app.exec();
}

// The loader finds the function by name; this keeps its type in step with the declaration.
[[maybe_unused]] static constexpr RunWindowFunction CheckedSignature = &norvelRunWindow;
