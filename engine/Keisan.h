#pragma once

#include "contract/Form1Controls.h"
#include "core/Grid.h"

#include <QString>
#include <cstdint>
#include <optional>

// The number a size text stands for: optional spaces around an optional sign, digits and an
// optional decimal fraction ("0005" is 5). Anything else is no number.
std::optional<double> sizeTextValue(const QString& text);

// Module Keisan: builds the square in Houjin, shows its progress, hands it to the result writer
// and reports every failure of its own or of the writer.
class Keisan {
public:
    explicit Keisan(Form1Controls& form) : form_(form) {}

    // size: the checked text of Text1, a whole odd number from 1 to 9999.
    void KeisanHoujin(const QString& size);

    // The message for a failure caught during a calculation or a Save As, by its error number
    // (core::errorNumberOf).
    static void ReportFailure(int errorNumber);

    // True while the walk fills the grid; the grid is half built then and must not be written.
    bool walking() const { return walking_; }

    core::Grid Houjin;
    std::int16_t HoujinSize = 0;
    bool KeikaHyouji = false;

private:
    void walk(int n);

    Form1Controls& form_;
    bool walking_ = false;
};
