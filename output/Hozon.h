#pragma once

#include "contract/Form1Controls.h"
#include "core/Grid.h"

// Module Hozon: writes the square to the file last chosen in the save dialog, as an HTML page
// (name ending in "htm") or CSV text (name ending in "csv"); refuses any other name with a message.
namespace Hozon {

// Reads the path from form.CommonDialog1->FileName and the colours from form.ColorMo2 and
// form.ColorHa2, sets form.Label3 to "保存中". The new file takes the name only once it is whole
// (core::FileReplacement). Failures are thrown as core::RuntimeError with their error number; the
// old file, if there was one, is then as it was, and nothing of the new one is left.
void HozonHoujin(int n, const core::Grid& Houjin, const Form1Controls& form);

}  // namespace Hozon
