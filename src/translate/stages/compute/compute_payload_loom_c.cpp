// The LoomC thread payload: the thread header, then the thread ids and the constants in the order that the platform asks
// for. An OpenCL kernel's constants (buffer addresses, the address windows and the shared-memory variables) are packed
// eight dwords to a register; an address never straddles two registers.
#include "compiler/shader/stages/compute_shader.h"
#include "compiler/target/workarounds.h"
#include "regalloc/register_map.h"
#include "translate/stages/compute/compute_translator_loom_c.h"
#include "translate/stages/stage_layer.h"

#include <tarn/shader_binding_decl.h>

namespace TARN
{
namespace
{

/// The dwords of a payload register of packed constants.
constexpr uint32_t g_cPackedConstantDwords = 8;

} // namespace

// The header is declared before anything else, and DeclareThreadPayload then settles the order of
// the rest. Keep the two apart, because the workarounds reorder only the thread ids and the
// constants, never the header.
ErrorCode CComputeShaderTranslatorLoomC::BuildPayloadDeclarations()
{
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::THREAD_HEADER, 1, map.GetCachedRegister1(), 0, 0));
    return DeclareThreadPayload();
}

ErrorCode CComputeShaderTranslatorLoomC::DeclareThreadPayload()
{
    const SHardwareWorkarounds& workarounds = GetWorkarounds();
    // Two of the workarounds put the constants first whatever the size. The third does so only
    // above LARGE_PAYLOAD_BYTES, so a payload of exactly that size still has its thread ids first.
    const bool constantsFirst =
        workarounds.Has(WORKAROUND::COMPUTE_CONSTANTS_FIRST) || workarounds.Has(WORKAROUND::COMPUTE_CONSTANTS_FIRST_ALT) ||
        (workarounds.Has(WORKAROUND::COMPUTE_CONSTANTS_FIRST_WHEN_LARGE) && GetThreadGroupPayloadSize() > LARGE_PAYLOAD_BYTES);
    if (constantsFirst)
    {
        // The order of these two calls is the order in which the registers are declared, so both
        // branches must make the same two calls and differ only in which comes first.
        TARN_TRY(DeclareConstantPayload());
        return DeclareThreadIdPayload();
    }
    TARN_TRY(DeclareThreadIdPayload());
    return DeclareConstantPayload();
}

// Gives one item its register and dword, and moves the packing on past it. The caller offers a
// register in opened, which is used only when this item has to start a new one; otherwise the item
// joins packing.current. The same packing must pass through all the items of a payload, since it
// alone remembers what is still free.
ErrorCode CComputeShaderTranslatorLoomC::PackConstant(SConstantPacking& packing, uint32_t dwords, PAYLOAD_USAGE usage,
                                                      uint32_t opened, bool opensOnlyWhenFull,
                                                      CSimdRegisterMapCompute::SPayloadDword& place)
{
    // For an item of one dword both tests agree. They differ for an address of two dwords: with
    // one dword free, 1 < 2 opens a new register and leaves the last dword of the old one unused,
    // which keeps the address whole.
    const bool opens = opensOnlyWhenFull ? packing.freeDwords == 0 : packing.freeDwords < dwords;
    if (opens)
    {
        // A register takes the usage of the item that opens it, and items of other usages may
        // follow in it. The running count gives the first register 0 and the next 1, whatever
        // their usages.
        TARN_TRY(GetComputeRegisterMap().CreateRegisterDeclaration(usage, 1, opened, packing.registers++, 0));
        packing.current = opened;
        packing.freeDwords = g_cPackedConstantDwords;
    }
    // A one-dword item never needs more than the dword that is left.
    TARN_REQUIRE(packing.freeDwords >= dwords);
    // Dwords fill from the low end. With 6 free the item starts at dword 8 - 6 = 2, and a wide
    // address then takes dwords 2 and 3 and leaves 4 free.
    place = {.number = packing.current, .dword = g_cPackedConstantDwords - packing.freeDwords};
    packing.freeDwords -= dwords;
    return ErrorCode::Ok();
}

// Packs one address for each declared entry of the given kind that is reached by address, in
// rising order of its number, and records the place under that number so that later code can find
// it.
ErrorCode CComputeShaderTranslatorLoomC::PackAddressItems(SConstantPacking& packing,
                                                          CSimdRegisterMapCompute::PACKED_CONSTANT kind)
{
    using enum CSimdRegisterMapCompute::PACKED_CONSTANT;
    const CComputeShader& shader = GetComputeShader();
    const CShaderResourceBaseDecl* declarations = nullptr;
    const CShaderResourceDecl* typed = nullptr;
    // Only views and resources set typed. It stays null for constant buffers, which makes the
    // raw-buffer filter in the loop pass over them and pack every declared one.
    switch (kind)
    {
    case VIEW_ADDRESS: declarations = typed = shader.GetViewDeclarations(); break;
    case RESOURCE_ADDRESS: declarations = typed = shader.GetResourceDeclarations(); break;
    case CONSTANT_BUFFER_ADDRESS: declarations = shader.GetConstantBufferDeclarations(); break;
    default: return TARN_FAIL("only buffers and constant buffers have one address an entry");
    }
    if (!HasDeclarations(declarations))
        return ErrorCode::Ok();
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    const uint32_t addressDwords = UsesWideAddresses() ? 2 : 1;
    // The highest number is itself a valid entry, hence the inclusive bound. Numbers may have
    // gaps, and a gap takes no room: with wide addresses, raw buffers 0 and 3 land in dwords 0 and
    // 2.
    for (uint32_t index = 0; index <= declarations->GetMaxNumber(); ++index)
    {
        if (!declarations->IsDeclared(index))
            continue;
        // Of views and resources only raw buffers are reached by address.
        if (typed && (typed->GetResourceType(index) != SHADER_RESOURCE_TYPE::BUFFER ||
                      typed->GetReturnType(index) != SHADER_RESOURCE_RETURN_TYPE::RAW))
            continue;
        CSimdRegisterMapCompute::SPayloadDword place;
        TARN_TRY(PackConstant(packing, addressDwords, PAYLOAD_USAGE::COMPUTE_MEMORY_SLOTS, map.NewRegister(), false, place));
        TARN_TRY(map.RecordPackedConstant(kind, index, place));
    }
    return ErrorCode::Ok();
}

// Declares the constants in a fixed order: layout registers, then for OpenCL the system values and
// the packed items, then the OpenGL group count, and last the constant pairs. Moving a call moves
// the registers of everything declared after it.
ErrorCode CComputeShaderTranslatorLoomC::DeclareConstantPayload()
{
    using enum CSimdRegisterMapCompute::PACKED_CONSTANT;
    CComputeShader& shader = GetComputeShader();
    const SComputeShaderData& data = shader.GetComputeData();
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    const CLIENT client = shader.GetClient();

    // What a client register layout pushes into the payload comes first: its root constants, descriptors and ranges.
    TARN_TRY(DeclareLayoutPayloadRegisters(nullptr));
    if (client == CLIENT::OPENCL)
    {
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::COMPUTE_SYSTEM_VALUE, 1, map.GetFile10Register(), 0, 0));
        // One packing serves the addresses, the windows and the shared variables, so each group
        // goes on in the register that the group before it left partly filled.
        SConstantPacking packing;
        TARN_TRY(PackAddressItems(packing, VIEW_ADDRESS));
        TARN_TRY(PackAddressItems(packing, RESOURCE_ADDRESS));
        TARN_TRY(PackAddressItems(packing, CONSTANT_BUFFER_ADDRESS));

        if (data.usesGenericAddresses)
        {
            const uint32_t addressDwords = UsesWideAddresses() ? 2 : 1;
            const bool hasPrivate = HasDeclarations(data.privateMemory.Get());
            const bool hasShared = HasDeclarations(data.sharedMemory.Get());
            struct SWindowItem
            {
                bool isPresent;
                CSimdRegisterMapCompute::PACKED_CONSTANT kind;
                PAYLOAD_USAGE usage;
                uint32_t dwords;
            };
            // The addresses stand before the single words. While only wide addresses have been
            // packed the free count stays even, so no dword is lost between them; a word placed
            // earlier could leave a gap.
            const SWindowItem windows[] = {
                {hasPrivate, PRIVATE_MEMORY_ADDRESS, PAYLOAD_USAGE::COMPUTE_PRIVATE_MEMORY_ADDRESS, addressDwords},
                {hasShared, SHARED_MEMORY_ADDRESS, PAYLOAD_USAGE::COMPUTE_SHARED_MEMORY_ADDRESS, addressDwords},
                {hasPrivate, PRIVATE_MEMORY_WORD, PAYLOAD_USAGE::COMPUTE_PRIVATE_MEMORY_WORD, 1},
                {hasShared, SHARED_MEMORY_WORD, PAYLOAD_USAGE::COMPUTE_SHARED_MEMORY_WORD, 1},
            };
            for (const SWindowItem& window : windows)
            {
                if (!window.isPresent)
                    continue;
                CSimdRegisterMapCompute::SPayloadDword place;
                // With wide addresses, three raw buffers and both windows, the buffers take dwords
                // 0 to 5 and the private address 6 and 7. The shared address then opens a second
                // register at dword 0, and the two words follow in dwords 2 and 3.
                TARN_TRY(PackConstant(packing, window.dwords, window.usage, map.NewRegister(), window.dwords == 1, place));
                // There is one window of each kind, so its index is always 0.
                TARN_TRY(map.RecordPackedConstant(window.kind, 0, place));
            }
        }

        const CShaderResourceDecl* shared = data.sharedMemory.Get();
        // Each variable of the shared memory takes one dword; declared entries that are not
        // variables are passed over and get no place. The loop condition tests for declarations
        // before it reads the highest number.
        for (uint32_t index = 0; HasDeclarations(shared) && index <= shared->GetMaxNumber(); ++index)
        {
            if (!shared->IsDeclared(index) || !shared->IsTGSMVariable(index))
                continue;
            CSimdRegisterMapCompute::SPayloadDword place;
            TARN_TRY(PackConstant(packing, 1, PAYLOAD_USAGE::COMPUTE_MEMORY_SLOTS, map.NewRegister(), true, place));
            TARN_TRY(map.RecordSharedMemoryVariable(index, place));
        }
    }

    // The group count gets a register only when the shader reads some channel of it.
    if (client == CLIENT::OPENGL && data.groupCountMask != SHADER_MASK::NONE)
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::COMPUTE_GROUP_COUNT, 1, map.GetThreadGroupCountRegister(), 0, 0));
    return DeclareConstantPairs();
}

} // namespace TARN
