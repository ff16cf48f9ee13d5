/*
 * Stores the program of a pixel shader that has a phase id, and later puts such a program in front
 * of that of a shader which links to the id. ChainPixelPhases() picks the path by the ids in the
 * pixel data, so these have to be set before the call. The two paths meet in the context's held
 * shader: StorePhaseProgram() replaces it when the program runs at pixel rate, and
 * JoinPixelPhases() copies the program out of it.
 */
#include "ilpasses/lowering/pixel_phases.h"

#include "compiler/shader/stages/pixel_shader.h"
#include "ilpasses/pass_context.h"
#include "ilpasses/rewrite.h"

namespace TARN
{
namespace
{

ErrorCode CopyList(CShaderInstructionList& source, SHADER_VERSION_TYPE version, CRefPtr<CShaderInstructionList>& copy)
{
    TARN_TRY(source.Expand());
    const CRefPtr<CShaderInstructionList> list = CShaderInstructionList::Create(version);
    TARN_TRY_ALLOC(list);
    for (uint32_t position = 0; position < source.GetCount(); ++position)
        TARN_TRY(list->CopyFrom(source, position));
    // Set only once every instruction is copied, so a failure leaves the caller's pointer as it
    // was.
    copy = list;
    return ErrorCode::Ok();
}

/// The context does not hold the shader itself, which its own thread goes on compiling and will release, but a stand-in with
/// the declarations that the stored program needs.
ErrorCode HoldFirstPhase(CPixelShader& shader, CRefPtr<CShader>& heldShader)
{
    const CRefPtr<CPixelShader> standIn =
        CPixelShader::Create(shader.GetCompiler<CTarget>(), shader.GetBindingInfo(), shader.GetVersion());
    TARN_TRY_ALLOC(standIn);
    standIn->MergeShadingPhaseDeclarations(shader);

    SPixelShaderData& data = shader.GetPixelData();
    SPixelShaderData& held = standIn->GetPixelData();
    held.shadingRate = data.shadingRate;
    held.linkedPhaseId = data.linkedPhaseId;
    held.ownPhaseId = data.ownPhaseId;
    held.storedPhaseProgram = std::move(data.storedPhaseProgram);
    heldShader = standIn;
    return ErrorCode::Ok();
}

ErrorCode StorePhaseProgram(CPixelShader& shader, CRefPtr<CShader>& heldShader)
{
    SPixelShaderData& data = shader.GetPixelData();
    shader.DemoteSampleInterpolation();
    TARN_TRY(CopyList(shader.GetFirstFunction()->GetInstructionList(), shader.GetVersion(), data.storedPhaseProgram));
    return data.shadingRate == TARN_SHADING_RATE::PIXEL ? HoldFirstPhase(shader, heldShader) : ErrorCode::Ok();
}

ErrorCode JoinPixelPhases(CPixelShader& shader, const CPixelShader* earlier)
{
    SPixelShaderData& data = shader.GetPixelData();
    TARN_REQUIRE(data.shadingRate == TARN_SHADING_RATE::SAMPLE);

    CShaderFunction& main = *shader.GetFirstFunction();
    CRefPtr<CShaderFunction> phases[g_cShadingPhaseCount]; // by rate
    // With a link to id 7 and a held pixel-rate program of id 7 that links to nothing, one round
    // moves the shader's own program to the sample-rate slot and makes the held one the main
    // program. The shader then takes over the earlier rate and link, which ends the loop. Without
    // a match the shader keeps its single program.
    while (earlier && earlier->GetPixelData().ownPhaseId == data.linkedPhaseId)
    {
        // Links that run in a circle come back to a rate that is taken.
        const auto rate = static_cast<uint32_t>(data.shadingRate);
        const SPixelShaderData& earlierData = earlier->GetPixelData();
        TARN_REQUIRE(rate < g_cShadingPhaseCount && !phases[rate] && earlierData.storedPhaseProgram);

        phases[rate] = CShaderFunction::CreatePhase(rate, rate, shader.GetDebugLocationInfo(), shader.GetVersion());
        TARN_TRY_ALLOC(phases[rate]);
        CRefPtr<CShaderInstructionList> program;
        // A copy, because the held program stays in the context, where further shaders may link to
        // it.
        TARN_TRY(CopyList(*earlierData.storedPhaseProgram, shader.GetVersion(), program));
        phases[rate]->SetInstructions(main.GetInstructionList());
        main.SetInstructions(*program);

        data.shadingRate = earlierData.shadingRate;
        data.linkedPhaseId = earlierData.linkedPhaseId;
        shader.MergeShadingPhaseDeclarations(*earlier);
    }

    uint32_t phaseNumber = 0;
    for (const CRefPtr<CShaderFunction>& phase : phases)
    {
        if (!phase)
            continue;
        // Numbers run without gaps in the order of the rates, even if a rate has no phase.
        phase->SetPhaseNumber(phaseNumber++);
        TARN_TRY(shader.AddFunction(*phase));
    }
    return ErrorCode::Ok();
}

} // namespace

ErrorCode ChainPixelPhases(CPassContext& context, CPixelShader& shader)
{
    // Held until the return, since `earlier` is a bare pointer into what the context holds.
    const CLockGuard guard(context.GetHeldShaderLock());
    CRefPtr<CShader>& heldShader = context.HeldShader();
    if (shader.GetPixelData().ownPhaseId != g_cNoPhaseId)
        return StorePhaseProgram(shader, heldShader);
    if (shader.GetPixelData().linkedPhaseId != g_cNoPhaseId)
        return JoinPixelPhases(shader, heldShader ? CPixelShader::From(*heldShader) : nullptr);
    return TARN_CHECK(!heldShader);
}

} // namespace TARN
