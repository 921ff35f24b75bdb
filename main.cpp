#include "forms/Interaction.h"
#include "ui/Form1.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    forms::installJapaneseTranslation();
    Form1 form;
    form.show();
    return app.exec();
}
