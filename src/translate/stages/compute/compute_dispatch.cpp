// The LoomA compute layer's dispatcher and the translation of one function: the compute opcodes go to this layer's handlers,
// everything else to the SIMD path, and the entry function is framed by the entry sequence and the end of the thread.
#include "compiler/shader/stages/compute_shader.h"
#include "il/instruction_list.h"
#include "translate/stages/compute/compute_translator_loom_a.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

namespace
{

using enum IL_OPCODE;

/// Where the dispatcher sends an opcode.
enum class COMPUTE_ROUTE : uint8_t
{
    // A route names the handler, not the outcome: the move and select routes can still end on the
    // SIMD path once the registers are looked at.
    FORWARD,        ///< to the SIMD path
    MARKED_FORWARD, ///< to the SIMD path, between its marker hooks
    POINTER_MOVE,   ///< a move between pointer registers, else forwarded
    POINTER_SELECT, ///< a select between pointer registers, else forwarded
    POINTER_DIFFERENCE,
    POINTER_ADD,
    POINTER_COMPARE,
    BARRIER,
    PACK,
    UNPACK,
    NULL_POINTER,
    POINTER_STORE,
    POINTER_LOAD,
    BLOCK_LOAD,
    BLOCK_STORE,
    POINTER_ATOMIC,
    IMAGE_BLOCK_LOAD,
    IMAGE_BLOCK_STORE,
    ADDRESS_OF,
    NULL_POINTER_COMPARE,
    SURFACE_PAIRS,
};

// A closed range of opcodes by enumerator value, with the route they share. A single opcode has
// `first` equal to `last`. The row from I32_TO_F32_RTN to I32_TO_F32_RTZ also takes whatever
// enumerators lie between the two, so an opcode inserted into such a range of the enumeration
// joins its route without any change to the table.
struct SComputeRoute
{
    IL_OPCODE first;
    IL_OPCODE last;
    COMPUTE_ROUTE route;
};

/// The opcodes that a compute layer treats itself; the gaps (the indexed loads and stores among them) are forwarded.
constexpr SComputeRoute g_cComputeRoutes[] = {
    {MOV, MOV, COMPUTE_ROUTE::POINTER_MOVE},
    {SELECT, SELECT, COMPUTE_ROUTE::POINTER_SELECT},
    {I32_TO_F32_RTN, I32_TO_F32_RTZ, COMPUTE_ROUTE::MARKED_FORWARD},
    {U32_TO_F32_RTN, U32_TO_F32_RTZ, COMPUTE_ROUTE::MARKED_FORWARD},
    {SURFACE_PAIR_QUERY, SURFACE_PAIR_CHECK_X4, COMPUTE_ROUTE::SURFACE_PAIRS},
    {SYNC, SYNC_VOTE, COMPUTE_ROUTE::BARRIER},
    {ADDRESS_OF, ADDRESS_OF, COMPUTE_ROUTE::ADDRESS_OF},
    {CMP_NULL_PTR, CMP_NULL_PTR, COMPUTE_ROUTE::NULL_POINTER_COMPARE},
    {NULL_PTR, NULL_PTR, COMPUTE_ROUTE::NULL_POINTER},
    {DIFF_PTR, DIFF_PTR, COMPUTE_ROUTE::POINTER_DIFFERENCE},
    {ADD_PTR, ADD_PTR, COMPUTE_ROUTE::POINTER_ADD},
    {CMP_PTR, CMP_PTR, COMPUTE_ROUTE::POINTER_COMPARE},
    {STORE_PTR_U8, STORE_PTR_U8, COMPUTE_ROUTE::POINTER_STORE},
    {STORE_PTR_U16, STORE_PTR_U16, COMPUTE_ROUTE::POINTER_STORE},
    {STORE_PTR, STORE_PTR, COMPUTE_ROUTE::POINTER_STORE},
    {LOAD_PTR_U8, LOAD_PTR_U8, COMPUTE_ROUTE::POINTER_LOAD},
    {LOAD_PTR_U16, LOAD_PTR_U16, COMPUTE_ROUTE::POINTER_LOAD},
    {LOAD_PTR, LOAD_PTR, COMPUTE_ROUTE::POINTER_LOAD},
    {PACK_U8, PACK_U16, COMPUTE_ROUTE::PACK},
    {UNPACK_U8, UNPACK_U16, COMPUTE_ROUTE::UNPACK},
    {ATOMIC_ADD_PTR, ATOMIC_XOR_PTR, COMPUTE_ROUTE::POINTER_ATOMIC},
    {LOAD_BLOCK_IMAGE_X4, LOAD_BLOCK_IMAGE_X8, COMPUTE_ROUTE::IMAGE_BLOCK_LOAD},
    {LOAD_BLOCK_BUFFER_X4, LOAD_BLOCK_BUFFER_X8, COMPUTE_ROUTE::BLOCK_LOAD},
    {STORE_BLOCK_IMAGE_X4, STORE_BLOCK_IMAGE_X8, COMPUTE_ROUTE::IMAGE_BLOCK_STORE},
    {STORE_BLOCK_BUFFER_X4, STORE_BLOCK_BUFFER_X8, COMPUTE_ROUTE::BLOCK_STORE},
    {LOAD_BLOCK_RECT_X4, LOAD_BLOCK_RECT_X16, COMPUTE_ROUTE::IMAGE_BLOCK_LOAD},
    {STORE_BLOCK_RECT_X4, STORE_BLOCK_RECT_X16, COMPUTE_ROUTE::IMAGE_BLOCK_STORE},
};

// Scans the table from the top and takes the first row that holds the opcode, so the order of rows
// would matter only if two ranges overlapped.
COMPUTE_ROUTE FindRoute(IL_OPCODE opcode)
{
    for (const SComputeRoute& row : g_cComputeRoutes)
        if (row.first <= opcode && opcode <= row.last)
            return row.route;
    // A miss is no error: an opcode without a row goes to the SIMD path, which has to accept or
    // reject it.
    return COMPUTE_ROUTE::FORWARD;
}

bool IsPointer(IL_REGISTER_TYPE file)
{
    return file == IL_REGISTER_TYPE::POINTER;
}

} // namespace

// Translates the instruction at `index` by exactly one route and appends the result to `block`.
// The layer's own handlers see just the instruction, while the SIMD path is given the list and the
// index.
ErrorCode CComputeShaderTranslatorLoomA::TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                              CIRInstructionList& block)
{
    const CShaderInstruction* il = nullptr;
    TARN_TRY(list.GetInstructionAt(index, il));
    // Set before anything is emitted, so that what the handlers add is tied to this instruction.
    // The id is the instruction's own IL index, which need not be its position in the list.
    block.SetId(il->GetILInstructionIndex());

    CSimdTranslator& simd = *GetSimdTranslator();
    // Nothing is translated here; the call happens only in the cases that ask for it, and at most
    // once an instruction.
    const auto forward = [&] { return simd.TranslateInstruction(index, list, block); };
    // Read for whatever opcode comes in, though only the move and the select use it.
    const IL_REGISTER_TYPE destination = il->GetDestinationRegister(0).type;
    ErrorCode status = ErrorCode::Ok();
    switch (FindRoute(il->GetOpcode()))
    {
    case COMPUTE_ROUTE::FORWARD: status = forward(); break;
    case COMPUTE_ROUTE::MARKED_FORWARD:
        // Each step runs only if the one before succeeded, so a failed translation gets no closing
        // marker and its own error is the one returned.
        status = simd.EmitMarkerBefore(*il, block);
        if (status.Succeeded())
            status = forward();
        if (status.Succeeded())
            status = simd.EmitMarkerAfter(*il, block);
        break;
    case COMPUTE_ROUTE::POINTER_MOVE:
        // Both ends have to be pointers. A move from a pointer to an ordinary register, or the
        // other way round, is forwarded.
        status =
            IsPointer(destination) && IsPointer(il->GetSourceRegister(0).type) ? TranslatePointerMove(*il, block) : forward();
        break;
    case COMPUTE_ROUTE::POINTER_SELECT:
        // The two values to choose between are sources 1 and 2; source 0 has no part in the test.
        // One value outside the pointer file is enough to forward the select.
        status = IsPointer(destination) && IsPointer(il->GetSourceRegister(1).type) && IsPointer(il->GetSourceRegister(2).type)
                     ? TranslatePointerSelect(*il, block)
                     : forward();
        break;
    // From here on the opcode alone decides: the register files are not looked at, and there is no
    // falling back to the SIMD path.
    case COMPUTE_ROUTE::POINTER_DIFFERENCE: status = TranslatePointerDifference(*il, block); break;
    case COMPUTE_ROUTE::POINTER_ADD: status = TranslatePointerAdd(*il, block); break;
    case COMPUTE_ROUTE::POINTER_COMPARE: status = TranslatePointerCompare(*il, block); break;
    case COMPUTE_ROUTE::BARRIER: status = TranslateBarrier(*il, block); break;
    case COMPUTE_ROUTE::PACK: status = TranslatePack(*il, block); break;
    case COMPUTE_ROUTE::UNPACK: status = TranslateUnpack(*il, block); break;
    case COMPUTE_ROUTE::NULL_POINTER: status = TranslateNullPointer(*il, block); break;
    case COMPUTE_ROUTE::POINTER_STORE: status = TranslatePointerStore(*il, block); break;
    case COMPUTE_ROUTE::POINTER_LOAD: status = TranslatePointerLoad(*il, block); break;
    case COMPUTE_ROUTE::BLOCK_LOAD: status = TranslateBufferBlockLoad(*il, block); break;
    case COMPUTE_ROUTE::BLOCK_STORE: status = TranslateBufferBlockStore(*il, block); break;
    case COMPUTE_ROUTE::POINTER_ATOMIC: status = TranslatePointerAtomic(*il, block); break;
    case COMPUTE_ROUTE::IMAGE_BLOCK_LOAD: status = TranslateImageBlockLoad(*il, block); break;
    case COMPUTE_ROUTE::IMAGE_BLOCK_STORE: status = TranslateImageBlockStore(*il, block); break;
    case COMPUTE_ROUTE::ADDRESS_OF: status = TranslateAddressOf(*il, block); break;
    case COMPUTE_ROUTE::NULL_POINTER_COMPARE: status = TranslateNullPointerCompare(*il, block); break;
    case COMPUTE_ROUTE::SURFACE_PAIRS: status = TranslateSurfacePairGroup(*il, block); break;
    }
    // Done for the layer's own routes as well as the forwarded ones, since those handlers are
    // called without going through the SIMD translator, which must still be told about the
    // operands. After a failure it is skipped.
    if (status.Succeeded())
        simd.InvalidateOperandRegisters(*il);
    return status;
}

// Translates the whole function despite its name: entry sequence, body, end of thread, then the
// fixed registers. The first error ends it and leaves in `block` what was emitted so far.
ErrorCode CComputeShaderTranslatorLoomA::BeginFunction(CShaderFunction& function, CIRInstructionList& block)
{
    // Comes first because neither IsMainFunction nor the handlers are passed the function.
    SetCurrentFunction(&function);
    const CShaderInstructionList* expanded = function.GetInstructions();
    TARN_TRY_ALLOC(expanded);
    const CShaderInstructionList& list = *expanded;
    const uint32_t count = list.GetCount();
    const CShaderInstruction* first = count != 0 ? list.GetAt(0) : nullptr;
    const CShaderInstruction* last = count != 0 ? list.GetAt(count - 1) : nullptr;
    // An empty function is allowed and leaves both pointers null; with one instruction they are
    // the same. A null entry at either end of a filled list fails before anything is emitted.
    TARN_REQUIRE(count == 0 || (first && last));

    const bool isEntry = IsMainFunction();
    if (isEntry)
    {
        // The entry sequence belongs to the function's first instruction.
        block.SetId(first ? first->GetILInstructionIndex() : g_cOriginNone);
        // The status is kept and tested only after the id is reset, so that a failure does not
        // leave the first instruction's id on the block.
        const ErrorCode entry = EmitEntrySequence(block);
        block.SetId(g_cOriginNone);
        TARN_TRY(entry);
    }
    for (uint32_t index = 0; index < count; ++index)
        TARN_TRY(TranslateInstruction(index, list, block));
    if (isEntry)
    {
        // The end of the thread counts as part of the last instruction. In an empty entry function
        // both sequences are still emitted, with no origin.
        block.SetId(last ? last->GetILInstructionIndex() : g_cOriginNone);
        const ErrorCode end = EmitThreadEnd(block);
        block.SetId(g_cOriginNone);
        TARN_TRY(end);
    }

    // The destinations that instructions keep in fixed registers get them now.
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    // Has to follow all emission, as it visits what is in the block at this moment, entry sequence
    // and thread end included; an instruction appended later would miss its mapping.
    for (CIRInstruction& instruction : block)
        instruction.MapDestinationsToFixedRegisters(map, map.FixedRegisters());
    return ErrorCode::Ok();
}

} // namespace TARN
