// The LoomA vec4 operand translators, which every later generation keeps: they bring an IL source into its source
// register, the old value of an IL destination into its destination temporary, and store that temporary back.
//
// Their own work is relative addressing. An indexed temporary array that lives in registers takes consecutive register
// numbers, and an access at a run-time index becomes one register-array instruction over the whole run: the run's
// registers are combined into one value before it and split again after it. An access at a constant index is a move of
// one register of the run. Files that these translators don't serve go to the first level's.
#include "translate/vec4/loom_a/operands/operands_loom_a.h"

#include "ir/kinds/grouping/combine_instruction.h"

namespace TARN
{

using enum IR_OPCODE;

ErrorCode CLoomAOperands::AccessRun(IR_OPCODE opcode, std::span<const uint32_t> run, std::initializer_list<uint32_t> destinations,
                                    std::initializer_list<CIRSource> sources) const
{
    const auto count = static_cast<uint32_t>(run.size());
    if (count == 0)
        return TARN_FAIL("a run-time index into no registers");
    const uint32_t base = run[0];
    if (count > 1)
    {
        CRefPtr<CIRCombineInstruction> combined;
        TARN_TRY(CreateCombineInstruction(combined, m_block.Pool(), COMBINE, m_translator.GetPlatform(),
                                          m_translator.GetExecutionWidth(), 1, count));
        combined->SetDestinationRegister(0, base);
        for (uint32_t part = 0; part < count; ++part)
            combined->Source(part).SetRegister(run[part]);
        Flag(*combined);
        TARN_TRY(IR().Insert(combined));
    }

    CRefPtr<CIRRegisterArrayInstruction> access;
    TARN_TRY(CreateRegisterArrayInstruction(access, m_block.Pool(), opcode, m_translator.GetStageCode(),
                                            m_translator.GetExecutionWidth(), count));
    uint32_t slot = 0;
    for (const uint32_t destination : destinations)
        if (slot < access->GetDestinationCount())
            access->SetDestinationRegister(slot++, destination);
    slot = 0;
    for (const CIRSource& source : sources)
        TARN_TRY(source.Fill(*access, slot++));
    // The run's first register stands for the whole run.
    access->Source(0).SetRegisterCount(count);
    if (opcode == VEC4_ARRAY_WRITE)
        access->SetDestinationRegisterCount(0, count);
    Flag(*access);
    TARN_TRY(IR().Insert(access));

    if (count > 1)
    {
        CRefPtr<CIRSplitInstruction> split;
        TARN_TRY(CreateSplitInstruction(split, m_block.Pool(), SPLIT, m_translator.GetPlatform(),
                                        m_translator.GetExecutionWidth(), count, 1));
        split->Source(0).SetRegister(base);
        for (uint32_t part = 0; part < count; ++part)
            split->SetDestinationRegister(part, run[part]);
        Flag(*split);
        TARN_TRY(IR().Insert(split));
    }
    return ErrorCode::Ok();
}

ErrorCode CLoomAOperands::PrepareResourceIndex(const SShaderSourceRegisterToken& index, uint32_t row, bool isForMessage) const
{
    const uint32_t work = Work(row);
    if (m_translator.UsesProgramOptionFlags())
    {
        TARN_TRY(m_translator.EmitProgramOptionSetup(m_block));
        // The combination with the base takes none of the caller's flags.
        return IR().Move(
            READ_LANE, {IRRegister(work)},
            {IRRegister(work).Channels(static_cast<uint8_t>(index.swizzle)), IRRegister(m_map.GetResourceBaseRegister())});
    }
    if (!isForMessage)
        return Vec4(VEC4_MOV, IRRegister(work).Typed(IR_TYPE::F32),
                    {IRRegister(work).Channels(static_cast<uint8_t>(index.swizzle)).Typed(IR_TYPE::F32)});
    // A lane that the flow has switched off still hands the message its index.
    SIROperand channel = SIROperand::MakeSource(work);
    channel.SetElement(index.swizzle & 3u);
    channel.SetDataType(IR_TYPE::F32);
    return Unmasked().Vec4(VEC4_MOV, IRRegister(work).Typed(IR_TYPE::F32), {CIRSource(channel)}, 8);
}

} // namespace TARN
