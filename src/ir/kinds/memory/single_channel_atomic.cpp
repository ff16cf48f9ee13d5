// An atomic add whose lanes all have the same address is done once: a prefix sum gathers the data, one lane adds the total,
// and each lane then works out what its own atomic would have returned.
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/memory/simd_memory_instruction.h"
#include "ir/register_numbering.h"

namespace TARN
{

namespace
{

// Builds the instructions around the atomic without changing the atomic itself, so a failure
// halfway needs no repair there. In a pixel shader PrepareSingleChannelHeader must run first,
// since the prefix sum reads its lane ids; BuildRecombine needs the finished sum. `m_data` is a
// copy taken at construction, so it keeps the original data when the atomic's source is replaced
// later. A counter has no data operand and counts with the constant 1.
class CRewriteBuilder
{
public:
    CRewriteBuilder(const CIRSimdMemoryInstruction& atomic, const PLATFORM_STR& platform, CRegisterNumbering& numbering,
                    SSingleChannelRewrite& rewrite)
        : m_atomic(atomic), m_platform(platform), m_numbering(numbering), m_rewrite(rewrite),
          m_isPixel(atomic.GetShaderStage() == SHADER_TYPE::PIXEL), m_isCounter(atomic.Operation().IsCounter()),
          m_data(m_isCounter ? SIROperand::MakeImmediate(1) : atomic.Source(atomic.GetAtomicDataIndex()))
    {
    }

    /// The lane that sends may be a disabled one, so the addresses come from the first lane that is enabled.
    ErrorCode PrepareSingleChannelHeader()
    {
        // The data index equals the number of address sources, so this visits each address. It
        // must not exceed the three slots of `addresses`.
        for (uint32_t index = 0; index < m_atomic.GetAtomicDataIndex(); ++index)
        {
            const SIROperand& address = m_atomic.Source(index);
            // Immediates and scalars are the same in every lane already, and their slot stays
            // null.
            if (address.IsImmediate() || address.IsScalar())
                continue;
            // Created for the first address that needs it and then shared by the reads of the
            // others.
            if (!m_rewrite.firstLane)
                TARN_TRY(NewMovement(IR_OPCODE::FIRST_ENABLED_LANE, m_atomic.ChannelGroup(), m_rewrite.firstLane));
            CIRInstructionRef& read = m_rewrite.addresses[index];
            TARN_TRY(NewMovement(IR_OPCODE::READ_LANE, 0, read));
            read->Source(0).SetRegister(address.Register());
            read->Source(1).SetRegister(m_rewrite.firstLane->Destination(0).Register());
        }
        TARN_TRY(NewMovement(IR_OPCODE::LANE_ID, m_atomic.ChannelGroup(), m_rewrite.laneIds));
        // The prefix sum runs over disabled lanes too, so these need their ids as well.
        m_rewrite.laneIds->SetNoMask();
        return ErrorCode::Ok();
    }

    ErrorCode BuildPrefixSum(CIRInstructionRef& sum)
    {
        const IR_OPCODE masked = m_isCounter ? IR_OPCODE::PREFIX_COUNT_MASKED : IR_OPCODE::PREFIX_SUM_MASKED;
        TARN_TRY(NewAlu(m_isPixel ? masked : m_isCounter ? IR_OPCODE::PREFIX_COUNT : IR_OPCODE::PREFIX_SUM, sum));
        // The sum is gathered across lanes, so it has to run in the disabled ones as well; in a
        // pixel shader the masked opcode gets the live pixels from the header instead.
        sum->SetNoMask();
        if (m_isPixel)
        {
            // The counting form has its constant last.
            const uint32_t laneIds = m_isCounter ? 0 : 1;
            sum->Source(laneIds).SetRegister(m_rewrite.laneIds->Destination(0).Register());
            // The last source of the atomic is its header. A plain pixel sum thus reads data, lane
            // ids, header, and a counting one lane ids, header, constant.
            sum->Source(laneIds + 1) = m_atomic.LastSource();
        }
        sum->Source(m_isPixel && m_isCounter ? 2 : 0) = m_data;
        for (uint32_t index = 0; index < sum->GetDestinationCount(); ++index)
            sum->SetDestinationRegister(index, m_numbering.NewAddedRegister());
        return ErrorCode::Ok();
    }

    // With data 3, 5 and 2 and 100 in memory, the single atomic adds 10 and returns 100; the lanes
    // must end up with 100, 103 and 108, as if they had gone one after another.
    ErrorCode BuildRecombine(const CIRInstruction& sum, CIRInstructionRef& recombine)
    {
        const IR_OPCODE masked = m_isCounter ? IR_OPCODE::PREFIX_COUNT_RECOMBINE_MASKED : IR_OPCODE::PREFIX_RECOMBINE_MASKED;
        TARN_TRY(NewAlu(m_isPixel ? masked : IR_OPCODE::PREFIX_RECOMBINE, recombine));
        // Takes over the atomic's result register, so the users of the result need no change. This
        // has to happen before the atomic is given another destination.
        recombine->SetDestinationRegister(0, m_atomic.Destination(0).Register());
        recombine->Source(0).SetRegister(sum.Destination(0).Register());
        recombine->Source(0).SetNegated(m_atomic.Opcode() == IR_OPCODE::COUNTER_DECREMENT_URB);
        // A fresh register for what the single atomic returns; PrepareSingleChannelAtomic points
        // the atomic's destination at it.
        recombine->Source(1).SetRegister(m_numbering.NewAddedRegister());
        recombine->Source(m_isPixel && m_isCounter ? 3 : 2) = m_data;
        if (m_isPixel)
        {
            // The masked forms also read the sum's third destination. It comes before the constant
            // for a counter, and after the data otherwise.
            recombine->Source(m_isCounter ? 2 : 3).SetRegister(sum.Destination(2).Register());
            recombine->SetDestinationRegister(1, m_numbering.NewAddedRegister());
        }
        return ErrorCode::Ok();
    }

private:
    ErrorCode NewMovement(IR_OPCODE opcode, uint32_t channelGroup, CIRInstructionRef& created)
    {
        CIRDataMovementRef movement;
        TARN_TRY(CreateDataMovementInstruction(movement, m_atomic.Pool(), opcode, m_platform, m_atomic.Width(),
                                               m_atomic.GetOperandRegisterCount()));
        created = std::move(movement);
        created->SetOrigin(m_atomic.Origin());
        created->SetChannelGroup(channelGroup);
        created->SetDestinationRegister(0, m_numbering.NewAddedRegister());
        return ErrorCode::Ok();
    }

    // Leaves the destination registers to the caller, because their number depends on the opcode.
    ErrorCode NewAlu(IR_OPCODE opcode, CIRInstructionRef& created) const
    {
        CRefPtr<CIRAluInstruction> alu;
        TARN_TRY(
            CreateAluInstruction(alu, m_atomic.Pool(), opcode, m_platform, m_atomic.Width(), m_atomic.GetOperandRegisterCount()));
        created = std::move(alu);
        created->SetOrigin(m_atomic.Origin());
        created->SetChannelGroup(m_atomic.ChannelGroup());
        created->SetLaneUse(m_atomic.LaneUse());
        return ErrorCode::Ok();
    }

    const CIRSimdMemoryInstruction& m_atomic;
    const PLATFORM_STR& m_platform;
    CRegisterNumbering& m_numbering;
    SSingleChannelRewrite& m_rewrite;
    const bool m_isPixel;
    const bool m_isCounter;
    const SIROperand m_data;
};

} // namespace

bool CIRSimdMemoryInstruction::HasSingleChannelForm() const
{
    // In a pixel shader the prefix sum takes the live pixels from the header.
    return GetAtomicDataIndex() != 0 && (!IsPixelStage() || HeaderFromSource());
}

ErrorCode CIRSimdMemoryInstruction::PrepareSingleChannelAtomic(const PLATFORM_STR& platform, CRegisterNumbering& numbering,
                                                               SSingleChannelRewrite& rewrite)
{
    rewrite = SSingleChannelRewrite{};
    // An atomic that is already rewritten is left alone: a second pass would sum the prefix sum
    // again.
    if (m_isSingleChannel || !HasSingleChannelForm())
        return ErrorCode::Ok();

    CRewriteBuilder builder(*this, platform, numbering, rewrite);
    CIRInstructionRef prefixSum;
    if (IsPixelStage())
        TARN_TRY(builder.PrepareSingleChannelHeader());
    TARN_TRY(builder.BuildPrefixSum(prefixSum));
    if (ReturnsData())
    {
        TARN_TRY(builder.BuildRecombine(*prefixSum, rewrite.recombine));
        // From here on nothing can fail, which is why the atomic is first touched after the last
        // step that can.
        SetDestinationRegister(0, rewrite.recombine->Source(1).Register());
    }
    // Set once everything is built, because UndoSingleChannelAtomic takes a null `prefixSum` to
    // mean that the atomic was not changed.
    rewrite.prefixSum = prefixSum;

    const uint32_t dataIndex = GetAtomicDataIndex();
    rewrite.originalData = Source(dataIndex);
    Source(dataIndex) = SIROperand::MakeSource(prefixSum->Destination(0).Register(), m_access.registerCount);
    for (uint32_t index = 0; index < dataIndex; ++index)
    {
        if (!rewrite.addresses[index])
            continue;
        Source(index) = SIROperand::MakeSource(rewrite.addresses[index]->Destination(0).Register());
        // READ_LANE leaves one value for the whole thread, so the address is read as a scalar and
        // not lane by lane.
        Source(index).SetScalar();
    }
    // The lane that sends may be disabled, and the total of the others would be lost if the mask
    // applied.
    SetNoMask();
    m_isSingleChannel = true;
    return ErrorCode::Ok();
}

void CIRSimdMemoryInstruction::UndoSingleChannelAtomic(const SSingleChannelRewrite& rewrite)
{
    if (!rewrite.prefixSum)
        return;
    Source(GetAtomicDataIndex()) = rewrite.originalData;
    // The recombine step writes the atomic's first result register, so that is where the original
    // destination is found again.
    if (rewrite.recombine)
        SetDestinationRegister(0, rewrite.recombine->Destination(0).Register());
    SetNoMask(false);
    m_isSingleChannel = false;
}

} // namespace TARN
