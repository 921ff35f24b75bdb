#include "ui/Form1.h"
#include "ui/platform/Interaction.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    platform::installJapaneseTranslation();
    Form1 form;
    form.show();
    return app.exec();
}
