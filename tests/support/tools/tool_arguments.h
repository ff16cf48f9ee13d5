// Reads the numbers that follow the name of a measuring tool.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

namespace TARN::Test
{

/// One optional number: its name in the usage, and the value, which holds the default until an argument replaces it.
struct SToolNumber
{
    const char* name;
    uint32_t& value;
    /// The smallest value taken: counts and lengths need at least one.
    uint32_t smallest = 1;
};

/// Reads the arguments after the program's name into `numbers`, in order; trailing ones may be left out. Each must be a
/// whole number from its smallest value to 4294967295. On "--help" or "-h" it prints the usage and returns 0; on anything
/// else that it can't take it says why, prints the usage to the error stream and returns 2. With no value the tool runs.
std::optional<int> ReadToolNumbers(int argumentCount, const char* const* arguments, std::initializer_list<SToolNumber> numbers);

} // namespace TARN::Test
