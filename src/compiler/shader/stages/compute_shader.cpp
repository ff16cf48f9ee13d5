/*
 * Collects what a compute shader declares and does, checks it and lays out its memory. Initialize
 * makes the SComputeShaderData that nearly all the other methods work on, so it has to run first.
 * The Declare methods and AnalyzeInstruction fill that record, and ValidateProgram may add a
 * thread id channel to it. FinishValidation gives the shared and private blocks their offsets and
 * total sizes, then checks inputs, group size and SIMD width.
 */
#include "compiler/shader/stages/compute_shader.h"

#include "compiler/shader/stages/stage_declarations.h"
#include "compiler/shader/streams/declaration_compression.h"
#include "support/status.h"

#include <tarn/shader_instruction.h>

#include <algorithm>
#include <bit>

namespace TARN
{
namespace
{

constexpr uint32_t g_cComputeInputCount = 5;
constexpr uint32_t g_cMinBlockAlignment = 4;
constexpr uint32_t g_cMaxSharedMemoryBytes = 65536;
constexpr uint32_t g_cMaxPrivateMemoryBytes = 32768;

// Leaves the size to the caller, as a raw block counts bytes and a structured one counts elements.
void DeclareBlock(CShaderResourceDecl& memory, uint32_t slot, SHADER_RESOURCE_RETURN_TYPE layout, uint32_t alignment)
{
    memory.Declare(slot);
    memory.SetResourceType(slot, SHADER_RESOURCE_TYPE::BUFFER);
    memory.SetReturnType(slot, layout);
    memory.SetAlignment(slot, alignment);
}

/// Places the blocks of one kind of memory behind one another.
class CMemoryLayout
{
public:
    // The limit is in bytes. Size and first alignment run on from block to block, so each kind of
    // memory needs a layout of its own.
    CMemoryLayout(CShaderResourceDecl& memory, uint32_t limit) : m_memory(memory), m_limit(limit) {}

    // A missing alignment of 0 becomes 4, while 16 stays 16.
    uint32_t AlignmentOf(uint32_t slot) const { return std::max(m_memory.GetAlignment(slot), g_cMinBlockAlignment); }

    // Blocks land in the order of the calls. With 10 bytes in use, a block of 20 bytes aligned to
    // 8 gets offset 16 and leaves 36 in use. The size comes in 64 bits, so that a large product
    // reaches the limit check unwrapped.
    ErrorCode Place(uint32_t slot, uint64_t bytes)
    {
        const uint32_t alignment = AlignmentOf(slot);
        // An alignment such as 12 fails validation.
        TARN_REQUIRE(std::has_single_bit(alignment));
        // 0 means that no block has been placed yet.
        if (m_firstAlignment == 0)
            m_firstAlignment = alignment;
        const uint64_t offset = RoundUp(m_size, alignment);
        // The offset is tested first, since otherwise the subtraction could wrap. A block may end
        // exactly at the limit.
        TARN_REQUIRE(offset <= m_limit && bytes <= m_limit - offset);
        m_memory.SetOffset(slot, static_cast<uint32_t>(offset));
        m_size = offset + bytes;
        return ErrorCode::Ok();
    }

    /// Whatever follows the blocks, such as the next lane's copy of them, is aligned like the first.
    ErrorCode Finish(uint32_t& size) const
    {
        // Without blocks the alignment is taken as 1 and the total stays 0. With a first alignment
        // of 16, 36 bytes become 48.
        const uint64_t total = RoundUp(m_size, std::max(m_firstAlignment, 1u));
        // Rounding can pass the limit although every block fitted: a first block aligned to 131072
        // sits at offset 0, but the total grows to 131072.
        TARN_REQUIRE(total <= m_limit);
        size = static_cast<uint32_t>(total);
        return ErrorCode::Ok();
    }

private:
    CShaderResourceDecl& m_memory;
    uint32_t m_limit;
    uint32_t m_firstAlignment = 0;
    uint64_t m_size = 0;
};

ErrorCode LayOutSharedMemory(CShaderResourceDecl& memory, uint32_t& size)
{
    CMemoryLayout layout(memory, g_cMaxSharedMemoryBytes);
    for (const uint32_t slot : DeclaredNumbers(&memory))
    {
        // Blocks that are sized at dispatch get no offset here and do not count towards the size.
        if (!memory.IsTGSMFixed(slot))
            continue;
        const bool isStructured = memory.GetReturnType(slot) == SHADER_RESOURCE_RETURN_TYPE::STRUCTURED;
        TARN_REQUIRE(isStructured || memory.GetReturnType(slot) == SHADER_RESOURCE_RETURN_TYPE::RAW);
        // 100 elements with a stride of 12 take 1200 bytes; a raw block's count is in bytes
        // already. The 64-bit type keeps the product from wrapping.
        const uint64_t elementBytes = isStructured ? memory.GetResourceStride(slot) : 1;
        TARN_TRY(layout.Place(slot, elementBytes * memory.GetByteOrStructCount(slot)));
    }
    return layout.Finish(size);
}

ErrorCode LayOutPrivateMemory(CShaderResourceDecl& memory, uint32_t& size)
{
    CMemoryLayout layout(memory, g_cMaxPrivateMemoryBytes);
    for (const uint32_t slot : DeclaredNumbers(&memory))
    {
        // Unlike shared blocks, private ones are padded to their own alignment, and the padded
        // size is written back: 10 bytes aligned to 4 become 12.
        const uint64_t bytes = RoundUp<uint64_t>(memory.GetByteOrStructCount(slot), layout.AlignmentOf(slot));
        TARN_TRY(layout.Place(slot, bytes));
        // Place has checked the size against the limit, so the cast loses nothing.
        memory.SetByteOrStructCount(slot, static_cast<uint32_t>(bytes));
    }
    return layout.Finish(size);
}

/// The register type that names the address space of a pointer access; NONE for other instructions.
IL_REGISTER_TYPE GetAccessedSpace(const CShaderInstruction& instruction)
{
    // The position of the pointer depends on the opcode: stores have it as destination, atomics as
    // first source, loads as source 1 and indexed loads as source 4. The two range tests rely on
    // the order of IL_OPCODE, so an opcode added inside a range is treated like its neighbours.
    const IL_OPCODE opcode = instruction.GetOpcode();
    if (opcode >= IL_OPCODE::STORE_PTR_U8 && opcode <= IL_OPCODE::STORE_INDEXED)
        return instruction.GetDestinationRegister(0).type;
    if (opcode >= IL_OPCODE::ATOMIC_ADD_PTR && opcode <= IL_OPCODE::ATOMIC_CMP_EXCHANGE_PTR_F32)
        return instruction.GetSourceRegister(0).type;
    switch (opcode)
    {
    case IL_OPCODE::LOAD_PTR_U8:
    case IL_OPCODE::LOAD_PTR_U16:
    case IL_OPCODE::LOAD_PTR: return instruction.GetSourceRegister(1).type;
    case IL_OPCODE::LOAD_INDEXED_U8:
    case IL_OPCODE::LOAD_INDEXED_U16:
    case IL_OPCODE::LOAD_INDEXED: return instruction.GetSourceRegister(4).type;
    default: return IL_REGISTER_TYPE::NONE;
    }
}

constexpr bool IsMixedAddressSpace(IL_REGISTER_TYPE type)
{
    // Relies on the mixed spaces standing next to one another in IL_REGISTER_TYPE.
    return type >= IL_REGISTER_TYPE::PRIVATE_OR_SHARED_MEMORY && type <= IL_REGISTER_TYPE::GLOBAL_OR_PRIVATE_MEMORY;
}

SHADER_MASK AllowedChannels(SHADER_USAGE usage)
{
    switch (usage)
    {
    case SHADER_USAGE::THREAD_ID:
    case SHADER_USAGE::THREAD_GROUP_COUNT:
    case SHADER_USAGE::THREAD_GROUP_ID:
    case SHADER_USAGE::THREAD_ID_IN_GROUP: return SHADER_MASK::XYZ;
    case SHADER_USAGE::THREAD_ID_IN_GROUP_FLAT: return SHADER_MASK::X;
    // Any other usage allows no channel, so HasValidInputs rejects it as soon as it declares one.
    default: return SHADER_MASK::NONE;
    }
}

} // namespace

ErrorCode CComputeShader::Initialize()
{
    TARN_TRY(CShader::Initialize());
    TARN_TRY(CreateStageDeclarations({.inputs = g_cComputeInputCount}));
    // A repeated call keeps the record and whatever has been collected in it.
    if (m_data)
        return ErrorCode::Ok();
    TARN_TRY_ALLOC(m_data = MakeRef<SComputeShaderData>());
    // This comes to 16384 for shared and 8192 for private memory, the number of blocks that fit at
    // the smallest alignment.
    TARN_TRY(CreateDeclaration(m_data->sharedMemory, g_cMaxSharedMemoryBytes / g_cMinBlockAlignment));
    TARN_TRY(CreateDeclaration(m_data->privateMemory, g_cMaxPrivateMemoryBytes / g_cMinBlockAlignment));
    TARN_TRY(CreateDeclaration(m_data->pointerRegisters));
    return CreateDeclaration(m_data->auxiliaryRange);
}

void CComputeShader::DeclareInput(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask)
{
    // Repeated declarations add up: X and later Y give both channels. Usages without a mask here
    // still reach the base class, and validation judges them there.
    switch (usage)
    {
    case SHADER_USAGE::THREAD_ID: m_data->threadIdMask |= mask; break;
    case SHADER_USAGE::THREAD_GROUP_COUNT: m_data->groupCountMask |= mask; break;
    case SHADER_USAGE::THREAD_GROUP_ID: m_data->groupIdMask |= mask; break;
    case SHADER_USAGE::THREAD_ID_IN_GROUP: m_data->threadIdInGroupMask |= mask; break;
    case SHADER_USAGE::THREAD_ID_IN_GROUP_FLAT: m_data->flatThreadIdMask |= mask; break;
    default: break;
    }
    CShader::DeclareInput(number, usage, mask);
}

void CComputeShader::DeclareThreadGroupSize(uint32_t x, uint32_t y, uint32_t z)
{
    // A later size is ignored without an error. The extents are checked only in HasValidGroupSize.
    if (m_data->isGroupSizeDeclared || m_data->isGroupSizeVariable)
        return;
    m_data->groupSize = {x, y, z};
    m_data->isGroupSizeDeclared = true;
}

void CComputeShader::DeclareVariableThreadGroupSize()
{
    // After a fixed size this stays false, so the two flags are never both set.
    m_data->isGroupSizeVariable = !m_data->isGroupSizeDeclared;
}

void CComputeShader::SetRequiredSimdWidth(uint32_t width)
{
    // A width of 16 followed by 32 stays 16. Unsupported widths are accepted here and fail in
    // FinishValidation.
    if (m_data->requiredSimdWidth == 0)
        m_data->requiredSimdWidth = width;
}

void CComputeShader::DeclareTGSMRaw(uint32_t slot, uint32_t byteCount, uint32_t alignment)
{
    DeclareBlock(*m_data->sharedMemory, slot, SHADER_RESOURCE_RETURN_TYPE::RAW, alignment);
    m_data->sharedMemory->SetByteOrStructCount(slot, byteCount);
}

void CComputeShader::DeclareTGSMStructuredSlot(uint32_t slot, uint32_t stride, uint32_t count)
{
    // The stride is in bytes and the count in elements; LayOutSharedMemory multiplies them.
    DeclareBlock(*m_data->sharedMemory, slot, SHADER_RESOURCE_RETURN_TYPE::STRUCTURED, g_cMinBlockAlignment);
    m_data->sharedMemory->SetStride(slot, stride);
    m_data->sharedMemory->SetByteOrStructCount(slot, count);
}

void CComputeShader::DeclareTGSMVariable(uint32_t slot, uint32_t alignment)
{
    DeclareBlock(*m_data->sharedMemory, slot, SHADER_RESOURCE_RETURN_TYPE::RAW, alignment);
    // No byte count is set, and this mark makes LayOutSharedMemory pass over the block.
    m_data->sharedMemory->SetTGSMVariable(slot);
}

void CComputeShader::DeclareRawMemory(uint32_t slot, uint32_t byteCount, uint32_t alignment)
{
    DeclareBlock(*m_data->privateMemory, slot, SHADER_RESOURCE_RETURN_TYPE::RAW, alignment);
    m_data->privateMemory->SetByteOrStructCount(slot, byteCount);
}

ErrorCode CComputeShader::AnalyzeInstruction(const CShaderInstruction& instruction)
{
    // Flags are only ever set here, never cleared, so the order of the instructions does not
    // matter.
    SComputeShaderData& data = *m_data;
    switch (instruction.GetOpcode())
    {
    case IL_OPCODE::DIV_IEEE_F32:
    case IL_OPCODE::SQRT_IEEE_F32: data.usesIeeeMath = true; break;
    case IL_OPCODE::COUNTER_INCREMENT:
    case IL_OPCODE::COUNTER_DECREMENT: data.usesViewCounters = true; break;
    case IL_OPCODE::LANE_WINDOW: data.usesLaneWindow = true; break;
    // Other kinds of SYNC leave the flag as it was.
    case IL_OPCODE::SYNC: data.synchronizesThreads |= (instruction.GetHeader().control & g_cSyncThreads) != 0; break;
    case IL_OPCODE::SYNC_VOTE: data.usesSyncVote = true; break;
    case IL_OPCODE::LANE_SHUFFLE:
    case IL_OPCODE::LANE_SHUFFLE_DOWN:
    case IL_OPCODE::LANE_SHUFFLE_U16:
    case IL_OPCODE::LANE_SHUFFLE_DOWN_U16:
    case IL_OPCODE::LANE_SHUFFLE_U8:
    case IL_OPCODE::LANE_SHUFFLE_DOWN_U8: data.usesLaneShuffles = true; break;
    case IL_OPCODE::LOAD_BLOCK_BUFFER_X4:
    case IL_OPCODE::LOAD_BLOCK_BUFFER_X8:
    case IL_OPCODE::STORE_BLOCK_BUFFER_X4:
    case IL_OPCODE::STORE_BLOCK_BUFFER_X8: data.usesBlockBufferAccess = true; break;
    case IL_OPCODE::IS_GLOBAL_PTR:
    case IL_OPCODE::IS_SHARED_PTR:
    case IL_OPCODE::IS_PRIVATE_PTR: data.usesGenericAddresses = true; break;
    // Loads, stores and atomics end up here. One access through a mixed address space is enough to
    // set the flag.
    default: data.usesGenericAddresses |= IsMixedAddressSpace(GetAccessedSpace(instruction)); break;
    }
    return CShader::AnalyzeInstruction(instruction);
}

ErrorCode CComputeShader::ValidateProgram()
{
    // From LoomC on a thread needs some payload of its own, unless the constants come first.
    const bool needsLocalId = GetRenderCoreFamily() > RENDER_CORE_FAMILY::LOOM_B && GetClient() != CLIENT::OPENCL &&
                              !Has(WORKAROUND::COMPUTE_CONSTANTS_FIRST) && !Has(WORKAROUND::COMPUTE_CONSTANTS_FIRST_WHEN_LARGE);
    // One channel of any per-thread id is enough. Group id and group count do not help, being the
    // same for all threads of a group. Only the mask changes; no input is declared for it.
    if (needsLocalId && (m_data->threadIdInGroupMask | m_data->threadIdMask | m_data->flatThreadIdMask) == SHADER_MASK::NONE)
        m_data->threadIdInGroupMask = SHADER_MASK::X;
    return CShader::ValidateProgram();
}

ErrorCode CComputeShader::FinishValidation()
{
    // Blocks that do not fit fail here, before the other checks.
    TARN_TRY(LayOutSharedMemory(*m_data->sharedMemory, m_data->sharedMemorySize));
    TARN_TRY(LayOutPrivateMemory(*m_data->privateMemory, m_data->privateMemorySize));
    TARN_REQUIRE(HasValidInputs() && HasValidGroupSize());
    const uint32_t width = m_data->requiredSimdWidth;
    // 0 means that no width was asked for.
    return TARN_CHECK(width == 0 || width == 8 || width == 16 || width == 32);
}

bool CComputeShader::HasValidInputs() const
{
    bool isValid = true;
    ForEachUsageGroup(*GetInputDeclarations(), [&](const SUsageGroup& group) {
        // What remains after removing the allowed channels must be empty: a flat thread id
        // declared with X and Y leaves Y and fails.
        isValid &= (group.mask & ~AllowedChannels(group.usage)) == SHADER_MASK::NONE;
    });
    return isValid;
}

bool CComputeShader::HasValidGroupSize() const
{
    if (GetVersion() < SHADER_VERSION_TYPE::VERSION_2 || GetVersion() > SHADER_VERSION_TYPE::VERSION_5)
        return false;
    // Without a fixed size the shader must have declared a variable one; its extents are not known
    // yet.
    if (!m_data->isGroupSizeDeclared)
        return m_data->isGroupSizeVariable;
    uint64_t total = 1;
    for (const uint32_t extent : m_data->groupSize)
    {
        total *= extent;
        // Testing after each factor keeps the product far from overflow. 8 by 8 by 16 gives 1024
        // and passes, 32 by 32 by 2 gives 2048 and fails, and so does an extent of 0.
        if (total == 0 || total > g_cMaxThreadGroupSize)
            return false;
    }
    return true;
}

ErrorCode CComputeShader::CompressDeclarations()
{
    // When the base class fails, the compute stage's own tables are left as they are.
    TARN_TRY(CShader::CompressDeclarations());
    return CompressAll(m_data->sharedMemory, m_data->privateMemory, m_data->pointerRegisters);
}

} // namespace TARN
