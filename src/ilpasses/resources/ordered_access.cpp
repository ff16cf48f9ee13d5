/*
 * Sets the control field of view accesses to ordered access, in two independent ways. One looks
 * for a marker instruction and marks what follows it up to the end of the enclosing block; the
 * other marks accesses to views that are declared as rasterizer ordered, wherever they stand. Both
 * pass over an access whose control field is already set, so they can follow each other without
 * undoing anything.
 */
#include "ilpasses/resources/ordered_access.h"

#include "il/declared_numbers.h"
#include "il/opcode_properties.h"
#include "ilpasses/passes.h"
#include "ilpasses/rewrite.h"

#include <tarn/shader_binding_decl.h>

namespace TARN
{
namespace
{

/// Loads, stores and atomics of views, unless they have an access mode already.
bool CanBeOrdered(const CShaderInstruction& instruction)
{
    using enum IL_OPCODE;
    const IL_OPCODE opcode = instruction.GetOpcode();
    // These ranges go by opcode value, which is why the accesses to temporary arrays are taken out
    // by name below.
    const bool isAccess = (opcode >= LOAD_TYPED && opcode <= ATOMIC_MIN_RETURN_U32) ||
                          (opcode >= LOAD_TYPED_MS && opcode <= ATOMIC_EXCHANGE_RETURN_MS) ||
                          (opcode >= ATOMIC_MAX_F32 && opcode <= ATOMIC_CMP_STORE_F32) || opcode == STORE_TYPED_EXTRA;
    return isAccess && opcode != LOAD_TEMP_ARRAY && opcode != STORE_TEMP_ARRAY && instruction.GetHeader().control == 0;
}

template <typename Predicate>
bool UsesView(const CShaderInstruction& instruction, Predicate&& accepts)
{
    const auto names = [&](const auto& token) { return token.type == IL_REGISTER_TYPE::UAV && accepts(token.number); };
    bool uses = false;
    for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
        uses |= names(instruction.GetSourceRegister(index));
    // A store may name its view as a destination, so the sources alone are not enough.
    for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
        uses |= names(instruction.GetDestinationRegister(index));
    return uses;
}

} // namespace

uint32_t MarkOrderedResourceAccess(CShaderInstructionList& list, uint32_t start, std::optional<uint32_t> view)
{
    SILNestingDepth depth;
    uint32_t position = start;
    for (; position < list.GetCount(); ++position)
    {
        CShaderInstruction& instruction = *list.GetAt(position);
        // The depth is counted from `start`, so it falls below zero when the block around `start`
        // closes. From inside an if, a nested if goes to 1 and back to 0, and the outer END_IF
        // then gives -1. That closing instruction is not marked, and its position is returned;
        // without one, it is the length of the list.
        UpdateIlNestingDepth(instruction.GetOpcode(), depth);
        if (depth.loops + depth.conditionals < 0)
            break;
        if (CanBeOrdered(instruction) && (!view || UsesView(instruction, [&](uint32_t number) { return number == *view; })))
            instruction.GetHeader().control = g_cOrderedAccess;
    }
    return position;
}

ErrorCode MarkOrderedAccessAfterMarker(CShader& shader)
{
    return ForEachFunction(shader, [](CShaderFunction& function) {
        CShaderInstructionList& list = function.GetInstructionList();
        TARN_TRY(ExpandCompleteList(list));
        // After a marked stretch the search goes on behind the instruction that closed it, so a
        // marker in a later block is found too. If the stretch reached the end of the list, the
        // loop ends.
        for (uint32_t position = 0; position < list.GetCount(); ++position)
        {
            // A marker inside the marked stretch would add nothing.
            if (list.GetAt(position)->GetOpcode() == IL_OPCODE::BEGIN_ORDERED_ACCESS)
                position = MarkOrderedResourceAccess(list, position, std::nullopt);
        }
        return ErrorCode::Ok();
    });
}

ErrorCode MarkRasterizerOrderedViews(CShader& shader)
{
    const CShaderResourceDecl* views = shader.GetViewDeclarations();
    // The declaration is tested first, so the flag is asked for only where the view is declared.
    const auto isOrdered = [&](uint32_t number) { return IsDeclaredIn(views, number) && views->GetRasterizerOrdered(number); };
    return ForEachInstruction(shader, [&](CShaderInstruction& instruction) {
        if (CanBeOrdered(instruction) && UsesView(instruction, isOrdered))
            instruction.GetHeader().control = g_cOrderedAccess;
        return ErrorCode::Ok();
    });
}

} // namespace TARN
