// What the optimizer asks of the stage translator of its compile. Translators sit above the optimizer, so the optimizer
// declares what it needs and the translator implements it; the names are the translator's own.
#pragma once

#include "compiler/shader/stages/client_pixel_block.h"
#include "compiler/target/binding_descriptor.h"
#include "compiler/target/workarounds.h"
#include "ir/instruction_list.h"
#include "optimizer/compute_lowering_services.h"
#include "support/status.h"

#include <tarn/shader_enums.h>

#include <array>

namespace TARN
{

class CRegisterMap;
class CShader;
class CShaderFunction;

/// The compute stage's declared thread-group shape, as the thread layout choice reads it.
struct SThreadGroupShape
{
    bool isDeclared = false; ///< the shader declares a fixed size
    uint32_t layoutWord = 0; ///< a layout that the client has chosen; 0 for none
    std::array<uint32_t, 3> size = {};
};

class CTranslatorServices : public CComputeLoweringServices
{
public:
    virtual const SHardwareWorkarounds& GetWorkarounds() const = 0;
    /// 4 on the vec4 path; the SIMD width otherwise.
    virtual uint32_t GetExecutionWidth() const = 0;
    virtual bool IsVec4Path() const = 0;
    /// The shader object being translated; null for a program without one.
    virtual CShader* GetShader() const = 0;
    /// What the shader declares resource `resource` to be; NONE where it declares nothing.
    virtual SHADER_RESOURCE_TYPE GetResourceDeclType(uint32_t /*resource*/) const { return SHADER_RESOURCE_TYPE::NONE; }

    /// Where the hardware finds what is bound to a shader register: by default as the shader's binding layout says. Fails
    /// without a shader object or for a register that the layout does not bind.
    [[nodiscard]] virtual ErrorCode MapBindingRecord(const SRegisterReference& record, SBindingDescriptor& mapped) const;

    // The translator's stack of label ids, which a pass that adds flow shares with it so that ids stay unique. A push
    // takes the translator's next label id and fails once the ids run out; reading or popping an empty stack fails.
    [[nodiscard]] virtual ErrorCode PushNewLabel(uint32_t& id) = 0;
    [[nodiscard]] virtual ErrorCode GetTopLabel(uint32_t& id) const = 0;
    [[nodiscard]] virtual ErrorCode PopLabel() = 0;

    /// Called before anything is translated.
    virtual void PrepareStageNumbering() {}
    /// Emits the payload declarations of the stage.
    [[nodiscard]] virtual ErrorCode BuildPayloadDeclarations() { return TARN_FAIL("the stage declares no payload"); }
    /// Gives the declared indexed arrays their registers or their memory, once the payload declarations are made.
    [[nodiscard]] virtual ErrorCode LayoutDeclaredArrays() { return ErrorCode::Ok(); }
    [[nodiscard]] virtual ErrorCode TranslateFunction(CShaderFunction& function, CIRInstructionList& instructions) = 0;
    /// The program of a compile without shader object.
    [[nodiscard]] virtual ErrorCode TranslateFunctionlessBlock(CIRInstructionList& instructions) = 0;
    /// Called before a function's flow graph is built.
    virtual void GetStageExtraValue() {}

    /// A stage value that turns the removal of unused inputs off, on each path.
    virtual uint32_t GetSimdStageValue() const { return 0; }
    virtual uint32_t GetVec4StageValue() const { return 0; }
    /// Whether the translator keeps the layout of its messages, so that atomics are not expanded by default.
    virtual bool KeepsMessageLayout() const { return false; }
    /// Whether the stage state asks for whole responses from a sampler; a sampler chosen at run time may be any that it
    /// names.
    virtual bool KeepsSamplerResponseWhole(uint32_t sampler, bool isDynamic) const
    {
        (void)sampler;
        (void)isDynamic;
        return false;
    }
    /// The pixel stage's dispatch mode: for OpenGL its first mode word, else its second.
    virtual uint32_t GetPixelModeWord(bool isOpenGL) const
    {
        (void)isOpenGL;
        return 0;
    }
    /// The pixel state word whose bits 14 to 21 name the render-target conversions.
    virtual uint32_t GetPixelStateWord() const { return 0; }
    /// Whether a sample that could write the render target itself is left as it is, the shader only told that it could.
    virtual bool DefersSampleForwarding() const { return false; }
    /// What the client's pipeline state gives a pixel shader, which asks for the pixel messages; empty for the other stages.
    virtual SClientPixelBlock GetClientPixelBlock() const { return {}; }
    virtual SThreadGroupShape GetThreadGroupShape() const { return {}; }

protected:
    ~CTranslatorServices() = default;
};

} // namespace TARN
