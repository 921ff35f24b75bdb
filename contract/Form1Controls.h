#pragma once

#include "forms/CommonDialog.h"
#include "forms/Controls.h"

#include <QAction>
#include <QLineEdit>
#include <QRadioButton>

// The contract between the main window and the modules Keisan, Hozon and Set: the controls that
// they read and set by name. The options live in these controls and nowhere else. Form1 fills
// this in; the modules reach the window through it and nothing else.
//   Keisan reads Check1 and sets Label3 and M_F_A;
//   Hozon reads CommonDialog1's FileName, ColorMo2 and ColorHa2, and sets Label3;
//   Set reads ColorMo2, ColorHa2, Option1 and Check1, and sets them and the two swatches.
struct Form1Controls {
    QLineEdit* Text1 = nullptr;
    forms::ValueCheckBox* Check1 = nullptr;
    QRadioButton* Option1 = nullptr;
    forms::StatusLabel* Label3 = nullptr;
    QAction* M_F_A = nullptr;
    forms::ColorSwatch* ColorMo = nullptr;
    forms::ColorSwatch* ColorHa = nullptr;
    QLineEdit* ColorMo2 = nullptr;
    QLineEdit* ColorHa2 = nullptr;
    forms::CommonDialog* CommonDialog1 = nullptr;
};
