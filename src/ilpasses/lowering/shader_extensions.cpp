// Recognises the extension view, carries out the commands that the shader stores into it, and removes the view with all the
// stores and loads that belong to the protocol.
#include "compiler/shader/stages/pixel_shader.h"
#include "ilpasses/lowering/extension_protocol.h"
#include "ilpasses/lowering/pixel_phases.h"
#include "ilpasses/operand_queries.h"
#include "ilpasses/passes.h"
#include "ilpasses/resources/ordered_access.h"
#include "ilpasses/rewrite.h"

#include <tarn/shader_binding_decl.h>

#include <algorithm>

namespace TARN
{
namespace
{

// The sources of a structured store or load.
constexpr uint32_t g_cRecordSource = 0;
constexpr uint32_t g_cOffsetSource = 1;
constexpr uint32_t g_cDataSource = 2;
// The same position as the data of a store, so the opcode has to be known before this source is
// interpreted.
constexpr uint32_t g_cLoadedViewSource = 2;

/// What becomes of an instruction.
enum class FATE : uint8_t
{
    KEEP,
    DROP,
    // The store becomes a move into a temporary, which all stores with this fate in one function
    // share.
    MOVE_TO_FIRST_ARGUMENT,
    MOVE_TO_SECOND_ARGUMENT,
    // The load becomes a move from a phase value register into the load's own destination, so
    // later readers of that destination stay as they are.
    READ_PHASE_VALUE,
    WRITE_PHASE_VALUE,
};

bool StoresTo(const CShaderInstruction& instruction, uint32_t view)
{
    const SShaderDestinationRegisterToken& destination = instruction.GetDestinationRegister(0);
    return instruction.GetOpcode() == IL_OPCODE::STORE_STRUCTURED && destination.Is(IL_REGISTER_TYPE::UAV, view) &&
           destination.IsPlain();
}

/// Calls `visit(byteOffset, value)` for each word that a store writes from an immediate at a fixed offset.
template <typename Visitor>
void ForEachImmediateWord(const CShaderInstruction& store, Visitor&& visit)
{
    if (!IsOneValueImmediate(store.GetSourceRegister(g_cOffsetSource)) || !store.GetSourceRegister(g_cDataSource).IsImmediate())
        return;
    // The offset belongs to the X channel and each further channel lies 4 bytes on. A store at
    // offset 0 with mask XY thus gives the command at 0 and the operand at 4.
    for (SHADER_CHANNEL channel : ChannelsOf(store.GetDestinationRegister(0).writeMask))
        visit(FirstImmediateValue(store, g_cOffsetSource) + ChannelIndex(channel) * g_cChannelBytes,
              store.GetImmediateForChannel(g_cDataSource, channel));
}

/// Which of `count` values a store or load addresses, in whichever of the two areas.
std::optional<uint32_t> FindValueSlot(const CShaderInstruction& access, std::span<const uint32_t> areas, uint32_t count)
{
    for (const uint32_t area : areas)
    {
        // The subtraction is unsigned, so an offset below the area wraps to a huge slot and fails
        // the test against `count`. For the arguments, offset 28 gives (28 - 12) / 16 = 1, and
        // offset 92 gives 5 in the first area but 1 in the second. The division rounds down, so a
        // store that starts at a later channel still finds its slot.
        const uint32_t slot = (FirstImmediateValue(access, g_cOffsetSource) - area) / g_cExtensionValueBytes;
        if (IsOneValueImmediate(access.GetSourceRegister(g_cOffsetSource)) && slot < count)
            return slot;
    }
    return std::nullopt;
}

// Looks at the highest view number alone. The stride only makes the view a candidate;
// StoresSignature() decides whether the shader uses the protocol.
std::optional<uint32_t> FindCandidateView(const CShader& shader)
{
    const CShaderResourceDecl* views = shader.GetViewDeclarations();
    if (!views || !shader.GetFirstFunction())
        return std::nullopt;
    const uint32_t view = views->GetMaxNumber();
    // The declaration is tested first, so type and stride are asked only of a view that exists.
    const bool fits = views->IsDeclared(view) && views->GetReturnType(view) == SHADER_RESOURCE_RETURN_TYPE::STRUCTURED &&
                      std::ranges::count(g_cExtensionRecordSizes, views->GetResourceStride(view)) != 0;
    return fits ? std::optional(view) : std::nullopt;
}

// The words may come from one store or from several, in any order: a single XYZW store at offset
// 76 covers 76, 80, 84 and 88. The last word is zero and has to be stored like the others. Where
// the stores stand in the control flow plays no part.
bool StoresSignature(const CShaderInstructionList& list, uint32_t view)
{
    bool isSeen[std::size(g_cExtensionSignature)] = {};
    for (const CShaderInstruction* store : list.Instructions())
    {
        // A record number that is not a constant proves nothing about record 0, so such a store is
        // passed over.
        if (!StoresTo(*store, view) || !IsOneValueImmediate(store->GetSourceRegister(g_cRecordSource)) ||
            FirstImmediateValue(*store, g_cRecordSource) != 0)
            continue;
        ForEachImmediateWord(*store, [&](uint32_t offset, uint32_t value) {
            for (uint32_t word = 0; word < std::size(isSeen); ++word)
                isSeen[word] |=
                    offset == g_cExtensionSignatureOffset + word * g_cChannelBytes && value == g_cExtensionSignature[word];
        });
    }
    return std::ranges::count(isSeen, false) == 0;
}

/// Follows the records that a function writes, carries out each command once it is complete, and decides the fates.
class CCommandFinder
{
public:
    CCommandFinder(CShader& shader, CShaderInstructionList& list, uint32_t view, CArray<FATE>& fates)
        : m_pixelShader(CPixelShader::From(shader)), m_list(list), m_view(view), m_fates(fates)
    {
    }

    // Goes through the list once, in program order. `fates` needs one entry for each instruction,
    // set to KEEP beforehand, because only instructions that belong to the protocol get another
    // fate here.
    void FindExtensionCommands()
    {
        for (uint32_t position = 0; position < m_list.GetCount(); ++position)
        {
            // A command that still lacks something stays pending and is tried again at the next
            // instruction that adds to the record. READ_PHASE_VALUE, for instance, fails when its
            // code is stored and succeeds at the load of the result. The reset afterwards keeps
            // further stores into the record from running it twice.
            if (Follow(position) && m_record.command && Execute(*m_record.command))
                m_record.command.reset();
        }
    }

private:
    /// Positions are those of the instructions that wrote or read the field.
    struct SRecord
    {
        void Clear()
        {
            command.reset();
            operand = UINT32_MAX;
            firstArgument.reset();
            resultRead.reset();
        }

        std::optional<EXTENSION_COMMAND> command;
        // Stays at UINT32_MAX if no operand is stored, which BeginOrdering() takes as all views.
        uint32_t operand = UINT32_MAX;
        std::optional<uint32_t> firstArgument;
        std::optional<uint32_t> resultRead;
    };

    /// Whether the instruction adds to the record.
    bool Follow(uint32_t position)
    {
        const CShaderInstruction& instruction = *m_list.GetAt(position);
        const IL_OPCODE opcode = instruction.GetOpcode();
        if (opcode == IL_OPCODE::SYNC)
            m_lastSync = position;
        // Incrementing the view's counter starts a new record, so nothing from the previous one
        // may leak into the next command.
        if (opcode == IL_OPCODE::COUNTER_INCREMENT && instruction.GetDestinationRegister(1).Is(IL_REGISTER_TYPE::UAV, m_view))
        {
            m_fates[position] = FATE::DROP;
            m_record.Clear();
        }
        if (const SShaderSourceRegisterToken& loaded = instruction.GetSourceRegister(g_cLoadedViewSource);
            opcode == IL_OPCODE::LOAD_STRUCTURED && loaded.Is(IL_REGISTER_TYPE::UAV, m_view) && loaded.IsPlain())
        {
            // Each plain load from the view goes, even one that reads no result. Execute() can
            // still turn the load of a result into a read of a phase value.
            m_fates[position] = FATE::DROP;
            if (!FindValueSlot(instruction, g_cExtensionResultOffsets, 1))
                return false;
            m_record.resultRead = position;
            return true;
        }
        return StoresTo(instruction, m_view) && FollowStore(instruction, position);
    }

    bool FollowStore(const CShaderInstruction& store, uint32_t position)
    {
        // The default for each store into the view. The argument slots below and later Execute()
        // may replace it, and the last fate given counts.
        m_fates[position] = FATE::DROP;
        bool writesHeader = false;
        ForEachImmediateWord(store, [&](uint32_t offset, uint32_t value) {
            if (offset == g_cExtensionCommandOffset)
                m_record.command = static_cast<EXTENSION_COMMAND>(value);
            if (offset == g_cExtensionOperandOffset)
                m_record.operand = value;
            writesHeader |= offset == g_cExtensionCommandOffset || offset == g_cExtensionOperandOffset;
        });

        const std::optional<uint32_t> slot = FindValueSlot(store, g_cExtensionArgumentOffsets, g_cExtensionArgumentCount);
        // Remembered even without a command, since an argument may be stored before the command
        // that uses it.
        if (slot == 0u)
            m_record.firstArgument = position;
        if (slot == 0u && m_record.command)
            m_fates[position] = FATE::MOVE_TO_FIRST_ARGUMENT;
        // An immediate second argument needs no temporary and stays dropped.
        if (slot == 1u && !store.GetSourceRegister(g_cDataSource).IsImmediate())
            m_fates[position] = FATE::MOVE_TO_SECOND_ARGUMENT;
        return writesHeader || slot;
    }

    /// Takes the first argument if it is an immediate, giving its store that fate.
    bool TakeImmediateArgument(FATE fate, uint32_t* value = nullptr)
    {
        // The argument may be absent, either because its store is yet to come or because the
        // command has none. The result is then false and neither the fates nor `value` change.
        const CShaderInstruction* store = m_record.firstArgument ? m_list.GetAt(*m_record.firstArgument) : nullptr;
        if (!store || !store->GetSourceRegister(g_cDataSource).IsImmediate())
            return false;
        m_fates[*m_record.firstArgument] = fate;
        if (value)
            *value = FirstImmediateValue(*store, g_cDataSource);
        return true;
    }

    // False without a position, which tells Execute() that the command still waits for that
    // instruction.
    bool SetFate(std::optional<uint32_t> position, FATE fate)
    {
        if (position)
            m_fates[*position] = fate;
        return position.has_value();
    }

    bool BeginOrdering()
    {
        // A region that starts inside an earlier one for the same view ends inside it too.
        const uint32_t view = std::min(m_record.operand, g_cExtensionViewLimit);
        if (m_lastSync && *m_lastSync >= m_orderedUntil[view])
            m_orderedUntil[view] =
                MarkOrderedResourceAccess(m_list, *m_lastSync, view < g_cExtensionViewLimit ? std::optional(view) : std::nullopt);
        // The SYNC is dropped even if its region was marked before. Without an earlier SYNC the
        // command stays pending.
        return SetFate(m_lastSync, FATE::DROP);
    }

    /// Whether the command is over.
    bool Execute(EXTENSION_COMMAND command)
    {
        if (command == EXTENSION_COMMAND::KEEP_ARGUMENT)
            return TakeImmediateArgument(FATE::KEEP);
        if (command == EXTENSION_COMMAND::BEGIN_ORDERING)
            return BeginOrdering();
        // The remaining commands work on pixel shader data. In other stages they have no effect,
        // though their stores are still dropped.
        if (!m_pixelShader)
            return false;

        SPixelShaderData& data = m_pixelShader->GetPixelData();
        switch (command)
        {
        case EXTENSION_COMMAND::FIRST_PHASE: data.shadingRate = TARN_SHADING_RATE::PIXEL; return true;
        case EXTENSION_COMMAND::LATER_PHASE: data.shadingRate = TARN_SHADING_RATE::SAMPLE; return true;
        case EXTENSION_COMMAND::SET_LINKED_PHASE_ID: TakeImmediateArgument(FATE::DROP, &data.linkedPhaseId); return false;
        case EXTENSION_COMMAND::SET_OWN_PHASE_ID: return TakeImmediateArgument(FATE::DROP, &data.ownPhaseId);
        // Only the pixel-rate phase writes values and only the sample-rate phase reads them, so
        // the command that sets the rate has to come earlier in the program. A dropped access
        // takes no register number, which keeps the numbering of both phases in step.
        case EXTENSION_COMMAND::WRITE_PHASE_VALUE:
            return SetFate(m_record.firstArgument,
                           data.shadingRate == TARN_SHADING_RATE::PIXEL ? FATE::WRITE_PHASE_VALUE : FATE::DROP);
        case EXTENSION_COMMAND::READ_PHASE_VALUE:
            return SetFate(m_record.resultRead,
                           data.shadingRate == TARN_SHADING_RATE::SAMPLE ? FATE::READ_PHASE_VALUE : FATE::DROP);
        default: return false;
        }
    }

    CPixelShader* m_pixelShader;
    CShaderInstructionList& m_list;
    uint32_t m_view;
    CArray<FATE>& m_fates;
    SRecord m_record;
    std::optional<uint32_t> m_lastSync;
    uint32_t m_orderedUntil[g_cExtensionViewLimit + 1] = {}; ///< By view; the last for all of them.
};

/// Phases match their values by the order in which they write and read them.
CILOperand DeclarePhaseValue(CShader& shader)
{
    // Relies on a pixel shader, which holds because only Execute() gives the fates that lead here,
    // and only after its test for one. The count before the declaration is the new number:
    // starting from none, the third write of one phase and the third read of the other both get
    // register 2.
    CShaderDecl& values = *CPixelShader::From(shader)->GetPixelData().pixelToSampleRegisters;
    const uint32_t number = values.GetCount();
    values.Declare(number);
    return IL::Register(IL_REGISTER_TYPE::PIXEL_PHASE_VALUE, number);
}

// Builds the new list from the fates, which are indexed by position in the input list. That list
// therefore has to keep its positions between the search and this step.
void LowerExtensionCommands(CShader& shader, SRewrite& rewrite, const CArray<FATE>& fates)
{
    std::optional<uint32_t> firstArgument;
    std::optional<uint32_t> secondArgument;
    const auto temporary = [&](std::optional<uint32_t>& number) {
        // Declared at the first use, so a function that moves no argument gets no extra temporary.
        if (!number)
            number = DeclareFreshTemporary(shader);
        return IL::Temp(*number);
    };

    for (uint32_t position = 0; position < fates.Size(); ++position)
    {
        const CShaderInstruction& instruction = *rewrite.input.GetAt(position);
        const CILOperand data = IL::SourceOf(instruction, g_cDataSource);
        rewrite.SetOrigin(instruction);
        rewrite.changed |= fates[position] != FATE::KEEP;
        switch (fates[position])
        {
        case FATE::KEEP: rewrite.emit.Copy(instruction); break;
        case FATE::DROP: break;
        case FATE::MOVE_TO_FIRST_ARGUMENT: rewrite.emit.Mov(temporary(firstArgument), data); break;
        case FATE::MOVE_TO_SECOND_ARGUMENT: rewrite.emit.Mov(temporary(secondArgument), data); break;
        case FATE::READ_PHASE_VALUE: rewrite.emit.Mov(IL::DestinationOf(instruction), DeclarePhaseValue(shader)); break;
        case FATE::WRITE_PHASE_VALUE:
            // Masked like the store, so that only the channels which the shader stored are
            // written.
            rewrite.emit.Mov(DeclarePhaseValue(shader).Masked(instruction.GetDestinationRegister(0).writeMask), data);
            break;
        }
    }
}

} // namespace

ErrorCode LowerShaderExtensions(CPassContext& context, CShader& shader)
{
    const std::optional<uint32_t> view = FindCandidateView(shader);
    if (!view)
        return ErrorCode::Ok();
    shader.GetProgramData().hasExtensionView = true;

    CShaderInstructionList& mainProgram = shader.GetFirstFunction()->GetInstructionList();
    TARN_TRY(ExpandCompleteList(mainProgram));
    // Without the signature the view is an ordinary one that happens to have a matching stride,
    // and its accesses stay.
    if (!StoresSignature(mainProgram, *view))
        return ErrorCode::Ok();

    TARN_TRY(RewriteFunctions(shader, [&](SRewrite& rewrite) {
        CArray<FATE> fates;
        TARN_TRY_ALLOC(fates.Assign(rewrite.input.GetCount(), FATE::KEEP));
        // Each function gets a finder of its own, so a pending command or a SYNC does not carry
        // over into the next function. Phase ids and the shading rate do, as they live in the
        // pixel shader's data.
        CCommandFinder(shader, rewrite.input, *view, fates).FindExtensionCommands();
        LowerExtensionCommands(shader, rewrite, fates);
        return ErrorCode::Ok();
    }));
    shader.GetViewDeclarations()->UnDeclare(*view);

    CPixelShader* pixelShader = CPixelShader::From(shader);
    // Comes last, because the commands set the ids that choose the path, and because the program
    // that is stored or joined has to be free of protocol accesses by then.
    return pixelShader ? ChainPixelPhases(context, *pixelShader) : ErrorCode::Ok();
}

} // namespace TARN
