// Any bytes as a settings file: the reader must not crash, whatever it reads must be a value the
// controls can hold, and writing those values back must read the same. Seeds:
// tests/fixtures/settings/.
#include "core/ColorText.h"
#include "core/SetLines.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto saved = core::SetLines::parse(bytes);
    if (!saved)
        return 0;
    const bool inRange = saved->colorMo.value_or(0) <= 0xFFFFFF && saved->colorHa.value_or(0) <= 0xFFFFFF &&
                         saved->check1.value_or(0) >= 0 && saved->check1.value_or(0) <= 2;
    if (!inRange)
        std::abort();

    const core::SetLines::Saved complete{saved->colorMo.value_or(0), saved->colorHa.value_or(0xFFFFFF),
                                         saved->option1.value_or(false), saved->check1.value_or(0)};
    const std::string written = core::SetLines::compose(core::colorText(*complete.colorMo).toStdString(),
                                                        core::colorText(*complete.colorHa).toStdString(),
                                                        *complete.option1, *complete.check1);
    if (core::SetLines::parse(written) != complete)
        std::abort();
    return 0;
}
