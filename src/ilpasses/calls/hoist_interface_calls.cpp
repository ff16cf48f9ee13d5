// A call that all bodies of a call site end with need not be nested: the caller can make it once they have returned.
#include "ilpasses/calls/interface_call.h"

#include <algorithm>

namespace TARN
{
namespace
{

using enum IL_OPCODE;

/// How a body ends when its last act is an interface call.
struct STailPattern
{
    std::span<const IL_OPCODE> opcodes;
    uint32_t callPosition;
};

constexpr IL_OPCODE g_cPlainTail[] = {CALL_INTERFACE, RETURN_BODY};
/// The same inside the guard of LimitCallDepth.
constexpr IL_OPCODE g_cGuardedTail[] = {ADD_I32, IF_CMP_I32, CALL_INTERFACE, END_IF, ADD_I32, RETURN_BODY};

class CInterfaceCallHoister
{
public:
    explicit CInterfaceCallHoister(CShader& shader)
        : m_shader(shader),
          m_pattern(shader.GetProgramData().isCallDepthLimited ? STailPattern{g_cGuardedTail, 2} : STailPattern{g_cPlainTail, 0})
    {
    }

    ErrorCode Run(bool& changed)
    {
        TARN_TRY(ForEachInstruction(m_shader, [&](const CShaderInstruction& instruction) {
            return instruction.GetOpcode() == CALL_INTERFACE ? CountCalls(instruction, 1) : ErrorCode::Ok();
        }));
        for (CShaderFunction& body : m_shader.Functions(FUNCTION_LIST::BODIES))
            body.InterfaceWalk() = {};
        for (CShaderFunction& function : m_shader.Functions(FUNCTION_LIST::MAIN))
            TARN_TRY_ALLOC(m_workList.Append(&function));

        for (uint32_t next = 0; next < m_workList.Size(); ++next)
            TARN_TRY(RewriteFunction(
                *m_workList[next], [&](SRewrite& rewrite) { return HoistInto(rewrite); }, &changed));
        return ErrorCode::Ok();
    }

private:
    ErrorCode CountCalls(const CShaderInstruction& instruction, int32_t change)
    {
        // A call that names no declared site only fails once it is reached.
        SInterfaceCall call;
        if (!call.Read(m_shader, instruction).Succeeded())
            return ErrorCode::Ok();
        const int32_t* count = m_callCounts.Find(call.SiteKey());
        return ErrorCode::Allocated(m_callCounts.Set(call.SiteKey(), (count ? *count : 0) + change));
    }

    /// The body's closing call with its guard, without the return; empty when the body ends otherwise.
    InstructionRun GetTail(const CShaderFunction& body) const
    {
        const InstructionRun code = body.GetInstructionList().Instructions();
        if (code.size() < m_pattern.opcodes.size())
            return {};
        const InstructionRun end = code.last(m_pattern.opcodes.size());
        return std::ranges::equal(end, m_pattern.opcodes, {}, &CShaderInstruction::GetOpcode) ? end.first(end.size() - 1)
                                                                                              : InstructionRun();
    }

    const CShaderInstruction* GetTailInterfaceCall(const CShaderFunction& body) const
    {
        const InstructionRun tail = GetTail(body);
        return tail.empty() ? nullptr : tail[m_pattern.callPosition];
    }

    ErrorCode HoistInto(SRewrite& rewrite)
    {
        for (const CShaderInstruction* original : rewrite.input.Instructions())
        {
            // A hoisted call comes next, and may have forwarding bodies of its own.
            TARN_TRY_ALLOC(m_pending.Append(original));
            while (!m_pending.IsEmpty())
            {
                const CShaderInstruction& instruction = *m_pending.PopBack();
                rewrite.emit.Copy(instruction);
                if (instruction.GetOpcode() == CALL_INTERFACE)
                    TARN_TRY(VisitCall(instruction, rewrite.changed));
            }
        }
        return ErrorCode::Ok();
    }

    ErrorCode VisitCall(const CShaderInstruction& instruction, bool& changed)
    {
        SInterfaceCall call;
        TARN_TRY(call.Read(m_shader, instruction));
        CArray<CShaderFunction*> bodies;
        TARN_TRY(call.FindBodies(m_shader, bodies));
        for (CShaderFunction* body : bodies)
        {
            if (!std::exchange(body->InterfaceWalk().isProcessed, true))
                TARN_TRY_ALLOC(m_workList.Append(body));
        }

        bool allForward = false;
        TARN_TRY(CheckForwarding(bodies.Span(), allForward));
        // Another caller of these bodies would lose the call.
        if (!allForward || *m_callCounts.Find(call.SiteKey()) != 1 || instruction.IsPredicated())
            return ErrorCode::Ok();
        changed = true;
        return MoveTailInterfaceCall(bodies.Span());
    }

    /// Fails when several bodies, but not all, forward to the call site that the first does.
    ErrorCode CheckForwarding(std::span<CShaderFunction* const> bodies, bool& allForward) const
    {
        const CShaderInstruction* first = bodies.empty() ? nullptr : GetTailInterfaceCall(*bodies.front());
        if (!first)
            return ErrorCode::Ok();

        size_t toSameSite = 0;
        size_t toSameInstance = 0;
        for (const CShaderFunction* body : bodies)
        {
            const CShaderInstruction* call = GetTailInterfaceCall(*body);
            if (!call || call->GetLabel() != first->GetLabel() || GetCallSite(*call) != GetCallSite(*first))
                continue;
            ++toSameSite;
            toSameInstance += !call->IsPredicated() && ReadSameCallSlot(call->GetSource(0), first->GetSource(0));
        }
        TARN_REQUIRE(toSameSite == 1 || toSameSite == bodies.size());
        allForward = toSameInstance == bodies.size();
        return ErrorCode::Ok();
    }

    ErrorCode MoveTailInterfaceCall(std::span<CShaderFunction* const> bodies)
    {
        const InstructionRun tail = GetTail(*bodies.front());
        TARN_TRY_ALLOC(m_replacedLists.Append(&bodies.front()->GetInstructionList()));
        for (size_t index = tail.size(); index-- > 0;)
            TARN_TRY_ALLOC(m_pending.Append(tail[index]));
        TARN_TRY(CountCalls(*tail[m_pattern.callPosition], 1 - static_cast<int32_t>(bodies.size())));

        for (CShaderFunction* body : bodies)
        {
            // An interface may list a table twice; its body has lost its tail by the second time.
            TARN_REQUIRE(!GetTail(*body).empty());
            TARN_TRY(RewriteFunction(*body, [&](SRewrite& rewrite) {
                const InstructionRun code = rewrite.input.Instructions();
                for (const CShaderInstruction* kept : code.first(code.size() - m_pattern.opcodes.size()))
                    rewrite.emit.Copy(*kept);
                rewrite.emit.Copy(*code.back());
                rewrite.changed = true;
                return ErrorCode::Ok();
            }));
        }
        return ErrorCode::Ok();
    }

    CShader& m_shader;
    STailPattern m_pattern;
    CHashMap<uint32_t, int32_t> m_callCounts; ///< By site key, over all functions.
    CArray<CShaderFunction*> m_workList;
    CArray<const CShaderInstruction*> m_pending;             ///< Still to be appended to the caller, last first.
    CArray<CRefPtr<CShaderInstructionList>> m_replacedLists; ///< Keeps the pending instructions alive.
};

} // namespace

ErrorCode HoistForwardedInterfaceCalls(CShader& shader, bool& changed)
{
    return CInterfaceCallHoister(shader).Run(changed);
}

} // namespace TARN
