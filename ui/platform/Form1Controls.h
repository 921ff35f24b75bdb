#pragma once

#include "ui/platform/CommonDialog.h"
#include "ui/platform/Controls.h"

#include <QAction>
#include <QLineEdit>
#include <QRadioButton>

// The main window's controls that the calculation, the result writer and the settings read and
// set by name. Form1 fills it in; the modules reach the window through it and nothing else.
struct Form1Controls {
    QLineEdit* Text1 = nullptr;
    platform::ValueCheckBox* Check1 = nullptr;
    QRadioButton* Option1 = nullptr;
    platform::StatusLabel* Label3 = nullptr;
    QAction* M_F_A = nullptr;
    platform::ColorSwatch* ColorMo = nullptr;
    platform::ColorSwatch* ColorHa = nullptr;
    QLineEdit* ColorMo2 = nullptr;
    QLineEdit* ColorHa2 = nullptr;
    platform::CommonDialog* CommonDialog1 = nullptr;
};
