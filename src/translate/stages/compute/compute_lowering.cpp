// What the compute stage does to its resource accesses once the program is translated. The translator writes every load and
// store in the generic form, with the channels of an element in one instruction; target expansion first cuts them into one
// access a channel where no message moves them together, then puts the message form in front of each generic access.
//
// A generic access has the sources header, binding index, offset, then the data of a store; a message at 32-bit offsets
// drops the header (but for the size query), so source k + 1 of the one becomes source k of the other. Where the binding
// index is known only at run time, the header's dword 7 carries the index of the last enabled lane, read from the lanes'
// indices; the access then takes it for all lanes, predicated on the lanes that it serves.
#include "compiler/shader/shader.h"
#include "compiler/shader/stages/compute_shader.h"
#include "ir/basic_block.h"
#include "ir/builder.h"
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/compute/compute_alu_instruction.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/kinds/markers/subroutine_marker_instruction.h"
#include "ir/register_numbering.h"
#include "translate/stages/compute/compute_translator_loom_a.h"
#include "translate/stages/stage_layer.h"

#include <bit>

namespace TARN
{

namespace
{

enum GENERIC_SOURCE : uint32_t
{
    HEADER_SOURCE = 0,
    BINDING_INDEX_SOURCE = 1,
    OFFSET_SOURCE = 2,
    FIRST_DATA_SOURCE = 3,
};

/// The dword of the message header that carries a binding index chosen for all lanes.
constexpr uint32_t g_cHeaderResourceIndexElement = 7;

/// How an access finds a binding index that is known only at run time.
enum class INDEX_FORM
{
    NONE,   ///< the index is known, uniform, or left to the message
    SINGLE, ///< the index of the last enabled lane serves all lanes
    LOOP,   ///< one pass for each different index among the lanes
};

/// The message that serves a generic access: NONE for an element stride that no message has.
IR_OPCODE ChooseMessageOpcode(const CIRComputeResourceInstruction& wide)
{
    const uint32_t stride = wide.GetElementStride();
    const bool isElementStride = stride == 1 || stride == 2 || stride == 4;
    const bool takesChannels = stride == 4 && wide.IsTypedAccess();
    switch (wide.Opcode())
    {
    case IR_OPCODE::COMPUTE_RESOURCE_SIZE: return IR_OPCODE::COMPUTE_RESOURCE_SIZE_MESSAGE;
    case IR_OPCODE::COMPUTE_LOAD:
        if (!isElementStride)
            return IR_OPCODE::NONE;
        return takesChannels ? IR_OPCODE::COMPUTE_LOAD_CHANNELS_ADDR32 : IR_OPCODE::COMPUTE_LOAD_ELEMENT_ADDR32;
    case IR_OPCODE::COMPUTE_STORE:
        if (!isElementStride)
            return IR_OPCODE::NONE;
        return takesChannels ? IR_OPCODE::COMPUTE_STORE_CHANNELS_ADDR32 : IR_OPCODE::COMPUTE_STORE_ELEMENT_ADDR32;
    default: break;
    }
    const SResourceOperation operation = wide.Operation();
    if (operation.addressing == RESOURCE_ADDRESSING::GENERIC && operation.access == RESOURCE_ACCESS::ATOMIC)
        return WithAtomicOperation(IR_OPCODE::COMPUTE_ATOMIC_ADD_ADDR32, operation.atomic);
    return IR_OPCODE::NONE;
}

/// Gives an instruction made for `wide` its origin, lanes and controls, and puts it in front of it. An unmasked one runs
/// whatever lanes are enabled.
ErrorCode PlaceBefore(CBasicBlock& block, CIRPosition position, const CIRInstruction& wide, CIRInstructionRef made,
                      bool isUnmasked = false)
{
    made->SetOrigin(wide.Origin());
    made->SetChannelGroup(wide.ChannelGroup());
    made->CopyFlagsFrom(wide);
    if (isUnmasked)
        made->SetNoMask();
    return block.InsertInstructionBefore(position, std::move(made));
}

/// A compute resource instruction with the width, rows, file, size and kind of access of `wide`.
ErrorCode CreateAccessLike(const CIRComputeResourceInstruction& wide, IR_OPCODE opcode, const PLATFORM_STR& platform,
                           CObjectPool& pool, const SComputeResourceForm& form, CRefPtr<CIRComputeResourceInstruction>& made)
{
    TARN_TRY(CreateComputeResourceInstruction(made, pool, opcode, platform, wide.Width(), wide.GetRegisterCount(), form));
    made->SetAccessSize(wide.GetAccessSize());
    made->SetOffsetAligned(wide.IsOffsetAligned());
    made->SetTypedAccess(wide.IsTypedAccess());
    return ErrorCode::Ok();
}

/// What an access's address is known to be at compile time.
struct SKnownAddress
{
    std::optional<uint32_t> value;
    /// The instruction that gives the address register its value, past any copies; null for an immediate or an unknown one.
    const CIRInstruction* definition = nullptr;
};

/// An immediate address, or the constant that the address register was loaded with, past copies. A message of dword channels
/// takes the address with its two low bits cleared.
SKnownAddress FindKnownAddress(const CIRComputeResourceInstruction& wide, IR_OPCODE opcode, const CDefUseChains& chains)
{
    const SIROperand* reference = &wide.Source(OFFSET_SOURCE);
    if (reference->IsImmediate())
        return {reference->Immediate()};
    const CIRInstruction* definition = nullptr;
    for (;;)
    {
        const uint32_t number = reference->Register();
        definition = number < chains.GetRegisterCount() ? chains.GetDefinition(number) : nullptr;
        if (!definition)
            return {};
        if (!IsAnyOf(definition->Opcode(), IR_OPCODE::COPY, IR_OPCODE::COPY_FLAG) || definition->GetSourceCount() == 0)
            break;
        reference = &definition->Source(0);
    }
    SKnownAddress known = {.value = std::nullopt, .definition = definition};
    if (!definition->IsConstantLoad())
        return known;
    const bool takesDwords = IsAnyOf(opcode, IR_OPCODE::COMPUTE_LOAD_CHANNELS_ADDR32, IR_OPCODE::COMPUTE_STORE_CHANNELS_ADDR32);
    if (!takesDwords && !IsAnyOf(opcode, IR_OPCODE::COMPUTE_LOAD_ELEMENT_ADDR32, IR_OPCODE::COMPUTE_STORE_ELEMENT_ADDR32))
        return known;
    // One immediate a lane is one address only where the access reads a single element of the register.
    uint32_t source = 0;
    if (definition->Opcode() == IR_OPCODE::MOV_IMM_LANES)
    {
        if (!reference->IsScalar() || reference->Element() >= definition->GetSourceCount())
            return known;
        source = reference->Element();
    }
    const SIROperand& constant = definition->Source(source);
    if (!constant.IsImmediate())
        return known;
    constexpr uint32_t dwordAlignment = ~3u;
    known.value = takesDwords ? constant.Immediate() & dwordAlignment : constant.Immediate();
    return known;
}

} // namespace

void CarryDestinationForm(const CIRComputeResourceInstruction& wide, SIROperand& destination)
{
    if (wide.GetDestinationCount() == 0 || !wide.Destination(0).IsPresent())
        return;
    destination.SetNarrowed(wide.Destination(0).IsNarrowed());
    destination.SetSelector(wide.Destination(0).Selector());
}

ErrorCode CComputeShaderTranslatorLoomA::SplitLoadPerChannel(CIRPosition& position, CRegisterNumbering& registers,
                                                             CBasicBlock& block, bool& /*flowChanged*/)
{
    return SplitPerChannel(false, position, registers, block);
}

ErrorCode CComputeShaderTranslatorLoomA::SplitStorePerChannel(CIRPosition& position, CRegisterNumbering& registers,
                                                              CBasicBlock& block, bool& /*flowChanged*/)
{
    return SplitPerChannel(true, position, registers, block);
}

ErrorCode CComputeShaderTranslatorLoomA::SplitPerChannel(bool isStore, CIRPosition& position, CRegisterNumbering& registers,
                                                         CBasicBlock& block)
{
    CIRComputeResourceInstruction* found = AsComputeResource(*position);
    TARN_REQUIRE(found && found->Opcode() == (isStore ? IR_OPCODE::COMPUTE_STORE : IR_OPCODE::COMPUTE_LOAD));
    const CIRComputeResourceInstruction& wide = *found;
    const uint32_t mask = wide.GetChannelMask();
    const uint32_t stride = wide.GetElementStride();
    if (mask == 1 || (wide.IsTypedAccess() && stride == 4))
        return ErrorCode::Ok();

    const SIROperand& baseAddress = wide.Source(OFFSET_SOURCE);
    const SComputeResourceForm form = {
        .isPredicated = wide.IsPredicated(), .resourceFile = wide.GetResourceFile(), .channelMask = 1};
    for (uint32_t channel = 0, done = 0; channel < g_cChannelCount; ++channel)
    {
        if (!(mask >> channel & 1))
            continue;
        const uint32_t channelOffset = channel * stride;
        SIROperand address = baseAddress;
        if (channel != 0 && baseAddress.IsImmediate())
        {
            address.SetImmediate(baseAddress.Immediate() + channelOffset);
        }
        else if (channel != 0)
        {
            CRefPtr<CIRAluInstruction> add;
            TARN_TRY(CreateAluInstruction(add, block.Pool(), IR_OPCODE::ADD_I32, GetPlatform(), wide.Width(),
                                          wide.GetRegisterCount()));
            add->SetDestinationRegister(0, registers.NewAddedRegister());
            TARN_TRY(add->CopySource(wide, OFFSET_SOURCE, 0));
            add->SetSourceImmediate(1, channelOffset);
            address = SIROperand::MakeSource(add->Destination(0).Register(), add->Destination(0).RegisterCount());
            TARN_TRY(PlaceBefore(block, position, wide, std::move(add)));
        }

        CRefPtr<CIRComputeResourceInstruction> single;
        TARN_TRY(CreateAccessLike(wide, wide.Opcode(), GetPlatform(), block.Pool(), form, single));
        TARN_TRY(single->CopySource(wide, HEADER_SOURCE, HEADER_SOURCE));
        TARN_TRY(single->CopySource(wide, BINDING_INDEX_SOURCE, BINDING_INDEX_SOURCE));
        single->Source(OFFSET_SOURCE) = address;
        if (isStore)
            TARN_TRY(single->CopySource(wide, FIRST_DATA_SOURCE + done, FIRST_DATA_SOURCE));
        else
            TARN_TRY(single->CopyDestination(wide, done, 0));
        for (uint32_t flag = 0; flag < single->GetFlagSourceCount() && flag < wide.GetFlagSourceCount(); ++flag)
            single->FlagSource(flag) = wide.FlagSource(flag);
        TARN_TRY(PlaceBefore(block, position, wide, std::move(single)));
        ++done;
    }
    position = block.RemoveInstruction(position);
    return ErrorCode::Ok();
}

ErrorCode CComputeShaderTranslatorLoomA::NoteConstantResourceIndex(uint32_t index)
{
    const CShader* shader = GetShader();
    TARN_REQUIRE(shader && shader->GetBindingInfo().HasLayout());
    const SStageBindingInfo& binding = shader->GetBindingInfo();
    // A register layout places every binding the root signature names; only the stage's table has a count to pass.
    if (!binding.HasStageLayout())
        return ErrorCode::Ok();
    const SStageBindingTableLayout& layout = binding.stageLayout;
    const CComputeShader& compute = GetComputeShader();
    const auto isDeclaredSlot = [&](uint32_t slot, const CShaderResourceDecl* declarations) {
        return HasDeclarations(declarations) && index == slot;
    };
    if (index > layout.views.Count() && !isDeclaredSlot(layout.sharedMemoryIndex, compute.GetStageSharedMemoryDeclarations()) &&
        !isDeclaredSlot(layout.privateMemoryIndex, compute.GetStageMemoryDeclarations()))
        SetUsesResourceIndex();
    return ErrorCode::Ok();
}
namespace
{

/// The binding index of an access where it is known at translation time: an immediate, or the one immediate that every
/// move reaching the index loads, which is known as well as an immediate is.
std::optional<uint32_t> FoldResourceIndex(const CIRComputeResourceInstruction& wide, const CDefUseChains& chains)
{
    const SIROperand& index = wide.Source(BINDING_INDEX_SOURCE);
    std::optional<uint32_t> foldedIndex;
    if (index.IsImmediate())
        foldedIndex = index.Immediate();
    else if (index.IsPresent() && index.Register() < chains.GetRegisterCount())
        foldedIndex = wide.FindCommonMoveSource(chains, BINDING_INDEX_SOURCE);
    return foldedIndex;
}

/// How an access comes by a binding index that is known only at run time, where the options ask for that.
INDEX_FORM ChooseIndexForm(const CShader* shader, const CIRComputeResourceInstruction& wide, const CDefUseChains& chains,
                           bool isIndexKnown)
{
    const SIROperand& index = wide.Source(BINDING_INDEX_SOURCE);
    INDEX_FORM form = INDEX_FORM::NONE;
    if (!isIndexKnown && shader && shader->GetOptions().IsOn(OPTION::LOWER_DYNAMIC_RESOURCE_INDEX))
    {
        const CIRInstruction* definition =
            index.Register() < chains.GetRegisterCount() ? chains.GetDefinition(index.Register()) : nullptr;
        if (!definition || definition->Stamp() == g_cStampVarying)
            form = INDEX_FORM::LOOP;
        else if (definition->Stamp() != g_cStampUniform)
            form = INDEX_FORM::SINGLE;
    }
    return form;
}

/// The sources and the destination of a resource-size message; a known index as an immediate.
ErrorCode CopySizeQueryOperands(const CIRComputeResourceInstruction& wide, CIRComputeResourceInstruction& message,
                                bool isIndexKnown, uint32_t knownIndex)
{
    TARN_TRY(message.CopySource(wide, HEADER_SOURCE, 0));
    TARN_TRY(message.CopySource(wide, BINDING_INDEX_SOURCE, 1));
    if (isIndexKnown)
        message.Source(1) = SIROperand::MakeImmediate(knownIndex);
    message.SetSourceImmediate(2, 0);
    TARN_TRY(message.CopyDestination(wide, 0, 0));
    return ErrorCode::Ok();
}

/// The sources and the destination of an access message, a known offset and index as immediates. Two or more channels
/// loaded at once come back one after the other, and `split` spreads them over the access's destinations.
ErrorCode CopyAccessOperands(const CIRComputeResourceInstruction& wide, CIRComputeResourceInstruction& message,
                             std::optional<uint32_t> knownAddress, bool isIndexKnown, uint32_t knownIndex, uint32_t channelMask,
                             CRegisterNumbering& registers, const PLATFORM_STR& platform, CBasicBlock& block,
                             CRefPtr<CIRSplitInstruction>& split)
{
    const uint32_t copied = std::min(wide.GetSourceCount() - 1, message.GetSourceCount());
    for (uint32_t source = 0; source < copied; ++source)
        TARN_TRY(message.CopySource(wide, source + 1, source));
    if (knownAddress)
        message.Source(OFFSET_SOURCE - 1) = SIROperand::MakeImmediate(*knownAddress);
    if (isIndexKnown)
        message.Source(BINDING_INDEX_SOURCE - 1) = SIROperand::MakeImmediate(knownIndex);
    const SResourceOperation operation = message.Operation();
    const uint32_t channels = static_cast<uint32_t>(std::popcount(channelMask));
    if (operation.access == RESOURCE_ACCESS::LOAD_CHANNELS && channels >= 2)
    {
        // The channels come back one after the other, each in the rows of one value.
        const uint32_t rows = wide.GetRegisterCount();
        message.SetDestinationRegister(0, registers.NewAddedRegister());
        CarryDestinationForm(wide, message.Destination(0));
        TARN_TRY(CreateSplitInstruction(split, block.Pool(), IR_OPCODE::SPLIT, platform, wide.Width(), rows * channels, rows));
        split->Source(0) = SIROperand::MakeSource(message.Destination(0).Register(), rows * channels);
        for (uint32_t channel = 0; channel < channels && channel < split->GetDestinationCount(); ++channel)
            TARN_TRY(split->CopyDestination(wide, channel, channel));
    }
    else if (!operation.IsLaneStore() && wide.GetDestinationCount() != 0 && wide.Destination(0).IsPresent())
    {
        TARN_TRY(message.CopyDestination(wide, 0, 0));
    }
    return ErrorCode::Ok();
}

} // namespace

ErrorCode CComputeShaderTranslatorLoomA::LowerComputeOpcodes(CIRPosition& position, CDefUseChains& chains,
                                                             CRegisterNumbering& registers, uint32_t /*functionId*/,
                                                             CBasicBlock& block, bool& flowChanged, bool& needsRetry)
{
    CIRComputeResourceInstruction* found = AsComputeResource(*position);
    TARN_REQUIRE(found);
    const CIRComputeResourceInstruction& wide = *found;
    const IR_OPCODE opcode = ChooseMessageOpcode(wide);
    TARN_REQUIRE(opcode != IR_OPCODE::NONE);

    // The binding index, and how the access comes by it where it is known only at run time.
    const std::optional<uint32_t> foldedIndex = FoldResourceIndex(wide, chains);
    const bool isIndexKnown = foldedIndex.has_value();
    const uint32_t knownIndex = foldedIndex.value_or(0);
    const CShader* shader = GetShader();
    const INDEX_FORM form = ChooseIndexForm(shader, wide, chains, isIndexKnown);
    if (isIndexKnown)
        TARN_TRY(NoteConstantResourceIndex(knownIndex));
    else
        SetUsesResourceIndex();

    // A load of dwords at a uniform address of a known surface is one block read for all lanes.
    const SKnownAddress address =
        opcode == IR_OPCODE::COMPUTE_RESOURCE_SIZE_MESSAGE ? SKnownAddress{} : FindKnownAddress(wide, opcode, chains);
    constexpr uint32_t noBlockReadSurface = 254;
    if (opcode == IR_OPCODE::COMPUTE_LOAD_CHANNELS_ADDR32 && address.definition &&
        address.definition->Stamp() == g_cStampUniform && isIndexKnown && knownIndex != noBlockReadSurface && shader &&
        shader->GetOptions().IsOn(OPTION::UNIFORM_LOADS_AS_BLOCK_READS))
        return EmitUniformBlockRead(wide, address.value, position, registers, block);

    const uint32_t header = wide.Source(HEADER_SOURCE).Register();
    const bool isChosenForAllLanes = form != INDEX_FORM::NONE;
    SLaneIndexChoice choice;
    if (isChosenForAllLanes)
    {
        TARN_TRY(EmitLaneIndexChoice(wide, form == INDEX_FORM::LOOP, position, registers, block, choice));
        flowChanged = flowChanged || form == INDEX_FORM::LOOP;
    }

    // The message.
    const bool isSizeQuery = opcode == IR_OPCODE::COMPUTE_RESOURCE_SIZE_MESSAGE;
    const uint32_t channelMask = isSizeQuery ? 1 : wide.GetChannelMask();
    const SComputeResourceForm messageForm = {.hasHeader = isSizeQuery,
                                              .isPredicated = isChosenForAllLanes,
                                              .resourceFile = wide.GetResourceFile(),
                                              .channelMask = channelMask};
    CRefPtr<CIRComputeResourceInstruction> message;
    TARN_TRY(CreateAccessLike(wide, opcode, GetPlatform(), block.Pool(), messageForm, message));
    message->SetExpanded(wide.IsExpanded());
    message->SetFixedRegisterVersion(wide.GetFixedRegisterVersion());
    CRefPtr<CIRSplitInstruction> split;
    if (isSizeQuery)
        TARN_TRY(CopySizeQueryOperands(wide, *message, isIndexKnown, knownIndex));
    else
        TARN_TRY(CopyAccessOperands(wide, *message, address.value, isIndexKnown, knownIndex, channelMask, registers,
                                    GetPlatform(), block, split));
    if (isChosenForAllLanes)
    {
        message->SetSourceRegister(isSizeQuery ? 1 : 0, header, g_cHeaderResourceIndexElement);
        if (message->GetFlagSourceCount() != 0)
            message->FlagSource().SetRegister(choice.servedLanes);
    }
    // The payload that the message builds is a register of its own.
    if (message->MessageLength() != 0)
        message->SetLastDestinationRegister(registers.NewAddedRegister());
    TARN_TRY(PlaceBefore(block, position, wide, std::move(message)));
    if (split)
        TARN_TRY(PlaceBefore(block, position, wide, std::move(split)));
    if (form != INDEX_FORM::LOOP)
        return ErrorCode::Ok();
    TARN_TRY(CloseLaneIndexLoop(wide, position, choice, block));
    // LoomB cannot run the loop over the lanes' indices in a program of two instances: the compile is to be tried at a
    // narrower width.
    if (GetPlatform().renderCoreFamily == RENDER_CORE_FAMILY::LOOM_B && registers.GetInstanceCount() == 2)
    {
        needsRetry = true;
        return TARN_FAIL("a loop over the lanes' resource indices in a LoomB program of two instances");
    }
    return ErrorCode::Ok();
}

ErrorCode CComputeShaderTranslatorLoomA::EmitUniformBlockRead(const CIRComputeResourceInstruction& wide,
                                                              std::optional<uint32_t> address, CIRPosition position,
                                                              CRegisterNumbering& registers, CBasicBlock& block)
{
    constexpr uint32_t blockReadWidth = 4;
    const SComputeResourceForm form = {.hasHeader = true, .resourceFile = wide.GetResourceFile(), .channelMask = 1};
    CRefPtr<CIRComputeResourceInstruction> read;
    TARN_TRY(CreateComputeResourceInstruction(read, block.Pool(), IR_OPCODE::COMPUTE_LOAD_BLOCK_ADDR32, GetPlatform(),
                                              blockReadWidth, wide.GetRegisterCount(), form));
    read->SetAccessSize(wide.GetAccessSize());
    read->SetOffsetAligned(wide.IsOffsetAligned());
    read->SetTypedAccess(wide.IsTypedAccess());
    read->SetFixedRegisterVersion(wide.GetFixedRegisterVersion());
    const uint32_t values = registers.NewAddedRegister();
    read->SetDestinationRegister(0, values);
    CarryDestinationForm(wide, read->Destination(0));
    for (uint32_t source = 0; source < read->GetSourceCount() && source < wide.GetSourceCount(); ++source)
    {
        if (!wide.Source(source).IsImmediate())
            TARN_TRY(read->CopySource(wide, source, source));
    }
    read->Source(BINDING_INDEX_SOURCE) = wide.Source(BINDING_INDEX_SOURCE);
    if (address)
        read->Source(OFFSET_SOURCE) = SIROperand::MakeImmediate(*address);
    if (read->MessageLength() != 0)
        read->SetLastDestinationRegister(registers.NewAddedRegister());
    TARN_TRY(PlaceBefore(block, position, wide, std::move(read), true));

    // Each channel goes to every lane of its destination.
    for (uint32_t channel = 0, done = 0; channel < g_cChannelCount; ++channel)
    {
        if (!(wide.GetChannelMask() >> channel & 1))
            continue;
        CIRDataMovementRef broadcast;
        TARN_TRY(CreateDataMovementInstruction(broadcast, block.Pool(), IR_OPCODE::BROADCAST, GetPlatform(), wide.Width(),
                                               wide.GetRegisterCount()));
        broadcast->SetSourceRegister(0, values, channel);
        TARN_TRY(broadcast->CopyDestination(wide, done++, 0));
        TARN_TRY(PlaceBefore(block, position, wide, std::move(broadcast)));
    }
    return ErrorCode::Ok();
}

ErrorCode CComputeShaderTranslatorLoomA::EmitLaneIndexChoice(const CIRComputeResourceInstruction& wide, bool isLoop,
                                                             CIRPosition position, CRegisterNumbering& registers,
                                                             CBasicBlock& block, SLaneIndexChoice& choice)
{
    const uint32_t header = wide.Source(HEADER_SOURCE).Register();
    const CIRBuilder ir = CIRBuilder(block)
                              .Before(position)
                              .Width(wide.Width())
                              .Rows(wide.GetRegisterCount())
                              .ChannelGroup(wide.ChannelGroup())
                              .Origin(wide.Origin());

    // The enabled lanes.
    choice.enabledLanes = registers.NewAddedRegister();
    CIRDataMovementRef lanes;
    TARN_TRY(CreateDataMovementInstruction(lanes, block.Pool(), IR_OPCODE::EXECUTION_MASK_TO_FLAG, GetPlatform(), wide.Width(),
                                           wide.GetRegisterCount()));
    lanes->SetFlagDestinationRegister(choice.enabledLanes);
    TARN_TRY(PlaceBefore(block, position, wide, std::move(lanes), true));

    // A loop passes once for each index that the remaining lanes name, the lanes of the last of them each time.
    choice.remainingLanes = choice.enabledLanes;
    choice.servedLanes = choice.enabledLanes;
    if (isLoop)
    {
        choice.lanesLeft = registers.NewAddedRegister();
        choice.remainingLanes = registers.NewAddedRegister();
        choice.servedLanes = registers.NewAddedRegister();
        TARN_TRY(PushLoopLabels());
        TARN_TRY(ir.Loop());
        TARN_TRY(ir.Label(GetLoopHeadLabel()));
        CRefPtr<CIRSubroutineMarkerInstruction> merge;
        TARN_TRY(
            CreateSubroutineMarkerInstruction(merge, block.Pool(), IR_OPCODE::PHI_FLAG, GetPlatform(), 2, choice.remainingLanes));
        merge->SetFlagDestinationRegister(choice.remainingLanes);
        merge->FlagSource(0).SetRegister(choice.enabledLanes);
        merge->FlagSource(1).SetRegister(choice.lanesLeft);
        TARN_TRY_ALLOC(block.Markers().PushBack(merge.Get()));
        TARN_TRY(PlaceBefore(block, position, wide, std::move(merge)));
    }

    // The binding index of the last of those lanes, in the header.
    CRefPtr<CIRComputeAluInstruction> lastLane;
    TARN_TRY(CreateComputeAluInstruction(lastLane, block.Pool(), IR_OPCODE::LAST_LANE_BYTE_OFFSET, GetPlatform(), 1, 1));
    lastLane->SetSourceRegister(0, header, g_cHeaderResourceIndexElement);
    lastLane->FlagSource().SetRegister(choice.remainingLanes);
    TARN_TRY(PlaceBefore(block, position, wide, std::move(lastLane), true));

    CRefPtr<CIRComputeAluInstruction> read;
    TARN_TRY(CreateComputeAluInstruction(read, block.Pool(), IR_OPCODE::READ_DWORD_INDIRECT, GetPlatform(), wide.Width(),
                                         wide.GetRegisterCount()));
    TARN_TRY(read->CopySource(wide, BINDING_INDEX_SOURCE, 0));
    read->SetSourceRegister(1, header, g_cHeaderResourceIndexElement);
    const SIROperand laneIndices = read->Source(0);
    const SIROperand chosenIndex = read->Source(1);
    TARN_TRY(PlaceBefore(block, position, wide, std::move(read)));
    if (!isLoop)
        return ErrorCode::Ok();

    // The lanes that name the chosen index are served in this pass; the others are left for the next.
    TARN_TRY(ir.Condition(IL_COMPARISON::EQUAL)
                 .Compare(IR_OPCODE::CMP_U32, IRFlag(choice.servedLanes), CIRSource(laneIndices), CIRSource(chosenIndex)));
    TARN_TRY(ir.Label(GetLoopLatchLabel()));
    CRefPtr<CIRComputeAluInstruction> clear;
    TARN_TRY(CreateComputeAluInstruction(clear, block.Pool(), IR_OPCODE::CLEAR_MATCHING_LANES, GetPlatform(), wide.Width(),
                                         wide.GetRegisterCount()));
    clear->Source(0) = laneIndices;
    clear->Source(1) = chosenIndex;
    clear->SetFlagDestinationRegister(choice.lanesLeft);
    clear->AppendTrailingOperand();
    clear->FlagSource().SetRegister(choice.remainingLanes);
    return PlaceBefore(block, position, wide, std::move(clear));
}

ErrorCode CComputeShaderTranslatorLoomA::CloseLaneIndexLoop(const CIRComputeResourceInstruction& wide, CIRPosition position,
                                                            const SLaneIndexChoice& choice, CBasicBlock& block)
{
    const CIRBuilder ir =
        CIRBuilder(block).Before(position).Width(wide.Width()).ChannelGroup(wide.ChannelGroup()).Origin(wide.Origin());
    TARN_TRY(ir.Predicate(IRFlag(choice.lanesLeft)).EndLoop(GetLoopHeadLabel()));
    TARN_TRY(ir.Label(GetExitLabel()));
    return PopLoopLabels();
}

} // namespace TARN
