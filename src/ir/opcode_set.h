// Constant sets of IR opcodes:
//
//     using enum IR_OPCODE;
//     constexpr COpcodeSet g_cShifts{ASR, SHL, SHR, Run(ASR_I64, SHR_I64)};
#pragma once

#include "ir/opcode.h"

#include <initializer_list>

namespace TARN
{

struct SOpcodeRun
{
    constexpr SOpcodeRun(IR_OPCODE only) : first(only), last(only) {}
    constexpr SOpcodeRun(IR_OPCODE from, IR_OPCODE to) : first(from), last(to) {}

    IR_OPCODE first;
    IR_OPCODE last;
};

/// The opcodes from `first` to `last`, both included.
constexpr SOpcodeRun Run(IR_OPCODE first, IR_OPCODE last)
{
    return {first, last};
}

class COpcodeSet
{
public:
    constexpr COpcodeSet(std::initializer_list<SOpcodeRun> runs)
    {
        for (const SOpcodeRun& run : runs)
        {
            for (auto number = static_cast<uint32_t>(run.first); number <= static_cast<uint32_t>(run.last); ++number)
                m_words[number / 32] |= 1u << (number % 32);
        }
    }

    constexpr bool Contains(IR_OPCODE opcode) const
    {
        const auto number = static_cast<uint32_t>(opcode);
        return opcode <= IR_OPCODE::NONE && (m_words[number / 32] >> (number % 32) & 1) != 0;
    }

private:
    uint32_t m_words[static_cast<uint32_t>(IR_OPCODE::NONE) / 32 + 1] = {};
};

} // namespace TARN
