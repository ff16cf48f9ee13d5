#include "tests/support/failed_check.h"

#include <string_view>

namespace TARN::Test
{

std::string DescribeFailedCheck(const SFailedCheck& check)
{
    if (!check.file)
        return g_cRecordsFailedChecks ? "no check (a step failed without one)" : "a check (this build records none)";

    // The compiler saw the path that the build gave it: absolute, or relative to the build folder.
    std::string_view file = check.file;
    for (const std::string_view top : {"src/", "tests/", "include/"})
        if (const size_t start = file.find(top); start != std::string_view::npos && (start == 0 || file[start - 1] == '/'))
        {
            file.remove_prefix(start);
            break;
        }
    return std::string(file) + ":" + std::to_string(check.line) + ": " + check.reason;
}

} // namespace TARN::Test
