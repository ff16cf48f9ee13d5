// Works out what an instruction writes, as far as the known channels of its sources decide that.
#pragma once

#include "ilpasses/values/channel_facts.h"

namespace TARN
{

/// No opcode that can be evaluated has more.
inline constexpr uint32_t g_cMaxEvaluatedDestinations = 2;

/// By destination.
using SInstructionFacts = std::array<SOperandFacts, g_cMaxEvaluatedDestinations>;

/// Copies are those of constant registers. With `assumesNoNaN`, a constant register equals itself as a float too.
SInstructionFacts EvaluateKnownChannels(const CShaderInstruction& instruction, const CChannelFacts& facts, bool assumesNoNaN);

/// The move that has the result type of an opcode that can be evaluated; NONE for any other opcode.
IL_OPCODE GetMoveForResult(IL_OPCODE opcode);

} // namespace TARN
