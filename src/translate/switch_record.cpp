/*
 * Allocates switch records and reports a null allocation as an error status.
 */
#include "translate/switch_record.h"

namespace TARN
{

ErrorCode CreateSwitchRecord(CRefPtr<CSwitchRecord>& made)
{
    made = MakeRef<CSwitchRecord>();
    return made ? ErrorCode::Ok() : ErrorCode::OutOfMemory();
}

} // namespace TARN
