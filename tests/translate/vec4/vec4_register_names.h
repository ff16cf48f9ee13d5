// Expected vec4 IR names its registers by what they are in the register map, so that a test says which entry each one is
// and not which number it happened to get:
//
//   {w} the width   {s<i>} source register i   {b<i>} bank 1 entry i   {x<k>} index temporary k   {h} the message header
//   {spare} the first bank entry that no source uses   {d<j>} destination temporary j   {t} the second temporary
//   {f} flag register 0   {r<n>} {v<n>} {o<n>} {c<n>} the registers of temporary, input, output, constant n
//   {prim} the primitive id
#pragma once

#include "regalloc/vec4_maps/vec4_register_map.h"

#include <regex>
#include <string>

namespace TARN::Test
{

inline std::string ExpandVec4Registers(const std::string& pattern, CVec4RegisterMap& map, uint32_t width, uint32_t sourceCount)
{
    static const std::regex name(R"(\{(w|h|spare|prim|t|f|[sbxrvocd])(\d*)\})");
    std::string result;
    auto at = pattern.cbegin();
    for (std::sregex_iterator match(pattern.begin(), pattern.end(), name), end; match != end; ++match)
    {
        result.append(at, (*match)[0].first);
        at = (*match)[0].second;
        const std::string kind = (*match)[1];
        const uint32_t n = (*match)[2].length() != 0 ? static_cast<uint32_t>(std::stoul((*match)[2])) : 0;
        if (kind == "w")
        {
            result += std::to_string(width);
            continue;
        }
        if (kind == "f")
        {
            result += "f" + std::to_string(map.GetFlagRegister(0));
            continue;
        }
        uint32_t number = 0;
        if (kind == "h")
            number = map.GetCachedRegister1();
        else if (kind == "spare")
            number = map.GetBankRegister(0, sourceCount);
        else if (kind == "prim")
            number = map.GetVec4File10Register();
        else if (kind == "t")
            number = map.GetGridRegister(1, 0);
        else if (kind == "d")
            number = map.GetGridRegister(n, 0);
        else if (kind == "s")
            number = map.GetBankRegister(0, n);
        else if (kind == "b")
            number = map.GetBankRegister(1, n);
        else if (kind == "x")
            number = map.GetPairTableRegister(n, 0);
        else if (kind == "r")
            number = map.GetFile1Register(n);
        else if (kind == "v")
            number = map.GetFile2Register(n);
        else if (kind == "o")
            number = map.GetThirdTableRegister(n);
        else
            number = map.GetFile7Register(n);
        result += "r" + std::to_string(number);
    }
    result.append(at, pattern.cend());
    return result;
}

} // namespace TARN::Test
