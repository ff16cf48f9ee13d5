// A function body returns to one fixed place, so each call site may occur only once in the program. A site that is used more
// often moves into a dispatch function. Where the client has said which table an instance uses, the call is replaced by the body.
#include "il/opcode_properties.h"
#include "ilpasses/calls/interface_call.h"
#include "ilpasses/passes.h"

#include <optional>

namespace TARN
{
namespace
{

using enum IL_OPCODE;

/// Bound bodies that are nested deeper than this are refused rather than allowed to exhaust the stack.
constexpr uint32_t g_cMaxInliningDepth = 64;

struct SCallSite
{
    SShaderSourceOperand firstSlot; ///< The slot operand of the first use.
    bool isShared = false;
    bool hasVaryingSlot = false; ///< The uses choose their instances differently.
    std::optional<uint32_t> dispatchFunction = {};
};

class CInterfaceCallLowering
{
public:
    CInterfaceCallLowering(CShader& shader, bool& changed)
        : m_shader(shader), m_bindings(shader.GetStageParameterBlock()), m_changed(changed)
    {
    }

    ErrorCode Run()
    {
        TARN_TRY(WalkInterfaceCalls(&CInterfaceCallLowering::CountCalls));
        return WalkInterfaceCalls(&CInterfaceCallLowering::RewriteCalls);
    }

private:
    /// Processes the main program and whatever that puts on the work list.
    ErrorCode WalkInterfaceCalls(ErrorCode (CInterfaceCallLowering::*process)(CShaderFunction&))
    {
        for (CShaderFunction& function : m_shader.Functions())
            function.InterfaceWalk() = {};
        TARN_REQUIRE(m_shader.GetFirstFunction());
        m_workList.Clear();
        TARN_TRY(ScheduleOnce(m_shader.GetFirstFunction()));
        for (uint32_t next = 0; next < m_workList.Size(); ++next)
            TARN_TRY((this->*process)(*m_workList[next]));
        return ErrorCode::Ok();
    }

    ErrorCode ScheduleOnce(CShaderFunction* function)
    {
        if (function && !std::exchange(function->InterfaceWalk().isProcessed, true))
            TARN_TRY_ALLOC(m_workList.Append(function));
        return ErrorCode::Ok();
    }

    ErrorCode FollowSubroutineCall(const CShaderInstruction& instruction)
    {
        if (instruction.GetOpcode() != CALL && instruction.GetOpcode() != CALL_IF)
            return ErrorCode::Ok();
        return ScheduleOnce(m_shader.FindFunction(FUNCTION_LIST::MAIN, instruction.GetLabel()));
    }

    /// The position among the interface's tables of the one that the client has bound to the called instance, if that is known.
    std::optional<uint32_t> FindBoundTable(const CShaderInstruction& instruction, const SInterfaceCall& call) const
    {
        uint32_t firstSlot = 0;
        if (!m_bindings || instruction.GetSourceRegister(0).hasIndirectRegister ||
            !m_shader.GetInterfaceSlot(call.declaration.firstNumber, call.callSite, firstSlot))
            return {};
        const uint32_t instance =
            static_cast<uint32_t>(instruction.GetSourceIndirectOffset(0)) - firstSlot + call.declaration.firstNumber;
        for (uint32_t column = 0; instance < SCallBufferRecord::g_cMaxInstances && column < call.declaration.tableCount; ++column)
        {
            if (call.declaration.tables[column] == m_bindings->tableNumbers[instance])
                return column;
        }
        return {};
    }

    ErrorCode CountCalls(CShaderFunction& function)
    {
        TARN_TRY(ExpandCompleteList(function.GetInstructionList()));
        for (const CShaderInstruction* instruction : function.GetInstructionList().Instructions())
            TARN_TRY(instruction->GetOpcode() == CALL_INTERFACE ? CountInterfaceCall(*instruction)
                                                                : FollowSubroutineCall(*instruction));
        return ErrorCode::Ok();
    }

    ErrorCode CountInterfaceCall(const CShaderInstruction& instruction)
    {
        SInterfaceCall call;
        TARN_TRY(call.Read(m_shader, instruction));
        CArray<CShaderFunction*> bodies;
        TARN_TRY(call.FindBodies(m_shader, bodies));
        if (const std::optional<uint32_t> bound = FindBoundTable(instruction, call))
            return ScheduleOnce(bodies[*bound]);

        if (SCallSite* site = m_sites.Find(call.SiteKey()))
        {
            site->hasVaryingSlot |= !ReadSameCallSlot(site->firstSlot, instruction.GetSource(0));
            if (std::exchange(site->isShared, true))
                return ErrorCode::Ok();
        }
        else
        {
            TARN_TRY_ALLOC(m_sites.Insert(call.SiteKey(), {instruction.GetSource(0)}));
        }
        // The calls inside the bodies count once for each use of this site; beyond two uses nothing changes.
        return ErrorCode::Allocated(m_workList.AppendRange(bodies.Span()));
    }

    ErrorCode RewriteCalls(CShaderFunction& function)
    {
        const auto worker = [&](SRewrite& rewrite) {
            for (const CShaderInstruction* instruction : rewrite.input.Instructions())
            {
                TARN_TRY(FollowSubroutineCall(*instruction));
                TARN_TRY(instruction->GetOpcode() == CALL_INTERFACE ? ResolveInterfaceCall(rewrite, *instruction)
                                                                    : ReplaceInterfaceData(rewrite, *instruction));
            }
            return ErrorCode::Ok();
        };
        return RewriteFunction(function, worker, &m_changed);
    }

    ErrorCode ResolveInterfaceCall(SRewrite& rewrite, const CShaderInstruction& instruction)
    {
        SInterfaceCall call;
        TARN_TRY(call.Read(m_shader, instruction));
        const std::optional<uint32_t> bound = FindBoundTable(instruction, call);
        SCallSite* site = bound ? nullptr : m_sites.Find(call.SiteKey());
        if (site && site->dispatchFunction)
            return CallDispatchFunction(rewrite, instruction, *site);

        CArray<CShaderFunction*> bodies;
        TARN_TRY(call.FindBodies(m_shader, bodies));
        for (CShaderFunction* body : bodies)
            TARN_REQUIRE(!std::exchange(body->InterfaceWalk().isProcessed, true));
        if (bound)
            return InlineFunctionBody(rewrite, *bodies[*bound]);

        for (CShaderFunction* body : bodies)
            body->InterfaceWalk().isReached = true;
        TARN_TRY_ALLOC(m_workList.AppendRange(bodies.Span()));

        // The slot tells the instances of an array apart, so the label always names the first.
        const CILOperation operation = IL::OpOf(instruction).Label(call.declaration.firstNumber);
        if (site && site->isShared)
        {
            TARN_TRY(CreateCallSiteFunction(operation.Unpredicated(), IL::SourceOf(instruction, 1), *site));
            return CallDispatchFunction(rewrite, instruction, *site);
        }
        rewrite.changed |= instruction.GetLabel() != call.declaration.firstNumber;
        rewrite.emit(operation, IL::SourceOf(instruction, 0), IL::SourceOf(instruction, 1));
        return ErrorCode::Ok();
    }

    ErrorCode InlineFunctionBody(SRewrite& rewrite, CShaderFunction& body)
    {
        body.InterfaceWalk().isReached = true;
        TARN_REQUIRE(++m_inliningDepth <= g_cMaxInliningDepth);
        TARN_TRY(RewriteCalls(body));
        --m_inliningDepth;

        // Without its label and its return.
        const CShaderInstructionList& code = body.GetInstructionList();
        for (uint32_t position = 1; position + 1 < code.GetCount(); ++position)
            rewrite.emit.Copy(*code.GetAt(position));
        rewrite.changed = true;
        return ErrorCode::Ok();
    }

    /// Carries the slot number from a caller into a dispatch function.
    CILOperand SlotRegister()
    {
        if (!m_slotTemporary)
        {
            m_slotTemporary = DeclareFreshTemporary(m_shader);
            m_shader.GetProgramData().indexesConstantBufferRows = true;
        }
        return IL::Temp(*m_slotTemporary).X();
    }

    ErrorCode CreateCallSiteFunction(const CILOperation& call, const CILOperand& callSite, SCallSite& site)
    {
        const uint32_t id = m_shader.GetFunctionList(FUNCTION_LIST::MAIN)->GetNextFreeId();
        const CRefPtr<CShaderFunction> function =
            CShaderFunction::Create(FUNCTION_KIND::GENERATED, id, m_shader.GetDebugLocationInfo(), m_shader.GetVersion());
        TARN_TRY_ALLOC(function);

        const CILOperand slot = site.firstSlot;
        CILEmitter emit(function->GetInstructionList());
        emit(IL::Op(LABEL).Label(id));
        emit(call, site.hasVaryingSlot ? slot.Offset(0).Indexed(SlotRegister()) : slot, callSite);
        emit(RETURN);
        TARN_TRY(emit.Status());

        function->InterfaceWalk().isProcessed = true;
        site.dispatchFunction = id;
        return m_shader.AddFunction(*function);
    }

    ErrorCode CallDispatchFunction(SRewrite& rewrite, const CShaderInstruction& call, const SCallSite& site)
    {
        if (site.hasVaryingSlot)
        {
            const SShaderSourceOperand slot = call.GetSource(0);
            const CILOperand offset = IL::Imm(slot.token.hasIndirectOffset ? slot.indirectOffset : 0);
            const CILOperand index =
                SShaderSourceOperand{.token = slot.indirectRegister, .indirectOffset = slot.indirectRegisterOffset};
            if (slot.token.hasIndirectRegister)
                rewrite.emit(ADD_I32, SlotRegister(), index, offset);
            else
                rewrite.emit.Mov(SlotRegister(), offset);
        }
        rewrite.emit(IL::Op(CALL).Label(*site.dispatchFunction).PredicatedLike(call).ILIndex(call.GetILInstructionIndex()));
        rewrite.changed = true;
        return ErrorCode::Ok();
    }

    /// The words that the client has given for the instance slot that `source` reads; null for any other operand.
    const uint32_t* FindInterfaceData(const SShaderSourceOperand& source) const
    {
        const SShaderSourceRegisterToken& token = source.token;
        const uint32_t buffer =
            m_shader.GetTarget()->GetBindingTableLayout().Stage(m_shader.GetStage()).interfaceConstantBufferOffset;
        if (!token.Is(IL_REGISTER_TYPE::CONSTANT_BUFFER, buffer) || token.hasAccessRegister || token.hasIndirectRegister ||
            !token.hasIndirectOffset)
            return nullptr;
        const auto slot = static_cast<uint32_t>(source.indirectOffset);
        return slot <= m_shader.GetInterfaceBaseSlotCount() && slot < SCallBufferRecord::g_cMaxInstances
                   ? m_bindings->instanceSlots[slot]
                   : nullptr;
    }

    /// Appends the instruction with constants in place of its reads of instance data.
    ErrorCode ReplaceInterfaceData(SRewrite& rewrite, const CShaderInstruction& original)
    {
        CShaderInstruction* replaced = nullptr;
        uint32_t temporariesUsed = 0;
        for (uint32_t index = 0; m_bindings && index < original.GetSourceCount(); ++index)
        {
            const uint32_t* words = FindInterfaceData(original.GetSource(index));
            if (!words)
                continue;
            if (!replaced)
            {
                replaced = &m_scratch;
                TARN_TRY(replaced->CopyInstruction(original));
                rewrite.changed = true;
            }

            CILOperand data = IL::Imm(words[0], words[1], words[2], words[3]);
            if (!IsMoveOpcode(original.GetOpcode()))
            {
                if (temporariesUsed == m_dataTemporaries.Size())
                    TARN_TRY_ALLOC(m_dataTemporaries.Append(DeclareFreshTemporary(m_shader)));
                const CILOperand temporary = IL::Temp(m_dataTemporaries[temporariesUsed++]);
                rewrite.emit.Mov(temporary, data);
                data = temporary;
            }
            const SShaderSourceRegisterToken& token = original.GetSourceRegister(index);
            data = data.Swizzled(token.Swizzle());
            IL::SetSource(*replaced, index, (token.absolute ? data.Absolute() : data).Negated(token.negate));
        }
        rewrite.emit.Copy(replaced ? *replaced : original);
        return ErrorCode::Ok();
    }

    CShader& m_shader;
    const SCallBufferRecord* m_bindings; ///< Null unless the client has chosen its tables before the compile.
    bool& m_changed;
    CArray<CShaderFunction*> m_workList;
    CHashMap<uint32_t, SCallSite> m_sites; ///< By site key; only those with a call that cannot be resolved.
    uint32_t m_inliningDepth = 0;
    std::optional<uint32_t> m_slotTemporary;
    CWordArray m_dataTemporaries; ///< One for each replaced operand of an instruction.
    CShaderInstruction m_scratch;
};

} // namespace

ErrorCode RewriteInterfaceCalls(CShader& shader, bool& changed)
{
    changed = false;
    if (shader.GetInterfaceDeclarations()->GetCount() == 0)
        return ErrorCode::Ok();
    TARN_TRY(HoistForwardedInterfaceCalls(shader, changed));
    return CInterfaceCallLowering(shader, changed).Run();
}

} // namespace TARN
