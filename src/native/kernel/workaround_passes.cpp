// The passes over finished code that only some products need.
#include "native/kernel/code_rewrite.h"
#include "support/status.h"

namespace TARN
{

using enum ARCHITECTURE_REGISTER;

namespace
{

bool ReadsAddressRegister(const CNativeDecoder& word)
{
    const auto isIndirect = [&](uint32_t source) {
        return word.GetSourceRegisterFile(source) == NATIVE_FILE::GENERAL && word.GetSourceAddressingMode(source);
    };
    return word.ReadsArchitectureRegister(0, ADDRESS) || isIndirect(0) || isIndirect(1) ||
           (word.GetDestinationRegisterFile() == NATIVE_FILE::GENERAL && word.IsDestinationIndirect());
}

/// The last write of each flag subregister and of the address register, until something reads it.
class CUnreadWriters
{
public:
    void NoteReads(const CNativeDecoder& word)
    {
        if (word.IsPredicated())
            m_flagWriters[word.GetFlagRegister()] = nullptr;
        else if (word.ReadsArchitectureRegister(0, FLAG))
            FlagOperandWriter(word.GetSourceRegister(0), word.GetSourceSubregister(0)) = nullptr;
        else if (ReadsAddressRegister(word))
            m_addressWriter = nullptr;

        if (IsPlainSend(word.GetOpcode()) && word.ReadsArchitectureRegister(1, ADDRESS) && !word.GetSourceAddressingMode(1))
            m_addressWriter = nullptr;
    }

    void NoteWrites(SNativeWord& word, const CNativeDecoder& decoder)
    {
        if (!decoder.IsSend() && decoder.GetOpcode() != NATIVE_OPCODE::MATH &&
            decoder.GetConditionalModifier() != CONDITIONAL_MODIFIER::NONE)
        {
            if (decoder.GetDestinationRegisterFile() != NATIVE_FILE::GENERAL)
                m_flagWriters[decoder.GetFlagRegister()] = &word;
        }
        else if (decoder.WritesArchitectureRegister(FLAG))
            FlagOperandWriter(decoder.GetDestinationRegister(), decoder.GetDestinationSubregister()) = &word;
        else if (decoder.WritesArchitectureRegister(ADDRESS))
            m_addressWriter = &word;
    }

    void SwitchThreads()
    {
        for (SNativeWord* writer : {m_flagWriters[0], m_flagWriters[1], m_flagWriters[2], m_flagWriters[3], m_addressWriter})
        {
            if (writer)
                writer->Set(NATIVE_FIELD::THREAD_CONTROL, THREAD_CONTROL::SWITCH);
        }
    }

private:
    SNativeWord*& FlagOperandWriter(uint32_t number, uint32_t byteOffset)
    {
        return m_flagWriters[number % 2 * 2 + byteOffset / 2 % 2];
    }

    SNativeWord* m_flagWriters[4] = {};
    SNativeWord* m_addressWriter = nullptr;
};

} // namespace

ErrorCode CNativeKernel::InsertMathNops()
{
    std::span<SNativeWord> code;
    TARN_TRY(GetWords(code));
    CWordArray offsets;
    for (uint32_t index = 1; index < code.size(); ++index)
    {
        if (Decode(code[index - 1]).IsSlowMath() && Decode(code[index]).GetDestinationRegisterCount() >= 2)
            TARN_TRY_ALLOC(offsets.Append(index * g_cNativeWordSize));
    }
    return InsertNops(*this, offsets.Span(), GetCodeSize());
}

ErrorCode CNativeKernel::MarkEndOfThreadWriters()
{
    std::span<SNativeWord> code;
    TARN_TRY(GetWords(code));
    CUnreadWriters writers;
    for (SNativeWord& word : code)
    {
        const CNativeDecoder decoder = Decode(word);
        writers.NoteReads(decoder);
        writers.NoteWrites(word, decoder);
        if (decoder.IsEndOfThread())
            writers.SwitchThreads();
    }
    return ErrorCode::Ok();
}

} // namespace TARN
