#include "frontends/opengl/gather_emulation.h"

#include "il/opcode_properties.h"

namespace TARN
{
namespace
{

using enum IL_OPCODE;
using IL::Imm;
using IL::Op;
using IL_COMPARISON::EQUAL, IL_COMPARISON::NOT_EQUAL, IL_COMPARISON::GREATER, IL_COMPARISON::GREATER_EQUAL, IL_COMPARISON::LESS;

/// A texel of the footprint, relative to the one with the smallest coordinates, and the channel in which a gather returns it.
struct SFootprintTexel
{
    SHADER_CHANNEL channel;
    int32_t x;
    int32_t y;
};

constexpr SFootprintTexel g_cFootprint[] = {
    {SHADER_CHANNEL::W, 0, 0}, {SHADER_CHANNEL::X, 0, 1}, {SHADER_CHANNEL::Y, 1, 1}, {SHADER_CHANNEL::Z, 1, 0}};

/// Per-pixel offsets are signed numbers of six bits.
constexpr uint32_t g_cUnusedOffsetBits = 32 - 6;

CILOperand ResourceOf(const SIntegerGather& gather)
{
    return IL::SourceOf(gather.instruction, GetOpcodeResourceSourceIndex(gather.instruction.GetOpcode()));
}

/// Moves `gather.texel` around the footprint, and calls `load` for each texel that some destination channel receives.
void WalkFootprint(CILEmitter& emit, const SIntegerGather& gather, auto load)
{
    const CILOperand destination = IL::DestinationOf(gather.instruction);
    const SShaderSwizzle routing = ResourceOf(gather).AsSource().token.Swizzle();
    SFootprintTexel previous = g_cFootprint[0];
    for (const SFootprintTexel& texel : g_cFootprint)
    {
        if (texel.channel != previous.channel)
            emit(ADD_I32, gather.texel.XY(), gather.texel, Imm(texel.x - previous.x, texel.y - previous.y, 0, 0));
        previous = texel;

        SHADER_MASK receivers = SHADER_MASK::NONE;
        for (const SHADER_CHANNEL channel : ChannelsOf(destination.Mask()))
        {
            if (routing.Select(channel) == texel.channel)
                receivers |= ChannelMask(channel);
        }
        if (receivers != SHADER_MASK::NONE)
            load(texel, destination.Masked(receivers));
    }
}

void EmitLoad(CILEmitter& emit, const SIntegerGather& gather, const CILOperation& load, const CILOperand& destination)
{
    const CILOperand resource = IL::Resource(ResourceOf(gather).Number());
    emit.Mov(gather.address.W(), Imm(0));
    emit(load, destination, gather.address, resource.WithSwizzle(SShaderSwizzle::Replicate(gather.channel)));
}

// ---- 2D textures and arrays of them

/// Sets the predicate where the texel lies outside the resource. As an unsigned number, a negative coordinate does too.
void EmitBorderTest(CILEmitter& emit, const SIntegerGather& gather, SHADER_MASK axes)
{
    const CILOperation isBeyond = Op(CMP_U32).Compare(GREATER_EQUAL);
    if (axes != SHADER_MASK::XY)
    {
        const SHADER_CHANNEL axis = *ChannelsOf(axes);
        return emit(isBeyond, IL::Predicate(0), gather.texel.Channel(axis), gather.size.Channel(axis));
    }
    emit(isBeyond, gather.scratch.XY(), gather.texel, gather.size);
    emit(OR, gather.scratch.X(), gather.scratch.X(), gather.scratch.Y());
    emit(Op(CMP_U32).Compare(NOT_EQUAL), IL::Predicate(0), gather.scratch.X(), Imm(0));
}

void EmitAddressMode(CILEmitter& emit, const SIntegerGather& gather, TEXTURE_ADDRESS_MODE mode, SHADER_MASK axes)
{
    const CILOperand address = gather.address.Masked(axes);
    const CILOperand scratch = gather.scratch.Masked(axes);
    switch (mode)
    {
    // The footprint of a point near the left or top edge starts at -1. As an unsigned number that lies 2^32 away, which only a
    // power of two divides, so the signed remainder, which takes the sign of the address, is first moved up by one period.
    case TEXTURE_ADDRESS_MODE::REPEAT:
        emit(DIVREM_I32, scratch, address, gather.texel, gather.size);
        emit(ADD_I32, address, address, gather.size);
        emit(DIVREM_U32, scratch, address, address, gather.size);
        break;
    case TEXTURE_ADDRESS_MODE::MIRRORED_REPEAT: {
        const CILOperation addIfMirrored = Op(ADD_I32).Predicated(IL::Predicate(0));
        emit(ADD_I32, scratch, gather.size, gather.size);
        emit(DIVREM_I32, gather.scratch.W(), address, gather.texel, scratch);
        emit(ADD_I32, address, address, scratch);
        emit(DIVREM_U32, gather.scratch.W(), address, address, scratch);
        emit(Op(CMP_U32).Compare(GREATER_EQUAL), IL::Predicate(0), address, gather.size);
        emit(addIfMirrored, address, scratch, address.Negated());
        emit(addIfMirrored, address, address, Imm(-1));
        break;
    }
    case TEXTURE_ADDRESS_MODE::CLAMP_TO_EDGE:
        emit(ADD_I32, scratch, gather.size, Imm(-1));
        emit(MAX_I32, address, gather.texel, Imm(0));
        emit(MIN_U32, address, address, scratch);
        break;
    case TEXTURE_ADDRESS_MODE::BORDER:
        emit.Mov(address, gather.texel);
        EmitBorderTest(emit, gather, axes);
        break;
    }
}

void EmitTexelLoad2D(CILEmitter& emit, const SIntegerGather& gather, const SGatherAddressing& addressing,
                     const CILOperand& destination)
{
    using enum TEXTURE_ADDRESS_MODE;
    // The border test comes last, as its predicate has to survive.
    for (const TEXTURE_ADDRESS_MODE mode : {REPEAT, MIRRORED_REPEAT, CLAMP_TO_EDGE, BORDER})
    {
        const SHADER_MASK axes = (addressing.modeX == mode ? SHADER_MASK::X : SHADER_MASK::NONE) |
                                 (addressing.modeY == mode ? SHADER_MASK::Y : SHADER_MASK::NONE) |
                                 (gather.isArray && mode == CLAMP_TO_EDGE ? SHADER_MASK::Z : SHADER_MASK::NONE);
        if (axes != SHADER_MASK::NONE)
            EmitAddressMode(emit, gather, mode, axes);
    }
    if (addressing.modeX != BORDER && addressing.modeY != BORDER)
        return EmitLoad(emit, gather, LOAD_TEXEL, destination);
    EmitLoad(emit, gather, Op(LOAD_TEXEL).Predicated(IL::Predicate(0).Negated()), destination);
    emit(Op(MOV).Predicated(IL::Predicate(0)), destination, Imm(addressing.border));
}

void EmitTexelOffsets(CILEmitter& emit, const SIntegerGather& gather)
{
    const CShaderInstruction& instruction = gather.instruction;
    const int32_t u = instruction.GetSourceAddressOffsetU();
    const int32_t v = instruction.GetSourceAddressOffsetV();
    if (instruction.GetOpcode() == GATHER4_OFFSET)
    {
        emit(SHL, gather.scratch.XY(), IL::SourceOf(instruction, 1), Imm(g_cUnusedOffsetBits));
        emit(ASR, gather.scratch.XY(), gather.scratch, Imm(g_cUnusedOffsetBits));
        emit(ADD_I32, gather.texel.XY(), gather.texel, gather.scratch);
    }
    else if (u != 0 || v != 0)
    {
        emit(ADD_I32, gather.texel.XY(), gather.texel, Imm(u, v, 0, 0));
    }
}

// ---- Cubes and arrays of them

/// A coordinate on the face that a texel moves to. FLIPPED counts from the far edge.
enum class CROSSED_COORDINATE
{
    KEPT,
    FIRST,
    LAST,
    X,
    Y,
    X_FLIPPED,
    Y_FLIPPED,
};

struct SEdgeCrossing
{
    uint32_t face;
    CROSSED_COORDINATE x;
    CROSSED_COORDINATE y;
};

/// A channel of the direction, with its sign.
struct SFaceAxis
{
    SHADER_CHANNEL channel;
    bool isNegated;
};

struct SCubeFace
{
    SFaceAxis x;
    SFaceAxis y;
    SEdgeCrossing beyondX[2]; ///< beyond the low edge, then the high one
    SEdgeCrossing beyondY[2];
};

using enum CROSSED_COORDINATE;
constexpr SFaceAxis g_cPlusX = {SHADER_CHANNEL::X, false};
constexpr SFaceAxis g_cMinusX = {SHADER_CHANNEL::X, true};
constexpr SFaceAxis g_cMinusY = {SHADER_CHANNEL::Y, true};
constexpr SFaceAxis g_cPlusZ = {SHADER_CHANNEL::Z, false};
constexpr SFaceAxis g_cMinusZ = {SHADER_CHANNEL::Z, true};

/// In the order +x, -x, +y, -y, +z, -z.
constexpr SCubeFace g_cCubeFaces[] = {
    {g_cMinusZ, g_cMinusY, {{4, LAST, KEPT}, {5, FIRST, KEPT}}, {{2, LAST, X_FLIPPED}, {3, LAST, X}}},
    {g_cPlusZ, g_cMinusY, {{5, LAST, KEPT}, {4, FIRST, KEPT}}, {{2, FIRST, X}, {3, FIRST, X_FLIPPED}}},
    {g_cPlusX, g_cPlusZ, {{1, Y, FIRST}, {0, Y_FLIPPED, FIRST}}, {{5, X_FLIPPED, FIRST}, {4, KEPT, FIRST}}},
    {g_cPlusX, g_cMinusZ, {{1, Y_FLIPPED, LAST}, {0, Y, LAST}}, {{4, KEPT, LAST}, {5, X_FLIPPED, LAST}}},
    {g_cPlusX, g_cMinusY, {{1, LAST, KEPT}, {0, FIRST, KEPT}}, {{2, KEPT, LAST}, {3, KEPT, FIRST}}},
    {g_cMinusX, g_cMinusY, {{0, LAST, KEPT}, {1, FIRST, KEPT}}, {{2, X_FLIPPED, FIRST}, {3, X_FLIPPED, LAST}}},
};
constexpr auto g_cCubeFaceCount = static_cast<uint32_t>(std::size(g_cCubeFaces));

/// While the edges are tested, channel w of the address holds the last coordinate of a face.
CILOperand LastCoordinate(const SIntegerGather& gather)
{
    return gather.address.W();
}

void EmitCrossedCoordinate(CILEmitter& emit, const SIntegerGather& gather, const CILOperand& result, CROSSED_COORDINATE value)
{
    switch (value)
    {
    case KEPT: return;
    case FIRST: return emit.Mov(result, Imm(0));
    case LAST: return emit.Mov(result, LastCoordinate(gather));
    case X: return emit.Mov(result, gather.texel.X());
    case Y: return emit.Mov(result, gather.texel.Y());
    case X_FLIPPED: return emit(ADD_I32, result, LastCoordinate(gather), gather.texel.X().Negated());
    case Y_FLIPPED: return emit(ADD_I32, result, LastCoordinate(gather), gather.texel.Y().Negated());
    }
}

void EmitCubeEdgeStep(CILEmitter& emit, const SIntegerGather& gather, uint32_t face, const SFootprintTexel& texel)
{
    // A texel can only leave the face on its own side of the footprint.
    const auto ifBeyond = [&](const CILOperand& coordinate, bool isHighSide) {
        emit(Op(IF_CMP_I32).Compare(isHighSide ? GREATER : LESS), coordinate, isHighSide ? LastCoordinate(gather) : Imm(0));
    };
    const auto moveTo = [&](CROSSED_COORDINATE x, CROSSED_COORDINATE y) {
        EmitCrossedCoordinate(emit, gather, gather.address.X(), x);
        EmitCrossedCoordinate(emit, gather, gather.address.Y(), y);
    };
    const auto cross = [&](const SEdgeCrossing& crossing) {
        emit.Mov(gather.address.Z(), Imm(crossing.face));
        moveTo(crossing.x, crossing.y);
    };

    emit(Op(IF_CMP_U32).Compare(EQUAL), gather.texel.Z(), Imm(face));
    ifBeyond(gather.texel.X(), texel.x);
    ifBeyond(gather.texel.Y(), texel.y);
    // Three faces meet at a corner, so there is no fourth texel: the face's own corner stands in.
    moveTo(texel.x ? LAST : FIRST, texel.y ? LAST : FIRST);
    emit.Else();
    cross(g_cCubeFaces[face].beyondX[texel.x]);
    emit.EndIf();
    emit.Else();
    ifBeyond(gather.texel.Y(), texel.y);
    cross(g_cCubeFaces[face].beyondY[texel.y]);
    emit.EndIf();
    emit.EndIf();
    emit.EndIf();
}

void EmitTexelLoadCube(CILEmitter& emit, const SIntegerGather& gather, const SFootprintTexel& texel,
                       const CILOperand& destination)
{
    emit.Mov(gather.address.XYZ(), gather.texel);
    emit(ADD_I32, LastCoordinate(gather), gather.size.X(), Imm(-1));
    for (uint32_t face = 0; face < g_cCubeFaceCount; ++face)
        EmitCubeEdgeStep(emit, gather, face, texel);
    if (gather.isArray)
        emit(ADD_I32, gather.address.Z(), gather.address.Z(), gather.texel.W());
    EmitLoad(emit, gather, LOAD_TEXEL, destination);
}

/// Leaves the face in channel z of the texel and the coordinates on it, from -0.5 to 0.5, in x and y; all as floats.
void EmitFaceProjection(CILEmitter& emit, const SIntegerGather& gather)
{
    const CILOperand direction = IL::SourceOf(gather.instruction, 0);
    const CILOperand major = gather.scratch.W();
    const CILOperand face = gather.texel.Z();
    const CILOperation ifAtLeast = Op(SELECT_CMP_F32).Compare(GREATER_EQUAL);
    emit(ifAtLeast, major, direction.Z().Absolute(), direction.Y().Absolute(), direction.Z(), direction.Y());
    emit(ifAtLeast, face, direction.Z().Absolute(), direction.Y().Absolute(), Imm(4.0f), Imm(2.0f));
    emit(ifAtLeast, face, major.Absolute(), direction.X().Absolute(), face, Imm(0.0f));
    emit(ifAtLeast, major, major.Absolute(), direction.X().Absolute(), major, direction.X());
    const CILOperand oppositeFace = gather.texel.Y();
    emit(ADD_F32, oppositeFace, face, Imm(1.0f));
    emit(Op(SELECT_CMP_F32).Compare(LESS), face, major, Imm(0.0f), oppositeFace, face);

    emit(RCP_F32, major, major.Absolute());
    emit(MUL_F32, gather.scratch.XYZ(), direction, major);
    emit(MUL_F32, gather.scratch.XYZ(), gather.scratch, Imm(0.5f));
    for (float number = 0; const SCubeFace& candidate : g_cCubeFaces)
    {
        emit(Op(IF_CMP_F32).Compare(EQUAL), face, Imm(number++));
        emit.Mov(gather.texel.X(), gather.scratch.Channel(candidate.x.channel).Negated(candidate.x.isNegated));
        emit.Mov(gather.texel.Y(), gather.scratch.Channel(candidate.y.channel).Negated(candidate.y.isNegated));
        emit.EndIf();
    }
}

} // namespace

void EmitGather2D(CILEmitter& emit, const SIntegerGather& gather, const SGatherAddressing& addressing)
{
    const CILOperand coordinates = IL::SourceOf(gather.instruction, 0);
    const CILOperand texel = gather.isArray ? gather.texel.XYZ() : gather.texel.XY();
    if (gather.isArray)
        emit.Mov(gather.texel.Z(), coordinates);
    emit(I32_TO_F32, gather.scratch, gather.size);
    emit(MUL_F32, gather.texel.XY(), coordinates, gather.scratch);
    // The footprint begins half a texel before the point; the layer is the nearest one.
    emit(ADD_F32, texel, texel, Imm(-0.5f, -0.5f, 0.5f, 0.0f));
    emit(FLOOR_F32, texel, texel);
    emit(F32_TO_I32, texel, texel);
    EmitTexelOffsets(emit, gather);
    WalkFootprint(emit, gather, [&](const SFootprintTexel&, const CILOperand& destination) {
        EmitTexelLoad2D(emit, gather, addressing, destination);
    });
}

void EmitGatherCube(CILEmitter& emit, const SIntegerGather& gather)
{
    EmitFaceProjection(emit, gather);
    emit(ADD_F32, gather.texel.XY(), gather.texel, Imm(0.5f));
    emit(I32_TO_F32, gather.scratch, gather.size);
    emit(MUL_F32, gather.texel.XY(), gather.texel, gather.scratch.X());
    emit(ADD_F32, gather.texel.XY(), gather.texel, Imm(-0.5f));
    if (gather.isArray)
        emit(ADD_F32, gather.texel.W(), IL::SourceOf(gather.instruction, 0), Imm(0.5f));
    emit(FLOOR_F32, gather.texel, gather.texel);
    emit(F32_TO_I32, gather.texel, gather.texel);
    // Channel w goes from the layer to its first slice.
    if (gather.isArray)
        emit(MUL_WIDE_U32, gather.scratch.W(), gather.texel.W(), gather.texel, Imm(g_cCubeFaceCount));
    WalkFootprint(emit, gather, [&](const SFootprintTexel& texel, const CILOperand& destination) {
        EmitTexelLoadCube(emit, gather, texel, destination);
    });
}

} // namespace TARN
