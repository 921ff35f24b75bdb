#include "cli/CommandLine.h"
#include "forms/Interaction.h"
#include "ui/Form1.h"

#include <QApplication>
#include <QCoreApplication>
#include <csignal>

int main(int argc, char* argv[])
{
    // A reader that goes away makes a write fail with EPIPE, reported like any other failure,
    // instead of ending the program; the command line then ends quietly itself.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc > 1) {
        // Any argument asks for the command line: no window, no display, and no set.ini.
        QCoreApplication app(argc, argv);
        return cli::run(app.arguments().mid(1));
    }
    QApplication app(argc, argv);
    forms::installJapaneseTranslation();
    Form1 form;
    form.show();
    return app.exec();
}
