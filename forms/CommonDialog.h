#pragma once

#include "forms/Controls.h"

#include <QString>
#include <QStringList>
#include <cstdint>

class QWidget;

namespace forms {

// The save-file and colour dialogs, with the properties the commands set and read.
// With CancelError on, a cancel ends ShowSave or ShowColor with RuntimeError(DialogCancelled).
class CommonDialog {
public:
    explicit CommonDialog(QWidget* owner) : owner_(owner) {}

    // Entries separated by '|': description, patterns (';'-separated), description, patterns...
    QString Filter;
    std::int16_t FilterIndex = 0;  // counted from 1
    bool CancelError = false;
    QString FileName;
    ColorValue Color = 0;

    void ShowSave();
    void ShowColor();

    // The filter in Qt's form, one "description (patterns)" entry per Filter entry, in order.
    QStringList nameFilters() const;

private:
    QWidget* owner_;
};

}  // namespace forms
