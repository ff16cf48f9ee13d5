// The passes that order sends and give the hardware hints about dependencies.
#include "native/kernel/branch_words.h"
#include "native/kernel/native_kernel.h"
#include "support/status.h"

#include <algorithm>

namespace TARN
{

using enum NATIVE_OPCODE;

namespace
{

bool Is32BitInteger(NATIVE_TYPE type)
{
    return type == NATIVE_TYPE::UD || type == NATIVE_TYPE::D;
}

bool IsIntegerMultiply(const CNativeDecoder& word)
{
    return word.GetOpcode() == MULTIPLY && Is32BitInteger(word.GetSourceType(0)) && Is32BitInteger(word.GetSourceType(1));
}

/// From LoomC on these take a slower pipeline, and finish out of step with the others.
bool IsWideTypeWord(const CNativeDecoder& word)
{
    const NATIVE_OPCODE opcode = word.GetOpcode();
    return Is64BitType(word.GetDestinationType()) || Is64BitType(word.GetSourceType(0)) || Is64BitType(word.GetSourceType(1)) ||
           (opcode >= DOT4 && opcode <= DOT2) || opcode == PLANE_EQUATION || opcode == LINEAR_INTERPOLATE ||
           opcode == MULTIPLY_ADD_REFINE || IsIntegerMultiply(word);
}

bool MayTakeDependencyHint(const CNativeDecoder& word, const PLATFORM_STR& platform)
{
    if (word.GetOpcode() == MATH || word.IsSend() || word.IsPredicated() || word.IsDestinationIndirect() ||
        word.GetDestinationRegisterFile() != NATIVE_FILE::GENERAL)
        return false;
    if ((platform.productFamily == PRODUCT_FAMILY::ZUL || platform.productFamily == PRODUCT_FAMILY::JOV) &&
        IsIntegerMultiply(word) && word.GetSourceType(0) == word.GetSourceType(1))
        return false;
    return word.GetQuarterControl() != 2 || word.Layout().IsAtLeast(RENDER_CORE_FAMILY::LOOM_D);
}

bool HaveSameDestination(const CNativeDecoder& first, const CNativeDecoder& second)
{
    if (first.Layout().IsAtLeast(RENDER_CORE_FAMILY::LOOM_C) && IsWideTypeWord(first) != IsWideTypeWord(second))
        return false;
    return first.GetDestinationRegister() == second.GetDestinationRegister() &&
           first.GetDestinationSubregister() == second.GetDestinationSubregister() &&
           first.GetExecSizeCode() == second.GetExecSizeCode() && first.GetQuarterControl() == second.GetQuarterControl() &&
           first.GetNibbleControl() == second.GetNibbleControl() && first.GetMaskControl() == second.GetMaskControl() &&
           first.GetDestinationRegisterCount() == second.GetDestinationRegisterCount();
}

bool MayReadResultOf(const CNativeDecoder& reader, const CNativeDecoder& writer)
{
    const uint32_t written = writer.GetDestinationRegister();
    const uint32_t writtenEnd = written + writer.GetDestinationRegisterCount();
    for (uint32_t source = 0; source < (reader.IsThreeSource() ? 3u : 2u); ++source)
    {
        if (reader.GetSourceRegisterFile(source) != NATIVE_FILE::GENERAL)
            continue;
        const uint32_t read = reader.GetSourceRegister(source);
        if (reader.GetSourceAddressingMode(source) ||
            (read < writtenEnd && written < read + reader.GetSourceRegisterCount(source)))
            return true;
    }
    return false;
}

void SetDependencyHints(const CNativeKernel& kernel, std::span<SNativeWord> code)
{
    const SBitField field = kernel.Layout().dependencyControl;
    const auto addHint = [&](SNativeWord& word, DEPENDENCY_CONTROL hint) {
        word.Set(field, word.Get(field) | static_cast<uint32_t>(hint));
    };
    for (uint32_t index = 1; index < code.size(); ++index)
    {
        const CNativeDecoder first = kernel.Decode(code[index - 1]);
        const CNativeDecoder second = kernel.Decode(code[index]);
        if (!MayTakeDependencyHint(first, kernel.GetPlatform()) || !MayTakeDependencyHint(second, kernel.GetPlatform()) ||
            !HaveSameDestination(first, second) || MayReadResultOf(second, first))
            continue;
        addHint(code[index - 1], DEPENDENCY_CONTROL::NO_CLEAR);
        addHint(code[index], DEPENDENCY_CONTROL::NO_CHECK);
    }
}

/// A run of registers of the general file.
struct SRegisterSpan
{
    uint32_t first = 0;
    uint32_t count = 0;

    bool Overlaps(const SRegisterSpan& other) const { return first < other.first + other.count && other.first < first + count; }
};

/// The registers that a send writes back; none for a null destination.
SRegisterSpan ResponseOf(const CNativeDecoder& send)
{
    if (send.GetDestinationRegisterFile() != NATIVE_FILE::GENERAL)
        return {};
    return {send.GetDestinationRegister(), send.GetResponseLength()};
}

SRegisterSpan PayloadOf(const CNativeDecoder& send)
{
    return {send.GetSourceRegister(0), send.GetMessageLength()};
}

/// Whether a held send may move down past `passed`: the word neither reads what the send writes, nor writes what the send
/// reads or writes, nor is flow control, which moving the send past would take it onto another path.
bool MayMovePast(const CNativeDecoder& send, const CNativeDecoder& passed)
{
    if (passed.IsFlowControl() || passed.IsDestinationIndirect())
        return false;
    const SRegisterSpan response = ResponseOf(send);
    if (passed.IsSend())
    {
        if (PayloadOf(passed).Overlaps(response) || ResponseOf(passed).Overlaps(response) ||
            ResponseOf(passed).Overlaps(PayloadOf(send)))
            return false;
        return !passed.IsSplitSend() || passed.GetSourceRegisterFile(1) != NATIVE_FILE::GENERAL ||
               !SRegisterSpan{passed.GetSourceRegister(1), passed.GetSourceRegisterCount(1)}.Overlaps(response);
    }
    for (uint32_t source = 0; source < (passed.IsThreeSource() ? 3u : 2u); ++source)
    {
        if (passed.GetSourceRegisterFile(source) != NATIVE_FILE::GENERAL)
            continue;
        if (passed.GetSourceAddressingMode(source) ||
            SRegisterSpan{passed.GetSourceRegister(source), passed.GetSourceRegisterCount(source)}.Overlaps(response))
            return false;
    }
    if (passed.GetDestinationRegisterFile() != NATIVE_FILE::GENERAL)
        return true;
    const SRegisterSpan written = {passed.GetDestinationRegister(), passed.GetDestinationRegisterCount()};
    return !written.Overlaps(PayloadOf(send)) && !written.Overlaps(response);
}

/// For each word, whether a resolved branch lands on it or it is a branch itself (an add to the instruction pointer is one
/// that is no flow-control word). No held send may pass such a place: the branches already hold their distances, so a word
/// that moved up would take the place of the one that they name.
ErrorCode MarkBranchPlaces(const CNativeKernel& kernel, std::span<const SNativeWord> code, CArray<bool>& isBranchPlace)
{
    TARN_TRY_ALLOC(isBranchPlace.Assign(static_cast<uint32_t>(code.size()), false));
    const CBranchFormat branches = GetBranchFormat(kernel);
    const auto mark = [&](uint32_t offset) {
        if (offset / g_cNativeWordSize < code.size())
            isBranchPlace[offset / g_cNativeWordSize] = true;
    };
    for (uint32_t index = 0; index < code.size(); ++index)
    {
        if (branches.HasRegisterDistance(code[index]))
            isBranchPlace[index] = true;
        const std::optional<SBranchOffsets> targets = branches.ReadTargets(code[index], index * g_cNativeWordSize);
        if (!targets)
            continue;
        isBranchPlace[index] = true;
        mark(targets->jump);
        mark(targets->update);
    }
    return ErrorCode::Ok();
}

/// An atomic send has to be followed at once by the next message of its sequence. The held sends move down to it only where
/// no word that they would pass depends on them or they on it, and no branch lands between the first of them and it;
/// otherwise they stay where they are, as held sends that no later send follows do.
ErrorCode GatherAtomicSends(const CNativeKernel& kernel, std::span<SNativeWord> code)
{
    CArray<bool> isBranchPlace;
    TARN_TRY(MarkBranchPlaces(kernel, code, isBranchPlace));
    const auto isAtomicSend = [](const SNativeWord& word) {
        return IsPlainSend(word.Opcode()) && word.Get<THREAD_CONTROL>(NATIVE_FIELD::THREAD_CONTROL) == THREAD_CONTROL::ATOMIC;
    };
    const auto mayGather = [&](auto firstHeld, auto next) {
        for (auto passed = firstHeld + 1; passed != next; ++passed)
        {
            if (isBranchPlace[static_cast<uint32_t>(passed - code.begin())])
                return false;
        }
        for (auto held = firstHeld; held != next; ++held)
        {
            if (!isAtomicSend(*held))
                continue;
            const CNativeDecoder send = kernel.Decode(*held);
            for (auto passed = held + 1; passed != next; ++passed)
            {
                if (!isAtomicSend(*passed) && !MayMovePast(send, kernel.Decode(*passed)))
                    return false;
            }
        }
        return true;
    };
    CArray<SNativeWord> held;
    auto firstHeld = code.begin();
    for (auto word = code.begin(); word != code.end(); ++word)
    {
        if (isAtomicSend(*word))
        {
            if (held.IsEmpty())
                firstHeld = word;
            TARN_TRY_ALLOC(held.Append(*word));
        }
        else if (IsPlainSend(word->Opcode()) && !held.IsEmpty())
        {
            if (mayGather(firstHeld, word))
                std::copy(held.begin(), held.end(), std::remove_if(firstHeld, word, isAtomicSend));
            held.Clear();
        }
    }
    return ErrorCode::Ok();
}

class CSendPayloadPass
{
public:
    explicit CSendPayloadPass(const CNativeKernel& kernel) : m_kernel(kernel) {}

    ErrorCode RunBlock(std::span<SNativeWord> block)
    {
        TARN_TRY_ALLOC(m_lastSends.Assign(m_kernel.GetCapabilities().generalRegisterCount, nullptr));
        for (SNativeWord& word : block)
        {
            const CNativeDecoder decoder = m_kernel.Decode(word);
            if (decoder.IsSplitSend() && decoder.GetSourceRegisterFile(1) == NATIVE_FILE::GENERAL)
                NotePayload(word, decoder, 1);
            if (decoder.IsSend())
                NotePayload(word, decoder, 0);
            if (decoder.GetDestinationRegisterFile() == NATIVE_FILE::GENERAL)
                NoteWrite(decoder);
        }
        return ErrorCode::Ok();
    }

private:
    std::span<SNativeWord*> LastSendsOf(uint32_t first, uint32_t count)
    {
        first = std::min(first, m_lastSends.Size());
        return m_lastSends.Span().subspan(first, std::min(count, m_lastSends.Size() - first));
    }

    void NotePayload(SNativeWord& send, const CNativeDecoder& decoder, uint32_t source)
    {
        const bool mayReuse = !(decoder.IsEndOfThread() && m_kernel.Has(WORKAROUND::NO_PAYLOAD_REUSE_AT_END_OF_THREAD));
        for (SNativeWord*& last : LastSendsOf(decoder.GetSourceRegister(source), decoder.GetSourceRegisterCount(source)))
        {
            if (mayReuse && last && last != &send &&
                last->Get<SHARED_FUNCTION>(NATIVE_FIELD::SHARED_FUNCTION) == decoder.GetSharedFunction())
                last->Set(NATIVE_FIELD::PAYLOAD_REUSED, true);
            last = &send;
        }
    }

    void NoteWrite(const CNativeDecoder& decoder)
    {
        for (SNativeWord* const last : LastSendsOf(decoder.GetDestinationRegister(), decoder.GetDestinationRegisterCount()))
        {
            if (!last)
                continue;
            last->Set(NATIVE_FIELD::PAYLOAD_REUSED, false);
            std::replace(m_lastSends.begin(), m_lastSends.end(), last, static_cast<SNativeWord*>(nullptr));
        }
    }

    const CNativeKernel& m_kernel;
    CArray<SNativeWord*> m_lastSends; ///< For each general register, the last send of the block that had it in its payload.
};

} // namespace

ErrorCode CNativeKernel::FixupSends()
{
    std::span<SNativeWord> code;
    TARN_TRY(GetWords(code));
    SetDependencyHints(*this, code);
    return GatherAtomicSends(*this, code);
}

ErrorCode CNativeKernel::RunSendPayloadPass()
{
    std::span<SNativeWord> code;
    TARN_TRY(GetWords(code));
    // An indirect destination could overwrite any payload.
    if (!m_currentBlockEnds ||
        std::any_of(code.begin(), code.end(), [this](const SNativeWord& word) { return Decode(word).IsDestinationIndirect(); }))
        return ErrorCode::Ok();

    CSendPayloadPass pass(*this);
    size_t start = 0;
    for (const uint32_t lastWord : m_currentBlockEnds->Ends())
    {
        const size_t end = std::min(size_t{lastWord} + 1, code.size());
        if (end <= start)
            continue;
        TARN_TRY(pass.RunBlock(code.subspan(start, end - start)));
        start = end;
    }
    return ErrorCode::Ok();
}

} // namespace TARN
