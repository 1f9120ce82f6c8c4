#include "BuildConfig.h"
#include "ui/frmDLTest.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    frmDLTest window(buildConfig());
    window.show();
    return app.exec();
}
