// The translator of vertex shaders 2.0 and 2.x, which add flow control, predicates, and integer and boolean constants.
#pragma once

#include "frontends/d3d9/vertex/vertex_1x_translator.h"
#include "support/containers/small_stack.h"

#include <optional>

namespace TARN
{

class CD3D9VertexShader2xTranslator : public CD3D9VertexShader1xTranslator
{
public:
    using CD3D9VertexShader1xTranslator::CD3D9VertexShader1xTranslator;

protected:
    void TranslateInstruction(const SInstruction& instruction) override;
    IL_OPCODE GetILOpcode(D3D9_OPCODE opcode) const override;
    CILOperand MapSourceRegister(const SD3D9Source& source) override;
    CILOperand MapDestinationRegister(const SD3D9Destination& destination) override;

private:
    /// Each level of nesting has one channel of a temporary.
    static constexpr uint32_t g_cMaxNesting = g_cChannelCount;

    /// A subroutine can be called from within any loop, so each takes temporaries of its own when it first needs them.
    struct SRoutineTemporaries
    {
        std::optional<uint32_t> loopIterations;
        std::optional<uint32_t> repeatIterations;
        std::optional<uint32_t> savedLoopCounters;
    };

    void TranslateTest(const CILOperation& operation, SD3D9Source condition);
    void TranslateAbs(const SInstruction& instruction);
    void TranslateLabel(const SInstruction& instruction);
    void TranslateLoop(const SInstruction& instruction);
    void TranslateEndLoop(const SInstruction& instruction);
    void TranslateRep(const SInstruction& instruction);
    void TranslateEndRep(const SInstruction& instruction);

    /// Steps over the next instruction if it is `end`, which leaves the loop without a body.
    bool SkipEmptyLoop(D3D9_OPCODE end) { return m_reader.PeekOpcode() == end && m_reader.Next(); }
    /// Whether a loop that opens at the present depth overwrites the counter of an outer one, or of a caller's.
    bool NeedsLoopCounterSaved() const { return m_loopDepth != 0 || !m_isInMainProgram; }
    CILOperand ChannelForDepth(std::optional<uint32_t>& temporary, uint32_t depth);
    CILOperand BuildLoopParameter(const SD3D9Source& parameters, SHADER_CHANNEL channel);

    SRoutineTemporaries m_routine;
    uint32_t m_loopDepth = 0;
    uint32_t m_repeatDepth = 0;
    CSmallStack<CILOperand, g_cMaxNesting> m_savedLoopCounters;
    CILOperand m_loopSteps[g_cMaxNesting];
};

} // namespace TARN
