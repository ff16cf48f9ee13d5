// LoomC's sample position: the sample-count query gives the sample count in x and the pattern code in w, and the position
// is read from the standard position tables at the word of the sample (after the words of the smaller counts), in signed
// sixteenths of the pixel. A sample number at or beyond the count reads the pixel's centre, word 0. Channels that select z
// or w are 0.
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "translate/simd/loom_c/simd_translator_loom_c.h"

#include <tarn/shader_instruction.h>

#include <bit>

namespace TARN
{
namespace
{

constexpr uint32_t g_cQueryCount = 0;   ///< the channel of the query's answer that holds the sample count
constexpr uint32_t g_cQueryPattern = 3; ///< the channel that holds the pattern code
/// The rows of each table of standard positions: one signed 16-bit word for each sample of each count.
constexpr uint32_t g_cTableRows = 2;
constexpr float g_cSixteenth = 1.0f / 16;

} // namespace

ErrorCode CSimdTranslatorLoomC::TranslateTablePosition(const CShaderInstruction& il, CIRInstructionList& block)
{
    SRegisterReference reference;
    TARN_TRY(ResolveQueriedResource(il, reference));

    CSimdRegisterMap& map = GetSimdRegisterMap();
    const SShaderSourceRegisterToken& resource = GetSourceToken(il, 0);
    const auto mask = static_cast<uint32_t>(GetDestinationToken(il, 0).writeMask);
    uint8_t flags = 0;
    // The sample number is one component.
    TARN_TRY(LoadSourceChannel(flags, il, 1, 0, block));
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        if ((mask >> channel & 1) != 0)
            TARN_TRY(LoadDestinationChannel(flags, il, 0, channel, block));
    }
    if (resource.hasIndirectRegister)
        TARN_TRY(LoadSourceChannel(flags, il, 0, 0, block));

    // The two tables, once for the program.
    const uint32_t tableX = map.NewRegister();
    const uint32_t tableY = map.NewRegister();
    const CIRBuilder tables = Ir(block).At(InstanceLanes(0)).Rows(g_cTableRows);
    TARN_TRY(tables.Move(IR_OPCODE::SAMPLE_POSITION_TABLE_X, {IRRegister(tableX)}, {}));
    TARN_TRY(tables.Move(IR_OPCODE::SAMPLE_POSITION_TABLE_Y, {IRRegister(tableY)}, {}));
    TARN_TRY(EmitSampleCountQuery(il, reference, block));

    const uint32_t ySign = FlipsVerticalAxis() ? 0x80000000u : 0;
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        const CIRBuilder ir = Ir(block).At(InstanceLanes(instance));
        const SIRRegister count = IRRegister(map.GetSourceChannelRegister(0, g_cQueryCount, instance));
        const SShaderSourceRegisterToken& index = GetSourceToken(il, 1);
        SIRRegister sample = IRRegister(map.GetSourceChannelRegister(1, 0, instance));
        sample.isNegated = index.negate != 0;
        sample.isAbsolute = index.absolute != 0;

        // The byte offset of the sample's word: (count + sample) words, scaled by the pattern code less one, which
        // is 0 where the resource has no standard pattern; the centre for a sample beyond the count.
        const SIRRegister offset = IRRegister(map.NewRegister());
        const SIRRegister scale = IRRegister(map.NewRegister());
        TARN_TRY(ir.Alu(IR_OPCODE::ADD_I32, offset, count, sample));
        TARN_TRY(ir.Alu(IR_OPCODE::ADD_I32, scale, IRRegister(map.GetSourceChannelRegister(0, g_cQueryPattern, instance)),
                        IRImmediate(0xFFFFFFFFu)));
        TARN_TRY(ir.Alu(IR_OPCODE::MUL_I16, offset, scale, offset));
        const uint32_t beyond = map.GetFlagRegister(0, instance);
        TARN_TRY(ir.Condition(IL_COMPARISON::GREATER_EQUAL).Compare(IR_OPCODE::CMP_U32, IRFlag(beyond), sample, count));
        TARN_TRY(ir.Predicate(IRFlag(beyond)).Mov(offset, IRImmediate(0u)));

        const SIRRegister position[2] = {IRRegister(map.NewRegister()), IRRegister(map.NewRegister())};
        const uint32_t table[2] = {tableX, tableY};
        for (uint32_t axis = 0; axis < 2; ++axis)
        {
            CIRDataMovementRef read;
            TARN_TRY(CreateDataMovementInstructionWithArray(read, block.Pool(), IR_OPCODE::ARRAY_READ, GetPlatform(),
                                                            GetSimdWidth(), map.GetRowCount(), false, g_cTableRows, 0));
            read->SetSignedElements(true);
            read->SetElementSize(sizeof(int16_t));
            TARN_TRY(CIRSource(offset).Fill(*read, 0));
            TARN_TRY(CIRSource(IRRegister(table[axis])).Fill(*read, 1));
            TARN_TRY(CIRDestination(position[axis]).Fill(*read, 0));
            TARN_TRY(ir.Insert(read));
            read->SetChannelGroup(InstanceLanes(instance).ChannelGroup());
        }
        for (const SIRRegister& axis : position)
            TARN_TRY(ir.Alu(IR_OPCODE::I16_TO_F32, axis.Typed(IR_TYPE::F32), axis));

        for (uint32_t channel = 0; channel < 4; ++channel)
        {
            if ((mask >> channel & 1) == 0)
                continue;
            const SIRRegister result = IRRegister(map.GetDestinationChannelRegister(0, channel, instance)).Typed(IR_TYPE::F32);
            const auto component = static_cast<uint32_t>(resource.Select(g_cChannels[channel]));
            if (component > 1)
            {
                TARN_TRY(ir.Mov(result, IRImmediate(0u)));
                continue;
            }
            const uint32_t sign = component == 1 ? ySign : 0;
            TARN_TRY(ir.Alu(IR_OPCODE::MUL_F32, result, position[component],
                            IRImmediate(std::bit_cast<uint32_t>(g_cSixteenth) | sign)));
        }
    }

    return WriteMaskedDestination(flags, il, block);
}

} // namespace TARN
