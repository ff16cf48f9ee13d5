// The phases of a hull shader. Each is a shader object with its own registers and IL; bindings, signatures and interfaces are
// those of the hull shader that owns it.
#pragma once

#include "compiler/shader/shader.h"
#include "il/output_decl.h"

#include <tarn/shader_input_decl.h>

namespace TARN
{

class CHullShader;

enum class HULL_PHASE_KIND : uint32_t
{
    NONE = 0,
    CONTROL_POINT = 1, ///< runs once for each output control point
    FORK = 2,          ///< runs once for each patch and instance
    JOIN = 3,          ///< the same, after all fork phases
};

/// The capacity of every register declaration of the tessellation stages.
inline constexpr uint32_t g_cPatchRegisterCount = 32;
inline constexpr SStageCapacities g_cPatchStageCapacities = {g_cPatchRegisterCount, g_cPatchRegisterCount, g_cPatchRegisterCount,
                                                             g_cPatchRegisterCount};

class CHullPhase : public CShader
{
public:
    CHullShader& GetHullShader() const { return m_hull; }
    HULL_PHASE_KIND GetPhaseKind() const { return m_kind; }
    CShaderOutputDecl* GetPatchConstantSignature() const;
    CShaderOutputDecl* GetStagePatchConstantSignature() const override { return GetPatchConstantSignature(); }

    bool GetInputAccessRegisterFlag() const override { return m_selectsInputByRegister; }
    bool SynchronizesThreads() const override;
    void SetInputAccessRegisterFlag(bool flag) override { m_selectsInputByRegister = flag; }
    /// As MarkPhaseCalls found it.
    bool HasCalls() const { return m_hasCalls; }
    ErrorCode MarkPhaseCalls();
    void ResetPhaseFlags() { m_selectsInputByRegister = m_hasCalls = false; }

    ErrorCode AppendInstructionList(CShaderInstructionList& list);
    ErrorCode AnalyzeInstruction(const CShaderInstruction& instruction) override;
    CRefPtr<CShader> Clone() override { return {}; }

protected:
    /// Target, binding and version are the hull shader's.
    CHullPhase(CHullShader& hull, HULL_PHASE_KIND kind);
    ErrorCode Initialize() override;

private:
    const CShader& GetDeclarationHost() const override;

    CHullShader& m_hull;
    HULL_PHASE_KIND m_kind;
    bool m_selectsInputByRegister = false;
    bool m_hasCalls = false;
};

struct SControlPointPhaseData
{
    bool readsOutputControlPointId = false;
    bool isPassThrough = false;        ///< generated, because the shader has no such phase of its own
    bool isPayloadPassThrough = false; ///< generated without copies: the driver passes the inputs on from the payload
    /// The phase is compiled on the vec4 path alone: the LoomD hull selector tries no SIMD driver for it. No step of the
    /// compile sets it.
    bool isVec4Only = false;
    COwnedPtr<CShaderOutputDecl> patchConstantOutputs; ///< OpenGL writes them in this phase
};

class CHullControlPointPhase final : public CHullPhase
{
public:
    /// Empty when out of memory.
    static CRefPtr<CHullControlPointPhase> Create(CHullShader& hull);

    SControlPointPhaseData& GetPhaseData() { return m_data; }
    const SControlPointPhaseData& GetPhaseData() const { return m_data; }

    bool IsPatchConstantOutputDeclared(IL_REGISTER_TYPE type, uint32_t number, bool isIndirect) const override;

private:
    explicit CHullControlPointPhase(CHullShader& hull) : CHullPhase(hull, HULL_PHASE_KIND::CONTROL_POINT) {}
    ErrorCode Initialize() override;

    SControlPointPhaseData m_data;
};

/// The instances are fork or join instances, as the phase's kind says.
struct SPatchConstantPhaseData
{
    COwnedPtr<CShaderInputDecl> outputControlPointInputs;
    COwnedPtr<CShaderInputDecl> patchConstantInputs; ///< of a join phase
    uint32_t instanceCount = 1;
    uint32_t firstInstance = 0; ///< the instances of all earlier phases of the same kind
    bool readsInstanceId = false;
};

/// A fork or a join phase.
class CHullPatchConstantPhase final : public CHullPhase
{
public:
    /// Empty when out of memory.
    static CRefPtr<CHullPatchConstantPhase> Create(CHullShader& hull, HULL_PHASE_KIND kind);

    SPatchConstantPhaseData& GetPhaseData() { return m_data; }
    const SPatchConstantPhaseData& GetPhaseData() const { return m_data; }
    CShaderInputDecl* GetOutputControlPointInputDeclarations() const { return m_data.outputControlPointInputs.Get(); }
    CShaderInputDecl* GetPatchConstantInputDeclarations() const { return m_data.patchConstantInputs.Get(); }

    bool IsPatchInputDeclared(IL_REGISTER_TYPE type, uint32_t number, bool isIndirect) const override;

    /// One instance, and one way out.
    bool IsMergeablePhase() const;
    /// Makes a phase that reads its instance id one instance, which runs the program once for each id. Where the program
    /// may return early, each id's run is a loop of one round that a break leaves in place of the return. A phase that
    /// calls subroutines which read the id is one of them. A phase of no instances becomes one instance that does nothing.
    ErrorCode UnrollPhaseInstances();
    /// Makes a phase of several instances, or one that may return early, one instance that runs the program once for
    /// each instance in the same way and ends in its one return, so that it can be merged.
    ErrorCode MakeMergeable();
    /// Whether the program can be left before its end.
    bool ReturnsEarly() const;
    /// Whether no return of the program lies in a loop or a switch, where a break would leave only that.
    bool ReturnsOutsideLoopsAndSwitches() const;
    /// A program of nothing but its return and its end: the SIMD path leaves such a join phase out.
    bool IsEmptyPhase() const;
    /// Declares here all that `source`, a phase of the same hull shader, declares.
    void CopyPhaseDeclarations(const CHullPatchConstantPhase& source);
    /// Appends the program of `source` without its return.
    ErrorCode AppendPhaseProgram(const CHullPatchConstantPhase& source);

private:
    CHullPatchConstantPhase(CHullShader& hull, HULL_PHASE_KIND kind) : CHullPhase(hull, kind) {}
    ErrorCode Initialize() override;
    void CopyBindingDeclarations();
    /// Runs the program once for each instance, one behind the other, as one instance that reads no instance id.
    ErrorCode RunInstancesInTurn();
    /// Declares a temporary that no phase or subroutine uses, to carry a return out of loops and switches.
    uint32_t ChooseReturnFlag();

    SPatchConstantPhaseData m_data;
};

} // namespace TARN
