// The payload registers that a driver bound to the declarations of a translated shader, printed for the layout tests.
#pragma once

#include "ir/kinds/markers/register_marker_instruction.h"
#include "regalloc/register_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace TARN::Test
{

/// Each declaration's payload register as "usage(first,second)=rN" (with another `prefix` before the number where it is
/// given), in the order of the declarations; a declaration that the map left unbound fails the test.
inline std::vector<std::string> PrintPayloadBindings(const CDeclarationList& declarations, const CRegisterMap& map,
                                                     std::string_view prefix = "r")
{
    std::vector<std::string> bindings;
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : declarations)
    {
        const SPayloadItem& item = declaration->Item();
        uint32_t bound = 0;
        EXPECT_TRUE(map.FindBoundRegister({item.usage, {item.parameters[0], item.parameters[1], 0}}, bound));
        bindings.push_back(std::to_string(static_cast<uint32_t>(item.usage)) + "(" + std::to_string(item.parameters[0]) + "," +
                           std::to_string(item.parameters[1]) + ")=" + std::string(prefix) + std::to_string(bound));
    }
    return bindings;
}

/// The bindings of `PrintPayloadBindings` in one line, each followed by a space.
inline std::string PrintPayloadLayout(const CDeclarationList& declarations, const CRegisterMap& map,
                                      std::string_view prefix = "r")
{
    std::string text;
    for (const std::string& binding : PrintPayloadBindings(declarations, map, prefix))
        text += binding + " ";
    return text;
}

} // namespace TARN::Test
