/*
 * Checks that instructions survive the way into their binary records and back, and that damaged or
 * short records are refused. The two Write helpers turn an instruction or its text into bytes:
 * parse, compile, then write. The tests read those bytes into another instruction and compare
 * text, length and hash, or they first cut or alter the bytes. An instruction has to be compiled
 * before it is written, and must not change in between.
 */
#include "il/opcode_properties.h"
#include "tests/support/il/text/il_text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace TARN::Test
{
namespace
{

constexpr auto g_cVersion = SHADER_VERSION_TYPE::VERSION_5;

std::vector<uint8_t> Write(CShaderInstruction& instruction)
{
    // Compile comes first because it settles the length that sizes the vector below. The result is
    // exactly one record long, so the tests can take bytes.size() as the record length.
    EXPECT_EQ(instruction.Compile(g_cVersion), ErrorCode::Ok()) << PrintIL(instruction);
    std::vector<uint8_t> bytes(instruction.GetLength());
    EXPECT_EQ(instruction.WriteToStream(bytes.data(), instruction.GetLength()), ErrorCode::Ok());
    return bytes;
}

std::vector<uint8_t> Write(std::string_view text)
{
    CShaderInstruction instruction;
    ParseInstruction(text, instruction);
    return Write(instruction);
}

/// A bare operand that the opcode accepts as source `index`, if it wants a binding there; otherwise `general`.
CILOperand SourceFor(IL_OPCODE opcode, uint32_t index, const CILOperand& general)
{
    if (IsSamplerOpcode(opcode) && index == GetOpcodeSamplerSourceIndex(opcode))
        return IL::Sampler(2).AccessOffset(1);
    // Source 0 is never given a resource, since an index of 0 counts here as no resource source.
    if (index != 0 && index == GetOpcodeResourceSourceIndex(opcode))
        return IL::Resource(0).Indexed(IL::Temp(1).X());
    return general;
}

TEST(TokenStream, EveryOpcodeSurvivesWithEveryOperandForm)
{
    const CILOperand index = IL::Temp(3).Offset(-4).Y();
    const CILOperand indexed = IL::Temp(2).Indexed(index).Offset(5).NonUniform();
    // The forms cover a swizzle, immediates of one and four components, a register index with a
    // nested offset, and a constant buffer with a negative offset, an indexed access and a
    // precision of its own.
    const CILOperand forms[] = {
        IL::Input(1).Swizzled("wzyx"), IL::Imm(7), IL::Imm(1, 2, 3, 4), indexed,
        IL::ConstantBuffer(1, -6).AccessIndexed(index).AccessOffset(8).WithPrecision(IL_PRECISION::BITS_16)};

    // One reader for all, as stale fields of an earlier record must not show.
    CShaderInstruction read;
    // Number 0 is left out.
    for (uint32_t number = 1; number < g_cILOpcodeCount; ++number)
    {
        const auto opcode = static_cast<IL_OPCODE>(number);
        for (const CILOperand& form : forms)
        {
            // The options are the same for each opcode except the IL index, which follows the
            // loop. A value left over in the shared reader would therefore show up once the copy
            // of it is written and compared with the bytes.
            CILOperation operation = IL::Op(opcode)
                                         .Compare(IL_COMPARISON::LESS)
                                         .Test(IL_ZERO_TEST::ZERO)
                                         .Label(11)
                                         .Stream(3)
                                         .SinglePass()
                                         .ResourceType(SHADER_RESOURCE_TYPE::TEXTURE_3D)
                                         .WithMappingStatus()
                                         .ILIndex(number)
                                         .ProfileIndex(9);
            // The immediate forms go without predicate and address offsets. The reader thus meets
            // records without these fields right after records with them.
            if (!form.IsImmediate())
                operation = operation.Predicated(IL::Predicate(1).Negated()).AddressOffset(1, -2, 3);

            // The count is asked for with returnsMappingStatus set, to match WithMappingStatus()
            // above.
            std::vector<CILOperand> operands(
                GetOpcodeDestinationCount(SShaderOpcodeToken{.opcode = opcode, .returnsMappingStatus = true}), indexed.XY());
            // Printf opcodes have no set number of sources, so they get ten of the form here. The
            // pointer pushed after them becomes source 10.
            for (uint32_t source = 0; source < (IsPrintfOpcode(opcode) ? 10 : GetOpcodeSourceCount(opcode)); ++source)
                operands.push_back(SourceFor(opcode, source, form));
            // The one printf argument that has a size of its own.
            if (IsPrintfOpcode(opcode))
                operands.push_back(IL::Register(IL_REGISTER_TYPE::POINTER, 2));
            CShaderInstruction written;
            ASSERT_EQ(operation.Build(written, operands), ErrorCode::Ok());
            for (uint32_t source = 0; source < written.GetSourceCount(); ++source)
                written.SetPrintfDataType(source, PRINTF_DATA_TYPE::FLOAT);
            if (IsPrintfOpcode(opcode))
            {
                // Source 10 is the pointer; this replaces the FLOAT that the loop above gave it.
                written.SetPrintfDataType(10, PRINTF_DATA_TYPE::POINTER);
                written.SetPrintfDataSize(10, 8);
            }

            const std::vector<uint8_t> bytes = Write(written);
            const std::string text = PrintIL(written);
            ASSERT_EQ(read.ReadFromStream(bytes.data(), g_cVersion), ErrorCode::Ok()) << text;
            ASSERT_EQ(PrintIL(read), text);
            ASSERT_EQ(read.GetLength(), written.GetLength()) << text;
            ASSERT_EQ(read.Hash(), written.Hash()) << text;

            CShaderInstruction copy;
            ASSERT_EQ(copy.CopyInstruction(read), ErrorCode::Ok());
            ASSERT_EQ(Write(copy), bytes) << text;
            // The printed text leaves out the profile and IL indices, so they are appended before
            // it is parsed again. Equal bytes then show that text and record carry the same
            // content.
            ASSERT_EQ(Write(text + " profile(9) il(" + std::to_string(number) + ')'), bytes) << text;
        }
    }
}

TEST(TokenStream, FieldsComeInTheStoredOrder)
{
    // The operand numbers in the text are nearly all different, so two swapped fields cannot
    // cancel out. A register is stored as its number, a token and then its offsets: r0[10] gives
    // 0, the token, 10. The predicate p2 is written first in the text but stored after the
    // destination, and the access register r4 comes before the indirect register r5.
    const std::vector<uint32_t> expected = {
        1 | 1 << 16 | 1 << 24, // header
        0,
        1 | 0xF << 6 | 1 << 12,
        10, // destination and its offset
        2,
        8, // predicate
        3,
        2 | 0xE4 << 6 | 0x1F << 16, // source
        4,
        1 | 1 << 18,
        11,
        12, // access register, its offset, access offset
        5,
        1,
        13, // indirect register, indirect offset
        14,
        15,
        16, // address offsets
        1,
        17,
        18, // resource type, profile index, IL index
    };
    const auto bytes =
        Write("(p2.x) MOV r0[10], v3[r5.x + 13]{r4[11].x + 12} offset(14, 15, 16) type(BUFFER) profile(17) il(18)");
    // The size has to be asserted first, as memcmp would otherwise read past the shorter buffer.
    ASSERT_EQ(bytes.size(), expected.size() * 4);
    EXPECT_EQ(std::memcmp(bytes.data(), expected.data(), bytes.size()), 0);
}

TEST(TokenStream, ShortBuffersAreNeverOverrun)
{
    CShaderInstruction written;
    ParseInstruction("PRINTF r0, u0, l(1, 2, 3, 4):INT, r1[r2.x + 1]:FLOAT", written);
    const std::vector<uint8_t> bytes = Write(written);
    // Runs through each length from 0 to one byte less than the record; the full length is left
    // out because it succeeds.
    for (uint32_t size = 0; size < bytes.size(); ++size)
    {
        // The piece is allocated at just the size that is passed on, so a single byte read or
        // written too far falls outside it.
        std::vector<uint8_t> piece(bytes.begin(), bytes.begin() + size);
        EXPECT_EQ(CShaderInstruction().ReadFromStream(piece.data(), size, g_cVersion), ErrorCode::Failed()) << size;
        EXPECT_EQ(written.WriteToStream(piece.data(), size), ErrorCode::Failed()) << size;
    }
}

TEST(TokenStream, CorruptRecordsAreReadWithinTheirBytes)
{
    for (const char* text :
         {"PRINTF r0, u0, l(1, 2, 3, 4):INT, r1[r2.x + 1]:FLOAT, ptr2:POINTER(8)",
          "(p2.x) MOV r0[10], v3[r5.x + 13]{r4[11].x + 12} offset(14, 15, 16) type(BUFFER)", "LOOP.single_pass", "CALL label(2)"})
    {
        const std::vector<uint8_t> bytes = Write(text);
        for (size_t position = 0; position < bytes.size(); ++position)
        {
            // The values are all bits clear, the lowest bit, the two sides of the top bit, and all
            // bits set. Where one equals the byte already there, the record stays intact and has
            // to be read as usual.
            for (const uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF})
            {
                // Exactly as long as the record, so that a read past its end is caught.
                std::vector<uint8_t> corrupt = bytes;
                corrupt[position] = value;
                CShaderInstruction read;
                // Refusing the record is a fine outcome. What is accepted must claim no more bytes
                // than it was given, and must be writable again at that length without another
                // Compile.
                if (!read.ReadFromStream(corrupt.data(), static_cast<uint32_t>(corrupt.size()), g_cVersion).Succeeded())
                    continue;
                ASSERT_LE(read.GetLength(), corrupt.size()) << text << " byte " << position;
                std::vector<uint8_t> rewritten(read.GetLength());
                EXPECT_EQ(read.WriteToStream(rewritten.data(), read.GetLength()), ErrorCode::Ok())
                    << text << " byte " << position;
            }
        }
    }
}

TEST(TokenStream, ImpossibleCountsAreRefused)
{
    // The printf count follows the 4-byte header directly. In the MOV the header, the number of r0
    // and its token come first, 3 * 4 = 12 bytes.
    constexpr size_t printfCountOffset = 4;
    constexpr size_t immediateCountOffset = 12;
    // The value 5 is one more than the four components of the widest immediate used here, and more
    // arguments than the printf record has bytes for. The large ones test the size arithmetic:
    // 0xFFFFFFFF words of 4 bytes wrap to 0xFFFFFFFC in 32 bits.
    for (const uint32_t count : {5u, 0x10000000u, 0xFFFFFFFFu})
    {
        for (const auto& [text, offset] :
             {std::pair("PRINTF r0, u0, r1:INT", printfCountOffset), {"MOV r0, l(1)", immediateCountOffset}})
        {
            std::vector<uint8_t> bytes = Write(text);
            std::memcpy(&bytes[offset], &count, sizeof(count));
            EXPECT_EQ(CShaderInstruction().ReadFromStream(bytes.data(), static_cast<uint32_t>(bytes.size()), g_cVersion),
                      ErrorCode::Failed());
        }

        CShaderInstruction move;
        ParseInstruction("MOV r0, l(1)", move);
        // For an immediate, the register number holds the count of its components. This puts the
        // same impossible count into memory, where copying and compiling have to refuse it as
        // reading did.
        move.GetSourceRegister(0).number = count;
        EXPECT_EQ(CShaderInstruction().CopyInstruction(move), ErrorCode::Failed());
        EXPECT_EQ(move.Compile(g_cVersion), ErrorCode::Failed());
    }
}

TEST(TokenStream, AnInstructionChangedSinceItWasCompiledIsNotWritten)
{
    CShaderInstruction move;
    ParseInstruction("MOV r0, r1[2]", move);
    std::vector<uint8_t> bytes = Write(move);
    // The record was laid out with a word for the offset 2. Without the flag the fields no longer
    // fill the compiled length, and the write must fail instead of leaving a record that disagrees
    // with its own length.
    move.GetSourceRegister(0).hasIndirectOffset = false;
    EXPECT_EQ(move.WriteToStream(bytes.data(), move.GetLength()), ErrorCode::Failed());
}

} // namespace
} // namespace TARN::Test
