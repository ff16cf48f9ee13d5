// The LoomC compute layer's memory through address spaces. An address is a plain value: 32 bits, or a 64-bit value in the
// channel pair x, y where the kernel's addresses are wide. The register file of the memory operand names the space:
//
//     UAV, GLOBAL_OR_PRIVATE_MEMORY   global memory, reached without a binding-table entry (binding index 255)
//     SHARED_MEMORY                   the surface just past the binding table; always 32-bit offsets
//     PRIVATE_MEMORY                  global memory where the kernel reaches it through windows, else the binding layout's slot
//     the three generic files         global memory, unless the shader declares shared memory: then each lane's address is
//                                     tested against the shared-memory window, and the lanes inside it take shared memory
//
// A generic access is a conditional on that test, the lanes outside the window first:
//
//     ADD_I32 (16) end = base, size                   the window's end
//     CMP_U32 (16) ge = address, base  .ge            as 0 or ~0
//     CMP_U32 (16) lt = address, end  .lt
//     CMP_U32 (16) inside = ge, lt  .eq
//     CMP_U32 (16) f = inside, #0  .eq
//     IF (16) f                                       global memory, binding index 255
//     ELSE                                            shared memory, the surface past the binding table
//     END_IF
#include "compiler/shader/shader.h"
#include "compiler/shader/stages/compute_shader.h"
#include "compiler/target/workarounds.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/kinds/memory/block_message_instruction.h"
#include "ir/kinds/sampler/sampler_instruction.h"
#include "native/kernel/native_kernel.h"
#include "translate/stages/compute/compute_translator_loom_c.h"
#include "translate/stages/stage_layer.h"

#include <tarn/shader_instruction.h>

#include <bit>

namespace TARN
{

namespace
{

using enum IL_OPCODE;
using PACKED_CONSTANT = CSimdRegisterMapCompute::PACKED_CONSTANT;

/// The channels x and y, which hold one 64-bit value.
constexpr uint32_t g_cFirstChannelPair = 0x3;
// The same bits as g_cFirstChannelPair, 0x3: a channel mask with x as bit 0 and y as bit 1. It is
// a mask, unlike X_CHANNEL and Y_CHANNEL below, so the two kinds must not be swapped in a call.
constexpr uint32_t PAIR_CHANNELS = g_cFirstChannelPair;
/// The channels that take the low word of a 64-bit address written to a destination.
constexpr uint32_t LOW_WORD_CHANNELS = 0x5;
// Channel indices, as InitWithSwizzle and InitOperandRecordReplicated take them. As a mask, 1
// would mean x; here it means y.
constexpr uint32_t X_CHANNEL = 0, Y_CHANNEL = 1;

/// The IR atomics of each IL pointer atomic at 32-bit and at 64-bit addresses. An add of a negated value subtracts.
struct SAtomicRow
{
    // The key that SelectAtomicOpcode searches for; each opcode stands in the table once, so the
    // first match is the only one.
    IL_OPCODE il;
    // Sent by EmitAtomic32, which serves 32-bit kernels and also the shared-memory arm of a
    // generic atomic in a wide kernel.
    IR_OPCODE narrow;
    // Sent by EmitAtomic64, with the address as a channel pair.
    IR_OPCODE wide;
};

// An opcode without a row makes SelectAtomicOpcode fail, so a new pointer atomic needs its row
// here. Subtraction has no row: it is derived from ATOMIC_ADD_PTR at selection. A new opcode that
// compares must also be added to HasComparisonValue, or its fourth source is not loaded.
constexpr SAtomicRow g_cAtomicOpcodes[] = {
    {ATOMIC_ADD_PTR, IR_OPCODE::COMPUTE_ATOMIC_ADD_ADDR32, IR_OPCODE::COMPUTE_ATOMIC_ADD_ADDR64},
    {ATOMIC_EXCHANGE_PTR, IR_OPCODE::COMPUTE_ATOMIC_EXCHANGE_ADDR32, IR_OPCODE::COMPUTE_ATOMIC_EXCHANGE_ADDR64},
    {ATOMIC_CMP_EXCHANGE_PTR, IR_OPCODE::COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR32, IR_OPCODE::COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR64},
    {ATOMIC_MIN_PTR_I32, IR_OPCODE::COMPUTE_ATOMIC_MIN_ADDR32_I32, IR_OPCODE::COMPUTE_ATOMIC_MIN_ADDR64_I32},
    {ATOMIC_MIN_PTR_U32, IR_OPCODE::COMPUTE_ATOMIC_MIN_ADDR32_U32, IR_OPCODE::COMPUTE_ATOMIC_MIN_ADDR64_U32},
    {ATOMIC_MAX_PTR_I32, IR_OPCODE::COMPUTE_ATOMIC_MAX_ADDR32_I32, IR_OPCODE::COMPUTE_ATOMIC_MAX_ADDR64_I32},
    {ATOMIC_MAX_PTR_U32, IR_OPCODE::COMPUTE_ATOMIC_MAX_ADDR32_U32, IR_OPCODE::COMPUTE_ATOMIC_MAX_ADDR64_U32},
    {ATOMIC_AND_PTR, IR_OPCODE::COMPUTE_ATOMIC_AND_ADDR32, IR_OPCODE::COMPUTE_ATOMIC_AND_ADDR64},
    {ATOMIC_OR_PTR, IR_OPCODE::COMPUTE_ATOMIC_OR_ADDR32, IR_OPCODE::COMPUTE_ATOMIC_OR_ADDR64},
    {ATOMIC_XOR_PTR, IR_OPCODE::COMPUTE_ATOMIC_XOR_ADDR32, IR_OPCODE::COMPUTE_ATOMIC_XOR_ADDR64},
    {ATOMIC_MIN_PTR_F32, IR_OPCODE::COMPUTE_ATOMIC_MIN_ADDR32_F32, IR_OPCODE::COMPUTE_ATOMIC_MIN_ADDR64_F32},
    {ATOMIC_MAX_PTR_F32, IR_OPCODE::COMPUTE_ATOMIC_MAX_ADDR32_F32, IR_OPCODE::COMPUTE_ATOMIC_MAX_ADDR64_F32},
    {ATOMIC_CMP_EXCHANGE_PTR_F32, IR_OPCODE::COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR32_F32,
     IR_OPCODE::COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR64_F32},
};

// Decides whether TranslateAtomicOperation loads source 3 and whether the message gets one more
// source.
bool HasComparisonValue(IL_OPCODE opcode)
{
    return IsAnyOf(opcode, ATOMIC_CMP_EXCHANGE_PTR, ATOMIC_CMP_EXCHANGE_PTR_F32);
}

/// The register of a component of a loaded value for the lanes.
SIRRegister ComponentOf(const SOperandRecord& record, const SLanes& lanes, uint32_t channel)
{
    // The channel first goes through the record's own ComponentOf, so the register is that of the
    // component the record names for it. The record's temporary is dereferenced without a test, so
    // it must be set and must have registers: immediates have to be materialised before a message
    // is built from them.
    return IRRegister(record.temporary->GetRegister(lanes.instance, lanes.half, record.ComponentOf(channel)));
}

/// Values of 4, 2 or 1 bytes: the sub-register selector of a block message's elements.
bool BlockElementBytes(OPERAND_SELECTOR selector, uint32_t& bytes)
{
    // Full dwords give 4 and 16-bit values 2. With another selector the result is false and
    // `bytes` keeps its old value, which EmitBlockSteps turns into a failed scope.
    if (selector == OPERAND_SELECTOR::FULL)
        bytes = 4;
    else if (selector == OPERAND_SELECTOR::BITS16)
        bytes = 2;
    else
        return false;
    // Reached only after `bytes` has been set.
    return true;
}

/// The highest written channel counts the values: x 1, y 2, z 3, w 4.
uint32_t ValueCountOf(SHADER_MASK mask)
{
    // Gaps below the highest channel are counted too: a mask of y and w is 0xA, whose bit width is
    // 4, so four values are transferred. An empty mask gives 0, which the block load and store
    // both refuse.
    return static_cast<uint32_t>(std::bit_width(static_cast<uint32_t>(mask)));
}

} // namespace

// ---- Choices

ErrorCode CComputeShaderTranslatorLoomC::SelectAtomicOpcode(IL_OPCODE opcode, bool isWide, bool isSubtraction,
                                                            IR_OPCODE& selected)
{
    // The search is linear over a small constant table, and `selected` is written only once a row
    // matches.
    for (const SAtomicRow& row : g_cAtomicOpcodes)
    {
        if (row.il != opcode)
            continue;
        // The row's choice stands unless the add turns out to be a subtraction, which overrides it
        // just below.
        selected = isWide ? row.wide : row.narrow;
        // The flag counts for ATOMIC_ADD_PTR alone; with another opcode it is ignored and the
        // row's atomic stays.
        if (isSubtraction && opcode == ATOMIC_ADD_PTR)
            selected = isWide ? IR_OPCODE::COMPUTE_ATOMIC_SUB_ADDR64 : IR_OPCODE::COMPUTE_ATOMIC_SUB_ADDR32;
        // The first matching row ends the search, so falling out of the loop means that the opcode
        // is not in the table.
        return ErrorCode::Ok();
    }
    return TARN_FAIL("no atomic through an address has this opcode");
}

// Where this holds, pointer loads and stores, block loads and stores and TranslateAddressOf hand
// the whole instruction to the LoomA layer before they emit anything. Atomics, address compares
// and window queries do not ask it.
bool CComputeShaderTranslatorLoomC::UsesBaseAddressLowering() const
{
    return GetComputeShader().GetOptions().IsOn(OPTION::USE_BASE_ADDRESS_LOWERING);
}

// Turns a register file into a binding index, an address width, a header choice and the generic
// flag. It sets only what the file needs: for shared memory, isWide, hasHeader and isGeneric keep
// the values they came with, so callers pass a freshly made SAddressSpace. Access size, channel
// mask and alignment are left to the caller.
ErrorCode CComputeShaderTranslatorLoomC::ResolveAddressSpace(IL_REGISTER_TYPE file, bool isRead, SAddressSpace& space) const
{
    SAddressMessage& message = space.message;
    message.resourceFile = file;
    const bool isWide = UsesWideAddresses();
    const bool usesWindows = GetComputeShader().GetComputeData().usesGenericAddresses;
    // The settings shared by all files that reach global memory. It captures by reference and
    // writes through `message`, so calling it is what changes `space`.
    const auto stateless = [&] {
        message.bindingIndex = GetStatelessBindingIndex();
        space.isWide = isWide;
        // The workaround's header belongs to 32-bit addresses only. EmitAtomic32 is where this
        // flag is read; the 64-bit loads and stores pass their header register regardless of it.
        message.hasHeader = !isWide && GetWorkarounds().Has(WORKAROUND::STATELESS_NEEDS_HEADER);
    };
    switch (file)
    {
    // Resources and constant buffers are read-only: with isRead false the requirement fails,
    // otherwise they fall through and are reached as a UAV is.
    case IL_REGISTER_TYPE::RESOURCE:
    case IL_REGISTER_TYPE::CONSTANT_BUFFER: TARN_REQUIRE(isRead); [[fallthrough]];
    case IL_REGISTER_TYPE::UAV:
    case IL_REGISTER_TYPE::GLOBAL_OR_PRIVATE_MEMORY: stateless(); return ErrorCode::Ok();
    // The table's entries are numbered from 0, so its size is the first index past them: with 5
    // entries, 0 to 4, shared memory is at index 5. isWide is not touched here, which keeps the
    // offsets at 32 bits even in a wide kernel.
    case IL_REGISTER_TYPE::SHARED_MEMORY: message.bindingIndex = GetKernel().GetBindingTableSize(); return ErrorCode::Ok();
    case IL_REGISTER_TYPE::PRIVATE_MEMORY:
        // In a kernel with windows, TranslateAddressOf has added the private window's base to the
        // address, so the access must go to global memory as well. The two places have to test the
        // same usesGenericAddresses.
        if (usesWindows)
            stateless();
        else
            message.bindingIndex = GetKernel().HasBindingLayout();
        return ErrorCode::Ok();
    case IL_REGISTER_TYPE::PRIVATE_OR_SHARED_MEMORY:
    case IL_REGISTER_TYPE::GENERIC_MEMORY:
    case IL_REGISTER_TYPE::GLOBAL_OR_SHARED_MEMORY: {
        // The settings are those of the arm for lanes outside the window. The shared-memory arm
        // derives its own message from them later.
        stateless();
        const CShaderResourceDecl* shared = GetComputeShader().GetStageSharedMemoryDeclarations();
        // Without a shared-memory declaration no window test is made, and every lane goes straight
        // to global memory without a conditional. With one, the access needs the shared window's
        // base and size in the payload, which FindAddressWindow insists on.
        space.isGeneric = HasDeclarations(shared);
        return ErrorCode::Ok();
    }
    default: return TARN_FAIL("an address names global, shared, private or generic memory");
    }
}

// ---- The address windows

ErrorCode CComputeShaderTranslatorLoomC::FindAddressWindow(bool isShared, SAddressWindow& window) const
{
    // The payload declares a window's base and size only for kernels that use generic addresses.
    const CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    // Base and size are looked up in that order, and the size only if the base was found. After a
    // failure `window` may be half filled, so it must not be used.
    const bool isFound =
        map.FindPackedConstant(isShared ? PACKED_CONSTANT::SHARED_MEMORY_ADDRESS : PACKED_CONSTANT::PRIVATE_MEMORY_ADDRESS, 0,
                               window.base) &&
        map.FindPackedConstant(isShared ? PACKED_CONSTANT::SHARED_MEMORY_WORD : PACKED_CONSTANT::PRIVATE_MEMORY_WORD, 0,
                               window.size);
    // A kernel that reaches this without the window in its payload is refused here, before a test
    // is emitted against registers that do not hold it.
    TARN_REQUIRE(isFound);
    return ErrorCode::Ok();
}

// Emits the test whether each lane's address lies in the window, and writes ~0 to `result` for
// lanes inside and 0 for the others. It compares against the base and against the end, then
// compares the two answers. With base 0x10000 and size 0x1000 the end is 0x11000: address 0x10800
// gives ~0 and ~0, so ~0; 0x8000 gives 0 and ~0, so 0; 0x12000 gives ~0 and 0, so 0.
ErrorCode CComputeShaderTranslatorLoomC::EmitOffsetArithmetic(const SOperandRecord& address, const SAddressWindow& window,
                                                              const COperandRef& result)
{
    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope& scope = *simd.GetCurrentScope();
    // The base and the size, each a dword of a payload register for all lanes.
    CTemporary base(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true});
    CTemporary size(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true});
    // The temporary is pointed at the payload register that already holds the base instead of
    // getting one of its own. The dword within that register is chosen by the operand record
    // below.
    base.SetFullRegister(0, 0, 0, window.base.number);
    base.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    size.SetFullRegister(0, 0, 0, window.size.number);
    size.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    // Read as a 32-bit value by the narrow branch; the wide branch makes its own record of the
    // base, because its index counts in 64-bit units.
    const SOperandRecord baseValue = InitOperandRecord(&base, window.base.dword);
    const SOperandRecord sizeValue = InitOperandRecord(&size, window.size.dword);
    // The compares give their value as 0 or ~0, for the last compare to read.
    CTemporary end(scope), wideAddress(scope);
    CTemporary atOrAbove(scope), below(scope);
    // Both temporaries need registers before the compares, since each compare writes channel x
    // alone and the last one reads that channel back.
    for (CTemporary* value : {&atOrAbove, &below})
    {
        value->AllocateRegisters();
        value->BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    }
    // The address is read by two compares, or by the move into the pair, so a constant address is
    // materialised once, before either branch.
    TARN_TRY(simd.MaterializeImmediate(address));
    // The test follows the kernel's address width and not the width of one access, because a
    // generic address has the kernel's full width until it is known to be shared.
    if (UsesWideAddresses())
    {
        // base + size in 64 bits, the size widened from its dword.
        const COperandRef pair = COperandRef::InitWithSwizzleByte(end, g_cFirstChannelPair);
        // The widening is signed, so the size must stay below 0x80000000; a larger one would be
        // extended as a negative number and put the end below the base.
        TARN_TRY(simd.EmitPairwiseUnaryLegalized(IR_OPCODE::I32_TO_I64, pair, sizeValue));
        // The base takes two dwords, which a 64-bit read names by the first's index halved.
        const SOperandRecord wideBaseValue = InitOperandRecord(&base, window.base.dword / 2);
        // The halved index needs the base to start at an even dword: dword 6 is 64-bit element 3,
        // while an odd index would round down to the element before. The sum overwrites the
        // widened size in `end`, which is both source and destination.
        TARN_TRY(simd.EmitPairwiseBinary(IR_OPCODE::ADD_I64, pair, {}, wideBaseValue, SOperandRecord(end)));
        const COperandRef addressPair = COperandRef::InitWithSwizzleByte(wideAddress, g_cFirstChannelPair);
        // The compares take the address as a channel pair, so it is first brought into that form
        // whatever layout the source had.
        TARN_TRY(simd.EmitMovLegalized(addressPair, address));
        // Unsigned in 64 bits, so that an address with its top bit set counts as high and not as
        // negative.
        TARN_TRY(EmitWideCompare(IR_OPCODE::CMP_U64, IL_COMPARISON::GREATER_EQUAL, SOperandRecord(wideAddress), wideBaseValue,
                                 atOrAbove));
        TARN_TRY(
            EmitWideCompare(IR_OPCODE::CMP_U64, IL_COMPARISON::LESS, SOperandRecord(wideAddress), SOperandRecord(end), below));
    }
    else
    {
        const COperandRef endValue = COperandRef::InitWithSwizzle(end, 0);
        // The end is exclusive: an address equal to base + size fails the `below` test.
        TARN_TRY(simd.EmitBinary(IR_OPCODE::ADD_I32, endValue, {}, baseValue, sizeValue));
        // Unsigned, as addresses from 0x80000000 upwards must rank above a lower base. The answer
        // in channel x is all ones or zero, which is what makes the equality test at the end
        // meaningful.
        TARN_TRY(simd.EmitCompare(IR_OPCODE::CMP_U32, COperandRef::InitWithSwizzle(atOrAbove, 0),
                                  {.comparison = IL_COMPARISON::GREATER_EQUAL}, address, baseValue));
        TARN_TRY(simd.EmitCompare(IR_OPCODE::CMP_U32, COperandRef::InitWithSwizzle(below, 0), {.comparison = IL_COMPARISON::LESS},
                                  address, InitOperandRecordReplicated(&end, 0)));
    }
    // Inside where both hold: with a window that does not wrap, an address below the base is also below the end.
    return simd.EmitCompare(IR_OPCODE::CMP_U32, result, {.comparison = IL_COMPARISON::EQUAL},
                            InitOperandRecordReplicated(&atOrAbove, 0), InitOperandRecordReplicated(&below, 0));
}

// Shared by the window test and TranslateAddressCompare. Only channel x of `words` receives the
// answer, so readers replicate that channel; both operands must already be 64-bit pairs.
ErrorCode CComputeShaderTranslatorLoomC::EmitWideCompare(IR_OPCODE opcode, IL_COMPARISON comparison, const SOperandRecord& a,
                                                         const SOperandRecord& b, CTemporary& words)
{
    // The 64-bit compare writes its 0 or ~0 as a 32-bit value, and a flag that nothing reads.
    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope& scope = *simd.GetCurrentScope();
    CTemporary flag(scope, {.components = 1});
    flag.AllocateRegisters();
    // A caller may have allocated `words` already, and those registers must be kept, since it goes
    // on to read them.
    if (words.HasNoRegisters())
        words.AllocateRegisters();
    words.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    return simd.EmitCompare64(opcode, COperandRef::InitWithSwizzle(words, 0), COperandRef(flag), {.comparison = comparison}, a,
                              b);
}

// The builder for IF, ELSE, the label and END_IF. All of them must go through it so that the parts
// of one conditional agree on lane count and rows.
CIRBuilder CComputeShaderTranslatorLoomC::FlowIr(CIRInstructionList& block) const
{
    const CSimdTranslator& simd = *GetSimdTranslator();
    const CEmitScope* scope = simd.GetCurrentScope();
    // A split scope works in single rows; without a scope, or with an unsplit one, the register
    // map's row count is used.
    const uint32_t rows = scope && scope->IsSplit() ? 1 : GetComputeRegisterMap().GetRowCount();
    return CIRBuilder(block, GetPlatform(), &GetWorkarounds()).Width(simd.GetLaneCount()).Rows(rows);
}

// Opens the conditional of a generic access. What is emitted next runs for lanes outside the
// shared window, until BeginInsideWindow switches arms. It pushes a branch label that
// EndWindowConditional pops, so the three calls must come in that order and in pairs, on the same
// block.
ErrorCode CComputeShaderTranslatorLoomC::BeginOutsideWindow(const SOperandRecord& address, CIRInstructionList& block)
{
    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope& scope = *simd.GetCurrentScope();
    SAddressWindow window;
    TARN_TRY(FindAddressWindow(true, window));
    CTemporary inside(scope, {.components = 1});
    // The value needs registers before the test writes it, because it is kept as a 32-bit answer
    // per lane and then read again to make the flag.
    inside.AllocateRegisters();
    inside.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    TARN_TRY(EmitOffsetArithmetic(address, window, COperandRef(inside)));
    CTemporary outside(scope, {.components = 1});
    // The flag is the test's opposite: an answer of 0, outside, sets it. That is why the first arm
    // belongs to global memory.
    TARN_TRY(simd.EmitCompare(IR_OPCODE::CMP_U32, COperandRef(outside), {.comparison = IL_COMPARISON::EQUAL},
                              SOperandRecord(inside), SOperandRecord::InitImmediateBits(0)));
    CTemporary joined(scope, {.components = 1, .rows = 1});
    CTemporary* condition = &outside;
    // Below 32 lanes the flag of `outside` already covers the whole conditional and is used
    // directly.
    if (simd.GetLaneCount() == 32)
    {
        // The conditional covers both instances: their flags are joined into one of 32 lanes.
        TARN_TRY(simd.EmitCombineHalves48(COperandRef(joined), SOperandRecord(outside)));
        condition = &joined;
    }
    // The label is pushed before it is read, so GetBranchLabel names this conditional's label and
    // not that of an enclosing one.
    TARN_TRY(PushBranchLabel());
    const uint32_t label = GetBranchLabel();
    // Both targets of the IF are the same label, the one that EndWindowConditional places. The
    // predicate is taken from the flag at instance 0, which for 32 lanes has to be the joined one.
    TARN_TRY(FlowIr(block).Predicate(IRFlag(condition->GetRegister(0, 0, 0))).If(label, label));
    return scope.Status();
}

// Switches to the lanes whose address is inside the window. It relies on the label that
// BeginOutsideWindow pushed, so it comes after that call and before EndWindowConditional.
ErrorCode CComputeShaderTranslatorLoomC::BeginInsideWindow(CIRInstructionList& block)
{
    return BeginOtherArm(FlowIr(block));
}

// Emits a 32-bit move of each listed value into the given channels of `wideAddress`, in list
// order, so later entries overwrite earlier ones on shared channels. Whoever calls it must be done
// with the address in that temporary.
ErrorCode CComputeShaderTranslatorLoomC::EmitCopiesIntoWideAddress(CTemporary& wideAddress, std::span<const SReadValue> values)
{
    CSimdTranslator& simd = *GetSimdTranslator();
    for (const auto& [value, channels] : values)
    {
        // Values without registers are passed over: a null pointer, such as the compared value of
        // an atomic that has none, a record without a temporary, an immediate, or a temporary that
        // was not allocated. Callers can therefore list them without testing.
        if (!value || !value->temporary || value->temporary->IsImmediate() || value->temporary->HasNoRegisters())
            continue;
        COperandRef into(wideAddress);
        into.channels = static_cast<uint8_t>(channels);
        TARN_TRY(simd.EmitMovDirect(into, {}, *value, IR_TYPE::U32));
    }
    return simd.GetCurrentScope()->Status();
}

// Closes what BeginOutsideWindow opened. The label is placed while it is still the current one,
// then popped, and the join follows it; popping first would make GetBranchLabel name an outer
// label.
ErrorCode CComputeShaderTranslatorLoomC::EndWindowConditional(CIRInstructionList& block)
{
    const CIRBuilder ir = FlowIr(block);
    TARN_TRY(ir.Label(GetBranchLabel()));
    TARN_TRY(PopBranchLabel());
    return JoinConditional(ir);
}

// ---- Messages at an address

namespace
{

/// Sets the payload register that a message builds, where it builds one.
void GivePayloadRegister(CEmitScope& scope, CIRComputeResourceInstruction* message)
{
    // The message is null where its creation failed, and a length of 0 means that it builds no
    // payload. Otherwise the payload is the last destination, after the atomic's result, and gets
    // a new virtual register.
    if (message && message->MessageLength() != 0)
        message->LastDestination().SetRegister(scope.NewVirtualRegister());
}

} // namespace

// Loads through a 64-bit address, one message for each set of lanes of the scope. The address must
// be in the x, y pair.
ErrorCode CComputeShaderTranslatorLoomC::EmitLoad64(CTemporary& result, const SAddressMessage& message,
                                                    const SOperandRecord& address)
{
    CEmitScope& scope = *GetSimdTranslator()->GetCurrentScope();
    const CIRBuilder ir(scope.Block(), GetPlatform(), &GetWorkarounds());
    // All four channels are asked for whatever message.channelMask says, so `result` needs
    // registers for four components; the caller's later move picks those wanted.
    const SComputeResourceForm form = {.resourceFile = message.resourceFile, .channelMask = g_cAllChannels};
    const SIRRegister header = IRRegister(GetComputeRegisterMap().GetCachedRegister1());
    for (const SLanes lanes : scope.AllInstances())
    {
        // The register of one component for this message's own lanes; the same component lies
        // elsewhere for the next instance or half.
        const auto channel = [&](uint32_t component) -> CIRDestination {
            return IRRegister(result.GetRegister(lanes.instance, lanes.half, component));
        };
        CRefPtr<CIRComputeResourceInstruction> access;
        scope.SetStatus(
            ir.At(lanes).AccessResource(IR_OPCODE::COMPUTE_LOAD_ADDR64, form, {channel(0), channel(1), channel(2), channel(3)},
                                        {header, IRImmediate(message.bindingIndex), CIRSource::Pair(address)}, &access));
        // A failed creation has been recorded in the scope's status, so the loop can go on and the
        // error is returned at the end.
        if (!access)
            continue;
        // Size and alignment are not part of the form, so they are set on the instruction once it
        // exists.
        access->SetAccessSize(message.accessSize);
        access->SetOffsetAligned(message.isOffsetAligned);
    }
    return scope.Status();
}

// Stores through a 64-bit address, with the written channels packed one after another behind the
// three leading sources.
ErrorCode CComputeShaderTranslatorLoomC::EmitStore64(const SAddressMessage& message, const SOperandRecord& address,
                                                     const SOperandRecord& data)
{
    CEmitScope& scope = *GetSimdTranslator()->GetCurrentScope();
    const CIRBuilder ir(scope.Block(), GetPlatform(), &GetWorkarounds());
    const SComputeResourceForm form = {.resourceFile = message.resourceFile, .channelMask = message.channelMask};
    // UpdateOkBit takes the condition that fails the scope: here, a mask that selects none of the
    // four channels, which would leave a store without data.
    scope.UpdateOkBit((message.channelMask & g_cAllChannels) == 0);
    for (const SLanes lanes : scope.AllInstances())
    {
        const CIRSource header = IRRegister(GetComputeRegisterMap().GetCachedRegister1());
        // Sized for the worst case, three leading sources and four channels. The last four entries
        // are placeholders; the span passed on ends at `count`, so the unfilled ones are not seen.
        CIRSource sources[3 + g_cChannelCount] = {
            header, IRImmediate(message.bindingIndex), CIRSource::Pair(address), header, header, header, header};
        uint32_t count = 3;
        // Skipped channels leave no hole: a mask of y and w, 0xA, puts y in source 3 and w in
        // source 4 and ends with a count of 5.
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            if (message.channelMask >> channel & 1)
                sources[count++] = ComponentOf(data, lanes, channel);
        CRefPtr<CIRComputeResourceInstruction> access;
        scope.SetStatus(
            ir.At(lanes).AccessResourceFrom(IR_OPCODE::COMPUTE_STORE_ADDR64, form, {}, std::span(sources, count), &access));
        if (!access)
            continue;
        access->SetAccessSize(message.accessSize);
        access->SetOffsetAligned(message.isOffsetAligned);
    }
    return scope.Status();
}

// One atomic per set of lanes at a 64-bit address. The value, the compared value and the result
// each use component 0, and a null `comparison` means that the operation has none.
ErrorCode CComputeShaderTranslatorLoomC::EmitAtomic64(IR_OPCODE opcode, const SAddressMessage& message,
                                                      const SOperandRecord& address, const SOperandRecord& data,
                                                      const SOperandRecord* comparison, CTemporary& result)
{
    CEmitScope& scope = *GetSimdTranslator()->GetCurrentScope();
    const CIRBuilder ir(scope.Block(), GetPlatform(), &GetWorkarounds());
    const SComputeResourceForm form = {.resourceFile = message.resourceFile, .channelMask = 1};
    for (const SLanes lanes : scope.AllInstances())
    {
        // The order is fixed: binding index, address pair, value, compared value. Unlike
        // EmitAtomic32, this form has no header source.
        CIRSource sources[] = {IRImmediate(message.bindingIndex), CIRSource::Pair(address), ComponentOf(data, lanes, 0),
                               IRImmediate(0u)};
        // The fourth source is a placeholder of 0 and is left out of the span unless a comparison
        // value replaces it.
        const uint32_t count = comparison ? 4 : 3;
        if (comparison)
            sources[3] = ComponentOf(*comparison, lanes, 0);
        const CIRDestination old = IRRegister(result.GetRegister(lanes.instance, lanes.half, 0));
        CRefPtr<CIRComputeResourceInstruction> access;
        scope.SetStatus(ir.At(lanes).AccessResourceFrom(opcode, form, std::span(&old, 1), std::span(sources, count), &access));
        // Comes after the message has been made, because only then is it known whether it builds a
        // payload.
        GivePayloadRegister(scope, access.Get());
    }
    return scope.Status();
}

// The counterpart of EmitAtomic64 for 32-bit addresses and for shared memory. In a wide kernel's
// shared arm it gets the original address and reads component 0 of it, the low word.
ErrorCode CComputeShaderTranslatorLoomC::EmitAtomic32(IR_OPCODE opcode, const SAddressMessage& message,
                                                      const SOperandRecord& address, const SOperandRecord& data,
                                                      const SOperandRecord* comparison, CTemporary& result)
{
    CEmitScope& scope = *GetSimdTranslator()->GetCurrentScope();
    const CIRBuilder ir(scope.Block(), GetPlatform(), &GetWorkarounds());
    const SComputeResourceForm form = {.hasHeader = message.hasHeader, .resourceFile = message.resourceFile, .channelMask = 1};
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    // One message for each instance at the program's width, whatever the scope splits.
    for (uint32_t instance = 0; instance < map.GetInstanceCount() && scope.IsOk(); ++instance)
    {
        // The lanes are built by hand from the program's width and the map's rows instead of being
        // taken from the scope.
        const SLanes lanes = {.instance = instance, .width = GetExecutionWidth(), .rows = map.GetRowCount()};
        // Room for the longest form: header, binding index, address, value and compared value.
        // `count` tells how many are in use, and without a header the others move up by one.
        CIRSource sources[5] = {IRImmediate(0u), IRImmediate(0u), IRImmediate(0u), IRImmediate(0u), IRImmediate(0u)};
        uint32_t count = 0;
        if (message.hasHeader)
            sources[count++] = IRRegister(map.GetCachedRegister1());
        sources[count++] = IRImmediate(message.bindingIndex);
        sources[count++] = ComponentOf(address, lanes, 0);
        sources[count++] = ComponentOf(data, lanes, 0);
        if (comparison)
            sources[count++] = ComponentOf(*comparison, lanes, 0);
        const CIRDestination old = IRRegister(result.GetRegister(instance, 0, 0));
        CRefPtr<CIRComputeResourceInstruction> access;
        scope.SetStatus(ir.At(lanes).AccessResourceFrom(opcode, form, std::span(&old, 1), std::span(sources, count), &access));
        GivePayloadRegister(scope, access.Get());
    }
    return scope.Status();
}

// Emits one block message per set of lanes and lets `fill` supply the data side: beforeAppend sets
// the data operands, and afterAppend, if given, emits what must follow the message. Reads and
// writes share the address stepping and sources 0 to 2 that are set here.
ErrorCode CComputeShaderTranslatorLoomC::EmitBlockSteps(IR_OPCODE opcode, uint32_t valueCount, OPERAND_SELECTOR selector,
                                                        const SOperandRecord& address, const SBlockStepFill& fill)
{
    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope& scope = *simd.GetCurrentScope();
    uint32_t elementBytes = 0;
    // The scope fails for a selector that is neither dword nor 16-bit, and for a count outside 1
    // to 8.
    scope.UpdateOkBit(!BlockElementBytes(selector, elementBytes) || valueCount == 0 || valueCount > 8);
    CTemporary step(scope), stepped(scope);
    uint32_t done = 0;
    for (const SLanes lanes : scope.AllInstances())
    {
        // Each step after the first starts one step's data further on.
        SIRRegister start = ComponentOf(address, lanes, 0);
        // The first step uses the address unchanged, so an instruction that fits one message emits
        // no address arithmetic.
        if (done != 0)
        {
            const COperandRef pair = COperandRef::InitWithSwizzleByte(step, g_cFirstChannelPair);
            // The distance is made as a 64-bit constant, low word first, and added to the original
            // address, not to the previous step's. With one dword value at 16 lanes the second
            // step lies 1 * 16 * 4 = 64 bytes on; with one 16-bit value, 32 bytes.
            TARN_TRY(simd.EmitPairedOp655(pair, done * lanes.width * elementBytes, 0));
            const COperandRef next = COperandRef::InitWithSwizzleByte(stepped, g_cFirstChannelPair);
            TARN_TRY(simd.EmitPairwiseBinary(IR_OPCODE::ADD_I64, next, {}, SOperandRecord(step), address));
            // The sum is taken from these lanes' registers, as the address would be, so the
            // message finds its start in its own instance.
            start = IRRegister(stepped.GetRegister(lanes.instance, lanes.half, 0));
        }
        // Counted before the message is made, so the offsets depend on the step's position alone.
        ++done;
        CRefPtr<CIRBlockMessageInstructionLoomA> made;
        scope.SetStatus(CreateBlockMessageInstruction(made, scope.Pool(), opcode, GetPlatform(), lanes.width, lanes.rows,
                                                      lanes.rows * valueCount));
        if (!made)
            continue;
        // Sources 0 to 2 are the binding index, the start address and the header register; data
        // follows from source 3, which EmitBlockWrite depends on.
        made->Source(0).SetImmediate(GetStatelessBindingIndex());
        made->Source(1).SetRegister(start.number);
        made->Source(2).SetRegister(GetComputeRegisterMap().GetCachedRegister1());
        // Must run before the append below, which moves the message away and leaves `made` empty.
        fill.beforeAppend(*made, lanes);
        made->SetChannelGroup(lanes.ChannelGroup());
        scope.SetStatus(scope.Block().AppendInstruction(std::move(made)));
        // Left out once the scope has failed, so nothing is emitted that would read the data of a
        // message that is not in the block.
        if (fill.afterAppend && scope.IsOk())
            scope.SetStatus(fill.afterAppend(lanes));
    }
    return scope.Status();
}

// `data` is an array of one record per four values, so more than four values need a second record.
// The selector of the first decides the element size for the whole message.
ErrorCode CComputeShaderTranslatorLoomC::EmitBlockWrite(uint32_t valueCount, const SOperandRecord& address,
                                                        const SOperandRecord* data)
{
    // The values are words or dwords, as the steps count them.
    const auto values = [&](CIRBlockMessageInstructionLoomA& made, const SLanes& lanes) {
        for (uint32_t value = 0; value < valueCount; ++value)
        {
            // Value 5 goes to source 8 and comes from data[1], channel 5 & 3 = 1, which is y.
            SIROperand& source = made.Source(3 + value);
            source.SetRegister(ComponentOf(data[value >> 2], lanes, value & 3).number);
            source.SetSelector(data[value >> 2].selector);
        }
    };
    return EmitBlockSteps(IR_OPCODE::STORE_BLOCK_ADDR64, valueCount, data[0].selector, address, {values, {}});
}

// Reads up to four values into `first` and the rest into `second`. The selector of `first` sets
// the element size, so it must be prepared before the call.
ErrorCode CComputeShaderTranslatorLoomC::EmitBlockRead(uint32_t valueCount, const SOperandRecord& address, CTemporary& first,
                                                       CTemporary* second)
{
    // More than four values without a second temporary fail the scope, since there would be no
    // place for values 5 to 8.
    GetSimdTranslator()->GetCurrentScope()->UpdateOkBit(valueCount > 4 && !second);
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    // Several values arrive in one block, which a split hands to the components.
    const bool isSingle = valueCount == 1;
    // A single value lands directly in its component's register, and no split is needed.
    const auto destination = [&](CIRBlockMessageInstructionLoomA& made, const SLanes& lanes) {
        made.Destination(0).SetRegister(isSingle ? first.GetRegister(lanes.instance, lanes.half, 0) : map.GetMessageRegister());
    };
    // Runs after each message and before the next one, because every step delivers its block to
    // the message register and the following step would overwrite values not yet moved out.
    const auto split = [&](const SLanes& lanes) {
        CTemporary* const targets[] = {&first, second};
        return EmitSplitToReferences(std::span(targets, second ? 2 : 1), map.GetMessageRegister(), valueCount, lanes);
    };
    // An empty afterAppend is what tells EmitBlockSteps to emit nothing after a single-value
    // message.
    return EmitBlockSteps(IR_OPCODE::LOAD_BLOCK_ADDR64, valueCount, first.GetSelector(), address,
                          {destination, isSingle ? SBlockStepFill::AfterAppend{} : SBlockStepFill::AfterAppend(split)});
}

// ---- Loads and stores

ErrorCode CComputeShaderTranslatorLoomC::EmitAddressSpaceAccess(const SAddressSpace& space, const SOperandRecord& address,
                                                                const SOperandRecord* data, CTemporary* result)
{
    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope& scope = *simd.GetCurrentScope();
    CTemporary wideAddress(scope);
    // Used once for a plain space and twice for a generic one. With `data` set it stores; without
    // it, it loads, and then `result` must not be null.
    const auto send = [&](const SAddressMessage& message, bool isWide) -> ErrorCode {
        if (!isWide)
        {
            // The plain message has no field for the header choice here, so hasHeader is not
            // carried along on this path.
            const SResourceMessage plain = {.resourceFile = message.resourceFile,
                                            .bindingIndex = message.bindingIndex,
                                            .accessSize = message.accessSize,
                                            .channelMask = message.channelMask,
                                            .isOffsetAligned = message.isOffsetAligned};
            const COperandRef all = result ? COperandRef(*result) : COperandRef();
            return EmitResourceAccess(plain, address, data, result ? &all : nullptr);
        }
        // The pair is filled inside `send`, hence inside the arm that uses it. The shared-memory
        // arm sends at 32 bits and does not read it.
        TARN_TRY(simd.EmitMovLegalized(COperandRef::InitWithSwizzleByte(wideAddress, g_cFirstChannelPair), address));
        return data ? EmitStore64(message, SOperandRecord(wideAddress), *data)
                    : EmitLoad64(*result, message, SOperandRecord(wideAddress));
    };
    if (!space.isGeneric)
        return send(space.message, space.isWide);

    // Lanes outside the shared-memory window reach global memory, the others shared memory at the address as it is.
    TARN_TRY(BeginOutsideWindow(address, scope.Block()));
    TARN_TRY(send(space.message, space.isWide));
    TARN_TRY(BeginInsideWindow(scope.Block()));
    // A copy, so access size, channels and alignment stay those of the instruction while binding
    // index and header change. The resource file stays the generic one.
    SAddressMessage shared = space.message;
    shared.bindingIndex = GetKernel().GetBindingTableSize();
    shared.hasHeader = false;
    // Sent as 32-bit even where the kernel's addresses are wide, because shared memory takes
    // 32-bit offsets.
    TARN_TRY(send(shared, false));
    return EndWindowConditional(scope.Block());
}

ErrorCode CComputeShaderTranslatorLoomC::TranslatePointerStore(const CShaderInstruction& il, CIRInstructionList& block)
{
    // The choice is made before anything is resolved or emitted, so the LoomA layer finds the
    // block as it was.
    if (UsesBaseAddressLowering())
        return CComputeShaderTranslatorLoomA::TranslatePointerStore(il, block);
    // Destination 0 names the memory and the channels written; source 0 is the address, source 1 the data.
    const SShaderDestinationRegisterToken& memory = il.GetDestinationRegister(0);
    SAddressSpace space;
    // isRead is false, so a store to a resource or a constant buffer is refused.
    TARN_TRY(ResolveAddressSpace(memory.type, false, space));
    // For a store the precision comes from the data operand; a load takes it from its destination.
    space.message.accessSize = AccessSizeOf(il.GetOpcode(), il.GetSourceRegister(1).precision);
    space.message.channelMask = static_cast<uint32_t>(memory.writeMask);
    space.message.isOffsetAligned = HasAlignedOffset(il);
    // An empty write mask is refused here, before the store is built.
    TARN_REQUIRE(space.message.channelMask != 0);

    // EmitPointerStore provides the address and the values, and the callback sends them to the
    // space resolved above. Passing no result is what marks the access as a store.
    return EmitPointerStore(il, block, [&](const SOperandRecord& address, const SOperandRecord& values) {
        return EmitAddressSpaceAccess(space, address, &values, nullptr);
    });
}

ErrorCode CComputeShaderTranslatorLoomC::TranslatePointerLoad(const CShaderInstruction& il, CIRInstructionList& block)
{
    if (UsesBaseAddressLowering())
        return CComputeShaderTranslatorLoomA::TranslatePointerLoad(il, block);
    // Source 0 is the address; source 1 names the memory and, through its swizzle, how the channels are arranged.
    const SShaderSourceRegisterToken& memory = il.GetSourceRegister(1);
    SAddressSpace space;
    // isRead is true, which lets resources and constant buffers be loaded through an address too.
    TARN_TRY(ResolveAddressSpace(memory.type, true, space));
    space.message.accessSize = AccessSizeOf(il.GetOpcode(), il.GetDestinationRegister(0).precision);
    space.message.isOffsetAligned = HasAlignedOffset(il);

    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary address(scope), result(scope), loaded(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(simd.LoadSource(0, address));
    TARN_TRY(simd.PrepareDestination(0, result, &predicate));
    // The default swizzle needs no rearranging, so the load can write the destination's temporary
    // directly.
    const bool isSwizzled = memory.swizzle != SShaderSwizzle().value;
    // The channels arrive in memory order, and a swizzle moves them into place.
    if (isSwizzled)
        loaded.AllocateRegisters();
    // A swizzled load goes to a temporary of its own, because rearranging within `result` could
    // overwrite a channel before it has been read.
    TARN_TRY(EmitAddressSpaceAccess(space, CSimdTranslator::SourceOf(il, 0, address), nullptr, isSwizzled ? &loaded : &result));
    if (isSwizzled)
        TARN_TRY(simd.EmitMov(CSimdTranslator::DestinationOf(il, 0, result), {}, SOperandRecord(&loaded, memory.swizzle)));
    // Comes last, after the swizzle has put the channels in place, so the destination receives the
    // arranged values.
    return simd.StoreDestination(result);
}

// ---- Atomics

ErrorCode CComputeShaderTranslatorLoomC::TranslatePointerAtomic(const CShaderInstruction& il, CIRInstructionList& block)
{
    return TranslateAtomicOperation(il, block);
}

ErrorCode CComputeShaderTranslatorLoomC::TranslateAtomicOperation(const CShaderInstruction& il, CIRInstructionList& block)
{
    // Source 0 names the memory, source 1 is the address, source 2 the value and, of a compare and exchange, source 3 the
    // value compared with.
    const IL_OPCODE opcode = il.GetOpcode();
    const IL_REGISTER_TYPE file = il.GetSourceRegister(0).type;
    // The flow below has no predicate for the atomic, so a predicated instruction is refused;
    // running it unpredicated would change memory for lanes that should be idle.
    TARN_REQUIRE(!il.IsPredicated());
    SAddressSpace space;
    // Narrower than what ResolveAddressSpace accepts: private memory, resources and constant
    // buffers end in the default case.
    switch (file)
    {
    case IL_REGISTER_TYPE::UAV:
    case IL_REGISTER_TYPE::GLOBAL_OR_PRIVATE_MEMORY:
    case IL_REGISTER_TYPE::SHARED_MEMORY:
    case IL_REGISTER_TYPE::PRIVATE_OR_SHARED_MEMORY:
    case IL_REGISTER_TYPE::GENERIC_MEMORY:
    case IL_REGISTER_TYPE::GLOBAL_OR_SHARED_MEMORY: TARN_TRY(ResolveAddressSpace(file, false, space)); break;
    default: return TARN_FAIL("an atomic through an address names global, shared or generic memory");
    }
    // Adding a negated value of 5 becomes a subtract of 5. With other atomics a negated source
    // does not set this.
    const bool isSubtraction = opcode == ATOMIC_ADD_PTR && il.GetSourceRegister(2).negate != 0;
    IR_OPCODE wide = IR_OPCODE::NONE;
    IR_OPCODE narrow = IR_OPCODE::NONE;
    // Both widths are chosen up front, since a generic atomic in a wide kernel sends the 64-bit
    // form in one arm and the 32-bit form in the other.
    TARN_TRY(SelectAtomicOpcode(opcode, true, isSubtraction, wide));
    TARN_TRY(SelectAtomicOpcode(opcode, false, isSubtraction, narrow));
    const bool hasComparison = HasComparisonValue(opcode);

    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary address(scope), data(scope), comparison(scope), result(scope), wideAddress(scope);
    TARN_TRY(simd.LoadSource(1, address));
    TARN_TRY(simd.LoadSource(2, data));
    if (hasComparison)
        TARN_TRY(simd.LoadSource(3, comparison));
    TARN_TRY(simd.PrepareDestination(0, result, nullptr));
    const SOperandRecord addressValue = CSimdTranslator::SourceOf(il, 1, address);
    // The subtract takes the value as it is.
    const SOperandRecord dataValue(data);
    // Made even where no comparison is loaded; `compared` then stays null, and that is what the
    // message builders test.
    const SOperandRecord comparisonValue(comparison);
    const SOperandRecord* compared = hasComparison ? &comparisonValue : nullptr;
    // The builders ask for the registers of these values, so constants must be given some. It
    // happens ahead of the conditional because both arms read them, and code emitted within one
    // arm runs only for its lanes.
    TARN_TRY(simd.MaterializeImmediate(dataValue));
    if (hasComparison)
        TARN_TRY(simd.MaterializeImmediate(comparisonValue));
    TARN_TRY(simd.MaterializeImmediate(addressValue));
    // The address is moved into the pair for a 64-bit send only; the 32-bit send reads the loaded
    // address itself.
    const auto send = [&](const SAddressMessage& message, bool isWide) -> ErrorCode {
        if (!isWide)
            return EmitAtomic32(narrow, message, addressValue, dataValue, compared, result);
        TARN_TRY(simd.EmitMovLegalized(COperandRef::InitWithSwizzleByte(wideAddress, g_cFirstChannelPair), addressValue));
        return EmitAtomic64(wide, message, SOperandRecord(wideAddress), dataValue, compared, result);
    };
    if (!space.isGeneric)
    {
        TARN_TRY(send(space.message, space.isWide));
    }
    else
    {
        TARN_TRY(BeginOutsideWindow(addressValue, block));
        TARN_TRY(send(space.message, space.isWide));
        // Placed after the 64-bit send and before the other arm: the copies overwrite wideAddress,
        // which the send has to read first, and the shared arm works from addressValue.
        if (space.isWide)
        {
            const SOperandRecord resultValue(result);
            const SReadValue read[] = {{&addressValue, PAIR_CHANNELS}, {&dataValue, 1}, {compared, 1}, {&resultValue, 1}};
            TARN_TRY(EmitCopiesIntoWideAddress(wideAddress, read));
        }
        TARN_TRY(BeginInsideWindow(block));
        // Both arms write the same `result`, each for its own lanes, so after the join it holds a
        // value for every lane that ran.
        SAddressMessage shared = space.message;
        shared.bindingIndex = GetKernel().GetBindingTableSize();
        shared.hasHeader = false;
        TARN_TRY(send(shared, false));
        TARN_TRY(EndWindowConditional(block));
    }
    return simd.StoreDestination(result);
}

// ---- Block reads and writes

ErrorCode CComputeShaderTranslatorLoomC::TranslateBufferBlockStore(const CShaderInstruction& il, CIRInstructionList& block)
{
    // The 64-bit block messages serve wide addresses only; with 32-bit ones the LoomA form is
    // used.
    if (UsesBaseAddressLowering() || !UsesWideAddresses())
        return CComputeShaderTranslatorLoomA::TranslateBufferBlockStore(il, block);
    const SShaderDestinationRegisterToken& memory = il.GetDestinationRegister(0);
    TARN_REQUIRE(memory.type == IL_REGISTER_TYPE::UAV);
    // Here isWide means the eight-value form of the instruction, not the width of the address.
    const bool isWide = il.GetOpcode() == STORE_BLOCK_BUFFER_X8;
    // In the eight-value form the mask describes the upper four values, and the lower four are
    // written as well: a mask of x and y gives 4 + 2 = 6 values.
    const uint32_t count = ValueCountOf(memory.writeMask);
    TARN_REQUIRE(count != 0);

    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary address(scope), low(scope), high(scope), wideAddress(scope);
    TARN_TRY(simd.LoadSource(0, address));
    SOperandRecord data[2];
    TARN_TRY(LoadBlockWriteValues(il, isWide, low, high, data));
    // The block messages take the register of the pair's low word as their start, so the address
    // must be in pair form before EmitBlockWrite.
    TARN_TRY(simd.EmitMovLegalized(COperandRef::InitWithSwizzleByte(wideAddress, g_cFirstChannelPair),
                                   CSimdTranslator::SourceOf(il, 0, address)));
    return EmitBlockWrite(isWide ? 4 + count : count, SOperandRecord(wideAddress), data);
}

ErrorCode CComputeShaderTranslatorLoomC::TranslateBufferBlockLoad(const CShaderInstruction& il, CIRInstructionList& block)
{
    if (UsesBaseAddressLowering() || !UsesWideAddresses())
        return CComputeShaderTranslatorLoomA::TranslateBufferBlockLoad(il, block);
    TARN_REQUIRE(IsAnyOf(il.GetSourceRegister(1).type, IL_REGISTER_TYPE::RESOURCE, IL_REGISTER_TYPE::CONSTANT_BUFFER,
                         IL_REGISTER_TYPE::UAV));
    const bool isWide = il.GetOpcode() == LOAD_BLOCK_BUFFER_X8;
    // Counts the second destination's channels; it is 0 for the shorter form, or if that
    // destination writes nothing.
    const uint32_t high = isWide ? ValueCountOf(il.GetDestinationRegister(1).writeMask) : 0;
    // Once the second destination is used, all four values before it are read, whatever the first
    // mask says: a second mask of x and y gives 6 values. With an empty second mask the first
    // decides alone, xyz giving 3.
    const uint32_t count = high != 0 ? 4 + high : ValueCountOf(il.GetDestinationRegister(0).writeMask);
    TARN_REQUIRE(count != 0);

    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary address(scope), first(scope), second(scope), wideAddress(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(simd.LoadSource(0, address));
    // Comes before the read, which takes its element size and its target registers from these
    // temporaries.
    TARN_TRY(simd.PrepareDestination(0, first, &predicate));
    if (isWide)
        TARN_TRY(simd.PrepareDestination(1, second, &predicate));
    TARN_TRY(simd.EmitMovLegalized(COperandRef::InitWithSwizzleByte(wideAddress, g_cFirstChannelPair),
                                   CSimdTranslator::SourceOf(il, 0, address)));
    TARN_TRY(EmitBlockRead(count, SOperandRecord(wideAddress), first, &second));
    // Both destinations are stored only after the read has filled them, as one block holds the
    // values of both.
    TARN_TRY(simd.StoreDestination(first));
    return isWide ? simd.StoreDestination(second) : scope.Status();
}

// ---- Addresses of memory objects

ErrorCode CComputeShaderTranslatorLoomC::TranslateAddressOf(const CShaderInstruction& il, CIRInstructionList& block)
{
    // Under the base address lowering an address keeps the first generations' form.
    if (UsesBaseAddressLowering())
        return CComputeShaderTranslatorLoomA::TranslateAddressOf(il, block);
    // Source 0 names the object: a buffer whose base the payload holds, a block of shared memory or of private memory.
    const SShaderSourceRegisterToken& object = il.GetSourceRegister(0);
    // The index is captured by isRawBuffer, so declaration lists are asked about this object's
    // number.
    const uint32_t index = object.number;
    const CComputeShader& shader = GetComputeShader();
    const bool isWide = UsesWideAddresses();
    const bool usesWindows = shader.GetComputeData().usesGenericAddresses;
    // False also for a null declaration list, so an object without declarations fails the scope
    // just as one of the wrong type does.
    const auto isRawBuffer = [&](const CShaderResourceDecl* declarations) {
        return declarations && declarations->GetResourceType(index) == SHADER_RESOURCE_TYPE::BUFFER &&
               declarations->GetReturnType(index) == SHADER_RESOURCE_RETURN_TYPE::RAW;
    };

    CSimdTranslator& simd = *GetSimdTranslator();
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    CEmitScope scope(map, simd, block, &il);
    CTemporary result(scope), value(scope), step(scope), wide(scope), windowBase(scope);
    CTemporary payload(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true});
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(simd.PrepareDestination(0, result, &predicate));
    // Allocated as a whole, since the two words are written by separate instructions, each to its
    // own channel.
    value.AllocateRegisters();
    // The address's low word goes to channel x of `value` and, with wide addresses, its high word to channel y.
    const COperandRef low = COperandRef::InitWithSwizzle(value, X_CHANNEL);
    const COperandRef high = COperandRef::InitWithSwizzle(value, Y_CHANNEL);
    // There is one payload temporary, and each call points it at another register. An instruction
    // that reads the earlier place must be emitted before the next call, as the shared-memory case
    // does with its offset and then the window's base.
    const auto bind = [&](const SPayloadDword& place) {
        payload.SetFullRegister(0, 0, 0, place.number);
        payload.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    };
    // Needed ahead of addWindowBase, whose 64-bit addition reads both words: a high word left
    // unset would corrupt the sum. With 32-bit addresses it emits nothing.
    const auto zeroHigh = [&]() -> ErrorCode {
        return isWide ? simd.EmitMov(high, {}, SOperandRecord::InitImmediateBits(0), IR_TYPE::U32) : scope.Status();
    };
    // Adds a window's base, in 64 bits where addresses are wide.
    const auto addWindowBase = [&](bool isShared) -> ErrorCode {
        // Without windows the address stays an offset within its own memory, in line with how
        // ResolveAddressSpace treats shared memory and private memory there.
        if (!usesWindows)
            return scope.Status();
        SAddressWindow window;
        TARN_TRY(FindAddressWindow(isShared, window));
        bind(window.base);
        if (!isWide)
            return simd.EmitBinary(IR_OPCODE::ADD_I32, low, {}, SOperandRecord(value),
                                   InitOperandRecord(&payload, window.base.dword));
        // The sum is formed in a temporary pair and copied back, because the end of the method
        // picks the two words from channels x and y of `value`. The halved index again needs the
        // base at an even dword.
        const COperandRef pair = COperandRef::InitWithSwizzleByte(wide, PAIR_CHANNELS);
        TARN_TRY(simd.EmitMovLegalized(pair, SOperandRecord(value)));
        TARN_TRY(simd.EmitPairwiseBinary(IR_OPCODE::ADD_I64, pair, {}, SOperandRecord(wide),
                                         InitOperandRecord(&payload, window.base.dword / 2)));
        return simd.EmitPairwiseSpecial(COperandRef::InitWithSwizzleByte(value, PAIR_CHANNELS), SOperandRecord(wide));
    };

    switch (object.type)
    {
    case IL_REGISTER_TYPE::RESOURCE:
    case IL_REGISTER_TYPE::CONSTANT_BUFFER:
    case IL_REGISTER_TYPE::UAV: {
        // The buffer's base, from its dword of the payload (and the next, for its high word).
        const bool isResource = object.type == IL_REGISTER_TYPE::RESOURCE;
        const bool isView = object.type == IL_REGISTER_TYPE::UAV;
        const PACKED_CONSTANT kind = isResource ? PACKED_CONSTANT::RESOURCE_ADDRESS
                                     : isView   ? PACKED_CONSTANT::VIEW_ADDRESS
                                                : PACKED_CONSTANT::CONSTANT_BUFFER_ADDRESS;
        // The raw-buffer check applies to resources and views; constant buffers are not tested.
        if (isResource || isView)
            scope.UpdateOkBit(!isRawBuffer(isResource ? shader.GetResourceDeclarations() : shader.GetViewDeclarations()));
        SPayloadDword place;
        // A buffer whose address the payload does not hold cannot be named, and the translation
        // fails.
        TARN_TRY(TARN_CHECK(map.FindPackedConstant(kind, index, place)));
        bind(place);
        // With the base at dword 4, the low word is read from dword 4 and the high word from dword
        // 5 of the same register.
        if (isWide)
            TARN_TRY(simd.EmitUnaryKind0Plain(IR_OPCODE::BROADCAST, high, {}, InitOperandRecord(&payload, place.dword + 1)));
        TARN_TRY(simd.EmitUnaryKind0Plain(IR_OPCODE::BROADCAST_ALT, low, {}, InitOperandRecord(&payload, place.dword)));
        break;
    }
    case IL_REGISTER_TYPE::SHARED_MEMORY: {
        const CShaderResourceDecl* shared = shader.GetStageSharedMemoryDeclarations();
        scope.UpdateOkBit(!isRawBuffer(shared));
        TARN_TRY(zeroHigh());
        // Blocks laid out at compile time have their offset; those sized at dispatch follow them.
        const uint32_t variableBase = shader.GetComputeData().sharedMemorySize;
        SPayloadDword place;
        // Three cases: a fixed block has its offset in the declarations; the block with the lowest
        // number, if not fixed, starts right at the end of the fixed part; others add an offset
        // from the payload. With 256 bytes of fixed blocks and 64 in the payload, such a block
        // starts at 320.
        if (shared && shared->IsTGSMFixed(index))
            TARN_TRY(simd.EmitMov(low, {}, SOperandRecord::InitImmediateBits(shared->GetOffset(index)), IR_TYPE::U32));
        else if (shared && index == shared->GetMinNumber())
            TARN_TRY(simd.EmitMov(low, {}, SOperandRecord::InitImmediateBits(variableBase), IR_TYPE::U32));
        else
        {
            TARN_TRY(TARN_CHECK(map.FindSharedMemoryVariable(index, place)));
            bind(place);
            TARN_TRY(simd.EmitBinary(IR_OPCODE::ADD_ADDRESS_I32, low, {}, InitOperandRecord(&payload, place.dword),
                                     SOperandRecord::InitImmediateBits(variableBase)));
        }
        // Done last, so the window's base is added to the finished offset in each of the three
        // cases.
        TARN_TRY(addWindowBase(true));
        break;
    }
    case IL_REGISTER_TYPE::PRIVATE_MEMORY: {
        const CShaderResourceDecl* memory = shader.GetStageMemoryDeclarations();
        scope.UpdateOkBit(!isRawBuffer(memory));
        TARN_TRY(zeroHigh());
        // The offset goes into `value` after its high word has been cleared, ready for the
        // window's base.
        TARN_TRY(EmitPrivateMemoryOffset(index, value));
        TARN_TRY(addWindowBase(false));
        break;
    }
    default: return TARN_FAIL("an address names a buffer, shared memory or private memory");
    }

    // The low word into the channels x and z of the mask, the high word into y and w.
    const uint32_t mask = static_cast<uint32_t>(il.GetDestinationRegister(0).writeMask);
    // A full mask, 0xF, splits into 0x5 for the low word and 0xA for the high one, so xy and zw
    // each receive the whole address. With 32-bit addresses the low word goes to all written
    // channels.
    const uint32_t lowMask = isWide ? mask & LOW_WORD_CHANNELS : mask;
    COperandRef lowChannels = CSimdTranslator::DestinationOf(il, 0, result);
    lowChannels.channels = static_cast<uint8_t>(lowMask);
    if (lowMask != 0)
        TARN_TRY(simd.EmitMov(lowChannels, {}, InitOperandRecordReplicated(&value, X_CHANNEL), IR_TYPE::U32));
    // Skipped where the mask has neither y nor w, which leaves no channel for the high word.
    if (isWide && (mask & ~LOW_WORD_CHANNELS) != 0)
    {
        COperandRef highChannels = lowChannels;
        highChannels.channels = static_cast<uint8_t>(mask & ~LOW_WORD_CHANNELS);
        TARN_TRY(simd.EmitMov(highChannels, {}, InitOperandRecordReplicated(&value, Y_CHANNEL), IR_TYPE::U32));
    }
    return simd.StoreDestination(result);
}

// ---- Address tests

ErrorCode CComputeShaderTranslatorLoomC::TranslateAddressCompare(const CShaderInstruction& il, CIRInstructionList& block)
{
    // Source 0 is the address, source 1 names its memory.
    const IL_REGISTER_TYPE file = il.GetSourceRegister(1).type;
    // Shared memory and private memory under their own files are refused, as are the two other
    // generic files.
    TARN_REQUIRE(IsAnyOf(file, IL_REGISTER_TYPE::RESOURCE, IL_REGISTER_TYPE::CONSTANT_BUFFER, IL_REGISTER_TYPE::UAV,
                         IL_REGISTER_TYPE::GENERIC_MEMORY));
    const IL_COMPARISON comparison = il.GetHeader().comparison;

    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary address(scope), result(scope), wideAddress(scope);
    CTemporary test(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    // Compares the address with zero, using the instruction's own comparison, and spreads the
    // answer over the destination's channels.
    TARN_TRY(simd.LoadSource(0, address));
    TARN_TRY(simd.PrepareDestination(0, result, &predicate));
    test.AllocateRegisters();
    test.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    const SOperandRecord addressValue = CSimdTranslator::SourceOf(il, 0, address);
    if (UsesWideAddresses())
    {
        TARN_TRY(simd.EmitMovLegalized(COperandRef::InitWithSwizzleByte(wideAddress, g_cFirstChannelPair), addressValue));
        CTemporary zero(scope);
        // A 64-bit zero in a register pair, since the wide compare takes both of its operands in
        // that form.
        TARN_TRY(simd.EmitPairedOp655(COperandRef::InitWithSwizzleByte(zero, g_cFirstChannelPair), 0, 0));
        TARN_TRY(EmitWideCompare(IR_OPCODE::CMP_I64, comparison, SOperandRecord(wideAddress), SOperandRecord(zero), test));
    }
    else
    {
        TARN_TRY(simd.EmitCompare(IR_OPCODE::CMP_I32, COperandRef::InitWithSwizzle(test, 0), {.comparison = comparison},
                                  addressValue, SOperandRecord::InitImmediateBits(0)));
    }
    // The compare leaves one answer in channel x; replicating it gives each written channel the
    // same 0 or ~0.
    TARN_TRY(
        simd.EmitMov(CSimdTranslator::DestinationOf(il, 0, result), {}, InitOperandRecordReplicated(&test, 0), IR_TYPE::U32));
    return simd.StoreDestination(result);
}

ErrorCode CComputeShaderTranslatorLoomC::TranslateAddressWindowQuery(const CShaderInstruction& il, CIRInstructionList& block)
{
    const IL_OPCODE opcode = il.GetOpcode();
    TARN_REQUIRE(IsAnyOf(opcode, IS_GLOBAL_PTR, IS_SHARED_PTR, IS_PRIVATE_PTR));
    // The windows are in the payload only where the kernel uses generic addresses.
    TARN_REQUIRE(GetComputeShader().GetComputeData().usesGenericAddresses);
    const CComputeShader& shader = GetComputeShader();
    // Only declared memories are tested, so an undeclared one needs no lookup and answers 0 for
    // all lanes.
    const bool hasShared = HasDeclarations(shader.GetStageSharedMemoryDeclarations());
    const bool hasPrivate = HasDeclarations(shader.GetStageMemoryDeclarations());

    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary address(scope), result(scope);
    CTemporary inShared(scope, {.components = 1}), inPrivate(scope, {.components = 1});
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(simd.LoadSource(0, address));
    TARN_TRY(simd.PrepareDestination(0, result, &predicate));
    const SOperandRecord addressValue = CSimdTranslator::SourceOf(il, 0, address);
    const COperandRef destination = CSimdTranslator::DestinationOf(il, 0, result);
    // Each window's test, or 0 where the window is not declared.
    const auto test = [&](bool isShared, const COperandRef& into) -> ErrorCode {
        if (!(isShared ? hasShared : hasPrivate))
            return simd.EmitMov(into, {}, SOperandRecord::InitImmediateBits(0), IR_TYPE::U32);
        SAddressWindow window;
        TARN_TRY(FindAddressWindow(isShared, window));
        return EmitOffsetArithmetic(addressValue, window, into);
    };
    // A shared or private query needs one window test; the global one needs both.
    if (opcode != IS_GLOBAL_PTR)
    {
        // The value goes to channel x, from where the move spreads it over the mask.
        CTemporary& inside = opcode == IS_SHARED_PTR ? inShared : inPrivate;
        inside.AllocateRegisters();
        inside.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
        TARN_TRY(test(opcode == IS_SHARED_PTR, COperandRef(inside)));
        TARN_TRY(simd.EmitMov(destination, {}, InitOperandRecordReplicated(&inside, 0), IR_TYPE::U32));
        return simd.StoreDestination(result);
    }
    // In neither window: the two tests agree, as long as the windows do not overlap.
    for (CTemporary* inside : {&inShared, &inPrivate})
    {
        inside->AllocateRegisters();
        inside->BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    }
    // Both answers must be complete before they are compared. An address in the shared window
    // gives ~0 and 0, which differ, so the query answers 0; one in neither gives 0 and 0, and the
    // answer is ~0.
    TARN_TRY(test(true, COperandRef(inShared)));
    TARN_TRY(test(false, COperandRef(inPrivate)));
    CTemporary neither(scope, {.components = 1});
    neither.AllocateRegisters();
    neither.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    TARN_TRY(simd.EmitCompare(IR_OPCODE::CMP_U32, COperandRef(neither), {.comparison = IL_COMPARISON::EQUAL},
                              SOperandRecord(inShared), SOperandRecord(inPrivate)));
    TARN_TRY(simd.EmitMov(destination, {}, InitOperandRecordReplicated(&neither, 0), IR_TYPE::U32));
    return simd.StoreDestination(result);
}

// ---- The sampler's synchronisation

ErrorCode CComputeShaderTranslatorLoomC::EmitSyncSamplerMessage(const CShaderInstruction& il, CIRInstructionList& block)
{
    // The message is made for a SYNC with the sampler-flush bit and nothing else, so the caller
    // has to test that bit first.
    TARN_TRY(TARN_CHECK(il.GetOpcode() == SYNC && (il.GetHeader().control & g_cSyncSamplerFlush) != 0));
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    SSamplerRequest flush{.opcode = IR_OPCODE::SAMPLER_FLUSH};
    flush.shaderStage = SHADER_TYPE::COMPUTE;
    // The flush sends the barrier's word and answers in four registers, which the waiting move reads.
    constexpr uint32_t cResponseRegisters = 4;
    // The width is a fixed 32, independent of the program's lane count. The answer goes to a
    // register made for this purpose, so it does not overwrite a value in use.
    return CIRBuilder(block, GetPlatform(), &GetWorkarounds())
        .Width(32)
        .Rows(cResponseRegisters)
        .Sample(flush, {IRRegister(map.NewRegister())}, {IRRegister(map.GetAddressRegister(0, 0))});
}

} // namespace TARN
