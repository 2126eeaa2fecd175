/*
 * Reads room records from Redis in batches and hands them one by one to a callback, where a
 * missing or damaged record is flagged and does not stop the read.
 */
#include "RoomReader.h"

#include <algorithm>

#include "RecordSupport.h"
#include "RedisWrapper.h"
#include "brenlox2/log_throttle.h"

bool ReadRoomRecords(const std::vector<std::string>& keys, const char* op, const RoomRecordTake& take) {
    static brenlox2::LogThrottle parse_log;
    for (std::size_t from = 0; from < keys.size(); from += kRoomRecordBatch) {
        const std::vector<std::string> batch(keys.begin() + from,
                                             keys.begin() + std::min(keys.size(), from + kRoomRecordBatch));
        std::vector<std::string> values;
        std::vector<bool> found;
        // With 450 keys the batches are 200, 200 and 50; if the second fails, take has already had
        // the first 200 and gets no more.
        if (CRedisWrapper::getInstance()->mget(batch, values, found) != kRedisOk) return false;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            proto::CProtoRoomInfo record;
            bool parsed = false;
            if (found[i]) {
                parsed = record.ParseFromString(values[i]);
                if (!parsed) {
                    // A failed parse can leave some fields filled, and take must see an empty
                    // record.
                    record.Clear();
                    LogBounded(parse_log, op, "probuf parse failed,key:" + batch[i]);
                }
            }
            take(batch[i], found[i] && parsed, record);
        }
    }
    return true;
}
