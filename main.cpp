#include "cli/CommandLine.h"
#include "core/FileOutput.h"
#include "forms/Interaction.h"
#include "ui/Form1.h"

#include <QApplication>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// What Qt says while it looks for a display, held back: if it finds none, it would end the
// program with an abort and a screenful about platform plugins; one line says it better.
std::vector<std::string>& heldMessages()
{
    static std::vector<std::string> held;
    return held;
}

void holdWhileStarting(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg) {
        static constexpr std::string_view NoDisplay =
            "kelvane: the window needs a display, and there is none; kelvane --help shows the command line\n";
        [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, NoDisplay.data(), NoDisplay.size());
        ::_exit(1);
    }
    heldMessages().push_back(qFormatLogMessage(type, context, message).toStdString() + '\n');
}

}  // namespace

int main(int argc, char* argv[])
{
    // The command line ends quietly itself on EPIPE.
    core::setWriteSignalsAside();
    if (argc > 1) {
        // Any argument asks for the command line: no window, no display, and no set.ini. Its
        // arguments are bytes, as given.
        const std::vector<std::string_view> arguments(argv + 1, argv + argc);
        return cli::run(arguments);
    }
    const QtMessageHandler previous = qInstallMessageHandler(holdWhileStarting);
    QApplication app(argc, argv);
    qInstallMessageHandler(previous);
    for (const std::string& message : heldMessages())
        [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, message.data(), message.size());
    heldMessages().clear();
    forms::installJapaneseTranslation();
    Form1 form;
    form.show();
    return app.exec();
}
