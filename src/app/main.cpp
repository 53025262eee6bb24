#include "Main_form.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication::setApplicationName(QStringLiteral("TQ-480-VNX"));
    auto* main = new Main_form;
    main->Form_Load();
    return app.exec();
}
