#pragma once

#include "contract/Form1Controls.h"

#include <QString>

// Module Set: the four settings in "set.ini", read once at start and rewritten whole at every
// change of an option.
class Set {
public:
    // The file's path is fixed here, from the folder that is current when the program starts,
    // so a file dialog that changes folders never scatters settings files elsewhere.
    explicit Set(Form1Controls& form);

    // Writes the four settings from the controls, unless SetRead is applying them. A failure
    // leaves the old file as it was and is told once until a write succeeds again.
    void SetWrite();
    // Applies the file's settings to the controls; reports nothing and never writes the file.
    void SetRead();

    QString path() const { return path_; }

private:
    Form1Controls& form_;
    QString path_;
    bool applying_ = false;
    bool writeFailing_ = false;
};
