#pragma once

// The real main window in a current folder of its own, with the dialog layer's seam active, and
// the steps a user takes with it.

#include "tests/support/Messages.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Windows.h"
#include "ui/Form1.h"

#include <QApplication>
#include <QByteArray>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>

struct FormFixture {
    // Starts the window in a fresh temporary folder, or in the folder given, holding the given
    // "set.ini" if any.
    explicit FormFixture(const std::optional<QByteArray>& settings = std::nullopt, const QString& folder = {});
    ~FormFixture();
    FormFixture(const FormFixture&) = delete;
    FormFixture& operator=(const FormFixture&) = delete;

    testsupport::CurrentDir dir;
    std::unique_ptr<Form1> form;
    // Every caption the status showed, in order.
    QStringList captions;

    Form1Controls& ctl() { return form->controls(); }
    template <typename T = QWidget>
    T* child(const char* name) const
    {
        T* widget = form->findChild<T*>(QLatin1String(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QString settingsPath() const { return path(QStringLiteral("set.ini")); }

    // Types a size, answers the save dialog with path (nullopt: Cancel) and clicks 計算開始.
    void start(const QString& size, const std::optional<QString>& path);
    // File > 名前を付けて保存, answering the question with button and the save dialog with path.
    void saveAs(const std::optional<QString>& path, int button = forms::MsgBoxResult::Yes);
    // Runs action once, posted as the user's own actions are, when the status first shows caption:
    // it runs where the program next lets events through.
    void atCaption(const QString& caption, std::function<void()> action);
};
