#include "forms/Interaction.h"
#include "ui/Form1.h"

#include <QApplication>
#include <csignal>

int main(int argc, char* argv[])
{
    // A reader that goes away makes a write fail with EPIPE, reported like any other failure,
    // instead of ending the program.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    forms::installJapaneseTranslation();
    Form1 form;
    form.show();
    return app.exec();
}
