// What the message of a send does, as far as the order of instructions depends on it.
#pragma once

#include "native/encoding/native_decoder.h"

namespace TARN
{

class CMessageInfo
{
public:
    /// Not valid when the descriptor is only known at run time.
    static CMessageInfo Create(const CNativeDecoder& send);

    /// Whether nothing may move across the send.
    bool IsOrderingPoint() const { return isEndOfThread || isUrb || isGateway || isFence; }

    bool isValid = false;
    SHARED_FUNCTION targetFunction = SHARED_FUNCTION::NONE;
    bool isEndOfThread = false;
    bool readsMemory = false;
    bool writesMemory = false;
    bool isUrb = false;
    bool isGateway = false;
    bool isFence = false;

private:
    void ClassifyMemoryAccess(const SNativeWord& word, RENDER_CORE_FAMILY family);
};

} // namespace TARN
