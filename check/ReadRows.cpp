/*
 * Reads a square from a descriptor by handing its Input to readLayout.
 */
#include "check/ReadRows.h"

#include "check/Blocks.h"
#include "check/Layouts.h"

namespace check {

int readRows(int fd, RowSink& sink)
{
    Input input(fd);
    return readLayout(input, input.start(), sink, true, true);
}

}  // namespace check
