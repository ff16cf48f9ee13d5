// The compiler context: one for each client device, shared by all shaders made for it and by all threads that compile them.
// Only the held shader changes after creation.
#pragma once

#include "compiler/target/target.h"
#include "ilpasses/pass_context.h"

#include <tarn/error_code.h>

namespace TARN
{

enum class PROMOTION_ROW : uint32_t;

class CShaderCompiler : public CRefCounted, public CTarget, public CPassContext
{
public:
    CShaderCompiler(CLIENT client, const PLATFORM_STR& platform, const SBindingTableLayoutRecord& layouts);
    ~CShaderCompiler() override;

    /// Builds the workarounds and capabilities; fails for a product that the generation does not have.
    ErrorCode Initialize(const _STarnAdapterInfo& adapter);

    /// Brings the IL into the form that the translators expect. Does nothing to an empty shader or one that is prepared already.
    ErrorCode PrepareShader(CShader& shader);

    /// Gives each instruction of the main list that has no IL index the one after its predecessor's.
    ErrorCode AssignMissingILIndices(CShader& shader) const;
    /// Validates and analyses the main list, then applies the client's fix-ups.
    ErrorCode ValidateShader(CShader& shader) const;
    /// Makes the declarations final and leaves the main list as a token stream only.
    ErrorCode FinalizeShader(CShader& shader) const;

    ErrorCode LowerInterfaceCalls(CShader& shader) const;
    /// An estimate of the room for pushed constants, in half registers.
    uint32_t GetFreeRegisterBudget(const CShader& shader) const;
    /// Marks the channels of indexed temporary arrays that may live in registers instead of memory.
    void PromoteIndexedTemporaryArrays(CShader& shader) const;
    virtual bool IsIndexedArrayModeAllowed(PROMOTION_ROW row, bool isArrayWritten) const = 0;

    uint32_t GetInliningBudget() const override { return 512; }
    CRefPtr<CShader>& HeldShader() override { return m_heldShader; }
    CCriticalSection& GetHeldShaderLock() override { return m_heldShaderLock; }

private:
    virtual bool BuildWorkarounds(const _STarnAdapterInfo& adapter) = 0;

    CCriticalSection m_heldShaderLock;
    CRefPtr<CShader> m_heldShader;
};

/// Gives a context with one reference, or false and null: for a bad binding layout, an unknown platform or lack of memory.
[[nodiscard]] bool CreateShaderCompiler(CLIENT client, const PLATFORM_STR& platform, const _STarnAdapterInfo& adapter,
                                        const SBindingTableLayoutRecord& layouts, SCompilerDebugState* debugState,
                                        CShaderCompiler*& compiler);

/// Drops a reference and clears the pointer, which may be null.
void ReleaseShaderCompiler(CShaderCompiler*& compiler);

} // namespace TARN
