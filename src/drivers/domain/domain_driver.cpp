// What the domain drivers share, the selectors of LoomC and LoomD, and the factories.
#include "drivers/domain/domain_driver.h"

#include "compiler/shader/stages/domain_shader.h"
#include "drivers/kernel_finishing.h"
#include "drivers/vertex/vertex_driver.h"
#include "il/indexed_temporary_decl.h"
#include "il/output_decl.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "support/status.h"
#include "translate/stages/stage_layer.h"

#include <tarn/shader_input_decl.h>

#include <algorithm>

namespace TARN
{

// ---- The shared part of the drivers

CDomainShaderCompileDriverBase::CDomainShaderCompileDriverBase(const CTarget& target, CDomainShader& shader,
                                                               const SDomainShaderKey& key)
    : CDomainStageDriver(target, &shader), m_key(key), m_program(shader),
      m_inputControlPointCount(shader.GetClient() == CLIENT::OPENGL && key.inputControlPointCount != 0
                                   ? key.inputControlPointCount
                                   : shader.GetDomainData().inputControlPointCount)
{
}

CDomainShaderCompileDriverBase::~CDomainShaderCompileDriverBase() = default;

// The cast is unchecked. It holds because the constructor accepts nothing but a `CDomainShader`
// and passes that same object to the base.
CDomainShader& CDomainShaderCompileDriverBase::Shader() const
{
    return static_cast<CDomainShader&>(*m_shader);
}

// Drives both the header registers and the vertex header length in `SetEntrySizes`, so the two
// stay in step.
bool CDomainShaderCompileDriverBase::HasExtendedOutputHeader() const
{
    return m_shader->GetProgramData().hasClipCullOutput;
}

// Has to run before the payload is laid out, because `AddPatchPayload` reads the flag to leave out
// the control points. The caller passes the control point count, since the drivers may count by
// the key or by the shader's own declaration.
void CDomainShaderCompileDriverBase::DecideInputsFromUrb(bool roundsPatchConstants, uint32_t controlPoints)
{
    // The payload takes every pair of a signature up to its highest register, as the patch's entry holds them.
    const uint32_t inputs = CountUpToHighest(m_shader->GetInputSignature());
    // Counts the whole signature, including constants that the shader never reads, although
    // `AddPatchPayload` gives those no registers when none is read.
    const uint32_t constants = CountUpToHighest(Shader().GetDomainData().patchConstantSignature.Get());
    const uint32_t registers =
        (inputs + inputs % 2) * controlPoints + (roundsPatchConstants ? constants + constants % 2 : constants);
    // The limit itself still fits: 32 control points with 4 registers each and no patch constants
    // make 128 and stay in the payload, while one patch constant more moves the inputs to the
    // handles.
    m_inputsFromUrb = registers > g_cMaxPayloadControlPointRegisters;
}

// Entries go at the map's current base, so the fixed and constant payload must already be placed.
// Patch constants come first and control points after them, in the order in which the read
// delivers them. `key` changes only how an entry is looked up later, not where it lies.
ErrorCode CDomainShaderCompileDriverBase::AddPatchPayload(CRegisterMap& map, PAYLOAD_USAGE patchConstantUsage,
                                                          PAYLOAD_USAGE controlPointUsage, CONTROL_POINT_KEY key)
{
    const SDomainShaderData& data = Shader().GetDomainData();
    const CShaderOutputDecl* constants = data.patchConstantSignature.Get();
    // The patch's entry holds the patch constants and each control point by register number, up to the highest register
    // rounded up to a pair, and the read brings whole rows of it: a pair that a signature leaves out still takes its
    // register, so that the pairs behind it and the later control points land where the keys say.
    const auto pairsOf = [](const CShaderDecl* signature) { return (CountUpToHighest(signature) + 1) / 2; };
    // Kept so that the read length can be taken at the end as the distance the base has moved,
    // free registers included.
    const uint32_t firstRegister = map.GetBase();
    // The read starts behind the patch header; patch constants that the shader does not read are skipped.
    m_inputReadOffset = 1;
    // Tests the constants that the shader reads, whereas the layout below follows the full
    // signature, which describes the patch's entry.
    if (CountDeclarations(data.patchConstantInputs.Get()) == 0)
    {
        // The offset counts pairs. If the highest patch constant register is 4, the signature
        // spans 5 registers or 3 pairs, and the read starts at 1 + 3 = 4.
        m_inputReadOffset += pairsOf(constants);
    }
    else
    {
        for (uint32_t pair = 0; pair < pairsOf(constants); ++pair)
        {
            if (IsPairDeclared(*constants, 2 * pair))
                TARN_TRY(AddPayloadEntry(map, 1, patchConstantUsage, pair));
            else
                map.SetBase(map.GetBase() + 1);
        }
    }

    const CShaderOutputDecl* inputs = m_shader->GetInputSignature();
    // With inputs read through handles nothing is added here, and the read covers at most the
    // patch constants. The emptiness test also protects the `GetMaxNumber` call in the loop.
    if (!m_inputsFromUrb && HasDeclarations(inputs))
    {
        uint32_t pair = 0;
        for (uint32_t point = 0; point < m_inputControlPointCount; ++point)
        {
            // Steps by pairs, while `pair` runs on across control points. With a highest register
            // of 4 each point takes the pairs at 0, 2 and 4, so the second point starts at running
            // pair 3.
            for (uint32_t number = 0; number <= inputs->GetMaxNumber(); number += 2, ++pair)
            {
                // A pair counts as declared for the payload as a whole. The `continue` still
                // advances `pair`, so running keys keep matching register positions across the
                // gaps.
                if (!IsPairDeclared(*inputs, number))
                {
                    map.SetBase(map.GetBase() + 1);
                    continue;
                }
                switch (key)
                {
                case CONTROL_POINT_KEY::RUNNING_PAIR: TARN_TRY(AddPayloadEntry(map, 1, controlPointUsage, pair)); break;
                case CONTROL_POINT_KEY::POINT_AND_PAIR:
                    TARN_TRY(AddPayloadEntry(map, 1, controlPointUsage, point, number / 2));
                    break;
                // Keyed by the first register of the pair: the pair at registers 4 and 5 of point
                // 1 is found under (1, 4), where the case above would use (1, 2).
                case CONTROL_POINT_KEY::POINT_AND_REGISTER:
                    TARN_TRY(AddPayloadEntry(map, 1, controlPointUsage, point, number));
                    break;
                }
                // Marks both registers of the pair, whichever of them is declared, since they
                // arrive together. The bound on `bit` drops registers that the mask has no place
                // for and keeps the shift in range.
                for (uint32_t& mask : m_componentMasks)
                {
                    for (uint32_t bit = number; bit < number + 2 && bit < g_cMaskedRegisters; ++bit)
                        mask |= 1u << bit;
                }
            }
        }
    }
    // Counts payload registers of one pair each, free ones too. It is 0 when the shader reads no
    // patch constants and the inputs are absent or come through handles.
    m_inputReadLength = map.GetBase() - firstRegister;
    return ErrorCode::Ok();
}

// Depends only on the output declarations and the header kind, not on the register map. Each
// division rounds up: header and outputs of 7 registers together give an entry length of 4 and an
// entry size of 2, and 5 outputs alone give an output length of 3.
void CDomainShaderCompileDriverBase::SetEntrySizes()
{
    const uint32_t outputs = CountDeclarations(m_shader->GetOutputDeclarations());
    const uint32_t total = outputs + CountOutputHeaderRegisters(HasExtendedOutputHeader());
    m_outputEntryLength = (total + 1) / 2;
    m_outputEntrySize = (m_outputEntryLength + 1) / 2;
    m_vertexHeaderLength = HasExtendedOutputHeader() ? 2 : 1;
    m_outputLength = (outputs + 1) / 2;
}

// Takes the status of code generation instead of expecting the caller to check it first, so that
// the cleanup is reached after a failed translation as well.
ErrorCode CDomainShaderCompileDriverBase::FinishKernel(ErrorCode status)
{
    return FinishSingleKernel(status, *m_nativeKernel, PROGRAM_PART::DOMAIN_SHADER, m_spillRegisterCount);
}

// ---- The selectors

CDomainShaderCompileDriverSelector::CDomainShaderCompileDriverSelector(const CTarget& target, CDomainShader& shader)
    : CDomainStageDriver(target, &shader), m_domainShader(shader)
{
}

// Gives a driver only between a successful `SelectAndCompile` and `ReleaseInnerDrivers`.
CDomainStageDriver* CDomainShaderCompileDriverSelector::GetKeptDriver()
{
    return m_kept.Get();
}

// The component masks that `Keep` copied are members of the selector and outlast the inner driver.
void CDomainShaderCompileDriverSelector::ReleaseInnerDrivers()
{
    m_kept = nullptr;
}

// Takes over the caller's reference. The masks are copied because the selector is a stage driver
// itself and has to answer with those of the driver it chose. It cannot fail, and returns a status
// only so that the selection can end with it.
ErrorCode CDomainShaderCompileDriverSelector::Keep(CRefPtr<CDomainStageDriver> driver)
{
    m_kept = std::move(driver);
    m_componentMasks = m_kept->GetComponentMasks();
    m_secondComponentMasks = m_kept->GetSecondComponentMasks();
    return ErrorCode::Ok();
}

bool CDomainShaderCompileDriverSelector::PrefersSimdPath() const
{
    return IsVertexRuleSatisfied(m_domainShader.GetOutputDeclarations(), m_domainShader.GetIndexedTemporaryArrayDeclarations());
}

// Leaves `m_kept` untouched when the vec4 compile fails too, and hands that error to the caller.
ErrorCode CDomainShaderCompileDriverSelector::SelectAndCompile(const SDomainShaderKey& key)
{
    CRefPtr<CDomainStageDriver> driver;
    // A failed SIMD compile leaves nothing behind; the vec4 path decides.
    if (PrefersSimdPath())
    {
        (void)CreateDomainShaderSimdCompileDriver(m_target, m_domainShader, key, driver);
        // Asks the shader for the result that `CreateDomainShaderSimdCompileDriver` recorded,
        // which is why the returned status can be dropped.
        if (m_domainShader.HasCompileSucceeded())
            return Keep(std::move(driver));
    }
    TARN_TRY(CreateDomainShaderVec4CompileDriver(m_target, m_domainShader, key, driver));
    return Keep(std::move(driver));
}

bool CDomainShaderCompileDriverSelectorLoomD::PrefersSimdPath() const
{
    // Decided before the outputs and arrays are looked at, so neither can turn an OpenGL shader
    // away.
    if (m_domainShader.GetClient() == CLIENT::OPENGL)
        return true;
    if (HasTooManyIndexedOutputs(m_domainShader.GetOutputDeclarations()))
        return false;
    const CShaderIndexedTemporaryArrayDecl* arrays = m_domainShader.GetIndexedTemporaryArrayDeclarations();
    // Without arrays there is no number range to walk, so this return has to come before the loop.
    if (!HasDeclarations(arrays))
        return true;
    // Every channel of every declared array has to be kept in registers.
    for (uint32_t number = arrays->GetMinNumber(); number <= arrays->GetMaxNumber(); ++number)
    {
        // Array numbers may have gaps, and a missing number says nothing against the SIMD path.
        if (!arrays->IsDeclared(number))
            continue;
        for (const SHADER_CHANNEL channel : g_cChannels)
        {
            // One unmarked channel is enough to refuse: an array marked in three channels but not
            // in the fourth sends the shader away from the SIMD path.
            if (!arrays->GetElement(number) ||
                !arrays->IsChannelMarked(number, static_cast<uint32_t>(PROMOTION_ROW::SIMD8), channel))
                return false;
        }
    }
    return true;
}

// Eligibility and the workaround together fix the attempts. Eligible without the workaround: both
// patch variants, then single patch, then vec4. Eligible with it: single patch only. Not eligible
// with it: single patch, then vec4. Neither: vec4 at once.
ErrorCode CDomainShaderCompileDriverSelectorLoomD::SelectAndCompile(const SDomainShaderKey& key)
{
    const bool isForcedSinglePatch = m_domainShader.Has(WORKAROUND::DOMAIN_SINGLE_VARIANT_ONLY);
    const bool isEligible = PrefersSimdPath();
    CRefPtr<CDomainStageDriver> driver;
    if (isEligible && !isForcedSinglePatch)
    {
        // The mode is set ahead of each attempt, so whichever attempt succeeds leaves the mode
        // that belongs to the kept driver.
        m_dispatchMode = DOMAIN_DISPATCH_MODE::SIMD_SINGLE_OR_DUAL_PATCH;
        (void)CreateDomainShaderSimdCompileDriverLoomD(m_target, m_domainShader, key, driver);
        // This attempt has its own record in the shader, apart from the one that the single-patch
        // attempt is judged by.
        if (m_domainShader.HasDualPatchCompileSucceeded())
            return Keep(std::move(driver));
    }
    if (isEligible || isForcedSinglePatch)
    {
        m_dispatchMode = DOMAIN_DISPATCH_MODE::SIMD_SINGLE_PATCH;
        // The status is held on to because it becomes the final result when no vec4 compile may
        // follow.
        const ErrorCode status = CreateDomainShaderSimdCompileDriver(m_target, m_domainShader, key, driver);
        if (m_domainShader.HasCompileSucceeded())
            return Keep(std::move(driver));
        // An eligible shader under the workaround gets no vec4 compile.
        if (isEligible && isForcedSinglePatch)
            return status;
    }
    m_dispatchMode = DOMAIN_DISPATCH_MODE::VEC4;
    TARN_TRY(CreateDomainShaderVec4CompileDriver(m_target, m_domainShader, key, driver));
    return Keep(std::move(driver));
}

// ---- Factories

ErrorCode CreateDomainShaderCompileDriver(const CTarget& target, CDomainShader& shader, const SDomainShaderKey& key,
                                          CRefPtr<CDomainStageDriver>& driver)
{
    return MakeDriverIfServed<CDomainShaderCompileDriverLoomA>(g_cVec4Cores, "the plain domain driver serves LoomA and LoomB",
                                                               target, shader, key, driver);
}

ErrorCode CreateDomainShaderVec4CompileDriver(const CTarget& target, CDomainShader& shader, const SDomainShaderKey& key,
                                              CRefPtr<CDomainStageDriver>& driver)
{
    // Nothing is recorded in the shader here: the vec4 path is the last resort, and its status
    // goes straight back to the selector.
    return MakeInitialized<CDomainShaderCompileDriverLoomC>(driver, target, shader, key);
}

ErrorCode CreateDomainShaderSimdCompileDriver(const CTarget& target, CDomainShader& shader, const SDomainShaderKey& key,
                                              CRefPtr<CDomainStageDriver>& driver)
{
    const ErrorCode status = MakeInitialized<CDomainShaderSimdCompileDriver>(driver, target, shader, key);
    // Recorded on success and failure alike, since both selectors decide by this record whether to
    // keep the driver.
    shader.RecordCompileResult(status);
    return status;
}

ErrorCode CreateDomainShaderSimdCompileDriverLoomD(const CTarget& target, CDomainShader& shader, const SDomainShaderKey& key,
                                                   CRefPtr<CDomainStageDriver>& driver)
{
    const ErrorCode status = MakeInitialized<CDomainShaderSimdCompileDriverLoomD>(driver, target, shader, key);
    // Must go to the dual-patch record, which the LoomD selector reads before it considers the
    // single-patch driver.
    shader.RecordDualPatchCompileResult(status);
    return status;
}

ErrorCode CreateDomainShaderCompileDriverSelector(const CTarget& target, CDomainShader& shader, const SDomainShaderKey& key,
                                                  CRefPtr<CDomainStageDriver>& driver)
{
    // Creates the selector only. Its `Initialize` does nothing, and the inner compiles start with
    // `SelectAndCompile`.
    return MakeDriverIfServed<CDomainShaderCompileDriverSelector>(
        g_cSimdCores, "the domain selector serves LoomC, LoomD and the newest core", target, shader, key, driver);
}

ErrorCode CreateDomainShaderCompileDriverLoomD(const CTarget& target, CDomainShader& shader, const SDomainShaderKey& key,
                                               CRefPtr<CDomainStageDriver>& driver)
{
    // The newest core's Direct3D clients get the LoomD entries, and with them this selector.
    constexpr RENDER_CORE_FAMILY cores[] = {RENDER_CORE_FAMILY::LOOM_D, RENDER_CORE_FAMILY::NEWEST};
    return MakeDriverIfServed<CDomainShaderCompileDriverSelectorLoomD>(
        cores, "the LoomD domain selector serves LoomD and the newest core", target, shader, key, driver);
}

} // namespace TARN
