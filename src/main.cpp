#include "BuildConfig.h"
#include "platform/TerminationSignals.h"
#include "ui/frmDLTest.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    frmDLTest window(buildConfig());
    // A logout, Ctrl-C or kill ends the program as the exit link does: the window closes, the
    // event loop returns 0, and destroying the window discards a running download's temporary.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &window, &QWidget::close);
    window.show();
    return app.exec();
}
