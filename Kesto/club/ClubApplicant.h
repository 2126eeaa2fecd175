#pragma once
// One pending application of a player to join a club (an application is
// pending for as long as it is held, so no state is kept).
#include <cstdint>
#include <string>

class ClubApplicant {
public:
    void Init(int mid, int club_id, int64_t apply_time, const std::string& name,
              const std::string& verification);

    // Writes the row with the player's current nickname.
    bool Insert_DB() const;
    bool Delete_DB() const;

    int GetMid() const { return mid_; }
    const std::string& GetName() const { return name_; }
    const std::string& GetVerification() const { return verification_; }
    int GetClubId() const { return club_id_; }
    int64_t GetApplyTime() const { return apply_time_; }

private:
    // Ordered for size: the record is held once per application.
    std::string name_;
    std::string verification_;
    int64_t apply_time_ = 0;  // Unix seconds
    int32_t mid_ = 0;
    int32_t club_id_ = 0;
};
