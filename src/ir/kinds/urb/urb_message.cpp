/*
 * Gives a copied URB message its own source marks, which the copy constructor leaves out.
 */
#include "ir/kinds/urb/urb_message.h"

namespace TARN
{

ErrorCode CIRUrbMessageInstruction::ReinitializeAfterCopy(const CIRInstruction& original)
{
    TARN_TRY_ALLOC(m_markedSources.CopyFrom(static_cast<const CIRUrbMessageInstruction&>(original).m_markedSources));
    return CIRMessageInstruction::ReinitializeAfterCopy(original);
}

} // namespace TARN
