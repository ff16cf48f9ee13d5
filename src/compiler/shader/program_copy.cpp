// Filling a new shader with the program of another. Everything is declared afresh, so that the bookkeeping is recomputed.
#include "compiler/shader/shader.h"

#include "il/declared_numbers.h"
#include "il/indexed_temporary_decl.h"
#include "il/instruction_list.h"
#include "il/linkage_decl.h"
#include "support/status.h"

#include <tarn/shader_binding_decl.h>

#include <algorithm>

namespace TARN
{
namespace
{

void CopyRegisters(const SShaderProgramData& source, CShader& target)
{
    // Only the two ends are declared, not each register between them: a source using 2 to 9
    // declares 2 and 9. An empty declaration has no ends to read, hence the test.
    if (source.temporaries->GetCount() != 0)
    {
        target.DeclareTemporaryRegister(source.temporaries->GetMinNumber());
        target.DeclareTemporaryRegister(source.temporaries->GetMaxNumber());
    }
    for (uint32_t array : DeclaredNumbers(source.indexedTemporaryArrays.Get()))
        target.DeclareIndexedTemporaryArray(array, source.indexedTemporaryArrays->GetSize(array));
    for (uint32_t number : DeclaredNumbers(source.constantRegisters.Get()))
        target.DeclareConstantRegister(number);
}

void CopySurfaces(const CShaderResourceDecl& source, CShaderResourceDecl& target)
{
    for (uint32_t slot : DeclaredNumbers(&source))
    {
        // The slot is declared before its properties are set, so that the setters have an entry to
        // fill.
        target.Declare(slot);
        target.SetResourceType(slot, source.GetResourceType(slot));
        target.SetReturnType(slot, source.GetReturnType(slot));
        target.SetStride(slot, source.GetResourceStride(slot));
        target.SetAccessCoherency(slot, source.GetAccessCoherency(slot));
        target.SetRasterizerOrdered(slot, source.GetRasterizerOrdered(slot));
    }
}

// Surfaces are written straight into the target's declarations, while samplers and constant
// buffers go through the shader's own methods.
void CopyBindings(const SShaderProgramData& source, CShader& target)
{
    SShaderProgramData& program = target.GetProgramData();
    CopySurfaces(*source.resources, *program.resources);
    CopySurfaces(*source.views, *program.views);
    CopySurfaces(*source.tgsm, *program.tgsm);
    for (uint32_t slot : DeclaredNumbers(source.samplers.Get()))
        target.DeclareSampler(slot, SHADER_SAMPLER_TYPE::DEFAULT);
    for (uint32_t slot : DeclaredNumbers(source.constantBuffers.Get()))
        target.DeclareConstantBufferUsed(slot);
}

// The order follows the references: tables name bodies and interfaces name tables, so each kind is
// declared after the one it points to. The first failure returns with the target partly filled.
ErrorCode CopyLinkage(const SShaderProgramData& source, CShader& target)
{
    for (uint32_t body : DeclaredNumbers(source.functionBodies.Get()))
    {
        target.DeclareFunctionBody(body);
        // Success is read back from the declaration itself: a body that is still absent after the
        // call is reported as a failed allocation.
        TARN_TRY_ALLOC(target.GetFunctionBodyDeclarations()->IsDeclared(body));
    }
    // The source's tables already name the copies of shared bodies, which have no code of their own.
    TARN_TRY_ALLOC(target.GetProgramData().bodyCopies.CopyFrom(source.bodyCopies));

    for (uint32_t number : DeclaredNumbers(source.functionTables.Get()))
    {
        SShaderFunctionTableDeclType table;
        source.functionTables->GetElement(number, table);
        TARN_TRY(target.DeclareFunctionTable(number, table.Bodies()));
    }

    for (uint32_t number : DeclaredNumbers(source.interfaces.Get()))
    {
        const SShaderInterfaceDeclType array = source.interfaces->GetElement(number);
        // The loop meets each member of an array, but DeclareInterface takes the array whole. For
        // 3 members from number 4, numbers 5 and 6 report firstNumber 4 and are skipped.
        if (array.firstNumber == number)
            TARN_TRY(target.DeclareInterface(number, array.arraySize, array.callSiteCount, array.Tables()));
    }
    return ErrorCode::Ok();
}

ErrorCode CopyInstructions(const CShader& source, CShader& target)
{
    for (uint32_t index = 0; index < source.GetInstructionCount(); ++index)
    {
        CShaderInstruction* instruction = nullptr;
        TARN_TRY(source.GetInstruction(index, instruction));
        TARN_TRY(target.AppendInstruction(*instruction));
    }
    return target.CopyDebugLocations(source.GetDebugLocationInfo());
}

} // namespace

// Adds to the program record that this shader already has and does not clear it first, so earlier
// declarations would mix with the copied ones. Clones that share the record see the result too.
ErrorCode CShader::CopyProgramFrom(const CShader& source, bool withInstructions)
{
    TARN_REQUIRE(!IsFinal());
    const SShaderProgramData& original = source.GetProgramData();
    m_program->usesCycleCounter = source.UsesCycleCounter();
    CopyRegisters(original, *this);
    CopyBindings(original, *this);
    TARN_TRY(CopyLinkage(original, *this));
    std::ranges::copy(original.floatDenormModes, m_program->floatDenormModes);
    // Carried over by hand, because without the instructions nothing else here would convey it.
    m_program->hasDoubleOpcodes = original.hasDoubleOpcodes;

    if (withInstructions)
        TARN_TRY(CopyInstructions(source, *this));
    // A hash taken before the copy no longer describes this program.
    m_hash = 0;
    CopySettingsFrom(source);
    return ErrorCode::Ok();
}

} // namespace TARN
