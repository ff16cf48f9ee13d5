// The lowering of the data-movement opcodes that stay within the thread's registers. Each takes the instruction to lower.
#pragma once

#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/lowering/raw_moves.h"

namespace TARN
{

// register_moves.cpp
ErrorCode EmitRegisterCopy(const CLowering& lower);
ErrorCode EmitBroadcast(const CLowering& lower);
ErrorCode EmitQuadBroadcast(const CLowering& lower);
ErrorCode EmitLaneIds(const CLowering& lower);
/// `type` is UB or UW.
ErrorCode EmitExtract(const CLowering& lower, NATIVE_TYPE type, uint32_t element);
ErrorCode EmitPack(const CLowering& lower, NATIVE_TYPE type);

// flag_moves.cpp
ErrorCode EmitFlagCopy(const CLowering& lower);
/// Copies the bits of the lanes that the instruction runs, and leaves those of the others, through the accumulator.
ErrorCode EmitLaneFlagCopy(const CLowering& lower, uint32_t from, uint32_t to);
ErrorCode EmitFlagCopyViaRegister(const CLowering& lower);
ErrorCode EmitFlagToLanes(const CLowering& lower);
ErrorCode EmitFlagToWord(const CLowering& lower);
ErrorCode EmitMaskedFlagToWord(const CLowering& lower);
ErrorCode EmitLanesToFlag(const CLowering& lower);
/// WORD_TO_FLAG, MASK_TO_FLAG and AND_WORDS_TO_FLAG.
ErrorCode EmitWordsToFlag(const CLowering& lower);
ErrorCode EmitExecutionMaskToFlag(const CLowering& lower);
ErrorCode EmitSelectEnabledHalf(const CLowering& lower);
ErrorCode EmitFirstEnabledLane(const CLowering& lower);

// indexed_moves.cpp
ErrorCode EmitAddressTable(const CLowering& lower);
ErrorCode EmitIndexedInputRead(const CLowering& lower);
ErrorCode EmitLaneRead(const CLowering& lower);
ErrorCode EmitIndexedReadImmediate(const CLowering& lower, SArrayElement element);
ErrorCode EmitIndexedReadRegister(const CLowering& lower, SArrayElement element);
ErrorCode EmitIndexedWrite(const CLowering& lower, SArrayElement element);
ErrorCode EmitConstantIndexWrite(const CLowering& lower);
/// LoomC and later.
ErrorCode EmitPerLaneIndexWrite(const CLowering& lower, uint32_t arrayRegisters);

} // namespace TARN
