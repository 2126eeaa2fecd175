/*
 * Reads a player's hundred-player desks and his collected hands from the log databases through
 * DataLayer. ReadHundredDesks adds to totals the caller owns and can fill reply cells on the way.
 * collected_texts answers for a list of hands, and is_collection_text is the same read for a
 * single one.
 */
#include "StoredRecords.h"

#include <set>
#include <vector>

#include "RecordSupport.h"
#include "brenlox2/log_throttle.h"

// The totals are added to, never reset, so the caller sets their start values and can sum several
// reads.
DataLayer::Found StoredRecords::ReadHundredDesks(int mid, int day, decimal_double& total_score_,
                                                 int& game_count, int& room_count_, int flag,
                                                 proto::CProtoRspHistoryRecord* ack) {
    const char* op = "OnReqHundredRecord";
    const std::string db = PlayLogDbOf(proto::emPlayType_Hundred, op);
    if (db.empty()) return DataLayer::Found::kNoRow;
    std::vector<DataLayer::HundredDeskRow> desks;
    if (!DataLayer::getInstance()->QueryHundredDesks(db, mid, day, flag, &desks))
        return DataLayer::Found::kFailed;
    for (const DataLayer::HundredDeskRow& desk : desks) {
        const decimal_double total(desk.total_score);
        if (ack != nullptr) {
            proto::CProtoRspHistoryRecord::CProtoCellData* cell = ack->add_m_data();
            if (ParseStored(desk.brief, cell, op,
                            "player_texas_hundred_log.brief,desk_guid:" + desk.desk_guid)) {
                // These fields are set after the parse because ParseStored replaces all that the
                // cell held.
                cell->set_m_total_score(total.str(1));
                cell->set_m_time(static_cast<int32_t>(desk.latest_time));
                cell->set_m_mid(mid);
            } else {
                ack->mutable_m_data()->RemoveLast();
            }
        }
        // A desk whose brief did not parse loses its cell but still counts here, so the totals can
        // cover more desks than the reply lists.
        total_score_ += total;
        room_count_ += 1;
        game_count += static_cast<int>(desk.deals);
    }
    return desks.empty() ? DataLayer::Found::kNoRow : DataLayer::Found::kRow;
}

bool StoredRecords::is_collection_text(int mid, int64_t videoid, const std::string& db_name) {
    // Index 0 exists even when the read fails, as the result has one entry for each id asked.
    return collected_texts(mid, {videoid}, db_name)[0];
}

std::vector<bool> StoredRecords::collected_texts(int mid, const std::vector<int64_t>& videoids,
                                                 const std::string& db_name) {
    std::vector<bool> collected(videoids.size(), false);
    if (videoids.empty()) return collected;
    std::set<int64_t> kept;
    if (db_name.empty() || !DataLayer::getInstance()->QueryCollectedHands(db_name, mid, videoids, &kept)) {
        static brenlox2::LogThrottle throttle;
        // Each hand passes through the throttle by itself, so the suppressed count is in hands,
        // not in failed reads.
        for (int64_t videoid : videoids) {
            LogBounded(throttle, "is_collection_text",
                       "select data failed,db:" + db_name + ",mid:" + std::to_string(mid) +
                           ",videoId:" + std::to_string(videoid));
        }
        return collected;
    }
    for (std::size_t i = 0; i < videoids.size(); ++i) collected[i] = kept.count(videoids[i]) != 0;
    return collected;
}
