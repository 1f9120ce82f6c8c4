// The tool exactly as main.cpp starts it, with a probe that reports its first paint.
#include "BuildConfig.h"
#include "FirstPaintProbe.h"
#include "ui/frmDLTest.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    frmDLTest window(buildConfig());
    new FirstPaintProbe(&window);
    window.show();
    return app.exec();
}
