// The yardstick: a bare Qt Widgets window of the same size holding two controls.
#include "FirstPaintProbe.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(447, 262);
    window.setWindowTitle(QStringLiteral("bare"));
    QLabel label(QStringLiteral("最新版本："), &window);
    label.setGeometry(112, 80, 65, 17);
    QPushButton button(QStringLiteral("检 测"), &window);
    button.setGeometry(112, 208, 65, 23);
    new FirstPaintProbe(&window);
    window.show();
    return app.exec();
}
