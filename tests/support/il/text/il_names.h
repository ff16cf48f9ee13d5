// The words of the IL text, shared by the assembler and the printer.
#pragma once

#include <tarn/shader_instruction.h>

#include <string>
#include <vector>

namespace TARN::Test
{

/// Names indexed by the value that they stand for.
using CNameTable = std::vector<std::string>;

const CNameTable& OpcodeNames();
const CNameTable& RegisterNames();
const CNameTable& ResourceTypeNames();
const CNameTable& PrintfTypeNames();

inline const CNameTable g_cComparisonNames = {"", "gt", "eq", "ge", "lt", "ne", "le", "cmp7"};
inline const CNameTable g_cZeroTestNames = {"", "z", "nz"};
inline const CNameTable g_cPrecisionNames = {"", "16", "8"};

/// The number itself for a value beyond the table.
template <typename Enum>
std::string NameIn(const CNameTable& names, Enum value)
{
    const auto number = static_cast<uint32_t>(value);
    return number < names.size() ? names[number] : std::to_string(number);
}

inline std::string OpcodeName(IL_OPCODE opcode)
{
    return NameIn(OpcodeNames(), opcode);
}

} // namespace TARN::Test
